#include "smp/optex.h"

#include <cstddef>

#include "platform/platform.h"
#include "smp/pool.h"
#include "smp/process_role.h"

// The counter and the holder are one 64-bit word (the counter in its low
// half, on this little-endian machine).
static_assert(offsetof(SplitPoint, LockHolder) == offsetof(SplitPoint, LockCount) + 4);
static_assert(offsetof(SplitPoint, LockCount) % 8 == 0 && sizeof(SplitPoint) % 8 == 0);

namespace {

// A waiter looks at the word again, and the master at the holder's life,
// after each slice of a wait.
constexpr int WaitSliceMs = 5;

uint64_t* Word(SplitPoint& sp) { return reinterpret_cast<uint64_t*>(&sp.LockCount); }
uint64_t Pack(int32_t count, int32_t holder) { return uint64_t(uint32_t(count)) | uint64_t(uint32_t(holder)) << 32; }
int32_t CountOf(uint64_t word) { return int32_t(uint32_t(word)); }
int32_t HolderOf(uint64_t word) { return int32_t(uint32_t(word >> 32)); }

bool Replace(SplitPoint& sp, uint64_t& seen, uint64_t next) {
  return __atomic_compare_exchange_n(Word(sp), &seen, next, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Counts the holder out (with `onlyHolder` not 0: only while that process
// is the holder) and, when waiters are left, hands the lock over and wakes
// one.
void Release(SplitPoint& sp, int32_t onlyHolder) {
  uint64_t seen = __atomic_load_n(Word(sp), __ATOMIC_RELAXED), next;
  do {
    if (onlyHolder && HolderOf(seen) != onlyHolder) return;
    const int32_t left = CountOf(seen) - 1;
    next = Pack(left, left > 0 ? LockHandOff : 0);
  } while (!Replace(sp, seen, next));
  if (CountOf(next) > 0) platform::SemaphorePost(sp.LockHandles[ProcessIndex]);
}

// A holder named in the word that is a process no longer running is
// counted out, as its own Unlock would have done (once: a second process
// finding the same dead holder finds the word changed).
void TakeOver(SplitPoint& sp) {
  const int32_t holder = __atomic_load_n(&sp.LockHolder, __ATOMIC_ACQUIRE);
  if (holder > 1 && holder <= PoolSlots && ProcessEnded(holder - 1)) Release(sp, holder);
}

void Wait(SplitPoint& sp, int32_t me) {
  PoolCounters& c = Shared->Counters[ProcessIndex];
  const int64_t start = platform::NowUs();
  ++c.LockWaits;
  for (uint64_t seen = __atomic_load_n(Word(sp), __ATOMIC_ACQUIRE);;) {
    if (HolderOf(seen) == LockHandOff) {
      if (Replace(sp, seen, Pack(CountOf(seen), me))) break;
      continue;
    }
    if (!platform::SemaphoreWait(sp.LockHandles[ProcessIndex], WaitSliceMs)) TakeOver(sp);
    seen = __atomic_load_n(Word(sp), __ATOMIC_ACQUIRE);
  }
  c.LockWaitUs += uint64_t(platform::NowUs() - start);
}

}  // namespace

void Lock(SplitPoint& sp) {
  const int32_t me = ProcessIndex + 1;
  uint64_t seen = __atomic_load_n(Word(sp), __ATOMIC_RELAXED);
  while (!Replace(sp, seen, Pack(CountOf(seen) + 1, CountOf(seen) == 0 ? me : HolderOf(seen)))) {
  }
  if (CountOf(seen) > 0) Wait(sp, me);
}

void Unlock(SplitPoint& sp) { Release(sp, 0); }

bool LockLooksFree(const SplitPoint& sp) {
  const int32_t holder = __atomic_load_n(&sp.LockHolder, __ATOMIC_RELAXED);
  return holder == 0 || holder == LockHandOff;
}

void RecordLockHandles() {
  for (int i = 0; i < PoolSlots; ++i)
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
