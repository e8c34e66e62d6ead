// Child processes of the search pool: spawning, binding them to the master,
// ending and reaping them.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

char exePath[1024];

}  // namespace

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

namespace {
pid_t boundMaster = -1;
}

void BindToMaster(int masterPid) {
  boundMaster = static_cast<pid_t>(masterPid);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The master may have ended before the call above took effect.
  if (getppid() != boundMaster) _exit(0);
}

// An orphan is adopted by another process (the death signal has normally
// ended it before).
bool MasterEnded() { return boundMaster > 0 && getppid() != boundMaster; }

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

}  // namespace platform
