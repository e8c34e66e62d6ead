// Where the multi-process search meets the single-process searches.
//
// The searches call these hooks at the points where helper processes will
// take part: the node-count synchronisation (every 16 nodes, with a call of
// the helper loop that handles this process's signals), and the split points
// that a Scout or PV node at depth >= 12 opens when more than one search
// process runs. This is the seam for the process pool: until the pool
// exists no split point is ever opened (OpenSplitPoint answers false), the
// helper loop returns at once, and the node total is this process's own
// count, so a search behaves exactly as with one process.
#pragma once
#include <cstdint>

#include "board/state.h"

// Nodes searched by all search processes; each process adds its own
// progress with an atomic add. Until the shared area exists it points at a
// counter of this process.
extern uint64_t* TotalNodes;
// The part of NodeCount already added to *TotalNodes. The root search resets
// it together with NodeCount (ResetNodeTotals).
extern uint64_t SyncedNodes;

// The root search starts a new count: nothing added yet, and a zero total.
inline void ResetNodeTotals() {
  SyncedNodes = 0;
  __atomic_store_n(TotalNodes, uint64_t(0), __ATOMIC_RELAXED);
}

// Closes every split point of this process from that ply upward, telling
// the helpers still working on them to stop. None is open while there is a
// single search process.
void ReleaseSplitPoints(int fromPly);

// inSearch 1: called from inside a search, handles this process's signals
// (stop, refuted split point, terminate) and may abandon the search.
// inSearch 0: the work loop of a child process. Empty for now.
void HelperLoop(int inSearch);

// Scout and its exclusion search call this at entry: every 16 nodes the
// new nodes go to the total and the helper loop runs.
inline void SyncNodeCount() {
  const uint64_t grown = NodeCount - SyncedNodes;
  if (grown < 16) return;
  __atomic_fetch_add(TotalNodes, grown, __ATOMIC_RELAXED);
  SyncedNodes = NodeCount;
  HelperLoop(1);
}

// Split point of the node at Current's ply. A search that opens one appends
// its remaining moves instead of searching them and then searches them
// together with the helpers.
//
// Opens it for a Scout node (pvNode false, alpha = beta - 1; the lock stays
// held while the moves are appended) or a PV node (the lock is released at
// once). True when opened; always false until the process pool exists.
bool OpenSplitPoint(bool pvNode, int alpha, int beta, int depth, int singularExt);
void AppendSplitMove(uint32_t move, int searchDepth, int fullDepth, int stage, int extension);
// A PV node raised its alpha.
void RaiseSplitAlpha(int alpha);
// A Scout node found no legal move after opening: gives the lock back.
void AbandonSplitPoint();
// Searches the appended moves with the helpers. True on a fail-high, with
// the refuting move and its value; a PV node's alpha (and Current's
// BestMove) follow every improvement.
template <int Us> bool SearchSplitPoint(int& alpha, uint32_t& move, int& value);
