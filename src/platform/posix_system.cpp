// Clock, processor facts and process identity on POSIX systems.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstring>

namespace platform {

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t NowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

namespace {

// Registers of cpuid leaf 1; all zero where the instruction or leaf is missing.
struct Leaf1 {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Leaf1 CpuidLeaf1() {
    Leaf1 r;
#if defined(__x86_64__) || defined(__i386__)
    if (!__get_cpuid(1, &r.eax, &r.ebx, &r.ecx, &r.edx)) r = Leaf1();
#endif
    return r;
}

}  // namespace

bool CpuHasPopcnt() { return (CpuidLeaf1().ecx >> 23) & 1; }

bool CpuSmtBit() { return (CpuidLeaf1().edx >> 28) & 1; }

int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

bool SmtActive() {
    if (!CpuSmtBit()) return false;
    int fd = open("/sys/devices/system/cpu/cpu0/topology/thread_siblings_list",
                  O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[256];
    ssize_t n;
    do {
        n = read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The list is "0", "0-1", "0,8", "0-1,8-9" ...: a range or a second entry
    // names more than one processor.
    return std::strpbrk(text, ",-") != nullptr;
}

int ProcessId() { return static_cast<int>(getpid()); }

bool ProcessAlive(int pid) {
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

namespace {

// A plain decimal number in 1..INT_MAX, nothing else; -1 otherwise.
int ParsePositive(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value > 0x7FFFFFFF) return -1;
    }
    return value > 0 ? static_cast<int>(value) : -1;
}

}  // namespace

Role ParseRole(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr || std::strncmp(argv[1], "child", 5) != 0)
        return Role{false, ProcessId(), 0};
    int masterPid = argc > 2 ? ParsePositive(argv[2]) : -1;
    int index = argc > 3 ? ParsePositive(argv[3]) : -1;
    if (masterPid <= 0 || index < 1 || index > MaxChildIndex) ExitProcess(1);
    return Role{true, masterPid, index};
}

}  // namespace platform
