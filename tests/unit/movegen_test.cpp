// The generators' entry order and scores, the cases where a pseudo-legal
// generator must still hold back a move, and the legal move list built on
// them. Plain move counts are checked against an independent engine by the
// perft integration test; here the order and the scores, which decide the
// search's move ordering, are pinned down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/legality.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/state.h"
#include "board/summaries.h"
#include "eval/gain.h"
#include "search/history.h"
#include "test_setup.h"
#include "uci/notation.h"

namespace {

int Sq(const char* s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }

std::string Text(uint32_t move) {
  char text[6];
  MoveToText(move, text);
  return text;
}

// "e2e4" or "e2e4:21000000" (score bits in hex) per entry, space-separated.
std::string Describe(const int32_t* list, bool scores) {
  std::string out;
  char buf[32];
  for (; *list; ++list) {
    if (!out.empty()) out += ' ';
    out += Text(uint32_t(*list));
    if (scores) {
      std::snprintf(buf, sizeof buf, ":%x", uint32_t(*list) & 0xFFFF0000u);
      out += buf;
    }
  }
  return out;
}

enum Generator { Captures, Quiets, UnscoredQuiets, GainQuiets, QuietChecks, Evasions };

// Runs one generator of the side to move into the current record's list,
// with the given CaptureTargets.
int32_t* Generate(Generator g, Bitboard targets) {
  ComputeAttackSummaries();
  Current->CaptureTargets = targets;
  int32_t* list = Current->Moves;
  const bool black = Current->Turn;
  switch (g) {
    case Captures: return black ? GenerateCaptures<1>(list) : GenerateCaptures<0>(list);
    case Quiets: return black ? GenerateQuiets<1>(list) : GenerateQuiets<0>(list);
    case UnscoredQuiets: return black ? GenerateUnscoredQuiets<1>(list) : GenerateUnscoredQuiets<0>(list);
    case GainQuiets: return black ? GenerateGainQuiets<1>(list) : GenerateGainQuiets<0>(list);
    case QuietChecks: return black ? GenerateQuietChecks<1>(list) : GenerateQuietChecks<0>(list);
    case Evasions: return black ? GenerateEvasions<1>(list) : GenerateEvasions<0>(list);
  }
  return list;
}

Bitboard EnemyMen() { return Board.PieceBoards[Current->Turn ^ 1]; }

// The entries of one generator as text; targets 0 stands for the enemy men,
// as the move picker sets them.
std::string Listed(Generator g, bool scores, Bitboard targets = 0) {
  const int32_t* end = Generate(g, targets ? targets : EnemyMen());
  EXPECT_EQ(*end, 0);
  return Describe(Current->Moves, scores);
}

class MoveGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineForTests();
    ResetHistory();
    ResetGainTable();
  }
  void TearDown() override {
    ResetHistory();
    ResetGainTable();
  }
};

struct ListCase {
  const char* fen;
  Generator generator;
  Bitboard targets;      // 0: the enemy men
  const char* expected;  // entries with their scores, in order
};

