// The multi-process search inside one test process: the split-point lock
// between processes (forked ones), the owner's two passes over a split
// point, the helper's join and report, the refutation scan, and the
// default number of search processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/makemove.h"
#include "search_setup.h"
#include "smp/optex.h"
#include "smp/pool.h"
#include "smp/smp.h"
#include "smp/split.h"

namespace {

TEST(PoolRulesTest, DefaultThreads) {
  struct Case {
    int processors;
    bool smt;
    int threads;
  };
  const Case cases[] = {
      {8, false, 8},  {8, true, 4},  {5, false, 5}, {15, false, 15}, {24, false, 16},
      {24, true, 12}, {2, false, 2}, {1, false, 1}, {1, true, 1},    {3, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DefaultThreads(c.processors, c.smt), c.threads) << c.processors << " processors, smt " << c.smt;
}

// A pool of one: the master's shared area and locks, reset for each test,
// and one search process (so no other test ever opens a split point).
class SmpTest : public SearchState {
 protected:
  void SetUp() override {
    SearchState::SetUp();
    if (!Shared) PreparePool();
    ASSERT_NE(Shared, nullptr);
    Threads = 1;
    RestartPool();
  }
  void TearDown() override {
    BeMaster();
    RestartPool();
    Threads = 1;
    SearchState::TearDown();
  }

  static void BeMaster() {
    IsChild = false;
    ProcessIndex = 0;
    OwnSlot = &Shared->Slots[0];
  }
  static void BeChild(int index) {
    IsChild = true;
    ProcessIndex = index;
    OwnSlot = &Shared->Slots[index];
  }

  // A node at ply 1, White to move: knights and pawns, the black knight on
  // d5 left hanging to Ne3.
  void NodeAtPlyOne() {
    Root("4k3/pp6/8/3n4/8/4N3/PP6/4K3 b - - 0 1");
    MakeMove<1>(M("e8f8"));
    Evaluate();
    ASSERT_EQ(CurrentPly(), 1);
  }

  static SplitMove& Entry(int ply, int i) { return OwnSlot->Splits[ply].Entries[i]; }
};

// Forks a process that runs `body` as process `index` and exits.
template <typename Body> pid_t Fork(int index, Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    IsChild = true;
    ProcessIndex = index;
    OwnSlot = &Shared->Slots[index];
    RecordLockHandles();
    body();
    _exit(0);
  }
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SmpTest, LockWaitsOnlyWhenHeldAndHandsOverOnePermit) {
  SplitPoint& sp = Shared->Slots[0].Splits[5];
  PoolCounters& own = Shared->Counters[0];
  const uint64_t waits = own.LockWaits, otherWaits = Shared->Counters[2].LockWaits;
  Lock(sp);
  EXPECT_EQ(own.LockWaits, waits) << "a free lock is taken without waiting";
  EXPECT_EQ(sp.LockCount, 1);
  EXPECT_EQ(sp.LockHolder, 1);
  // A second process queues behind the holder and gets in at its Unlock.
  int32_t* entered = &Shared->Slots[0].Splits[6].Alpha;
  *entered = 0;
  const pid_t pid = Fork(2, [&] {
    Lock(sp);
    __atomic_store_n(entered, 1, __ATOMIC_SEQ_CST);
    Unlock(sp);
  });
  for (int i = 0; i < 200 && __atomic_load_n(&sp.LockCount, __ATOMIC_SEQ_CST) < 2; ++i) platform::SleepMs(1);
  platform::SleepMs(20);
  EXPECT_EQ(__atomic_load_n(entered, __ATOMIC_SEQ_CST), 0) << "got in while the lock was held";
  EXPECT_EQ(sp.LockCount, 2);
  Unlock(sp);
  EXPECT_EQ(ExitStatus(pid), 0);
  EXPECT_EQ(*entered, 1);
  EXPECT_EQ(sp.LockCount, 0);
  EXPECT_EQ(sp.LockHandles[0]->permits, 0u) << "a free lock has no pending permit";
  EXPECT_EQ(Shared->Counters[2].LockWaits, otherWaits + 1);
}

TEST_F(SmpTest, MasterTakesOverALockWhoseHolderHasEnded) {
  SplitPoint& sp = Shared->Slots[0].Splits[7];
  const pid_t pid = Fork(3, [&] { Lock(sp); });  // ends holding it
  RecordChild(3, int(pid));
  for (int i = 0; i < 2000 && __atomic_load_n(&sp.LockHolder, __ATOMIC_SEQ_CST) != 4; ++i) platform::SleepMs(1);
  ASSERT_EQ(sp.LockHolder, 4);
  const int64_t start = platform::NowMs();
  Lock(sp);
  const int64_t waited = platform::NowMs() - start;
  EXPECT_EQ(sp.LockHolder, 1);
  EXPECT_LT(waited, 2000);
  EXPECT_TRUE(ChildGone(3));
  Unlock(sp);
  // The dead holder was counted out: the lock is free again, with no spare
  // permit that would let two processes in at a later contended Lock.
  EXPECT_EQ(sp.LockCount, 0);
  EXPECT_EQ(sp.LockHolder, 0);
  Lock(sp);
  Unlock(sp);
  EXPECT_EQ(sp.LockCount, 0);
  std::printf("[ measure  ] took over from an ended holder after %lld ms\n", (long long)waited);
}

// A lock counted as held while no ended process is named holder belongs to
// a live process (one between counting itself in and naming itself, in a
// lock that does those in two steps), so it is never taken over, however
// long the master waits and whichever child has ended.
TEST_F(SmpTest, MasterNeverTakesOverALockWithoutAnEndedHolder) {
  SplitPoint& sp = Shared->Slots[0].Splits[8];
  const pid_t ended = Fork(4, [] {});
  ASSERT_EQ(ExitStatus(ended), 0);
  RecordChild(4, int(ended));
  sp.LockCount = 1;  // held by a process that has not named itself
  sp.LockHolder = 0;
  int32_t* released = &Shared->Slots[0].Splits[9].Alpha;
  *released = 0;
  // The live holder lets go after 400 ms, well past the master's patience
  // with a holder it cannot name.
  const pid_t holder = Fork(2, [&] {
    platform::SleepMs(400);
    __atomic_store_n(released, 1, __ATOMIC_SEQ_CST);
    Unlock(sp);
  });
  Lock(sp);
  EXPECT_EQ(__atomic_load_n(released, __ATOMIC_SEQ_CST), 1) << "the master got in while a live process held the lock";
  EXPECT_EQ(sp.LockHolder, 1);
  Unlock(sp);
  EXPECT_EQ(ExitStatus(holder), 0);
  EXPECT_EQ(sp.LockCount, 0);
  EXPECT_TRUE(ChildGone(4));
}

// The owner's passes: its own searches, entries that helpers hold or have
// finished, and what it tells them.
TEST_F(SmpTest, OwnerTakesAHelpersFailHighAndSearchesWhatHelpersLeft) {
  NodeAtPlyOne();
  const uint32_t moves[] = {M("e1d1"), M("a2a3"), M("e3d5")};
  struct Case {
    const char* name;
    int beta;
    bool cut;
  };
  const Case cases[] = {
      {"helper's fail-high ends the node", 500, true},
      {"no fail-high: the owner searches the held entry itself", 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OpenSplitPoint(false, c.beta - 1, c.beta, 12, 0));
    for (uint32_t m : moves) AppendSplitMove(m, 4, 4, 0);
    SplitPoint& sp = OwnSlot->Splits[1];
    Entry(1, 1).Status = MoveTaken;  // process 2 is still on it
    Entry(1, 1).Taker = 2;
    Entry(1, 2).Status = MoveTaken | MoveDone;  // process 3 refuted the node
    Entry(1, 2).Taker = 3;
    Entry(1, 2).Result = c.beta + 50;
    if (!c.cut) Entry(1, 2).Result = 0;
    Shared->Slots[2].Signals = 0;
    int alpha = c.beta - 1, value = 0;
    uint32_t move = 0;
    const bool cut = SearchSplitPoint<0>(alpha, move, value);
    EXPECT_EQ(cut, c.cut);
    if (c.cut) {
      EXPECT_EQ(move, moves[2]);
      EXPECT_EQ(value, c.beta + 50);
      EXPECT_FALSE(Entry(1, 1).Status & MoveDone) << "the held entry is left to its helper";
    } else {
      EXPECT_TRUE(Entry(1, 1).Status & MoveDone);
      EXPECT_EQ(Entry(1, 1).Taker, 0) << "searched by the owner in the second pass";
      EXPECT_TRUE(Entry(1, 1).Status & MoveStopped) << "after the helper was told to stop";
    }
    EXPECT_TRUE(Entry(1, 0).Status & MoveDone);
    EXPECT_TRUE(Shared->Slots[2].Signals & SignalStop) << "the helper still on an entry is told to stop";
    EXPECT_FALSE(Shared->Slots[3].Signals & SignalStop) << "a helper that has finished is left alone";
    EXPECT_EQ(sp.Active, 0);
    EXPECT_EQ(sp.Finished, 1);
    EXPECT_EQ(sp.LockCount, 0);
    EXPECT_EQ(CurrentPly(), 1);
  }
}

// The owner's second pass stops one helper at a time, the one that took its
// move last, and keeps the result of a helper that finishes meanwhile.
// Process 2 is on entry 1 and process 3 on entry 2; a forked process 2
// finishes its move as soon as process 3 is told to stop, while the owner
// searches entry 2 again (a capture searched deep: tens of milliseconds,
// time slices enough for the helper to look even on one processor).
TEST_F(SmpTest, SecondPassStopsOneHelperAtATimeAndKeepsWhatOthersFinish) {
  NodeAtPlyOne();
  enum { Finished, BothStopped, OwnerWasFaster, NoStop };
  int status = OwnerWasFaster;
  // The owner could finish before a descheduled helper looks; then the
  // helper sees both stops and entry 2 done, and the attempt is repeated.
  for (int attempt = 0; attempt < 20 && status == OwnerWasFaster; ++attempt) {
    ClearHash();
    ASSERT_TRUE(OpenSplitPoint(true, -100, 30000, 12, 0));
    AppendSplitMove(M("e1d1"), 4, 4, 0);
    AppendSplitMove(M("a2a3"), 4, 4, 0);
    AppendSplitMove(M("e3d5"), 26, 26, 0);
    AppendSplitMove(M("e1f1"), 4, 4, 0);
    SplitPoint& sp = OwnSlot->Splits[1];
    for (int i : {1, 2}) {
      Entry(1, i).Status = MoveTaken;
      Entry(1, i).Taker = uint8_t(i + 1);
      Shared->Slots[i + 1].Signals = 0;
    }
    Shared->Slots[2].Busy = 0;
    const pid_t helper = Fork(2, [&sp] {
      __atomic_store_n(&Shared->Slots[2].Busy, 1, __ATOMIC_SEQ_CST);
      const int64_t deadline = platform::NowMs() + 10000;
      while (!(__atomic_load_n(&Shared->Slots[3].Signals, __ATOMIC_SEQ_CST) & SignalStop))
        if (platform::NowMs() > deadline) _exit(NoStop);
      if (__atomic_load_n(&Shared->Slots[2].Signals, __ATOMIC_SEQ_CST) & SignalStop)
        _exit(__atomic_load_n(&sp.Entries[2].Status, __ATOMIC_SEQ_CST) & MoveDone ? OwnerWasFaster : BothStopped);
      Lock(sp);
      SplitMove& e = sp.Entries[1];
      if (!(e.Status & (MoveStopped | MoveDone))) e.Result = 7, e.Status |= MoveDone;
      Unlock(sp);
      _exit(Finished);
    });
    while (!__atomic_load_n(&Shared->Slots[2].Busy, __ATOMIC_SEQ_CST)) platform::SpinPause();
    int alpha = -100, value = 0;
    uint32_t move = 0;
    const int64_t start = platform::NowUs();
    EXPECT_FALSE(SearchSplitPoint<0>(alpha, move, value));
    std::printf("[ measure  ] the owner's pass took %lld us\n", (long long)(platform::NowUs() - start));
    status = ExitStatus(helper);
    Shared->Slots[2].Busy = 0;
    EXPECT_EQ(sp.LockCount, 0);
  }
  ASSERT_NE(status, BothStopped) << "both helpers were stopped at once";
  ASSERT_EQ(status, Finished);
  EXPECT_EQ(Entry(1, 1).Taker, 2) << "the helper that finished keeps its move";
  EXPECT_EQ(Entry(1, 1).Result, 7);
  EXPECT_FALSE(Entry(1, 1).Status & MoveStopped);
  EXPECT_EQ(Entry(1, 2).Taker, 0) << "the last taken move is searched again by the owner";
  EXPECT_TRUE(Entry(1, 2).Status & MoveStopped);
  EXPECT_TRUE(Entry(1, 2).Status & MoveDone);
  EXPECT_FALSE(Shared->Slots[2].Signals & SignalStop);
}

// A PV split point: a value a helper proved above the owner's alpha is the
// node's value, with the helper's move as its best, whether it arrived
// before the owner's own searches or after the last of them.
TEST_F(SmpTest, PvSplitPointKeepsTheValueAHelperProved) {
  NodeAtPlyOne();
  const uint32_t moves[] = {M("e1d1"), M("e3d5"), M("a2a3")};
  ASSERT_TRUE(OpenSplitPoint(true, 10, 9000, 12, 0));
  for (uint32_t m : moves) AppendSplitMove(m, 4, 4, 0);
  SplitPoint& sp = OwnSlot->Splits[1];
  // Process 2 searched e3d5: far above anything the owner's quiet moves
  // reach, below beta.
  Entry(1, 1).Status = MoveTaken | MoveDone;
  Entry(1, 1).Taker = 2;
  Entry(1, 1).Result = 5000;
  sp.Alpha = 5000;
  sp.HelperMove = int32_t(moves[1]);
  Current->BestMove = 0;
  int alpha = 10, value = 0;
  uint32_t move = 0;
  EXPECT_FALSE(SearchSplitPoint<0>(alpha, move, value));
  EXPECT_EQ(alpha, 5000) << "the node's value is the helper's";
  EXPECT_EQ(Current->BestMove, moves[1]) << "and so is its best move";
  EXPECT_TRUE(Entry(1, 0).Status & MoveDone);
  EXPECT_TRUE(Entry(1, 2).Status & MoveDone);
  EXPECT_EQ(sp.LockCount, 0);
}

// A search ended inside an open PV split point still knows what a helper or
// the owner proved there: the move that last raised its alpha, with the
// value. The root plays it.
TEST_F(SmpTest, OpenPvSplitPointTellsWhatRaisedItsAlpha) {
  struct Case {
    const char* name;
    bool raised, finished;
    bool gained;
  };
  const Case cases[] = {
      {"raised, open", true, false, true},
      {"not raised", false, false, false},
      {"raised, but the node is done with it", true, true, false},
  };
  NodeAtPlyOne();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OpenSplitPoint(true, 10, 9000, 12, 0));
    for (const char* m : {"e1d1", "e3d5", "a2a3"}) AppendSplitMove(M(m), 4, 4, 0);
    SplitPoint& sp = OwnSlot->Splits[1];
    sp.Active = 1;
    if (c.raised) sp.Alpha = 5000, sp.HelperMove = int32_t(M("e3d5"));
    sp.Finished = c.finished;
    uint32_t move = 0;
    int value = 0, depth = 0;
    EXPECT_EQ(SplitPointGain(1, move, value, depth), c.gained);
    if (c.gained) {
      EXPECT_EQ(move, M("e3d5"));
      EXPECT_EQ(value, 5000);
    }
    EXPECT_EQ(sp.LockCount, 0);
    sp.Active = 0;
  }
  // The owner's own raise counts the same: after the owner's e3d5 the
  // split point names it.
  ASSERT_TRUE(OpenSplitPoint(true, 10, 9000, 4, 0));
  for (const char* m : {"e3d5", "e1d1"}) AppendSplitMove(M(m), 2, 2, 0);
  int alpha = 10, value = 0;
  uint32_t move = 0;
  EXPECT_FALSE(SearchSplitPoint<0>(alpha, move, value));
  EXPECT_GT(alpha, 200) << "the knight is won";
  EXPECT_EQ(OwnSlot->Splits[1].HelperMove, int32_t(M("e3d5")));
  EXPECT_EQ(OwnSlot->Splits[1].Alpha, alpha);
}

