// Standard input and output with read(2) and write(2).
//
// Input is read into a private buffer so that InputPending can tell, without
// consuming anything, whether a command is waiting: a library buffer would
// hold read-ahead that poll cannot see. Output is written whole, one call per
// report line, with no buffer that could hold a line back.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

int inputFd = 0;
int outputFd = 1;

// Unread input is buffer[head, tail). It holds at most one partial line of
// up to InputLineSize characters, so the rest of the buffer is always free
// for the next read.
char buffer[2 * InputLineSize];
size_t head = 0;
size_t tail = 0;
// The start of the line in progress was dropped for being too long; its
// remainder, up to the next newline, is dropped too.
bool discarding = false;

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
    }
    if (!std::memchr(buffer + head, '\n', tail - head)) {
        // Only a partial line is left. Once it has more characters than a
        // line may have (one more for a possible '\r'), it cannot fit.
        if (discarding || tail - head > limit + 1) {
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

ReadResult ReadLine(char* out, size_t cap) {
    if (out == nullptr || cap == 0) return EndOfInput;
    size_t limit = MaxLength(cap);
    for (;;) {
        const char* line;
        size_t length;
        while (TakeLine(&line, &length)) {
            if (length > limit) continue;
            std::memcpy(out, line, length);
            out[length] = '\0';
            return LineRead;
        }
        Normalise(limit);
        ssize_t n;
        do {
            n = read(inputFd, buffer + tail, sizeof buffer - tail);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // The end of input: a partial last line is not a command.
            head = tail = 0;
            discarding = false;
            out[0] = '\0';
            return EndOfInput;
        }
        tail += static_cast<size_t>(n);
    }
}

bool InputPending() {
    Normalise(MaxLength(InputLineSize));
    if (std::memchr(buffer + head, '\n', tail - head)) return true;
    pollfd p;
    p.fd = inputFd;
    p.events = POLLIN;
    p.revents = 0;
    int n;
    do {
        n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SetInputFd(int fd) {
    inputFd = fd;
    head = tail = 0;
    discarding = false;
}

bool StdinIsConsole() { return isatty(0) == 1; }

void SetOutputFd(int fd) { outputFd = fd; }

void WriteText(const char* text, size_t len) { WriteFd(outputFd, text, len); }

void WriteLine(const char* text) {
    size_t length = std::strlen(text);
    if (length + 1 <= PrintBufferSize) {
        char line[PrintBufferSize];
        std::memcpy(line, text, length);
        line[length] = '\n';
        WriteText(line, length + 1);
    } else {
        WriteText(text, length);
        WriteText("\n", 1);
    }
}

void Print(const char* format, ...) {
    char text[PrintBufferSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0) return;
    size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    WriteText(text, length);
}

bool MakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

bool WriteFd(int fd, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void CloseFd(int fd) { close(fd); }

}  // namespace platform
