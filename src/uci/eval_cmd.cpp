// "eval": the static evaluation of the current position, from the side to
// move's view and from White's, with the material and pawn entries behind it.
#include "board/state.h"
#include "eval/eval.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/score.h"
#include "platform/platform.h"
#include "uci/engine.h"

void EvalCommand() {
  // During a search the board and Current belong to the search.
  if (Searching) {
    platform::WriteLine("info string eval ignored while searching; send stop first");
    return;
  }
  PlyState* st = Current;
  st->EvalKey = 0;  // a fresh evaluation, not a cached one
  Evaluate();
  const int v = st->StaticScore;
  platform::Print("Static eval: %d\nWhite view: %d\n", v, st->Turn ? -v : v);
  if (st->Material & MaterialOverflow) {
    platform::WriteLine("Material: beyond the table (plain material, no scales)");
  } else {
    const uint32_t e = MaterialTable[st->Material];
    platform::Print("Material: score %d white scale %d black scale %d phase %d lone bishop white %d black %d\n",
                    MaterialScore(e), MaterialWhiteScale(e), MaterialBlackScale(e), MaterialPhase(e),
                    (e & WhiteLoneBishop) ? 1 : 0, (e & BlackLoneBishop) ? 1 : 0);
  }
  const PawnEntry* pe = CurrentPawnEntry;
  platform::Print("Pawns: score (%d, %d) shelter white %d black %d draw factor white %d black %d\n", MgOf(pe->Score),
                  EgOf(pe->Score), pe->WhiteShelter, pe->BlackShelter, pe->WhiteDrawFactor, pe->BlackDrawFactor);
}
