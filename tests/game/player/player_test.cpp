// The player object made as the level start makes it: its reset on a
// continued level, in the strong mode and normally; what a dead player still
// updates; automatic stealth; the bow without arrows; the main thread's
// triggers and its first move.
#include "player/player.h"

#include <gtest/gtest.h>

#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/vuduve.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Lets a test write the game-wide player values freely: the constructor copies what it finds, the
// destructor puts it back. The loops build one inside their body, so every case starts from the
// same globals. Of what it sets itself, the frame counter is not restored.
struct PlayerWorld {
    s32 level;
    u32 secret0;
    float hp, maxHp;
    u32 arrows, scrolls;

    // The member keeps the level found on entry, while the parameter becomes the current one. The
    // level has to be in place before make(), because the values a new player gets depend on it.
    PlayerWorld(s32 l) : level(game.levelManager.level), secret0(Game::fPlayer1SecretCodeActiveFlags0) {
        hp = Game::fPlayer1HitPoint;
        maxHp = Game::fPlayer1MaxHitPoint;
        arrows = Game::fPlayer1ArrowCnt;
        scrolls = Game::fPlayer1SaveScrollCnt;
        objtest::freshPools();
        game.levelManager.level = static_cast<eLevel>(l);
        game.frameCounter = 0;
    }
    // The global handle is cleared as well, so that nothing run later reaches this world's player
    // through it.
    ~PlayerWorld() {
        game.levelManager.level = static_cast<eLevel>(level);
        Game::fPlayer1SecretCodeActiveFlags0 = secret0;
        Game::fPlayer1HitPoint = hp;
        Game::fPlayer1MaxHitPoint = maxHp;
        Game::fPlayer1ArrowCnt = arrows;
        Game::fPlayer1SaveScrollCnt = scrolls;
        gPlayer1Handle = nullptr;
    }
    // Secret flags, hit points, arrows and scrolls count only if they are set before this call, as
    // the reset reads them while the object is made. It gives null when no object could be
    // created, which the tests assert against before going on.
    Player* make() {
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
        return gPlayer1Handle ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
    }
};

TEST(PlayerObject, ResetOnAContinuedLevelInStrongModeAndNormally) {
    struct Case {
        const char* what;
        s32 level;
        u32 secret;
        float hp, max;
        u32 arrows, scrolls;
    };
    // All rows start from the same carried values: 35 of 80 hit points, 7 arrows, 12 scrolls.
    // Level 13 ignores them and gives 50 of 50, or 100 of 100 with bit 0x4000, plus 20 arrows and
    // no scrolls. Level 15 keeps 35, 80 and 7 even with the bit set, but the 12 scrolls come out
    // as 8.
    const Case cases[] = {
        {"normal", 13, 0, 50.0f, 50.0f, 20, 0},
        {"strong", 13, 0x4000, 100.0f, 100.0f, 20, 0},
        {"continued", 15, 0x4000, 35.0f, 80.0f, 7, 8},
    };
    for (const Case& c : cases) {
        PlayerWorld w(c.level);
        Game::fPlayer1SecretCodeActiveFlags0 = c.secret;
        Game::fPlayer1HitPoint = 35.0f;
        Game::fPlayer1MaxHitPoint = 80.0f;
        Game::fPlayer1ArrowCnt = 7;
        Game::fPlayer1SaveScrollCnt = 12;
        Player* p = w.make();
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_FLOAT_EQ(p->life.hitPoints, c.hp) << c.what;
        EXPECT_FLOAT_EQ(p->life.maxHitPoints, c.max) << c.what;
        EXPECT_EQ(p->inventory.getArrowCnt(), c.arrows) << c.what;
        EXPECT_EQ(p->saveScrollCnt, c.scrolls) << c.what;
        // The level-start copies must match the values after the reset, not the carried ones: 0 or
        // 8 scrolls here, never 12.
        EXPECT_FLOAT_EQ(p->levelStartHitPoint, c.hp) << c.what;
        EXPECT_EQ(p->levelStartSaveScrollCnt, c.scrolls) << c.what;
        EXPECT_FLOAT_EQ(p->timeSinceRun, 10.0f) << c.what;
        EXPECT_EQ(p->killComboStage, kKillComboNone) << c.what;
        EXPECT_EQ(p->stealthFlashSlot, 255) << c.what;
        EXPECT_EQ(p->lastAnim, 99999u) << c.what;
        EXPECT_EQ(p->bowView, 0) << c.what;
        // His blob shadow is on, at alpha 32.
        ASSERT_NE(p->getEngObj3D(), nullptr);
        EXPECT_EQ(p->getEngObj3D()->shadow.flags & objShadow::kFlagDraw, objShadow::kFlagDraw) << c.what;
        EXPECT_EQ(p->getEngObj3D()->shadow.colour.a, 32) << c.what;
        EXPECT_EQ(p->getEngObj3D()->shadow.colour.r, 128) << c.what;
    }
}

