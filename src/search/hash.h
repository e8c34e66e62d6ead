// Transposition-table age and prefetch hooks used by set-up and make/unmake.
// The tables themselves come with the search.
#pragma once
#include <cstdint>

// Age stamp of hash entries; lower dates are older.
extern int HashDate;

// Every position set-up ages the tables; past 0x8000 the date restarts at 2
// and every stored entry is re-dated to 1.
void AdvanceHashDateForSetUp();

// Bucket base and index mask of the transposition table (null and 0 until
// the table is allocated; a prefetch of such an address is harmless).
extern char* HashBuckets;
extern uint64_t HashBucketMask;
constexpr int HashBucketBytes = 64;

inline void PrefetchHashBucket(uint64_t key) {
  __builtin_prefetch(HashBuckets + (key & HashBucketMask) * HashBucketBytes);
}
