// Processor facts from the identification instruction, the same on every
// system.
#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

namespace {

// Registers of cpuid leaf 1; all zero where the instruction or leaf is missing.
struct Leaf1 {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Leaf1 CpuidLeaf1() {
  Leaf1 r;
#if defined(__x86_64__) || defined(__i386__)
  if (!__get_cpuid(1, &r.eax, &r.ebx, &r.ecx, &r.edx)) r = Leaf1();
#endif
  return r;
}

}  // namespace

bool CpuHasPopcnt() { return (CpuidLeaf1().ecx >> 23) & 1; }

bool CpuSmtBit() { return (CpuidLeaf1().edx >> 28) & 1; }

}  // namespace platform
