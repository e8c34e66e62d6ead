// A search position packed so that another ply, or another search process,
// can take it up: the node's record, the board, the key history up to the
// node and the killers of the plies below it. The root search keeps one of
// the root to come back to after an abort; split points carry one for their
// helpers.
#pragma once
#include <cstdint>

#include "board/state.h"

struct PositionCopy {
  PlyState Ply;
  BoardState Board;
  uint64_t Keys[KeyHistorySize];  // entries 0 .. HistoryIndex
  Move Killers[5][2];             // plies ply + 1 .. ply + 5
  int32_t HistoryIndex;
  int32_t HashDate;
  // The record's picker pointers as positions in its move list (-1: none),
  // so the copy does not depend on where the record lived.
  int32_t QuietStartAt, CursorAt;
};

// Stores Current's position.
void SavePosition(PositionCopy& copy);
// Current = PlyStack[ply] holding the copy's position, with its board, key
// history and killers, and the copy's HashDate: a helper dates what it
// stores and probes as its master does, down as well as up (a new game or
// "Clear Hash" sets the master's date back to 1, the wrap to 2).
void RestorePosition(const PositionCopy& copy, int ply);
