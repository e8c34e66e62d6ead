// The pawn-structure entry, worked out by hand term by term for small
// positions (islands, doubled, isolated, backward, candidate and passed
// pawns, king distances, shelter and storm, draw factors, castling).
#include <gtest/gtest.h>

#include "board/position.h"
#include "board/state.h"
#include "eval/eval.h"
#include "eval/pawns.h"
#include "eval/score.h"
#include "test_setup.h"

namespace {

struct PawnCase {
  const char* fen;
  int mg, eg;
  int whiteShelter, blackShelter;
  int whitePassers, blackPassers;
  int whiteDraw, blackDraw;
};

class PawnsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngineForTests(); }
};

TEST_F(PawnsTest, Entries) {
  const PawnCase cases[] = {
      // No pawns: every shelter file scores its empty value, 140, plus the
      // diagonal's 8 on the g-file; no king distance term.
      {"6k1/8/8/8/8/8/8/6K1 w - - 0 1", 0, 0, 148, 148, 0, 0, 36, 36},
      // Castling rights only: +5 +5 -5; e-file kings take the diagonal's 4.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1", 5, 0, 144, 144, 0, 0, 36, 36},
      // b3 behind b4: b3 is on a closed file (doubled twice, isolated
      // (-9, -16)), b4 on an open one (doubled (-4, -8) (-6, -10), isolated,
      // passed on rank 4 with king term 72 - 36): (-24, -11) with the island.
      {"7k/8/8/8/1P6/1P6/8/7K w - - 0 1", -24, -11, 150, 150, 0x02, 0, 25, 36},
      // Passers b5 and c6 connected once, when c6 is scanned: b5 (22, 102),
      // c6 (70, 172), one island. c6 is on the h1 king's centre diagonal.
      {"7k/8/2P5/1P6/8/8/8/7K w - - 0 1", 92, 271, 148, 150, 0x06, 0, 16, 36},
      // e6 blocked by e7: neither is passed; only the king distances differ.
      {"7k/4p3/4P3/8/8/8/8/K7 w - - 0 1", 0, -6, 150, 150, 0, 0, 30, 30},
      // d3 backward (d4 held by e5), c4 passed and protected, e5 isolated
      // candidate; king distances 18 and 12.
      {"6k1/8/8/4p3/2P5/3P4/8/6K1 w - - 0 1", 10, 40, 148, 148, 0x04, 0, 16, 25},
      // Storm on the g1 king: g4 in full (20), h4 halved against h3 (7).
      // Black's shelter: h4 and g4 count as far-advanced own pawns. f2 is a
      // candidate on rank 2 (worth 0), g2, h3, g4 and h4 are on closed files
      // with neighbours; what remains is an island each and the king
      // distances 15 - 6.
      {"6k1/8/8/8/6pp/7P/5PP1/6K1 w - - 0 1", 0, 9, 42, 108, 0, 0, 15, 24},
  };
  for (const PawnCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    EvaluatePawns();
    const PawnEntry& e = *CurrentPawnEntry;
    EXPECT_EQ(e.PawnKey, Current->PawnKey) << c.fen;
    EXPECT_EQ(MgOf(e.Score), c.mg) << c.fen;
    EXPECT_EQ(EgOf(e.Score), c.eg) << c.fen;
    EXPECT_EQ(e.WhiteShelter, c.whiteShelter) << c.fen;
    EXPECT_EQ(e.BlackShelter, c.blackShelter) << c.fen;
    EXPECT_EQ(e.WhitePasserFiles, c.whitePassers) << c.fen;
    EXPECT_EQ(e.BlackPasserFiles, c.blackPassers) << c.fen;
    EXPECT_EQ(e.WhiteDrawFactor, c.whiteDraw) << c.fen;
    EXPECT_EQ(e.BlackDrawFactor, c.blackDraw) << c.fen;
  }
}

TEST_F(PawnsTest, SquareWeightsBySquareColour) {
  // c4 (3) and d3 (3) light; e5 (5) dark.
  SETUP_OR_FAIL("6k1/8/8/4p3/2P5/3P4/8/6K1 w - - 0 1");
  EvaluatePawns();
  const PawnEntry& e = *CurrentPawnEntry;
  EXPECT_EQ(e.WhiteLightWeight, 6);
  EXPECT_EQ(e.WhiteDarkWeight, 0);
  EXPECT_EQ(e.BlackLightWeight, 0);
  EXPECT_EQ(e.BlackDarkWeight, 5);
}

}  // namespace
