// "setoption": the first word after "setoption" that begins with an option's
// prefix selects it; the value is the text after " value ".
#include <cstring>

#include "platform/platform.h"
#include "search/hash.h"
#include "uci/engine.h"

int MoveOverhead = 0;
bool Chess960On = false;

namespace {

// A leading decimal number; no digits give 0. Saturates instead of overflowing.
int ReadInt(const char* p) {
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 1000000000) v = v * 10 + (*p - '0');
  if (v > 1000000000) v = 1000000000;
  return int(negative ? -v : v);
}

bool ReadCheck(const char* p) { return *p == 't'; }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool Begins(const char* word, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  return length >= n && std::strncmp(word, prefix, n) == 0;
}

// Rebuilding the tables under a running search would leave its client
// without a best move: the search is stopped first (it reports as usual)
// and the rebuild follows when it has ended.
void Restart() {
  if (Searching) {
    RestartPending = true;
    StopSearch = true;
    return;
  }
  throw RestartRequest{};
}

void SetHash(int v) {
  const int entries = HashEntriesForMegabytes(v);
  if (entries == HashEntries) return;
  HashEntries = entries;
  ReallocateHash = true;
  Restart();
}

void SetThreads(int v) {
  if (v == Threads) return;
  if (!RestartPending) ReallocateHash = false;
  RequestedThreads = Clamp(v, 1, 16);
  Restart();
}

void SetLargePages(bool on) {
  if (on == LargePagesOn) return;
  LargePagesOn = on;
  ReallocateHash = true;
  Restart();
}

}  // namespace

void SetOptionCommand(const char* line) {
  const char* valueAt = std::strstr(line, " value ");
  const char* value = valueAt ? valueAt + 7 : "";
  const char* p = line + std::strlen("setoption");
  for (;;) {
    while (*p == ' ') ++p;
    if (!*p) return;
    const char* word = p;
    while (*p && *p != ' ') ++p;
    size_t n = size_t(p - word);
    if (!Searching && Begins(word, n, "Hash")) return SetHash(ReadInt(value));
    if (Begins(word, n, "Threads")) return SetThreads(ReadInt(value));
    if (Begins(word, n, "MultiPV")) {
      MultiPv = ReadInt(value);
      StopSearch = true;
      return;
    }
    if (Begins(word, n, "Ponder")) return void(PonderOn = ReadCheck(value));
    if (Begins(word, n, "Clear")) {
      // Clearing under a running search would pull its tables away.
      if (Searching)
        return void(platform::WriteLine("info string Clear Hash ignored while searching; send stop first"));
      return NewGameReset(true);
    }
    if (Begins(word, n, "CPUTime")) return void(CpuTimeOn = ReadCheck(value));
    if (Begins(word, n, "PV")) return void(PvHashOn = ReadCheck(value));
    if (Begins(word, n, "Large")) return SetLargePages(ReadCheck(value));
    if (Begins(word, n, "Aspiration")) return void(AspirationOn = ReadCheck(value));
    if (Begins(word, n, "Move")) return void(MoveOverhead = Clamp(ReadInt(value), 0, 5000));
    if (Begins(word, n, "UCI_Chess960")) return void(Chess960On = ReadCheck(value));
  }
}
