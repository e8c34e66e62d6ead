// The one board of the process, the stack of per-ply records that carries
// everything incremental, the list of game and search keys used for
// repetition detection, and the node counter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/types.h"

// Piece sets by code; entries 0 and 1 hold all white and all black men.
struct BoardState {
  Bitboard PieceBoards[16];
  uint8_t Squares[64];
};
static_assert(sizeof(BoardState) == 192);

constexpr int MoveListCapacity = 230;
constexpr int PlyStackDepth = 128;
constexpr int KeyHistorySize = 2048;
constexpr uint32_t MaterialOverflow = 0x40000000u;
// The largest fifty-move clock a root record holds: any clock from 114 on is
// alike for every rule (and the evaluation), and this one cannot wrap in
// the deepest record of a search.
constexpr int FiftyCountCeiling = 255 - (PlyStackDepth - 1);

// Whether the material index can hold these piece sets: at most 2 knights,
// 1 bishop per square colour, 2 rooks and 2 queens of each colour. Beyond
// that the record's Material carries MaterialOverflow.
inline bool CountsFit(const Bitboard* p) {
  for (int c = 0; c < 2; ++c) {
    if (MoreThanTwo(p[WhiteKnight + c]) || MoreThanOne(p[WhiteLightBishop + c]) ||
        MoreThanOne(p[WhiteDarkBishop + c]) || MoreThanTwo(p[WhiteRook + c]) || MoreThanTwo(p[WhiteQueen + c]))
      return false;
  }
  return true;
}

// Castling rights.
enum : int { WhiteKingSide = 1, BlackKingSide = 2, WhiteQueenSide = 4, BlackQueenSide = 8 };

// One record per ply of the current line; record 0 is the root. Fields that
// the evaluation and the move picker own are written by them; set-up and
// make/unmake write the rest.
struct PlyState {
  Bitboard SliderAttacks[64];  // valid only on squares holding a slider
  uint64_t Key;
  uint64_t PawnKey;  // pawns, kings and castling rights
  uint64_t EvalKey;  // Key of the last evaluation of this record
  Bitboard AttackedBy[2];
  Bitboard PawnAttacks[2];
  Bitboard PassedPawns;
  Bitboard KingBlockers[2];  // [0]: around the black king, [1]: around the white king
  Bitboard Threats;
  Bitboard CaptureTargets;
  uint8_t Turn;
  uint8_t Captured;    // 0 also for en passant
  uint16_t Castling;   // rights in bits 0-3, rook files above (board/castling.h)
  uint8_t FiftyCount;  // plies since the last capture or pawn move: the fifty-move rule's clock
  uint8_t EpSquare;    // 0 = none
  uint8_t PickerFlags;
  uint8_t MovedPiece;
  uint8_t Stage;
  uint8_t KingAttackCounts[2];
  // Plies since the last move that no later position can undo (a capture,
  // a pawn move, castling) or since the set-up: how far back a repetition
  // can lie in KeyHistory.
  uint8_t ReversiblePlies;
  int16_t StaticScore;
  Move LastMove;
  Move Killers[2];
  uint32_t BestMove;
  uint32_t Material;  // material index, bit 30 = overflow
  int32_t PstSum;     // packed (mg, eg), White's view
  int32_t GainMargin;
  int32_t* QuietStart;
  int32_t* Cursor;
  int32_t Moves[MoveListCapacity];
};

extern BoardState Board;
extern PlyState PlyStack[PlyStackDepth];
extern PlyState* Current;
extern uint64_t KeyHistory[KeyHistorySize];
extern int HistoryIndex;
extern uint64_t NodeCount;

// The deepest record written since ClearPlies last zeroed the records above
// the root: everything beyond it is still zero. Whatever writes a record
// above Current (a make, a null move, a position restore) raises it.
extern PlyState* DeepestWritten;
inline void MarkWritten(PlyState* record) {
  if (record > DeepestWritten) DeepestWritten = record;
}
// Zeroes records 1 to PlyStackDepth - 1, touching only those written since
// the last clear.
void ClearPlies();

inline int CurrentPly() { return int(Current - PlyStack); }
inline Bitboard Occupancy() { return Board.PieceBoards[0] | Board.PieceBoards[1]; }
