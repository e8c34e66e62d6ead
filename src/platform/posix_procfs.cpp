// Line by line reading of the kernel's text files (/proc/mounts,
// /proc/self/smaps, ...) with read(2) into fixed buffers: they can be long,
// and the layer allocates nothing.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix_names.h"

namespace platform::posix {

bool ForEachLine(const char* path, bool (*visit)(const char* line, void* context), void* context) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[4096];
  char line[512];
  size_t length = 0;
  bool going = true;
  ssize_t got;
  while (going && ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))) {
    for (ssize_t i = 0; i < got && going; ++i) {
      if (chunk[i] != '\n') {
        if (length < sizeof line - 1) line[length++] = chunk[i];
        continue;
      }
      line[length] = '\0';
      length = 0;
      going = visit(line, context);
    }
  }
  if (going && length > 0) {
    line[length] = '\0';
    visit(line, context);
  }
  close(fd);
  return true;
}

}  // namespace platform::posix
