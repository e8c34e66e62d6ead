// Tests of the operating-system layer: named shared memory and its clean-up,
// the stale-name sweep, the command-line role, the input reader and the
// output writer. Only the layer's own API and the standard library are used
// here; files in /dev/shm are created and inspected as ordinary files.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
    EXPECT_EQ(fs::status(ShmPath(name)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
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
        {"TARQ_PV_HASH_" + dead, true},            // id after two words
        {"TARQ_TEST_" + dead + "_7_3", true},      // the first number is the id
        {"TARQ_T3ST_" + dead, true},               // a token with digits is not a number
        {"TARQ_TEST_" + own, false},               // live: this process
        {"TARQ_TEST_1_" + dead, false},            // the id is 1, alive
        {"TARQ_TEST_" + dead + "x", false},        // no all-digit token
        {"TARQ_TEST", false},                      // no id at all
        {"OTHER_TEST_" + dead, false},             // not ours by name
    };
    for (const Case& c : cases) {
        Track(c.name);
        MakeObject(c.name);
    }

    platform::SweepStaleObjects();

    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(ShmPath(c.name)), !c.removed) << c.name;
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

// --- Role ------------------------------------------------------------------

platform::Role Parse(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return platform::ParseRole(static_cast<int>(words.size()), argv.data());
}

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
        SCOPED_TRACE(argv.size() > 3 ? argv[2] + " " + argv[3] : "short");
        EXPECT_EXIT(Parse(argv), testing::ExitedWithCode(1), "^$");
    }
}

// --- Input -----------------------------------------------------------------

// Writes `text` into a pipe from another thread (it may exceed the pipe's
// capacity), closes it, and collects every line the reader returns.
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
    while (platform::ReadLine(line, sizeof line) == platform::LineRead) lines.push_back(line);
    writer.join();
    platform::SetInputFd(0);
    platform::CloseFd(fds[0]);
    return lines;
}

// The reader's descriptor is one end of a pipe the test writes to.
class InputTest : public testing::Test {
protected:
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
        if (fds_[1] >= 0) platform::CloseFd(fds_[1]);
        fds_[1] = -1;
    }

    int fds_[2] = {-1, -1};
};

TEST(LineReaderTest, LinesAreSplitTrimmedAndOverlongOnesDropped) {
    using Lines = std::vector<std::string>;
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
        {"over-long line", std::string(100000, 'x') + "\nisready\n", {"isready"}},
        {"two over-long lines", std::string(70000, 'y') + "\n" + std::string(200000, 'z') + "\r\nok\n",
         {"ok"}},
        {"over-long last line", "a\n" + std::string(100000, 'x'), {"a"}},
        {"longest line that fits", max + "\nb\n", {max, "b"}},
        {"longest line with CR LF", max + "\r\nb\n", {max, "b"}},
        {"one character too long", max + "m\nb\n", {"b"}},
        {"one too long with CR LF", max + "m\r\nb\n", {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = ReadThroughPipe(c.input);
        ASSERT_EQ(lines.size(), c.expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i] == c.expected[i]) << "line " << i << " has " << lines[i].size()
                                                  << " characters: " << lines[i].substr(0, 20);
    }
}

TEST_F(InputTest, SmallCallerBufferDropsLinesThatDoNotFit) {
    Write("abc\nabcd\nxy\n");
    CloseWriter();
    char line[4];
    ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
    EXPECT_STREQ(line, "abc");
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

    Write("par");
    EXPECT_TRUE(platform::InputPending()) << "unread bytes in the pipe";
    Write("tial\n");
    ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
    EXPECT_STREQ(line, "partial");

    CloseWriter();
    EXPECT_TRUE(platform::InputPending()) << "a hang-up counts as pending";
    EXPECT_EQ(platform::ReadLine(line, sizeof line), platform::EndOfInput);
}

// --- Output, clock, processor --------------------------------------------

TEST_F(InputTest, OutputArrivesWholeAndFormatted) {
    platform::SetOutputFd(fds_[1]);
    platform::Print("info depth %d nodes %lld score cp %d\n", 12, 1099511627776LL, -35);
    platform::WriteLine("readyok");
    platform::Print("%s", "");
    platform::WriteText("bestmove e2e4\nignored", 14);
    platform::SetOutputFd(1);
    CloseWriter();
    char line[platform::InputLineSize];
    std::vector<std::string> lines;
    while (platform::ReadLine(line, sizeof line) == platform::LineRead) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"info depth 12 nodes 1099511627776 score cp -35", "readyok",
                                               "bestmove e2e4"}));
}

TEST(ClockTest, MillisecondsAdvanceWithRealTime) {
    int64_t start = platform::NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    int64_t elapsed = platform::NowMs() - start;
    EXPECT_GE(elapsed, 59);
    EXPECT_LT(elapsed, 5000);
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
