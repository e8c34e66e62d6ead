// The part of the evaluation's by-products that the move generators and the
// move tests read, computed on its own for code that moves without
// evaluating (perft, the legal-move list of the front end).
#pragma once

// Fills AttackedBy, PawnAttacks and KingBlockers of the current record from
// the board and its SliderAttacks, with the same values the evaluation
// writes:
//  - AttackedBy[c]: pawn, king, knight and slider attacks of colour c;
//  - PawnAttacks[c]: the pawn attacks of colour c;
//  - KingBlockers[0]: every man of either colour standing alone between the
//    black king and a white slider that moves along their common line;
//    KingBlockers[1] the same for the white king and black sliders.
// Nothing else of the record is touched.
void ComputeAttackSummaries();
