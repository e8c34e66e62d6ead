#include "search/hash.h"

int HashDate = 1;
char* HashBuckets;
uint64_t HashBucketMask;

void AdvanceHashDateForSetUp() {
  if (++HashDate > 0x8000) {
    HashDate = 2;
    // Re-dating the stored entries belongs to the tables; none exist yet.
  }
}
