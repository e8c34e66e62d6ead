// Making and unmaking moves. Each function exists once per colour of the
// mover (Us = 0 white, 1 black). MakeMove writes the next ply record
// (keys, rights, counters, material index, piece-square sum, slider attacks)
// and advances Current; UnmakeMove restores only the board, because the
// previous record still holds everything else.
#pragma once
#include <cstdint>

#include "board/castling.h"
#include "board/state.h"

// What survives of the castling word (board/castling.h) a move starting or
// ending on a square: the rights as the corners and e-files tell, and not
// the rook files of a side whose back rank the square is on, so that any
// move there takes the slow path that settles the rights of a side with
// rook files.
extern const uint16_t CastlingMask[64];

// move: a pseudo-legal move of the side Us (score bits above bit 15 are ignored).
// Prefetch: fetch the new position's transposition-table bucket, pawn-table
// entry and material entry ahead of their use; only perft, which reads
// none of them, leaves it off.
template <int Us, bool Prefetch = true> void MakeMove(uint32_t move);

// The rook's squares of a castling move, by the king's from and to squares.
inline int CastlingRookFrom(int from, int to) { return to > from ? to + 1 : to - 2; }
inline int CastlingRookTo(int from, int to) { return to > from ? to - 1 : to + 1; }

// The castling rook of Us goes from square off to square on.
template <int Us> inline void ShiftCastlingRook(int off, int on) {
  const Bitboard bits = Bit(off) | Bit(on);
  Board.Squares[off] = 0;
  Board.Squares[on] = uint8_t(WhiteRook + Us);
  Board.PieceBoards[WhiteRook + Us] ^= bits;
  Board.PieceBoards[Us] ^= bits;
}

// King and rook of Us from their squares to the castled ones (or back): the
// four squares are cleared and the two men put down, which holds however
// the squares coincide (a king or rook that stays, a king landing where its
// rook stood).
template <int Us> inline void PlaceCastlers(int kingFrom, int rookFrom, int kingTo, int rookTo) {
  constexpr int OwnKing = WhiteKing + Us, OwnRook = WhiteRook + Us;
  Bitboard* pb = Board.PieceBoards;
  const Bitboard squares = Bit(kingFrom) | Bit(rookFrom) | Bit(kingTo) | Bit(rookTo);
  Board.Squares[kingFrom] = Board.Squares[rookFrom] = Board.Squares[kingTo] = Board.Squares[rookTo] = 0;
  Board.Squares[kingTo] = uint8_t(OwnKing);
  Board.Squares[rookTo] = uint8_t(OwnRook);
  pb[OwnKing] = (pb[OwnKing] & ~squares) | Bit(kingTo);
  pb[OwnRook] = (pb[OwnRook] & ~squares) | Bit(rookTo);
  pb[Us] = (pb[Us] & ~squares) | Bit(kingTo) | Bit(rookTo);
}

// The rook's part of undoing castling (Current is the record the move
// made). For a side with rook files, king and rook go back on their
// squares, whatever the king's squares from and to did to the board in
// UnmakeMove's common part. Inline: a call would have the searches' move
// loops keep what lives across the unmake out of the registers it clobbers.
template <int Us> inline void UnmakeCastling(int from, int to) {
  const int before = Current[-1].Castling;
  if (!HasCastlingFiles(before, Us)) return ShiftCastlingRook<Us>(CastlingRookTo(from, to), CastlingRookFrom(from, to));
  const bool kingSide = FileOf(to) == 6;
  PlaceCastlers<Us>(to, CastledRookSquare(Us, kingSide), from, CastlingRookSquare(before, Us, kingSide));
}

// Undoes move, the last move made: a few board writes, inline in the
// searches' move loops.
template <int Us> inline void UnmakeMove(uint32_t move) {
  constexpr int Them = Us ^ 1;
  constexpr int OwnPawn = WhitePawn + Us, EnemyPawn = WhitePawn + Them;
  Bitboard* pb = Board.PieceBoards;
  const int to = MoveTo(move), from = MoveFrom(move);
  int piece = Board.Squares[to];
  if (IsPromotion(move)) {
    pb[piece] ^= Bit(to);
    piece = OwnPawn;
    pb[OwnPawn] ^= Bit(from);
  } else {
    pb[piece] ^= Bit(from) | Bit(to);
  }
  pb[Us] ^= Bit(from) | Bit(to);
  Board.Squares[from] = uint8_t(piece);
  const int captured = Current->Captured;
  Board.Squares[to] = uint8_t(captured);
  if (captured) {
    pb[captured] |= Bit(to);
    pb[Them] |= Bit(to);
  } else if (IsCastling(move)) {
    UnmakeCastling<Us>(from, to);
  } else if (MoveFlagOf(move) == FlagEnPassant) {
    const int v = to ^ 8;
    Board.Squares[v] = uint8_t(EnemyPawn);
    pb[EnemyPawn] |= Bit(v);
    pb[Them] |= Bit(v);
  }
  --Current;
  --HistoryIndex;
}

// Passes the turn; undone by the caller stepping Current and HistoryIndex back.
template <int Us> void MakeNullMove();

// Colour chosen at run time, for callers outside the hot path.
inline void MakeMoveFor(int us, uint32_t move) { us ? MakeMove<1>(move) : MakeMove<0>(move); }
inline void UnmakeMoveFor(int us, uint32_t move) { us ? UnmakeMove<1>(move) : UnmakeMove<0>(move); }
