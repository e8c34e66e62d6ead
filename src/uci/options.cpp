// "setoption name <id> [value <x>]": the option whose name is <id> (letters
// compared without case), set from <x>. Spin values are read as the leading
// number of <x> and clamped to the option's range; check values are "true"
// or "false" in any case. A value that is not that, and an unknown name, get
// an info string and change nothing but what the message says.
#include <cstring>

#include "platform/platform.h"
#include "search/hash.h"
#include "search/strength.h"
#include "search/tablebase.h"
#include "uci/engine.h"

bool Chess960On = false;

namespace {

// Rebuilding the tables under a running search would leave its client
// without a best move: the search is stopped first (it reports as usual)
// and the rebuild follows when it has ended.
void Restart() {
  if (Control.searching) {
    RestartPending = true;
    RequestStop();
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
  RequestedThreads = v;
  Restart();
}

void SetLargePages(bool on) {
  if (on == LargePagesOn) return;
  LargePagesOn = on;
  ReallocateHash = true;
  Restart();
}

// Every option: how it is announced and the range a spin value is clamped
// to. Hidden options are set like the others but not announced.
enum class Kind { Spin, Check, Button, String };
struct OptionSpec {
  const char* name;
  Kind kind;
  int def, lo, hi;  // a check's default is 0 or 1
  bool hidden;
};
// clang-format off
constexpr OptionSpec Options[] = {
    {"Hash", Kind::Spin, 64, 1, 1024, false},
    {"Ponder", Kind::Check, 0, 0, 0, false},
    {"MultiPV", Kind::Spin, 1, 1, 64, false},
    {"Clear Hash", Kind::Button, 0, 0, 0, false},
    {"Threads", Kind::Spin, 1, 1, PoolSlots, false},  // announced with the running count and the processors
    {"PV Hash", Kind::Check, 1, 0, 0, false},
    {"Aspiration window", Kind::Check, 1, 0, 0, false},
    {"Large memory pages", Kind::Check, 1, 0, 0, false},
    {"Move Overhead", Kind::Spin, 0, 0, 5000, false},
    {"UCI_Chess960", Kind::Check, 0, 0, 0, false},
    {"UCI_LimitStrength", Kind::Check, 0, 0, 0, false},
    {"UCI_Elo", Kind::Spin, DefaultUciElo, MinUciElo, MaxUciElo, false},
    {"SyzygyPath", Kind::String, 0, 0, 0, false},
    {"SyzygyProbeDepth", Kind::Spin, 1, 1, 100, false},
    {"Syzygy50MoveRule", Kind::Check, 1, 0, 0, false},
    {"SyzygyProbeLimit", Kind::Spin, 7, 0, 7, false},
    {"CPUTime", Kind::Check, 0, 0, 0, true},
    {"Level Seed", Kind::Spin, 0, 0, 2000000000, true},
};
// clang-format on

// The option an id stands for, or null.
const OptionSpec* FindOption(const char* id, size_t n) {
  for (const OptionSpec& o : Options)
    if (SameText(id, n, o.name)) return &o;
  return nullptr;
}

// The value of the option named; what the line gives as its value.
struct OptionValue {
  const OptionSpec* spec;
  const char* name;
  const char* text;
  size_t n;

  // A spin value, clamped to the option's range; an info string when it was
  // not a number in range.
  int Spin() const {
    const Number r = ReadNumber(text, n, spec->lo, spec->hi);
    ReportNumber(name, text, n, r);
    return int(r.value);
  }
  // A check value: "true" or "false" in any case sets *flag and returns
  // true; anything else leaves *flag as it was, with an info string.
  bool Check(bool* flag) const {
    if (SameText(text, n, "true") || SameText(text, n, "false")) {
      *flag = SameText(text, n, "true");
      return true;
    }
    const int shown = n > 24 ? 24 : int(n);
    platform::Print("info string %s: '%.*s' is neither true nor false; it stays %s\n", name, shown, text,
                    *flag ? "true" : "false");
    return false;
  }
};

// Every process opens the tables itself: a change goes through the restart,
// which brings the children up again on the new settings (before the next
// readyok) and waits for a running search to end.
void SetTablebaseOption(const OptionValue& v) {
  auto is = [&](const char* option) { return std::strcmp(v.name, option) == 0; };
  if (is("SyzygyPath")) {
    size_t length = v.n;
    if (length == 7 && !std::strncmp(v.text, "<empty>", 7)) length = 0;
    if (length >= sizeof TbPendingPath) {
      platform::Print("info string SyzygyPath of %u characters is too long (at most %u); not changed\n",
                      unsigned(length), unsigned(sizeof TbPendingPath - 1));
      return;
    }
    std::memcpy(TbPendingPath, v.text, length);
    TbPendingPath[length] = 0;
  } else if (is("SyzygyProbeDepth")) {
    SyzygyProbeDepth = v.Spin();
  } else if (is("Syzygy50MoveRule")) {
    if (!v.Check(&Syzygy50MoveRule)) return;
  } else {
    SyzygyProbeLimit = v.Spin();
  }
  TbReopen = true;
  if (!RestartPending) ReallocateHash = false;
  Restart();
}

void Apply(const OptionValue& v) {
  const char* name = v.name;
  auto is = [&](const char* option) { return std::strcmp(name, option) == 0; };
  if (is("Hash")) {
    // A new size would pull the tables away from the running search.
    if (Control.searching)
      return void(platform::WriteLine("info string Hash ignored while searching; send stop first"));
    return SetHash(v.Spin());
  }
  if (is("Threads")) return SetThreads(v.Spin());
  if (is("MultiPV")) {
    MultiPv = v.Spin();
    RequestStop();
    return;
  }
  if (is("Ponder")) return void(v.Check(&PonderOn));
  if (is("Clear Hash")) {
    // Clearing under a running search would pull its tables away.
    if (Control.searching)
      return void(platform::WriteLine("info string Clear Hash ignored while searching; send stop first"));
    return NewGameReset(true);
  }
  if (is("CPUTime")) return void(v.Check(&CpuTimeOn));
  if (is("PV Hash")) return void(v.Check(&PvHashOn));
  if (is("Large memory pages")) {
    bool on = LargePagesOn;
    if (v.Check(&on)) SetLargePages(on);
    return;
  }
  if (is("Aspiration window")) return void(v.Check(&AspirationOn));
  if (is("Move Overhead")) return void(MoveOverhead = v.Spin());
  if (is("UCI_Chess960")) return void(v.Check(&Chess960On));
  if (is("UCI_LimitStrength")) return void(v.Check(&LimitStrengthOn));
  if (is("UCI_Elo")) {
    // Unlike the other spins, a text that is not a number keeps the level.
    const Number r = ReadNumber(v.text, v.n, v.spec->lo, v.spec->hi);
    if (!r.wellFormed)
      return void(platform::Print("info string UCI_Elo: '%.*s' is not a number; it stays %d\n",
                                  v.n > 24 ? 24 : int(v.n), v.text, UciElo));
    ReportNumber(name, v.text, v.n, r);
    UciElo = int(r.value);
    return;
  }
  if (is("Level Seed")) return void(LevelSeed = uint64_t(v.Spin()));
  if (!std::strncmp(name, "Syzygy", 6)) return SetTablebaseOption(v);
}

}  // namespace

void SetOptionCommand(const char* line) {
  // The id runs from the word after "name" to the word "value" or the end.
  Words w{line};
  w.Next();  // "setoption"
  const char* id = nullptr;
  const char* idEnd = nullptr;
  const char* value = "";
  size_t valueLength = 0;
  bool named = false;
  while (w.Next()) {
    if (!named && SameText(w.word, w.n, "name")) {
      named = true;
      continue;
    }
    if (named && id && SameText(w.word, w.n, "value")) {
      while (*w.p == ' ') ++w.p;
      value = w.p;
      valueLength = std::strlen(value);
      break;
    }
    if (!named) break;
    if (!id) id = w.word;
    idEnd = w.word + w.n;
  }
  if (!id) return void(platform::WriteLine("info string setoption needs 'name <option>'; nothing is changed"));
  const size_t n = size_t(idEnd - id);
  const OptionSpec* spec = FindOption(id, n);
  if (!spec) {
    platform::Print("info string unknown option '%.*s'; nothing is changed\n", n > 40 ? 40 : int(n), id);
    return;
  }
  Apply({spec, spec->name, value, valueLength});
}

void AnnounceOptions(int threads, int maxThreads) {
  for (const OptionSpec& o : Options) {
    if (o.hidden) continue;
    const bool isThreads = std::strcmp(o.name, "Threads") == 0;
    switch (o.kind) {
      case Kind::Spin:
        platform::Print("option name %s type spin default %d min %d max %d\n", o.name, isThreads ? threads : o.def,
                        o.lo, isThreads ? maxThreads : o.hi);
        break;
      case Kind::Check:
        platform::Print("option name %s type check default %s\n", o.name, o.def ? "true" : "false");
        break;
      case Kind::Button: platform::Print("option name %s type button\n", o.name); break;
      case Kind::String: platform::Print("option name %s type string default <empty>\n", o.name); break;
    }
  }
}
