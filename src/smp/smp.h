// Where the multi-process search meets the single-process searches.
//
// The searches call these hooks at the points where helper processes take
// part: the node-count synchronisation (a call that handles this
// process's signals every 16 nodes, an add to the pool's node
// total every NodeTotalStep nodes), and the split points
// that a Scout or PV node at depth >= MinSplitDepth opens when more than one
// search process runs (Threads > 1), in any process. A node that opens one
// publishes its remaining moves there; idle children copy the node's
// position, take moves, search them and write the results back, and the
// owner searches whatever is left, never waiting for a helper's result.
//
// With one search process no split point is opened and the search is the
// single-process search, node for node. Without a shared area (the unit
// tests, or when it could not be created) the hooks do nothing and the node
// total is this process's own count.
#pragma once
#include <cstdint>

#include "board/state.h"
#include "search/control.h"

// Nodes searched by all search processes in the running (or last) search:
// the count in the low NodeCountBits, the number of that search in the bits
// above (NodeSearchId). Each process adds its own progress with an atomic
// compare-and-swap that only succeeds while the word names the search its
// nodes belong to, so that what a helper adds after that search ended (the
// rest of a move it joined) never reaches the next one. Until the shared
// area exists it points at a counter of this process.
extern uint64_t* TotalNodes;
constexpr int NodeCountBits = 48;  // 2^48 nodes: months of analysis
constexpr uint64_t NodeCountMask = (uint64_t(1) << NodeCountBits) - 1;
// The search this process's nodes count in: the master numbers its
// searches (ResetNodeTotals); a helper takes the number of the split point
// it joins, and gives its own split points the number it has.
extern uint32_t NodeSearchId;
// Nodes of the running (or last) search, all search processes together:
// the shared total plus what this process has not added to it yet. The
// total is read in one piece (two machine words in the 32-bit build).
uint64_t SearchedNodes();
// The least depth (half plies) of a node that opens a split point. Five
// plies rather than six: four processes reached fixed depths 11 to 18 %
// sooner, eight about as soon, and four plies was slower again.
constexpr int MinSplitDepth = 10;

// The part of NodeCount already added to *TotalNodes (or dropped, for a
// search that had ended), and NodeCount when the signals were last
// handled. The root search resets both together with NodeCount
// (ResetNodeTotals).
extern uint64_t SyncedNodes;
extern uint64_t LoopedNodes;

// The root search starts a new count: the next search number, nothing
// added yet, and a zero total.
inline void ResetNodeTotals() {
  SyncedNodes = 0;
  LoopedNodes = 0;
  NodeSearchId = (NodeSearchId + 1) & uint32_t(~uint64_t(0) >> NodeCountBits);
  __atomic_store_n(TotalNodes, uint64_t(NodeSearchId) << NodeCountBits, __ATOMIC_SEQ_CST);
}

// Every process adds to the one shared total, so it adds in steps this
// large: with fourteen processes adding every 16 nodes, the add on that
// contended line took 3 % of their time. A node limit of a pool is passed
// by at most a step per process.
constexpr uint64_t NodeTotalStep = 256;

// Adds this process's nodes not yet in the total, unless their search has
// ended; true when the total has reached the pool's node limit.
inline bool AddToNodeTotal() {
  const uint64_t add = NodeCount - SyncedNodes;
  SyncedNodes = NodeCount;
  // The first guess is a zero count: it fails, but takes the line and
  // reads the word in the same step, as an atomic add would.
  uint64_t seen = uint64_t(NodeSearchId) << NodeCountBits;
  do {
    if (seen >> NodeCountBits != NodeSearchId) return false;
  } while (!__atomic_compare_exchange_n(TotalNodes, &seen, seen + add, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
  return ((seen + add) & NodeCountMask) >= Control.poolNodeLimit;
}

// Closes every split point of this process from that ply upward, telling
// the helpers still working on them to stop. None is open while there is a
// single search process.
void ReleaseSplitPoints(int fromPly);
// Master: closes every split point of child `index`, which has ended, as
// the child would have, telling their helpers to stop; a lock the child
// died holding is taken over.
void CloseSplitPointsOf(int index);

// Called from inside a search: handles this process's signals (stop,
// refuted split point, terminate) and may abandon the search.
void HandleSignals();
// One round of the work loop of a child process, which repeats it for
// ever: take the signals, then wait for a split point of another process
// (the master's, or one a child opened while it helped), join it, search
// its free moves, report the results.
void HelperRound();

// Scout and its exclusion search call this at entry: every 16 nodes the
// signals are handled, and every NodeTotalStep nodes the new nodes go to
// the total. True when the total has reached the pool's node limit (only the
// master has one): the caller's periodic check then ends the search.
inline bool SyncNodeCount() {
  if (NodeCount - LoopedNodes < 16) return false;
  LoopedNodes = NodeCount;
  const bool limitReached = NodeCount - SyncedNodes >= NodeTotalStep && AddToNodeTotal();
  HandleSignals();
  return limitReached;
}

// Split point of the node at Current's ply. A search that opens one appends
// its remaining moves instead of searching them and then searches them
// together with the helpers.
//
// Opens it for a Scout node (pvNode false, alpha = beta - 1; the lock stays
// held while the moves are appended) or a PV node (the lock is released at
// once). True when opened; false without a shared area.
bool OpenSplitPoint(bool pvNode, int alpha, int beta, int depth, int singularExt);
void AppendSplitMove(uint32_t move, int searchDepth, int fullDepth, int extension);
// A PV node raised its alpha.
void RaiseSplitAlpha(int alpha);
// A Scout node found no legal move after opening: gives the lock back.
void AbandonSplitPoint();
// Searches the appended moves with the helpers. True on a fail-high, with
// the refuting move and its value; a PV node's alpha (and Current's
// BestMove) follow every improvement.
template <int Us> bool SearchSplitPoint(int& alpha, uint32_t& move, int& value);
// A PV split point of this process at `ply` that is still open and whose
// alpha has been raised since it opened: the move that raised it last (a
// helper's or the owner's, each searched to the end), its value and the
// split point's depth.
bool SplitPointGain(int ply, uint32_t& move, int& value, int& depth);
