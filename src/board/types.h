// Chess vocabulary shared by every module: squares, piece codes, bitboards,
// moves, move-list entries, and the bit utilities over 64-bit sets.
#pragma once
#include <cstddef>
#include <cstdint>

using Bitboard = uint64_t;
using Square = int;     // 0..63, a1 = 0, h1 = 7, a8 = 56
using Move = uint16_t;  // to 0-5, from 6-11, flag 12-15; 0 = no move

enum Colour : int { White = 0, Black = 1 };

// Piece codes: bit 0 is the colour; bishops are split by square colour.
// clang-format off
enum PieceCode : int {
  Empty = 0,
  WhitePawn = 2, BlackPawn = 3,
  WhiteKnight = 4, BlackKnight = 5,
  WhiteLightBishop = 6, BlackLightBishop = 7,
  WhiteDarkBishop = 8, BlackDarkBishop = 9,
  WhiteRook = 10, BlackRook = 11,
  WhiteQueen = 12, BlackQueen = 13,
  WhiteKing = 14, BlackKing = 15,
};
// clang-format on

// Range tests on codes, used everywhere instead of type tables.
constexpr bool IsPawn(int c) { return c >= 2 && c < 4; }
constexpr bool IsKnight(int c) { return c >= 4 && c < 6; }
constexpr bool IsBishop(int c) { return c >= 6 && c < 10; }
constexpr bool IsRook(int c) { return c >= 10 && c < 12; }
constexpr bool IsQueen(int c) { return c >= 12 && c < 14; }
constexpr bool IsKing(int c) { return c >= 14; }
constexpr bool IsSlider(int c) { return c >= 6 && c < 14; }

// Move flags (bits 12-15). A promotion flag is the white code of the new piece.
enum MoveFlag : int {
  FlagNormal = 0,
  FlagCastle = 1,
  FlagEnPassant = 2,
  FlagPromoKnight = 4,
  FlagPromoLightBishop = 6,
  FlagPromoDarkBishop = 8,
  FlagPromoRook = 10,
  FlagPromoQueen = 12,
};

// Unsigned, so that indexing with them needs no widening.
constexpr uint32_t MoveTo(uint32_t m) { return m & 63; }
constexpr uint32_t MoveFrom(uint32_t m) { return (m >> 6) & 63; }
constexpr int MoveFlagOf(uint32_t m) { return (m >> 12) & 15; }
constexpr bool IsPromotion(uint32_t m) { return (m & 0xC000) != 0; }
constexpr bool IsCastling(uint32_t m) { return (m & 0x1000) && !IsPromotion(m); }
constexpr Move MakeMoveValue(int from, int to, int flag = 0) { return Move((flag << 12) | (from << 6) | to); }

constexpr int FileOf(int s) { return s & 7; }
constexpr int RankOf(int s) { return s >> 3; }
constexpr bool IsDarkSquare(int s) { return ((FileOf(s) + RankOf(s)) & 1) == 0; }
constexpr Bitboard Bit(int s) { return Bitboard(1) << s; }

constexpr Bitboard LightSquares = 0x55AA55AA55AA55AAull;
constexpr Bitboard DarkSquares = ~LightSquares;

// Bit utilities. On 32-bit targets a 64-bit scan or count is two 32-bit
// operations: the compiler's 64-bit forms call slow library routines there.
// They are static so that no copy compiled with the population-count
// instruction enabled can be shared with other translation units.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define TARQ_32BIT 1
#else
#define TARQ_32BIT 0
#endif

// The lowest square of a non-empty set, as an array index: indexing with
// it needs no widening of a signed square number.
static inline size_t LsbIndex(Bitboard b) {
#if TARQ_32BIT
  uint32_t lo = uint32_t(b);
  return lo ? __builtin_ctz(lo) : 32 + __builtin_ctz(uint32_t(b >> 32));
#elif defined(__x86_64__)
  // The compiler's form clears the destination first (against a false
  // dependency that only old processors have), one instruction more per
  // scan. TZCNT runs as BSF on processors without it: the same result for
  // the non-empty sets scanned here.
  uint64_t s;
  __asm__("tzcnt %1, %0" : "=r"(s) : "rm"(b) : "cc");
  return s;
#else
  return __builtin_ctzll(b);
#endif
}

static inline int Lsb(Bitboard b) { return int(LsbIndex(b)); }

static inline int Msb(Bitboard b) {
#if TARQ_32BIT
  uint32_t hi = uint32_t(b >> 32);
  return hi ? 63 - __builtin_clz(hi) : 31 - __builtin_clz(uint32_t(b));
#else
  return 63 - __builtin_clzll(b);
#endif
}

static inline int PopLsb(Bitboard& b) {
  int s = Lsb(b);
  b &= b - 1;
  return s;
}

static inline size_t PopLsbIndex(Bitboard& b) {
  size_t s = LsbIndex(b);
  b &= b - 1;
  return s;
}

// Software population count (SWAR on 32-bit halves), the variant used when
// the processor lacks the instruction.
static inline int PopCountSoft(Bitboard b) {
  uint32_t w[2] = {uint32_t(b), uint32_t(b >> 32)};
  int n = 0;
  for (uint32_t x : w) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    n += int((x * 0x01010101u) >> 24);
  }
  return n;
}

// Hardware population count; only meaningful inside code compiled for the
// instruction (files named *_popcnt.cpp). Elsewhere it compiles to a call.
static inline int PopCountHw(Bitboard b) {
#if TARQ_32BIT
  return __builtin_popcount(uint32_t(b)) + __builtin_popcount(uint32_t(b >> 32));
#else
  return __builtin_popcountll(b);
#endif
}

template <bool Hw> static inline int PopCount(Bitboard b) {
  if constexpr (Hw) return PopCountHw(b);
  else return PopCountSoft(b);
}

constexpr int Min(int a, int b) { return a < b ? a : b; }
constexpr int Max(int a, int b) { return a > b ? a : b; }

constexpr bool MoreThanOne(Bitboard b) { return (b & (b - 1)) != 0; }
constexpr bool MoreThanTwo(Bitboard b) { return MoreThanOne(b & (b - 1)); }
