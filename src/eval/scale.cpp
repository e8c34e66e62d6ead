// Endgame scale rules. Every rule is written once for the stronger side
// Strong (the side the score favours); ranks are seen from Strong's side
// and the weaker side is Weak. These run only at the end of an evaluation,
// in few material configurations, so they count with the portable routine.
#include "eval/scale.h"

#include <initializer_list>

#include "board/tables.h"
#include "eval/colour.h"
#include "eval/kpk.h"
#include "eval/material.h"

namespace {

constexpr Bitboard FilesDE = FileMask[3] | FileMask[4];
constexpr Bitboard RookFiles = FileA | FileH;

inline int Count(Bitboard b) { return PopCountSoft(b); }
inline int Chebyshev(int a, int b) {
  const int df = FileOf(a) - FileOf(b), dr = RankOf(a) - RankOf(b);
  const int f = df < 0 ? -df : df, r = dr < 0 ? -dr : dr;
  return f > r ? f : r;
}

// Squares from the point of view of side Us: the board flipped top to bottom
// for Black (eval/colour.h has the ranks and directions).
template <int Us> constexpr int Rel(int sq) { return Us ? sq ^ 56 : sq; }
template <int Us> constexpr Bitboard RelSquares(std::initializer_list<int> squares) {
  Bitboard b = 0;
  for (int s : squares) b |= Bit(Rel<Us>(s));
  return b;
}
// Of two squares, the lower and the higher as seen from Us.
template <int Us> inline void LowHigh(Bitboard two, int& lo, int& hi) {
  const int a = Lsb(two), b = Msb(two);
  if (Rel<Us>(a) < Rel<Us>(b)) lo = a, hi = b;
  else lo = b, hi = a;
}
// The man of a set on the lowest and on the highest rank as seen from Us
// (ties go to the lower file, so the choice is the same on a flipped board).
template <int Us> inline int LowestSeenBy(Bitboard b) { return Us ? Lsb(b & RankMask[RankOf(Msb(b))]) : Lsb(b); }
template <int Us> inline int HighestSeenBy(Bitboard b) { return Us ? Lsb(b) : Lsb(b & RankMask[RankOf(Msb(b))]); }

enum : int { A1 = 0, B1, C1, D1, E1, F1, G1, H1 };
constexpr int A2 = 8, C2 = 10, F2 = 13, H2 = 15;
constexpr int A7 = 48, B7 = 49, C7 = 50, F7 = 53, G7 = 54, H7 = 55;
constexpr int A8 = 56, B8 = 57, C8 = 58, F8 = 61, G8 = 62, H8 = 63;

template <int Strong> struct Men {
  static constexpr int Weak = Strong ^ 1;
  const Bitboard* pb = Board.PieceBoards;
  Bitboard pawns = pb[WhitePawn + Strong], weakPawns = pb[WhitePawn + Weak];
  Bitboard knights = pb[WhiteKnight + Strong], weakKnights = pb[WhiteKnight + Weak];
  Bitboard bishops = pb[WhiteLightBishop + Strong] | pb[WhiteDarkBishop + Strong];
  Bitboard weakBishops = pb[WhiteLightBishop + Weak] | pb[WhiteDarkBishop + Weak];
  Bitboard rooks = pb[WhiteRook + Strong], weakRooks = pb[WhiteRook + Weak];
  Bitboard queens = pb[WhiteQueen + Strong];
  int king = Lsb(pb[WhiteKing + Strong]), weakKing = Lsb(pb[WhiteKing + Weak]);
  bool weakToMove = Current->Turn == Weak;
  // Weak men other than the king and the rooks.
  Bitboard weakOthers = pb[Weak] & ~pb[WhiteKing + Weak] & ~pb[WhiteRook + Weak];
};

inline Bitboard ColourOf(int sq) { return (Bit(sq) & LightSquares) ? LightSquares : DarkSquares; }

template <int Strong> bool OppositeBishops(const Men<Strong>& m) { return !(m.weakBishops & ColourOf(Lsb(m.bishops))); }

// Weak king ahead of the pawn on its file, on a square the strong bishop
// cannot reach.
template <int Strong> bool KingBlocksWrongColour(const Men<Strong>& m, int pawn) {
  return (FrontSpan[Strong][pawn] & Bit(m.weakKing)) && !(ColourOf(m.weakKing) & Bit(Lsb(m.bishops)));
}

// Rook ending: the square the pawn attacks that the strong king or rook
// covers away from the weak king.
template <int Strong> Bitboard FreeCaptureSquares(const Men<Strong>& m, int pawn) {
  return PawnAttackTable[Strong][pawn] & ~KingAttacks[m.weakKing];
}

// Every rule below needs the stronger side without minor pieces, or without
// rooks and queens (a lone bishop has neither), or the weaker side with
// nothing but king and pawns. Most positions have all three kinds of men,
// and keep their factor at the cost of this one test.
template <int Strong> inline bool NoRuleApplies() {
  constexpr int Weak = Strong ^ 1;
  const Bitboard* pb = Board.PieceBoards;
  const Bitboard minors = pb[WhiteKnight + Strong] | pb[WhiteLightBishop + Strong] | pb[WhiteDarkBishop + Strong];
  const Bitboard majors = pb[WhiteRook + Strong] | pb[WhiteQueen + Strong];
  const Bitboard weakPieces = pb[Weak] & ~(pb[WhitePawn + Weak] | pb[WhiteKing + Weak]);
  return minors && majors && weakPieces;
}

// Out of line: the common case, which NoRuleApplies settles, stays cheap.
template <int Strong> [[gnu::noinline]] int Scale(int& v, int s, uint32_t entry) {
  constexpr int Weak = Strong ^ 1;
  const Men<Strong> m;
  const PlyState* st = Current;
  const bool loneBishop = entry & (Strong ? BlackLoneBishop : WhiteLoneBishop);
  const int pawnCount = Count(m.pawns);

  // 1. Rook pawns with the bishop of the wrong colour.
  if (loneBishop && !(m.knights | m.rooks | m.queens) && !(m.pawns & ~RookFiles)) {
    const bool allA = !(m.pawns & ~FileMask[0]), allH = !(m.pawns & ~FileMask[7]);
    // The a-file promotes on a light square for White, a dark one for Black.
    const Bitboard aBishop = Board.PieceBoards[Strong ? BlackDarkBishop : WhiteLightBishop];
    const Bitboard hBishop = Board.PieceBoards[Strong ? BlackLightBishop : WhiteDarkBishop];
    const Bitboard weakKing = Bit(m.weakKing);
    if ((allA && !aBishop && (weakKing & RelSquares<Strong>({A7, B7, A8, B8}))) ||
        (allH && !hBishop && (weakKing & RelSquares<Strong>({G7, H7, G8, H8})))) {
      v >>= 1;
      s = Min(s, 1);
      bool chances = false;
      if (m.pawns) {
        const int lowest = LowestSeenBy<Strong>(m.pawns);
        const Bitboard levelOrAhead = RankMask[RankOf(lowest)] | RanksAhead<Strong>(RankOf(lowest));
        chances =
            (AdjacentFiles[FileOf(lowest)] & levelOrAhead & m.weakPawns) && (pawnCount >= 2 || Count(m.weakPawns) >= 2);
      }
      if (!chances) s = 0;
    }
    if (m.pawns & RelRankBits<Strong>(5) & Forward<Weak>(m.weakPawns)) {
      if ((allA && (weakKing & RelSquares<Strong>({A7, B7, C7, A8, B8, C8}))) ||
          (allH && (weakKing & RelSquares<Strong>({F7, G7, H7, F8, G8, H8}))))
        s = Min(s, 1);
    }
  }

  // 2. King and pawn against king, from the bitbase (weak pawns ignored).
  if (loneBishop && !m.bishops && pawnCount == 1) {
    const int pawn = Lsb(m.pawns);
    const bool strongToMove = !m.weakToMove;
    const bool won = Strong ? KpkWon(strongToMove, 63 - pawn, 63 - m.king, 63 - m.weakKing)
                            : KpkWon(strongToMove, pawn, m.king, m.weakKing);
    s = Min(s, won ? 15 : Board.PieceBoards[Weak] == Bit(m.weakKing) ? 0 : 1);
  }

  // 3. Bishop and pawns.
  if (!(m.rooks | m.queens | m.knights) && Count(m.bishops) == 1 && m.pawns) {
    if (pawnCount == 1) {
      if (m.weakBishops) s = Min(s, ScaleKbpKb<Strong>());
      else if (m.weakKnights) s = Min(s, ScaleKbpKn<Strong>());
    } else if (pawnCount == 2 && m.weakBishops) {
      s = Min(s, ScaleKbppKb<Strong>());
    }
  }

  // 4. Rooks and queens without minor pieces.
  if ((m.rooks | m.queens) && !(m.knights | m.bishops)) {
    if (!m.pawns && !m.rooks && m.queens && Board.PieceBoards[Weak] == (Bit(m.weakKing) | m.weakPawns) &&
        Count(m.weakPawns) == 1) {
      const int p = Lsb(m.weakPawns);
      if ((KingAttacks[m.weakKing] & Bit(p)) && (Bit(p) & RelSquares<Strong>({A2, C2, F2, H2})) &&
          !(FrontSpan[Weak][p] & (m.queens | Bit(m.king))))
        s = Min(s, (Bit(p) & RookFiles) ? 1 : 2);
    } else if (!m.queens && Count(m.rooks) == 1 && pawnCount <= 3) {
      const int ekRank = RankOf(m.weakKing), ekFile = FileOf(m.weakKing);
      const Bitboard belowKing = (FileMask[ekFile] & RanksBehind<Strong>(ekRank)) |
                                 (AdjacentFiles[ekFile] & (RankMask[ekRank] | RanksBehind<Strong>(ekRank)));
      if (pawnCount == 0) {
        if (m.weakPawns && (KingAttacks[m.weakKing] & m.weakPawns & RelRankBits<Strong>(1)) &&
            !(FrontSpan[Weak][LowestSeenBy<Strong>(m.weakPawns)] & Bit(m.king)))
          s = 0;
      } else if (pawnCount == 1 && m.weakRooks) {
        s = Min(s, ScaleKrpKr<Strong>());
      } else if (pawnCount == 2 && m.weakRooks) {
        s = Min(s, ScaleKrppKr<Strong>());
        if (m.weakPawns && !(m.pawns & st->PassedPawns) && !(m.pawns & ~belowKing)) s = Min(s, 1);
      } else if (pawnCount == 3 && m.weakRooks && Count(m.weakPawns) >= 2 && !(m.pawns & st->PassedPawns)) {
        const int hi = HighestSeenBy<Strong>(m.weakPawns), lo = LowestSeenBy<Strong>(m.weakPawns);
        if (((KingAttacks[hi] | KingAttacks[lo]) & m.weakPawns) && !(m.pawns & ~belowKing)) s = Min(s, 2);
      }
    }
  }

  // 5. Stalemate: only king and pawns, to move, no move at all.
  const Bitboard occ = Board.PieceBoards[0] | Board.PieceBoards[1];
  if (m.weakToMove && Board.PieceBoards[Weak] == (Bit(m.weakKing) | m.weakPawns) &&
      !(st->AttackedBy[Strong] & Bit(m.weakKing)) && !(KingAttacks[m.weakKing] & ~st->AttackedBy[Strong]) &&
      !(st->PawnAttacks[Weak] & Board.PieceBoards[Strong]) && !(Forward<Weak>(m.weakPawns) & ~occ))
    s = 0;
  return s;
}

}  // namespace

