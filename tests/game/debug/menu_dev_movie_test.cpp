// The movie-character lines of "Velmo Debug2" driven from controller 0: the
// two characters' animations, the first character's offsets, which the
// menus' step places it by while an object is edited, and "start fmv", which
// sets the first character recording.
#include "debug/menu_dev.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "debug/menu.h"
#include "debug/menu1.h"
#include "debug/menu_obj.h"
#include "fixtures/chr_writer.h"
#include "fixtures/demo_character.h"
#include "flow/game.h"
#include "game/debug/menu_fixture.h"
#include "levelobj/extras.h"
#include "obj/objmanager.h"
#include "obj/path.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::cursorTo;
using menutest::readPads;
using menutest::tap;

constexpr u16 kRecordButton = kMenuKeyL2;  // pad button 1: starts and ends a recording
constexpr u32 kMovieAnim = 1;              // what the characters' figure plays beyond the enemy's
constexpr const char* kFigureFile = "characters\\moviechar2\\simple.nim";

// The movie characters' figure: the first ruins enemy's with animation 1
// added, and its texture.
std::vector<fixtures::WadFile> movieFiles() {
    const fixtures::ChrFile figure =
        fixtures::demoEnemyWithReactions("ruins1", {{kMovieAnim, "movie", 16, fixtures::kDemoLieBack, 0}});
    std::vector<fixtures::WadFile> files = {{kFigureFile, fixtures::writeChr(figure).bytes}};
    for (const fixtures::WadFile& f : fixtures::demoEnemyWadFiles())
        if (f.name.find("_tex0.at") != std::string::npos)
            files.push_back({"characters\\moviechar2\\ruins1_tex0.at", f.bytes});
    return files;
}

// A movie character with its thread, as the level's object stream makes it,
// at (x, 0, z) facing 0.5 with the figure. The first is made as the fourth
// kind: the first kind's own skins are a figure of several files, whose one
// buffer the player holds.
Extras* movieChar(u32 kind, void (*thread)(), float x, float z) {
    const u32 made = kind == kExtraMovie1 ? static_cast<u32>(kExtraMovie4) : kind;
    ObjHandle* h = game.objManager.createObj(kObjExtras, "MOVIECHAR", thread, eObjId(made), kFigureFile);
    Extras* e = h ? extras_of(h) : nullptr;
    if (!e) return nullptr;
    e->objId = static_cast<eObjId>(kind);
    e->setCreationPosAndFacing(x, 0.0f, z, 0.5f);
    return e;
}

// One step of the character's threads, as the object step runs them.
void step(Extras* e) {
    path_pushCurrent();
    e->path.execute();
    path_popCurrent();
}

// The animation the character's model plays, "nothing" for none.
std::string playing(Extras* e) {
    EngObj3D* m = e->getEngObj3D();
    const int id = m ? m->getCurrentAnimID(0) : -1;
    return id < 0 ? "nothing" : std::to_string(id);
}

