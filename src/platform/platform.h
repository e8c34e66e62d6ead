// The operating-system layer of tarq.
//
// Everything the engine needs from the system -- clock, processor facts,
// process identity, named shared memory, standard input and output, exit and
// signal handling -- goes through this header. No other directory of the tree
// includes a system header or makes a system call. There are two back ends,
// POSIX (src/platform/posix_*.cpp) and Windows (src/platform/win_*.cpp); the
// other files here are shared by both. Where the Windows back end differs in
// what it can promise, the entry says so.
//
// Conventions:
//  * Everything is plain functions over per-process state; nothing here
//    allocates on the heap.
//  * Failures are reported by return values (nullptr, false, -1), never by
//    messages: the engine prints nothing about system failures.
//  * Names of shared objects are passed without a leading slash
//    ("TARQ_MAGIC_1234"); the layer adds whatever the system wants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ---------------------------------------------------------------------------
// Clock

// Milliseconds of a monotonic clock (unaffected by changes of the wall clock),
// as a 64-bit count that does not wrap. Only differences are meaningful.
int64_t NowMs();

// Microseconds of the same clock, for measuring short waits.
int64_t NowUs();

// ---------------------------------------------------------------------------
// Processor

// The processor has the population-count instruction (cpuid leaf 1, ECX bit
// 23). Selects the evaluation variant compiled with hardware popcount.
bool CpuHasPopcnt();

// The processor announces simultaneous multithreading capability (cpuid leaf
// 1, EDX bit 28). Capability only: see SmtActive for whether it is in use.
bool CpuSmtBit();

// Number of logical processors this process may run on (its affinity mask,
// so a container limit or taskset is respected). At least 1.
int ProcessorCount();

// Simultaneous multithreading is in use: CpuSmtBit() and processor 0 has at
// least one sibling thread on its core.
bool SmtActive();

// ---------------------------------------------------------------------------
// Process identity and role

// The id of this process.
int ProcessId();

// True while a process with this id exists (a process of another user counts
// as existing). False for ids <= 0.
bool ProcessAlive(int pid);

// True while the process with this id runs: one that has ended and waits to
// be reaped by its parent no longer does. True for ids <= 0 (not known yet).
bool ProcessRunning(int pid);

// The most processes a pool runs, the master (index 0) and children
// 1..MaxChildIndex: the one bound of the Threads option, the shared area's
// slots and the child tables of the back ends.
constexpr int MaxPoolProcesses = 16;
constexpr int MaxChildIndex = MaxPoolProcesses - 1;

struct Role {
  bool child;     // started by a master as a helper process
  int masterPid;  // the master's process id (own id for the master)
  int index;      // process index: 0 for the master, 1..MaxChildIndex
};

// Decides the role from the command line. The process is a child when
// argv[1] begins with "child"; argv[2] and argv[3] are then the master's
// process id and the child's index, both plain decimal numbers (masterPid >
// 0, index 1..MaxChildIndex). A child command line that does not have that
// form was not written by a master: the process exits at once, silently,
// with status 1. Any other command line makes a master with index 0.
Role ParseRole(int argc, char** argv);

// ---------------------------------------------------------------------------
// Named shared memory
//
// A master creates its named objects with its own process id in the name
// (TARQ_MAGIC_<pid>, TARQ_PV_HASH_<pid>, ...); children open them by the
// same name. Every name a process creates is remembered (at most
// MaxOwnedMappings of them) and removed from the system on every way out the
// process can see: ExitProcess and the signals of InstallSignalHandlers. A
// name left behind by a killed master is removed by the next master's
// SweepStaleObjects. (Windows removes a name with the last handle to it, so
// there nothing is ever left behind and the sweep has nothing to do.)

constexpr int MaxOwnedMappings = 16;
constexpr size_t MaxMappingName = 63;  // characters, without the terminator

// Creates the named object `name` of `size` bytes, readable and writable by
// this user only, and maps it shared; its bytes start as zero. The name must
// not exist yet, except when it is stale: an object of our own user whose
// embedded process id is dead (or is our own id while this process has not
// created it, a leftover of an earlier process with the same id), which is
// removed and the creation tried once more. Its pages are allocated in the
// file system at creation (not mapped into the process until touched), so a
// full shared-memory file system makes this fail instead of faulting later.
// Returns nullptr on any failure (name exists, too long, owned list full,
// size 0, no memory).
void* CreateSharedMapping(const char* name, size_t size);

// Maps the existing object `name` (created by our master) shared, read and
// write. Refuses (nullptr) an object that belongs to another user or that is
// smaller than `size`.
void* OpenSharedMapping(const char* name, size_t size);

// Unmaps a view returned by Create/OpenSharedMapping.
void UnmapShared(void* address, size_t size);

// Removes the name from the system (mappings stay valid until unmapped) and
// forgets it if this process created it.
void UnlinkShared(const char* name);

