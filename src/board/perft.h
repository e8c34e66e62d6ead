// Counting the legal move tree (perft): the generators, the legality filter
// and make/unmake together, with every promotion counted.
#pragma once
#include <cstdint>

// Number of legal move sequences of length depth (>= 1) from the position at
// Current; the board and Current are as before afterwards.
uint64_t Perft(int depth);
