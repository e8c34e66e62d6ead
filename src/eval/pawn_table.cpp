#include "eval/pawns.h"

// InitTables asks for huge pages behind it: every aligned 2 MB stretch of it
// can get one.
PawnEntry PawnTable[PawnTableSize];
PawnEntry* CurrentPawnEntry = PawnTable;