// Removes every name this process created and still owns (a process made by
// fork() does not own its parent's names). Async-signal-safe.
void UnlinkOwnedMappings();

// Removes stale objects: every TARQ_* object of our own user whose embedded
// process id (the first all-digit '_'-separated token after "TARQ_") belongs
// to no living process. Objects of other users, of living processes and
// names without an id are left alone. Called once by a master at start-up.
void SweepStaleObjects();

// ---------------------------------------------------------------------------
// Leaving the process

// Registers the function ExitProcess and the signal handlers call first
// (the process pool terminates its children there). It may run inside a
// signal handler, so it must restrict itself to async-signal-safe calls
// (kill, waitpid). nullptr removes it.
void SetExitHook(void (*hook)());

// Leaves the process with `status`: the exit hook, then every owned name is
// unlinked, then the process ends at once (no static destructors run).
[[noreturn]] void ExitProcess(int status);

// SIGTERM, SIGINT, SIGHUP and SIGPIPE run the exit hook and unlink every
// owned name, then the signal is raised again with its default action, so
// the process ends as killed by that signal (a parent sees the usual status,
// e.g. 143 from a shell for SIGTERM). Call once, early, in the master. On
// Windows the console's control events (Ctrl-C, Ctrl-Break, closing) do the
// same before the system's default handling ends the process.
void InstallSignalHandlers();

// ---------------------------------------------------------------------------
// Standard input
//
// The engine reads its input descriptor (standard input unless SetInputFd
// chose another) itself with read(2) (ReadFile on Windows) into a private
// buffer, so no library read-ahead hides unread commands from InputPending.

// Room for the longest line the engine accepts: 65535 characters and the
// terminator.
constexpr size_t InputLineSize = 65536;

enum ReadResult { LineRead, EndOfInput, LineTooLong };

// Reads the next complete line into `out` (capacity `cap`, at most
// InputLineSize is used), without its newline and with one trailing '\r'
// removed, so CR LF input reads like LF input. A line that does not fit in
// cap - 1 characters is dropped whole, up to and including its newline:
// ReadLine then returns LineTooLong (with `out` empty) once for it, as soon
// as the line is known to be too long, and the next call goes on after it.
// Blocks until a line is complete or known to be too long. At the end of
// input (or a read error) returns EndOfInput; a last line without a newline
// is never returned.
ReadResult ReadLine(char* out, size_t cap);

// Input is waiting: the private buffer holds a complete line (or a dropped
// line not yet reported), or the
// descriptor reports data, hang-up or error (a broken pipe counts as
// pending, and ReadLine then reports the end of input). Never blocks. On
// Windows a console reports typed input by its event count and a pipe by a
// peek; an input that cannot be peeked counts as pending when it is a file
// and never otherwise, so that a search is not held up by a read.
bool InputPending();

// Reads from `fd` from now on and empties the private buffer. For tests.
void SetInputFd(int fd);

// Standard input is a terminal.
bool StdinIsConsole();

// ---------------------------------------------------------------------------
// Standard output
//
// Output goes straight to the descriptor with write(2) (WriteFile on
// Windows, with no text-mode translation), each call's text in whole: no
// library buffer, nothing to flush.

// Writes `len` bytes, retrying partial writes and interrupted calls.
void WriteText(const char* text, size_t len);

// Writes `text` followed by a newline, in one write (in two when the text is
// longer than PrintBufferSize - 1 characters).
void WriteLine(const char* text);

// printf-style output formatted into a stack buffer of PrintBufferSize bytes
// and written in one go; longer output is cut to PrintBufferSize - 1 bytes.
constexpr size_t PrintBufferSize = 16384;
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes to `fd` from now on instead of standard output. For tests.
void SetOutputFd(int fd);

// ---------------------------------------------------------------------------
// Descriptors, for tests that drive the reader and the writer through a pipe

// Creates a pipe: fds[0] reads, fds[1] writes. False on failure.
bool MakePipe(int fds[2]);

// Writes all `len` bytes to `fd`. False on failure.
bool WriteFd(int fd, const void* data, size_t len);

// Closes `fd`.
void CloseFd(int fd);

// ---------------------------------------------------------------------------
// Processes of the search pool

// Finds the path of this executable and keeps it for SpawnChild. Call once,
// early: under a tool such as valgrind /proc/self/exe names the tool, while
// the path read here (the kernel link as the tool reports it) names the
// engine. False when the path cannot be found.
bool ResolveExecutablePath();

// Starts this executable as child `index` of master `masterPid` (argv
// {exe, "child", "<masterPid>", "<index>"}, standard input and output on
// /dev/null; standard error stays, so a crash report is not lost). Returns
// the child's process id, or -1 with the system error in *error. On Windows
// the command line is " child <masterPid> <index>", the child has no console
// window and no standard handles, and it lives in the master's kill-on-close
// job. The child runs at the master's priority.
int SpawnChild(int masterPid, int index, int* error);

// First call of a child: the child is killed when its master ends, and exits
// at once if the master is already gone (or is not its parent).
void BindToMaster(int masterPid);

