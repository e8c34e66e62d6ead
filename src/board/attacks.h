// Attackers of a square computed from the board (not from the incremental
// slider sets): used off the hot path, by position checks and tests.
#pragma once
#include "board/state.h"
#include "board/tables.h"

// Men of both colours attacking s with the given occupancy.
inline Bitboard AttackersTo(int s, Bitboard occ) {
  const Bitboard* p = Board.PieceBoards;
  Bitboard bishops = p[6] | p[7] | p[8] | p[9] | p[12] | p[13];
  Bitboard rooks = p[10] | p[11] | p[12] | p[13];
  return (PawnAttackTable[1][s] & p[WhitePawn]) | (PawnAttackTable[0][s] & p[BlackPawn]) |
         (KnightAttacks[s] & (p[4] | p[5])) | (KingAttacks[s] & (p[14] | p[15])) | (BishopAttacks(s, occ) & bishops) |
         (RookAttacks(s, occ) & rooks);
}

// Is the king of colour c attacked by the other colour?
inline bool KingInCheck(int c) {
  Bitboard king = Board.PieceBoards[WhiteKing + c];
  if (!king) return false;
  return (AttackersTo(Lsb(king), Occupancy()) & Board.PieceBoards[c ^ 1]) != 0;
}
