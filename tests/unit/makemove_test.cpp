// Make/unmake against set-up from scratch: every incremental field must
// agree bit for bit with the same position set up from its FEN.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "board/keys.h"
#include "board/legality.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/state.h"
#include "board/tables.h"
#include "smp/position_copy.h"
#include "test_setup.h"
#include "uci/notation.h"

namespace {

int Sq(const char* s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }

// Every legal move of the position at Current, found by trying all
// from/to pairs (and promotion letters) through the legal-move check of the
// "position" command (generator based, checked against another engine by perft).
std::vector<Move> LegalMoves() {
  std::vector<Move> moves;
  for (int from = 0; from < 64; ++from) {
    int piece = Board.Squares[from];
    if (!piece || (piece & 1) != Current->Turn) continue;
    for (int to = 0; to < 64; ++to) {
      char text[6] = {
          char('a' + FileOf(from)), char('1' + RankOf(from)), char('a' + FileOf(to)), char('1' + RankOf(to)), 0, 0};
      bool promotes = IsPawn(piece) && (RankOf(to) == 0 || RankOf(to) == 7);
      for (char letter : std::string(promotes ? "qrbn" : "-")) {
        text[4] = promotes ? letter : 0;
        Move m = TextToMove(text, promotes ? 5 : 4);
        if (m && IsLegalMove(m)) moves.push_back(m);
      }
    }
  }
  return moves;
}

struct Snapshot {
  std::string fen;
  uint64_t key, pawnKey;
  uint32_t material;
  int32_t pst;
};

Snapshot Take() {
  char fen[128];
  PositionToFen(fen, sizeof fen);
  return {fen, Current->Key, Current->PawnKey, Current->Material, Current->PstSum};
}

// Checks the incremental slider sets of the current record against a fresh
// computation from the board.
void ExpectFreshSliderAttacks(const char* context) {
  Bitboard occ = Occupancy();
  for (int s = 0; s < 64; ++s) {
    int c = Board.Squares[s];
    if (IsSlider(c)) {
      ASSERT_EQ(Current->SliderAttacks[s], SliderAttacksOf(c, s, occ)) << context << " square " << s;
    }
  }
}

class MakeMoveTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngineForTests(); }
};

// Makes every legal move (and a sample of replies) of a walk through each
// position; after each make the record must match set-up from the FEN, the
// slider sets must be fresh, and unmake must restore the board exactly.
TEST_F(MakeMoveTest, IncrementalStateMatchesSetUpAlongRandomWalks) {
  const char* starts[] = {
      StartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
      "4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1",
      "r3k2r/8/8/8/3pPp2/8/8/R3K1R1 b Qkq e3 0 1",
      // Chess960: castling kings that stay, swap with their rook, cross the
      // rook's target; rights of rooks that leave or are taken
      "rk4r1/pp3ppp/8/8/8/8/PP3PPP/RK4R1 w GAga - 0 1",
      "2rk3r/1pp3pp/8/8/8/8/1PP3PP/2RK3R w HChc - 0 1",
      "1r4kr/p5pp/8/8/8/8/P5PP/1R4KR w HBhb - 0 1",
      "qr3k1r/1p4pp/8/8/8/8/1P4PP/QR3K1R b HBhb - 0 1",
  };
  uint32_t seed = 12345;
  for (const char* fen : starts) {
    SETUP_OR_FAIL(fen);
    for (int step = 0; step < 24; ++step) {
      std::vector<Move> moves = LegalMoves();
      if (moves.empty()) break;
      const BoardState before = Board;
      const int us = Current->Turn;
      std::vector<Snapshot> made;
      for (Move m : moves) {
        char text[6];
        MoveToText(m, text);
        const int history = HistoryIndex;
        MakeMoveFor(us, m);
        ASSERT_EQ(HistoryIndex, history + 1);
        ASSERT_EQ(KeyHistory[HistoryIndex], Current->Key);
        ExpectFreshSliderAttacks(text);
        made.push_back(Take());
        // One reply deeper, so records reached from a made record are checked too.
        std::vector<Move> replies = LegalMoves();
        if (!replies.empty()) {
          seed = seed * 1103515245 + 12345;
          Move r = replies[(seed >> 8) % replies.size()];
          const BoardState mid = Board;
          MakeMoveFor(us ^ 1, r);
          ExpectFreshSliderAttacks(text);
          UnmakeMoveFor(us ^ 1, r);
          ASSERT_EQ(std::memcmp(&mid, &Board, sizeof Board), 0) << text;
        }
        UnmakeMoveFor(us, m);
        ASSERT_EQ(std::memcmp(&before, &Board, sizeof Board), 0) << fen << " move " << text;
        ASSERT_EQ(HistoryIndex, history);
      }
      char root[128];
      PositionToFen(root, sizeof root);
      for (size_t i = 0; i < made.size(); ++i) {
        SETUP_OR_FAIL(made[i].fen.c_str());
        EXPECT_EQ(Current->Key, made[i].key) << made[i].fen;
        EXPECT_EQ(Current->PawnKey, made[i].pawnKey) << made[i].fen;
        EXPECT_EQ(Current->Material, made[i].material) << made[i].fen;
        EXPECT_EQ(Current->PstSum, made[i].pst) << made[i].fen;
      }
      SETUP_OR_FAIL(root);
      seed = seed * 1103515245 + 12345;
      Move next = moves[(seed >> 8) % moves.size()];
      MakeMoveFor(Current->Turn, next);
      PlyStack[0] = PlyStack[1];
      Current = PlyStack;
    }
  }
}

