// What a state change clears on its owner: an enemy's defend-success bits
// stay only while the player's blow is still running; the player's hand
// weapon follows the hand again and his aim target goes.
#include <gtest/gtest.h>

#include <memory>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "combat/anmcmd.h"
#include "game/player/standalone_figure.h"
#include "npc/npc.h"
#include "obj/path.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using playertest::Figure;

TEST(ThreadCleanUp, AnEnemysDefendBitsLastOnlyThroughThePlayersBlow) {
    ObjHandle* savedPlayer = gPlayer1Handle;
    std::unique_ptr<Figure> hero = Figure::make<Player>(kObjPlayer, 6, Point4d(0, 0, 0, 1));
    std::unique_ptr<Figure> enemy = Figure::make<Npc>(kObjNpc, 10, Point4d(0, 0, 3, 1));
    gPlayer1Handle = &hero->h;
    Header blow{};
    for (Header* running : {&blow, static_cast<Header*>(nullptr)}) {
        static_cast<Player*>(hero->o)->activeHeader = running;
        enemy->o->flags3 = 0x6000u | 0x1u;
        enemy->o->status |= 0x10u;
        _Thread t{};
        t.owner = &enemy->h;
        t.resetObj();
        EXPECT_EQ(enemy->o->flags3 & 0x6000u, running ? 0x6000u : 0u) << (running ? "blow" : "none");
        EXPECT_EQ(enemy->o->flags3 & 0x1u, 0x1u);
        EXPECT_EQ(enemy->o->status & 0x10u, 0u);
    }
    gPlayer1Handle = savedPlayer;
}

// Hand weapons follow the hand again even when the hand joint is missing;
// the bow and no weapon leave the flags alone.
TEST(ThreadCleanUp, APlayersHandWeaponFollowsTheHandAgain) {
    struct Case {
        eWeapon weapon;
        u32 hier;  // the weapon's hierarchy
        bool follows;
    };
    const Case cases[] = {{kWeaponSword, 1, true}, {kWeaponTaiaha, 3, true}, {kWeaponAxe, 2, true}, {kWeaponNone, 1, false}};
    for (const Case& c : cases) {
        std::unique_ptr<Figure> hero = Figure::make<Player>(kObjPlayer, 6, Point4d(0, 0, 0, 1));
        Player* p = static_cast<Player*>(hero->o);
        alignas(16) u8 store[4 * sizeof(Hier)];
        Hier* hiers = reinterpret_cast<Hier*>(store);
        for (int i = 0; i < 4; i++) new (&hiers[i]) Hier(false);
        u32 follow[4] = {};
        hero->model.hierCount = 4;
        hero->model.hiers = hiers;
        hero->model.autoWeaponConstraint = follow;
        p->currWeapon = c.weapon;
        p->moveMode = kMoveLadder;
        if (c.weapon != kWeaponNone) p->inventory.setWeaponStatus(c.weapon, kWeaponInHand);
        _Thread t{};
        t.owner = &hero->h;
        t.resetObj();
        for (u32 i = 0; i < 4; i++) EXPECT_EQ(follow[i], c.follows && i == c.hier ? 1u : 0u) << c.weapon << " " << i;
        hero->model.hierCount = 0;
        hero->model.hiers = nullptr;
        hero->model.autoWeaponConstraint = nullptr;
        Hier::allowDelete = 1;
        for (int i = 0; i < 4; i++) hiers[i].~Hier();
    }
}

// The player's aim target (the bow's snap, or the victim a stealth key combo
// marked) goes when his state ends, unless a kill combo is running.
TEST(ThreadCleanUp, ThePlayersAimTargetGoesOutsideAKillCombo) {
    struct Case {
        eKillComboStage stage;
        bool kept;
    } cases[] = {{kKillComboNone, false}, {kKillComboStage0, true}, {kKillComboStage2, true}};
    for (const Case& c : cases) {
        std::unique_ptr<Figure> hero = Figure::make<Player>(kObjPlayer, 6, Point4d(0, 0, 0, 1));
        std::unique_ptr<Figure> enemy = Figure::make<Npc>(kObjNpc, 9, Point4d(0, 0, 3, 1));
        Player* p = static_cast<Player*>(hero->o);
        p->setAimTarget(&enemy->h, 0.25f);
        p->killComboStage = c.stage;
        _Thread t{};
        t.owner = &hero->h;
        t.resetObj();
        EXPECT_EQ(p->aimTarget, c.kept ? &enemy->h : nullptr) << c.stage;
        EXPECT_EQ(p->aimSnapTimer, c.kept ? 0.25f : 0.0f) << c.stage;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
