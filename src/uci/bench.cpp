// "bench [depth]": a fixed set of positions searched to a fixed depth from a
// cleared state, single process. Its node count is the engine's behavioural
// signature: any change to the search or the evaluation shows in it.
#include <cstdint>

#include "board/position.h"
#include "board/state.h"
#include "eval/eval.h"
#include "platform/platform.h"
#include "search/hash.h"
#include "search/root.h"
#include "smp/smp.h"
#include "uci/engine.h"

namespace {

const char* const BenchPositions[] = {
    // openings
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 4 5",
    // middlegames, some with tactics
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "r2q1rk1/1b1nbppp/pp1ppn2/8/2PNP3/1PN1B3/P3BPPP/R2Q1RK1 w - - 0 11",
    "2rq1rk1/pp1bppbp/3p1np1/4n3/3NP3/1BN1BP2/PPPQ2PP/2KR3R w - - 7 13",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - - 1 13",
    "rnbqkb1r/pp3ppp/3p1n2/2pP4/8/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 6",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 16",
    "3r2k1/p2r1p1p/1p2p1p1/q4n2/3P4/PQ5P/1P1RNPP1/3R2K1 b - - 0 1",
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    // checks, promotions, mates
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "8/P7/8/8/8/8/1k6/4K3 w - - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    // endgames
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1",
    "8/8/8/4k3/8/8/3PK3/8 w - - 0 1",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/8 b - - 3 54",
    "8/3k4/3p4/p2P1p2/P2P1P2/8/8/4K3 w - - 0 1",
    "2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1",
    "8/8/1p1k4/5ppp/PPK1p3/6P1/5PP1/8 b - - 0 1",
};

constexpr int DefaultBenchDepth = 12;

}  // namespace

void RunBench(int depth, bool softwareCount) {
  if (depth <= 0) depth = DefaultBenchDepth;
  // The software population count gives the same evaluation, hence the same
  // node count: "soft" lets that be checked on any processor.
  const bool hardware = PopcntAvailable;
  if (softwareCount) PopcntAvailable = false;
  if (depth > 60) depth = 60;
  NewGameReset(true);
  // The node count is the engine's signature: one search process, whatever
  // the pool holds, and one line, whatever MultiPV says.
  SearchLimits limits;
  limits.kind = SearchKind::Bench;
  limits.depth = depth;
  const bool info = InfoOutput;
  InfoOutput = false;
  uint64_t nodes = 0;
  const int64_t start = platform::NowMs();
  int index = 0;
  for (const char* fen : BenchPositions) {
    ++index;
    SetUpPosition(fen);
    PositionValid = true;
    RootSearch(limits);
    nodes += SearchedNodes();
    platform::Print("Position %d: %llu nodes\n", index, (unsigned long long)SearchedNodes());
  }
  const int64_t ms = platform::NowMs() - start;
  InfoOutput = info;
  PopcntAvailable = hardware;
  platform::Print("Nodes searched: %llu\nTime: %lld ms\nNodes/second: %llu\n", (unsigned long long)nodes, (long long)ms,
                  (unsigned long long)(nodes * 1000 / uint64_t(ms > 0 ? ms : 1)));
}

// The command leaves a new game behind; the command line's run ends the
// process instead, with no need to clear the tables first.
void BenchCommand(const char* line) {
  Words w{line};
  w.Next();  // "bench"
  Words after = w;
  const int depth = int(NextLeadingNumber(w, INT32_MIN, INT32_MAX));
  bool soft = false;
  while (after.Next()) soft = soft || after.Is("soft");
  RunBench(depth, soft);
  NewGameReset(true);
}