// Work is published only where a helper can take some: a split point whose
// only entries are the owner's first and the last is none, and so is one at
// a ply helpers never join. Split points of children are joined like the
// master's.
TEST_F(SmpTest, OnlyJoinableSplitPointsArePublished) {
  struct Case {
    const char* name;
    int process;
    int moves;
    int ply;
    bool published;
  };
  const Case cases[] = {
      {"the master's, three entries", 0, 3, 1, true}, {"the master's, two entries", 0, 2, 1, false},
      {"a child's, three entries", 1, 3, 1, true},    {"a child's, two entries", 1, 2, 1, false},
      {"the master's at ply 99", 0, 3, 99, true},     {"the master's at ply 100", 0, 3, 100, false},
      {"a child's at ply 110", 1, 3, 110, false},
  };
  const char* moves[] = {"e1d1", "a2a3", "b2b3"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeAtPlyOne();
    // The same node, deeper down: its moves are searched to depth 0.
    PlyStack[c.ply] = PlyStack[1];
    Current = PlyStack + c.ply;
    if (c.process) BeChild(c.process);
    RecordLockHandles();
    ASSERT_TRUE(OpenSplitPoint(false, -1, 0, 12, 0));
    for (int i = 0; i < c.moves; ++i) AppendSplitMove(M(moves[i]), 0, 0, 0);
    const uint32_t seq = MasterSlot->WorkSeq;
    int alpha = -1, value = 0;
    uint32_t move = 0;
    SearchSplitPoint<0>(alpha, move, value);
    EXPECT_EQ(MasterSlot->WorkSeq != seq, c.published);
    EXPECT_EQ(OwnSlot->Joinable[0] | OwnSlot->Joinable[1], 0u) << "closed, no longer open to helpers";
    BeMaster();
  }
}

