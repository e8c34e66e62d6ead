// Precomputed geometry: line relations, leaper attacks, pawn spans, file and
// rank groups, and the magic-indexed slider attack table shared between the
// search processes. Built once at start-up, read-only afterwards.
#pragma once
#include <cstdint>

#include "board/types.h"

// Per-square sets; none contains the square itself except KnightFork.
extern Bitboard FileLine[64], RankLine[64], DiagLine[64], AntiDiagLine[64];
extern Bitboard RookLines[64], BishopLines[64], QueenLines[64];
extern Bitboard RookMask[64], BishopMask[64], QueenMask[64];
extern Bitboard KnightAttacks[64], KingAttacks[64], KingZone2[64], KnightFork[64];
extern Bitboard PawnAttackTable[2][64], PawnPush[2][64], FrontSpan[2][64], AttackSpan[2][64];
extern Bitboard CentreDiagonal[64];

// Two-square relations.
extern Bitboard Between[64][64];  // squares strictly between a and b on a common line
extern Bitboard Line[64][64];     // the whole common line without a and b

// File and rank groups (index 0 = file a / rank 1).
constexpr Bitboard FileMask[8] = {0x0101010101010101ull << 0, 0x0101010101010101ull << 1, 0x0101010101010101ull << 2,
                                  0x0101010101010101ull << 3, 0x0101010101010101ull << 4, 0x0101010101010101ull << 5,
                                  0x0101010101010101ull << 6, 0x0101010101010101ull << 7};
constexpr Bitboard FileA = FileMask[0], FileH = FileMask[7];
constexpr Bitboard RankMask[8] = {0xFFull << 0,  0xFFull << 8,  0xFFull << 16, 0xFFull << 24,
                                  0xFFull << 32, 0xFFull << 40, 0xFFull << 48, 0xFFull << 56};
extern Bitboard RanksAbove[8], RanksBelow[8], FilesRight[8], FilesLeft[8], AdjacentFiles[8];
extern Bitboard ShelterFiles[8][3];  // edge side, middle, centre side

// Magic slider lookups.
constexpr int BishopTableEntries = 5248;
constexpr int SliderTableEntries = 107648;
constexpr uint32_t SliderTableBytes = SliderTableEntries * 8;  // 861,184
extern const uint64_t BishopMagic[64], RookMagic[64];
extern const uint32_t BishopShift[64], RookShift[64];
extern uint32_t BishopOffset[64], RookOffset[64];
extern Bitboard* SliderTable;

inline Bitboard BishopAttacks(int s, Bitboard occ) {
  return SliderTable[BishopOffset[s] + uint32_t(((occ & BishopMask[s]) * BishopMagic[s]) >> BishopShift[s])];
}
inline Bitboard RookAttacks(int s, Bitboard occ) {
  return SliderTable[RookOffset[s] + uint32_t(((occ & RookMask[s]) * RookMagic[s]) >> RookShift[s])];
}
inline Bitboard QueenAttacks(int s, Bitboard occ) { return BishopAttacks(s, occ) | RookAttacks(s, occ); }

// Attack set of a slider code (6..13) from s.
inline Bitboard SliderAttacksOf(int code, int s, Bitboard occ) {
  return code < 10 ? BishopAttacks(s, occ) : code < 12 ? RookAttacks(s, occ) : QueenAttacks(s, occ);
}

// Ray walk used to fill the magic table and by tests as the reference.
Bitboard ReferenceBishopAttacks(int s, Bitboard occ);
Bitboard ReferenceRookAttacks(int s, Bitboard occ);

// Geometry tables (everything here except the shared slider table).
void InitGeometry();
// Creates and fills (master) or opens (child) the shared slider table of the
// master process masterPid. Returns false when the mapping is unavailable.
bool InitSliderTable(bool master, int masterPid);
