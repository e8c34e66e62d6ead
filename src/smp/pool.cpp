#include "smp/pool.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "search/hash.h"
#include "smp/optex.h"
#include "smp/process_role.h"
#include "smp/smp.h"

SharedArea* Shared;
ProcessSlot* OwnSlot;
ProcessSlot* MasterSlot;
OptexSemaphores* Optex;
int Threads = 1;
int RequestedThreads = 0;
int ProcessorCount = 1;

namespace {

// Master: process ids of children 1..15; 0 when not started or already
// reaped, so that a reused id is never killed. Read by the exit hook, which
// may run in a signal handler.
volatile int ChildPids[PoolSlots];
// Master: children that were started and have ended since, and those of
// them whose split points are still to be closed.
bool ChildEnded[PoolSlots];
bool SplitPointsLeft[PoolSlots];
// Master: the search looks for ended children this often.
constexpr int EndedLookMs = 10;
int64_t LastEndedLook;

// Master: an idle child's Busy flag still set after this long belongs to a
// child that does not come back; the restart goes on.
constexpr int IdleWaitMs = 1000;

template <typename T> void AtomicOr(T* word, T bits) { __atomic_fetch_or(word, bits, __ATOMIC_SEQ_CST); }

void ResetSlots() {
  for (ProcessSlot& slot : Shared->Slots) {
    slot.Busy = 0;
    slot.Signals = 0;
    slot.Sleepers = 0;
    slot.Joinable[0] = slot.Joinable[1] = 0;
    if (&slot != MasterSlot) slot.Pid = slot.Ready = 0;  // a new child writes its own
    for (SplitPoint& sp : slot.Splits) {
      if (sp.Active) sp.Active = 0;
      if (sp.Finished) sp.Finished = 0;
    }
  }
  ResetLocks();
}

// Ends every child and reaps it, after they had a short time to leave their
// searches; the slots and locks are reset afterwards.
void EndChildren(int count) {
  const int64_t deadline = platform::NowMs() + IdleWaitMs;
  for (int i = 1; i < count && i < PoolSlots; ++i)
    while (__atomic_load_n(&Shared->Slots[i].Busy, __ATOMIC_ACQUIRE) && !ChildGone(i) && platform::NowMs() < deadline)
      platform::SleepMs(1);
  KillChildren();
  for (int i = 0; i < PoolSlots; ++i) ChildEnded[i] = SplitPointsLeft[i] = false;
  ResetSlots();
}

}  // namespace

int DefaultThreads(int processors, bool smt) {
  int threads = processors < PoolSlots ? processors : PoolSlots;
  if (smt) {
    const int half = processors / 2;
    threads = threads < half ? threads : half;
    if (threads < 1) threads = 1;
  }
  return threads;
}

void PreparePool() {
  ProcessorCount = platform::ProcessorCount();
  Threads = DefaultThreads(ProcessorCount, !IsChild && platform::SmtActive());
  char shared[64], optex[64];
  std::snprintf(shared, sizeof shared, "TARQ_SHARED_%d", MasterPid);
  std::snprintf(optex, sizeof optex, "TARQ_OPTEX_%d", MasterPid);
  void* area = nullptr;
  void* locks = nullptr;
  if (IsChild) {
    area = platform::OpenSharedMapping(shared, sizeof(SharedArea));
    locks = platform::OpenSharedMapping(optex, sizeof(OptexSemaphores));
    if (!area || !locks) platform::ExitProcess(1);
  } else {
    // Fresh mappings are zero: no slot busy, no signal, every lock free.
    area = platform::CreateSharedMapping(shared, sizeof(SharedArea));
    locks = area ? platform::CreateSharedMapping(optex, sizeof(OptexSemaphores)) : nullptr;
    if (!locks) {
      if (area) {
        platform::UnmapShared(area, sizeof(SharedArea));
        platform::UnlinkShared(shared);
      }
      platform::WriteLine("info string cannot create the shared area; searching in one process");
      return;
    }
  }
  Shared = static_cast<SharedArea*>(area);
  Optex = static_cast<OptexSemaphores*>(locks);
  OwnSlot = &Shared->Slots[ProcessIndex];
  MasterSlot = &Shared->Slots[0];
  TotalNodes = &Shared->TotalNodes;
  __atomic_store_n(&OwnSlot->Pid, platform::ProcessId(), __ATOMIC_RELEASE);
  RecordLockHandles();
  if (!IsChild) platform::SetExitHook(KillChildren);
}

namespace {

// Starts children 1 .. count - 1. They are not pinned to processors: the
// kernel places every process of the pool, inside the processors the
// engine was started with, and it sees all the load of the machine, not
// only this engine's. Engines side by side, or other work, would otherwise
// share the pinned processors while others idle.
void SpawnChildren(int count) {
  for (int i = 1; i < count && i < PoolSlots; ++i) {
    int error = 0;
    const int pid = platform::SpawnChild(MasterPid, i, &error);
    if (pid < 0) {
      platform::Print("Error %d\n", error);
      continue;
    }
    RecordChild(i, pid);
  }
}

}  // namespace

