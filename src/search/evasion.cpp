// The null-window search of a position in check: no picker stages, null
// move or futility machinery; all evasions are generated at once and searched
// with a simpler set of rules. Also its exclusion search for the singular
// test.
#include "board/legality.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/movetest.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search.h"

using namespace node;

namespace {

// Depth limits, in half plies.
constexpr int ShallowQuietDepth = 3;  // a quiet evasion whose gain cannot reach beta is dropped
constexpr int CaptureOnlyDepth = 3;   // far below beta, only captures that could reach it are generated

struct EvasionNode {
  int beta, depth;
  int eval;  // static evaluation
  int best;
  int count;         // moves that passed the legality filter
  int replyMayNull;  // 1: the reply to the next move searched may try the null move
  int singleExt;     // 2 when only one evasion was generated
  uint32_t skip;     // the hash move (searched already) or the excluded move
};

// The loop over Current's scored evasion list. Returns the move that failed
// high (its value in n.best), or 0 with n.best the fail-low value.
template <int Us> uint32_t EvasionMoves(EvasionNode& n) {
  PlyState* const st = Current;
  const int beta = n.beta, depth = n.depth;
  const int king = KingSquare<Us>();
  const int limit = LateMoveLimit(depth);
  st->Cursor = st->Moves;
  while (const uint32_t m = PickBest()) {
    if (m == n.skip || !KeepsKingSafe<Us>(m, king)) continue;
    ++n.count;
    if (SkipsTakeBack(m, beta - 1)) {
      n.best = Max(n.best, 0);
      continue;
    }
    const bool check = GivesCheck<Us>(m);
    const int ext = Extension<Us>(m, check, depth, ScoutExtensionStep, n.singleExt);
    const int full = depth - 2 + ext;
    int reduced = full;
    if (IsQuiet(m) && !check) {
      if (n.count > limit) continue;
      const int v = n.eval + QuietGainMargin + Gain(m);
      if (v < beta && depth <= ShallowQuietDepth) {
        n.best = Max(n.best, v);
        continue;
      }
      reduced = ReducedDepth(full, depth, ext, n.count, EvasionReduction);
    }
    const int v = SearchNullWindow<Us>(m, beta, reduced, full, ext, n.replyMayNull);
    if (v > n.best && (n.best = v) >= beta) return m;
    n.replyMayNull = 1;
  }
  return 0;
}

}  // namespace

template <int Us> int ScoutEvasion(int beta, int depth, uint32_t flags) {
  constexpr int Them = Us ^ 1;
  if (depth <= 1) return QuiesceEvasion<Us>(beta - 1, beta, 1, flags);
  int value;
  if ((flags & FlagEntryTests) && NullWindowEntryTests(beta, value)) return value;
  PlyState* const st = Current;

  HashHints hints;
  if (ProbeNullWindow<true>(beta, depth, flags & FlagMoveMask, hints, value)) return value;
  const uint32_t hashMove = hints.move;
  const int hashValue = hints.low, hashDepth = hints.lowDepth;

  EvasionNode n;
  n.beta = beta;
  n.depth = depth;
  n.replyMayNull = hashValue >= beta ? 1 : (flags >> FlagNoNullShift) & 1;
  n.best = Ply() - MateValue;
  if (hashDepth >= depth && hashValue > -MateScoreLimit) n.best = Min(Max(n.best, hashValue), beta - 1);
  if (flags & FlagEvaluate) Evaluate();
  const int eval = n.eval = st->StaticScore;

  // Far below beta near the horizon only the worthwhile captures (and
  // queen promotions) are generated.
  Bitboard targets = ~Bitboard(0);
  if (depth <= CaptureOnlyDepth && eval - QuietEvasionCost < beta) {
    targets = Board.PieceBoards[Them];
    n.best = DropTargets<Us, true>(targets, eval, beta, eval - QuietEvasionCost);
  }
  st->CaptureTargets = targets;

  int32_t* const end = GenerateEvasions<Us>(st->Moves);
  if (end == st->Moves) return n.best;
  n.singleExt = end == st->Moves + 1 ? 2 : 0;
  n.count = 0;
  n.skip = hashMove;

  if (hashMove && IsPseudoLegal<Us>(hashMove) && KeepsKingSafe<Us>(hashMove, KingSquare<Us>())) {
    n.count = 1;
    int ext = Extension<Us>(hashMove, GivesCheck<Us>(hashMove), depth, ScoutExtensionStep, n.singleExt);
    if (depth >= SingularDepth) {
      const int p = (flags >> FlagExtensionShift) & 15;
      if (ext < SingularCeiling(p) && hashValue >= beta && hashDepth >= SingularTestDepth(depth))
        ext = SingularTest<Us, true>(ext, p, depth, beta, hashMove).ext;
    }
    MakeMove<Us>(hashMove);
    Evaluate();
    if (Current->AttackedBy[Them] & Board.PieceBoards[WhiteKing + Us]) {
      // The stored move does not answer this check.
      UnmakeMove<Us>(hashMove);
      n.count = 0;
    } else {
      // Evaluated already, for the check test above.
      const int v =
          -Scout<Them>(1 - beta, depth - 2 + ext,
                       (ChildFlagsFor(ext) & ~FlagEvaluate) | uint32_t(1 - n.replyMayNull) << FlagNoNullShift);
      UnmakeMove<Us>(hashMove);
      if (v > n.best) {
        if (v >= beta) {
          st->BestMove = hashMove;
          StoreLower(hashMove, v, depth);
          return v;
        }
        n.best = v;
      }
      n.replyMayNull = 1;
    }
  }

  ScoreQuiets(st->Moves);
  if (const uint32_t cutMove = EvasionMoves<Us>(n)) {
    st->BestMove = cutMove;
    StoreLower(cutMove, n.best, depth);
    return n.best;
  }
  StoreUpper(n.best, depth);
  return n.best;
}

template <int Us> int ScoutExcludeEvasion(int beta, int depth, uint32_t flags) {
  if (depth <= 1) return QuiesceEvasion<Us>(beta - 1, beta, 1, flags);
  int value;
  if ((flags & FlagEntryTests) && NullWindowEntryTests(beta, value)) return value;
  PlyState* const st = Current;
  EvasionNode n;
  n.beta = beta;
  n.depth = depth;
  n.eval = st->StaticScore;
  n.best = beta - 1;
  n.count = 0;
  n.replyMayNull = (flags >> FlagNoNullShift) & 1;
  n.singleExt = 0;
  n.skip = flags & FlagMoveMask;
  // The caller's CaptureTargets: all squares wherever the singular test runs.
  if (GenerateEvasions<Us>(st->Moves) == st->Moves) return n.best;
  ScoreQuiets(st->Moves);
  EvasionMoves<Us>(n);
  return n.best;
}

template int ScoutEvasion<0>(int, int, uint32_t);
template int ScoutEvasion<1>(int, int, uint32_t);
template int ScoutExcludeEvasion<0>(int, int, uint32_t);
template int ScoutExcludeEvasion<1>(int, int, uint32_t);
