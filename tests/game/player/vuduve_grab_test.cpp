// The grab pairs on the demo figure and the first ruins enemy: a grab waits
// for its window and pulls the victim into its reaction at the same frame,
// the counter grab takes hold at once, a defended victim keeps its record,
// a deadly blow is refused while a grab runs; and the kill combos: a wrong
// key ends the combo after the first kill, the right one chains the second
// kill with the weapon in hand, and a third kill only on a second press.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "eng/engUtil.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

alignas(64) sysController gController;

struct Scene {
    Player* p;
    std::vector<Actor*> victims;
};

const fixtures::DemoGrabMove& grabMove(u32 id) {
    for (const fixtures::DemoGrabMove& m : fixtures::kDemoGrabMoves)
        if (m.id == id) return m;
    return fixtures::kDemoGrabMoves[0];
}

// Runs fn with the player as the level start makes him, carrying the demo
// figure, sneaking, and `victims` first ruins enemies in a row 3 ahead.
int withVictims(int victims, const std::function<void(Scene&)>& fn) {
    std::vector<fixtures::WadFile> files = fixtures::demoCharacterWadFiles();
    for (fixtures::WadFile& m : fixtures::demoModelWadFiles()) files.push_back(std::move(m));
    // The weapons' animation sets, which drawing a weapon switches to.
    for (fixtures::WadFile& m : fixtures::demoWeaponAnimSetFiles()) files.push_back(std::move(m));
    // The first ruins enemy's animation-command set, which its first one loads.
    for (fixtures::WadFile& m : fixtures::demoAnimationCommandWadFiles()) files.push_back(std::move(m));
    engtest::mountDisc(filetest::wadOf(files));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        gObjManager = &game.objManager;
        gPadManager = &game.padManager;
        game.objManager.init();
        game.levelManager.level = eLevel(0);  // every enemy may die in a group here
        game.frameTime = 1.0f / 30.0f;
        LevelManager& lm = game.levelManager;
        lm.challengeCounter(LevelManager::kCounterSingleStealth) = 0;
        lm.challengeCounter(LevelManager::kCounterTwoKillCombos) = 0;
        lm.challengeCounter(LevelManager::kCounterWallKills) = 0;
        lm.challengeCounter(LevelManager::kCounterRoofKills) = 0;
        lm.challengeCounter(LevelManager::kCounterThreeKillCombos) = 0;
        game_tune.setData(148, 4.0f);
        game_tune.setData(124, 10.0f);
        gController = sysController{};
        Pad& pad = game.padManager.pads[0];
        pad.controller = &gController;
        pad.padType = kPadTypeAnalog;
        pad.dialogWait = 0;
        pad.disableKeyMask = 0;
        pad.resetKeyRecords();
        game.padManager.padCount = 1;
        // He carries every weapon, as the debug option gives them.
        const s32 allWeapons = game.debug.allWeapons;
        game.debug.allWeapons = 1;
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, kObjIdPlayer);
        game.debug.allWeapons = allWeapons;
        ASSERT_NE(gPlayer1Handle, nullptr);
        Scene s{static_cast<Player*>(gPlayer1Handle->obj), {}};
        s.p->setPosition(0, 0, 0);
        s.p->setFacing(0.0f);
        s.p->moveMode = kMoveStealth;
        s.p->initStealthLocks();
        s.p->killComboStage = kKillComboNone;
        for (int i = 0; i < victims; i++) {
            ObjHandle* h = game.objManager.createObj(kObjNpc, "RUINS1", nullptr, eObjId(9),
                                                     "characters\\ruins1\\simple.nim");
            ASSERT_NE(h, nullptr);
            Actor* a = static_cast<Actor*>(h->obj);
            ASSERT_GT(a->getEngObj3D()->hierCount, 0u);
            // A pair side by side (+x lies to his left); a third apart, beyond the group's reach.
            a->setPosition(i < 2 ? 1.0f - static_cast<float>(i) : -6.0f, 0, 3.0f);
            a->setFacing(0.0f);
            a->life.hitPoints = a->life.maxHitPoints = 10.0f;
            a->setStealthLock(kStealthLockNone);
            s.victims.push_back(a);
        }
        fn(s);
        pad.controller = nullptr;
        gPlayer1Handle = nullptr;
        game.objManager.destroy();
    });
    engtest::mountDisc();
    return rc;
}

