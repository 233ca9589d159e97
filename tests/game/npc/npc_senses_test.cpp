// What an enemy hears and sees of the player: a sneaking player is never
// heard, not even close, yet seen within the sneak's sight distance; unarmed
// walking is never heard; armed running carries to the high distance, the
// rest to the low one; nothing is seen past the sight angle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flow/game.h"
#include "flow/gametune.h"
#include "game/obj/actor_figure_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/npc.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using actortest::Figure;

struct NpcSenses : ::testing::Test {
    // The tuning slots of the senses, as the demo's table has them.
    struct Slot {
        u32 index;
        float value;
    };
    static constexpr Slot kSlots[] = {{200, 30}, {201, 4}, {202, 6}, {203, 12}, {206, 2.5f}, {214, 4},
                                      {215, 3},  {216, 3}, {234, 80}, {237, 12}, {238, 4},  {239, 4}};
    float saved[std::size(kSlots)] = {};
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        game.debug.reset();  // the switches as the game's start sets them: the enemies see and hear
        for (size_t i = 0; i < std::size(kSlots); i++) {
            saved[i] = game_tune.getData(kSlots[i].index);
            game_tune.setData(kSlots[i].index, kSlots[i].value);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kSlots); i++) game_tune.setData(kSlots[i].index, saved[i]);
        gPlayer1Handle = nullptr;
    }
};

// The player's animations: 30 to 38 walk, 39 to 43 run.
constexpr u32 kWalk = 35, kRun = 40;

TEST_F(NpcSenses, HearingByMoveWeaponAndDistance) {
    Figure<Npc> enemy(kObjNpc, 9);
    Figure<Player> hero(kObjPlayer, 6);
    gPlayer1Handle = &hero.handle;
    Npc* n = enemy.a;
    Player* p = hero.a;
    p->killComboStage = kKillComboNone;  // as his start sets it
    n->setPosition(0.0f, 0.0f, 0.0f);
    n->setFacing(0.0f);
    struct Case {
        eMoveMode mode;
        u32 anim;
        eWeapon weapon;
        float behind;  // how far behind the enemy
        bool heard;
    } cases[] = {
        {kMoveNormal, kRun, kWeaponSword, 11.0f, true},   // armed running: the high distance
        {kMoveNormal, kRun, kWeaponSword, 13.0f, false},
        {kMoveNormal, kRun, kWeaponNone, 5.0f, true},     // unarmed running: the low distance
        {kMoveNormal, kRun, kWeaponNone, 7.0f, false},
        {kMoveNormal, kWalk, kWeaponSword, 5.0f, true},   // armed walking: the low distance
        {kMoveNormal, kWalk, kWeaponSword, 7.0f, false},
        {kMoveNormal, kWalk, kWeaponNone, 3.0f, false},   // unarmed walking: never
        {kMoveNormal, kWalk, kWeaponNone, 1.0f, false},
        {kMoveStealth, kRun, kWeaponSword, 3.0f, false},  // sneaking: never
        {kMoveStealth, kRun, kWeaponSword, 1.0f, false},
    };
    for (const Case& c : cases) {
        p->moveMode = c.mode;
        p->anim = c.anim;
        p->currWeapon = c.weapon;
        p->setPosition(0.0f, 0.0f, -c.behind);
        n->path.signals = 0;
        EXPECT_EQ(n->canHearVuduve(0.0f), c.heard) << c.mode << " " << c.anim << " " << c.weapon << " " << c.behind;
        // Heard within the instant distance, the attack signal is raised at once.
        EXPECT_EQ((n->path.signals & kSignalAttack) != 0, c.heard && c.behind < 2.5f) << c.behind;
    }
}

