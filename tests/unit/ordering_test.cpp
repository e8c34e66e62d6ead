// The staged move picker (the order of its stages and what each hands out),
// the history and killer updates on a cut-off, the gain-table update and the
// threat test of late-move pruning.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/legality.h"
#include "board/makemove.h"
#include "eval/gain.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search_setup.h"

namespace {

using Picked = std::vector<std::pair<std::string, int>>;  // move text, Stage after it

class Ordering : public SearchState {
 protected:
  // Runs the picker of the side to move from stage `stage` to its end.
  Picked Drain(int stage, uint8_t pickerFlags = 0) {
    Current->Stage = uint8_t(stage);
    Current->PickerFlags = pickerFlags;
    Picked out;
    for (int guard = 0; guard < 300; ++guard) {
      const uint32_t m = Current->Turn ? NextMove<1>() : NextMove<0>();
      if (!m) return out;
      out.emplace_back(Text(m), Current->Stage);
    }
    ADD_FAILURE() << "the picker does not end";
    return out;
  }
  static std::set<std::string> Names(const Picked& p) {
    std::set<std::string> s;
    for (const auto& e : p) s.insert(e.first);
    return s;
  }
  static std::set<std::string> LegalNames() {
    Move moves[MaxLegalMoves];
    const int n = GenerateLegalMoves(moves);
    std::set<std::string> s;
    for (int i = 0; i < n; ++i) s.insert(Text(moves[i]));
    return s;
  }
};

// White: a good capture (d4xc5, pawn takes knight), a losing one (Qa4xa6,
// the pawn is guarded by the b8 knight) and quiet moves.
constexpr const char* Mixed = "1n4k1/8/p7/2n5/Q2P4/8/7P/4K3 w - - 0 1";

TEST_F(Ordering, StagesRunGoodCapturesKillersQuietsThenLosingCaptures) {
  Root(Mixed);
  Current->Killers[0] = M("h2h3");
  Current->Killers[1] = M("e1d2");
  History[WhitePawn][MoveTo(M("d4d5"))] = 0x0202;  // 2 of 2: the best quiet move
  const Picked p = Drain(StageGenerateCaptures);
  ASSERT_GE(p.size(), 6u);
  EXPECT_EQ(p[0], (std::pair<std::string, int>("d4c5", StageGoodCaptures)));
  EXPECT_EQ(p[1], (std::pair<std::string, int>("h2h3", StageKiller2)));
  EXPECT_EQ(p[2], (std::pair<std::string, int>("e1d2", StageGenerateQuiets)));
  EXPECT_EQ(p[3], (std::pair<std::string, int>("d4d5", StageQuiets)));
  EXPECT_EQ(p.back(), (std::pair<std::string, int>("a4a6", StageBadCaptures)));
  // Between them every other quiet move once, equal scores largest code first.
  for (size_t i = 4; i + 1 < p.size(); ++i) {
    EXPECT_EQ(p[i].second, StageQuiets) << p[i].first;
    if (i > 4) {
      EXPECT_GT(M(p[i - 1].first.c_str()), M(p[i].first.c_str()));
    }
  }
  // The end stays the end.
  EXPECT_EQ(NextMove<0>(), 0u);
  EXPECT_EQ(Current->Stage, StageBadCaptures);
  EXPECT_EQ(Names(p).size(), p.size()) << "a move came twice";
  EXPECT_EQ(Names(p), LegalNames());
}

TEST_F(Ordering, KillersThatNoLongerFitAreNotHandedOut) {
  // d4c5 is a capture now, a8b8 moves nothing, c7c8q is a promotion.
  const char* fen = "1n4k1/2P5/p7/2n5/Q2P4/8/7P/4K3 w - - 0 1";
  for (const char* killer : {"d4c5", "a8b8", "c7c8q"}) {
    Root(fen);
    Current->Killers[0] = M(killer);
    Current->Killers[1] = 0;
    const Picked p = Drain(StageGenerateCaptures);
    for (const auto& e : p) EXPECT_NE(e.second, StageKiller2) << killer << " came as a killer: " << e.first;
    EXPECT_EQ(Names(p).size(), p.size()) << killer;
    EXPECT_EQ(std::count_if(p.begin(), p.end(), [&](auto& e) { return e.first == killer; }),
              std::string(killer) == "a8b8" ? 0 : 1)
        << killer;
  }
}

TEST_F(Ordering, CaptureLosingLessThanAPawnStillCountsAsLosing) {
  // Bxd5 trades evenly; Rxd5 exd5 Bxd5 leaves White 95 down: a losing
  // capture, handed out last.
  Root("4k3/8/4p3/3n4/8/1B6/8/3RK3 w - - 0 1");
  const Picked p = Drain(StageGenerateCaptures);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[0], (std::pair<std::string, int>("b3d5", StageGoodCaptures)));
  EXPECT_EQ(p.back(), (std::pair<std::string, int>("d1d5", StageBadCaptures)));
}

