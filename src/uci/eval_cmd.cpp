// "eval": the static evaluation of the current position taken apart (a table
// of its terms by side, then each step from their sum to the value), the
// value from the side to move's view and from White's, and the material and
// pawn entries behind it.
#include "board/state.h"
#include "eval/eval.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/score.h"
#include "eval/trace.h"
#include "platform/platform.h"
#include "uci/engine.h"

namespace {

constexpr const char* Rule = "------------------+---------------+---------------+--------------";

void PrintRow(const char* name, PackedScore white, PackedScore black) {
  const PackedScore total = white - black;
  platform::Print("%-17s | %6d %6d | %6d %6d | %6d %6d\n", name, MgOf(white), EgOf(white), MgOf(black), EgOf(black),
                  MgOf(total), EgOf(total));
}

void PrintTrace(const EvalTrace& t) {
  platform::WriteLine("Term              |     White     |     Black     |     Total");
  platform::WriteLine("                  |   open    end |   open    end |   open    end");
  platform::WriteLine(Rule);
  PackedScore white = 0, black = 0;
  // The plain material row exists only beyond the material table.
  for (int term = t.Overflow ? TermMaterial : TermMaterial + 1; term < TermCount; ++term) {
    PrintRow(TraceTermNames[term], t.Terms[term][White], t.Terms[term][Black]);
    white += t.Terms[term][White], black += t.Terms[term][Black];
  }
  platform::WriteLine(Rule);
  PrintRow("Sum", white, black);

  const int mg = MgOf(t.Sum), eg = EgOf(t.Sum), p = t.Phase, full = t.PhaseFull;
  platform::Print("Phase %d of %d: (%d * %d + %d * %d) / %d = %d\n", p, full, mg, p, eg, full - p, full, t.Blended);
  if (t.Overflow) {
    platform::WriteLine("Beyond the material table: plain material, no draw factor, no scale");
  } else {
    platform::Print("Material table: %d + %d = %d\n", t.Blended, t.MaterialScore, t.Material);
    if (t.FiftyCount > 50)
      platform::Print("Fifty-move count %d: %d * %d / 64 = %d\n", t.FiftyCount, t.Material,
                      114 - (t.FiftyCount < 114 ? t.FiftyCount : 114), t.Damped);
    const int d = t.Damped, cap = d > 0 ? (d < 100 ? d : 100) : (-d < 100 ? -d : 100);
    platform::Print("Draw factor %d (%s): %d %c (%d * %d >> 6) = %d\n", t.DrawFactor, d > 0 ? "White" : "Black", d,
                    d > 0 ? '-' : '+', t.DrawFactor, cap, t.Drawn);
    if (t.Ruled != t.Drawn) platform::Print("Wrong rook pawn: %d halved = %d\n", t.Drawn, t.Ruled);
    platform::Print("Scale %d of 15 (material table %d): %d * %d / 15 = %d\n", t.Scale, t.TableScale, t.Ruled, t.Scale,
                    t.White);
  }
}

}  // namespace

void EvalCommand() {
  // During a search the board and Current belong to the search.
  if (Control.searching) {
    platform::WriteLine("info string eval ignored while searching; send stop first");
    return;
  }
  EvalTrace trace;
  EvaluateTraced(trace);
  PrintTrace(trace);

  // The value itself from the search's own build of the evaluation.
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
