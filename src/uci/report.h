// Everything the engine prints about a search: the principal variation
// followed through the hash tables, the "info" lines, the multi-PV lines,
// and the final report with "bestmove".
#pragma once
#include <cstdint>

// Score text for a value: "mate N" for a mate score, else "cp V".
void ScoreText(int value, char* out, int size);

// One "info depth" line; depth in plies, (alpha, beta) the window that
// produced value.
void ReportLine(int depth, int alpha, int beta, int value);
// The "info multipv" lines, after the line at searchedIndex was searched.
void ReportMultiPv(int depth, int searchedIndex);
// "info nodes ... score ..." with the depth, time and speed of the search,
// then "bestmove ... [ponder ...]"; the ponder move is the legal reply the
// tables know, and none when the best move ends the game.
void FinalReport();

// The latest "info currmove" line, printed by the periodic check.
void SetCurrMove(uint32_t move, int number);
void PrintCurrMove();
