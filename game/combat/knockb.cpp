// The hit reactions fill the ring with cut-off parts; until they exist the
// ring only has its size.
#include "combat/knockb.h"

namespace {
int sRingEntries = 0;
}

void knockb_init() { sRingEntries = kKnockbBodyPartRing; }
int knockb_ringEntries() { return sRingEntries; }
