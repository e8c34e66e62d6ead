// Child processes of the search pool: spawning, binding them to the master,
// ending and reaping them, priority, and processor placement.
#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

char exePath[1024];

// The processors this process was started with; read once, so that pinning
// the process later does not shrink what the pool may use.
cpu_set_t startSet;
int startCount = -1;

void CaptureStartSet() {
    if (startCount >= 0) return;
    CPU_ZERO(&startSet);
    if (sched_getaffinity(0, sizeof startSet, &startSet) == 0 && CPU_COUNT(&startSet) > 0) {
        startCount = CPU_COUNT(&startSet);
        return;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    startCount = n > 0 ? static_cast<int>(n) : 1;
    CPU_ZERO(&startSet);
    for (int i = 0; i < startCount && i < CPU_SETSIZE; ++i) CPU_SET(i, &startSet);
}

}  // namespace

int ProcessorCount() {
    CaptureStartSet();
    return startCount;
}

bool ResolveExecutablePath() {
    ssize_t n = readlink("/proc/self/exe", exePath, sizeof exePath - 1);
    if (n <= 0) {
        exePath[0] = '\0';
        return false;
    }
    exePath[n] = '\0';
    return true;
}

int SpawnChild(int masterPid, int index, int* error) {
    if (!exePath[0] && !ResolveExecutablePath()) {
        *error = ENOENT;
        return -1;
    }
    char master[16], slot[16];
    std::snprintf(master, sizeof master, "%d", masterPid);
    std::snprintf(slot, sizeof slot, "%d", index);
    char child[] = "child";
    char* argv[] = {exePath, child, master, slot, nullptr};
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions)) {
        *error = rc;
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exePath, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = rc;
        return -1;
    }
    return static_cast<int>(pid);
}

void BindToMaster(int masterPid) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The master may have ended before the call above took effect.
    if (getppid() != static_cast<pid_t>(masterPid)) _exit(0);
}

bool ChildEnded(int pid) {
    if (pid <= 0) return true;
    int status;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    return r != 0;  // reaped now, or not (any longer) a child of ours
}

void KillChild(int pid) {
    if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
}

void ReapChild(int pid) {
    if (pid <= 0) return;
    int status;
    while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
}

void SetIdlePriority() { setpriority(PRIO_PROCESS, 0, 19); }

bool PlaceProcess(int pid, int slot) {
    CaptureStartSet();
    cpu_set_t set;
    if (slot < 0) {
        set = startSet;
    } else {
        int wanted = slot % startCount, seen = 0, cpu = -1;
        for (int i = 0; i < CPU_SETSIZE && cpu < 0; ++i)
            if (CPU_ISSET(i, &startSet) && seen++ == wanted) cpu = i;
        if (cpu < 0) return false;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
    }
    return sched_setaffinity(static_cast<pid_t>(pid), sizeof set, &set) == 0;
}

bool OtherOwnerAlive(const char* prefix, int ownPid) {
    DIR* dir = opendir("/dev/shm");
    if (!dir) return false;
    size_t length = std::strlen(prefix);
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix, length) != 0) continue;
        long long pid = 0;
        const char* p = name + length;
        for (; *p >= '0' && *p <= '9' && pid <= 0x7FFFFFFF; ++p) pid = pid * 10 + (*p - '0');
        if (*p || p == name + length || pid > 0x7FFFFFFF) continue;
        if (static_cast<int>(pid) != ownPid && ProcessAlive(static_cast<int>(pid))) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace platform
