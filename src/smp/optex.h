// The lock of a split point: a counter and a semaphore. Lock adds 1 to the
// counter and waits on the semaphore only when the lock was held; Unlock
// subtracts 1 and posts one permit only when a waiter is left. A free lock
// has counter 0 and no permit pending.
//
// The holder writes its index into LockHolder. A master that waits long for
// a lock whose holder is a child that has ended takes the lock over, so a
// killed child never blocks the search. A child waiting behind such a lock
// is let in when the master, which sooner or later needs every lock of its
// split points, has taken it over and releases it.
#pragma once

#include "smp/shared_area.h"

void Lock(SplitPoint& sp);
void Unlock(SplitPoint& sp);

// Every lock free, every semaphore without permit, and this process's
// semaphore pointers recorded again. No other process may use the locks
// meanwhile.
void ResetLocks();

// Writes this process's semaphore pointers into the split points whose
// locks it takes: the master's and its own.
void RecordLockHandles();
