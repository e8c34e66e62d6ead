// The limits of a search turned into its control state, the stop
// decision, and the periodic check that reads commands and the clock while
// the master searches.
#pragma once
#include <cstdint>

#include "search/control.h"

// The start of a search: Control from the limits (the clock shared out for
// the side to move, the own clock of "CPUTime" started at the first "go"
// of a game), with the start time now. Leaves searching and stop alone.
void SetLimits(const SearchLimits& limits);

extern int CpuClock, CpuIncrement;  // own clock of "CPUTime"; 0x1FFFFFFF = not started
constexpr int CpuClockNotStarted = 0x1FFFFFFF;
extern uint64_t LastPollNodes;
extern int64_t LastCurrMovePrint;
// Nodes between two periodic checks inside the tree.
extern uint64_t PollInterval;
// Commands are read during a search (off for command-line runs, whose
// standard input may be anything).
extern bool PollCommands;

// Thrown by the periodic check to abandon the search; caught at the root.
struct SearchAbort {};

// The clock parameters of a "go" turned into the hard and soft limits.
struct GoClock {
  int time, increment, movesToGo, moveTime;
  bool moveTimeGiven;
  int overhead = 0;  // "Move Overhead": taken off the time before it is shared out
};
void AllocateTime(const GoClock& clock);

// What the root search's iterations tell the stop decision. The root owns
// the one copy (Iteration, defined and written in root.cpp); the time
// control only reads it.
struct IterationState {
  bool ScoreDropped = false;  // the last iteration's value fell far below the one before
  bool FailingLow = false;    // the first root move failed low (and nothing has beaten alpha since)
  bool BestChanged = false;   // a move other than the first became best in this iteration
  bool Unchallenged = false;  // no other root move beat alpha in its null-window search
  int SingularLevel = 0;      // 0, 1 or 2: how clearly the first root move passed the singular test
};
extern IterationState Iteration;

// Should the search stop now, after elapsed ms? interior: a check from
// inside the tree; it: the state of the iteration in progress.
bool CheckTime(int64_t elapsed, bool interior, const IterationState& it);
// The shares of the planned time (percent) after which an iteration ends
// the search, when the next one would seldom change the move: the best
// move neither changed nor failed low, ...
constexpr int StopStablePercent = 70;
// ... and no other root move beat alpha, ...
constexpr int StopUnchallengedPercent = 60;
// ... and the best move is singular, ...
constexpr int StopSingularPercent = 30;
// ... at the wider margin.
constexpr int StopDoublySingularPercent = 20;

// The periodic check: executes pending commands (ExecutePendingCommand, in
// the front end), prints the throttled "info currmove" line, and throws
// SearchAbort when the search must stop.
void PollInput(bool interior);

// New game: the own clock of "CPUTime" starts again at the next "go".
void ResetCpuClock();

int64_t ElapsedMs();
