// The software-count build of the evaluation, and the entry points that
// choose between the two builds.
#include "eval/eval.h"

#include "eval/eval_impl.h"

bool PopcntAvailable = false;

void EvaluateSoftware() { evalimpl::EvaluateBody<false>(Current); }

void EvaluatePawnsSoftware() {
  CurrentPawnEntry = PawnSlot(Current->PawnKey);
  evalimpl::EvaluatePawnsBody<false>(CurrentPawnEntry, Current);
}

void Evaluate() {
  if (Current->EvalKey == Current->Key) return;
  if (PopcntAvailable) EvaluateHardware();
  else evalimpl::EvaluateBody<false>(Current);
}

void EvaluatePawns() {
  if (PopcntAvailable) EvaluatePawnsHardware();
  else EvaluatePawnsSoftware();
}
