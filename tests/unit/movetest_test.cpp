// The exchange test, GivesCheck and IsPseudoLegal on small positions, each
// chosen so that one rule decides the answer.
#include <gtest/gtest.h>

#include <cstring>

#include "board/makemove.h"
#include "board/movetest.h"
#include "board/state.h"
#include "board/summaries.h"
#include "test_setup.h"
#include "uci/notation.h"

namespace {

int Sq(const char* s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }

// Sets up fen, computes the attack summaries and reads the move text.
Move Prepare(const char* fen, const char* text) {
  const char* error = nullptr;
  EXPECT_TRUE(SetUpPosition(fen, &error)) << fen << ": " << error;
  ComputeAttackSummaries();
  return TextToMove(text, int(std::strlen(text)));
}

bool Exchange(Move m, int margin) { return Current->Turn ? ExchangeTest<1>(m, margin) : ExchangeTest<0>(m, margin); }
bool Checks(Move m) { return Current->Turn ? GivesCheck<1>(m) : GivesCheck<0>(m); }
bool PseudoLegal(Move m) { return Current->Turn ? IsPseudoLegal<1>(m) : IsPseudoLegal<0>(m); }

struct ExchangeCase {
  const char* fen;
  const char* move;
  int margin;
  bool passes;
};

TEST(ExchangeTest, Cases) {
  InitEngineForTests();
  const ExchangeCase cases[] = {
      // Pawn takes a defended queen: passes up to 885 without looking further.
      {"4k3/8/4p3/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 885, true},
      {"4k3/8/4p3/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 886, false},
      {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 2000, true},  // nobody recaptures
      // Queen takes a pawn defended by a pawn.
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 0, false},
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -885, true},
      // Rook takes a knight defended by a bishop; a second attacker saves it.
      {"4k3/8/8/3n4/8/1b6/8/3RK3 w - - 0 1", "d1d5", 0, false},
      {"4k3/8/8/3n4/5N2/1b6/8/3RK3 w - - 0 1", "d1d5", 0, true},
      {"4k3/8/8/3n4/5N2/1b6/8/3RK3 w - - 0 1", "d1d5", 141, false},
      // A rook behind the first recapturer joins once the front one has gone.
      {"2b1r1k1/8/4p3/8/3N4/8/4R3/4R1K1 w - - 0 1", "d4e6", 0, true},
      {"2b1r1k1/8/4p3/8/3N4/8/4R3/6K1 w - - 0 1", "d4e6", 0, false},
      // The front rook captures: the rear one attacks from the start.
      {"4r1k1/8/4p3/8/8/8/4R3/4R1K1 w - - 0 1", "e2e6", 0, true},
      {"4r1k1/8/4p3/8/8/8/4R3/6K1 w - - 0 1", "e2e6", 0, false},
      // An enemy rook behind the enemy recapturer.
      {"4r1k1/4r3/4p3/8/3N4/8/8/4R1K1 w - - 0 1", "d4e6", 0, false},
      {"6k1/4r3/4p3/8/3N4/8/8/4R1K1 w - - 0 1", "d4e6", 0, true},
      // The king may not recapture a defended man.
      {"6k1/5p2/8/7Q/8/8/8/5RK1 w - - 0 1", "h5f7", 0, true},
      {"6k1/5p2/8/7Q/8/8/8/6K1 w - - 0 1", "h5f7", 0, false},
      // Quiet moves onto a square a pawn attacks: a knight fails at once, a
      // pawn is decided by the exchange.
      {"4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1", "c3d5", 0, false},
      {"4k3/8/4p3/8/2PP4/8/8/4K3 w - - 0 1", "d4d5", 0, true},
      {"4k3/8/4p3/8/3P4/8/8/4K3 w - - 0 1", "d4d5", 0, false},
      // En passant and moves that uncover the enemy king always pass.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 500, true},
      {"4k3/8/8/2p5/8/8/4N3/4R1K1 w - - 0 1", "e2d4", 0, true},
      {"4k3/8/8/2p5/8/8/4N3/6K1 w - - 0 1", "e2d4", 0, false},
      // Black to move: the mirror instance.
      {"4k3/3p4/4p3/5B2/8/8/8/4K3 b - - 0 1", "e6f5", 0, true},
      {"3qk3/8/8/8/8/2b5/3P4/4K3 b - - 0 1", "c3d2", 0, true},
      {"4k3/8/8/8/8/2b5/3P4/4K3 b - - 0 1", "c3d2", 0, false},
  };
  for (const ExchangeCase& c : cases) {
    const Move m = Prepare(c.fen, c.move);
    EXPECT_EQ(Exchange(m, c.margin), c.passes) << c.fen << " " << c.move << " margin " << c.margin;
  }
}

struct CheckCase {
  const char* fen;
  const char* move;
  bool checks;
};

TEST(GivesCheckTest, Cases) {
  InitEngineForTests();
  const CheckCase cases[] = {
      // Discovered: the blocker leaves the line; not when it stays on it.
      {"4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1", "e2c3", true},
      {"4k3/8/8/8/8/4P3/8/4R1K1 w - - 0 1", "e3e4", false},
      {"4k3/8/8/8/8/8/4K3/4R3 w - - 0 1", "e2d2", true},
      {"4k3/8/8/8/8/8/4K3/4R3 w - - 0 1", "e2e3", false},
      // By the moving man.
      {"4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4d6", true},
      {"4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4c5", false},
      {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", "f1b5", true},
      {"4k3/3p4/8/8/8/8/8/4KB2 w - - 0 1", "f1b5", false},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", true},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a7", false},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1h5", true},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d7", true},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d6", false},
      {"4k3/8/5P2/8/8/8/8/4K3 w - - 0 1", "f6f7", true},
      // A promotion checks along the last rank when nothing stands between.
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", true},
      {"k1n5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", false},
      {"k7/8/8/8/8/8/4p3/7K b - - 0 1", "e2e1q", true},
      // Castling is never counted, even when the rook arrives with check.
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false},
      // Black to move.
      {"4k3/8/8/1b6/8/8/8/7K b - - 0 1", "b5c6", true},
      {"4k3/8/8/1b6/8/8/8/7K b - - 0 1", "b5a4", false},
  };
  for (const CheckCase& c : cases) {
    const Move m = Prepare(c.fen, c.move);
    EXPECT_EQ(Checks(m), c.checks) << c.fen << " " << c.move;
  }
}

