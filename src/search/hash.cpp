#include "search/hash.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "search/frontend.h"

HashEntry* HashTable;
PvHashEntry* PvHashTable;
uint32_t HashMask;
int HashDate = 1;
int HashEntries = 4194304;

namespace {

uint32_t AllocatedEntries;  // entries of the mapped transposition table
// Freshly created mappings are zero; clearing them again would only touch
// every page. Set at creation, ended by the first search and by any store
// (an EPD run stores without being a search).
bool TableFresh, PvTableFresh;
bool TablePrivate;  // the master's private memory instead of the named mapping
char HashName[64];

size_t TableBytes() { return size_t(AllocatedEntries) * sizeof(HashEntry); }

void* CreateNamedTable(size_t bytes, bool largePages) {
  bool granted = false;
  void* view = platform::CreateLargeSharedMapping(HashName, bytes, largePages, &granted);
  if (granted) ReportNote("Large page hash");
  return view;
}

void ReleaseTable(bool master) {
  if (TablePrivate) {
    platform::ReleasePrivateMapping(HashTable, TableBytes());
  } else {
    platform::UnmapLargeShared(HashTable, TableBytes());
    if (master) platform::UnlinkShared(HashName);
  }
}

// The entry matching the key's low half, or the one to replace: the smallest
// max(depths) + 8 * date, the first on ties (empty entries go first).
template <typename Entry, typename Score> Entry* Scan(Entry* bucket, uint32_t keyLow, bool& match, Score score) {
  // Most stores find no entry of their own: the keys first, then the scores.
  for (int i = 0; i < HashBucketEntries; ++i)
    if (bucket[i].KeyLow == keyLow) {
      match = true;
      return bucket + i;
    }
  match = false;
  Entry* victim = bucket;
  int best = score(*bucket) + 8 * bucket->Date;
  for (int i = 1; i < HashBucketEntries; ++i) {
    const int s = score(bucket[i]) + 8 * bucket[i].Date;
    if (s < best) best = s, victim = bucket + i;
  }
  return victim;
}

int DepthScore(const HashEntry& e) { return e.LowDepth > e.HighDepth ? e.LowDepth : e.HighDepth; }
int PvDepthScore(const PvHashEntry& e) { return e.PvDepth; }

}  // namespace

int HashEntriesForMegabytes(int mb) {
  if (mb < 1) mb = 1;
  if (mb > 1024) mb = 1024;
  int p = 1;
  while (p * 2 <= mb) p *= 2;
  return p * 65536;
}

bool AllocateHash(bool master, int masterPid, int entries, bool largePages, bool shared) {
  const size_t bytes = size_t(entries) * sizeof(HashEntry);
  if (HashTable) {
    ReleaseTable(master);
    HashTable = nullptr;
    HashMask = 0;
  }
  std::snprintf(HashName, sizeof HashName, "TARQ_HASH_%d", masterPid);
  void* view = nullptr;
  TablePrivate = false;
  if (!master) {
    view = platform::OpenLargeSharedMapping(HashName, bytes, largePages);
  } else if (!shared && (view = platform::CreatePrivateMapping(bytes, largePages))) {
    TablePrivate = true;
  } else {
    view = CreateNamedTable(bytes, largePages);
  }
  if (!view) return false;
  platform::PrefaultPages(view, bytes);
  HashTable = static_cast<HashEntry*>(view);
  TableFresh = master;
  AllocatedEntries = uint32_t(entries);
  HashMask = uint32_t(entries) - HashBucketEntries;
  if (!PvHashTable) {
    char name[64];
    std::snprintf(name, sizeof name, "TARQ_PV_HASH_%d", masterPid);
    const size_t pvBytes = size_t(PvHashEntries) * sizeof(PvHashEntry);
    void* pv = master ? platform::CreateSharedMapping(name, pvBytes) : platform::OpenSharedMapping(name, pvBytes);
    if (!pv) return false;
    platform::PrefaultPages(pv, pvBytes);
    PvHashTable = static_cast<PvHashEntry*>(pv);
    PvTableFresh = master;
  }
  return true;
}

bool PlaceHash(bool shared, bool largePages) {
  if (!HashTable || TablePrivate != shared) return true;
  void* view =
      shared ? CreateNamedTable(TableBytes(), largePages) : platform::CreatePrivateMapping(TableBytes(), largePages);
  // Without private memory the named table serves one process as well.
  if (!view) return !shared;
  // A fresh table is all zero, as the new memory is: nothing to copy, but
  // its pages are brought in all the same.
  if (TableFresh) platform::PrefaultPages(view, TableBytes());
  else std::memcpy(view, HashTable, TableBytes());
  ReleaseTable(true);
  HashTable = static_cast<HashEntry*>(view);
  TablePrivate = !shared;
  return true;
}

