// Full legality test of one move against the board, independent of the move
// generators: used to check outside move text before it is played.
#pragma once
#include "board/types.h"

// True when move is a legal move of the side to move in the position at
// Current (which must be the root record or a record reached by make).
bool IsLegalMove(Move move);
