// Folders and files of the endgame tables, Windows back end.
#include "platform/win_backend.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

// Folder listing hands each entry's name to a callback, while the file check sorts a path into
// missing, unreadable, not regular or ok before its first bytes are used; the calls share no
// state.
char FolderListSeparator() { return ';'; }

bool ListFolder(const char* folder, void (*visit)(const char* name, void* context), void* context) {
  char pattern[MAX_PATH];
  // snprintf returns the length the whole pattern needs: with MAX_PATH at 260, a folder of 257
  // characters fits and one of 258 is refused, not cut.
  if (std::snprintf(pattern, sizeof pattern, "%s\\*", folder) >= int(sizeof pattern)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    if (!std::strcmp(found.cFileName, ".") || !std::strcmp(found.cFileName, "..")) continue;
    // The name lies in `found`, which the next find overwrites, so the visitor must copy what it
    // keeps.
    visit(found.cFileName, context);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

FileCheck ReadFileStart(const char* path, unsigned char* head, size_t n, uint64_t* size) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileCheck::Missing : FileCheck::Unreadable;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return FileCheck::NotRegular;
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileCheck::Unreadable;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return FileCheck::NotRegular;
  }
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length)) {
    CloseHandle(file);
    return FileCheck::Unreadable;
  }
  *size = uint64_t(length.QuadPart);
  DWORD got = 0;
  const BOOL ok = ReadFile(file, head, DWORD(n), &got, nullptr);
  CloseHandle(file);
  if (!ok) return FileCheck::Unreadable;
  // A short file still gives Ok: with n = 16 and 10 bytes read, the last 6 are zeroed.
  if (got < n) std::memset(head + got, 0, n - got);
  return FileCheck::Ok;
}

}  // namespace platform