// "start fmv" confirmed on the page with controller 0.
void startFmv() {
    _Menu* page = fMenuBuffer.mallocMenuItem();
    page->init("page", menu_velmoDebugMenu2, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    menu_velmoDebugMenu2(page);
    cursorTo("start fmv");
    tap(kMenuKeyBottom);
}

// The two movie characters side by side, recording button 1 pressed (after
// "start fmv" when `start`): what each then plays and whether the first holds
// the second.
std::string recording(bool start) {
    Extras* first = movieChar(kExtraMovie1, moviechar1Thread_Main, 0.0f, 3.0f);
    Extras* second = movieChar(kExtraMovie2, moviechar2Thread_Main, 1.0f, 3.0f);
    std::string out = "no characters";
    if (first && second) {
        step(first);
        step(second);
        if (start) startFmv();
        // The level frame after the menus closed lets presses through again.
        fgame_unpaused_timer = 0;
        readPads(0);
        readPads(kRecordButton);
        step(first);
        step(second);
        readPads(0);
        const bool held = first->target == second->handle && second->target == first->handle;
        char text[96];
        std::snprintf(text, sizeof text, "first plays %s, second plays %s, %s", playing(first).c_str(),
                      playing(second).c_str(), held ? "held" : "free");
        out = text;
    }
    if (first) game.objManager.removeObj(first->handle);
    if (second) game.objManager.removeObj(second->handle);
    return out;
}

// The first movie character, made at (2, 0, 3) facing 0.5, chosen on the
// main page's "edit obj" line: where the menus' next step puts it.
std::string placed() {
    Extras* e = movieChar(kExtraMovie1, moviechar1Thread_Main, 2.0f, 3.0f);
    if (!e) return "no character";
    std::string out = "not chosen";
    menu_openMainMenu();  // as select opens it in the debug play mode
    cursorTo("edit obj");
    tap(kMenuKeyDpadLeft);  // from nothing chosen back to the last object made
    if (fEditState.obj == e->handle) {
        menutest::update();
        const Point4d* at = e->getPosition();
        char text[96];
        std::snprintf(text, sizeof text, "at %.2f %.2f %.2f facing %.2f", at->x, at->y, at->z, e->getFacing());
        out = text;
    }
    menu_closeMainMenu();
    fgame_unpaused_timer = 0;  // the level frame after the menus closed
    fEditState.init();         // no handle of the character is left behind
    game.objManager.removeObj(e->handle);
    return out;
}

// Velmo's movie-character lines: flipped on their page, the characters'
// threads and the menus' step behave otherwise.
TEST(DeveloperPages, MovieCharacterLinesChangeWhatTheyName) {
    const float offsets[4] = {temp_moviechar1_dx, temp_moviechar1_dy, temp_moviechar1_dz, temp_moviechar1_y_rot};
    const std::vector<fixtures::WadFile> disc = movieFiles();
    const auto started = [](knockbtest::World&) { return recording(true); };
    const auto place = [](knockbtest::World&) { return placed(); };
    const std::vector<menutest::SwitchCase> cases = {
        // What the first character plays as a recording starts (0 at first).
        {menu_velmoDebugMenu2, "fmv char1 anim", kMenuKeyDpadRight, "movieAnim", started,
         "first plays 1, second plays 0, held", disc},
        // What the second plays as the first takes hold of it.
        {menu_velmoDebugMenu2, "fmv char2 anim", kMenuKeyDpadRight, "grabbedAnim", started,
         "first plays 0, second plays 1, held", disc},
        // Where the first stands and faces while an object is edited (R1: 10 more).
        {menu_velmoDebugMenu2, "fmv char1 dx", kMenuKeyR1, "temp_moviechar1_dx", place,
         "at 12.00 0.00 3.00 facing 0.50", disc},
        {menu_velmoDebugMenu2, "fmv char1 dy", kMenuKeyR1, "temp_moviechar1_dy", place,
         "at 2.00 10.00 3.00 facing 0.50", disc},
        {menu_velmoDebugMenu2, "fmv char1 dz", kMenuKeyR1, "temp_moviechar1_dz", place,
         "at 2.00 0.00 13.00 facing 0.50", disc},
        {menu_velmoDebugMenu2, "fmv char1 rot", kMenuKeyR1, "temp_moviechar1_y_rot", place,
         "at 2.00 0.00 3.00 facing 4.22", disc},  // 10.5 turned back into a circle
        // Button 1 starts a recording only after "start fmv": the first plays its animation and takes
        // hold of the second (the movie, the pre-game page's "fmv id", is none: not the first movie).
        {menu_velmoDebugMenu2, "start fmv", kMenuKeyBottom, "startMovie",
         [](knockbtest::World&) { return recording(false); }, "first plays 0, second plays 0, held", disc},
    };
    // Each from offsets of 0, as the game starts with them.
    for (const menutest::SwitchCase& c : cases) {
        temp_moviechar1_dx = temp_moviechar1_dy = temp_moviechar1_dz = temp_moviechar1_y_rot = 0.0f;
        menutest::expectSwitchesChange({c});
    }
    temp_moviechar1_dx = offsets[0], temp_moviechar1_dy = offsets[1];
    temp_moviechar1_dz = offsets[2], temp_moviechar1_y_rot = offsets[3];
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
