// "perft N" (also "go perft N"): every legal move of the current position
// with the number of leaves below it ("e2e4: 20"), then "Nodes searched: N",
// the time and the speed. "tarq perft N [FEN]" does the same from the command line.
#include <cstring>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/state.h"
#include "platform/platform.h"
#include "uci/engine.h"
#include "uci/notation.h"

namespace {

// Deep enough for any count that finishes; keeps the walk inside the ply
// stack and the key history.
constexpr int MaxPerftDepth = 64;

void RunPerft(int depth) {
  if (depth > MaxPerftDepth) depth = MaxPerftDepth;
  const int64_t start = platform::NowMs();
  uint64_t total = 1;
  if (depth >= 1) {
    total = 0;
    Move moves[MaxLegalMoves];
    const int n = GenerateLegalMoves(moves);
    const int us = Current->Turn;
    for (int i = 0; i < n; ++i) {
      uint64_t count = 1;
      if (depth > 1) {
        MakeMoveFor(us, moves[i]);
        count = Perft(depth - 1);
        UnmakeMoveFor(us, moves[i]);
      }
      char text[6];
      MoveToText(moves[i], text);
      platform::Print("%s: %llu\n", text, (unsigned long long)count);
      total += count;
    }
  }
  const int64_t ms = platform::NowMs() - start;
  const uint64_t nps = total * 1000 / uint64_t(ms > 0 ? ms : 1);
  platform::Print("Nodes searched: %llu\nTime: %lld ms\nSpeed: %llu nps\n", (unsigned long long)total, (long long)ms,
                  (unsigned long long)nps);
}

}  // namespace

void PerftCommand(const char* line) {
  if (!PositionValid) {
    platform::WriteLine("info string no position is set");
    return;
  }
  Words w{line};
  w.Next();  // "perft"
  RunPerft(int(NextNumber(w, "perft depth", 0, MaxPerftDepth)));
}

bool IsPerftCommandLine(int argc, char** argv) { return argc >= 3 && std::strcmp(argv[1], "perft") == 0; }

void CommandLinePerft(int argc, char** argv) {
  // The FEN may come as one argument or as its six fields.
  char fen[256] = {};
  size_t used = 0;
  for (int i = 3; i < argc; ++i) {
    const size_t n = std::strlen(argv[i]);
    if (used + n + 2 > sizeof fen) break;
    if (used) fen[used++] = ' ';
    std::memcpy(fen + used, argv[i], n);
    used += n;
  }
  const char* error = nullptr;
  if (!SetUpPosition(used ? fen : StartFen, &error)) {
    platform::Print("info string refused FEN (%s)\n", error);
    platform::ExitProcess(1);
  }
  RunPerft(int(LeadingNumber(argv[2], 0, MaxPerftDepth)));
  platform::ExitProcess(0);
}