// A helper searches the entry after the owner's and reports it: a fail-high
// marks the split point refuted and signals the owner, a value that only
// raises a PV split point's alpha does neither.
TEST_F(SmpTest, HelperReportsFailHighsAsRefutationsAndAlphaRaisesAsNone) {
  struct Case {
    const char* move;
    bool refutes;
  };
  for (const Case& c : {Case{"e3d5", true}, Case{"e1d2", false}}) {
    SCOPED_TRACE(c.move);
    NodeAtPlyOne();
    ASSERT_TRUE(OpenSplitPoint(true, -100, 100, 12, 0));
    for (const char* m : {"a2a3", c.move, "b2b3"}) AppendSplitMove(M(m), 4, 4, 0);
    SplitPoint& sp = OwnSlot->Splits[1];
    sp.Active = 1;  // the owner is at entry 0
    MasterSlot->Joinable[0] = uint64_t(1) << 1;
    MasterSlot->Busy = 1;
    MasterSlot->Signals = 0;
    Current = PlyStack;
    const int date = HashDate;
    HashDate = date + 7;  // the helper's date of the last game
    BeChild(1);
    HelperRound();
    BeMaster();
    EXPECT_EQ(HashDate, date) << "the helper searched at another date than its master";
    MasterSlot->Busy = 0;
    const SplitMove& e = Entry(1, 1);
    ASSERT_TRUE(e.Status & MoveDone) << "the helper did not take the entry after the owner's";
    EXPECT_EQ(e.Taker, 1);
    EXPECT_FALSE(Entry(1, 2).Status & MoveTaken) << "the last entry is the owner's";
    EXPECT_EQ(sp.HelperMask, 2);
    EXPECT_EQ(sp.HelperMove, int32_t(M(c.move)));
    EXPECT_EQ(sp.Alpha, e.Result);
    EXPECT_EQ(e.Result >= 100, c.refutes) << "value " << e.Result;
    EXPECT_GT(e.Result, -100);
    EXPECT_EQ(sp.Refuted, c.refutes);
    EXPECT_EQ((MasterSlot->Signals & SignalRefuted) != 0, c.refutes);
    EXPECT_EQ(Shared->Slots[1].Busy, 0);
    sp.Active = 0;
    MasterSlot->Joinable[0] = 0;
  }
}