template <int Strong> int ScaleKbpKb() {
  const Men<Strong> m;
  const int p = Lsb(m.pawns), r = RelRank<Strong>(p);
  if (!OppositeBishops(m)) return KingBlocksWrongColour(m, p) ? 0 : 15;
  if (r <= 4) return 0;
  if ((FrontSpan[Strong][p] & Bit(m.weakKing)) && r <= 5) return 0;
  for (Bitboard b = m.weakBishops; b;) {
    const int sq = PopLsb(b);
    const Bitboard a = Current->SliderAttacks[sq];
    if (RelRank<Strong>(sq) <= 4 && (a & FrontSpan[Strong][p])) return 0;
    if (m.weakToMove && (a & Bit(p))) return 0;
  }
  return 15;
}

template <int Strong> int ScaleKbpKn() {
  const Men<Strong> m;
  const int p = Lsb(m.pawns);
  if (KingBlocksWrongColour(m, p)) return 0;
  if (m.weakToMove && (KnightAttacks[p] & m.weakKnights)) return 0;
  return 15;
}

template <int Strong> int ScaleKbppKb() {
  const Men<Strong> m;
  if (!OppositeBishops(m)) return 15;
  int lo, hi;
  LowHigh<Strong>(m.pawns, lo, hi);
  if (FileOf(lo) == FileOf(hi)) {
    const int r = RelRank<Strong>(hi);
    return r <= 3 || ((FrontSpan[Strong][hi] & Bit(m.weakKing)) && r <= 5) ? 0 : 15;
  }
  const int df = FileOf(lo) - FileOf(hi);
  if (df != 1 && df != -1) return 15;
  if (ColourOf(m.weakKing) & Bit(Lsb(m.bishops))) return 15;
  const int front = Strong ? hi - 8 : hi + 8;
  const int beside = RankOf(hi) * 8 + FileOf(lo);
  Bitboard attacks = 0;
  for (Bitboard b = m.weakBishops; b;) attacks |= Current->SliderAttacks[PopLsb(b)];
  const Bitboard kingArea = Bit(m.weakKing) | KingAttacks[m.weakKing];
  const Bitboard both = Bit(front) | Bit(beside);
  return (kingArea & both) == both && (attacks & both) == both ? 0 : 15;
}

