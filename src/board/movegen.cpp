#include "board/movegen.h"

#include "board/castling.h"
#include "board/state.h"
#include "board/tables.h"
#include "eval/gain.h"
#include "search/history.h"

int32_t CaptureOrder[16][16];

const uint8_t VictimClass[16] = {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5};

namespace {

// Cheaper attackers rank higher, pawn 6 down to queen 2, with the king on top at 7. Codes 0 and 1
// give 0, so row 0 of CaptureOrder scores the victim alone.
const uint8_t AttackerClass[16] = {0, 0, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 2, 2, 7, 7};

// Pawn geometry of the side Us: "up" is towards the enemy's back rank,
// "right" towards the h-file.
template <int Us> struct Pawns {
  static constexpr int Forward = Us ? -8 : 8;
  static constexpr int RightCapture = Forward + 1;
  static constexpr int LeftCapture = Forward - 1;
  static constexpr Bitboard Rank2 = 0xFFull << (Us ? 48 : 8);
  static constexpr Bitboard Rank3 = 0xFFull << (Us ? 40 : 16);
  static constexpr Bitboard Rank7 = 0xFFull << (Us ? 8 : 48);
  static constexpr Bitboard Rank8 = 0xFFull << (Us ? 0 : 56);
  static Bitboard Up(Bitboard b) { return Us ? b >> 8 : b << 8; }
  // Masking the edge file first stops wrap-round: without it a white pawn on h2 (15) would shift
  // by 9 to 24, which is a4.
  static Bitboard UpRight(Bitboard b) { return Us ? (b & ~FileH) >> 7 : (b & ~FileH) << 9; }
  static Bitboard UpLeft(Bitboard b) { return Us ? (b & ~FileA) >> 9 : (b & ~FileA) << 7; }
};

// Bits 0-5 hold to, 6-11 from and 12-15 the flag, so a score must leave its low 16 bits clear. A
// plain move from 12 to 28 gives 12 * 64 + 28 = 796. Since from and to differ, no move encodes as
// 0, the end mark.
inline int32_t Entry(uint32_t score, int from, int to, int flag = 0) {
  return int32_t(score | uint32_t(flag << 12) | uint32_t(from << 6) | uint32_t(to));
}

template <int Us> inline Bitboard OwnSliders(const Bitboard* pb) {
  return pb[WhiteLightBishop + Us] | pb[WhiteDarkBishop + Us] | pb[WhiteRook + Us] | pb[WhiteQueen + Us];
}

// Moves of the man on from to each square of targets, scored by the row of
// CaptureOrder for the man (order) and the victim on the square.
inline int32_t* AddScored(int32_t* list, const int32_t* order, int from, Bitboard targets) {
  while (targets) {
    const size_t to = PopLsbIndex(targets);
    *list++ = Entry(order[Board.Squares[to]], from, to);
  }
  return list;
}

// Knight moves, then slider moves (bishops, rooks and queens together, by
// square), onto the squares of targets.
template <int Us> inline int32_t* KnightAndSliderMoves(int32_t* list, Bitboard targets) {
  const Bitboard* pb = Board.PieceBoards;
  for (Bitboard b = pb[WhiteKnight + Us]; b;) {
    const size_t from = PopLsbIndex(b);
    list = AddScored(list, CaptureOrder[WhiteKnight + Us], from, KnightAttacks[from] & targets);
  }
  for (Bitboard b = OwnSliders<Us>(pb); b;) {
    const size_t from = PopLsbIndex(b);
    list = AddScored(list, CaptureOrder[Board.Squares[from]], from, Current->SliderAttacks[from] & targets);
  }
  return list;
}

// Every own pawn that attacks the en-passant square ep captures there.
template <int Us> inline int32_t* EnPassantCaptures(int32_t* list, int ep) {
  constexpr int OwnPawn = WhitePawn + Us;
  for (Bitboard b = PawnAttackTable[Us ^ 1][ep] & Board.PieceBoards[OwnPawn]; b;)
    *list++ = Entry(CaptureOrder[OwnPawn][OwnPawn ^ 1], PopLsb(b), ep, FlagEnPassant);
  return list;
}

// How QuietMoves scores (and filters) its moves.
enum class QuietScore { History, Gain, None };

// Castling and the quiet moves of every piece, in the fixed order: castling,
// pawn pushes (by target square, double step first), knights, sliders, king.
// Score::Gain is the gain-move variant (filter and score from GainTable).
template <int Us, QuietScore Score> int32_t* QuietMoves(int32_t* list) {
  using P = Pawns<Us>;
  constexpr int Them = Us ^ 1;
  using C = CastlingSquares<Us>;
  constexpr int OwnPawn = WhitePawn + Us, OwnKnight = WhiteKnight + Us, OwnKing = WhiteKing + Us;
  const PlyState* st = Current;
  const Bitboard* pb = Board.PieceBoards;
  const Bitboard empty = ~(pb[0] | pb[1]);
  const Bitboard enemyAttacks = st->AttackedBy[Them];
  const int32_t margin = Score == QuietScore::Gain ? st->GainMargin : 0;

  auto add = [&](int piece, size_t from, size_t to, int flag) {
    if constexpr (Score == QuietScore::Gain) {
      const int gain = GainTable[piece][(from << 6) | to];
      if (gain >= margin) *list++ = Entry(uint32_t(gain + 0x4000) << 16, from, to, flag);
    } else if constexpr (Score == QuietScore::History) {
      *list++ = Entry(HistoryScore(piece, to) << 16, from, to, flag);
    } else {
      *list++ = Entry(0, from, to, flag);
    }
  };

  if (st->Castling & RightsOf(Us)) {
    if (HasCastlingFiles(st->Castling, Us)) [[unlikely]] {
      const int king = Lsb(pb[OwnKing]);
      if (CanCastleByFiles<Us>(true)) add(OwnKing, king, CastledKingSquare(Us, true), FlagCastle);
      if (CanCastleByFiles<Us>(false)) add(OwnKing, king, CastledKingSquare(Us, false), FlagCastle);
    } else {
      if ((st->Castling & (Us ? BlackKingSide : WhiteKingSide)) && !(~empty & C::KingSideEmpty) &&
          !(enemyAttacks & C::KingSideSafe))
        add(OwnKing, C::Home, C::Home + 2, FlagCastle);
      if ((st->Castling & (Us ? BlackQueenSide : WhiteQueenSide)) && !(~empty & C::QueenSideEmpty) &&
          !(enemyAttacks & C::QueenSideSafe))
        add(OwnKing, C::Home, C::Home - 2, FlagCastle);
    }
  }

  for (Bitboard b = P::Up(pb[OwnPawn]) & empty & ~P::Rank8; b;) {
    const size_t to = PopLsbIndex(b);
    if ((Bit(to) & P::Rank3) && (empty & Bit(to + P::Forward))) add(OwnPawn, to - P::Forward, to + P::Forward, 0);
    add(OwnPawn, to - P::Forward, to, 0);
  }

  for (Bitboard b = pb[OwnKnight]; b;) {
    const size_t from = PopLsbIndex(b);
    for (Bitboard t = KnightAttacks[from] & empty; t;) add(OwnKnight, from, PopLsbIndex(t), 0);
  }

  for (Bitboard b = OwnSliders<Us>(pb); b;) {
    const size_t from = PopLsbIndex(b);
    const int piece = Board.Squares[from];
    for (Bitboard t = st->SliderAttacks[from] & empty; t;) add(piece, from, PopLsbIndex(t), 0);
  }

  const int king = Lsb(pb[OwnKing]);
  for (Bitboard t = KingAttacks[king] & empty & ~enemyAttacks; t;) add(OwnKing, king, PopLsbIndex(t), 0);

  *list = 0;
  return list;
}

}  // namespace