TEST_F(Ordering, WithoutCapturesTheLosingStageIsEmpty) {
  Root(StartFen);
  Current->Stage = StageGenerateCaptures;
  Current->PickerFlags = 0;
  ASSERT_NE(NextMove<0>(), 0u);
  EXPECT_EQ(Current->QuietStart, Current->Moves);
  const Picked rest = Drain(Current->Stage);
  EXPECT_EQ(rest.size(), 19u);
  EXPECT_EQ(Current->Moves[0], 0) << "the quiet moves were not cut off";
  EXPECT_EQ(NextMove<0>(), 0u);
}

TEST_F(Ordering, ListOrderAfterTheFlagIsSet) {
  Root(StartFen);
  History[WhiteKnight][MoveTo(M("g1f3"))] = 0x0101;
  Current->Stage = StageGenerateCaptures;
  Current->PickerFlags = 0;
  EXPECT_EQ(Text(NextMove<0>()), "g1f3");  // best history first
  // The rest as they stand: generation order (the pawn double step before
  // the single step), except that picking g1f3 swapped a2a4 into its place.
  const Picked p = Drain(Current->Stage, PickInListOrder);
  ASSERT_EQ(p.size(), 19u);
  EXPECT_EQ(p[0].first, "a2a3");
  EXPECT_EQ(p[1].first, "b2b4");
  EXPECT_EQ(p[2].first, "b2b3");
  EXPECT_EQ(p[p.size() - 3].first, "b1c3");
  EXPECT_EQ(p[p.size() - 2].first, "a2a4");
  EXPECT_EQ(p.back().first, "g1h3");
}

TEST_F(Ordering, FutileNodeTakesTargetCapturesThenQuietChecks) {
  // Black may take the h2 knight; Qe1 and Qd8 check, and so does taking the
  // g4 pawn, which is not among the targets and comes with the checks.
  Root("4k3/8/8/8/6Pq/8/7N/3K4 b - - 0 1");
  Current->CaptureTargets = Board.PieceBoards[White] & ~Board.PieceBoards[WhitePawn];
  const Picked p = Drain(StageGenerateCapturesOnly);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], (std::pair<std::string, int>("h4h2", StageCapturesOnly)));
  std::set<std::string> checks;
  for (size_t i = 1; i < p.size(); ++i) {
    EXPECT_EQ(p[i].second, StageQuietChecks) << p[i].first;
    checks.insert(p[i].first);
  }
  EXPECT_EQ(checks, (std::set<std::string>{"h4g4", "h4e1", "h4d8"}));
}

TEST_F(Ordering, EvasionsComeScoredKillerFirstAmongEqualClasses) {
  // White in check from the a5 bishop: four king steps and two knight blocks.
  Root("4k3/8/8/b7/8/8/8/1N2K3 w - - 0 1");
  Current->Killers[0] = M("e1f2");
  const Picked p = Drain(StageGenerateEvasions);
  EXPECT_EQ(Names(p), LegalNames());
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0].first, "e1f2");
  for (const auto& e : p) EXPECT_EQ(e.second, StageEvasions);
}

TEST_F(Ordering, PickBestTakesLargestEntryAndStopsAtZero) {
  Root(StartFen);
  int32_t* list = Current->Moves;
  const int32_t entries[] = {0x0105, 0x0F01, 0x00FF, 0x10000 | 0x0001, 0};
  std::copy(std::begin(entries), std::end(entries), list);
  Current->Cursor = list;
  EXPECT_EQ(PickBest(), 0x0001u);  // the scored entry beats every bare code
  EXPECT_EQ(PickBest(), 0x0F01u);
  EXPECT_EQ(PickBest(), 0x0105u);
  EXPECT_EQ(PickBest(), 0x00FFu);
  EXPECT_EQ(PickBest(), 0u);
  EXPECT_EQ(Current->Cursor, list + 4);
  EXPECT_EQ(PickBest(), 0u);
}

