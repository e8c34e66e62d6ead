// The search of principal-variation nodes, with a full (alpha, beta)
// window. It prunes nothing, evaluates always, searches every legal move,
// extends by whole plies, and is the only search that writes the PV hash.
// Moves after the first are tested with a null-window Scout and searched
// again with the full window only when they beat alpha.
#include "board/legality.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/movetest.h"
#include "eval/eval.h"
#include "search/control.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/tablebase.h"
#include "smp/pool.h"
#include "smp/smp.h"

using namespace node;

namespace {

// Room for every move of a position, each with the picker stage it came
// from (bits 16-23).
constexpr int PvListCapacity = 256;

}  // namespace

// Depth counts two units to a ply, so a child gets depth + ext - 2. The result is from the side to
// move's view: each child is called with the window negated and swapped, and its value negated.
template <int Us> int PvSearch(int alpha, int beta, int depth, uint32_t flags) {
  constexpr int Them = Us ^ 1;
  if (depth <= 1) return Quiesce<Us>(alpha, beta, 1, ChildFlags);
  PlyState* const st = Current;
  const int ply = Ply();
  // Being mated at this node scores ply - MateValue, the worst result possible here. When even
  // that reaches beta, no move can change the outcome; the next test is its mirror for the best
  // possible mate.
  if (ply - MateValue >= beta) return beta;
  if (MateValue - ply <= alpha) return alpha;
  if (ply > MaxSearchPly) {
    Evaluate();
    return st->StaticScore;
  }
  if (DrawnByRule()) return 0;

  st->BestMove = 0;
  uint32_t hashMove = 0;
  // Depth -1 lets a table entry with LowDepth 0 still supply its move. Its value then stays at
  // -MateValue, too low to pass for a trusted score below.
  int hashValue = -MateValue, hashDepth = -1;
  if (PvHashEntry* p = FindPvEntry()) {
    const PvProbe pv = TakePvEntry(p);
    if (pv.depth >= depth && PvHashOn) {
      // The deepening call below searches this same ply record and reads its move from BestMove,
      // so a hash return must set it too.
      st->BestMove = pv.move;
      return pv.value;
    }
    if (pv.move) {
      hashMove = pv.move;
      hashValue = pv.value;
      hashDepth = pv.depth;
    }
  }
  if (HashEntry* h = FindHashEntry()) {
    DateEntry(h);
    if (h->EntryMove && h->LowDepth > hashDepth) {
      hashMove = h->EntryMove;
      hashDepth = h->LowDepth;
      if (h->LowDepth) hashValue = ValueFromTable(h->Low, ply);
    }
  }
  if (TbCardinality && ply && TbProbeable(depth)) {
    int v;
    if (TbProbeNode(alpha, beta, depth, v)) return v;
  }

  Evaluate();

  // Internal iterative deepening.
  if (depth >= 6 && !(hashMove && hashValue >= alpha && hashDepth >= depth - 8)) {
    // With no hash move, depth 6 searches at 4 first; with one, at 2. This reuses the same ply
    // record, so it must finish before the picker is set up.
    const int d = hashMove ? depth - 4 : depth - 2;
    hashValue = PvSearch<Us>(alpha, beta, d, 0);
    hashDepth = d;
    // A deepening search that fails low leaves BestMove at 0, and the older hash move is kept.
    if (st->BestMove) hashMove = st->BestMove;
  }

  const bool inCheck = InCheck<Us>();
  int singleExt = 0;
  if (inCheck) {
    st->CaptureTargets = ~Bitboard(0);
    alpha = Max(alpha, ply - MateValue);
    // This list only detects mate and single replies; the picker generates the evasions again from
    // its own stage.
    int32_t* const end = GenerateEvasions<Us>(st->Moves);
    if (end == st->Moves) return ply - MateValue;
    if (end == st->Moves + 1) singleExt = 2;
    st->Stage = StageGenerateEvasions;
  } else {
    st->Stage = StageGenerateCaptures;
    st->PickerFlags = 0;
  }

  uint32_t list[PvListCapacity];
  // The stage is read after NextMove has advanced it. Killers therefore carry StageKiller2 or
  // StageGenerateQuiets, never StageQuiets, which exempts them from the reduction below.
  int n = 0;
  while (const uint32_t m = NextMove<Us>()) list[n++] = m | uint32_t(st->Stage) << 16;
  for (int i = 0; i < n; ++i)
    if ((list[i] & 0xFFFF) == hashMove) {
      const uint32_t entry = list[i];
      for (int j = i; j > 0; --j) list[j] = list[j - 1];
      list[0] = entry;
      break;
    }

  const int alpha0 = alpha;
  int singularValue = 0, singularDepth = 0;
  // Split point: with several search processes the moves after the first go
  // to the helpers.
  const bool split = depth >= MinSplitDepth && Threads > 1 && OpenSplitPoint(true, alpha, beta, depth, 0);
  const int king = KingSquare<Us>();
  const uint32_t takeBack = TakeBackMove();
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t m = list[i] & 0xFFFF;
    const int stage = int(list[i] >> 16);
    if (!KeepsKingSafe<Us>(m, king)) continue;
    // Counted before the take-back skip, so a skipped legal move still prevents a stalemate score.
    ++count;
    if (SkipsTakeBack(m, alpha, takeBack)) continue;
    const bool check = GivesCheck<Us>(m);
    int ext = Extension<Us>(m, check, depth, PvExtensionStep, singleExt);
    if (m == hashMove && depth >= PvSingularDepth) {
      const int p = (flags >> FlagExtensionShift) & 15;
      if (ext < SingularCeiling(p) && hashValue > alpha && hashDepth >= SingularTestDepth(depth)) {
        const SingularResult r = inCheck ? SingularTest<Us, true>(ext, p, depth, hashValue, hashMove)
                                         : SingularTest<Us, false>(ext, p, depth, hashValue, hashMove);
        if (r.depth) {
          ext = r.ext;
          singularValue = r.value;
          singularDepth = r.depth;
        }
      }
    }
    const int full = depth + ext - 2;
    const int reduced = stage == StageQuiets && !check ? ReducedDepth(full, depth, ext, count, PvReduction) : full;
    if (split && m != hashMove && count > 1) {
      AppendSplitMove(m, reduced, full, ext);
      continue;
    }
    MakeMove<Us>(m);
    int v;
    // A first move that is not the hash move also gets the null window, unless its depth has run
    // down to 1.
    if (reduced <= 1 || m == hashMove) {
      v = -PvSearch<Them>(-beta, -alpha, reduced, ExtensionFlags(ext));
    } else {
      v = -Scout<Them>(-alpha, reduced, ChildFlagsFor(ext));
      // The repeat uses the unreduced depth, so a reduced move cannot raise alpha on its shallow
      // result alone.
      if (v > alpha) v = -PvSearch<Them>(-beta, -alpha, full, ExtensionFlags(ext));
    }
    UnmakeMove<Us>(m);
    if (v > alpha) {
      alpha = v;
      if (split) RaiseSplitAlpha(v);
      st->BestMove = m;
      if (v >= beta) {
        StoreLower(m, v, depth);
        return v;
      }
    }
  }

  if (!count && !inCheck) {
    StoreStalemate(true);
    return 0;
  }
  if (split) {
    uint32_t cutMove;
    int cutValue;
    if (SearchSplitPoint<Us>(alpha, cutMove, cutValue)) {
      StoreLower(cutMove, cutValue, depth);
      return cutValue;
    }
  }
  // Cut-offs have returned by now, so alpha is an upper bound. If it also rose above alpha0 it is
  // exact, and the lower bound and PV entry are stored as well.
  StoreUpper(alpha, depth);
  if (alpha > alpha0) {
    StoreLower(st->BestMove, alpha, depth);
    // The singular result belongs to the hash move; depth 0 marks it as absent when another move
    // became best.
    StorePv(st->BestMove, alpha, depth, singularValue, st->BestMove == hashMove ? singularDepth : 0);
  }
  return alpha;
}

template int PvSearch<0>(int, int, int, uint32_t);
template int PvSearch<1>(int, int, int, uint32_t);
