// The moves the reports take from the hash tables: the principal variation
// ends where the game would end, and the ponder move is a legal reply,
// whatever a torn or colliding entry holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "search/root.h"
#include "search/timecontrol.h"
#include "search_setup.h"
#include "uci/engine.h"
#include "uci/report.h"

namespace {

class Report : public SearchState {
 protected:
  void SetUp() override {
    SearchState::SetUp();
    savedInfo = InfoOutput;
    InfoOutput = true;
    Control.startTime = platform::NowMs();
  }
  void TearDown() override {
    InfoOutput = savedInfo;
    BestRootMove = 0;
    SearchState::TearDown();
  }

  // Plays the moves from the position at Current, stores the next move of
  // the list as the table move of each position on the way, and goes back.
  void Plant(const std::vector<const char*>& moves) {
    std::vector<Move> made;
    for (const char* text : moves) {
      Evaluate();
      const Move m = M(text);
      StoreLower(m, 0, 10);
      MakeMoveFor(Current->Turn, m);
      made.push_back(m);
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) UnmakeMoveFor(Current->Turn ^ 1, *it);
  }

  static std::string Captured(void (*report)()) {
    testing::internal::CaptureStdout();
    report();
    return testing::internal::GetCapturedStdout();
  }

  // The PV of a report line for best, from the position at Current.
  std::string Pv(const char* best) {
    BestRootMove = M(best);
    const std::string out = Captured([] { ReportLine(5, -32760, 32760, 0); });
    const size_t at = out.find(" pv ");
    return at == std::string::npos ? out : out.substr(at + 4, out.find('\n') - at - 4);
  }

 private:
  bool savedInfo = true;
};

TEST_F(Report, PonderMoveIsALegalReply) {
  // Qd1-e2 checks the king on e7. a7a6 ignores the check; e7e8 steps back
  // along the checking line (e8 is not attacked while the king stands on
  // e7); e7d6 is legal.
  const char* fen = "8/p3k3/8/8/8/8/8/3Q2K1 w - - 0 1";
  const struct {
    const char* planted;
    const char* expected;
  } cases[] = {
      {"a7a6", "bestmove d1e2\n"},
      {"e7e8", "bestmove d1e2\n"},
      {"e7d6", "bestmove d1e2 ponder e7d6\n"},
  };
  for (const auto& c : cases) {
    Root(fen);
    ClearHash();
    AdvanceHashDateForSearch();
    MakeMoveFor(0, M("d1e2"));
    Plant({c.planted});
    UnmakeMoveFor(0, M("d1e2"));
    BestRootMove = M("d1e2");
    const std::string out = Captured(FinalReport);
    EXPECT_EQ(out.substr(out.find("bestmove")), c.expected) << c.planted;
  }
}

TEST_F(Report, LineEndsWhereTheGameWould) {
  const std::vector<const char*> shuffle = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6"};
  const uint64_t startKey = [] {
    SetUpPosition(StartFen);
    return Current->Key;
  }();
  const struct {
    const char* game;  // moves played before the search, or "fifty"
    const char* expected;
  } cases[] = {
      // The fourth move brings back the root position.
      {"", "g1f3 g8f6 f3g1 f6g8"},
      // The first move brings back a position of the game.
      {"g1f3 g8f6 f3g1 f6g8", "g1f3"},
      // 98 reversible plies before the root: the second move reaches 100.
      {"fifty", "g1f3 g8f6"},
  };
  for (const auto& c : cases) {
    Root(StartFen);
    if (std::strcmp(c.game, "fifty") == 0) {
      for (int i = 0; i < 98; ++i) KeyHistory[i] = ~uint64_t(i);  // earlier, different positions
      HistoryIndex = 98;
      KeyHistory[HistoryIndex] = startKey;
      Current->FiftyCount = 98;
    } else if (*c.game) {
      ExecuteCommand((std::string("position startpos moves ") + c.game).c_str());
      Current = PlyStack;
      Evaluate();
    }
    ClearHash();
    AdvanceHashDateForSearch();
    Plant(shuffle);
    EXPECT_EQ(Pv("g1f3"), c.expected) << (*c.game ? c.game : "no game moves");
  }
}

}  // namespace
