// Move text in and out.
#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "test_setup.h"
#include "uci/engine.h"
#include "uci/notation.h"

namespace {

// One move text and what it must become in the position `fen`: `flag` is the expected move flag,
// and every value below zero is handled as a refusal.
struct TextCase {
  const char* fen;
  const char* text;
  int flag;  // -1: the text is refused
};

// The flag depends on the board as well as the text. For example, e5d6 is en passant for the pawn,
// while the knight's g5e6 stays normal. Both bishop promotions end in "b" and are told apart by
// the target square: b8 is dark, c8 is light.
TEST(NotationTest, TextToMoveFlagsAndRoundTrip) {
  InitEngineForTests();
  const TextCase cases[] = {
      {"4k3/1PP1P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", FlagPromoQueen},
      {"4k3/1PP1P3/8/8/8/8/8/4K3 w - - 0 1", "b7b8b", FlagPromoDarkBishop},
      {"4k3/1PP1P3/8/8/8/8/8/4K3 w - - 0 1", "c7c8b", FlagPromoLightBishop},
      {"4k3/1PP1P3/8/8/8/8/8/4K3 w - - 0 1", "c7c8r", FlagPromoRook},
      {"4k3/1PP1P3/8/8/8/8/8/4K3 w - - 0 1", "c7c8n", FlagPromoKnight},
      {"4k3/1PP1P3/8/8/8/8/8/4K3 w - - 0 1", "c7c8x", -1},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", FlagCastle},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", FlagCastle},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1c1", FlagNormal},  // rook two squares: no castling flag
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", FlagEnPassant},
      {"4k3/8/8/3pP3/8/2N5/8/4K3 w - d6 0 1", "c3d5", FlagNormal},
      {"4k3/8/8/3pP1N1/8/8/8/4K3 w - d6 0 1", "g5e6", FlagNormal},
      {StartFen, "e2e", -1},
      {StartFen, "e2e4e5", -1},
      {StartFen, "i2e4", -1},
      {StartFen, "e9e4", -1},
      {StartFen, "e2e2", -1},
  };
  for (const TextCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    Move m = TextToMove(c.text, int(std::string(c.text).size()));
    // A refused text gives move 0, which has no flag to compare and no text to turn back.
    if (c.flag < 0) {
      EXPECT_EQ(m, 0) << c.text;
      continue;
    }
    EXPECT_EQ(MoveFlagOf(m), c.flag) << c.text;
    // Room for the longest text, a promotion such as "e7e8q", and its terminating null.
    char back[6];
    MoveToText(m, back);
    EXPECT_EQ(std::string(back), c.text);
  }
}

TEST(NotationTest, CastlingMoveValues) {
  InitEngineForTests();
  SETUP_OR_FAIL("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
  // The target square fills the low six bits, the origin the next six, and the castling flag adds
  // 0x1000. For e8g8 that is 60 * 64 + 62 = 0xF3E, so 0x1F3E.
  EXPECT_EQ(TextToMove("e8g8", 4), 0x1F3E);
  EXPECT_EQ(TextToMove("e8c8", 4), 0x1F3A);
  SETUP_OR_FAIL("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  EXPECT_EQ(TextToMove("e1g1", 4), 0x1106);
  EXPECT_EQ(TextToMove("e1c1", 4), 0x1102);
}

// Castling text in both modes: the option writes the king taking its rook
// and reads both forms; a king's text that is also a legal step is the step.
TEST(NotationTest, CastlingTextInChess960Mode) {
  InitEngineForTests();
  const struct {
    const char* fen;
    bool chess960;
    const char* text;
    Move move;
    const char* back;  // as written in that mode
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1h1", 0x1106, "e1h1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1g1", 0x1106, "e1h1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", true, "e8a8", 0x1F3A, "e8a8"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1h1", MakeMoveValue(4, 7), "e1h1"},  // a rook capture: illegal
      // the king stays on g1; off, its text is g1g1
      {"4k3/8/8/8/8/8/8/6KR w H - 0 1", true, "g1h1", MakeMoveValue(6, 6, FlagCastle), "g1h1"},
      {"4k3/8/8/8/8/8/8/6KR w H - 0 1", false, "g1g1", MakeMoveValue(6, 6, FlagCastle), "g1g1"},
      // king f1, rook h1: f1g1 is the king's step in both modes, castling f1h1
      {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", true, "f1g1", MakeMoveValue(5, 6), "f1g1"},
      {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", false, "f1g1", MakeMoveValue(5, 6), "f1g1"},
      {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", true, "f1h1", MakeMoveValue(5, 6, FlagCastle), "f1h1"},
      // king b1 takes its a1 rook: c1 for the king, d1 for the rook
      {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", true, "b1a1", MakeMoveValue(1, 2, FlagCastle), "b1a1"},
      {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", true, "b1c1", MakeMoveValue(1, 2), "b1c1"},
      // a rook without the right is no castling (the move is then illegal)
      {"4k3/8/8/8/8/8/8/RK6 w - - 0 1", true, "b1a1", MakeMoveValue(1, 0), "b1a1"},
  };
  for (const auto& c : cases) {
    SETUP_OR_FAIL(c.fen);
    Chess960On = c.chess960;
    const Move m = TextToMove(c.text, 4);
    EXPECT_EQ(m, c.move) << c.text << " in " << c.fen;
    if (m) {
      char back[6];
      MoveToText(m, back);
      EXPECT_STREQ(back, c.back) << c.text << " in " << c.fen;
    }
    Chess960On = false;
  }
}

}  // namespace
