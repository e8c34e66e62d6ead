// "go": limits from its words, then the root search; "stop" and "ponderhit".
#include <cstdlib>
#include <cstring>

#include "board/state.h"
#include "platform/platform.h"
#include "search/root.h"
#include "search/timecontrol.h"
#include "uci/engine.h"
#include "uci/notation.h"
#include "uci/report.h"

namespace {

// A leading decimal number of a word; no digits (or no word) give 0.
int64_t WordValue(const char* word, size_t n) {
  int64_t v = 0;
  bool negative = n && *word == '-';
  for (size_t i = negative ? 1 : 0; i < n && word[i] >= '0' && word[i] <= '9'; ++i)
    if (v < 4000000000000ll) v = v * 10 + (word[i] - '0');
  return negative ? -v : v;
}

int ClampInt(int64_t v) { return v > 2000000000 ? 2000000000 : v < -2000000000 ? -2000000000 : int(v); }

struct Words {
  const char* p;
  const char* word = nullptr;
  size_t n = 0;
  bool Next() {
    while (*p == ' ') ++p;
    if (!*p) return false;
    word = p;
    while (*p && *p != ' ') ++p;
    n = size_t(p - word);
    return true;
  }
  bool Is(const char* w) const { return n == std::strlen(w) && std::strncmp(word, w, n) == 0; }
  int64_t Value() { return Next() ? WordValue(word, n) : 0; }
};

bool LooksLikeMove(const char* w, size_t n) {
  return n >= 4 && w[0] >= 'a' && w[0] <= 'h' && w[1] >= '1' && w[1] <= '8';
}

}  // namespace

void GoCommand(const char* line) {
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
  Words w{line + 2};
  bool pending = w.Next();
  while (pending) {
    pending = false;
    if (w.Is("wtime")) wtime = w.Value(), Unlimited = false;
    else if (w.Is("btime")) btime = w.Value(), Unlimited = false;
    else if (w.Is("winc")) winc = w.Value(), Unlimited = false;
    else if (w.Is("binc")) binc = w.Value(), Unlimited = false;
    else if (w.Is("movestogo")) movestogo = w.Value(), Unlimited = false;
    else if (w.Is("movetime")) movetime = w.Value(), Unlimited = false, MoveTimeMode = true;
    else if (w.Is("depth")) {
      int64_t d = w.Value();
      d = d < 1 ? 1 : d > 63 ? 63 : d;
      MaxDepth = int(2 * d + 2);
      Unlimited = true;
    } else if (w.Is("nodes")) {
      int64_t n = w.Value();
      NodeLimit = n < 1 ? 1 : uint64_t(n);
    } else if (w.Is("mate")) {
      const int64_t n = w.Value();
      MateLimit = n < 1 ? 1 : n > 63 ? 63 : int(n);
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
  // A node limit checks often enough to stop near the limit.
  PollInterval = NodeLimit && NodeLimit / 4 < 16384 ? (NodeLimit / 4 ? NodeLimit / 4 : 1) : 16384;
  // Helpers add nodes while the master waits for them or searches little
  // itself: a pool counts everybody's.
  PoolNodeLimit = NodeLimit && Threads > 1 ? NodeLimit : ~uint64_t(0);
  StartTime = platform::NowMs();
  LastCurrMovePrint = StartTime;
  Searching = true;
  RootSearch();
}

void StopCommand() {
  StopSearch = true;
  if (!Searching && BestMovePending) FinalReport();
}

void PonderHitCommand() {
  bool stop = StopSearch;
  if (RootMoves.Count == 1) stop = true;
  Unlimited = false;
  if (CheckTime(LastElapsed, false)) stop = true;
  StopSearch = stop;
  if (!Searching && BestMovePending) FinalReport();
}
