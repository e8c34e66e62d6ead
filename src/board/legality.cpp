#include "board/legality.h"

#include "board/movegen.h"
#include "board/summaries.h"

// The captured pawn leaves its square and the capturing pawn lands on the
// en-passant square; the king must not be attacked afterwards. This covers
// the two pawns leaving the king's rank together, and also the captured
// pawn being the only cover of the king on a diagonal (a position a FEN can
// describe although no game reaches it).
template <int Us> bool EnPassantKeepsKingSafe(int from, int to) {
  constexpr int Them = Us ^ 1;
  const Bitboard* pb = Board.PieceBoards;
  const int king = Lsb(pb[WhiteKing + Us]);
  const Bitboard occ = ((pb[0] | pb[1]) ^ Bit(from) ^ Bit(to ^ 8)) | Bit(to);
  const Bitboard queens = pb[WhiteQueen + Them];
  return !(RookAttacks(king, occ) & (pb[WhiteRook + Them] | queens)) &&
         !(BishopAttacks(king, occ) & (pb[WhiteLightBishop + Them] | pb[WhiteDarkBishop + Them] | queens));
}

template <int Us> int32_t* GenerateAllMoves(int32_t* list, bool* inCheck) {
  ComputeAttackSummaries();
  PlyState* st = Current;
  const Bitboard* pb = Board.PieceBoards;
  *inCheck = (st->AttackedBy[Us ^ 1] & pb[WhiteKing + Us]) != 0;
  if (*inCheck) {
    st->CaptureTargets = ~Bitboard(0);
    return GenerateEvasions<Us>(list);
  }
  st->CaptureTargets = pb[Us ^ 1];
  return GenerateUnscoredQuiets<Us>(GenerateCaptures<Us>(list));
}

namespace {

template <int Us> int LegalMoves(Move* out) {
  bool inCheck;
  int32_t* list = Current->Moves;
  GenerateAllMoves<Us>(list, &inCheck);
  const int king = Lsb(Board.PieceBoards[WhiteKing + Us]);
  const Bitboard knightListed = ListedKnightPromotions(inCheck, Lsb(Board.PieceBoards[WhiteKing + (Us ^ 1)]));
  int n = 0;
  for (; *list; ++list) {
    const Move m = Move(*list);
    if (!KeepsKingSafe<Us>(m, king)) continue;
    out[n++] = m;
    if (MoveFlagOf(m) == FlagPromoQueen) {
      const int from = MoveFrom(m), to = MoveTo(m);
      out[n++] = MakeMoveValue(from, to, FlagPromoRook);
      out[n++] = MakeMoveValue(from, to, BishopPromotionFlag(to));
      if (!(knightListed & Bit(to))) out[n++] = MakeMoveValue(from, to, FlagPromoKnight);
    }
  }
  return n;
}

}  // namespace

int GenerateLegalMoves(Move* out) { return Current->Turn ? LegalMoves<1>(out) : LegalMoves<0>(out); }

bool IsLegalMove(Move move) {
  Move moves[MaxLegalMoves];
  const int n = GenerateLegalMoves(moves);
  for (int i = 0; i < n; ++i)
    if (moves[i] == move) return true;
  return false;
}

template bool EnPassantKeepsKingSafe<0>(int, int);
template bool EnPassantKeepsKingSafe<1>(int, int);
template int32_t* GenerateAllMoves<0>(int32_t*, bool*);
template int32_t* GenerateAllMoves<1>(int32_t*, bool*);
