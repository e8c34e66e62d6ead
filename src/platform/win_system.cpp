// Clock, processor count and process identity on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace platform {

// The performance counter rather than the tick count: it does not wrap
// (the 32-bit tick count does after 49.7 days of uptime) and it has a
// millisecond resolution where the tick count moves in steps of the system
// timer.
int64_t NowMs() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 0;
    }();
    LARGE_INTEGER now;
    if (frequency == 0 || !QueryPerformanceCounter(&now)) return static_cast<int64_t>(GetTickCount64());
    // Split so that the product cannot overflow however long the uptime.
    return now.QuadPart / frequency * 1000 + now.QuadPart % frequency * 1000 / frequency;
}

int ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return __builtin_popcountll(static_cast<unsigned long long>(process));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

namespace {

using LogicalProcessorInformation = BOOL(WINAPI*)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD);

// Room for the records of a large machine (one per core, cache and
// package); the call fails when they do not fit, which reads as no SMT.
SYSTEM_LOGICAL_PROCESSOR_INFORMATION processorRecords[2048];

}  // namespace

// The function is looked up by name: systems before it had no SMT to report.
// Its first processor-core record tells whether that core's logical
// processors share its units (Flags 1).
bool SmtActive() {
    if (!CpuSmtBit()) return false;
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel) return false;
    auto query = reinterpret_cast<LogicalProcessorInformation>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetLogicalProcessorInformation")));
    DWORD bytes = sizeof processorRecords;
    if (!query || !query(processorRecords, &bytes)) return false;
    for (DWORD i = 0; i < bytes / sizeof processorRecords[0]; ++i)
        if (processorRecords[i].Relationship == RelationProcessorCore)
            return processorRecords[i].ProcessorCore.Flags == 1;
    return false;
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

bool ProcessAlive(int pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, not ours to open
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace platform