// The attacker class stays below 8, so the victim decides first: pawn takes queen is 4 * 8 + 6 =
// 38, queen takes pawn 1 * 8 + 2 = 10. The shift by 24 keeps clear of the move bits.
void InitCaptureOrder() {
  for (int attacker = 0; attacker < 16; ++attacker)
    for (int victim = 0; victim < 16; ++victim)
      CaptureOrder[attacker][victim] = int32_t(uint32_t((VictimClass[victim] << 3) | AttackerClass[attacker]) << 24);
}

template <int Us> int32_t* GenerateCaptures(int32_t* list) {
  using P = Pawns<Us>;
  constexpr int Them = Us ^ 1;
  constexpr int OwnPawn = WhitePawn + Us, OwnKing = WhiteKing + Us;
  const PlyState* st = Current;
  const Bitboard* pb = Board.PieceBoards;
  const uint8_t* sq = Board.Squares;
  const Bitboard empty = ~(pb[0] | pb[1]);
  const Bitboard targets = st->CaptureTargets;

  if (const int ep = st->EpSquare) list = EnPassantCaptures<Us>(list, ep);

  const Bitboard seventh = pb[OwnPawn] & P::Rank7;
  if (seventh) {
    const Bitboard knightChecks = KnightAttacks[LsbIndex(pb[WhiteKing + Them])];
    for (Bitboard b = P::Up(seventh) & empty; b;) {
      const int to = PopLsb(b);
      *list++ = Entry(PromotionScore, to - P::Forward, to, FlagPromoQueen);
      if (knightChecks & Bit(to)) *list++ = Entry(0, to - P::Forward, to, FlagPromoKnight);
    }
    auto promotionCaptures = [&](Bitboard b, int step) {
      while (b) {
        const int to = PopLsb(b);
        const int victim = sq[to];
        *list++ = Entry(PromotionScore | (VictimClass[victim] << 27), to - step, to, FlagPromoQueen);
        if (knightChecks & Bit(to)) *list++ = Entry(CaptureOrder[OwnPawn][victim], to - step, to, FlagPromoKnight);
      }
    };
    promotionCaptures(P::UpRight(seventh) & targets, P::RightCapture);
    promotionCaptures(P::UpLeft(seventh) & targets, P::LeftCapture);
  }

  if (targets & st->AttackedBy[Us]) {
    const Bitboard pawns = pb[OwnPawn] & ~P::Rank7;
    for (Bitboard b = P::UpRight(pawns) & targets; b;) {
      const size_t to = PopLsbIndex(b);
      *list++ = Entry(CaptureOrder[OwnPawn][sq[to]], to - P::RightCapture, to);
    }
    for (Bitboard b = P::UpLeft(pawns) & targets; b;) {
      const size_t to = PopLsbIndex(b);
      *list++ = Entry(CaptureOrder[OwnPawn][sq[to]], to - P::LeftCapture, to);
    }

    const int king = Lsb(pb[OwnKing]);
    list = AddScored(list, CaptureOrder[OwnKing], king, KingAttacks[king] & targets & ~st->AttackedBy[Them]);
    list = KnightAndSliderMoves<Us>(list, targets);
  }

  *list = 0;
  return list;
}

