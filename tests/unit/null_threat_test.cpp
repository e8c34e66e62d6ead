// The threat a failed null move reveals: the man the opponent's best reply
// takes, and nothing when no reply was recorded.
#include <gtest/gtest.h>

#include "search/node.h"
#include "search_setup.h"

namespace {

class NullThreat : public SearchState {};

TEST_F(NullThreat, OnlyACaptureOfOwnManIsAThreat) {
  // White men on a1 (rook) and e4 (pawn); Black's bishop on h8 sees a1 and
  // its knight on d6 sees e4.
  Root("7b/8/3n4/7k/4P3/8/8/R3K3 w - - 0 1");
  const struct {
    const char* reply;  // nullptr: none recorded (move 0)
    Bitboard threat;
  } cases[] = {
      {nullptr, 0},  // move 0 names a1, where a white rook stands: still no threat
      {"h8a1", SquareSet({"a1"})},
      {"d6e4", SquareSet({"e4"})},
      {"d6c4", 0},  // a quiet reply
  };
  for (const auto& c : cases) {
    const uint32_t reply = c.reply ? M(c.reply) : 0;
    EXPECT_EQ(node::NullMoveThreat<0>(reply), c.threat) << (c.reply ? c.reply : "move 0");
  }
}

}  // namespace
