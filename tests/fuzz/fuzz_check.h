// Shared pieces of the fuzz targets: a check that stops the run with a
// message (libFuzzer then keeps the input that caused it), and the engine's
// tables built once per process as a master builds them.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "board/position.h"
#include "platform/platform.h"
#include "uci/engine.h"

#define FUZZ_CHECK(condition, ...)                                   \
  do {                                                               \
    if (!(condition)) {                                              \
      std::fprintf(stderr, "fuzz check failed: %s\n  ", #condition); \
      std::fprintf(stderr, __VA_ARGS__);                             \
      std::fprintf(stderr, "\n");                                    \
      std::abort();                                                  \
    }                                                                \
  } while (0)

// The tables of a master process. The named shared objects are removed at
// exit; one left by a crashed run is swept by the next engine that starts.
inline void InitEngineForFuzzing() {
  IsChild = false;
  MasterPid = platform::ProcessId();
  platform::SweepStaleObjects();
  InitTables();
  std::atexit([] { platform::UnlinkOwnedMappings(); });
  SetUpPosition(StartFen);
}
