// Program start-up: processor facts, role, table building, then the
// restartable part of the sequence and the command loop.
#include <cstring>

#include "board/keys.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/state.h"
#include "board/tables.h"
#include "eval/eval.h"
#include "eval/gain.h"
#include "eval/kpk.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/score.h"
#include "platform/platform.h"
#include "search/hash.h"
#include "search/history.h"
#include "search/root.h"
#include "search/strength.h"
#include "search/tablebase.h"
#include "search/timecontrol.h"
#include "smp/pool.h"
#include "smp/smp.h"
#include "uci/engine.h"

bool LargePagesOn = true;
bool ReallocateHash = true;
int StartCount = 0;

bool PositionValid = false;
bool RestartPending = false;

namespace {

[[noreturn]] void NoTable(const char* what) {
  if (!IsChild) platform::Print("info string cannot create the shared %s; stopping\n", what);
  platform::ExitProcess(1);
}

}  // namespace

// The constant tables, in dependency order. The shared ones are created and
// filled by the master and opened by children.
void InitTables() {
  bool master = !IsChild;
  if (!InitMaterialMapping(master, MasterPid)) NoTable("material table");
  InitGeometry();
  if (!InitSliderTable(master, MasterPid)) NoTable("attack table");
  InitPieceSquareTable();
  InitCaptureOrder();
  InitKeys();
  if (master) BuildMaterialTable();
  BuildKpkBitbase();
  platform::AdviseHugePages(PawnTable, sizeof PawnTable);
  platform::PrefaultPages(PawnTable, sizeof PawnTable);
}

namespace {

// The transposition table at the size of the "Hash" option. When the system
// cannot give that much shared memory, smaller sizes are tried so the engine
// still starts, and the size actually used is reported.
void AllocateHashTables(bool shared) {
  int entries = HashEntries;
  while (!AllocateHash(!IsChild, MasterPid, entries, LargePagesOn, shared)) {
    if (IsChild || entries <= 65536) NoTable("hash table");
    entries /= 2;
  }
  if (entries != HashEntries) {
    platform::Print("info string not enough shared memory for the hash table; using %d MB\n", entries / 65536);
    HashEntries = entries;
  }
}

}  // namespace

void NewGameReset(bool clearHash) {
  if (clearHash && !IsChild) ClearHash();
  ResetHistory();
  ResetGainTable();
  ClearPlies();
  SetUpPosition(StartFen);
  PositionValid = true;
  if (StartCount == 0) MultiPv = 1;
  NodeCount = 0;
  ResetRootState();
  ResetCpuClock();
  NewLevelGame();
  InfoOutput = true;
}

namespace {

// A child takes the master's sizes, opens the hash tables and helps at split
// points until the master ends it.
[[noreturn]] void ChildMain() {
  HashEntries = Shared->SharedHashEntries;
  Threads = Shared->SharedThreads;
  AllocateHashTables(true);
  NewGameReset(false);
  TbAdopt();
  MarkChildReady();
  StartCount = 1;
  for (;;) HelperRound();
}

}  // namespace

void EngineMain(int argc, char** argv) {
  PopcntAvailable = platform::CpuHasPopcnt();
  platform::Role role = platform::ParseRole(argc, argv);
  IsChild = role.child;
  MasterPid = role.masterPid;
  ProcessIndex = role.index;
  if (IsChild) {
    platform::BindToMaster(MasterPid);
  } else {
    platform::ResolveExecutablePath();
    platform::InstallSignalHandlers();
    platform::SweepStaleObjects();
  }
  PreparePool();
  InitTables();
  if (IsChild) ChildMain();
  if (IsPerftCommandLine(argc, argv)) CommandLinePerft(argc, argv);
  const bool benchLine = argc >= 2 && std::strcmp(argv[1], "bench") == 0;
  for (;;) {
    try {
      // Restart point: option changes that rebuild the pool or the hash
      // tables come back here. The transposition table is named only while
      // helper processes will open it; a Threads change moves it with its
      // contents, and only a lack of memory for the move clears it.
      const bool helpers = Shared && Threads > 1 && !(StartCount == 0 && benchLine);
      if (!ReallocateHash && !PlaceHash(helpers, LargePagesOn)) ReallocateHash = true;
      if (ReallocateHash) AllocateHashTables(helpers);
      NewGameReset(ReallocateHash);
      ReallocateHash = false;
      if (StartCount == 0 && benchLine) {
        PollCommands = false;
        RunBench(argc >= 3 ? int(LeadingNumber(argv[2], INT32_MIN, INT32_MAX)) : 0,
                 argc >= 4 && std::strcmp(argv[3], "soft") == 0);
        platform::ExitProcess(0);
      }
      TbApply();
      StartChildren();
      if (StartCount == 0) {
        ConsoleInput = platform::StdinIsConsole();
        platform::WriteText(sizeof(void*) == 8 ? "Tarq II x64\n" : "Tarq II\n", sizeof(void*) == 8 ? 12 : 8);
      }
      ++StartCount;
      for (;;) {
        HandleCommand();
        if (RestartPending) {  // asked for during the search that just ended
          RestartPending = false;
          throw RestartRequest{};
        }
      }
    } catch (const RestartRequest&) {
      RestartPool();
    }
  }
}
