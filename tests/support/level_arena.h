// A level-memory arena for tests that make level-lifetime objects outside a
// console run: the default grab-and-hold buffer on a test-owned block, put
// back as it was afterwards.
#pragma once
#include "tSystem/memGrabAndHold.h"

namespace testsupport {

struct LevelArena {
    memGrabAndHoldBuffer saved;
    alignas(64) static inline unsigned char storage[1 << 16];
    LevelArena() {
        memGrabAndHoldBuffer* a = memGetDefaultGrabAndHoldBuffer();
        saved = *a;
        a->Init(storage, sizeof storage);
    }
    ~LevelArena() { *memGetDefaultGrabAndHoldBuffer() = saved; }
    LevelArena(const LevelArena&) = delete;
    LevelArena& operator=(const LevelArena&) = delete;
};

}  // namespace testsupport
