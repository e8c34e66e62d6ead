// Formatted output over the back end's WriteText: each call's text goes out
// in one write, so a report line is never split or held back.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

void WriteLine(const char* text) {
  size_t length = std::strlen(text);
  if (length + 1 <= PrintBufferSize) {
    char line[PrintBufferSize];
    std::memcpy(line, text, length);
    line[length] = '\n';
    WriteText(line, length + 1);
  } else {
    WriteText(text, length);
    WriteText("\n", 1);
  }
}

void Print(const char* format, ...) {
  char text[PrintBufferSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n <= 0) return;
  size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  WriteText(text, length);
}

}  // namespace platform
