// Ranks and directions seen from the side Us (rank 0 its back rank), for
// the evaluation and the endgame rules. Internal linkage, like the
// evaluation's body: the files built for the population-count instruction
// must share no code with the others.
#pragma once
#include "board/tables.h"
#include "board/types.h"

namespace {

template <int Us> constexpr int RelRank(int sq) { return Us ? 7 - RankOf(sq) : RankOf(sq); }
template <int Us> constexpr Bitboard RelRankBits(int relRank) {
  return Bitboard(0xFF) << 8 * (Us ? 7 - relRank : relRank);
}
template <int Us> constexpr Bitboard Forward(Bitboard b) { return Us ? b >> 8 : b << 8; }
template <int Us> inline Bitboard RanksAhead(int rank) { return Us ? RanksBelow[rank] : RanksAbove[rank]; }
template <int Us> inline Bitboard RanksBehind(int rank) { return Us ? RanksAbove[rank] : RanksBelow[rank]; }

}  // namespace
