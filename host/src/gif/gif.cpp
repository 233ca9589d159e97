/*
 * Passes each GIF transfer to the observers in slot order, then to the single consumer, all on the
 * caller's thread. Sinks get the caller's own data pointer, not a copy.
 */
#include "host/gif.h"

namespace host {
namespace {

struct Sink {
    GifSink fn = nullptr;
    void* context = nullptr;
};

constexpr int kMaxObservers = 8;
Sink fConsumer;
Sink fObservers[kMaxObservers];

}  // namespace

void gifTransfer(eGifPath path, const u128* data, u32 qwc) {
    for (const Sink& o : fObservers)
        if (o.fn) o.fn(o.context, path, data, qwc);
    if (fConsumer.fn) fConsumer.fn(fConsumer.context, path, data, qwc);
}

void setGifConsumer(GifSink sink, void* context) { fConsumer = {sink, context}; }

// The id is the slot number; a removed observer's slot is reused, and -1 means all eight are
// taken.
int addGifObserver(GifSink sink, void* context) {
    for (int i = 0; i < kMaxObservers; i++) {
        if (!fObservers[i].fn) {
            fObservers[i] = {sink, context};
            return i;
        }
    }
    return -1;
}

void removeGifObserver(int id) {
    if (id >= 0 && id < kMaxObservers) fObservers[id] = {};
}

}  // namespace host