TEST_F(Ordering, ScoreQuietsMarksKillersAndHistoryOnly) {
  Root("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1");
  Current->Killers[0] = M("e1d1");
  Current->Killers[1] = M("e1f1");
  History[WhitePawn][MoveTo(M("e4e5"))] = 0x0304;  // 3 of 4 -> 192
  int32_t* list = Current->Moves;
  const int32_t entries[] = {int32_t(M("e1d1")), int32_t(M("e1f1")),
                             int32_t(M("e4e5")), int32_t(M("e4d5")) | 0x11000000,
                             int32_t(M("e1e2")), 0};
  std::copy(std::begin(entries), std::end(entries), list);
  ScoreQuiets(list);
  EXPECT_EQ(uint32_t(list[0]) >> 16, 0xFFu);
  EXPECT_EQ(uint32_t(list[1]) >> 16, 0xFEu);
  EXPECT_EQ(uint32_t(list[2]) >> 16, 192u);
  EXPECT_EQ(uint32_t(list[3]) >> 16, 0x1100u) << "a capture keeps its generator score";
  EXPECT_EQ(uint32_t(list[4]) >> 16, 0u);
}

TEST_F(Ordering, CutoffHistoryArithmetic) {
  Root(StartFen);
  const Move cut = M("g1f3");
  const struct {
    uint16_t before, after;
  } cases[] = {{0x0001, 0x0102}, {0xC8FF, 0x6580}, {0x0203, 0x0304}, {0xFFFF, 0x8080}};
  for (const auto& c : cases) {
    History[WhiteKnight][MoveTo(cut)] = c.before;
    Current->Stage = StageKiller1;  // not the quiet stage: no penalties
    UpdateOnCutoff(cut, 0, true);
    EXPECT_EQ(History[WhiteKnight][MoveTo(cut)], c.after) << std::hex << c.before;
  }
}

// The score 256 * successes / tries, for every counter a try count can make.
TEST_F(Ordering, HistoryScoreIsTheSuccessRatio) {
  for (uint32_t h = 0; h < 0x10000; ++h) {
    if (!(h & 0xFF)) continue;  // never 0 tries
    History[WhiteKnight][0] = uint16_t(h);
    ASSERT_EQ(HistoryScore(WhiteKnight, 0), (h & 0xFF00) / (h & 0xFF)) << std::hex << h;
  }
  ResetHistory();
}

TEST_F(Ordering, CutoffPenalisesTheQuietMovesTriedBefore) {
  Root(StartFen);
  // Three quiet moves handed out by the quiet stage, the third cuts off.
  History[WhitePawn][MoveTo(M("e2e4"))] = 0x02FF;
  History[WhitePawn][MoveTo(M("d2d4"))] = 0x01FE;
  History[WhiteKnight][MoveTo(M("g1f3"))] = 0x01FD;
  Current->Stage = StageGenerateCaptures;
  Current->PickerFlags = 0;
  ASSERT_EQ(Text(NextMove<0>()), "e2e4");
  ASSERT_EQ(Text(NextMove<0>()), "d2d4");
  ASSERT_EQ(Text(NextMove<0>()), "g1f3");
  ASSERT_EQ(Current->Stage, StageQuiets);
  const uint16_t untouched = History[WhitePawn][MoveTo(M("c2c4"))];

  for (const bool penalise : {false, true}) {
    History[WhitePawn][MoveTo(M("e2e4"))] = 0x02FF;
    History[WhitePawn][MoveTo(M("d2d4"))] = 0x01FE;
    History[WhiteKnight][MoveTo(M("g1f3"))] = 0x01FD;
    UpdateOnCutoff(M("g1f3"), 0, penalise);
    EXPECT_EQ(History[WhitePawn][MoveTo(M("e2e4"))], penalise ? 0x0180 : 0x02FF);
    EXPECT_EQ(History[WhitePawn][MoveTo(M("d2d4"))], penalise ? 0x01FF : 0x01FE);
    EXPECT_EQ(History[WhiteKnight][MoveTo(M("g1f3"))], 0x02FE) << "the cut-off move only gains";
    EXPECT_EQ(History[WhitePawn][MoveTo(M("c2c4"))], untouched);
  }
}