template <int Us> int32_t* GenerateQuiets(int32_t* list) { return QuietMoves<Us, QuietScore::History>(list); }

template <int Us> int32_t* GenerateGainQuiets(int32_t* list) { return QuietMoves<Us, QuietScore::Gain>(list); }

template <int Us> int32_t* GenerateUnscoredQuiets(int32_t* list) { return QuietMoves<Us, QuietScore::None>(list); }

template <int Us> int32_t* GenerateQuietChecks(int32_t* list) {
  using P = Pawns<Us>;
  constexpr int Them = Us ^ 1;
  constexpr int OwnPawn = WhitePawn + Us, OwnKnight = WhiteKnight + Us;
  constexpr int OwnKing = WhiteKing + Us, OwnQueen = WhiteQueen + Us;
  const PlyState* st = Current;
  const Bitboard* pb = Board.PieceBoards;
  const uint8_t* sq = Board.Squares;
  const Bitboard occ = pb[0] | pb[1];
  const Bitboard empty = ~occ;
  const int k = Lsb(pb[WhiteKing + Them]);
  const Bitboard allowed = ~pb[Us] & ~st->CaptureTargets;
  const Bitboard blockers = st->KingBlockers[Us] & pb[Us];

  // Discovered checks: the blocker leaves the line to the enemy king.
  for (Bitboard b = blockers; b;) {
    const size_t from = PopLsbIndex(b);
    const int piece = sq[from];
    const Bitboard off = allowed & ~Line[k][from];
    Bitboard t;
    if (piece == OwnPawn) {
      if (Bit(from) & P::Rank7) continue;
      const int to = from + P::Forward;
      if (empty & off & Bit(to)) *list++ = Entry(DiscoveredCheckScore, from, to);
      t = PawnAttackTable[Us][from] & pb[Them] & off;
    } else if (piece == OwnKnight) {
      t = KnightAttacks[from] & off;
    } else if (piece == OwnKing) {
      t = KingAttacks[from] & off & ~st->AttackedBy[Them];
    } else {
      t = st->SliderAttacks[from] & off;
    }
    while (t) {
      const size_t to = PopLsbIndex(t);
      *list++ = Entry(DiscoveredCheckScore | CaptureOrder[0][sq[to]], from, to);
    }
  }

  for (Bitboard b = pb[OwnKnight] & KnightFork[k] & ~blockers; b;) {
    const size_t from = PopLsbIndex(b);
    list = AddScored(list, CaptureOrder[OwnKnight], from, KnightAttacks[from] & KnightAttacks[k] & allowed);
  }

  // A pawn checks from the squares where an enemy pawn on k would capture.
  const Bitboard pawnChecks = PawnAttackTable[Them][k];
  for (Bitboard b = pb[OwnPawn] & KingZone2[k] & ~blockers & ~P::Rank7; b;) {
    const size_t from = PopLsbIndex(b);
    list = AddScored(list, CaptureOrder[OwnPawn], from, PawnAttackTable[Us][from] & pb[Them] & allowed & pawnChecks);
    const int to = from + P::Forward;
    if (empty & pawnChecks & Bit(to)) *list++ = Entry(0, from, to);
  }

  const Bitboard diagonal = BishopAttacks(k, occ) & allowed;
  const Bitboard orthogonal = RookAttacks(k, occ) & allowed;
  const Bitboard bishops = (Bit(k) & DarkSquares) ? pb[WhiteDarkBishop + Us] : pb[WhiteLightBishop + Us];
  for (Bitboard b = (pb[OwnQueen] | bishops) & ~blockers; b;) {
    const size_t from = PopLsbIndex(b);
    list = AddScored(list, CaptureOrder[sq[from]], from, st->SliderAttacks[from] & diagonal);
  }
  for (Bitboard b = (pb[OwnQueen] | pb[WhiteRook + Us]) & ~blockers; b;) {
    const size_t from = PopLsbIndex(b);
    list = AddScored(list, CaptureOrder[sq[from]], from, st->SliderAttacks[from] & orthogonal);
  }

  *list = 0;
  return list;
}