// The owner, told that a helper refuted one of its split points, resumes at
// the refuted one nearest the root; a PV split point whose alpha a helper
// merely raised is not refuted.
TEST_F(SmpTest, RefutationScanResumesOnlyAtRefutedSplitPoints) {
  struct Split {
    int ply;
    bool refuted, finished;
  };
  struct Case {
    const char* name;
    std::vector<Split> splits;
    int resumeAt;  // -1: no resume
  };
  const Case cases[] = {
      {"PV alpha raise nearer the root than a refuted scout node", {{1, false, false}, {3, true, false}}, 3},
      {"only an alpha raise", {{2, false, false}}, -1},
      {"two refuted: the one nearer the root", {{2, true, false}, {4, true, false}}, 2},
      {"refuted but already finished", {{2, true, true}}, -1},
      {"refuted below the current ply", {{6, true, false}}, -1},
      {"the root's split point, refuted", {{0, true, false}}, 0},
  };
  Root(StartFen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Split& s : c.splits) {
      SplitPoint& sp = OwnSlot->Splits[s.ply];
      sp.Active = 1;
      sp.PvNode = !s.refuted;
      sp.HelperMove = int32_t(M("e2e4"));  // set by every helper that raised Alpha
      sp.Refuted = s.refuted;
      sp.Finished = s.finished;
    }
    Current = PlyStack + 5;
    OwnSlot->Signals = SignalRefuted;
    int resumed = -1;
    try {
      HandleSignals();
    } catch (const SplitRefuted& r) {
      resumed = r.ply;
    }
    EXPECT_EQ(resumed, c.resumeAt);
    EXPECT_EQ(OwnSlot->Signals, 0) << "the signal is consumed";
    for (const Split& s : c.splits) OwnSlot->Splits[s.ply] = SplitPoint{};
    RecordLockHandles();
  }
  Current = PlyStack;
}

