// The owner's side of a split point: opening it, publishing the moves,
// searching them together with the helpers, and closing it.
#include <cstring>

#include "smp/optex.h"
#include "smp/position_copy.h"
#include "smp/smp.h"
#include "smp/split.h"
#include "uci/engine.h"

namespace {

SplitPoint& OwnSplitPoint() { return OwnSlot->Splits[CurrentPly()]; }

// Helpers may join now: idle ones blocked waiting for work are woken, no
// more of them than there are entries to take. Helpers join the master's
// split points only, and never take the owner's first entry or the last
// one; anything else is no work for them.
void PublishWork(const SplitPoint& sp) {
  const int joinable = sp.MoveCount - 2;
  if (ProcessIndex != 0 || joinable <= 0) return;
  __atomic_fetch_add(&MasterSlot->WorkSeq, 1u, __ATOMIC_SEQ_CST);
  const uint32_t sleepers = __atomic_load_n(&MasterSlot->Sleepers, __ATOMIC_SEQ_CST);
  if (sleepers) platform::Wake(&MasterSlot->WorkSeq, joinable < int(sleepers) ? joinable : int(sleepers));
}

// A PV node: a helper may have raised the split point's alpha above the
// owner's; the owner goes on from there, with the helper's move as its best.
void TakeHelpersAlpha(const SplitPoint& sp, int& alpha) {
  if (sp.Alpha <= alpha) return;
  alpha = sp.Alpha;
  Current->BestMove = uint32_t(sp.HelperMove);
}

// With the lock held: tells every other process still searching one of the
// entries to stop, and closes the split point.
void Close(SplitPoint& sp) {
  for (int i = 0; i < sp.MoveCount; ++i) {
    const SplitMove& e = sp.Entries[i];
    if ((e.Status & (MoveTaken | MoveDone)) == MoveTaken && e.Taker != ProcessIndex) SignalProcess(e.Taker, SignalStop);
  }
  __atomic_store_n(&sp.Active, 0, __ATOMIC_RELAXED);
  sp.Finished = 1;
}

}  // namespace

bool OpenSplitPoint(bool pvNode, int alpha, int beta, int depth, int singularExt) {
  if (!Shared || CurrentPly() >= SplitPointsPerSlot) return false;
  SplitPoint& sp = OwnSplitPoint();
  Lock(sp);
  sp.Active = 0;
  sp.Finished = 0;
  sp.HelperMove = 0;
  sp.Refuted = 0;
  sp.CurrentIndex = 0;
  sp.MoveCount = 0;
  sp.HelperMask = 0;
  std::memset(sp.Entries, 0, sizeof sp.Entries);
  SavePosition(sp.Copy);
  sp.PvNode = pvNode;
  sp.Alpha = alpha;
  sp.Beta = beta;
  sp.Depth = depth;
  sp.SingularExt = singularExt;
  if (pvNode) Unlock(sp);
  ++Shared->Counters[ProcessIndex].Splits;
  return true;
}

void AppendSplitMove(uint32_t move, int searchDepth, int fullDepth, int stage, int extension) {
  SplitPoint& sp = OwnSplitPoint();
  if (sp.PvNode) Lock(sp);
  // One entry stays free for the end mark.
  if (sp.MoveCount < SplitMoveCapacity - 1) {
    SplitMove& e = sp.Entries[sp.MoveCount++];
    e.EntryMove = uint16_t(move);
    e.SearchDepth = uint8_t(searchDepth);
    e.FullDepth = uint8_t(fullDepth);
    e.Stage = uint8_t(stage);
    e.Extension = uint8_t(extension);
    e.Status = 0;
  }
  if (sp.PvNode) Unlock(sp);
}

void RaiseSplitAlpha(int alpha) {
  SplitPoint& sp = OwnSplitPoint();
  Lock(sp);
  sp.Alpha = alpha;
  Unlock(sp);
}

void AbandonSplitPoint() { Unlock(OwnSplitPoint()); }

template <int Us>
bool SearchSplitPoint(int& alpha, uint32_t& move, int& value) {
  const int ply = CurrentPly();
  SplitPoint& sp = OwnSplitPoint();
  const bool pv = sp.PvNode;
  const int beta = sp.Beta;
  if (pv) Lock(sp);
  sp.Entries[sp.MoveCount].EntryMove = 0;
  __atomic_store_n(&sp.Active, 1, __ATOMIC_RELAXED);
  PublishWork(sp);
  try {
    // Pass 0 takes every entry nobody has taken; pass 1 searches again what
    // helpers have not finished, after telling them to stop.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < sp.MoveCount; ++i) {
        SplitMove& e = sp.Entries[i];
        if (pass == 0) sp.CurrentIndex = i;
        if (e.Status & MoveDone) {
          if (e.Result < beta) continue;
          move = e.EntryMove;
          value = e.Result;
          Close(sp);
          Unlock(sp);
          return true;
        }
        if (pass == 0 && (e.Status & MoveTaken)) continue;
        if (pass == 1 && e.Taker != ProcessIndex) SignalProcess(e.Taker, SignalStop);
        e.Status |= MoveTaken;
        e.Taker = uint8_t(ProcessIndex);
        const uint32_t m = e.EntryMove;
        const int searchDepth = e.SearchDepth, fullDepth = e.FullDepth, ext = e.Extension;
        if (pv) TakeHelpersAlpha(sp, alpha);
        Unlock(sp);
        const int v = SearchSplitMove<Us>(pv, m, alpha, beta, searchDepth, fullDepth, ext);
        Lock(sp);
        e.Result = v;
        e.Status |= MoveDone;
        if (pv && v > alpha) {
          Current->BestMove = m;
          alpha = v;
          if (v > sp.Alpha) sp.Alpha = v;
        }
        if (v >= beta) {
          move = m;
          value = v;
          Close(sp);
          Unlock(sp);
          return true;
        }
      }
    if (pv) TakeHelpersAlpha(sp, alpha);
    Close(sp);
    Unlock(sp);
    return false;
  } catch (const SplitRefuted& refuted) {
    if (refuted.ply != ply) throw;
    // A helper failed high here: the plies below are abandoned as they are.
    RestorePosition(sp.Copy, ply);
    ReleaseSplitPoints(ply);
    move = uint32_t(sp.HelperMove);
    value = beta;
    return true;
  }
}

template bool SearchSplitPoint<0>(int&, uint32_t&, int&);
template bool SearchSplitPoint<1>(int&, uint32_t&, int&);

void ReleaseSplitPoints(int fromPly) {
  if (!Shared) return;
  for (int p = fromPly < 0 ? 0 : fromPly; p < SplitPointsPerSlot; ++p) {
    SplitPoint& sp = OwnSlot->Splits[p];
    // Only this process makes its own split points active.
    if (!__atomic_load_n(&sp.Active, __ATOMIC_RELAXED)) continue;
    Lock(sp);
    if (sp.Active && !sp.Finished) Close(sp);
    Unlock(sp);
  }
}
