/*
 * Defines the process's own gain table and zeroes it whole.
 */
#include "eval/gain.h"

#include <cstring>

int16_t GainTable[16][4096];

void ResetGainTable() { std::memset(GainTable, 0, sizeof GainTable); }
