// The largest recent positional gain of each quiet move, per moving piece
// and from/to pair (move & 0xFFF), in the evaluation's units. The evaluation
// updates it after every quiet move; the gain-move generator and the
// searches' pruning read it.
#pragma once
#include <cstdint>

#include "board/state.h"

extern int16_t GainTable[16][4096];

// All entries back to 0 (new game).
void ResetGainTable();

// Records the positional gain of the quiet move that led to Current; run by
// the evaluation once it has stored Current's StaticScore. Inline: every
// evaluation ends with it.
inline void UpdateGain() {
  const PlyState* const st = Current;
  const uint32_t last = st->LastMove;
  // No move, or one with an en-passant or promotion flag: last - 1 wraps
  // past 0x1FFF.
  if (st->Captured || uint16_t(last - 1) >= 0x1FFF || st == PlyStack) return;
  const int gain = -(st->StaticScore + st[-1].StaticScore);
  int16_t& entry = GainTable[st->MovedPiece][last & 0xFFF];
  if (entry > gain) --entry;
  else entry = int16_t(gain);
}
