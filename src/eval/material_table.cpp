// Building the material table: for every combination of piece counts the
// index can hold, the phase, the material balance with its imbalance terms
// (interpolated between four phase points), the two draw scales and the
// lone-bishop flags.
#include "board/types.h"
#include "eval/material.h"

namespace {

constexpr QuadScore PawnValue = Quad(80, 90, 110, 125);
constexpr QuadScore KnightValue = Quad(265, 280, 320, 355);
constexpr QuadScore BishopValue = Quad(280, 295, 325, 360);
constexpr QuadScore RookValue = Quad(405, 450, 550, 610);
constexpr QuadScore QueenValue = Quad(800, 875, 1025, 1150);
constexpr QuadScore BishopPair = Quad(35, 40, 50, 55);
constexpr QuadScore PairWithPawns = Quad(0, 1, 2, 3);
constexpr QuadScore KnightWithPawns = Quad(0, 2, 4, 5);
constexpr QuadScore RookWithPawns = Quad(5, 4, 2, 0);
constexpr QuadScore RedundantMajor = Quad(8, 10, 14, 16);
constexpr QuadScore PairAgainstNoMinor = Quad(5, 5, 5, 5);

// Counts of one side.
struct Side {
  int p, n, l, d, r, q;
  int b() const { return l + d; }
  int minors() const { return n + l + d; }
  int majors() const { return r + q; }
  int mat() const { return 3 * minors() + 5 * r + 10 * q; }
  int pair() const { return b() / 2; }
  int pieces() const { return minors() + majors(); }
};

int Interpolate(QuadScore v, int p) {
  if (p >= 24) return ((p - 24) * QuadLane(v, 0) + (32 - p) * QuadLane(v, 1)) / 8;
  if (p >= 8) return ((p - 8) * QuadLane(v, 1) + (24 - p) * QuadLane(v, 2)) / 16;
  return (p * QuadLane(v, 2) + (8 - p) * QuadLane(v, 3)) / 8;
}

// The balance terms that do not depend on the majors, then those that do;
// the build adds them level by level of its loops.
QuadScore MinorTerms(const Side& w, const Side& b) {
  QuadScore v = (w.p - b.p) * PawnValue + (w.n - b.n) * KnightValue + (w.b() - b.b()) * BishopValue +
                (w.pair() - b.pair()) * BishopPair;
  v -= (w.pair() * (w.p - 5) - b.pair() * (b.p - 5)) * PairWithPawns;
  v += (w.n * (w.p - 5) - b.n * (b.p - 5)) * KnightWithPawns;
  if (w.b() == 2 && b.minors() == 0) v += PairAgainstNoMinor;
  if (b.b() == 2 && w.minors() == 0) v -= PairAgainstNoMinor;
  return v;
}

QuadScore RookTerms(const Side& w, const Side& b) {
  return (w.r - b.r) * RookValue - (w.r * (w.p - 5) - b.r * (b.p - 5)) * RookWithPawns;
}

QuadScore QueenTerms(const Side& w, const Side& b) {
  QuadScore v = (w.q - b.q) * QueenValue;
  v -= (2 * (w.r / 2) + (w.majors() > 1 ? 1 : 0)) * RedundantMajor;
  v += (2 * (b.r / 2) + (b.majors() > 1 ? 1 : 0)) * RedundantMajor;
  return v;
}

// The rules for a side Us without rooks and queens, on its scale and
// multiplier: a lone bishop against one of the other colour; no pawns and
// too little to mate. Returns the penalty of a pawn deficit with no minor
// either, from Us's point of view.
int WithoutMajors(const Side& us, const Side& them, bool oppositeBishops, int& scale, int& multiplier) {
  constexpr int PawnDownWithoutPieces = 125;
  if (us.majors() != 0) return 0;
  if (us.minors() == 1 && us.b() == 1 && them.minors() == 1 && them.b() == 1 && oppositeBishops)
    scale = Min(scale, us.p - them.p <= 1 ? 5 : 7);
  const int deficit = us.minors() == 0 && us.p < them.p ? (us.p - them.p) * PawnDownWithoutPieces : 0;
  if (us.p == 0) {
    if (us.minors() < 2) {
      scale = 0;
    } else if (us.minors() == 2 && us.n == 2) {
      if (them.pieces() > 0 || them.p == 0) scale = 0;
      else multiplier = Min(multiplier, 3);
    }
  }
  return deficit;
}

// v: the sum of the three groups of balance terms for these counts.
uint32_t ComputeEntry(const Side& w, const Side& b, QuadScore v) {
  const int phase = Min(32, 6 * (w.q + b.q) + 3 * (w.r + b.r) + w.minors() + b.minors());
  int f = Interpolate(v, phase);
  int ws = 15, bs = 15, wm = 15, bm = 15;

  // Few pawns.
  if (w.p <= 1) {
    ws = w.p == 0 ? 10 : 13;
    if (w.r == 1 && w.minors() == 0 && w.q == 0 && b.r == 1) wm = 11;
  }
  if (b.p <= 1) {
    bs = b.p == 0 ? 10 : 13;
    if (b.r == 1 && b.minors() == 0 && b.q == 0 && w.r == 1) bm = 11;
  }

  // No pawns and no decisive piece advantage; two bishops against at most a
  // knight keep their chances.
  if (w.p == 0 && w.mat() - b.mat() <= 3 && !(w.b() >= 2 && b.minors() == b.n && b.n <= 1 && b.majors() == 0))
    wm = Min(wm, 1);
  if (b.p == 0 && b.mat() - w.mat() <= 3 && !(b.b() >= 2 && w.minors() == w.n && w.n <= 1 && w.majors() == 0))
    bm = Min(bm, 1);

  const bool oppositeBishops = (w.l && b.d) || (w.d && b.l);
  f += WithoutMajors(w, b, oppositeBishops, ws, wm);
  f -= WithoutMajors(b, w, oppositeBishops, bs, bm);

  if (w.r == 1 && b.r == 1 && w.minors() == 0 && b.minors() == 0 && w.q == 0 && b.q == 0)
    ws = Min(ws, 11), bs = Min(bs, 11);
  if (w.q == 1 && b.q == 1 && w.minors() == 0 && b.minors() == 0 && w.r == 0 && b.r == 0)
    ws = Min(ws, 13), bs = Min(bs, 13);
  if (w.q == 0 && b.q == 0 && w.r == 1 && b.r == 1 && w.minors() == 1 && b.minors() == 1 &&
      ((w.l == 1 && b.d == 1) || (w.d == 1 && b.l == 1)))
    ws = Min(ws, 12), bs = Min(bs, 12);

  // Mating material against a bare king.
  if (b.pieces() == 0 && b.p == 0 && (w.majors() > 0 || (w.n && w.b()) || (w.l && w.d))) ws = 15;
  if (w.pieces() == 0 && w.p == 0 && (b.majors() > 0 || (b.n && b.b()) || (b.l && b.d))) bs = 15;

  // A queen against little.
  if (b.mat() <= 5 && b.p == 0 && w.q == 1) ws = 15;
  if (w.mat() <= 5 && w.p == 0 && b.q == 1) bs = 15;

  f *= f <= 0 ? bm : wm;
  const int score = f / 15;

  uint32_t e = uint32_t(uint16_t(int16_t(score))) | uint32_t(ws) << 16 | uint32_t(bs) << 20 | uint32_t(phase) << 24;
  if (w.majors() == 0 && w.minors() == w.b() && w.b() <= 1) e |= WhiteLoneBishop;
  if (b.majors() == 0 && b.minors() == b.b() && b.b() <= 1) e |= BlackLoneBishop;
  return e;
}

// The counts behind an index.
void Decode(uint32_t index, Side& w, Side& b) {
  int* digits[12] = {&w.q, &b.q, &w.r, &b.r, &w.l, &b.l, &w.d, &b.d, &w.n, &b.n, &w.p, &b.p};
  const int radix[12] = {3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 9, 9};
  for (int i = 0; i < 12; ++i) *digits[i] = int(index % radix[i]), index /= radix[i];
}

// The entry of the colour-exchanged counts: the board flipped top to bottom,
// so a light-square bishop of one side becomes a dark-square one of the
// other.
uint32_t MirrorIndex(const Side& w, const Side& b) {
  return b.q + 3 * w.q + 9 * b.r + 27 * w.r + 81 * b.d + 162 * w.d + 324 * b.l + 648 * w.l + 1296 * b.n + 3888 * w.n +
         11664 * b.p + 104976 * w.p;
}
uint32_t MirrorEntry(uint32_t e) {
  const uint32_t score = uint16_t(-MaterialScore(e));
  return score | uint32_t(MaterialBlackScale(e)) << 16 | uint32_t(MaterialWhiteScale(e)) << 20 |
         uint32_t(MaterialPhase(e)) << 24 | ((e & WhiteLoneBishop) << 1) | ((e & BlackLoneBishop) >> 1);
}

}  // namespace

