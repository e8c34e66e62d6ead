// The owner's side of a split point: opening it, publishing the moves,
// searching them together with the helpers, and closing it.
#include <cstring>

#include "smp/optex.h"
#include "smp/position_copy.h"
#include "smp/process_role.h"
#include "smp/smp.h"
#include "smp/split.h"

namespace {

SplitPoint& OwnSplitPoint() { return OwnSlot->Splits[CurrentPly()]; }

void SetJoinable(ProcessSlot& slot, int ply, bool joinable) {
  uint64_t* word = &slot.Joinable[ply >> 6];
  const uint64_t bit = uint64_t(1) << (ply & 63);
  if (joinable) __atomic_fetch_or(word, bit, __ATOMIC_RELEASE);
  else __atomic_fetch_and(word, ~bit, __ATOMIC_RELEASE);
}

// Helpers may join now: idle ones blocked waiting for work are woken, no
// more of them than there are entries to take. A helper never takes the
// owner's first entry or the last one, and joins no split point beyond
// LastJoinablePly; such split points are no work for them.
void PublishWork(const SplitPoint& sp, int ply) {
  const int joinable = sp.MoveCount - 2;
  if (joinable <= 0 || ply < FirstJoinablePly || ply > LastJoinablePly) return;
  SetJoinable(*OwnSlot, ply, true);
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

// Marks an entry stopped and tells its taker; the lock is held.
void StopEntry(SplitMove& e) {
  e.Status |= MoveStopped;
  SignalProcess(e.Taker, SignalStop);
}

// With the lock held: tells every process but the owner still searching one
// of the entries to stop, and closes the split point.
void Close(int owner, SplitPoint& sp, int ply) {
  for (int i = 0; i < sp.MoveCount; ++i) {
    SplitMove& e = sp.Entries[i];
    if ((e.Status & (MoveTaken | MoveDone)) == MoveTaken && e.Taker != owner) StopEntry(e);
  }
  SetJoinable(Shared->Slots[owner], ply, false);
  __atomic_store_n(&sp.Active, 0, __ATOMIC_RELAXED);
  sp.Finished = 1;
}
void Close(SplitPoint& sp, int ply) { Close(ProcessIndex, sp, ply); }

// Closes the split points of process `owner` from that ply upward. Only
// the owner makes its split points active, so one seen inactive stays so;
// an owner that has ended makes none active any more.
void CloseFrom(int owner, int fromPly) {
  for (int p = fromPly < 0 ? 0 : fromPly; p < SplitPointsPerSlot; ++p) {
    SplitPoint& sp = Shared->Slots[owner].Splits[p];
    if (!__atomic_load_n(&sp.Active, __ATOMIC_RELAXED)) continue;
    Lock(sp);
    if (sp.Active && !sp.Finished) Close(owner, sp, p);
    Unlock(sp);
  }
}

}  // namespace

bool OpenSplitPoint(bool pvNode, int alpha, int beta, int depth, int singularExt) {
  // Bench and a playing level search in this process alone.
  if (!Shared || CurrentPly() >= SplitPointsPerSlot || Control.alone) return false;
  SplitPoint& sp = OwnSplitPoint();
  Lock(sp);
  sp.Active = 0;
  sp.Finished = 0;
  sp.HelperMove = 0;
  sp.Refuted = 0;
  sp.CurrentIndex = 0;
  sp.MoveCount = 0;
  sp.HelperMask = 0;
  sp.SearchId = NodeSearchId;
  // Before the copy is written: a helper still copying the last opening's
  // position sees the change when it has finished.
  __atomic_store_n(&sp.Generation, sp.Generation + 1, __ATOMIC_SEQ_CST);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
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

void AppendSplitMove(uint32_t move, int searchDepth, int fullDepth, int extension) {
  SplitPoint& sp = OwnSplitPoint();
  if (sp.PvNode) Lock(sp);
  // One entry stays free for the end mark.
  if (sp.MoveCount < SplitMoveCapacity - 1) {
    SplitMove& e = sp.Entries[sp.MoveCount++];
    e.EntryMove = uint16_t(move);
    e.SearchDepth = uint8_t(searchDepth);
    e.FullDepth = uint8_t(fullDepth);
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

template <int Us> bool SearchSplitPoint(int& alpha, uint32_t& move, int& value) {
  const int ply = CurrentPly();
  SplitPoint& sp = OwnSplitPoint();
  const bool pv = sp.PvNode;
  const int beta = sp.Beta;
  if (pv) Lock(sp);
  sp.Entries[sp.MoveCount].EntryMove = 0;
  __atomic_store_n(&sp.Active, 1, __ATOMIC_RELAXED);
  PublishWork(sp, ply);
  try {
    // The first pass takes every entry nobody has taken, in order; helpers
    // take entries after the owner's. The second takes what helpers have
    // not finished.
    for (bool first = true;; first = false) {
      bool helped = false;
      for (int i = 0; i < sp.MoveCount; ++i) {
        SplitMove& e = sp.Entries[i];
        if (first) sp.CurrentIndex = i;
        if (e.Status & MoveDone) {
          if (e.Result < beta) continue;
          move = e.EntryMove;
          value = e.Result;
          Close(sp, ply);
          Unlock(sp);
          return true;
        }
        if (e.Status & MoveTaken) {
          helped = true;
          continue;
        }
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
          if (v > sp.Alpha) sp.Alpha = v, sp.HelperMove = int32_t(m);
        }
        if (v >= beta) {
          move = m;
          value = v;
          Close(sp, ply);
          Unlock(sp);
          return true;
        }
      }
      if (!helped) break;
      // Nothing is left for helpers to take.
      SetJoinable(*OwnSlot, ply, false);
      // What helpers have not finished is searched again here, one move at
      // a time: the helper that took its move last (the least far on) is
      // told to stop, and the others go on meanwhile, so that those that
      // finish in that time keep their result. (Waiting for them and joining
      // the split points they opened below cost more in node rate than it
      // saved.)
      for (int i = sp.MoveCount - 1; i >= 0; --i) {
        SplitMove& e = sp.Entries[i];
        if ((e.Status & (MoveTaken | MoveDone)) == MoveTaken && e.Taker != ProcessIndex) {
          StopEntry(e);
          e.Status &= uint8_t(~MoveTaken);
          break;
        }
      }
    }
    if (pv) TakeHelpersAlpha(sp, alpha);
    Close(sp, ply);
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

bool SplitPointGain(int ply, uint32_t& move, int& value, int& depth) {
  if (!Shared) return false;
  SplitPoint& sp = OwnSlot->Splits[ply];
  Lock(sp);
  // An opening clears HelperMove; only a raise of Alpha sets it.
  const bool gained = sp.Active && !sp.Finished && sp.HelperMove;
  if (gained) move = uint32_t(sp.HelperMove), value = sp.Alpha, depth = sp.Depth;
  Unlock(sp);
  return gained;
}

void ReleaseSplitPoints(int fromPly) {
  if (Shared) CloseFrom(ProcessIndex, fromPly);
}

void CloseSplitPointsOf(int index) {
  if (Shared && index >= 0 && index < PoolSlots) CloseFrom(index, 0);
}