template <int Us> int32_t* GenerateEvasions(int32_t* list) {
  using P = Pawns<Us>;
  constexpr int Them = Us ^ 1;
  constexpr int OwnPawn = WhitePawn + Us, OwnKing = WhiteKing + Us;
  const PlyState* st = Current;
  const Bitboard* pb = Board.PieceBoards;
  const uint8_t* sq = Board.Squares;
  const Bitboard empty = ~(pb[0] | pb[1]);
  const Bitboard targets = st->CaptureTargets;
  const int k = Lsb(pb[OwnKing]);

  Bitboard checkers = (PawnAttackTable[Us][k] & pb[WhitePawn + Them]) | (KnightAttacks[k] & pb[WhiteKnight + Them]);
  const Bitboard diagonalSliders = pb[WhiteLightBishop + Them] | pb[WhiteDarkBishop + Them] | pb[WhiteQueen + Them];
  const Bitboard orthogonalSliders = pb[WhiteRook + Them] | pb[WhiteQueen + Them];
  for (Bitboard b = (BishopLines[k] & diagonalSliders) | (RookLines[k] & orthogonalSliders); b;) {
    const size_t s = PopLsbIndex(b);
    if (st->SliderAttacks[s] & Bit(k)) checkers |= Bit(s);
  }

  // The king may not step back along a checking line: the enemy's attack
  // map was made with the king still blocking it.
  const int c = Lsb(checkers);
  Bitboard kingTargets = KingAttacks[k] & targets & ~pb[Us] & ~st->AttackedBy[Them];
  if (IsSlider(sq[c])) kingTargets &= ~Line[k][c];
  if (MoreThanOne(checkers)) {
    const int second = Lsb(checkers & (checkers - 1));
    if (IsSlider(sq[second])) kingTargets &= ~Line[k][second];
    list = AddScored(list, CaptureOrder[OwnKing], k, kingTargets);
    *list = 0;
    return list;
  }

  const int victim = sq[c];
  const int ep = st->EpSquare;
  if ((targets & Bit(c)) && ep && c == (ep ^ 8)) list = EnPassantCaptures<Us>(list, ep);
  // A pawn taken en passant can also block: its captor lands between the
  // king and a checking slider (only a set-up position can have this).
  if (ep && (Between[k][c] & Bit(ep)) && (targets & Bit(ep ^ 8))) list = EnPassantCaptures<Us>(list, ep);

  const Bitboard pawnCapturers = PawnAttackTable[Them][c] & pb[OwnPawn];
  if (Bit(c) & P::Rank8) {
    for (Bitboard b = pawnCapturers; b;)
      *list++ = Entry(PromotionScore | (VictimClass[victim] << 27), PopLsb(b), c, FlagPromoQueen);
  } else if (targets & Bit(c)) {
    for (Bitboard b = pawnCapturers; b;) *list++ = Entry(CaptureOrder[OwnPawn][victim], PopLsb(b), c);
  }

  list = AddScored(list, CaptureOrder[OwnKing], k, kingTargets);

  const Bitboard between = Between[k][c];
  const bool allSquares = targets == ~Bitboard(0);
  for (Bitboard b = P::Up(pb[OwnPawn]) & between; b;) {
    const int to = PopLsb(b);
    if (Bit(to) & P::Rank8) *list++ = Entry(PromotionScore, to - P::Forward, to, FlagPromoQueen);
    else if (allSquares) *list++ = Entry(0, to - P::Forward, to);
  }
  if (allSquares) {
    for (Bitboard b = P::Up(P::Up(pb[OwnPawn] & P::Rank2) & empty) & between; b;) {
      const int to = PopLsb(b);
      *list++ = Entry(0, to - 2 * P::Forward, to);
    }
  }

  list = KnightAndSliderMoves<Us>(list, (between | Bit(c)) & targets);

  *list = 0;
  return list;
}

template int32_t* GenerateCaptures<0>(int32_t*);
template int32_t* GenerateCaptures<1>(int32_t*);
template int32_t* GenerateQuiets<0>(int32_t*);
template int32_t* GenerateQuiets<1>(int32_t*);
template int32_t* GenerateGainQuiets<0>(int32_t*);
template int32_t* GenerateGainQuiets<1>(int32_t*);
template int32_t* GenerateUnscoredQuiets<0>(int32_t*);
template int32_t* GenerateUnscoredQuiets<1>(int32_t*);
template int32_t* GenerateQuietChecks<0>(int32_t*);
template int32_t* GenerateQuietChecks<1>(int32_t*);
template int32_t* GenerateEvasions<0>(int32_t*);
template int32_t* GenerateEvasions<1>(int32_t*);
