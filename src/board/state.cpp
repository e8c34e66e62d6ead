/*
 * Defines the global position state and resets the ply records.
 */
#include "board/state.h"

#include <cstring>

BoardState Board;
PlyState PlyStack[PlyStackDepth];
PlyState* Current = PlyStack;
uint64_t KeyHistory[KeyHistorySize];
int HistoryIndex;
uint64_t NodeCount;
// Starting at the top makes the first ClearPlies zero every record above the root.
PlyState* DeepestWritten = PlyStack + PlyStackDepth - 1;

void ClearPlies() {
  if (DeepestWritten > PlyStack)
    std::memset(static_cast<void*>(PlyStack + 1), 0, sizeof(PlyState) * size_t(DeepestWritten - PlyStack));
  DeepestWritten = PlyStack;
}
