// The hit reactions on the demo level. The first ruins enemy is let in by
// the start trigger and stood a step ahead of the player; its knockback
// triggers are armed by the hook (its own main thread, which arms them in the
// game, comes with the enemies). A frame hook starts its low sweep: the
// player is tripped (onto his back or front as his feet stand) under the
// camera's wobble and lies until the pad script presses a button, when he
// gets up. Then the pad's
// two presses swing the demo combo: the first blow snaps the enemy's head
// back, the second, at the head again, kills it: the head comes off, flies
// into the ring of loose parts, the level counts it, the sword gets its
// blood, and the body falls and lies dead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "combat/knockb.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "game/flow/demo_level_fixture.h"
#include "host/kernel.h"
#include "host/display.h"
#include "host/options.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace {

// The pad script's fields and the sweep's. The combo is his first, so its
// landed blow freezes the game for the combo's words before the enemy falls.
constexpr u64 kSweep = 82, kGetUp = 122, kSwing = 202, kCombo = kSwing + 20, kEnd = 420;

struct Sample {
    u64 field;
    u32 playerAnim, playerPosture;
    u32 enemyAnim, enemyPosture, enemyThread;
    float enemyHitPoints;
    float wobble;  // how far the camera is thrown off
    bool playerLeftFoot;  // the player's left foot leads
};

struct KnockbRun {
    int frame = 0;
    u64 placedField = 0;
    int sweep = -1;
    std::vector<Sample> samples;
    u32 ringAtEnd = 0;
    u32 headKind = 0;
    u8 headCnt = 0;
    bool swordBlood = false;
} gRun;

Npc* demoEnemy() { return demotest::demoEnemy(); }
Player* player() { return demotest::player(); }

u32 reactionId(Actor* a) {
    for (_Thread& t : a->path.threads)
        if (t.inUse && &t != a->path.mainThread) return t.threadId;
    return 0;
}

// Until the enemy's own main thread and set-up come with the enemies, the
// hook gives it what they will: its hit points from its character data,
// the hit volume on its blade, and the triggers of the blows that land on
// it or that it blocks.
void standInForTheEnemysOwnSetUp(Npc* n) {
    n->life.init(static_cast<float>(n->characterData->info.hitPoints));
    n->addCollisionVolume(116, kVolumeCylinder, 0.2f, 0.5f);
    n->currWeapon = kWeaponSword;
    n->path.addTrigger(kSignalHit, knockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
    n->path.addTrigger(kSignalBlocked, knockb_block_trigger, kTriggerStayArmed);
}

std::string gShots;

// The frame on show as a picture, to look at the run by eye.
void keepPicture(u64 field) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (gShots.empty() || !d || field < kSweep || field % 4) return;
    host::GsPicture pic;
    pic.width = static_cast<u32>(d->settings.width);
    pic.height = static_cast<u32>(d->settings.height);
    for (u32 y = 0; y < pic.height; y++)
        for (u32 x = 0; x < pic.width; x++) {
            const u32 bgr = demotest::shownPixel(static_cast<int>(x), static_cast<int>(y));
            pic.pixels.push_back(bgr | 0xFF000000u);
        }
    std::string error;
    char name[32];
    std::snprintf(name, sizeof name, "/knockb_%04u.png", static_cast<unsigned>(field));
    host::writePng(gShots + name, pic, &error);
}