bool HashShared() { return HashTable && !TablePrivate; }

void ClearHash() {
  HashDate = 1;
  if (HashTable && !TableFresh) std::memset(HashTable, 0, size_t(AllocatedEntries) * sizeof(HashEntry));
  if (PvHashTable && !PvTableFresh) std::memset(PvHashTable, 0, size_t(PvHashEntries) * sizeof(PvHashEntry));
}

void AdvanceHashDateForSearch() {
  ++HashDate;
  TableFresh = PvTableFresh = false;
}

void AdvanceHashDateForSetUp() {
  if (++HashDate <= 0x8000) return;
  HashDate = 2;
  TableFresh = PvTableFresh = false;  // every entry is written below
  if (HashTable)
    for (uint32_t i = 0; i < AllocatedEntries; ++i) HashTable[i].Date = 1;
  if (PvHashTable)
    for (uint32_t i = 0; i < PvHashEntries; ++i) PvHashTable[i].Date = 1;
}

int HashFull() {
  if (!HashTable) return 0;
  const uint32_t sample = AllocatedEntries < 1000 ? AllocatedEntries : 1000;
  int used = 0;
  for (uint32_t i = 0; i < sample; ++i) {
    const HashEntry& e = HashTable[i];
    used += e.Date == uint16_t(HashDate) && (e.LowDepth || e.HighDepth);
  }
  return sample ? int(used * 1000 / int(sample)) : 0;
}

void StoreUpper(int value, int depth) {
  TableFresh = false;
  value = ValueToTable(value, CurrentPly());
  const uint64_t key = Current->Key;
  bool match;
  HashEntry* e = Scan(HashBucket(key), uint32_t(key), match, DepthScore);
  if (match) {
    DateEntry(e);
    if (depth < e->HighDepth) return;
    e->HighDepth = uint8_t(depth);
    e->High = int16_t(value);
    if (e->LowDepth <= depth && e->Low > value) e->Low = int16_t(value);
    return;
  }
  *e = HashEntry{uint32_t(key), uint16_t(HashDate), 0, 0, int16_t(value), 0, 0, uint8_t(depth)};
}

void StoreLower(uint32_t move, int value, int depth) {
  TableFresh = false;
  value = ValueToTable(value, CurrentPly());
  const uint64_t key = Current->Key;
  bool match;
  HashEntry* e = Scan(HashBucket(key), uint32_t(key), match, DepthScore);
  if (match) {
    DateEntry(e);
    if (!e->EntryMove) e->EntryMove = uint16_t(move);
    if (depth < e->LowDepth) return;
    e->LowDepth = uint8_t(depth);
    e->Low = int16_t(value);
    e->EntryMove = uint16_t(move);
    if (e->HighDepth <= depth && e->High < value) e->High = int16_t(value);
    return;
  }
  *e = HashEntry{uint32_t(key), uint16_t(HashDate), uint16_t(move), int16_t(value), 0, 0, uint8_t(depth), 0};
}

void StorePv(uint32_t move, int value, int depth, int singularValue, int singularDepth) {
  PvTableFresh = false;
  value = ValueToTable(value, CurrentPly());
  singularValue = ValueToTable(singularValue, CurrentPly());
  const uint64_t key = Current->Key;
  bool match;
  PvHashEntry* e = Scan(PvHashBucket(key), uint32_t(key), match, PvDepthScore);
  if (match) {
    DateEntry(e);
    if (depth < e->PvDepth) return;
    e->PvValue = int16_t(value);
    e->PvDepth = uint8_t(depth);
    e->EntryMove = uint16_t(move);
    if (singularDepth) {
      e->SingularValue = int16_t(singularValue);
      e->SingularDepth = uint8_t(singularDepth);
    }
    return;
  }
  *e = PvHashEntry{uint32_t(key),          uint16_t(HashDate), uint16_t(move),         int16_t(value),
                   int16_t(singularValue), uint8_t(depth),     uint8_t(singularDepth), 0};
}

void StorePvStalemate() {
  PvTableFresh = false;
  const uint64_t key = Current->Key;
  bool match;
  PvHashEntry* e = Scan(PvHashBucket(key), uint32_t(key), match, PvDepthScore);
  // A matching entry is overwritten only when its depth, read as a signed
  // byte, is not negative; a replaced entry keeps nothing of its old
  // position.
  if (match && int8_t(e->PvDepth) < 0) return;
  if (!match) *e = PvHashEntry{};
  e->KeyLow = uint32_t(key);
  e->Date = uint16_t(HashDate);
  e->EntryMove = 0;
  e->PvValue = 0;
  e->PvDepth = ExactDepth;
}
