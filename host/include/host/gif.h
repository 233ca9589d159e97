// The GIF: the three paths into the GS. The DMA and VU models feed it; the
// GS consumes it. Observers see every transfer first (tests, captures).
#pragma once
#include "plt/types.h"

namespace host {

enum eGifPath { kGifPath1 = 1, kGifPath2 = 2, kGifPath3 = 3 };

// Sends whole quadwords of GIF packet data from one path to the GS.
void gifTransfer(eGifPath path, const u128* data, u32 qwc);

typedef void (*GifSink)(void* context, eGifPath path, const u128* data, u32 qwc);
// The GS registers itself as the consumer.
void setGifConsumer(GifSink sink, void* context);
// Adds an observer (returns its id); removeGifObserver drops it.
int addGifObserver(GifSink sink, void* context);
void removeGifObserver(int id);

}  // namespace host