TEST_F(Ordering, CutoffKillerRules) {
  Root(StartFen);
  const Move a = M("g1f3"), b = M("b1c3"), c = M("e2e4");
  Current->Killers[0] = a;
  Current->Killers[1] = b;
  UpdateOnCutoff(a, 0, false);
  EXPECT_EQ(Current->Killers[0], a);
  EXPECT_EQ(Current->Killers[1], b);
  UpdateOnCutoff(c, FlagNoKillers, false);
  EXPECT_EQ(Current->Killers[0], a);
  EXPECT_EQ(Current->Killers[1], b);
  UpdateOnCutoff(c, 0, false);
  EXPECT_EQ(Current->Killers[0], c);
  EXPECT_EQ(Current->Killers[1], a);
}

TEST_F(Ordering, DefendsThreat) {
  // White: Kg1, Ra1, Bc1, Nb1, Qd1, pawns f3 and h2; the threatened men
  // are named per case.
  const char* fen = "4k3/8/8/8/8/5P2/7P/RNBQ2K1 w - - 0 1";
  auto sq = [](const char* s) { return (s[0] - 'a') + 8 * (s[1] - '1'); };
  const struct {
    const char* move;
    std::vector<const char*> threat;
    bool defends;
  } cases[] = {
      {"a1a5", {}, false},                                     // no threat
      {"a1a5", {"a1"}, true},                                  // the threatened man steps away
      {"g1f2", {"h2"}, false},                                 // a king move never defends
      {"g1f1", {"g1"}, true},                                  // ... unless the king itself is threatened
      {"h2h3", {"g4"}, true},                                  // the pawn will guard g4
      {"h2h3", {"h5"}, false},       {"b1c3", {"d5"}, true},   // the knight will guard d5
      {"b1c3", {"d4"}, false},       {"a1a4", {"h4"}, true},   // the rook reaches h4 along the rank
      {"a1a4", {"a8"}, false},                                 // it already guarded a8 from a1
      {"a1a3", {"e3"}, true},        {"a1a3", {"h3"}, false},  // the f3 pawn stands in between
      {"c1e3", {"a7"}, true},                                  // the bishop's new diagonal
      {"c1e3", {"h6"}, false},                                 // it already guarded h6 from c1
      {"c1e3", {"e1"}, false},                                 // not on a diagonal of e3
      {"d1d4", {"d8"}, false},                                 // the queen already saw d8
      {"d1d4", {"a7"}, true},                                  // a new diagonal
      {"d1d4", {"a7", "d8"}, true},                            // several squares: one new one is enough
      {"a1a4", {"a8", "a7"}, false},                           // several, all seen before
  };
  for (const auto& c : cases) {
    Root(fen);
    Bitboard threat = 0;
    for (const char* s : c.threat) threat |= Bit(sq(s));
    EXPECT_EQ(DefendsThreat<0>(M(c.move), threat), c.defends) << c.move << " threat " << threat;
  }
}

TEST_F(Ordering, GainUpdate) {
  auto after = [&](const char* fen, const char* move, int rootScore, int childScore, int16_t before) {
    Root(fen);
    const Move m = M(move);
    Current->StaticScore = int16_t(rootScore);
    const int piece = Board.Squares[MoveFrom(m)];
    GainTable[piece][m & 0xFFF] = before;
    MakeMoveFor(Current->Turn, m);
    Current->StaticScore = int16_t(childScore);
    UpdateGain();
    const int16_t result = GainTable[piece][m & 0xFFF];
    UnmakeMoveFor(Current[-1].Turn, m);
    return result;
  };
  // The mover's gain is -(child + parent), seen from each side to move.
  EXPECT_EQ(after(StartFen, "g1f3", 10, -40, 0), 30);
  EXPECT_EQ(after(StartFen, "g1f3", 10, -40, 50), 49) << "a smaller gain only decays the entry";
  EXPECT_EQ(after("4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0, -25, 0), 25) << "castling counts";
  EXPECT_EQ(after("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0, -300, 7), 7) << "capture";
  EXPECT_EQ(after("4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 0, -900, 7), 7) << "promotion";
  EXPECT_EQ(after("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0, -100, 7), 7) << "en passant";

  // Nothing at the root and nothing after a null move.
  Root(StartFen);
  ResetGainTable();
  Current->StaticScore = 60;
  UpdateGain();
  MakeNullMove<0>();
  Current->StaticScore = -500;
  UpdateGain();
  --Current;
  --HistoryIndex;
  for (const auto& row : GainTable)
    for (const int16_t g : row) ASSERT_EQ(g, 0);
}

}  // namespace
