// The demo enemy in the ruins, the player driven by the stick alone: he walks
// into the start box, which lets it in, and runs at it (it hears him come and
// turns to him); once it sees him it enters its combat stance as the
// director's main attacker, its target position at its zone distance from
// him; when he steps in to its reach its swing chains (counted as a
// directional attack) and plays through its hit window, and the frame shows
// the swinging enemy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "npc/npc_master.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The spot ahead of it he makes for (he stops once it sees him), and how near
// he steps in for its reach (their bodies keep them about 1.5 apart).
constexpr float kInView = 6.0f, kInReach = 1.6f;
// Fields after it first stands as main attacker before he steps in, and
// after that before the run gives up.
constexpr u64 kSettle = 40, kSwingWindow = 600, kGiveUp = 1200;

enum Leg { kIntoBox, kToView, kWait, kSettling, kStepIn, kInClose };

struct EnemyRun {
    Leg leg = kIntoBox;
    u64 seenField = 0;  // the field it first stood in its combat stance as main attacker
    u64 stepField = 0;  // he set off to step in
    u64 closeField = 0; // he stood in its reach
    u32 step = 0;
    u32 combatState = 0;
    float targetDist = -1.0f;  // its target position from the player
    float zoneDist = -1.0f;
    Header* swing = nullptr;   // the attack header it chained to after the step
    u32 dirAttacks = 0;
    u32 swingFrame = 0;        // the furthest frame of that header seen
    int hitFrom = -1;          // the first frame of its hit window
    bool shotDiffers = false;  // the frame at its swing differs from the frame as he came in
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
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    Npc* n = demotest::demoEnemy();
    if (field >= kGiveUp) demotest::endLevel();
    if (!p) return;
    if (r.leg == kIntoBox) {
        // Into the start box, which lets it in.
        if (demotest::runTo(p->getPosition(), demotest::kInStartBox[0], demotest::kInStartBox[1])) r.leg = kToView;
        return;
    }
    if (!n) return;
    const float apart = msc_getXZDistance(p->getPosition(), n->getPosition());
    if (r.leg == kToView) {
        // He runs round to the spot kInView ahead of it, until it sees him.
        const Point4d at = *n->getPosition();
        const float f = n->getFacing();
        if (n->alertState == kAlertCombat ||
            demotest::runTo(p->getPosition(), at.x + std::sin(f) * kInView, at.z + std::cos(f) * kInView)) {
            demotest::letGo();
            r.leg = kWait;
        }
    }
    if (r.leg != kToView && !r.seenField && gNpcMaster && gNpcMaster->fMainEnemy == n->handle && inCombatStance(n)) {
        r.seenField = field;
        r.step = n->path.mainThread->step;
        r.combatState = n->combatState;
        r.leg = kSettling;
    }
    // The pictures read its head only, wherever his steps in bring it on the screen.
    if (r.seenField && field + 8 == r.seenField + kSettle && !demotest::shotsAsked()) {
        Point4d head = *n->getPosition();
        head.y += 1.2f;
        int x, y;
        if (demotest::toPixel(head, &x, &y))
            demotest::drawOnlyRectangle(std::max(x - 96, 0), std::max(y - 96, 0), std::min(x + 96, demotest::frameWidth() - 1),
                                        std::min(y + 96, demotest::frameHeight() - 1));
    }
    // The pictures looked at: from a few fields before he steps in until its swing shows.
    if (r.seenField && field + 4 >= r.seenField + kSettle && !r.shotDiffers) demotest::drawNextField();
    if (r.leg == kSettling && field == r.seenField + kSettle) {
        // Settled: its target position against its zone distance, then he
        // steps in to its reach, the stick toward it.
        r.targetDist = msc_getXZDistance(p->getPosition(), &n->targetPos);
        r.zoneDist = gNpcMaster->getZoneDistance(n->handle);
        r.stepField = field;
        r.hitPointsAtStep = r.lowestHitPoints = p->life.hitPoints;
        r.leg = kStepIn;
    }
    if (r.leg == kStepIn && apart > kInReach) {
        demotest::runTo(p->getPosition(), n->getPosition()->x, n->getPosition()->z);
    } else if (r.leg == kStepIn) {
        demotest::letGo();
        r.closeField = field;
        r.leg = kInClose;
        Point4d head = *n->getPosition();
        head.y += 1.2f;
        if (demotest::toPixel(head, &r.shotX, &r.shotY)) r.before = demotest::shownPixel(r.shotX, r.shotY);
    }
    if (r.stepField && field > r.stepField && n->activeHeader && n->characterData &&
        n->activeHeader != n->characterData->getMainHeader()) {
        if (!r.swing) {
            r.swing = n->activeHeader;
            r.dirAttacks = n->dirAttackCount;
            if (HeaderCase* hit = r.swing->findHitCase(0)) r.hitFrom = hit->minFrame;
        }
        if (n->activeHeader == r.swing && n->getCurrFrame() > r.swingFrame) r.swingFrame = n->getCurrFrame();
    }
    if (r.stepField && field > r.stepField && p->life.hitPoints < r.lowestHitPoints)
        r.lowestHitPoints = p->life.hitPoints;
    if (r.swing && !r.shotDiffers && r.shotX >= 0 && field > r.closeField + 2)
        r.shotDiffers = demotest::shownPixel(r.shotX, r.shotY) != r.before;
    // Its attacks are picked at random from those its reach offers; some miss
    // (the swing falls short once the bodies part): it ends at the first that lands.
    const bool landed = r.stepField && r.lowestHitPoints < r.hitPointsAtStep && r.shotDiffers;
    if (landed || (r.stepField && field >= r.stepField + kSwingWindow)) demotest::endLevel();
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
