// The demo enemy in the ruins: once it sees the player it enters its combat
// stance as the director's main attacker, its target position at its zone
// distance from him; when he steps in front of it its swing chains (counted
// as a directional attack) and plays through its hit window, and the frame
// shows the swinging enemy.
#include <gtest/gtest.h>

#include <cmath>

#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "npc/npc_master.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
// The enemy's place (facing on, away from the start); the player is put 6.0
// ahead of it, in its view, and later 1.2 ahead, in its reach.
constexpr float kEnemyX = 0.0f, kEnemyZ = -10.0f;
constexpr u64 kShowField = 10;
// Fields after it first stands as main attacker before he steps in, and
// after that before the run gives up.
constexpr u64 kSettle = 40, kSwingWindow = 600, kGiveUp = 1200;

struct EnemyRun {
    int frame = 0;
    bool shown = false;
    u64 seenField = 0;  // the field it first stood in its combat stance as main attacker
    u64 stepField = 0;
    u32 step = 0;
    u32 combatState = 0;
    float targetDist = -1.0f;  // its target position from the player
    float zoneDist = -1.0f;
    Header* swing = nullptr;   // the attack header it chained to after the step
    u32 dirAttacks = 0;
    u32 swingFrame = 0;        // the furthest frame of that header seen
    int hitFrom = -1;          // the first frame of its hit window
    bool shotDiffers = false;  // the frame at its swing differs from the frame before the step
    int shotX = -1, shotY = -1;
    u32 before = 0;
    float hitPointsAtStep = 0.0f;  // his hit points as he steps in
    float lowestHitPoints = 0.0f;  // the lowest after it
} gRun;

bool inCombatStance(Npc* n) {
    return n->path.mainThread && n->path.mainThread->step == 2 && (n->combatState & kNpcCombatInCombat) &&
           (n->anim == 1 || n->anim == 2 || n->anim == 7);
}

void hook() {
    EnemyRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    if (r.frame == 3) demotest::letInEnemyGroup1();
    Player* p = demotest::player();
    Npc* n = demotest::demoEnemy();
    if (p && n && field >= kShowField && !r.shown) {
        // He stands in its view, facing it.
        r.shown = true;
        p->setPosition(kEnemyX, n->getPosition()->y, kEnemyZ + 6.0f);
        p->setFacing(kPi);
        p->collider.updatePosition();
    }
    if (p && n && gNpcMaster && !r.seenField && field > kShowField && gNpcMaster->fMainEnemy == n->handle &&
        inCombatStance(n)) {
        r.seenField = field;
        r.step = n->path.mainThread->step;
        r.combatState = n->combatState;
    }
    // The pictures looked at: from a few fields before he steps in until its swing shows.
    if (r.seenField && field + 4 >= r.seenField + kSettle && !r.shotDiffers) demotest::drawNextField();
    if (p && n && r.seenField && !r.stepField && field == r.seenField + kSettle) {
        // Settled: its target position against its zone distance, then he
        // steps right in front of it, facing it.
        r.targetDist = msc_getXZDistance(p->getPosition(), &n->targetPos);
        r.zoneDist = gNpcMaster->getZoneDistance(n->handle);
        r.stepField = field;
        const Point4d at = *n->getPosition();
        const float f = n->getFacing();
        p->setPosition(at.x + std::sin(f) * 1.2f, at.y, at.z + std::cos(f) * 1.2f);
        p->setFacing(msc_sumAngles(f, kPi));
        p->collider.updatePosition();
        r.hitPointsAtStep = r.lowestHitPoints = p->life.hitPoints;
        Point4d head = at;
        head.y += 1.2f;
        if (demotest::toPixel(head, &r.shotX, &r.shotY)) r.before = demotest::shownPixel(r.shotX, r.shotY);
    }
    if (n && r.stepField && field > r.stepField && n->activeHeader && n->characterData &&
        n->activeHeader != n->characterData->getMainHeader()) {
        if (!r.swing) {
            r.swing = n->activeHeader;
            r.dirAttacks = n->dirAttackCount;
            if (HeaderCase* hit = r.swing->findHitCase(0)) r.hitFrom = hit->minFrame;
        }
        if (n->activeHeader == r.swing && n->getCurrFrame() > r.swingFrame) r.swingFrame = n->getCurrFrame();
    }
    if (p && r.stepField && field > r.stepField && p->life.hitPoints < r.lowestHitPoints)
        r.lowestHitPoints = p->life.hitPoints;
    if (r.swing && !r.shotDiffers && r.shotX >= 0 && field > r.stepField + 2)
        r.shotDiffers = demotest::shownPixel(r.shotX, r.shotY) != r.before;
    // Its attacks are picked at random from those its reach offers; some miss
    // (the swing falls short once the bodies part): it ends at the first that lands.
    const bool landed = r.stepField && r.lowestHitPoints < r.hitPointsAtStep && r.shotDiffers;
    if (landed || (r.stepField && field >= r.stepField + kSwingWindow) || field >= kGiveUp) {
        demotest::endLevel();
    }
}

}  // namespace

TEST(DemoEnemy, TheMainAttackerStandsInItsZoneAndSwingsWhenThePlayerStepsIn) {
    gRun = EnemyRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const EnemyRun& r = gRun;
    ASSERT_GT(r.seenField, 0u) << "never the main attacker in its combat stance";
    EXPECT_EQ(r.step, 2u);
    EXPECT_EQ(r.combatState & kNpcCombatInCombat, kNpcCombatInCombat);
    ASSERT_GT(r.stepField, 0u);
    EXPECT_NEAR(r.targetDist, r.zoneDist, 0.05f);
    // The swing or the sweep of its attack list, through the blade's hit window.
    ASSERT_TRUE(r.swing) << "no attack chained";
    ASSERT_GE(r.hitFrom, 0);
    EXPECT_GE(r.swingFrame, static_cast<u32>(r.hitFrom));
    EXPECT_GE(r.dirAttacks, 1u);
    // Close in, it sweeps at his legs, and the blow takes his hit points.
    EXPECT_GT(r.hitPointsAtStep, 0.0f);
    EXPECT_LT(r.lowestHitPoints, r.hitPointsAtStep) << "its attack never took his hit points";
    EXPECT_TRUE(r.shotDiffers) << "the frame at the swing shows no change at the enemy";
}

}  // namespace VORUNDEL_TEST_FILE
