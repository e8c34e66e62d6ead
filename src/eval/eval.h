// The static evaluation of the position on the board.
#pragma once
#include "board/state.h"

// Evaluates the position at Current unless its EvalKey shows it is done:
// writes StaticScore (side to move's view) and the by-products AttackedBy,
// PawnAttacks, PassedPawns, KingBlockers, Threats and KingAttackCounts, and
// updates the gain table. Allocates nothing. A position evaluated a short
// while ago takes all of these from the evaluation cache.
void Evaluate();

// The same without the evaluation cache: evaluates afresh, unless the
// EvalKey shows it is done.
void EvaluateUncached();

// The evaluation cache: the results of recent evaluations by position key,
// a plain per-process table. The evaluation is a function of the position
// alone, except for the damping toward the fifty-move draw, so an entry
// holds the fifty-move count too where it matters (above 50). The
// by-products are kept except PawnAttacks, which is quicker to form again.
struct alignas(64) EvalCacheEntry {
  uint64_t Key;
  Bitboard AttackedBy[2];
  Bitboard PassedPawns;
  Bitboard KingBlockers[2];
  Bitboard Threats;
  int16_t StaticScore;
  uint8_t KingAttackCounts[2];
  uint8_t Fifty;  // FiftyCount when above 50, else 0
  bool Used;      // an empty entry matches no key, not even 0
};
static_assert(sizeof(EvalCacheEntry) == 64);

constexpr uint32_t EvalCacheSize = 1u << 16;  // 4 MB
extern EvalCacheEntry EvalCache[EvalCacheSize];
inline EvalCacheEntry* EvalCacheSlot(uint64_t key) { return &EvalCache[key & (EvalCacheSize - 1)]; }

// The two builds of the evaluation body (hardware and software population
// count), for the choice at start-up and for tests that compare them. Both
// ignore the EvalKey and evaluate afresh.
void EvaluateSoftware();
void EvaluateHardware();  // only on processors with the instruction
void EvaluatePawnsSoftware();
void EvaluatePawnsHardware();
