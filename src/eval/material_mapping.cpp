/*
 * Points MaterialTable at a shared mapping named after the master's process id.
 */
#include <cstdio>
#include <cstring>

#include "eval/material.h"
#include "platform/platform.h"

uint32_t* MaterialTable;

bool InitMaterialMapping(bool master, int masterPid) {
  char name[64];
  std::snprintf(name, sizeof name, "TARQ_MATERIAL_%d", masterPid);
  void* view = master ? platform::CreateSharedMapping(name, MaterialTableBytes)
                      : platform::OpenSharedMapping(name, MaterialTableBytes);
  if (!view) return false;
  MaterialTable = static_cast<uint32_t*>(view);
  // Bytes of 0xFF make every entry MaterialNotComputed; a child doing this would erase computed
  // entries.
  if (master) std::memset(MaterialTable, 0xFF, MaterialTableBytes);
  return true;
}
