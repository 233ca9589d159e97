// Shared by the debug menu tests: a console run with level memory, the pads
// and the menus set up, and frames with buttons held on controller 0.
#pragma once
#include <functional>
#include <vector>

#include "common/file_fixture.h"
#include "common/pad_fixture.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "engine/engine_fixture.h"
#include "flow/game.h"
#include "tSystem/sysControl.h"

namespace menutest {

using padtest::input;

// Runs fn on the console with level memory, the pads and the framework set
// up; returns the run's exit code.
inline int withMenus(const std::function<void()>& fn, const std::vector<fixtures::WadFile>& files = {}) {
    std::vector<fixtures::WadFile> disc = files;
    disc.push_back({"disc.txt", {'m'}});
    engtest::mountDisc(filetest::wadOf(disc));
    PadManager* savedPads = gPadManager;
    // A pause an earlier run closed would have the next press ignored.
    const u8 savedUnpause = fgame_unpaused_timer;
    fgame_unpaused_timer = 0;
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        padtest::startFields();
        game.padManager.init();
        menu_initFramework();
        fn();
    });
    gPadManager = savedPads;
    fMenuConsole.Destroy();
    fCurrMenuWindow = nullptr;
    fActiveMenuWindows.init();
    gMainMenu = gPregameMenu = nullptr;
    fgame_unpaused_timer = savedUnpause;
    host::padClearInput();
    engtest::mountDisc();
    return rc;
}

// The buttons are down on controller 0 and the pads read them.
inline void readPads(u16 buttons, u8 rx = 0x80) {
    host::padSetInput(0, 0, input(buttons, 0x80, 0x80, rx));
    padtest::waitField();
    sysControlSystem::s_ControlSystem->Update();
    game.padManager.update();
}

// One frame of the framework alone: the current window is edited.
inline void frame(u16 buttons = 0, u8 rx = 0x80) {
    readPads(buttons, rx);
    if (fCurrMenuWindow) fCurrMenuWindow->edit();
}

// A tap: one frame down, one frame up.
inline void tap(u16 buttons) {
    frame(buttons);
    frame();
}

// One frame of the menus' own step, as the level frame runs it.
inline void update(u16 buttons = 0) {
    readPads(buttons);
    menu_update();
}
inline void tapUpdate(u16 buttons) {
    update(buttons);
    update();
}

}  // namespace menutest
