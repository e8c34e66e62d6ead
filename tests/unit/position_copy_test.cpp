// A position copy taken at one ply comes back whole, at any ply.
#include <gtest/gtest.h>

#include <cstring>

#include "board/legality.h"
#include "board/makemove.h"
#include "search/hash.h"
#include "smp/position_copy.h"
#include "test_setup.h"
#include "uci/notation.h"

namespace {

TEST(PositionCopyTest, RestoresRecordBoardKeysKillersAtAnotherPly) {
  InitEngineForTests();
  SETUP_OR_FAIL("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  for (const char* t : {"e1g1", "e7d6"}) {
    Move m = TextToMove(t, 4);
    ASSERT_TRUE(IsLegalMove(m)) << t;
    MakeMoveFor(Current->Turn, m);
  }
  Current->Cursor = Current->Moves + 7;
  Current->QuietStart = nullptr;
  PlyStack[3].Killers[0] = 0x0123;
  PlyStack[7].Killers[1] = 0x0456;
  PlyStack[8].Killers[0] = 0x0789;  // beyond the five plies below: not carried
  HashDate = 40;
  const PlyState record = *Current;
  const BoardState board = Board;
  const int history = HistoryIndex;
  const uint64_t lastKey = KeyHistory[HistoryIndex];
  static PositionCopy copy;
  SavePosition(copy);

  // Somewhere else entirely, at a later date: a helper still at the last
  // game's date, whose master has cleared its tables for a new one.
  SETUP_OR_FAIL(StartFen);
  std::memset(&PlyStack[1], 0, sizeof(PlyState) * 10);
  HashDate = 50;
  RestorePosition(copy, 0);
  EXPECT_EQ(Current, PlyStack);
  EXPECT_EQ(std::memcmp(&Board, &board, sizeof Board), 0);
  EXPECT_EQ(Current->Key, record.Key);
  EXPECT_EQ(std::memcmp(Current->SliderAttacks, record.SliderAttacks, sizeof record.SliderAttacks), 0);
  EXPECT_EQ(Current->Cursor, Current->Moves + 7);  // re-based on the new record
  EXPECT_EQ(Current->QuietStart, nullptr);
  EXPECT_EQ(HistoryIndex, history);
  EXPECT_EQ(KeyHistory[HistoryIndex], lastKey);
  EXPECT_EQ(PlyStack[1].Killers[0], 0x0123);  // ply 3 was 1 below the saved ply 2
  EXPECT_EQ(PlyStack[5].Killers[1], 0x0456);
  EXPECT_EQ(PlyStack[6].Killers[0], 0);
  EXPECT_EQ(HashDate, 40) << "the date is the copy's";
  // A process that is at an older date (a helper that has not searched
  // since the master's tables were cleared) comes up to the copy's too.
  HashDate = 30;
  RestorePosition(copy, 0);
  EXPECT_EQ(HashDate, 40);
  SETUP_OR_FAIL(StartFen);
}

// The castling rook files travel in the record: a helper that takes up a
// Chess960 position castles with the right rooks.
TEST(PositionCopyTest, CarriesTheCastlingRookFiles) {
  InitEngineForTests();
  SETUP_OR_FAIL("1r2kr2/5p2/8/8/8/8/5P2/NR2KR2 w BFbf - 0 1");
  for (const char* t : {"a1b3", "b8a8"}) MakeMoveFor(Current->Turn, TextToMove(t, 4));
  static PositionCopy copy;
  SavePosition(copy);
  SETUP_OR_FAIL(StartFen);
  RestorePosition(copy, 2);
  const Move queenSide = MakeMoveValue(SquareAt("e1"), SquareAt("c1"), FlagCastle);
  EXPECT_TRUE(IsLegalMove(queenSide));
  EXPECT_TRUE(IsLegalMove(MakeMoveValue(SquareAt("e1"), SquareAt("g1"), FlagCastle)));
  const BoardState before = Board;
  MakeMove<White>(queenSide);
  EXPECT_EQ(Board.Squares[SquareAt("c1")], WhiteKing);
  EXPECT_EQ(Board.Squares[SquareAt("d1")], WhiteRook);
  EXPECT_EQ(Board.Squares[SquareAt("b1")], 0);
  UnmakeMove<White>(queenSide);
  EXPECT_EQ(std::memcmp(&Board, &before, sizeof Board), 0);
  SETUP_OR_FAIL(StartFen);
}

// The root record after "position ... moves" is ply 1's record copied over
// it, picker pointers included: they point into another record's list and
// are dropped, not re-based to somewhere past the end of the root's list.
TEST(PositionCopyTest, PointersIntoAnotherRecordAreDropped) {
  InitEngineForTests();
  SETUP_OR_FAIL(StartFen);
  PlyStack[1].Cursor = PlyStack[1].Moves + 3;
  PlyStack[1].QuietStart = PlyStack[1].Moves;
  PlyStack[0] = PlyStack[1];
  Current = PlyStack;
  static PositionCopy copy;
  SavePosition(copy);
  RestorePosition(copy, 0);
  EXPECT_EQ(Current->Cursor, nullptr);
  EXPECT_EQ(Current->QuietStart, nullptr);
  PlyStack[0].Cursor = PlyStack[0].Moves + MoveListCapacity;  // one past the end is its own
  SavePosition(copy);
  RestorePosition(copy, 0);
  EXPECT_EQ(Current->Cursor, Current->Moves + MoveListCapacity);
  SETUP_OR_FAIL(StartFen);
}

}  // namespace
