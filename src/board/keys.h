// Zobrist keys from a fixed-seed generator (identical in every process and
// every run), the FEN letter table and the material-index increments.
#pragma once
#include <cstdint>

struct ZobristKeySet {
  uint64_t SideKey;            // black to move
  uint64_t EpKeys[8];          // by file of the en-passant square
  uint64_t CastlingKeys[16];   // by the whole rights value, entry 0 included
  uint64_t PieceKeys[16][64];  // entry [0][0] starts every key
};
extern ZobristKeySet ZobristKeys;

extern uint8_t FenLetterCode[256];  // FEN character -> PieceCode, 0 otherwise

// Material-index weight of one man of each code (kings 0).
constexpr uint32_t MaterialIncrement[16] = {0, 0, 11664, 104976, 1296, 3888, 81, 162, 324, 648, 9, 27, 1, 3, 0, 0};

// The key generator: a 64-bit linear congruential generator seeded with 1;
// each 16-bit draw is bits 32-47 of the new state.
struct KeyGenerator {
  uint64_t state = 1;
  uint16_t Draw16() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint16_t(state >> 32);
  }
  uint64_t Draw64() {
    uint64_t k = 0;
    for (int i = 0; i < 4; ++i) k = (k << 16) | Draw16();
    return k;
  }
};

void InitKeys();
