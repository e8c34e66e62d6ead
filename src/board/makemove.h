// Making and unmaking moves. Each function exists once per colour of the
// mover (Us = 0 white, 1 black). MakeMove writes the next ply record
// (keys, rights, counters, material index, piece-square sum, slider attacks)
// and advances Current; UnmakeMove restores only the board, because the
// previous record still holds everything else.
#pragma once
#include <cstdint>

#include "board/state.h"

// Rights that survive a move starting or ending on a square.
extern const uint8_t CastlingMask[64];

// move: a pseudo-legal move of the side Us (score bits above bit 15 are ignored).
// Prefetch: fetch the new position's transposition-table bucket, pawn-table
// entry and material entry ahead of their use; only perft, which reads
// none of them, leaves it off.
template <int Us, bool Prefetch = true> void MakeMove(uint32_t move);
template <int Us> void UnmakeMove(uint32_t move);
// Passes the turn; undone by the caller stepping Current and HistoryIndex back.
template <int Us> void MakeNullMove();

// Colour chosen at run time, for callers outside the hot path.
inline void MakeMoveFor(int us, uint32_t move) { us ? MakeMove<1>(move) : MakeMove<0>(move); }
inline void UnmakeMoveFor(int us, uint32_t move) { us ? UnmakeMove<1>(move) : UnmakeMove<0>(move); }
