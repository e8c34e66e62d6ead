/*
 * Builds the board geometry once per process, then creates or opens the slider attack table that
 * the lookups in the header index. InitGeometry has to run before InitSliderTable, in a child as
 * well as in the master, because the masks and offsets live in each process's own memory while
 * only the attack sets are shared. The master fills the table by walking rays for every blocker
 * subset, so later lookups need one multiply and shift instead of a walk.
 */
#include "board/tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

Bitboard FileLine[64], RankLine[64], DiagLine[64], AntiDiagLine[64];
Bitboard RookLines[64], BishopLines[64], QueenLines[64];
Bitboard RookMask[64], BishopMask[64], QueenMask[64];
Bitboard KnightAttacks[64], KingAttacks[64], KingZone2[64], KnightFork[64];
Bitboard PawnAttackTable[2][64], PawnPush[2][64], FrontSpan[2][64], AttackSpan[2][64];
Bitboard CentreDiagonal[64];
Bitboard Between[64][64];
Bitboard Line[64][64];
Bitboard RanksAbove[8], RanksBelow[8], FilesRight[8], FilesLeft[8], AdjacentFiles[8];
Bitboard ShelterFiles[8][3];
// Offsets count Bitboard entries, not bytes.
uint32_t BishopOffset[64], RookOffset[64];
// Assigned only when InitSliderTable succeeds; no slider lookup may run before that.
Bitboard* SliderTable;

// clang-format off
const uint32_t BishopShift[64] = {
    58, 59, 59, 59, 59, 59, 59, 58, 59, 59, 59, 59, 59, 59, 59, 59,
    59, 59, 57, 57, 57, 57, 59, 59, 59, 59, 57, 55, 55, 57, 59, 59,
    59, 59, 57, 55, 55, 57, 59, 59, 59, 59, 57, 57, 57, 57, 59, 59,
    59, 59, 59, 59, 59, 59, 59, 59, 58, 59, 59, 59, 59, 59, 59, 58};
// clang-format on
// clang-format off
const uint32_t RookShift[64] = {
    52, 53, 53, 53, 53, 53, 53, 52, 53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53, 53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53, 53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53, 52, 53, 53, 53, 53, 53, 53, 52};
// clang-format on

static int Sign(int x) { return (x > 0) - (x < 0); }
static int Abs(int x) { return x < 0 ? -x : x; }

// Follows each direction until the board edge or the first occupied square, which is included
// whatever its colour. File and rank step separately so that a ray cannot wrap to the next rank. A
// rook on a1 with a man on a3 gets a2, a3 and b1 to h1.
static Bitboard Walk(int s, Bitboard occ, const int (&steps)[4][2]) {
  Bitboard a = 0;
  for (const auto& d : steps) {
    int f = FileOf(s), r = RankOf(s);
    for (;;) {
      f += d[0];
      r += d[1];
      if (f < 0 || f > 7 || r < 0 || r > 7) break;
      a |= Bit(r * 8 + f);
      if (occ & Bit(r * 8 + f)) break;
    }
  }
  return a;
}