// A stop concerns a join: one that finds no join of this process stopped is
// only cleared, inside a search or not.
TEST_F(SmpTest, StopSignalWithoutAStoppedJoinIsOnlyCleared) {
  BeChild(1);
  OwnSlot->Signals = SignalStop;
  EXPECT_NO_THROW(HandleSignals());
  EXPECT_EQ(OwnSlot->Signals, 0);
  OwnSlot->Signals = SignalStop;
  EXPECT_NO_THROW(HelperRound());
  EXPECT_EQ(OwnSlot->Signals, 0);
  BeMaster();
}

// The owner closes its split point while a helper searches a long move of
// it: the helper abandons the search at once and reports nothing.
TEST_F(SmpTest, ClosedSplitPointStopsItsHelper) {
  NodeAtPlyOne();
  ASSERT_TRUE(OpenSplitPoint(true, -100, 100, 60, 0));
  AppendSplitMove(M("a2a3"), 4, 4, 0);
  AppendSplitMove(M("e3d5"), 58, 58, 0);  // far deeper than the test waits
  AppendSplitMove(M("b2b3"), 4, 4, 0);
  SplitPoint& sp = OwnSlot->Splits[1];
  sp.Active = 1;
  MasterSlot->Joinable[0] = uint64_t(1) << 1;
  MasterSlot->Busy = 1;
  const uint64_t stopped = Shared->Counters[1].Stopped;
  const pid_t owner = Fork(0, [] {
    platform::SleepMs(200);
    ReleaseSplitPoints(1);
  });
  Current = PlyStack;
  BeChild(1);
  const int64_t start = platform::NowMs();
  HelperRound();
  const int64_t took = platform::NowMs() - start;
  BeMaster();
  MasterSlot->Busy = 0;
  EXPECT_EQ(ExitStatus(owner), 0);
  EXPECT_EQ(Shared->Counters[1].Stopped, stopped + 1);
  EXPECT_EQ(Entry(1, 1).Taker, 1);
  EXPECT_TRUE(Entry(1, 1).Status & MoveStopped);
  EXPECT_FALSE(Entry(1, 1).Status & MoveDone) << "a stopped search reports nothing";
  EXPECT_EQ(Shared->Slots[1].Busy, 0);
  EXPECT_LT(took, 5000);
  std::printf("[ measure  ] the helper left %lld ms after it joined (stopped after 200)\n", (long long)took);
  MasterSlot->Joinable[0] = 0;
}

