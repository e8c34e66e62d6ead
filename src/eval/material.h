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
