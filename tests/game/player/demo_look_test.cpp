// Free look on the demo level, driven by a pad script: the look key pressed
// and held puts the camera into the look view behind his head; the left stick
// then held to one side pans the view steadily round, up to 135 degrees from
// where he faces, and it stays there while the stick is held.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "player/player.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

struct Sample {
    u64 field;
    int cameraMode;
    float view;    // the heading the camera looks along
    float facing;  // his
};

std::vector<Sample>& samples() {
    static std::vector<Sample> s;
    return s;
}

// The pad script's fields: the look key pressed, the stick pushed with it
// held, everything let go.
constexpr u64 kLook = 60, kPan = 80, kRelease = 260, kEnd = 290;

void hook() {
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    if (p && cam) {
        const float view = std::atan2(cam->lookAtPoint.x - cam->position.x, cam->lookAtPoint.z - cam->position.z);
        samples().push_back({field, cam->mode, view, p->getFacing()});
    }
    if (field >= kEnd) demotest::endLevel();
}

// a - b brought into (-pi, pi].
float turn(float a, float b) {
    float d = std::fmod(a - b, 2.0f * kPi);
    if (d > kPi) d -= 2.0f * kPi;
    if (d <= -kPi) d += 2.0f * kPi;
    return d;
}

}  // namespace

TEST(DemoPlayer, HoldingTheLookKeyAndTheStickPansTheView) {
    samples().clear();
    const std::vector<fixtures::PadScriptStep> pad = {{kLook, 0, 0, padtest::input(kPadL1)},
                                                      {kPan, 0, 0, padtest::input(kPadL1, 0xFF, 0x80)},
                                                      {kRelease, 0, 0, padtest::input(0)}};
    demotest::drawNoPictures();  // its checks read the camera, not the pictures
    ASSERT_EQ(demotest::runRuins(hook, pad), 0);
    const std::vector<Sample>& r = samples();
    ASSERT_FALSE(r.empty());
    ASSERT_GE(r.back().field, kEnd - 1);
    const auto during = [&](u64 from, u64 to) {
        std::vector<Sample> out;
        for (const Sample& s : r)
            if (s.field >= from && s.field < to) out.push_back(s);
        return out;
    };

    // Before the key: the game's view, not the look view.
    for (const Sample& s : during(0, kLook)) EXPECT_NE(s.cameraMode, kCamLook) << s.field;
    // The key alone: the look view, looking where he faces.
    const std::vector<Sample> still = during(kLook + 10, kPan);
    ASSERT_GT(still.size(), 3u);
    for (const Sample& s : still) {
        EXPECT_EQ(s.cameraMode, kCamLook) << s.field;
        EXPECT_LT(std::fabs(turn(s.view, s.facing)), 0.05f) << s.field;
    }

    // The stick held: the view turns one way, a little more every frame, and
    // stops 135 degrees from his facing; he himself does not turn.
    const std::vector<Sample> pan = during(kPan + 2, kRelease);
    ASSERT_GT(pan.size(), 60u);
    const float facing = still.back().facing, limit = 2.3561945f;
    float widest = 0.0f, side = 0.0f;
    for (size_t i = 0; i < pan.size(); i++) {
        const Sample& s = pan[i];
        EXPECT_EQ(s.cameraMode, kCamLook) << s.field;
        EXPECT_NEAR(s.facing, facing, 1e-4f) << s.field;
        const float rel = turn(s.view, facing);
        if (side == 0.0f && std::fabs(rel) > 0.1f) side = rel > 0.0f ? 1.0f : -1.0f;
        if (side != 0.0f) {
            EXPECT_GT(rel * side, 0.0f) << s.field;
        }
        // Never back toward the facing.
        if (i) {
            EXPECT_GE(std::fabs(rel), std::fabs(turn(pan[i - 1].view, facing)) - 1e-3f) << s.field;
        }
        widest = std::fmax(widest, std::fabs(rel));
    }
    EXPECT_NEAR(widest, limit, 0.05f);
    // It got there over many frames, not at once.
    const Sample& early = pan[pan.size() / 8];
    EXPECT_GT(std::fabs(turn(early.view, facing)), 0.1f) << early.field;
    EXPECT_LT(std::fabs(turn(early.view, facing)), limit - 0.5f) << early.field;
    for (const Sample& s : during(kRelease - 30, kRelease)) EXPECT_NEAR(std::fabs(turn(s.view, facing)), limit, 0.05f);

    // Let go: the look view ends.
    for (const Sample& s : during(kRelease + 20, kEnd)) EXPECT_NE(s.cameraMode, kCamLook) << s.field;
}

}  // namespace VORUNDEL_TEST_FILE
