// Success-ratio history of quiet moves, per moving piece and target square:
// the high byte counts cut-offs, the low byte tries. The quiet-move
// generators score each move by 256 * successes / tries.
#pragma once
#include <cstdint>

// [PieceCode][to-square]. The low byte is never 0.
extern uint16_t History[16][64];

// Every counter back to 1 (no success, one try).
void ResetHistory();

// 0..256: the ordering score of a quiet move of piece to square to.
inline uint32_t HistoryScore(int piece, int to) {
  const uint32_t h = History[piece][to];
  return (h & 0xFF00) / (h & 0xFF);
}
