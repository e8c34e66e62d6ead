// Standard input and output through the system's file handles.
//
// Input may be a console, a pipe (how a chess interface connects) or a file.
// A console counts keyboard events; a pipe is peeked (PeekNamedPipe) without
// taking anything out of it. Output is written raw with WriteFile: no C
// runtime text mode turns "\n" into "\r\n", and nothing is buffered.
//
// The C runtime's descriptors are used only for the pipes of the tests; the
// standard streams are the process's standard handles.
#include <fcntl.h>
#include <io.h>
#include "platform/win_backend.h"

#include "platform/backend.h"
#include "platform/platform.h"

namespace platform {

namespace {

HANDLE inputHandle = INVALID_HANDLE_VALUE;
bool inputChosen = false;
bool consoleInput = false;
HANDLE outputHandle = INVALID_HANDLE_VALUE;
bool outputChosen = false;

// A console hands out at most this much per read.
constexpr DWORD ConsoleReadSize = 16384;

HANDLE HandleOf(int fd) {
  switch (fd) {
    case 0: return GetStdHandle(STD_INPUT_HANDLE);
    case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2: return GetStdHandle(STD_ERROR_HANDLE);
    default: return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  }
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

// Takes `handle` as the input. On a console, window and mouse events are
// switched off and the queue is emptied, so that the event count only grows
// with keys typed.
void ChooseInput(HANDLE handle) {
  inputHandle = handle;
  inputChosen = true;
  DWORD mode;
  consoleInput = GetConsoleMode(handle, &mode) != 0;
  if (consoleInput) {
    SetConsoleMode(handle, mode & ~DWORD(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT));
    FlushConsoleInputBuffer(handle);
  }
}

HANDLE Input() {
  if (!inputChosen) ChooseInput(GetStdHandle(STD_INPUT_HANDLE));
  return inputHandle;
}

HANDLE Output() {
  if (!outputChosen) {
    outputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
    outputChosen = true;
  }
  return outputHandle;
}

bool WriteAll(HANDLE handle, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    DWORD chunk = len > 0x40000000 ? 0x40000000 : static_cast<DWORD>(len);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    len -= written;
  }
  return true;
}

}  // namespace

namespace backend {

size_t ReadInput(char* to, size_t n) {
  HANDLE handle = Input();
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (consoleInput && want > ConsoleReadSize) want = ConsoleReadSize;
  DWORD got = 0;
  // A broken pipe (the writer is gone) fails the read: the end of input.
  if (!ReadFile(handle, to, want, &got, nullptr)) return 0;
  return got;
}

// A console has input when it queues more than one event (a single one is
// typically the release of the key that ended the last line). A pipe has it
// when the peek counts bytes, and its end when the peek fails for a broken
// pipe (the read then reports the end of input); an invalid handle also
// counts, as its read fails at once.
//
// Some handles cannot be peeked at all: a file (reading it never waits, so
// it always counts as pending, as a POSIX poll says of a file), and, under
// Wine, a pipe or device that comes from the host system. For those a read
// could wait for a line that may never come, in the middle of a search that
// has a time limit, so they never count as pending: the search keeps its
// limits and the commands sent meanwhile are read when it has ended.
bool InputReady() {
  HANDLE handle = Input();
  if (consoleInput) {
    DWORD events = 0;
    if (!GetNumberOfConsoleInputEvents(handle, &events)) return true;
    return events > 1;
  }
  DWORD available = 0;
  if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return available > 0;
  switch (GetLastError()) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_INVALID_HANDLE: return true;
    default: return GetFileType(handle) == FILE_TYPE_DISK;
  }
}

}  // namespace backend

void SetInputFd(int fd) {
  ChooseInput(HandleOf(fd));
  backend::ResetInputBuffer();
}

bool StdinIsConsole() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

void SetOutputFd(int fd) {
  outputHandle = HandleOf(fd);
  outputChosen = true;
}

void WriteText(const char* text, size_t len) { WriteAll(Output(), text, len); }

bool MakePipe(int fds[2]) {
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return false;
  fds[0] = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
  fds[1] = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_BINARY);
  if (fds[0] >= 0 && fds[1] >= 0) return true;
  if (fds[0] >= 0) _close(fds[0]);
  else CloseHandle(readEnd);
  if (fds[1] >= 0) _close(fds[1]);
  else CloseHandle(writeEnd);
  return false;
}

bool WriteFd(int fd, const void* data, size_t len) { return WriteAll(HandleOf(fd), data, len); }

void CloseFd(int fd) { _close(fd); }

}  // namespace platform
