// Shared start-up for unit tests: builds the engine's tables once, as the
// master process does, so tests can set up positions and make moves.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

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
#define SETUP_OR_FAIL(fen)                                                       \
  do {                                                                           \
    const char* setupError = nullptr;                                            \
    ASSERT_TRUE(SetUpPosition(fen, &setupError)) << (fen) << ": " << setupError; \
  } while (0)

// Square index from its name ("e4") and a set from names.
inline int SquareAt(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }
inline uint64_t SquareSet(std::initializer_list<const char*> names) {
  uint64_t b = 0;
  for (const char* n : names) b |= uint64_t(1) << SquareAt(n);
  return b;
}
