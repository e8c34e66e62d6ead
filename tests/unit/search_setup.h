// A clean search state for tests of the move picker and the searches: the
// tables of a new game, an empty 1 MB hash, and no input polling (a test
// process must never read its standard input as UCI commands).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/state.h"
#include "eval/eval.h"
#include "eval/gain.h"
#include "search/hash.h"
#include "search/history.h"
#include "search/timecontrol.h"
#include "test_setup.h"
#include "uci/notation.h"

class SearchState : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineForTests();
    if (!HashTable) {
      ASSERT_TRUE(AllocateHash(true, MasterPid, 65536, false));
    }
    ClearHash();
    AdvanceHashDateForSearch();  // the tables count as used from here on
    ClearHash();
    ResetHistory();
    ResetGainTable();
    std::memset(&PlyStack[1], 0, sizeof(PlyState) * (PlyStackDepth - 1));
    savedInterval = PollInterval;
    PollInterval = ~uint64_t(0);
    NodeCount = 0;
  }
  void TearDown() override { PollInterval = savedInterval; }

  // Sets up fen at the root and evaluates it.
  void Root(const char* fen) {
    const char* error = nullptr;
    ASSERT_TRUE(SetUpPosition(fen, &error)) << fen << ": " << error;
    Evaluate();
  }

  static Move M(const char* text) { return TextToMove(text, int(std::strlen(text))); }
  static std::string Text(uint32_t move) {
    char t[6];
    MoveToText(move, t);
    return t;
  }

 private:
  uint64_t savedInterval = 0;
};
