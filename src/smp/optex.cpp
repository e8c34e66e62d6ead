#include "smp/optex.h"

#include <initializer_list>

#include "platform/platform.h"
#include "smp/pool.h"
#include "uci/engine.h"

namespace {

// The master looks at the holder after each slice of a wait.
constexpr int WaitSliceMs = 5;
// A lock counted as held while no holder is written yet belongs to a
// process that was killed between taking the lock and writing its index;
// the master takes it over only after this long, and only when a child has
// ended.
constexpr int64_t UnnamedHolderUs = 200000;

// The master: takes the lock over from a holder that no longer runs. The
// counter keeps the dead holder's 1, which from now on only costs each
// later holder a pending permit.
bool TakeOver(SplitPoint& sp, int64_t waitingUs) {
  int32_t holder = __atomic_load_n(&sp.LockHolder, __ATOMIC_ACQUIRE);
  const bool dead = holder > 1 ? ChildGone(holder - 1) : holder == 0 && waitingUs > UnnamedHolderUs && AnyChildGone();
  return dead && __atomic_compare_exchange_n(&sp.LockHolder, &holder, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}

void Wait(SplitPoint& sp) {
  platform::Semaphore* s = sp.LockHandles[ProcessIndex];
  PoolCounters& c = Shared->Counters[ProcessIndex];
  const int64_t start = platform::NowUs();
  ++c.LockWaits;
  if (IsChild) {
    platform::SemaphoreWait(s, -1);
  } else {
    while (!platform::SemaphoreWait(s, WaitSliceMs))
      if (TakeOver(sp, platform::NowUs() - start)) break;
  }
  c.LockWaitUs += uint64_t(platform::NowUs() - start);
}

}  // namespace

void Lock(SplitPoint& sp) {
  if (__atomic_fetch_add(&sp.LockCount, 1, __ATOMIC_ACQ_REL) > 0) Wait(sp);
  __atomic_store_n(&sp.LockHolder, ProcessIndex + 1, __ATOMIC_RELAXED);
}

void Unlock(SplitPoint& sp) {
  __atomic_store_n(&sp.LockHolder, 0, __ATOMIC_RELAXED);
  if (__atomic_sub_fetch(&sp.LockCount, 1, __ATOMIC_ACQ_REL) > 0) platform::SemaphorePost(sp.LockHandles[ProcessIndex]);
}

void RecordLockHandles() {
  // A process only takes the locks of the master's split points and of its
  // own; the other slots' pages are left alone.
  for (int i : {0, ProcessIndex})
    for (int j = 0; j < SplitPointsPerSlot; ++j)
      Shared->Slots[i].Splits[j].LockHandles[ProcessIndex] = &Optex->Lines[i][j].Semaphore;
}

void ResetLocks() {
  for (int i = 0; i < PoolSlots; ++i)
    for (int j = 0; j < SplitPointsPerSlot; ++j) {
      SplitPoint& sp = Shared->Slots[i].Splits[j];
      sp.LockCount = 0;
      sp.LockHolder = 0;
      platform::SemaphoreInit(&Optex->Lines[i][j].Semaphore);
    }
  RecordLockHandles();
}
