// Hash tables in a hugetlbfs pool: a file of a hugetlbfs mount, mapped
// shared, is backed by huge pages of that mount's size for certain.
//
// The pages of such a file are taken from the pool when they are first
// faulted, and a fault the pool cannot serve kills the process with SIGBUS.
// So every page is allocated into the file (fallocate) before the file is
// mapped: then a shortage shows as a failed call and the caller falls back
// to ordinary shared memory, and no later access can fault.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix_names.h"

namespace platform::posix {

namespace {

// The value of "pagesize=" in a mount's options ("2M", "1G", "2048K"); 0
// when there is none.
size_t PageSizeOption(const char* options) {
  const char* at = std::strstr(options, "pagesize=");
  if (!at) return 0;
  char* end;
  unsigned long long value = std::strtoull(at + 9, &end, 10);
  switch (*end) {
    case 'K':
    case 'k': return size_t(value) << 10;
    case 'M':
    case 'm': return size_t(value) << 20;
    case 'G':
    case 'g': return size_t(value) << 30;
    default: return size_t(value);
  }
}

bool ReadDefaultPageSize(const char* line, void* context) {
  unsigned long kb;
  if (std::sscanf(line, "Hugepagesize: %lu kB", &kb) != 1) return true;
  *static_cast<size_t*>(context) = size_t(kb) << 10;
  return false;
}

struct MountList {
  HugeMount* out;
  int max;
  int count;
};

bool ReadMount(const char* line, void* context) {
  auto* list = static_cast<MountList*>(context);
  char point[MaxObjectPath], type[32], options[256];
  // A mount point with a blank or other unusual character is written
  // escaped ("\040"); such mounts are not worth the unescaping.
  if (std::sscanf(line, "%*s %191s %31s %255s", point, type, options) != 3) return true;
  if (std::strcmp(type, "hugetlbfs") != 0 || std::strchr(point, '\\')) return true;
  size_t pageSize = PageSizeOption(options);
  if (pageSize == 0) ForEachLine("/proc/meminfo", ReadDefaultPageSize, &pageSize);
  if (pageSize == 0 || (pageSize & (pageSize - 1))) return true;
  // One mount point can appear more than once (mounted over itself).
  for (int i = 0; i < list->count; ++i)
    if (std::strcmp(list->out[i].path, point) == 0) return true;
  HugeMount& m = list->out[list->count++];
  std::strcpy(m.path, point);
  m.pageSize = pageSize;
  return list->count < list->max;
}

size_t ReadCount(const char* path) {
  size_t count = 0;
  ForEachLine(
      path,
      [](const char* line, void* context) {
        *static_cast<size_t*>(context) = size_t(std::strtoull(line, nullptr, 10));
        return false;
      },
      &count);
  return count;
}

size_t RoundUp(size_t size, size_t pageSize) { return (size + pageSize - 1) & ~(pageSize - 1); }

}  // namespace

int HugetlbfsMounts(HugeMount* out, int max) {
  MountList list{out, max, 0};
  if (max > 0) ForEachLine("/proc/mounts", ReadMount, &list);
  return list.count;
}

size_t AvailableHugePages(size_t pageSize) {
  char directory[96];
  std::snprintf(directory, sizeof directory, "/sys/kernel/mm/hugepages/hugepages-%zukB/", pageSize >> 10);
  char path[128];
  std::snprintf(path, sizeof path, "%sfree_hugepages", directory);
  size_t free = ReadCount(path);
  std::snprintf(path, sizeof path, "%sresv_hugepages", directory);
  size_t reserved = ReadCount(path);
  return free > reserved ? free - reserved : 0;
}

bool JoinPath(const char* directory, const char* name, char* path) {
  int n = std::snprintf(path, MaxObjectPath, "%s/%s", directory, name);
  return n > 0 && size_t(n) < MaxObjectPath;
}

constexpr int MaxHugeMounts = 8;

void* CreateHugetlbfsMapping(const char* name, size_t size, size_t* length) {
  HugeMount mounts[MaxHugeMounts];
  int count = HugetlbfsMounts(mounts, MaxHugeMounts);
  for (int i = 0; i < count; ++i) {
    const HugeMount& m = mounts[i];
    const size_t rounded = RoundUp(size, m.pageSize);
    char path[MaxObjectPath];
    if (!JoinPath(m.path, name, path)) continue;
    // A leftover of an earlier process with our id goes from every
    // mount, used or not: our children look for the table there first.
    if (IsStaleObject(path, NameKind::File)) unlink(path);
    if (AvailableHugePages(m.pageSize) < rounded / m.pageSize || access(m.path, W_OK) != 0) continue;
    int slot = FreeOwnedSlot();
    if (slot < 0) return nullptr;
    // O_EXCL: the file is made here, never an existing one of somebody
    // else taken over.
    const int flags = O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(path, flags, 0600);
    if (fd < 0) continue;
    RememberOwned(slot, path, NameKind::File);
    void* address = MAP_FAILED;
    if (SizeAndAllocate(fd, rounded))
      address = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    close(fd);
    if (address != MAP_FAILED) {
      *length = rounded;
      return address;
    }
    ForgetOwned(path);
    unlink(path);
  }
  return nullptr;
}

void* OpenHugetlbfsMapping(const char* name, size_t size, size_t* length) {
  HugeMount mounts[MaxHugeMounts];
  int count = HugetlbfsMounts(mounts, MaxHugeMounts);
  for (int i = 0; i < count; ++i) {
    char path[MaxObjectPath];
    if (!JoinPath(mounts[i].path, name, path)) continue;
    int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    const size_t rounded = RoundUp(size, mounts[i].pageSize);
    struct stat st;
    void* address = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size >= 0 &&
        static_cast<unsigned long long>(st.st_size) >= rounded)
      address = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    close(fd);
    if (address != MAP_FAILED) {
      *length = rounded;
      return address;
    }
  }
  return nullptr;
}

}  // namespace platform::posix
