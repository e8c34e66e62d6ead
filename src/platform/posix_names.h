// What the POSIX files that create named objects share: the list of names
// this process owns (kept by posix_shared.cpp), the rule for leftovers of
// dead processes, the hugetlbfs mounts (posix_hugetlbfs.cpp) and a reader
// of /proc files (posix_procfs.cpp). Private to src/platform/.
#pragma once

#include <cstddef>

namespace platform::posix {

// Room for the path of a named object: a hugetlbfs mount point, a slash and
// the name.
constexpr size_t MaxObjectPath = 192;

// Where a named object lives: in POSIX shared memory (path "/NAME") or as a
// file of a hugetlbfs mount (its full path).
enum class NameKind { Shm, File };

// A slot of the owned list this process may fill, or -1 when it is full.
int FreeOwnedSlot();

// Records that this process created `path`; called before anything else is
// done with the object, so that a signal arriving then removes it.
void RememberOwned(int slot, const char* path, NameKind kind);

// Forgets `path` if this process owns it (the caller removes the object).
void ForgetOwned(const char* path);

// The existing object at `path` is a leftover this process may remove: it
// belongs to our user and its embedded process id is dead, or is our own id
// while this process did not create it.
bool IsStaleObject(const char* path, NameKind kind);

// Removes the stale TARQ_* objects of our user in directory `dir`.
void SweepDirectory(const char* dir, NameKind kind);

// CreateSharedMapping with huge pages asked for before the pages are
// allocated, all of which are then mapped into this process.
void* CreateAdvisedSharedMapping(const char* name, size_t size);

// Sizes the file and allocates all its pages in the file system; false with
// errno set when either fails (EOPNOTSUPP: the file system has no
// fallocate).
bool SizeAndAllocate(int fd, size_t size);

// A hugetlbfs mount point and the size of its pages.
struct HugeMount {
  char path[MaxObjectPath];
  size_t pageSize;
};

// The hugetlbfs mounts of /proc/mounts, at most `max` of them; the count.
int HugetlbfsMounts(HugeMount* out, int max);

// Creates TARQ_ name `name` as a file of the first hugetlbfs mount that is
// writable and has the free pages, with all of them allocated, and maps it
// shared; *length is then the mapped length (`size` rounded up to the huge
// page size). nullptr when no mount could take it.
void* CreateHugetlbfsMapping(const char* name, size_t size, size_t* length);

// Maps the file `name` of a hugetlbfs mount created by our master (our user,
// at least `size` bytes); *length as above. nullptr when there is none.
void* OpenHugetlbfsMapping(const char* name, size_t size, size_t* length);

// Huge pages of `pageSize` bytes the system still has free and unreserved.
size_t AvailableHugePages(size_t pageSize);

// `directory` + "/" + `name` into `path` (MaxObjectPath bytes); false when it
// does not fit.
bool JoinPath(const char* directory, const char* name, char* path);

// Calls `visit` with each line of the file at `path` (without its newline,
// cut to 511 characters) until it returns false. False when the file cannot
// be read.
bool ForEachLine(const char* path, bool (*visit)(const char* line, void* context), void* context);

}  // namespace platform::posix
