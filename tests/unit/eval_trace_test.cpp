// The traced evaluation: its rows and steps add up to the value of the
// search's own build on positions from random legal games (both sides to
// move, inside the material table and beyond it, with fifty-move damping,
// draw factors and endgame scales), it leaves the record as that build
// does, and hand-worked positions put their terms in the right rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/state.h"
#include "eval/eval.h"
#include "eval/trace.h"
#include "test_setup.h"

namespace {

class EvalTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngineForTests(); }
};

// The value and the by-products both builds must leave alike: the attack
// sets, pawn attacks, passed pawns, king blockers and threats (one run of
// members), the king attacker counts and the score.
bool SameOutputs(const PlyState& a, const PlyState& b) {
  const size_t first = offsetof(PlyState, AttackedBy), end = offsetof(PlyState, CaptureTargets);
  return std::memcmp(reinterpret_cast<const char*>(&a) + first, reinterpret_cast<const char*>(&b) + first,
                     end - first) == 0 &&
         a.KingAttackCounts[0] == b.KingAttackCounts[0] && a.KingAttackCounts[1] == b.KingAttackCounts[1] &&
         a.StaticScore == b.StaticScore;
}

// What the cases exercised, so that no branch of the sum goes untested.
struct Coverage {
  int blackToMove = 0, overflow = 0, damped = 0, halved = 0, lowered = 0;
  int rows[TermCount][2] = {};
};

// Checks one position: the rows sum to the evaluation's packed sum, and the
// steps, redone from that sum, give the value of Evaluate.
void CheckAddsUp(Coverage& seen) {
  Current->EvalKey = 0;
  Evaluate();
  static PlyState plain;
  plain = *Current;
  EvalTrace t;
  EvaluateTraced(t);
  char fen[128];
  PositionToFen(fen, sizeof fen);
  const std::string where = std::string(fen) + " fifty " + std::to_string(Current->FiftyCount);
  ASSERT_TRUE(SameOutputs(*Current, plain)) << where;

  PackedScore sum = 0;
  for (int term = 0; term < TermCount; ++term)
    for (int side = 0; side < 2; ++side) {
      sum += side ? -t.Terms[term][side] : t.Terms[term][side];
      seen.rows[term][side] += t.Terms[term][side] != 0;
    }
  ASSERT_EQ(sum, t.Sum) << where << ": rows (" << MgOf(sum) << ", " << EgOf(sum) << "), evaluation (" << MgOf(t.Sum)
                        << ", " << EgOf(t.Sum) << ")";
  ASSERT_EQ(t.Overflow, (Current->Material & MaterialOverflow) != 0) << where;
  const int mg = MgOf(sum), eg = EgOf(sum), p = t.Phase;
  int v;
  if (t.Overflow) {
    ASSERT_EQ(t.PhaseFull, 24) << where;
    v = (mg * p + eg * (24 - p)) / 24;
    ASSERT_EQ(t.Blended, v) << where;
    ++seen.overflow;
  } else {
    ASSERT_EQ(t.PhaseFull, 32) << where;
    v = (mg * p + eg * (32 - p)) / 32;
    ASSERT_EQ(t.Blended, v) << where;
    v = int16_t(v + t.MaterialScore);
    ASSERT_EQ(t.Material, v) << where;
    if (t.FiftyCount > 50) v = v * (114 - std::min(t.FiftyCount, 114)) / 64;
    ASSERT_EQ(t.Damped, v) << where;
    v = v > 0 ? v - ((t.DrawFactor * std::min(v, 100)) >> 6) : v + ((t.DrawFactor * std::min(-v, 100)) >> 6);
    ASSERT_EQ(t.Drawn, v) << where;
    // The endgame rules may only halve the value toward 0.
    const int half = v > 0 ? v >> 1 : -(-v >> 1);
    ASSERT_TRUE(t.Ruled == v || t.Ruled == half) << where << ": " << v << " became " << t.Ruled;
    ASSERT_LE(t.Scale, t.TableScale) << where;
    v = t.Ruled * t.Scale / 15;
    seen.damped += t.Damped != t.Material;
    seen.halved += t.Ruled != t.Drawn;
    seen.lowered += t.Scale < t.TableScale;
  }
  ASSERT_EQ(t.White, v) << where;
  const int toMove = Current->Turn ? -v : v;
  ASSERT_EQ(t.StaticScore, toMove) << where;
  ASSERT_EQ(plain.StaticScore, toMove) << where;
  seen.blackToMove += Current->Turn;
}

