#include "search/root.h"

#include <cmath>
#include <cstring>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/movetest.h"
#include "board/state.h"
#include "board/tables.h"
#include "eval/eval.h"
#include "platform/platform.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/timecontrol.h"
#include "smp/pool.h"
#include "smp/position_copy.h"
#include "smp/smp.h"
#include "uci/engine.h"
#include "uci/report.h"

RootMoveList RootMoves;
uint32_t MultiPvList[MultiPvCapacity];
uint32_t BestRootMove;
int RootScore;
int RootDepth, RootSelDepth;
int PrevScore;
int LastDepth = 128;
int64_t LastElapsed;
bool ScoreDropped, FailingLow, BestChanged, Unchallenged;
int SingularLevel;
bool BestMovePending;

namespace {

// The root as it was before the search: an abort comes back to it. With
// the process pool it lives in the master's split point 0 (no node opens
// that one).
PositionCopy OwnRootCopy;
PositionCopy& RootCopy() { return OwnSlot ? OwnSlot->Splits[0].Copy : OwnRootCopy; }

// The score the final report gives with the best move, and its depths.
void NoteRootScore(int v, int depth) {
  RootScore = v;
  RootDepth = depth / 2;
  RootSelDepth = SelDepth();
}

// v proves a mate in at most MateLimit moves for the side to move.
bool MateProven(int v) { return MateLimit && IsMateScore(v) && v > 0 && MateInMoves(v) <= MateLimit; }

bool Restricted(uint32_t move) {
  for (int i = 0; i < SearchMoveCount; ++i)
    if (SearchMoves[i] == Move(move)) return false;
  return true;
}

template <int Us>
void BuildRootMovesFor() {
  const uint32_t hashMove = node::TableMove();
  Current->Stage = node::InCheck<Us>() ? StageGenerateEvasions : StageGenerateCaptures;
  Current->PickerFlags = 0;
  Current->BestMove = 0;
  uint32_t moves[256];
  int n = 0;
  while (uint32_t m = NextMove<Us>()) {
    if (!KeepsKingSafe<Us>(m)) continue;
    if (SearchMovesOn && Restricted(m)) continue;
    if (n < 255) moves[n++] = m & 0xFFFF;
  }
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
  for (int i = 0; i < RootMoves.Count; ++i) e[i].OrderKey = 0;
  if (RootMoves.Count) e[0].OrderKey = 2;
}

// Extension for a passed pawn leaving its sixth or seventh rank.
template <int Us>
bool PasserAdvance(uint32_t m) {
  const int from = MoveFrom(m);
  if (Board.Squares[from] != WhitePawn + Us || !(Current->PassedPawns & Bit(from))) return false;
  const int rank = Us ? 7 - RankOf(from) : RankOf(from);
  return rank == 5 || rank == 6;
}

int RootEntryIndex(uint32_t m) {
  for (int i = 0; i < RootMoves.Count; ++i)
    if (RootMoves.Entries[i].EntryMove == m) return i;
  return -1;
}

template <int Us>
int RootPvSearchFor(int alpha, int beta, int depth) {
  constexpr int Them = Us ^ 1;
  const int a0 = alpha;
  if (!RootMoves.Count) return 0;
  if (InfoOutput) platform::Print("info depth %d time %lld\n", depth / 2, (long long)ElapsedMs());
  OrderRootMoves();
  const uint32_t J = RootMoves.Entries[0].EntryMove;
  if (depth < 2) depth = 2;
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
  for (int k = 0; k < RootMoves.Count; ++k) {
    const uint32_t m = list[k].EntryMove;
    if (!KeepsKingSafe<Us>(m)) continue;
    ++n;
    ClearPlies();
    if (InfoOutput) SetCurrMove(m, n);
    const bool check = GivesCheck<Us>(m);
    int e = check ? 2 : (PasserAdvance<Us>(m) && depth < 16) ? 2 : 0;
    if (m == J && depth >= 12 && PrevScore > alpha) {
      const int R = depth - (depth / 2 < 12 ? depth / 2 : 12);
      const int t1 = PrevScore - (depth / 2 < 16 ? depth / 2 : 16);
      auto exclude = [&](int bound) {
        return inCheck ? ScoutExcludeEvasion<Us>(bound, R, J) : ScoutExclude<Us>(bound, R, J);
      };
      if (exclude(t1) < t1) {
        if (e < 1) e = 1;
        SingularLevel = 1;
        singularDepth = R;
        singularValue = t1 - 1;
        const int t2 = PrevScore - (depth < 32 ? depth : 32);
        if (exclude(t2) < t2) {
          e = 2;
          SingularLevel = 2;
          singularValue = t2 - 1;
        }
      }
    }
    const int D = depth + e - 2;
    int r = D;
    const bool quiet = node::IsQuiet(m);
    if (quiet && !check && n > 3 && depth >= 6 && e == 0) {
      r = D + 1 - node::FloorLog2(n);
      if (r < 3) r = 3;
    }
    MakeMove<Us>(m);
    int v;
    const bool scout = r > 1 && m != J;
    if (scout) v = -Scout<Them>(-alpha, r, ChildFlagsFor(e));
    else v = -PvSearch<Them>(-beta, -alpha, r, ExtensionFlags(e));
    if (scout && v > alpha) {
      const int idx = RootEntryIndex(m);
      if (idx >= 0) RootMoves.Entries[idx].OrderKey = 1;
      Unchallenged = false;
      const uint32_t previous = BestRootMove;
      BestRootMove = m;
      v = -PvSearch<Them>(-beta, -alpha, D, ExtensionFlags(e));
      if (v <= alpha) BestRootMove = previous;
    }
    UnmakeMove<Us>(m);
    if (v > alpha) {
      if (m != J) {
        BestChanged = true;
        const int idx = RootEntryIndex(m);
        if (idx >= 0) RootMoves.Entries[idx].OrderKey = n + 3;
      }
      FailingLow = false;
      BestRootMove = m;
      NoteRootScore(v, depth);
      StoreLower(m, v, depth);
      if (depth >= 14 || ConsoleInput) ReportLine(depth / 2, a0, beta, v);
      Current->BestMove = m;
      alpha = v;
      if (v >= beta) return v;
    } else if (m == J) {
      FailingLow = true;
      SingularLevel = 0;
      if (depth >= 14 || ConsoleInput) ReportLine(depth / 2, a0, beta, v);
    }
  }
  if (!n && !inCheck) {
    node::StoreStalemate(true);
    return 0;
  }
  if (!SearchMovesOn) StoreUpper(alpha, depth);
  if (alpha > a0) {
    StoreLower(Current->BestMove, alpha, depth);
    const bool singular = Current->BestMove == J && singularDepth;
    if (!SearchMovesOn)
      StorePv(Current->BestMove, alpha, depth, singular ? singularValue : 0, singular ? singularDepth : 0);
  }
  return alpha;
}

// Moves entry i up past every earlier entry with a smaller value.
void BubbleUp(int i) {
  while (i > 0 && int16_t(MultiPvList[i] >> 16) > int16_t(MultiPvList[i - 1] >> 16)) {
    const uint32_t t = MultiPvList[i];
    MultiPvList[i] = MultiPvList[i - 1];
    MultiPvList[i - 1] = t;
    --i;
  }
}

uint32_t WithValue(uint32_t entry, int v) { return (entry & 0xFFFF) | (uint32_t(uint16_t(int16_t(v))) << 16); }

template <int Us>
int MultiPvSearchFor(int depth) {
  constexpr int Them = Us ^ 1;
  platform::Print("info depth %d time %lld\n", depth / 2, (long long)ElapsedMs());
  int b = MateValue;
  int i = 0;
  auto extension = [&](uint32_t m) { return PasserAdvance<Us>(m) && depth < 16 ? 2 : 0; };
  auto best = [&] {
    BestRootMove = MultiPvList[0] & 0xFFFF;
    PlyStack[0].StaticScore = int16_t(MultiPvList[0] >> 16);
    NoteRootScore(PlyStack[0].StaticScore, depth);
  };
  for (; i < MultiPv && i < MultiPvCapacity - 1 && MultiPvList[i]; ++i) {
    const uint32_t m = MultiPvList[i] & 0xFFFF;
    MultiPvList[i] = m;
    if (InfoOutput) SetCurrMove(m, i + 1);
    const int e = extension(m);
    MakeMove<Us>(m);
    const int v = -PvSearch<Them>(-MateValue, MateValue, depth + e - 2, ExtensionFlags(e));
    UnmakeMove<Us>(m);
    MultiPvList[i] = WithValue(m, v);
    if (v < b) b = v;
    BubbleUp(i);
    best();
    ReportMultiPv(depth / 2, i);
  }
  for (; i < MultiPvCapacity - 1 && MultiPvList[i]; ++i) {
    const uint32_t m = MultiPvList[i] & 0xFFFF;
    MultiPvList[i] = m;
    if (InfoOutput) SetCurrMove(m, i + 1);
    const int e = extension(m);
    MakeMove<Us>(m);
    int v = -Scout<Them>(-b, depth + e - 2, ChildFlagsFor(e));
    if (v > b) v = -PvSearch<Them>(-MateValue, -b, depth + e - 2, ExtensionFlags(e));
    UnmakeMove<Us>(m);
    MultiPvList[i] = WithValue(m, v);
    if (v > b) {
      const uint32_t entry = MultiPvList[i];
      const int last = MultiPv - 1;
      std::memmove(MultiPvList + last + 1, MultiPvList + last, sizeof(uint32_t) * size_t(i - last));
      MultiPvList[last] = entry;
      BubbleUp(last);
      best();
      b = int16_t(MultiPvList[last] >> 16);
      ReportMultiPv(depth / 2, i);
    }
  }
  return PlyStack[0].StaticScore;
}

template <int Us>
void RootSearchFor() {
  AdvanceHashDateForSearch();
  RootDepth = RootSelDepth = 0;
  int start = 2;
  NodeCount = 0;
  ResetNodeTotals();
  LastPollNodes = 0;
  Current = PlyStack;
  Evaluate();
  SaveRootPosition();
  BuildRootMovesFor<Us>();
  if (MultiPv > 1) {
    std::memset(MultiPvList, 0, sizeof MultiPvList);
    for (int i = 0; i < RootMoves.Count && i < MultiPvCapacity - 1; ++i) MultiPvList[i] = RootMoves.Entries[i].EntryMove;
  }
  BestRootMove = RootMoves.Entries[0].EntryMove;
  if (!BestRootMove) {
    // Checkmate or stalemate: nothing to search, but the client gets its answer.
    Searching = false;
    if (InfoOutput) {
      platform::Print("info depth 0 score %s time %lld\n", node::InCheck<Us>() ? "mate 0" : "cp 0",
                      (long long)ElapsedMs());
      platform::WriteLine("bestmove 0000");
    }
    return;
  }
  if (RootMoves.Count == 1 && !Unlimited) {
    try {
      const int v = RootPvSearchFor<Us>(-MateValue, MateValue, 4);
      LastDepth = 128;
      ReportLine(6, -MateValue, MateValue, v);
      RootDepth = 6;  // as the line says
    } catch (const SearchAbort&) {
      // Even this short search polls under a node limit, and the poll may
      // end it (the limit, a "stop"); the only move is played all the same.
      RestoreRootPosition();
    }
    Searching = false;
    FinalReport();
    return;
  }
  ScoreDropped = false;
  PrevScore = -MateValue;
  const PvHashEntry* p = PvHashBucket(Current->Key);
  for (int i = 0; i < HashBucketEntries; ++i) {
    const PvHashEntry& e = p[i];
    if (e.KeyLow != uint32_t(Current->Key) || !IsPseudoLegal<Us>(e.EntryMove) ||
        e.EntryMove != RootMoves.Entries[0].EntryMove)
      continue;
    const int g = e.PvDepth, h = e.PvValue, f = e.SingularDepth, l = e.SingularValue;
    if (g <= 0 || MultiPv != 1) break;
    NoteRootScore(h, g);
    PrevScore = h;
    if (PvHashOn) {
      ReportLine(g / 2, -MateValue, MateValue, h);
      start = (g + 2) & ~1;
    }
    if (g >= LastDepth - 8 && !Unlimited) {
      int64_t budget = SoftLimit;
      int64_t estimate = g >= LastDepth ? LastElapsed
                                        : int64_t(std::pow(0.5, (LastDepth - g) * 0.5) * double(LastElapsed));
      if (estimate < 0) estimate = 0;
      const int margin = g / 2 < 12 ? g / 2 : 12;
      if (f >= g - margin && l < h - 10) budget = budget * (l < h - 20 ? 20 : 30) / 100;
      if (estimate >= budget) {
        LastDepth = 128;
        LastElapsed = 0;
        Searching = false;
        FinalReport();
        return;
      }
    }
    break;
  }
  try {
    for (int d = start; d < MaxDepth; d += 2) {
      ClearPlies();
      FailingLow = false;
      Unchallenged = true;
      BestChanged = false;
      SingularLevel = 0;
      int v;
      if (MultiPv > 1) {
        v = MultiPvSearchFor<Us>(d);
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
            FailingLow = true;
          } else if (outcome > 0) {
            FailingLow = false;
            Unchallenged = true;
            BestChanged = false;
            SingularLevel = 1;
            LastDepth = d;
            if (d + 2 < MaxDepth) d += 2;
            LastElapsed = ElapsedMs();
            PollInput(false);
            ClearPlies();
          } else {
            break;
          }
        }
      }
      LastDepth = d;
      ScoreDropped = v < PrevScore - 50;
      PrevScore = v;
      LastElapsed = ElapsedMs();
      if (MateProven(v)) break;
      PollInput(false);
    }
  } catch (const SearchAbort&) {
    RestoreRootPosition();
    Searching = false;
    FinalReport();
    return;
  }
  Searching = false;
  if (Unlimited && MaxDepth >= 128 && !NodeLimit && !MateLimit) {
    BestMovePending = true;  // printed by the "stop" or "ponderhit" that follows
    return;
  }
  FinalReport();
}

}  // namespace

void BuildRootMoves() { Current->Turn ? BuildRootMovesFor<1>() : BuildRootMovesFor<0>(); }

int RootPvSearch(int alpha, int beta, int depth) {
  return Current->Turn ? RootPvSearchFor<1>(alpha, beta, depth) : RootPvSearchFor<0>(alpha, beta, depth);
}

void RootSearch() {
  BestMovePending = false;
  // A helper process that has ended is replaced before the search starts.
  ReplaceEndedChildren();
  SetSearchBusy(true);
  Current->Turn ? RootSearchFor<1>() : RootSearchFor<0>();
  SetSearchBusy(false);
}

void ResetRootState() {
  BestRootMove = 0;
  RootScore = 0;
  RootDepth = RootSelDepth = 0;
  LastDepth = 128;
  LastElapsed = 0;
  ScoreDropped = FailingLow = BestChanged = false;
  Unchallenged = false;
  SingularLevel = 0;
  BestMovePending = false;
}

void SaveRootPosition() { SavePosition(RootCopy()); }

void RestoreRootPosition() {
  RestorePosition(RootCopy(), 0);
  ReleaseSplitPoints(0);
}
