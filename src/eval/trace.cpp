// The traced build of the evaluation (software population count: the
// counts are the same, and this build is not for speed).
#include "eval/trace.h"

#include "board/state.h"
#include "eval/eval_impl.h"

const char* const TraceTermNames[TermCount] = {
    "Material", "Piece squares", "Pawn structure", "Blocked pawns", "Loose pawns",  "Mobility", "Queens",
    "Rooks",    "Knights",       "Bishops",        "King safety",   "Passed pawns", "Threats",  "King file"};

void EvaluateTraced(EvalTrace& trace) {
  trace = EvalTrace{};
  // Each side's piece-square share, from the board; the evaluation reads
  // the sum that make/unmake keep, so the two agree only while that is right.
  for (int code = WhitePawn; code <= BlackKing; ++code)
    for (Bitboard b = Board.PieceBoards[code]; b;) {
      const PackedScore entry = PieceSquareTable[code][PopLsb(b)];
      trace.Terms[TermPieceSquares][code & 1] += (code & 1) ? -entry : entry;
    }
  trace.Overflow = (Current->Material & MaterialOverflow) != 0;
  trace.FiftyCount = Current->FiftyCount;
  evalimpl::EvaluateBody<false, true>(Current, &trace);
  trace.StaticScore = Current->StaticScore;
}
