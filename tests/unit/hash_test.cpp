// Transposition table and PV hash: sizes, bucket replacement, store rules
// and the aging date.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "board/position.h"
#include "board/state.h"
#include "platform/platform.h"
#include "search/hash.h"
#include "search/node.h"
#include "test_setup.h"

namespace {

class HashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineForTests();
    if (!HashTable) {
      ASSERT_TRUE(AllocateHash(true, MasterPid, 65536, false));
    }
    SETUP_OR_FAIL(StartFen);
    ClearHash();
    AdvanceHashDateForSearch();  // the tables are in use from here on
    ClearHash();
  }
  // Fills the bucket of the current key with four foreign entries.
  HashEntry* FillBucket(const int (&depths)[4], const int (&dates)[4]) {
    HashEntry* b = HashBucket(Current->Key);
    for (int i = 0; i < 4; ++i) {
      b[i] = HashEntry{uint32_t(Current->Key) ^ uint32_t(i + 1), uint16_t(dates[i]), 0, 0, 0, 0, uint8_t(depths[i]), 0};
    }
    return b;
  }
};

TEST_F(HashTest, SizesFromMegabytes) {
  const int cases[][2] = {{1, 65536}, {2, 131072}, {3, 131072},      {1000, 33554432}, {1024, 67108864},
                          {0, 65536}, {-5, 65536}, {5000, 67108864}, {64, 4194304},    {100, 4194304}};
  for (const auto& c : cases) EXPECT_EQ(HashEntriesForMegabytes(c[0]), c[1]) << c[0];
}

TEST_F(HashTest, ReplacementTakesTheSmallestDepthPlusEightDates) {
  HashDate = 5;
  {
    HashEntry* b = FillBucket({10, 3, 20, 3}, {4, 4, 3, 4});
    // scores 42, 35, 44, 35: the first of the two 35s goes
    StoreUpper(-7, 6);
    EXPECT_EQ(b[1].KeyLow, uint32_t(Current->Key));
    EXPECT_EQ(b[1].High, -7);
    EXPECT_EQ(b[1].HighDepth, 6);
    EXPECT_EQ(b[1].LowDepth, 0);
    EXPECT_EQ(b[1].Date, 5);
    EXPECT_EQ(b[3].KeyLow, uint32_t(Current->Key) ^ 4u);
  }
  {
    // An entry one date older survives only when more than 8 deeper.
    HashEntry* b = FillBucket({30, 21, 40, 40}, {5, 4, 5, 5});
    StoreLower(0x1234, 50, 4);
    EXPECT_EQ(b[1].KeyLow, uint32_t(Current->Key));
    EXPECT_EQ(b[1].EntryMove, 0x1234);
    EXPECT_EQ(b[1].Low, 50);
    EXPECT_EQ(b[1].LowDepth, 4);
  }
}

TEST_F(HashTest, StoreRulesOnAMatchingEntry) {
  StoreLower(0, 100, 8);  // creates the entry with no move
  HashEntry* e = HashBucket(Current->Key);
  ASSERT_EQ(e->KeyLow, uint32_t(Current->Key));
  StoreLower(0x0ABC, 200, 6);  // shallower: Low stays, the empty move is filled
  EXPECT_EQ(e->Low, 100);
  EXPECT_EQ(e->LowDepth, 8);
  EXPECT_EQ(e->EntryMove, 0x0ABC);
  StoreUpper(90, 8);  // LowDepth 8 <= 8 and Low 100 > 90: Low is pulled down
  EXPECT_EQ(e->High, 90);
  EXPECT_EQ(e->Low, 90);
  StoreLower(0x0DEF, 95, 10);  // deeper lower bound above High lifts High
  EXPECT_EQ(e->Low, 95);
  EXPECT_EQ(e->EntryMove, 0x0DEF);
  EXPECT_EQ(e->High, 95);
  StoreUpper(50, 9);  // LowDepth 10 > 9: Low stays
  EXPECT_EQ(e->High, 50);
  EXPECT_EQ(e->Low, 95);
  StoreUpper(40, 3);  // shallower than HighDepth 9: nothing changes
  EXPECT_EQ(e->High, 50);
}

TEST_F(HashTest, PvStoreKeepsSingularResultWithoutANewOne) {
  StorePv(0x0111, 30, 12, 25, 10);
  PvHashEntry* e = PvHashBucket(Current->Key);
  ASSERT_EQ(e->KeyLow, uint32_t(Current->Key));
  StorePv(0x0222, 40, 14, 0, 0);
  EXPECT_EQ(e->PvValue, 40);
  EXPECT_EQ(e->EntryMove, 0x0222);
  EXPECT_EQ(e->SingularValue, 25);
  EXPECT_EQ(e->SingularDepth, 10);
  StorePv(0x0333, 50, 13, 0, 0);  // shallower: ignored
  EXPECT_EQ(e->PvValue, 40);
}

