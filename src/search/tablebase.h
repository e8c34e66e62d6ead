// Endgame tablebases: the engine's side of the Syzygy prober (Fathom, a
// library). This module holds the options, opens the tables named by
// "SyzygyPath" after checking every table file it finds, turns the board
// into the prober's piece sets and its answers into the engine's scores and
// root moves, and counts the probes that found a value (tbhits).
//
// With no tables (the default, and in a build without the library)
// TbCardinality is 0 and nothing here runs: the searches test it first.
#pragma once
#include <cstdint>

#include "board/state.h"

// The options. The path is kept as given, for the children of the pool.
constexpr int TbPathCapacity = 65536;
extern char SyzygyPath[TbPathCapacity];
extern int SyzygyProbeDepth;  // plies, 1..100
extern bool Syzygy50MoveRule;
extern int SyzygyProbeLimit;  // men, 0..7

// Set by the options, applied by TbApply at the next restart of the pool:
// the new path, and that the tables must be opened again.
extern char TbPendingPath[TbPathCapacity];
extern bool TbReopen;

// The largest number of men the search probes: that of the largest table
// found, capped by SyzygyProbeLimit; 0 = no probing.
extern int TbCardinality;

// Table wins lie in a band of their own: above every evaluation, below every
// mate score, less the ply, so that a shorter way into the tables ranks
// higher. Losses mirror them.
constexpr int TbWinValue = 29000;
constexpr int TbBandWidth = 256;
constexpr bool IsTbWinScore(int v) { return v > TbWinValue - TbBandWidth && v <= TbWinValue; }

// Opens the tables of SyzygyPath (empty: none). The master prints what it
// found, or why it found nothing, in one info string line per problem and
// one summary line; a child opens the same tables and prints nothing.
void TbOpen(bool report);

// The master, at the restart an option change asked for: takes the new
// path, opens the tables and reports, and leaves the settings in the shared
// area for the children it starts next.
void TbApply();
// A child at start-up: the master's settings, the same tables, no report.
void TbAdopt();

// Probe hits of every process of the pool since the master's TbResetHits
// at the start of a search.
void TbResetHits();
uint64_t TbTotalHits();

// In-search probe of the position at Current, which the caller has found
// probeable (TbProbeable). Returns false when the tables do not answer;
// else the value for the side to move: 0 for a draw, +-(TbWinValue - ply)
// for a win or loss (a cursed win and a blessed loss are draws while
// Syzygy50MoveRule is on).
bool TbProbeWdl(int& value);

// The in-search probe of a node with the window (alpha, beta): true when
// the tables end the node, with its value, stored in the hash table as the
// bound it is (a win a lower bound, a loss an upper bound, a draw exact).
// A win below the window or a loss above it goes on to be searched: a mate
// may still be found.
bool TbProbeNode(int alpha, int beta, int depth, int& value);

// The position qualifies for an in-search probe: few enough men, no
// castling right, the fifty-move count at 0, depth (half plies) at least
// SyzygyProbeDepth plies.
inline bool TbProbeable(int depth) {
  const PlyState* st = Current;
  return st->FiftyCount == 0 && (st->Castling & 15) == 0 && depth >= 2 * SyzygyProbeDepth &&
         PopCountSoft(Occupancy()) <= TbCardinality;
}

// Root ranking of the n legal root moves: when the root position is in the
// tables, keeps only the moves of the best rank (by DTZ where the DTZ
// tables are there, else by WDL), and of the next ranks in order until at
// least `keep` moves (MultiPV) are kept. Returns the number kept.
int TbRankRootList(uint32_t* moves, int n, int keep);

// The rank group of each move TbRankRootList kept, 0 for the best rank, 1
// for the next, and so on: MultiPV lists a better group before a worse one
// whatever the search's values. TbRootGroups is the number of moves kept,
// 0 when the root was not ranked (the caller clears it).
extern int TbRootGroups;
int TbRootGroup(uint32_t move);

// The "tbprobe" command: the tables' verdict on the position at Current.
void TbProbeCommand();
