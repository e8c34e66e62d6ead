// Tests of the parts of the operating-system layer that every back end
// shares or offers alike: the command-line role, the input reader over a
// pipe (whose pending test is the system's own), the output writer and the
// clock. They run on every system the engine is built for.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- Role ------------------------------------------------------------------

platform::Role Parse(std::vector<std::string> words) {
  // The pointers in argv lead into the strings of words. Taking words by value gives writable
  // copies that live until ParseRole returns.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // A real argv ends in a null pointer, so one is added here. The count passed on is words.size(),
  // which leaves it out.
  argv.push_back(nullptr);
  return platform::ParseRole(static_cast<int>(words.size()), argv.data());
}

// Without the child word the role falls back to the process's own id and index 0. "chil" is not
// enough to make a child, while "children" with a surplus word is. 2147483647 is the largest
// 32-bit int, and 15 is the highest index accepted, since the next test has 16 refused.
TEST(RoleTest, WellFormedCommandLines) {
  struct Case {
    std::vector<std::string> argv;
    bool child;
    int masterPid;
    int index;
  };
  const int own = platform::ProcessId();
  const Case cases[] = {
      {{"tarq"}, false, own, 0},
      {{"tarq", "uci"}, false, own, 0},
      {{"tarq", "chil", "5", "1"}, false, own, 0},
      {{"tarq", "child", "4321", "1"}, true, 4321, 1},
      {{"tarq", "child", "2147483647", "15"}, true, 2147483647, 15},
      {{"tarq", "children", "77", "3", "extra"}, true, 77, 3},
  };
  for (const Case& c : cases) {
    platform::Role role = Parse(c.argv);
    EXPECT_EQ(role.child, c.child) << c.argv.size() << " words, " << c.argv.back();
    EXPECT_EQ(role.masterPid, c.masterPid) << c.argv.back();
    EXPECT_EQ(role.index, c.index) << c.argv.back();
  }
}

// EXPECT_EXIT runs Parse in a separate process, so the exit does not end the test run. The pattern
// "^$" demands an empty standard error. Among the words refused are an id too large for an int,
// trailing letters, and a leading space, which strtol-style parsing would skip.
TEST(RoleTest, MalformedChildCommandLineExitsQuietly) {
  const std::vector<std::vector<std::string>> cases = {
      {"tarq", "child"},
      {"tarq", "child", "123"},
      {"tarq", "child", "", "1"},
      {"tarq", "child", "12x", "1"},
      {"tarq", "child", "-5", "1"},
      {"tarq", "child", "0", "1"},
      {"tarq", "child", "99999999999", "1"},
      {"tarq", "child", "123", "0"},
      {"tarq", "child", "123", "16"},
      {"tarq", "child", "123", " 1"},
  };
  for (const auto& argv : cases) {
    // argv[3] exists only when there are four words, hence the size test before the label is
    // built.
    SCOPED_TRACE(argv.size() > 3 ? argv[2] + " " + argv[3] : "short");
    EXPECT_EXIT(Parse(argv), testing::ExitedWithCode(1), "^$");
  }
}

// --- Input -----------------------------------------------------------------

// Writes `text` into a pipe from another thread (it may exceed the pipe's
// capacity), closes it, and collects every line the reader returns, with
// TooLong for each line it reports dropped.
const std::string TooLong = "<too long>";
// The writer closes its end after the last byte, and that close is what lets the loop below reach
// EndOfInput. Calls follow one another through the same reader, so a partial line left by one text
// must not show up in the next.
std::vector<std::string> ReadThroughPipe(const std::string& text) {
  int fds[2];
  EXPECT_TRUE(platform::MakePipe(fds));
  platform::SetInputFd(fds[0]);
  std::thread writer([&] {
    platform::WriteFd(fds[1], text.data(), text.size());
    platform::CloseFd(fds[1]);
  });
  std::vector<std::string> lines;
  static char line[platform::InputLineSize];
  // Only EndOfInput ends the loop. A dropped line leaves its placeholder in the list, so its
  // position among the good lines is checked as well.
  for (platform::ReadResult r; (r = platform::ReadLine(line, sizeof line)) != platform::EndOfInput;)
    lines.push_back(r == platform::LineTooLong ? TooLong : line);
  // The thread uses fds and text by reference, so it has to finish before this function returns.
  writer.join();
  // The reader goes back to standard input before the pipe end is closed, so it is not left set to
  // a closed descriptor.
  platform::SetInputFd(0);
  platform::CloseFd(fds[0]);
  return lines;
}

