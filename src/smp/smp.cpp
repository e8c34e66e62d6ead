// The process-pool side of the search hooks. Seam: with a single search
// process nothing here has work to do; the process pool fills these in.
#include "smp/smp.h"

namespace {
uint64_t OwnTotalNodes;
}

uint64_t* TotalNodes = &OwnTotalNodes;
uint64_t SyncedNodes;

void HelperLoop(int) {}
void ReleaseSplitPoints(int) {}

bool OpenSplitPoint(bool, int, int, int, int) { return false; }
void AppendSplitMove(uint32_t, int, int, int, int) {}
void RaiseSplitAlpha(int) {}
void AbandonSplitPoint() {}

template <int Us>
bool SearchSplitPoint(int&, uint32_t&, int&) {
  return false;
}
template bool SearchSplitPoint<0>(int&, uint32_t&, int&);
template bool SearchSplitPoint<1>(int&, uint32_t&, int&);
