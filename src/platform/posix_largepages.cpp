// Large pages for the transposition table.
//
// A table that helper processes open is named, and huge pages for it come,
// in this order, from: a hugetlbfs pool (certain, when a mount has the
// pages: posix_hugetlbfs.cpp); shared memory whose tmpfs follows the
// huge-page advice (only /dev/shm's own "huge=" mount option, or the
// system-wide "force", decides that: the shmem_enabled setting of the
// kernel covers its internal mount only, not /dev/shm), which is claimed
// only when the mapping's page-table entries show huge pages; otherwise
// ordinary pages. Every failure falls through to the next, silently.
//
// The private table of a single search process gets the same request,
// which the kernel grants to private memory under its usual "madvise"
// setting.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix_names.h"

namespace platform {

namespace {

using posix::ForEachLine;

// The hugetlbfs views of this process with their mapped length, which is
// rounded up to the huge page size and must be unmapped as such.
struct HugeView {
  void* address;
  size_t length;
};
HugeView hugeViews[4];

bool Track(void* address, size_t length) {
  for (HugeView& v : hugeViews)
    if (!v.address) {
      v = HugeView{address, length};
      return true;
    }
  munmap(address, length);
  return false;
}

// The word in brackets of a sysfs choice ("always [advise] never"), into
// `word` (16 bytes); empty when unreadable.
void SelectedWord(const char* path, char* word) {
  word[0] = '\0';
  ForEachLine(
      path,
      [](const char* line, void* context) {
        const char* open = std::strchr(line, '[');
        const char* close = open ? std::strchr(open, ']') : nullptr;
        if (close && close - open - 1 < 16) {
          std::memcpy(context, open + 1, size_t(close - open - 1));
          static_cast<char*>(context)[close - open - 1] = '\0';
        }
        return false;
      },
      word);
}

// The "huge=" option of the /dev/shm mount, into `value` (16 bytes); empty
// when there is none (the default, never).
bool ReadShmHugeOption(const char* line, void* context) {
  char point[64], options[256];
  if (std::sscanf(line, "%*s %63s %*s %255s", point, options) != 2 || std::strcmp(point, "/dev/shm") != 0) return true;
  char* value = static_cast<char*>(context);
  value[0] = '\0';
  if (const char* at = std::strstr(options, "huge=")) std::sscanf(at + 5, "%15[^,]", value);
  return true;  // the last mount over /dev/shm is the one in use
}

// /dev/shm may give huge pages to an advised mapping.
bool ShmTakesHugePages() {
  char system[16];
  SelectedWord("/sys/kernel/mm/transparent_hugepage/shmem_enabled", system);
  if (std::strcmp(system, "deny") == 0) return false;
  if (std::strcmp(system, "force") == 0) return true;
  char mount[16] = "";
  ForEachLine("/proc/mounts", ReadShmHugeOption, mount);
  return std::strcmp(mount, "always") == 0 || std::strcmp(mount, "within_size") == 0 ||
         std::strcmp(mount, "advise") == 0;
}

struct PmdScan {
  uintptr_t start;
  bool inside;
  unsigned long kb;
};

// The bytes of the mapping at `address` that page-table entries of huge
// size map, from /proc/self/smaps.
size_t HugeMappedBytes(void* address) {
  PmdScan scan{reinterpret_cast<uintptr_t>(address), false, 0};
  ForEachLine(
      "/proc/self/smaps",
      [](const char* line, void* context) {
        auto* s = static_cast<PmdScan*>(context);
        unsigned long long from, to;
        char dash;
        if (std::sscanf(line, "%llx%c%llx ", &from, &dash, &to) == 3 && dash == '-') {
          if (s->inside) return false;  // the next mapping: done
          s->inside = from == s->start;
          return true;
        }
        unsigned long kb;
        if (s->inside && (std::sscanf(line, "ShmemPmdMapped: %lu kB", &kb) == 1 ||
                          std::sscanf(line, "FilePmdMapped: %lu kB", &kb) == 1))
          s->kb += kb;
        return true;
      },
      &scan);
  return size_t(scan.kb) << 10;
}

bool ValidName(const char* name) {
  return name && name[0] && std::strlen(name) <= MaxMappingName && !std::strchr(name, '/');
}

}  // namespace

void* CreateLargeSharedMapping(const char* name, size_t size, bool largePages, bool* granted) {
  if (granted) *granted = false;
  if (!largePages) return CreateSharedMapping(name, size);
  if (size == 0 || !ValidName(name)) return nullptr;
  size_t length;
  if (void* view = posix::CreateHugetlbfsMapping(name, size, &length)) {
    if (!Track(view, length)) {
      UnlinkShared(name);
    } else {
      if (granted) *granted = true;
      return view;
    }
  }
  if (!ShmTakesHugePages()) {
    void* view = CreateSharedMapping(name, size);
    if (view) madvise(view, size, MADV_HUGEPAGE);  // in case a later kernel honours it
    return view;
  }
  void* view = posix::CreateAdvisedSharedMapping(name, size);
  if (view && granted) *granted = HugeMappedBytes(view) > 0;
  return view;
}

void* OpenLargeSharedMapping(const char* name, size_t size, bool largePages) {
  if (size == 0 || !ValidName(name)) return nullptr;
  size_t length;
  if (void* view = posix::OpenHugetlbfsMapping(name, size, &length))
    if (Track(view, length)) return view;
  void* view = OpenSharedMapping(name, size);
  // A mapping of a tmpfs that follows the advice gets its huge pages
  // mapped as such only where it asks for them too.
  if (view && largePages) madvise(view, size, MADV_HUGEPAGE);
  return view;
}

void UnmapLargeShared(void* address, size_t size) {
  if (!address) return;
  for (HugeView& v : hugeViews)
    if (v.address == address) {
      size = v.length;
      v.address = nullptr;
    }
  munmap(address, size);
}

void* CreatePrivateMapping(size_t size, bool largePages) {
  if (size == 0) return nullptr;
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) return nullptr;
  if (largePages) madvise(view, size, MADV_HUGEPAGE);
  return view;
}

void ReleasePrivateMapping(void* address, size_t size) {
  if (address) munmap(address, size);
}

namespace {

// madvise on the whole pages of a range: it wants a page-aligned start.
int AdvisePages(void* address, size_t size, int advice) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(4095);
  return madvise(reinterpret_cast<void*>(start), reinterpret_cast<uintptr_t>(address) + size - start, advice);
}

}  // namespace

void AdviseHugePages(void* address, size_t size) { AdvisePages(address, size, MADV_HUGEPAGE); }

namespace backend {

bool PopulatePages(void* address, size_t size) {
#ifdef MADV_POPULATE_WRITE
  return AdvisePages(address, size, MADV_POPULATE_WRITE) == 0;
#else
  (void)address;
  (void)size;
  return false;  // kernel headers older than 5.14
#endif
}

}  // namespace backend

}  // namespace platform
