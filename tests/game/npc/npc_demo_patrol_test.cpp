// The demo enemy's life in the ruins: let in, it walks its four-waypoint
// loop in its patrol (thread 45), its current waypoint moving round the
// loop, and looks round (400) at the waypoint that names the animation.
// When the player then stands in its view its alert state goes to 3 and its
// main thread takes its combat stance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collis/msc.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "obj/path.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
// The loop's waypoint that names the look-round (its third).
constexpr float kLookX = 0.0f, kLookZ = -6.0f;
// Fields: the enemy is let in at the third frame; the run gives up after kGiveUp.
constexpr u64 kGiveUp = 900, kSettle = 10;

struct PatrolRun {
    int frame = 0;
    u64 patrolField = 0;  // it first ran its patrol
    std::vector<u16> waypoints;  // its current waypoints in the order it took them
    u64 lookField = 0;           // it looked round
    float lookDist = 99.0f;      // from the look-round waypoint then
    u64 inViewField = 0;         // he was put in its view
    u64 alertField = 0, stanceField = 0;
} gRun;

void hook() {
    PatrolRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    if (r.frame == 3) demotest::letInEnemyGroup1();
    Player* p = demotest::player();
    Npc* n = demotest::demoEnemy();
    if (!p || !n) {
        if (field >= kGiveUp) demotest::endLevel();
        return;
    }
    bool patrols = false;
    for (const _Thread& t : n->path.threads) patrols |= t.inUse && t.threadId == 45;
    if (!r.inViewField) {
        if (patrols && !r.patrolField) r.patrolField = field;
        if (patrols && (r.waypoints.empty() || r.waypoints.back() != n->currWaypos))
            r.waypoints.push_back(n->currWaypos);
        if (!r.lookField && n->anim == 400) {
            r.lookField = field;
            const Point4d at(kLookX, n->getPosition()->y, kLookZ, 1.0f);
            r.lookDist = msc_getXZDistance(n->getPosition(), &at);
        }
        // As it looks round, he stands 4.0 ahead of it, facing it.
        if (r.lookField && field > r.lookField + 4) {
            const Point4d at = *n->getPosition();
            const float f = n->getFacing();
            p->setPosition(at.x + std::sin(f) * 4.0f, at.y, at.z + std::cos(f) * 4.0f);
            p->setFacing(msc_sumAngles(f, kPi));
            p->collider.updatePosition();
            r.inViewField = field;
        }
    } else {
        if (!r.alertField && n->alertState == kAlertCombat) r.alertField = field;
        if (!r.stanceField && n->path.mainThread && n->path.mainThread->step == 2) r.stanceField = field;
        if (r.stanceField && field >= r.stanceField + kSettle) demotest::endLevel();
    }
    if (field >= kGiveUp) demotest::endLevel();
}

}  // namespace

TEST(DemoEnemyPatrol, ItWalksItsLoopLooksRoundAndAttacksWhenItSeesHim) {
    gRun = PatrolRun{};
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const PatrolRun& r = gRun;
    ASSERT_GT(r.patrolField, 0u) << "never patrolled";
    // Round the loop: its second waypoint, then the third.
    ASSERT_GE(r.waypoints.size(), 2u);
    EXPECT_NE(r.waypoints[0], r.waypoints[1]);
    ASSERT_GT(r.lookField, 0u) << "never looked round";
    EXPECT_LT(r.lookDist, 1.6f);
    ASSERT_GT(r.inViewField, 0u);
    ASSERT_GT(r.alertField, 0u) << "never alerted";
    EXPECT_LE(r.alertField, r.inViewField + 100);
    ASSERT_GT(r.stanceField, 0u) << "never in its combat stance";
    EXPECT_GE(r.stanceField, r.alertField);
}

}  // namespace VORUNDEL_TEST_FILE
