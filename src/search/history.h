// Success-ratio history of quiet moves, per moving piece and target square:
// the high byte counts cut-offs, the low byte tries. The quiet-move
// generators score each move by 256 * successes / tries.
#pragma once
#include <array>
#include <cstdint>

// [PieceCode][to-square]. The low byte is never 0.
extern uint16_t History[16][64];

// Every counter back to 1 (no success, one try).
void ResetHistory();

// ceil(2^24 / tries) for tries 1..255, so that the score's division is a
// multiplication: the rounding up adds less than successes / 2^16 < 1/256
// to the quotient, and a fraction of 256 * successes / tries is never within
// 1/tries of the next integer, so the result is exact.
inline constexpr std::array<uint32_t, 256> TryReciprocal = [] {
  std::array<uint32_t, 256> r{};
  for (uint32_t tries = 1; tries < 256; ++tries) r[tries] = ((uint32_t(1) << 24) + tries - 1) / tries;
  return r;
}();

// 0..256: the ordering score of a quiet move of piece to square to, that is
// (successes * 256) / tries.
inline uint32_t HistoryScore(int piece, int to) {
  const uint32_t h = History[piece][to];
  return ((h >> 8) * TryReciprocal[h & 0xFF]) >> 16;
}
