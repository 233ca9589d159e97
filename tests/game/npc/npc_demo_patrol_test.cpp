// The demo enemy's life in the ruins, the player driven by the stick alone:
// let in as he walks into the start box (he then goes back to the start, out
// of its sight), it walks its four-waypoint loop in its patrol (thread 45),
// its current waypoint moving round the loop, and looks round (400) at the
// waypoint that names the animation. When he then runs at it, its alert state
// goes to 3 and its main thread takes its combat stance.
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

// The loop's waypoint that names the look-round (its third).
constexpr float kLookX = 0.0f, kLookZ = -6.0f;
// How far ahead of it he makes for as it looks round.
constexpr float kAhead = 4.0f;
// Fields: the run gives up after kGiveUp.
constexpr u64 kGiveUp = 900, kSettle = 10;

enum Leg { kIntoBox, kBackToStart, kWatch, kToIt, kStand };

struct PatrolRun {
    Leg leg = kIntoBox;
    u64 patrolField = 0;  // it first ran its patrol
    std::vector<u16> waypoints;  // its current waypoints in the order it took them
    u64 lookField = 0;           // it looked round
    float lookDist = 99.0f;      // from the look-round waypoint then
    Point4d spot;                // where he makes for: ahead of it as it looks round
    u64 setOffField = 0;         // he set off from the start toward it
    u64 stopField = 0;           // he stood: at the spot, or seen on the way
    u64 alertField = 0, stanceField = 0;
} gRun;

void hook() {
    PatrolRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    Npc* n = demotest::demoEnemy();
    if (field >= kGiveUp) demotest::endLevel();
    if (!p) return;
    switch (r.leg) {
    case kIntoBox:
        // Into the start box, which lets it in, and back out of its sight.
        if (demotest::runTo(p->getPosition(), demotest::kInStartBox[0], demotest::kInStartBox[1])) r.leg = kBackToStart;
        return;
    case kBackToStart:
        if (demotest::runTo(p->getPosition(), demotest::kStartSpot[0], demotest::kStartSpot[1])) r.leg = kWatch;
        break;
    default: break;
    }
    if (!n) return;
    if (!r.alertField && n->alertState == kAlertCombat) r.alertField = field;
    if (!r.stanceField && n->path.mainThread && n->path.mainThread->step == 2) r.stanceField = field;
    if (!r.setOffField) {
        bool patrols = false;
        for (const _Thread& t : n->path.threads) patrols |= t.inUse && t.threadId == 45;
        if (patrols && !r.patrolField) r.patrolField = field;
        if (patrols && (r.waypoints.empty() || r.waypoints.back() != n->currWaypos))
            r.waypoints.push_back(n->currWaypos);
        if (!r.lookField && n->anim == 400) {
            r.lookField = field;
            const Point4d at(kLookX, n->getPosition()->y, kLookZ, 1.0f);
            r.lookDist = msc_getXZDistance(n->getPosition(), &at);
        }
        // As it looks round, he sets off for the spot kAhead ahead of it (he
        // stops once it has seen him).
        if (r.leg == kWatch && r.lookField && field > r.lookField + 4) {
            const Point4d at = *n->getPosition();
            const float f = n->getFacing();
            r.spot = Point4d(at.x + std::sin(f) * kAhead, at.y, at.z + std::cos(f) * kAhead, 1.0f);
            r.setOffField = field;
            r.leg = kToIt;
        }
    }
    if (r.leg == kToIt && (r.alertField || demotest::runTo(p->getPosition(), r.spot.x, r.spot.z))) {
        demotest::letGo();
        r.stopField = field;
        r.leg = kStand;
    }
    if (r.stanceField && field >= r.stanceField + kSettle) demotest::endLevel();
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
    ASSERT_GT(r.setOffField, 0u) << "he never set off toward it";
    ASSERT_GT(r.alertField, 0u) << "never alerted";
    // Not while he stood at the start, but once he came into its view.
    EXPECT_GT(r.alertField, r.setOffField);
    ASSERT_GT(r.stopField, 0u);
    EXPECT_LE(r.alertField, r.stopField + 100);
    ASSERT_GT(r.stanceField, 0u) << "never in its combat stance";
    EXPECT_GE(r.stanceField, r.alertField);
}

}  // namespace VORUNDEL_TEST_FILE
