// Footprints and blood in a run of the demo level with a pad script: the
// player runs (prints stay behind him), then strikes the demo enemy, its
// guard switched off (a burst and drops off the blade, splats where the drops
// meet the level); the frame hook lays a pool under the enemy and opens a jet at its
// shoulder, as its death and a cut would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "char/engObj3D.h"
#include "combat/anmcmd.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/sfx_decal.h"
#include "game/flow/demo_level_fixture.h"
#include "game/fx/screen_region.h"
#include "game/player/figure_fixture.h"
#include "host/display.h"
#include "npc/npc.h"
#include "particle/particle.h"
#include "player/player.h"

namespace {

// He runs for 150 fields: four strides and more. A print is laid only when a
// footfall frame of the run falls on an even game frame, and at 50 fields a
// second the run's frames last one field or two, so a footfall now and then
// leaves none; four strides give each foot its two.
constexpr u64 kRun = 53, kRunEnd = kRun + 150, kLooked = kRunEnd + 6, kAhead = kRunEnd + 10, kCentre = kRunEnd + 30,
              kCloseIn = kRunEnd + 50, kSwing = kRunEnd + 60, kPool = kRunEnd + 10, kPoolShot1 = kRunEnd + 50,
              kPoolShot2 = kRunEnd + 110, kEnd = kRunEnd + 130;
constexpr u32 kShoulder = 17;

using demotest::Region;
using demotest::region;

struct BloodRun {
    u32 prints = 0;              // prints counted when he stopped
    u32 printsDarker = 0;        // of those on screen, how many darken the floor
    u32 printsSeen = 0;
    u32 splats = 0;              // splats in the list after the blow
    u32 impactSlots = 0, weaponSlots = 0;
    float poolSize1 = -1.0f, poolSize2 = -1.0f;
    Region pool0, pool1, pool2;  // the pool's place before it, then at two shots
    bool jetMade = false;
    bool jetAtShoulder = false;  // its emitter where the joint is
    int swing = -1;
    int frame = 0;
} gRun;

void shot(const char* name) {
    const char* dir = std::getenv("VORUNDEL_EFFECT_SHOTS");
    if (!dir) return;
    std::string error;
    host::writePng(std::string(dir) + "/" + name + ".png", host::displayLastPicture(), &error);
}

void bloodFrame() {
    BloodRun& r = gRun;
    const u64 field = demotest::levelField();
    SfxManager& sfx = game.sfxManager;
    if (++r.frame == 1) {
        // The start trigger's record lets the first enemy in.
        EnemyVisibilityTriggerData data{};
        data.set[0] = 1;
        data.flags = 1;
        game.sceneManager.processEnemyVisibilityTrigger(&data);
        // The enemy stands and takes the blow: the debug menu's AI switch off (the level's start set it on).
        game.debug.aiOn = 0;
    }
    Player* p = figuretest::player();
    Npc* n = demotest::demoEnemy();
    engWaitD1();
    if (field == kLooked) {
        // He stands still: each print on screen against the floor drawn without the prints.
        r.prints = sfx.footPrintCountA + sfx.footPrintCountB;
        shot("footprints");
    }
    static Region withPrints[4];
    static Point4d printAt[4];
    static u32 counts[2];
    if (field == kLooked) {
        u32 k = 0;
        for (u32 i = 0; i < sfx.footPrintCountA; i++) printAt[k++] = sfx.footPrintsA[i].position;
        for (u32 i = 0; i < sfx.footPrintCountB; i++) printAt[k++] = sfx.footPrintsB[i].position;
        for (u32 i = 0; i < k; i++) {
            printAt[i].y -= 0.23f;
            withPrints[i] = region(printAt[i]);
        }
        counts[0] = sfx.footPrintCountA;
        counts[1] = sfx.footPrintCountB;
        sfx.footPrintCountA = sfx.footPrintCountB = 0;
    }
    if (field == kLooked + 1) {
        // Prints where his figure stands (a box from his feet to two units up,
        // 0.6 of its height to each side) are not compared: his idle pose
        // moves between the two frames.
        Region feet, head;
        if (p) {
            Point4d top = *p->getPosition();
            feet = region(top);
            top.y += 2.0f;
            head = region(top);
        }
        for (u32 i = 0; i < r.prints; i++) {
            const Region bare = region(printAt[i]);
            if (withPrints[i].x < 0 || bare.x < 0) continue;
            const bool behind = feet.x >= 0 && head.x >= 0 && std::abs(bare.x - feet.x) * 5 < (feet.y - head.y) * 3 &&
                                bare.y >= head.y - 8 && bare.y <= feet.y + 12;
            if (behind) continue;
            r.printsSeen++;
            if (withPrints[i].sum < bare.sum) r.printsDarker++;
        }
        sfx.footPrintCountA = counts[0];
        sfx.footPrintCountB = counts[1];
    }
    if (p && n && field == kRunEnd) {
        // Three units ahead of him, facing him (put there; with the AI off it neither moves nor guards).
        const Point4d* at = p->getPosition();
        n->setPosition(at->x, at->y, at->z + 3.0f);
        n->setFacing(3.14159265f);
        n->setAnimation(0, kAnimLoop, 0, 0, 0, 1.0f);
    }
    if (p && n && field == kCloseIn) {
        const Point4d* at = p->getPosition();
        n->setPosition(at->x, at->y, at->z + 1.2f);
    }
    if (n && field == kPool) {
        // As the enemy's death would: a pool from its hips, a jet from a shoulder as a cut would.
        if (const Point4d* hips = n->getJointPosition(1, 0)) {
            Point4d at = *hips;
            sfx.createPoolBlood(&at);
            // This frame was drawn before the pool was made.
            if (sfx.poolBloodCount) r.pool0 = region(sfx.poolBloodPosition[0]);
        }
        Point4d out;
        Vector3d velocity(0.0f, 0.4f, 0.1f), offset(0.0f, 0.0f, 0.0f);
        const u32 before = sfx.jetBloodCount;
        sfx.createJetBlood(&out, &velocity, &offset, n->getEngObj3D(), kShoulder, 3.25f, n, 75.0f, 100.0f);
        r.jetMade = sfx.jetBloodCount == before + 1;
    }
    if (n && field == kPool + 10 && r.jetMade) {
        const sfxJetBlood& j = sfx.jetBlood[0];
        const Point4d* shoulder = n->getJointPosition(kShoulder, 0);
        if (j.system && shoulder) {
            const Point4d e = j.system->GetPosition();
            const float dx = e.x - shoulder->x, dy = e.y - shoulder->y, dz = e.z - shoulder->z;
            r.jetAtShoulder = dx * dx + dy * dy + dz * dz < 0.01f;
        }
        shot("jet");
    }
    if (field == kPoolShot1 && sfx.poolBloodCount) {
        r.poolSize1 = sfx.poolBloodSize[0];
        r.pool1 = region(sfx.poolBloodPosition[0]);
        shot("pool_1");
    }
    if (field == kPoolShot2 && sfx.poolBloodCount) {
        r.poolSize2 = sfx.poolBloodSize[0];
        r.pool2 = region(sfx.poolBloodPosition[0]);
        r.splats = sfx.planarBloodCount;
        r.impactSlots = sfx.impactBloodCount;
        r.weaponSlots = sfx.weaponBloodCount;
        shot("pool_2_splats");
    }
    if (p && n && field == kSwing && p->characterData)
        r.swing = anmcmd_gotoNextHeader(gPlayer1Handle, p->characterData->getHeader(3)->getFirstCase());
    if (field >= kEnd) demotest::endLevel();
}

BloodRun runOnce() {
    gRun = BloodRun{};
    auto pad = [](u8 lx, u8 ly, u8 rx, u8 ry) { return padtest::input(0, lx, ly, rx, ry); };
    const std::vector<fixtures::PadScriptStep> steps = {{kRun, 0, 0, pad(0x80, 0x00, 0x80, 0x80)},
                                                        {kRunEnd, 0, 0, pad(0x80, 0x80, 0x80, 0x80)},
                                                        {kAhead, 0, 0, pad(0x80, 0x80, 0x80, 0x00)},
                                                        {kCentre, 0, 0, padtest::input(0)}};
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    // The pictures of the prints (with them and without), the pool's place and its two shots.
    demotest::drawPicturesAround({kLooked, kLooked + 1, kPool, kPoolShot1, kPoolShot2});
    const s32 ai = game.debug.aiOn;
    EXPECT_EQ(demotest::runRuins(bloodFrame, steps, extra), 0);
    game.debug.aiOn = ai;
    return gRun;
}

TEST(DemoBlood, PrintsBehindTheRunnerSplatsPoolAndJet) {
    const BloodRun r = runOnce();
    EXPECT_EQ(r.prints, 4u) << "two prints of each foot";
    EXPECT_GT(r.printsSeen, 0u);
    EXPECT_EQ(r.printsDarker, r.printsSeen) << "every print on screen darkens the floor";
    EXPECT_EQ(r.swing, 1);
    EXPECT_GT(r.impactSlots, 0u) << "the blow bled";
    EXPECT_GT(r.weaponSlots, 0u) << "and the blade dripped";
    EXPECT_GT(r.splats, 0u) << "the drops splatted on the level";
    EXPECT_TRUE(r.jetMade);
    EXPECT_TRUE(r.jetAtShoulder);
    EXPECT_GT(r.poolSize1, 0.0f);
    EXPECT_GT(r.poolSize2, r.poolSize1) << "the pool grows";
    ASSERT_GE(r.pool0.x, 0);
    ASSERT_GE(r.pool2.x, 0);
    EXPECT_LT(r.pool2.sum, r.pool0.sum) << "the pool darkens the ground it lies on";
}

}  // namespace
