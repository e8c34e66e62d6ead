// The node total of all search processes, and this process's part in it.
#include "smp/smp.h"

namespace {
uint64_t OwnTotalNodes;
}

uint64_t* TotalNodes = &OwnTotalNodes;
uint64_t SyncedNodes;
uint64_t LoopedNodes;
uint32_t NodeSearchId;

uint64_t SearchedNodes() {
  return (__atomic_load_n(TotalNodes, __ATOMIC_RELAXED) & NodeCountMask) + (NodeCount - SyncedNodes);
}