template <int Strong> int ScaleKrpKr() {
  constexpr int Weak = Strong ^ 1;
  const Men<Strong> m;
  const PlyState* st = Current;
  const int p = Lsb(m.pawns), r = RelRank<Strong>(p), f = FileOf(p);
  const int low = m.weakOthers ? 4 : 0;
  if (m.weakOthers & (FileMask[f] | AdjacentFiles[f]) & (RankMask[RankOf(p)] | RanksBehind<Strong>(RankOf(p))))
    return 15;
  const int rook = Lsb(m.rooks);
  const bool kingAttacked = st->AttackedBy[Weak] & Bit(m.king);
  const bool kingFar = Chebyshev(m.king, p) >= 2;
  const Bitboard weakRooksLow = m.weakRooks & (RelRankBits<Strong>(0) | RelRankBits<Strong>(1));
  int result = 15;
  if (FrontSpan[Strong][p] & Bit(m.weakKing)) {
    if (r <= 3) {
      result = low;
    } else if (r == 4) {
      if (RelRank<Strong>(m.king) <= 4 && (m.weakRooks & RelRankBits<Strong>(5)) && RelRank<Strong>(m.weakKing) >= 6 &&
          !(!m.weakToMove && (st->SliderAttacks[rook] & FreeCaptureSquares(m, p))))
        result = low;
    } else if (weakRooksLow && (m.weakToMove || kingAttacked || kingFar)) {
      result = low;
    }
    const int kf = FileOf(m.weakKing);
    const Bitboard backRooks = m.weakRooks & RelRankBits<Strong>(7);
    if ((kf == 1 || kf == 2 || kf == 5 || kf == 6) && backRooks && (Between[m.weakKing][Lsb(backRooks)] & FilesDE) &&
        !(m.rooks & RelRankBits<Strong>(7)))
      result = low;
  } else {
    const int promotion = Strong ? f : 56 + f;
    if (KingAttacks[m.weakKing] & Bit(promotion)) {
      if (r <= 4 && RelRank<Strong>(m.king) <= 4 && (m.weakRooks & RelRankBits<Strong>(5))) result = low;
      else if (r == 5 && weakRooksLow && m.weakToMove) result = low;
      else if (!(KingAttacks[m.king] & FreeCaptureSquares(m, p)) && (kingAttacked || kingFar)) result = low;
    }
    if ((FrontSpan[Strong][p] & m.rooks) && (FrontSpan[Weak][p] & m.weakRooks) &&
        (Bit(m.weakKing) & RelSquares<Strong>({A7, B7, G7, H7})) && (Bit(p) & RookFiles) &&
        (Between[m.weakKing][p] & FilesDE))
      result = low;
  }
  return result;
}