uint32_t ComputeMaterialEntry(uint32_t index) {
  Side w, b;
  Decode(index, w, b);
  return ComputeEntry(w, b, MinorTerms(w, b) + RookTerms(w, b) + QueenTerms(w, b));
}

void BuildMaterialTable() {
  // The loops run from the heaviest index weight to the lightest, so the
  // index simply counts up. The rules treat both colours alike, so an entry
  // whose colour-exchanged twin is already done is that twin mirrored.
  QuadScore majors[3][3][3][3];
  Side w{}, b{};
  for (w.r = 0; w.r <= 2; ++w.r)
    for (b.r = 0; b.r <= 2; ++b.r)
      for (w.q = 0; w.q <= 2; ++w.q)
        for (b.q = 0; b.q <= 2; ++b.q) majors[w.r][b.r][w.q][b.q] = QueenTerms(w, b);
  uint32_t index = 0;
  for (b.p = 0; b.p <= 8; ++b.p)
    for (w.p = 0; w.p <= 8; ++w.p)
      for (b.n = 0; b.n <= 2; ++b.n)
        for (w.n = 0; w.n <= 2; ++w.n)
          for (b.d = 0; b.d <= 1; ++b.d)
            for (w.d = 0; w.d <= 1; ++w.d)
              for (b.l = 0; b.l <= 1; ++b.l)
                for (w.l = 0; w.l <= 1; ++w.l) {
                  const QuadScore minor = MinorTerms(w, b);
                  for (b.r = 0; b.r <= 2; ++b.r)
                    for (w.r = 0; w.r <= 2; ++w.r) {
                      const QuadScore rook = minor + RookTerms(w, b);
                      for (b.q = 0; b.q <= 2; ++b.q)
                        for (w.q = 0; w.q <= 2; ++w.q, ++index) {
                          if (MaterialTable[index] != MaterialNotComputed) continue;
                          const uint32_t twin = MirrorIndex(w, b);
                          MaterialTable[index] = twin < index ? MirrorEntry(MaterialTable[twin])
                                                              : ComputeEntry(w, b, rook + majors[w.r][b.r][w.q][b.q]);
                        }
                    }
                }
}
