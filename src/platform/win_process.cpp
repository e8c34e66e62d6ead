// Child processes of the search pool on Windows: starting them inside a job
// that kills them with the master and at its own priority class, ending and
// waiting for them.
#include "platform/win_backend.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

char exePath[1024];

// The job that ends every child when the master ends, however it ends: the
// master holds its only handle, and the system closes that handle with the
// master, which kills everything in the job. The master joins it, so its
// children are born inside; where it cannot (a job of the interface that
// allows no nesting, before Windows 8) each child is put in on its own,
// before it runs.
HANDLE job = nullptr;
bool masterInJob = false;

void CreateJob() {
  if (job) return;
  job = CreateJobObjectA(nullptr, nullptr);
  if (!job) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  std::memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    job = nullptr;
    return;
  }
  masterInJob = AssignProcessToJobObject(job, GetCurrentProcess()) != 0;
}

// The children's handles by process id. A handle is kept until the child
// has been waited for, so its id cannot be reused meanwhile.
struct Child {
  int pid;  // 0: free
  HANDLE process;
};
Child children[MaxPoolProcesses];

Child* FindChild(int pid) {
  if (pid <= 0) return nullptr;
  for (Child& c : children)
    if (c.pid == pid) return &c;
  return nullptr;
}

void Forget(Child* c) {
  CloseHandle(c->process);
  c->pid = 0;
  c->process = nullptr;
}

}  // namespace

int ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return __builtin_popcountll(static_cast<unsigned long long>(process));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

bool ResolveExecutablePath() {
  DWORD n = GetModuleFileNameA(nullptr, exePath, sizeof exePath);
  if (n == 0 || n >= sizeof exePath) {
    exePath[0] = '\0';
    return false;
  }
  return true;
}

// The command line " child <master> <index>" leaves the program name empty,
// so "child" arrives as the first argument. The child gets no console window
// and no standard handles, and inherits no handle of the master.
int SpawnChild(int masterPid, int index, int* error) {
  if (!exePath[0] && !ResolveExecutablePath()) {
    *error = static_cast<int>(GetLastError());
    return -1;
  }
  Child* slot = nullptr;
  for (Child& c : children)
    if (c.pid == 0) slot = &c;
  if (!slot) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    return -1;
  }
  CreateJob();
  char commandLine[64];
  std::snprintf(commandLine, sizeof commandLine, " child %d %d", masterPid, index);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION info;
  const bool separate = job && !masterInJob;
  // A helper at a lower class than the master would starve beside any
  // other program, and the pool would search slower than one process.
  const DWORD flags = CREATE_NO_WINDOW | (separate ? CREATE_SUSPENDED : 0) | GetPriorityClass(GetCurrentProcess());
  if (!CreateProcessA(exePath, commandLine, nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &info)) {
    *error = static_cast<int>(GetLastError());
    return -1;
  }
  if (separate) {
    AssignProcessToJobObject(job, info.hProcess);
    ResumeThread(info.hThread);
  }
  CloseHandle(info.hThread);
  slot->pid = static_cast<int>(info.dwProcessId);
  slot->process = info.hProcess;
  return slot->pid;
}

// The job ends the child with its master; a master already gone before the
// child got here ends it now. The child keeps a handle to its master: the
// master's id is not reused while it is open, and where the job could not
// be made or the child not put in it, the child learns from the handle that
// the master has ended (MasterEnded).
namespace {
HANDLE masterProcess = nullptr;
}

void BindToMaster(int masterPid) {
  masterProcess = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(masterPid));
  if (!masterProcess ? !ProcessAlive(masterPid) : WaitForSingleObject(masterProcess, 0) != WAIT_TIMEOUT)
    ::ExitProcess(0);
}

bool MasterEnded() { return masterProcess && WaitForSingleObject(masterProcess, 0) != WAIT_TIMEOUT; }

bool ChildEnded(int pid) {
  Child* c = FindChild(pid);
  if (!c) return true;
  if (WaitForSingleObject(c->process, 0) == WAIT_TIMEOUT) return false;
  Forget(c);
  return true;
}

void KillChild(int pid) {
  if (Child* c = FindChild(pid)) TerminateProcess(c->process, 0);
}

void ReapChild(int pid) {
  Child* c = FindChild(pid);
  if (!c) return;
  WaitForSingleObject(c->process, INFINITE);
  Forget(c);
}

}  // namespace platform
