// Moves as UCI coordinate text ("e2e4", "e7e8q"). Castling is the king's
// move ("e1g1"), or with the "UCI_Chess960" option the king taking its own
// rook ("e1h1"); the rook comes from the castling word of Current, the
// position the move is played in or the root of the line it belongs to.
#pragma once
#include "board/types.h"

// Writes 4 or 5 characters and a terminating zero into text (6 bytes).
void MoveToText(uint32_t move, char* text);

// Reads the move for the position at Current (castling and en-passant flags
// from the board). Castling is read in the king's move form in both modes
// and, with "UCI_Chess960", also as the king taking its rook; a king's text
// that is also a legal step of the king means the step. Returns 0 when the
// text is not a well-formed move: two squares a1..h8 and an optional
// promotion letter q, r, b or n.
Move TextToMove(const char* text, int length);
