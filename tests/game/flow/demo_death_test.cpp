// The player dies in the ruins: the death camera and the letterbox, the fade
// to the restart menu, and cross on the menu ("Continue") starts the level
// again with the player back on the start marker.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "common/pad_fixture.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "player/player.h"
#include "tSystem/sysControl.h"

namespace {

constexpr u64 kKill = 5;       // the player's hit points go to 0
constexpr u64 kGiveUp = 700;   // the restart is long done by now

struct DeathRun {
    Point4d start{0, 0, 0, 1};
    const void* firstPlayer = nullptr;
    u64 deathField = 0, menuField = 0, continuedField = 0, restartField = 0;
    bool deathCamera = false, letterbox = false, blank = false;
    Point4d diedAt{0, 0, 0, 1}, restartedAt{0, 0, 0, 1};
    int restartedDeathState = -1;
    float restartedHitPoints = 0.0f;
    int levelAfter = -1;
};
DeathRun gRun;

void hook() {
    DeathRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    LevelManager& lm = game.levelManager;
    if (!r.firstPlayer && p) {
        r.firstPlayer = p;
        r.start = *p->getPosition();
    }
    // He dies away from the start.
    if (field == kKill - 2 && p) p->setPosition(r.start.x + 4.0f, r.start.y, r.start.z + 4.0f);
    if (field == kKill && p) {
        r.diedAt = *p->getPosition();
        p->life.hitPoints = 0.0f;
    }
    if (!r.deathField && lm.deathState != 0) r.deathField = field;
    if (lm.deathState == 2) {
        const Camera* c = game.cameraManager.getCamera();
        r.deathCamera |= c && c->mode == 18;
        const ScreenBorder* b = lm.getScreenBorder();
        r.letterbox |= b && b->target.a == 128;
    }
    if (!r.menuField && lm.deathState == 4) {
        r.menuField = field;
        const Camera* c = game.cameraManager.getCamera();
        r.blank = c && c->mode == 14 && (game.stateFlags & 1);
    }
    // The menu answered: the sequence ends and the level runs again from its start.
    if (r.menuField && !r.continuedField && lm.deathState == 0) r.continuedField = field;
    if (r.continuedField && !r.restartField && p && field >= r.continuedField + 2) {
        r.restartField = field;
        r.restartedAt = *p->getPosition();
        r.restartedDeathState = lm.deathState;
        r.restartedHitPoints = p->life.hitPoints;
        r.levelAfter = lm.level;
    }
    if ((r.restartField && field > r.restartField + 2) || field >= kGiveUp) demotest::endLevel();
}

}  // namespace

TEST(DemoDeath, ContinueOnTheRestartMenuStartsTheLevelAgainAtTheStartMarker) {
    gRun = DeathRun{};
    // Cross a few times once the menu may be up (4 s of death camera, a 3 s fade).
    std::vector<fixtures::PadScriptStep> pad;
    for (u64 at : {400u, 460u, 520u}) {
        pad.push_back({at, 0, 0, padtest::input(kPadCross)});
        pad.push_back({at + 3, 0, 0, padtest::input(0)});
    }
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(hook, pad), 0);
    const DeathRun r = gRun;
    gRun = DeathRun{};
    ASSERT_EQ(r.deathField, kKill + 1) << "the player's death starts the sequence";
    EXPECT_TRUE(r.deathCamera);
    EXPECT_TRUE(r.letterbox);
    ASSERT_GT(r.menuField, r.deathField + 240) << "the menu comes after 4 s of death camera and a fade";
    EXPECT_TRUE(r.blank) << "the menu shows over nothing of the level, the game paused";
    ASSERT_GT(r.restartField, 0u) << "Continue did not restart the level";
    EXPECT_EQ(r.levelAfter, kLevelRuins);
    EXPECT_EQ(r.restartedDeathState, 0);
    EXPECT_GT(r.restartedHitPoints, 0.0f);
    ASSERT_GT(std::fabs(r.diedAt.x - r.start.x), 3.0f);
    EXPECT_NEAR(r.restartedAt.x, r.start.x, 0.01f);
    EXPECT_NEAR(r.restartedAt.y, r.start.y, 0.01f);
    EXPECT_NEAR(r.restartedAt.z, r.start.z, 0.01f);
}
