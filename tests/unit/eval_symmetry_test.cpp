// Colour symmetry of the evaluation over positions from random legal games:
// exchanging the colours (board flipped top to bottom, sides, rights and
// en passant mirrored) changes nothing from the side to move's view, in the
// score and in every by-product.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/state.h"
#include "eval/eval.h"
#include "test_setup.h"

namespace {

// Random legal games from a few starting points (promotions and bare
// endings included), every position kept with a fifty-move count that runs
// through the whole damping range.
struct GamePosition {
  std::string fen;
  int fifty;
};

std::vector<GamePosition> RandomGamePositions() {
  static const char* const starts[] = {
      StartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "4k3/1P4P1/8/8/8/8/1p4p1/4K3 w - - 0 1",
      "8/8/4kpp1/3p1b2/p6P/2B5/6P1/6K1 b - - 0 1",
      "6k1/5pp1/4p2p/8/2PP4/1P3P2/r5PP/3R2K1 b - - 0 1",
  };
  std::vector<GamePosition> out;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  Move moves[MaxLegalMoves];
  for (int game = 0; game < 60; ++game) {
    SetUpPosition(starts[game % (sizeof starts / sizeof *starts)]);
    for (int ply = 0; ply < 120; ++ply) {
      char fen[128];
      PositionToFen(fen, sizeof fen);
      out.push_back({fen, int(next() % 130)});
      const int n = GenerateLegalMoves(moves);
      if (n == 0) break;
      MakeMoveFor(Current->Turn, moves[next() % n]);
      // Stay at the root record, as the game moves of "position" do.
      PlyStack[0] = PlyStack[1];
      Current = PlyStack;
    }
  }
  return out;
}

// The colour-exchanged FEN: ranks in reverse order with the letters' case
// swapped, the other side to move, rights and en-passant rank mirrored.
std::string Mirror(const std::string& fen) {
  size_t space = fen.find(' ');
  std::string board = fen.substr(0, space), rest = fen.substr(space + 1);
  std::vector<std::string> ranks;
  for (size_t start = 0;;) {
    size_t slash = board.find('/', start);
    ranks.push_back(board.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (size_t i = ranks.size(); i-- > 0;) {
    for (char c : ranks[i])
      out += char(std::isalpha(uint8_t(c)) ? (std::isupper(uint8_t(c)) ? std::tolower(c) : std::toupper(c)) : c);
    if (i) out += '/';
  }
  char side;
  char castling[8], ep[4];
  int fifty, move;
  std::sscanf(rest.c_str(), "%c %7s %3s %d %d", &side, castling, ep, &fifty, &move);
  out += side == 'w' ? " b " : " w ";
  std::string rights;
  for (const char* c = castling; *c; ++c)
    rights += *c == '-' ? '-' : char(std::isupper(uint8_t(*c)) ? std::tolower(*c) : std::toupper(*c));
  out += rights + " ";
  if (ep[0] == '-') out += "-";
  else out += std::string(1, ep[0]) + char('1' + ('8' - ep[1]));
  return out + " 0 1";
}

// What the evaluation leaves in the record, seen from the side to move.
struct Outputs {
  int score;
  Bitboard attacked[2], pawnAttacks[2], blockers[2], passed, threats;
  int counts[2];
};

Outputs EvaluateFen(const std::string& fen, int fifty) {
  EXPECT_TRUE(SetUpPosition(fen.c_str())) << fen;
  Current->FiftyCount = uint8_t(fifty);
  Evaluate();
  const PlyState& s = *Current;
  return {s.StaticScore,
          {s.AttackedBy[0], s.AttackedBy[1]},
          {s.PawnAttacks[0], s.PawnAttacks[1]},
          {s.KingBlockers[0], s.KingBlockers[1]},
          s.PassedPawns,
          s.Threats,
          {s.KingAttackCounts[0], s.KingAttackCounts[1]}};
}

Bitboard Flip(Bitboard b) { return __builtin_bswap64(b); }

class EvalSymmetryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitEngineForTests();
    Positions = new std::vector<GamePosition>(RandomGamePositions());
  }
  static void TearDownTestSuite() { delete Positions; }
  static std::vector<GamePosition>* Positions;
};
std::vector<GamePosition>* EvalSymmetryTest::Positions;

TEST_F(EvalSymmetryTest, ColourExchangeChangesNothing) {
  ASSERT_GT(Positions->size(), 3000u);
  int nonZero = 0;
  for (const GamePosition& p : *Positions) {
    const std::string mirrored = Mirror(p.fen);
    const Outputs a = EvaluateFen(p.fen, p.fifty);
    const Outputs b = EvaluateFen(mirrored, p.fifty);
    nonZero += a.score != 0;
    ASSERT_EQ(a.score, b.score) << p.fen << "  |  " << mirrored << "  fifty " << p.fifty;
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(a.attacked[c], Flip(b.attacked[c ^ 1])) << p.fen;
      ASSERT_EQ(a.pawnAttacks[c], Flip(b.pawnAttacks[c ^ 1])) << p.fen;
      ASSERT_EQ(a.blockers[c], Flip(b.blockers[c ^ 1])) << p.fen;
      ASSERT_EQ(a.counts[c], b.counts[c ^ 1]) << p.fen;
    }
    ASSERT_EQ(a.passed, Flip(b.passed)) << p.fen;
    ASSERT_EQ(a.threats, Flip(b.threats)) << p.fen;
  }
  EXPECT_GT(nonZero, int(Positions->size()) / 2);  // not a field of zeros
}

}  // namespace
