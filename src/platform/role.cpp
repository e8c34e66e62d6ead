// The process's role from its command line.
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

// A plain decimal number in 1..INT_MAX, nothing else; -1 otherwise.
int ParsePositive(const char* text) {
  if (text == nullptr || *text == '\0') return -1;
  long long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value > 0x7FFFFFFF) return -1;
  }
  return value > 0 ? static_cast<int>(value) : -1;
}

}  // namespace

Role ParseRole(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr || std::strncmp(argv[1], "child", 5) != 0) return Role{false, ProcessId(), 0};
  int masterPid = argc > 2 ? ParsePositive(argv[2]) : -1;
  int index = argc > 3 ? ParsePositive(argv[3]) : -1;
  if (masterPid <= 0 || index < 1 || index > MaxChildIndex) ExitProcess(1);
  return Role{true, masterPid, index};
}

}  // namespace platform
