// The start camera of a level's start file decides how the demo level
// begins: all six start values 0 give the follow camera behind the player;
// any one of them not 0 (here only the position's z, 5) gives the camera
// placed at the start position, looking at the start target.
#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera.h"
#include "game/flow/demo_level_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct StartSeen {
    bool seen = false;
    Point4d camera, look, player;
    float holdTime = 0;
} gStart;

// The level's tenth field: the player idles where he started.
void startFrame() {
    Player* p = demotest::player();
    Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    if (!p || !cam || demotest::levelField() < 10) return;
    if (!gStart.seen) {
        gStart.seen = true;
        gStart.camera = cam->position;
        gStart.look = cam->lookAtPoint;
        gStart.player = *p->getPosition();
        gStart.holdTime = cam->stationaryHoldTime;
    }
    demotest::endLevel();
}

}  // namespace

TEST(DemoStartCamera, AllZeroFollowsAndOnlyZFivePlaces) {
    const struct {
        const char* what;
        float startZ;
        bool placed;
    } cases[] = {{"all zero", 0.0f, false}, {"only z = 5", 5.0f, true}};
    for (const auto& c : cases) {
        fixtures::Lvl0 start;
        start.cameraStart[2] = c.startZ;
        gStart = StartSeen{};
        demotest::drawNoPictures();
        ASSERT_EQ(demotest::runRuins(startFrame, {}, {{"game/ruins.lvl", fixtures::lvl0Bytes(start)}}), 0) << c.what;
        ASSERT_TRUE(gStart.seen) << c.what;
        const Point4d& cam = gStart.camera;
        const float fromPlayer = std::hypot(cam.x - gStart.player.x, cam.z - gStart.player.z);
        if (c.placed) {
            EXPECT_EQ(cam.x, 0.0f) << c.what;
            EXPECT_EQ(cam.y, 0.0f) << c.what;
            EXPECT_EQ(cam.z, 5.0f) << c.what;
            EXPECT_EQ(gStart.look.x, 0.0f) << c.what;
            EXPECT_EQ(gStart.look.z, 0.0f) << c.what;
            EXPECT_GT(gStart.holdTime, 0.0f) << c.what;  // held while the player stays
        } else {
            EXPECT_EQ(gStart.holdTime, 0.0f) << c.what;
            EXPECT_LT(fromPlayer, 8.0f) << c.what;  // behind him, not at the file's point
            EXPECT_GT(fromPlayer, 1.0f) << c.what;
        }
    }
}

}  // namespace VORUNDEL_TEST_FILE
