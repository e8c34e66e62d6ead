#include "board/legality.h"

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/state.h"
#include "board/tables.h"

namespace {

bool Attacked(int s, int byColour) {
  return (AttackersTo(s, Occupancy()) & Board.PieceBoards[byColour]) != 0;
}

bool CastlingAllowed(int us, int from, int to) {
  const int home = us ? 60 : 4;
  if (from != home) return false;
  const bool kingSide = to == home + 2;
  if (!kingSide && to != home - 2) return false;
  const int right = kingSide ? (us ? BlackKingSide : WhiteKingSide) : (us ? BlackQueenSide : WhiteQueenSide);
  if (!(Current->Castling & right)) return false;
  const int rook = kingSide ? home + 3 : home - 4;
  if (Board.Squares[rook] != WhiteRook + us) return false;
  if (Between[home][rook] & Occupancy()) return false;
  const int step = kingSide ? 1 : -1;
  for (int s = home; s != to + step; s += step)
    if (Attacked(s, us ^ 1)) return false;
  return true;
}

bool PawnMoveAllowed(int us, int from, int to, int flag) {
  const int forward = us ? -8 : 8;
  const Bitboard occ = Occupancy();
  const bool lastRank = RankOf(to) == (us ? 0 : 7);
  if (lastRank != IsPromotion(flag << 12)) return false;
  if (flag == FlagEnPassant) return to == Current->EpSquare && (PawnAttackTable[us][from] & Bit(to));
  if (flag != 0 && !lastRank) return false;
  if (PawnAttackTable[us][from] & Bit(to)) return Board.Squares[to] != 0;
  if (to == from + forward) return !(occ & Bit(to));
  const int startRank = us ? 6 : 1;
  if (to == from + 2 * forward && RankOf(from) == startRank)
    return !(occ & (Bit(from + forward) | Bit(to)));
  return false;
}

bool PseudoLegal(int us, Move move) {
  const int from = MoveFrom(move), to = MoveTo(move), flag = MoveFlagOf(move);
  const int piece = Board.Squares[from], target = Board.Squares[to];
  if (!piece || (piece & 1) != us) return false;
  if (target && ((target & 1) == us || IsKing(target))) return false;
  if (IsPawn(piece)) return PawnMoveAllowed(us, from, to, flag);
  if (flag == FlagCastle) return IsKing(piece) && !target && CastlingAllowed(us, from, to);
  if (flag != 0) return false;
  const Bitboard occ = Occupancy();
  if (IsKnight(piece)) return KnightAttacks[from] & Bit(to);
  if (IsKing(piece)) return KingAttacks[from] & Bit(to);
  return SliderAttacksOf(piece, from, occ) & Bit(to);
}

}  // namespace

bool IsLegalMove(Move move) {
  const int us = Current->Turn;
  if (!PseudoLegal(us, move)) return false;
  MakeMoveFor(us, move);
  const bool legal = !KingInCheck(us);
  UnmakeMoveFor(us, move);
  return legal;
}
