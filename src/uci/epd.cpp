// "epd <ms>": searches every position of op.epd for that long and prints
// the depth reached and running averages.
#include "board/position.h"
#include "platform/platform.h"
#include "search/root.h"
#include "search/timecontrol.h"
#include "smp/smp.h"
#include "uci/engine.h"

namespace {
constexpr int MaxEpdPositions = 4000;

// The searches print nothing during the run; the switch comes back however
// the run ends, so the next "go" answers as usual.
struct QuietRun {
  bool saved = InfoOutput;
  QuietRun() { InfoOutput = false; }
  ~QuietRun() { InfoOutput = saved; }
};
}  // namespace

void EpdCommand(const char* line) {
  Words w{line};
  w.Next();  // "epd"
  const int n = int(NextLeadingNumber(w, INT32_MIN, INT32_MAX));
  platform::TextFile file("op.epd");
  if (!file.IsOpen()) {
    platform::WriteLine("File not found");
    return;
  }
  QuietRun quiet;
  int positions = 0;
  int64_t depthSum = 0, totalTime = 1;
  uint64_t nodeSum = 0;
  static char text[65536];
  bool lines = false;
  SearchLimits limits;
  limits.kind = SearchKind::Epd;
  limits.moveTime = n;
  limits.moveTimeGiven = limits.timed = true;
  while (positions < MaxEpdPositions && file.ReadLine(text, sizeof text)) {
    lines = true;
    if (!SetUpPosition(text)) continue;  // unreadable lines are skipped
    PositionValid = true;
    ++positions;
    RootSearch(limits);
    // A search that finished all its iterations in the time (a mate, few
    // men) measures nothing: no line.
    if (!Control.stop) continue;
    const int depth = IterationDepth / 2;
    depthSum += depth;
    nodeSum += SearchedNodes();
    totalTime += ElapsedMs();
    platform::Print("Position %d: %d [%lf, %d]\n", positions, depth, double(depthSum) / positions,
                    int(int64_t(nodeSum) * 1000 / totalTime));
  }
  if (!lines) platform::WriteLine("Empty file");
}
