// The bitbase is the fixed point of a retrograde analysis over all positions
// (side to move, pawn, strong king, weak king). Each (side, pawn, strong
// king) triple keeps two sets over the weak king's square: the won positions
// and the decided ones (won, drawn or impossible), and one update settles
// all 64 weak-king squares of a triple at once with set operations.
#include "eval/kpk.h"

#include <cstring>

#include "board/tables.h"

Bitboard KpkBitbase[2][64][64];

namespace {

Bitboard Decided[2][64][64];

// Squares next to at least one square of x.
inline Bitboard Spread(Bitboard x) {
  const Bitboard sideways = ((x << 1) & ~FileMask[0]) | ((x >> 1) & ~FileMask[7]);
  const Bitboard row = x | sideways;
  return sideways | (row << 8) | (row >> 8);
}

// Pawn side to move. Returns true when a set changed.
bool UpdateStrongToMove(int pawn, int king) {
  const Bitboard open = ~Decided[0][pawn][king];
  if (!open) return false;
  Bitboard win = 0, pending = 0;
  // King moves: to squares not next to the weak king and not onto the pawn.
  for (Bitboard m = KingAttacks[king] & ~Bit(pawn); m;) {
    const int to = PopLsb(m);
    const Bitboard apart = ~KingAttacks[to];
    win |= KpkBitbase[1][pawn][to] & apart;
    pending |= ~Decided[1][pawn][to] & apart;
  }
  const int front = pawn + 8;
  if (king != front) {
    const Bitboard free = ~Bit(front);  // weak king not in front
    if (RankOf(front) == 7) {
      // Promotion wins unless the weak king can take the new queen.
      win |= free & ((KingAttacks[king] & Bit(front)) ? ~Bitboard(0) : ~KingAttacks[front]);
    } else {
      win |= KpkBitbase[1][front][king] & free;
      pending |= ~Decided[1][front][king] & free;
      const int jump = pawn + 16;
      if (RankOf(pawn) == 1 && king != jump) {
        const Bitboard clear = free & ~Bit(jump);
        win |= KpkBitbase[1][jump][king] & clear;
        pending |= ~Decided[1][jump][king] & clear;
      }
    }
  }
  const Bitboard newWin = open & win;
  const Bitboard newDraw = open & ~win & ~pending;
  if (!(newWin | newDraw)) return false;
  KpkBitbase[0][pawn][king] |= newWin;
  Decided[0][pawn][king] |= newWin | newDraw;
  return true;
}

// Weak side to move.
bool UpdateWeakToMove(int pawn, int king) {
  const Bitboard open = ~Decided[1][pawn][king];
  if (!open) return false;
  // Weak king moves: not onto squares the pawn attacks or next to the king.
  const Bitboard allowed = ~PawnAttackTable[0][pawn] & ~KingAttacks[king];
  const Bitboard won = KpkBitbase[0][pawn][king];
  const Bitboard drawn = Decided[0][pawn][king] & ~won;
  const Bitboard draw = ~Spread(allowed) | Spread(allowed & drawn);  // stalemate, or a drawing move
  const Bitboard win = ~draw & ~Spread(allowed & ~won);              // every move loses
  const Bitboard newDraw = open & draw, newWin = open & win;
  if (!(newWin | newDraw)) return false;
  KpkBitbase[1][pawn][king] |= newWin;
  Decided[1][pawn][king] |= newWin | newDraw;
  return true;
}

}  // namespace

void BuildKpkBitbase() {
  std::memset(KpkBitbase, 0, sizeof KpkBitbase);
  for (int side = 0; side < 2; ++side)
    for (int pawn = 0; pawn < 64; ++pawn)
      for (int king = 0; king < 64; ++king) {
        Bitboard& d = Decided[side][pawn][king];
        if (RankOf(pawn) == 0 || RankOf(pawn) == 7 || king == pawn) {
          d = ~Bitboard(0);
          continue;
        }
        // Impossible: two men on one square, or the weak king attacked by
        // the pawn with the pawn's side to move; the weak side to move takes
        // an undefended pawn that attacks its king.
        d = Bit(pawn) | Bit(king);
        if (side == 0 || !(KingAttacks[king] & Bit(pawn))) d |= PawnAttackTable[0][pawn];
      }
  for (bool changed = true; changed;) {
    changed = false;
    for (int pawn = 8; pawn < 56; ++pawn)
      for (int king = 0; king < 64; ++king)
        if (king != pawn) changed |= UpdateStrongToMove(pawn, king);
    for (int pawn = 8; pawn < 56; ++pawn)
      for (int king = 0; king < 64; ++king)
        if (king != pawn) changed |= UpdateWeakToMove(pawn, king);
  }
}