TEST_F(NpcSenses, SightByAngleDistanceAndTheSneak) {
    Figure<Npc> enemy(kObjNpc, 9);
    Figure<Player> hero(kObjPlayer, 6);
    gPlayer1Handle = &hero.handle;
    Npc* n = enemy.a;
    Player* p = hero.a;
    p->killComboStage = kKillComboNone;  // as his start sets it
    n->setPosition(0.0f, 0.0f, 0.0f);
    n->setFacing(0.0f);
    constexpr float kDeg = 3.14159265f / 180.0f;
    struct Case {
        eMoveMode mode;
        float degrees, dist;
        u32 lineOfSight;  // the last sight search saw him
        bool seen;
    } cases[] = {
        {kMoveNormal, 0, 29, 1, true},     // the full sight distance within 45 degrees
        {kMoveNormal, 0, 31, 1, false},
        {kMoveNormal, 0, 5, 0, false},     // nothing without the line of sight
        {kMoveNormal, 79, 13, 1, true},    // near the edge: about 4/9 of it
        {kMoveNormal, 79, 20, 1, false},
        {kMoveNormal, 81, 3, 1, false},    // past the sight angle: none
        {kMoveStealth, 0, 11, 1, true},    // sneaking: seen within the sneak's distance
        {kMoveStealth, 0, 13, 1, false},
    };
    for (const Case& c : cases) {
        p->moveMode = c.mode;
        p->setPosition(c.dist * std::sin(c.degrees * kDeg), 0.0f, c.dist * std::cos(c.degrees * kDeg));
        n->vuduveVisible = c.lineOfSight;
        EXPECT_EQ(n->canSeeVuduve(), c.seen) << c.mode << " " << c.degrees << " " << c.dist;
    }
}

// A way is free unless a kept wall of its eighth faces it or this frame's
// obstacle blocks it; the heading 99999 asks about the obstacle alone.
TEST_F(NpcSenses, CanMoveTheWallsOfItsEighthsAndTheObstacle) {
    Figure<Npc> enemy(kObjNpc, 9);
    Npc* n = enemy.a;
    n->setFacing(0.0f);
    struct Case {
        u32 flags;
        float heading;
        bool free, wallMet;
    } cases[] = {
        {kCollWallDetect | 0xFF00, 0.0f, false, true},  // walls kept all round, one facing the way ahead
        {kCollWallDetect | 0xFF00, 99999.0f, true, false},  // no obstacle this frame
        {kCollWallDetect, 0.0f, true, false},               // a kept wall in no eighth
        {kCollWall, 0.5f, false, true},                     // the obstacle within a quarter turn
        {kCollWall, 1.0f, true, false},
    };
    for (const Case& c : cases) {
        n->collider.flags = c.flags;
        for (Vector3d& w : n->collider.dirWallNormals) w = Vector3d(0.0f, 0.0f, -1.0f);  // facing back at it
        n->collider.blockedHeading = 0.0f;
        n->flagBits = 0;
        EXPECT_EQ(n->canMove(c.heading), c.free) << std::hex << c.flags << " " << c.heading;
        EXPECT_EQ((n->flagBits & kNpcFlagWallMet) != 0, c.wallMet) << std::hex << c.flags << " " << c.heading;
    }
}

// The sight search: a frame count past the shared stagger (which every
// enemy's update steps on by 3, modulo 32) plus 60 starts one; its answer is
// kept as the line of sight and the count starts again.
TEST_F(NpcSenses, ASightSearchEveryStaggerPlusSixtyFrames) {
    Figure<Npc> enemy(kObjNpc, 9);
    Figure<Player> hero(kObjPlayer, 6);
    gPlayer1Handle = &hero.handle;
    Npc* n = enemy.a;
    n->setPosition(0.0f, 0.0f, 0.0f);
    hero.a->setPosition(0.0f, 0.0f, 5.0f);
    game.visibilityManager.init();
    const u32 savedStagger = gNpcVisStagger;
    gNpcVisStagger = 0;
    n->visSearchId = -1;
    n->visSearchFrames = 0;
    n->vuduveVisible = 0;
    std::vector<int> starts, answers;
    for (int frame = 1; frame <= 300; frame++) {
        const bool searching = n->visSearchId != -1;
        n->updateVuduveVisibility();
        if (!searching && n->visSearchId != -1) starts.push_back(frame);
        if (searching && n->visSearchId == -1) answers.push_back(frame);
    }
    // The first once 64 frames pass the stagger, back at 0 (3 x 64 modulo 32).
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0], 64);
    ASSERT_GE(answers.size(), 1u);
    EXPECT_GT(answers[0], starts[0]);
    EXPECT_EQ(n->vuduveVisible, 1u) << "nothing between them";
    // The next counts from the answer: more than 60 frames, fewer than 93.
    EXPECT_GT(starts[1] - answers[0], 60);
    EXPECT_LT(starts[1] - answers[0], 93);
    if (n->visSearchId != -1) game.visibilityManager.KillSearch(n->visSearchId);
    gNpcVisStagger = savedStagger;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
