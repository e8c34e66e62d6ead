#include "board/makemove.h"

#include "board/keys.h"
#include "board/tables.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/score.h"
#include "search/hash.h"

// The castling word after a move from or to each square, ANDed in: a move on
// rank 1 drops White's rook files, one on rank 8 Black's; the corners and
// the e-files also drop their rights.
constexpr uint16_t DropWhiteFiles = uint16_t(0xFFFF & ~CastlingFileBits(White));
constexpr uint16_t DropBlackFiles = uint16_t(0xFFFF & ~CastlingFileBits(Black));
constexpr uint16_t Keep = 0xFFFF;
// clang-format off
const uint16_t CastlingMask[64] = {
    DropWhiteFiles & ~4, DropWhiteFiles, DropWhiteFiles, DropWhiteFiles,
    DropWhiteFiles & ~(1 | 4), DropWhiteFiles, DropWhiteFiles, DropWhiteFiles & ~1,
    Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep,
    Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep,
    Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep,
    Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep,
    Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep,
    Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep,
    DropBlackFiles & ~8, DropBlackFiles, DropBlackFiles, DropBlackFiles,
    DropBlackFiles & ~(2 | 8), DropBlackFiles, DropBlackFiles, DropBlackFiles & ~2};
// clang-format on

namespace {

template <bool Prefetch> inline void PrefetchPawnEntry(uint64_t pawnKey) {
  if constexpr (Prefetch) {
    CurrentPawnEntry = PawnSlot(pawnKey);
    __builtin_prefetch(CurrentPawnEntry, 0, 0);
  }
}

// Overflow test before the promoted piece joins its set.
inline bool PromotionOverflows(int code, Bitboard set) {
  // A bishop set may hold one man, so any bishop present overflows; the other sets may hold two.
  if (code < 10 && IsBishop(code)) return set != 0;
  return MoreThanOne(set);
}

// What a promotion changes besides the board, which it updates itself: the
// pawn on `to` becomes the piece of the flag. Kept out of MakeMove's body so
// that the common moves keep their running sums in registers.
struct Promotion {
  uint64_t key, pawnKey;
  PackedScore pst;
  uint32_t material, overflow;
};

template <int Us> [[gnu::noinline]] Promotion Promote(int flag, int to) {
  constexpr int OwnPawn = WhitePawn + Us;
  const ZobristKeySet& z = ZobristKeys;
  Bitboard* pb = Board.PieceBoards;
  const int promoted = flag + Us;
  Promotion p;
  p.overflow = PromotionOverflows(promoted, pb[promoted]) ? MaterialOverflow : 0;
  Board.Squares[to] = uint8_t(promoted);
  pb[OwnPawn] ^= Bit(to);
  pb[promoted] |= Bit(to);
  p.material = MaterialIncrement[promoted] - MaterialIncrement[OwnPawn];
  p.pst = PieceSquareTable[promoted][to] - PieceSquareTable[OwnPawn][to];
  p.key = z.PieceKeys[promoted][to] ^ z.PieceKeys[OwnPawn][to];
  p.pawnKey = z.PieceKeys[OwnPawn][to];
  return p;
}

// The bookkeeping that ends every make: next becomes the current record.
[[gnu::always_inline]] inline void EnterRecord(PlyState* next, uint64_t key, uint32_t move) {
  ++HistoryIndex;
  Current = next;
  MarkWritten(next);
  ++NodeCount;
  KeyHistory[HistoryIndex] = key;
  next->LastMove = Move(move);
  next->PickerFlags = 0;
}

template <int Us, bool Prefetch> void MakeSpecialMove(uint32_t move);

// The whole make. Special: the move may have a flag (castling, en passant,
// promotion) or change the castling word; the other instance holds none of
// their code, so the common moves run without the calls and branches they
// need, and hands a move that changes the word to the special one.
template <int Us, bool Prefetch, bool Special> [[gnu::always_inline]] inline void MakeMoveBody(uint32_t move) {
  constexpr int Them = Us ^ 1;
  constexpr int OwnPawn = WhitePawn + Us, EnemyPawn = WhitePawn + Them;
  constexpr int OwnKing = WhiteKing + Us, OwnRook = WhiteRook + Us;
  const ZobristKeySet& z = ZobristKeys;
  Bitboard* pb = Board.PieceBoards;
  PlyState* cur = Current;
  PlyState* next = cur + 1;

  const size_t to = MoveTo(move), from = MoveFrom(move);
  // The castling word changes only when rights go, or when a side with rook
  // files has its back rank touched: such a move is special too.
  const int castlingBefore = cur->Castling;
  int castling = castlingBefore & CastlingMask[from] & CastlingMask[to];
  if (!Special && castling != castlingBefore) [[unlikely]]
    return MakeSpecialMove<Us, Prefetch>(move);
  const int flag = MoveFlagOf(move);
  const int victim = Board.Squares[to];
  const int piece = Board.Squares[from];
  const Bitboard fromTo = Bit(from) | Bit(to);
  Board.Squares[from] = 0;
  Board.Squares[to] = uint8_t(piece);
  next->MovedPiece = uint8_t(piece);
  next->EpSquare = 0;
  pb[piece] ^= fromTo;
  pb[Us] ^= fromTo;

  uint64_t key = cur->Key ^ z.PieceKeys[piece][from] ^ z.PieceKeys[piece][to];
  uint64_t pawnKey = cur->PawnKey;
  if (Special && castling != castlingBefore) {
    if (castlingBefore & ~CastlingRightBits) castling = SettleCastlingFiles(castlingBefore, castling, from, to, piece);
    const uint64_t delta =
        z.CastlingKeys[castlingBefore & CastlingRightBits] ^ z.CastlingKeys[castling & CastlingRightBits];
    key ^= delta;
    pawnKey ^= delta;
  }
  next->Castling = uint16_t(castling);
  uint32_t material = cur->Material;
  PackedScore pst = cur->PstSum + PieceSquareTable[piece][to] - PieceSquareTable[piece][from];
  // The fifty-move clock and the repetition span run together; castling
  // ends only the span.
  int fifty = cur->FiftyCount + 1, reversible = cur->ReversiblePlies + 1;
  Bitboard changed;
  Bitboard skip = Bit(to);  // slider squares whose attacks are computed directly

  // Inlined at both uses: a closure called out of line would keep the
  // running sums of every make in memory.
  auto promote = [&]() __attribute__((always_inline)) {
    const Promotion p = Promote<Us>(flag, to);
    material = (material + p.material) | p.overflow;
    pst += p.pst;
    key ^= p.key;
    pawnKey ^= p.pawnKey;
  };

  if (victim == 0) {
    next->Captured = 0;
    changed = fromTo;
    if (piece == OwnPawn) {
      fifty = reversible = 0;
      pawnKey ^= z.PieceKeys[OwnPawn][from] ^ z.PieceKeys[OwnPawn][to];
      if (Special && flag == FlagEnPassant) {
        const int v = to ^ 8;
        Board.Squares[v] = 0;
        key ^= z.PieceKeys[EnemyPawn][v];
        pawnKey ^= z.PieceKeys[EnemyPawn][v];
        pst -= PieceSquareTable[EnemyPawn][v];
        pb[EnemyPawn] ^= Bit(v);
        pb[Them] ^= Bit(v);
        material -= MaterialIncrement[EnemyPawn];
        changed |= Bit(v);
      } else if (Special && IsPromotion(move)) {
        promote();
      } else if ((from ^ to) == 16) {
        const int e = (from + to) >> 1;
        if (PawnAttackTable[Us][e] & pb[EnemyPawn]) {
          next->EpSquare = uint8_t(e);
          key ^= z.EpKeys[e & 7];
        }
      }
      PrefetchPawnEntry<Prefetch>(pawnKey);
    } else {
      if (piece == OwnKing) {
        pawnKey ^= z.PieceKeys[OwnKing][from] ^ z.PieceKeys[OwnKing][to];
        PrefetchPawnEntry<Prefetch>(pawnKey);
      }
      if (Special && IsCastling(move)) {  // castling: the rook jumps over the king
        reversible = 0;
        const int rookFrom = CastlingRookFrom(from, to), rookTo = CastlingRookTo(from, to);
        const Bitboard rookBits = Bit(rookFrom) | Bit(rookTo);
        ShiftCastlingRook<Us>(rookFrom, rookTo);
        pst += PieceSquareTable[OwnRook][rookTo] - PieceSquareTable[OwnRook][rookFrom];
        key ^= z.PieceKeys[OwnRook][rookFrom] ^ z.PieceKeys[OwnRook][rookTo];
        next->SliderAttacks[rookTo] = RookAttacks(rookTo, pb[0] | pb[1]);
        changed |= rookBits;
        skip |= Bit(rookTo);
      }
    }
  } else {
    next->Captured = uint8_t(victim);
    pb[victim] ^= Bit(to);
    pb[Them] ^= Bit(to);
    changed = Bit(from);
    pst -= PieceSquareTable[victim][to];
    key ^= z.PieceKeys[victim][to];
    if (victim < 4) pawnKey ^= z.PieceKeys[victim][to];
    material -= MaterialIncrement[victim];
    if ((material & MaterialOverflow) && victim >= 4 && CountsFit(pb)) material &= ~MaterialOverflow;
    if (piece == OwnPawn) {
      pawnKey ^= z.PieceKeys[OwnPawn][from] ^ z.PieceKeys[OwnPawn][to];
      if (Special && IsPromotion(move)) promote();
      PrefetchPawnEntry<Prefetch>(pawnKey);
    } else if (piece == OwnKing) {
      pawnKey ^= z.PieceKeys[OwnKing][from] ^ z.PieceKeys[OwnKing][to];
      PrefetchPawnEntry<Prefetch>(pawnKey);
    } else if (victim < 4) {
      PrefetchPawnEntry<Prefetch>(pawnKey);
    }
    if (Prefetch && !(material & MaterialOverflow)) __builtin_prefetch(&MaterialTable[material], 0, 0);
    fifty = reversible = 0;
  }

  if (cur->EpSquare) key ^= z.EpKeys[cur->EpSquare & 7];
  next->Turn = uint8_t(Them);
  key ^= z.SideKey;
  if constexpr (Prefetch) PrefetchHashBucket(key);
  next->Key = key;
  next->PawnKey = pawnKey;
  next->Material = material;
  next->PstSum = pst;
  next->FiftyCount = uint8_t(fifty);
  next->ReversiblePlies = uint8_t(reversible);

  // Slider attacks: copy unless the move touched the set; for queens only
  // the half whose lines hold a changed square is recomputed.
  const Bitboard occ = pb[0] | pb[1];
  const int now = Board.Squares[to];
  if (IsSlider(now)) next->SliderAttacks[to] = SliderAttacksOf(now, to, occ);
  for (Bitboard b = (pb[6] | pb[7] | pb[8] | pb[9]) & ~skip; b;) {
    const size_t s = PopLsbIndex(b);
    const Bitboard a = cur->SliderAttacks[s];
    next->SliderAttacks[s] = (a & changed) ? BishopAttacks(s, occ) : a;
  }
  for (Bitboard b = (pb[10] | pb[11]) & ~skip; b;) {
    const size_t s = PopLsbIndex(b);
    const Bitboard a = cur->SliderAttacks[s];
    next->SliderAttacks[s] = (a & changed) ? RookAttacks(s, occ) : a;
  }
  for (Bitboard b = (pb[12] | pb[13]) & ~skip; b;) {
    const size_t s = PopLsbIndex(b);
    const Bitboard a = cur->SliderAttacks[s];
    if (!(a & changed)) {
      next->SliderAttacks[s] = a;
    } else if (!(changed & BishopLines[s])) {
      next->SliderAttacks[s] = (a & BishopLines[s]) | RookAttacks(s, occ);
    } else if (!(changed & RookLines[s])) {
      next->SliderAttacks[s] = (a & RookLines[s]) | BishopAttacks(s, occ);
    } else {
      next->SliderAttacks[s] = QueenAttacks(s, occ);
    }
  }

  EnterRecord(next, key, move);
}

// The king's destination (g- or c-file) tells the side; the rook's square
// comes from the rook files of the record.
template <int Us> inline int CastlingRookOf(const PlyState* st, int kingTo) {
  return CastlingRookSquare(st->Castling, Us, FileOf(kingTo) == 6);
}

// Castling of a side with rook files: the whole make on its own path, off
// the common one.
template <int Us, bool Prefetch> [[gnu::noinline]] void MakeCastlingByFiles(uint32_t move) {
  constexpr int Them = Us ^ 1;
  constexpr int OwnKing = WhiteKing + Us, OwnRook = WhiteRook + Us;
  const ZobristKeySet& z = ZobristKeys;
  Bitboard* pb = Board.PieceBoards;
  PlyState* cur = Current;
  PlyState* next = cur + 1;
  const int kingFrom = MoveFrom(move), kingTo = MoveTo(move);
  const bool kingSide = FileOf(kingTo) == 6;
  const int rookFrom = CastlingRookOf<Us>(cur, kingTo), rookTo = CastledRookSquare(Us, kingSide);
  const Bitboard before = pb[0] | pb[1];
  PlaceCastlers<Us>(kingFrom, rookFrom, kingTo, rookTo);
  const Bitboard occ = pb[0] | pb[1];
  const Bitboard changed = before ^ occ;

  const int castling = cur->Castling & ~(RightsOf(Us) | CastlingFileBits(Us));
  const uint64_t castleDelta =
      z.CastlingKeys[cur->Castling & CastlingRightBits] ^ z.CastlingKeys[castling & CastlingRightBits];
  const uint64_t kingKeys = z.PieceKeys[OwnKing][kingFrom] ^ z.PieceKeys[OwnKing][kingTo];
  uint64_t key = cur->Key ^ castleDelta ^ kingKeys ^ z.PieceKeys[OwnRook][rookFrom] ^ z.PieceKeys[OwnRook][rookTo];
  const uint64_t pawnKey = cur->PawnKey ^ castleDelta ^ kingKeys;
  PrefetchPawnEntry<Prefetch>(pawnKey);
  if (cur->EpSquare) key ^= z.EpKeys[cur->EpSquare & 7];
  key ^= z.SideKey;
  if constexpr (Prefetch) PrefetchHashBucket(key);

  next->MovedPiece = uint8_t(OwnKing);
  next->Captured = 0;
  next->EpSquare = 0;
  next->Castling = uint16_t(castling);
  next->Turn = uint8_t(Them);
  next->Key = key;
  next->PawnKey = pawnKey;
  next->Material = cur->Material;
  next->PstSum = cur->PstSum + PieceSquareTable[OwnKing][kingTo] - PieceSquareTable[OwnKing][kingFrom] +
                 PieceSquareTable[OwnRook][rookTo] - PieceSquareTable[OwnRook][rookFrom];
  next->FiftyCount = uint8_t(cur->FiftyCount + 1);
  next->ReversiblePlies = 0;

  for (Bitboard b = (pb[6] | pb[7] | pb[8] | pb[9] | pb[10] | pb[11] | pb[12] | pb[13]) & ~Bit(rookTo); b;) {
    const size_t s = PopLsbIndex(b);
    const Bitboard a = cur->SliderAttacks[s];
    next->SliderAttacks[s] = (a & changed) ? SliderAttacksOf(Board.Squares[s], int(s), occ) : a;
  }
  next->SliderAttacks[rookTo] = RookAttacks(rookTo, occ);

  EnterRecord(next, key, move);
}

// Moves with a flag (castling, en passant, promotion) and those that change
// the castling word.
template <int Us, bool Prefetch> [[gnu::noinline]] void MakeSpecialMove(uint32_t move) {
  if (IsCastling(move) && HasCastlingFiles(Current->Castling, Us)) return MakeCastlingByFiles<Us, Prefetch>(move);
  MakeMoveBody<Us, Prefetch, true>(move);
}

}  // namespace