// One frame: the models step, then (unless only the models run) the
// player's update and threads; the keys pressed this frame are let go.
void frame(Scene& s, bool modelsOnly = false) {
    for (Actor* v : s.victims)
        if (EngObj3D* m = v->getEngObj3D()) m->updateAnim(game.frameTime);
    if (EngObj3D* m = s.p->getEngObj3D()) m->updateAnim(game.frameTime);
    if (!modelsOnly) {
        s.p->update();
        s.p->path.execute();
    }
    gController.newButtons = 0;
}

// Keys pressed this frame, with the newest key records the combo reads.
void press(u16 keys, u64 newest, u64 before) {
    gController.newButtons = keys;
    Pad& pad = game.padManager.pads[0];
    pad.resetKeyRecords();
    pad.addKeyRecord(before, 3);
    pad.addKeyRecord(newest, 3);
}

_Thread* killThread(Player* p) {
    for (_Thread& t : p->path.threads)
        if (t.inUse && &t != p->path.mainThread) return &t;
    return nullptr;
}

TEST(VuduveGrab, TheFiguresGrabWaitsForItsWindowAndPullsTheVictimIn) {
    EXPECT_EQ(withVictims(1, [](Scene& s) {
                  Player* p = s.p;
                  Actor* v = s.victims[0];
                  frame(s);
                  const fixtures::DemoGrabMove& m = grabMove(362);
                  ASSERT_EQ(m.grabStart, 10);
                  p->target = v->handle;
                  ASSERT_TRUE(mscai_actorPrepareForGrabSequence(p, 362));
                  ASSERT_TRUE(p->getEngObj3D()->isGrabAnim(0));
                  EXPECT_EQ(p->getEngObj3D()->getGrabStartFrame(), 10);
                  EXPECT_EQ(p->getEngObj3D()->getGrabEndFrame(), m.grabEnd);
                  u32 startedAt = 0;
                  for (int i = 0; i < 200 && !(p->status & kStatusGrabbing); i++) {
                      frame(s, true);
                      const u32 f = p->getCurrFrame();
                      if (mscai_actorCheckStartGrabSequence(p, 362, m.victim)) startedAt = f;
                      else EXPECT_LE(f, 6u) << "not started at frame " << f;
                  }
                  EXPECT_EQ(startedAt, 7u) << "four frames before the window, on the first frame past 6";
                  EXPECT_EQ(v->anim, m.victim);
                  EXPECT_EQ(v->getCurrFrame(), startedAt) << "the victim joins at the figure's frame";
                  EXPECT_NE(v->status & kStatusHeld, 0u);
                  EXPECT_FALSE(mscai_actorIsGrabOver(p));
                  EXPECT_FALSE(mscai_actorCheckStartGrabSequence(p, 362, m.victim)) << "already holding";
                  // The victim is held where the figure's grab says: ahead of him.
                  EXPECT_TRUE(mscai_actorGetGrabbedTargetPosAndFacing(v, p));
                  EXPECT_NEAR(v->targetPos.x, 0.0f, 1e-4f);
                  EXPECT_NEAR(v->targetPos.z, m.distance, 1e-4f);
                  // A blow that would leave nothing is refused while the grab runs, and lands after.
                  p->life.hitPoints = 5.0f;
                  EXPECT_TRUE(mscai_actorCheckNoDamage(p, 5.0f));
                  EXPECT_FALSE(mscai_actorCheckNoDamage(p, 4.0f));
                  for (int i = 0; i < 400 && !mscai_actorIsGrabOver(p); i++) frame(s, true);
                  EXPECT_GE(p->getCurrFrame(), static_cast<u32>(m.grabEnd));
                  EXPECT_FALSE(mscai_actorCheckNoDamage(p, 5.0f));
                  EXPECT_TRUE(mscai_actorEndGrab(p));
                  EXPECT_EQ(v->status & kStatusHeld, 0u);
              }),
              0);
}

