#include "search/strength.h"

#include "board/state.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/frontend.h"
#include "search/root.h"
#include "search/timecontrol.h"

bool LimitStrengthOn = false;
int UciElo = DefaultUciElo;
uint64_t LevelSeed = 0;
bool LevelSearch = false;

namespace {

// The levels at every 150 Elo from MinUciElo to MaxUciElo; a level between
// two of them takes the straight line between their values. Fitted in games
// at 10+0.1 against the same Elo of stockfish's own levels (the table is in
// docs/testing.md): 2200 needs about 700k nodes to score 40 % to 60 % (at
// 450k it scored 39.5 %; 2400 rises with it so that every level still sees
// more than the one below). That brings 2200 close to full strength, and
// full strength in one process is itself far below stockfish's 2600 at this
// clock.
// The higher levels draw among fewer moves, the top ones search one line,
// and their nodes reach past what the clock of a fast game allows: there
// the clock ends the search.
struct Anchor {
  uint64_t nodes;
  int spread, candidates;
};
constexpr Anchor Anchors[] = {
    {600, 64, 4},    {4000, 40, 4},   {8000, 30, 4},   {40000, 20, 4},   {100000, 12, 3},   {150000, 6, 2},
    {1000000, 1, 1}, {2000000, 1, 1}, {3000000, 1, 1}, {10000000, 1, 1}, {100000000, 1, 1},
};
constexpr int AnchorStep = 150;
static_assert(MinUciElo + AnchorStep * (int(sizeof Anchors / sizeof Anchors[0]) - 1) == MaxUciElo);
constexpr int Candidates = 4;  // the most of any level

// Moves and values of the last finished iteration's best lines.
struct Snapshot {
  int count, depth;
  uint64_t key;
  uint32_t moves[Candidates];
  int values[Candidates];
};
Snapshot Last;
LevelParameters Level;
bool Endless;
uint64_t GameSeed;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

LevelParameters ParametersForElo(int elo) {
  if (elo < MinUciElo) elo = MinUciElo;
  if (elo > MaxUciElo) elo = MaxUciElo;
  const int i = (elo - MinUciElo) / AnchorStep, part = (elo - MinUciElo) % AnchorStep;
  const Anchor& a = Anchors[i];
  const Anchor& b = part ? Anchors[i + 1] : a;
  LevelParameters p;
  p.nodes = a.nodes + (b.nodes - a.nodes) * uint64_t(part) / AnchorStep;
  p.spread = a.spread - (a.spread - b.spread) * part / AnchorStep;
  p.candidates = part * 2 < AnchorStep ? a.candidates : b.candidates;
  return p;
}

void NewLevelGame() {
  GameSeed = Mix(uint64_t(platform::NowUs()) ^ (uint64_t(uint32_t(platform::ProcessId())) << 32));
  LevelSearch = false;
  Last.count = 0;
}

void StartLevelSearch(bool playing, bool endless) {
  LevelSearch = playing && LimitStrengthOn;
  if (!LevelSearch) return;
  Level = ParametersForElo(UciElo);
  Endless = endless;
  Last.count = 0;
  if (!Control.nodeLimit || Control.nodeLimit > Level.nodes) Control.nodeLimit = Level.nodes;
  if (Control.lines < Level.candidates) Control.lines = Level.candidates;
}

void EndLevelSearch() {
  if (!BestMovePending) LevelSearch = false;
}

void NoteLevelIteration(int depth) {
  int n = 0;
  for (; n < Level.candidates && n < Control.lines && n < MultiPvCapacity - 1 && MultiPvList[n]; ++n) {
    Last.moves[n] = MultiPvList[n] & 0xFFFF;
    Last.values[n] = int16_t(MultiPvList[n] >> 16);
  }
  if (Control.lines <= 1) {  // the one line of a plain search
    Last.moves[0] = BestRootMove;
    Last.values[0] = RootScore;
    n = 1;
  }
  Last.count = n;
  Last.depth = depth;
  Last.key = PlyStack[0].Key;
}

bool LevelHoldsSearch() {
  if (!LevelSearch) return false;
  // The move is drawn among the lines of a finished iteration: the first
  // one is finished whatever it costs (the clock still applies).
  if (!Last.count) return true;
  if (!Endless || !Control.unlimited || !PollCommands) return false;
  // Nothing more to search, but the client waits for the end of an endless
  // search: the engine waits for the command that ends it.
  while (!Control.stop && Control.unlimited)
    if (!ExecutePendingCommand()) platform::SleepMs(1);
  return false;
}

void ChooseLevelMove() {
  if (!LevelSearch) return;
  LevelSearch = false;
  if (!Last.count || Last.key != PlyStack[0].Key) return;
  const uint64_t random = Mix((LevelSeed ? LevelSeed : GameSeed) ^ Last.key);
  const int i = DrawCandidate(Last.values, Last.count, Level.spread, random);
  BestRootMove = Last.moves[i];
  RootScore = Last.values[i];
  RootDepth = Last.depth;
  RootBound = 0;  // the lines of a finished iteration hold exact values
}

int DrawCandidate(const int* values, int count, int spread, uint64_t random) {
  if (count <= 0) return 0;
  if (spread < 1) spread = 1;
  const int64_t s = spread, scale = int64_t(1) << 20;
  int64_t weights[Candidates], total = 0;
  for (int i = 0; i < count && i < Candidates; ++i) {
    int64_t d = int64_t(values[0]) - values[i];
    if (d < 0) d = 0;
    if (d > 65536) d = 65536;
    const int64_t t = s + d;
    weights[i] = scale * s * s * s / (t * t * t);
    total += weights[i];
  }
  uint64_t r = random % uint64_t(total);
  for (int i = 0; i < count && i < Candidates; ++i) {
    if (r < uint64_t(weights[i])) return i;
    r -= uint64_t(weights[i]);
  }
  return 0;
}
