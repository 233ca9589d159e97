// Two enemies of the kind "RUN" on a console run, with the kind's
// animation commands loaded from the data WAD, for the combat tests.
#pragma once
#include <functional>

#include <gtest/gtest.h>

#include "combat/anmcmd.h"
#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "eng/engUtil.h"
#include "fixtures/cha_writer.h"
#include "fixtures/demo_character.h"
#include "flow/game.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "pad/pad.h"

namespace combattest {


// Header 0: no cases. Header 1 (animation 3): a hit case 10-12, a hit case
// 5-255, a "chk key f" with trash frame 5 and "default" 18-255 back to 0.
// Header 2 (animation 3): a "default" 2-4 whose next header is 1.
inline fixtures::ChaFile runFile() {
    fixtures::ChaFile f;
    fixtures::ChaCase none;
    none.type = 2;
    none.lastCase = 1;
    f.cases = {
        none,
        fixtures::chaHitCase(10, 12, 0, 116, 255, 10, 14),                  // 1
        fixtures::chaHitCase(5, 255, 0, 114, 255, 10, 14),                  // 2
        fixtures::chaCommandCase(0, 5, 5, 0, {0, 5, 0, 0, 0}),              // 3
        fixtures::chaCommandCase(19, 18, 255, 0, {}, true),                 // 4
        fixtures::chaCommandCase(19, 2, 4, 1, {}, true),                    // 5
    };
    f.headers = {fixtures::chaHeader(0, 0, "main"), fixtures::chaHeader(3, 1, "one"), fixtures::chaHeader(3, 5, "two")};
    return f;
}

struct World {
    ObjHandle* h;
    Actor* a;
    ObjHandle* h2;
    Actor* a2;
    CharacterData* d;
    Pad* pad;
};

// Runs fn on the console with two enemies of the kind "RUN".
inline int withEnemies(const std::function<void(World&)>& fn) {
    // The enemies take the first ruins enemy's model and low-detail mesh.
    std::vector<fixtures::WadFile> files = fixtures::demoEnemyWadFiles();
    files.push_back({"game\\RUN.cha", fixtures::chaBytes(runFile())});
    files.push_back({"characters\\refmap.at", fixtures::demoReflectionMap()});
    engtest::mountDisc(filetest::wadOf(files));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        gObjManager = &game.objManager;
        gPadManager = &game.padManager;
        game.objManager.init();
        game.padManager.getPad(0)->resetKeyRecords();
        World w{};
        w.h = game.objManager.createObj(kObjNpc, "RUN", nullptr, eObjId(9));
        w.h2 = game.objManager.createObj(kObjNpc, "RUN", nullptr, eObjId(9));
        ASSERT_NE(w.h, nullptr);
        ASSERT_NE(w.h2, nullptr);
        w.a = static_cast<Actor*>(w.h->obj);
        w.a2 = static_cast<Actor*>(w.h2->obj);
        // The tests give the frames themselves: the enemies are held as a
        // frozen actor is, on the frame given, not their models' animation.
        w.a->flags2 |= kFlags2Frozen;
        w.a2->flags2 |= kFlags2Frozen;
        w.d = w.a->characterData;
        w.pad = game.padManager.getPad(0);
        ASSERT_NE(w.d, nullptr);
        fn(w);
        game.objManager.destroy();
    });
    engtest::mountDisc();
    return rc;
}

}  // namespace combattest
