// Waiting between processes on words in shared memory, with futexes: a
// short spin, a few yields, then a block in the kernel. The futexes are not
// private to the process, since the words are shared between processes.
#include "platform/platform.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int SpinRounds = 64;
constexpr int YieldRounds = 4;

long Futex(uint32_t* word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

// Blocks while *word == value, at most ms milliseconds (< 0: no limit).
void Block(uint32_t* word, uint32_t value, int64_t ms) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  Futex(word, FUTEX_WAIT, value, ms < 0 ? nullptr : &ts);
}

bool TakePermit(Semaphore* s) {
  uint32_t v = __atomic_load_n(&s->permits, __ATOMIC_RELAXED);
  while (v > 0)
    if (__atomic_compare_exchange_n(&s->permits, &v, v - 1, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return true;
  return false;
}

}  // namespace

void SemaphoreInit(Semaphore* s) {
  __atomic_store_n(&s->permits, 0u, __ATOMIC_RELEASE);
  __atomic_store_n(&s->sleepers, 0u, __ATOMIC_RELEASE);
}

void SemaphorePost(Semaphore* s) {
  __atomic_fetch_add(&s->permits, 1u, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&s->sleepers, __ATOMIC_SEQ_CST)) Futex(&s->permits, FUTEX_WAKE, 1, nullptr);
}

bool SemaphoreWait(Semaphore* s, int timeoutMs) {
  for (int i = 0; i < SpinRounds; ++i) {
    if (TakePermit(s)) return true;
    SpinPause();
  }
  for (int i = 0; i < YieldRounds; ++i) {
    if (TakePermit(s)) return true;
    sched_yield();
  }
  const int64_t deadline = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
  for (;;) {
    if (TakePermit(s)) return true;
    int64_t left = -1;
    if (timeoutMs >= 0) {
      left = deadline - NowMs();
      if (left <= 0) return false;
    }
    // Counted as a sleeper before the last look at the permits: a post
    // either leaves a permit that look finds, or sees the sleeper.
    __atomic_fetch_add(&s->sleepers, 1u, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&s->permits, __ATOMIC_SEQ_CST) == 0) Block(&s->permits, 0, left);
    __atomic_fetch_sub(&s->sleepers, 1u, __ATOMIC_SEQ_CST);
  }
}

void WaitWhileEqual(uint32_t* word, uint32_t value, int timeoutMs) {
  if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != value) return;
  Block(word, value, timeoutMs);
}

void WakeAll(uint32_t* word) { Futex(word, FUTEX_WAKE, INT_MAX, nullptr); }

void Wake(uint32_t* word, int count) {
  if (count > 0) Futex(word, FUTEX_WAKE, static_cast<uint32_t>(count), nullptr);
}

void YieldProcessor() { sched_yield(); }

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
