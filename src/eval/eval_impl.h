// The body of the evaluation and of the pawn-structure evaluation, included
// by eval.cpp (software population count), eval_popcnt.cpp (compiled for the
// hardware instruction) and trace.cpp (the traced build). Everything here
// has internal linkage, so each file keeps its own copy and no code built
// for the instruction can be shared with another file.
//
// With Trace set, the same code also books every term to a row of an
// EvalTrace; with it clear (the search's build) the hooks compile to nothing.
#pragma once
#include "board/state.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/colour.h"
#include "eval/gain.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/scale.h"
#include "eval/score.h"
#include "eval/trace.h"

namespace {
namespace evalimpl {

// ---------------------------------------------------------------------------
// Colour helpers beyond those of eval/colour.h.

// The adjacent files on the ranks ahead of sq (not on the last rank of Us):
// the pawn attack span of the square in front.
template <int Us> inline Bitboard AheadOnAdjacentFiles(int sq) { return AttackSpan[Us][sq + (Us ? -8 : 8)]; }
// Of a set of squares on one file: the one furthest ahead, the one furthest back.
template <int Us> inline int FrontmostOnFile(Bitboard b) { return Us ? Lsb(b) : Msb(b); }
template <int Us> inline int BackmostOnFile(Bitboard b) { return Us ? Msb(b) : Lsb(b); }
// Shifted first, masked after: both colours mask with the same two sets.
template <int Us> inline Bitboard PawnAttacksOf(Bitboard pawns) {
  constexpr Bitboard NotFileA = ~FileA, NotFileH = ~FileH;
  return Us ? ((pawns >> 9) & NotFileH) | ((pawns >> 7) & NotFileA)
            : ((pawns << 7) & NotFileH) | ((pawns << 9) & NotFileA);
}
// Files holding a man of the set, as 8 bits.
inline int FileSet(Bitboard b) {
  b |= b >> 32;
  b |= b >> 16;
  b |= b >> 8;
  return int(b & 0xFF);
}
constexpr int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

constexpr PackedScore S(int mg, int eg) { return Pack(mg, eg); }

// Books a running score to the rows of a trace: each call gives a row and a
// side what the score gained since the previous call. whiteView: the score
// is White's view, so Black's gains are its losses. Empty without Trace.
template <bool Trace> struct TermSplit {
  EvalTrace* trace;
  bool whiteView;
  PackedScore last = 0;
  void operator()(int term, int side, PackedScore s) {
    if constexpr (Trace) {
      const PackedScore gain = s - last;
      trace->Terms[term][side] += whiteView && side ? -gain : gain;
      last = s;
    }
  }
};

// ---------------------------------------------------------------------------
// Pawn structure.

constexpr int ShelterTable[3][8] = {
    {30, 0, 5, 15, 20, 25, 25, 25}, {55, 0, 15, 40, 50, 55, 55, 55}, {30, 0, 10, 20, 25, 30, 30, 30}};
constexpr int StormTable[3][8] = {
    {5, 0, 35, 15, 5, 0, 0, 0}, {10, 0, 50, 20, 10, 0, 0, 0}, {10, 0, 50, 20, 10, 0, 0, 0}};
constexpr int DiagonalShelter[4][8] = {
    {10, 0, 2, 4, 6, 8, 10, 10}, {8, 0, 2, 4, 6, 7, 8, 8}, {6, 0, 2, 3, 4, 5, 6, 6}, {4, 0, 1, 2, 3, 4, 4, 4}};

// clang-format off
constexpr uint8_t SquareWeight[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 2, 2, 2, 2, 1, 1,  //
    1, 2, 3, 3, 3, 3, 2, 1,  //
    1, 2, 3, 5, 5, 3, 2, 1,  //
    1, 2, 3, 5, 5, 3, 2, 1,  //
    1, 2, 3, 3, 3, 3, 2, 1,  //
    1, 1, 2, 2, 2, 2, 1, 1,  //
    0, 0, 0, 0, 0, 0, 0, 0};
// clang-format on

// The same weights placed by square colour: light squares in the low byte,
// dark ones in the high byte, so one sum per pawn gathers both (at most eight
// pawns of weight 5 each, no carry).
struct ColourWeightTable {
  uint16_t w[64];
};
constexpr ColourWeightTable MakeColourWeights() {
  ColourWeightTable t{};
  for (int sq = 0; sq < 64; ++sq)
    t.w[sq] = uint16_t((LightSquares >> sq) & 1 ? SquareWeight[sq] : SquareWeight[sq] << 8);
  return t;
}
constexpr ColourWeightTable ColourWeights = MakeColourWeights();

constexpr PackedScore Candidate[8] = {0, 0, 0, S(5, 5), S(10, 12), S(20, 25), 0, 0};
constexpr PackedScore Passer[8] = {0, 0, 0, S(10, 10), S(20, 25), S(40, 50), S(60, 75), 0};
constexpr PackedScore Protected[8] = {0, 0, 0, 0, S(5, 10), S(10, 15), S(15, 25), 0};
constexpr PackedScore Outside[8] = {0, 0, 0, 0, S(2, 5), S(5, 10), S(10, 20), 0};
constexpr PackedScore Connected[8] = {0, 0, 0, 0, S(5, 10), S(10, 15), S(20, 30), 0};
constexpr int EnemyKingDistance[8] = {0, 0, 0, 2, 4, 6, 10, 0};
constexpr int OwnKingDistance[8] = {0, 0, 0, 1, 2, 3, 5, 0};
constexpr int DrawFileFactor[9] = {6, 5, 4, 3, 2, 1, 0, 0, 0};

// Each group of pawns on adjacent files; a pawn two files from an own pawn
// on its rank with no own pawn on the file between at that rank or ahead.
constexpr PackedScore PawnIsland = S(0, 3);  // subtracted per island
constexpr PackedScore PawnGap = S(-1, -2);
// A pawn with a pawn ahead on its file: the file is closed in front of it,
// so its faults cost less than those of a pawn on an open file.
constexpr PackedScore DoubledBehind = S(-2, -4), DoubledIsolatedBehind = S(-2, -4);
constexpr PackedScore IsolatedBehind = S(-5, -8), BackwardBehind = S(-5, -5);
// The front pawn of a file (doubled: with an own pawn behind it).
constexpr PackedScore Doubled = S(-4, -8), DoubledIsolated = S(-6, -10);
constexpr PackedScore Isolated = S(-15, -20), Backward = S(-10, -15);
// The king next to an enemy pawn no pawn defends, and each castling right.
constexpr PackedScore KingByLoosePawn = S(0, 5);
constexpr PackedScore CastlingRight = S(5, 0);

// Weakness of the king shelter of Us (higher is worse).
template <int Us> int Shelter(int king, Bitboard own, Bitboard enemy) {
  const int kr = RankOf(king), kf = FileOf(king);
  const Bitboard considered = own & (RankMask[kr] | RanksAhead<Us>(kr));
  int total = 0;
  for (int x = 0; x < 3; ++x) {
    const Bitboard file = ShelterFiles[kf][x];
    const Bitboard o = considered & file, e = enemy & file;
    const int ownRank = o ? RelRank<Us>(BackmostOnFile<Us>(o)) : 0;
    const int enemyRank = e ? RelRank<Us>(BackmostOnFile<Us>(e)) : 0;
    total += ShelterTable[x][ownRank] + (StormTable[x][enemyRank] >> (ownRank == enemyRank - 1 ? 1 : 0));
  }
  const Bitboard diagonal = considered & CentreDiagonal[king];
  // One square per rank on a diagonal: the back-most is unique.
  const int diagonalRank = diagonal ? RelRank<Us>(Us ? Msb(diagonal) : Lsb(diagonal)) : 0;
  return total + DiagonalShelter[Min(kf, 7 - kf)][diagonalRank];
}

// King-to-square distance in the pawn terms: rank steps toward the side
// Us's back rank count half.
template <int Us> constexpr int PawnDistance(int king, int sq) {
  const bool kingAhead = Us ? RankOf(king) < RankOf(sq) : RankOf(king) > RankOf(sq);
  return Max(6 * AbsDiff(FileOf(king), FileOf(sq)), (kingAhead ? 3 : 6) * AbsDiff(RankOf(king), RankOf(sq)));
}

// The same for every side, king and square (at most 42), read once per
// pawn and king in the pawn terms.
struct PawnDistanceTable {
  uint8_t d[2][64][64];
};
constexpr PawnDistanceTable MakePawnDistances() {
  PawnDistanceTable t{};
  for (int k = 0; k < 64; ++k)
    for (int sq = 0; sq < 64; ++sq) {
      t.d[White][k][sq] = uint8_t(PawnDistance<White>(k, sq));
      t.d[Black][k][sq] = uint8_t(PawnDistance<Black>(k, sq));
    }
  return t;
}
constexpr PawnDistanceTable PawnDistances = MakePawnDistances();

struct PawnWork {
  Bitboard pawns[2], attacks[2];
  int king[2];
  int nearest[2];  // least pawn distance of each king
};

// The pawn terms of Us, from Us's point of view.
template <bool Hw, int Us> PackedScore PawnSide(PawnWork& w, PawnEntry* entry) {
  constexpr int Them = Us ^ 1;
  constexpr int Up = Us ? -8 : 8;
  const Bitboard own = w.pawns[Us], enemy = w.pawns[Them], all = own | enemy;
  PackedScore s = 0;

  const int files = FileSet(own);
  s -= PawnIsland * PopCount<Hw>(Bitboard(files & ~(files << 1)));

  int weights = 0, passerFiles = 0;
  Bitboard passers = 0;
  for (Bitboard b = own; b;) {
    const int sq = PopLsb(b);
    const int f = FileOf(sq), rank = RankOf(sq), r = RelRank<Us>(sq);
    for (int k = 0; k < 2; ++k) w.nearest[k] = Min(w.nearest[k], PawnDistances.d[Us][w.king[k]][sq]);
    weights += ColourWeights.w[sq];

    const Bitboard levelOrAhead = RankMask[rank] | RanksAhead<Us>(rank);
    if (f >= 2 && ((own >> (sq - 2)) & 1) && !(own & FileMask[f - 1] & levelOrAhead)) s += PawnGap;

    const Bitboard neighbours = own & AdjacentFiles[f];
    // Backward: no neighbour level or behind, and the square where it would
    // first stand level with a neighbour is held by an enemy pawn.
    auto backward = [&] {
      if (neighbours & (RankMask[rank] | RanksBehind<Us>(rank))) return false;
      Bitboard level;
      if (PawnAttackTable[Us][sq] & own) level = Forward<Us>(Bit(sq));
      else if (PawnAttackTable[Us][sq + Up] & own) level = Forward<Us>(Forward<Us>(Bit(sq)));
      else level = Forward<Us>(Forward<Us>(Forward<Us>(Bit(sq))));
      return (w.attacks[Them] & level) != 0;
    };

    if (FrontSpan[Us][sq] & all) {
      if (MoreThanOne(own & FileMask[f])) {  // another own pawn on the file
        s += DoubledBehind;
        if (!neighbours) s += DoubledIsolatedBehind;
      }
      if (!neighbours) s += IsolatedBehind;
      else if (backward()) s += BackwardBehind;
      continue;
    }
    if (own & FrontSpan[Them][sq]) {
      s += Doubled;
      if (!neighbours) s += DoubledIsolated;
    }
    if (!neighbours) s += Isolated;
    else if (backward()) s += Backward;

    bool passed = true;
    if (AheadOnAdjacentFiles<Us>(sq) & enemy) {
      const Bitboard attackers = PawnAttackTable[Us][sq] & enemy;
      passed = attackers && PopCount<Hw>(attackers) <= PopCount<Hw>(PawnAttackTable[Them][sq] & own);
    }
    if (!passed) {
      s += Candidate[r];
      continue;
    }
    s += Passer[r];
    if (PawnAttackTable[Them][sq] & own) s += Protected[r];
    if (!(FilesLeft[f] & enemy) || !(FilesRight[f] & enemy)) s += Outside[r];
    for (Bitboard c = passers & AdjacentFiles[f] & KingZone2[sq]; c;)
      s += Connected[r] + Connected[RelRank<Us>(PopLsb(c))];
    passers |= Bit(sq);
    passerFiles |= 1 << f;
    if (r >= 3) {
      const int stop = sq + Up;
      s += S(0, EnemyKingDistance[r] * PawnDistances.d[Us][w.king[Them]][stop] -
                    OwnKingDistance[r] * PawnDistances.d[Us][w.king[Us]][stop]);
    }
  }
  const int light = weights & 0xFF, dark = weights >> 8;
  if (Us == White) {
    entry->WhiteLightWeight = uint8_t(light), entry->WhiteDarkWeight = uint8_t(dark);
    entry->WhitePasserFiles = uint8_t(passerFiles);
  } else {
    entry->BlackLightWeight = uint8_t(light), entry->BlackDarkWeight = uint8_t(dark);
    entry->BlackPasserFiles = uint8_t(passerFiles);
  }
  return s;
}

template <bool Hw, bool Trace = false>
void EvaluatePawnsBody(PawnEntry* entry, const PlyState* st, EvalTrace* trace = nullptr) {
  const Bitboard* pb = Board.PieceBoards;
  *entry = PawnEntry{};
  entry->PawnKey = st->PawnKey;
  PawnWork w;
  w.pawns[White] = pb[WhitePawn], w.pawns[Black] = pb[BlackPawn];
  w.attacks[White] = PawnAttacksOf<White>(w.pawns[White]);
  w.attacks[Black] = PawnAttacksOf<Black>(w.pawns[Black]);
  w.king[White] = Lsb(pb[WhiteKing]), w.king[Black] = Lsb(pb[BlackKing]);
  w.nearest[White] = w.nearest[Black] = 32760;

  TermSplit<Trace> book{trace, true};
  entry->WhiteShelter = Shelter<White>(w.king[White], w.pawns[White], w.pawns[Black]);
  PackedScore s = PawnSide<Hw, White>(w, entry);
  book(TermPawns, White, s);
  entry->BlackShelter = Shelter<Black>(w.king[Black], w.pawns[Black], w.pawns[White]);
  s -= PawnSide<Hw, Black>(w, entry);
  book(TermPawns, Black, s);

  // Each king's distance to its nearest pawn counts against its side.
  if (w.pawns[White] | w.pawns[Black]) {
    s -= S(0, w.nearest[White]);
    book(TermPawns, White, s);
    s += S(0, w.nearest[Black]);
    book(TermPawns, Black, s);
  }

  const int wf = FileSet(w.pawns[White]), bf = FileSet(w.pawns[Black]);
  entry->WhiteDrawFactor =
      uint8_t(DrawFileFactor[PopCount<Hw>(Bitboard(wf))] * DrawFileFactor[PopCount<Hw>(Bitboard(wf & ~bf))]);
  entry->BlackDrawFactor =
      uint8_t(DrawFileFactor[PopCount<Hw>(Bitboard(bf))] * DrawFileFactor[PopCount<Hw>(Bitboard(bf & ~wf))]);

  if (KingAttacks[w.king[White]] & w.pawns[Black] & ~w.attacks[Black]) s += KingByLoosePawn;
  book(TermPawns, White, s);
  if (KingAttacks[w.king[Black]] & w.pawns[White] & ~w.attacks[White]) s -= KingByLoosePawn;
  book(TermPawns, Black, s);

  const int rights = st->Castling;
  s += CastlingRight * (((rights & WhiteKingSide) ? 1 : 0) + ((rights & WhiteQueenSide) ? 1 : 0));
  book(TermPawns, White, s);
  s -= CastlingRight * (((rights & BlackKingSide) ? 1 : 0) + ((rights & BlackQueenSide) ? 1 : 0));
  book(TermPawns, Black, s);
  entry->Score = s;
}

// ---------------------------------------------------------------------------
// Piece terms.

// X-ray weights by the code of the single man between a White slider and the
// Black king; Black's sliders read them with the colour bit flipped.
constexpr PackedScore BishopXray[16] = {0, 0, S(3, 5), S(2, 5),   S(3, 5), S(2, 5),   0,       0,
                                        0, 0, S(3, 5), S(15, 25), 0,       S(10, 20), S(3, 5), 0};
constexpr PackedScore RookXray[16] = {0,       0,       0, S(2, 5), S(3, 5), S(2, 5),   S(3, 5), S(2, 5),
                                      S(3, 5), S(2, 5), 0, 0,       0,       S(10, 20), S(3, 5), 0};
constexpr PackedScore QueenDiagXray[16] = {0, 0, S(1, 2), 0,       S(2, 4), S(2, 5), 0,       0,
                                           0, 0, S(2, 4), S(2, 5), 0,       0,       S(2, 4), 0};
constexpr PackedScore QueenLineXray[16] = {0,       0,       0, 0, S(2, 4), S(2, 5), S(2, 4), S(2, 5),
                                           S(2, 4), S(2, 5), 0, 0, 0,       0,       S(2, 4), 0};

// By attacker count. Set-up allows a side 16 men with its king, so the count
// (one for the pawns, one per piece) stays within the table without a clamp.
constexpr int KingSafety[17] = {0, 1, 4, 9, 16, 25, 36, 49, 50, 50, 50, 50, 50, 50, 50, 50, 50};

constexpr PackedScore StopFree[8] = {0, 0, 0, S(1, 2), S(2, 3), S(3, 5), S(5, 10), 0};
constexpr PackedScore NoOwnAhead[8] = {0, 0, 0, 0, 0, S(3, 5), S(5, 10), 0};
constexpr PackedScore NoEnemyAhead[8] = {0, 0, 0, 0, S(5, 10), S(15, 30), S(25, 50), 0};
constexpr PackedScore PathSafe[8] = {0, 0, 0, 0, S(5, 10), S(10, 20), S(20, 40), 0};
constexpr PackedScore QueenRace[8] = {0, 0, 0, S(5, 5), S(10, 10), S(20, 20), S(40, 40), 0};
// An own major in front of a passer on the seventh: a rook with no minor or
// queen beside it, a queen with no minor or rook.
constexpr PackedScore RookBlocksPasser = S(-100, -100), QueenBlocksPasser = S(-10, -10);

// A major on the enemy king's file, more when the file has no pawn.
constexpr PackedScore MajorOnKingFile = S(0, 5), MajorOnOpenKingFile = S(5, 15);

// By the number of threatened men of a side (at most 16): (5, 5) for the
// first, (20, 30) more for the second, (5, 5) for each further one.
constexpr PackedScore ThreatenedMan = S(5, 5), SecondThreat = S(15, 25);
struct ThreatPenaltyTable {
  PackedScore p[17];
};
constexpr ThreatPenaltyTable MakeThreatPenalties() {
  ThreatPenaltyTable t{};
  for (int n = 1; n <= 16; ++n) t.p[n] = ThreatenedMan * n + (n >= 2 ? SecondThreat : 0);
  return t;
}
constexpr ThreatPenaltyTable ThreatPenalty = MakeThreatPenalties();

// One attacker of the enemy king's zone with its weight.
constexpr uint32_t Attacker(int weight) { return uint32_t(weight) << 16 | 1; }

// The weight of each piece type attacking the enemy king's zone.
constexpr int QueenAttackWeight = 40, RookAttackWeight = 25, KnightAttackWeight = 15, BishopAttackWeight = 15;

// Pawns: each one stopped by a man in front (subtracted), and the king next
// to an enemy pawn no pawn defends (the pawn entry's test, counted again).
constexpr PackedScore BlockedPawn = S(3, 10);
constexpr PackedScore KingByLoosePawnAgain = S(0, 5);

// Mobility: per square reached outside enemy pawn attacks (knights and
// bishops: only squares ahead).
constexpr PackedScore QueenMobility = S(2, 2), RookMobility = S(2, 3);
constexpr PackedScore KnightMobility = S(6, 8), BishopMobility = S(5, 5);

// A piece covering a square next to its own king.
constexpr PackedScore QueenGuardsKing = S(5, 2), RookGuardsKing = S(3, 1);
constexpr PackedScore KnightGuardsKing = S(4, 2), BishopGuardsKing = S(2, 1);

// Queens: an attacked enemy man no enemy pawn guards; on the seventh with
// enemy pawns or king on the last two ranks, more beside a rook with the
// king on the eighth.
constexpr PackedScore QueenAttacksMan = S(4, 4);
constexpr PackedScore QueenOnSeventh = S(5, 25), QueenOnSeventhWithRook = S(10, 15);

// Rooks: attacked pawns and minors no enemy pawn guards.
constexpr PackedScore RookAttacksPawn = S(2, 3), RookAttacksMinor = S(4, 5);
// Files: no own pawn ahead; no enemy pawn either, in full or with an enemy
// minor on it that a pawn guards (more when an own pawn can drive it off);
// an enemy pawn ahead that no pawn can defend; the enemy king ahead.
constexpr PackedScore RookHalfOpenFile = S(3, 6), RookOpenFile = S(20, 10);
constexpr PackedScore RookOpenFileMinorChased = S(15, 5), RookOpenFileMinorStands = S(10, 0);
constexpr PackedScore RookWeakPawnAhead = S(5, 5), RookKingAhead = S(15, 0);
// On an outpost a pawn guards, and reaching along its rank the enemy
// king's zone or an enemy piece no pawn guards.
constexpr PackedScore RookOutpost = S(1, 2), RookOutpostActive = S(3, 4);
// Ranks 6-8: the seventh with enemy pawns or king on the last two ranks
// (more doubled with a major and the king on the eighth), the eighth with
// the king there, the sixth with enemy pawns or king on the last three.
constexpr PackedScore RookOnSeventh = S(10, 30), RookOnSeventhDoubled = S(10, 20);
constexpr PackedScore RookOnEighth = S(5, 10), RookOnSixth = S(5, 15);

// Knights: attacked pawns and bishops no enemy pawn guards; an outpost, a
// pawn guarding it, and from there attacking an enemy man or the king's zone
// (more on the fifth rank and on the d and e files).
constexpr PackedScore KnightAttacksPawn = S(3, 4), KnightAttacksBishop = S(5, 5);
constexpr PackedScore KnightOutpost = S(2, 3), KnightOutpostGuarded = S(2, 3), KnightOutpostActive = S(5, 5);
constexpr PackedScore KnightOutpostFifth = S(2, 2), KnightOutpostCentre = S(3, 3);

// Bishops: attacked pawns and knights no enemy pawn guards; per enemy pawn of
// its colour ahead that no pawn defends; an outpost a pawn guards, attacking
// from there. The pawn weight on its colour counts against it as (w, w).
constexpr PackedScore BishopAttacksPawn = S(3, 4), BishopAttacksKnight = S(5, 5);
constexpr PackedScore BishopTargetPawn = S(0, 2);
constexpr PackedScore BishopOutpost = S(1, 2), BishopOutpostActive = S(3, 4);

constexpr Bitboard CentralFiles = FileMask[1] | FileMask[2] | FileMask[3] | FileMask[4] | FileMask[5] | FileMask[6];

struct EvalWork {
  Bitboard occ;
  Bitboard men[2], pawns[2], knights[2], bishops[2], rooks[2], queens[2];
  Bitboard mobQ[2], mobR[2], mobM[2];
  Bitboard zone[2];  // squares next to each king
  int king[2];
  uint32_t attack[2];   // attack[c]: c's attackers of the enemy king's zone
  PackedScore side[2];  // the terms of each side from its own point of view
  // The by-products, gathered here and written to the record once: a store
  // into the record could be a store into anything the compiler cannot tell
  // apart from it (the board, the pawn entry), so it would read them again.
  Bitboard pawnAttacks[2], attackedBy[2], kingBlockers[2], threats, passed;
  EvalTrace* trace;  // the traced build's rows; unused in the others
};

// Outpost square for Us: ranks 4-6, files b-g, no enemy pawn on the adjacent
// files ahead.
// Ranks 4-6 of Us on files b-g, as one set.
template <int Us> constexpr Bitboard OutpostZone = CentralFiles&(Us ? RankMask[2] | RankMask[3] | RankMask[4]
                                                                    : RankMask[3] | RankMask[4] | RankMask[5]);

template <int Us> inline bool OutpostSquare(const EvalWork& w, int sq) {
  return ((OutpostZone<Us> >> sq) & 1) && !(AheadOnAdjacentFiles<Us>(sq) & w.pawns[Us ^ 1]);
}

// The man standing alone between a slider of Us on sq and the enemy king
// joins the king blockers; returns his code with Black's colour bit flipped
// (the x-ray tables are written for White), or 0 when there is none.
template <int Us> inline int XrayBlocker(EvalWork& w, int sq) {
  const Bitboard between = Between[sq][w.king[Us ^ 1]] & w.occ;
  if (!between || MoreThanOne(between)) return 0;
  w.kingBlockers[Us] |= between;
  return Board.Squares[Lsb(between)] ^ Us;
}

// Majors on ranks 6-8 ask whether the enemy king or pawns stand on the
// seventh or eighth rank of Us, and whether the king is on the eighth.
template <int Us> inline bool EnemyOnSeventh(const EvalWork& w) {
  return ((w.pawns[Us ^ 1] | Bit(w.king[Us ^ 1])) & (RelRankBits<Us>(6) | RelRankBits<Us>(7))) != 0;
}
template <int Us> inline bool EnemyKingOnEighth(const EvalWork& w) { return RelRank<Us>(w.king[Us ^ 1]) == 7; }

// Blocked pawns, the pawn attacker of the enemy king, the king against a
// loose pawn.
template <bool Hw, int Us, bool Trace> void BlockedAndLoosePawns(EvalWork& w) {
  constexpr int Them = Us ^ 1;
  PackedScore s = 0;
  TermSplit<Trace> book{w.trace, false};

  w.attack[Us] = (w.pawnAttacks[Us] & w.zone[Them]) ? 1 : 0;
  s -= BlockedPawn * PopCount<Hw>(Forward<Us>(w.pawns[Us]) & w.occ);
  book(TermBlockedPawns, Us, s);
  if (w.zone[Us] & w.pawns[Them] & ~w.pawnAttacks[Them]) s += KingByLoosePawnAgain;
  book(TermLoosePawns, Us, s);
  w.side[Us] += s;
}

template <bool Hw, int Us, bool Trace> void Queens(EvalWork& w, const PlyState* st) {
  constexpr int Them = Us ^ 1;
  const int enemyKing = w.king[Them];
  const Bitboard enemyZone = w.zone[Them], ownZone = w.zone[Us], mobQ = w.mobQ[Us];
  PackedScore s = 0;
  Bitboard attacked = w.attackedBy[Us];
  uint32_t attack = w.attack[Us];
  TermSplit<Trace> book{w.trace, false};

  for (Bitboard b = w.queens[Us]; b;) {
    const int q = PopLsb(b);
    const Bitboard a = st->SliderAttacks[q];
    if (const int code = XrayBlocker<Us>(w, q))
      s += (BishopLines[q] & Bit(enemyKing)) ? QueenDiagXray[code] : QueenLineXray[code];
    if (a & enemyZone) attack += Attacker(QueenAttackWeight);
    if (a & ownZone) s += QueenGuardsKing;
    if (a & w.men[Them] & mobQ) s += QueenAttacksMan;
    book(TermQueens, Us, s);
    s += QueenMobility * PopCount<Hw>(a & mobQ);
    book(TermMobility, Us, s);
    if (RelRank<Us>(q) == 6 && EnemyOnSeventh<Us>(w)) {
      s += QueenOnSeventh;
      if ((a & w.rooks[Us] & RelRankBits<Us>(6)) && EnemyKingOnEighth<Us>(w)) s += QueenOnSeventhWithRook;
    }
    attacked |= a;
  }
  book(TermQueens, Us, s);
  w.attackedBy[Us] = attacked;
  w.attack[Us] = attack;
  w.side[Us] += s;
}

template <bool Hw, int Us, bool Trace> void Rooks(EvalWork& w, const PlyState* st) {
  constexpr int Them = Us ^ 1;
  const int enemyKing = w.king[Them];
  const Bitboard enemyZone = w.zone[Them], ownZone = w.zone[Us], mobQ = w.mobQ[Us], mobR = w.mobR[Us];
  const Bitboard enemyPieces = w.men[Them] & ~w.pawns[Them];
  PackedScore s = 0;
  Bitboard attacked = w.attackedBy[Us];
  Bitboard threats = 0;  // joins w.threats at the end
  uint32_t attack = w.attack[Us];
  TermSplit<Trace> book{w.trace, false};

  for (Bitboard b = w.rooks[Us]; b;) {
    const int r = PopLsb(b);
    const Bitboard a = st->SliderAttacks[r];
    if (RookLines[r] & Bit(enemyKing)) s += RookXray[XrayBlocker<Us>(w, r)];
    book(TermRooks, Us, s);
    s += RookMobility * PopCount<Hw>(a & mobR);
    book(TermMobility, Us, s);
    if (a & enemyZone) attack += Attacker(RookAttackWeight);
    if (a & ownZone) s += RookGuardsKing;
    if (a & w.pawns[Them] & mobQ) s += RookAttacksPawn;
    if (a & (w.knights[Them] | w.bishops[Them]) & mobQ) s += RookAttacksMinor;
    threats |= a & w.queens[Them];

    const Bitboard front = FrontSpan[Us][r];
    if (!(front & w.pawns[Us])) {
      s += RookHalfOpenFile;
      if (!(front & w.pawns[Them])) {
        const Bitboard guarded = front & (w.knights[Them] | w.bishops[Them]) & w.pawnAttacks[Them];
        if (!guarded) {
          s += RookOpenFile;
        } else {
          const int m = Us ? Msb(guarded) : Lsb(guarded);
          const bool chased = AdjacentFiles[FileOf(m)] & RanksBehind<Us>(RankOf(m)) & w.pawns[Us];
          s += chased ? RookOpenFileMinorChased : RookOpenFileMinorStands;
        }
      } else {
        const Bitboard blockers = front & w.pawns[Them];
        const int p = Us ? Msb(blockers) : Lsb(blockers);
        if (!(AheadOnAdjacentFiles<Us>(p) & w.pawns[Them])) s += RookWeakPawnAhead;
      }
      if (front & Bit(enemyKing)) s += RookKingAhead;
    }
    if (OutpostSquare<Us>(w, r) && (w.pawnAttacks[Us] & Bit(r))) {
      s += RookOutpost;
      if (a & RankMask[RankOf(r)] & (enemyZone | (enemyPieces & mobQ))) s += RookOutpostActive;
    }
    if (Us ? r < 24 : r >= 40) {  // ranks 6-8
      const int rr = RelRank<Us>(r);
      if (rr == 6) {
        if (EnemyOnSeventh<Us>(w)) {
          s += RookOnSeventh;
          if ((a & (w.rooks[Us] | w.queens[Us]) & RelRankBits<Us>(6)) && EnemyKingOnEighth<Us>(w))
            s += RookOnSeventhDoubled;
        }
      } else if (rr == 7) {
        if (EnemyKingOnEighth<Us>(w)) s += RookOnEighth;
      } else if ((w.pawns[Them] | Bit(enemyKing)) & (RelRankBits<Us>(5) | RelRankBits<Us>(6) | RelRankBits<Us>(7))) {
        s += RookOnSixth;
      }
    }
    attacked |= a;
  }
  book(TermRooks, Us, s);
  w.attackedBy[Us] = attacked;
  w.threats |= threats;
  w.attack[Us] = attack;
  w.side[Us] += s;
}

template <bool Hw, int Us, bool Trace> void Knights(EvalWork& w) {
  constexpr int Them = Us ^ 1;
  const Bitboard enemyZone = w.zone[Them], ownZone = w.zone[Us], mobM = w.mobM[Us];
  PackedScore s = 0;
  Bitboard attacked = w.attackedBy[Us];
  Bitboard threats = 0;  // joins w.threats at the end
  uint32_t attack = w.attack[Us];
  TermSplit<Trace> book{w.trace, false};

  for (Bitboard b = w.knights[Us]; b;) {
    const int n = PopLsb(b);
    const Bitboard a = KnightAttacks[n];
    if (a & enemyZone) attack += Attacker(KnightAttackWeight);
    if (a & ownZone) s += KnightGuardsKing;
    book(TermKnights, Us, s);
    s += KnightMobility * PopCount<Hw>(a & mobM & RanksAhead<Us>(RankOf(n)));
    book(TermMobility, Us, s);
    if (a & w.pawns[Them] & mobM) s += KnightAttacksPawn;
    if (a & w.bishops[Them] & mobM) s += KnightAttacksBishop;
    threats |= a & (w.rooks[Them] | w.queens[Them]);
    if (OutpostSquare<Us>(w, n)) {
      s += KnightOutpost;
      if (w.pawnAttacks[Us] & Bit(n)) {
        s += KnightOutpostGuarded;
        if (a & ((w.men[Them] & mobM) | enemyZone)) {
          s += KnightOutpostActive;
          if (RelRank<Us>(n) == 4) s += KnightOutpostFifth;
          if (FileOf(n) == 3 || FileOf(n) == 4) s += KnightOutpostCentre;
        }
      }
    }
    attacked |= a;
  }
  book(TermKnights, Us, s);
  w.attackedBy[Us] = attacked;
  w.threats |= threats;
  w.attack[Us] = attack;
  w.side[Us] += s;
}

// The terms of Us that need no pawn entry, in their order: the pawns'
// terms that depend on the pieces, then queens, rooks and knights.
template <bool Hw, int Us, bool Trace> void MajorsAndKnights(EvalWork& w, const PlyState* st) {
  BlockedAndLoosePawns<Hw, Us, Trace>(w);
  Queens<Hw, Us, Trace>(w, st);
  Rooks<Hw, Us, Trace>(w, st);
  Knights<Hw, Us, Trace>(w);
}

template <bool Hw, int Us, bool Trace> void Bishops(EvalWork& w, const PlyState* st, const PawnEntry* pe) {
  constexpr int Them = Us ^ 1;
  const int enemyKing = w.king[Them];
  const Bitboard enemyZone = w.zone[Them], ownZone = w.zone[Us], mobM = w.mobM[Us];
  PackedScore s = 0;
  Bitboard attacked = w.attackedBy[Us];
  Bitboard threats = 0;  // joins w.threats at the end
  uint32_t attack = w.attack[Us];
  // The pawn weight on each square colour: own pawns in full, enemy ones half.
  const int lightWeight =
      (Us ? pe->BlackLightWeight : pe->WhiteLightWeight) + (Us ? pe->WhiteLightWeight : pe->BlackLightWeight) / 2;
  const int darkWeight =
      (Us ? pe->BlackDarkWeight : pe->WhiteDarkWeight) + (Us ? pe->WhiteDarkWeight : pe->BlackDarkWeight) / 2;
  TermSplit<Trace> book{w.trace, false};

  for (Bitboard b = w.bishops[Us]; b;) {
    const int sq = PopLsb(b);
    const Bitboard a = st->SliderAttacks[sq];
    if (BishopLines[sq] & Bit(enemyKing)) s += BishopXray[XrayBlocker<Us>(w, sq)];
    if (a & enemyZone) attack += Attacker(BishopAttackWeight);
    if (a & ownZone) s += BishopGuardsKing;
    book(TermBishops, Us, s);
    s += BishopMobility * PopCount<Hw>(a & mobM & RanksAhead<Us>(RankOf(sq)));
    book(TermMobility, Us, s);
    if (a & w.pawns[Them] & mobM) s += BishopAttacksPawn;
    if (a & w.knights[Them] & mobM) s += BishopAttacksKnight;
    threats |= a & (w.rooks[Them] | w.queens[Them]);

    const bool light = (LightSquares >> sq) & 1;
    const Bitboard colour = light ? LightSquares : DarkSquares;
    const int n = PopCount<Hw>(w.pawns[Them] & colour & RanksAhead<Us>(RankOf(sq)) & ~w.pawnAttacks[Them]);
    const int weight = light ? lightWeight : darkWeight;
    s += BishopTargetPawn * n - S(weight, weight);

    if (OutpostSquare<Us>(w, sq) && (w.pawnAttacks[Us] & Bit(sq))) {
      s += BishopOutpost;
      if (a & ((w.men[Them] & mobM) | enemyZone)) s += BishopOutpostActive;
    }
    attacked |= a;
  }
  book(TermBishops, Us, s);
  w.attackedBy[Us] = attacked;
  w.threats |= threats;
  w.attack[Us] = attack;
  w.side[Us] += s;
}

// The attack of Us on the enemy king combined with the enemy's shelter.
template <bool Hw, int Us, bool Trace> void KingAttack(EvalWork& w, const PawnEntry* pe) {
  const uint32_t attack = w.attack[Us];
  const int count = int(attack & 0xFF);
  int bonus = ((int(attack >> 16) * KingSafety[count]) >> 3) + (Us ? pe->WhiteShelter : pe->BlackShelter);
  if (!w.queens[Us]) bonus = (bonus * PopCount<Hw>(w.knights[Us] | w.bishops[Us] | w.rooks[Us])) >> 3;
  w.side[Us] += S(bonus, 0);
  if constexpr (Trace) w.trace->Terms[TermKingSafety][Us] += S(bonus, 0);
}

// Passed pawns at run time, threatened men, majors on the enemy king's file.
template <bool Hw, int Us, bool Trace> void PassersAndThreats(EvalWork& w, const PlyState* st, const PawnEntry* pe) {
  constexpr int Them = Us ^ 1;
  PackedScore s = 0;
  TermSplit<Trace> book{w.trace, false};
  const Bitboard ownMajors = w.rooks[Us] | w.queens[Us], enemyMajors = w.rooks[Them] | w.queens[Them];
  const bool noMinorOrQueen = !(w.knights[Us] | w.bishops[Us] | w.queens[Us]);
  const bool onlyQueens = !(w.knights[Us] | w.bishops[Us] | w.rooks[Us]);

  for (int files = Us ? pe->BlackPasserFiles : pe->WhitePasserFiles; files; files &= files - 1) {
    const int f = Lsb(Bitboard(files));
    const Bitboard onFile = w.pawns[Us] & FileMask[f];
    if (!onFile) continue;
    const int p = FrontmostOnFile<Us>(onFile);
    w.passed |= Bit(p);
    const int r = RelRank<Us>(p);
    if (r <= 2) continue;

    const Bitboard behind = FrontSpan[Them][p], front = FrontSpan[Us][p];
    const Bitboard ownBack = behind & ownMajors, enemyBack = behind & enemyMajors;
    const bool ownBehind = ownBack && (st->SliderAttacks[FrontmostOnFile<Us>(ownBack)] & Bit(p));
    const bool enemyBehind = enemyBack && (st->SliderAttacks[FrontmostOnFile<Us>(enemyBack)] & Bit(p));
    int support = 0;
    for (Bitboard n = KingAttacks[p] & AdjacentFiles[f] & w.pawns[Us]; n;) {
      const int sq = PopLsb(n);
      if (!((FrontSpan[Us][sq] | AttackSpan[Us][sq]) & w.pawns[Them])) ++support;
    }

    if (noMinorOrQueen) {
      if ((front & w.rooks[Us]) && r == 6) s += RookBlocksPasser;
      if ((front & Bit(w.king[Us])) && (FileMask[f] & w.rooks[Them])) s -= S(0, 1 << (r - 1));
    }
    if (!enemyBehind || support) {
      if (!(Forward<Us>(Bit(p)) & w.occ)) s += StopFree[r];
      if (!(front & w.men[Us])) s += NoOwnAhead[r];
      if (!(front & w.men[Them])) {
        s += NoEnemyAhead[r];
        if (!(front & w.attackedBy[Them] & ~w.attackedBy[Us]) || ownBehind || support >= 2) s += PathSafe[r];
      }
    }
    if (onlyQueens) {
      if (r == 6 && (front & w.queens[Us])) s += QueenBlocksPasser;
      if (w.queens[Us] && !(w.rooks[Them] | w.knights[Them] | w.bishops[Them])) s += QueenRace[r];
    }
  }
  book(TermPassedPawns, Us, s);

  w.threats |= w.men[Us] & w.attackedBy[Them] & ~w.attackedBy[Us];
  s -= ThreatPenalty.p[PopCount<Hw>(w.men[Us] & w.threats)];
  book(TermThreats, Us, s);

  const Bitboard kingFile = FileMask[0] << FileOf(w.king[Them]);
  if (ownMajors & kingFile) {
    s += MajorOnKingFile;
    if (!(kingFile & (w.pawns[White] | w.pawns[Black]))) s += MajorOnOpenKingFile;
  }
  book(TermKingFile, Us, s);
  w.side[Us] += s;
}

// With more promoted pieces than the material index holds: plain material
// blended by a phase out of 24, nothing else. The values are the material
// table's at phases 32 and 0, the knight's for every minor.
constexpr PackedScore PlainPawn = S(80, 125), PlainMinor = S(265, 355);
constexpr PackedScore PlainRook = S(405, 610), PlainQueen = S(800, 1150);

template <bool Hw, bool Trace> int MaterialFallback(PackedScore s, EvalTrace* trace) {
  const Bitboard* pb = Board.PieceBoards;
  int phase = 0;
  for (int c = 0; c < 2; ++c) {
    const int minors = PopCount<Hw>(pb[WhiteKnight + c] | pb[WhiteLightBishop + c] | pb[WhiteDarkBishop + c]);
    const int pawns = PopCount<Hw>(pb[WhitePawn + c]), rooks = PopCount<Hw>(pb[WhiteRook + c]);
    const int queens = PopCount<Hw>(pb[WhiteQueen + c]);
    phase += minors + 2 * rooks + 4 * queens;
    const PackedScore m = PlainMinor * minors + PlainPawn * pawns + PlainRook * rooks + PlainQueen * queens;
    s += c ? -m : m;
    if constexpr (Trace) trace->Terms[TermMaterial][c] = m;
  }
  phase = Min(phase, 24);
  if constexpr (Trace) trace->Sum = s, trace->Phase = phase, trace->PhaseFull = 24;
  return (MgOf(s) * phase + EgOf(s) * (24 - phase)) / 24;
}

// trace: where the Trace build books the terms and steps (all zero on entry).
template <bool Hw, bool Trace = false> void EvaluateBody(PlyState* st, EvalTrace* trace = nullptr) {
  const Bitboard* pb = Board.PieceBoards;
  EvalWork w;
  w.trace = trace;
  w.occ = pb[0] | pb[1];
  for (int c = 0; c < 2; ++c) {
    w.men[c] = pb[c];
    w.pawns[c] = pb[WhitePawn + c];
    w.knights[c] = pb[WhiteKnight + c];
    w.bishops[c] = pb[WhiteLightBishop + c] | pb[WhiteDarkBishop + c];
    w.rooks[c] = pb[WhiteRook + c];
    w.queens[c] = pb[WhiteQueen + c];
    w.king[c] = Lsb(pb[WhiteKing + c]);
    w.zone[c] = KingAttacks[w.king[c]];
    w.side[c] = 0;
  }
  w.pawnAttacks[White] = PawnAttacksOf<White>(w.pawns[White]);
  w.pawnAttacks[Black] = PawnAttacksOf<Black>(w.pawns[Black]);
  w.attackedBy[White] = w.pawnAttacks[White] | w.zone[White];
  w.attackedBy[Black] = w.pawnAttacks[Black] | w.zone[Black];
  w.passed = 0;
  w.kingBlockers[0] = w.kingBlockers[1] = 0;
  w.threats =
      (w.men[Black] & ~w.pawns[Black] & w.pawnAttacks[White]) | (w.men[White] & ~w.pawns[White] & w.pawnAttacks[Black]);
  for (int c = 0; c < 2; ++c) {
    w.mobQ[c] = ~w.pawnAttacks[c ^ 1] & ~w.men[c];
    w.mobR[c] = ~w.pawnAttacks[c ^ 1] & ~w.pawns[c];
    w.mobM[c] = w.mobQ[c] | w.knights[c ^ 1] | w.bishops[c ^ 1] | w.rooks[c ^ 1] | w.queens[c ^ 1];
  }

  MajorsAndKnights<Hw, White, Trace>(w, st);
  MajorsAndKnights<Hw, Black, Trace>(w, st);

  PawnEntry* pe = PawnSlot(st->PawnKey);
  CurrentPawnEntry = pe;
  // The traced build recomputes the entry to split it by side.
  if (Trace || pe->PawnKey != st->PawnKey) EvaluatePawnsBody<Hw, Trace>(pe, st, trace);

  Bishops<Hw, White, Trace>(w, st, pe);
  Bishops<Hw, Black, Trace>(w, st, pe);
  KingAttack<Hw, White, Trace>(w, pe);
  KingAttack<Hw, Black, Trace>(w, pe);
  PassersAndThreats<Hw, White, Trace>(w, st, pe);
  PassersAndThreats<Hw, Black, Trace>(w, st, pe);
  st->EvalKey = st->Key;
  for (int c = 0; c < 2; ++c) {
    st->PawnAttacks[c] = w.pawnAttacks[c];
    st->AttackedBy[c] = w.attackedBy[c];
    st->KingBlockers[c] = w.kingBlockers[c];
    st->KingAttackCounts[c] = uint8_t(w.attack[c] & 0xFF);
  }
  st->Threats = w.threats;
  st->PassedPawns = w.passed;

  const PackedScore s = st->PstSum + pe->Score + w.side[White] - w.side[Black];
  if constexpr (Trace) trace->Sum = s;
  int v;
  if (st->Material & MaterialOverflow) {
    v = MaterialFallback<Hw, Trace>(s, trace);
    if constexpr (Trace) trace->Blended = trace->Material = v;
  } else {
    const uint32_t e = MaterialTable[st->Material];
    v = int16_t(Blend(s, MaterialPhase(e)) + MaterialScore(e));
    if constexpr (Trace) {
      trace->Phase = MaterialPhase(e), trace->PhaseFull = 32;
      trace->Blended = Blend(s, MaterialPhase(e)), trace->MaterialScore = MaterialScore(e), trace->Material = v;
    }
    // Damping toward the fifty-move draw; from 114 plies on the value is 0.
    if (st->FiftyCount > 50) v = v * (114 - Min(st->FiftyCount, 114)) / 64;
    if constexpr (Trace) trace->Damped = v, trace->DrawFactor = v > 0 ? pe->WhiteDrawFactor : pe->BlackDrawFactor;
    int scale;
    if (v > 0) {
      v -= (pe->WhiteDrawFactor * Min(v, 100)) >> 6;
      scale = MaterialWhiteScale(e);
    } else {
      v += (pe->BlackDrawFactor * Min(-v, 100)) >> 6;
      scale = MaterialBlackScale(e);
    }
    if constexpr (Trace) trace->Drawn = v, trace->TableScale = scale;
    scale = EndgameScale(v, scale, e);
    if constexpr (Trace) trace->Ruled = v, trace->Scale = scale;
    if (scale != 15) v = v * scale / 15;
  }
  if constexpr (Trace) trace->White = v;
  st->StaticScore = int16_t(st->Turn ? -v : v);
  UpdateGain();
}

}  // namespace evalimpl
}  // namespace
