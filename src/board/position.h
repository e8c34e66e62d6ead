// Setting up a position from FEN text, recomputing the root record from the
// board, and writing the board back as FEN.
#pragma once
#include <cstddef>

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Parses fen into the board and record 0, the half-move clock into its
// FiftyCount (missing: 0) and the move number into FullMoveNumber (missing:
// 1). FEN text is outside input: a text the engine cannot search safely is
// refused, the board is left unchanged, false is returned and *error (when
// given) names the reason. A counter field that is not a number reads as
// when missing, and *warning (when given) says so; otherwise it is null.
bool SetUpPosition(const char* fen, const char** error = nullptr, const char** warning = nullptr);

// The move number of the root position (record 0); the game moves of
// "position" advance it after each move of Black.
extern int FullMoveNumber;
// The largest move number a FEN sets; larger ones are clamped.
constexpr int MostMoveNumber = 100000;

// Recomputes record 0 from the board and its parsed Turn, Castling and
// EpSquare: keys, material index, piece-square sum, slider attacks.
void ComputeState();

// Writes the current position (board and Current record, its counters
// included) as FEN into out.
// The castling field names the rooks by their files with rookFiles ("HAha",
// for Chess960 interfaces), otherwise as X-FEN: K, Q, k, q for the
// outermost rooks (so standard chess reads "KQkq") and a file letter for
// an inner one.
void PositionToFen(char* out, size_t size, bool rookFiles = false);
