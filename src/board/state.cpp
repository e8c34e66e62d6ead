#include "board/state.h"

BoardState Board;
PlyState PlyStack[PlyStackDepth];
PlyState* Current = PlyStack;
uint64_t KeyHistory[KeyHistorySize];
int HistoryIndex;
uint64_t NodeCount;
