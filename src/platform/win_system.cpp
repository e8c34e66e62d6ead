// Clock, processor count and process identity on Windows.
#include "platform/win_backend.h"

#include "platform/platform.h"

namespace platform {

namespace {

// The performance counter rather than the tick count: it does not wrap
// (the 32-bit tick count does after 49.7 days of uptime) and it has a
// microsecond resolution where the tick count moves in steps of the system
// timer. Returns the counter in units of 1/`perSecond` seconds.
int64_t Counter(int64_t perSecond) {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 0;
  }();
  LARGE_INTEGER now;
  if (frequency == 0 || !QueryPerformanceCounter(&now))
    return static_cast<int64_t>(GetTickCount64()) * (perSecond / 1000);
  // Split so that the product cannot overflow however long the uptime.
  return now.QuadPart / frequency * perSecond + now.QuadPart % frequency * perSecond / frequency;
}

}  // namespace

int64_t NowMs() { return Counter(1000); }

int64_t NowUs() { return Counter(1000000); }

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
    if (processorRecords[i].Relationship == RelationProcessorCore) return processorRecords[i].ProcessorCore.Flags == 1;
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

bool ProcessRunning(int pid) { return pid <= 0 || ProcessAlive(pid); }

}  // namespace platform
