// Hit reactions: the ring of cut-off body parts of a level.
#pragma once

enum { kKnockbBodyPartRing = 8 };
// Creates the body-part ring buffer (8 entries) at the level start.
void knockb_init();
int knockb_ringEntries();
