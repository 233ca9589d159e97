// The camera modes on the demo level: a frame hook puts the game camera into
// the look and bow modes in turn, then the player dies (the death sequence
// takes the death camera), and watches the glide into the look, the bow's
// zoom and the death camera's drift in the camera and on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct CameraRun {
    int frame = 0;
    static constexpr int kLook = 40, kBow = 60, kFollow = 75, kDeath = 85, kLast = 130;
    std::vector<Point4d> lookPositions;  // from the frame the look starts
    Point4d lookGoal{0, 0, 0, 1};
    float lensBefore = 0.0f, lensInBow = 0.0f, lensAfter = 0.0f;
    int bowMode = -1, deathMode = -1;
    std::vector<float> deathHeights, deathDistances;
    u32 shotBefore = 0, shotGlided = 0, shotBow = 0, shotDeathStart = 0, shotDeathLate = 0;
};

CameraRun& run() {
    static CameraRun r;
    return r;
}

// A coarse picture of the frame being drawn: a sum over a grid of its pixels.
u32 shot() {
    u32 sum = 0;
    for (int y = 40; y < demotest::frameHeight() - 8; y += 25)
        for (int x = 40; x < demotest::frameWidth() - 8; x += 25) sum = sum * 31 + demotest::drawnPixel(x, y);
    return sum;
}

Point4d playerPos() {
    Obj3D* p = gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
    return p ? *p->getPosition() : Point4d(0, 0, 0, 1);
}

void hook() {
    CameraRun& r = run();
    r.frame++;
    Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    if (!cam) return;
    if (r.frame == CameraRun::kLook - 1) {
        r.shotBefore = shot();
        r.lensBefore = cam->engCamera.screenDistance;
    }
    if (r.frame == CameraRun::kLook) cam->setMode(kCamLook, false);
    if (r.frame >= CameraRun::kLook && r.frame < CameraRun::kBow) {
        r.lookPositions.push_back(cam->position);
        r.lookGoal = cam->targetPosition;
    }
    if (r.frame == CameraRun::kBow - 1) r.shotGlided = shot();
    if (r.frame == CameraRun::kBow) cam->setMode(kCamBow, true);
    if (r.frame == CameraRun::kBow + 5) {
        r.bowMode = cam->mode;
        r.lensInBow = cam->engCamera.screenDistance;
        r.shotBow = shot();
    }
    if (r.frame == CameraRun::kFollow) cam->setMode(kCamFollow, false);
    if (r.frame == CameraRun::kFollow + 5) r.lensAfter = cam->engCamera.screenDistance;
    // The player dies: the death sequence takes the camera.
    if (r.frame == CameraRun::kDeath - 1)
        if (Player* p = demotest::player()) p->life.hitPoints = 0.0f;
    if (r.frame == CameraRun::kDeath) r.deathMode = cam->mode;
    if (r.frame >= CameraRun::kDeath) {
        const Point4d p = playerPos();
        r.deathHeights.push_back(cam->position.y);
        r.deathDistances.push_back(std::hypot(cam->position.x - p.x, cam->position.z - p.z));
    }
    if (r.frame == CameraRun::kDeath + 1) r.shotDeathStart = shot();
    if (r.frame == CameraRun::kLast - 1) r.shotDeathLate = shot();
    // The next frame's picture is drawn when a shot is at most three frames after it.
    for (int shotAt : {CameraRun::kLook - 1, CameraRun::kBow - 1, CameraRun::kBow + 5, CameraRun::kDeath + 1,
                       CameraRun::kLast - 1})
        if (r.frame + 1 <= shotAt && r.frame + 4 >= shotAt) demotest::drawNextField();
    if (r.frame >= CameraRun::kLast) demotest::endLevel();
}

}  // namespace

TEST(DemoCamera, LookGlidesBowZoomsAndDeathDrifts) {
    demotest::drawNoPictures();  // but those of the shots
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const CameraRun& r = run();
    ASSERT_GE(r.frame, CameraRun::kLast);

    // The look: the camera starts where it was and glides to its place behind
    // the player's head over a sixth of a second, never backing off the way.
    ASSERT_GE(r.lookPositions.size(), 12u);
    const auto gap = [&](const Point4d& p) {
        return std::hypot(p.x - r.lookGoal.x, p.y - r.lookGoal.y, p.z - r.lookGoal.z);
    };
    const float first = gap(r.lookPositions[0]);
    EXPECT_GT(first, 0.5f);
    for (size_t i = 1; i < r.lookPositions.size(); i++)
        EXPECT_LE(gap(r.lookPositions[i]), gap(r.lookPositions[i - 1]) + 1e-3f) << i;
    EXPECT_GT(gap(r.lookPositions[3]), 0.05f);  // still on its way after three frames
    EXPECT_LT(gap(r.lookPositions.back()), 1e-3f);
    EXPECT_NE(r.shotGlided, r.shotBefore);

    // The bow: the lens takes the tuned focal length and comes back after.
    EXPECT_EQ(r.bowMode, kCamBow);
    EXPECT_FLOAT_EQ(r.lensInBow, game_tune.getData(37));
    EXPECT_FLOAT_EQ(r.lensAfter, r.lensBefore);
    EXPECT_NE(r.shotBow, r.shotGlided);

    // Death: the camera drifts slowly back and up while it keeps the body in view.
    EXPECT_EQ(r.deathMode, kCamDeath);
    ASSERT_GE(r.deathHeights.size(), 40u);
    EXPECT_GT(r.deathHeights.back(), r.deathHeights.front() + 0.05f);
    EXPECT_GT(r.deathDistances.back(), r.deathDistances.front() + 0.05f);
    for (size_t i = 1; i < r.deathHeights.size(); i++) EXPECT_GE(r.deathHeights[i], r.deathHeights[i - 1] - 1e-4f);
    EXPECT_NE(r.shotDeathLate, r.shotDeathStart);
}

}  // namespace VORUNDEL_TEST_FILE