// A child that ended with split points open: the master closes them at its
// next look at the pool (the search's periodic poll), tells their helpers to
// stop, and takes over a lock the child died holding, so that nobody joins
// them any longer.
TEST_F(SmpTest, SplitPointsOfAnEndedChildAreClosed) {
  struct Case {
    const char* name;
    bool diesHoldingLock;  // a scout node keeps its lock while it appends
  };
  const bool polled = PollCommands;
  PollCommands = false;
  for (const Case& c : {Case{"lock free", false}, Case{"died holding its lock", true}}) {
    SCOPED_TRACE(c.name);
    NodeAtPlyOne();
    SplitPoint& sp = Shared->Slots[3].Splits[1];
    Shared->Slots[2].Signals = 0;
    const pid_t pid = Fork(3, [&] {
      __atomic_store_n(&OwnSlot->Pid, int(getpid()), __ATOMIC_SEQ_CST);
      OpenSplitPoint(!c.diesHoldingLock, -100, 100, 12, 0);
      for (const char* m : {"a2a3", "e3d5", "b2b3", "e1d1"}) AppendSplitMove(M(m), 4, 4, 0);
      sp.Entries[1].Status = MoveTaken;  // process 2 is on it
      sp.Entries[1].Taker = 2;
      sp.Active = 1;
      OwnSlot->Joinable[0] = uint64_t(1) << 1;
    });
    RecordChild(3, int(pid));
    const int64_t start = platform::NowMs();
    while (__atomic_load_n(&sp.Active, __ATOMIC_SEQ_CST) == 0 && platform::NowMs() - start < 2000) platform::SleepMs(1);
    while (__atomic_load_n(&sp.Active, __ATOMIC_SEQ_CST) && platform::NowMs() - start < 2000) {
      PollInput(true);
      platform::SleepMs(1);
    }
    const int64_t took = platform::NowMs() - start;
    EXPECT_TRUE(ChildGone(3));
    EXPECT_EQ(sp.Active, 0) << "the ended child's split point is still open";
    EXPECT_EQ(sp.Finished, 1);
    EXPECT_EQ(Shared->Slots[3].Joinable[0], 0u);
    EXPECT_EQ(sp.LockCount, 0);
    EXPECT_EQ(sp.LockHolder, 0);
    EXPECT_TRUE(sp.Entries[1].Status & MoveStopped);
    EXPECT_TRUE(Shared->Slots[2].Signals & SignalStop) << "its helper is told to stop";
    std::printf("[ measure  ] %s: closed %lld ms after the child started\n", c.name, (long long)took);
    waitpid(pid, nullptr, WNOHANG);
    RestartPool();
  }
  PollCommands = polled;
}

