// The hit reactions on the demo level, on the game's own path and the pad
// alone: the player walks into the start box, which lets the first ruins
// enemy in; it sees him, comes at him, and its own AI sweeps at his legs (the
// run's enemy offers its sweep alone, lightly, and blocks nothing): he is
// tripped (onto his back or front as his feet stand) under the camera's
// wobble and lies until a button goes down, when he gets up. Then, turned to
// it, two presses swing the demo combo: the first blow snaps its head back,
// the second, at the head again, kills it: the head comes off, flies into the
// ring of loose parts, the level counts it, the sword gets its blood, and the
// body falls and lies dead. An enemy whose data carries an armour byte falls
// to the same blows with its head on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "combat/knockb.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "game/flow/demo_level_fixture.h"
#include "host/display.h"
#include "host/iop.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Where he stands: inside the start box (z -28 to -25), facing on.
constexpr float kStandX = 0.0f, kStandZ = -26.5f;
constexpr u64 kGiveUp = 1500;
// Fields he lies before the button; the combo's second press after the first.
constexpr int kLieFields = 20, kComboGap = 20, kSettle = 40;

enum Leg { kWalkIn, kWaitTrip, kLie, kRise, kTurn, kSwing, kCombo, kWatch, kDone };

struct Sample {
    u64 field;
    u32 playerAnim, playerPosture;
    u32 enemyAnim, enemyPosture, enemyThread;
    float enemyHitPoints;
    float wobble;         // how far the camera is thrown off
    bool playerLeftFoot;  // the player's left foot leads
};

struct KnockbRun {
    Leg leg = kWalkIn;
    int legFrame = 0;
    u64 pressField = 0;  // the get-up button went down
    int lyingFields = 0;
    u64 swingField = 0;
    u64 deadField = 0;
    std::vector<Sample> samples;
    u32 ringAtEnd = 0;
    u32 headKind = 0;
    u8 headCnt = 0;
    bool swordBlood = false;
    u32 enemyCutParts = 0;
} gRun;

Npc* demoEnemy() { return demotest::demoEnemy(); }
Player* player() { return demotest::player(); }

u32 reactionId(Actor* a) {
    for (_Thread& t : a->path.threads)
        if (t.inUse && &t != a->path.mainThread) return t.threadId;
    return 0;
}

void next(KnockbRun& r) {
    r.leg = static_cast<Leg>(r.leg + 1);
    r.legFrame = 0;
}

void hook() {
    KnockbRun& r = gRun;
    r.legFrame++;
    const u64 field = demotest::levelField();
    Player* p = player();
    Npc* n = demoEnemy();
    if (field >= kGiveUp) r.leg = kDone;
    if (p && n) {
        Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
        const float wobble = cam ? std::fabs(cam->wobbleOffset.x) + std::fabs(cam->wobbleOffset.y) +
                                       std::fabs(cam->wobbleOffset.z)
                                 : 0.0f;
        r.samples.push_back(Sample{field, p->anim, static_cast<u32>(p->posture), n->anim, static_cast<u32>(n->posture),
                                   reactionId(n), n->life.hitPoints, wobble, mscai_actorIsLeftFootForward(p)});
    }
    if (!p) return;
    switch (r.leg) {
    case kWalkIn:
        if (demotest::runTo(p->getPosition(), kStandX, kStandZ)) next(r);
        break;
    case kWaitTrip:
        if (p->anim == 166 || p->anim == 167) next(r);
        break;
    case kLie:
        // He lies a while in his lying animation, then a button goes down.
        if (p->posture == ePosture(6) && (p->anim == 3 || p->anim == 5)) r.lyingFields++;
        if (r.lyingFields >= kLieFields || r.legFrame >= 200) {
            demotest::press(kPadTriangle);
            r.pressField = field;
            next(r);
        }
        break;
    case kRise:
        if (r.legFrame == 2) demotest::letGo();
        if (r.legFrame > 2 && p->posture == ePosture(0) && p->anim != 80 && p->anim != 81) next(r);
        break;
    case kTurn: {
        // A touch of the stick toward it turns him to it.
        if (!n) break;
        const float to = msc_getAngle(p->getPosition(), n->getPosition());
        if (msc_getAngleDiff(p->getFacing(), to) > 0.2f && r.legFrame < 30) {
            demotest::push(to);
        } else {
            demotest::letGo();
            next(r);
        }
        break;
    }
    case kSwing:
        if (r.legFrame == 2) {
            demotest::press(kPadCross);
            r.swingField = field;
        }
        if (r.legFrame == 5) {
            demotest::letGo();
            next(r);
        }
        break;
    case kCombo:
        if (r.legFrame == kComboGap) demotest::press(kPadCross);
        if (r.legFrame == kComboGap + 3) {
            demotest::letGo();
            next(r);
        }
        break;
    case kWatch:
        if (n && n->posture == ePosture(2) && !r.deadField) r.deadField = field;
        if ((r.deadField && field >= r.deadField + kSettle) || r.legFrame > 400) r.leg = kDone;
        break;
    case kDone:
        demotest::letGo();
        r.ringAtEnd = knockb_ringCount();
        if (ObjHandle* h = knockb_ringEntry(0); h && h->obj) r.headKind = h->obj->objId;
        r.headCnt = game.levelManager.challengeCounter(LevelManager::kCounterHeads);
        r.swordBlood = p->inventory.isWeaponBloodStageOn(kWeaponSword, 2);
        if (n) r.enemyCutParts = n->cutOffParts;
        demotest::endLevel();
        break;
    }
}

