// Keys, FEN set-up and its refusals, and the FEN writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/castling.h"
#include "board/keys.h"
#include "board/position.h"
#include "board/state.h"
#include "eval/score.h"
#include "test_setup.h"

namespace {

int Sq(const char* s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }

class PositionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngineForTests(); }
};

TEST_F(PositionTest, KeysComeFromTheFixedSeedInDrawOrder) {
  // First, tenth, 26th and last of the 1049 keys, worked out separately from
  // the generator's definition.
  EXPECT_EQ(ZobristKeys.SideKey, 0x6FAC86B3E19955CDull);
  EXPECT_EQ(ZobristKeys.EpKeys[0], 0x76B481E6B53451EDull);
  EXPECT_EQ(ZobristKeys.CastlingKeys[0], 0x85946AD4C1B94E3Aull);
  EXPECT_EQ(ZobristKeys.PieceKeys[0][0], 0x9053E5C0033CFC94ull);
  EXPECT_EQ(ZobristKeys.PieceKeys[15][63], 0xBB1A2F5E39192620ull);
}

TEST_F(PositionTest, StartPosition) {
  SETUP_OR_FAIL(StartFen);
  EXPECT_EQ(Board.Squares[Sq("a1")], 10);
  EXPECT_EQ(Board.Squares[Sq("c1")], 8);
  EXPECT_EQ(Board.Squares[Sq("f1")], 6);
  EXPECT_EQ(Board.Squares[Sq("e1")], 14);
  EXPECT_EQ(Board.Squares[Sq("c8")], 7);
  EXPECT_EQ(Board.Squares[Sq("f8")], 9);
  EXPECT_EQ(Current->Castling, 15);
  EXPECT_EQ(Current->EpSquare, 0);
  EXPECT_EQ(Current->Material,
            8u * 11664 + 8 * 104976 + 2 * 1296 + 2 * 3888 + 81 + 162 + 324 + 648 + 2 * 9 + 2 * 27 + 1 + 3);
  EXPECT_EQ(Current->PstSum, 0);
  EXPECT_EQ(Board.PieceBoards[0], 0xFFFFull);
  EXPECT_EQ(Board.PieceBoards[1], 0xFFFF000000000000ull);
  EXPECT_EQ(KeyHistory[0], Current->Key);
  EXPECT_EQ(HistoryIndex, 0);
}

TEST_F(PositionTest, PieceSquareEntries) {
  EXPECT_EQ(MgOf(PieceSquareTable[2][Sq("e2")]), 2);
  EXPECT_EQ(EgOf(PieceSquareTable[2][Sq("e2")]), -13);
  EXPECT_EQ(MgOf(PieceSquareTable[4][Sq("a8")]), -137);
  EXPECT_EQ(MgOf(PieceSquareTable[5][Sq("a1")]), 137);
  EXPECT_EQ(PieceSquareTable[15][Sq("e8")], -PieceSquareTable[14][Sq("d1")]);
  EXPECT_EQ(PieceSquareTable[15][Sq("e8")], -PieceSquareTable[14][Sq("e1")]);
}

struct FieldCase {
  const char* fen;
  int castling, ep;
  bool overflow;
  int fifty = 0;
};

