// Move generators for the side to move (Us = 0 white, 1 black). Each writes
// 32-bit entries, the move in bits 0-15 and its ordering score above, from
// `list` on, ends the run with a 0 entry and returns the address of that 0.
//
// They are pseudo-legal: a pinned piece may leave its line and an en-passant
// capture may expose the king along the rank (KeepsKingSafe, in
// board/legality.h, sorts those out), but king moves never go to attacked
// squares. They read the board, SliderAttacks, and the attack summaries
// AttackedBy and KingBlockers of the current record, which the evaluation
// (or ComputeAttackSummaries) must have filled for this position.
#pragma once
#include <cstdint>

#include "board/types.h"

// Capture ordering: ((victim class << 3) | attacker class) << 24, indexed by
// [attacker code][victim code]. Victims order queen 4, rook 3, minor 2,
// pawn 1 (king 5); among captures of one victim the king comes first (7),
// then pawn 6, knight 5, bishop 4, rook 3, queen 2.
extern int32_t CaptureOrder[16][16];
extern const uint8_t VictimClass[16];
void InitCaptureOrder();

// Score of a queen promotion by a push; a promotion capture ORs the victim
// class << 27 into it.
constexpr int32_t PromotionScore = 0x21000000;
// Score bit of a discovered check in GenerateQuietChecks.
constexpr int32_t DiscoveredCheckScore = 0x40000000;

// The squares the standard castling of colour Us (a side without rook files,
// board/castling.h) needs empty and those it needs unattacked by the enemy:
// f, g and e, f, g on the king side; b, c, d and c, d, e on the queen side.
template <int Us> struct CastlingSquares {
  static constexpr int Home = Us ? 60 : 4;  // e1 / e8
  static constexpr Bitboard KingSideEmpty = Bitboard(0x60) << (Home - 4);
  static constexpr Bitboard KingSideSafe = Bitboard(0x70) << (Home - 4);
  static constexpr Bitboard QueenSideEmpty = Bitboard(0x0E) << (Home - 4);
  static constexpr Bitboard QueenSideSafe = Bitboard(0x1C) << (Home - 4);
};

// Captures on CaptureTargets (a subset of the enemy men), en-passant
// captures, queen promotions, and knight promotions that give check.
template <int Us> int32_t* GenerateCaptures(int32_t* list);
// Castling and every non-capturing move except promotions, scored by
// History. Castling is the king's move to its g- or c-file square (that of
// a side with rook files too, where the king may stay put or land on its
// rook's square).
template <int Us> int32_t* GenerateQuiets(int32_t* list);
// The moves of GenerateQuiets, in the same order, with no ordering score:
// for lists that are counted or checked, not searched.
template <int Us> int32_t* GenerateUnscoredQuiets(int32_t* list);
// The moves of GenerateQuiets whose GainTable entry is at least the current
// record's GainMargin, scored (gain + 0x4000) << 16.
template <int Us> int32_t* GenerateGainQuiets(int32_t* list);
// Moves to squares outside CaptureTargets that give check, directly or by
// discovery (no castling, no promotions).
template <int Us> int32_t* GenerateQuietChecks(int32_t* list);
// Answers to a check of the own king; captures and the king's steps are
// limited to CaptureTargets, pawn blocks other than queen promotions need
// CaptureTargets to be all squares.
template <int Us> int32_t* GenerateEvasions(int32_t* list);
