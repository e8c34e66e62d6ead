#include "search/root.h"

#include <cmath>
#include <cstring>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/movetest.h"
#include "board/state.h"
#include "board/tables.h"
#include "eval/eval.h"
#include "search/control.h"
#include "search/frontend.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/strength.h"
#include "search/tablebase.h"
#include "search/timecontrol.h"
#include "smp/pool.h"
#include "smp/position_copy.h"
#include "smp/smp.h"

RootMoveList RootMoves;
uint32_t MultiPvList[MultiPvCapacity];
uint32_t BestRootMove;
int RootScore, RootBound;
int RootDepth, RootSelDepth;
int PrevScore;
int LastDepth = DepthCeiling;
int64_t LastElapsed;
bool BestMovePending;
int IterationDepth;
IterationState Iteration;

namespace {

// An iteration whose score falls this far below the previous one's lets the
// search run past the planned time.
constexpr int ScoreDropMargin = 50;
// An early move from the PV hash needs only the singular shares of the stop
// ladder when its entry has every other move this far below the best (the
// wider share from the first gap, the narrower from the second).
constexpr int EarlySingularGap = 10, EarlyDoublySingularGap = 20;

// The root as it was before the search: an abort comes back to it. With
// the process pool it lives in the master's split point 0, which is also
// the root's split point: when the root search gives its moves after the
// first to the helpers, the opening saves the root position there again
// (the same position, with the root record as the iteration left it).
PositionCopy OwnRootCopy;
PositionCopy& RootCopy() { return OwnSlot ? OwnSlot->Splits[0].Copy : OwnRootCopy; }

// The score the final report gives with the best move, its bound and its
// depths.
void NoteRootScore(int v, int depth, int bound = 0) {
  RootScore = v;
  RootBound = bound;
  RootDepth = depth / 2;
  RootSelDepth = SelDepth();
}

// The root window's upper bound of the pass in progress: a helper's gain
// at or above it, taken at an abort, is a lower bound.
int RootBeta = MateValue;

// v proves a mate in at most Control.mateLimit moves for the side to move.
bool MateProven(int v) { return Control.mateLimit && IsMateScore(v) && v > 0 && MateInMoves(v) <= Control.mateLimit; }

// The move is one of the searchmoves of "go".
bool InSearchMoves(uint32_t move) {
  for (int i = 0; i < Control.searchMoveCount; ++i)
    if (Control.searchMoves[i] == Move(move)) return true;
  return false;
}

template <int Us> void BuildRootMovesFor() {
  const uint32_t hashMove = node::TableMove();
  Current->Stage = node::InCheck<Us>() ? StageGenerateEvasions : StageGenerateCaptures;
  Current->PickerFlags = 0;
  Current->BestMove = 0;
  uint32_t moves[256];
  int n = 0;
  while (uint32_t m = NextMove<Us>()) {
    if (!KeepsKingSafe<Us>(m)) continue;
    if (Control.searchMoveCount && !InSearchMoves(m)) continue;
    if (n < 255) moves[n++] = m & 0xFFFF;
  }
  TbRootGroups = 0;
  if (TbCardinality) n = TbRankRootList(moves, n, Control.lines);
  for (int i = 0; i < n; ++i)
    if (moves[i] == hashMove) {
      std::memmove(moves + 1, moves, sizeof(uint32_t) * i);
      moves[0] = hashMove;
      break;
    }
  std::memset(&RootMoves, 0, sizeof RootMoves);
  RootMoves.Count = n;
  for (int i = 0; i < n; ++i) {
    RootMoves.Entries[i].EntryMove = moves[i];
    Current->Moves[i] = int32_t(moves[i]);
  }
  Current->Moves[n] = 0;
}

// The order keys of the root moves, which the next iteration sorts by: the
// best move of the iteration first, then every move that was best in it, the
// latest first (NewBestKey of the number of moves searched when it became
// best), then those whose null-window search beat alpha, then the rest in
// the order they had.
constexpr int32_t OtherMoveKey = 0, ReSearchedKey = 1, FirstMoveKey = 2;
constexpr int32_t NewBestKey(int searched) { return searched + 3; }

// Sorts by OrderKey, larger first, keeping the earlier of equal keys.
void OrderRootMoves() {
  auto* e = RootMoves.Entries;
  for (int i = 0; i < RootMoves.Count; ++i) {
    int best = i;
    for (int j = i + 1; j < RootMoves.Count; ++j)
      if (e[j].OrderKey > e[best].OrderKey) best = j;
    if (best != i) {
      const RootMoveList::Entry moved = e[best];
      std::memmove(e + i + 1, e + i, sizeof(*e) * size_t(best - i));
      e[i] = moved;
    }
  }
  for (int i = 0; i < RootMoves.Count; ++i) e[i].OrderKey = OtherMoveKey;
  if (RootMoves.Count) e[0].OrderKey = FirstMoveKey;
}

int RootEntryIndex(uint32_t m) {
  for (int i = 0; i < RootMoves.Count; ++i)
    if (RootMoves.Entries[i].EntryMove == m) return i;
  return -1;
}

template <int Us> int RootPvSearchFor(int alpha, int beta, int depth) {
  constexpr int Them = Us ^ 1;
  const int alpha0 = alpha;
  if (!RootMoves.Count) return 0;
  ReportIterationStart(depth / 2, false);
  OrderRootMoves();
  const uint32_t firstMove = RootMoves.Entries[0].EntryMove;
  if (depth < 2) depth = 2;
  RootBeta = beta;
  if (-MateValue >= beta) return beta;
  if (MateValue <= alpha) return alpha;
  // A root that repeats or has passed the fifty-move count is still
  // searched: the game is not over until the interface says so, and the
  // draw rules apply from ply 1 on.
  Current->BestMove = 0;
  Evaluate();
  const bool inCheck = node::InCheck<Us>();
  if (inCheck) {
    Current->Stage = StageGenerateEvasions;
  } else {
    Current->Stage = StageGenerateCaptures;
    Current->PickerFlags = 0;
  }
  RootMoveList::Entry list[257];
  std::memcpy(list, RootMoves.Entries, sizeof list);
  int n = 0, singularDepth = 0, singularValue = 0;
  // With several search processes the root moves after the first go to a
  // split point of the root, once the first has set alpha.
  bool split = false;
  // m, searched to its end, beat alpha with v: the new best root move.
  auto newBest = [&](uint32_t m, int v) {
    if (m != firstMove) {
      Iteration.BestChanged = true;
      const int idx = RootEntryIndex(m);
      if (idx >= 0) RootMoves.Entries[idx].OrderKey = NewBestKey(n);
    }
    Iteration.FailingLow = false;
    BestRootMove = m;
    NoteRootScore(v, depth, v >= beta);
    StoreLower(m, v, depth);
    if (depth >= 14 || ConsoleInput) ReportLine(depth / 2, alpha0, beta, v);
    Current->BestMove = m;
    alpha = v;
  };
  for (int k = 0; k < RootMoves.Count; ++k) {
    const uint32_t m = list[k].EntryMove;
    if (!KeepsKingSafe<Us>(m)) continue;
    ++n;
    if (n == 2 && depth >= MinSplitDepth && Threads > 1) split = OpenSplitPoint(true, alpha, beta, depth, 0);
    ClearPlies();
    if (InfoOutput && !split) SetCurrMove(m, n);
    const bool check = GivesCheck<Us>(m);
    int ext = node::Extension<Us>(m, check, depth, node::PvExtensionStep);
    if (m == firstMove && depth >= node::PvSingularDepth && PrevScore > alpha) {
      const int testDepth = node::SingularTestDepth(depth);
      const int firstBound = PrevScore - Min(depth / 2, 16);
      auto exclude = [&](int bound) {
        return inCheck ? ScoutExcludeEvasion<Us>(bound, testDepth, firstMove)
                       : ScoutExclude<Us>(bound, testDepth, firstMove);
      };
      if (exclude(firstBound) < firstBound) {
        if (ext < 1) ext = 1;
        Iteration.SingularLevel = 1;
        singularDepth = testDepth;
        singularValue = firstBound - 1;
        const int secondBound = PrevScore - Min(depth, 32);
        if (exclude(secondBound) < secondBound) {
          ext = 2;
          Iteration.SingularLevel = 2;
          singularValue = secondBound - 1;
        }
      }
    }
    const int full = depth + ext - 2;
    const int reduced = IsQuiet(m) && !check ? node::ReducedDepth(full, depth, ext, n, node::PvReduction) : full;
    if (split) {
      AppendSplitMove(m, reduced, full, ext);
      continue;
    }
    MakeMove<Us>(m);
    int v;
    const bool scout = reduced > 1 && m != firstMove;
    if (scout) v = -Scout<Them>(-alpha, reduced, ChildFlagsFor(ext));
    else v = -PvSearch<Them>(-beta, -alpha, reduced, ExtensionFlags(ext));
    if (scout && v > alpha) {
      const int idx = RootEntryIndex(m);
      if (idx >= 0) RootMoves.Entries[idx].OrderKey = ReSearchedKey;
      Iteration.Unchallenged = false;
      // An abort during the re-search plays m, with what its null-window
      // search proved.
      const uint32_t previous = BestRootMove;
      const int score = RootScore, bound = RootBound, rootDepth = RootDepth, selDepth = RootSelDepth;
      BestRootMove = m;
      NoteRootScore(v, depth, 1);
      v = -PvSearch<Them>(-beta, -alpha, full, ExtensionFlags(ext));
      if (v <= alpha) {
        BestRootMove = previous;
        RootScore = score, RootBound = bound, RootDepth = rootDepth, RootSelDepth = selDepth;
      }
    }
    UnmakeMove<Us>(m);
    if (v > alpha) {
      newBest(m, v);
      if (v >= beta) return v;
    } else if (m == firstMove) {
      Iteration.FailingLow = true;
      Iteration.SingularLevel = 0;
      if (BestRootMove == m) NoteRootScore(v, depth, -1);
      if (depth >= 14 || ConsoleInput) ReportLine(depth / 2, alpha0, beta, v);
    }
  }
  if (!n && !inCheck) {
    node::StoreStalemate(true);
    return 0;
  }
  if (split) {
    const int before = alpha;
    uint32_t cutMove;
    int cutValue;
    const bool cut = SearchSplitPoint<Us>(alpha, cutMove, cutValue);
    if (cut || alpha > before) {
      Iteration.Unchallenged = false;
      newBest(cut ? cutMove : Current->BestMove, cut ? cutValue : alpha);
      if (cut) return cutValue;
    }
  }
  if (!Control.searchMoveCount) StoreUpper(alpha, depth);
  if (alpha > alpha0) {
    StoreLower(Current->BestMove, alpha, depth);
    const bool singular = Current->BestMove == firstMove && singularDepth;
    if (!Control.searchMoveCount)
      StorePv(Current->BestMove, alpha, depth, singular ? singularValue : 0, singular ? singularDepth : 0);
  }
  return alpha;
}

// The order of the MultiPV list: the tables' rank group of the move first
// (when the root was ranked), then the value.
int ListKey(uint32_t entry) {
  const int value = int16_t(entry >> 16);
  return TbRootGroups ? value - (TbRootGroup(entry) << 16) : value;
}

// Moves entry i up past every earlier entry with a smaller key.
void BubbleUp(int i) {
  while (i > 0 && ListKey(MultiPvList[i]) > ListKey(MultiPvList[i - 1])) {
    const uint32_t t = MultiPvList[i];
    MultiPvList[i] = MultiPvList[i - 1];
    MultiPvList[i - 1] = t;
    --i;
  }
}

// Going through uint16_t keeps the sign bits out of the move: -5 becomes 0xFFFB in the upper half.
uint32_t WithValue(uint32_t entry, int v) { return (entry & 0xFFFF) | (uint32_t(uint16_t(int16_t(v))) << 16); }

// One iteration of multi-PV analysis; first: the search's first, when
// the lines not yet searched have no value to show. The time management
// reads the best line: a new best move counts as a change of the best.
template <int Us> int MultiPvSearchFor(int depth, bool first) {
  constexpr int Them = Us ^ 1;
  ReportIterationStart(depth / 2, true);
  int weakest = MateValue;
  int i = 0;
  const uint32_t previousBest = BestRootMove;
  // Multi-PV lines extend no check.
  auto extension = [&](uint32_t m) { return node::Extension<Us>(m, false, depth, node::PvExtensionStep); };
  auto best = [&] {
    BestRootMove = MultiPvList[0] & 0xFFFF;
    PlyStack[0].StaticScore = int16_t(MultiPvList[0] >> 16);
    NoteRootScore(PlyStack[0].StaticScore, depth);
    if (BestRootMove != previousBest) Iteration.BestChanged = true, Iteration.Unchallenged = false;
  };
  for (; i < Control.lines && i < MultiPvCapacity - 1 && MultiPvList[i]; ++i) {
    const uint32_t m = MultiPvList[i] & 0xFFFF;
    MultiPvList[i] = m;
    if (InfoOutput) SetCurrMove(m, i + 1);
    const int ext = extension(m);
    MakeMove<Us>(m);
    const int v = -PvSearch<Them>(-MateValue, MateValue, depth + ext - 2, ExtensionFlags(ext));
    UnmakeMove<Us>(m);
    MultiPvList[i] = WithValue(m, v);
    if (v < weakest) weakest = v;
    BubbleUp(i);
    best();
    ReportMultiPv(depth / 2, i, !first);
  }
  // The list is in key order: a move beyond the lines can take the last
  // line's place only from within its rank group (the tables rank the
  // moves in groups, best first), by beating its value.
  const int lastGroup = TbRootGroups && i > 0 ? TbRootGroup(MultiPvList[i - 1]) : 0;
  if (TbRootGroups && i > 0) weakest = int16_t(MultiPvList[i - 1] >> 16);
  for (; i < MultiPvCapacity - 1 && MultiPvList[i]; ++i) {
    const uint32_t m = MultiPvList[i] & 0xFFFF;
    if (TbRootGroups && TbRootGroup(m) > lastGroup) continue;
    MultiPvList[i] = m;
    if (InfoOutput) SetCurrMove(m, i + 1);
    const int ext = extension(m);
    MakeMove<Us>(m);
    int v = -Scout<Them>(-weakest, depth + ext - 2, ChildFlagsFor(ext));
    if (v > weakest) v = -PvSearch<Them>(-MateValue, -weakest, depth + ext - 2, ExtensionFlags(ext));
    UnmakeMove<Us>(m);
    MultiPvList[i] = WithValue(m, v);
    if (v > weakest) {
      const uint32_t entry = MultiPvList[i];
      const int last = Control.lines - 1;
      std::memmove(MultiPvList + last + 1, MultiPvList + last, sizeof(uint32_t) * size_t(i - last));
      MultiPvList[last] = entry;
      BubbleUp(last);
      best();
      weakest = int16_t(MultiPvList[last] >> 16);
      ReportMultiPv(depth / 2, i, !first);
    }
  }
  return PlyStack[0].StaticScore;
}

// The PV hash's entry for the root, when it holds the move ordered first
// (and one line is searched): its value becomes the previous score and,
// with the PV hash on, is reported and the iterations start after its
// depth. Under a time limit the move is played without a search (true)
// when reaching the entry's depth again would take the planned time (a part
// of it when the move was singular): the last search's time, halved for
// each ply the entry lies below that search's last iteration.
template <int Us> bool EarlyMoveFromPvHash(int& start) {
  const PvHashEntry* bucket = PvHashBucket(Current->Key);
  for (int i = 0; i < HashBucketEntries; ++i) {
    const PvHashEntry& entry = bucket[i];
    if (entry.KeyLow != uint32_t(Current->Key) || !IsPseudoLegal<Us>(entry.EntryMove) ||
        entry.EntryMove != RootMoves.Entries[0].EntryMove)
      continue;
    // At the root the tables' values are the search's (ply 0).
    const int pvDepth = entry.PvDepth, pvValue = entry.PvValue;
    const int singularDepth = entry.SingularDepth, singularValue = entry.SingularValue;
    if (pvDepth <= 0 || Control.lines != 1) return false;
    NoteRootScore(pvValue, pvDepth);
    PrevScore = pvValue;
    if (PvHashOn) {
      ReportLine(pvDepth / 2, -MateValue, MateValue, pvValue);
      start = (pvDepth + 2) & ~1;
    }
    if (pvDepth >= LastDepth - 8 && !Control.unlimited) {
      int64_t budget = Control.softLimit;
      int64_t estimate = pvDepth >= LastDepth
                             ? LastElapsed
                             : int64_t(std::pow(0.5, (LastDepth - pvDepth) * 0.5) * double(LastElapsed));
      if (estimate < 0) estimate = 0;
      if (singularDepth >= node::SingularTestDepth(pvDepth) && singularValue < pvValue - EarlySingularGap) {
        const int percent =
            singularValue < pvValue - EarlyDoublySingularGap ? StopDoublySingularPercent : StopSingularPercent;
        budget = budget * percent / 100;
      }
      if (estimate >= budget) {
        LastDepth = DepthCeiling;
        LastElapsed = 0;
        return true;
      }
    }
    return false;
  }
  return false;
}

// One search of the root for the side to move: true when its final report
// is due now (false after the answer of a root without moves, after an
// unlimited search that finished all its iterations, whose best move the
// next "stop" or "ponderhit" prints, and after an EPD run's search, which
// reports nothing).
template <int Us> bool RootSearchFor() {
  const bool epd = Control.kind == SearchKind::Epd;
  AdvanceHashDateForSearch();
  RootDepth = RootSelDepth = RootBound = 0;
  // The EPD run counts its depths from two plies, as it always has.
  int start = epd ? 4 : 2;
  IterationDepth = 0;
  NodeCount = 0;
  ResetNodeTotals();
  TbResetHits();
  LastPollNodes = 0;
  Current = PlyStack;
  Evaluate();
  SaveRootPosition();
  BuildRootMovesFor<Us>();
  const bool multiPv = Control.lines > 1;
  if (multiPv) {
    std::memset(MultiPvList, 0, sizeof MultiPvList);
    for (int i = 0; i < RootMoves.Count && i < MultiPvCapacity - 1; ++i) {
      MultiPvList[i] = RootMoves.Entries[i].EntryMove;
      BubbleUp(i);  // in rank groups when the tables ranked the root
    }
  }
  BestRootMove = multiPv ? MultiPvList[0] & 0xFFFF : RootMoves.Entries[0].EntryMove;
  if (!BestRootMove) {
    // Checkmate or stalemate: nothing to search, but the client gets its answer.
    ReportNoMove(node::InCheck<Us>());
    return false;
  }
  // The EPD run measures the depth reached in its time: no early answer.
  if (RootMoves.Count == 1 && !Control.unlimited && !epd) {
    try {
      const int v = RootPvSearchFor<Us>(-MateValue, MateValue, 4);
      LastDepth = DepthCeiling;
      ReportLine(6, -MateValue, MateValue, v);
      RootDepth = 6;  // as the line says
    } catch (const SearchAbort&) {
      // Even this short search polls under a node limit, and the poll may
      // end it (the limit, a "stop"); the only move is played all the same.
      RestoreRootPosition();
    }
    return true;
  }
  Iteration.ScoreDropped = false;
  PrevScore = -MateValue;
  if (!epd && EarlyMoveFromPvHash<Us>(start)) return true;
  try {
    for (int d = start; d < Control.maxDepth; d += 2) {
      IterationDepth = d;
      ClearPlies();
      Iteration.FailingLow = false;
      Iteration.Unchallenged = true;
      Iteration.BestChanged = false;
      Iteration.SingularLevel = 0;
      int v;
      if (multiPv) {
        v = MultiPvSearchFor<Us>(d, d == start);
      } else if (d < 14 || !AspirationOn) {
        v = RootPvSearchFor<Us>(-MateValue, MateValue, d);
      } else {
        AspirationWindow w(PrevScore);
        for (;;) {
          if (w.Exhausted()) {
            v = RootPvSearchFor<Us>(-MateValue, MateValue, d);
            break;
          }
          v = RootPvSearchFor<Us>(w.alpha, w.beta, d);
          const int outcome = w.Widen(v);
          if (outcome < 0) {
            Iteration.FailingLow = true;
          } else if (outcome > 0) {
            Iteration.FailingLow = false;
            Iteration.Unchallenged = true;
            Iteration.BestChanged = false;
            Iteration.SingularLevel = 1;
            LastDepth = d;
            if (d + 2 < Control.maxDepth) d += 2;
            IterationDepth = d;
            LastElapsed = ElapsedMs();
            PollInput(false);
            ClearPlies();
          } else {
            break;
          }
        }
      }
      LastDepth = d;
      Iteration.ScoreDropped = v < PrevScore - ScoreDropMargin;
      PrevScore = v;
      LastElapsed = ElapsedMs();
      if (LevelSearch) NoteLevelIteration(d / 2);
      if (MateProven(v)) break;
      PollInput(false);
    }
  } catch (const SearchAbort&) {
    uint32_t move;
    int v, depth;
    if (SplitPointGain(0, move, v, depth)) {
      BestRootMove = move;
      NoteRootScore(v, depth, v >= RootBeta);
    }
    RestoreRootPosition();
    return !epd;
  }
  if (epd) return false;
  if (Control.unlimited && Control.maxDepth >= DepthCeiling && !Control.nodeLimit && !Control.mateLimit) {
    BestMovePending = true;  // printed by the "stop" or "ponderhit" that follows
    return false;
  }
  return true;
}

}  // namespace

