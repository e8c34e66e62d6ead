#include "search/ordering.h"

#include "board/movegen.h"
#include "board/movetest.h"
#include "board/tables.h"
#include "search/search.h"

namespace {

// A killer is handed out only while it is still a quiet, pseudo-legal move.
template <int Us> inline bool KillerUsable(uint32_t killer) {
  return killer && IsQuiet(killer) && IsPseudoLegal<Us>(killer);
}

inline uint16_t& CounterOf(uint32_t m) { return History[Board.Squares[MoveFrom(m)]][MoveTo(m)]; }

// The next quiet move in the picker's order, skipping the killers (handed
// out already, or found unusable); 0 at the end of the list.
inline uint32_t NextQuiet(PlyState* st) {
  for (;;) {
    uint32_t m;
    if (st->PickerFlags & PickInListOrder) {
      m = uint32_t(*st->Cursor) & 0xFFFF;
      if (m) ++st->Cursor;
    } else {
      m = PickBest();
    }
    if (!m || (m != st->Killers[0] && m != st->Killers[1])) return m;
  }
}

}  // namespace

void ScoreQuiets(int32_t* list) {
  const uint32_t k1 = Current->Killers[0], k2 = Current->Killers[1];
  for (; *list; ++list) {
    const uint32_t m = uint32_t(*list) & 0xFFFF;
    if (!IsQuiet(m)) continue;
    if (m == k1) *list |= Killer1Score;
    else if (m == k2) *list |= Killer2Score;
    else *list |= int32_t(HistoryScore(Board.Squares[MoveFrom(m)], MoveTo(m)) << 16);
  }
}

namespace {

// The picker from its current stage on, generating lists and moving to the
// next stage as each runs out. Kept out of NextMove, so that handing out a
// move from a list already made saves no registers.
template <int Us> [[gnu::noinline]] uint32_t NextStage() {
  PlyState* const st = Current;
  switch (st->Stage) {
    case StageGenerateCaptures: {
      st->CaptureTargets = Board.PieceBoards[Us ^ 1];
      int32_t* front = st->Moves;
      int32_t* back = GenerateCaptures<Us>(front) - 1;
      // Losing captures to the front, in no particular order.
      while (front <= back) {
        if (!ExchangeTest<Us>(uint32_t(*back), 0)) {
          const int32_t t = *back;
          *back = *front;
          *front++ = t;
        } else {
          --back;
        }
      }
      st->QuietStart = st->Cursor = front;
      st->Stage = StageGoodCaptures;
    }
      [[fallthrough]];
    case StageGoodCaptures:
      if (const uint32_t m = PickBest()) return m;
      st->Stage = StageKiller1;
      [[fallthrough]];
    case StageKiller1:
      st->Stage = StageKiller2;
      if (KillerUsable<Us>(st->Killers[0])) return st->Killers[0];
      [[fallthrough]];
    case StageKiller2:
      st->Stage = StageGenerateQuiets;
      if (KillerUsable<Us>(st->Killers[1])) return st->Killers[1];
      [[fallthrough]];
    case StageGenerateQuiets:
      GenerateQuiets<Us>(st->QuietStart);
      st->Cursor = st->QuietStart;
      st->Stage = StageQuiets;
      [[fallthrough]];
    case StageQuiets:
      if (const uint32_t m = NextQuiet(st)) return m;
      st->Stage = StageTruncate;
      [[fallthrough]];
    case StageTruncate:
      *st->QuietStart = 0;
      st->Cursor = st->Moves;
      st->Stage = StageBadCaptures;
      [[fallthrough]];
    case StageBadCaptures: return PickBest();
    case StageGenerateEvasions:
      st->CaptureTargets = ~Bitboard(0);
      GenerateEvasions<Us>(st->Moves);
      ScoreQuiets(st->Moves);
      st->Cursor = st->Moves;
      st->Stage = StageEvasions;
      [[fallthrough]];
    case StageEvasions: return PickBest();
    case StageGenerateCapturesOnly:
      GenerateCaptures<Us>(st->Moves);
      st->Cursor = st->Moves;
      st->Stage = StageCapturesOnly;
      [[fallthrough]];
    case StageCapturesOnly:
      if (const uint32_t m = PickBest()) return m;
      st->Stage = StageGenerateQuietChecks;
      [[fallthrough]];
    case StageGenerateQuietChecks:
      GenerateQuietChecks<Us>(st->Moves);
      st->Cursor = st->Moves;
      st->Stage = StageQuietChecks;
      [[fallthrough]];
    case StageQuietChecks: return PickBest();
    default: return 0;
  }
}

}  // namespace

template <int Us> uint32_t NextMove() {
  PlyState* const st = Current;
  // Tests in the order of their frequency: most moves are quiet ones.
  const int stage = st->Stage;
  if (stage == StageQuiets) {
    if (const uint32_t m = NextQuiet(st)) return m;
  } else if (stage == StageGoodCaptures || stage == StageCapturesOnly) {
    if (const uint32_t m = PickBest()) return m;
  } else if (stage == StageBadCaptures || stage == StageEvasions || stage == StageQuietChecks) {
    return PickBest();
  }
  return NextStage<Us>();
}

void UpdateOnCutoff(uint32_t move, uint32_t flags, bool penaliseEarlier) {
  PlyState* const st = Current;
  if (move != st->Killers[0] && !(flags & FlagNoKillers)) {
    st->Killers[1] = st->Killers[0];
    st->Killers[0] = Move(move);
  }
  uint16_t& c = CounterOf(move);
  c = uint16_t(HistoryTry(c) + 0x0100);
  if (!penaliseEarlier || st->Stage != StageQuiets) return;
  // The quiet moves handed out before the cut-off move (the entry just
  // before the Cursor), pruned or searched.
  for (const int32_t* p = st->QuietStart; p < st->Cursor - 1; ++p) {
    uint16_t& h = CounterOf(uint32_t(*p));
    h = HistoryTry(h);
  }
}

template <int Us> bool DefendsThreat(uint32_t move, Bitboard threat) {
  if (!threat) return false;
  const int from = MoveFrom(move), to = MoveTo(move);
  if (threat & Bit(from)) return true;
  const int piece = Board.Squares[from];
  if (IsKing(piece)) return false;
  if (IsPawn(piece)) return (PawnAttackTable[Us][to] & threat) != 0;
  if (IsKnight(piece)) return (KnightAttacks[to] & threat) != 0;
  const Bitboard before = Current->SliderAttacks[from];
  if (!MoreThanOne(threat)) {
    const int t = Lsb(threat);
    const Bitboard lines = IsBishop(piece) ? BishopLines[to] : IsRook(piece) ? RookLines[to] : QueenLines[to];
    return (lines & threat) && !(Between[to][t] & Occupancy()) && !(before & threat);
  }
  return (SliderAttacksOf(piece, to, Occupancy()) & threat & ~before) != 0;
}

template uint32_t NextMove<0>();
template uint32_t NextMove<1>();
template bool DefendsThreat<0>(uint32_t, Bitboard);
template bool DefendsThreat<1>(uint32_t, Bitboard);