Bitboard ReferenceBishopAttacks(int s, Bitboard occ) {
  static const int steps[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  return Walk(s, occ, steps);
}
Bitboard ReferenceRookAttacks(int s, Bitboard occ) {
  static const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  return Walk(s, occ, steps);
}

static void InitRelations() {
  std::memset(Between, 0, sizeof Between);
  std::memset(Line, 0, sizeof Line);
  for (int s = 0; s < 64; ++s) {
    Bitboard* tables[] = {&FileLine[s],           &RankLine[s],      &DiagLine[s],     &AntiDiagLine[s],
                          &KnightAttacks[s],      &KingAttacks[s],   &KingZone2[s],    &PawnAttackTable[0][s],
                          &PawnAttackTable[1][s], &PawnPush[0][s],   &PawnPush[1][s],  &FrontSpan[0][s],
                          &FrontSpan[1][s],       &AttackSpan[0][s], &AttackSpan[1][s]};
    for (Bitboard* t : tables) *t = 0;
    for (int t = 0; t < 64; ++t) {
      // Skipping s itself keeps the square out of every set built in this loop.
      if (t == s) continue;
      int df = FileOf(t) - FileOf(s), dr = RankOf(t) - RankOf(s);
      int adf = Abs(df), adr = Abs(dr), dist = Max(adf, adr);
      Bitboard b = Bit(t);
      if (df == 0) FileLine[s] |= b;
      if (dr == 0) RankLine[s] |= b;
      if (df == dr) DiagLine[s] |= b;
      if (df == -dr) AntiDiagLine[s] |= b;
      // The distance limit rules out 3+0, leaving only the 1+2 and 2+1 jumps.
      if (dist <= 2 && adf + adr == 3) KnightAttacks[s] |= b;
      if (dist == 1) KingAttacks[s] |= b;
      if (dist <= 2) KingZone2[s] |= b;
      if (adf == 1 && dr == 1) PawnAttackTable[0][s] |= b;
      if (adf == 1 && dr == -1) PawnAttackTable[1][s] |= b;
      if (df == 0 && dr == 1) PawnPush[0][s] |= b;
      if (df == 0 && dr == -1) PawnPush[1][s] |= b;
      if (df == 0 && dr > 0) FrontSpan[0][s] |= b;
      if (df == 0 && dr < 0) FrontSpan[1][s] |= b;
      // Unlike FrontSpan, this includes the neighbours on the same rank, for both colours.
      if (adf == 1 && dr >= 0) AttackSpan[0][s] |= b;
      if (adf == 1 && dr <= 0) AttackSpan[1][s] |= b;
    }
  }
  for (int s = 0; s < 64; ++s) {
    int f = FileOf(s), r = RankOf(s);
    RookLines[s] = FileLine[s] | RankLine[s];
    BishopLines[s] = DiagLine[s] | AntiDiagLine[s];
    QueenLines[s] = RookLines[s] | BishopLines[s];
    // The last square of a ray never changes the attack set, so it is left out of the mask. An
    // edge the rook itself stands on must stay: from a1 only a8 and h1 drop out, leaving 12
    // squares, which matches the shift of 52.
    Bitboard edges = 0;
    if (f != 0) edges |= FileMask[0];
    if (f != 7) edges |= FileMask[7];
    if (r != 0) edges |= RankMask[0];
    if (r != 7) edges |= RankMask[7];
    RookMask[s] = RookLines[s] & ~edges;
    BishopMask[s] = BishopLines[s] & 0x007E7E7E7E7E7E00ull;
    QueenMask[s] = RookMask[s] | BishopMask[s];
  }
  // Needs its own pass, since it reads the finished KnightAttacks of every square. A square shares
  // its targets with itself, so s is in its own set.
  for (int s = 0; s < 64; ++s) {
    KnightFork[s] = 0;
    for (int k = 0; k < 64; ++k)
      if (KnightAttacks[k] & KnightAttacks[s]) KnightFork[s] |= Bit(k);
    int f = FileOf(s), r = RankOf(s);
    // b2 and g7 take DiagLine, b7 and g2 AntiDiagLine.
    bool towardsCentreOnDiag = (f <= 3 && r <= 3) || (f >= 4 && r >= 4);
    CentreDiagonal[s] = towardsCentreOnDiag ? DiagLine[s] : AntiDiagLine[s];
  }
}

static void InitBetweenAndLine() {
  for (int a = 0; a < 64; ++a) {
    for (Bitboard q = QueenLines[a]; q;) {
      int b = PopLsb(q);
      // From a1 (0) to c3 (18) the step is 8 + 1 = 9, so only b2 (9) is set. Squares on no common
      // line are not visited and stay empty.
      int step = Sign(RankOf(b) - RankOf(a)) * 8 + Sign(FileOf(b) - FileOf(a));
      for (int s = a + step; s != b; s += step) Between[a][b] |= Bit(s);
    }
    for (Bitboard q = BishopLines[a]; q;) {
      int b = PopLsb(q);
      // The other diagonals of a and b are parallel, so only the shared one survives the
      // intersection, without a and b themselves.
      Line[a][b] = BishopLines[a] & BishopLines[b];
    }
    for (Bitboard q = RookLines[a]; q;) {
      int b = PopLsb(q);
      Line[a][b] = RookLines[a] & RookLines[b];
    }
  }
}

static void InitGroups() {
  for (int i = 0; i < 8; ++i) {
    RanksAbove[i] = RanksBelow[i] = FilesRight[i] = FilesLeft[i] = AdjacentFiles[i] = 0;
    for (int j = 0; j < 8; ++j) {
      if (j > i) RanksAbove[i] |= RankMask[j], FilesRight[i] |= FileMask[j];
      if (j < i) RanksBelow[i] |= RankMask[j], FilesLeft[i] |= FileMask[j];
      if (j == i - 1 || j == i + 1) AdjacentFiles[i] |= FileMask[j];
    }
    // Shelter files: edge side first, then the middle, then the centre side.
    int edge, centre;
    // Files a and h have no outer neighbour, so their triple shifts inwards: file a gives a, b, c,
    // the same as file b.
    if (i == 0) edge = 0, centre = 2;
    else if (i == 7) edge = 7, centre = 5;
    else if (i <= 3) edge = i - 1, centre = i + 1;
    else edge = i + 1, centre = i - 1;
    int middle = i == 0 ? 1 : i == 7 ? 6 : i;
    ShelterFiles[i][0] = FileMask[edge];
    ShelterFiles[i][1] = FileMask[middle];
    ShelterFiles[i][2] = FileMask[centre];
  }
}

void InitGeometry() {
  InitRelations();
  InitBetweenAndLine();
  InitGroups();
  uint32_t offset = 0;
  // Each square gets one slot per index its shift can yield: a1 takes 64, so b1 starts at 64 and
  // c1 at 96. Rooks continue from where the bishops end.
  for (int s = 0; s < 64; ++s) BishopOffset[s] = offset, offset += 1u << (64 - BishopShift[s]);
  for (int s = 0; s < 64; ++s) RookOffset[s] = offset, offset += 1u << (64 - RookShift[s]);
}

// Every subset of the mask in turn (the carry-rippler step), each written to
// its magic slot.
static void FillSlider(int s, Bitboard mask, uint64_t magic, uint32_t shift, uint32_t offset, bool rook) {
  Bitboard occ = 0;
  do {
    // The index must be formed as in BishopAttacks and RookAttacks. Subsets that share a slot need
    // equal attack sets, because the later write replaces the earlier.
    SliderTable[offset + uint32_t((occ * magic) >> shift)] =
        rook ? ReferenceRookAttacks(s, occ) : ReferenceBishopAttacks(s, occ);
    // For mask 101 in binary, occ runs through 000, 001, 100, 101 and back to 000. Zero is both
    // the first subset and the end mark, hence the test after the body.
    occ = (occ - mask) & mask;
  } while (occ);
}

bool InitSliderTable(bool master, int masterPid) {
  char name[64];
  // The master's process id makes the name, so a child must pass its master's id, not its own.
  std::snprintf(name, sizeof name, "TARQ_MAGIC_%d", masterPid);
  void* view = master ? platform::CreateSharedMapping(name, SliderTableBytes)
                      : platform::OpenSharedMapping(name, SliderTableBytes);
  if (!view) return false;
  SliderTable = static_cast<Bitboard*>(view);
  // A child only maps the table; the entries come from the master.
  if (!master) return true;
  for (int s = 0; s < 64; ++s) {
    FillSlider(s, BishopMask[s], BishopMagic[s], BishopShift[s], BishopOffset[s], false);
    FillSlider(s, RookMask[s], RookMagic[s], RookShift[s], RookOffset[s], true);
  }
  return true;
}