// The node total belongs to one search: what a helper adds after the next
// search has begun (the rest of a move it joined in the last one) is not
// counted there.
TEST_F(SmpTest, NodesAddedAfterASearchEndedStayOutOfTheNext) {
  ResetNodeTotals();
  int32_t* restarted = &Shared->Slots[0].Splits[6].Alpha;
  *restarted = 0;
  const pid_t helper = Fork(1, [&] {
    NodeCount += 700;  // searched in the last search
    AddToNodeTotal();
    NodeCount += 300;  // the rest of its move, added once the next search began
    while (!__atomic_load_n(restarted, __ATOMIC_SEQ_CST)) platform::SpinPause();
    AddToNodeTotal();
  });
  while (SearchedNodes() < 700) platform::SpinPause();
  NodeCount = 0;
  ResetNodeTotals();
  __atomic_store_n(restarted, 1, __ATOMIC_SEQ_CST);
  EXPECT_EQ(ExitStatus(helper), 0);
  NodeCount = 40;
  EXPECT_EQ(SearchedNodes(), 40u);
  AddToNodeTotal();
  EXPECT_EQ(SearchedNodes(), 40u);
  NodeCount = 0;
  ResetNodeTotals();
}

// The total is read whole, also where a 64-bit integer is two machine words:
// while another process adds to it in steps that carry into the high word,
// every value read is one the total had.
TEST_F(SmpTest, NodeTotalIsNeverReadTorn) {
  constexpr uint64_t Step = (uint64_t(1) << 31) + 1, Steps = 60000;
  ResetNodeTotals();
  const pid_t adder = Fork(1, [] {
    for (uint64_t i = 0; i < Steps; ++i) {
      NodeCount += Step;
      AddToNodeTotal();
    }
  });
  uint64_t last = 0, reads = 0, torn = 0, first = 0, before = 0;
  const int64_t deadline = platform::NowMs() + 60000;
  while (last < Steps * Step && platform::NowMs() < deadline) {
    const uint64_t v = SearchedNodes();
    ++reads;
    if (v % Step || v < last) {
      if (!torn++) first = v, before = last;
      continue;
    }
    last = v;
  }
  EXPECT_EQ(ExitStatus(adder), 0);
  EXPECT_EQ(last, Steps * Step);
  EXPECT_EQ(torn, 0u) << "first torn read " << first << " after " << before;
  std::printf("[ measure  ] %llu reads of the total, %llu torn\n", (unsigned long long)reads, (unsigned long long)torn);
  ResetNodeTotals();
}

}  // namespace
