// Bringing a table's pages into memory before a search needs them.
#include <cstdint>

#include "platform/backend.h"
#include "platform/platform.h"

namespace platform {

void PrefaultPages(void* address, size_t size) {
  if (!address || size == 0 || backend::PopulatePages(address, size)) return;
  // An atomic add of zero writes each page without changing a byte that
  // another process may be writing at the same time.
  auto* bytes = static_cast<unsigned char*>(address);
  for (size_t i = 0; i < size; i += 4096) __atomic_fetch_add(bytes + i, 0, __ATOMIC_RELAXED);
  __atomic_fetch_add(bytes + size - 1, 0, __ATOMIC_RELAXED);
}

}  // namespace platform
