// The aim beam's sweep sounds and reach, and the player's lock groups.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/demo_streams.h"
#include "flow/game.h"
#include "obj/obj3d.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/playerlock.h"
#include "char/engObj3D.h"
#include "flow/gametune.h"
#include <memory>
#include "snddrv/snddrv.h"
#include "sound/sound.h"
#include "game/obj/obj_pools_fixture.h"
#include "tSystem/sysControl.h"
#include "game/player/standalone_figure.h"
#include "game/combat/knockb_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

int onSoundDisc(const std::function<void()>& fn) {
    std::vector<std::pair<std::string, std::vector<u8>>> streams;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) streams.push_back({f.path, f.bytes});
    filetest::mountDisc(filetest::scratch("engine"), filetest::wadOf(fixtures::demoSoundWadFiles(true)), streams);
    engtest::discMounted() = true;
    return engtest::run([&] {
        engtest::createFromDemoWad();
        fn();
    });
}

TEST(LockBeamSound, ZoneVolumesAroundThePlayer) {
    PlayerLockBeamSound s{};
    s.init();
    struct Case {
        float rel;
        int v0, v1, v2;
    } cases[] = {
        {kPi, 0, 0, 1024},                 // straight behind: only the back zone, full
        {1.1780972f, 1024, 0, 597},        // the right front zone's centre, the back zone's edge
        {5.1050882f, 0, 1024, 597},        // the left front zone's centre
        {0.0f, 716, 716, 0},               // ahead: both front zones, 0.4 of the way in
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(PlayerLockBeamSound::zoneVolume(s.zones[0], c.rel), c.v0, 1) << c.rel;
        EXPECT_NEAR(PlayerLockBeamSound::zoneVolume(s.zones[1], c.rel), c.v1, 1) << c.rel;
        EXPECT_NEAR(PlayerLockBeamSound::zoneVolume(s.zones[2], c.rel), c.v2, 1) << c.rel;
    }
    // A quarter turn right: inside the right front zone and the back zone.
    EXPECT_GT(PlayerLockBeamSound::zoneVolume(s.zones[0], kPi / 2.0f), 512);
    EXPECT_GT(PlayerLockBeamSound::zoneVolume(s.zones[2], kPi / 2.0f), 512);
    EXPECT_EQ(PlayerLockBeamSound::zoneVolume(s.zones[1], kPi / 2.0f), 0);
}

TEST(LockBeamSound, StickBehindPlaysOnlyTheBackSweepAndACentredStickStopsAll) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager::startup();
                  SoundManager& sm = game.soundManager;
                  gSoundManager = &sm;
                  sm.init();
                  sm.load(0, 13);
                  PlayerLockBeamSound s{};
                  for (auto& z : s.zones) z.handle = -3;
                  s.init();
                  Obj3D owner{};
                  s.owner = &owner;  // no model: facing 0
                  s.update(true, kPi);
                  EXPECT_EQ(s.zones[0].handle, -3);
                  EXPECT_EQ(s.zones[1].handle, -3);
                  ASSERT_GE(s.zones[2].handle, 0);
                  EXPECT_EQ(sm.getSoundID(s.zones[2].handle), 140);
                  s.update(true, kPi);  // still behind: the same voice held
                  EXPECT_GE(s.zones[2].handle, 0);
                  s.update(false, 99999.0f);
                  for (const auto& z : s.zones) EXPECT_EQ(z.handle, -3);
                  EXPECT_EQ(s.lastActive, 0u);
                  EXPECT_EQ(s.lastAngle, 0.0f);
                  sm.destroy();
                  gSoundManager = nullptr;
              }),
              0);
}

TEST(LockBeam, ReachEasesTowardTheStick) {
    struct Case {
        float curr, full, speed, dead, out;
    } cases[] = {
        {0.0f, 20.0f, 1.0f, 0.2f, 5.0f},    // a quarter of the way each frame
        {10.0f, 20.0f, 0.6f, 0.2f, 10.0f},  // half pushed: holds at half reach
        {8.0f, 20.0f, 0.9f, 1.0f, 6.0f},    // a dead zone of the whole stick reaches nothing
        {8.0f, 20.0f, 0.9f, 1.5f, 6.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PlayerLockBeam::easeLength(c.curr, c.full, c.speed, c.dead), c.out, 1e-4f) << c.speed << "/" << c.dead;
}

}  // namespace

