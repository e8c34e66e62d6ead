/*
 * Clears the letter table and fills it, then draws every Zobrist key from one generator, so
 * changing the order of the draws changes all later keys.
 */
#include "board/keys.h"

ZobristKeySet ZobristKeys;
uint8_t FenLetterCode[256];

void InitKeys() {
  for (auto& c : FenLetterCode) c = 0;
  const char* letters = "PpNnBbRrQqKk";
  const uint8_t codes[] = {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 12; ++i) FenLetterCode[uint8_t(letters[i])] = codes[i];

  KeyGenerator gen;
  ZobristKeys.SideKey = gen.Draw64();
  for (auto& k : ZobristKeys.EpKeys) k = gen.Draw64();
  for (auto& k : ZobristKeys.CastlingKeys) k = gen.Draw64();
  for (auto& row : ZobristKeys.PieceKeys)
    for (auto& k : row) k = gen.Draw64();
}
