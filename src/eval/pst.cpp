/*
 * Fills the positional score of each piece code on each square as a packed middlegame and endgame
 * pair. White's rows are summed from small tables indexed by rank, by file and by distance from
 * the two long diagonals. Black's rows are then derived from the finished white ones, so
 * corrections to White must come first.
 */
#include "eval/score.h"

#include "board/types.h"

PackedScore PieceSquareTable[16][64];

namespace {
const int PawnRankMg[8] = {0, -3, -2, -1, 1, 2, 3, 0};
// File tables must read the same in both directions, because Black's copy reverses files as well
// as ranks.
const int PawnFileMg[8] = {-20, -8, -2, 5, 5, -2, -8, -20};
const int PawnRankEg[8] = {0, -3, -3, -2, -1, 0, 2, 0};
const int PawnFileEg[8] = {-4, -6, -8, -10, -10, -8, -6, -4};
const int KnightRankMg[8] = {-32, -10, 6, 15, 21, 19, 10, -11};
const int KnightFileMg[8] = {-26, -10, 1, 5, 5, 1, -10, -26};
// Index 0 is on a long diagonal, 7 the corner farthest from it; each square looks this up once per
// diagonal.
const int KnightDiagEg[8] = {2, 1, 0, -1, -2, -4, -7, -10};
const int KnightRankEg[8] = {-10, -5, -2, 1, 3, 5, 2, -3};
const int KnightFileEg[8] = {-4, -1, 2, 4, 4, 2, -1, -4};
const int BishopDiagMg[8] = {10, 5, 1, -3, -5, -7, -8, -12};
const int BishopDiagEg[8] = {3, 2, 0, 0, -2, -2, -3, -3};
const int BackRankMg[8] = {-5, 0, 0, 0, 0, 0, 0, 0};
const int RookFileMg[8] = {-4, 0, 4, 8, 8, 4, 0, -4};
const int RookRankEg[8] = {0, 0, 0, 0, 1, 1, 1, -2};
const int QueenDiagMg[8] = {3, 2, 1, 0, -2, -4, -7, -10};
const int QueenDiagEg[8] = {1, 0, -1, -3, -4, -6, -8, -12};
const int QueenLineMg[8] = {-2, 0, 1, 2, 2, 1, 0, -2};
const int QueenLineEg[8] = {-2, 0, 1, 2, 2, 1, 0, -2};
const int KingRankMg[8] = {4, 1, -2, -5, -10, -15, -25, -35};
const int KingFileMg[8] = {40, 45, 15, -5, -5, 15, 45, 40};
const int KingDiagEg[8] = {2, 0, -2, -5, -8, -12, -20, -30};
const int KingRankEg[8] = {-30, -5, 0, 5, 10, 5, 0, -10};
const int KingFileEg[8] = {-15, 0, 10, 15, 15, 10, 0, -15};
}  // namespace

void InitPieceSquareTable() {
  for (auto& row : PieceSquareTable)
    for (auto& e : row) e = 0;
  for (int sq = 0; sq < 64; ++sq) {
    int f = sq & 7, r = sq >> 3;
    // d1 is the distance from the a1-h8 diagonal, d2 from a8-h1. A bishop on c1 (f 2, r 0) has d1
    // = 2, d2 = 5 and middlegame 1 - 7 - 5 = -11.
    int d1 = f > r ? f - r : r - f;
    int d2 = f + r - 7 < 0 ? 7 - f - r : f + r - 7;
    auto& t = PieceSquareTable;
    t[WhitePawn][sq] = Pack(PawnRankMg[r] + PawnFileMg[f], PawnRankEg[r] + PawnFileEg[f]);
    t[WhiteKnight][sq] = Pack(KnightRankMg[r] + KnightFileMg[f],
                              KnightDiagEg[d1] + KnightDiagEg[d2] + KnightRankEg[r] + KnightFileEg[f]);
    t[WhiteLightBishop][sq] = t[WhiteDarkBishop][sq] =
        Pack(BishopDiagMg[d1] + BishopDiagMg[d2] + BackRankMg[r], BishopDiagEg[d1] + BishopDiagEg[d2]);
    t[WhiteRook][sq] = Pack(RookFileMg[f], RookRankEg[r]);
    t[WhiteQueen][sq] = Pack(QueenDiagMg[d1] + QueenDiagMg[d2] + QueenLineMg[r] + QueenLineMg[f] + BackRankMg[r],
                             QueenDiagEg[d1] + QueenDiagEg[d2] + QueenLineEg[r] + QueenLineEg[f]);
    // Middlegame g1 gives 4 + 45 = 49 against 4 - 5 = -1 on e1.
    t[WhiteKing][sq] =
        Pack(KingRankMg[r] + KingFileMg[f], KingDiagEg[d1] + KingDiagEg[d2] + KingRankEg[r] + KingFileEg[f]);
  }
  // Knights in the far corners are nearly useless.
  PieceSquareTable[WhiteKnight][56] -= 100;  // a8
  PieceSquareTable[WhiteKnight][63] -= 100;  // h8
  // Each black code is the white one plus 1. Negation keeps scores from White's view: a8's entry
  // (56) lands negated on h1 (7).
  for (int code = WhitePawn; code <= WhiteKing; code += 2)
    for (int sq = 0; sq < 64; ++sq) PieceSquareTable[code + 1][sq] = -PieceSquareTable[code][63 - sq];
}
