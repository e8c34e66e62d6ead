// The null-window search, which does most of the work: every node off the
// principal variation only has to decide whether its value reaches beta.
// Also the exclusion search of the singular test, which asks the same
// question with one move left out.
#include "board/legality.h"
#include "board/makemove.h"
#include "board/movetest.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/tablebase.h"
#include "search/timecontrol.h"
#include "smp/pool.h"
#include "smp/process_role.h"
#include "smp/smp.h"

using namespace node;

namespace {

// Pruning margins of the null-window search, in centipawns; depths in half
// plies.
// Reverse futility: an evaluation this far above beta is taken to hold; the
// opponent has more room to catch up the more depth is left.
constexpr int ReverseFutilityMargin(int depth) { return 16 * depth + 90; }
// Razoring: this far below beta near the horizon, only the captures of the
// quiescence search are taken to bring the value back.
constexpr int RazorMargin = 50;
// The null move is tried from this far below beta: the evaluation leaves
// out the move in hand.
constexpr int NullMoveMargin = 3;
// Futility: what quiet moves are taken to add to the evaluation at most,
// growing faster beyond depth 7.
constexpr int FutilityMargin(int depth) { return 70 + 8 * depth + 32 * Max(0, depth - 7); }
// A futile node drops its pawn captures too when even this would not reach
// beta.
constexpr int PawnFutilityMargin(int depth) { return 32 * depth + 200; }
// A late quiet move's futility value falls by this for every move before it.
constexpr int LateMoveStep = 2;

// The state of a Scout or ScoutExclude node that its move loop works with.
struct ScoutNode {
  int beta, depth;
  int eval;           // static evaluation
  int futilityValue;  // eval plus the futility margin: the bound taken for pruned quiet moves
  int best;           // the fail-low value so far
  int count;          // moves that passed the legality filter
  int nodeBit;        // the first searched move passes bit 23 inverted from it
  int limit;          // late-move pruning starts after this many moves
  bool futile;        // only captures and quiet checks are searched
  uint32_t skip;      // the hash move (searched already) or the excluded move
  uint32_t reversal;  // the move that takes back the side's previous move
  Bitboard threat;    // men the opponent threatens (from the null move)
  bool split;         // the remaining moves go to a split point
};

// Entry work of both searches: node counts, polling, the quiescence
// hand-over and the optional entry tests. Returns true with the result in
// value when the node ends here.
template <int Us> inline bool ScoutEntry(int beta, int depth, uint32_t flags, int& value) {
  SyncNodeCount();
  if (!IsChild && NodeCount - LastPollNodes > PollInterval) {
    LastPollNodes = NodeCount;
    PollInput(true);
  }
  if (depth <= 1) {
    value = Quiesce<Us>(beta - 1, beta, 1, flags);
    return true;
  }
  return (flags & FlagEntryTests) && NullWindowEntryTests(beta, value);
}

// Picker set-up before the move loop: the reversal move, the late-move
// limit, the futility margin, and a futile node's reduced targets.
template <int Us> inline void SetUpPicker(ScoutNode& n) {
  constexpr int Them = Us ^ 1;
  PlyState* const st = Current;
  st->Stage = StageGenerateCaptures;
  st->PickerFlags = 0;
  n.reversal = 0;
  const uint32_t prev = OwnPreviousMove();
  if (n.beta > 0 && st->ReversiblePlies >= 2 && !(prev >> 12) && !Board.Squares[MoveFrom(prev)])
    n.reversal = MakeMoveValue(MoveTo(prev), MoveFrom(prev));
  const int d = n.depth;
  n.limit = LateMoveLimit(d);
  n.futilityValue = n.eval + FutilityMargin(d);
  n.futile = false;
  if (n.futilityValue < n.beta && d <= 19) {
    st->Stage = StageGenerateCapturesOnly;
    n.futile = true;
    n.best = Max(n.best, n.futilityValue);
    st->CaptureTargets = Board.PieceBoards[Them];
    const int pawnBound = n.eval + PawnFutilityMargin(d);
    if (pawnBound < n.beta) {
      n.best = Max(n.best, pawnBound);
      st->CaptureTargets &= ~Board.PieceBoards[WhitePawn + Them];
    }
  }
}

// The move loop over the picker. Returns the move that failed high (its
// value in n.best), or 0 with n.best the fail-low value. The exclusion
// search never exempts a late move through the threat and never splits.
template <int Us, bool Exclude> uint32_t ScoutMoves(ScoutNode& n) {
  PlyState* const st = Current;
  const int beta = n.beta, depth = n.depth;
  const int king = KingSquare<Us>();
  const bool hasPieces = HasPieces<Us>();
  while (const uint32_t m = NextMove<Us>()) {
    if (m == n.skip || !KeepsKingSafe<Us>(m, king)) continue;
    ++n.count;
    if (m == n.reversal) {
      n.best = Max(n.best, 0);
      continue;
    }
    const int stage = st->Stage;
    const bool check = stage == StageQuietChecks || GivesCheck<Us>(m);
    const int ext = check ? 1 : (depth < 16 && PasserLeavesSixthOrSeventh<Us>(m)) ? 1 : 0;
    const int full = depth - 2 + ext;
    int reduced = full;
    const bool quiet = IsQuiet(m);
    if (quiet && !check) {
      if (stage == StageQuiets) {
        if (n.count > n.limit && (Exclude || !DefendsThreat<Us>(m, n.threat))) {
          st->PickerFlags |= PickInListOrder;
          continue;
        }
        if (depth >= 6 && ext == 0 && n.count > 3) {
          const int r = FloorLog2(n.count);
          reduced = full - r < 3 ? 3 : full - r;
        }
      }
      const int gain = Gain(m);
      const int shallow = n.eval + QuietGainMargin + gain;
      if (shallow < beta && depth <= 3) {
        n.best = Max(n.best, shallow);
        continue;
      }
      if (n.count > 6) {
        const int late = gain - LateMoveStep * n.count + n.futilityValue;
        if (late < beta && depth <= 19) {
          n.best = Max(n.best, late);
          continue;
        }
      }
    }
    if (quiet) {
      if (depth <= 9 && hasPieces && !ExchangeTest<Us>(m, ExchangeThreshold)) continue;
    } else if (!check) {
      if (stage == StageCapturesOnly && depth <= 9 && !ExchangeTest<Us>(m, ExchangeThreshold)) continue;
      if (stage == StageBadCaptures && depth <= 5) continue;
    }
    if (!Exclude && n.split) {
      AppendSplitMove(m, reduced, full, stage, ext);
      continue;
    }
    const int v = SearchNullWindow<Us>(m, beta, reduced, full, ext, n.nodeBit);
    if (v > n.best && (n.best = v) >= beta) return m;
    n.nodeBit = 1;
  }
  return 0;
}

}  // namespace

