// What the files of the Windows back end share. Private to src/platform/.
#pragma once

#include <windows.h>
// A macro of the system headers that would rename the layer's own
// platform::YieldProcessor; every Windows file includes this header
// instead of <windows.h>.
#undef YieldProcessor

#include <cstddef>

namespace platform::win {

// Creates the page-file-backed mapping `name` of `bytes` bytes with the
// section attributes `attributes` (PAGE_READWRITE | SEC_COMMIT, with
// SEC_LARGE_PAGES for large pages), maps all of it and remembers its handle
// among the names this process owns. nullptr when the name exists already,
// is not a valid name, the owned list is full or the system refuses.
void* CreateOwnedMapping(const char* name, size_t bytes, DWORD attributes);

// A name for a kernel object that belongs to the word at `address`: the name
// of the mapping whose view holds it, `kind` and the word's offset in the
// view ("TARQ_SHARED_1234_W16"), so that every process mapping that object
// finds the same kernel object. False (and no name) for memory outside the
// views of named mappings; `cap` of MaxWordName bytes always suffices.
constexpr size_t MaxWordName = 96;
bool SharedWordName(const void* address, char kind, char* name, size_t cap);

// Closes this process's wait objects of the words in [base, base + size):
// the view is going away and its addresses may be reused.
void ForgetWaitObjects(const void* base, size_t size);

}  // namespace platform::win