TEST(VuduveGrab, TheCounterGrabTakesHoldAtOnce) {
    EXPECT_EQ(withVictims(1, [](Scene& s) {
                  Player* p = s.p;
                  Actor* v = s.victims[0];
                  frame(s);
                  p->target = v->handle;
                  ASSERT_TRUE(mscai_actorPrepareForGrabSequence(p, 377));
                  EXPECT_EQ(p->getCurrFrame(), 0u);
                  EXPECT_TRUE(mscai_actorCheckStartGrabSequence(p, 377, 417));
                  EXPECT_EQ(v->anim, 417u);
                  EXPECT_TRUE(mscai_actorIsCountering(p));
              }),
              0);
}

// A victim that defended keeps its placement record as it was; one that did
// not is marked and lies by its fall.
TEST(VuduveGrab, ADefendedVictimKeepsItsRecord) {
    for (bool defended : {false, true}) {
        EXPECT_EQ(withVictims(1, [&](Scene& s) {
                      Player* p = s.p;
                      Actor* v = s.victims[0];
                      frame(s);
                      alignas(4) u8 record[252] = {};
                      envLevelObjectBase* r = reinterpret_cast<envLevelObjectBase*>(record);
                      lob_write<u32>(r, kLobOffKind, 9);
                      v->lobBase = r;
                      if (defended) v->flags3 |= 0x2000u;
                      p->target = v->handle;
                      ASSERT_TRUE(mscai_actorInitGrab(p, 362, 417));
                      EXPECT_EQ(lob_flags(r) & 2, defended ? 0 : 2) << defended;
                      EXPECT_EQ(lob_word(r, kLobDeathState), defended ? 0u : 2u) << defended;
                      v->lobBase = nullptr;
                  }),
                  0);
    }
}

// The victims locked as a group: the left one is taken first, the right one
// opens with key 32 then 128.
struct ComboRun {
    bool pressed = false;      // the second victim's keys came in the first kill's window
    bool wrongKey = false;     // a lone wrong key came instead
    int thirdPressFrame = -1;  // with three: the third's key, once, on this frame of the sword kill (-1 never)
    std::vector<u32> figure;   // the figure's animations, in order
    u32 secondVictimAnim = 0, thirdVictimAnim = 0;
};

ComboRun runCombo(Scene& s, bool sword, bool taiaha, const ComboRun& in) {
    Player* p = s.p;
    ComboRun out = in;
    EXPECT_TRUE(p->inventory.hasWeapon(kWeaponSword) && p->inventory.hasWeapon(kWeaponTaiaha));
    if (!sword) p->inventory.weaponHiers[kWeaponSword] = nullptr;
    if (!taiaha) p->inventory.weaponHiers[kWeaponTaiaha] = nullptr;
    EXPECT_TRUE(p->checkGroupStealthLock(s.victims[0]->handle));
    EXPECT_EQ(p->stealthLockCnt, 2);
    if (s.victims.size() == 3) {
        // The third, as a roof jump leaves three marked: slot 2, key 16.
        Actor* third = s.victims[2];
        p->stealthLocks[2] = third->handle;
        p->stealthLockCnt = 3;
        third->setStealthLock(kStealthLock2);
        third->keyCount = 1;
        third->stealthKeys[0] = 16;
    }
    p->killComboStage = kKillComboStage0;
    p->target = p->stealthLocks[0];
    p->path.spawnThread(vuduveThread_StartKillCombo, 0, 0);
    bool thirdSent = false;
    for (int i = 0; i < 3000 && killThread(p); i++) {
        if (out.figure.empty() || out.figure.back() != p->anim) out.figure.push_back(p->anim);
        if (p->anim == 362 && p->getCurrFrame() == 20) {
            if (in.pressed) press(32 | 128, 128, 32);
            if (in.wrongKey) press(128, 128, 64);
        }
        if (p->anim == 364 && !thirdSent && in.thirdPressFrame >= 0 &&
            p->getCurrFrame() >= static_cast<u32>(in.thirdPressFrame)) {
            press(16, 16, 0);
            thirdSent = true;
        }
        frame(s);
        if (s.victims[1]->anim >= 400 || s.victims[1]->anim == 163) out.secondVictimAnim = s.victims[1]->anim;
        if (s.victims.size() == 3 && s.victims[2]->anim >= 400) out.thirdVictimAnim = s.victims[2]->anim;
    }
    EXPECT_EQ(killThread(p), nullptr) << "the combo ends";
    EXPECT_EQ(p->stealthLockCnt, 0);
    EXPECT_EQ(p->killComboStage, kKillComboNone);
    for (Actor* v : s.victims) EXPECT_EQ(v->stealthLock, kStealthLockNone);
    EXPECT_EQ(p->status & kStatusGrabbing, 0u);
    return out;
}

