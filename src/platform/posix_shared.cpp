// Named shared memory, the list of names this process owns, and the ways out
// of the process that remove those names again.
//
// POSIX names outlive their processes, so the master remembers every name it
// creates and unlinks them on "quit", at the end of input and on the usual
// termination signals. Only SIGKILL (and a crash) can leave names behind;
// the next master's sweep removes them. The list also holds the files a
// master creates in hugetlbfs mounts (posix_hugetlbfs.cpp), which outlive
// it the same way.
#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/posix_names.h"

// Defined only in a build instrumented for profile feedback: _exit skips the
// exit handlers that would write the profile, so ExitProcess writes it.
extern "C" void __gcov_dump() __attribute__((weak));

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // older system headers; the kernel may still have it
#endif

namespace platform {

using posix::MaxObjectPath;
using posix::NameKind;

namespace {

constexpr const char* kPrefix = "TARQ_";
constexpr size_t kPrefixLength = 5;

// The names this process created. A name belongs to the process that
// created it: a copy of this array inherited through fork() is ignored by
// the copy, so a forked process never removes its parent's names.
// The signal handler walks this array, so a slot is filled completely
// before `used` is set and `used` is cleared before the slot is reused;
// both are plain stores a handler may race with safely.
struct OwnedName {
  volatile sig_atomic_t used;
  pid_t owner;
  NameKind kind;
  char path[MaxObjectPath];  // "/NAME" in shared memory, else the file's path
};
OwnedName owned[MaxOwnedMappings];

void (*volatile exitHook)() = nullptr;
volatile sig_atomic_t leaving = 0;

// "/" + name into `path` (MaxMappingName + 2 bytes); false when the name is
// empty, too long or contains a slash.
bool MakePath(const char* name, char* path) {
  size_t length = name ? std::strlen(name) : 0;
  if (length == 0 || length > MaxMappingName || std::strchr(name, '/')) return false;
  path[0] = '/';
  std::memcpy(path + 1, name, length + 1);
  return true;
}

bool Mine(const OwnedName& slot, pid_t me) { return slot.used && slot.owner == me; }

// The name part of a path: after its last slash.
const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Async-signal-safe, as both calls are.
void Remove(const char* path, NameKind kind) {
  if (kind == NameKind::File) unlink(path);
  else shm_unlink(path);
}

int FindOwned(const char* path) {
  pid_t me = getpid();
  for (int i = 0; i < MaxOwnedMappings; ++i)
    if (Mine(owned[i], me) && std::strcmp(owned[i].path, path) == 0) return i;
  return -1;
}

// The process id embedded in a TARQ_ name: the first '_'-separated token
// after the prefix that consists of digits only. -1 when there is none or it
// does not fit a positive int.
int EmbeddedPid(const char* name) {
  if (std::strncmp(name, kPrefix, kPrefixLength) != 0) return -1;
  const char* token = name + kPrefixLength;
  while (*token) {
    const char* end = std::strchr(token, '_');
    size_t length = end ? static_cast<size_t>(end - token) : std::strlen(token);
    bool digits = length > 0;
    long long value = 0;
    for (size_t i = 0; i < length && digits; ++i) {
      if (token[i] < '0' || token[i] > '9') digits = false;
      else if ((value = value * 10 + (token[i] - '0')) > 0x7FFFFFFF) digits = false;
    }
    if (digits) return value > 0 ? static_cast<int>(value) : -1;
    if (!end) break;
    token = end + 1;
  }
  return -1;
}

// Sizes the object and allocates its pages in the file system, so that a
// full /dev/shm (small in many containers) shows here and not as SIGBUS on
// first touch. A check of the free space alone is not enough: the free
// space does not yet count the untouched pages of objects created before,
// this process's own included. The pages are only reserved, not mapped, so
// the process does not grow until the search uses them. A file system
// without fallocate gets the free-space check.
bool Reserve(int fd, size_t size) {
  if (posix::SizeAndAllocate(fd, size)) return true;
  if (errno != EOPNOTSUPP) return false;
  struct statvfs fs;
  return fstatvfs(fd, &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize >= size;
}

}  // namespace

namespace posix {

int FreeOwnedSlot() {
  pid_t me = getpid();
  for (int i = 0; i < MaxOwnedMappings; ++i)
    if (!Mine(owned[i], me)) return i;
  return -1;
}

void RememberOwned(int slot, const char* path, NameKind kind) {
  owned[slot].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  owned[slot].owner = getpid();
  owned[slot].kind = kind;
  std::strcpy(owned[slot].path, path);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  owned[slot].used = 1;
}

void ForgetOwned(const char* path) {
  int i = FindOwned(path);
  if (i >= 0) owned[i].used = 0;
}

// An earlier process with our id cannot have left an object this process
// created; with another id, only a dead process leaves one.
bool IsStaleObject(const char* path, NameKind kind) {
  int pid = EmbeddedPid(BaseName(path));
  if (pid <= 0) return false;
  bool leftover = pid == ProcessId() ? FindOwned(path) < 0 : !ProcessAlive(pid);
  if (!leftover) return false;
  int fd =
      kind == NameKind::File ? open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : shm_open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
  close(fd);
  return ours;
}

void SweepDirectory(const char* directory, NameKind kind) {
  DIR* dir = opendir(directory);
  if (!dir) return;
  int dirFd = dirfd(dir);
  uid_t me = geteuid();
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    int pid = EmbeddedPid(name);
    if (pid <= 0 || ProcessAlive(pid)) continue;
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (kind == NameKind::File) {
      unlinkat(dirFd, name, 0);
    } else {
      char path[MaxMappingName + 2];
      if (MakePath(name, path)) shm_unlink(path);
    }
  }
  closedir(dir);
}

bool SizeAndAllocate(int fd, size_t size) {
  // A failed ftruncate must not read as a missing fallocate.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno == EOPNOTSUPP) errno = EINVAL;
    return false;
  }
  int r;
  do {
    r = fallocate(fd, 0, 0, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

}  // namespace posix

namespace {

// Maps the new object of `size` bytes with every page allocated (nullptr
// when the file system cannot give them). With `hugeAdvice` the mapping asks
// for huge pages before any page exists and then allocates them by
// populating it: a tmpfs whose huge pages follow the advice allocates huge
// ones only for a fault through an advised mapping, never for fallocate. A
// populate that fails returns an error, never SIGBUS; a kernel without it
// allocates in the file system instead.
void* MapNew(int fd, size_t size, bool hugeAdvice) {
  if (!hugeAdvice) {
    if (!Reserve(fd, size)) return MAP_FAILED;
    return mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) return MAP_FAILED;
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return MAP_FAILED;
  madvise(address, size, MADV_HUGEPAGE);
  int r;
  do {
    r = madvise(address, size, MADV_POPULATE_WRITE);
  } while (r != 0 && errno == EINTR);
  if (r == 0 || (errno == EINVAL && Reserve(fd, size))) return address;
  munmap(address, size);
  return MAP_FAILED;
}

void* CreateNamed(const char* name, size_t size, bool hugeAdvice) {
  char path[MaxMappingName + 2];
  int slot = posix::FreeOwnedSlot();
  if (size == 0 || !MakePath(name, path) || slot < 0) return nullptr;
  int fd = shm_open(path, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST && posix::IsStaleObject(path, NameKind::Shm)) {
    shm_unlink(path);
    fd = shm_open(path, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  }
  if (fd < 0) return nullptr;
  // From here on the name is ours: remember it first, so a signal arriving
  // now still removes it.
  posix::RememberOwned(slot, path, NameKind::Shm);
  void* address = MapNew(fd, size, hugeAdvice);
  close(fd);
  if (address == MAP_FAILED) {
    posix::ForgetOwned(path);
    shm_unlink(path);
    return nullptr;
  }
  return address;
}

}  // namespace

void* CreateSharedMapping(const char* name, size_t size) { return CreateNamed(name, size, false); }

void* posix::CreateAdvisedSharedMapping(const char* name, size_t size) { return CreateNamed(name, size, true); }

void* OpenSharedMapping(const char* name, size_t size) {
  char path[MaxMappingName + 2];
  if (size == 0 || !MakePath(name, path)) return nullptr;
  int fd = shm_open(path, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  void* address = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && st.st_size >= 0 &&
      static_cast<unsigned long long>(st.st_size) >= size)
    address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return address == MAP_FAILED ? nullptr : address;
}

void UnmapShared(void* address, size_t size) {
  if (address) munmap(address, size);
}

void UnlinkShared(const char* name) {
  char path[MaxMappingName + 2];
  if (!MakePath(name, path)) return;
  // A name this process made in a hugetlbfs mount is that file.
  pid_t me = getpid();
  for (int i = 0; i < MaxOwnedMappings; ++i) {
    if (!Mine(owned[i], me) || owned[i].kind != NameKind::File) continue;
    if (std::strcmp(BaseName(owned[i].path), name) != 0) continue;
    unlink(owned[i].path);
    owned[i].used = 0;
    return;
  }
  posix::ForgetOwned(path);
  shm_unlink(path);
}

void UnlinkOwnedMappings() {
  pid_t me = getpid();
  for (int i = 0; i < MaxOwnedMappings; ++i) {
    if (!Mine(owned[i], me)) continue;
    Remove(owned[i].path, owned[i].kind);
    owned[i].used = 0;
  }
}

void SweepStaleObjects() {
  posix::SweepDirectory("/dev/shm", NameKind::Shm);
  posix::HugeMount mounts[8];
  int count = posix::HugetlbfsMounts(mounts, 8);
  for (int i = 0; i < count; ++i) posix::SweepDirectory(mounts[i].path, NameKind::File);
}

void SetExitHook(void (*hook)()) { exitHook = hook; }

namespace {

// Common to every way out: the hook once, then the names.
void LeaveCleanly() {
  if (!leaving) {
    leaving = 1;
    if (void (*hook)() = exitHook) hook();
  }
  UnlinkOwnedMappings();
}

void OnTerminationSignal(int signal) {
  int savedErrno = errno;
  LeaveCleanly();
  errno = savedErrno;
  // SA_RESETHAND restored the default action and SA_NODEFER left the
  // signal unblocked: raising it again ends the process by that signal.
  raise(signal);
}

}  // namespace

[[noreturn]] void ExitProcess(int status) {
  LeaveCleanly();
  std::fflush(nullptr);  // in case anything ever wrote through stdio
  if (__gcov_dump) __gcov_dump();
  _exit(status);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

}  // namespace platform