int SelDepth() {
  // Records of plies below the root are cleared before each root move, so
  // the evaluated ones tell how deep the latest root move went.
  int seldepth = 0;
  for (int ply = 1; ply <= DeepestPly && PlyStack[ply].AttackedBy[0]; ++ply) ++seldepth;
  return seldepth;
}

void RootSearch(const SearchLimits& limits) {
  Control.stop = false;
  SetLimits(limits);
  Control.searching = true;
  BestMovePending = false;
  // A helper process that has ended is replaced before the search starts.
  ReplaceEndedChildren();
  SetSearchBusy(true);
  const bool report = Current->Turn ? RootSearchFor<1>() : RootSearchFor<0>();
  Control.searching = false;
  if (report) FinalReport();
  SetSearchBusy(false);
  EndLevelSearch();
}

void ResetRootState() {
  BestRootMove = 0;
  RootScore = RootBound = 0;
  RootDepth = RootSelDepth = 0;
  LastDepth = DepthCeiling;
  LastElapsed = 0;
  Iteration = IterationState{};
  BestMovePending = false;
}

void SaveRootPosition() {
  // The copy is also the root split point's: a helper still copying it from
  // the last search's split point finds the generation changed.
  if (OwnSlot) __atomic_add_fetch(&OwnSlot->Splits[0].Generation, 1u, __ATOMIC_SEQ_CST);
  SavePosition(RootCopy());
}

void RestoreRootPosition() {
  RestorePosition(RootCopy(), 0);
  ReleaseSplitPoints(0);
}
