#include "board/summaries.h"

#include "board/state.h"
#include "board/tables.h"

namespace {

// Men alone between the king on k and the sliders (of the other colour) that
// reach it along their lines once that man is gone.
inline Bitboard Blockers(int k, Bitboard diagonal, Bitboard orthogonal, Bitboard occ) {
  Bitboard result = 0;
  for (Bitboard b = (BishopLines[k] & diagonal) | (RookLines[k] & orthogonal); b;) {
    const Bitboard between = Between[k][PopLsb(b)] & occ;
    if (between && !MoreThanOne(between)) result |= between;
  }
  return result;
}

template <int C> inline Bitboard PieceAttacks(const Bitboard* pb, const PlyState* st) {
  Bitboard a = KingAttacks[Lsb(pb[WhiteKing + C])];
  for (Bitboard b = pb[WhiteKnight + C]; b;) a |= KnightAttacks[PopLsb(b)];
  for (Bitboard b = pb[WhiteLightBishop + C] | pb[WhiteDarkBishop + C] | pb[WhiteRook + C] | pb[WhiteQueen + C]; b;)
    a |= st->SliderAttacks[PopLsb(b)];
  return a;
}

}  // namespace

void ComputeAttackSummaries() {
  PlyState* st = Current;
  // The record's evaluation of another position no longer matches its
  // summaries: were that position set up in this record again, its EvalKey
  // would skip the evaluation and leave these summaries in its place.
  if (st->EvalKey != st->Key) st->EvalKey = 0;
  const Bitboard* pb = Board.PieceBoards;
  const Bitboard occ = pb[0] | pb[1];
  const Bitboard wp = pb[WhitePawn], bp = pb[BlackPawn];
  const Bitboard whitePawnAttacks = ((wp & ~FileA) << 7) | ((wp & ~FileH) << 9);
  const Bitboard blackPawnAttacks = ((bp & ~FileA) >> 9) | ((bp & ~FileH) >> 7);
  st->PawnAttacks[White] = whitePawnAttacks;
  st->PawnAttacks[Black] = blackPawnAttacks;
  st->AttackedBy[White] = whitePawnAttacks | PieceAttacks<White>(pb, st);
  st->AttackedBy[Black] = blackPawnAttacks | PieceAttacks<Black>(pb, st);
  st->KingBlockers[0] = Blockers(Lsb(pb[BlackKing]), pb[WhiteLightBishop] | pb[WhiteDarkBishop] | pb[WhiteQueen],
                                 pb[WhiteRook] | pb[WhiteQueen], occ);
  st->KingBlockers[1] = Blockers(Lsb(pb[WhiteKing]), pb[BlackLightBishop] | pb[BlackDarkBishop] | pb[BlackQueen],
                                 pb[BlackRook] | pb[BlackQueen], occ);
}
