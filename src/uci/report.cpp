#include "uci/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/state.h"
#include "eval/eval.h"
#include "platform/platform.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/root.h"
#include "search/search.h"
#include "search/strength.h"
#include "search/tablebase.h"
#include "search/timecontrol.h"
#include "smp/smp.h"
#include "uci/engine.h"
#include "uci/notation.h"

namespace {

constexpr int PvMax = 64;
Move PvLine[PvMax + 1];
int PvCount, PvCapacity;
char CurrMoveText[64];

// The game would end at the position at Current: the fifty-move count is
// reached, or the position repeats one of the game or of the line before it.
bool GameEndsHere() { return Current->FiftyCount >= 100 || node::Repeats(); }

// Appends moves from the tables to PvLine, starting at Current's position,
// until the game would end there, the tables know no move, or the line is
// full. A table move may come from another position (a torn or colliding
// entry): only a move that is legal here is taken.
void ExtendPv() {
  if (PvCount >= (PvCapacity < PvMax ? PvCapacity : PvMax) || GameEndsHere()) {
    PvLine[PvCount] = 0;
    return;
  }
  const uint32_t move = node::TableMove();
  Evaluate();
  if (!move || !IsLegalMove(Move(move))) {
    PvLine[PvCount] = 0;
    return;
  }
  PvLine[PvCount++] = Move(move);
  const int us = Current->Turn;
  MakeMoveFor(us, move);
  ExtendPv();
  UnmakeMoveFor(us, move);
}

// PvLine: first, then the moves the tables know after it.
void BuildPv(uint32_t first) {
  PvCapacity = PvMax;
  PvLine[0] = Move(first);
  PvCount = 1;
  const int us = Current->Turn;
  MakeMoveFor(us, first);
  ExtendPv();
  UnmakeMoveFor(us, first);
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

int64_t Nps(uint64_t nodes, int64_t elapsed) { return elapsed > 0 ? int64_t(nodes) * 1000 / elapsed : 0; }

}  // namespace

void ScoreText(int v, char* out, int size) {
  if (IsMateScore(v)) std::snprintf(out, size_t(size), "mate %d", MateInMoves(v));
  else std::snprintf(out, size_t(size), "cp %d", v);
}

void ReportIterationStart(int depth, bool evenWhenQuiet) {
  if (InfoOutput || evenWhenQuiet) platform::Print("info depth %d time %lld\n", depth, (long long)ElapsedMs());
}

void ReportNoMove(bool checkmated) {
  if (!InfoOutput) return;
  platform::Print("info depth 0 score %s time %lld\n", checkmated ? "mate 0" : "cp 0", (long long)ElapsedMs());
  platform::WriteLine("bestmove 0000");
}

void ReportLine(int depth, int alpha, int beta, int value) {
  if (!InfoOutput) return;
  const int seldepth = SelDepth();
  uint32_t first = BestRootMove ? BestRootMove : RootMoves.Entries[0].EntryMove;
  if (!first) return;
  BuildPv(first);
  char pv[PvMax * 6 + 8], score[24];
  PvText(pv, sizeof pv);
  ScoreText(value, score, sizeof score);
  const char* bound = value <= alpha ? " upperbound" : value >= beta ? " lowerbound" : "";
  const uint64_t nodes = SearchedNodes();
  const int64_t elapsed = ElapsedMs();
  platform::Print("info depth %d seldepth %d score %s%s nodes %llu nps %lld tbhits %llu hashfull %d time %lld pv %s\n",
                  depth, seldepth, score, bound, (unsigned long long)nodes, (long long)Nps(nodes, elapsed),
                  (unsigned long long)TbTotalHits(), HashFull(), (long long)elapsed, pv);
}

void ReportMultiPv(int depth, int searchedIndex, bool carried) {
  if (!InfoOutput) return;
  const int lines = carried || searchedIndex >= Control.lines ? Control.lines : searchedIndex + 1;
  for (int i = 0; i < lines && i < MultiPvCapacity && MultiPvList[i]; ++i) {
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
    const int64_t elapsed = ElapsedMs();
    platform::Print("info multipv %d depth %d score %s nodes %llu nps %lld tbhits %llu hashfull %d time %lld pv %s\n",
                    i + 1, i <= searchedIndex ? depth : depth - 1, score, (unsigned long long)nodes,
                    (long long)Nps(nodes, elapsed), (unsigned long long)TbTotalHits(), HashFull(), (long long)elapsed,
                    pv);
  }
}

void FinalReport() {
  ChooseLevelMove();
  const int64_t elapsed = ElapsedMs();
  const int64_t clock = int64_t(CpuClock) + CpuIncrement - elapsed;
  CpuClock = int(clock > CpuIncrement ? clock : CpuIncrement);
  BestMovePending = false;
  if (!InfoOutput) return;
  // Node count and score first, as always; then what interfaces and match
  // managers record with each move: the depth of the score of the move
  // played, the time, the speed, the table use, and the line played, the
  // last an interface shows (a bound line before it may be another move's).
  const uint64_t nodes = SearchedNodes();
  char score[24], pv[PvMax * 6 + 8];
  ScoreText(RootScore, score, sizeof score);
  const char* bound = RootBound > 0 ? " lowerbound" : RootBound < 0 ? " upperbound" : "";
  PvLine[0] = PvLine[1] = 0;
  if (BestRootMove) {
    Current = PlyStack;
    Evaluate();
    BuildPv(BestRootMove);
  }
  PvText(pv, sizeof pv);
  platform::Print("info nodes %llu score %s%s depth %d seldepth %d time %lld nps %lld tbhits %llu hashfull %d%s%s\n",
                  (unsigned long long)nodes, score, bound, RootDepth, RootSelDepth, (long long)elapsed,
                  (long long)Nps(nodes, elapsed), (unsigned long long)TbTotalHits(), HashFull(), *pv ? " pv " : "", pv);
  if (!BestRootMove) return;
  const Move ponder = PvLine[1];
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

void ReportNote(const char* format, ...) {
  char line[platform::PrintBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  platform::WriteLine(line);
}
