// Questions about one move of the side to move (Us) in the current position,
// answered without making it. All read the board, SliderAttacks and the
// attack summaries (AttackedBy, KingBlockers) of the current record.
#pragma once
#include <cstdint>

// Exchange values by piece code: pawn 90, minor 325, rook 510, queen 975,
// king 30000, empty 0.
extern const int ExchangeValue[16];

// Static exchange test: does the exchange on the target square that the
// move starts keep at least margin, in exchange values? Also asked of quiet
// moves (victim 0): is the moved man safe on its target square?
template <int Us> bool ExchangeTest(uint32_t move, int margin);

// Does the move check the enemy king, by discovery or by the moving man?
// Castling never counts; a promotion counts as the pawn's attacks, and as a
// check along the last rank when nothing stands between it and the king.
template <int Us> bool GivesCheck(uint32_t move);

// Can a move from the hash table or a killer slot be played here? Pins and
// checks of the own king are left to the legality filter.
template <int Us> bool IsPseudoLegal(uint32_t move);
