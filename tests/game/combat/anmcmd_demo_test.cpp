// The demo disc's swing: a per-frame hook enters the player's attack header
// as the "chk key f" case of header 0 would; the attack animation plays and
// the right-weapon hit case is armed in its window.
#include <gtest/gtest.h>

#include "combat/anmcmd.h"
#include "fixtures/demo_animcmds.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/actor.h"
#include "obj/objmanager.h"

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
        HeaderCase* keyCase = p->characterData->getMainHeader()->getFirstCase();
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
