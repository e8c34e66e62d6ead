#include "eval/pawns.h"

// Aligned to the huge-page size, so that all of it can be backed by huge
// pages (see InitTables).
alignas(1 << 21) PawnEntry PawnTable[PawnTableSize];
PawnEntry* CurrentPawnEntry = PawnTable;
