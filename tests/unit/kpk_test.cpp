// The king-and-pawn bitbase against a separate solver written here from the
// rules of chess with coordinates, and against textbook positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "eval/kpk.h"
#include "test_setup.h"

namespace {

struct Sq2 {
  int f, r;
};
Sq2 At(int s) { return {s & 7, s >> 3}; }
int Dist(int a, int b) {
  const int df = At(a).f - At(b).f, dr = At(a).r - At(b).r;
  return std::max(df < 0 ? -df : df, dr < 0 ? -dr : dr);
}
bool PawnHits(int pawn, int s) {
  return At(s).r == At(pawn).r + 1 && (At(s).f - At(pawn).f == 1 || At(pawn).f - At(s).f == 1);
}

// Positions: side (0 pawn side to move), pawn, strong king, weak king.
int Index(int side, int pawn, int wk, int bk) { return ((side * 64 + pawn) * 64 + wk) * 64 + bk; }

bool Legal(int side, int pawn, int wk, int bk) {
  if (At(pawn).r == 0 || At(pawn).r == 7) return false;
  if (wk == bk || wk == pawn || bk == pawn || Dist(wk, bk) < 2) return false;
  return !(side == 0 && PawnHits(pawn, bk));  // the weak king would be in check off move
}

// Won positions by plain fixed-point iteration: the strong side wins when
// one of its moves wins (a promotion the weak king cannot answer by taking
// the new queen counts as won), the weak side loses when it has moves and
// every one loses, or when it is mated. Taking the pawn draws.
std::vector<char> SolveKpk() {
  std::vector<char> won(2 * 64 * 64 * 64, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (int side = 0; side < 2; ++side)
      for (int pawn = 8; pawn < 56; ++pawn)
        for (int wk = 0; wk < 64; ++wk)
          for (int bk = 0; bk < 64; ++bk) {
            if (!Legal(side, pawn, wk, bk) || won[Index(side, pawn, wk, bk)]) continue;
            bool win = false;
            if (side == 0) {
              for (int to = 0; to < 64 && !win; ++to)
                if (Dist(wk, to) == 1 && to != pawn && Dist(to, bk) >= 2) win = won[Index(1, pawn, to, bk)];
              const int front = pawn + 8;
              if (!win && front != wk && front != bk) {
                if (At(front).r == 7) win = Dist(bk, front) >= 2 || Dist(wk, front) == 1;
                else win = won[Index(1, front, wk, bk)];
                const int jump = pawn + 16;
                if (!win && At(pawn).r == 1 && jump != wk && jump != bk) win = won[Index(1, jump, wk, bk)];
              }
            } else {
              int moves = 0;
              bool escape = false;
              for (int to = 0; to < 64; ++to) {
                if (Dist(bk, to) != 1 || Dist(to, wk) < 2 || PawnHits(pawn, to)) continue;
                ++moves;
                if (to == pawn || !won[Index(0, pawn, wk, to)]) escape = true;
              }
              win = moves ? !escape : PawnHits(pawn, bk);  // no move: mate or stalemate
            }
            if (win) won[Index(side, pawn, wk, bk)] = 1, changed = true;
          }
  }
  return won;
}

class KpkTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngineForTests(); }
};

TEST_F(KpkTest, AgreesWithTheSolverOnEveryLegalPosition) {
  const std::vector<char> won = SolveKpk();
  int legal = 0, wins = 0;
  for (int side = 0; side < 2; ++side)
    for (int pawn = 8; pawn < 56; ++pawn)
      for (int wk = 0; wk < 64; ++wk)
        for (int bk = 0; bk < 64; ++bk) {
          if (!Legal(side, pawn, wk, bk)) continue;
          ++legal;
          const bool expected = won[Index(side, pawn, wk, bk)];
          wins += expected;
          ASSERT_EQ(KpkWon(side == 0, pawn, wk, bk), expected)
              << "side " << side << " pawn " << pawn << " king " << wk << " lone king " << bk;
        }
  // About three quarters of the positions are wins.
  EXPECT_GT(wins, legal / 2);
  EXPECT_LT(wins, legal);
}

TEST_F(KpkTest, TextbookPositions) {
  struct Case {
    const char *pawn, *king, *lone;
    bool pawnSideToMove, won;
  } cases[] = {
      {"e4", "e5", "e7", true, false},                                     // the defender has the opposition
      {"e4", "e5", "e7", false, true},                                     // the attacker has it
      {"d5", "d6", "d8", true, true},                                      // king on the sixth in front of the pawn
      {"d5", "d6", "d8", false, true},  {"e7", "e6", "e8", false, false},  // stalemate
      {"e7", "e6", "e8", true, true},   {"a5", "b6", "a8", true, false},   // rook pawn with the defender in the corner
      {"a5", "b6", "a8", false, false}, {"h2", "a1", "a8", true, true},    // the pawn outruns the king
      {"h4", "a1", "c6", true, true},                                      // outside the pawn's square
      {"h4", "a1", "d6", true, false},                                     // inside it: the king catches the pawn
  };
  for (const Case& c : cases)
    EXPECT_EQ(KpkWon(c.pawnSideToMove, SquareAt(c.pawn), SquareAt(c.king), SquareAt(c.lone)), c.won)
        << c.pawn << " " << c.king << " " << c.lone << " " << c.pawnSideToMove;
}

TEST_F(KpkTest, NothingOnTheFirstAndLastRanks) {
  for (int side = 0; side < 2; ++side)
    for (int king = 0; king < 64; ++king)
      for (int file = 0; file < 8; ++file) {
        EXPECT_EQ(KpkBitbase[side][file][king], 0u);
        EXPECT_EQ(KpkBitbase[side][56 + file][king], 0u);
      }
}

}  // namespace
