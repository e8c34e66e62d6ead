// The lock of a split point: a counter and a holder, changed together in one
// 64-bit word, and a semaphore to sleep on. Lock counts itself in and, when
// the count was 0, names itself holder in the same atomic step; otherwise it
// waits. Unlock counts itself out and, when a waiter is left, hands the lock
// over (holder LockHandOff) and posts one permit to wake a sleeper. The
// waiter that claims the hand-off (a compare-and-swap of the word) is the
// next holder; a permit only wakes, it grants nothing. A free lock has
// counter 0 and holder 0.
//
// So the word always names the process that holds the lock, and a process
// that waits long for a lock whose named holder has ended counts that holder
// out for it and goes on waiting like any other: the lock stays exclusive
// and its counter exact, and nobody waits forever on a dead process.
#pragma once

#include "smp/shared_area.h"

// LockHolder of a lock released to its waiters and not claimed yet.
constexpr int32_t LockHandOff = -1;

void Lock(SplitPoint& sp);
void Unlock(SplitPoint& sp);

// No process holds the lock at this moment (a hint: read without it).
bool LockLooksFree(const SplitPoint& sp);

// Every lock free, every semaphore without permit, and this process's
// semaphore pointers recorded again. No other process may use the locks
// meanwhile.
void ResetLocks();

// Writes this process's semaphore pointers into every split point.
void RecordLockHandles();