template <int Strong> int ScaleKrppKr() {
  const Men<Strong> m;
  int lo, hi;
  LowHigh<Strong>(m.pawns, lo, hi);
  if (m.weakOthers & (RankMask[RankOf(lo)] | RanksAhead<Strong>(RankOf(lo)))) return 15;
  if (FileOf(lo) == FileOf(hi)) return (FrontSpan[Strong][hi] & Bit(m.weakKing)) ? 8 : 15;
  const int df = FileOf(lo) - FileOf(hi);
  const int up = Strong ? -8 : 8;
  if ((df == 1 || df == -1) && ((Bit(lo) | Bit(hi)) & RookFiles) && RelRank<Strong>(hi) == 5 &&
      RelRank<Strong>(lo) == 4 && (m.weakKing == hi + up || m.weakKing == lo + up) &&
      (m.weakRooks & (RelRankBits<Strong>(5) | RelRankBits<Strong>(6))))
    return 5;
  return 15;
}

template int ScaleKbpKb<0>();
template int ScaleKbpKb<1>();
template int ScaleKbpKn<0>();
template int ScaleKbpKn<1>();
template int ScaleKbppKb<0>();
template int ScaleKbppKb<1>();
template int ScaleKrpKr<0>();
template int ScaleKrpKr<1>();
template int ScaleKrppKr<0>();
template int ScaleKrppKr<1>();

int EndgameScale(int& v, int scale, uint32_t materialEntry) {
  if (v > 0) return NoRuleApplies<White>() ? scale : Scale<White>(v, scale, materialEntry);
  if (NoRuleApplies<Black>()) return scale;
  int u = -v;
  scale = Scale<Black>(u, scale, materialEntry);
  v = -u;
  return scale;
}
