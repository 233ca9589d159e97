// Per-run state of the I/O-processor models: each module resets its state
// when the kernel run that used it ends (the kernel clears its hooks at
// every run, so the hook is armed again on first use in the next run).
#pragma once
#include "host/kernel.h"

namespace host {

struct RunState {
    bool armed = false;
    void (*reset)() = nullptr;
};

inline void runStateEnded(void* context) {
    RunState* s = static_cast<RunState*>(context);
    s->armed = false;
    s->reset();
}

// Arms the reset of a module for the current run.
inline void useRunState(RunState& s) {
    if (s.armed) return;
    s.armed = true;
    addExitHook(runStateEnded, &s);
}

}  // namespace host
