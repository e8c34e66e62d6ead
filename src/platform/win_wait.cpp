// Waiting between processes on Windows, with kernel semaphores.
//
// The system has no wait on a word that works across processes, so each
// shared word that is waited on gets a semaphore of its own, named after the
// word's place in its named mapping (see SharedWordName): every process of
// the pool finds the same one, whichever process creates it. Each process
// opens the semaphore of a word when it first uses the word and keeps the
// handle in a private table for its lifetime (or the view's).
//
// A Semaphore's word counts its permits, and below zero the processes
// blocked on it: a post that finds no one blocked is one atomic add, and a
// waiter takes a permit that is there, or spins briefly for one, without a
// system call; only a waiter that has to block, and the post that wakes it,
// use the kernel semaphore. A word of WaitWhileEqual has a semaphore that
// WakeAll fills up to one permit per process of a pool: every blocked
// process wakes, and the permits nobody took make later waits return early,
// which callers allow for (they test their condition again).
#include "platform/win_backend.h"

#include "platform/platform.h"

namespace platform {

namespace {

constexpr int SpinRounds = 64;
constexpr int YieldRounds = 4;
constexpr char SemaphoreKind = 'S';
constexpr char WordKind = 'W';
constexpr LONG MaxPermits = 0x7FFFFFFF;
constexpr LONG WakePermits = MaxPoolProcesses;

// Open addressing over the word's address and kind; entries are only
// removed together, when a view is unmapped. The engine waits on the
// 2048 lock semaphores and two words.
struct WaitObject {
  uintptr_t key;  // address + 1 for a word of WaitWhileEqual; 0: free
  HANDLE handle;
};
constexpr size_t TableSize = 8192;
WaitObject table[TableSize];
size_t entries = 0;
SRWLOCK tableLock = SRWLOCK_INIT;

uintptr_t Key(const void* word, char kind) { return reinterpret_cast<uintptr_t>(word) + (kind == WordKind ? 1 : 0); }

size_t Home(uintptr_t key) {
  uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 40) & (TableSize - 1);
}

void Insert(uintptr_t key, HANDLE handle) {
  size_t i = Home(key);
  while (table[i].key) i = (i + 1) & (TableSize - 1);
  table[i] = WaitObject{key, handle};
  ++entries;
}

// The kernel semaphore of `word`, created (or opened, when another process
// created it first) on first use. A word outside the named mappings gets a
// semaphore of this process only. nullptr when the system refuses or the
// table is full.
HANDLE ObjectFor(const void* word, char kind) {
  const uintptr_t key = Key(word, kind);
  AcquireSRWLockExclusive(&tableLock);
  HANDLE handle = nullptr;
  for (size_t i = Home(key); table[i].key; i = (i + 1) & (TableSize - 1))
    if (table[i].key == key) {
      handle = table[i].handle;
      break;
    }
  if (!handle && entries < TableSize / 2) {
    char name[win::MaxWordName];
    const bool named = win::SharedWordName(word, kind, name, sizeof name);
    handle = CreateSemaphoreA(nullptr, 0, kind == WordKind ? WakePermits : MaxPermits, named ? name : nullptr);
    if (handle) Insert(key, handle);
  }
  ReleaseSRWLockExclusive(&tableLock);
  return handle;
}

int32_t* Count(Semaphore* s) { return reinterpret_cast<int32_t*>(&s->permits); }

// Takes a permit if the count shows one.
bool TakePermit(Semaphore* s) {
  int32_t v = __atomic_load_n(Count(s), __ATOMIC_RELAXED);
  while (v > 0)
    if (__atomic_compare_exchange_n(Count(s), &v, v - 1, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return true;
  return false;
}

DWORD Milliseconds(int timeoutMs) { return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs); }

}  // namespace

namespace win {

void ForgetWaitObjects(const void* base, size_t size) {
  const uintptr_t low = reinterpret_cast<uintptr_t>(base);
  const uintptr_t high = low + size + 1;  // a word key may be address + 1
  AcquireSRWLockExclusive(&tableLock);
  bool removed = false;
  for (WaitObject& o : table)
    if (o.key >= low && o.key < high) {
      CloseHandle(o.handle);
      o = WaitObject{0, nullptr};
      --entries;
      removed = true;
    }
  if (removed) {
    // Put the others back, so that no probe sequence has a hole.
    static WaitObject kept[TableSize];
    size_t count = 0;
    for (WaitObject& o : table)
      if (o.key) {
        kept[count++] = o;
        o = WaitObject{0, nullptr};
      }
    entries = 0;
    for (size_t i = 0; i < count; ++i) Insert(kept[i].key, kept[i].handle);
  }
  ReleaseSRWLockExclusive(&tableLock);
}

}  // namespace win

// No other process may use the semaphore meanwhile: the permits left over
// are taken away, from the count and from the kernel semaphore.
void SemaphoreInit(Semaphore* s) {
  __atomic_store_n(Count(s), 0, __ATOMIC_RELEASE);
  if (HANDLE h = ObjectFor(s, SemaphoreKind))
    while (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
    }
}

void SemaphorePost(Semaphore* s) {
  if (__atomic_fetch_add(Count(s), 1, __ATOMIC_RELEASE) >= 0) return;
  // A waiter is blocked (or about to block) in the kernel.
  HANDLE h = ObjectFor(s, SemaphoreKind);
  while (!h) {
    SleepMs(1);
    h = ObjectFor(s, SemaphoreKind);
  }
  ReleaseSemaphore(h, 1, nullptr);
}

bool SemaphoreWait(Semaphore* s, int timeoutMs) {
  for (int i = 0; i < SpinRounds; ++i) {
    if (TakePermit(s)) return true;
    SpinPause();
  }
  for (int i = 0; i < YieldRounds; ++i) {
    if (TakePermit(s)) return true;
    SwitchToThread();
  }
  HANDLE h = ObjectFor(s, SemaphoreKind);
  if (!h) {  // no kernel semaphore to be had: poll the count
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      if (TakePermit(s)) return true;
      if (timeoutMs >= 0 && NowMs() >= deadline) return false;
      SleepMs(1);
    }
  }
  // Counted as blocked from here on; a count that was positive had a
  // permit for us after all.
  if (__atomic_fetch_sub(Count(s), 1, __ATOMIC_ACQUIRE) > 0) return true;
  if (WaitForSingleObject(h, Milliseconds(timeoutMs)) == WAIT_OBJECT_0) return true;
  // Timed out: stop counting as blocked, unless a post saw us meanwhile
  // and has released (or is releasing) the kernel semaphore for us.
  int32_t v = __atomic_load_n(Count(s), __ATOMIC_RELAXED);
  while (v < 0)
    if (__atomic_compare_exchange_n(Count(s), &v, v + 1, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) return false;
  WaitForSingleObject(h, INFINITE);
  return true;
}

void WaitWhileEqual(uint32_t* word, uint32_t value, int timeoutMs) {
  if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != value) return;
  HANDLE h = ObjectFor(word, WordKind);
  if (!h) {
    SleepMs(timeoutMs < 0 || timeoutMs > 1 ? 1 : timeoutMs);
    return;
  }
  WaitForSingleObject(h, Milliseconds(timeoutMs));
}

// One permit per process that may wait; when some are still there, the
// semaphore is topped up one at a time until it is full.
void WakeAll(uint32_t* word) {
  HANDLE h = ObjectFor(word, WordKind);
  if (!h || ReleaseSemaphore(h, WakePermits, nullptr)) return;
  for (LONG i = 0; i < WakePermits && ReleaseSemaphore(h, 1, nullptr); ++i) {
  }
}

// Permits nobody takes make later waits return early, as with WakeAll.
void Wake(uint32_t* word, int count) {
  HANDLE h = ObjectFor(word, WordKind);
  if (!h || count <= 0) return;
  for (LONG i = 0; i < count && i < WakePermits && ReleaseSemaphore(h, 1, nullptr); ++i) {
  }
}

void YieldProcessor() { SwitchToThread(); }

void SleepMs(int ms) { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

}  // namespace platform
