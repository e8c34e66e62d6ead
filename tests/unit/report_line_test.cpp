// The "info depth" line of a search: the bound word that goes with the
// window, and the iteration depth beside the depth the latest root move
// reached. Fields added later (name and value pairs) may stand between the
// ones checked here.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "search/root.h"
#include "search/search.h"
#include "search_setup.h"
#include "uci/engine.h"
#include "uci/report.h"

namespace {

class ReportFields : public SearchState {
 protected:
  // What ReportLine prints.
  std::string Line(int depth, int alpha, int beta, int value) {
    testing::internal::CaptureStdout();
    ReportLine(depth, alpha, beta, value);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(ReportFields, LineNamesTheBoundOfTheWindowAndBothDepths) {
  const struct {
    int alpha, beta, value;
    const char* score;  // the score field with its bound word
  } cases[] = {
      {-50, 50, -50, "cp -50 upperbound"},
      {-50, 50, -120, "cp -120 upperbound"},
      {-50, 50, -49, "cp -49"},
      {-50, 50, 49, "cp 49"},
      {-50, 50, 50, "cp 50 lowerbound"},
      {-50, 50, 300, "cp 300 lowerbound"},
      {-MateValue, MateValue, MateValue - 3, "mate 2"},
  };
  const bool saved = InfoOutput;
  InfoOutput = true;
  for (const auto& c : cases) {
    Root(StartFen);
    ClearHash();
    BestRootMove = M("e2e4");
    // The latest root move reached ply 11 (records past it are cleared).
    for (int ply = 1; ply <= 11; ++ply) PlyStack[ply].AttackedBy[0] = SquareSet({"e4"});
    PlyStack[12].AttackedBy[0] = 0;
    const std::string line = Line(7, c.alpha, c.beta, c.value);
    const std::string pair = R"((\S+ \S+ )*)";
    const std::regex shape("info depth 7 seldepth 11 " + pair + "score " + c.score + " " + pair + R"(nodes \d+ )" +
                           pair + R"(nps \d+ )" + pair + "pv e2e4\n");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
  InfoOutput = saved;
}

}  // namespace
