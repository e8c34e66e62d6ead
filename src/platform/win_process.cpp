// Child processes of the search pool on Windows: starting them inside a job
// that kills them with the master, ending and waiting for them, priority and
// processor placement.
#include "platform/win_backend.h"
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

char exePath[1024];

// The processors this process was started with; read once, so that pinning
// the process later does not shrink what the pool may use.
DWORD_PTR startMask = 0;
int startCount = 0;

void CaptureStartMask() {
    if (startCount > 0) return;
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        startMask = process;
        startCount = __builtin_popcountll(static_cast<unsigned long long>(process));
        return;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    startCount = info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
    const int bits = static_cast<int>(8 * sizeof(DWORD_PTR));
    startMask = startCount >= bits ? ~DWORD_PTR(0) : (DWORD_PTR(1) << startCount) - 1;
}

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
Child children[MaxChildIndex + 1];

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
    CaptureStartMask();
    return startCount;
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
    const DWORD flags = CREATE_NO_WINDOW | (separate ? CREATE_SUSPENDED : 0);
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
// child got here ends it now.
void BindToMaster(int masterPid) {
    if (!ProcessAlive(masterPid)) ::ExitProcess(0);
}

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

void SetIdlePriority() { SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS); }

bool PlaceProcess(int pid, int slot) {
    CaptureStartMask();
    HANDLE process = GetCurrentProcess();
    if (pid != 0) {
        Child* c = FindChild(pid);
        if (!c) return false;
        process = c->process;
    }
    DWORD_PTR mask = startMask;
    if (slot >= 0) {
        int wanted = slot % startCount, seen = 0;
        mask = 0;
        for (int bit = 0; bit < static_cast<int>(8 * sizeof(DWORD_PTR)) && !mask; ++bit)
            if ((startMask >> bit & 1) && seen++ == wanted) mask = DWORD_PTR(1) << bit;
        if (!mask) return false;
    }
    return SetProcessAffinityMask(process, mask) != 0;
}

// Named objects cannot be listed, so each running process is asked for: a
// mapping `prefix`<pid> that opens, or exists but is not ours to open.
bool OtherOwnerAlive(const char* prefix, int ownPid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry)) {
        const int pid = static_cast<int>(entry.th32ProcessID);
        if (pid <= 0 || pid == ownPid) continue;
        char name[MaxMappingName + 1];
        int n = std::snprintf(name, sizeof name, "%s%d", prefix, pid);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof name) continue;
        HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
        if (mapping) {
            CloseHandle(mapping);
            found = true;
        } else {
            found = GetLastError() == ERROR_ACCESS_DENIED;
        }
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace platform