// Child, after BindToMaster: its master has ended. Where the system cannot
// end the children with their master (Windows without the job), an idle
// child asks this and ends itself.
bool MasterEnded();

// The child has ended (it is reaped here, so it leaves no zombie). A child
// already reaped, and pid <= 0, count as ended.
bool ChildEnded(int pid);

// Sends SIGKILL; async-signal-safe. Nothing for pid <= 0.
void KillChild(int pid);

// Waits until a killed child has ended and reaps it; async-signal-safe.
// Nothing for pid <= 0 or a child reaped already.
void ReapChild(int pid);

// ---------------------------------------------------------------------------
// Waiting between processes
//
// The words and semaphores live in shared memory. Every wait spins only
// briefly, then yields the processor, then blocks in the kernel: a waiter
// never keeps a processor from the process it waits for.

// A counting semaphore that can live in a shared mapping; all zero is a
// semaphore with no permit.
struct Semaphore {
  uint32_t permits;
  uint32_t sleepers;  // blocked in the kernel, so that a post without them makes no system call
};

void SemaphoreInit(Semaphore* s);  // no permit
void SemaphorePost(Semaphore* s);  // one permit; wakes one waiter
// Takes one permit, waiting at most timeoutMs (< 0: without limit). False
// when the time ran out first.
bool SemaphoreWait(Semaphore* s, int timeoutMs);

// Blocks while *word == value, at most timeoutMs; returns at once when it
// differs. Spurious returns are possible: callers test their condition.
void WaitWhileEqual(uint32_t* word, uint32_t value, int timeoutMs);
// Wakes every process blocked on word.
void WakeAll(uint32_t* word);
// Wakes at most `count` of the processes blocked on word.
void Wake(uint32_t* word, int count);

void YieldProcessor();
void SleepMs(int ms);

// A pause inside a short spin loop.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Like CreateSharedMapping, backed by huge pages when `largePages` is set
// and the system grants them; falls back to ordinary pages silently.
// *granted is set only when huge pages are known to back the mapping. On
// Linux the object is then a file of a hugetlbfs mount that has the free
// pages (all allocated here, so no access can fault for want of one), or
// shared memory whose huge pages are seen in the mapping; the name is owned
// and removed like any other.
void* CreateLargeSharedMapping(const char* name, size_t size, bool largePages, bool* granted);

// Maps the object a master made with CreateLargeSharedMapping, wherever it
// lives, with the same checks as OpenSharedMapping.
void* OpenLargeSharedMapping(const char* name, size_t size, bool largePages);

// Unmaps a view of Create/OpenLargeSharedMapping (a hugetlbfs view is
// longer than `size`: whole huge pages).
void UnmapLargeShared(void* address, size_t size);

// Private, zero-filled memory for a large table that no other process opens
// (the transposition table of an engine searching in one process), with
// huge pages asked for when `largePages` is set: a hint the system may
// ignore, never reported. Linux backs private memory with transparent huge
// pages where it often gives shared memory none. nullptr on failure, and
// always on Windows, whose named mappings get large pages themselves.
void* CreatePrivateMapping(size_t size, bool largePages);
void ReleasePrivateMapping(void* address, size_t size);

// Asks for huge pages behind a large private table that is not touched yet
// (fewer address-translation misses on random access); a hint, ignored
// where the system has none.
void AdviseHugePages(void* address, size_t size);

// Brings every page of a mapped table into memory now, so that no search
// later pays a page fault (and the clearing of a fresh page) for it. Leaves
// the contents as they are, so it is safe on a table other processes use.
void PrefaultPages(void* address, size_t size);

// ---------------------------------------------------------------------------
// Table files (endgame tablebases on disk)

// The separator of a list of folders in one option value: ':' (';' on
// Windows, whose paths hold ':').
char FolderListSeparator();

// Calls visit(name, context) for every entry of `folder` other than "." and
// "..". False when the folder cannot be opened as a folder (missing, not a
// folder, unreadable, name too long).
bool ListFolder(const char* folder, void (*visit)(const char* name, void* context), void* context);

enum class FileCheck { Ok, Missing, NotRegular, Unreadable };

// What a file is, without blocking on it (a named pipe or a device never
// gets opened): for a regular, readable file its size and up to `n` first
// bytes (fewer when the file is shorter).
FileCheck ReadFileStart(const char* path, unsigned char* head, size_t n, uint64_t* size);

// ---------------------------------------------------------------------------
// Text files read line by line (the positions of the EPD run)

class TextFile {
 public:
  explicit TextFile(const char* path);  // opened for reading; see IsOpen
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  bool IsOpen() const { return file != nullptr; }
  // The next line, cut at its line end, into out (capacity cap); a longer
  // line comes in pieces of cap - 1 characters. False at the end of the file.
  bool ReadLine(char* out, size_t cap);

 private:
  void* file;
};

}  // namespace platform
