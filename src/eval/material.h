// The material table: one 32-bit entry per combination of piece counts,
// addressed by the material index that make/unmake keep up to date. It is
// built by the master and shared with the search processes by name.
#pragma once
#include <cstdint>

constexpr uint32_t MaterialTableEntries = 944784;
constexpr uint32_t MaterialTableBytes = MaterialTableEntries * 4;  // 3,779,136
constexpr uint32_t MaterialNotComputed = 0xFFFFFFFFu;

extern uint32_t* MaterialTable;

// Creates the mapping and marks every entry as not computed (master), or
// opens the master's mapping (child). Returns false when it is unavailable.
bool InitMaterialMapping(bool master, int masterPid);

// Computes every entry still marked as not computed (master only, once the
// mapping exists).
void BuildMaterialTable();
// The entry of one index computed from the rules on its own (for checks).
uint32_t ComputeMaterialEntry(uint32_t index);

// Fields of an entry (all scores from White's point of view).
constexpr uint32_t WhiteLoneBishop = 1u << 30;  // no rook, queen or knight, at most one bishop
constexpr uint32_t BlackLoneBishop = 1u << 31;
constexpr int MaterialScore(uint32_t e) { return int16_t(uint16_t(e)); }
constexpr int MaterialWhiteScale(uint32_t e) { return (e >> 16) & 15; }
constexpr int MaterialBlackScale(uint32_t e) { return (e >> 20) & 15; }
constexpr int MaterialPhase(uint32_t e) { return (e >> 24) & 63; }

// Four phase lanes of 16 bits in one integer (values at phase 32, 24, 8 and
// 0), added and scaled as one number like a PackedScore.
using QuadScore = int64_t;
constexpr QuadScore Quad(int p32, int p24, int p8, int p0) {
  return QuadScore(p32) + QuadScore(p24) * (QuadScore(1) << 16) + QuadScore(p8) * (QuadScore(1) << 32) +
         QuadScore(p0) * (QuadScore(1) << 48);
}
// Lane k read back: its signed 16-bit field plus the borrow bit below it.
constexpr int QuadLane(QuadScore q, int k) {
  return k == 0 ? int(int16_t(uint16_t(uint64_t(q))))
                : int(int16_t(uint16_t(uint64_t(q >> (16 * k))))) + int((q >> (16 * k - 1)) & 1);
}