void hook() {
    KnockbRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    if (r.frame == 3) demotest::letInEnemyGroup1();
    Player* p = player();
    Npc* n = demoEnemy();
    // The director's AI is off: the enemy keeps its place, and the test starts its sweep.
    game.npcMaster.fAiEnabled = 0;
    if (p && n && !r.placedField && n->characterData) {
        r.placedField = field;
        // Face to face across the start camera's view, 1.7 apart: near
        // enough for the sweep to trip him, their bodies not touching.
        const Point4d start = *p->getPosition();
        p->setPosition(start.x - 0.85f, start.y, start.z + 8.0f);
        p->setFacing(1.5707964f);
        n->setPosition(start.x + 0.85f, start.y, start.z + 8.0f);
        n->setFacing(4.712389f);
        n->setAnimation(0, kAnimLoop, 0, 0, 0, 1.0f);
        standInForTheEnemysOwnSetUp(n);
        // Alerted, it leaves its patrol and stands where it is put.
        n->setAlertState(kAlertCombat);
    }
    // The sweep the enemy's animation commands offer at this range, started
    // as the enemy's AI starts a chosen attack.
    if (n && r.sweep < 0 && field >= kSweep) {
        HeaderCase* offer = n->characterData->getHeader(3)->getFirstCase()->next();
        r.sweep = anmcmd_gotoNextHeader(n->handle, offer);
    }
    if (p && n) {
        Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
        const float wobble = cam ? std::fabs(cam->wobbleOffset.x) + std::fabs(cam->wobbleOffset.y) +
                                       std::fabs(cam->wobbleOffset.z)
                                 : 0.0f;
        r.samples.push_back(Sample{field, p->anim, static_cast<u32>(p->posture), n->anim, static_cast<u32>(n->posture),
                                   reactionId(n), n->life.hitPoints, wobble, mscai_actorIsLeftFootForward(p)});
    }
    keepPicture(field);
    if (field >= kEnd) {
        r.ringAtEnd = knockb_ringCount();
        if (ObjHandle* h = knockb_ringEntry(0); h && h->obj) r.headKind = h->obj->objId;
        r.headCnt = game.levelManager.headCnt;
        if (p) r.swordBlood = p->inventory.isWeaponBloodStageOn(kWeaponSword, 2);
        demotest::endLevel();
    }
}

TEST(DemoKnockb, TheSweepTripsThePlayerAndTheComboTakesTheEnemysHead) {
    gRun = KnockbRun{};
    const std::vector<fixtures::PadScriptStep> pad = {{kGetUp, 0, 0, padtest::input(kPadTriangle)},
                                                      {kGetUp + 2, 0, 0, padtest::input(0)},
                                                      {kSwing, 0, 0, padtest::input(kPadCross)},
                                                      {kSwing + 3, 0, 0, padtest::input(0)},
                                                      {kCombo, 0, 0, padtest::input(kPadCross)},
                                                      {kCombo + 3, 0, 0, padtest::input(0)}};
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    // VORUNDEL_KNOCKB_SHOTS=DIR keeps a picture of every fourth field from the sweep on.
    if (const char* dir = std::getenv("VORUNDEL_KNOCKB_SHOTS")) gShots = dir;
    demotest::drawNoPictures();  // its checks look at the state (the shots aside)
    const int rc = demotest::runRuins(hook, pad, extra);
    game.npcMaster.fAiEnabled = 1;
    gShots.clear();
    ASSERT_EQ(rc, 0);
    const KnockbRun& r = gRun;
    ASSERT_GT(r.placedField, 0u);
    ASSERT_LT(r.placedField, kSweep);
    ASSERT_EQ(r.sweep, 1);
    ASSERT_FALSE(r.samples.empty());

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
    ASSERT_TRUE(tripped);
    EXPECT_EQ(tripped->playerAnim, leftFoot ? 166u : 167u);
    const u32 lying = tripped->playerAnim == 166 ? 3u : 5u;
    const u32 rising = tripped->playerAnim == 166 ? 80u : 81u;
    for (const Sample& s : r.samples) {
        if (!up && s.field > tripped->field && s.playerAnim == rising) up = &s;
        if (s.field >= tripped->field && s.field < tripped->field + 10) wobble = std::fmax(wobble, s.wobble);
    }
    EXPECT_EQ(tripped->playerPosture, 3u);
    EXPECT_GT(wobble, 0.0f);
    bool lay = false;
    for (const Sample& s : r.samples)
        if (s.field > tripped->field && s.field < kGetUp && s.playerAnim == lying) {
            lay = true;
            EXPECT_EQ(s.playerPosture, 6u) << s.field;
        }
    EXPECT_TRUE(lay);
    ASSERT_TRUE(up);
    EXPECT_GE(up->field, kGetUp);
    EXPECT_LE(up->field, kGetUp + 2);

    // The combo: a reaction thread of the knockback range, the stagger
    // standing (0), the fall with the head gone (3), then dead (2).
    std::vector<u32> postures;
    bool stagger = false, inRange = true, sawThread = false;
    for (const Sample& s : r.samples) {
        if (s.field < kSwing) continue;
        if (s.enemyAnim == 100) stagger = true;
        if (s.enemyThread && s.enemyThread != 999) {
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

}  // namespace
