// The Windows back end's one way to create a named mapping, shared by the
// ordinary and the large-page variant. Private to src/platform/.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform::win {

// Creates the page-file-backed mapping `name` of `bytes` bytes with the
// section attributes `attributes` (PAGE_READWRITE | SEC_COMMIT, with
// SEC_LARGE_PAGES for large pages), maps all of it and remembers its handle
// among the names this process owns. nullptr when the name exists already,
// is not a valid name, the owned list is full or the system refuses.
void* CreateOwnedMapping(const char* name, size_t bytes, DWORD attributes);

}  // namespace platform::win
