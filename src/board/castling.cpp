/*
 * Tests one castling of the side Us, first by right and occupancy, then by attacks; the enemy's
 * AttackedBy must already be computed for the current record.
 */
#include "board/castling.h"

template <int Us> bool CanCastleByFiles(bool kingSide) {
  constexpr int Them = Us ^ 1;
  const PlyState* st = Current;
  const Bitboard* pb = Board.PieceBoards;
  if (!(st->Castling & (kingSide ? KingSideRight(Us) : QueenSideRight(Us)))) return false;
  const int king = Lsb(pb[WhiteKing + Us]);
  const int rook = CastlingRookSquare(st->Castling, Us, kingSide);
  const int kingTo = CastledKingSquare(Us, kingSide), rookTo = CastledRookSquare(Us, kingSide);
  if (Board.Squares[rook] != WhiteRook + Us) return false;
  const Bitboard castlers = Bit(king) | Bit(rook);
  const Bitboard occ = pb[0] | pb[1];
  const Bitboard kingPath = Between[king][kingTo] | Bit(king) | Bit(kingTo);
  const Bitboard crossed = Between[king][kingTo] | Bit(kingTo) | Between[rook][rookTo] | Bit(rookTo);
  // The castlers don't block each other: with king b1 and rook a1, the rook passes b1 to reach d1.
  if (occ & crossed & ~castlers) return false;
  if (st->AttackedBy[Them] & kingPath) return false;
  const Bitboard after = (occ & ~castlers) | Bit(kingTo) | Bit(rookTo);
  // With king c1, rook b1 and an enemy rook a1, c1 comes under attack only once the rook stands on
  // d1.
  return !(RookAttacks(kingTo, after) & RankMask[Us ? 7 : 0] & (pb[WhiteRook + Them] | pb[WhiteQueen + Them]));
}

template bool CanCastleByFiles<0>(bool);
template bool CanCastleByFiles<1>(bool);
