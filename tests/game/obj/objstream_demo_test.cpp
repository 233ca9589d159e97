// The ruins' placed objects on the demo disc: the crate, the door and the
// switch stand from the first frames; once the start trigger's group is
// visible the enemy, the two pickups and the trigger volume come in, one
// per streaming pass; the camera moved away takes them out on a frame 1 mod
// 8, and moved back brings them in again.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "camera/camera.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct StreamRun {
    int frame = 0;
    std::set<u32> early;
    int letInFrame = -1, groupInFrame = -1, removedCounter = -1, backFrame = -1;
    bool removedTogether = true;
    Point4d eye, target;
} gRun;

constexpr u32 kGroup[] = {9, 400, 404, 500};

int countGroup() {
    int n = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        for (u32 k : kGroup) n += h->obj->objId == k ? 1 : 0;
    return n;
}

bool groupKilled() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        for (u32 k : kGroup)
            if (h->obj->objId == k && h->obj->removeDelay > 0.0f) return true;
    return false;
}

void hook() {
    StreamRun& r = gRun;
    r.frame++;
    Camera* cam = game.cameraManager.getCamera();
    if (r.frame == 3)
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) r.early.insert(h->obj->objId);
    // He walks into the start box, whose record sets group 1 in the player's table.
    Player* p = demotest::player();
    if (r.letInFrame < 0 && p && r.frame >= 3 && demotest::intoStartBox(p)) {
        r.letInFrame = r.frame;
        r.eye = cam->engCamera.position;
        r.target = cam->engCamera.target;
    }
    if (r.letInFrame > 0 && r.groupInFrame < 0 && countGroup() == 4) {
        r.groupInFrame = r.frame;
        // The camera goes far away, looking on along the level.
        cam->engCamera.position = Point4d(r.eye.x, r.eye.y, r.eye.z + 400.0f, 1.0f);
        cam->engCamera.target = Point4d(r.target.x, r.target.y, r.target.z + 400.0f, 1.0f);
    }
    if (r.groupInFrame > 0 && r.removedCounter < 0 && groupKilled()) {
        r.removedCounter = static_cast<int>(game.frameCounter);
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
            for (u32 k : kGroup)
                if (h->obj->objId == k && !(h->obj->removeDelay > 0.0f)) r.removedTogether = false;
    }
    if (r.removedCounter >= 0 && r.backFrame < 0 && countGroup() == 0) {
        r.backFrame = 0;
        cam->engCamera.position = r.eye;
        cam->engCamera.target = r.target;
    }
    if (r.backFrame == 0 && countGroup() == 4) r.backFrame = r.frame;
    // Back in view, the start area's placed objects (the birds among them)
    // and the group come in one per pass: some twenty passes.
    if (r.frame >= 200 || r.backFrame > 0) demotest::endLevel();
}

TEST(DemoStream, PlacedObjectsComeAndGoWithTheViewAndTheGroup) {
    gRun = StreamRun{};
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(hook), 0);
    for (u32 k : {832u, 809u, 816u}) EXPECT_TRUE(gRun.early.count(k)) << k;
    for (u32 k : kGroup) EXPECT_FALSE(gRun.early.count(k)) << k;
    ASSERT_GT(gRun.letInFrame, 0) << "he walked into the start box";
    ASSERT_GT(gRun.groupInFrame, 0) << "group 1 came in";
    // One per pass every eighth frame after the first pass.
    EXPECT_GE(gRun.groupInFrame, gRun.letInFrame + 3 * 8 - 8);
    ASSERT_GE(gRun.removedCounter, 0);
    EXPECT_EQ(gRun.removedCounter % 8, 1);
    EXPECT_TRUE(gRun.removedTogether);
    EXPECT_GT(gRun.backFrame, 0) << "back in view they return";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
