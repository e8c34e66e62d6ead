// The transposition table (separate lower and upper bounds with their own
// depths, and a best move) and the PV hash (exact values of finished PV
// nodes and their singular-test results). Both live in named shared memory
// so every search process reads and writes the same entries, without locks:
// entries may be torn, and moves taken from them are validated before use.
#pragma once
#include <cstdint>

#include "board/state.h"
#include "search/search.h"

struct HashEntry {
  uint32_t KeyLow;     // low half of the position key
  uint16_t Date;       // HashDate of the last store or search probe
  uint16_t EntryMove;  // best or refutation move; 0 = none
  int16_t Low;         // lower bound
  int16_t High;        // upper bound
  uint16_t Spare;
  uint8_t LowDepth;   // 0 = no lower bound
  uint8_t HighDepth;  // 0 = no upper bound
};
static_assert(sizeof(HashEntry) == 16);

struct PvHashEntry {
  uint32_t KeyLow;
  uint16_t Date;
  uint16_t EntryMove;
  int16_t PvValue;
  int16_t SingularValue;  // upper bound on every other move when the best was singular
  uint8_t PvDepth;
  uint8_t SingularDepth;  // 0 = no singular result
  uint16_t Spare;
};
static_assert(sizeof(PvHashEntry) == 16);

// The depth of a result that holds however deep one searches (a
// stalemate): the largest a depth byte holds that reads as a non-negative
// signed byte, which the PV hash takes as a replaceable entry.
constexpr int ExactDepth = 127;

constexpr int HashBucketEntries = 4;
// 16 MB. The fuzz build takes 64 KB: the table is cleared at every new
// game, and clearing 16 MB would cost more than the rest of a fuzz input.
#ifdef TARQ_SMALL_PV_HASH
constexpr uint32_t PvHashEntries = 1u << 12;
#else
constexpr uint32_t PvHashEntries = 1u << 20;
#endif
constexpr uint32_t PvHashMask = PvHashEntries - HashBucketEntries;

extern HashEntry* HashTable;
extern PvHashEntry* PvHashTable;
extern uint32_t HashMask;  // HashEntries - 4; 0 before allocation
extern int HashDate;       // age stamp; lower dates are older
// The "Hash" option: entries of the transposition table the next
// allocation asks for (the size in use, once allocated).
extern int HashEntries;

// Entries for a "Hash" value in megabytes: clamped to 1..1024, rounded down
// to a power of two, 65536 entries per megabyte.
int HashEntriesForMegabytes(int mb);

// Creates (master) or opens (child) and maps both tables for HashEntries
// entries; re-allocation replaces only the transposition table. Returns
// false when a table cannot be obtained. A master whose pool will have no
// helper processes (shared false) keeps the transposition table in private
// memory, which the system backs with huge pages more readily; the PV hash
// is always named.
bool AllocateHash(bool master, int masterPid, int entries, bool largePages, bool shared = true);

// Master: moves the transposition table with its contents into the named
// mapping the helper processes open (shared), or back into private memory,
// when it is not there already. False when the named mapping cannot be
// created; the table then stays where it was.
bool PlaceHash(bool shared, bool largePages);

// The transposition table is the named mapping.
bool HashShared();

// Dates an entry for this search. The tables are shared by every search
// process: storing an unchanged date would still take the entry's cache
// line away from the other processes' caches.
template <typename Entry> inline void DateEntry(Entry* e) {
  if (e->Date != uint16_t(HashDate)) e->Date = uint16_t(HashDate);
}

// HashDate = 1 and both tables zero-filled (master only).
void ClearHash();

// Every position set-up ages the tables; past 0x8000 the date restarts at 2
// and every entry of both tables is re-dated to 1.
void AdvanceHashDateForSetUp();

// Each search ages the tables once more (no wrap test here).
void AdvanceHashDateForSearch();

// Permille of the transposition table in use by the current search: of the
// first 1000 entries, those holding a bound dated by this search.
int HashFull();

inline HashEntry* HashBucket(uint64_t key) { return HashTable + (uint32_t(key >> 32) & HashMask); }
inline PvHashEntry* PvHashBucket(uint64_t key) { return PvHashTable + (uint32_t(key >> 32) & PvHashMask); }
inline void PrefetchHashBucket(uint64_t key) { __builtin_prefetch(HashBucket(key)); }

// Mate scores count plies from the root of the search (search.h); the
// tables keep them counted from the position they belong to, so that a
// probe from another ply, or from the root of a later search, reads the
// distance from its own root. A bound beyond the nearest mate possible at
// the entry's position is kept as that mate.
inline int ValueToTable(int v, int ply) {
  if (v > MateScoreLimit) return v + ply < MateValue ? v + ply : MateValue;
  if (v < -MateScoreLimit) return v - ply > -MateValue ? v - ply : -MateValue;
  return v;
}
inline int ValueFromTable(int v, int ply) { return v > MateScoreLimit ? v - ply : v < -MateScoreLimit ? v + ply : v; }

// Stores for the position at Current; depths in half plies (at most 127);
// values as the searches return them (converted with the ply of Current).
void StoreUpper(int value, int depth);
void StoreLower(uint32_t move, int value, int depth);
void StorePv(uint32_t move, int value, int depth, int singularValue, int singularDepth);
// A stalemate in the PV hash: no move, value 0, depth 127.
void StorePvStalemate();
