#include "board/movetest.h"

#include "board/castling.h"
#include "board/movegen.h"
#include "board/state.h"
#include "board/tables.h"

namespace {

constexpr int PawnValue = 90, MinorValue = 325, RookValue = 510, QueenValue = 975, KingValue = 30000;

// The cheapest man of colour C in attackers, in the order pawn, knight,
// bishop, rook, queen, king (lowest square first within a kind). Takes it
// out of attackers and, unless it is a knight or the king, out of occ; a
// slider of C that stood behind it on the line to `to` joins attackers.
// Returns its exchange value. diagonal and orthogonal: the sliders of C on
// the lines through `to` that may still join.
template <int C> int TakeCheapest(int to, Bitboard& attackers, Bitboard& occ, Bitboard diagonal, Bitboard orthogonal) {
  const Bitboard* pb = Board.PieceBoards;
  Bitboard x, behind;
  int value;
  if ((x = attackers & pb[WhitePawn + C])) {
    value = PawnValue, behind = diagonal;
  } else if ((x = attackers & pb[WhiteKnight + C])) {
    attackers ^= x & -x;
    return MinorValue;
  } else if ((x = attackers & (pb[WhiteLightBishop + C] | pb[WhiteDarkBishop + C]))) {
    value = MinorValue, behind = diagonal;
  } else if ((x = attackers & pb[WhiteRook + C])) {
    value = RookValue, behind = orthogonal;
  } else if ((x = attackers & pb[WhiteQueen + C])) {
    value = QueenValue, behind = diagonal | orthogonal;
  } else {
    attackers = 0;  // only the king is left
    return KingValue;
  }
  const int s = Lsb(x);
  attackers ^= Bit(s);
  occ ^= Bit(s);
  for (Bitboard b = behind & Line[to][s] & occ & ~attackers; b;) {
    const int t = PopLsb(b);
    if (!(Between[to][t] & occ)) {
      attackers |= Bit(t);
      break;
    }
  }
  return value;
}

// The castling of a side with rook files whose king goes to `to`.
template <int Us> bool CastlesByFilesTo(int to) {
  if (to == CastledKingSquare(Us, true)) return CanCastleByFiles<Us>(true);
  return to == CastledKingSquare(Us, false) && CanCastleByFiles<Us>(false);
}

}  // namespace

const int ExchangeValue[16] = {0,          0,          PawnValue,  PawnValue,  MinorValue, MinorValue,
                               MinorValue, MinorValue, MinorValue, MinorValue, RookValue,  RookValue,
                               QueenValue, QueenValue, KingValue,  KingValue};

template <int Us> bool ExchangeTest(uint32_t move, int margin) {
  constexpr int Them = Us ^ 1;
  const PlyState* st = Current;
  const Bitboard* pb = Board.PieceBoards;
  const size_t to = MoveTo(move), from = MoveFrom(move);
  const int piece = Board.Squares[from];
  const int mover = ExchangeValue[piece];
  const int gain = ExchangeValue[Board.Squares[to]] - mover;

  if (gain >= margin) return true;  // even losing the mover keeps the margin
  if (IsKing(piece)) return true;
  if (st->KingBlockers[Us] & Bit(from)) return true;  // uncovers the enemy king
  if (MoveFlagOf(move) == FlagEnPassant) return true;
  if (!(st->AttackedBy[Them] & Bit(to))) return true;

  const Bitboard enemyPawns = PawnAttackTable[Us][to] & pb[WhitePawn + Them];
  if (enemyPawns && gain + PawnValue < margin) return false;
  const Bitboard enemyKnights = KnightAttacks[to] & pb[WhiteKnight + Them];
  if ((enemyPawns | enemyKnights) && gain + MinorValue < margin) return false;
  Bitboard occ = (pb[0] | pb[1]) ^ Bit(from);
  const Bitboard diagonalRays = BishopAttacks(to, occ), orthogonalRays = RookAttacks(to, occ);
  if (gain + MinorValue < margin && (diagonalRays & (pb[WhiteLightBishop + Them] | pb[WhiteDarkBishop + Them])))
    return false;

  const Bitboard notMover = ~Bit(from);
  const Bitboard enemyDiagonal =
      BishopLines[to] & (pb[WhiteLightBishop + Them] | pb[WhiteDarkBishop + Them] | pb[WhiteQueen + Them]);
  const Bitboard enemyOrthogonal = RookLines[to] & (pb[WhiteRook + Them] | pb[WhiteQueen + Them]);
  const Bitboard ownDiagonal =
      BishopLines[to] & (pb[WhiteLightBishop + Us] | pb[WhiteDarkBishop + Us] | pb[WhiteQueen + Us]) & notMover;
  const Bitboard ownOrthogonal = RookLines[to] & (pb[WhiteRook + Us] | pb[WhiteQueen + Us]) & notMover;
  Bitboard enemy = enemyPawns | enemyKnights | (KingAttacks[to] & pb[WhiteKing + Them]) |
                   (diagonalRays & enemyDiagonal) | (orthogonalRays & enemyOrthogonal);
  Bitboard own =
      ((PawnAttackTable[Them][to] & pb[WhitePawn + Us]) | (KnightAttacks[to] & pb[WhiteKnight + Us]) |
       (KingAttacks[to] & pb[WhiteKing + Us]) | (diagonalRays & ownDiagonal) | (orthogonalRays & ownOrthogonal)) &
      notMover;

  // balance: what the side to move has won if the enemy does not answer;
  // onTarget: the value of the man standing on the target square.
  int balance = gain + mover, onTarget = mover;
  for (;;) {
    if (!enemy) return true;
    balance -= onTarget;
    onTarget = TakeCheapest<Them>(to, enemy, occ, enemyDiagonal, enemyOrthogonal);
    if (balance < -KingValue / 2) return false;  // the enemy took our king
    balance += onTarget;
    if (balance < margin) return false;  // even taking back the recapturer stays short
    if (!own) return false;
    onTarget = TakeCheapest<Us>(to, own, occ, ownDiagonal, ownOrthogonal);
    if (balance > KingValue / 2) return true;  // we took the enemy king
    if (balance - onTarget >= margin) return true;
  }
}

