// Large pages for the transposition table on Windows.
//
// They need the lock-memory privilege in the process token (granted to the
// user by the administrator, enabled here once) and a size that is a whole
// number of large pages. Everything is looked up by name at run time, so the
// program still starts on systems without the functions and imports nothing
// beyond the kernel and the C runtime. Any refusal falls back silently to
// ordinary pages under the same name.
#include "platform/win_backend.h"
#include <psapi.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace platform {

namespace {

using LargePageMinimumFn = SIZE_T(WINAPI*)();
using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using LookupPrivilegeValueFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, PLUID);
using AdjustTokenPrivilegesFn = BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);
using QueryWorkingSetExFn = BOOL(WINAPI*)(HANDLE, PVOID, DWORD);

template <typename Fn> Fn Lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Enables SeLockMemoryPrivilege once per process; whether the user holds it
// shows only in whether the large-page mapping is then granted.
void EnableLockMemoryPrivilege() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  auto openToken = Lookup<OpenProcessTokenFn>(advapi, "OpenProcessToken");
  auto lookup = Lookup<LookupPrivilegeValueFn>(advapi, "LookupPrivilegeValueA");
  auto adjust = Lookup<AdjustTokenPrivilegesFn>(advapi, "AdjustTokenPrivileges");
  if (!openToken || !lookup || !adjust) return;
  HANDLE token;
  if (!openToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (lookup(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid))
    adjust(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
}

// The page at `view` really is a large page. A system may accept the
// large-page attribute and still hand out ordinary pages (Wine does); the
// working-set query tells. Without the query (before Windows 7) the
// system's acceptance is taken as the answer.
bool IsLargePage(void* view) {
  auto query = Lookup<QueryWorkingSetExFn>(GetModuleHandleA("kernel32"), "K32QueryWorkingSetEx");
  if (!query) return true;
  PSAPI_WORKING_SET_EX_INFORMATION page;
  page.VirtualAddress = view;
  return query(GetCurrentProcess(), &page, sizeof page) && page.VirtualAttributes.Valid &&
         page.VirtualAttributes.LargePage;
}

}  // namespace

// The large-page mapping is a whole number of large pages, possibly more
// than `size`; its view covers all of it, and the caller uses the first
// `size` bytes. A mapping the system accepted is kept even when its pages
// turn out ordinary; it is only not reported as large.
void* CreateLargeSharedMapping(const char* name, size_t size, bool largePages, bool* granted) {
  if (granted) *granted = false;
  if (largePages && size > 0) {
    auto minimum = Lookup<LargePageMinimumFn>(LoadLibraryA("kernel32.dll"), "GetLargePageMinimum");
    SIZE_T page = minimum ? minimum() : 0;
    if (page > 0 && size <= SIZE_MAX - page) {
      EnableLockMemoryPrivilege();
      const size_t bytes = (size + page - 1) / page * page;
      void* view = win::CreateOwnedMapping(name, bytes, PAGE_READWRITE | SEC_COMMIT | SEC_LARGE_PAGES);
      if (view) {
        if (granted) *granted = IsLargePage(view);
        return view;
      }
    }
  }
  return CreateSharedMapping(name, size);
}

// Children open a large-page mapping like any other, and its views are
// unmapped as whole sections.
void* OpenLargeSharedMapping(const char* name, size_t size, bool) { return OpenSharedMapping(name, size); }
void UnmapLargeShared(void* address, size_t size) { UnmapShared(address, size); }

// The transposition table stays in its named mapping, which gets large
// pages here when the system allows them.
void* CreatePrivateMapping(size_t, bool) { return nullptr; }
void ReleasePrivateMapping(void*, size_t) {}

// Windows gives large pages only to memory allocated with them (and the
// privilege); a table that already exists keeps its pages.
void AdviseHugePages(void*, size_t) {}

// The shared part touches every page itself.
bool backend::PopulatePages(void*, size_t) { return false; }

}  // namespace platform
