// Fuzz target: the command loop fed arbitrary lines.
//
// The input is split into batches at blank lines. Each batch is written to
// the engine's input pipe whole and then executed as the engine does it: a
// "go" starts the search, and the lines behind it in the pipe are read by
// the search's periodic input check, so commands also arrive during a
// search. The write end stays open, so the engine never sees the end of its
// input (which would end the process).
//
// What is changed before a line reaches the engine (read as the engine reads
// it: its words separated by single blanks), to keep one run short
// and inside this process:
//  - "go" gets " nodes N" appended twice (a later word wins; the first
//    copy may be eaten as the value of a trailing "btime" or "depth"), so
//    every search ends by itself: N is the line's own last "nodes" value
//    when that is 1..1000, else 16, and the searches of one input share a
//    budget of 1000 nodes (once it is spent, each search gets 1 node);
//  - "quit" is dropped (it ends the process);
//  - "bench" searches to depth 1, "perft" and "go perft" to depth 2, "epd" becomes
//    "epd -1": every position of a small op.epd in a scratch directory is
//    searched until the first clock check, after 32 nodes;
//  - "setoption" values above 16 become 16 and Hash values above 4 become 4
//    (each megabyte of hash is mapped and filled at every change), and any
//    line that names Threads gets the value 1, the engine's own count here:
//    a different count would start child search processes of this
//    executable.
// The hash starts at 1 MB. After the last batch the engine must be idle,
// and a "go depth 1" must answer with exactly one bestmove (none while an
// "epd" run has turned the reports off, unless the position was refused): a
// legal move of the position, or 0000 when the position was refused or has
// no move.
//
// Speed: most of an input's time is its searches, so the node limits above
// bound it; the search and evaluation code is built without comparison
// tracing (see CMakeLists.txt); and libFuzzer's options (corpus/commands.options)
// keep inputs to 4 KB and lower the frequency up to which the entropic
// scheduler tracks a feature as rare (with the default of 255 its
// bookkeeping took most of the time of a run).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/legality.h"
#include "fuzz_check.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/timecontrol.h"
#include "uci/notation.h"

