// The evaluation of whole positions, worked out by hand from the rules:
// piece-square sums, piece terms, pawn entry, king safety, passed pawns,
// threats, material entry, blend, draw factor and scale. Also its cache, its
// by-products, the fifty-move damping, the material fallback and the gain
// table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "board/makemove.h"
#include "board/position.h"
#include "board/state.h"
#include "eval/eval.h"
#include "eval/gain.h"
#include "eval/pawns.h"
#include "platform/platform.h"
#include "test_setup.h"

namespace {

class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngineForTests(); }
  // Fresh evaluation of fen with the given fifty-move count.
  int Eval(const char* fen, int fifty = 0) {
    EXPECT_TRUE(SetUpPosition(fen)) << fen;
    Current->FiftyCount = uint8_t(fifty);
    Evaluate();
    return Current->StaticScore;
  }
};

struct WholeCase {
  const char* fen;  // white to move; the same with black to move gives -score
  int score;
};

TEST_F(EvalTest, WholePositions) {
  const WholeCase cases[] = {
      // Rook d1: mobility 13 (26, 39), next to its king (3, 1), open file
      // (3, 6) (20, 10); attack bonus (148 >> 3) = 18; PST (8, 0). S = (78,
      // 56) at phase 3 is 58; material 591; draw factor 36 takes 56.
      {"6k1/8/8/8/8/8/8/1K1R4 w - - 0 1", 593},
      // Queen e4: x-ray through the bishop on the king's file (2, 5), next to
      // its king (5, 2), hits the undefended bishop (4, 4), mobility 25; the
      // bishop attacks a2 next to the king (one attacker of weight 15), is
      // threatened (-5, -5 for Black). S = (208, 8) at phase 7 is 51, material
      // 711, draw factor -56.
      {"4k3/8/4b3/8/4Q3/8/8/K7 w - - 0 1", 706},
      // Knight d5 outpost supported by e4 (2, 3) (2, 3), forward mobility c7,
      // e7, f6 (b6 is held by a7); e4 passed with a free stop square (1, 2);
      // pawn entry (10, 4). S = (104, 41) at phase 1 is 42, material 331,
      // draw factor 25 takes 39, scale 13.
      {"6k1/p7/8/3N4/4P3/8/8/6K1 w - - 0 1", 289},
      // Rook d1 behind the passed d6: stop square free, nothing ahead, path
      // safe (31, 60); pawn entry (45, 105). S = (156, 254) at phase 3 is
      // 244, material 590, draw factor -39, scale 13.
      {"7k/7p/3P4/8/8/8/6K1/3R4 w - - 0 1", 689},
  };
  for (const WholeCase& c : cases) {
    EXPECT_EQ(Eval(c.fen), c.score) << c.fen;
    std::string black = c.fen;
    black.replace(black.find(" w "), 3, " b ");
    EXPECT_EQ(Eval(black.c_str()), -c.score) << black;
  }
}

TEST_F(EvalTest, ByProducts) {
  Eval("4k3/8/4b3/8/4Q3/8/8/K7 w - - 0 1");
  const PlyState& st = *Current;
  EXPECT_EQ(st.KingBlockers[0], SquareSet({"e6"}));
  EXPECT_EQ(st.KingBlockers[1], 0u);
  EXPECT_EQ(st.Threats, SquareSet({"e6"}));  // attacked by the queen, undefended
  EXPECT_EQ(st.KingAttackCounts[0], 0);
  EXPECT_EQ(st.KingAttackCounts[1], 1);
  EXPECT_EQ(st.PawnAttacks[0] | st.PawnAttacks[1], 0u);
  EXPECT_EQ(st.AttackedBy[1],
            SquareSet({"d8", "f8", "d7", "e7", "f7", "g8", "c8", "f5", "g4", "h3", "d5", "c4", "b3", "a2"}));
  EXPECT_EQ(st.AttackedBy[0] & SquareSet({"e7", "e8", "a1"}), 0u);  // the queen stops at e6
  EXPECT_EQ(PopCountSoft(st.AttackedBy[0]), 25 + 2);                // b1 is the queen's and the king's

  Eval("6k1/p7/8/3N4/4P3/8/8/6K1 w - - 0 1");
  EXPECT_EQ(Current->PassedPawns, SquareSet({"e4", "a7"}));
  EXPECT_EQ(Current->PawnAttacks[0], SquareSet({"d5", "f5"}));
  EXPECT_EQ(Current->PawnAttacks[1], SquareSet({"b6"}));
  EXPECT_EQ(Current->Threats, 0u);
}

