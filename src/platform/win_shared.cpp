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
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win_mapping.h"

namespace platform {

namespace {

struct OwnedName {
    HANDLE mapping;  // nullptr: the slot is free
    char name[MaxMappingName + 1];
};
OwnedName owned[MaxOwnedMappings];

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

}  // namespace

namespace win {

// The creation is refused when the name exists: someone alive holds it.
void* CreateOwnedMapping(const char* name, size_t bytes, DWORD attributes) {
    int slot = FreeSlot();
    if (bytes == 0 || !ValidName(name) || slot < 0) return nullptr;
    const unsigned long long size = bytes;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, attributes,
                                        static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), name);
    if (!mapping) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping);
        return nullptr;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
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
    return view;
}

void UnmapShared(void* address, size_t) {
    if (address) UnmapViewOfFile(address);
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
