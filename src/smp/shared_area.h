// The memory every process of one engine shares: the named mapping
// "TARQ_SHARED_<master pid>", created by the master and opened by each
// child. Its records are a format between processes of the same build, so
// the field order is fixed and the layout is checked below for the 64-bit
// and the 32-bit build.
//
// A slot per process (its index is the process index) holds the process's
// Busy flag, its signal bits and the split points of its nodes, one per ply.
// Children join the split points of any other process, the master's and
// those that children open while they help.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "smp/position_copy.h"

constexpr int PoolSlots = platform::MaxPoolProcesses;  // a slot per process
constexpr int SplitPointsPerSlot = 128;
constexpr int SplitMoveCapacity = 256;

// Bits of ProcessSlot::Signals.
constexpr int32_t SignalStop = 2;       // stop the work you took from a split point
constexpr int32_t SignalRefuted = 4;    // a helper refuted one of your split points
constexpr int32_t SignalTerminate = 8;  // end the process

// Bits of SplitMove::Status.
constexpr uint8_t MoveTaken = 2;
constexpr uint8_t MoveDone = 4;
// Its taker was told to stop: the split point closed, or the owner took the
// move back to search it itself.
constexpr uint8_t MoveStopped = 8;

struct SplitMove {
  int32_t Result;  // value of the move's search, valid when done
  uint16_t EntryMove;
  uint8_t SearchDepth;  // after any late-move reduction
  uint8_t FullDepth;    // without reduction
  uint8_t Extension;    // half plies, 0..2
  uint8_t Taker;        // index of the process that took it
  uint8_t Status;       // MoveTaken, MoveDone
};
static_assert(sizeof(SplitMove) == 12);

// Who may touch a split point's fields, and how:
// - Under its lock, read and written by the owner and by helpers: Active,
//   Finished, MoveCount, CurrentIndex, Alpha, HelperMove, Refuted,
//   HelperMask and the entries' Status, Taker and Result. (Helpers also
//   read Active, Finished, MoveCount, CurrentIndex, HelperMask and Status
//   without it, as hints for choosing; the join checks them again under
//   it.)
// - Written only by the owner, while it opens the split point under the
//   lock and before Active is set: PvNode, Depth, Beta, SingularExt,
//   SearchId and the entries' EntryMove, SearchDepth, FullDepth and
//   Extension. Helpers read them under the lock (Depth and SingularExt as
//   hints without it).
// - Copy: written by the owner at the opening, after Generation has been
//   bumped; a helper reads it without the lock and keeps what it read only
//   when Generation is unchanged afterwards (the generation check).
//   Generation itself is changed and read with atomic operations.
// - LockCount and LockHolder: one word, changed only by compare-and-swap
//   (smp/optex.h). LockHandles: each process writes only its own entry.
// When a child has ended, the master closes its split points in its stead,
// under their locks (CloseSplitPointsOf). The slot's Joinable bits are set
// and cleared with atomic OR and AND, by the owner (or the master, for an
// ended child), and read by helpers as hints.
struct SplitPoint {
  int32_t Active;  // helpers may join
  int32_t PvNode;  // opened by the PV search
  int32_t MoveCount;
  int32_t CurrentIndex;  // the entry the owner is at in its first pass
  SplitMove Entries[SplitMoveCapacity];
  int32_t Depth;
  int32_t Alpha;  // scout nodes: beta - 1
  int32_t Beta;
  int32_t SingularExt;  // the hash move's singular extension (scout nodes)
  int32_t HelperMask;   // bit i: process i joined
  int32_t Finished;     // the node is done with the split point
  // Set with a helper's fail-high. A helper that only raised Alpha at a PV
  // split point also sets HelperMove; only this mark says "refuted".
  int32_t Refuted;
  // The move with which a helper last raised Alpha (at a PV split point the
  // owner's raises set it too).
  int32_t HelperMove;
  PositionCopy Copy;  // the node's position, for the helpers
  // The split point's lock (smp/optex.h): one 64-bit word, changed whole.
  int32_t LockCount;   // holder and waiters
  int32_t LockHolder;  // index + 1 of the holder; 0 = none; -1 = handed to a waiter
  // Each process's own pointer to the semaphore its waiters sleep on; a
  // process writes only its own entry.
  platform::Semaphore* LockHandles[PoolSlots];
  // Bumped by every opening: a helper that copied the position outside the
  // lock keeps the copy only when no opening came in between.
  uint32_t Generation;
  // The search the opener's nodes count in (NodeSearchId); a helper that
  // joins counts its nodes there too.
  uint32_t SearchId;
};

