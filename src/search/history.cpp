#include "search/history.h"

uint16_t History[16][64];

void ResetHistory() {
  for (auto& row : History)
    for (auto& h : row) h = 1;
}

namespace {

// Valid before the first new-game reset, so that no generator can divide by
// a zero try count.
[[maybe_unused]] const bool HistoryReady = (ResetHistory(), true);

}  // namespace
