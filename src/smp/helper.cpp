// The helper loop: every process handles its signals through it from inside
// its searches, and a child process lives in it, joining the master's split
// points while the master searches.
#include "platform/platform.h"
#include "search/timecontrol.h"
#include "smp/optex.h"
#include "smp/position_copy.h"
#include "smp/smp.h"
#include "smp/split.h"
#include "uci/engine.h"

namespace {

// Fields another process writes under a lock this one does not hold.
template <typename T>
T Peek(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

// Helpers join the master's split points of these plies only.
constexpr int FirstJoinablePly = 1;
constexpr int LastJoinablePly = 99;

// An idle helper scans this many times before it yields, and blocks after
// yielding this many times (a block ends at the next published split point
// or after BlockMs).
constexpr int SpinScans = 256;
constexpr int YieldScans = 8;
constexpr int BlockMs = 5;
// Pauses a helper waits for a held split-point lock before it gives up.
constexpr int LockBusyPauses = 64;
// While the master is idle a helper blocks on the master's Busy flag.
constexpr int IdleBlockMs = 100;

// The refuted split point nearest the root, taken under its lock; -1 when
// none (the signal came from a split point that has been closed since).
int RefutedPly() {
  for (int p = 1; p <= CurrentPly() && p < SplitPointsPerSlot; ++p) {
    SplitPoint& sp = OwnSlot->Splits[p];
    auto refuted = [&] { return sp.Active && sp.Refuted && sp.HelperMove && !sp.Finished; };
    if (!Peek(sp.Active) || !refuted()) continue;
    Lock(sp);
    const bool still = refuted();
    Unlock(sp);
    if (still) return p;
  }
  return -1;
}

// The entry a helper would take at sp (the first untaken one after the
// owner's), or 0 when the split point offers none that is not its last.
int NextFreeEntry(const SplitPoint& sp) {
  const int count = Peek(sp.MoveCount);
  int j = Peek(sp.CurrentIndex) + 1;
  while (j < count && (Peek(sp.Entries[j].Status) & MoveTaken)) ++j;
  return j < count - 1 ? j : 0;
}

// The master's split point worth joining most (deep, singular, without
// helpers yet, near the owner's own move), or null. Read without the locks:
// a hint that the join checks again.
SplitPoint* ChooseSplitPoint(int& entry) {
  SplitPoint* best = nullptr;
  int64_t bestScore = 0;
  bool active = false;
  for (int p = FirstJoinablePly; p <= LastJoinablePly; ++p) {
    SplitPoint& sp = MasterSlot->Splits[p];
    if (!Peek(sp.Active) || Peek(sp.Finished)) continue;
    active = true;
    const int j = NextFreeEntry(sp);
    if (!j) continue;
    const int depth = Peek(sp.Depth), current = Peek(sp.CurrentIndex);
    const int unhelped = Peek(sp.HelperMask) == 0 ? 1 : 0;
    const int64_t score = 1024 * int64_t(depth + 2 * (Peek(sp.SingularExt) + 64 * (8 + (depth >= 20 ? 2 : 0) + unhelped))) +
                          (16384 * int64_t(current - j)) / j;
    if (score > bestScore) bestScore = score, best = &sp, entry = j;
  }
  if (!best) ++(active ? Shared->Counters[ProcessIndex].AllTaken : Shared->Counters[ProcessIndex].NoneActive);
  return best;
}

// Joins entry j of sp, searches it and writes the result back.
void Join(SplitPoint& sp, int j) {
  // A held lock is mostly the owner appending moves: wait for it on this one
  // cache line for a moment rather than scan every split point again at
  // once, which would pull the owner's lines away from it many times over.
  for (int i = 0; i < LockBusyPauses && !LockLooksFree(sp); ++i) platform::SpinPause();
  if (!LockLooksFree(sp)) {
    ++Shared->Counters[ProcessIndex].LockBusy;
    return;
  }
  Lock(sp);
  SplitMove& e = sp.Entries[j];
  if (!sp.Active || sp.Finished || j >= sp.MoveCount || (e.Status & MoveTaken) ||
      !__atomic_load_n(&MasterSlot->Busy, __ATOMIC_ACQUIRE)) {
    Unlock(sp);
    return;
  }
  if (TakeSignal(SignalStop)) {
    Unlock(sp);
    return;
  }
  e.Status |= MoveTaken;
  e.Taker = uint8_t(ProcessIndex);
  const uint32_t m = e.EntryMove;
  const int alpha = sp.Alpha, beta = sp.Beta, searchDepth = e.SearchDepth, fullDepth = e.FullDepth,
            ext = e.Extension;
  const bool pvNode = sp.PvNode;
  // The node's position at the node's own ply, so that mate distances and
  // the ply limit count from the master's root as in the owner's search.
  RestorePosition(sp.Copy, int(&sp - MasterSlot->Splits));
  sp.HelperMask |= 1 << ProcessIndex;
  __atomic_exchange_n(&OwnSlot->Busy, 1, __ATOMIC_SEQ_CST);
  Unlock(sp);
  PoolCounters& c = Shared->Counters[ProcessIndex];
  ++c.Joins;
  int v;
  try {
    v = Current->Turn ? SearchSplitMove<1>(pvNode, m, alpha, beta, searchDepth, fullDepth, ext)
                      : SearchSplitMove<0>(pvNode, m, alpha, beta, searchDepth, fullDepth, ext);
  } catch (const HelperAbort&) {
    ReleaseSplitPoints(0);
    __atomic_exchange_n(&OwnSlot->Busy, 0, __ATOMIC_SEQ_CST);
    ++c.Stopped;
    return;
  }
  Lock(sp);
  __atomic_exchange_n(&OwnSlot->Busy, 0, __ATOMIC_SEQ_CST);
  if (TakeSignal(SignalStop)) {
    Unlock(sp);
    return;
  }
  if (!(e.Status & MoveDone)) {
    e.Result = v;
    e.Status |= MoveDone;
    if (v > sp.Alpha) {
      sp.Alpha = v;
      sp.HelperMove = int32_t(m);
      if (v >= sp.Beta) {
        sp.Refuted = 1;
        SignalProcess(0, SignalRefuted);
        ++c.Refutations;
      }
    }
  }
  Unlock(sp);
}

// Waits for work while the master searches: a short spin over the split
// points, a few yields, then a block until the master publishes one.
SplitPoint* AwaitSplitPoint(int& entry) {
  for (int round = 0;; ++round) {
    if (SplitPoint* sp = ChooseSplitPoint(entry)) return sp;
    if (Peek(OwnSlot->Signals) || !__atomic_load_n(&MasterSlot->Busy, __ATOMIC_ACQUIRE)) return nullptr;
    if (round < SpinScans) {
      platform::SpinPause();
    } else if (round < SpinScans + YieldScans) {
      platform::YieldProcessor();
    } else {
      __atomic_fetch_add(&MasterSlot->Sleepers, 1u, __ATOMIC_SEQ_CST);
      const uint32_t seq = __atomic_load_n(&MasterSlot->WorkSeq, __ATOMIC_SEQ_CST);
      SplitPoint* sp = ChooseSplitPoint(entry);
      if (!sp) platform::WaitWhileEqual(&MasterSlot->WorkSeq, seq, BlockMs);
      __atomic_fetch_sub(&MasterSlot->Sleepers, 1u, __ATOMIC_SEQ_CST);
      if (sp) return sp;
      round = SpinScans;
    }
  }
}

}  // namespace

void HelperLoop(int inSearch) {
  if (!OwnSlot) return;
  if (inSearch && !Peek(OwnSlot->Signals)) return;
  if (TakeSignal(SignalStop) && inSearch) {
    if (IsChild) throw HelperAbort{};
    throw SearchAbort{};
  }
  if (TakeSignal(SignalRefuted)) {
    const int ply = RefutedPly();
    if (ply >= 0) throw SplitRefuted{ply};
  }
  if (__atomic_load_n(&OwnSlot->Signals, __ATOMIC_ACQUIRE) & SignalTerminate) platform::ExitProcess(0);
  if (!IsChild || inSearch) return;

  if (!__atomic_load_n(&MasterSlot->Busy, __ATOMIC_ACQUIRE)) {
    platform::WaitWhileEqual(reinterpret_cast<uint32_t*>(&MasterSlot->Busy), 0, IdleBlockMs);
    return;
  }
  const int64_t start = platform::NowUs();
  int entry = 0;
  SplitPoint* sp = AwaitSplitPoint(entry);
  Shared->Counters[ProcessIndex].IdleUs += uint64_t(platform::NowUs() - start);
  if (sp) Join(*sp, entry);
}