TEST_F(PositionTest, FieldsFollowTheAcceptanceRules) {
  const FieldCase cases[] = {
      // en passant kept only when a pawn of the side to move can capture
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", 0, Sq("e6"), false},
      {"4k3/8/8/4pP2/8/8/8/4K3 w - e6 0 1", 0, Sq("e6"), false},
      {"4k3/8/8/4p3/8/8/8/4K3 w - e6 0 1", 0, 0, false},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 0, Sq("e3"), false},
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e3 0 1", 0, 0, false},  // wrong rank for white to move
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", 0, 0, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", 9, 0, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 57 80", 15, 0, false, 57},
      {"4k3/8/8/8/8/8/8/NNN1K3 w - - 0 1", 0, 0, true},
      {"4k3/8/8/8/8/8/8/2B1KB1B w - - 0 1", 0, 0, true},  // two light-square bishops (f1, h1)
      {"4k3/8/8/8/8/8/8/B1B1K3 w - - 0 1", 0, 0, true},   // two dark-square bishops
      {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 0, 0, false},
      {"1qq1k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, false},
      {"1qqqk3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, true},
  };
  for (const FieldCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    EXPECT_EQ(Current->Castling, c.castling) << c.fen;
    EXPECT_EQ(Current->EpSquare, c.ep) << c.fen;
    EXPECT_EQ((Current->Material & MaterialOverflow) != 0, c.overflow) << c.fen;
    EXPECT_EQ(Current->FiftyCount, c.fifty) << c.fen;
    EXPECT_EQ(Current->ReversiblePlies, 0) << c.fen;  // no game behind a set-up to repeat
  }
  SETUP_OR_FAIL("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1");
  uint64_t withEp = Current->Key;
  SETUP_OR_FAIL("4k3/8/8/3Pp3/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(withEp, Current->Key ^ ZobristKeys.EpKeys[4]);
  SETUP_OR_FAIL("4k3/8/8/4p3/8/8/8/4K3 w - e6 0 1");
  uint64_t refused = Current->Key;
  SETUP_OR_FAIL("4k3/8/8/4p3/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(refused, Current->Key);
}

struct CastlingFieldCase {
  const char* fen;
  int rights;
  const char* rooks;  // the castling rooks, in the order K Q k q of the rights held
  bool whiteFiles, blackFiles;
};

TEST_F(PositionTest, CastlingFieldFormsRecordTheRookFiles) {
  const CastlingFieldCase cases[] = {
      // the standard array in both notations: the word is the rights alone
      {StartFen, 15, "h1 a1 h8 a8", false, false},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 15, "h1 a1 h8 a8", false, false},
      // Chess960 position 0: KQkq are the outermost rooks, as the file letters say
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", 15, "h1 f1 h8 f8", true, true},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 15, "h1 f1 h8 f8", true, true},
      // X-FEN: an inner rook by its file, the outer one by K (the corner: standard)
      {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", 1, "g1", true, false},
      {"4k3/8/8/8/8/8/8/4K1RR w K - 0 1", 1, "h1", false, false},
      // the king on the e-file with a rook off the corner, one side only
      {"4k3/8/8/8/8/8/8/1R2K3 w Q - 0 1", 4, "b1", true, false},
      {"1r2k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 15, "h1 a1 h8 b8", false, true},
      {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", 4, "a1", true, false},
  };
  for (const CastlingFieldCase& c : cases) {
    SETUP_OR_FAIL(c.fen);
    const int word = Current->Castling;
    EXPECT_EQ(word & CastlingRightBits, c.rights) << c.fen;
    EXPECT_EQ(HasCastlingFiles(word, White), c.whiteFiles) << c.fen;
    EXPECT_EQ(HasCastlingFiles(word, Black), c.blackFiles) << c.fen;
    std::string rooks;
    for (int colour = 0; colour < 2; ++colour)
      for (bool kingSide : {true, false})
        if (word & (kingSide ? KingSideRight(colour) : QueenSideRight(colour))) {
          const int s = CastlingRookSquare(word, colour, kingSide);
          rooks += std::string(rooks.empty() ? "" : " ") + char('a' + FileOf(s)) + char('1' + RankOf(s));
        }
    EXPECT_EQ(rooks, c.rooks) << c.fen;
  }
}

TEST_F(PositionTest, BadCastlingFieldsAreRefusedWithTheirReason) {
  const struct {
    const char* fen;
    const char* reason;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w K - 0 1", "castling right K: no white rook on the king side of the king"},
      {"4k3/8/8/8/8/8/8/4K2R w Q - 0 1", "castling right Q: no white rook on the queen side of the king"},
      {"r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", "castling right Q: no white rook on the queen side of the king"},
      {"4k3/8/8/8/8/8/8/4K2R b q - 0 1", "castling right q: no black rook on the queen side of the king"},
      {"4k3/8/8/8/8/8/8/4K2R w A - 0 1", "castling right A: no white rook on a1"},
      {"4k3/8/8/8/8/8/8/4K2R w E - 0 1", "castling right E: no white rook on e1"},
      {"r7/4k3/8/8/8/8/8/4K3 b a - 0 1", "castling right a: the black king is not on its back rank"},
      {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", "castling right K: the white king is not on its back rank"},
      {"4k3/8/8/8/8/8/8/4K1RR w KG - 0 1", "castling right G: a second white right on the king side"},
      {"4k3/8/8/8/8/8/8/4K2R w Kx - 0 1", "unreadable castling field: 'x'"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w -KQ - 0 1", "unreadable castling field '-KQ'"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQ z9 0 1", "unreadable en-passant field 'z9'"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w K Q - 0 1", "unreadable en-passant field 'Q'"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQ e3x 0 1", "unreadable en-passant field 'e3x'"},
  };
  SETUP_OR_FAIL("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const uint64_t key = Current->Key;
  for (const auto& c : cases) {
    const char* error = nullptr;
    EXPECT_FALSE(SetUpPosition(c.fen, &error)) << c.fen;
    EXPECT_STREQ(error, c.reason) << c.fen;
    EXPECT_EQ(Current->Key, key) << c.fen;
    EXPECT_EQ(Current->Castling, 15) << c.fen;
  }
}

// The half-move clock and the move number: read when they are numbers,
// 0 and 1 (with a warning) when they are not, 0 and 1 (silently) when
// missing; a clock beyond any rule's reach is held at the ceiling.
TEST_F(PositionTest, CountersAreReadWithTheirDefaults) {
  const struct {
    const char* fen;
    int fifty, moveNumber;
    const char* warning;
  } cases[] = {
      {"8/8/8/3k4/8/8/8/KQ6 w - - 99 80", 99, 80, nullptr},
      {"8/8/8/3k4/8/8/8/KQ6 b - - 0 1", 0, 1, nullptr},
      {"8/8/8/3k4/8/8/8/KQ6 w - -", 0, 1, nullptr},
      {"8/8/8/3k4/8/8/8/KQ6 w - - 12", 12, 1, nullptr},
      {"8/8/8/3k4/8/8/8/KQ6 w - - 300 99999999999", FiftyCountCeiling, MostMoveNumber, nullptr},
      {"8/8/8/3k4/8/8/8/KQ6 w - - x 7", 0, 7, "FEN half-move clock 'x' is not a number; 0 is used"},
      {"8/8/8/3k4/8/8/8/KQ6 w - - 5 0", 5, 1, "FEN move number '0' is not a number; 1 is used"},
      {"8/8/8/3k4/8/8/8/KQ6 w - - -1 2x", 0, 1,
       "FEN half-move clock '-1' is not a number; 0 is used; FEN move number '2x' is not a number; 1 is used"},
  };
  for (const auto& c : cases) {
    const char* error = nullptr;
    const char* warning = "unset";
    ASSERT_TRUE(SetUpPosition(c.fen, &error, &warning)) << c.fen << ": " << error;
    EXPECT_EQ(Current->FiftyCount, c.fifty) << c.fen;
    EXPECT_EQ(FullMoveNumber, c.moveNumber) << c.fen;
    if (c.warning) {
      EXPECT_STREQ(warning, c.warning) << c.fen;
    } else {
      EXPECT_EQ(warning, nullptr) << c.fen;
    }
  }
}

TEST_F(PositionTest, UnsafeTextIsRefusedAndTheBoardKept) {
  const char* refused[] = {
      "",
      "8/8/8/8/8/8/8/8 w - - 0 1",                // no kings
      "4k3/8/8/8/8/8/8/8 w - - 0 1",              // no white king
      "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",           // two white kings
      "4k3/8/8/8/8/8/8/4K2P w - - 0 1",           // pawn on the first rank
      "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",           // pawn on the last rank
      "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",          // side not to move in check
      "n1n5/PPPk4/8/8/8/8/4qKqq/6Nn w - - 0 1",   // a triple check
      "4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1",    // nine pawns
      "qqqqk3/pppppppp/8/8/8/8/8/4K3 w - - 0 1",  // promoted pieces without missing pawns
      "4k3/8/8/8/8/8/8/4K3/8 w - - 0 1",          // nine ranks
      "4k3/8/8/8/8/8/8/4K w - - 0 1",             // short rank
      "4k3/8/8/8/8/8/8/4K4 w - - 0 1",            // long rank
      "4k3/8/8/8/8/8/8/4K2x w - - 0 1",           // unknown letter
      "4k3/8/8/8/8/8/8/4K3",                      // rank 1 then nothing: accepted below
      "4k3/8/8/8/8/8/8/9 w - - 0 1",
      "4k3/8/8/8",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1",
  };
  SETUP_OR_FAIL(StartFen);
  const uint64_t key = Current->Key;
  for (const char* fen : refused) {
    if (std::strcmp(fen, "4k3/8/8/8/8/8/8/4K3") == 0) continue;
    const char* error = nullptr;
    EXPECT_FALSE(SetUpPosition(fen, &error)) << fen;
    EXPECT_NE(error, nullptr) << fen;
    EXPECT_EQ(Current->Key, key) << fen;
    EXPECT_EQ(Board.Squares[4], WhiteKing) << fen;
  }
  // A double check is a position a game can reach.
  SETUP_OR_FAIL("4k3/8/8/8/8/5n2/8/4K2r w - - 0 1");
  // A bare board field is readable: white to move, no rights.
  SETUP_OR_FAIL("4k3/8/8/8/8/8/8/4K3");
  EXPECT_EQ(Current->Turn, 0);
}

TEST_F(PositionTest, FenWriterRoundTrips) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1",
      "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/8 b - - 3 54",
  };
  for (const char* fen : fens) {
    SETUP_OR_FAIL(fen);
    char out[128];
    PositionToFen(out, sizeof out);
    EXPECT_EQ(std::string(out), fen);
  }
  // Castling as X-FEN (K, Q, k, q for outermost rooks, files for inner
  // ones), or all by files.
  const struct {
    const char* fen;
    const char* xfen;
    const char* files;
  } castling[] = {
      {StartFen, "KQkq", "HAha"},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", "KQkq", "HFhf"},
      {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", "G", "G"},
      {"rr2k3/8/8/8/8/8/8/4K3 b b - 0 1", "b", "b"},
      {"1r2k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "KQkq", "HAhb"},
  };
  for (const auto& c : castling) {
    SETUP_OR_FAIL(c.fen);
    for (bool files : {false, true}) {
      char out[128];
      PositionToFen(out, sizeof out, files);
      std::string field = std::string(out).substr(std::string(out).find(' ') + 3);
      EXPECT_EQ(field.substr(0, field.find(' ')), files ? c.files : c.xfen) << c.fen;
    }
  }
}

}  // namespace
