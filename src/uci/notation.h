// Moves as UCI coordinate text ("e2e4", "e7e8q", castling as the king's move).
#pragma once
#include "board/types.h"

// Writes 4 or 5 characters and a terminating zero into text (6 bytes).
void MoveToText(uint32_t move, char* text);

// Reads the move for the position at Current (castling and en-passant flags
// from the board). Returns 0 when the text is not a well-formed move: two
// squares a1..h8 and an optional promotion letter q, r, b or n.
Move TextToMove(const char* text, int length);