TEST(PlayerObject, ContinueRestoresTheSnapshot) {
    PlayerWorld w(13);
    // A flag left set could start the player at 100 of 100, and the 50s expected below would not
    // hold.
    Game::fPlayer1SecretCodeActiveFlags0 = 0;
    Player* p = w.make();
    ASSERT_NE(p, nullptr);
    // Each value checked at the end is first moved off its starting one, so 50 of 50, 20 arrows
    // and 0 scrolls can only come from the continue.
    vuduve_addMaxHitPoint(p, 30.0f);
    p->life.hitPoints = 0.0f;
    p->inventory.setArrowCnt(0);
    p->setSaveScrollCnt(5);
    vuduve_continueGame(p);
    EXPECT_FLOAT_EQ(p->life.hitPoints, 50.0f);
    EXPECT_FLOAT_EQ(p->life.maxHitPoints, 50.0f);
    EXPECT_EQ(p->inventory.getArrowCnt(), 20u);
    EXPECT_EQ(p->saveScrollCnt, 0u);
}

TEST(PlayerObject, ADeadPlayerStopsAfterTheHealthBar) {
    for (bool dead : {false, true}) {
        PlayerWorld w(13);
        Player* p = w.make();
        ASSERT_NE(p, nullptr);
        // No lock (an empty group's lock is dropped in the update): key 64.
        p->attackKey = 0;
        p->life.displayFrames = 0;
        // Has to follow make(), which fills in the hit points itself.
        if (dead) p->life.hitPoints = 0.0f;
        p->update();
        EXPECT_EQ(p->attackKey, dead ? 0u : 64u) << dead;
        EXPECT_EQ(p->lastAnim, dead ? 99999u : p->lastAnim) << dead;
    }
}

TEST(PlayerObject, AutomaticStealthEveryFourthFrameAndUnarmed) {
    struct Case {
        u32 frame, weapon, mode;
    };
    // The second and third rows each change one condition of the first: frame 5 is no multiple of
    // four, and the sword means he is armed. Either one is enough to keep the normal move mode.
    const Case cases[] = {{4, kWeaponNone, kMoveStealth}, {5, kWeaponNone, kMoveNormal}, {4, kWeaponSword, kMoveNormal}};
    for (const Case& c : cases) {
        PlayerWorld w(13);
        Player* p = w.make();
        ASSERT_NE(p, nullptr);
        p->currWeapon = static_cast<eWeapon>(c.weapon);
        // Set after the world is built, since its constructor zeroes the counter.
        game.frameCounter = c.frame;
        p->update();
        EXPECT_EQ(p->moveMode, c.mode) << c.frame << " " << c.weapon;
    }
}

TEST(PlayerObject, TheBowWithoutArrowsAsksForNoWeaponUnlessScripted) {
    for (bool scripted : {false, true}) {
        PlayerWorld w(13);
        Player* p = w.make();
        ASSERT_NE(p, nullptr);
        p->currWeapon = kWeaponBow;
        p->inventory.setArrowCnt(0);
        // Starts as the sword so that a change to no weapon shows; the signals are cleared below
        // for the same reason. A scripted player must keep the request and raise no signal.
        p->requestedWeapon = kWeaponSword;
        p->path.signals = 0;
        if (scripted) p->flags2 |= kPlayerFlags2Scripted;
        p->update();
        EXPECT_EQ(p->requestedWeapon, scripted ? static_cast<u32>(kWeaponSword) : static_cast<u32>(kWeaponNone));
        EXPECT_EQ((p->path.signals & kSignalChangeWeapon) != 0, !scripted);
    }
}

TEST(PlayerObject, MainThreadAddsItsTriggersAndRemovedSendersDoNothing) {
    PlayerWorld w(13);
    Player* p = w.make();
    ASSERT_NE(p, nullptr);
    p->path.execute();
    EXPECT_EQ(p->path.mainThread->step, 1);
    // The masks are merged because one trigger may answer several signals; what matters is that
    // every signal listed below is covered by some trigger in use.
    u32 masks = 0;
    for (const Trigger& t : p->path.triggers)
        if (t.inUse) masks |= t.mask;
    const u32 all = kSignalHit | kSignalObjContact | kSignalChangeWeapon | kSignalBlocked | kSignalWeaponHitEnv;
    EXPECT_EQ(masks & all, all);
    p->target = nullptr;
    // The contact arrives without a sender, as when the other object is already gone. Handling it
    // in the next execute must leave the target null.
    p->path.setSignal(kSignalObjContact, nullptr);
    p->path.execute();
    EXPECT_EQ(p->target, nullptr);
}