TEST_F(HashTest, PvStalemateEntryReplacesAForeignOneWhole) {
  PvHashEntry* b = PvHashBucket(Current->Key);
  for (int i = 0; i < 4; ++i)
    b[i] = PvHashEntry{uint32_t(Current->Key) ^ uint32_t(i + 1), uint16_t(HashDate), 0x0123, 77, 66, 20, 18, 0};
  b[2].PvDepth = 3;  // the cheapest to replace
  StorePvStalemate();
  EXPECT_EQ(b[2].KeyLow, uint32_t(Current->Key));
  EXPECT_EQ(b[2].PvDepth, 127);
  EXPECT_EQ(b[2].EntryMove, 0);
  EXPECT_EQ(b[2].PvValue, 0);
  EXPECT_EQ(b[2].SingularValue, 0);
  EXPECT_EQ(b[2].SingularDepth, 0);
}

TEST_F(HashTest, SetUpPastTheLastDateRedatesEverything) {
  StoreUpper(1, 2);
  StorePv(0x0111, 30, 12, 0, 0);
  HashDate = 0x8000;
  AdvanceHashDateForSearch();  // a search may take the date past 0x8000
  EXPECT_EQ(HashDate, 0x8001);
  SETUP_OR_FAIL(StartFen);  // the next set-up wraps it
  EXPECT_EQ(HashDate, 2);
  EXPECT_EQ(HashBucket(Current->Key)->Date, 1);
  EXPECT_EQ(PvHashBucket(Current->Key)->Date, 1);
  EXPECT_EQ(HashTable[7].Date, 1);  // untouched entries too
}

#ifndef _WIN32
// Every search process reads the same table: a probe or a store that
// changes nothing must not write the entry, or the entry's cache line is
// taken from every other process's cache (this cost a pool of four about an
// eighth of its node rate). Checked with the entry's page made read-only.
TEST_F(HashTest, ReadsAndShallowerStoresLeaveADatedEntryUnwritten) {
  StoreLower(0x0ABC, 42, 9);
  StoreUpper(60, 9);
  HashEntry* e = HashBucket(Current->Key);
  ASSERT_EQ(e->KeyLow, uint32_t(Current->Key));
  ASSERT_EQ(e->Date, uint16_t(HashDate));
  const long page = sysconf(_SC_PAGESIZE);
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(e) & ~uintptr_t(page - 1));
  EXPECT_EXIT(
      {
        if (mprotect(start, size_t(page), PROT_READ) != 0) std::_Exit(2);
        node::HashHints hints;
        int value = 0;
        // No cut-off at beta 50 (the bounds are 42 and 60): only the move
        // and the bounds are read.
        if (node::ProbeNullWindow<false>(50, 9, 0, hints, value)) std::_Exit(3);
        if (hints.move != 0x0ABC || hints.low != 42) std::_Exit(4);
        StoreLower(0x0DEF, 10, 5);
        StoreUpper(90, 5);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}
#endif

// The table moves between private memory and the named mapping the helper
// processes open, keeping every entry; the name exists only while the table
// is shared. The fixture's table is left named, as the other tests found it.
// The Windows back end has no private tables: there the table stays named.
TEST_F(HashTest, PlacementMovesTheEntriesAndTheName) {
#ifdef _WIN32
  constexpr bool PrivateTables = false;
#else
  constexpr bool PrivateTables = true;
#endif
  char name[64];
  std::snprintf(name, sizeof name, "TARQ_HASH_%d", MasterPid);
  const size_t bytes = size_t(HashMask + HashBucketEntries) * sizeof(HashEntry);
  // Opened as a helper opens it: with large pages the table may be a file
  // of a hugetlbfs mount rather than ordinary shared memory.
  auto named = [&] {
    void* view = platform::OpenLargeSharedMapping(name, bytes, true);
    if (view) platform::UnmapLargeShared(view, bytes);
    return view != nullptr;
  };
  ASSERT_TRUE(HashShared());
  StoreLower(0x0ABC, 42, 9);
  HashTable[HashMask + 3].KeyLow = 0x5EED;  // the last entry of the table
  for (bool shared : {false, false, true, true, false, true}) {
    ASSERT_TRUE(PlaceHash(shared, true));
    EXPECT_EQ(HashShared(), shared || !PrivateTables);
    EXPECT_EQ(named(), shared || !PrivateTables);
    const HashEntry* e = HashBucket(Current->Key);
    EXPECT_EQ(e->KeyLow, uint32_t(Current->Key));
    EXPECT_EQ(e->EntryMove, 0x0ABC);
    EXPECT_EQ(e->Low, 42);
    EXPECT_EQ(e->LowDepth, 9);
    EXPECT_EQ(HashTable[HashMask + 3].KeyLow, 0x5EEDu);
  }
}

}  // namespace
