// The player's lock commands of a combo: the change to the group the blow is
// aimed at, and the repeat of that group's key with the challenges it counts;
// and the enemies' behaviour bit 0x400 that a new blow of the player clears.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "combat/anmcmd.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "game/player/standalone_figure.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using playertest::Figure;

// A command case of code with data 0 and 1, its window at the actor's frame.
CommandCase commandAt(u16 code, u32 d0, u32 d1, u8 frame) {
    CommandCase c{};
    c.typeBits = 2;
    c.minFrame = c.maxFrame = frame;
    // Only the low byte is written, so the code must stay below 256; the high byte is zero from
    // the initialiser.
    c.body[0] = static_cast<u8>(code);
    std::memcpy(c.body + 4, &d0, 4);
    std::memcpy(c.body + 8, &d1, 4);
    return c;
}

// A player outside any level, with its locks initialised and no group held or aimed at. The tests
// build a new one for each row, so no lock, weapon or animation carries over.
struct Hero {
    std::unique_ptr<Figure> f = Figure::make<Player>(kObjPlayer, 6, Point4d(0, 0, 0, 1));
    // Points into the figure that f owns. It must stay declared after f, because members are
    // initialised in that order.
    Player* p = static_cast<Player*>(f->o);
    Hero() {
        p->initLocks();
        p->lock = p->tgtLock = kLockNone;
    }
};

// Each row starts in group 0, which has a member. Only an aimed-at group with members of its own
// replaces it: group 2 with one member is taken, while the empty group 1 and no group at all leave
// the lock at 0.
TEST(AnmcmdLock, ChangeLockTakesTheAimedAtGroupWhenItHasMembers) {
    struct Case {
        const char* what;
        eLock aimedAt;
        u8 members;
        eLock after;
    };
    const Case cases[] = {
        {"aimed at group 2", kLock2, 1, kLock2},
        {"aimed at an empty group", kLock1, 0, kLock0},
        {"aimed at none", kLockNone, 1, kLock0},
    };
    for (const Case& c : cases) {
        Hero h;
        h.p->locks[0].count = 1;
        h.p->lock = kLock0;
        // kLockNone is no index into locks, so that row sets no count.
        if (c.aimedAt != kLockNone) h.p->locks[c.aimedAt].count = c.members;
        h.p->tgtLock = c.aimedAt;
        CommandCase cmd = commandAt(18, 1, 0, static_cast<u8>(h.p->getCurrFrame()));
        anmcmd_processCommandCase(&h.f->h, &cmd);
        EXPECT_EQ(h.p->lock, c.after) << c.what;
        // The look-at mode must move together with the lock: it turns to the lock in the row that
        // changes group and in no other.
        EXPECT_EQ(h.p->lookAtMode == kLookAtLock, c.after != kLock0) << c.what;
    }
}

