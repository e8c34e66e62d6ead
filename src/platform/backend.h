// What the shared parts of the platform layer (the line reader, the writer,
// the role parser) need from a back end. Private to src/platform/.
#pragma once

#include <cstddef>

namespace platform::backend {

// Reads up to `n` bytes of input into `to`, blocking until at least one byte
// is there. Returns the count, or 0 at the end of input or on an error.
size_t ReadInput(char* to, size_t n);

// The input reports unread data, its end or an error, so that ReadInput
// would not block. Never blocks.
bool InputReady();

// Empties the line reader's buffer (the input was switched). Provided by the
// shared reader for the back ends.
void ResetInputBuffer();

// Has the system map every page of the range as if written, without
// writing; false where it cannot, and the shared part touches the pages.
bool PopulatePages(void* address, size_t size);

}  // namespace platform::backend