template <int Us> int Scout(int beta, int depth, uint32_t flags) {
  constexpr int Them = Us ^ 1;
  int value;
  if (ScoutEntry<Us>(beta, depth, flags, value)) return value;
  PlyState* const st = Current;

  HashHints k;
  if (ProbeNullWindow<false>(beta, depth, flags & FlagMoveMask, k, value)) return value;
  uint32_t hashMove = k.move;
  int hashLow = k.low, hashLowDepth = k.lowDepth;
  const int hashHigh = k.high, hashHighDepth = k.highDepth;
  if (TbCardinality && TbProbeable(depth) && TbProbeNode(beta - 1, beta, depth, value)) return value;

  ScoutNode n;
  n.beta = beta;
  n.depth = depth;
  n.nodeBit = hashLow >= beta ? 1 : (flags >> FlagNoNullShift) & 1;
  if (flags & FlagEvaluate) Evaluate();
  if (InCheck<Us>())
    return ScoutEvasion<Us>(beta, depth,
                            hashMove | (flags & FlagExtensionMask) | uint32_t(n.nodeBit) << FlagNoNullShift);
  const int eval = n.eval = st->StaticScore;

  // Reverse futility and razoring.
  const int margin = eval - ReverseFutilityMargin(depth);
  if (margin >= beta && !EnemyPawnOnSeventh<Us>() && depth <= 13) return margin;
  if (eval + RazorMargin < beta && depth <= 3)
    return Max(Quiesce<Us>(beta - 1, beta, 1, hashMove | FlagQuiesceHash), eval + RazorMargin);

  // Internal iterative deepening.
  if (depth >= 12 && !(flags & FlagNoNull) && !(hashMove && hashLow >= beta && hashLowDepth >= depth - 8) &&
      !(hashHigh < beta && hashHighDepth >= depth - 8)) {
    if (Scout<Us>(beta, depth - 8, FlagNoKillers | FlagNoNull | FlagQuiesceHash) >= beta) {
      hashLow = beta;
      hashLowDepth = depth - 8;
      if (st->BestMove) hashMove = st->BestMove;
    }
  }

  // Null move.
  n.threat = 0;
  if (depth >= 4 && eval + NullMoveMargin >= beta && !(flags & FlagNoNull) &&
      (depth >= 10 || !EnemyPawnReadyToPromote<Us>()) && (depth < 12 || hashLow >= beta) && beta > -MateScoreLimit &&
      HasPieces<Us>() &&
      !DeeperThan(PlyStackDepth - 5)) {  // the reply skips the ply limit test: keep it inside the stack
    MakeNullMove<Us>();
    const int v = -Scout<Them>(1 - beta, depth - 8, FlagQuiesceHash);
    --Current;
    --HistoryIndex;
    if (v >= beta) {
      if (depth < 12) StoreLower(0, v, depth);
      return v;
    }
    n.threat = NullMoveThreat<Us>(st[1].BestMove);
  }

  n.best = Ply() - MateValue;
  n.count = 0;
  n.skip = hashMove;
  n.split = false;
  int singularExt = 0;
  uint32_t cutMove = 0;
  int cutValue = 0;
  bool cut = false;

  if (hashMove && IsPseudoLegal<Us>(hashMove) && KeepsKingSafe<Us>(hashMove, KingSquare<Us>())) {
    n.count = 1;
    int ext = GivesCheck<Us>(hashMove) ? 1 : (depth < 16 && PasserLeavesSixthOrSeventh<Us>(hashMove)) ? 1 : 0;
    if (depth >= 16) {
      const int p = (flags >> FlagExtensionShift) & 15;
      if (ext < SingularCeiling(p) && hashLow >= beta && hashLowDepth >= SingularTestDepth(depth)) {
        const SingularResult r = SingularTest<Us, false>(ext, p, depth, beta, hashMove);
        if (r.depth) singularExt = ext = r.ext;
      }
    }
    if (depth < 16 && MoveTo(hashMove) == MoveTo(st->LastMove) && Board.Squares[MoveTo(hashMove)]) ext = Max(ext, 2);
    MakeMove<Us>(hashMove);
    const int v =
        -Scout<Them>(1 - beta, depth - 2 + ext, ChildFlagsFor(ext) | uint32_t(1 - n.nodeBit) << FlagNoNullShift);
    UnmakeMove<Us>(hashMove);
    if (v > n.best) {
      n.best = v;
      if (v >= beta) cut = true, cutMove = hashMove, cutValue = v;
    }
    n.nodeBit = 1;
  }

  if (!cut) {
    SetUpPicker<Us>(n);
    // Split point: with several search processes the remaining moves are
    // published for the helpers.
    if (depth >= MinSplitDepth && Threads > 1) n.split = OpenSplitPoint(false, beta - 1, beta, depth, singularExt);
    cutMove = ScoutMoves<Us, false>(n);
    cutValue = n.best;
    cut = cutMove != 0;
    if (!cut) {
      if (n.count == 0 && !n.futile) {
        // No legal move and not in check: stalemate.
        if (n.split) AbandonSplitPoint();
        StoreStalemate(false);
        return 0;
      }
      if (n.split) {
        int alpha = beta - 1;
        cut = SearchSplitPoint<Us>(alpha, cutMove, cutValue);
      }
      if (!cut) {
        if (depth >= 10) n.best = Max(n.best, beta - 1);
        StoreUpper(n.best, depth);
        return n.best;
      }
    }
  }

  st->BestMove = cutMove;
  if (depth >= 10) cutValue = Min(cutValue, beta);
  StoreLower(cutMove, cutValue, depth);
  if (IsQuiet(cutMove)) UpdateOnCutoff(cutMove, flags, !n.split && cutMove != hashMove);
  return cutValue;
}

template <int Us> int ScoutExclude(int beta, int depth, uint32_t flags) {
  int value;
  if (ScoutEntry<Us>(beta, depth, flags, value)) return value;
  ScoutNode n;
  n.beta = beta;
  n.depth = depth;
  n.eval = Current->StaticScore;
  n.best = beta - 1;
  n.count = 0;
  n.nodeBit = (flags >> FlagNoNullShift) & 1;
  n.skip = flags & FlagMoveMask;
  n.threat = 0;
  n.split = false;
  SetUpPicker<Us>(n);
  if (ScoutMoves<Us, true>(n)) return n.best;
  if (depth >= 10) n.best = Max(n.best, beta - 1);
  return n.best;
}

template int Scout<0>(int, int, uint32_t);
template int Scout<1>(int, int, uint32_t);
template int ScoutExclude<0>(int, int, uint32_t);
template int ScoutExclude<1>(int, int, uint32_t);
