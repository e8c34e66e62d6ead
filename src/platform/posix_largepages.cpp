// Large pages for the transposition table. The named table is an ordinary
// shared mapping with transparent huge pages requested; whether the kernel
// backs a shared mapping with them depends on its shmem setting and is not
// known here, so success is never claimed (*granted stays false) and
// nothing is printed. A hugetlbfs-backed variant can take this place later.
// The private table of a single search process gets the same request, which
// the kernel grants to private memory under its usual "madvise" setting.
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

void AdviseHugePages(void* address, size_t size) {
  // madvise wants a page-aligned start.
  const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(4095);
  madvise(reinterpret_cast<void*>(start), reinterpret_cast<uintptr_t>(address) + size - start, MADV_HUGEPAGE);
}

}  // namespace platform