namespace {

using playertest::Figure;

// The player at the origin facing +z with the weapon in hand, as the game's
// player; the enemies to lock.
struct LockScene {
    std::unique_ptr<Figure> hero;
    std::vector<std::unique_ptr<Figure>> enemies;
    ObjHandle* savedPlayer = gPlayer1Handle;
    SoundManager* savedSound = gSoundManager;

    explicit LockScene(eWeapon w) {
        gSoundManager = nullptr;
        hero = Figure::make<Player>(kObjPlayer, 6, Point4d(0, 0, 0, 1));
        player()->currWeapon = w;
        player()->killComboStage = kKillComboNone;
        for (auto& z : player()->lockBeam.sound.zones) z.handle = -3;
        player()->lockBeam.init(w);
        player()->lockBeam.length = player()->lockBeam.currLength = 10.0f;  // the tuning's reach
        player()->lockBeam.fanAngle = 40.0f * kPi / 180.0f;
        player()->initLocks();
        gPlayer1Handle = &hero->h;
        game.frameCounter = 1;
    }
    ~LockScene() {
        gPlayer1Handle = savedPlayer;
        gSoundManager = savedSound;
    }
    Player* player() const { return static_cast<Player*>(hero->o); }
    ObjHandle* enemy(float x, float y, float z) {
        enemies.push_back(Figure::make<Npc>(kObjNpc, 9, Point4d(x, y, z, 1)));
        return &enemies.back()->h;
    }
    bool take(ObjHandle* h) {
        const eLock g = player()->resolveLock(h);
        return g != kLockNone && player()->addLock(h, g);
    }
};

TEST(LockGroups, SwordFillsThreeGroupsAndRefusesAFourth) {
    LockScene s(kWeaponSword);
    ObjHandle* e[4] = {s.enemy(0, 0, 3), s.enemy(2, 0, 3), s.enemy(-2, 0, 3), s.enemy(0, 0, 5)};
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(s.player()->canAddLock());
        EXPECT_EQ(s.player()->resolveLock(e[i]), static_cast<eLock>(i));
        EXPECT_TRUE(s.take(e[i]));
        EXPECT_EQ(static_cast<Obj3D*>(e[i]->obj)->lock, static_cast<eLock>(i));
    }
    EXPECT_EQ(s.player()->lock, kLock0);  // the first add made its group current
    EXPECT_FALSE(s.player()->canAddLock());
    EXPECT_EQ(s.player()->resolveLock(e[3]), kLockNone);
    // A full group still tints but takes no fifth member.
    PlayerLock& g = s.player()->locks[0];
    for (int i = 0; i < 3; i++) s.player()->addLock(s.enemy(1.0f * i, 0, 4), kLock0);
    EXPECT_EQ(g.count, 4);
    ObjHandle* fifth = s.enemy(0, 0, 6);
    EXPECT_FALSE(s.player()->addLock(fifth, kLock0));
    EXPECT_EQ(g.count, 4);
    EXPECT_EQ(static_cast<Obj3D*>(fifth->obj)->lock, kLockNone);
    EXPECT_FALSE(s.player()->addLock(fifth, kLock3));
}

TEST(LockGroups, AxeJoinsByHeadingAndStartsANewGroupFarOff) {
    LockScene s(kWeaponAxe);
    ObjHandle* first = s.enemy(0, 0, 5);
    ObjHandle* near = s.enemy(0.6f, 0, 5);   // a few degrees off the first
    ObjHandle* far = s.enemy(5, 0, 0);       // a quarter turn away
    EXPECT_TRUE(s.take(first));
    EXPECT_EQ(s.player()->resolveLock(near), kLock0);
    EXPECT_TRUE(s.take(near));
    EXPECT_EQ(s.player()->resolveLock(far), kLock1);
    EXPECT_TRUE(s.take(far));
    EXPECT_EQ(s.player()->locks[0].count, 2);
    EXPECT_EQ(s.player()->locks[1].count, 1);
}

