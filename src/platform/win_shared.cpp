// Named shared memory and the ways out of the process on Windows.
//
// A named mapping lives as long as some process holds a handle to it or a
// view of it, and its name goes with the last handle. So the master keeps the
// handle of every mapping it creates (children map by name and close their
// handle at once, their views keep the memory), "unlinking" a name closes
// that handle, and whatever way the process ends, the system closes the
// handles: nothing can be left behind for a later engine to sweep up.
//
// Access: an object gets the default security of the creator's token, which
// admits that user (and the system), and it lives in the session's own
// namespace.
#include "platform/win_backend.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

struct OwnedName {
  HANDLE mapping;  // nullptr: the slot is free
  char name[MaxMappingName + 1];
};
OwnedName owned[MaxOwnedMappings];

// Every view of a named mapping this process has, so that a word inside one
// can be named for other processes (SharedWordName).
struct View {
  char* base;  // nullptr: the entry is free
  size_t size;
  char name[MaxMappingName + 1];
};
constexpr int MaxViews = 2 * MaxOwnedMappings;
View views[MaxViews];

void (*volatile exitHook)() = nullptr;
volatile LONG leaving = 0;

bool ValidName(const char* name) {
  size_t length = name ? std::strlen(name) : 0;
  return length > 0 && length <= MaxMappingName && !std::strpbrk(name, "/\\");
}

int FindOwned(const char* name) {
  for (int i = 0; i < MaxOwnedMappings; ++i)
    if (owned[i].mapping && std::strcmp(owned[i].name, name) == 0) return i;
  return -1;
}

int FreeSlot() {
  for (int i = 0; i < MaxOwnedMappings; ++i)
    if (!owned[i].mapping) return i;
  return -1;
}

// Records the view; a view that cannot be recorded is given up (nullptr),
// since its words could not be named for the other processes.
void* RecordView(void* view, const char* name) {
  if (!view) return nullptr;
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(view, &region, sizeof region) != 0)
    for (View& v : views) {
      if (v.base) continue;
      v.base = static_cast<char*>(view);
      v.size = region.RegionSize;
      std::strcpy(v.name, name);
      return view;
    }
  UnmapViewOfFile(view);
  return nullptr;
}

}  // namespace

namespace win {

bool SharedWordName(const void* address, char kind, char* name, size_t cap) {
  const char* p = static_cast<const char*>(address);
  for (const View& v : views) {
    if (!v.base || p < v.base || p >= v.base + v.size) continue;
    int n = std::snprintf(name, cap, "%s_%c%llu", v.name, kind, static_cast<unsigned long long>(p - v.base));
    return n > 0 && static_cast<size_t>(n) < cap;
  }
  return false;
}

// The creation is refused when the name exists: someone alive holds it.
void* CreateOwnedMapping(const char* name, size_t bytes, DWORD attributes) {
  int slot = FreeSlot();
  if (bytes == 0 || !ValidName(name) || slot < 0) return nullptr;
  const unsigned long long size = bytes;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, attributes, static_cast<DWORD>(size >> 32),
                                      static_cast<DWORD>(size), name);
  if (!mapping) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return nullptr;
  }
  void* view = RecordView(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0), name);
  if (!view) {
    CloseHandle(mapping);
    return nullptr;
  }
  owned[slot].mapping = mapping;
  std::strcpy(owned[slot].name, name);
  return view;
}

}  // namespace win

// Page-file-backed and committed at creation, so a system short of memory
// refuses here rather than failing a page later; the pages start as zero.
void* CreateSharedMapping(const char* name, size_t size) {
  return win::CreateOwnedMapping(name, size, PAGE_READWRITE | SEC_COMMIT);
}

// The view covers the whole object (a large-page one may be longer than its
// user asks for); an object smaller than `size` is refused.
void* OpenSharedMapping(const char* name, size_t size) {
  if (size == 0 || !ValidName(name)) return nullptr;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!mapping) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  CloseHandle(mapping);
  MEMORY_BASIC_INFORMATION region;
  if (view && (VirtualQuery(view, &region, sizeof region) == 0 || region.RegionSize < size)) {
    UnmapViewOfFile(view);
    view = nullptr;
  }
  return RecordView(view, name);
}

void UnmapShared(void* address, size_t size) {
  if (!address) return;
  for (View& v : views)
    if (v.base == address) {
      size = v.size;
      v.base = nullptr;
    }
  win::ForgetWaitObjects(address, size);
  UnmapViewOfFile(address);
}

void UnlinkShared(const char* name) {
  if (!ValidName(name)) return;
  int i = FindOwned(name);
  if (i < 0) return;
  CloseHandle(owned[i].mapping);
  owned[i].mapping = nullptr;
}

void UnlinkOwnedMappings() {
  for (OwnedName& slot : owned) {
    if (!slot.mapping) continue;
    CloseHandle(slot.mapping);
    slot.mapping = nullptr;
  }
}

// Names go with their last handle, so there is never a stale one.
void SweepStaleObjects() {}

void SetExitHook(void (*hook)()) { exitHook = hook; }

namespace {

// Common to every way out: the hook once, then the names.
void LeaveCleanly() {
  if (InterlockedExchange(&leaving, 1) == 0) {
    if (void (*hook)() = exitHook) hook();
  }
  UnlinkOwnedMappings();
}

// Ctrl-C, Ctrl-Break, a closed console window, log-off and shut-down: clean
// up, then let the default handler end the process as it always does.
BOOL WINAPI OnConsoleEvent(DWORD) {
  LeaveCleanly();
  return FALSE;
}

}  // namespace

[[noreturn]] void ExitProcess(int status) {
  LeaveCleanly();
  ::ExitProcess(static_cast<UINT>(status));
}

void InstallSignalHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace platform
