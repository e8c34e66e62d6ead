// Quiescence search: stand pat on the static evaluation, then the hash move,
// captures that lose at most a little, quiet checks near the horizon and a
// few quiet moves that have raised the evaluation before; in check, every
// evasion, the quiet ones pruned by their recorded gain.
#include "board/legality.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/movetest.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search.h"

using namespace node;

namespace {

// Margins of the quiescence search, in centipawns.
// Standing pat is worth this above the evaluation: the side to move has the
// move in hand.
constexpr int StandPatBonus = 3;
// Below depth 0, quiet checks only when they could lift the evaluation by
// this much to alpha.
constexpr int QuietCheckMargin = 50;
// Quiet moves with a recorded gain are tried when the evaluation is within
// GainQuietMargin of alpha and the position is calm (the tests below):
// those whose gain lifts it GainQuietExcess past alpha, GainQuietCount at
// most.
constexpr int GainQuietMargin = 30, GainQuietExcess = 6, GainQuietCount = 3;

// The entry steps of both quiescence searches: the ply limit (when asked
// for) and the draw rules. True, with the value, when the node ends here.
inline bool QuiesceEntry(uint32_t flags, int& value) {
  if ((flags & FlagEntryTests) && DeeperThan(MaxSearchPly)) {
    Evaluate();
    return value = Current->StaticScore, true;
  }
  if (DrawnByRule()) return value = 0, true;
  return false;
}

// The transposition-table probe of the quiescence searches (when the flags
// allow it), which compares no depths and leaves the entry's date alone.
// True, with the value, on a cut-off; otherwise hashMove is the stored move
// of an entry with a lower bound.
inline bool QuiesceProbe(uint32_t flags, int alpha, int beta, uint32_t& hashMove, int& value) {
  hashMove = 0;
  if (!(flags & FlagQuiesceHash)) return false;
  const HashEntry* h = FindHashEntry();
  if (!h) return false;
  const int ply = CurrentPly();
  if (h->LowDepth) {
    const int low = ValueFromTable(h->Low, ply);
    if (low >= beta) return value = low, true;
    hashMove = h->EntryMove;
  }
  if (h->HighDepth) {
    const int high = ValueFromTable(h->High, ply);
    if (high <= alpha) return value = high, true;
  }
  return false;
}

}  // namespace

template <int Us> int Quiesce(int alpha, int beta, int depth, uint32_t flags) {
  constexpr int Them = Us ^ 1;
  PlyState* const st = Current;
  int value;
  if (QuiesceEntry(flags, value)) return value;
  if (flags & FlagEvaluate) Evaluate();
  if (InCheck<Us>()) return QuiesceEvasion<Us>(alpha, beta, depth, FlagQuiesceHash);

  const int e = st->StaticScore;
  int best = e + StandPatBonus;
  if (best > alpha) {
    if (best >= beta) return best;
    alpha = best;
  }

  uint32_t hashMove;
  if (QuiesceProbe(flags, alpha, beta, hashMove, value)) return value;

  Bitboard targets = Board.PieceBoards[Them];
  best = DropTargets<Us, false>(targets, e, alpha, best);
  st->CaptureTargets = targets;

  const int king = KingSquare<Us>();
  int winning = 0;
  // Searches one move; true on a fail-high (v is then the result).
  int v = 0;
  auto search = [&](uint32_t m, bool inCheckAfter) {
    MakeMove<Us>(m);
    v = inCheckAfter ? -QuiesceEvasion<Them>(-beta, -alpha, depth - 1, ChildFlags)
                     : -Quiesce<Them>(-beta, -alpha, depth - 1, ChildFlags);
    UnmakeMove<Us>(m);
    if (v > best) {
      best = v;
      if (v > alpha) {
        alpha = v;
        if (v >= beta) {
          StoreLower(m, v, 1);
          return true;
        }
      }
    }
    return false;
  };

  if (hashMove) {
    if (!(targets & Bit(MoveTo(hashMove))) && !(hashMove & 0xE000) && alpha >= beta - 1) return beta - 1;
    if (IsPseudoLegal<Us>(hashMove) && KeepsKingSafe<Us>(hashMove, king)) {
      winning = ExchangeValue[Board.Squares[MoveTo(hashMove)]] > ExchangeValue[Board.Squares[MoveFrom(hashMove)]];
      if (search(hashMove, false)) return v;
    }
  }

  GenerateCaptures<Us>(st->Moves);
  st->Cursor = st->Moves;
  while (const uint32_t m = PickBest()) {
    if (m == hashMove || !KeepsKingSafe<Us>(m, king) || !ExchangeTest<Us>(m, ExchangeThreshold)) continue;
    if (ExchangeValue[Board.Squares[MoveTo(m)]] > ExchangeValue[Board.Squares[MoveFrom(m)]]) ++winning;
    if (search(m, false)) return v;
  }

  if (depth >= -2 && (depth >= 0 || e + QuietCheckMargin >= alpha)) {
    GenerateQuietChecks<Us>(st->Moves);
    st->Cursor = st->Moves;
    while (const uint32_t m = PickBest()) {
      if (!KeepsKingSafe<Us>(m, king) || SkipsTakeBack(m, alpha) || !ExchangeTest<Us>(m, ExchangeThreshold)) continue;
      if (search(m, true)) return v;
    }
  }

  if (!winning && e + GainQuietMargin >= alpha && !(Board.PieceBoards[Us] & st->Threats) &&
      !(st->KingBlockers[Them] & Board.PieceBoards[Them] & ~Board.PieceBoards[WhitePawn + Them]) &&
      !EnemyPawnReadyToPromote<Us>()) {
    st->GainMargin = alpha - e + GainQuietExcess;
    GenerateGainQuiets<Us>(st->Moves);
    st->Cursor = st->Moves;
    int searched = 0;
    while (const uint32_t m = PickBest()) {
      if (!KeepsKingSafe<Us>(m, king) || SkipsTakeBack(m, alpha) || !ExchangeTest<Us>(m, ExchangeThreshold)) continue;
      ++winning;
      if (search(m, false)) return v;
      if (++searched == GainQuietCount) break;
    }
  }

  StoreUpper(best, 1);
  return best;
}