TEST(LockGroups, ANewcomerJoinsByHeadingWithinTheBeamsFullReach) {
    struct Case {
        const char* what;
        float x, z;  // the newcomer; the first stands 5 ahead
        eLock group;
    } cases[] = {
        {"beside the first", 0.6f, 5.0f, kLock0},
        {"beside the first, at the beam's end", 0.9f, 9.0f, kLock0},
        {"past the beam's end", 0.6f, 11.0f, kLock1},
    };
    for (const Case& c : cases) {
        LockScene s(kWeaponAxe);
        // The beam has only just gone out: its reach is still growing.
        s.player()->lockBeam.length = 10.0f;
        s.player()->lockBeam.currLength = 0.0f;
        ObjHandle* first = s.enemy(0, 0, 5);
        ASSERT_TRUE(s.take(first));
        EXPECT_EQ(s.player()->resolveLock(s.enemy(c.x, 0, c.z)), c.group) << c.what;
    }
}

TEST(LockGroups, CentreChosenAgainBeyondSixUnitsOnCheckFrames) {
    LockScene s(kWeaponTaiaha);
    ObjHandle* a = s.enemy(0, 0, 3);
    ObjHandle* b = s.enemy(0.3f, 0, 5);
    s.player()->addLock(a, kLock0);
    s.player()->addLock(b, kLock0);
    PlayerLock& g = s.player()->locks[0];
    EXPECT_EQ(g.centerObj, a);
    s.enemies[0]->moveTo(Point4d(0, 0, 7, 1));
    game.frameCounter = 9;  // not a check frame: kept
    g.update();
    EXPECT_EQ(g.centerObj, a);
    EXPECT_FLOAT_EQ(g.centerPoint.z, 7.0f);
    game.frameCounter = 16;
    g.update();
    EXPECT_EQ(g.centerObj, b);
    EXPECT_FLOAT_EQ(g.centerPoint.z, 5.0f);
}

TEST(LockGroups, HighEnemiesDroppedUnlessOnStairs) {
    LockScene s(kWeaponSword);
    game_tune.setData(121, 30.0f);
    game_tune.setData(122, 30.0f);
    ObjHandle* up = s.enemy(0, 11, 3);
    ObjHandle* level = s.enemy(0, 0, 3);
    s.player()->addLock(up, kLock0);
    s.player()->addLock(level, kLock1);
    EXPECT_TRUE(vuduve_checkRemoveLock(s.player(), up));
    EXPECT_FALSE(vuduve_checkRemoveLock(s.player(), level));
    s.player()->flags2 |= kPlayerFlags2OnStairs;
    EXPECT_FALSE(vuduve_checkRemoveLock(s.player(), up));
    s.player()->flags2 &= ~kPlayerFlags2OnStairs;
    // Out of the break cylinder: dropped; a living enemy inside stays.
    s.enemies[1]->moveTo(Point4d(0, 0, 40, 1));
    EXPECT_TRUE(vuduve_checkRemoveLock(s.player(), level));
    // Unlocked objects and the player himself are never considered.
    EXPECT_FALSE(vuduve_checkRemoveLock(s.player(), s.enemy(0, 20, 3)));
    EXPECT_FALSE(vuduve_checkRemoveLock(s.player(), &s.hero->h));
}

TEST(LockGroups, DeadGroupMovesTheLockOnTheNextCheckFrame) {
    LockScene s(kWeaponSword);
    ObjHandle* a = s.enemy(0, 0, 3);
    ObjHandle* b = s.enemy(2, 0, 3);
    s.player()->addLock(a, kLock0);
    s.player()->addLock(b, kLock1);
    EXPECT_EQ(s.player()->lock, kLock0);
    static_cast<Obj3D*>(a->obj)->life.hitPoints = 0.0f;
    game.frameTime = 1.0f / 60.0f;
    game.frameCounter = 3;
    s.player()->updateLocks();
    EXPECT_EQ(s.player()->lock, kLock0);
    game.frameCounter = 8;
    s.player()->updateLocks();
    EXPECT_EQ(s.player()->lock, kLock1);
    EXPECT_NEAR(s.player()->lockChangeTimer, 0.5f - 1.0f / 60.0f, 1e-5f);
    // Emptying the current group clears the lock; the lowest non-empty group
    // becomes current on the next update.
    s.player()->removeLock(b);
    EXPECT_EQ(s.player()->lock, kLockNone);
    s.player()->updateLocks();
    EXPECT_EQ(s.player()->lock, kLock0);
    s.player()->removeLocks();
    EXPECT_EQ(s.player()->lock, kLockNone);
    EXPECT_EQ(s.player()->locks[0].count, 0);
    EXPECT_EQ(static_cast<Obj3D*>(a->obj)->lock, kLockNone);
}

}  // namespace