TEST(PlayerObject, SpiritsPackAndRefuseAFifth) {
    PlayerWorld w(13);
    Player* p = w.make();
    ASSERT_NE(p, nullptr);
    ObjHandle hs[5]{};
    for (int i = 0; i < 4; i++) EXPECT_TRUE(p->addSpirit(&hs[i]));
    EXPECT_FALSE(p->addSpirit(&hs[4]));
    EXPECT_TRUE(p->removeSpirit(&hs[1]));
    EXPECT_EQ(p->spiritCount, 3);
    // Removing the second of four moves the later ones down in order, so index 1 now holds the
    // third handle; filling the gap with the last would give the fourth.
    EXPECT_EQ(p->getSpirit(1), &hs[2]);
}

TEST(PlayerObject, AWeaponStrikingTheLevelFadesItsTrail) {
    PlayerWorld w(13);
    Player* p = w.make();
    ASSERT_NE(p, nullptr);
    p->path.execute();  // the main thread's first step adds the triggers
    p->weaponTrail.Init();
    p->weaponTrail.active = 1;
    // A signal only marks the path; the trigger answers it in the execute that follows.
    p->path.setSignal(kSignalWeaponHitEnv, nullptr);
    p->path.execute();
    EXPECT_FLOAT_EQ(p->weaponTrail.fadeOutLeft, 1.0f / 60.0f) << "a one-frame fade";
}

TEST(PlayerObject, AnUnarmedFightOnLevel14BringsTheArmingHint) {
    struct Case {
        const char* what;
        s32 level;
        u32 weapon;
        float fighting;  // seconds in combat
        bool hint;
    };
    // The hint needs level 14, no weapon and long enough in combat, and each later row breaks one
    // of these. Four seconds are enough, 3.5 are not.
    const Case cases[] = {
        {"four seconds unarmed", 14, kWeaponNone, 4.0f, true},
        {"not yet four seconds", 14, kWeaponNone, 3.5f, false},
        {"armed", 14, kWeaponSword, 4.0f, false},
        {"another level", 13, kWeaponNone, 4.0f, false},
    };
    for (const Case& c : cases) {
        PlayerWorld w(c.level);
        Player* p = w.make();
        ASSERT_NE(p, nullptr);
        // Any number but 27 would do: it makes a 27 after the update proof that this update asked
        // for the hint. The world does not save this field, so the 33 is written again after the
        // check.
        game.levelManager.pendingMessage = 33;
        p->currWeapon = static_cast<eWeapon>(c.weapon);
        p->alertState = kAlertCombat;
        p->alertTime = c.fighting;
        p->update();
        EXPECT_EQ(game.levelManager.pendingMessage == 27, c.hint) << c.what;
        game.levelManager.pendingMessage = 33;
    }
}

// An empty state for the thread to change to, so what the test sees comes from the change itself
// and not from the new state's work.
void stayPut() {}

// A state change on the player ends his combo effect and forgets the key presses of a busy state unless a
// stealth kill holds its victims.
TEST(PlayerObject, AStateChangeEndsTheComboAndForgetsTheKeysOfABusyState) {
    struct Case {
        const char* what;
        u32 busy;
        u8 stealthLocks;
        bool keysForgotten;
    };
    const Case cases[] = {
        {"busy", kPlayerFlags2Scripted, 0, true},
        {"busy in a stealth kill", kPlayerFlags2Scripted, 1, false},
        {"idle", 0, 0, false},
    };
    PadManager* savedPads = gPadManager;
    // Makes the global manager and the pad filled below belong to the same set; the old pointer is
    // put back after the loop.
    gPadManager = &game.padManager;
    for (const Case& c : cases) {
        PlayerWorld w(13);
        Player* p = w.make();
        ASSERT_NE(p, nullptr);
        p->comboSfx.active = 1;
        p->comboSfx.slowFactor = 0.25f;
        game.timeScale = 0.25f;
        Pad* pad = game.padManager.getPad(0);
        // The pad outlives each case's world, so its records are emptied before and after. With
        // exactly one added, a count of 0 can only mean that they were forgotten.
        pad->resetKeyRecords();
        pad->addKeyRecord(64, 3);
        // The busy bit is cleared before the case's value goes in, so the idle row has it off
        // whatever the reset left there.
        p->flags2 = (p->flags2 & ~kPlayerFlags2Scripted) | c.busy;
        p->stealthLockCnt = c.stealthLocks;
        // This is the state change under test. The combo effect must end in all three rows, with
        // its slow factor and the game's time scale back from 0.25 to 1, while the keys go only in
        // the first.
        p->path.mainThread->reset(stayPut);
        EXPECT_EQ(pad->recordCount == 0, c.keysForgotten) << c.what;
        EXPECT_EQ(p->comboSfx.active, 0u) << c.what;
        EXPECT_EQ(p->comboSfx.slowFactor, 1.0f) << c.what;
        EXPECT_EQ(game.timeScale, 1.0f) << c.what;
        pad->resetKeyRecords();
    }
    gPadManager = savedPads;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
