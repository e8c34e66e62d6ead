// Packed score pairs and the material table. Expected entries are worked out
// by hand from the build rules (lanes, interpolation, scales, multipliers).
#include <gtest/gtest.h>

#include "eval/material.h"
#include "eval/score.h"
#include "test_setup.h"

namespace {

TEST(PackedScoreTest, ReadBackUndoesTheBorrow) {
  struct Case {
    PackedScore packed;
    int mg, eg;
  } cases[] = {
      {-1, -1, 0},
      {3 * 65536 - 5, -5, 3},
      {-3 * 65536 + 5, 5, -3},
      {Pack(-32768, 32767), -32768, 32767},
      {Pack(7, -9) + Pack(-8, 4), -1, -5},  // the sum borrows across the halves
      {Pack(3, 2) * 5 - Pack(20, -1), -5, 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MgOf(c.packed), c.mg) << c.packed;
    EXPECT_EQ(EgOf(c.packed), c.eg) << c.packed;
  }
}

TEST(PackedScoreTest, BlendTruncatesTowardZero) {
  EXPECT_EQ(Blend(Pack(10, -31), 16), -10);  // -336 / 32 = -10.5
  EXPECT_EQ(Blend(Pack(-10, 31), 16), 10);
  EXPECT_EQ(Blend(Pack(80, 125), 32), 80);
  EXPECT_EQ(Blend(Pack(80, 125), 0), 125);
}

TEST(QuadScoreTest, LanesReadBackThroughBorrows) {
  const QuadScore q = Quad(-1, 2, -3, 4) * 3 - Quad(5, -6, 7, -8);
  EXPECT_EQ(QuadLane(q, 0), -8);
  EXPECT_EQ(QuadLane(q, 1), 12);
  EXPECT_EQ(QuadLane(q, 2), -16);
  EXPECT_EQ(QuadLane(q, 3), 20);
}

// Piece counts of one side; bishops by square colour.
struct Counts {
  int p, n, l, d, r, q;
};

uint32_t Index(Counts w, Counts b) {
  return w.q * 1 + b.q * 3 + w.r * 9 + b.r * 27 + w.l * 81 + b.l * 162 + w.d * 324 + b.d * 648 + w.n * 1296 +
         b.n * 3888 + w.p * 11664 + b.p * 104976;
}

struct EntryCase {
  const char* name;
  Counts white, black;
  int score, whiteScale, blackScale, phase;
  bool whiteLone, blackLone;
};

class MaterialTableTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngineForTests(); }
};

