// The playing levels' parameters and the draw among the candidate moves.
#include <gtest/gtest.h>

#include "search/strength.h"

namespace {

TEST(StrengthTest, LevelsGrowStrongerWithTheElo) {
  LevelParameters last = ParametersForElo(MinUciElo);
  for (int elo = MinUciElo + 25; elo <= MaxUciElo; elo += 25) {
    const LevelParameters p = ParametersForElo(elo);
    EXPECT_GT(p.nodes, last.nodes) << elo;
    EXPECT_LE(p.spread, last.spread) << elo;
    EXPECT_GE(p.spread, 1) << elo;
    last = p;
  }
  EXPECT_EQ(ParametersForElo(MinUciElo - 500).nodes, ParametersForElo(MinUciElo).nodes);
  EXPECT_EQ(ParametersForElo(MaxUciElo + 500).nodes, ParametersForElo(MaxUciElo).nodes);
}

struct DrawCase {
  int values[4];
  int count, spread;
  // Per mille of the draws that pick each candidate: at least, at most.
  int low[4], high[4];
};

TEST(StrengthTest, DrawFavoursTheBetterMoves) {
  const DrawCase cases[] = {
      {{0, 0, 0, 0}, 4, 50, {220, 220, 220, 220}, {280, 280, 280, 280}},      // equal values, equal chances
      {{0, -50, -50, -50}, 4, 50, {690, 70, 70, 70}, {760, 115, 115, 115}},   // 1/8 each at one spread below
      {{0, -30, -600, -30000}, 4, 20, {910, 40, 0, 0}, {970, 90, 1, 0}},      // a piece or a mate down: never
      {{40, 10, 0, -5}, 4, 200, {330, 210, 180, 170}, {390, 265, 235, 225}},  // a low level hardly tells them apart
      {{5, 0, 0, 0}, 1, 50, {1000, 0, 0, 0}, {1000, 0, 0, 0}},                // one candidate
  };
  constexpr int Draws = 20000;
  for (const DrawCase& c : cases) {
    int hits[4] = {};
    for (uint64_t r = 0; r < Draws; ++r) ++hits[DrawCandidate(c.values, c.count, c.spread, r * 0x9E3779B97F4A7C15ull)];
    for (int i = 0; i < 4; ++i) {
      EXPECT_GE(hits[i] * 1000, c.low[i] * Draws) << "spread " << c.spread << " candidate " << i;
      EXPECT_LE(hits[i] * 1000, c.high[i] * Draws) << "spread " << c.spread << " candidate " << i;
    }
  }
}

}  // namespace
