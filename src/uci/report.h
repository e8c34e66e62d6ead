// Everything the engine prints about a search: the principal variation
// followed through the hash tables, the "info" lines, the multi-PV lines,
// and the final report with "bestmove". The search calls them through the
// declarations in search/frontend.h; report.cpp defines them.
#pragma once
#include "search/frontend.h"

// Score text for a value: "mate N" for a mate score, else "cp V".
void ScoreText(int value, char* out, int size);
