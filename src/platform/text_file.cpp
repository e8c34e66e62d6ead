// Text files read line by line; the C library's streams are the same on
// every system the engine builds for, so both back ends share this file.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

TextFile::TextFile(const char* path) : file(std::fopen(path, "r")) {}

TextFile::~TextFile() {
  if (file) std::fclose(static_cast<std::FILE*>(file));
}

bool TextFile::ReadLine(char* out, size_t cap) {
  if (!file || cap < 2 || !std::fgets(out, int(cap > 0x7FFFFFFF ? 0x7FFFFFFF : cap), static_cast<std::FILE*>(file)))
    return false;
  out[std::strcspn(out, "\r\n")] = 0;
  return true;
}

}  // namespace platform