// The reader's descriptor is one end of a pipe the test writes to.
class InputTest : public testing::Test {
 protected:
  // No second thread here: the tests write a few bytes, which fit in the pipe, and then read them
  // back on the same thread.
  void SetUp() override {
    ASSERT_TRUE(platform::MakePipe(fds_));
    platform::SetInputFd(fds_[0]);
  }
  void TearDown() override {
    platform::SetInputFd(0);
    platform::SetOutputFd(1);
    platform::CloseFd(fds_[0]);
    CloseWriter();
  }
  void Write(const std::string& text) { ASSERT_TRUE(platform::WriteFd(fds_[1], text.data(), text.size())); }
  void CloseWriter() {
    // A test may already have closed the writer when TearDown calls this again. The -1 set below
    // turns the second call into a no-op, where closing the old number again could hit a
    // descriptor opened since.
    if (fds_[1] >= 0) platform::CloseFd(fds_[1]);
    fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
};

// Only text ended by a newline counts as a line, so a final "quit" without one is not returned.
// One CR before the LF is removed and other CRs stay: "a\r\r\n" gives "a\r".
TEST(LineReaderTest, LinesAreSplitTrimmedAndOverlongOnesDropped) {
  using Lines = std::vector<std::string>;
  // One byte of the buffer is kept for the terminating zero, so InputLineSize - 1 characters is
  // the longest line that fits. A CR that gets trimmed does not count towards the limit.
  const std::string max(platform::InputLineSize - 1, 'm');
  struct Case {
    const char* what;
    std::string input;
    Lines expected;
  };
  const Case cases[] = {
      {"LF", "uci\nisready\n", {"uci", "isready"}},
      {"CR LF", "uci\r\nisready\r\n", {"uci", "isready"}},
      {"one CR only", "a\r\r\n\r\n", {"a\r", ""}},
      {"CR inside", "go\rdepth 1\n", {"go\rdepth 1"}},
      {"empty lines", "\n\nx\n\n", {"", "", "x", ""}},
      {"last line without newline", "isready\nquit", {"isready"}},
      {"nothing but a partial line", "quit", {}},
      {"empty input", "", {}},
      {"over-long line", std::string(100000, 'x') + "\nisready\n", {TooLong, "isready"}},
      {"two over-long lines",
       std::string(70000, 'y') + "\n" + std::string(200000, 'z') + "\r\nok\n",
       {TooLong, TooLong, "ok"}},
      {"over-long line between", "a\n" + std::string(70000, 'y') + "\nb\n", {"a", TooLong, "b"}},
      {"over-long last line", "a\n" + std::string(100000, 'x'), {"a", TooLong}},
      {"longest line that fits", max + "\nb\n", {max, "b"}},
      {"longest line with CR LF", max + "\r\nb\n", {max, "b"}},
      {"one character too long", max + "m\nb\n", {TooLong, "b"}},
      {"one too long with CR LF", max + "m\r\nb\n", {TooLong, "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lines lines = ReadThroughPipe(c.input);
    // This must be an ASSERT, because the loop below indexes c.expected by the number of lines
    // read.
    ASSERT_EQ(lines.size(), c.expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i] == c.expected[i])
          << "line " << i << " has " << lines[i].size() << " characters: " << lines[i].substr(0, 20);
  }
}

// Four bytes hold "abc" and its zero. "abcd" would need five, so it is reported as too long with
// an empty buffer, and the following call starts cleanly at "xy".
TEST_F(InputTest, SmallCallerBufferDropsLinesThatDoNotFit) {
  Write("abc\nabcd\nxy\n");
  CloseWriter();
  char line[4];
  ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
  EXPECT_STREQ(line, "abc");
  ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineTooLong);
  EXPECT_STREQ(line, "");
  ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
  EXPECT_STREQ(line, "xy");
  EXPECT_EQ(platform::ReadLine(line, sizeof line), platform::EndOfInput);
}

TEST_F(InputTest, PendingSeesBufferedLinesPipeDataAndHangUp) {
  char line[platform::InputLineSize];
  EXPECT_FALSE(platform::InputPending()) << "empty pipe";

  Write("a\nb\n");
  EXPECT_TRUE(platform::InputPending()) << "data in the pipe";
  ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
  EXPECT_STREQ(line, "a");
  EXPECT_TRUE(platform::InputPending()) << "\"b\" is in the reader's buffer, the pipe is empty";
  ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
  EXPECT_STREQ(line, "b");
  EXPECT_FALSE(platform::InputPending()) << "everything consumed";

  // Without a newline this is not yet a line, but it already counts as pending. InputPending
  // therefore promises unread bytes, not that ReadLine can return at once.
  Write("par");
  EXPECT_TRUE(platform::InputPending()) << "unread bytes in the pipe";
  Write("tial\n");
  ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
  EXPECT_STREQ(line, "partial");

  CloseWriter();
  EXPECT_TRUE(platform::InputPending()) << "a hang-up counts as pending";
  EXPECT_EQ(platform::ReadLine(line, sizeof line), platform::EndOfInput);
}

// --- Output, clock ---------------------------------------------------------

TEST_F(InputTest, OutputArrivesWholeAndFormatted) {
  platform::SetOutputFd(fds_[1]);
  // 1099511627776 is 2 to the 40th, so a count cut to 32 bits would show in the output.
  platform::Print("info depth %d nodes %lld score cp %d\n", 12, 1099511627776LL, -35);
  platform::WriteLine("readyok");
  platform::Print("%s", "");
  // 14 covers the 13 characters of "bestmove e2e4" and the newline. "ignored" lies beyond the
  // length and must not arrive.
  platform::WriteText("bestmove e2e4\nignored", 14);
  platform::SetOutputFd(1);
  // Closing the write end gives the reading loop below its end of input; with the pipe still open
  // it would block after the last line.
  CloseWriter();
  char line[platform::InputLineSize];
  std::vector<std::string> lines;
  while (platform::ReadLine(line, sizeof line) == platform::LineRead) lines.push_back(line);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"info depth 12 nodes 1099511627776 score cp -35", "readyok", "bestmove e2e4"}));
}

