// Search limits from "go", the stop decision, and the periodic check that
// reads commands and the clock while the master searches.
#pragma once
#include <cstdint>

#include "board/types.h"

// Limits of the current search.
extern int64_t StartTime;   // ms at the start of the "go" (or EPD position)
extern int HardLimit;       // always stop beyond this
extern int SoftLimit;       // the planned time for the move
extern bool MoveTimeMode;   // "movetime" was given
extern int MaxDepth;        // iteration limit in half plies; 128 = none
extern uint64_t NodeLimit;  // "go nodes": stop at about this many nodes; 0 = none
// The node limit of a search of several processes, which counts the nodes
// of all of them (the master checks it each time it adds its own to the
// total); all ones otherwise.
extern uint64_t PoolNodeLimit;
extern int MateLimit;  // "go mate": stop once a mate in this many moves is proven; 0 = none
extern bool SearchMovesOn;
extern int SearchMoveCount;
extern Move SearchMoves[256];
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

// The clock parameters of a "go" turned into limits.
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

// Resets the limits and the own clock (new game).
void ResetSearchLimits();

int64_t ElapsedMs();
