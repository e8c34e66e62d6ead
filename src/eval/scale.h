// Endgame scaling: the rules that lower the scale factor of the side the
// evaluation favours (rook pawns with the wrong bishop, king and pawn
// against king, bishop endings, queen against an advanced pawn, rook
// endings, stalemate), and the specialists behind them.
#pragma once
#include <cstdint>

#include "board/state.h"

// v: the blended score from White's point of view (may be halved); scale:
// the starting factor from the material entry for the side v favours
// (v <= 0 counts as Black's side). Reads the board and Current, whose
// attack sets and passed pawns must be up to date. Returns the factor 0..15.
int EndgameScale(int& v, int scale, uint32_t materialEntry);

// The specialists, for the stronger side Strong (0 White, 1 Black); each
// returns a factor in 0..15.
template <int Strong> int ScaleKbpKb();
template <int Strong> int ScaleKbpKn();
template <int Strong> int ScaleKbppKb();
template <int Strong> int ScaleKrpKr();
template <int Strong> int ScaleKrppKr();
