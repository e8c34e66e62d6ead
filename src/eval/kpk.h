// King and pawn against king: a bitbase of the won positions, built at
// start-up by every process.
#pragma once
#include "board/types.h"

// [side to move: 0 = the pawn's side][pawn square][strong king square]; bit k
// is set when the position with the lone king on k is won for the pawn's
// side, whose pawn moves toward rank 8. Pawn squares on ranks 1 and 8 are 0.
extern Bitboard KpkBitbase[2][64][64];

void BuildKpkBitbase();

// The position seen from the pawn's side (pawn moving up): won?
inline bool KpkWon(bool pawnSideToMove, int pawn, int strongKing, int weakKing) {
  return (KpkBitbase[pawnSideToMove ? 0 : 1][pawn][strongKing] >> weakKing) & 1;
}
