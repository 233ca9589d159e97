// The common GIF packet context: the packet being built for an immediate
// send on the GIF channel.
#pragma once
#include "plt/types.h"

struct sysGifContext {
    u32* current;    // write pointer
    u32* start;      // packet start (the GIF tag)
    s32 openTag;     // a tag is open: its NLOOP is filled in when the packet closes
    s32 regCount;    // register count of the open tag
};
static_assert(sizeof(sysGifContext) == 16);

extern sysGifContext gGifContext;