template <int Us> bool GivesCheck(uint32_t move) {
  constexpr int Them = Us ^ 1;
  const Bitboard* pb = Board.PieceBoards;
  const size_t to = MoveTo(move), from = MoveFrom(move);
  const size_t k = LsbIndex(pb[WhiteKing + Them]);
  if ((Current->KingBlockers[Us] & Bit(from)) && !(Line[k][from] & Bit(to))) return true;
  const int piece = Board.Squares[from];
  const Bitboard occ = pb[0] | pb[1];
  if (IsPawn(piece)) {
    if (PawnAttackTable[Us][to] & Bit(k)) return true;
    constexpr int LastRank = Us ? 0 : 7;
    return RankOf(to) == LastRank && RankOf(k) == LastRank && !(Between[to][k] & occ);
  }
  if (IsKnight(piece)) return (KnightAttacks[to] & Bit(k)) != 0;
  if (IsKing(piece)) return false;
  const Bitboard lines = IsBishop(piece) ? BishopLines[to] : IsRook(piece) ? RookLines[to] : QueenLines[to];
  return (lines & Bit(k)) && !(Between[k][to] & occ);
}

template <int Us> bool IsPseudoLegal(uint32_t move) {
  constexpr int Them = Us ^ 1;
  constexpr int Forward = Us ? -8 : 8;
  constexpr int LastRank = Us ? 0 : 7;
  const PlyState* st = Current;
  const Bitboard* pb = Board.PieceBoards;
  const int to = MoveTo(move), from = MoveFrom(move), flag = MoveFlagOf(move);
  const int piece = Board.Squares[from], target = Board.Squares[to];
  if (!piece || (piece & 1) != Us) return false;
  // The castling king of a side with rook files may land on its own rook
  // or stay on its square.
  if (target && ((target & 1) != Them || IsKing(target)))
    return flag == FlagCastle && IsKing(piece) && HasCastlingFiles(st->Castling, Us) && CastlesByFilesTo<Us>(to);
  if (flag == FlagEnPassant)
    return IsPawn(piece) && st->EpSquare && to == st->EpSquare && (PawnAttackTable[Us][from] & Bit(to));
  if ((flag == FlagCastle && !IsKing(piece)) || (IsPromotion(move) && !IsPawn(piece))) return false;

  const Bitboard occ = pb[0] | pb[1];
  if (IsPawn(piece)) {
    // A move onto the last rank is a promotion to a knight, a bishop of the
    // square's colour, a rook or a queen; any other pawn move has no flag
    // (en passant is settled above). A code from a stale or torn table entry
    // may carry any flag, and making one that names another man would put
    // a man of the wrong kind or colour on the board.
    if (RankOf(to) == LastRank) {
      if (flag != FlagPromoQueen && flag != FlagPromoRook && flag != FlagPromoKnight &&
          flag != (IsDarkSquare(to) ? FlagPromoDarkBishop : FlagPromoLightBishop))
        return false;
    } else if (flag != FlagNormal) {
      return false;
    }
    if (to == from + Forward) return !target;
    if (to == from + 2 * Forward) return !(occ & (Bit(to) | Bit(from + Forward))) && RankOf(to) == (Us ? 4 : 3);
    return target && (PawnAttackTable[Us][from] & Bit(to));
  }
  const Bitboard enemyAttacks = st->AttackedBy[Them];
  if (IsKing(piece)) {
    if (flag != FlagCastle) return flag == 0 && (KingAttacks[from] & Bit(to)) && !(enemyAttacks & Bit(to));
    if (HasCastlingFiles(st->Castling, Us)) return CastlesByFilesTo<Us>(to);
    using C = CastlingSquares<Us>;
    if (from != C::Home) return false;
    if (to == C::Home + 2)
      return (st->Castling & (Us ? BlackKingSide : WhiteKingSide)) && !(occ & C::KingSideEmpty) &&
             !(enemyAttacks & C::KingSideSafe);
    if (to == C::Home - 2)
      return (st->Castling & (Us ? BlackQueenSide : WhiteQueenSide)) && !(occ & C::QueenSideEmpty) &&
             !(enemyAttacks & C::QueenSideSafe);
    return false;
  }
  if (flag != 0) return false;
  if (IsKnight(piece)) return (KnightAttacks[from] & Bit(to)) != 0;
  return (st->SliderAttacks[from] & Bit(to)) != 0;
}

template bool ExchangeTest<0>(uint32_t, int);
template bool ExchangeTest<1>(uint32_t, int);
template bool GivesCheck<0>(uint32_t);
template bool GivesCheck<1>(uint32_t);
template bool IsPseudoLegal<0>(uint32_t);
template bool IsPseudoLegal<1>(uint32_t);
