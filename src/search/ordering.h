// Move ordering: the staged move picker over the generators, the killer and
// history updates made on a cut-off, and the threat test of late-move
// pruning.
//
// The picker works on Current's record: Moves holds the list, Cursor the
// next unpicked entry, QuietStart the end of the losing captures (where the
// quiet moves are generated), Stage the stage below and PickerFlags bit 0
// the request to hand out the remaining quiet moves unsorted.
#pragma once
#include <cstdint>

#include "board/state.h"
#include "search/history.h"

// Picker stages. A search starts the picker with StageGenerateCaptures (an
// ordinary node), StageGenerateEvasions (a PV node in check) or
// StageGenerateCapturesOnly (a futile node, with CaptureTargets set by the
// search); the searches also read the stage a move came from.
enum PickerStage : int {
  StageGenerateCaptures = 0,
  StageGoodCaptures = 1,
  StageKiller1 = 2,
  StageKiller2 = 3,
  StageGenerateQuiets = 4,
  StageQuiets = 5,
  StageTruncate = 6,
  StageBadCaptures = 7,
  StageGenerateEvasions = 8,
  StageEvasions = 9,
  StageGenerateCapturesOnly = 10,
  StageCapturesOnly = 11,
  StageGenerateQuietChecks = 12,
  StageQuietChecks = 13,
};

// PickerFlags bit 0: take the remaining quiet moves in list order.
constexpr uint8_t PickInListOrder = 1;

// A quiet move: its target square is empty and it is no en passant or
// promotion; castling is quiet.
inline bool IsQuiet(uint32_t m) { return Board.Squares[MoveTo(m)] == 0 && (m & 0xE000) == 0; }

// Ordering scores (bits 16-31 of an entry) of the two killers.
constexpr int32_t Killer1Score = 0xFF << 16;
constexpr int32_t Killer2Score = 0xFE << 16;

// The largest remaining entry of Current's list (signed comparison, the
// first of equal maxima), swapped to the Cursor; returns its move and
// advances the Cursor. 0 at the end of the list, where the Cursor stays.
inline uint32_t PickBest() {
  int32_t* const cursor = Current->Cursor;
  if (!*cursor) return 0;
  int32_t* best = cursor;
  int32_t entry = *cursor;
  // Two entries a round: one loop step for every two tests of the end.
  for (int32_t* p = cursor + 1;; p += 2) {
    const int32_t x = p[0];
    if (!x) break;
    if (x > entry) entry = x, best = p;
    const int32_t y = p[1];
    if (!y) break;
    if (y > entry) entry = y, best = p + 1;
  }
  *best = *cursor;
  *cursor = entry;
  Current->Cursor = cursor + 1;
  return uint32_t(entry) & 0xFFFF;
}

// Adds the killer and history scores to the quiet entries (empty target,
// no en passant or promotion) of a zero-terminated list.
void ScoreQuiets(int32_t* list);

// The next move of Current's node, 0 when there is none. Moves are
// pseudo-legal; the caller applies the legality filter and skips its hash
// move.
template <int Us> uint32_t NextMove();

// One more try on a history counter, halving both counts first when the
// tries have reached 255.
inline uint16_t HistoryTry(uint16_t c) {
  if ((c & 0xFF) == 0xFF) c = uint16_t((c >> 1) & 0x7F7F);
  return uint16_t(c + 0x0001);
}

// A quiet move failed high at a Scout node: killers (unless flags forbid)
// and one success for its history counter. With penaliseEarlier (no split
// point was open and the move is not the hash move) and the picker in its
// quiet stage, the quiet moves handed out before it get one try each.
void UpdateOnCutoff(uint32_t move, uint32_t flags, bool penaliseEarlier);

// Would the quiet move defend against the threat (the squares of men the
// opponent threatens to capture)?
template <int Us> bool DefendsThreat(uint32_t move, Bitboard threat);
