// Packed (middlegame, endgame) score pairs and the piece-square table.
// A PackedScore is eg * 65536 + mg in one signed 32-bit integer, so pairs add
// and subtract as single numbers; reading back corrects the borrow of the
// middlegame half into the endgame half.
#pragma once
#include <cstdint>

using PackedScore = int32_t;

constexpr PackedScore Pack(int mg, int eg) { return PackedScore(uint32_t(eg) << 16) + mg; }
constexpr int MgOf(PackedScore s) { return int16_t(uint16_t(uint32_t(s))); }
constexpr int EgOf(PackedScore s) { return (s >> 16) + ((s >> 15) & 1); }

// Blend at phase 0..32 (32 = full middlegame), mg * phase + eg * (32 - phase)
// with one multiplication; division truncates toward zero.
constexpr int Blend(PackedScore s, int phase) { return (EgOf(s) * 32 + (MgOf(s) - EgOf(s)) * phase) / 32; }

// [PieceCode][Square], White-positive; black rows are the rotated, negated
// white rows.
extern PackedScore PieceSquareTable[16][64];
void InitPieceSquareTable();