// The run's first enemy: its attack list offers the sweep alone (the swing's
// preference 0), its blows take 1 point, it blocks nothing; `armour` its armour byte.
fixtures::WadFile sweepingEnemy(u8 armour) {
    fixtures::ChaFile f = fixtures::demoEnemyCha(armour, 50, 1, false);
    f.cases[1] = fixtures::chaAiCase(0, 200, 0, 255, 1, {0, 12, 16, 0, 30});
    return {"game\\RUINS1.cha", fixtures::chaBytes(f)};
}

KnockbRun runWith(u8 armour) {
    gRun = KnockbRun{};
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    extra.push_back(sweepingEnemy(armour));
    demotest::drawNoPictures();  // its checks look at the state
    EXPECT_EQ(demotest::runRuins(hook, {}, extra), 0);
    demotest::letGo();
    return gRun;
}

}  // namespace

TEST(DemoKnockb, ItsSweepTripsThePlayerAndTheComboTakesItsHead) {
    const KnockbRun r = runWith(0);
    ASSERT_FALSE(r.samples.empty()) << "the enemy never came in";
    ASSERT_GE(r.leg, kDone);

    // The sweep comes from his side: it trips him onto his back (166) when
    // his left foot leads, else onto his front (167), under the camera's
    // wobble; he lies (3 or 5) until the button, and gets up with 80 or 81
    // on the next field.
    const Sample* tripped = nullptr;
    const Sample* up = nullptr;
    bool leftFoot = false;
    float wobble = 0.0f;
    for (size_t i = 0; i < r.samples.size(); i++) {
        const Sample& s = r.samples[i];
        if (!tripped && (s.playerAnim == 166 || s.playerAnim == 167)) {
            tripped = &s;
            leftFoot = i > 0 && r.samples[i - 1].playerLeftFoot;
        }
    }
    ASSERT_TRUE(tripped) << "its sweep never tripped him";
    EXPECT_EQ(tripped->playerAnim, leftFoot ? 166u : 167u);
    const u32 lying = tripped->playerAnim == 166 ? 3u : 5u;
    const u32 rising = tripped->playerAnim == 166 ? 80u : 81u;
    ASSERT_GT(r.pressField, tripped->field);
    for (const Sample& s : r.samples) {
        if (!up && s.field > tripped->field && s.playerAnim == rising) up = &s;
        if (s.field >= tripped->field && s.field < tripped->field + 10) wobble = std::fmax(wobble, s.wobble);
    }
    EXPECT_EQ(tripped->playerPosture, 3u);
    EXPECT_GT(wobble, 0.0f);
    bool lay = false;
    std::vector<u32> between;  // his animations from the trip to the button
    for (const Sample& s : r.samples) {
        if (s.field <= tripped->field || s.field >= r.pressField) continue;
        if (between.empty() || between.back() != s.playerAnim) between.push_back(s.playerAnim);
        if (s.playerAnim == lying) {
            lay = true;
            EXPECT_EQ(s.playerPosture, 6u) << s.field;
        }
    }
    EXPECT_TRUE(lay) << ::testing::PrintToString(between);
    ASSERT_TRUE(up) << "he never got up";
    EXPECT_GE(up->field, r.pressField);
    EXPECT_LE(up->field, r.pressField + 2);

    // The combo: a reaction thread of the knockback range, the stagger
    // standing (0), the fall with the head gone (3), then dead (2).
    ASSERT_GT(r.swingField, 0u);
    std::vector<u32> postures;
    bool stagger = false, inRange = true, sawThread = false;
    for (const Sample& s : r.samples) {
        if (s.field < r.swingField) continue;
        if (s.enemyAnim == 100) stagger = true;
        if (s.enemyThread >= 500 && s.enemyThread != 999) {
            sawThread = true;
            inRange &= knockb_isKnockbThreadId(s.enemyThread);
        }
        if (postures.empty() || postures.back() != s.enemyPosture) postures.push_back(s.enemyPosture);
    }
    EXPECT_TRUE(stagger);
    EXPECT_TRUE(sawThread);
    EXPECT_TRUE(inRange);
    // With the head gone the body falls where it stands (145, posture 3)
    // or sinks to its knees first (103, posture 4, then kneeling 7), by
    // even chance, and lies dead (2).
    const bool fell = postures == std::vector<u32>{0, 3, 2};
    const bool knelt = postures == std::vector<u32>{0, 4, 7, 2};
    EXPECT_TRUE(fell || knelt) << ::testing::PrintToString(postures);
    EXPECT_LE(r.samples.back().enemyHitPoints, 0.0f);
    EXPECT_EQ(r.headKind, 55u) << "the head leads the ring";
    EXPECT_GE(r.ringAtEnd, 1u);
    EXPECT_EQ(r.headCnt, 1);
    EXPECT_TRUE(r.swordBlood);
}

// Its armour byte keeps its head on: the same blows kill it, nothing is cut.
TEST(DemoKnockb, AnArmouredEnemyFallsWithItsHeadOn) {
    const KnockbRun r = runWith(20);
    ASSERT_FALSE(r.samples.empty()) << "the enemy never came in";
    ASSERT_GT(r.swingField, 0u);
    ASSERT_GT(r.deadField, 0u) << "the combo did not kill it";
    EXPECT_EQ(r.headCnt, 0);
    EXPECT_EQ(r.enemyCutParts, 0u);
    EXPECT_FALSE(r.swordBlood);
}

}  // namespace VORUNDEL_TEST_FILE
