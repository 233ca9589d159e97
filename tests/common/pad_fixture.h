// Shared by the controller and memory-card tests: fields waited for on the
// console's main thread, pad input set from the test, a scratch card folder.
#pragma once
#include <string>

#include "common/scratch_dir.h"
#include "host/iop.h"
#include "host/options.h"
#include "plt/kernel.h"

namespace padtest {

inline int& vblankSema() {
    static int s = -1;
    return s;
}
inline int onVblank(int) {
    iSignalSema(vblankSema());
    return 1;
}
// Call once at the start of a console run.
inline void startFields() {
    SemaParam sp{};
    sp.maxCount = 1;
    vblankSema() = CreateSema(&sp);
    AddIntcHandler(INTC_VBLANK_START, onVblank, -1);
}
// Waits for the next vertical blank: input set before it applies after it.
inline void waitField() {
    PollSema(vblankSema());
    WaitSema(vblankSema());
}

inline host::PadInput input(u16 buttons, u8 lx = 0x80, u8 ly = 0x80, u8 rx = 0x80, u8 ry = 0x80) {
    host::PadInput in;
    in.buttons = buttons;
    in.lx = lx;
    in.ly = ly;
    in.rx = rx;
    in.ry = ry;
    return in;
}

inline host::PadInput unplugged() {
    host::PadInput in;
    in.connected = false;
    return in;
}

// Clean host settings: no direct input, no multitap, no card faults, cards
// in a fresh scratch folder.
inline std::string resetHost(const std::string& name) {
    host::options() = host::Options{};
    host::options().headless = true;
    host::padClearInput();
    host::padSetMultitap(0, false);
    host::padSetMultitap(1, false);
    host::mcClearFaults();
    std::string dir = scratchdir::folder(name);
    host::options().cards = dir + "/cards";
    return dir;
}

}  // namespace padtest
