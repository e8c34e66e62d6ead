// How the front end reads its input: a command line as words, and the
// numbers in it.
#include <cstring>

#include "platform/platform.h"
#include "uci/engine.h"

// Leading and trailing blanks vanish and inner runs of spaces and tabs become one space, so "  go
// \t depth 5 " gives "go depth 5". Words splits on spaces alone and relies on this. cap must be at
// least 1 for the terminator; longer input is cut.
size_t NormaliseLine(const char* in, char* out, size_t cap) {
  size_t n = 0;
  bool blank = false;
  for (const char* p = in; *p && n + 1 < cap; ++p) {
    if (*p == ' ' || *p == '\t') {
      blank = n > 0;
      continue;
    }
    // Three places are needed here: the space, the character after it and the final zero.
    if (blank && n + 2 < cap) out[n++] = ' ';
    blank = false;
    out[n++] = *p;
  }
  out[n] = 0;
  return n;
}

// word points into the line and is not zero-terminated; n bounds it. At the end of the line both
// keep their old values.
bool Words::Next() {
  while (*p == ' ') ++p;
  if (!*p) return false;
  word = p;
  while (*p && *p != ' ') ++p;
  n = size_t(p - word);
  return true;
}

bool Words::Is(const char* w) const { return n == std::strlen(w) && std::strncmp(word, w, n) == 0; }

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 'a' - 'A') : c; }
}  // namespace

bool SameText(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

Number ReadNumber(const char* text, size_t n, int64_t lo, int64_t hi) {
  constexpr int64_t Saturated = int64_t(4) << 56;  // beyond any field; stops the digits from overflowing
  Number r;
  size_t i = 0;
  const bool negative = n && text[0] == '-';
  if (n && (text[0] == '-' || text[0] == '+')) ++i;
  const size_t digitsFrom = i;
  int64_t v = 0;
  // Below 2^58, ten times v plus a digit still fits in 63 bits; past that, further digits leave v
  // at Saturated.
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) v = v < Saturated ? v * 10 + (text[i] - '0') : Saturated;
  // "12x" yields 12 but is not well formed; "-" and empty text yield 0, likewise not well formed,
  // before clamping.
  r.wellFormed = i == n && i > digitsFrom;
  if (negative) v = -v;
  r.value = v < lo ? lo : v > hi ? hi : v;
  r.clamped = r.value != v;
  return r;
}

void ReportNumber(const char* what, const char* text, size_t n, const Number& r) {
  if (r.wellFormed && !r.clamped) return;
  const int shown = n > 24 ? 24 : int(n);
  const char* more = n > 24 ? "..." : "";
  const long long used = r.value;
  if (!n) platform::Print("info string %s: no value; %lld is used\n", what, used);
  else if (!r.wellFormed)
    platform::Print("info string %s: '%.*s%s' is not a number; %lld is used\n", what, shown, text, more, used);
  else platform::Print("info string %s: %.*s%s is out of range; %lld is used\n", what, shown, text, more, used);
}

int64_t NextLeadingNumber(Words& w, int64_t lo, int64_t hi) {
  return w.Next() ? ReadNumber(w.word, w.n, lo, hi).value : ReadNumber("", 0, lo, hi).value;
}

int64_t LeadingNumber(const char* text, int64_t lo, int64_t hi) {
  return ReadNumber(text, std::strlen(text), lo, hi).value;
}

// The previous word is still in w when Next fails, so empty text is passed instead.
int64_t NextNumber(Words& w, const char* what, int64_t lo, int64_t hi) {
  const bool present = w.Next();
  const char* text = present ? w.word : "";
  const size_t n = present ? w.n : 0;
  const Number r = ReadNumber(text, n, lo, hi);
  ReportNumber(what, text, n, r);
  return r.value;
}
