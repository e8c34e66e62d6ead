// Tests of the POSIX back end of the operating-system layer: named shared
// memory and its clean-up, the stale-name sweep and the processor facts
// (the parts every back end shares are in platform_portable_test.cpp).
// Only the layer's own API and the standard library are used here; files in
// /dev/shm are created and inspected as ordinary files.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path ShmPath(const std::string& name) { return fs::path("/dev/shm") / name; }

// Runs a shell command and returns its standard output, first line only.
std::string CommandOutput(const std::string& command) {
  std::string file = testing::TempDir() + "tarq_cmd_" + std::to_string(platform::ProcessId());
  if (std::system((command + " > " + file).c_str()) != 0) return "";
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  fs::remove(file);
  return line;
}

// The id of a process that has exited and been reaped: a shell that printed
// its own id. No process has it now.
int DeadPid() {
  int pid = std::atoi(CommandOutput("echo $$").c_str());
  EXPECT_GT(pid, 0);
  EXPECT_FALSE(platform::ProcessAlive(pid));
  return pid;
}

// A stand-in for an object some process created: a plain file in /dev/shm,
// which is what a POSIX shared-memory object is on Linux.
void MakeObject(const std::string& name, const std::string& content = "leftover") {
  std::ofstream(ShmPath(name)) << content;
  ASSERT_TRUE(fs::exists(ShmPath(name)));
}

// Names unique to this test process; whatever a test leaves is removed.
class SharedMemoryTest : public testing::Test {
 protected:
  std::string Name(const std::string& tag) {
    std::string name = "TARQ_TEST_" + tag + "_" + std::to_string(platform::ProcessId());
    names_.push_back(name);
    return name;
  }
  void Track(const std::string& name) { names_.push_back(name); }
  void TearDown() override {
    for (const std::string& name : names_) {
      platform::UnlinkShared(name.c_str());
      fs::remove(ShmPath(name));
    }
  }

 private:
  std::vector<std::string> names_;
};

