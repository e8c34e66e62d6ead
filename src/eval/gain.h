// The largest recent positional gain of each quiet move, per moving piece
// and from/to pair (move & 0xFFF), in the evaluation's units. The evaluation
// updates it after every quiet move; the gain-move generator and the
// searches' pruning read it.
#pragma once
#include <cstdint>

extern int16_t GainTable[16][4096];

// All entries back to 0 (new game).
void ResetGainTable();