template <int Us, bool Prefetch> void MakeMove(uint32_t move) {
  if (MoveFlagOf(move) != FlagNormal) MakeSpecialMove<Us, Prefetch>(move);
  else MakeMoveBody<Us, Prefetch, false>(move);
}

template <int Us> void MakeNullMove() {
  PlyState* cur = Current;
  PlyState* next = cur + 1;
  const ZobristKeySet& z = ZobristKeys;
  uint64_t key = cur->Key ^ z.SideKey;
  if (cur->EpSquare) key ^= z.EpKeys[cur->EpSquare & 7];
  PrefetchHashBucket(key);
  next->Key = key;
  next->PawnKey = cur->PawnKey;
  next->EvalKey = 0;
  next->Turn = uint8_t(Us ^ 1);
  next->Material = cur->Material;
  next->PstSum = cur->PstSum;
  next->Castling = cur->Castling;
  next->FiftyCount = 0;
  next->ReversiblePlies = 0;
  next->EpSquare = 0;
  next->Captured = 0;
  const Bitboard* pb = Board.PieceBoards;
  for (Bitboard b = pb[6] | pb[7] | pb[8] | pb[9] | pb[10] | pb[11] | pb[12] | pb[13]; b;) {
    const size_t s = PopLsbIndex(b);
    next->SliderAttacks[s] = cur->SliderAttacks[s];
  }
  next->AttackedBy[0] = cur->AttackedBy[0];
  next->AttackedBy[1] = cur->AttackedBy[1];
  next->PawnAttacks[0] = cur->PawnAttacks[0];
  next->PawnAttacks[1] = cur->PawnAttacks[1];
  next->PassedPawns = cur->PassedPawns;
  next->KingBlockers[0] = cur->KingBlockers[0];
  next->KingBlockers[1] = cur->KingBlockers[1];
  next->Threats = cur->Threats;
  next->KingAttackCounts[0] = cur->KingAttackCounts[0];
  next->KingAttackCounts[1] = cur->KingAttackCounts[1];
  ++NodeCount;
  ++HistoryIndex;
  Current = next;
  MarkWritten(next);
  KeyHistory[HistoryIndex] = key;
  next->LastMove = 0;
  next->PickerFlags = 0;
  next->StaticScore = int16_t(-cur->StaticScore);
}

// The bodies are visible only in this source file, so each form used elsewhere must be
// instantiated here.
template void MakeMove<0, true>(uint32_t);
template void MakeMove<1, true>(uint32_t);
template void MakeMove<0, false>(uint32_t);
template void MakeMove<1, false>(uint32_t);
template void MakeNullMove<0>();
template void MakeNullMove<1>();
