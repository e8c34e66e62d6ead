// Small tests shared by the searches, all on the position at Current.
#pragma once
#include <cstdint>

#include "board/state.h"
#include "board/makemove.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"
#include "eval/gain.h"
#include "search/hash.h"
#include "search/search.h"

namespace node {

constexpr Bitboard Rank2 = RankMask[1], Rank7 = RankMask[6];

// Margins shared by the searches, in centipawns; depths in half plies.
// A quiet move is taken to raise the evaluation by at most its recorded
// gain plus this.
constexpr int QuietGainMargin = 10;
// Near the horizon in check, the quiet evasions left out are taken to end
// this far below the evaluation.
constexpr int QuietEvasionCost = 10;
// A move that loses more than half a pawn in the exchange is not worth a
// search near the horizon.
constexpr int ExchangeThreshold = -50;
// At most this many moves are searched before late quiet moves are pruned:
// more the deeper the node, where a wrong prune costs more.
constexpr int LateMoveLimit(int depth) { return depth * depth / 6 + 3; }
// What a capture of a pawn, minor piece, rook or queen is taken to gain at
// most: the victim, with room for what else the capture changes.
constexpr int PawnCaptureGain = 200, MinorCaptureGain = 500, RookCaptureGain = 700, QueenCaptureGain = 1400;

inline int Ply() { return CurrentPly(); }
// Current is more than ply plies from the root: a pointer comparison, where
// the ply itself takes a division by the record size.
inline bool DeeperThan(int ply) { return Current > PlyStack + ply; }

template <int Us> inline bool InCheck() {
  return (Current->AttackedBy[Us ^ 1] & Board.PieceBoards[WhiteKing + Us]) != 0;
}

template <int Us> inline int KingSquare() { return Lsb(Board.PieceBoards[WhiteKing + Us]); }

// The position occurred 4, 6, 8, ... plies ago, since the last irreversible move.
inline bool Repeats() {
  const PlyState* const st = Current;
  for (int i = 4; i <= st->ReversiblePlies; i += 2)
    if (KeyHistory[HistoryIndex - i] == st->Key) return true;
  return false;
}

// The draw tests made at entry: the fifty-move counter and repetitions.
inline bool DrawnByRule() { return Current->FiftyCount > 100 || (Current->ReversiblePlies > 3 && Repeats()); }

// The opponent (of Us) has a pawn on its seventh rank.
template <int Us> inline bool EnemyPawnOnSeventh() {
  return (Board.PieceBoards[BlackPawn - Us] & (Us ? Rank7 : Rank2)) != 0;
}

// ... one whose square ahead is empty.
template <int Us> inline bool EnemyPawnReadyToPromote() {
  const Bitboard pawns = Board.PieceBoards[BlackPawn - Us] & (Us ? Rank7 : Rank2);
  const Bitboard ahead = Us ? pawns << 8 : pawns >> 8;
  return (ahead & ~Occupancy()) != 0;
}

// The side to move has a man other than pawns and its king.
template <int Us> inline bool HasPieces() {
  return (Board.PieceBoards[Us] & ~(Board.PieceBoards[WhitePawn + Us] | Board.PieceBoards[WhiteKing + Us])) != 0;
}

// The moving man is a passed pawn on the mover's sixth or seventh rank
// (PassedPawns, from the evaluation of Current, marks only pawns).
template <int Us> inline bool PasserLeavesSixthOrSeventh(uint32_t m) {
  const int from = MoveFrom(m);
  if (!(Current->PassedPawns & Bit(from))) return false;
  const int rank = Us ? 7 - RankOf(from) : RankOf(from);
  return rank >= 5;
}

// The extension of a move, in half plies: step for a check (check: the
// move gives it), else the larger of the single-reply extension
// (singleReply: what the node's only evasion gets, or 0) and step for a
// passed pawn leaving its sixth or seventh rank while the depth is below
// PasserExtensionDepth.
constexpr int PvExtensionStep = 2;        // the root and PV nodes extend by a whole ply
constexpr int ScoutExtensionStep = 1;     // the null-window searches by half a ply
constexpr int PasserExtensionDepth = 16;  // deeper, the search finds the pawn's worth unextended
template <int Us> inline int Extension(uint32_t m, bool check, int depth, int step, int singleReply = 0) {
  if (check) return step;
  return Max(singleReply, depth < PasserExtensionDepth && PasserLeavesSixthOrSeventh<Us>(m) ? step : 0);
}

// The late-move reduction, where the searches differ: reductions start
// after the first Spared moves of a node, and the count-th move loses
// FloorLog2(count) - Bonus half plies.
struct ReductionRule {
  int Spared, Bonus;
};
constexpr ReductionRule PvReduction{3, 1};        // the root and PV nodes
constexpr ReductionRule ScoutReduction{3, 0};     // null-window nodes
constexpr ReductionRule EvasionReduction{1, -1};  // null-window nodes in check
constexpr int ReductionDepth = 6;                 // nearer the horizon a reduction would drop the move into quiescence
constexpr int MinReducedDepth = 3;                // a reduced move keeps a ply above quiescence
inline int FloorLog2(int n) { return 31 - __builtin_clz(unsigned(n)); }
// The depth to search the count-th move of a node at depth, extended by
// ext, at first: full (its unreduced depth) or less. The caller has checked
// that the move is a quiet one without check (each search its own way).
inline int ReducedDepth(int full, int depth, int ext, int count, ReductionRule rule) {
  if (depth < ReductionDepth || ext != 0 || count <= rule.Spared) return full;
  return Max(MinReducedDepth, full + rule.Bonus - FloorLog2(count));
}

// The move made by the side to move two plies ago (0 at the root).
inline uint32_t OwnPreviousMove() { return Current == PlyStack ? 0 : Current[-1].LastMove; }

// A move that takes back the side to move's previous move lets the opponent
// take back its own and repeat the position: it is worth at most the draw,
// and a node whose alpha is 0 or more does not search it.
// The take-back at Current: the previous move with from and to swapped, when
// it was a plain move, the square it left is still empty and the two plies
// since were reversible; else 0, which matches no move.
inline uint32_t TakeBackMove() {
  const uint32_t prev = OwnPreviousMove();
  if (Current->ReversiblePlies < 2 || (prev >> 12) || Board.Squares[MoveFrom(prev)]) return 0;
  return MakeMoveValue(MoveTo(prev), MoveFrom(prev));
}
// m is the take-back and alpha 0 or more: the node does not search m. A
// loop over many moves passes TakeBackMove() found once before it.
inline bool SkipsTakeBack(uint32_t m, int alpha, uint32_t takeBack) { return alpha >= 0 && m == takeBack; }
inline bool SkipsTakeBack(uint32_t m, int alpha) { return alpha >= 0 && m == TakeBackMove(); }

// The first entry of a bucket whose key matches Current's, or null.
template <typename Entry> inline Entry* FindEntry(Entry* bucket) {
  const uint32_t keyLow = uint32_t(Current->Key);
  for (int i = 0; i < HashBucketEntries; ++i)
    if (bucket[i].KeyLow == keyLow) return bucket + i;
  return nullptr;
}
inline HashEntry* FindHashEntry() { return FindEntry(HashBucket(Current->Key)); }
inline PvHashEntry* FindPvEntry() { return FindEntry(PvHashBucket(Current->Key)); }

// The best move the tables know for Current: the transposition table's, or
// the PV hash's when its entry is deeper; 0 when neither has one. Not
// checked to be legal here.
inline uint32_t TableMove() {
  uint32_t move = 0;
  int depth = -1;
  if (const HashEntry* h = FindHashEntry())
    if (h->EntryMove) move = h->EntryMove, depth = h->LowDepth;
  if (const PvHashEntry* p = FindPvEntry())
    if (p->EntryMove && p->PvDepth > depth) move = p->EntryMove;
  return move;
}

// What a search takes from a PV-hash entry it found: the entry is dated,
// and its exact value goes into the transposition table as both bounds.
struct PvProbe {
  uint32_t move;
  int value, depth;
};
inline PvProbe TakePvEntry(PvHashEntry* p) {
  DateEntry(p);
  const PvProbe r{p->EntryMove, ValueFromTable(p->PvValue, Ply()), p->PvDepth};
  StoreLower(r.move, r.value, r.depth);
  StoreUpper(r.value, r.depth);
  return r;
}

// Stalemate at Current: the exact value 0 at the deepest depth, in the PV
// hash too from a PV node.
inline void StoreStalemate(bool pvNode) {
  StoreUpper(0, ExactDepth);
  StoreLower(0, 0, ExactDepth);
  if (pvNode) StorePvStalemate();
}

inline int Gain(uint32_t m) { return GainTable[Board.Squares[MoveFrom(m)]][m & 0xFFF]; }

// What a null-window search learns about Current from the hash tables.
struct HashHints {
  uint32_t move = 0;     // tried first (0: none)
  int low = -MateValue;  // the hash lower bound, the "hash value"
  int lowDepth = -1;     // its depth (from an entry with a move)
  int high = MateValue;  // the upper bound and its depth, for internal
  int highDepth = 0;     // iterative deepening
};

// The probes of Scout and ScoutEvasion: the first matching entry of the
// transposition table (dated), then from depth 20 the PV hash, whose entry
// goes into the transposition table. True, with the value, on a cut-off.
// The hash move and Current's BestMove start as the caller's hint. The
// evasion search takes a stored lower bound as its hash value only when it
// is at most 8 shallower than the node and not the mated value.
template <bool Evasion> inline bool ProbeNullWindow(int beta, int depth, uint32_t hint, HashHints& hints, int& value) {
  PlyState* const st = Current;
  hints.move = st->BestMove = hint;
  if (HashEntry* h = FindHashEntry()) {
    DateEntry(h);
    const uint32_t move = h->EntryMove;
    const int ply = Ply();
    const int low = ValueFromTable(h->Low, ply), high = ValueFromTable(h->High, ply);
    const int lowDepth = h->LowDepth, highDepth = h->HighDepth;
    if (high < beta && highDepth >= depth) return value = high, true;
    if (move) {
      hints.move = st->BestMove = move;
      hints.lowDepth = lowDepth;
      if (Evasion ? lowDepth >= depth - 8 && low > -MateValue : lowDepth != 0) hints.low = low;
    }
    if (low >= beta && lowDepth >= depth) return value = low, true;
    hints.high = high;
    hints.highDepth = highDepth;
  }
  if (depth >= 20)
    if (PvHashEntry* p = FindPvEntry()) {
      const PvProbe pv = TakePvEntry(p);
      if (pv.depth >= depth) {
        if (pv.move) st->BestMove = pv.move;
        return value = pv.value, true;
      }
      if (pv.move && pv.depth > hints.lowDepth) {
        hints.move = st->BestMove = pv.move;
        hints.low = pv.value;
        hints.lowDepth = pv.depth;
      }
    }
  return false;
}

// Makes m and searches the reply with the null window at beta, at the
// reduced depth first and, when a reduced search fails high, again at full
// depth. The reduced search's reply may try the null move when replyMayNull
// is 1 (every move after a node's first), the re-search's never.
template <int Us> inline int SearchNullWindow(uint32_t m, int beta, int reduced, int full, int ext, int replyMayNull) {
  MakeMove<Us>(m);
  int v = -Scout<Us ^ 1>(1 - beta, reduced, ChildFlagsFor(ext) | uint32_t(1 - replyMayNull) << FlagNoNullShift);
  if (v >= beta && reduced < full) v = -Scout<Us ^ 1>(1 - beta, full, ChildFlagsFor(ext) | FlagNoNull);
  UnmakeMove<Us>(m);
  return v;
}

// The threat a failed null move reveals: the man of Us that the opponent's
// best reply captures. A reply of move 0 (none recorded) is no threat.
template <int Us> inline Bitboard NullMoveThreat(uint32_t reply) {
  const Bitboard target = Bit(MoveTo(reply));
  return reply && (Board.PieceBoards[Us] & target) ? target : 0;
}

// The singular test of the hash move runs from this depth on: from 16 at
// null-window nodes, from 12 at the root and PV nodes, where a wrong first
// move costs more.
constexpr int SingularDepth = 16, PvSingularDepth = 12;

// Singular-extension limits from the extension p the move leading here got.
inline int SingularCeiling(int p) { return p == 0 ? 3 : p == 1 ? 2 : 1; }
inline int SingularFirstStep(int p) { return p == 0 ? 2 : 1; }

// Delta pruning of capture targets: removes the opponent's pawns when
// e + PawnCaptureGain cannot reach bound, then its minor pieces, rooks and
// queens by their gains, each step only after the previous one.
// Returns the bound of the last step taken (what the removed captures could
// not have exceeded), or best when none was. Strict: a class goes when
// e + margin < bound; otherwise when e + margin <= bound.
template <int Us, bool Strict> inline int DropTargets(Bitboard& targets, int e, int bound, int best) {
  constexpr int Them = Us ^ 1;
  const Bitboard* pb = Board.PieceBoards;
  auto below = [&](int margin) { return Strict ? e + margin < bound : e + margin <= bound; };
  if (!below(PawnCaptureGain)) return best;
  targets &= ~pb[WhitePawn + Them];
  if (!below(MinorCaptureGain)) return e + PawnCaptureGain;
  targets &= ~(pb[WhiteKnight + Them] | pb[WhiteLightBishop + Them] | pb[WhiteDarkBishop + Them]);
  if (!below(RookCaptureGain)) return e + MinorCaptureGain;
  targets &= ~pb[WhiteRook + Them];
  if (!below(QueenCaptureGain)) return e + RookCaptureGain;
  targets &= ~pb[WhiteQueen + Them];
  return e + QueenCaptureGain;
}

// The entry tests of the null-window searches: mate-distance bounds, the
// ply limit and the draw rules. True, with the node's value, when the node
// ends here.
inline bool NullWindowEntryTests(int beta, int& value) {
  const int ply = Ply();
  if (ply - MateValue >= beta) return value = beta, true;
  if (MateValue - ply < beta) return value = beta - 1, true;
  if (ply > MaxSearchPly) {
    Evaluate();
    return value = Current->StaticScore, true;
  }
  if (DrawnByRule()) return value = 0, true;
  return false;
}

// The singular test of a hash move: is every other move clearly below
// centre? p is the extension the move leading here got; ext the hash move's
// extension so far. The caller has checked that ext is below the ceiling and
// that the hash bound is deep enough (TestDepth).
struct SingularResult {
  int ext;    // the hash move's extension after the test
  int value;  // an upper bound on every other move; with depth 0 no result
  int depth;
};
inline int SingularTestDepth(int depth) { return depth - Min(depth / 2, 12); }

template <int Us, bool InCheck>
inline SingularResult SingularTest(int ext, int p, int depth, int centre, uint32_t hashMove) {
  auto others = [&](int bound, int t) {
    return InCheck ? ScoutExcludeEvasion<Us>(bound, t, hashMove) : ScoutExclude<Us>(bound, t, hashMove);
  };
  const int t = SingularTestDepth(depth);
  const int first = SingularFirstStep(p), ceiling = SingularCeiling(p);
  SingularResult r{ext, 0, 0};
  const int m1 = centre - Min(depth / 2, 16);
  if (ext < first) {
    if (others(m1, t) >= m1) return r;
    r = {Max(ext, first), m1 - 1, t};
  }
  const int m2 = centre - Min(depth, 32);
  if (others(m2, t) < m2) r = {Max(r.ext, ceiling), m2 - 1, t};
  return r;
}

}  // namespace node