namespace {

constexpr int FuzzHashEntries = 65536;  // 1 MB
int InputWrite = -1;
int OutputFd = -1;

const char* const EpdText =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e4;\n"
    "8/8/8/4k3/8/8/4P3/4K3 w - - bm e4;\n";

bool Begins(const std::string& s, const char* word) { return s.compare(0, std::strlen(word), word) == 0; }

// The line as the command handler will see it: one trailing CR removed,
// cut at the first NUL byte, its words separated by single blanks.
std::string Effective(const std::string& raw) {
  std::string s = raw;
  if (!s.empty() && s.back() == '\r') s.pop_back();
  s = s.substr(0, s.find('\0'));
  static char normal[platform::InputLineSize];
  NormaliseLine(s.c_str(), normal, sizeof normal);
  return normal;
}

// Where word occurs in s, letters compared without case; npos if nowhere.
size_t FindNoCase(const std::string& s, const std::string& word) {
  auto lower = [](std::string t) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  return lower(s).find(lower(word));
}

// Caps the number after " value " at 16 (at 4 for Hash, whose every change
// maps and fills a new table), or sets it to 1 for Threads.
std::string CapOption(const std::string& raw) {
  size_t at = FindNoCase(raw, " value ");
  if (at == std::string::npos) return raw;
  at += 7;
  if (FindNoCase(raw, "Threads") != std::string::npos) return raw.substr(0, at) + "1";
  const int cap = FindNoCase(raw, "Hash") != std::string::npos ? 4 : 16;
  size_t end = at;
  if (end < raw.size() && (raw[end] == '-' || raw[end] == '+')) ++end;
  while (end < raw.size() && raw[end] >= '0' && raw[end] <= '9') ++end;
  const std::string digits = raw.substr(at, end - at);
  if (digits.size() > 2 || std::atoi(digits.c_str()) > cap)
    return raw.substr(0, at) + std::to_string(cap) + raw.substr(end);
  return raw;
}

// The node limit a "go" line gets: its own last "nodes N" when N is 1..1000,
// otherwise 16, within what is left of the input's budget (at least 1).
// Most inputs search a few dozen nodes, the search being most of the time an
// input costs; an input asks for the deeper searches (and the code they
// reach) by naming its node count.
constexpr int DefaultNodes = 16, MostNodes = 1000, InputNodeBudget = 1000;
int NodesLeft;  // of the current input's budget

int NodeLimitOf(const std::string& go) {
  int n = DefaultNodes;
  const size_t at = go.rfind(" nodes ");
  if (at != std::string::npos) {
    const char* digits = go.c_str() + at + 7;
    const size_t length = std::strspn(digits, "0123456789");
    const int named = length && length <= 4 ? std::atoi(std::string(digits, length).c_str()) : 0;
    if (named >= 1 && named <= MostNodes) n = named;
  }
  n = std::min(n, NodesLeft);
  NodesLeft -= n;
  return std::max(n, 1);
}

std::string Rewrite(const std::string& raw) {
  const std::string s = Effective(raw);
  if (s == "quit") return "";
  if (Begins(s, "go perft")) return "go perft 2";
  if (Begins(s, "go")) {
    const std::string limit = std::to_string(NodeLimitOf(s));
    return s + " nodes " + limit + " nodes " + limit;
  }
  if (Begins(s, "bench") && (s.size() == 5 || s[5] == ' '))
    return s.find("soft") != std::string::npos ? "bench 1 soft" : "bench 1";
  if (Begins(s, "perft") && (s.size() == 5 || s[5] == ' ')) return "perft 2";
  if (Begins(s, "epd")) return "epd -1";
  if (Begins(s, "setoption")) return CapOption(s);
  return raw;
}

// What the start-up sequence does at its restart point, in this process.
void RestartPass() {
  if (RequestedThreads) Threads = RequestedThreads;
  if (ReallocateHash) {
    int entries = HashEntries;
    while (!AllocateHash(true, MasterPid, entries, LargePagesOn)) {
      FUZZ_CHECK(entries > 65536, "no shared memory for a 1 MB hash table");
      entries /= 2;
    }
    HashEntries = entries;
  }
  NewGameReset(ReallocateHash);
  ReallocateHash = false;
}

void Execute(const char* line) {
  // "epd -1" ends each search at its first clock check, after the first
  // iteration (two plies).
  try {
    ExecuteCommand(line);
    if (RestartPending) {
      RestartPending = false;
      throw RestartRequest{};
    }
  } catch (const RestartRequest&) {
    RestartPass();
  }
}

// Runs every line the pipe holds, each read and executed as HandleCommand does.
void Drain() {
  static char line[platform::InputLineSize];
  while (platform::InputPending()) {
    if (platform::ReadLine(line, sizeof line) == platform::EndOfInput) break;
    Execute(line);
  }
}

void DefaultSettings() {
  PvHashOn = AspirationOn = true;
  PonderOn = CpuTimeOn = false;
  MultiPv = 1;
  RequestedThreads = 0;
  Threads = 1;
  if (HashEntries != FuzzHashEntries || !LargePagesOn) {
    HashEntries = FuzzHashEntries;
    LargePagesOn = true;
    ReallocateHash = true;
  }
  RestartPass();
  RestartPending = false;
}

std::string OutputSince(off_t mark) {
  const off_t end = lseek(OutputFd, 0, SEEK_END);
  std::string text(size_t(end - mark), '\0');
  if (end > mark) FUZZ_CHECK(pread(OutputFd, text.data(), text.size(), mark) == ssize_t(text.size()), "read back");
  return text;
}

void CheckFinalSearch() {
  FUZZ_CHECK(!Control.searching, "a search is still marked running after its command returned");
  // After an "epd" run the reports stay off until the next new game; only
  // the answer to a refused position is printed all the same.
  const int expected = InfoOutput || !PositionValid ? 1 : 0;
  const off_t mark = lseek(OutputFd, 0, SEEK_END);
  Execute("go depth 1");
  const std::string out = OutputSince(mark);
  int count = 0;
  std::string move;
  for (size_t at = out.find("bestmove "); at != std::string::npos; at = out.find("bestmove ", at + 1)) {
    if (at && out[at - 1] != '\n') continue;
    ++count;
    move = out.substr(at + 9, out.find_first_of(" \n", at + 9) - at - 9);
  }
  FUZZ_CHECK(count == expected, "'go depth 1' printed %d bestmove lines:\n%s", count, out.c_str());
  if (!expected) return;
  Move legal[MaxLegalMoves];
  const int n = PositionValid ? GenerateLegalMoves(legal) : 0;
  if (n == 0) {
    FUZZ_CHECK(move == "0000", "bestmove %s where there is no move to play", move.c_str());
  } else {
    const Move m = TextToMove(move.c_str(), int(move.size()));
    FUZZ_CHECK(m && IsLegalMove(m), "bestmove %s is not a legal move", move.c_str());
  }
}

// The scratch directory of the "epd" runs, under $TMPDIR, removed when the
// fuzzer ends (a crash leaves it, beside the crashing input).
char ScratchDir[512];

void RemoveScratchDir() {
  if (chdir("/") == 0 && unlink((std::string(ScratchDir) + "/op.epd").c_str()) == 0) rmdir(ScratchDir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitEngineForFuzzing();
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(ScratchDir, sizeof ScratchDir, "%s/tarq-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  FUZZ_CHECK(mkdtemp(ScratchDir) && chdir(ScratchDir) == 0, "scratch directory");
  std::atexit(RemoveScratchDir);
  FILE* epd = std::fopen("op.epd", "w");
  FUZZ_CHECK(epd && std::fputs(EpdText, epd) >= 0 && std::fclose(epd) == 0, "op.epd");
  int fds[2];
  FUZZ_CHECK(platform::MakePipe(fds), "pipe");
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  FUZZ_CHECK(fcntl(fds[1], F_GETPIPE_SZ) >= (1 << 20), "a 1 MB pipe");
  platform::SetInputFd(fds[0]);
  InputWrite = fds[1];
  OutputFd = memfd_create("tarq-fuzz-output", 0);
  FUZZ_CHECK(OutputFd >= 0, "memfd");
  platform::SetOutputFd(OutputFd);
  StartCount = 1;
  HashEntries = 0;  // forces the first allocation at the fuzzing size
  DefaultSettings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return -1;  // the batches must fit the pipe
  // Only the final search's output is read back, from its own mark: the
  // memory file is emptied once it has grown, not at every input.
  if (lseek(OutputFd, 0, SEEK_END) > (1 << 20))
    FUZZ_CHECK(ftruncate(OutputFd, 0) == 0 && lseek(OutputFd, 0, SEEK_SET) == 0, "output reset");
  DefaultSettings();
  NodesLeft = InputNodeBudget;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    std::string batch;
    for (size_t at = start; at < end;) {
      size_t newline = text.find('\n', at);
      if (newline == std::string::npos || newline > end) newline = end;
      batch += Rewrite(text.substr(at, newline - at)) + "\n";
      at = newline + 1;
    }
    batch += "\n";  // completes a dropped over-long line, so a read never waits
    FUZZ_CHECK(platform::WriteFd(InputWrite, batch.data(), batch.size()), "write to the input pipe");
    Drain();
    start = end + 2;
  }
  CheckFinalSearch();
  return 0;
}
