// What the two sides of a split point share: the resume points, the signal
// bits, and the search of one of its moves.
#pragma once
#include <cstdint>

#include "board/makemove.h"
#include "search/node.h"
#include "search/search.h"
#include "smp/pool.h"

// Helpers join split points of these plies only: the root's and those
// down to ply 99 (deeper nodes are too small to share); the owner publishes
// no other.
constexpr int FirstJoinablePly = 0;
constexpr int LastJoinablePly = 99;

// Thrown by HandleSignals when a helper refuted the owner's split point at
// `ply`; caught by the owner's SearchSplitPoint of that ply, which resumes
// there with the helper's move.
struct SplitRefuted {
  int ply;
};

// Thrown by HandleSignals in a child whose owner told it to stop the move
// it joined; caught where it joined.
struct HelperAbort {};

inline void SignalProcess(int index, int32_t bits) {
  __atomic_fetch_or(&Shared->Slots[index].Signals, bits, __ATOMIC_SEQ_CST);
}

inline bool TakeSignal(int32_t bit) { return __atomic_fetch_and(&OwnSlot->Signals, ~bit, __ATOMIC_SEQ_CST) & bit; }

// One move of a split point, searched by the owner or a helper: a scout
// node's null window with a full-depth re-search of a reduced fail-high, a
// PV node's null window at alpha and a full-window re-search when it beats
// alpha.
template <int Us>
int SearchSplitMove(bool pvNode, uint32_t m, int alpha, int beta, int searchDepth, int fullDepth, int ext) {
  if (!pvNode) return node::SearchNullWindow<Us>(m, beta, searchDepth, fullDepth, ext, 1);
  MakeMove<Us>(m);
  int v = -Scout<Us ^ 1>(-alpha, searchDepth, ChildFlagsFor(ext));
  if (v > alpha) v = -PvSearch<Us ^ 1>(-beta, -alpha, fullDepth, ExtensionFlags(ext));
  UnmakeMove<Us>(m);
  return v;
}
