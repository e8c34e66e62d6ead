// The evaluation built for the processor's population-count instruction.
// Only the <true> instantiations live here, and they have internal linkage.
#include "eval/eval.h"

#include "eval/eval_impl.h"

void EvaluateHardware() { evalimpl::EvaluateBody<true>(Current); }

void EvaluatePawnsHardware() {
  CurrentPawnEntry = PawnSlot(Current->PawnKey);
  evalimpl::EvaluatePawnsBody<true>(CurrentPawnEntry, Current);
}