// The saved key must be the one of the aimed-at group: 64 for group 0, 128 for group 1, 32 for
// group 2. The challenge then depends on weapon and animation. The sword marks 14, 16 and 49 for
// 319, 317 and 315, the taiaha only 49 for 315, and the axe nothing, though its combo still goes
// on.
TEST(AnmcmdLock, KeyRepeatNeedsTheAimedAtGroupsKeyAndCountsSwordAndTaiahaCombos) {
    struct Case {
        const char* what;
        eLock aimedAt;
        u32 keys;
        eWeapon weapon;
        u32 anim;
        s32 challenge;  // 65: none marked
        bool goesOn;
    };
    const Case cases[] = {
        {"group 0, cross, sword 319", kLock0, 64, kWeaponSword, 319, 14, true},
        {"group 2, circle, sword 317", kLock2, 32, kWeaponSword, 317, 16, true},
        {"group 1, square, sword 315", kLock1, 128, kWeaponSword, 315, 49, true},
        {"taiaha 315", kLock0, 64, kWeaponTaiaha, 315, 49, true},
        {"taiaha 319", kLock0, 64, kWeaponTaiaha, 319, 65, true},
        {"axe 315", kLock0, 64, kWeaponAxe, 315, 65, true},
        {"group 0 with circle", kLock0, 32, kWeaponSword, 319, 65, false},
        {"no group", kLockNone, 64, kWeaponSword, 319, 65, false},
    };
    // The level manager and the done counter are global, so everything the rows may change is
    // copied first.
    LevelManager& lm = game.levelManager;
    const eLevel savedLevel = lm.level;
    const u32 savedCount = lm.challengeCount;
    LevelChallenge saved[LevelManager::kMaxChallenges];
    std::memcpy(saved, lm.challenges, sizeof saved);
    const u8 savedDone = Game::fLevelChallengeDoneCnt;
    const s32 savedEffect = lm.pendingChallengeEffect;
    lm.level = eLevel(13);
    for (const Case& c : cases) {
        Hero h;
        lm.challengeCount = 3;
        // The three challenges the rows can mark must be on the level's list. The rows with 65 run
        // with the same list, so a missing mark there comes from the weapon, animation or key.
        const s32 ids[3] = {14, 16, 49};
        for (u32 i = 0; i < 3; i++) lm.challenges[i] = LevelChallenge{ids[i], 0, 0};
        // Set again for each row, otherwise a mark left by the row before would pass for this
        // one's.
        lm.pendingChallengeEffect = 65;
        h.p->tgtLock = c.aimedAt;
        h.p->currWeapon = c.weapon;
        h.p->anim = c.anim;
        const u8 frame = static_cast<u8>(h.p->getCurrFrame());
        CommandCase cmd = commandAt(25, 0, 0, frame);
        cmd.minFrame = static_cast<u8>(frame + 1);  // not the first frame: the saved key stays
        cmd.setProcessed(true);
        anmcmd_setKeySaved(c.keys);
        anmcmd_processCommandCase(&h.f->h, &cmd);
        EXPECT_EQ(lm.pendingChallengeEffect, c.challenge) << c.what;
        // Going on consumes the saved key.
        EXPECT_EQ(anmcmd_getKeySaved() == 0, c.goesOn) << c.what;
        // A row that does not go on still has its key saved, and the key lives outside the hero.
        // Clearing it keeps it from later tests.
        anmcmd_setKeySaved(0);
    }
    // The loop uses only EXPECT, so a failing row still reaches this restoring.
    lm.level = savedLevel;
    lm.challengeCount = savedCount;
    std::memcpy(lm.challenges, saved, sizeof saved);
    Game::fLevelChallengeDoneCnt = savedDone;
    lm.pendingChallengeEffect = savedEffect;
}

// A player and two enemies share one object manager. The blow goes first to an enemy, which must
// change nothing, and then to the player, which must reach both enemies.
TEST(AnmcmdLock, APlayersNewBlowClearsEveryEnemysBit0x400) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        ObjManager* savedObjs = gObjManager;
        // Code that looks up objects through the global pointer must find the ones created here.
        gObjManager = &game.objManager;
        ObjHandle* self = game.objManager.createObj(kObjPlayer, "SELF", nullptr, 6);
        ObjHandle* foes[2] = {game.objManager.createObj(kObjNpc, "FOE", nullptr, 9),
                              game.objManager.createObj(kObjNpc, "FOE", nullptr, 9)};
        ASSERT_TRUE(self && foes[0] && foes[1]);
        auto npc = [](ObjHandle* h) { return static_cast<Npc*>(static_cast<Obj3D*>(h->obj)); };
        Header blow{};
        blow.animIdx = 3;
        // An enemy's own blow leaves the bits alone.
        for (ObjHandle* f : foes) npc(f)->flagBits = 0x401;
        // The same header as the player's later blow, so the only difference between the two calls
        // is who strikes.
        foes[1]->setHeader(&blow);
        for (ObjHandle* f : foes) EXPECT_EQ(npc(f)->flagBits, 0x401u);
        self->setHeader(&blow);
        // 0x401 without 0x400 is 0x1. The low bit is set beforehand to show that the other flags
        // survive.
        for (ObjHandle* f : foes) EXPECT_EQ(npc(f)->flagBits, 0x1u);
        gObjManager = savedObjs;
    }), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