TEST_F(SharedMemoryTest, CreatedObjectIsSeenByOpenAndRemovedByUnlink) {
  const std::string name = Name("MAP");
  const size_t size = 1 << 16;
  auto* created = static_cast<unsigned char*>(platform::CreateSharedMapping(name.c_str(), size));
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(fs::exists(ShmPath(name)));
  EXPECT_EQ(fs::status(ShmPath(name)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(created[i], 0) << "at " << i;
  for (size_t i = 0; i < size; ++i) created[i] = static_cast<unsigned char>(i * 7);

  auto* opened = static_cast<unsigned char*>(platform::OpenSharedMapping(name.c_str(), size));
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(opened, created);
  EXPECT_EQ(std::memcmp(opened, created, size), 0);
  opened[size - 1] = 0xAB;
  EXPECT_EQ(created[size - 1], 0xAB);

  EXPECT_EQ(platform::CreateSharedMapping(name.c_str(), size), nullptr)
      << "a second create of an existing name must fail";
  EXPECT_EQ(platform::OpenSharedMapping(name.c_str(), 2 * size), nullptr)
      << "an object smaller than asked for must be refused";

  platform::UnlinkShared(name.c_str());
  EXPECT_FALSE(fs::exists(ShmPath(name)));
  EXPECT_EQ(platform::OpenSharedMapping(name.c_str(), size), nullptr);
  EXPECT_EQ(created[size - 1], 0xAB) << "views stay valid after the unlink";
  platform::UnmapShared(opened, size);
  platform::UnmapShared(created, size);
}

TEST_F(SharedMemoryTest, CreateRejectsBadArguments) {
  EXPECT_EQ(platform::CreateSharedMapping(Name("ZERO").c_str(), 0), nullptr);
  EXPECT_EQ(platform::CreateSharedMapping(std::string(200, 'N').c_str(), 4096), nullptr);
  EXPECT_EQ(platform::CreateSharedMapping("", 4096), nullptr);
  EXPECT_EQ(platform::OpenSharedMapping(Name("MISSING").c_str(), 4096), nullptr);
}

// An existing object under the name is taken over only when it is a
// leftover of a dead engine of ours.
TEST_F(SharedMemoryTest, CreateReplacesOnlyStaleLeftovers) {
  struct Case {
    const char* what;
    int pid;
    bool replaced;
  };
  const Case cases[] = {
      {"dead process", DeadPid(), true},
      {"own id, not created by this process", platform::ProcessId(), true},
      {"live process", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "TARQ_TEST_STALE_" + std::to_string(c.pid);
    Track(name);
    MakeObject(name, "leftover");
    void* p = platform::CreateSharedMapping(name.c_str(), 4096);
    if (c.replaced) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(static_cast<char*>(p)[0], 0) << "must be a new, zeroed object";
      EXPECT_EQ(fs::file_size(ShmPath(name)), 4096u);
      platform::UnmapShared(p, 4096);
    } else {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(fs::file_size(ShmPath(name)), 8u) << "the live object must be untouched";
    }
    platform::UnlinkShared(name.c_str());
    fs::remove(ShmPath(name));
  }
}

// The tests of the owned list and of the ways out run in a forked copy of
// the test process (a death test): the copy owns only the names it creates
// itself, whatever the test process had created before, and must leave
// those alone. Each failing step exits with its own status.
TEST_F(SharedMemoryTest, OwnedListIsBoundedAndUnlinkedTogether) {
  const std::string parents = Name("PARENT");
  void* kept = platform::CreateSharedMapping(parents.c_str(), 4096);
  ASSERT_NE(kept, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < platform::MaxOwnedMappings; ++i) names.push_back(Name("OWN" + std::to_string(i)));
  const std::string extra = Name("OWNEXTRA");

  EXPECT_EXIT(
      {
        for (int i = 0; i < platform::MaxOwnedMappings; ++i)
          if (!platform::CreateSharedMapping(names[i].c_str(), 4096)) platform::ExitProcess(10 + i);
        // A name the process could not remember must not be created.
        if (platform::CreateSharedMapping(extra.c_str(), 4096)) platform::ExitProcess(2);
        if (fs::exists(ShmPath(extra))) platform::ExitProcess(3);
        platform::UnlinkOwnedMappings();
        for (const std::string& name : names)
          if (fs::exists(ShmPath(name))) platform::ExitProcess(4);
        // Unlinking frees the slots.
        if (!platform::CreateSharedMapping(extra.c_str(), 4096)) platform::ExitProcess(5);
        platform::UnlinkOwnedMappings();
        platform::ExitProcess(0);
      },
      testing::ExitedWithCode(0), "");
  for (const std::string& name : names) EXPECT_FALSE(fs::exists(ShmPath(name))) << name;
  EXPECT_FALSE(fs::exists(ShmPath(extra)));
  EXPECT_TRUE(fs::exists(ShmPath(parents))) << "a forked process removed its parent's name";
  platform::UnmapShared(kept, 4096);
}

// Every way out of the process removes its names: ExitProcess (after the exit
// hook) and each termination signal.
void ExitHookForTest() { platform::WriteFd(2, "exit hook ran\n", 14); }

TEST_F(SharedMemoryTest, ExitProcessRunsHookAndUnlinks) {
  const std::string parents = Name("PARENT");
  void* kept = platform::CreateSharedMapping(parents.c_str(), 4096);
  ASSERT_NE(kept, nullptr);
  const std::string name = Name("EXIT");
  EXPECT_EXIT(
      {
        platform::SetExitHook(ExitHookForTest);
        if (!platform::CreateSharedMapping(name.c_str(), 4096)) platform::ExitProcess(2);
        platform::ExitProcess(3);
      },
      testing::ExitedWithCode(3), "exit hook ran");
  EXPECT_FALSE(fs::exists(ShmPath(name)));
  EXPECT_TRUE(fs::exists(ShmPath(parents)));
  platform::UnmapShared(kept, 4096);
}

TEST_F(SharedMemoryTest, TerminationSignalsUnlinkAndEndTheProcessBySignal) {
  const std::string parents = Name("PARENT");
  void* kept = platform::CreateSharedMapping(parents.c_str(), 4096);
  ASSERT_NE(kept, nullptr);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    const std::string name = Name("SIG" + std::to_string(signal));
    EXPECT_EXIT(
        {
          platform::InstallSignalHandlers();
          platform::SetExitHook(ExitHookForTest);
          if (!platform::CreateSharedMapping(name.c_str(), 4096)) platform::ExitProcess(2);
          std::raise(signal);
          platform::ExitProcess(3);  // not reached: the handler ends the process
        },
        testing::KilledBySignal(signal), "exit hook ran");
    EXPECT_FALSE(fs::exists(ShmPath(name)));
  }
  EXPECT_TRUE(fs::exists(ShmPath(parents)));
  platform::UnmapShared(kept, 4096);
}

TEST_F(SharedMemoryTest, SweepRemovesOnlyOwnObjectsOfDeadProcesses) {
  const std::string dead = std::to_string(DeadPid());
  const std::string own = std::to_string(platform::ProcessId());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"TARQ_TEST_" + dead, true},
      {"TARQ_PV_HASH_" + dead, true},        // id after two words
      {"TARQ_TEST_" + dead + "_7_3", true},  // the first number is the id
      {"TARQ_T3ST_" + dead, true},           // a token with digits is not a number
      {"TARQ_TEST_" + own, false},           // live: this process
      {"TARQ_TEST_1_" + dead, false},        // the id is 1, alive
      {"TARQ_TEST_" + dead + "x", false},    // no all-digit token
      {"TARQ_TEST", false},                  // no id at all
      {"OTHER_TEST_" + dead, false},         // not ours by name
  };
  for (const Case& c : cases) {
    Track(c.name);
    MakeObject(c.name);
  }

  platform::SweepStaleObjects();

  for (const Case& c : cases) EXPECT_EQ(fs::exists(ShmPath(c.name)), !c.removed) << c.name;
}

TEST_F(SharedMemoryTest, SweepLeavesObjectsOfOtherUsers) {
  const std::string name = "TARQ_TEST_FOREIGN_" + std::to_string(DeadPid());
  Track(name);
  MakeObject(name);
  // Making another user's object needs the right to give files away.
  if (std::system(("chown 65534 " + ShmPath(name).string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot chown here";
  platform::SweepStaleObjects();
  EXPECT_TRUE(fs::exists(ShmPath(name)));
}

TEST(ProcessorTest, AgreesWithTheSystemTools) {
  std::string nproc = CommandOutput("env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc");
  ASSERT_FALSE(nproc.empty());
  EXPECT_EQ(platform::ProcessorCount(), std::atoi(nproc.c_str())) << "nproc honours the affinity mask too";

  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string text, flags;
  while (flags.empty() && std::getline(cpuinfo, text)) {
    if (text.rfind("flags", 0) == 0) flags = text + " ";
  }
  if (flags.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  EXPECT_EQ(platform::CpuHasPopcnt(), flags.find(" popcnt ") != std::string::npos);
  EXPECT_EQ(platform::CpuSmtBit(), flags.find(" ht ") != std::string::npos);
  if (platform::SmtActive()) {
    EXPECT_TRUE(platform::CpuSmtBit());
  }
}

}  // namespace
