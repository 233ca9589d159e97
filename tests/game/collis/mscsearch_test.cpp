// The object searches and the queries over the enemies: nearest by class or
// kind with their reach, height and direction tests, the attacker
// preference, group deaths, the arena door rule and the attack test by
// lock group or distance.
#include <gtest/gtest.h>

#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "fixtures/demo_character.h"
#include "flow/game.h"
#include "levelobj/mscobj.h"
#include "obj/lobrecord.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Gives each test empty object pools, a fixed level and no current thread, path or trigger. Tests
// create their objects through make() and aim the searches from the origin.
struct MscSearchTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        game.frameTime = 0.02f;
        game.levelManager.level = eLevel(13);
        g_curr_thread = nullptr;
        g_curr_path = nullptr;
        g_curr_trigger = nullptr;
    }
    // The player handle belongs to pools that the next test renews, so it must not outlive this
    // one.
    void TearDown() override { gPlayer1Handle = nullptr; }
    // Makes an object and puts it in place. It returns a value and so cannot use ASSERT; a failed
    // creation is reported and comes back as null, which callers have to check where it matters.
    ObjHandle* make(eObj cls, u32 kind, float x, float y, float z) {
        ObjHandle* h = om.createObj(cls, "THING", nullptr, kind);
        EXPECT_NE(h, nullptr);
        if (h) static_cast<Obj3D*>(h->obj)->setPosition(x, y, z);
        return h;
    }
    ObjManager& om = game.objManager;
    Point4d origin{0, 0, 0, 1};
};

// Passed as reach, height or heading, it switches that test off, as the far enemy 500 up and 900
// ahead shows by being found.
constexpr float kAny = 99999.0f;

TEST_F(MscSearchTest, NearestAnywhereAndTheEarlierOnATie) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        // Run again inside the callback, so the objects made here start from empty pools.
        SetUp();
        ObjHandle* far = make(kObjNpc, 9, 0, 500, 900);
        EXPECT_EQ(mscai_findNearestObj(kObjNpc, &origin, kAny, kAny, kAny, 0.0f, kSearchAny), far);
        // Both this one and the next lie 5 away, (3, 4) and (-4, 3), so the one created first has
        // to win the tie.
        ObjHandle* a = make(kObjNpc, 9, 3, 0, 4);
        ObjHandle* b = make(kObjNpc, 9, -4, 0, 3);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(mscai_findNearestObj(kObjNpc, &origin, kAny, kAny, kAny, 0.0f, kSearchAny), a);
        EXPECT_EQ(mscai_findNearestObj(kObjBoss, &origin, kAny, kAny, kAny, 0.0f, kSearchAny), nullptr);
        // Reach, height and direction each rule candidates out.
        struct Case {
            float distance, height, heading, angle;
            ObjHandle* want;
        } cases[] = {
            {4.9f, kAny, kAny, 0.0f, nullptr},
            {5.0f, kAny, kAny, 0.0f, a},
            {kAny, kAny, 5.4f, 0.1f, b},   // b lies at heading 5.356
            {kAny, kAny, 0.0f, 0.1f, far},  // straight ahead only the far one
        };
        for (const Case& c : cases)
            EXPECT_EQ(mscai_findNearestObj(kObjNpc, &origin, c.distance, c.height, c.heading, c.angle, kSearchAny), c.want)
                << c.distance << " " << c.heading;
        // It is 50 up but only 1 away in x and z, and it beats the enemy at 5, so height does not
        // count toward the distance. Only the separate height limit rules it out.
        ObjHandle* high = make(kObjNpc, 9, 0, 50, 1);
        EXPECT_EQ(mscai_findNearestObj(kObjNpc, &origin, kAny, kAny, kAny, 0.0f, kSearchAny), high);
        EXPECT_EQ(mscai_findNearestObj(kObjNpc, &origin, kAny, 10.0f, kAny, 0.0f, kSearchAny), a);
        // By kind the reach and height always apply.
        EXPECT_EQ(mscai_findNearestObjWithId(9, &origin, 10.0f, 10.0f, kAny, 0.0f, kSearchAny), a);
        EXPECT_EQ(mscai_findNearestObjWithId(9, &origin, 1.0f, 10.0f, kAny, 0.0f, kSearchAny), nullptr);
    }, {"THING"}), 0);
}