TEST_F(EvalTest, StartPositionIsLevelForBothSides) {
  EXPECT_EQ(Eval(StartFen), 0);
  EXPECT_EQ(Eval("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 0);
}

TEST_F(EvalTest, FiftyMoveDamping) {
  // The rook position is 649 before the draw factor (-56 for values of 100
  // and more, (36 * v) >> 6 below).
  const char* fen = "6k1/8/8/8/8/8/8/1K1R4 w - - 0 1";
  EXPECT_EQ(Eval(fen, 50), 593);
  EXPECT_EQ(Eval(fen, 51), 582);  // 649 * 63 / 64 = 638
  EXPECT_EQ(Eval(fen, 113), 5);   // 649 / 64 = 10, less (36 * 10) >> 6
  EXPECT_EQ(Eval(fen, 114), 0);
  EXPECT_EQ(Eval(fen, 200), 0);  // a longer count may not turn the sign
  EXPECT_EQ(Eval(fen, 255), 0);
}

TEST_F(EvalTest, MaterialBeyondTheIndexTakesTheFallback) {
  // Three black knights: PST (-2, 37), Black's attack bonus (150 * 3) >> 3 =
  // 56, plain material 3 * (265, 355): (-853, -1028) blended at phase 3 of 24.
  // No damping, draw factor or scale applies.
  const char* fen = "k6K/8/8/8/8/8/8/1n1n1n2 w - - 0 1";
  EXPECT_EQ(Eval(fen), -1006);
  EXPECT_EQ(Eval(fen, 100), -1006);
  EXPECT_EQ(Eval("k6K/8/8/8/8/8/8/1n1n1n2 b - - 0 1"), 1006);
}

TEST_F(EvalTest, ManyPromotedPiecesStayInsideTheTables) {
  // Nine queens and more attackers of one king than the safety table holds,
  // with the FEN reader's limits on men.
  const char* fens[] = {
      "k7/8/1QQQQQ2/1QQQQ3/8/8/8/7K b - - 0 1",
      "kqqqqqqq/qq6/8/8/8/8/8/7K w - - 0 1",
      "8/2Q1Q3/1Q3Q2/3k4/1Q3Q2/2Q1Q3/8/K7 b - - 0 1",  // eight queens a knight's move away
      "7k/8/8/8/8/8/NNNNNNNN/K6n w - - 0 1",
  };
  for (const char* fen : fens) {
    const int v = Eval(fen);
    EXPECT_GT(v > 0 ? v : -v, 1000) << fen;
    EXPECT_LT(v > 0 ? v : -v, 32000) << fen;
  }
}

TEST_F(EvalTest, CacheAndNullMove) {
  // King and pawn against king: a draw with White to move (Black has the
  // opposition), a win with Black to move; the bitbase decides, so the side
  // to move matters and a stale copy after a null move would show.
  Eval("8/4k3/8/4K3/4P3/8/8/8 w - - 0 1");
  EXPECT_EQ(Current->StaticScore, 0);
  PlyState before;
  std::memcpy(&before, Current, offsetof(PlyState, Moves));
  Evaluate();
  EXPECT_EQ(std::memcmp(&before, Current, offsetof(PlyState, Moves)), 0);

  MakeNullMove<0>();
  EXPECT_EQ(Current->EvalKey, 0u);
  Evaluate();
  EXPECT_EQ(Current->EvalKey, Current->Key);
  EXPECT_LT(Current->StaticScore, 0);  // Black to move and lost
}

TEST_F(EvalTest, GainTableFollowsQuietMoves) {
  struct Case {
    const char* fen;
    const char* from;
    const char* to;
    int flag;
    bool updates;
  } cases[] = {
      {"r3k2r/pppq1ppp/2n2n2/4p3/4P3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1", "f3", "g5", 0, true},
      {"r3k2r/pppq1ppp/2n2n2/4p3/4P3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1", "e1", "g1", FlagCastle, true},
      {"r3k2r/pppq1ppp/2n2n2/4p3/4P3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1", "f3", "e5", 0, false},  // capture
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7", "b8", FlagPromoQueen, false},
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "d5", "e6", FlagEnPassant, false},
  };
  for (const Case& c : cases) {
    ResetGainTable();
    SETUP_OR_FAIL(c.fen);
    Evaluate();
    const Move m = MakeMoveValue(SquareAt(c.from), SquareAt(c.to), c.flag);
    const int piece = Board.Squares[SquareAt(c.from)];
    const int root = Current->StaticScore;
    MakeMove<0>(m);
    Evaluate();
    const int gain = -(root + Current->StaticScore);
    int16_t* entry = &GainTable[piece][m & 0xFFF];
    if (!c.updates) {
      for (const auto& row : GainTable)
        for (int16_t g : row) ASSERT_EQ(g, 0) << c.fen;
      UnmakeMove<0>(m);
      continue;
    }
    // From 0 the first observation is the gain, or one less than 0 when
    // the gain is smaller.
    EXPECT_EQ(*entry, gain >= 0 ? gain : -1) << c.fen;
    // A smaller gain only wears the entry down by one; a larger or equal one
    // replaces it.
    *entry = int16_t(gain + 10);
    Current->EvalKey = 0;
    Evaluate();
    EXPECT_EQ(*entry, gain + 9) << c.fen;
    *entry = int16_t(gain - 10);
    Current->EvalKey = 0;
    Evaluate();
    EXPECT_EQ(*entry, gain) << c.fen;
    UnmakeMove<0>(m);
  }
  // The root record is never an observation.
  ResetGainTable();
  SETUP_OR_FAIL("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
  PlyStack[0].LastMove = MakeMoveValue(SquareAt("a2"), SquareAt("a1"));
  PlyStack[0].MovedPiece = WhiteRook;
  Evaluate();
  EXPECT_EQ(GainTable[WhiteRook][PlyStack[0].LastMove & 0xFFF], 0);
}

auto PawnFields(const PawnEntry& e) {
  return std::make_tuple(e.PawnKey, e.Score, e.WhiteShelter, e.BlackShelter, e.WhiteLightWeight, e.BlackLightWeight,
                         e.WhiteDarkWeight, e.BlackDarkWeight, e.WhitePasserFiles, e.BlackPasserFiles,
                         e.WhiteDrawFactor, e.BlackDrawFactor);
}

// Both builds of the evaluation give the same result and by-products.
TEST_F(EvalTest, PopulationCountBuildsAgree) {
  if (!platform::CpuHasPopcnt()) GTEST_SKIP() << "no population-count instruction";
  const char* fens[] = {
      StartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "k6K/8/8/8/8/8/8/1n1n1n2 w - - 0 1",
  };
  for (const char* fen : fens) {
    SETUP_OR_FAIL(fen);
    PawnSlot(Current->PawnKey)->PawnKey = ~Current->PawnKey;
    EvaluateSoftware();
    PlyState soft;
    std::memcpy(&soft, Current, offsetof(PlyState, Moves));
    const PawnEntry p = *CurrentPawnEntry;
    SETUP_OR_FAIL(fen);
    PawnSlot(Current->PawnKey)->PawnKey = ~Current->PawnKey;
    EvaluateHardware();
    EXPECT_EQ(std::memcmp(&soft, Current, offsetof(PlyState, Moves)), 0) << fen;
    EXPECT_EQ(PawnFields(p), PawnFields(*CurrentPawnEntry)) << fen;
  }
}

}  // namespace
