// Tests of the Windows back end of the operating-system layer: named
// mappings and their lifetime, the owned list, large-page fallback, input
// that cannot be peeked, process liveness and processor placement. The
// system is inspected through its own API.
#include <windows.h>
#undef YieldProcessor  // a macro of the system headers, a function of the layer

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Name(const std::string& tag) { return "TARQ_TEST_" + tag + "_" + std::to_string(platform::ProcessId()); }

bool NameExists(const std::string& name) {
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (h) CloseHandle(h);
  return h != nullptr;
}

TEST(WinMappingTest, CreatedMappingIsSharedAndItsNameGoesWithUnlink) {
  const std::string name = Name("MAP");
  const size_t size = 1 << 16;
  auto* created = static_cast<unsigned char*>(platform::CreateSharedMapping(name.c_str(), size));
  ASSERT_NE(created, nullptr);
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
  EXPECT_FALSE(NameExists(name)) << "the master's handle was the last one";
  EXPECT_EQ(platform::OpenSharedMapping(name.c_str(), size), nullptr);
  EXPECT_EQ(created[size - 1], 0xAB) << "views stay valid after the unlink";
  platform::UnmapShared(opened, size);
  platform::UnmapShared(created, size);
}

TEST(WinMappingTest, BadArgumentsAreRefused) {
  EXPECT_EQ(platform::CreateSharedMapping(Name("ZERO").c_str(), 0), nullptr);
  EXPECT_EQ(platform::CreateSharedMapping(std::string(200, 'N').c_str(), 4096), nullptr);
  EXPECT_EQ(platform::CreateSharedMapping("", 4096), nullptr);
  EXPECT_EQ(platform::CreateSharedMapping("TARQ_TEST\\SLASH", 4096), nullptr);
  EXPECT_EQ(platform::OpenSharedMapping(Name("MISSING").c_str(), 4096), nullptr);
}

// The owned list is bounded; a name that cannot be remembered is not
// created at all, and UnlinkOwnedMappings removes every name and frees the
// list.
TEST(WinMappingTest, OwnedListIsBoundedAndUnlinkedTogether) {
  std::vector<std::string> names;
  std::vector<void*> views;
  for (int i = 0; i < platform::MaxOwnedMappings; ++i) {
    names.push_back(Name("OWN" + std::to_string(i)));
    views.push_back(platform::CreateSharedMapping(names.back().c_str(), 4096));
    ASSERT_NE(views.back(), nullptr) << names.back();
  }
  const std::string extra = Name("OWNEXTRA");
  EXPECT_EQ(platform::CreateSharedMapping(extra.c_str(), 4096), nullptr);
  EXPECT_FALSE(NameExists(extra));
  platform::UnlinkOwnedMappings();
  for (const std::string& name : names) EXPECT_FALSE(NameExists(name)) << name;
  void* again = platform::CreateSharedMapping(extra.c_str(), 4096);
  EXPECT_NE(again, nullptr) << "unlinking frees the slots";
  platform::UnlinkShared(extra.c_str());
  platform::UnmapShared(again, 4096);
  for (void* view : views) platform::UnmapShared(view, 4096);
}

// Whether or not the system grants large pages, the table is there, under
// its name, zeroed, and it goes like any other.
TEST(WinMappingTest, LargePageMappingFallsBackAndIsOpenedByName) {
  for (bool large : {true, false}) {
    SCOPED_TRACE(large ? "large pages asked for" : "ordinary pages");
    const std::string name = Name(large ? "LARGE" : "PLAIN");
    const size_t size = 1 << 20;
    bool granted = true;
    auto* view = static_cast<unsigned char*>(platform::CreateLargeSharedMapping(name.c_str(), size, large, &granted));
    ASSERT_NE(view, nullptr);
    if (!large) {
      EXPECT_FALSE(granted);
    }
    std::printf("large pages %s: granted %d\n", large ? "asked" : "not asked", granted);
    EXPECT_EQ(view[0], 0);
    EXPECT_EQ(view[size - 1], 0);
    view[size - 1] = 5;
    auto* opened = static_cast<unsigned char*>(platform::OpenSharedMapping(name.c_str(), size));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened[size - 1], 5);
    platform::UnmapShared(opened, size);
    platform::UnlinkShared(name.c_str());
    EXPECT_FALSE(NameExists(name));
    platform::UnmapShared(view, size);
  }
}

// --- Input that cannot be peeked --------------------------------------------

// A file never makes a read wait: it always counts as pending, and is read
// to its end. A device that cannot be peeked (NUL here) never counts as
// pending, so a search is not held up by a read; reading it directly finds
// its end.
TEST(WinInputTest, FilesArePendingAndUnpeekableDevicesAreNot) {
  char path[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof path, path), 0u);
  std::string file = std::string(path) + "tarq_input_" + std::to_string(platform::ProcessId()) + ".txt";
  {
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("uci\r\nisready\n", f);
    std::fclose(f);
  }
  FILE* in = std::fopen(file.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  platform::SetInputFd(_fileno(in));
  char line[platform::InputLineSize];
  EXPECT_TRUE(platform::InputPending());
  ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
  EXPECT_STREQ(line, "uci");
  ASSERT_EQ(platform::ReadLine(line, sizeof line), platform::LineRead);
  EXPECT_STREQ(line, "isready");
  EXPECT_TRUE(platform::InputPending()) << "at its end a file still does not make a read wait";
  EXPECT_EQ(platform::ReadLine(line, sizeof line), platform::EndOfInput);
  std::fclose(in);
  std::remove(file.c_str());

  FILE* nul = std::fopen("NUL", "rb");
  ASSERT_NE(nul, nullptr);
  platform::SetInputFd(_fileno(nul));
  EXPECT_FALSE(platform::InputPending());
  EXPECT_EQ(platform::ReadLine(line, sizeof line), platform::EndOfInput);
  std::fclose(nul);
  platform::SetInputFd(0);
}

// --- Processes ---------------------------------------------------------------

TEST(WinProcessTest, LivenessFollowsTheProcess) {
  EXPECT_TRUE(platform::ProcessAlive(platform::ProcessId()));
  EXPECT_FALSE(platform::ProcessAlive(0));
  EXPECT_FALSE(platform::ProcessAlive(-4));

  char command[] = "cmd.exe /c exit 0";
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  ASSERT_TRUE(
      CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
      << GetLastError();
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  // The handle is still open, so the id is not reused meanwhile.
  EXPECT_FALSE(platform::ProcessAlive(static_cast<int>(info.dwProcessId)));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

}  // namespace
