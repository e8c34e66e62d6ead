#include "search/timecontrol.h"

#include "board/state.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/frontend.h"
#include "search/strength.h"
#include "smp/pool.h"
#include "smp/smp.h"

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

int ClampMs(int64_t v) { return v > 2000000000 ? 2000000000 : v < -2000000000 ? -2000000000 : int(v); }

}  // namespace

int64_t ElapsedMs() { return platform::NowMs() - Control.startTime; }

void ResetCpuClock() { CpuClock = CpuIncrement = CpuClockNotStarted; }

void SetLimits(const SearchLimits& l) {
  const bool go = l.kind == SearchKind::Go;
  Control.kind = l.kind;
  Control.unlimited = !l.timed || l.ponder;
  Control.moveTimeMode = l.moveTimeGiven;
  Control.maxDepth = l.depth ? 2 * l.depth + 2 : DepthCeiling;
  Control.nodeLimit = l.nodes;
  Control.mateLimit = l.infinite || l.ponder ? 0 : l.mate;
  Control.searchMoveCount = l.searchMoveCount;
  for (int i = 0; i < 256; ++i) Control.searchMoves[i] = i < l.searchMoveCount ? l.searchMoves[i] : 0;
  Control.lines = go ? MultiPv : 1;
  const int us = Current->Turn;
  int64_t time = l.time[us], increment = l.increment[us];
  if (go) {
    if (CpuClock == CpuClockNotStarted) {
      CpuClock = ClampMs(time / 10);
      CpuIncrement = ClampMs(increment / 10);
    }
    if (CpuTimeOn) time = CpuClock, increment = CpuIncrement;
  }
  const int64_t movesToGo = l.movesToGo ? (l.movesToGo - 1 > 1 ? l.movesToGo - 1 : 1) : 0;
  AllocateTime({ClampMs(time), ClampMs(increment), ClampMs(movesToGo), ClampMs(l.moveTime), l.moveTimeGiven,
                go ? MoveOverhead : 0});
  StartLevelSearch(go, l.infinite || l.ponder);
  Control.alone = l.kind == SearchKind::Bench || LevelSearch;
  const uint64_t nodes = Control.nodeLimit;
  // A node limit checks often enough to stop near the limit.
  PollInterval = nodes && nodes / 4 < 16384 ? (nodes / 4 ? nodes / 4 : 1) : 16384;
  // Helpers add nodes while the master waits for them or searches little
  // itself: a pool counts everybody's. A level searches alone.
  Control.poolNodeLimit = nodes && Threads > 1 && !Control.alone ? nodes : ~uint64_t(0);
  Control.startTime = platform::NowMs();
  LastCurrMovePrint = Control.startTime;
}

void AllocateTime(const GoClock& c) {
  const int time = c.time - c.overhead;
  int t = time - (time / 2 < ClockReserve ? time / 2 : ClockReserve);
  if (t <= 0) t = 0;
  Control.hardLimit = t / HardLimitDivisor;
  int n = c.movesToGo ? c.movesToGo : MovesToGoCap;
  if (n > MovesToGoCap) n = MovesToGoCap;
  int64_t soft = (int64_t(t) + int64_t(n) * c.increment) / n;
  Control.softLimit = int(soft < t ? soft : t);
  if (PonderOn) Control.softLimit = int(int64_t(Control.softLimit) * PonderPercent / 100);
  if (c.moveTimeGiven) {
    Control.hardLimit = c.moveTime;
    Control.softLimit = ClampMs(int64_t(c.moveTime) * MoveTimeSoftFactor);
  }
}

bool CheckTime(int64_t elapsed, bool interior, const IterationState& it) {
  if (Control.unlimited) return false;
  if (elapsed > Control.hardLimit) return true;
  if (interior) return false;
  if (2 * elapsed > Control.hardLimit && !Control.moveTimeMode) return true;
  if (it.ScoreDropped) return false;
  const int64_t soft = Control.softLimit;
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
    if (Control.stop) break;
    if (PollCommands && ExecutePendingCommand()) continue;
    if (Control.nodeLimit && (Threads > 1 ? SearchedNodes() : NodeCount) >= Control.nodeLimit && !LevelHoldsSearch())
      break;
    const int64_t now = platform::NowMs();
    const int64_t elapsed = now - Control.startTime;
    if (InfoOutput && elapsed > 5000 && now - LastCurrMovePrint > 1000) {
      LastCurrMovePrint = now;
      PrintCurrMove();
    }
    if (!CheckTime(elapsed, interior, Iteration)) return;
    break;
  }
  Control.stop = true;
  throw SearchAbort{};
}
