// What the search calls in the front end. The search sits below the command
// loop: it declares these and uci/ defines them (commands.cpp, report.cpp),
// so that no search file includes a front-end header. Plain functions, fixed
// at link time: a call costs what any call costs.
#pragma once
#include <cstdint>

// Input during a search. The engine reads its commands and searches on one
// thread, so only the search itself can hear "stop", "ponderhit" or
// "isready" while it runs: its periodic check (PollInput) calls this.
// Executes one pending command line and returns true; false when no input
// is pending. See commands.cpp for what a command may do from there.
bool ExecutePendingCommand();

// "info depth D time T": an iteration of depth D plies starts. The one-line
// iterations print it only with the reports on; the multi-PV iteration
// prints it whatever the switch says (evenWhenQuiet), as the engine always
// has: no quiet run (bench, the EPD run) searches more than one line.
void ReportIterationStart(int depth, bool evenWhenQuiet);
// The root has no legal move (checkmated or stalemated): an "info depth 0"
// line with the score and "bestmove 0000".
void ReportNoMove(bool checkmated);

// One "info depth" line; depth in plies, (alpha, beta) the window that
// produced value.
void ReportLine(int depth, int alpha, int beta, int value);
// The "info multipv" lines, after the line at searchedIndex was searched;
// the lines after it with the previous iteration's depth and value when
// carried, else not at all (none of them has been searched yet).
void ReportMultiPv(int depth, int searchedIndex, bool carried);
// "info nodes ... score ..." with the depth, time and speed of the search
// and the principal variation of the move played (its score and bound are
// those of its latest search), then "bestmove ... [ponder ...]"; the ponder
// move is the line's second, the legal reply the tables know, and none when
// the best move ends the game.
void FinalReport();

// One line the engine tells its user outside a search's own reports (the
// "info string" notes of the tablebases, the large page notice), printf-style
// and written whole; the line's end is added.
void ReportNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The latest "info currmove" line, printed by the periodic check.
void SetCurrMove(uint32_t move, int number);
void PrintCurrMove();