TEST_F(MoveGenTest, EntryOrderAndScores) {
  const Bitboard all = ~Bitboard(0);
  const ListCase cases[] = {
      // Start position: no captures; every pawn's double step before its
      // single step, then the knights, all with history score 0.
      {StartFen, Captures, 0, ""},
      {StartFen, Quiets, 0,
       "a2a4:0 a2a3:0 b2b4:0 b2b3:0 c2c4:0 c2c3:0 d2d4:0 d2d3:0 e2e4:0 e2e3:0 f2f4:0 f2f3:0 g2g4:0 g2g3:0 "
       "h2h4:0 h2h3:0 b1a3:0 b1c3:0 g1f3:0 g1h3:0"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", Quiets, 0,
       "a7a5:0 a7a6:0 b7b5:0 b7b6:0 c7c5:0 c7c6:0 d7d5:0 d7d6:0 e7e5:0 e7e6:0 f7f5:0 f7f6:0 g7g5:0 g7g6:0 "
       "h7h5:0 h7h6:0 b8a6:0 b8c6:0 g8f6:0 g8h6:0"},
      // Queen promotion, then the knight promotion only when it checks.
      {"8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", Captures, 0, "e7e8q:21000000 e7e8n:0"},
      {"8/4P3/8/8/8/8/8/k3K3 w - - 0 1", Captures, 0, "e7e8q:21000000"},
      // Promotion capture of a rook: 0x21 OR (rook class << 3).
      {"3r4/4P3/8/8/8/8/8/k5K1 w - - 0 1", Captures, 0, "e7e8q:21000000 e7d8q:39000000"},
      // Black: push, checking knight push, capture towards the h-file.
      {"k7/8/8/8/8/3K4/4p3/5N2 b - - 0 1", Captures, 0, "e2e1q:21000000 e2e1n:0 e2f1q:31000000"},
      // Victim first, then attacker: the pawn's capture is listed before the
      // king's but scores below it; a defended man is not the king's to take.
      {"8/8/8/8/3r4/2P1K3/8/7k w - - 0 1", Captures, 0, "c3d4:1e000000 e3d4:1f000000"},
      {"8/8/8/4p3/3r4/2P1K3/8/7k w - - 0 1", Captures, 0, "c3d4:1e000000"},
      {"7k/8/8/3p4/4P3/8/B7/4K3 w - - 0 1", Captures, 0, "e4d5:e000000 a2d5:c000000"},
      // En passant comes first and ignores CaptureTargets.
      {"4k3/8/8/3pP3/8/8/8/4K2R w - d6 0 1", Captures, Bit(Sq("e8")), "e5d6:e000000"},
      // Double check: only king moves, never the rook's capture of the knight.
      {"3rk3/8/3N4/8/8/q7/8/4R1K1 b - - 0 1", Evasions, all, "e8d7:7000000 e8f8:7000000"},
      // The king may not step back along the rook's line (e6), nor to e4.
      {"8/8/8/4k3/8/8/8/4R1K1 b - - 0 1", Evasions, all,
       "e5d4:7000000 e5f4:7000000 e5d5:7000000 e5f5:7000000 e5d6:7000000 e5f6:7000000"},
      // Single check: king steps, knight block, bishop capture; with
      // CaptureTargets the enemy men only the capture is left.
      {"4k3/8/8/8/8/2B1N3/8/r3K3 w - - 0 1", Evasions, all,
       "e1d2:7000000 e1e2:7000000 e1f2:7000000 e3d1:5000000 c3a1:1c000000"},
      {"4k3/8/8/8/8/2B1N3/8/r3K3 w - - 0 1", Evasions, 0, "c3a1:1c000000"},
      // The checking pawn taken en passant, and by the king.
      {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", Evasions, all,
       "e4d3:e000000 c5b4:7000000 c5c4:7000000 c5d4:f000000 c5b5:7000000 c5d5:7000000 c5b6:7000000 "
       "c5c6:7000000 c5d6:7000000"},
      // The captor of a pawn taken en passant blocks the bishop's check.
      {"5b2/8/8/2KpP3/8/8/8/7k w - d6 0 1", Evasions, 0, "e5d6:e000000 c5d5:f000000"},
      // A checker on the last rank is taken with a queen promotion.
      {"k3r3/3P4/8/8/8/8/5P2/4K3 w - - 0 1", Evasions, all, "d7e8q:39000000 e1d1:7000000 e1f1:7000000 e1d2:7000000"},
      // Blocking pushes: the promotion always, others only with all squares.
      {"r6K/2P5/8/8/8/8/8/k7 w - - 0 1", Evasions, all, "h8g7:7000000 h8h7:7000000 c7c8q:21000000"},
      {"r6K/2P5/8/8/8/8/8/k7 w - - 0 1", Evasions, 0, "c7c8q:21000000"},
      {"4k3/8/8/b7/8/8/1PP5/4K3 w - - 0 1", Evasions, all,
       "e1d1:7000000 e1f1:7000000 e1e2:7000000 e1f2:7000000 c2c3:0 b2b4:0"},
      {"4k3/8/8/b7/8/8/1PP5/4K3 w - - 0 1", Evasions, 0, ""},
  };
  for (const ListCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    EXPECT_EQ(Listed(c.generator, true, c.targets), c.expected) << c.fen;
  }
}