TEST_F(MscSearchTest, AttackersArePreferredUnderFilterOne) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* idle = make(kObjBoss, 19, 0, 0, 2);
        ObjHandle* attacker = make(kObjBoss, 19, 0, 0, 20);
        ASSERT_TRUE(idle && attacker);
        // An animation number that counts as attacking; nothing else but the distance sets the two
        // bosses apart.
        static_cast<Actor*>(attacker->obj)->anim = 300;
        // The standing filter picks the attacker at 20 over the idle boss at 2, while the filter
        // for any object goes by distance alone.
        EXPECT_EQ(mscai_findNearestObj(kObjBoss, &origin, kAny, kAny, kAny, 0.0f, kSearchStanding), attacker);
        EXPECT_EQ(mscai_findNearestObj(kObjBoss, &origin, kAny, kAny, kAny, 0.0f, kSearchAny), idle);
        EXPECT_EQ(mscai_findNearestObj(kObjBoss, &origin, kAny, kAny, kAny, 0.0f, kSearchAttacking), attacker);
        // The search by kind prefers the attacker even without a filter. The reach of 50 covers
        // both bosses, so the distance does not decide it.
        EXPECT_EQ(mscai_findNearestObjWithId(19, &origin, 50.0f, 5.0f, kAny, 0.0f, kSearchAny), attacker);
        // Lying actors fail the standing filter, dead ones the living filter.
        static_cast<Actor*>(attacker->obj)->posture = kPosturePinned;
        EXPECT_EQ(mscai_findNearestObj(kObjBoss, &origin, kAny, kAny, kAny, 0.0f, kSearchStanding), idle);
        // Now the idle boss is dead and the attacker pinned. The living filter looks at hit points
        // and not at posture, so the pinned one is found.
        static_cast<Obj3D*>(idle->obj)->life.hitPoints = 0.0f;
        EXPECT_EQ(mscai_findNearestObj(kObjBoss, &origin, kAny, kAny, kAny, 0.0f, kSearchLiving), attacker);
    }, {"THING"}, fixtures::demoBossWadFiles()), 0);
}

TEST_F(MscSearchTest, GroupDeathsAndTheArenaDoorRule) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        // A group without members does not count as dead; otherwise a check made before the
        // enemies appear would already succeed.
        EXPECT_FALSE(mscai_checkAllNpcsWithGroupIdDead(4));
        ObjHandle* a = make(kObjNpc, 9, 0, 0, 0);
        ObjHandle* b = make(kObjNpc, 9, 0, 0, 0);
        static_cast<Npc*>(a->obj)->groupId = static_cast<Npc*>(b->obj)->groupId = 4;
        static_cast<Obj3D*>(a->obj)->life.hitPoints = 0.0f;
        EXPECT_FALSE(mscai_checkAllNpcsWithGroupIdDead(4));
        // Hit points below 0 are as dead as exactly 0.
        static_cast<Obj3D*>(b->obj)->life.hitPoints = -1.0f;
        EXPECT_TRUE(mscai_checkAllNpcsWithGroupIdDead(4));
        om.reset();

        struct Case {
            int living;
            bool out, tooMany, few;
        } cases[] = {{6, true, false, true}, {7, true, false, false}, {8, true, false, false}, {9, false, true, false}};
        // Up to 8 living enemies another may come out, and at 9 there are too many. The few flag
        // is set at 6 and gone at 7, so 7 and 8 set neither flag.
        for (const Case& c : cases) {
            om.reset();
            EngObj3D::beginFrame();  // the next frame's start frees the characters' buffers
            for (int i = 0; i < c.living; i++) make(kObjNpc, 9, 0, 0, 0);
            // A dead enemy does not count.
            static_cast<Obj3D*>(make(kObjNpc, 9, 0, 0, 0)->obj)->life.hitPoints = 0.0f;
            bool tooMany = false, few = false;
            game.levelManager.level = eLevel(13);
            // The same crowd on a level that is not an arena: no enemy is let out whatever the
            // count.
            EXPECT_FALSE(mscai_letArenaDoorEnemyOut(&tooMany, &few));
            game.levelManager.level = eLevel(34);
            EXPECT_EQ(mscai_letArenaDoorEnemyOut(&tooMany, &few), c.out) << c.living;
            EXPECT_EQ(tooMany, c.tooMany) << c.living;
            EXPECT_EQ(few, c.few) << c.living;
            // Time attack keeps every door shut.
            const s32 timeAttack = Game::fArenaTimeAttack;
            Game::fArenaTimeAttack = 1;
            EXPECT_FALSE(mscai_letArenaDoorEnemyOut(&tooMany, &few)) << c.living;
            Game::fArenaTimeAttack = timeAttack;
        }
    }, {"THING"}), 0);
}

