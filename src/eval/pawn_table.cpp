#include "eval/pawns.h"

PawnEntry PawnTable[PawnTableSize];
PawnEntry* CurrentPawnEntry = PawnTable;
