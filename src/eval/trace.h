// The evaluation taken apart: the same evaluation as Evaluate, built once
// more with hooks that book every term to a row and a side, and that keep
// each step from the packed sum to the final value. The search never runs
// this build.
#pragma once
#include <cstdint>

#include "eval/score.h"

enum TraceTerm : int {
  TermMaterial,  // plain material, only beyond the material table
  TermPieceSquares,
  TermPawns,         // the pawn-structure entry
  TermBlockedPawns,  // pawns with a man on the square in front
  TermLoosePawns,    // the king next to an enemy pawn no pawn defends
  TermMobility,
  TermQueens,  // the piece terms other than mobility
  TermRooks,
  TermKnights,
  TermBishops,
  TermKingSafety,   // the attack on the enemy king with its shelter
  TermPassedPawns,  // the passed-pawn terms that depend on the pieces
  TermThreats,
  TermKingFile,  // rooks and queens on the enemy king's file
  TermCount
};

struct EvalTrace {
  // [term][side]: each side's share from its own point of view; the packed
  // sum of the evaluation is the White shares minus the Black shares.
  PackedScore Terms[TermCount][2];
  PackedScore Sum;  // the packed sum as the evaluation formed it
  bool Overflow;    // beyond the material table: plain material, no scales
  int Phase;        // out of PhaseFull: 32, or 24 beyond the table
  int PhaseFull;
  int Blended;   // Sum blended at Phase
  int Material;  // Blended plus the material table's score (16 bits)
  // The steps from Material on, only within the material table:
  int MaterialScore;  // the material table's score
  int FiftyCount;
  int Damped;       // after the fifty-move damping (FiftyCount > 50)
  int DrawFactor;   // of the side Damped favours (0 counts as Black's)
  int Drawn;        // after the draw factor
  int TableScale;   // the material entry's scale for that side
  int Ruled;        // after the endgame rules: Drawn, or halved (wrong rook pawn)
  int Scale;        // after the endgame rules, of 15
  int White;        // the result, White's point of view
  int StaticScore;  // the result, side to move's point of view
};

// The current position evaluated afresh (as Evaluate does, ignoring the
// cached key), its terms and steps written to trace. Leaves the record as
// Evaluate would.
void EvaluateTraced(EvalTrace& trace);

// Short row names for the table of the eval command, by TraceTerm.
extern const char* const TraceTermNames[TermCount];
