// Geometry and magic slider tables.
#include <gtest/gtest.h>

#include "board/tables.h"
#include "test_setup.h"

namespace {

// Checks the precomputed board geometry in three ways: fixed offsets into the slider table, slider
// lookups against slow ray walks, and hand-listed square sets. Squares are written by name and
// turned into indices with a1 = 0 and h8 = 63, so c4 is 2 + 8 * 3 = 26.
int Sq(const char* s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }
Bitboard Set(std::initializer_list<const char*> squares) {
  Bitboard b = 0;
  for (const char* s : squares) b |= Bit(Sq(s));
  return b;
}

class TablesTest : public ::testing::Test {
 protected:
  // Runs once before the first test here; the tests only read the tables, so they can share them.
  static void SetUpTestSuite() { InitEngineForTests(); }
};

TEST_F(TablesTest, MagicLayoutMatchesTheFixedOffsets) {
  EXPECT_EQ(BishopOffset[Sq("a1")], 0u);
  EXPECT_EQ(BishopOffset[Sq("b1")], 64u);
  EXPECT_EQ(BishopOffset[Sq("c1")], 96u);
  // Running sums of the block sizes: c4 starts after 1216 + 32 + 32.
  EXPECT_EQ(BishopOffset[Sq("c4")], 1280u);
  EXPECT_EQ(BishopOffset[Sq("d4")], 1408u);
  EXPECT_EQ(BishopOffset[Sq("e4")], 1920u);
  EXPECT_EQ(RookOffset[Sq("a1")], 5248u);
  EXPECT_EQ(RookOffset[Sq("b1")], 9344u);
  EXPECT_EQ(RookOffset[Sq("c1")], 11392u);
  EXPECT_EQ(RookOffset[Sq("h8")], 103552u);
  // The last rook block must end exactly at the table's end: 103552 + 4096 = 107648 entries, which
  // at 8 bytes each gives the 861184 below.
  EXPECT_EQ(RookOffset[63] + (1u << (64 - RookShift[63])), uint32_t(SliderTableEntries));
  EXPECT_EQ(SliderTableBytes, 861184u);
}

TEST_F(TablesTest, SliderLookupsAgreeWithRayWalksOnRandomOccupancies) {
  uint64_t x = 0x243F6A8885A308D3ull;
  for (int i = 0; i < 20000; ++i) {
    // A xorshift step from a fixed nonzero seed: the state never reaches zero, and a failure
    // repeats on every run.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // ANDing three shifted copies leaves roughly one square in eight occupied, against about half
    // for the raw value.
    Bitboard occ = x & (x >> 3) & (x >> 9);  // sparse and dense boards
    if (i & 1) occ = x;
    int s = i & 63;
    ASSERT_EQ(BishopAttacks(s, occ), ReferenceBishopAttacks(s, occ)) << s;
    ASSERT_EQ(RookAttacks(s, occ), ReferenceRookAttacks(s, occ)) << s;
  }
}

TEST_F(TablesTest, ListedAttackSetsAndRelations) {
  EXPECT_EQ(RookAttacks(Sq("a1"), 0), (FileMask[0] | RankMask[0]) & ~Bit(0));
  EXPECT_EQ(__builtin_popcountll(BishopAttacks(Sq("d4"), 0)), 13);
  // The first blocker on each ray counts as attacked, whatever its colour; the squares behind it
  // do not.
  EXPECT_EQ(RookAttacks(Sq("a1"), Set({"a3", "c1"})), Set({"a2", "a3", "b1", "c1"}));
  // Between leaves out both end squares, and is empty for squares that share no line.
  EXPECT_EQ(Between[Sq("a1")][Sq("h8")], Set({"b2", "c3", "d4", "e5", "f6", "g7"}));
  EXPECT_EQ(Between[Sq("a1")][Sq("b3")], 0u);
  // Line runs on to both board edges but omits the two squares that define it.
  EXPECT_EQ(Line[Sq("c3")][Sq("e5")], Set({"a1", "b2", "d4", "f6", "g7", "h8"}));
  EXPECT_EQ(Line[Sq("a1")][Sq("b3")], 0u);
  // Squares two knight moves away, through b3 or c2; a1 itself is in the set because the knight
  // can return.
  EXPECT_EQ(KnightFork[Sq("a1")], Set({"a1", "c1", "e1", "d2", "a3", "e3", "b4", "d4", "a5", "c5"}));
  EXPECT_EQ(CentreDiagonal[Sq("b1")], Set({"c2", "d3", "e4", "f5", "g6", "h7"}));
  EXPECT_EQ(CentreDiagonal[Sq("f1")], Set({"e2", "d3", "c4", "b5", "a6"}));
  // a8 and h1 are left out since a piece on the last square of a ray cannot change the attacks;
  // the 12 squares left give a1 its 4096 entries.
  EXPECT_EQ(RookMask[Sq("a1")], Set({"a2", "a3", "a4", "a5", "a6", "a7", "b1", "c1", "d1", "e1", "f1", "g1"}));
  // For colour 0 the span starts on the square's own rank, with nothing behind it.
  EXPECT_EQ(AttackSpan[0][Sq("e4")] & RankMask[2], 0u);
  EXPECT_EQ(AttackSpan[0][Sq("e4")] & RankMask[3], Set({"d4", "f4"}));
  EXPECT_EQ(ShelterFiles[0][0] | ShelterFiles[0][1] | ShelterFiles[0][2], FileMask[0] | FileMask[1] | FileMask[2]);
  EXPECT_EQ(ShelterFiles[5][0], FileMask[6]);  // f-file king: g is the edge side
  EXPECT_EQ(ShelterFiles[5][2], FileMask[4]);
}

}  // namespace
