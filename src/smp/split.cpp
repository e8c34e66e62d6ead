// The owner's side of a split point: opening it, publishing the moves,
// searching them together with the helpers, waiting for the helpers (and
// helping them) when only their moves are left, and closing it.
#include <cstring>

#include "search/timecontrol.h"
#include "smp/optex.h"
#include "smp/position_copy.h"
#include "smp/smp.h"
#include "smp/split.h"
#include "uci/engine.h"

namespace {

// An owner waiting for its helpers checks that they still run this often,
// and stops one (searching its move itself) that has had a move this long.
constexpr int64_t LivenessCheckMs = 20;
constexpr int64_t HelperPatienceMs = 10000;
// It spins and yields this many times before it blocks, BlockMs at a time.
constexpr int SpinRounds = 64;
constexpr int YieldRounds = 4;
constexpr int BlockMs = 1;

SplitPoint& OwnSplitPoint() { return OwnSlot->Splits[CurrentPly()]; }

void SetJoinable(int ply, bool joinable) {
  uint64_t* word = &OwnSlot->Joinable[ply >> 6];
  const uint64_t bit = uint64_t(1) << (ply & 63);
  if (joinable)
    __atomic_fetch_or(word, bit, __ATOMIC_RELEASE);
  else
    __atomic_fetch_and(word, ~bit, __ATOMIC_RELEASE);
}

// Helpers may join now: idle ones blocked waiting for work are woken, no
// more of them than there are entries to take. A helper never takes the
// owner's first entry or the last one; a split point with nothing else is
// no work for them.
void PublishWork(const SplitPoint& sp, int ply) {
  const int joinable = sp.MoveCount - 2;
  if (joinable <= 0) return;
  SetJoinable(ply, true);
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

// With the lock held: tells every other process still searching one of the
// entries to stop, and closes the split point.
void Close(SplitPoint& sp, int ply) {
  for (int i = 0; i < sp.MoveCount; ++i) {
    SplitMove& e = sp.Entries[i];
    if ((e.Status & (MoveTaken | MoveDone)) == MoveTaken && e.Taker != ProcessIndex) StopEntry(e);
  }
  SetJoinable(ply, false);
  __atomic_store_n(&sp.Active, 0, __ATOMIC_RELAXED);
  sp.Finished = 1;
}

// The processes still searching entries of sp (a bit each); the lock is held.
uint32_t Takers(const SplitPoint& sp) {
  uint32_t takers = 0;
  for (int i = 0; i < sp.MoveCount; ++i) {
    const SplitMove& e = sp.Entries[i];
    if ((e.Status & (MoveTaken | MoveDone)) == MoveTaken && e.Taker != ProcessIndex) takers |= 1u << e.Taker;
  }
  return takers;
}

// Entries of processes that have ended, or that have had their move too
// long, go back to the owner (the latter told to stop); the lock is held.
void ReclaimEntries(SplitPoint& sp, uint32_t takers, bool overdue) {
  uint32_t ended = 0;
  for (int t = 1; t < PoolSlots; ++t)
    if (takers >> t & 1 && (overdue || ProcessEnded(t))) ended |= 1u << t;
  for (int i = 0; i < sp.MoveCount && ended; ++i) {
    SplitMove& e = sp.Entries[i];
    if ((e.Status & (MoveTaken | MoveDone)) != MoveTaken || !(ended >> e.Taker & 1)) continue;
    StopEntry(e);
    e.Status &= uint8_t(~MoveTaken);
  }
}

// Every entry is done or with a helper: the owner waits until the helpers'
// entries are done or given back, and meanwhile joins the split points its
// helpers opened below this node, which is work it waits for. It keeps
// handling its signals and, the master, the clock and the input. Entered
// and left with the lock held; whatever it throws leaves it released.
void AwaitHelpers(SplitPoint& sp, int ply) {
  const int64_t start = platform::NowMs();
  int64_t lastCheck = start, lastPoll = start;
  for (;;) {
    const uint32_t takers = Takers(sp);
    if (!takers) return;
    const uint32_t results = sp.Results;
    Unlock(sp);
    // Without the lock until a helper reports or gives an entry back (or it
    // is time to look at the helpers' lives).
    for (int round = 0; __atomic_load_n(&sp.Results, __ATOMIC_ACQUIRE) == results; ++round) {
      HelperLoop(1);
      const int64_t now = platform::NowMs();
      if (!IsChild && Searching && now - lastPoll >= 1) {
        lastPoll = now;
        PollInput(true);
      }
      if (now - lastCheck >= LivenessCheckMs) break;
      int entry = 0;
      if (SplitPoint* below = ChooseSplitPoint(takers, ply + 1, entry)) {
        PlyState node = *Current;
        JoinSplitPoint(*below, entry);
        RestorePosition(sp.Copy, ply);
        *Current = node;
        round = 0;
      } else if (round < SpinRounds) {
        platform::SpinPause();
      } else if (round < SpinRounds + YieldRounds) {
        platform::YieldProcessor();
      } else {
        __atomic_store_n(&sp.OwnerWaits, 1, __ATOMIC_SEQ_CST);
        platform::WaitWhileEqual(&sp.Results, results, BlockMs);
        __atomic_store_n(&sp.OwnerWaits, 0, __ATOMIC_SEQ_CST);
      }
    }
    Lock(sp);
    const int64_t now = platform::NowMs();
    if (now - lastCheck >= LivenessCheckMs) {
      lastCheck = now;
      ReclaimEntries(sp, Takers(sp), now - start >= HelperPatienceMs);
    }
  }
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
  sp.OwnerWaits = 0;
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
  PublishWork(sp, ply);
  try {
    // The first pass takes every entry nobody has taken, in order; helpers
    // take entries after the owner's. Later passes take what helpers gave
    // back, after waiting for the helpers' entries.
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
          if (v > sp.Alpha) sp.Alpha = v;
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
      SetJoinable(ply, false);
      AwaitHelpers(sp, ply);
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

void ReleaseSplitPoints(int fromPly) {
  if (!Shared) return;
  for (int p = fromPly < 0 ? 0 : fromPly; p < SplitPointsPerSlot; ++p) {
    SplitPoint& sp = OwnSlot->Splits[p];
    // Only this process makes its own split points active.
    if (!__atomic_load_n(&sp.Active, __ATOMIC_RELAXED)) continue;
    Lock(sp);
    if (sp.Active && !sp.Finished) Close(sp, p);
    Unlock(sp);
  }
}
