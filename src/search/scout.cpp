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

// Depth limits of the pruning rules, in half plies: each rule trusts its
// guess only this near the horizon (or needs this much depth to pay).
constexpr int FutileNodeDepth = 19;       // a futile node searches only captures and checks
constexpr int ShallowQuietDepth = 3;      // a quiet move whose gain cannot reach beta is dropped
constexpr int LateFutilityCount = 6;      // moves searched before late quiet moves face the futility test
constexpr int LateFutilityDepth = 19;     // ... which trusts its margin this near the horizon
constexpr int ExchangePruneDepth = 9;     // a move that loses material in the exchange is dropped
constexpr int BadCapturePruneDepth = 5;   // a losing capture is dropped
constexpr int ReverseFutilityDepth = 13;  // deeper, the opponent has the time to catch up any margin
constexpr int RazorDepth = 3;             // only the quiescence search is asked
constexpr int IidDepth = 12;              // internal iterative deepening pays for itself
constexpr int IidReduction = 8;           // ... searching four plies less; a bound that deep is enough
constexpr int NullMoveDepth = 4;          // shallower, the null move costs more than it saves
constexpr int NullPromotionDepth = 10;    // below it, no null move while an enemy pawn can promote
constexpr int NullMoveReduction = 8;      // the null move's reply searches four plies less
constexpr int NullVerifyDepth = 12;       // from here only after a bound at beta (hash, IID); not stored
constexpr int RecaptureDepth = 16;        // a hash move that recaptures gets a whole ply
constexpr int FailHardDepth = 10;         // results are clamped to the window from here, the split depth too

// The state of a Scout or ScoutExclude node that its move loop works with.
struct ScoutNode {
  int beta, depth;
  int eval;           // static evaluation
  int futilityValue;  // eval plus the futility margin: the bound taken for pruned quiet moves
  int best;           // the fail-low value so far
  int count;          // moves that passed the legality filter
  int replyMayNull;   // 1: the reply to the next move searched may try the null move
  int limit;          // late-move pruning starts after this many moves
  bool futile;        // only captures and quiet checks are searched
  uint32_t skip;      // the hash move (searched already) or the excluded move
  uint32_t takeBack;  // the move SkipsTakeBack skips (beta is fixed), else 0
  Bitboard threat;    // men the opponent threatens (from the null move)
  bool split;         // the remaining moves go to a split point
};

// Entry work of both searches: node counts, polling, the quiescence
// hand-over and the optional entry tests. Returns true with the result in
// value when the node ends here.
template <int Us> inline bool ScoutEntry(int beta, int depth, uint32_t flags, int& value) {
  if (SyncNodeCount()) PollInput(true);  // the pool's node limit: the check ends the search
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

// Picker set-up before the move loop: the take-back move, the late-move
// limit, the futility margin, and a futile node's reduced targets.
template <int Us> inline void SetUpPicker(ScoutNode& n) {
  constexpr int Them = Us ^ 1;
  PlyState* const st = Current;
  st->Stage = StageGenerateCaptures;
  st->PickerFlags = 0;
  n.takeBack = n.beta - 1 >= 0 ? TakeBackMove() : 0;
  const int d = n.depth;
  n.limit = LateMoveLimit(d);
  n.futilityValue = n.eval + FutilityMargin(d);
  n.futile = false;
  if (n.futilityValue < n.beta && d <= FutileNodeDepth) {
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
    if (m == n.takeBack) {
      n.best = Max(n.best, 0);
      continue;
    }
    const int stage = st->Stage;
    const bool check = stage == StageQuietChecks || GivesCheck<Us>(m);
    const int ext = Extension<Us>(m, check, depth, ScoutExtensionStep);
    const int full = depth - 2 + ext;
    int reduced = full;
    const bool quiet = IsQuiet(m);
    if (quiet && !check) {
      if (stage == StageQuiets) {
        if (n.count > n.limit && (Exclude || !DefendsThreat<Us>(m, n.threat))) {
          st->PickerFlags |= PickInListOrder;
          continue;
        }
        reduced = ReducedDepth(full, depth, ext, n.count, ScoutReduction);
      }
      const int gain = Gain(m);
      const int shallow = n.eval + QuietGainMargin + gain;
      if (shallow < beta && depth <= ShallowQuietDepth) {
        n.best = Max(n.best, shallow);
        continue;
      }
      if (n.count > LateFutilityCount) {
        const int late = gain - LateMoveStep * n.count + n.futilityValue;
        if (late < beta && depth <= LateFutilityDepth) {
          n.best = Max(n.best, late);
          continue;
        }
      }
    }
    if (quiet) {
      if (depth <= ExchangePruneDepth && hasPieces && !ExchangeTest<Us>(m, ExchangeThreshold)) continue;
    } else if (!check) {
      if (stage == StageCapturesOnly && depth <= ExchangePruneDepth && !ExchangeTest<Us>(m, ExchangeThreshold))
        continue;
      if (stage == StageBadCaptures && depth <= BadCapturePruneDepth) continue;
    }
    if (!Exclude && n.split) {
      AppendSplitMove(m, reduced, full, ext);
      continue;
    }
    const int v = SearchNullWindow<Us>(m, beta, reduced, full, ext, n.replyMayNull);
    if (v > n.best && (n.best = v) >= beta) return m;
    n.replyMayNull = 1;
  }
  return 0;
}

}  // namespace

