// The hit and block triggers (the player's main thread registers them): a
// player who may only flinch plays the flinch of the blow's side; an enemy
// struck by the player is put in combat with the blow's parameters filled;
// a blocked blow marks both sides and makes the attacker the target.
#include <gtest/gtest.h>

#include "combat/knockb.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve.h"

namespace {

struct HitWorld {
    Player* p = nullptr;
    Actor* foe = nullptr;
    ObjManager* savedObjs;
    s32 savedLevel;

    HitWorld() : savedObjs(gObjManager), savedLevel(game.levelManager.level) {
        objtest::freshPools();
        gObjManager = &game.objManager;
        game.levelManager.level = eLevel(13);
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
        ObjHandle* f = game.objManager.createObj(kObjNpc, "FOE", nullptr, 9);
        p = gPlayer1Handle ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
        foe = f ? static_cast<Actor*>(f->obj) : nullptr;
        if (p) p->path.execute();  // the main thread's first step adds the triggers
    }
    // Runs a trigger handler as the victim's Path runs it for a signal.
    static void raise(Actor* victim, u32 mask, void (*fn)(), ObjHandle* sender) {
        path_pushCurrent();
        g_curr_path = &victim->path;
        Trigger t{1, mask, fn, 3, sender};
        g_curr_trigger = &t;
        fn();
        path_popCurrent();
    }
    ~HitWorld() {
        gPlayer1Handle = nullptr;
        gObjManager = savedObjs;
        game.levelManager.level = static_cast<eLevel>(savedLevel);
    }
};

TEST(KnockbTrigger, APlayerInAStealthLockFlinchesToTheBlowsSide) {
    HitWorld w;
    ASSERT_TRUE(w.p && w.foe);
    struct Case {
        float x, z;  // the attacker's place; the player stands at the origin facing +z
        u32 anim;
    } cases[] = {{0, 2, 130}, {-2, 0, 132}, {2, 0, 139}, {0, -2, 141}};
    for (const Case& c : cases) {
        w.p->setPosition(0, 0, 0);
        w.p->setFacing(0.0f);
        w.p->stealthLock = eStealthLock(1);
        w.p->life.hitPoints = 50.0f;
        w.foe->setPosition(c.x, 0, c.z);
        w.foe->currWeapon = kWeaponNone;
        w.p->anim = 0;
        HitWorld::raise(w.p, kSignalHit, knockb_trigger, w.foe->handle);
        EXPECT_EQ(w.p->anim, c.anim) << c.x << "," << c.z;
        EXPECT_EQ(knockb_getParam()->getSender(), w.foe->handle);
    }
}

TEST(KnockbTrigger, AnEnemyStruckByThePlayerFightsAndTheBlowIsClassified) {
    HitWorld w;
    ASSERT_TRUE(w.p && w.foe);
    w.p->setPosition(0, 0, 0);
    w.foe->setPosition(0, 0, 2);
    w.foe->setFacing(3.14159265f);  // facing the player
    w.foe->life.hitPoints = 50.0f;
    w.foe->alertState = eAlertState(0);
    w.foe->flags2 = 0;
    w.p->currWeapon = kWeaponNone;
    HitWorld::raise(w.foe, kSignalHit, knockb_trigger, w.p->handle);
    EXPECT_EQ(w.foe->alertState, eAlertState(3));
    EXPECT_NE(w.foe->flags2 & 0x100u, 0u);
    const KnockbParam* k = knockb_getParam();
    EXPECT_EQ(k->sender, w.p->handle);
    EXPECT_EQ(k->hitDir, kDirFront);  // an unarmed blow comes from where the attacker stands
    EXPECT_EQ(k->band, knockb_getHeightBand(k->attackHeight));
    EXPECT_EQ(k->weapon, static_cast<u32>(kWeaponNone));
}

TEST(KnockbTrigger, ABlockedBlowMarksBothAndTheAttackerBecomesTheTarget) {
    HitWorld w;
    ASSERT_TRUE(w.p && w.foe);
    w.p->flags2 &= ~0x300u;
    w.foe->flags2 &= ~0x300u;
    w.p->target = nullptr;
    w.p->path.setSignal(kSignalBlocked, w.foe->handle);
    w.p->path.execute();
    EXPECT_EQ(w.p->target, w.foe->handle);
    EXPECT_EQ(w.p->flags2 & 0x300u, 0x100u);
    EXPECT_EQ(w.foe->flags2 & 0x200u, 0x200u);
}

}  // namespace
