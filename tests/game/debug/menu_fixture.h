// Shared by the debug menu tests: a console run with level memory, the pads
// and the menus set up, and frames with buttons held on controller 0.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_fixture.h"
#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "camera/camera.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "engine/engine_fixture.h"
#include "game/combat/knockb_fixture.h"
#include "flow/game.h"
#include "tSystem/sysControl.h"
#include "plt/devcons.h"
#include "tSystem/sysStatus.h"

namespace menutest {

using padtest::input;

// What a run of the menus changes outside its console run: the pads, the
// pause timer, the level's running flag and the debug play mode's switch.
// Given back, with the menu console and windows closed, when it goes.
class SavedMenus {
public:
    SavedMenus() = default;
    SavedMenus(const SavedMenus&) = delete;
    SavedMenus& operator=(const SavedMenus&) = delete;
    ~SavedMenus() {
        gPadManager = pads_;
        fMenuConsole.Destroy();
        fCurrMenuWindow = nullptr;
        fActiveMenuWindows.init();
        gMainMenu = gPregameMenu = nullptr;
        fgame_unpaused_timer = unpause_;
        game.levelRunning = running_;
        game.debug.debugMenu = debugMenu_;
        host::padClearInput();
    }

private:
    PadManager* pads_ = gPadManager;
    u8 unpause_ = fgame_unpaused_timer;
    u32 running_ = game.levelRunning;
    s32 debugMenu_ = game.debug.debugMenu;
};

// The pads read from the next field on and the framework set up. A pause
// an earlier run closed would have the next press ignored: its timer is 0.
inline void startMenus() {
    fgame_unpaused_timer = 0;
    padtest::startFields();
    game.padManager.init();
    menu_initFramework();
}

// Runs fn on the console with level memory, the pads and the framework set
// up; returns the run's exit code.
inline int withMenus(const std::function<void()>& fn, const std::vector<fixtures::WadFile>& files = {}) {
    std::vector<fixtures::WadFile> disc = files;
    disc.push_back({"disc.txt", {'m'}});
    engtest::mountDisc(filetest::wadOf(disc));
    int rc = 0;
    {
        SavedMenus saved;
        fgame_unpaused_timer = 0;
        rc = engtest::run([&] {
            engtest::createFromDemoWad();
            startMenus();
            fn();
        });
    }
    engtest::mountDisc();
    return rc;
}

// The player and the enemy with the menus set up in a running level with
// the debug play mode on; fn drives it. Returns the run's exit code.
// `extra`: more files in the disc's WAD; `loose`: files on the disc beside it.
inline int withFighterMenus(const std::function<void(knockbtest::World&)>& fn,
                            std::vector<fixtures::WadFile> extra = {},
                            std::vector<std::pair<std::string, std::vector<u8>>> loose = {}) {
    SavedMenus saved;
    return knockbtest::withFighters(
        [&](knockbtest::World& w) {
            startMenus();
            game.levelRunning = 1;
            game.debug.debugMenu = 1;
            fn(w);
        },
        std::move(extra), std::move(loose));
}

// The current page's title; "" with no page open.
inline std::string title() { return menu_getCurrentMenu() ? menu_getCurrentMenu()->getTitle() : ""; }

// The labels of the current page's lines.
inline std::vector<std::string> labels() {
    std::vector<std::string> out;
    if (_Menu* p = menu_getCurrentMenu())
        for (unsigned i = 0; i < p->getItemCnt(); i++) out.push_back(p->getItem(i)->getLabel());
    return out;
}

// The console's rows (26) of the last menu console drawn.
inline std::vector<std::string> drawnRows() {
    std::string text;
    for (const systest::Shown& s : systest::shown())
        if (s.grid && s.grid->columns == 75) text = s.text;
    std::vector<std::string> rows;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        rows.push_back(text.substr(from, at - from));
    rows.push_back(text.substr(from));
    rows.resize(26);
    return rows;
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

// Moves the cursor down to the line with the label, after one frame of the
// framework alone.
inline void cursorTo(const char* label) {
    frame();
    for (int i = 0; i < 60; i++) {
        if (fCurrEditMenuItem && std::string(fCurrEditMenuItem->getLabel()) == label) return;
        tap(kMenuKeyDown);
    }
    ADD_FAILURE() << "no line " << label << " on " << title();
}

// The status console's print lines, read and cleared.
inline std::string printed() {
    std::string text;
    char line[300];
    for (int r = 0; r < 40; r++) {
        line[0] = 0;
        pltDevConsLine(sysStatus::pTheStatus->printConsole.handle, r, line, sizeof line);
        if (line[0]) text += std::string(line) + "\n";
    }
    sysStatus::pTheStatus->printConsole.Clear();
    return text;
}

// "shown" when running fn printed a line holding the text, else "none".
inline std::string printsAfter(const std::function<void()>& fn, const char* text) {
    printed();
    fn();
    return printed().find(text) != std::string::npos ? "shown" : "none";
}

// A switch of a developer page: flipped from its level-start value on its
// page with controller 0 (`flip`, a button line's key or a number line's
// step), the page then closed, the code that reads the switch behaves
// otherwise. The probe runs that code and says what it did.
struct SwitchCase {
    MenuPageFn page;
    const char* line;
    u16 flip;
    const char* field;
    std::function<std::string(knockbtest::World&)> probe;
    const char* after = nullptr;  // what the probe must then say, where that matters
    std::vector<fixtures::WadFile> disc = {};  // more files on the case's disc
    std::vector<std::pair<std::string, std::vector<u8>>> loose = {};  // files beside the disc's WAD the code reads
};

// Each case in a level of its own with the player and the enemy: the probe
// says one thing before the flip and another after it. What the pages change
// outside the game's switches is given back after each case.
inline void expectSwitchesChange(const std::vector<SwitchCase>& cases) {
    const s64 volumes[4] = {Game::musicVolume, Game::soundEffectVolume, Game::dialogVolume, Game::movieVolume};
    const bool warnings = sysStatus::pTheStatus && sysStatus::pTheStatus->GetEnableWarnings();
    const u8 language = Game::language, subtitles = Game::fSubtitles, reverb = Game::dialogReverb;
    const u8 cameraStyle = Game::fPlayer1CameraStyle, feedback = Game::fPlayer1ForceFeedbackOn;
    for (const SwitchCase& c : cases) {
        std::string before, after;
        ASSERT_EQ(withFighterMenus([&](knockbtest::World& w) {
                      game.debug.reset();
                      before = c.probe(w);
                      _Menu* page = fMenuBuffer.mallocMenuItem();
                      page->init("page", c.page, nullptr, nullptr, nullptr, 0, 0, 0, 0);
                      c.page(page);
                      cursorTo(c.line);
                      tap(c.flip);
                      menu_windowCloseCurrent();
                      after = c.probe(w);
                      game.debug.reset();
                  },
                                   c.disc, c.loose),
                  0)
            << c.line;
        Game::musicVolume = volumes[0], Game::soundEffectVolume = volumes[1];
        Game::dialogVolume = volumes[2], Game::movieVolume = volumes[3];
        Game::language = language, Game::fSubtitles = subtitles, Game::dialogReverb = reverb;
        Game::fPlayer1CameraStyle = cameraStyle, Game::fPlayer1ForceFeedbackOn = feedback;
        gDebugStealth = 0;
        if (sysStatus::pTheStatus) sysStatus::pTheStatus->SetEnableWarnings(warnings);
        EXPECT_NE(before, after) << c.line << " (" << c.field << ")";
        if (c.after) {
            EXPECT_EQ(after, c.after) << c.line;
        }
    }
}

}  // namespace menutest
