// Evaluations per second on a fixed set of positions, with the pawn hash
// warm (every pawn entry already computed) and cold (every lookup misses and
// recomputes the pawn structure), for both population-count builds; and the
// time the start-up tables take to build.
#include <benchmark/benchmark.h>

#include <cstring>

#include "board/position.h"
#include "board/state.h"
#include "eval/eval.h"
#include "eval/kpk.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "platform/platform.h"
#include "test_setup.h"

namespace {

const char* const Positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r2q1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
    "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "6k1/5pp1/4p2p/8/2PP4/1P3P2/r5PP/3R2K1 b - - 0 1",
    "8/8/4kpp1/3p1b2/p6P/2B5/6P1/6K1 b - - 0 1",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "3r1rk1/p2qppbp/1p4p1/3P4/4n3/1PB3P1/P2NPP1P/2RQ1RK1 w - - 0 1",
    "8/8/1p1k4/5ppp/PPK1n3/6P1/5P1P/5B2 b - - 0 1",
};
constexpr int PositionCount = int(sizeof Positions / sizeof Positions[0]);

// Each position set up once into its own board and root record.
struct Snapshot {
  // Board and root record must be saved together, since an evaluation is given both.
  BoardState board;
  PlyState state;
};
Snapshot Snapshots[PositionCount];

// The static initialiser runs the set-up once, however many benchmarks call this. Each position is
// copied out at once because the next SetUpPosition overwrites Board and PlyStack[0].
void Prepare() {
  static bool done = [] {
    InitEngineForTests();
    for (int i = 0; i < PositionCount; ++i) {
      SetUpPosition(Positions[i]);
      Snapshots[i].board = Board;
      Snapshots[i].state = PlyStack[0];
    }
    return true;
  }();
  (void)done;
}

// One iteration evaluates the whole set. Restoring the snapshots happens inside the timed loop, so
// its cost is part of every figure, warm or cold.
template <void (*Body)(), bool Cold> void EvaluateSet(benchmark::State& state) {
  if (Body == EvaluateHardware && !platform::CpuHasPopcnt()) {
    state.SkipWithError("no population-count instruction");
    return;
  }
  Prepare();
  // Snapshots are restored into the first ply record, so Current has to point there.
  Current = PlyStack;
  for (auto _ : state) {
    for (int i = 0; i < PositionCount; ++i) {
      Board = Snapshots[i].board;
      // Copies the record only up to Moves; the bytes from there on keep whatever they held.
      std::memcpy(&PlyStack[0], &Snapshots[i].state, offsetof(PlyState, Moves));
      // A complemented key differs from the real one in every bit, so the slot cannot match this
      // position. It is spoiled again before each call because the evaluation refills it.
      if (Cold) PawnSlot(PlyStack[0].PawnKey)->PawnKey = ~PlyStack[0].PawnKey;
      Body();
      benchmark::DoNotOptimize(PlyStack[0].StaticScore);
    }
  }
  // Counts positions rather than passes: with 12 positions, 1000 iterations are 12000 items, which
  // makes the item rate evaluations per second.
  state.SetItemsProcessed(state.iterations() * PositionCount);
}

void BuildMaterial(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    // Every pass starts from the same overwritten bytes instead of the finished table of the pass
    // before. The fill is timed too.
    std::memset(MaterialTable, 0xFF, MaterialTableBytes);
    BuildMaterialTable();
    benchmark::DoNotOptimize(MaterialTable[0]);
  }
}

// Unlike the material benchmark, this rebuilds over the previous result without wiping it first.
void BuildKpk(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    BuildKpkBitbase();
    benchmark::DoNotOptimize(KpkBitbase[0][8][0]);
  }
}

}  // namespace

BENCHMARK(EvaluateSet<EvaluateSoftware, false>)->Name("Evaluate/software/warm");
BENCHMARK(EvaluateSet<EvaluateSoftware, true>)->Name("Evaluate/software/cold");
BENCHMARK(EvaluateSet<EvaluateHardware, false>)->Name("Evaluate/hardware/warm");
BENCHMARK(EvaluateSet<EvaluateHardware, true>)->Name("Evaluate/hardware/cold");
BENCHMARK(BuildMaterial)->Name("BuildMaterialTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildKpk)->Name("BuildKpkBitbase")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
