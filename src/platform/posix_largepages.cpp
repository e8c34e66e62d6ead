// Large pages for the transposition table. The table is an ordinary named
// mapping with transparent huge pages requested; whether the kernel backs a
// shared mapping with them depends on its shmem setting and is not known
// here, so success is never claimed (*granted stays false) and nothing is
// printed. A hugetlbfs-backed variant can take this place later.
#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

void* CreateLargeSharedMapping(const char* name, size_t size, bool largePages, bool* granted) {
  if (granted) *granted = false;
  void* view = CreateSharedMapping(name, size);
  if (view && largePages) madvise(view, size, MADV_HUGEPAGE);
  return view;
}

void AdviseHugePages(void* address, size_t size) {
  // madvise wants a page-aligned start.
  const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(4095);
  madvise(reinterpret_cast<void*>(start), reinterpret_cast<uintptr_t>(address) + size - start, MADV_HUGEPAGE);
}

}  // namespace platform
