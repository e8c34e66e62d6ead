// Time allocation, the stop decision and the score texts of the reports.
#include <gtest/gtest.h>

#include <string>

#include "search/root.h"
#include "search/timecontrol.h"
#include "uci/engine.h"
#include "uci/report.h"

namespace {

struct AllocationCase {
  GoClock clock;
  bool ponder;
  int hard, soft;
};

TEST(TimeControlTest, AllocationFromTheClock) {
  const AllocationCase cases[] = {
      {{60000, 0, 0, 0, false}, false, 19666, 2034},  // t = 59000, 59000 / 29
      {{60000, 0, 0, 0, false}, true, 19666, 2440},   // 20 % more when pondering
      {{1500, 0, 0, 0, false}, false, 250, 25},       // below two seconds half is held back
      {{10000, 1000, 1, 0, false}, false, 3000, 9000},
      {{0, 0, 5000, 5000, true}, false, 5000, 500000},
      {{-300, 0, 0, 0, false}, false, 0, 0},
      {{600000, 2000, 0, 0, false}, false, 199666, 22655},  // (599000 + 29 * 2000) / 29
      {{30000, 0, 40, 0, false}, false, 9666, 1000},        // more than 29 moves to go count as 29
  };
  for (const AllocationCase& c : cases) {
    PonderOn = c.ponder;
    AllocateTime(c.clock);
    EXPECT_EQ(Control.hardLimit, c.hard) << c.clock.time;
    EXPECT_EQ(Control.softLimit, c.soft) << c.clock.time;
  }
  PonderOn = false;
}

TEST(TimeControlTest, StopDecisionBetweenIterations) {
  Control.hardLimit = 3000;
  Control.softLimit = 1000;
  // The iteration state: dropped score, failing low, best changed,
  // unchallenged, singular level.
  struct Case {
    int64_t elapsed;
    bool interior;
    IterationState it;
    bool moveTime, unlimited, stop;
  } const cases[] = {
      {3001, true, {false, false, false, false, 0}, false, false, true},   // past the hard limit, even inside the tree
      {2999, true, {false, false, false, false, 0}, false, false, false},  // inside the tree only the hard limit counts
      {1501, false, {true, true, true, false, 0}, false, false, true},     // half the hard limit
      {1501, false, {true, false, false, false, 0}, true, false, false},   // movetime: no stop at half the hard limit
      {1400, false, {true, false, false, false, 0}, false, false, false},  // a dropped score ignores the soft limit
      {1001, false, {false, false, true, false, 0}, false, false, true},
      {900, false, {false, false, true, false, 0}, false, false, false},   // the best move changed
      {900, false, {false, true, false, false, 0}, false, false, false},   // failing low
      {701, false, {false, false, false, false, 0}, false, false, true},   // 70 %
      {650, false, {false, false, false, false, 0}, false, false, false},  // challenged: up to 70 %
      {601, false, {false, false, false, true, 0}, false, false, true},    // unchallenged: 60 %
      {301, false, {false, false, false, true, 1}, false, false, true},    // singular once: 30 %
      {299, false, {false, false, false, true, 1}, false, false, false},
      {201, false, {false, false, false, true, 2}, false, false, true},  // singular twice: 20 %
      {199, false, {false, false, false, true, 2}, false, false, false},
      {1000000, false, {false, false, false, true, 2}, false, true, false},  // no time limit
  };
  for (const Case& c : cases) {
    Control.moveTimeMode = c.moveTime;
    Control.unlimited = c.unlimited;
    EXPECT_EQ(CheckTime(c.elapsed, c.interior, c.it), c.stop) << c.elapsed;
  }
  Control.moveTimeMode = false;
  Control.unlimited = true;
}

TEST(ReportTest, ScoreTexts) {
  const std::pair<int, const char*> cases[] = {
      {32759, "mate 1"},   {32757, "mate 2"},     {32758, "mate 1"}, {-32758, "mate -1"},  {-32756, "mate -2"},
      {30000, "cp 30000"}, {-30000, "cp -30000"}, {0, "cp 0"},       {30001, "mate 1380"},
  };
  for (const auto& [value, text] : cases) {
    char out[32];
    ScoreText(value, out, sizeof out);
    EXPECT_EQ(std::string(out), text) << value;
  }
}

}  // namespace

namespace {

TEST(AspirationTest, OnlyTheFailedBoundWidensByADoublingStep) {
  AspirationWindow w(100);
  const int lows[][2] = {{84, 116}, {68, 116}, {36, 116}, {-28, 116}, {-156, 116}};
  for (const auto& expected : lows) {
    ASSERT_FALSE(w.Exhausted());
    EXPECT_EQ(w.alpha, expected[0]);
    EXPECT_EQ(w.beta, expected[1]);
    EXPECT_EQ(w.Widen(w.alpha), -1);  // a fail low at the bound itself
  }
  EXPECT_TRUE(w.Exhausted());  // five failed windows: the full window follows

  AspirationWindow h(-20);
  EXPECT_EQ(h.Widen(-4), 1);  // reaching beta is a fail high
  EXPECT_EQ(h.alpha, -36);
  EXPECT_EQ(h.beta, 12);
  EXPECT_EQ(h.Widen(-36), -1);  // then a fail low widens by the doubled step
  EXPECT_EQ(h.alpha, -68);
  EXPECT_EQ(h.Widen(0), 0);
  EXPECT_EQ(h.step, 64);
}

}  // namespace
