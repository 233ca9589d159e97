// Shared by the benchmarks: each run boots a fresh console, so the system
// layer's and the engine's run-long state of the last one goes first, as
// between the engine tests.
#pragma once
#include "engine/engine_fixture.h"

namespace benchsupport {

inline void forgetSystem() {
    engtest::forgetSystem();
    dmaManager::manager.handlerInstalled = 0;
    dmaManager::manager.Init();
    lockQueue = 0;
    currentSettings = engSettings();
    EngObj3D::tempTextureBlock = -1;
}

}  // namespace benchsupport
