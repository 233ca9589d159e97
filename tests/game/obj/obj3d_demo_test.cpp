// 3-D objects on the demo level, stepped by the game's own frame (the object
// manager's velocity and collider pass, then each class's update): a box
// dropped above the start marker comes to rest on the ground, and the player
// walked into the south wall stops at it.
#include <gtest/gtest.h>

#include "game/flow/demo_level_fixture.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct DropRun {
    int frame = 0;
    ObjHandle* box = nullptr;
    bool made = false;
    float boxY = 99999.0f, boxLowest = 99999.0f, walkerZ = 99999.0f, walkerStart = 0.0f;
    u32 boxFlags = 0, boxSignals = 0;
} gRun;

void dropFrame() {
    DropRun& r = gRun;
    r.frame++;
    if (r.frame == 5) {
        // A level object (its static model without a file) 3 units above the
        // start marker; the player on the marker, 10 units from the south wall.
        r.box = game.objManager.createObj(kObjMscobj, "BOX", nullptr, 900);
        r.made = r.box && gPlayer1Handle;
        if (!r.made) return demotest::endLevel();
        Obj3D* box = static_cast<Obj3D*>(r.box->obj);
        box->setCreationPosAndFacing(0.0f, 3.0f, -30.0f, 0.0f);
        Obj3D* walker = static_cast<Obj3D*>(gPlayer1Handle->obj);
        walker->setFacing(3.14159265f);  // facing the wall
        r.walkerStart = walker->getPosition()->z;
    }
    if (r.frame > 5 && r.frame <= 185 && r.made) {
        Obj3D* box = static_cast<Obj3D*>(r.box->obj);
        if (box->getPosition()->y < r.boxLowest) r.boxLowest = box->getPosition()->y;
        r.boxSignals |= box->path.signals;
        // The player's own update steps him: his velocity takes him 0.1 a
        // frame toward the wall at z = -40.
        Obj3D* walker = static_cast<Obj3D*>(gPlayer1Handle->obj);
        walker->velocity.x = 0.0f;
        walker->velocity.z = -0.1f;
    }
    if (r.frame == 186) {
        if (r.made) {
            Obj3D* box = static_cast<Obj3D*>(r.box->obj);
            r.boxY = box->getPosition()->y;
            r.boxFlags = box->collider.flags;
            r.walkerZ = static_cast<Obj3D*>(gPlayer1Handle->obj)->getPosition()->z;
        }
        demotest::endLevel();
    }
}

}  // namespace

TEST(DemoObjects, ADroppedBoxRestsOnTheGroundAndAWalkerStopsAtTheWall) {
    gRun = DropRun();
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(dropFrame), 0);
    ASSERT_TRUE(gRun.made);
    // The box fell and stands on the ground (height 0), never below it.
    EXPECT_NEAR(gRun.boxY, 0.0f, 0.05f);
    EXPECT_GT(gRun.boxLowest, -0.05f);
    EXPECT_TRUE(gRun.boxSignals & kSignalGround);
    // 180 frames at 0.1 would take the player 18 units; the wall 10 units
    // away holds him in front of its face.
    EXPECT_LT(gRun.walkerZ, gRun.walkerStart - 8.0f);
    EXPECT_GT(gRun.walkerZ, -40.0f);
}

}  // namespace VORUNDEL_TEST_FILE
