// Folders and files of the endgame tables, POSIX back end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace platform {

char FolderListSeparator() { return ':'; }

bool ListFolder(const char* folder, void (*visit)(const char* name, void* context), void* context) {
  DIR* dir = opendir(folder);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    visit(entry->d_name, context);
  }
  closedir(dir);
  return true;
}

FileCheck ReadFileStart(const char* path, unsigned char* head, size_t n, uint64_t* size) {
  struct stat info;
  if (stat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR ? FileCheck::Missing : FileCheck::Unreadable;
  if (!S_ISREG(info.st_mode)) return FileCheck::NotRegular;
  // Non-blocking, so that a file swapped for a pipe since the stat cannot
  // hang the open; the descriptor is checked again.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileCheck::Unreadable;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return FileCheck::NotRegular;
  }
  *size = uint64_t(info.st_size);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, head + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      close(fd);
      return FileCheck::Unreadable;
    }
    if (r == 0) break;
    got += size_t(r);
  }
  close(fd);
  if (got < n) std::memset(head + got, 0, n - got);
  return FileCheck::Ok;
}

}  // namespace platform