struct PseudoCase {
  const char* fen;
  Move move;
  bool accepted;
};

TEST(IsPseudoLegalTest, Cases) {
  InitEngineForTests();
  auto M = [](const char* from, const char* to, int flag = 0) { return MakeMoveValue(Sq(from), Sq(to), flag); };
  const PseudoCase cases[] = {
      // Castling needs the right (a stored castle after the rook has moved is
      // stale), empty squares and an unattacked king path.
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", M("e1", "g1", FlagCastle), true},
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", M("e1", "g1", FlagCastle), false},
      {"k4r2/8/8/8/8/8/8/4K2R w K - 0 1", M("e1", "g1", FlagCastle), false},
      {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", M("e8", "c8", FlagCastle), true},
      {"rn2k3/8/8/8/8/8/8/4K3 b q - 0 1", M("e8", "c8", FlagCastle), false},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", M("h1", "g1", FlagCastle), false},
      // Targets: empty or an enemy man.
      {StartFen, M("b1", "c3"), true},
      {StartFen, M("b1", "d2"), false},
      {StartFen, M("e7", "e5"), false},  // not the side to move
      {StartFen, M("f1", "c4"), false},  // the bishop is blocked
      // Pawns.
      {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", M("e2", "e4"), false},
      {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", M("e2", "e3"), false},
      {"4k3/8/8/8/8/4n3/3P4/4K3 w - - 0 1", M("d2", "e3"), true},
      {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", M("d2", "e3"), false},
      {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", M("d2", "d4"), true},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", M("e7", "e8"), false},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", M("e7", "e8", FlagPromoQueen), true},
      {StartFen, M("b1", "c3", FlagPromoQueen), false},
      // Codes no generator writes: a promotion to a man of the other colour,
      // to a king or to a bishop of the other square colour, and a pawn step
      // with the castling flag.
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", M("e7", "e8", FlagPromoQueen + 1), false},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", M("e7", "e8", 14), false},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", M("e7", "e8", FlagPromoDarkBishop), false},
      {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", M("e7", "e8", FlagPromoLightBishop), true},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", M("g2", "h1", 5), false},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", M("g2", "h1", 15), false},
      {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", M("d2", "d3", FlagCastle), false},
      {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", M("d2", "d3", 3), false},
      // En passant only onto the current en-passant square.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", M("e5", "d6", FlagEnPassant), true},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", M("e5", "d6", FlagEnPassant), false},
      // Kings: not onto an attacked square.
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", M("e1", "e2"), false},
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", M("e1", "f1"), true},
  };
  for (const PseudoCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    ComputeAttackSummaries();
    EXPECT_EQ(PseudoLegal(c.move), c.accepted) << c.fen << " " << c.move;
  }
}

TEST(IsPseudoLegalTest, NeverCapturesAKing) {
  InitEngineForTests();
  // White is in check; after a null move Black's rook could take the king.
  SETUP_OR_FAIL("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
  ComputeAttackSummaries();
  MakeNullMove<0>();
  ComputeAttackSummaries();
  EXPECT_FALSE(IsPseudoLegal<1>(MakeMoveValue(Sq("e2"), Sq("e1"))));
  EXPECT_TRUE(IsPseudoLegal<1>(MakeMoveValue(Sq("e2"), Sq("e3"))));
  --Current;
  --HistoryIndex;
}

}  // namespace