// The microsecond readings are taken inside the millisecond ones, so both cover nearly the same
// span. The lower bounds allow 1 ms less than the 60 ms sleep; the five-second upper bounds leave
// room for a busy machine.
TEST(ClockTest, MillisecondsAndMicrosecondsAdvanceWithRealTime) {
  int64_t startMs = platform::NowMs();
  int64_t startUs = platform::NowUs();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  int64_t elapsedUs = platform::NowUs() - startUs;
  int64_t elapsedMs = platform::NowMs() - startMs;
  EXPECT_GE(elapsedMs, 59);
  EXPECT_LT(elapsedMs, 5000);
  EXPECT_GE(elapsedUs, 59000);
  EXPECT_LT(elapsedUs, 5000000);
  EXPECT_NEAR(static_cast<double>(elapsedUs) / 1000, static_cast<double>(elapsedMs), 50.0) << "the two clocks disagree";
}

// --- Waiting between processes ----------------------------------------------

// Two views of one named mapping stand for two processes: each sees the
// object at its own address, so whatever a wait blocks on must be found
// through the place in the object, not through the address.
class SharedWaitTest : public testing::Test {
 protected:
  static constexpr size_t Size = 1 << 16;
  void SetUp() override {
    name_ = "TARQ_TEST_WAIT_" + std::to_string(platform::ProcessId());
    a_ = static_cast<unsigned char*>(platform::CreateSharedMapping(name_.c_str(), Size));
    ASSERT_NE(a_, nullptr);
    b_ = static_cast<unsigned char*>(platform::OpenSharedMapping(name_.c_str(), Size));
    ASSERT_NE(b_, nullptr);
    // The tests rest on this: with equal addresses, a wait keyed on the address would pass
    // unnoticed.
    ASSERT_NE(a_, b_);
  }
  void TearDown() override {
    platform::UnmapShared(b_, Size);
    platform::UnmapShared(a_, Size);
    // The same name is used for every test in this process, so it has to be gone before the next
    // SetUp creates it again.
    platform::UnlinkShared(name_.c_str());
  }
  // A and B reach the same bytes through the two views. The offset is in bytes, must suit T's
  // alignment and is not checked against Size.
  template <typename T> T* A(size_t offset) { return reinterpret_cast<T*>(a_ + offset); }
  template <typename T> T* B(size_t offset) { return reinterpret_cast<T*>(b_ + offset); }

 private:
  std::string name_;
  unsigned char* a_ = nullptr;
  unsigned char* b_ = nullptr;
};

