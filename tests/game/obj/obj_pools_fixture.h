// Fresh object pools from level memory, as every level start makes them,
// with the engine's model and character slots the 3-D objects take theirs
// from (as the engine's start-up makes them).
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "combat/anmcmd.h"
#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/cha_writer.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "flow/game.h"
#include "mod/modMem.h"
#include "obj/objmanager.h"
#include "tSystem/memGrabAndHold.h"

namespace objtest {

// Gives the characters a reflection map when none is made (obj_pools_fixture.cpp).
void standInReflectionMap();

// The animation-command sets the disc of onEnemyDisc's run carries: a
// stand-in never takes their place.
inline std::vector<std::string>& setsOnTheDisc() {
    static std::vector<std::string> names;
    return names;
}

// The enemies these tests make without a disc find their animation-command
// sets loaded, as a level start preloads the sets of the kinds it expects:
// empty records (no headers) under the names the tests use. A set the disc
// does not carry would stop the game.
inline void standInCharacterSets(std::initializer_list<const char*> names = {
                                     "FOE", "GUARD", "GUARDSMAN", "MATE", "END", "PLAIN", "DOORMAN", "OUT",
                                     "VICTIM", "N", "THING", "AXEMAN", "RUINS1", "BODY", "OBJ", "FIGHTER"}) {
    for (const char* name : names) {
        if (game.objManager.findCharacterData(name)) continue;
        const std::vector<std::string>& onDisc = setsOnTheDisc();
        if (std::find(onDisc.begin(), onDisc.end(), name) != onDisc.end()) continue;
        CharacterData* d = reinterpret_cast<CharacterData*>(game.objManager.characterDataPool.allocate());
        if (!d) return;
        d->init();
        std::memcpy(d->name, name, std::min<size_t>(std::strlen(name), 8));
    }
}

// A mark in the arena just after the pools' frame tells whether the pools
// made last time are still there: a console run in between (a test of a
// level or of the engine's start-up) remakes the arena, and the pools and
// their objects are gone with it.
inline u32*& poolsMark() {
    static u32* mark = nullptr;
    return mark;
}

// Set while onEnemyDisc's console run lasts.
inline bool& onEnemyDiscRun() {
    static bool running = false;
    return running;
}

inline void freshPools() {
    // On a console run whose engine is started (onEnemyDisc), the engine's
    // arena, model pools and reflection map stand: the object pools alone
    // are made, as the level start makes them.
    if (onEnemyDiscRun()) {
        game.objManager.init();
        standInCharacterSets();
        return;
    }
    constexpr u32 kMark = 0x4C4F4F50;
    u32*& mark = poolsMark();
    memGrabAndHoldBuffer* arena = memGetDefaultGrabAndHoldBuffer();
    if (mark && *mark == kMark && arena->depth == 1) {
        // The last test's objects give back their lighter slots and models.
        game.objManager.destroy();
        modDestroy();
        arena->PopFrame();
    } else {
        // A test in between remade the arena (a console run of its own) and
        // the model pools made last time went with it.
        engtest::forgetModelPools();
        memCreate();
        arena->depth = 0;
    }
    // The level start makes the characters' reflection map before any object:
    // here a map said to lie in GS memory already stands in for it.
    standInReflectionMap();
    arena->PushFrame();
    mark = static_cast<u32*>(arena->Get(sizeof *mark, 16));
    *mark = kMark;
    modCreate(nullptr);
    game.objManager.init();
    standInCharacterSets();
}

// Runs fn on the console, the engine started from a disc carrying the first
// ruins enemy's files (the model every enemy takes when its maker names
// none, and its low-detail mesh) and the characters' reflection map and
// blob shadow, for tests whose enemies the object manager makes: fn makes
// its pools first (freshPools, or its fixture's set-up), and the objects go
// at its end. The disc also carries a character file for each of `enemies`
// (the names the test makes its enemies by): 5 hit points, no animation
// commands. `more` are further files for the disc.
inline int onEnemyDisc(const std::function<void()>& fn, const std::vector<std::string>& enemies = {},
                       std::vector<fixtures::WadFile> more = {}) {
    std::vector<fixtures::WadFile> files = fixtures::demoEnemyWadFiles();
    // A file of `more` takes the place of the disc's file of its name.
    for (fixtures::WadFile& f : more) {
        std::erase_if(files, [&](const fixtures::WadFile& g) { return g.name == f.name; });
        files.push_back(std::move(f));
    }
    fixtures::ChaInfo info;
    info.hitPoints = 5;
    fixtures::ChaFile data;
    data.info = fixtures::chaInfoBytes(info);
    for (const std::string& name : enemies) files.push_back({"game\\" + name + ".cha", fixtures::chaBytes(data)});
    // Every character's reflection map and blob shadow.
    for (fixtures::WadFile& f : fixtures::demoModelWadFiles())
        if (f.name.rfind("characters/", 0) == 0) files.push_back(std::move(f));
    setsOnTheDisc().clear();
    for (const fixtures::WadFile& f : files) {
        const size_t dot = f.name.rfind(".cha");
        if (f.name.rfind("game\\", 0) == 0 && dot != std::string::npos)
            setsOnTheDisc().push_back(f.name.substr(5, dot - 5));
    }
    engtest::mountDisc(filetest::wadOf(files));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        onEnemyDiscRun() = true;
        fn();
        game.objManager.destroy();
        onEnemyDiscRun() = false;
    });
    onEnemyDiscRun() = false;  // also after a run that a fatal error ended
    setsOnTheDisc().clear();
    engtest::mountDisc();
    // The run remade the arena: the next pools are made from a new one.
    poolsMark() = nullptr;
    return rc;
}

}  // namespace objtest
