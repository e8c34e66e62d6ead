#include "uci/report.h"

#include <cstdio>
#include <cstring>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/movetest.h"
#include "board/state.h"
#include "eval/eval.h"
#include "platform/platform.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/timecontrol.h"
#include "smp/smp.h"
#include "uci/engine.h"
#include "uci/notation.h"

namespace {

constexpr int PvMax = 64;
Move PvLine[PvMax + 1];
int PvCount, PvCapacity;
char CurrMoveText[64];

// The best move the tables know for the position at Current, checked to be
// a legal move here (a torn or colliding entry may hold any move).
uint32_t TableMove() {
  const uint64_t key = Current->Key;
  uint32_t candidate = 0;
  int bestDepth = -256;
  const HashEntry* h = HashBucket(key);
  for (int i = 0; i < HashBucketEntries; ++i)
    if (h[i].KeyLow == uint32_t(key) && h[i].EntryMove && h[i].LowDepth > bestDepth)
      candidate = h[i].EntryMove, bestDepth = h[i].LowDepth;
  const PvHashEntry* p = PvHashBucket(key);
  for (int i = 0; i < HashBucketEntries; ++i)
    if (p[i].KeyLow == uint32_t(key) && p[i].EntryMove && p[i].PvDepth > bestDepth)
      candidate = p[i].EntryMove, bestDepth = p[i].PvDepth;
  return candidate;
}

// A table move may come from another position: it must be playable here
// and keep the own king safe (a ponder move must be legal).
bool PlayableHere(uint32_t move) {
  if (Current->Turn) return IsPseudoLegal<1>(move) && KeepsKingSafe<1>(move);
  return IsPseudoLegal<0>(move) && KeepsKingSafe<0>(move);
}

void ExtendPv() {
  if (PvCount >= (PvCapacity < PvMax ? PvCapacity : PvMax)) {
    PvLine[PvCount] = 0;
    return;
  }
  const uint32_t move = TableMove();
  Evaluate();
  if (!move || !PlayableHere(move)) {
    PvLine[PvCount] = 0;
    return;
  }
  PvLine[PvCount++] = Move(move);
  const int us = Current->Turn;
  MakeMoveFor(us, move);
  bool repeats = false;
  const int fifty = Current->FiftyCount;
  if (fifty > 4)
    for (int i = 4; i < fifty && !repeats; i += 2) repeats = KeyHistory[HistoryIndex - i] == Current->Key;
  if (repeats) PvLine[PvCount] = 0;
  else ExtendPv();
  UnmakeMoveFor(us, move);
}

// Moves of PvLine up to the first 0, separated by blanks.
void PvText(char* out, size_t size) {
  size_t n = 0;
  out[0] = 0;
  for (int i = 0; i < PvMax && PvLine[i] && n + 7 < size; ++i) {
    char m[6];
    MoveToText(PvLine[i], m);
    n += size_t(std::snprintf(out + n, size - n, i ? " %s" : "%s", m));
  }
}

int64_t Nps(uint64_t nodes) {
  const int64_t elapsed = ElapsedMs();
  return elapsed > 0 ? int64_t(nodes) * 1000 / elapsed : 0;
}

}  // namespace

uint64_t SearchedNodes() { return *TotalNodes + (NodeCount - SyncedNodes); }

void ScoreText(int v, char* out, int size) {
  if (v > 30000) std::snprintf(out, size_t(size), "mate %d", (32761 - v) / 2);
  else if (v < -30000) std::snprintf(out, size_t(size), "mate %d", -((v + 32761) / 2));
  else std::snprintf(out, size_t(size), "cp %d", v);
}

void ReportLine(int depth, int alpha, int beta, int value) {
  if (!InfoOutput) return;
  // Records of plies below the root are cleared before each root move, so
  // the evaluated ones tell how deep the latest root move went.
  int seldepth = 0;
  for (int ply = 1; ply <= 126 && PlyStack[ply].AttackedBy[0]; ++ply) ++seldepth;
  PvCapacity = PvMax;
  uint32_t first = BestRootMove ? BestRootMove : RootMoves.Entries[0].EntryMove;
  if (!first) return;
  PvLine[0] = Move(first);
  PvCount = 1;
  const int us = Current->Turn;
  MakeMoveFor(us, first);
  ExtendPv();
  UnmakeMoveFor(us, first);
  char pv[PvMax * 6 + 8], score[24];
  PvText(pv, sizeof pv);
  ScoreText(value, score, sizeof score);
  const char* bound = value <= alpha ? " upperbound" : value >= beta ? " lowerbound" : "";
  const uint64_t nodes = SearchedNodes();
  platform::Print("info depth %d seldepth %d score %s%s nodes %llu nps %lld pv %s\n", depth, seldepth, score, bound,
                  (unsigned long long)nodes, (long long)Nps(nodes), pv);
}

void ReportMultiPv(int depth, int searchedIndex) {
  if (!InfoOutput) return;
  for (int i = 0; i < MultiPv && i < MultiPvCapacity && MultiPvList[i]; ++i) {
    const uint32_t move = MultiPvList[i] & 0xFFFF;
    const int value = int16_t(MultiPvList[i] >> 16);
    PvCapacity = PvMax - 1;
    PvCount = 0;
    std::memset(PvLine, 0, sizeof PvLine);
    const int us = Current->Turn;
    MakeMoveFor(us, move);
    ExtendPv();
    UnmakeMoveFor(us, move);
    std::memmove(PvLine + 1, PvLine, sizeof(Move) * (PvMax - 1));
    PvLine[0] = Move(move);
    char pv[PvMax * 6 + 8], score[24];
    PvText(pv, sizeof pv);
    ScoreText(value, score, sizeof score);
    const uint64_t nodes = SearchedNodes();
    platform::Print("info multipv %d depth %d score %s nodes %llu nps %lld pv %s\n", i + 1,
                    i <= searchedIndex ? depth : depth - 1, score, (unsigned long long)nodes,
                    (long long)Nps(nodes), pv);
  }
}

void FinalReport() {
  const int64_t elapsed = ElapsedMs();
  const int64_t clock = int64_t(CpuClock) + CpuIncrement - elapsed;
  CpuClock = int(clock > CpuIncrement ? clock : CpuIncrement);
  BestMovePending = false;
  if (!InfoOutput) return;
  platform::Print("info nodes %llu score cp %d\n", (unsigned long long)SearchedNodes(), RootScore);
  if (!BestRootMove) return;
  Current = PlyStack;
  Evaluate();
  const int us = Current->Turn;
  MakeMoveFor(us, BestRootMove);
  PvCapacity = 1;
  PvCount = 0;
  ExtendPv();
  const Move ponder = PvLine[0];
  UnmakeMoveFor(us, BestRootMove);
  char best[6], reply[6];
  MoveToText(BestRootMove, best);
  if (ponder) {
    MoveToText(ponder, reply);
    platform::Print("bestmove %s ponder %s\n", best, reply);
  } else {
    platform::Print("bestmove %s\n", best);
  }
}

void SetCurrMove(uint32_t move, int number) {
  char m[6];
  MoveToText(move, m);
  std::snprintf(CurrMoveText, sizeof CurrMoveText, "info currmove %s currmovenumber %d\n", m, number);
}

void PrintCurrMove() {
  if (!CurrMoveText[0]) return;
  platform::WriteText(CurrMoveText, std::strlen(CurrMoveText));
  CurrMoveText[0] = 0;
}
