// The top of the search in the master: the root move list, iterative
// deepening with aspiration windows, the root move loop with its singular
// test and reductions, multi-PV analysis, and the iteration state that the
// time management and the reports read.
#pragma once
#include <cstdint>

#include "board/types.h"
#include "search/control.h"

struct RootMoveList {
  int Count;
  struct Entry {
    uint32_t EntryMove;
    int32_t OrderKey;
  } Entries[257];  // the entry after the last holds move 0
};
extern RootMoveList RootMoves;

// Multi-PV: bits 0-15 a move, bits 16-31 its signed value; entry 0 is the
// best; a 0 entry ends the list.
constexpr int MultiPvCapacity = 128;
extern uint32_t MultiPvList[MultiPvCapacity];

extern uint32_t BestRootMove;
// The latest result of BestRootMove's own search: its value, what kind of
// bound that is (0 exact, 1 lower bound, -1 upper bound), the iteration
// (plies) and the selective depth of that search; depths 0 while no root
// move has been searched.
extern int RootScore, RootBound;
extern int RootDepth, RootSelDepth;
extern int PrevScore;
extern int LastDepth;  // DepthCeiling after a new-game reset
extern int64_t LastElapsed;
// The depth (half plies) of the deepest iteration the latest search started.
extern int IterationDepth;
// A search ended without printing its best move (an unlimited search that
// finished all its iterations); the next "stop" or "ponderhit" prints it.
extern bool BestMovePending;

// The aspiration window of an iteration: 16 either side of the previous
// value; only the bound that failed is widened, by a step that doubles each
// time; after five failed windows the full window is used.
struct AspirationWindow {
  int alpha, beta, step = 16;
  explicit AspirationWindow(int centre) : alpha(centre - 16), beta(centre + 16) {}
  bool Exhausted() const { return step >= 512; }
  // -1 fail low, +1 fail high (both widen the window), 0 inside it.
  int Widen(int v) {
    if (v <= alpha) return alpha -= step, step *= 2, -1;
    if (v >= beta) return beta += step, step *= 2, 1;
    return 0;
  }
};

// Plies below the root reached while searching the latest root move.
int SelDepth();

// The search's one entry point ("go", bench, each position of the EPD
// run): sets the limits and the control state (Control) from limits,
// searches the position at Current for the side to move, prints its
// reports, and returns when the search is over, with Control.searching
// clear again. Control.stop is set when the search was stopped (the clock,
// a node limit, "stop") rather than finishing its iterations.
void RootSearch(const SearchLimits& limits);

// New game: iteration state back to its initial values.
void ResetRootState();

// Root position copy restored after an abort.
void SaveRootPosition();
void RestoreRootPosition();