TEST_F(MaterialTableTest, Entries) {
  const EntryCase cases[] = {
      {"initial position", {8, 2, 1, 1, 2, 1}, {8, 2, 1, 1, 2, 1}, 0, 15, 15, 32, false, false},
      // Lanes (370, 360, 380, 410) at phase 2: 402; multiplier 3: 402 * 3 / 15.
      {"two knights against two pawns", {0, 2, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, 80, 10, 15, 2, false, true},
      // Lanes (530, 540, 600, 660) at phase 2: 645; the scale, not the
      // score, makes it a draw.
      {"two knights against a bare king", {0, 2, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 645, 0, 0, 2, false, true},
      // 355 at phase 1, multiplier 1 (no pawns, three pawns' worth ahead).
      {"bishop against a bare king", {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 23, 0, 0, 1, true, true},
      {"knight against a bare king", {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 21, 0, 0, 1, false, true},
      // Bishops, pair and the pair against no minor (600, 640, 715, 795) at
      // phase 2: 775; bishops of both colours mate.
      {"two bishops against a bare king", {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0}, 775, 15, 0, 2, false, true},
      // Lanes (330, 365, 410, 460) at phase 3: 441; step 6 spares White, caps
      // Black's multiplier at 1.
      {"two bishops against a knight", {0, 0, 1, 1, 0, 0}, {0, 1, 0, 0, 0, 0}, 441, 10, 0, 3, false, false},
      // Lanes (75, 86, 108, 125) at phase 6: 112; multiplier 11.
      {"rook and pawn against rook", {1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0}, 82, 11, 10, 6, false, false},
      // Lanes (370, 405, 465, 540) at phase 9: 461.
      {"queen against rook", {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 1, 0}, 461, 15, 10, 9, false, false},
      // Lanes (430, 470, 560, 610) at phase 3: 591.
      {"rook against a bare king", {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0}, 591, 15, 0, 3, false, true},
      // Lanes (80, 90, 110, 125) at phase 2: 121; opposite bishops cap 13 at 5.
      {"opposite bishops and a pawn", {1, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, 121, 5, 0, 2, true, true},
      // Three pawns up with opposite bishops: 363, capped at 7, not 5.
      {"opposite bishops, three pawns", {3, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, 363, 7, 0, 2, true, true},
      // Pawns only against more pawns: 125 per missing pawn on top.
      {"pawns against more pawns", {2, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0}, -750, 15, 15, 0, true, true},
  };
  for (const EntryCase& c : cases) {
    const uint32_t e = MaterialTable[Index(c.white, c.black)];
    EXPECT_EQ(MaterialScore(e), c.score) << c.name;
    EXPECT_EQ(MaterialWhiteScale(e), c.whiteScale) << c.name;
    EXPECT_EQ(MaterialBlackScale(e), c.blackScale) << c.name;
    EXPECT_EQ(MaterialPhase(e), c.phase) << c.name;
    EXPECT_EQ((e & WhiteLoneBishop) != 0, c.whiteLone) << c.name;
    EXPECT_EQ((e & BlackLoneBishop) != 0, c.blackLone) << c.name;
  }
}

// The build copies colour-exchanged twins; every entry must still be what
// the rules give for its own counts.
TEST_F(MaterialTableTest, EveryEntryIsWhatTheRulesGive) {
  for (uint32_t i = 0; i < MaterialTableEntries; ++i) {
    ASSERT_NE(MaterialTable[i], MaterialNotComputed) << i;
    ASSERT_EQ(MaterialTable[i], ComputeMaterialEntry(i)) << i;
  }
}

TEST_F(MaterialTableTest, PawnEndingsHavePhaseZero) {
  for (int wp = 0; wp <= 8; ++wp)
    for (int bp = 0; bp <= 8; ++bp)
      EXPECT_EQ(MaterialPhase(MaterialTable[Index({wp, 0, 0, 0, 0, 0}, {bp, 0, 0, 0, 0, 0})]), 0);
}

// Exchanging the colours (and with them the square colours of the bishops)
// negates the score and exchanges scales and flags, for every entry.
TEST_F(MaterialTableTest, ColourExchangeMirrorsEveryEntry) {
  int checked = 0;
  for (int wp = 0; wp <= 8; ++wp)
    for (int bp = 0; bp <= 8; ++bp)
      for (int wn = 0; wn <= 2; ++wn)
        for (int bn = 0; bn <= 2; ++bn)
          for (int bishops = 0; bishops < 16; ++bishops)
            for (int wr = 0; wr <= 2; ++wr)
              for (int br = 0; br <= 2; ++br)
                for (int wq = 0; wq <= 2; ++wq)
                  for (int bq = 0; bq <= 2; ++bq) {
                    const Counts w{wp, wn, bishops & 1, bishops >> 1 & 1, wr, wq};
                    const Counts b{bp, bn, bishops >> 2 & 1, bishops >> 3 & 1, br, bq};
                    const uint32_t e = MaterialTable[Index(w, b)];
                    const uint32_t m =
                        MaterialTable[Index({b.p, b.n, b.d, b.l, b.r, b.q}, {w.p, w.n, w.d, w.l, w.r, w.q})];
                    ASSERT_EQ(MaterialScore(m), -MaterialScore(e)) << Index(w, b);
                    ASSERT_EQ(MaterialWhiteScale(m), MaterialBlackScale(e)) << Index(w, b);
                    ASSERT_EQ(MaterialBlackScale(m), MaterialWhiteScale(e)) << Index(w, b);
                    ASSERT_EQ(MaterialPhase(m), MaterialPhase(e)) << Index(w, b);
                    ASSERT_EQ((m & WhiteLoneBishop) != 0, (e & BlackLoneBishop) != 0) << Index(w, b);
                    ++checked;
                  }
  EXPECT_EQ(uint32_t(checked), MaterialTableEntries);
}

}  // namespace