TEST_F(MoveGenTest, QuietScoresComeFromHistory) {
  SETUP_OR_FAIL(StartFen);
  History[WhiteKnight][Sq("f3")] = 0x0102;  // 1 cut-off in 2 tries: 128
  History[WhitePawn][Sq("e4")] = 0x0303;    // every try a cut-off: 256
  const std::string list = Listed(Quiets, true);
  EXPECT_NE(list.find("g1f3:800000"), std::string::npos) << list;
  EXPECT_NE(list.find("e2e4:1000000"), std::string::npos) << list;
  EXPECT_NE(list.find("e2e3:0"), std::string::npos) << list;
}

// The list perft and the legal-move list use: the same moves in the same
// order as the scored one, with no score bits.
TEST_F(MoveGenTest, UnscoredQuietsAreTheQuietsWithoutScores) {
  History[WhiteKnight][Sq("f3")] = 0x0102;
  History[BlackKing][Sq("d8")] = 0x0303;
  const char* fens[] = {StartFen, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
                        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
  for (const char* fen : fens) {
    SETUP_OR_FAIL(fen);
    const std::string scored = Listed(Quiets, false);
    ASSERT_FALSE(scored.empty()) << fen;
    EXPECT_EQ(Listed(UnscoredQuiets, false), scored) << fen;
    Generate(UnscoredQuiets, EnemyMen());
    for (const int32_t* e = Current->Moves; *e; ++e) EXPECT_EQ(uint32_t(*e) >> 16, 0u) << fen << " " << Text(*e);
  }
  SETUP_OR_FAIL(StartFen);
  EXPECT_NE(Listed(Quiets, true).find("g1f3:800000"), std::string::npos);  // the scored list did score
}

struct CastlingCase {
  const char* fen;
  const char* expected;  // the castling entries at the front of the quiet list
};

TEST_F(MoveGenTest, CastlingNeedsRightsEmptySquaresAndSafeKingPath) {
  const CastlingCase cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1 e1c1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8 e8c8"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1c1"},
      {"r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1", "e1c1"},      // f1 attacked
      {"r2rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1"},       // d1 attacked
      {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1 e1c1"},  // b1 attacked: allowed
      {"4k3/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", ""},           // b1, g1 occupied
      {"4k3/8/8/8/8/8/8/R3KN1R w KQ - 0 1", "e1c1"},
      {"4k3/8/8/8/8/6n1/8/R3K2R w KQ - 0 1", "e1c1"},  // f1 attacked; h1 does not matter
  };
  for (const CastlingCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    std::string castles;
    Generate(Quiets, EnemyMen());
    for (const int32_t* e = Current->Moves; *e; ++e)
      if (IsCastling(uint32_t(*e))) {
        if (!castles.empty()) castles += ' ';
        castles += Text(uint32_t(*e));
      }
    EXPECT_EQ(castles, c.expected) << c.fen;
  }
}

TEST_F(MoveGenTest, CastlingIsNotGeneratedInCheck) {
  SETUP_OR_FAIL("4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1");
  const std::string list = Listed(Quiets, false);
  EXPECT_EQ(list.find("e1g1"), std::string::npos) << list;
  EXPECT_EQ(list.find("e1c1"), std::string::npos) << list;
}

TEST_F(MoveGenTest, GainQuietsFilterByMarginAndScoreByGain) {
  SETUP_OR_FAIL("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1");
  GainTable[WhitePawn][(Sq("e2") << 6) | Sq("e4")] = 20;
  GainTable[WhiteRook][(Sq("h1") << 6) | Sq("h5")] = 50;
  GainTable[WhiteKing][(Sq("e1") << 6) | Sq("g1")] = 30;  // castling uses the king's two-square move
  GainTable[WhiteKing][(Sq("e1") << 6) | Sq("d1")] = -5;
  Current->GainMargin = 20;
  EXPECT_EQ(Listed(GainQuiets, true), "e1g1:401e0000 e2e4:40140000 h1h5:40320000");
  Current->GainMargin = 31;
  EXPECT_EQ(Listed(GainQuiets, true), "h1h5:40320000");
  Current->GainMargin = 51;
  EXPECT_EQ(Listed(GainQuiets, true), "");
  // The margin is a lower bound: at -5 every quiet move passes, in the
  // order of the quiet generator; at -4 the king's step to d1 does not.
  Current->GainMargin = -5;
  const std::string all = Listed(GainQuiets, false);
  EXPECT_EQ(all, Listed(Quiets, false));
  Current->GainMargin = -4;
  const std::string some = Listed(GainQuiets, false);
  EXPECT_NE(all.find("e1d1"), std::string::npos) << all;
  EXPECT_EQ(some.find("e1d1"), std::string::npos) << some;
}