// ---- the beam driven by the right stick -----------------------------------------------

namespace {

// Pad 0 on a controller of our own whose right stick the test pushes.
struct RightStick {
    alignas(64) sysController controller{};
    PadManager* saved = gPadManager;
    RightStick() {
        Pad& pad = *game.padManager.getPad(0);
        pad.controller = &controller;
        pad.rStickEnabled = pad.lStickEnabled = 1;
        pad.dialogWait = 0;
        pad.stickDeadZone = 0.2f;
        gPadManager = &game.padManager;
    }
    ~RightStick() {
        game.padManager.getPad(0)->controller = nullptr;
        gPadManager = saved;
    }
    void up(float amount) { controller.rightStick = {0.0f, 0.0f, amount, 0.0f}; }
    void centre() { controller.rightStick = {}; }
    // The left stick, by its four deflections (left, right, up, down fields).
    void left(sysStick d) { controller.leftStick = d; }
};

// A pooled enemy the beam may take, standing `z` ahead on a step half a unit
// up (the bare figure has no height of its own, so its feet are its top).
ObjHandle* beamTarget(float z) {
    ObjHandle* h = game.objManager.createObj(kObjNpc, "FOE", nullptr, 9);
    if (!h) return nullptr;
    Npc* n = static_cast<Npc*>(h->obj);
    n->setPosition(0.0f, 0.5f, z);
    n->life.hitPoints = n->life.maxHitPoints = 10.0f;
    n->lock = n->tgtLock = kLockNone;
    return h;
}

}  // namespace

TEST(LockBeam, TheStickSendsItOutAndAnEnemyUnderItIsTakenOnce) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        ObjManager* savedObjs = gObjManager;
        gObjManager = &game.objManager;
        game.frameTime = 0.02f;
        {
            LockScene s(kWeaponSword);
            RightStick stick;
            ObjHandle* foe = beamTarget(3.0f);
            ASSERT_NE(foe, nullptr);
            Obj3D* o = static_cast<Obj3D*>(foe->obj);
            PlayerLockBeam& beam = s.player()->lockBeam;
            beam.length = 10.0f;  // the sword's tuned reach and the beam's height
            beam.height = 2.0f;
            beam.currLength = 0.0f;
            stick.up(1.0f);
            for (int f = 0; f < 12; f++) beam.update();
            EXPECT_EQ(beam.active, 1u);
            EXPECT_NEAR(beam.direction, 0.0f, 1e-5f);
            EXPECT_GT(beam.currLength, 3.0f);
            EXPECT_EQ(o->lock, kLock0) << "taken into the first group";
            EXPECT_GT(o->beamTime, 0.0f);
            // Let go while the beam still rests on it: not taken again.
            s.player()->removeLock(foe);
            ASSERT_EQ(o->lock, kLockNone);
            beam.update();
            EXPECT_EQ(o->lock, kLockNone);
            // Off the enemy: its dwell time is forgotten, and it is taken when the
            // beam comes back.
            o->setPosition(3.0f, 0.5f, 0.0f);
            beam.update();
            EXPECT_EQ(o->beamTime, 0.0f);
            o->setPosition(0.0f, 0.5f, 3.0f);
            beam.update();
            EXPECT_EQ(o->lock, kLock0);
            // A centred stick puts it away and silences the sweeps.
            stick.centre();
            beam.update();
            EXPECT_EQ(beam.active, 0u);
            for (const auto& z : beam.sound.zones) EXPECT_EQ(z.handle, -3);
        }
        game.objManager.destroy();
        gObjManager = savedObjs;
    }), 0);
}

