// Standard input and output with read(2), poll(2) and write(2).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace platform {

namespace {

// Reads and polls use one descriptor and WriteText another, both replaceable at run time; WriteFd
// and CloseFd act on the one passed in.
int inputFd = 0;
int outputFd = 1;

}  // namespace

namespace backend {

size_t ReadInput(char* to, size_t n) {
  ssize_t got;
  do {
    got = read(inputFd, to, n);
  } while (got < 0 && errno == EINTR);
  // End of input and a read error both give 0.
  return got > 0 ? static_cast<size_t>(got) : 0;
}

bool InputReady() {
  pollfd p;
  p.fd = inputFd;
  p.events = POLLIN;
  p.revents = 0;
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  // Hang-up and error states count as ready because a read then returns at once instead of
  // waiting.
  return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace backend

void SetInputFd(int fd) {
  inputFd = fd;
  backend::ResetInputBuffer();
}

// Tests descriptor 0 even after SetInputFd chose another.
bool StdinIsConsole() { return isatty(0) == 1; }

void SetOutputFd(int fd) { outputFd = fd; }

void WriteText(const char* text, size_t len) { WriteFd(outputFd, text, len); }

bool MakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

bool WriteFd(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part: with len 10 and n 4, the next pass sends the remaining 6 bytes.
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

void CloseFd(int fd) { close(fd); }

}  // namespace platform