// A limit of 0 takes a permit if there is one and otherwise returns false at once. Two posts thus
// allow exactly two waits, and the timed-out third must not swallow the permit posted after it.
TEST_F(SharedWaitTest, SemaphorePermitsPassBetweenViews) {
  platform::Semaphore* s = A<platform::Semaphore>(64);
  platform::Semaphore* same = B<platform::Semaphore>(64);
  platform::Semaphore* other = B<platform::Semaphore>(128);
  platform::SemaphoreInit(s);
  platform::SemaphoreInit(A<platform::Semaphore>(128));
  EXPECT_FALSE(platform::SemaphoreWait(same, 0)) << "a new semaphore has no permit";
  platform::SemaphorePost(s);
  platform::SemaphorePost(s);
  EXPECT_FALSE(platform::SemaphoreWait(other, 0)) << "a permit belongs to its own semaphore";
  EXPECT_TRUE(platform::SemaphoreWait(same, 0));
  EXPECT_TRUE(platform::SemaphoreWait(same, 0));
  EXPECT_FALSE(platform::SemaphoreWait(same, 20)) << "both permits are taken";
  platform::SemaphorePost(same);
  EXPECT_TRUE(platform::SemaphoreWait(s, 0)) << "a permit posted after a timed-out wait is there for the next wait";
  platform::SemaphorePost(same);
  platform::SemaphoreInit(s);
  EXPECT_FALSE(platform::SemaphoreWait(same, 0)) << "Init takes a left-over permit away";
}

// A waiter blocked without a time limit on one view is woken by a post on
// the other; a word waiter likewise by WakeAll. A lost wake-up shows as a
// wait that runs into its ten-second limit.
TEST_F(SharedWaitTest, BlockedWaitersWakeFromTheOtherView) {
  platform::Semaphore* s = A<platform::Semaphore>(192);
  platform::SemaphoreInit(s);
  bool got = false;
  // With -1 there is no time limit, so the join below returns only once the permit has come
  // through. The join also makes it valid to read got without a lock.
  std::thread waiter([&] { got = platform::SemaphoreWait(B<platform::Semaphore>(192), -1); });
  // The pause gives the waiter time to block. Should it start late, it finds the permit already
  // posted and the test still passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int64_t start = platform::NowMs();
  platform::SemaphorePost(s);
  waiter.join();
  EXPECT_TRUE(got);
  std::printf("semaphore wake-up after %lld ms\n", static_cast<long long>(platform::NowMs() - start));

  uint32_t* word = A<uint32_t>(256);
  __atomic_store_n(word, 0u, __ATOMIC_SEQ_CST);
  int64_t waited = -1;
  std::thread sleeper([&] {
    int64_t t = platform::NowMs();
    platform::WaitWhileEqual(B<uint32_t>(256), 0, 10000);
    waited = platform::NowMs() - t;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The new value has to be stored before the wake-up. In the other order the sleeper could wake,
  // or arrive, while the word is still 0 and go to sleep with no further wake-up to come.
  __atomic_store_n(word, 1u, __ATOMIC_SEQ_CST);
  platform::WakeAll(word);
  sleeper.join();
  // Half the sleeper's limit tells a wake-up from a wait that ran its full ten seconds.
  EXPECT_LT(waited, 5000) << "the word's wake-up was lost";
  std::printf("word wake-up: the waiter waited %lld ms\n", static_cast<long long>(waited));
}

// WaitWhileEqual gives no result here, so elapsed time is the evidence. The word holds 7: waiting
// on 6 must return at once, waiting on 7 must end through the 50 ms limit. The second time is
// printed, with no minimum demanded.
TEST_F(SharedWaitTest, WordWaitReturnsWhenTheValueDiffersOrTheTimeRunsOut) {
  uint32_t* word = A<uint32_t>(320);
  __atomic_store_n(word, 7u, __ATOMIC_SEQ_CST);
  int64_t start = platform::NowMs();
  platform::WaitWhileEqual(B<uint32_t>(320), 6, 10000);
  EXPECT_LT(platform::NowMs() - start, 5000) << "the value differs: no wait";
  start = platform::NowMs();
  platform::WaitWhileEqual(B<uint32_t>(320), 7, 50);
  int64_t waited = platform::NowMs() - start;
  EXPECT_LT(waited, 5000) << "the time limit was not kept";
  std::printf("a 50 ms word wait took %lld ms\n", static_cast<long long>(waited));
}

}  // namespace
