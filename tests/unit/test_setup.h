// Shared start-up for unit tests: builds the engine's tables once, as the
// master process does, so tests can set up positions and make moves.
#pragma once
#include <cstdlib>

#include "board/position.h"
#include "platform/platform.h"
#include "uci/engine.h"

inline void InitEngineForTests() {
  static bool done = [] {
    IsChild = false;
    MasterPid = platform::ProcessId();
    InitTables();
    // The shared tables of a test process must not outlive it.
    std::atexit([] { platform::UnlinkOwnedMappings(); });
    SetUpPosition(StartFen);
    return true;
  }();
  (void)done;
}

// Sets up fen, failing the calling test when it is refused.
#define SETUP_OR_FAIL(fen)                                  \
  do {                                                      \
    const char* setupError = nullptr;                       \
    ASSERT_TRUE(SetUpPosition(fen, &setupError)) << (fen) << ": " << setupError; \
  } while (0)
