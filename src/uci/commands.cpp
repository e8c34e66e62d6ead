// The command loop: one line of standard input per call, dispatched in a
// fixed order; unknown lines are ignored without a reply.
#include <cstring>

#include "platform/platform.h"
#include "uci/engine.h"

namespace {

char InputLine[platform::InputLineSize];

bool Is(const char* line, const char* word) { return std::strcmp(line, word) == 0; }
bool Begins(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

void UciCommand() {
  const char* name = sizeof(void*) == 8 ? "Tarq II x64" : "Tarq II";
  int maxThreads = ProcessorCount < 16 ? ProcessorCount : 16;
  platform::Print(
      "id name %s\n"
      "id author Morvanelt\n"
      "option name Hash type spin min 1 max 1024 default 64\n"
      "option name Ponder type check default false\n"
      "option name MultiPV type spin min 1 max 64 default 1\n"
      "option name Clear Hash type button\n"
      "option name Threads type spin min 1 max %d default %d\n"
      "option name PV Hash type check default true\n"
      "option name Aspiration window type check default true\n"
      "option name Large memory pages type check default true\n"
      "uciok\n",
      name, maxThreads, Threads);
  if (!Searching) NewGameReset(true);
}

void GoCommand() {
  if (!PositionValid) {
    platform::WriteLine("bestmove 0000");
    return;
  }
  // The search comes with the search module.
}

}  // namespace

void ExecuteCommand(const char* line) {
  if (Is(line, "uci")) {
    UciCommand();
  } else if (Is(line, "ucinewgame")) {
    StopSearch = false;
    NewGameReset(true);
  } else if (Is(line, "isready")) {
    platform::WriteLine("readyok");
  } else if (Begins(line, "position")) {
    if (!Searching) PositionCommand(line);
  } else if (Begins(line, "go")) {
    if (!Searching) GoCommand();
  } else if (Begins(line, "setoption")) {
    SetOptionCommand(line);
  } else if (Is(line, "stop")) {
    StopSearch = true;
  } else if (Is(line, "ponderhit")) {
    // Pondering comes with the search.
  } else if (Is(line, "quit")) {
    platform::ExitProcess(0);
  } else if (Is(line, "d")) {
    PrintBoardCommand();
  } else if (Begins(line, "perft") && (line[5] == ' ' || line[5] == 0)) {
    if (!Searching) PerftCommand(line);
  }
}

void HandleCommand() {
  if (platform::ReadLine(InputLine, sizeof InputLine) == platform::EndOfInput) platform::ExitProcess(0);
  ExecuteCommand(InputLine);
}
