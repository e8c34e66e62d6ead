// The software-count build of the evaluation, and the entry points that
// choose between the two builds.
#include "eval/eval.h"

#include "eval/eval_impl.h"
#include "uci/engine.h"

void EvaluateSoftware() { evalimpl::EvaluateBody<false>(Current); }

void EvaluatePawnsSoftware() {
  CurrentPawnEntry = PawnSlot(Current->PawnKey);
  evalimpl::EvaluatePawnsBody<false>(CurrentPawnEntry, Current);
}

EvalCacheEntry EvalCache[EvalCacheSize];

void EvaluateUncached() {
  if (Current->EvalKey == Current->Key) return;
  if (PopcntAvailable) EvaluateHardware();
  else evalimpl::EvaluateBody<false>(Current);
}

void Evaluate() {
  PlyState* st = Current;
  if (st->EvalKey == st->Key) return;
  const uint8_t fifty = st->FiftyCount > 50 ? st->FiftyCount : 0;
  EvalCacheEntry& e = *EvalCacheSlot(st->Key);
  if (e.Key == st->Key && e.Fifty == fifty && e.Used) {
    const Bitboard* pb = Board.PieceBoards;
    st->EvalKey = st->Key;
    st->PawnAttacks[White] = evalimpl::PawnAttacksOf<White>(pb[WhitePawn]);
    st->PawnAttacks[Black] = evalimpl::PawnAttacksOf<Black>(pb[BlackPawn]);
    st->AttackedBy[White] = e.AttackedBy[White], st->AttackedBy[Black] = e.AttackedBy[Black];
    st->PassedPawns = e.PassedPawns;
    st->KingBlockers[0] = e.KingBlockers[0], st->KingBlockers[1] = e.KingBlockers[1];
    st->Threats = e.Threats;
    st->KingAttackCounts[White] = e.KingAttackCounts[White];
    st->KingAttackCounts[Black] = e.KingAttackCounts[Black];
    st->StaticScore = e.StaticScore;
    UpdateGain();
    return;
  }
  if (PopcntAvailable) EvaluateHardware();
  else evalimpl::EvaluateBody<false>(st);
  e = EvalCacheEntry{st->Key,
                     {st->AttackedBy[White], st->AttackedBy[Black]},
                     st->PassedPawns,
                     {st->KingBlockers[0], st->KingBlockers[1]},
                     st->Threats,
                     st->StaticScore,
                     {st->KingAttackCounts[White], st->KingAttackCounts[Black]},
                     fifty,
                     true};
}

void EvaluatePawns() {
  if (PopcntAvailable) EvaluatePawnsHardware();
  else EvaluatePawnsSoftware();
}
