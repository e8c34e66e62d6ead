// Pawn-structure cache: one entry per pawn key (pawns, kings and castling
// rights), a plain per-process table of 2^20 entries.
#pragma once
#include <cstdint>

struct PawnEntry {
  uint64_t PawnKey;
  int32_t WhiteShelter;
  int32_t BlackShelter;
  uint8_t WhiteLightWeight, BlackLightWeight;
  uint8_t WhiteDarkWeight, BlackDarkWeight;
  uint8_t WhitePasserFiles, BlackPasserFiles;
  uint8_t WhiteDrawFactor, BlackDrawFactor;
  int32_t Score;
};

constexpr uint32_t PawnTableSize = 1u << 20;
extern PawnEntry PawnTable[PawnTableSize];
// Slot of the current pawn key; make/unmake keep it and prefetch it.
extern PawnEntry* CurrentPawnEntry;

inline PawnEntry* PawnSlot(uint64_t pawnKey) { return &PawnTable[pawnKey & (PawnTableSize - 1)]; }

// Recomputes the entry of the current pawn key from the board and the
// current record's castling rights, and makes it the current entry.
void EvaluatePawns();