TEST(LockBeam, NotOutInStealthWhileAStealthLockIsHeld) {
    struct Case {
        u32 mode;
        u8 stealthLocks;
        bool out;
    } cases[] = {
        {kMoveStealth, 1, false},
        {kMoveStealth, 0, true},
        {kMoveNormal, 1, true},
    };
    for (const Case& c : cases) {
        LockScene s(kWeaponSword);
        RightStick stick;
        s.player()->moveMode = static_cast<eMoveMode>(c.mode);
        s.player()->stealthLockCnt = c.stealthLocks;
        stick.up(1.0f);
        s.player()->lockBeam.update();
        EXPECT_EQ(s.player()->lockBeam.active != 0, c.out) << c.mode << " " << int{c.stealthLocks};
    }
}

// The debug flight: the left stick moves the player along its direction at
// 16 units a second and turns him to it, the right stick moves him up or
// down, and the beam stays away.
TEST(DebugFlight, TheSticksMoveAndTurnThePlayer) {
    LockScene s(kWeaponSword);
    RightStick sticks;
    game.frameTime = 0.02f;
    Player* p = s.player();
    ASSERT_TRUE(vuduve_startFlyingMode());
    ASSERT_TRUE(vuduve_isFlying());
    struct Case {
        sysStick left;
        float rightUp;
        float vx, vy, vz, facing;
    } cases[] = {
        {{0.0f, 0.0f, 1.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.32f, 0.0f},        // ahead
        {{0.5f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.16f, 0.0f, 0.0f, kPi / 2},     // half pushed a quarter round
        {{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0.0f, -0.32f, 0.0f, kPi / 2},    // only the right stick: facing kept
    };
    for (const Case& c : cases) {
        sticks.left(c.left);
        sticks.up(c.rightUp);
        ASSERT_TRUE(p->calcVelocity());
        EXPECT_NEAR(s.hero->model.velocity.x, c.vx, 1e-5f);
        EXPECT_NEAR(s.hero->model.velocity.y, c.vy, 1e-5f);
        EXPECT_NEAR(s.hero->model.velocity.z, c.vz, 1e-5f);
        EXPECT_NEAR(p->getFacing(), c.facing, 1e-5f);
    }
    sticks.up(1.0f);
    p->lockBeam.update();
    EXPECT_EQ(p->lockBeam.active, 0u);
}

namespace {

// A reset starts the groups and the stealth slots empty and lets go of the
// enemies they held.
TEST(LockGroups, AResetLetsGoOfTheLockedAndTheStealthLocked) {
    struct Seen {
        eLock lockBefore, lockAfter;
        eStealthLock stealthBefore, stealthAfter;
        u32 groupCount, slotCount;
    } seen{};
    ASSERT_EQ(knockbtest::withFighters([&](knockbtest::World& w) {
                  Npc* other = knockbtest::enemy();
                  ASSERT_NE(other, nullptr);
                  const eLock g = w.p->resolveLock(w.n->handle);
                  ASSERT_TRUE(w.p->addLock(w.n->handle, g));
                  ASSERT_TRUE(w.p->checkSingleStealthLock(other->handle));
                  seen.lockBefore = w.n->lock;
                  seen.stealthBefore = other->stealthLock;
                  w.p->reset();
                  seen.lockAfter = w.n->lock;
                  seen.stealthAfter = other->stealthLock;
                  seen.groupCount = w.p->locks[0].count + w.p->locks[1].count + w.p->locks[2].count;
                  seen.slotCount = w.p->stealthLockCnt;
              }),
              0);
    EXPECT_NE(seen.lockBefore, kLockNone);
    EXPECT_NE(seen.stealthBefore, eStealthLock(5));
    EXPECT_EQ(seen.lockAfter, kLockNone);
    EXPECT_EQ(seen.stealthAfter, eStealthLock(5));
    EXPECT_EQ(seen.groupCount, 0u);
    EXPECT_EQ(seen.slotCount, 0u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
