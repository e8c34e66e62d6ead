// Legality on top of the pseudo-legal generators: the filter every move loop
// applies before making a move, and the complete legal move list of a
// position (every promotion included) for perft and for checking outside
// move text.
#pragma once
#include <cstdint>

#include "board/state.h"
#include "board/tables.h"
#include "board/types.h"

template <int Us> bool EnPassantKeepsKingSafe(int from, int to);

// The filter for a generated (pseudo-legal) move of the side Us: a pinned
// man (one of the own king's KingBlockers) must stay on the line through the
// king and its from-square, and an en-passant capture must not uncover an
// attack on the king. King moves need no test: the generators only send the
// king to unattacked squares (in check also off the checking lines). A king
// move that IsPseudoLegal accepted in check may still step back along a
// checking line; the evasion search finds that out by making the move.
// Reads KingBlockers of the current record.
template <int Us> inline bool KeepsKingSafe(uint32_t move, int king) {
  const size_t from = MoveFrom(move), to = MoveTo(move);
  if ((Current->KingBlockers[Us ^ 1] & Bit(from)) && !(Line[king][from] & Bit(to))) return false;
  if (MoveFlagOf(move) == FlagEnPassant) return EnPassantKeepsKingSafe<Us>(from, to);
  return true;
}

template <int Us> inline bool KeepsKingSafe(uint32_t move) {
  return KeepsKingSafe<Us>(move, Lsb(Board.PieceBoards[WhiteKing + Us]));
}

// Every pseudo-legal move of the position at Current into list: the
// evasions when the side to move is in check (CaptureTargets all squares),
// otherwise the captures on every enemy man followed by the quiet moves
// (unscored: these lists are counted and checked, not searched).
// Computes the attack summaries first. Returns the terminating 0 entry;
// *inCheck tells which case applied.
template <int Us> int32_t* GenerateAllMoves(int32_t* list, bool* inCheck);

// Promotions the generators leave out: next to each queen promotion perft
// and the legal list add the rook, the bishop and, unless the generator
// already listed it (a checking knight promotion outside check), the knight.
// knightListed: the squares where that is the case for the position.
inline Bitboard ListedKnightPromotions(bool inCheck, int enemyKing) { return inCheck ? 0 : KnightAttacks[enemyKing]; }
inline int BishopPromotionFlag(int to) { return IsDarkSquare(to) ? FlagPromoDarkBishop : FlagPromoLightBishop; }

constexpr int MaxLegalMoves = 256;

// The legal moves of the side to move at Current, all four promotions
// included, in generation order (under-promotions right after their queen
// promotion). Uses the record's move list as scratch. Returns the count.
int GenerateLegalMoves(Move* out);

// Whether move is one of GenerateLegalMoves' moves.
bool IsLegalMove(Move move);
