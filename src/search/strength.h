// Playing levels: "UCI_LimitStrength" and "UCI_Elo".
//
// A level plays like a weaker player rather than a strong one that now and
// then throws a piece away: it looks less far and it is less sure which of
// its good moves is best. Both grow smoothly with the level:
//   - the search is cut at a number of nodes that grows with the Elo, so a
//     low level sees little and moves at once, a high one nearly as far as
//     the clock allows (the clock still applies: a level never thinks
//     longer than full strength would);
//   - the search runs in multi-PV mode over the best few root moves, and
//     the move played is drawn among them, each with a weight that falls
//     with its distance below the best by spread^3 / (spread + distance)^3;
//     the spread shrinks as the Elo rises. A move far below the best (a
//     piece, a mate) all but never comes out at any level. From about 2175
//     up a level searches one line (multi-PV costs more than those levels
//     may lose) and only its nodes hold it back.
// The draw comes from the game's seed (new at every new game) and the root
// position, so one game never plays the same way as the last; the hidden
// option "Level Seed" fixes the seed (the same position and tables then
// give the same move). Everything is integer arithmetic: every build plays
// the same.
//
// A limited search runs in the master alone (no split point is opened:
// the pool stays idle), so the node count, and with it the move, does not
// depend on the number of processes. With "UCI_LimitStrength" off nothing
// here runs: a search reads one flag at "go", one per iteration and one at
// its node limit.
#pragma once
#include <cstdint>

// Settings; a change during a search applies from the next "go".
extern bool LimitStrengthOn;  // "UCI_LimitStrength"
extern int UciElo;            // "UCI_Elo"
constexpr int MinUciElo = 1350, MaxUciElo = 2850, DefaultUciElo = 1350;
extern uint64_t LevelSeed;  // "Level Seed" (hidden): 0 = a new seed every game

// The running search (or the one whose best move is still to be printed)
// plays at a level.
extern bool LevelSearch;

// What a level does.
struct LevelParameters {
  uint64_t nodes;  // the search stops after about this many nodes
  int candidates;  // root moves searched with exact values, among which the move is drawn
  int spread;      // centipawns: the distance below the best at which a move's weight is 1/8
};
LevelParameters ParametersForElo(int elo);

// New game: a new seed, no limited search pending.
void NewLevelGame();

// The start of a search, after its limits are set: a limited search when
// it plays a move ("go"; bench and the EPD run search at full strength) and
// the option is on; it lowers the node limit and raises the lines searched
// (Control). endless: "infinite" or "ponder" (only "stop" or "ponderhit"
// ends it).
void StartLevelSearch(bool playing, bool endless);
// After the root search has returned.
void EndLevelSearch();
// The root search finished an iteration of depth plies.
void NoteLevelIteration(int depth);
// The node limit is reached: an endless limited search waits for "stop" or
// "ponderhit" (executing the commands that come) and returns true; false
// when the search is to end now.
bool LevelHoldsSearch();
// Before the final report: the level's move and its value become the best
// move and the root score.
void ChooseLevelMove();

// Index of the move drawn among count values (best first, sorted), with
// random a uniform 64-bit number.
int DrawCandidate(const int* values, int count, int spread, uint64_t random);
