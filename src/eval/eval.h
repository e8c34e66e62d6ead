// The static evaluation of the position on the board.
#pragma once
#include "board/state.h"

// Evaluates the position at Current unless its EvalKey shows it is done:
// writes StaticScore (side to move's view) and the by-products AttackedBy,
// PawnAttacks, PassedPawns, KingBlockers, Threats and KingAttackCounts, and
// updates the gain table. Allocates nothing.
void Evaluate();

// The two builds of the evaluation body (hardware and software population
// count), for the choice at start-up and for tests that compare them. Both
// ignore the EvalKey and evaluate afresh.
void EvaluateSoftware();
void EvaluateHardware();  // only on processors with the instruction
void EvaluatePawnsSoftware();
void EvaluatePawnsHardware();

// Evaluate and EvaluatePawns take the hardware build when set: at start-up,
// when the processor has the instruction ("bench ... soft" clears it for
// its run).
extern bool PopcntAvailable;