void StartChildren() {
  if (!Shared) return;
  Shared->SharedHashEntries = HashEntries;
  Shared->SharedThreads = Threads;
  SpawnChildren(Threads);
}

void RestartPool() {
  if (Shared) {
    ReleaseSplitPoints(0);
    SetSearchBusy(false);
    EndChildren(Shared->SharedThreads);
  }
  if (RequestedThreads) Threads = RequestedThreads;
  if (Shared) {
    Shared->SharedHashEntries = HashEntries;
    Shared->SharedThreads = Threads;
  }
}

void KillChildren() {
  if (!Shared) return;
  for (int i = 1; i < PoolSlots; ++i)
    if (ChildPids[i] > 0) {
      AtomicOr(&Shared->Slots[i].Signals, SignalTerminate);
      platform::KillChild(ChildPids[i]);
    }
  for (int i = 1; i < PoolSlots; ++i) {
    const int pid = ChildPids[i];
    ChildPids[i] = 0;
    platform::ReapChild(pid);
  }
}

bool ChildGone(int index) {
  if (index < 1 || index >= PoolSlots) return false;
  if (ChildEnded[index]) return true;
  const int pid = ChildPids[index];
  if (pid <= 0 || !platform::ChildEnded(pid)) return false;
  ChildPids[index] = 0;
  ChildEnded[index] = true;
  SplitPointsLeft[index] = true;
  // Reaped now, so its id may go to another process: the others judge the
  // child by its slot (OwnerAlive, ProcessEnded) from here on.
  if (Shared) __atomic_store_n(&Shared->Slots[index].Pid, 0, __ATOMIC_SEQ_CST);
  return true;
}

void RecordChild(int index, int pid) {
  ChildPids[index] = pid;
  ChildEnded[index] = SplitPointsLeft[index] = false;
}

void CloseEndedChildren() {
  if (!Shared || IsChild) return;
  const int64_t now = platform::NowMs();
  if (now - LastEndedLook < EndedLookMs) return;
  LastEndedLook = now;
  for (int i = 1; i < PoolSlots; ++i)
    if (ChildGone(i) && SplitPointsLeft[i]) {
      SplitPointsLeft[i] = false;
      CloseSplitPointsOf(i);
    }
}

bool AnyChildGone() {
  bool gone = false;
  for (int i = 1; i < PoolSlots; ++i) gone |= ChildGone(i);
  return gone;
}

bool ProcessEnded(int index) {
  if (index <= 0 || index >= PoolSlots) return false;
  if (!IsChild) return ChildGone(index);
  // 0: the master has reaped it (a process id may be in use again).
  const int pid = __atomic_load_n(&Shared->Slots[index].Pid, __ATOMIC_ACQUIRE);
  return pid == 0 || !platform::ProcessRunning(pid);
}

bool ReplaceEndedChildren() {
  if (!Shared || !AnyChildGone()) return false;
  EndChildren(Shared->SharedThreads);
  SpawnChildren(Shared->SharedThreads);
  return true;
}

void MarkChildReady() {
  if (OwnSlot) __atomic_store_n(&OwnSlot->Ready, 1u, __ATOMIC_RELEASE);
}

void AwaitChildrenReady() {
  if (!Shared) return;
  const int64_t deadline = platform::NowUs() + int64_t(ChildReadyLimitMs) * 1000;
  for (int i = 1; i < PoolSlots; ++i)
    while (ChildPids[i] > 0 && !__atomic_load_n(&Shared->Slots[i].Ready, __ATOMIC_ACQUIRE) && !ChildGone(i) &&
           platform::NowUs() < deadline)
      platform::SleepMs(1);
}

void SetSearchBusy(bool busy) {
  if (!Shared) return;
  __atomic_exchange_n(&MasterSlot->Busy, busy ? 1 : 0, __ATOMIC_SEQ_CST);
  if (busy) platform::WakeAll(reinterpret_cast<uint32_t*>(&MasterSlot->Busy));
}

void PrintPoolCounters() {
  if (!Shared) {
    platform::WriteLine("info string pool: one process, no shared area");
    return;
  }
  for (int i = 0; i < Threads && i < PoolSlots; ++i) {
    const PoolCounters& c = Shared->Counters[i];
    platform::Print(
        "info string pool process %d splits %llu joins %llu refutations %llu stopped %llu lockwaits %llu "
        "lockwait_us %llu idle_us %llu noneactive %llu alltaken %llu lockbusy %llu joinednodes %llu stoppednodes "
        "%llu tbhits %llu%s\n",
        i, (unsigned long long)c.Splits, (unsigned long long)c.Joins, (unsigned long long)c.Refutations,
        (unsigned long long)c.Stopped, (unsigned long long)c.LockWaits, (unsigned long long)c.LockWaitUs,
        (unsigned long long)c.IdleUs, (unsigned long long)c.NoneActive, (unsigned long long)c.AllTaken,
        (unsigned long long)c.LockBusy, (unsigned long long)c.JoinedNodes, (unsigned long long)c.StoppedNodes,
        (unsigned long long)c.TbHits, i > 0 && ChildGone(i) ? " ended" : "");
  }
}
