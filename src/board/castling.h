// Castling with the rook on any file of the back rank (Chess960), beside
// the castling of the standard array.
//
// The record's Castling word holds the four rights in its low bits and,
// for a side whose castling is not the standard one (king on the e-file,
// rooks in the corners), the files of its castling rooks. The files ride in
// the record so that every copy of a position (a split point's helper
// included) carries them, and the rights of a side with files are kept
// exact by a slow path of MakeMove. A side without files castles as it
// always did; the standard array, also when set up as a Chess960 start
// position, is castled, hashed and searched exactly like standard chess.
#pragma once
#include <cstdint>

#include "board/state.h"
#include "board/tables.h"

// Castling word: rights in bits 0-3 (the values of state.h); White's files
// in bits 4-9, Black's in 10-15, the king side's rook file in the low three
// bits of a side's six and the queen side's in the high three. A side with
// files keeps a non-zero king-side field while it holds any right (7 when
// it holds only the queen side), so its files are zero only for a side that
// castles the standard way or not at all.
constexpr int CastlingRightBits = 15;
constexpr int CastlingFilesShift(int colour) { return colour ? 10 : 4; }
constexpr int CastlingFileBits(int colour) { return 0x3F << CastlingFilesShift(colour); }
constexpr int KingSideRight(int colour) { return colour ? BlackKingSide : WhiteKingSide; }
constexpr int QueenSideRight(int colour) { return colour ? BlackQueenSide : WhiteQueenSide; }
constexpr int RightsOf(int colour) { return KingSideRight(colour) | QueenSideRight(colour); }
constexpr int BackRank(int colour) { return colour ? 56 : 0; }

// The side castles by its rook files (the general path).
constexpr bool HasCastlingFiles(int word, int colour) { return (word & CastlingFileBits(colour)) != 0; }

// The square of the rook that castles on that side, for a side holding the
// right: the corner without files.
constexpr int CastlingRookSquare(int word, int colour, bool kingSide) {
  if (!HasCastlingFiles(word, colour)) return BackRank(colour) + (kingSide ? 7 : 0);
  const int files = word >> CastlingFilesShift(colour);
  return BackRank(colour) + (kingSide ? files & 7 : (files >> 3) & 7);
}

// The files field of a side with those rights and rook files.
constexpr int CastlingFilesField(int colour, int rights, int kingRookFile, int queenRookFile) {
  const int kingSide = (rights & KingSideRight(colour)) ? kingRookFile : 7;
  const int queenSide = (rights & QueenSideRight(colour)) ? queenRookFile : 0;
  return (kingSide | queenSide << 3) << CastlingFilesShift(colour);
}

// Where king and rook end up: the g- and f-file on the king side, the c- and
// d-file on the queen side.
constexpr int CastledKingSquare(int colour, bool kingSide) { return BackRank(colour) + (kingSide ? 6 : 2); }
constexpr int CastledRookSquare(int colour, bool kingSide) { return BackRank(colour) + (kingSide ? 5 : 3); }

// The rights and files that survive the move of `piece` from `from` to `to`
// (already on the board) when the word before it was `before`; `masked` is
// before under CastlingMask, exact for the sides without files. A side with
// files loses a right when its king or that rook leaves its square or the
// rook is taken, and its files with its last right.
// Inline: a call in MakeMove's body, even on a branch not taken, would have
// the common moves keep their running sums in memory.
[[gnu::always_inline]] inline int SettleCastlingFiles(int before, int masked, int from, int to, int piece) {
  int word = masked;
  for (int c = 0; c < 2; ++c) {
    if (!HasCastlingFiles(before, c)) continue;
    int rights = before & RightsOf(c);
    const int king = piece == WhiteKing + c ? from : Lsb(Board.PieceBoards[WhiteKing + c]);
    const Bitboard touched = Bit(from) | Bit(to);
    if (touched & Bit(king)) rights = 0;
    if (touched & Bit(CastlingRookSquare(before, c, true))) rights &= ~KingSideRight(c);
    if (touched & Bit(CastlingRookSquare(before, c, false))) rights &= ~QueenSideRight(c);
    word &= ~(RightsOf(c) | CastlingFileBits(c));
    if (rights) word |= rights | (before & CastlingFileBits(c));
  }
  return word;
}

// Can Us castle on that side by its rook files, here and now? The right is
// held; every square the king and the rook cross or reach is empty but for
// the two of them; no square the king stands on, crosses or reaches is
// attacked (AttackedBy of the current record), nor is its target once the
// rook has left its square (the rook may have shielded it along the rank).
template <int Us> bool CanCastleByFiles(bool kingSide);