TEST_F(MoveGenTest, QuietChecksScoreDiscoveredChecks) {
  // The knight on a4 stands between the rook and the king: every knight move
  // uncovers the rook. b6 holds a pawn outside CaptureTargets.
  SETUP_OR_FAIL("k7/8/1p6/8/N7/8/8/R3K3 w - - 0 1");
  EXPECT_EQ(Listed(QuietChecks, true, Bit(Sq("h8"))), "a4b2:40000000 a4c3:40000000 a4c5:40000000 a4b6:48000000");
  // Direct checks in step order: knight, pawns (capture, push), the bishop
  // of the king's square colour, the rook; each scored as a capture.
  SETUP_OR_FAIL("8/8/3k4/2n5/1P2P3/8/3N1B2/6KR w - - 0 1");
  EXPECT_EQ(Listed(QuietChecks, true, Bit(Sq("d6"))),
            "d2c4:5000000 b4c5:16000000 e4e5:0 f2g3:4000000 f2c5:14000000 h1h6:3000000");
}

// Moves of the legal list that GenerateQuietChecks is meant to find: not
// onto CaptureTargets, no castling, promotion, en passant or double step,
// and the enemy king is in check after the move.
std::vector<Move> QuietChecksByMaking(Bitboard targets) {
  Move legal[MaxLegalMoves];
  const int n = GenerateLegalMoves(legal);
  std::vector<Move> out;
  const int us = Current->Turn;
  for (int i = 0; i < n; ++i) {
    const Move m = legal[i];
    const int from = MoveFrom(m), to = MoveTo(m);
    if ((targets & Bit(to)) || MoveFlagOf(m) != 0 || (IsPawn(Board.Squares[from]) && (from ^ to) == 16)) continue;
    MakeMoveFor(us, m);
    if (KingInCheck(us ^ 1)) out.push_back(m);
    UnmakeMoveFor(us, m);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(MoveGenTest, QuietChecksAreExactlyTheCheckingMoves) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      // Blockers of every kind in front of the enemy king.
      "3k4/6n1/5P2/3N4/7B/8/3R4/6K1 w - - 0 1",
      "k7/8/1p6/3R4/K7/8/8/R6B w - - 0 1",
      "4k3/8/4P3/8/8/4K3/8/4R3 w - - 0 1",
      "7k/8/5K2/8/8/2B5/8/8 w - - 0 1",
      "6k1/5p2/4Q3/8/8/8/1B6/6K1 w - - 0 1",
  };
  for (const char* fen : fens) {
    SETUP_OR_FAIL(fen);
    for (Bitboard targets : {EnemyMen(), Board.PieceBoards[WhiteQueen + (Current->Turn ^ 1)], Bit(Sq("a1"))}) {
      const std::vector<Move> expected = QuietChecksByMaking(targets);
      Generate(QuietChecks, targets);
      std::vector<Move> got;
      const bool black = Current->Turn;
      for (const int32_t* e = Current->Moves; *e; ++e) {
        const Move m = Move(*e);
        if (black ? KeepsKingSafe<1>(m) : KeepsKingSafe<0>(m)) got.push_back(m);
        // Discovered checks, and only they, carry the discovered-check bit.
        const bool discovered = (Current->KingBlockers[Current->Turn] & Bit(MoveFrom(m))) != 0;
        EXPECT_EQ((*e & DiscoveredCheckScore) != 0, discovered) << fen << " " << Text(m);
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected) << fen;
    }
  }
}

