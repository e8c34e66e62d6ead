// What the search reads from the front end and what the front end reads of
// the search: the settings (UCI options) the search honours, the limits a
// search is asked for (SearchLimits, filled by "go", bench and the EPD
// run), and the state of the running search (Control), which only the
// search writes; the front end asks it to stop through RequestStop and
// PonderHit. One copy per process.
#pragma once
#include <cstdint>

#include "board/types.h"
#include "search/search.h"

// Settings.
extern bool PvHashOn;      // "PV Hash"
extern bool AspirationOn;  // "Aspiration window"
extern bool PonderOn;      // "Ponder"
extern int MultiPv;        // "MultiPV" (not clamped)
extern bool CpuTimeOn;     // "CPUTime" (not announced): think on an own clock of a tenth of the first time given
extern int MoveOverhead;   // "Move Overhead": ms taken off the clock before the time is shared out
extern bool InfoOutput;    // the search's reports ("info" lines and "bestmove") are printed
extern bool ConsoleInput;  // standard input is a terminal: the shallow iterations are reported too

// Who asks for the search: "go" (everything below applies), bench (a fixed
// depth in this process alone, one line, at full strength) or the EPD run
// (a move time, one line, at full strength, no early answer and no final
// report: it measures the depth reached in the time).
enum class SearchKind { Go, Bench, Epd };

// One search's limits as asked for.
struct SearchLimits {
  SearchKind kind = SearchKind::Go;
  int64_t time[2] = {0, 0}, increment[2] = {0, 0};  // "wtime" "btime", "winc" "binc" (ms), by colour
  int64_t movesToGo = 0;
  int64_t moveTime = 0;  // "movetime" (ms), when moveTimeGiven
  bool moveTimeGiven = false;
  // The clock limits the search: a clock word ("wtime" ... "movetime") came
  // after the last "depth" or "infinite" of the line.
  bool timed = false;
  int depth = 0;       // plies; 0 = none
  uint64_t nodes = 0;  // about this many nodes; 0 = none
  int mate = 0;        // stop once a mate in this many moves is proven; 0 = none
  bool infinite = false, ponder = false;
  int searchMoveCount = 0;  // "searchmoves": only these root moves (none: every move)
  Move searchMoves[256] = {};
};

// The running (or last) search, as its start set it from its limits.
struct SearchControl {
  volatile bool searching = false;  // a search runs (commands executed from inside it see this)
  volatile bool stop = false;       // the search is to end at its next periodic check
  bool unlimited = true;            // the clock never ends the search (infinite, ponder before ponderhit, no clock)
  SearchKind kind = SearchKind::Go;
  int64_t startTime = 0;        // ms at the start
  int hardLimit = 0;            // always stop beyond this
  int softLimit = 0;            // the planned time for the move
  bool moveTimeMode = false;    // "movetime" was given
  int maxDepth = DepthCeiling;  // iteration limit in half plies; DepthCeiling = none
  uint64_t nodeLimit = 0;       // stop at about this many nodes; 0 = none
  // The node limit of a search of several processes, which counts the nodes
  // of all of them (the master checks it each time it adds its own to the
  // total); all ones otherwise.
  uint64_t poolNodeLimit = ~uint64_t(0);
  int mateLimit = 0;
  int lines = 1;            // root moves searched with exact values: MultiPV (a level raises it)
  bool alone = false;       // no split point is opened: bench, a playing level
  int searchMoveCount = 0;  // the "searchmoves" restriction; 0: none
  Move searchMoves[256] = {};
};
extern SearchControl Control;

// The running search is to end at its next periodic check ("stop", "quit",
// an option that stops it).
void RequestStop();
// "ponderhit": the ponder search goes on under the clock its "go" gave, or
// stops at once when it has one move or its time is already used.
void PonderHit();