template <int Us> int Scout(int beta, int depth, uint32_t flags) {
  constexpr int Them = Us ^ 1;
  int value;
  if (ScoutEntry<Us>(beta, depth, flags, value)) return value;
  PlyState* const st = Current;

  HashHints hints;
  if (ProbeNullWindow<false>(beta, depth, flags & FlagMoveMask, hints, value)) return value;
  uint32_t hashMove = hints.move;
  int hashLow = hints.low, hashLowDepth = hints.lowDepth;
  const int hashHigh = hints.high, hashHighDepth = hints.highDepth;
  if (TbCardinality && TbProbeable(depth) && TbProbeNode(beta - 1, beta, depth, value)) return value;

  ScoutNode n;
  n.beta = beta;
  n.depth = depth;
  n.replyMayNull = hashLow >= beta ? 1 : (flags >> FlagNoNullShift) & 1;
  if (flags & FlagEvaluate) Evaluate();
  if (InCheck<Us>())
    return ScoutEvasion<Us>(beta, depth,
                            hashMove | (flags & FlagExtensionMask) | uint32_t(n.replyMayNull) << FlagNoNullShift);
  const int eval = n.eval = st->StaticScore;

  // Reverse futility and razoring.
  const int margin = eval - ReverseFutilityMargin(depth);
  if (margin >= beta && !EnemyPawnOnSeventh<Us>() && depth <= ReverseFutilityDepth) return margin;
  if (eval + RazorMargin < beta && depth <= RazorDepth)
    return Max(Quiesce<Us>(beta - 1, beta, 1, hashMove | FlagQuiesceHash), eval + RazorMargin);

  // Internal iterative deepening.
  const int iidDepth = depth - IidReduction;
  if (depth >= IidDepth && !(flags & FlagNoNull) && !(hashMove && hashLow >= beta && hashLowDepth >= iidDepth) &&
      !(hashHigh < beta && hashHighDepth >= iidDepth)) {
    if (Scout<Us>(beta, iidDepth, FlagNoKillers | FlagNoNull | FlagQuiesceHash) >= beta) {
      hashLow = beta;
      hashLowDepth = iidDepth;
      if (st->BestMove) hashMove = st->BestMove;
    }
  }

  // Null move.
  n.threat = 0;
  if (depth >= NullMoveDepth && eval + NullMoveMargin >= beta && !(flags & FlagNoNull) &&
      (depth >= NullPromotionDepth || !EnemyPawnReadyToPromote<Us>()) && (depth < NullVerifyDepth || hashLow >= beta) &&
      beta > -MateScoreLimit && HasPieces<Us>() &&
      !DeeperThan(PlyStackDepth - 5)) {  // the reply skips the ply limit test: keep it inside the stack
    MakeNullMove<Us>();
    const int v = -Scout<Them>(1 - beta, depth - NullMoveReduction, FlagQuiesceHash);
    --Current;
    --HistoryIndex;
    if (v >= beta) {
      if (depth < NullVerifyDepth) StoreLower(0, v, depth);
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
    int ext = Extension<Us>(hashMove, GivesCheck<Us>(hashMove), depth, ScoutExtensionStep);
    if (depth >= SingularDepth) {
      const int p = (flags >> FlagExtensionShift) & 15;
      if (ext < SingularCeiling(p) && hashLow >= beta && hashLowDepth >= SingularTestDepth(depth)) {
        const SingularResult r = SingularTest<Us, false>(ext, p, depth, beta, hashMove);
        if (r.depth) singularExt = ext = r.ext;
      }
    }
    if (depth < RecaptureDepth && MoveTo(hashMove) == MoveTo(st->LastMove) && Board.Squares[MoveTo(hashMove)])
      ext = Max(ext, 2);
    MakeMove<Us>(hashMove);
    const int v =
        -Scout<Them>(1 - beta, depth - 2 + ext, ChildFlagsFor(ext) | uint32_t(1 - n.replyMayNull) << FlagNoNullShift);
    UnmakeMove<Us>(hashMove);
    if (v > n.best) {
      n.best = v;
      if (v >= beta) cut = true, cutMove = hashMove, cutValue = v;
    }
    n.replyMayNull = 1;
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
        if (depth >= FailHardDepth) n.best = Max(n.best, beta - 1);
        StoreUpper(n.best, depth);
        return n.best;
      }
    }
  }

  st->BestMove = cutMove;
  if (depth >= FailHardDepth) cutValue = Min(cutValue, beta);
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
  n.replyMayNull = (flags >> FlagNoNullShift) & 1;
  n.skip = flags & FlagMoveMask;
  n.threat = 0;
  n.split = false;
  SetUpPicker<Us>(n);
  if (ScoutMoves<Us, true>(n)) return n.best;
  if (depth >= FailHardDepth) n.best = Max(n.best, beta - 1);
  return n.best;
}

template int Scout<0>(int, int, uint32_t);
template int Scout<1>(int, int, uint32_t);
template int ScoutExclude<0>(int, int, uint32_t);
template int ScoutExclude<1>(int, int, uint32_t);