TEST_F(MoveGenTest, CaptureOrderRanksVictimThenAttacker) {
  // Attackers by preference within one victim: king, pawn, knight, bishop
  // (both square colours), rook, queen.
  const int attackers[] = {WhiteKing, WhitePawn, WhiteKnight, WhiteDarkBishop, WhiteRook, WhiteQueen};
  for (int victim : {BlackPawn, BlackKnight, BlackLightBishop, BlackRook, BlackQueen})
    for (int i = 0; i + 1 < 6; ++i)
      EXPECT_GT(CaptureOrder[attackers[i]][victim], CaptureOrder[attackers[i + 1]][victim]) << victim;
  // Any capture of a more valuable victim comes before every capture of a
  // lesser one; bishops count as knights.
  const int victims[] = {BlackQueen, BlackRook, BlackKnight, BlackPawn, Empty};
  for (int i = 0; i + 1 < 5; ++i)
    EXPECT_GT(CaptureOrder[WhiteQueen][victims[i]], CaptureOrder[WhiteKing][victims[i + 1]]);
  EXPECT_EQ(CaptureOrder[WhiteKnight][BlackDarkBishop], CaptureOrder[WhiteKnight][BlackKnight]);
  EXPECT_EQ(CaptureOrder[BlackPawn][WhiteQueen], 0x26000000);
  EXPECT_EQ(CaptureOrder[WhiteLightBishop][Empty], 0x04000000);
  EXPECT_EQ(CaptureOrder[0][BlackRook], 3 << 27);
}

struct LegalCase {
  const char* fen;
  const char* move;
  bool legal;
};

TEST_F(MoveGenTest, LegalMoveCheck) {
  const LegalCase cases[] = {
      {StartFen, "e2e4", true},
      {StartFen, "e2e5", false},
      {StartFen, "e1e2", false},  // own piece there
      {"8/4P3/8/8/8/8/8/k5K1 w - - 0 1", "e7e8q", true},
      {"8/4P3/8/8/8/8/8/k5K1 w - - 0 1", "e7e8r", true},
      {"8/4P3/8/8/8/8/8/k5K1 w - - 0 1", "e7e8b", true},
      {"8/4P3/8/8/8/8/8/k5K1 w - - 0 1", "e7e8n", true},
      {"r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1", "e1g1", false},  // through f1, attacked
      {"r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1", "e1c1", true},
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", false},  // pinned knight
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e7", true},   // pinned rook takes the pinner
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e5", true},
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2d2", false},
      {"4k3/8/8/8/8/8/4r3/R3K3 w - - 0 1", "a1a2", false},  // does not answer the check
      {"4k3/8/8/8/8/8/4r3/R3K3 w - - 0 1", "e1e2", true},
      {"4k3/8/8/8/8/2n5/4r3/R3K3 w - - 0 1", "e1e2", false},  // defended checker
      {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1f1", false},      // along the checking rank
      // En passant: the two pawns leave the king's rank together.
      {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", "b5c6", false},
      {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", "b5b6", true},
      {"8/8/8/K1pP3r/8/8/8/7k w - c6 0 1", "d5c6", false},
      {"8/8/8/1KpP3r/8/8/8/7k w - c6 0 1", "d5c6", false},
      {"8/8/8/1K1pP2r/8/8/8/7k w - d6 0 1", "e5d6", false},
      {"8/8/8/4k3/2pP4/8/8/2R3K1 b - d3 0 1", "c4d3", true},
      {"4k3/8/8/8/1pP4K/8/8/8 b - c3 0 1", "b4c3", true},
      {"8/8/8/8/k1pP3Q/8/8/6K1 b - d3 0 1", "c4d3", false},
      // The captured pawn as the only cover of the king on a diagonal (a
      // position a FEN can give although no game reaches it).
      {"7b/8/8/3Pp3/8/8/8/K6k w - e6 0 1", "d5e6", false},
      {"7b/8/8/3Pp3/8/8/8/K6k w - e6 0 1", "d5d6", true},
  };
  for (const LegalCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    const Move m = TextToMove(c.move, int(std::strlen(c.move)));
    EXPECT_EQ(m && IsLegalMove(m), c.legal) << c.fen << " " << c.move;
  }
}

}  // namespace
