// The helper's side of a split point: choosing one, joining it, searching
// its free entries and writing the results back; the handling of every
// process's signals from inside its searches; and the round of work that a
// child process repeats, joining split points while the master searches.
#include "platform/platform.h"
#include "search/timecontrol.h"
#include "smp/optex.h"
#include "smp/position_copy.h"
#include "smp/process_role.h"
#include "smp/smp.h"
#include "smp/split.h"

namespace {

// Fields another process writes under a lock this one does not hold.
template <typename T> T Peek(const T& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }

// An idle helper scans this many times before it yields, and blocks after
// yielding this many times (a block ends at the next published split point
// or after BlockMs). Between two scans of its spin it pauses until the next
// publication, at most this many times: scans read the lines every owner
// writes, and with many helpers reading them the owners lost a tenth of
// their speed.
constexpr int SpinScans = 256;
constexpr int YieldScans = 8;
constexpr int RescanPauses = 32;
constexpr int BlockMs = 5;
// Pauses a helper waits for a held split-point lock before it gives up.
constexpr int LockBusyPauses = 64;
// While the master is idle a helper blocks on the master's Busy flag.
constexpr int IdleBlockMs = 100;

// The join a child is inside: the split point, the entry it searches and
// the opening it joined, so that a stop or a reopening is told from the
// entry itself.
struct JoinRecord {
  SplitPoint* sp;
  int entry;
  uint32_t generation;
};
JoinRecord Join;
bool Joined = false;

int OwnerOf(const SplitPoint& sp) {
  return int((reinterpret_cast<const char*>(&sp) - reinterpret_cast<const char*>(Shared->Slots)) /
             ptrdiff_t(sizeof(ProcessSlot)));
}
int PlyOf(const SplitPoint& sp) { return int(&sp - Shared->Slots[OwnerOf(sp)].Splits); }

// A child that owns split points is still there: the master clears the
// process id in its slot when it learns that the child has ended, and then
// closes its split points.
bool OwnerAlive(int owner) { return Peek(Shared->Slots[owner].Pid) != 0; }

// The owner of the split point this process joined has told it to stop (or
// has opened the split point again since).
bool JoinStopped() {
  return Joined &&
         (Peek(Join.sp->Generation) != Join.generation || (Peek(Join.sp->Entries[Join.entry].Status) & MoveStopped));
}

// The refuted split point nearest the root, taken under its lock; -1 when
// none (the signal came from a split point that has been closed since).
int RefutedPly() {
  for (int p = 0; p <= CurrentPly() && p < SplitPointsPerSlot; ++p) {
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

// What a helper needs of the entry it takes.
struct Task {
  uint32_t move;
  int alpha, beta, searchDepth, fullDepth, ext;
  bool pvNode;
};

// Takes entry j of sp for this process; the lock is held.
Task TakeEntry(SplitPoint& sp, int j) {
  SplitMove& e = sp.Entries[j];
  e.Status |= MoveTaken;
  e.Taker = uint8_t(ProcessIndex);
  return Task{e.EntryMove, sp.Alpha, sp.Beta, e.SearchDepth, e.FullDepth, e.Extension, sp.PvNode != 0};
}

void SetBusy(int busy) { __atomic_exchange_n(&OwnSlot->Busy, busy, __ATOMIC_SEQ_CST); }

// The split point of another process most worth joining (deep, singular,
// without helpers yet, near the owner's own move), with the entry to take,
// or null. Read without the locks: a hint that the join checks again.
SplitPoint* ChooseSplitPoint(int& entry) {
  SplitPoint* best = nullptr;
  int64_t bestScore = 0;
  bool active = false;
  for (int o = 0; o < PoolSlots; ++o) {
    if (o == ProcessIndex) continue;
    ProcessSlot& slot = Shared->Slots[o];
    if (o && !OwnerAlive(o)) continue;
    for (int w = 0; w < 2; ++w)
      for (uint64_t bits = Peek(slot.Joinable[w]); bits; bits &= bits - 1) {
        const int p = 64 * w + __builtin_ctzll(bits);
        if (p < FirstJoinablePly || p > LastJoinablePly) continue;
        SplitPoint& sp = slot.Splits[p];
        if (!Peek(sp.Active) || Peek(sp.Finished)) continue;
        active = true;
        const int j = NextFreeEntry(sp);
        if (!j) continue;
        const int depth = Peek(sp.Depth), current = Peek(sp.CurrentIndex);
        const int unhelped = Peek(sp.HelperMask) == 0 ? 1 : 0;
        const int64_t score =
            1024 * int64_t(depth + 2 * (Peek(sp.SingularExt) + 64 * (8 + (depth >= 20 ? 2 : 0) + unhelped))) +
            (16384 * int64_t(current - j)) / j;
        if (score > bestScore) bestScore = score, best = &sp, entry = j;
      }
  }
  if (!best) ++(active ? Shared->Counters[ProcessIndex].AllTaken : Shared->Counters[ProcessIndex].NoneActive);
  return best;
}

// Joins entry j of sp, searches it and then every entry of sp still free,
// and writes the results back.
void JoinSplitPoint(SplitPoint& sp, int j) {
  // A held lock is mostly the owner appending moves: wait for it on this one
  // cache line for a moment rather than scan every split point again at
  // once, which would pull the owner's lines away from it many times over.
  for (int i = 0; i < LockBusyPauses && !LockLooksFree(sp); ++i) platform::SpinPause();
  if (!LockLooksFree(sp)) {
    ++Shared->Counters[ProcessIndex].LockBusy;
    return;
  }
  const int owner = OwnerOf(sp), ply = PlyOf(sp);
  Lock(sp);
  if (!sp.Active || sp.Finished || j >= sp.MoveCount || (sp.Entries[j].Status & MoveTaken) ||
      !__atomic_load_n(&MasterSlot->Busy, __ATOMIC_ACQUIRE) || (owner && !OwnerAlive(owner))) {
    Unlock(sp);
    return;
  }
  // A stop bit left from an earlier join is stale.
  TakeSignal(SignalStop);
  // The nodes searched from here count in the owner's search.
  NodeSearchId = sp.SearchId;
  Task task = TakeEntry(sp, j);
  JoinRecord& record = Join;
  record = JoinRecord{&sp, j, sp.Generation};
  Joined = true;
  sp.HelperMask |= 1 << ProcessIndex;
  SetBusy(1);
  Unlock(sp);
  // The node's position at the node's own ply, so that mate distances and
  // the ply limit count from the master's root as in the owner's search.
  // Copied outside the lock: the owner writes the copy only when it opens
  // the split point again, which bumps the generation first.
  RestorePosition(sp.Copy, ply);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (Peek(sp.Generation) != record.generation) {
    Joined = false;
    SetBusy(0);
    return;
  }
  PoolCounters& c = Shared->Counters[ProcessIndex];
  for (;;) {
    ++c.Joins;
    const Task& t = task;
    int v;
    const uint64_t joinedAt = NodeCount;
    try {
      v = Current->Turn ? SearchSplitMove<1>(t.pvNode, t.move, t.alpha, t.beta, t.searchDepth, t.fullDepth, t.ext)
                        : SearchSplitMove<0>(t.pvNode, t.move, t.alpha, t.beta, t.searchDepth, t.fullDepth, t.ext);
    } catch (const HelperAbort&) {
      // Told to stop: the split points opened below the node are closed,
      // nothing is reported.
      ReleaseSplitPoints(ply + 1);
      c.StoppedNodes += NodeCount - joinedAt;
      Joined = false;
      SetBusy(0);
      ++c.Stopped;
      return;
    }
    c.JoinedNodes += NodeCount - joinedAt;
    Lock(sp);
    SplitMove& e = sp.Entries[record.entry];
    const bool live =
        sp.Generation == record.generation && sp.Active && !sp.Finished && !(e.Status & (MoveStopped | MoveDone));
    if (live) {
      e.Result = v;
      e.Status |= MoveDone;
      if (v > sp.Alpha) {
        sp.Alpha = v;
        sp.HelperMove = int32_t(task.move);
        if (v >= sp.Beta) {
          sp.Refuted = 1;
          SignalProcess(owner, SignalRefuted);
          ++c.Refutations;
        }
      }
    }
    // The next free entry of the same split point, with the board at the
    // node already, unless the node is refuted or a stop is pending.
    const int next = live && !sp.Refuted && __atomic_load_n(&MasterSlot->Busy, __ATOMIC_ACQUIRE) &&
                             !(Peek(OwnSlot->Signals) & SignalStop)
                         ? NextFreeEntry(sp)
                         : 0;
    if (!next) {
      Joined = false;
      SetBusy(0);
      Unlock(sp);
      return;
    }
    task = TakeEntry(sp, next);
    record.entry = next;
    Unlock(sp);
  }
}

// Waits for work while the master searches: a short spin over the split
// points, a few yields, then a block until a split point is published.
SplitPoint* AwaitSplitPoint(int& entry) {
  for (int round = 0;; ++round) {
    const uint32_t seq = __atomic_load_n(&MasterSlot->WorkSeq, __ATOMIC_ACQUIRE);
    if (SplitPoint* sp = ChooseSplitPoint(entry)) return sp;
    if (Peek(OwnSlot->Signals) || !__atomic_load_n(&MasterSlot->Busy, __ATOMIC_ACQUIRE)) return nullptr;
    if (round < SpinScans) {
      // Work comes only with a publication, which bumps WorkSeq: watch that
      // one line rather than read every split point again.
      for (int i = 0; i < RescanPauses && Peek(MasterSlot->WorkSeq) == seq && !Peek(OwnSlot->Signals); ++i)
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
      // A master that ended during a search leaves its Busy flag set.
      if (platform::MasterEnded()) platform::ExitProcess(0);
      round = SpinScans;
    }
  }
}

// The signals of this process: a stop (which abandons a join stopped by
// its owner only inside a search), a refuted split point, the end.
void TakeSignals(bool inSearch) {
  // Acquire: the owner marks the entry stopped before it sets the bit, and
  // the mark must be seen once the bit is.
  if (__atomic_load_n(&OwnSlot->Signals, __ATOMIC_ACQUIRE) & SignalStop) {
    const bool stopped = JoinStopped();
    TakeSignal(SignalStop);
    if (stopped && inSearch) throw HelperAbort{};
  }
  if (TakeSignal(SignalRefuted)) {
    const int ply = RefutedPly();
    if (ply >= 0) throw SplitRefuted{ply};
  }
  if (__atomic_load_n(&OwnSlot->Signals, __ATOMIC_ACQUIRE) & SignalTerminate) platform::ExitProcess(0);
}

}  // namespace

// Out of line, as the helper loop it came from was: the searches call it
// every 16 nodes, and inlined into them it cost about 1 % of bench's speed.
[[gnu::noinline]] void HandleSignals() {
  if (OwnSlot && Peek(OwnSlot->Signals)) TakeSignals(true);
}

void HelperRound() {
  if (!OwnSlot) return;
  TakeSignals(false);
  if (!IsChild) return;

  if (!__atomic_load_n(&MasterSlot->Busy, __ATOMIC_ACQUIRE)) {
    platform::WaitWhileEqual(reinterpret_cast<uint32_t*>(&MasterSlot->Busy), 0, IdleBlockMs);
    if (platform::MasterEnded()) platform::ExitProcess(0);
    return;
  }
  const int64_t start = platform::NowUs();
  int entry = 0;
  SplitPoint* sp = AwaitSplitPoint(entry);
  Shared->Counters[ProcessIndex].IdleUs += uint64_t(platform::NowUs() - start);
  if (!sp) return;
  JoinSplitPoint(*sp, entry);
  // What the join searched counts in this search's total, not the next.
  if (NodeCount != SyncedNodes) AddToNodeTotal();
}