TEST(VuduveGrab, AWrongKeyEndsTheComboAfterTheFirstKill) {
    EXPECT_EQ(withVictims(2, [](Scene& s) {
                  frame(s);
                  ComboRun in;
                  in.wrongKey = true;
                  const ComboRun r = runCombo(s, true, true, in);
                  EXPECT_EQ(r.figure.back(), 362u);
                  for (u32 a : r.figure) EXPECT_TRUE(a != 364 && a != 363) << a;
                  EXPECT_EQ(s.victims[0]->anim, 417u) << "the first still dies";
                  EXPECT_EQ(r.secondVictimAnim, 0u) << "the second is never grabbed";
                  EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterTwoKillCombos), 0);
              }),
              0);
}

TEST(VuduveGrab, TheRightKeyChainsTheSecondKillWithTheWeaponInHand) {
    struct Case {
        bool sword, taiaha, pressed;
        u32 second, victimAnim;  // the figure's second kill and its victim's reaction (0 none)
        u8 twoKills;
    } cases[] = {
        {true, true, true, 363, 418, 1},    // both weapons, variant 0: the taiaha
        {false, true, true, 363, 418, 1},   // the taiaha alone
        {true, false, true, 364, 419, 1},   // the sword alone
        {true, true, false, 0, 0, 0},       // no key: the first kill only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withVictims(2, [&](Scene& s) {
                      frame(s);
                      ComboRun in;
                      in.pressed = c.pressed;
                      const ComboRun r = runCombo(s, c.sword, c.taiaha, in);
                      ASSERT_FALSE(r.figure.empty());
                      const bool second = std::find(r.figure.begin(), r.figure.end(), c.second) != r.figure.end();
                      EXPECT_EQ(second, c.second != 0) << c.sword << c.taiaha << c.pressed;
                      EXPECT_EQ(r.secondVictimAnim, c.victimAnim) << c.sword << c.taiaha << c.pressed;
                      EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterTwoKillCombos), c.twoKills) << c.sword << c.taiaha;
                  }),
                  0);
    }
}

TEST(VuduveGrab, AThirdKillFollowsTheSwordOnlyOnASecondPress) {
    // One press at any frame of the sword kill chains the third; none does not.
    for (int pressAt : {1, 20, 60, 110, -1}) {
        const bool again = pressAt >= 0;
        SCOPED_TRACE(pressAt);
        EXPECT_EQ(withVictims(3, [&](Scene& s) {
                      frame(s);
                      ComboRun in;
                      in.pressed = true;
                      in.thirdPressFrame = pressAt;
                      const ComboRun r = runCombo(s, true, true, in);
                      const auto has = [&](u32 a) { return std::find(r.figure.begin(), r.figure.end(), a) != r.figure.end(); };
                      EXPECT_TRUE(has(364)) << "with two left the sword takes the second";
                      EXPECT_EQ(has(363), again) << again;
                      EXPECT_EQ(r.thirdVictimAnim, again ? 418u : 0u) << again;
                      EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterThreeKillCombos), again ? 1 : 0) << again;
                      EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterTwoKillCombos), 0) << "the third slot was held";
                  }),
                  0);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
