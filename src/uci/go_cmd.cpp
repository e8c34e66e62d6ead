// "go": limits from its words, then the root search; "stop" and "ponderhit".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/state.h"
#include "platform/platform.h"
#include "search/root.h"
#include "search/strength.h"
#include "search/timecontrol.h"
#include "uci/engine.h"
#include "uci/notation.h"
#include "uci/report.h"

namespace {

int ClampInt(int64_t v) { return v > 2000000000 ? 2000000000 : v < -2000000000 ? -2000000000 : int(v); }

// The word after a limit's name as a number clamped to lo..hi (an
// unreadable one reads as its leading digits, none as 0); an info string
// when it was not a number in range.
int64_t Limit(Words& w, const char* what, int64_t lo, int64_t hi) {
  char label[24];
  std::snprintf(label, sizeof label, "go %s", what);
  return NextNumber(w, label, lo, hi);
}

bool LooksLikeMove(const char* w, size_t n) {
  return n >= 4 && w[0] >= 'a' && w[0] <= 'h' && w[1] >= '1' && w[1] <= '8';
}

}  // namespace

void GoCommand(const char* line) {
  Words first{line};
  first.Next();  // "go"
  if (first.Next() && first.Is("perft")) return PerftCommand(first.word);
  if (!PositionValid) {
    platform::WriteLine("bestmove 0000");
    return;
  }
  Unlimited = true;
  MoveTimeMode = false;
  SearchMovesOn = false;
  SearchMoveCount = 0;
  SoftLimit = HardLimit = 0;
  StopSearch = false;
  MaxDepth = 128;
  NodeLimit = 0;
  MateLimit = 0;
  bool endless = false;  // "infinite" or "ponder": only "stop" or "ponderhit" ends it
  int64_t wtime = 0, btime = 0, winc = 0, binc = 0, movestogo = 0, movetime = 0;
  bool ponder = false;
  // Times and counts beyond these are clamped: a day of thinking is
  // more than any clock gives.
  constexpr int64_t MostMs = 2000000000, MostNodes = int64_t(1) << 62;
  Words w{line};
  w.Next();  // "go"
  bool pending = w.Next();
  while (pending) {
    pending = false;
    if (w.Is("wtime")) wtime = Limit(w, "wtime", 0, MostMs), Unlimited = false;
    else if (w.Is("btime")) btime = Limit(w, "btime", 0, MostMs), Unlimited = false;
    else if (w.Is("winc")) winc = Limit(w, "winc", 0, MostMs), Unlimited = false;
    else if (w.Is("binc")) binc = Limit(w, "binc", 0, MostMs), Unlimited = false;
    else if (w.Is("movestogo")) movestogo = Limit(w, "movestogo", 0, MostMs), Unlimited = false;
    else if (w.Is("movetime")) movetime = Limit(w, "movetime", 0, MostMs), Unlimited = false, MoveTimeMode = true;
    else if (w.Is("depth")) {
      MaxDepth = int(2 * Limit(w, "depth", 1, 63) + 2);
      Unlimited = true;
    } else if (w.Is("nodes")) {
      NodeLimit = uint64_t(Limit(w, "nodes", 1, MostNodes));
    } else if (w.Is("mate")) {
      MateLimit = int(Limit(w, "mate", 1, 63));
    } else if (w.Is("infinite")) Unlimited = true, endless = true;
    else if (w.Is("ponder")) ponder = true, endless = true;
    else if (w.Is("searchmoves")) {
      if (!SearchMovesOn) std::memset(SearchMoves, 0, sizeof SearchMoves);
      SearchMovesOn = true;
      while ((pending = w.Next()) && LooksLikeMove(w.word, w.n)) {
        Move m = TextToMove(w.word, int(w.n > 5 ? 5 : w.n));
        if (m && SearchMoveCount < 256) SearchMoves[SearchMoveCount++] = m;
      }
      continue;
    } else {
      const int n = int(w.n > 24 ? 24 : w.n);
      platform::Print("info string go: unknown word '%.*s' ignored\n", n, w.word);
    }
    pending = w.Next();
  }
  if (SearchMovesOn && !SearchMoveCount) SearchMovesOn = false;  // "searchmoves" naming no move
  if (ponder) Unlimited = true;
  if (endless) MateLimit = 0;
  const bool white = Current->Turn == 0;
  int64_t time = white ? wtime : btime, increment = white ? winc : binc;
  if (CpuClock == CpuClockNotStarted) {
    CpuClock = ClampInt(time / 10);
    CpuIncrement = ClampInt(increment / 10);
  }
  if (CpuTimeOn) time = CpuClock, increment = CpuIncrement;
  if (movestogo) movestogo = movestogo - 1 > 1 ? movestogo - 1 : 1;
  AllocateTime(
      {ClampInt(time), ClampInt(increment), ClampInt(movestogo), ClampInt(movetime), MoveTimeMode, MoveOverhead});
  StartLevelSearch(endless);
  // A node limit checks often enough to stop near the limit.
  PollInterval = NodeLimit && NodeLimit / 4 < 16384 ? (NodeLimit / 4 ? NodeLimit / 4 : 1) : 16384;
  // Helpers add nodes while the master waits for them or searches little
  // itself: a pool counts everybody's. A level searches alone.
  PoolNodeLimit = NodeLimit && Threads > 1 && !LevelSearch ? NodeLimit : ~uint64_t(0);
  StartTime = platform::NowMs();
  LastCurrMovePrint = StartTime;
  Searching = true;
  RootSearch();
  EndLevelSearch();
}

void StopCommand() {
  StopSearch = true;
  if (!Searching && BestMovePending) FinalReport();
}

void PonderHitCommand() {
  bool stop = StopSearch;
  if (RootMoves.Count == 1) stop = true;
  Unlimited = false;
  if (CheckTime(LastElapsed, false, Iteration)) stop = true;
  StopSearch = stop;
  if (!Searching && BestMovePending) FinalReport();
}