TEST_F(EvalTraceTest, AddsUpOverRandomGames) {
  static const char* const starts[] = {
      StartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      // Promotions: third queens and knights, two bishops on one colour.
      "7k/PPP5/8/8/8/8/ppp5/7K w - - 0 1",
      // Endgames behind the scale rules: rook pawn with the wrong bishop,
      // king and pawn, bishops, rooks, queen against a pawn.
      "k7/8/8/8/8/8/P7/1K2B3 w - - 0 1",
      "8/8/8/4k3/8/8/3P4/3K4 w - - 0 1",
      "8/5k2/8/1b6/8/2P5/4B3/3K4 w - - 0 1",
      "8/8/8/4k3/8/2K5/3PR3/7r b - - 0 1",
      "8/8/8/8/8/2k5/2p5/K3Q3 b - - 0 1",
  };
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  Coverage seen;
  int positions = 0;
  Move moves[MaxLegalMoves];
  for (int game = 0; game < 36; ++game) {
    SETUP_OR_FAIL(starts[game % (sizeof starts / sizeof *starts)]);
    // Deep in the record stack, so the piece-square sums are the ones
    // make/unmake kept up to date.
    for (int ply = 0; ply < 100; ++ply) {
      const uint8_t fifty = Current->FiftyCount;
      if (next() % 4 == 0) Current->FiftyCount = uint8_t(next() % 120);  // the damping range and beyond
      CheckAddsUp(seen);
      if (HasFatalFailure()) return;
      Current->FiftyCount = fifty;
      ++positions;
      const int n = GenerateLegalMoves(moves);
      if (n == 0) break;
      MakeMoveFor(Current->Turn, moves[next() % n]);
    }
  }
  std::printf("positions %d: black to move %d, beyond the table %d, damped %d, halved %d, scale lowered %d\n",
              positions, seen.blackToMove, seen.overflow, seen.damped, seen.halved, seen.lowered);
  EXPECT_GT(seen.blackToMove, 0);
  EXPECT_GT(seen.overflow, 0);
  EXPECT_GT(seen.damped, 0);
  EXPECT_GT(seen.halved, 0);
  EXPECT_GT(seen.lowered, 0);
  // A row never booked would mean its terms land in another one.
  for (int term = 0; term < TermCount; ++term)
    for (int side = 0; side < 2; ++side)
      EXPECT_GT(seen.rows[term][side], 0) << TraceTermNames[term] << (side ? " Black" : " White");
}

// One row of one position: White's and Black's (open, end) shares.
struct RowCase {
  const char* fen;
  TraceTerm term;
  int white[2], black[2];
};

TEST_F(EvalTraceTest, TermsLandInTheirRows) {
  const char* const rook = "6k1/8/8/8/8/8/8/1K1R4 w - - 0 1";
  const char* const queen = "4k3/8/4b3/8/4Q3/8/8/K7 w - - 0 1";
  const char* const knight = "6k1/p7/8/3N4/4P3/8/8/6K1 w - - 0 1";
  const char* const blocked = "4k3/8/8/8/8/p7/P2pK3/8 w - - 0 1";
  const RowCase cases[] = {
      // Rook d1: 13 squares; next to its king (3, 1), no pawn ahead (3, 6),
      // open file (20, 10); no queen: of the attack bonus, Black's shelter
      // 148, an eighth is kept.
      {rook, TermMobility, {26, 39}, {0, 0}},
      {rook, TermRooks, {26, 17}, {0, 0}},
      {rook, TermKingSafety, {18, 0}, {0, 0}},
      // Queen e4: x-ray through the bishop (2, 5), next to its king (5, 2),
      // hits the bishop (4, 4); 25 squares. The bishop: 7 squares, next to
      // its king (2, 1), threatened (-5, -5); one attacker of weight 15 and
      // White's shelter 150, an eighth kept. The queen on the king's open
      // file (0, 5) (5, 15); with a queen Black's shelter 144 counts whole.
      {queen, TermQueens, {11, 11}, {0, 0}},
      {queen, TermMobility, {50, 50}, {35, 35}},
      {queen, TermBishops, {0, 0}, {2, 1}},
      {queen, TermThreats, {0, 0}, {-5, -5}},
      // The rook d4 hits two, then three loose knights: (5, 5) for the
      // first, (20, 30) more for the second, (5, 5) for the third.
      {"7k/3n4/8/8/1n1R4/8/8/K7 w - - 0 1", TermThreats, {0, 0}, {-25, -35}},
      {"7k/3n4/8/8/1n1R2n1/8/8/K7 w - - 0 1", TermThreats, {0, 0}, {-30, -40}},
      {queen, TermKingFile, {5, 20}, {0, 0}},
      {queen, TermKingSafety, {144, 0}, {18, 0}},
      // Inside the material table the material is its score, not a row.
      {queen, TermMaterial, {0, 0}, {0, 0}},
      // Knight d5: outpost (2, 3), pawn-supported (2, 3); forward squares
      // c7, e7, f6. The passed e4 only has a free stop square (1, 2); the
      // passed a7 is too far back for any.
      {knight, TermKnights, {4, 6}, {0, 0}},
      {knight, TermMobility, {18, 24}, {0, 0}},
      {knight, TermPassedPawns, {1, 2}, {0, 0}},
      // Rook behind the passed d6: stop free, nothing ahead, path safe.
      {"7k/7p/3P4/8/8/8/6K1/3R4 w - - 0 1", TermPassedPawns, {31, 60}, {0, 0}},
      // a2 and a3 block each other; the king e2 is next to the loose d2.
      {blocked, TermBlockedPawns, {-3, -10}, {-3, -10}},
      {blocked, TermLoosePawns, {0, 5}, {0, 0}},
      // The pawn entry by side: e2 is one island (0, -3) and isolated
      // (-15, -20), and each king's distance to it counts against its side:
      // 6 for e1, 3 * 6 for e8 above it. Castling rights (5, 0) each.
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", TermPawns, {-15, -29}, {0, -18}},
      {"r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1", TermPawns, {10, 0}, {5, 0}},
      // Three knights are beyond the material table: plain material.
      {"k6K/8/8/8/8/8/8/1n1n1n2 w - - 0 1", TermMaterial, {0, 0}, {795, 1065}},
  };
  for (const RowCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    EvalTrace t;
    EvaluateTraced(t);
    const PackedScore w = t.Terms[c.term][White], b = t.Terms[c.term][Black];
    EXPECT_EQ(std::make_pair(MgOf(w), EgOf(w)), std::make_pair(c.white[0], c.white[1]))
        << c.fen << ": " << TraceTermNames[c.term] << ", White";
    EXPECT_EQ(std::make_pair(MgOf(b), EgOf(b)), std::make_pair(c.black[0], c.black[1]))
        << c.fen << ": " << TraceTermNames[c.term] << ", Black";
  }
}

}  // namespace