template <int Us> int QuiesceEvasion(int alpha, int beta, int depth, uint32_t flags) {
  constexpr int Them = Us ^ 1;
  PlyState* const st = Current;
  int value;
  if (QuiesceEntry(flags, value)) return value;

  uint32_t hashMove;
  if (QuiesceProbe(flags, alpha, beta, hashMove, value)) return value;
  if (flags & FlagEvaluate) Evaluate();

  const int e = st->StaticScore;
  Bitboard targets = ~Bitboard(0);
  int best = Ply() - MateValue;
  if (e - QuietEvasionCost <= alpha) {
    targets = Board.PieceBoards[Them];
    best = DropTargets<Us, false>(targets, e, alpha, e - QuietEvasionCost);
  }
  st->CaptureTargets = targets;
  if (best > alpha) alpha = best;

  int32_t* const end = GenerateEvasions<Us>(st->Moves);
  if (end == st->Moves) return best;
  int childDepth = depth - 1;
  if (end == st->Moves + 1) {
    childDepth = depth;  // a single reply keeps the depth
  } else {
    ScoreQuiets(st->Moves);
    if (hashMove && ((targets & Bit(MoveTo(hashMove))) || (hashMove & 0xE000)))
      for (int32_t* p = st->Moves; p < end; ++p)
        if ((uint32_t(*p) & 0xFFFF) == hashMove) {
          *p = int32_t(0x7FFF0000u | hashMove);
          break;
        }
  }

  const int king = KingSquare<Us>();
  int count = 0;
  st->Cursor = st->Moves;
  while (const uint32_t m = PickBest()) {
    if (!KeepsKingSafe<Us>(m, king)) continue;
    ++count;
    if (SkipsTakeBack(m, alpha)) {
      if (best < 0) best = 0;
      continue;
    }
    if (IsQuiet(m)) {
      if (count > 3 && !GivesCheck<Us>(m)) continue;
      const int estimate = Gain(m) + QuietGainMargin + e;
      if (estimate <= alpha) {
        if (estimate > best) best = estimate;
        continue;
      }
    }
    MakeMove<Us>(m);
    const int v = -Quiesce<Them>(-beta, -alpha, childDepth, ChildFlags);
    UnmakeMove<Us>(m);
    if (v > best) {
      best = v;
      if (v > alpha) {
        alpha = v;
        if (v >= beta) return v;
      }
    }
  }
  return best;
}

template int Quiesce<0>(int, int, int, uint32_t);
template int Quiesce<1>(int, int, int, uint32_t);
template int QuiesceEvasion<0>(int, int, int, uint32_t);
template int QuiesceEvasion<1>(int, int, int, uint32_t);
