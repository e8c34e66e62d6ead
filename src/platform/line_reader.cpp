// The engine's line reader over the back end's raw input.
//
// Input is read into a private buffer so that InputPending can tell, without
// consuming anything, whether a command is waiting: a library buffer would
// hold read-ahead that the system's own test cannot see.
#include <cstring>

#include "platform/backend.h"
#include "platform/platform.h"

namespace platform {

namespace {

// Unread input is buffer[head, tail). It holds at most one partial line of
// up to InputLineSize characters, so the rest of the buffer is always free
// for the next read.
char buffer[2 * InputLineSize];
size_t head = 0;
size_t tail = 0;
// The start of the line in progress was dropped for being too long; its
// remainder, up to the next newline, is dropped too.
bool discarding = false;
// Lines dropped for their length that ReadLine has not yet reported.
size_t dropped = 0;

// Longest line, in characters, that fits a caller's buffer of `cap` bytes.
size_t MaxLength(size_t cap) {
  if (cap > InputLineSize) cap = InputLineSize;
  return cap - 1;
}

// Takes the next line out of the buffer if one is complete there: the line
// (newline excluded, one trailing '\r' removed) starts at *line and has
// *length characters; discarding lines are skipped. A too-long line is
// reported with *length > limit and must be skipped by the caller.
bool TakeLine(const char** line, size_t* length) {
  while (head < tail) {
    char* start = buffer + head;
    char* newline = static_cast<char*>(std::memchr(start, '\n', tail - head));
    if (!newline) return false;
    head = static_cast<size_t>(newline - buffer) + 1;
    if (discarding) {
      discarding = false;
      continue;
    }
    size_t n = static_cast<size_t>(newline - start);
    if (n > 0 && start[n - 1] == '\r') --n;
    *line = start;
    *length = n;
    return true;
  }
  return false;
}

// Drops complete lines longer than `limit` from the front of the buffer,
// and the partial line when it can no longer fit; compacts the buffer.
void Normalise(size_t limit) {
  for (;;) {
    size_t savedHead = head;
    bool savedDiscarding = discarding;
    const char* line;
    size_t length;
    if (!TakeLine(&line, &length)) break;
    if (length <= limit) {  // a good line: leave it in the buffer
      head = savedHead;
      discarding = savedDiscarding;
      break;
    }
    ++dropped;
  }
  if (!std::memchr(buffer + head, '\n', tail - head)) {
    // Only a partial line is left. Once it has more characters than a
    // line may have (one more for a possible '\r'), it cannot fit.
    if (discarding || tail - head > limit + 1) {
      if (!discarding) ++dropped;
      discarding = true;
      head = tail = 0;
    }
  }
  if (head > 0) {
    std::memmove(buffer, buffer + head, tail - head);
    tail -= head;
    head = 0;
  }
}

}  // namespace

namespace backend {

void ResetInputBuffer() {
  head = tail = 0;
  discarding = false;
  dropped = 0;
}

}  // namespace backend

ReadResult ReadLine(char* out, size_t cap) {
  if (out == nullptr || cap == 0) return EndOfInput;
  size_t limit = MaxLength(cap);
  out[0] = '\0';
  for (;;) {
    const char* line;
    size_t length;
    if (dropped) {
      --dropped;
      return LineTooLong;
    }
    if (TakeLine(&line, &length)) {
      if (length > limit) return LineTooLong;
      std::memcpy(out, line, length);
      out[length] = '\0';
      return LineRead;
    }
    Normalise(limit);
    if (dropped) continue;
    size_t n = backend::ReadInput(buffer + tail, sizeof buffer - tail);
    if (n == 0) {
      // The end of input: a partial last line is not a command.
      backend::ResetInputBuffer();
      out[0] = '\0';
      return EndOfInput;
    }
    tail += n;
  }
}

bool InputPending() {
  Normalise(MaxLength(InputLineSize));
  if (dropped) return true;
  if (std::memchr(buffer + head, '\n', tail - head)) return true;
  return backend::InputReady();
}

}  // namespace platform
