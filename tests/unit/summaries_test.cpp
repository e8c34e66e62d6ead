// The attack summaries computed for code that moves without evaluating must
// equal the evaluation's own: the generators read whichever ran last.
#include <gtest/gtest.h>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/state.h"
#include "board/summaries.h"
#include "eval/eval.h"
#include "test_setup.h"

namespace {

void ExpectSameAsEvaluation(const char* context) {
  Current->EvalKey = 0;
  Evaluate();
  const PlyState evaluated = *Current;
  ComputeAttackSummaries();
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(Current->AttackedBy[c], evaluated.AttackedBy[c]) << context << " colour " << c;
    EXPECT_EQ(Current->PawnAttacks[c], evaluated.PawnAttacks[c]) << context << " colour " << c;
    EXPECT_EQ(Current->KingBlockers[c], evaluated.KingBlockers[c]) << context << " king " << c;
  }
}

TEST(AttackSummariesTest, EqualTheEvaluationsByProducts) {
  InitEngineForTests();
  const char* fens[] = {
      StartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
      // Blockers of both colours on every kind of line, a pinned queen.
      "1k1r4/1p6/8/3q4/8/1Q3B2/8/3RK3 b - - 0 1",
      "4k3/3pr3/8/4P3/B7/8/2q5/4K2R w K - 0 1",
  };
  for (const char* fen : fens) {
    SETUP_OR_FAIL(fen);
    ExpectSameAsEvaluation(fen);
    Move moves[MaxLegalMoves];
    const int n = GenerateLegalMoves(moves);
    const int us = Current->Turn;
    for (int i = 0; i < n; ++i) {
      MakeMoveFor(us, moves[i]);
      ExpectSameAsEvaluation(fen);
      UnmakeMoveFor(us, moves[i]);
    }
  }
}

}  // namespace
