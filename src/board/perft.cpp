#include "board/perft.h"

#include "board/legality.h"
#include "board/makemove.h"
#include "board/state.h"

namespace {

template <int Us> uint64_t PerftNode(int depth) {
  constexpr int Them = Us ^ 1;
  bool inCheck;
  int32_t* list = Current->Moves;
  GenerateAllMoves<Us>(list, &inCheck);
  const int king = Lsb(Board.PieceBoards[WhiteKing + Us]);
  const Bitboard knightListed = ListedKnightPromotions(inCheck, Lsb(Board.PieceBoards[WhiteKing + Them]));
  uint64_t nodes = 0;

  if (depth == 1) {
    for (; *list; ++list) {
      const uint32_t m = uint32_t(*list) & 0xFFFF;
      if (!KeepsKingSafe<Us>(m, king)) continue;
      nodes += 1;
      if (MoveFlagOf(m) == FlagPromoQueen) nodes += (knightListed & Bit(MoveTo(m))) ? 2 : 3;
    }
    return nodes;
  }

  auto child = [&](uint32_t m) {
    MakeMove<Us, false>(m);
    nodes += PerftNode<Them>(depth - 1);
    UnmakeMove<Us>(m);
  };
  for (; *list; ++list) {
    const uint32_t m = uint32_t(*list) & 0xFFFF;
    if (!KeepsKingSafe<Us>(m, king)) continue;
    child(m);
    if (MoveFlagOf(m) == FlagPromoQueen) {
      const uint32_t squares = m & 0xFFF;
      child(squares | (FlagPromoRook << 12));
      child(squares | (BishopPromotionFlag(MoveTo(m)) << 12));
      if (!(knightListed & Bit(MoveTo(m)))) child(squares | (FlagPromoKnight << 12));
    }
  }
  return nodes;
}

}  // namespace

uint64_t Perft(int depth) { return Current->Turn ? PerftNode<1>(depth) : PerftNode<0>(depth); }