// Plays text moves from a FEN through make, as game moves.
void Play(const char* fen, const std::vector<const char*>& moves) {
  ASSERT_TRUE(SetUpPosition(fen));
  for (const char* t : moves) {
    Move m = TextToMove(t, int(std::strlen(t)));
    ASSERT_TRUE(m && IsLegalMove(m)) << t;
    MakeMoveFor(Current->Turn, m);
  }
}

TEST_F(MakeMoveTest, EnPassantRightAndCapture) {
  Play(StartFen, {"e2e4"});
  EXPECT_EQ(Current->EpSquare, 0);
  const uint64_t afterE4 = Current->Key;
  SETUP_OR_FAIL("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(afterE4, Current->Key);

  Play(StartFen, {"e2e4", "d7d5", "e4e5", "f7f5"});
  EXPECT_EQ(Current->EpSquare, Sq("f6"));
  const uint64_t withEp = Current->Key;
  const uint32_t material = Current->Material;
  SETUP_OR_FAIL("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(withEp, Current->Key ^ ZobristKeys.EpKeys[5]);
  Play(StartFen, {"e2e4", "d7d5", "e4e5", "f7f5", "e5f6"});
  EXPECT_EQ(Board.Squares[Sq("f5")], 0);
  EXPECT_EQ(Board.Squares[Sq("f6")], WhitePawn);
  EXPECT_EQ(Current->Captured, 0);
  EXPECT_EQ(Current->FiftyCount, 0);
  EXPECT_EQ(Current->Material, material - 104976);
}

// fifty: the fifty-move clock; reversible: the repetition span, which
// castling ends as well.
struct RightsCase {
  const char* fen;
  std::vector<const char*> moves;
  int castling;
  int fifty, reversible;
  const char* emptied;  // a square the move sequence must leave empty
  const char* rookOn;   // a square that must then hold a rook
};

TEST_F(MakeMoveTest, CastlingRookMovesAndRights) {
  const char* corners = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  const RightsCase cases[] = {
      {corners, {"e1g1"}, 2 | 8, 1, 0, "h1", "f1"},
      {corners, {"e1c1"}, 2 | 8, 1, 0, "a1", "d1"},
      {corners, {"a1b1"}, 1 | 2 | 8, 1, 1, "a1", "b1"},
      {corners, {"h1h8"}, 4 | 8, 0, 0, "h1", "h8"},  // capturing the h8 rook removes right 2
      {corners, {"a1b1", "e8c8"}, 1, 2, 0, "a8", "d8"},
      {corners, {"a1b1", "e8g8"}, 1, 2, 0, "h8", "f8"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 30", {"e1g1", "a8b8"}, 2, 9, 1, "h1", "f1"},
  };
  for (const RightsCase& c : cases) {
    Play(c.fen, c.moves);
    EXPECT_EQ(Current->Castling, c.castling) << c.moves.back();
    EXPECT_EQ(Current->FiftyCount, c.fifty) << c.moves.back();
    EXPECT_EQ(Current->ReversiblePlies, c.reversible) << c.moves.back();
    EXPECT_EQ(Board.Squares[Sq(c.emptied)], 0) << c.moves.back();
    EXPECT_TRUE(IsRook(Board.Squares[Sq(c.rookOn)])) << c.moves.back();
    ExpectFreshSliderAttacks(c.moves.back());
  }
}

// Castling by rook files (moves as the king's move to the g- or c-file):
// the rights a move keeps, where king and rook end up, and the record
// against a set-up of the FEN reached.
TEST_F(MakeMoveTest, CastlingByRookFilesMovesAndRights) {
  const char* both = "1r2kr2/5p2/8/8/8/8/5P2/NR2KR2 w BFbf - 0 1";
  const RightsCase cases[] = {
      {both, {"e1c1"}, 2 | 8, 1, 0, "b1", "d1"},      // queen side: rook b1-d1
      {both, {"e1g1"}, 2 | 8, 1, 0, "e1", "f1"},      // king side: the rook stays on f1
      {both, {"b1b2"}, 1 | 2 | 8, 1, 1, "b1", "b2"},  // the queen-side rook leaves
      {both, {"f1g1"}, 4 | 2 | 8, 1, 1, "f1", "g1"},  // the king-side rook leaves
      {both, {"e1d1"}, 2 | 8, 1, 1, "e1", "b1"},      // the king steps
      {both, {"a1b3"}, 15, 1, 1, "a1", "b1"},         // the back rank changes, no right goes
      {both, {"b1b8"}, 1 | 2, 0, 0, "b1", "b8"},      // takes the b8 rook: a right of each side
      {both, {"a1b3", "e8g8"}, 1 | 4, 2, 0, "e8", "f8"},
      {"4k3/8/8/8/8/8/8/2RK4 w C - 0 1", {"d1c1"}, 0, 1, 0, "e1", "d1"},  // king and rook swap
      {"6kr/8/8/8/8/8/8/4K3 b h - 0 1", {"g8g8"}, 0, 1, 0, "h8", "f8"},   // the king stays
      {"6kr/8/8/8/8/8/8/4K3 b h - 41 60", {"g8g8"}, 0, 42, 0, "h8", "f8"},
  };
  for (const RightsCase& c : cases) {
    Play(c.fen, c.moves);
    EXPECT_EQ(Current->Castling & CastlingRightBits, c.castling) << c.moves.back();
    EXPECT_EQ(Current->FiftyCount, c.fifty) << c.moves.back();
    EXPECT_EQ(Current->ReversiblePlies, c.reversible) << c.moves.back();
    EXPECT_EQ(Board.Squares[Sq(c.emptied)], 0) << c.moves.back();
    EXPECT_TRUE(IsRook(Board.Squares[Sq(c.rookOn)])) << c.moves.back();
    ExpectFreshSliderAttacks(c.moves.back());
  }
}

TEST_F(MakeMoveTest, MaterialOverflowFollowsTheCounts) {
  // A third knight by promotion overflows the index.
  Play("1r2k3/P7/8/8/8/8/q7/NN2K3 w - - 0 1", {"a7b8n"});
  EXPECT_TRUE(Current->Material & MaterialOverflow);
  // Taking one of the three knights brings the counts back within limits.
  Play("1r2k3/P7/8/8/8/8/q7/NN2K3 w - - 0 1", {"a7b8n", "a2a1"});
  EXPECT_FALSE(Current->Material & MaterialOverflow);
  EXPECT_EQ(Current->Material, 2u * 1296 + 3 /* black queen */);
  // Taking another piece while three knights remain keeps the flag.
  Play("4k3/8/8/8/8/8/q7/RNNNK3 b - - 0 1", {"a2a1"});
  EXPECT_TRUE(Current->Material & MaterialOverflow);
  // A second light-square bishop by promotion overflows too.
  Play("4k3/2P5/8/8/8/8/8/4KB2 w - - 0 1", {"c7c8b"});
  EXPECT_TRUE(Current->Material & MaterialOverflow);
  Play("4k3/1P6/8/8/8/8/8/4KB2 w - - 0 1", {"b7b8b"});  // b8 is dark: no second light bishop
  EXPECT_FALSE(Current->Material & MaterialOverflow);
  Play("4k3/1P6/8/8/8/8/8/4KB2 w - - 0 1", {"b7b8q"});
  EXPECT_FALSE(Current->Material & MaterialOverflow);
}

TEST_F(MakeMoveTest, NullMovePassesTheTurn) {
  Play(StartFen, {"e2e4", "d7d5", "e4e5", "f7f5"});
  PlyState* before = Current;
  const uint64_t key = Current->Key;
  const int history = HistoryIndex;
  MakeNullMove<0>();
  EXPECT_EQ(Current, before + 1);
  EXPECT_EQ(Current->Key, key ^ ZobristKeys.SideKey ^ ZobristKeys.EpKeys[5]);
  EXPECT_EQ(Current->FiftyCount, 0);
  EXPECT_EQ(Current->EpSquare, 0);
  EXPECT_EQ(Current->Turn, 1);
  EXPECT_EQ(HistoryIndex, history + 1);
  EXPECT_EQ(KeyHistory[HistoryIndex], Current->Key);
  ExpectFreshSliderAttacks("null move");
  // A move after the null move and its unmake keep the history in step.
  Move m = TextToMove("g8f6", 4);
  ASSERT_TRUE(IsLegalMove(m));
  MakeMove<1>(m);
  UnmakeMove<1>(m);
  --Current;
  --HistoryIndex;
  EXPECT_EQ(Current, before);
  EXPECT_EQ(HistoryIndex, history);
}

// perft's make, without the table prefetches, writes exactly what the
// search's make writes, for every legal move of a few positions.
TEST_F(MakeMoveTest, MakeWithoutPrefetchWritesTheSameRecord) {
  const char* fens[] = {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "r3k2r/8/8/8/3pPp2/8/8/R3K1R1 b Qkq e3 0 1"};
  for (const char* fen : fens) {
    SETUP_OR_FAIL(fen);
    for (Move m : LegalMoves()) {
      const bool black = Current->Turn;
      black ? MakeMove<1, true>(m) : MakeMove<0, true>(m);
      const PlyState searched = *Current;
      const BoardState board = Board;
      black ? UnmakeMove<1>(m) : UnmakeMove<0>(m);
      std::memset(static_cast<void*>(Current + 1), 0xA5, sizeof(PlyState));  // nothing left over
      black ? MakeMove<1, false>(m) : MakeMove<0, false>(m);
      const PlyState* counted = Current;
      char text[6];
      MoveToText(m, text);
      EXPECT_EQ(std::memcmp(&board, &Board, sizeof Board), 0) << fen << " " << text;
      black ? UnmakeMove<1>(m) : UnmakeMove<0>(m);
      // The fields a make writes (the evaluation's and the picker's are not).
      auto written = [](const PlyState& p) {
        return std::tuple(p.Key, p.PawnKey, p.Material, p.PstSum, p.Castling, p.EpSquare, p.FiftyCount, p.Captured,
                          p.MovedPiece, p.LastMove, p.Turn, p.PickerFlags);
      };
      EXPECT_EQ(written(*counted), written(searched)) << fen << " " << text;
      for (int sq = 0; sq < 64; ++sq) {
        if (IsSlider(board.Squares[sq])) {
          EXPECT_EQ(counted->SliderAttacks[sq], searched.SliderAttacks[sq]) << text;
        }
      }
    }
  }
}

// Every way a search writes records above the root (makes, a null move,
// a position restored at a deeper ply with the killers below it) leaves
// them all zero again after ClearPlies, as if every record were cleared.
TEST_F(MakeMoveTest, ClearPliesZeroesEveryRecordWritten) {
  // Plays `plies` random moves (killers set as by cut-offs), then a null
  // move when asked, and takes them all back.
  auto line = [](int plies, bool nullAtEnd) {
    std::vector<Move> played;
    uint32_t seed = 99;
    for (int i = 0; i < plies; ++i) {
      std::vector<Move> moves = LegalMoves();
      ASSERT_FALSE(moves.empty());
      seed = seed * 1103515245 + 12345;
      const Move m = moves[(seed >> 8) % moves.size()];
      MakeMoveFor(Current->Turn, m);
      Current->Killers[0] = m;
      played.push_back(m);
    }
    if (nullAtEnd) {
      Current->Turn ? MakeNullMove<1>() : MakeNullMove<0>();
      Current->Killers[1] = 1;
      --Current;
      --HistoryIndex;
    }
    for (; !played.empty(); played.pop_back()) UnmakeMoveFor(Current->Turn ^ 1, played.back());
  };
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"makes", [&] { line(30, false); }},
      {"a null move deepest", [&] { line(6, true); }},
      {"a position restored deeper",
       [] {
         PositionCopy copy;
         SavePosition(copy);
         copy.Killers[4][0] = Move(0x0FFF);
         RestorePosition(copy, 80);  // record 80 and the killers of 81 to 85
         RestorePosition(copy, 0);
       }},
  };
  static const PlyState zero{};
  for (const Case& c : cases) {
    SETUP_OR_FAIL(StartFen);
    ClearPlies();
    c.write();
    ASSERT_EQ(Current, PlyStack) << c.what;
    const PlyState root = PlyStack[0];
    ClearPlies();
    for (int ply = 1; ply < PlyStackDepth; ++ply)
      ASSERT_EQ(std::memcmp(&PlyStack[ply], &zero, sizeof zero), 0) << c.what << ": record " << ply;
    EXPECT_EQ(std::memcmp(&PlyStack[0], &root, sizeof root), 0) << c.what;
  }
}

TEST_F(MakeMoveTest, QueenKeepsTheUntouchedHalfOfItsAttacks) {
  // The rook move on the queen's rank changes only the orthogonal half.
  Play("4k3/8/8/8/8/2b5/8/Q2R2K1 w - - 0 1", {"d1c1"});
  ExpectFreshSliderAttacks("d1c1");
  Play("4k3/8/8/8/8/2b5/8/Q2R2K1 w - - 0 1", {"d1c1", "c3b2"});
  ExpectFreshSliderAttacks("c3b2");
}

}  // namespace
