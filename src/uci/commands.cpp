// The command loop: one line of standard input per call, read as words
// (white space at the ends dropped, any run of blanks or tabs one
// separator) and dispatched by its first word; an unknown command is named
// in an info string.
#include <cstring>

#include "platform/platform.h"
#include "search/frontend.h"
#include "search/root.h"
#include "search/tablebase.h"
#include "smp/pool.h"
#include "uci/engine.h"

namespace {

char InputLine[platform::InputLineSize];

bool Is(const char* line, const char* word) { return std::strcmp(line, word) == 0; }
// The first word of the line is word.
bool Begins(const char* line, const char* word) {
  Words w{line};
  return w.Next() && w.Is(word);
}

void UciCommand() {
  const char* name = sizeof(void*) == 8 ? "Tarq II x64" : "Tarq II";
  platform::Print("id name %s\nid author Morvanelt\n", name);
  AnnounceOptions(Threads, ProcessorCount < PoolSlots ? ProcessorCount : PoolSlots);
  platform::WriteLine("uciok");
  if (!Control.searching) NewGameReset(true);
}

// Commands that would replace the position or the tables a running search
// uses wait for the search to end: the client is told and nothing changes.
bool RefusedWhileSearching(const char* command) {
  if (!Control.searching) return false;
  platform::Print("info string %s ignored while searching; send stop first\n", command);
  return true;
}

// True while a "go" runs its search: a "quit" or the end of input that the
// search's periodic check reads then stops the search instead of ending the
// process at once, so the client still gets the search's final report and
// its best move (QuitAfterSearch), and the process ends once they are out.
bool GoRunning = false;
bool QuitAfterSearch = false;

void RunGo(const char* line) {
  GoRunning = true;
  GoCommand(line);
  GoRunning = false;
  if (!QuitAfterSearch) return;
  if (BestMovePending) FinalReport();
  platform::ExitProcess(0);
}

// "quit" and the end of input. A finished infinite or ponder search still
// owes its best move; any other search in progress (bench, epd) is dropped.
void Quit() {
  if (GoRunning) {
    RequestStop();
    QuitAfterSearch = true;
    return;
  }
  if (!Control.searching && BestMovePending) FinalReport();
  platform::ExitProcess(0);
}

}  // namespace

void ExecuteCommand(const char* text) {
  // One buffer serves a command and the one run inside its search: the
  // outer command has read its words before it searches.
  static char line[platform::InputLineSize];
  NormaliseLine(text, line, sizeof line);
  if (Is(line, "uci")) {
    UciCommand();
  } else if (Is(line, "ucinewgame")) {
    if (RefusedWhileSearching("ucinewgame")) return;
    NewGameReset(true);
  } else if (Is(line, "isready")) {
    if (!Control.searching) AwaitChildrenReady();
    platform::WriteLine("readyok");
  } else if (Begins(line, "position")) {
    if (!RefusedWhileSearching("position")) PositionCommand(line);
  } else if (Begins(line, "go")) {
    if (!RefusedWhileSearching("go")) RunGo(line);
  } else if (Begins(line, "setoption")) {
    SetOptionCommand(line);
  } else if (Is(line, "stop")) {
    StopCommand();
  } else if (Is(line, "ponderhit")) {
    PonderHitCommand();
  } else if (Is(line, "quit")) {
    Quit();
  } else if (Begins(line, "bench")) {
    if (!RefusedWhileSearching("bench")) BenchCommand(line);
  } else if (Begins(line, "epd")) {
    if (!RefusedWhileSearching("epd")) EpdCommand(line);
  } else if (Is(line, "d")) {
    // During a search the board is the search's, not the game's.
    if (!RefusedWhileSearching("d")) PrintBoardCommand();
  } else if (Is(line, "pool")) {
    PrintPoolCounters();
  } else if (Is(line, "tbprobe")) {
    if (!RefusedWhileSearching("tbprobe")) TbProbeCommand();
  } else if (Is(line, "eval")) {
    EvalCommand();
  } else if (Begins(line, "perft")) {
    if (!RefusedWhileSearching("perft")) PerftCommand(line);
  } else if (Words w{line}; w.Next()) {
    const int n = int(w.n);
    platform::Print("info string unknown command '%.*s'%s; ignored\n", n > 32 ? 32 : n, w.word, n > 32 ? "..." : "");
  }
}

void HandleCommand() {
  const platform::ReadResult read = platform::ReadLine(InputLine, sizeof InputLine);
  if (read == platform::EndOfInput) return Quit();
  if (read == platform::LineTooLong) {
    platform::Print("info string an input line of %zu characters or more was ignored\n", platform::InputLineSize);
    return;
  }
  ExecuteCommand(InputLine);
}

// The re-entrant path into the command loop, and the only one: the search's
// periodic check calls this, so the command runs inside the search, on top
// of its stack, with Control.searching set. It exists because one thread both
// searches and reads the input, and "stop" must reach a running search. The
// commands are written for it: "stop" and "ponderhit" only change flags the
// search reads when this returns; "go", "position" and the commands that
// would replace the board or the tables are ignored or refused while
// Control.searching; "quit" and the end of input stop the search and end the
// process after its report; an option change that rebuilds the pool or the
// hash tables stops the search and is carried out after it (RestartPending).
bool ExecutePendingCommand() {
  if (!platform::InputPending()) return false;
  HandleCommand();
  return true;
}
