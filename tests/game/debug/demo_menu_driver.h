// The debug menus driven from a demo level's frame hook: a press lasts one
// frame and is released the next; the next press waits until the menus have
// taken it (the pads are read a frame late).
#pragma once
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "debug/menu1.h"
#include "game/flow/demo_level_fixture.h"
#include "host/iop.h"

namespace demomenu {

struct Presses {
    bool released = true;
    int wait = 0;  // frames until the next press
};
inline Presses& presses() {
    static Presses p;
    return p;
}

// Starts a run with no press pending.
inline void reset() { presses() = Presses{}; }

inline void press(u16 buttons) {
    host::padSetInput(0, 0, padtest::input(buttons));
    presses().released = buttons == 0;
    if (buttons) presses().wait = 3;
}

// True while the last press is being taken: the hook waits this frame.
inline bool waiting() {
    Presses& p = presses();
    if (p.wait <= 0) return false;
    p.wait--;
    if (!p.released) press(0);
    return true;
}

inline bool onLine(const char* label) {
    return fCurrEditMenuItem && std::string(fCurrEditMenuItem->getLabel()) == label;
}

// Presses down until the line is current; true once it is.
inline bool reach(const char* label) {
    if (onLine(label)) return true;
    press(kMenuKeyDown);
    return false;
}

// Turns the debug play mode's switch on and presses select, which opens "Top Menu".
inline void openTopMenu() {
    game.debug.debugMenu = 1;
    press(kMenuKeySelect);
}

// Presses `key` once the line is current and moves the run on to its next step.
inline void pressOn(const char* label, u16 key, int& step) {
    if (reach(label)) press(key), step++;
}

// The start of each frame of a menu run's hook: past `lastField` the level
// ends; while a press is being taken, or in the level's first 20 fields,
// the hook waits; step 0 opens "Top Menu". The field to act on, or 0 when
// the frame has been dealt with here.
inline u64 frame(u64 lastField, int& step) {
    const u64 f = demotest::levelField();
    if (f > lastField) {
        demotest::endLevel();
        return 0;
    }
    if (waiting() || f < 20) return 0;
    if (step == 0) {
        openTopMenu();
        step++;
        return 0;
    }
    return f;
}

// Runs the demo level with no press pending and no pictures drawn; the
// switch and the pads are given back afterwards. The run's exit code.
inline int runRuins(void (*hook)(), const std::vector<fixtures::WadFile>& extra = {}) {
    reset();
    const s32 savedDebugMenu = game.debug.debugMenu;
    demotest::drawNoPictures();
    const int rc = demotest::runRuins(hook, {}, extra);
    game.debug.debugMenu = savedDebugMenu;
    host::padClearInput();
    return rc;
}

}  // namespace demomenu
