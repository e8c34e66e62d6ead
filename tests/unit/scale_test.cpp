// Endgame scale rules and specialists on positions whose verdict is known
// from the rules (and from endgame theory where the rule encodes it).
#include <gtest/gtest.h>

#include "board/position.h"
#include "board/state.h"
#include "eval/eval.h"
#include "eval/material.h"
#include "eval/scale.h"
#include "test_setup.h"

namespace {

class ScaleTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngineForTests(); }
  // The factor the rules choose for the position with a value v (White's
  // view) and a starting factor; the attack sets come from an evaluation.
  int ScaleFor(const char* fen, int& v, int start) {
    EXPECT_TRUE(SetUpPosition(fen)) << fen;
    Evaluate();
    return EndgameScale(v, start, MaterialTable[Current->Material]);
  }
  int Eval(const char* fen) {
    EXPECT_TRUE(SetUpPosition(fen)) << fen;
    Evaluate();
    return Current->StaticScore;
  }
};

struct RuleCase {
  const char* fen;
  int v;         // value handed to the rules, White's view
  int start;     // starting factor
  int expected;  // factor after the rules
  int halved;    // v afterwards
};

TEST_F(ScaleTest, Rules) {
  const RuleCase cases[] = {
      // Rook pawn, bishop of the wrong colour, defender in the corner.
      {"k7/8/P7/8/8/8/8/2B1K3 w - - 0 1", 101, 13, 0, 50},
      {"k7/8/P7/8/8/8/8/3BK3 w - - 0 1", 101, 13, 13, 101},  // the right bishop
      // Black's h-pawn promotes on h1, a light square: a dark-square bishop
      // is the wrong one; the halving is of Black's advantage.
      {"4kb2/8/8/8/8/7p/8/7K b - - 0 1", -101, 13, 0, -50},
      // Blocked on the sixth rank with the defender in front.
      {"1k6/p7/P7/8/8/8/8/3BK3 w - - 0 1", 101, 13, 1, 101},
      // King and pawn against king: the bitbase (won, drawn, drawn with
      // Black pawns elsewhere, which the probe ignores).
      {"3k4/8/3K4/3P4/8/8/8/8 w - - 0 1", 101, 13, 13, 101},
      {"8/4k3/8/4K3/4P3/8/8/8 w - - 0 1", 101, 13, 0, 101},
      {"8/4k3/8/4K3/4P3/8/8/8 b - - 0 1", 101, 13, 13, 101},
      {"8/4k2p/8/4K3/4P3/8/8/8 w - - 0 1", 101, 13, 1, 101},
      // Queen against a pawn on its seventh rank next to its king.
      {"7K/8/8/6Q1/8/8/1kp5/8 w - - 0 1", 500, 15, 2, 500},
      {"7K/8/8/6Q1/8/8/pk6/8 w - - 0 1", 500, 15, 1, 500},
      {"7K/8/8/6Q1/8/8/2kp4/8 w - - 0 1", 500, 15, 15, 500},
      {"7K/8/8/8/8/8/1kp5/2Q5 b - - 0 1", 500, 15, 15, 500},  // the queen stops the pawn
      // Rook against a pawn on the second rank next to its king.
      {"7K/8/8/8/8/8/1kp5/R7 w - - 0 1", 300, 15, 0, 300},
      // Black to move with nothing but a king and blocked pawns, no move.
      {"7k/5K1p/7P/6N1/8/8/8/8 b - - 0 1", 300, 13, 0, 300},
      {"7k/5K1p/7P/6N1/8/8/8/8 w - - 0 1", 300, 13, 13, 300},
  };
  for (const RuleCase& c : cases) {
    int v = c.v;
    EXPECT_EQ(ScaleFor(c.fen, v, c.start), c.expected) << c.fen;
    EXPECT_EQ(v, c.halved) << c.fen;
  }
}

TEST_F(ScaleTest, DrawnEndingsEvaluateToZero) {
  EXPECT_EQ(Eval("k7/8/P7/8/8/8/8/2B1K3 w - - 0 1"), 0);
  EXPECT_EQ(Eval("8/4k3/8/4K3/4P3/8/8/8 w - - 0 1"), 0);
  EXPECT_EQ(Eval("7k/5K1p/7P/6N1/8/8/8/8 b - - 0 1"), 0);
  EXPECT_LT(Eval("8/4k3/8/4K3/4P3/8/8/8 b - - 0 1"), 0);  // the side to move decides
}

struct SpecialistCase {
  const char* fen;
  int (*specialist)();
  int expected;
};

TEST_F(ScaleTest, Specialists) {
  const SpecialistCase cases[] = {
      // Opposite bishops: a pawn on the fifth rank is not enough.
      {"7k/2b5/8/4P3/8/8/8/K4B2 w - - 0 1", ScaleKbpKb<0>, 0},
      // On the sixth: drawn when a defending bishop from rank 1-5 covers the
      // path, not otherwise.
      {"7k/8/4P3/8/8/b7/8/K4B2 w - - 0 1", ScaleKbpKb<0>, 0},
      {"7k/8/4P3/8/8/8/7b/K4B2 w - - 0 1", ScaleKbpKb<0>, 15},
      // Same-coloured bishops: the king ahead on a square the bishop cannot
      // reach holds; on the bishop's colour it does not.
      {"8/1b2k3/8/4P3/8/8/8/K4B2 w - - 0 1", ScaleKbpKb<0>, 0},
      {"4k3/1b6/8/4P3/8/8/8/K4B2 w - - 0 1", ScaleKbpKb<0>, 15},
      // Against a knight: the blockade on the wrong colour, or the knight
      // taking the pawn with Black to move.
      {"8/4k3/8/4P3/8/8/8/K4B1n w - - 0 1", ScaleKbpKn<0>, 0},
      {"4k3/8/8/4P3/8/8/8/K4B1n w - - 0 1", ScaleKbpKn<0>, 15},
      {"4k3/8/8/4P3/8/5n2/8/K4B2 b - - 0 1", ScaleKbpKn<0>, 0},
      {"4k3/8/8/4P3/8/5n2/8/K4B2 w - - 0 1", ScaleKbpKn<0>, 15},
      // Doubled pawns with opposite bishops: not past the fourth rank.
      {"7k/2b5/8/8/4P3/4P3/8/K4B2 w - - 0 1", ScaleKbppKb<0>, 0},
      {"7k/2b5/4P3/4P3/8/8/8/K4B2 w - - 0 1", ScaleKbppKb<0>, 15},
      // Rook endings: the king in front of a pawn on the third rank; a king
      // far away from the pawn's file.
      {"r3k3/8/8/8/8/4P3/4K3/7R w - - 0 1", ScaleKrpKr<0>, 0},
      {"r7/8/8/8/4P3/4K3/7R/k7 w - - 0 1", ScaleKrpKr<0>, 15},
      // The same for Black, on the flipped board.
      {"K7/7r/4k3/4p3/8/8/8/R7 b - - 0 1", ScaleKrpKr<1>, 15},
      {"7r/4k3/4p3/8/8/8/8/R3K3 b - - 0 1", ScaleKrpKr<1>, 0},
      // Doubled pawns with the defending king in front.
      {"4k3/8/8/8/4P3/4P3/4K3/r6R w - - 0 1", ScaleKrppKr<0>, 8},
  };
  for (const SpecialistCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    Evaluate();
    EXPECT_EQ(c.specialist(), c.expected) << c.fen;
  }
}

}  // namespace