struct ProcessSlot {
  int32_t Busy;  // working on a search (the master) or a joined move (a child)
  int32_t Signals;
  // Used in the master's slot only: bumped whenever a split point becomes
  // joinable, and the number of idle helpers blocked waiting for that.
  uint32_t WorkSeq;
  uint32_t Sleepers;
  int32_t Pid;     // the process's id, for the liveness checks of the others
  uint32_t Ready;  // a child's tables are in memory: it only waits for work now
  // Bit p: split point p is open to helpers. Helpers scan these words
  // instead of the split points themselves, which lie 21 KB apart.
  uint64_t Joinable[2];
  SplitPoint Splits[SplitPointsPerSlot];
};

// What each process counts for the "pool" report. Written by its process
// only; each on cache lines of its own.
struct alignas(64) PoolCounters {
  uint64_t Splits;       // split points opened
  uint64_t Joins;        // moves taken from other processes' split points
  uint64_t Refutations;  // fail-highs of joined moves
  uint64_t Stopped;      // joined searches abandoned on a stop signal
  uint64_t LockWaits;    // lock acquisitions that had to wait
  uint64_t LockWaitUs;   // time spent in those waits
  uint64_t IdleUs;       // a helper's time without work while the master searched
  // Why a helper found no work: looks at the other processes' split points
  // that found none active, that found active ones with every free entry
  // taken, and joins given up because the split point's lock was held.
  uint64_t NoneActive;
  uint64_t AllTaken;
  uint64_t LockBusy;
  // Nodes of joined searches: finished, and abandoned on a stop signal.
  uint64_t JoinedNodes;
  uint64_t StoppedNodes;
  uint64_t TbHits;  // tablebase probes that found a value
};
static_assert(sizeof(PoolCounters) == 128);

struct SharedArea {
  uint64_t TotalNodes;        // nodes of all processes, added with atomic adds
  int32_t SharedHashEntries;  // the master's HashEntries
  int32_t SharedThreads;      // number of search processes
  ProcessSlot Slots[PoolSlots];
  PoolCounters Counters[PoolSlots];
  // The tablebase options, for the children to open the same tables.
  int32_t SharedProbeDepth, SharedProbeLimit, SharedRule50, SharedTbSpare;
  char SharedSyzygyPath[65536];
};

// The order of the fields, and the sizes the two builds give them. Linux
// i386 aligns 64-bit integers to 4 inside records, so the 32-bit build packs
// tighter around them; pointers take 8 or 4 bytes.
static_assert(offsetof(SplitPoint, Entries) == 16);
static_assert(offsetof(SplitPoint, Depth) == 3088);
static_assert(offsetof(SplitPoint, Finished) == 3108);
static_assert(offsetof(SplitPoint, Refuted) == 3112);
static_assert(offsetof(SplitPoint, HelperMove) == 3116);
static_assert(offsetof(SplitPoint, Copy) == 3120);
static_assert(offsetof(ProcessSlot, Splits) == 40);
static_assert(offsetof(SharedArea, Slots) == 16);
#if defined(__x86_64__)
static_assert(sizeof(PlyState) == 1584 && sizeof(PositionCopy) == 18200);
static_assert(offsetof(SplitPoint, LockCount) == 21320);
static_assert(offsetof(SplitPoint, LockHandles) == 21328);
static_assert(sizeof(SplitPoint) == 21464);
static_assert(sizeof(ProcessSlot) == 2747432);
static_assert(sizeof(SharedArea) == 44026624);
#elif defined(__i386__) && defined(_WIN32)
// Win32 aligns 64-bit integers to 8 inside records, like the 64-bit build.
static_assert(sizeof(PlyState) == 1576 && sizeof(PositionCopy) == 18192);
static_assert(offsetof(SplitPoint, LockCount) == 21312);
static_assert(offsetof(SplitPoint, LockHandles) == 21320);
static_assert(sizeof(SplitPoint) == 21392);
static_assert(sizeof(ProcessSlot) == 2738216);
static_assert(sizeof(SharedArea) == 43879168);
#elif defined(__i386__)
static_assert(sizeof(PlyState) == 1572 && sizeof(PositionCopy) == 18184);
static_assert(offsetof(SplitPoint, LockCount) == 21304);
static_assert(offsetof(SplitPoint, LockHandles) == 21312);
static_assert(sizeof(SplitPoint) == 21384);
static_assert(sizeof(ProcessSlot) == 2737192);
static_assert(sizeof(SharedArea) == 43862784);
#endif

// The lock semaphores, in their own mapping "TARQ_OPTEX_<master pid>": one
// per split point of every slot, each on its own cache line.
struct OptexSemaphores {
  struct alignas(64) Line {
    platform::Semaphore Semaphore;
  } Lines[PoolSlots][SplitPointsPerSlot];
};
static_assert(sizeof(OptexSemaphores) == PoolSlots * SplitPointsPerSlot * 64);
