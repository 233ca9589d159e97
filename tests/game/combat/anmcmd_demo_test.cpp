// The demo disc's swing: a per-frame hook enters the player's attack header
// as the attack list's "chk key f" case would; the attack animation plays and
// the right-weapon hit case is armed in its window. A pad press does the same
// through the game's own key tests, and the camera shakes at the blow.
#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera.h"
#include "combat/anmcmd.h"
#include "fixtures/demo_animcmds.h"
#include "game/flow/demo_level_fixture.h"
#include "host/kernel.h"
#include "obj/actor.h"
#include "obj/objmanager.h"

namespace VORUNDEL_TEST_FILE {

namespace combatdemo {

struct SwingRun {
    int frame = 0;
    bool hadData = false;
    int switched = -1;
    int framesInHeader = 0;
    int framesAnim3 = 0;
    std::vector<u32> armedFrames;  // the animation frames with the hit case armed
    bool leftHeader = false;
} gRun;

void swingFrame() {
    gRun.frame++;
    Actor* p = gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Actor*>(gPlayer1Handle->obj) : nullptr;
    if (!p || !p->characterData) {
        if (gRun.frame > 400) demotest::endLevel();
        return;
    }
    gRun.hadData = true;
    Header* swing = p->characterData->getHeader(1);
    if (gRun.switched < 0 && gRun.frame >= 60) {
        HeaderCase* keyCase = p->characterData->getHeader(3)->getFirstCase();
        gRun.switched = anmcmd_gotoNextHeader(gPlayer1Handle, keyCase);
    } else if (gRun.switched == 1) {
        if (p->activeHeader == swing) {
            gRun.framesInHeader++;
            if (p->anim == fixtures::demoPlayerCha().headers[1].animIdx) gRun.framesAnim3++;
            if (p->activeHitCase) gRun.armedFrames.push_back(p->getCurrFrame());
        } else if (gRun.framesInHeader > 0) {
            gRun.leftHeader = true;
        }
    }
    if (gRun.leftHeader || gRun.frame > 200) demotest::endLevel();
}

TEST(DemoCombat, AttackHeaderPlaysAndArmsItsHitCase) {
    gRun = SwingRun();
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(swingFrame), 0);
    EXPECT_TRUE(gRun.hadData);
    EXPECT_EQ(gRun.switched, 1);
    EXPECT_GT(gRun.framesInHeader, 5);
    EXPECT_EQ(gRun.framesAnim3, gRun.framesInHeader);
    ASSERT_FALSE(gRun.armedFrames.empty());
    for (u32 f : gRun.armedFrames) {
        EXPECT_GE(f, 6u);
        EXPECT_LE(f, 10u);
    }
    // The "default" at the animation's end leads back to header 0.
    EXPECT_TRUE(gRun.leftHeader);
}

}  // namespace combatdemo

namespace combatdemo {

struct PressRun {
    int frame = 0;
    u64 firstHeaderField = 0;       // the field the swing header started
    int framesInSwing = 0;
    bool armed = false;             // the hit case armed in the swing
    bool listBecameHeader = false;  // the attack list is only run, never played
    float shakeMax = 0.0f;          // the camera shake's height while swinging
    float shakeBefore = 0.0f;
} gPress;

constexpr u64 kPressField = 159;

void pressFrame() {
    gPress.frame++;
    Actor* p = gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Actor*>(gPlayer1Handle->obj) : nullptr;
    Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    const u64 field = demotest::levelField();
    if (p && p->characterData && cam) {
        if (p->activeHeader == p->characterData->getHeader(3)) gPress.listBecameHeader = true;
        if (p->activeHeader == p->characterData->getHeader(1)) {
            if (!gPress.firstHeaderField) gPress.firstHeaderField = field;
            gPress.framesInSwing++;
            gPress.armed |= p->activeHitCase != nullptr;
            gPress.shakeMax = std::fmax(gPress.shakeMax, std::fabs(cam->shakeAmplitude.y));
        } else if (field < kPressField) {
            gPress.shakeBefore = std::fmax(gPress.shakeBefore, std::fabs(cam->shakeAmplitude.y));
        }
    }
    if (field >= kPressField + 120) demotest::endLevel();
}

TEST(DemoCombat, CrossPressSwingsAndTheCameraShakesAtTheBlow) {
    gPress = PressRun();
    const std::vector<fixtures::PadScriptStep> pad = {{kPressField, 0, 0, padtest::input(kPadCross)},
                                                      {kPressField + 4, 0, 0, padtest::input(0)}};
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(pressFrame, pad), 0);
    EXPECT_GE(gPress.firstHeaderField, kPressField);
    EXPECT_LE(gPress.firstHeaderField, kPressField + 4);
    EXPECT_GT(gPress.framesInSwing, 5);
    EXPECT_TRUE(gPress.armed);
    EXPECT_FALSE(gPress.listBecameHeader);
    EXPECT_EQ(gPress.shakeBefore, 0.0f);
    EXPECT_GT(gPress.shakeMax, 0.05f);
}

}  // namespace combatdemo

}  // namespace VORUNDEL_TEST_FILE
