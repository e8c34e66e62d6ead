// The pool of search processes: the master (index 0, the process the
// interface started) and up to 15 children, copies of the same executable
// started with "child <master pid> <index>". They share the SharedArea and
// the lock semaphores created here, the hash tables and the constant tables.
//
// A child that ends on its own (killed from outside, crashed) is noticed by
// the master, which goes on with the others and starts the whole set of
// children again when no search runs (ReplaceEndedChildren) or at the next
// restart.
#pragma once
#include <cstdint>

#include "smp/shared_area.h"

// Null until PreparePool has mapped the shared objects; without them the
// engine searches in one process.
extern SharedArea* Shared;
extern ProcessSlot* OwnSlot;     // Shared->Slots[ProcessIndex]
extern ProcessSlot* MasterSlot;  // Shared->Slots[0]
extern OptexSemaphores* Optex;

// The size of the pool: search processes, master included (the "Threads"
// option; 1 until PreparePool sets the default).
extern int Threads;
// Clamped value of the last Threads change, applied by RestartPool; 0 = none.
extern int RequestedThreads;
// Logical processors of the machine, set by PreparePool.
extern int ProcessorCount;

// The process-pool steps of the start-up, after the role is known:
// simultaneous multithreading, ProcessorCount and the default Threads, and
// the shared area and the lock semaphores (created by the master, opened by
// a child, which exits when they are missing). Children keep the master's
// priority, and the kernel places them.
void PreparePool();

// Master: header fields for the children, and children 1 .. Threads - 1. A child that cannot be started is reported with
// "Error %d" and left out.
void StartChildren();

// Master, back at the restart point: stops the helpers, ends every child,
// resets the slots and locks and applies RequestedThreads. The children are
// started again by StartChildren.
void RestartPool();

// Master: ends every child at once (terminate signal, kill, reap). Safe in a
// signal handler; the exit hook of the master.
void KillChildren();

// Master, while no search runs: when a child has ended, every child is ended
// and the set started again, so the next search has its full strength. True
// when it did.
bool ReplaceEndedChildren();

// Master: child `index` is no longer running (it is reaped then).
bool ChildGone(int index);

// Master: process `pid` is child `index` from now on (as StartChildren
// records each child it starts).
void RecordChild(int index, int pid);

// Master: some started child is no longer running.
bool AnyChildGone();

// Master, from the search's periodic poll (at most every few ms): the split
// points of children found ended are closed, so that no helper goes on
// with or joins the work of a process nobody reads.
void CloseEndedChildren();

// Any process: process `index` of the pool has ended (the master asks the
// kernel through ChildGone, a child by the process id in the slot). The
// master never counts as ended.
bool ProcessEnded(int index);

// Child: its tables are mapped and in memory, so its first search pays no
// page faults for them.
void MarkChildReady();

// Master ("isready"): waits until every started child is ready or has
// ended, at most ChildReadyLimitMs, so that no search after "readyok"
// waits for a child's start-up.
constexpr int ChildReadyLimitMs = 10000;
void AwaitChildrenReady();

// The master's Busy flag: set for the length of a search so that idle
// helpers look for split points.
void SetSearchBusy(bool busy);

// The default number of search processes on `processors` logical
// processors: all of them up to 16, but only one per core when `smt`.
int DefaultThreads(int processors, bool smt);

// "pool": the counters of every process of the pool.
void PrintPoolCounters();
