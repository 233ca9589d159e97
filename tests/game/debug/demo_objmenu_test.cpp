// The demo level with the debug menus on: controller 0 opens "Top Menu",
// adds the demo enemy through "Add Obj" two units in front of the player,
// chooses it on "edit obj" and knocks it back on "Test Knockb"; every
// character is shown again when its reaction ends.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "debug/menu.h"
#include "debug/menu1.h"
#include "fixtures/objlst_writer.h"
#include "game/debug/demo_menu_driver.h"
#include "game/flow/demo_level_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Carried from frame to frame by the hook and read by the test once the level is over, so
// positions and kind are copied out while the objects exist; `added` is only for use during the
// run.
struct MenuRun {
    int step = 0;
    u64 field = 0;
    ObjHandle* added = nullptr;
    Point4d playerAt, addedAt;
    float playerFacing = 0.0f;
    u32 addedKind = 0;
    bool othersHiddenDuring = false, started = false, ended = false, allShownAfter = false;
};
MenuRun gRun;

using demomenu::press;
using demomenu::reach;

// Only actors count, and the bow is passed over even when it is not drawn; with no actors listed
// the answer is true.
bool everyActorShown() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->isActor() && h->obj->objId != kObjIdBow && (h->obj->status & kStatusNotDrawn)) return false;
    return true;
}

void hook() {
    MenuRun& r = gRun;
    // Zero means this frame is already dealt with. After a press three frames are swallowed, so
    // the next step acts on the fourth and sees what the press did.
    const u64 f = demomenu::frame(1500, r.step);
    if (!f) return;
    switch (r.step) {
    case 1:
        demomenu::pressOn("add obj", kMenuKeyBottom, r.step);
        break;
    case 2:
        demomenu::pressOn("object", kMenuKeyDpadRight, r.step);  // "vuduve" to "ruins1"
        break;
    case 3:
        // Spelled out instead of using pressOn so that the player's place and facing are read in
        // the same frame as the press that adds the enemy.
        if (reach("add")) {
            Player* p = demotest::player();
            r.playerAt = *p->getPosition();
            r.playerFacing = p->getFacing();
            press(kMenuKeyBottom);
            r.step++;
        }
        break;
    case 4: {
        // Takes the list's last object as the new one, so nothing else may be added between the
        // press and this step.
        r.added = game.objManager.getLastObj();
        Obj3D* o = static_cast<Obj3D*>(r.added->obj);
        r.addedKind = o->objId;
        r.addedAt = *o->getPosition();
        r.step++;
        break;
    }
    case 5:
        if (reach("edit obj")) r.step++;
        break;
    case 6:
        // Steps through the editor's objects until the added one is chosen; if it never comes up,
        // the field limit ends the run with `ended` still false.
        if (fEditState.obj == r.added) r.step++;
        else press(kMenuKeyDpadLeft);
        break;
    case 7:
        demomenu::pressOn("test knockb", kMenuKeyBottom, r.step);
        break;
    case 8:
        demomenu::pressOn("attack dir", kMenuKeyDpadRight, r.step);  // "overhead" to "high center"
        break;
    case 9:
        demomenu::pressOn("do it", kMenuKeyBottom, r.step);
        break;
    case 10:
        r.started = fEditState.knockbRunning != 0;
        // The player stands for all the other characters here.
        r.othersHiddenDuring = (gPlayer1Handle->obj->status & kStatusNotDrawn) != 0 &&
                               !(r.added->obj->status & kStatusNotDrawn);
        r.field = f;
        r.step++;
        break;
    case 11:
        // The end is tested first, so a reaction over within ten fields leaves no "knocked"
        // picture.
        if (!fEditState.knockbRunning) {
            r.ended = true;
            r.allShownAfter = everyActorShown();
            demotest::keepPicture("VORUNDEL_KNOCKB_SHOTS", "objmenu-after.png");
            r.step++;
        } else if (f == r.field + 10) {
            demotest::keepPicture("VORUNDEL_KNOCKB_SHOTS", "objmenu-knocked.png");
        }
        break;
    default:
        demotest::endLevel();
        break;
    }
}

TEST(DemoObjectMenus, TheDemoEnemyAddedThroughAddObjIsKnockedBack) {
    gRun = MenuRun{};
    const std::vector<fixtures::WadFile> names = {
        {"game\\objlst.dat", fixtures::objlstBytes(fixtures::demoObjectNames())}};
    ASSERT_EQ(demomenu::runRuins(hook, names), 0);
    // Step 5 is reached only after step 4 has recorded the enemy, so the checks below have real
    // values.
    ASSERT_GE(gRun.step, 5) << "the enemy was not added";
    EXPECT_EQ(gRun.addedKind, 9u);
    // Facing is measured from +z towards +x: at facing 0 the enemy stands at x + 0, z + 2.
    EXPECT_NEAR(gRun.addedAt.x, gRun.playerAt.x + 2.0f * std::sin(gRun.playerFacing), 1e-3f);
    EXPECT_NEAR(gRun.addedAt.z, gRun.playerAt.z + 2.0f * std::cos(gRun.playerFacing), 1e-3f);
    EXPECT_TRUE(gRun.started);
    EXPECT_TRUE(gRun.othersHiddenDuring);
    EXPECT_TRUE(gRun.ended) << "step " << gRun.step;
    EXPECT_TRUE(gRun.allShownAfter);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
