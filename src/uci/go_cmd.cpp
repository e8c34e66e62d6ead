// "go": limits from its words, then the root search; "stop" and "ponderhit".
#include <cstdio>

#include "board/state.h"
#include "platform/platform.h"
#include "search/root.h"
#include "uci/engine.h"
#include "uci/notation.h"
#include "uci/report.h"

namespace {

// The word after a limit's name as a number clamped to lo..hi (an
// unreadable one reads as its leading digits, none as 0); an info string
// when it was not a number in range.
int64_t Limit(Words& w, const char* what, int64_t lo, int64_t hi) {
  char label[24];
  std::snprintf(label, sizeof label, "go %s", what);
  return NextNumber(w, label, lo, hi);
}

// Tests the first square only, enough to tell a move from a keyword; TextToMove rejects the rest
// by returning 0.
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
  SearchLimits limits;
  // Times and counts beyond these are clamped: a day of thinking is
  // more than any clock gives.
  constexpr int64_t MostMs = 2000000000, MostNodes = int64_t(1) << 62;
  Words w{line};
  w.Next();  // "go"
  bool pending = w.Next();
  while (pending) {
    pending = false;
    if (w.Is("wtime")) limits.time[0] = Limit(w, "wtime", 0, MostMs), limits.timed = true;
    else if (w.Is("btime")) limits.time[1] = Limit(w, "btime", 0, MostMs), limits.timed = true;
    else if (w.Is("winc")) limits.increment[0] = Limit(w, "winc", 0, MostMs), limits.timed = true;
    else if (w.Is("binc")) limits.increment[1] = Limit(w, "binc", 0, MostMs), limits.timed = true;
    else if (w.Is("movestogo")) limits.movesToGo = Limit(w, "movestogo", 0, MostMs), limits.timed = true;
    else if (w.Is("movetime")) {
      limits.moveTime = Limit(w, "movetime", 0, MostMs);
      limits.moveTimeGiven = limits.timed = true;
    } else if (w.Is("depth")) {
      limits.depth = int(Limit(w, "depth", 1, 63));
      limits.timed = false;
    } else if (w.Is("nodes")) {
      limits.nodes = uint64_t(Limit(w, "nodes", 1, MostNodes));
    } else if (w.Is("mate")) {
      limits.mate = int(Limit(w, "mate", 1, 63));
    } else if (w.Is("infinite")) limits.infinite = true, limits.timed = false;
    else if (w.Is("ponder")) limits.ponder = true;
    else if (w.Is("searchmoves")) {
      while ((pending = w.Next()) && LooksLikeMove(w.word, w.n)) {
        Move m = TextToMove(w.word, int(w.n > 5 ? 5 : w.n));
        if (m && limits.searchMoveCount < 256) limits.searchMoves[limits.searchMoveCount++] = m;
      }
      continue;
    } else {
      const int n = int(w.n > 24 ? 24 : w.n);
      platform::Print("info string go: unknown word '%.*s' ignored\n", n, w.word);
    }
    pending = w.Next();
  }
  RootSearch(limits);
}

void StopCommand() {
  RequestStop();
  if (!Control.searching && BestMovePending) FinalReport();
}

void PonderHitCommand() {
  PonderHit();
  if (!Control.searching && BestMovePending) FinalReport();
}