// An arena enemy waits while another door is opening, open or told to open.
TEST_F(MscSearchTest, OtherDoorsOpenSkipsItsOwnIdAndClosedDoors) {
    struct Case {
        u32 kind;
        u32 doorId;
        u8 state;
        u32 signal;
        bool open;
    } cases[] = {
        {801, 5, 1, 0, true},                // opening
        {801, 5, 3, 0, true},                // open
        {801, 5, 2, kSignalActivate, true},  // told to open
        {801, 5, 0, 0, false},               // closing
        {801, 5, 2, 0, false},               // closed
        {801, 7, 3, 0, false},               // the asking door itself
        {832, 5, 3, 0, false},               // not a door
    };
    for (const Case& c : cases) {
        om.reset();
        // Stands in for the level record of the door. The helper reads kind and door id from it,
        // so both are written at their offsets in a zeroed buffer.
        u8 record[kLobPrivateSize] = {};
        envLevelObjectBase* r = reinterpret_cast<envLevelObjectBase*>(record);
        lob_write<u32>(r, kLobOffKind, c.kind);
        lob_write<u32>(r, kLobOffLevobjId, c.doorId);
        Mscobj* d = static_cast<Mscobj*>(static_cast<Obj3D*>(make(kObjMscobj, c.kind, 0, 0, 5)->obj));
        d->lobBase = r;
        d->lobKind = 0;
        d->state = c.state;
        d->path.signals = c.signal;
        EXPECT_EQ(mscai_checkOtherDoorsOpen(7), c.open) << c.kind << "/" << c.doorId << "/" << int(c.state);
        // The record is local to this pass of the loop while the object lives on until the next
        // reset, so the pointer is cleared before the buffer goes.
        d->lobBase = nullptr;
    }
}

TEST_F(MscSearchTest, AttackedByLockGroupOrWithinTen) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* p = make(kObjPlayer, kObjIdPlayer, 0, 0, 0);
        ASSERT_NE(p, nullptr);
        gPlayer1Handle = p;
        // Starts just outside the limit of 10 and is moved to 9.5 below. With both of the player's
        // lock groups at none, the distance alone decides.
        ObjHandle* e = make(kObjNpc, 9, 0, 0, 10.5f);
        Actor* self = static_cast<Actor*>(e->obj);
        Actor* player = static_cast<Actor*>(p->obj);
        player->lock = player->tgtLock = kLockNone;
        EXPECT_FALSE(mscai_actorIsBeingAttacked(self, p, false));
        self->setPosition(0, 0, 9.5f);
        EXPECT_TRUE(mscai_actorIsBeingAttacked(self, p, false));
        EXPECT_FALSE(mscai_actorIsBeingAttacked(self, p, true)) << "the player is not attacking";
        EXPECT_FALSE(mscai_actorIsBeingAttacked(self, e, false)) << "only the player attacks";
        // With a lock group the distance no longer counts; the turn-to group wins when set.
        player->lock = kLock1;
        self->lock = kLock2;
        EXPECT_FALSE(mscai_actorIsBeingAttacked(self, p, false));
        player->tgtLock = kLock2;
        EXPECT_TRUE(mscai_actorIsBeingAttacked(self, p, false));
    }, {"THING"}), 0);
}

TEST_F(MscSearchTest, StateQueries) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* e = make(kObjNpc, 9, 0, 0, 0);
        Actor* a = static_cast<Actor*>(e->obj);
        struct Case {
            u32 posture, anim;
            bool groundAttackable, grabbable;
        } cases[] = {{0, 0, false, true}, {9, 0, true, false}, {6, 0, true, false},
                     {2, 137, false, false}, {1, 137, true, true}, {1, 104, true, true}};
        for (const Case& c : cases) {
            a->posture = ePosture(c.posture);
            a->anim = c.anim;
            EXPECT_EQ(mscai_actorIsGroundAttackable(a), c.groundAttackable) << c.posture << " " << c.anim;
            EXPECT_EQ(mscai_actorIsGrabbable(a), c.grabbable) << c.posture << " " << c.anim;
        }
        // Bent down (posture 3) it is grabbable from a least height: the record's byte in
        // centimetres, 0.5 while the byte is 0.
        Npc* n = static_cast<Npc*>(a);
        // The record is replaced by a local one so that its byte can be varied; the old pointer is
        // restored before the local goes out of scope.
        CharacterInfo* const savedInfo = n->charInfo;
        CharacterInfo info{};
        n->charInfo = &info;
        a->posture = ePosture(3);
        a->anim = 0;
        struct Least {
            u8 byte;
            float height;
            bool grabbable;
        } least[] = {{0, 0.5f, true}, {0, 0.49f, false}, {80, 0.79f, false}, {80, 0.81f, true}, {20, 0.3f, true}};
        for (const Least& c : least) {
            info.minGrabHeight = c.byte;
            a->collider.currHeight = c.height;
            EXPECT_EQ(mscai_actorIsGrabbable(a), c.grabbable) << int(c.byte) << " " << c.height;
        }
        n->charInfo = savedInfo;
    }, {"THING"}), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
