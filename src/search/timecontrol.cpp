#include "search/timecontrol.h"

#include "board/state.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/frontend.h"
#include "search/strength.h"
#include "smp/pool.h"
#include "smp/smp.h"

int64_t StartTime;
int HardLimit, SoftLimit;
bool MoveTimeMode;
int MaxDepth = 128;
uint64_t NodeLimit;
uint64_t PoolNodeLimit = ~uint64_t(0);
int MateLimit;
bool SearchMovesOn;
int SearchMoveCount;
Move SearchMoves[256];
int CpuClock = CpuClockNotStarted, CpuIncrement = CpuClockNotStarted;
uint64_t LastPollNodes;
int64_t LastCurrMovePrint;
uint64_t PollInterval = 16384;
bool PollCommands = true;

namespace {

// Time allocation, in milliseconds.
// Kept back from the clock against lag and the interface's overhead: half
// of it, at most this.
constexpr int ClockReserve = 1000;
// No move takes more than this part (1/n) of what is left.
constexpr int HardLimitDivisor = 3;
// The clock is shared out over at most this many moves, and over this many
// when the interface gives no "movestogo".
constexpr int MovesToGoCap = 29;
// Pondering plans this percentage of the time: the opponent's thinking
// time is partly the engine's.
constexpr int PonderPercent = 120;
// With "movetime" the soft limit lies this many times beyond it, so only
// the hard limit stops the search.
constexpr int MoveTimeSoftFactor = 100;

}  // namespace

int64_t ElapsedMs() { return platform::NowMs() - StartTime; }

void ResetSearchLimits() {
  Unlimited = true;
  SearchMovesOn = false;
  SearchMoveCount = 0;
  HardLimit = SoftLimit = 0;
  MaxDepth = 128;
  NodeLimit = 0;
  PoolNodeLimit = ~uint64_t(0);
  MateLimit = 0;
  PollInterval = 16384;
  CpuClock = CpuIncrement = CpuClockNotStarted;
}

void AllocateTime(const GoClock& c) {
  const int time = c.time - c.overhead;
  int t = time - (time / 2 < ClockReserve ? time / 2 : ClockReserve);
  if (t <= 0) t = 0;
  HardLimit = t / HardLimitDivisor;
  int n = c.movesToGo ? c.movesToGo : MovesToGoCap;
  if (n > MovesToGoCap) n = MovesToGoCap;
  int64_t soft = (int64_t(t) + int64_t(n) * c.increment) / n;
  SoftLimit = int(soft < t ? soft : t);
  if (PonderOn) SoftLimit = int(int64_t(SoftLimit) * PonderPercent / 100);
  if (c.moveTimeGiven) {
    HardLimit = c.moveTime;
    const int64_t soft = int64_t(c.moveTime) * MoveTimeSoftFactor;
    SoftLimit = int(soft > 2000000000 ? 2000000000 : soft);
  }
}

bool CheckTime(int64_t elapsed, bool interior, const IterationState& it) {
  if (Unlimited) return false;
  if (elapsed > HardLimit) return true;
  if (interior) return false;
  if (2 * elapsed > HardLimit && !MoveTimeMode) return true;
  if (it.ScoreDropped) return false;
  const int64_t soft = SoftLimit;
  if (elapsed > soft) return true;
  if (it.BestChanged) return false;
  if (it.FailingLow) return false;
  if (100 * elapsed > StopStablePercent * soft) return true;
  if (!it.Unchallenged) return false;
  if (100 * elapsed > StopUnchallengedPercent * soft) return true;
  if (it.SingularLevel < 1) return false;
  if (100 * elapsed > StopSingularPercent * soft) return true;
  if (it.SingularLevel < 2) return false;
  return 100 * elapsed > StopDoublySingularPercent * soft;
}

void PollInput(bool interior) {
  CloseEndedChildren();
  for (;;) {
    if (StopSearch) break;
    if (PollCommands && ExecutePendingCommand()) continue;
    if (NodeLimit && (Threads > 1 ? SearchedNodes() : NodeCount) >= NodeLimit && !LevelHoldsSearch()) break;
    const int64_t now = platform::NowMs();
    const int64_t elapsed = now - StartTime;
    if (InfoOutput && elapsed > 5000 && now - LastCurrMovePrint > 1000) {
      LastCurrMovePrint = now;
      PrintCurrMove();
    }
    if (!CheckTime(elapsed, interior, Iteration)) return;
    break;
  }
  StopSearch = true;
  throw SearchAbort{};
}
