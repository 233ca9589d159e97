// The object pools and handles, the object base record, and the behaviour
// threads and triggers: creation and its limits, shared load records,
// removal with every reference cleared, the thread and trigger cases and
// the thread system's fatal limits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "env/envLighter.h"
#include "env/envObjectData.h"
#include "mod/modMem.h"
#include "fixtures/demo_models.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "game/player/standalone_figure.h"
#include "npc/npc.h"
#include "obj/envobj.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Fresh object pools from level memory, as every level start makes them.
struct ObjTest : ::testing::Test {
    // Tests whose body runs in onEnemyDisc call this a second time inside the run, because the run
    // remakes the arena and the pools made here go with it. In the run freshPools makes only the
    // object pools and leaves the engine's arena and models alone.
    void SetUp() override {
        gObjManager = &game.objManager;
        gSoundManager = &game.soundManager;
        objtest::freshPools();
        // Several tests count on 0.02 s a frame: the delayed kill takes three frames at it, and
        // the delay given to the oldest part, 0.0199 s, is just under it.
        game.frameTime = 0.02f;
        game.stateFlags = 0;
        game.startWeapon = 0;
        game.levelManager.level = eLevel(13);
        // -1 means that no line of dialogue is waiting to start.
        game.soundManager.pendingDialogId = -1;
        // The current pointers outlive a test. HeadOfANewObject, for one, ends with g_curr_thread
        // pointing at a local of its own, so they must be cleared before anything reads them.
        g_curr_thread = nullptr;
        g_curr_path = nullptr;
        g_curr_trigger = nullptr;
    }
    // This is the game's one object manager, not a copy: what a test leaves in it stays there
    // until the next freshPools.
    ObjManager& om = game.objManager;
};

// ---- creation ---------------------------------------------------------------------

TEST_F(ObjTest, ClassesWithoutAPoolAndFullPools) {
    // An ASSERT that fails in here leaves only the lambda. onEnemyDisc still destroys the objects
    // and returns, and gtest keeps the failure.
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        for (eObj cls : {kObjNone, kObj3D, kObjShape, kObjShape2, kObjActor})
            EXPECT_EQ(om.createObj(cls, "X", nullptr, 1), nullptr) << cls;
        struct Case {
            eObj cls;
            u32 pool;
        } cases[] = {{kObjPlayer, 1},  {kObjSpirit, 1},  {kObjNpc, 18},     {kObjBoss, 8},
                     {kObjAmbient, 32}, {kObjExtras, 16}, {kObjTriggerV, 8}, {kObjEnvSound, 20},
                     {kObjFogObj, 8},   {kObjEnvParticleSystem, 20}};
        // The table's last class can be created only with this switch on, so it must be set before
        // the loop.
        game.debug.enableEnvParticles = 1;
        // One class at a time: the level's lighting lights at most 50 characters
        // at once, fewer than the character pools hold together.
        for (const Case& c : cases) {
            // Each class must give exactly as many objects as its pool holds, then null: for
            // kObjBoss eight creations succeed and the ninth fails.
            for (u32 i = 0; i < c.pool; i++) ASSERT_NE(om.createObj(c.cls, "OBJ", nullptr, 1), nullptr) << c.cls << " " << i;
            EXPECT_EQ(om.createObj(c.cls, "OBJ", nullptr, 1), nullptr) << c.cls;
            // The refused creation must leave nothing on the object list, so the count is the
            // pool's size and not one more.
            EXPECT_EQ(om.liveObjects(), c.pool) << c.cls;
            om.reset();
        }
        // The environment particles only while their switch is on.
        om.reset();
        game.debug.enableEnvParticles = 0;
        EXPECT_EQ(om.createObj(kObjEnvParticleSystem, "P", nullptr, 1), nullptr);
        game.debug.enableEnvParticles = 1;
        ObjHandle* p = om.createObj(kObjEnvParticleSystem, "P", nullptr, 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<EnvParticleSystem*>(p->obj)->envId2, -1);
        om.reset();
        EXPECT_EQ(om.itemsInUse(), 0u);
    }), 0);
}

// The marker model and its texture.
std::vector<fixtures::WadFile> marker() {
    std::vector<fixtures::WadFile> files;
    // rfind with position 0 can match only at the start of the name, which makes this a prefix
    // test: "models/marker.mod" passes, a name with the same text further in does not.
    for (fixtures::WadFile& f : fixtures::demoModelWadFiles())
        if (f.name.rfind("models/marker", 0) == 0) files.push_back(std::move(f));
    return files;
}

// A full handle pool fails a creation like a full object pool, and the
// object's set-up is undone: its engine slot and its lighter slot go back,
// its pool item too.
TEST_F(ObjTest, AFullHandlePoolUndoesTheObjectsSetUp) {
    // Counts the set bits in both bitmaps, models and characters, so a slot of either kind that is
    // not given back raises the sum. Without a manager the loop does not run and the count is 0.
    const auto slotsInUse = [] {
        int n = 0;
        const modObjectMemManager* m = modObjectMemManager::pTheObjectMemManager;
        for (int i = 0; m && i < 16; i++) n += __builtin_popcount(m->modelBitmap[i]) + __builtin_popcount(m->characterBitmap[i]);
        return n;
    };
    const auto litInUse = [] {
        int n = 0;
        for (const elLightInfo& s : EnvironmentLighter::lighter.slots) n += (s.flags & kLightInUse) != 0;
        return n;
    };
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        // Taking nodes until allocate returns null empties the handle pool while the object pools
        // still have room, so a creation gets as far as the handle before it fails. The nodes are
        // kept because no object owns them and only this test can give them back.
        std::vector<memNode*> taken;
        while (memNode* n = om.handlePool.allocate()) taken.push_back(n);
        // Counts are compared with these values, taken before the first attempt, so slots already
        // held for other reasons do not matter.
        const int slots = slotsInUse(), lit = litInUse();
        struct Case {
            eObj cls;
            // Null leaves the choice of model to the object's maker; the level object is given the
            // marker model by name.
            const char* file;
        } cases[] = {{kObjNpc, nullptr}, {kObjAmbient, nullptr}, {kObjMscobj, "models\\marker.mod"}};
        for (const Case& c : cases) {
            const eObj cls = c.cls;
            EXPECT_EQ(om.createObj(cls, "OBJ", nullptr, 1, c.file), nullptr) << cls;
            EXPECT_EQ(slotsInUse(), slots) << cls;
            EXPECT_EQ(litInUse(), lit) << cls;
            // poolOf turns the class into the index of its pool. A used count of 0 shows that the
            // item taken for the object before the handle was asked for is back.
            EXPECT_EQ(om.pools[ObjManager::poolOf(cls)].usedList.count, 0u) << cls;
        }
        // The handles must go back before the last check, which expects nothing in use.
        for (memNode* n : taken) om.handlePool.deallocate(n);
        om.reset();
        EXPECT_EQ(om.itemsInUse(), 0u);
    }, {}, marker()), 0);
}

TEST_F(ObjTest, HeadOfANewObject) {
    // A level record as raw bytes, all zero except for what the next lines write through the base
    // type.
    alignas(16) u8 record[256] = {};
    reinterpret_cast<envLevelObjectBase*>(record)->kind = 3000;
    reinterpret_cast<envLevelObjectBase*>(record)->position[1] = 4.0f;
    ObjHandle* fog = om.createObj(kObjFogObj, "FOG", nullptr, 3000, nullptr,
                                  reinterpret_cast<envLevelObjectBase*>(record), 7);
    ObjHandle* t = om.createObj(kObjTriggerV, "TRIG", nullptr, 4);
    ASSERT_NE(fog, nullptr);
    ASSERT_NE(t, nullptr);
    // Object and handle point at each other.
    EXPECT_EQ(fog->obj->handle, fog);
    EXPECT_EQ(fog->obj->envId, 3000);
    EXPECT_EQ(fog->obj->createFlags, 7u);
    EXPECT_EQ(fog->obj->position.y, 4.0f);
    EXPECT_EQ(static_cast<FogObj*>(fog->obj)->searchId, -1);
    // The trigger was created with 4 and no record, yet its envId is 99999: the id comes from the
    // record's kind, not from the number given to createObj.
    EXPECT_EQ(t->obj->envId, 99999);
    EXPECT_EQ(t->obj->lobKind, _Obj::kLobKindNone);
    EXPECT_EQ(static_cast<TriggerV*>(t->obj)->radius, 1.5f);
    EXPECT_STREQ(t->obj->getName(), "TRIG");
    EXPECT_EQ(om.getLastObj(), t);
    // Creation clears the current thread and trigger without a main
    // thread, and keeps them with one.
    _Thread dummy{};
    // Both locals serve only as addresses to compare; neither is run.
    Trigger trig{};
    g_curr_thread = &dummy;
    g_curr_trigger = &trig;
    om.createObj(kObjExtras, "A", nullptr, 1);
    EXPECT_EQ(g_curr_thread, nullptr);
    EXPECT_EQ(g_curr_trigger, nullptr);
    g_curr_thread = &dummy;
    // The captureless lambda converts to a plain function pointer and becomes the object's main
    // thread. Creating that thread must not put it in place of the current one, so g_curr_thread
    // still points at the dummy.
    om.createObj(kObjExtras, "B", [] {}, 1);
    EXPECT_EQ(g_curr_thread, &dummy);
    // Still null from the creation of "A": nothing has set it since.
    EXPECT_EQ(g_curr_trigger, nullptr);
}

TEST_F(ObjTest, ObjectsOfOneNameShareALoadRecord) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* a = om.createObj(kObjNpc, "GUARDSMAN", nullptr, 9);
        ObjHandle* b = om.createObj(kObjNpc, "GUARDSMAX", nullptr, 9);  // the same first 8 characters
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Load records are found by the first eight characters, so "GUARDSMAN" and "GUARDSMAX"
        // both come to "GUARDSMA" and get one record between them.
        ObjLoadRec* rec = a->obj->loadRec;
        EXPECT_EQ(b->obj->loadRec, rec);
        EXPECT_STREQ(rec->name, "GUARDSMA");
        // The count is of users beyond the first: 1 with two objects, 0 with one. The record
        // therefore has to survive at 0 and goes only when its last object is removed.
        EXPECT_EQ(rec->userCount, 1);
        EXPECT_EQ(om.findRec("guardsma"), nullptr);  // case matters
        EXPECT_TRUE(om.removeObj(a));
        EXPECT_EQ(om.findRec("GUARDSMA"), rec);
        EXPECT_EQ(rec->userCount, 0);
        EXPECT_TRUE(om.removeObj(b));
        EXPECT_EQ(om.findRec("GUARDSMA"), nullptr);
        EXPECT_EQ(om.itemsInUse(), 0u);
    }), 0);
}

TEST_F(ObjTest, PlayerDataSetByWeapon) {
    // The level start has preloaded the player's sets.
    objtest::standInCharacterSets({"VUDUVE", "VUDUVEAX", "VUDUVETH", "VUDUVEUA"});
    // Each set already stands in the pool as an empty record, so the preload finds it by name and
    // needs no file.
    for (const char* s : {"VUDUVE", "VUDUVEAX", "VUDUVETH", "VUDUVEUA"}) EXPECT_TRUE(om.preloadCharacterData(s));
    // Asked again, a name is not loaded again.
    const u32 used = om.characterDataPool.usedList.count;
    om.preloadCharacterData("VUDUVE");
    EXPECT_EQ(om.characterDataPool.usedList.count, used);
    EXPECT_EQ(om.findCharacterData(nullptr), nullptr);
    ASSERT_NE(om.findCharacterData("VUDUVEAX"), nullptr);
    // Eight characters is the longest name a record takes, and the comparison also needs the zero
    // after them.
    EXPECT_STREQ(om.findCharacterData("VUDUVEAX")->name, "VUDUVEAX");
    // A bow in hand creates the player like the sword (the hero has every weapon).
    game.startWeapon = kWeaponBow;
    // The switch goes off again before the ASSERT, so a failed creation cannot leave it on for
    // later tests.
    game.debug.allWeapons = 1;
    ObjHandle* p = om.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
    game.debug.allWeapons = 0;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<Player*>(p->obj)->getWeapon(), u32{kWeaponBow});
}

// ---- removal ----------------------------------------------------------------------

ObjHandle* gSeenSender;
// While a handler runs, g_curr_trigger is the trigger that fired it, and its sender is the object
// that raised the signal. The write to gSeenSender also shows that a handler ran at all.
void recordSender() { gSeenSender = g_curr_trigger->sender; }
// An empty body, for tests that need an object to have a main thread or a trigger to have a
// handler but do not care what it does.
void idle() {}

TEST_F(ObjTest, KilledWithADelayStaysFindableUntilItsFrameEnds) {
    // The record outlives the run: the objects still on the list at its end
    // store their fate in it as they go.
    alignas(16) u8 record[256] = {};
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        // The kind becomes the object's envId, the key by which the loop below looks the victim
        // up. The 13 given to createObj is not that key.
        reinterpret_cast<envLevelObjectBase*>(record)->kind = 77;
        ObjHandle* victim = om.createObj(kObjNpc, "VICTIM", idle, 13, nullptr,
                                         reinterpret_cast<envLevelObjectBase*>(record));
        ObjHandle* hero = om.createObj(kObjPlayer, "VUDUVE", idle, 6);
        ASSERT_NE(victim, nullptr);
        ASSERT_NE(hero, nullptr);
        // The player's permanent hit trigger and a one-shot one, both raised by
        // the victim this frame.
        Path& hp = hero->obj->path;
        hp.addTrigger(kSignalHit, recordSender, kTriggerStayArmed | kTriggerKeepThreads);
        hp.addTrigger(kSignalBlocked, recordSender, 0);
        // The victim is named as sender of both, so the player's triggers now hold a handle that
        // is about to go.
        hp.setSignal(kSignalHit, victim);
        hp.setSignal(kSignalBlocked, victim);
        victim->obj->kill(0.05f);
        EXPECT_EQ(victim->obj->path.triggersInUse(), 0u);
        int frames = 0;
        while (om.getObjWithEnvId(77)) {
            // Bounds the loop, which would not end if the victim were never removed.
            ASSERT_LT(frames, 10);
            // Findable at the start of every frame it lives in.
            ASSERT_EQ(om.getObjWithEnvId(77), victim);
            om.update();
            frames++;
        }
        // Two updates make 0.04 s, still short of 0.05; the third brings 0.06 and the victim goes
        // in it.
        EXPECT_EQ(frames, 3);  // 0.05 s at 0.02 s a frame
        // No trigger refers to it: the stay-armed one is armed, without its
        // pending bits; the one-shot one is gone.
        EXPECT_EQ(hp.triggersInUse(), 1u);
        EXPECT_TRUE(hp.triggers[0].inUse);
        EXPECT_EQ(hp.triggers[0].sender, nullptr);
        EXPECT_EQ(hp.signals, 0u);
        // The hero raised neither signal, so this value can stay only if no handler runs in the
        // next update: any that did would write its own trigger's sender over it.
        gSeenSender = hero;
        om.update();
        EXPECT_EQ(gSeenSender, hero);  // nothing fired
        EXPECT_EQ(om.liveObjects(), 1u);
    }), 0);
}

// With no main thread kill leaves the path alone, and even a delay of 0 does not remove the object
// on the spot: it can still be read until the next update takes it off the list.
TEST_F(ObjTest, KillWithoutDelayOrMainThread) {
    ObjHandle* a = om.createObj(kObjMscobj, "PART", nullptr, 55);
    ASSERT_NE(a, nullptr);
    // Without a main thread its signals and triggers stay.
    a->obj->path.addTrigger(kSignalWall, idle, 0);
    // No trigger listens for this signal; its bit is kept in path.signals all the same.
    a->obj->path.setSignal(kSignalGround, nullptr);
    a->obj->kill(0.0f);
    EXPECT_EQ(a->obj->path.triggersInUse(), 1u);
    EXPECT_TRUE(a->obj->path.signals & kSignalGround);
    om.update();
    EXPECT_EQ(om.liveObjects(), 0u);
}

TEST_F(ObjTest, FullLevelObjectPoolMakesRoomFromTheOldestPart) {
    // Makes 31 parts, one short of the pool's 32. The first two differ in kind from the rest and
    // are the ones set up below as candidates to go.
    for (int i = 0; i < 31; i++) ASSERT_NE(om.createObj(kObjMscobj, "PIECE", nullptr, i < 2 ? 56 : 800), nullptr);
    // New objects join the end of the list, so its first two are the parts made with 56.
    ObjHandle* first = om.getFirstObj();
    ObjHandle* second = obj_next(first);
    // Both get the same delay and differ only in age, 2.0 against 1.0, so age alone decides which
    // one has to go.
    first->obj->removeDelay = 5.0f;
    first->obj->age = 2.0f;
    second->obj->removeDelay = 5.0f;
    second->obj->age = 1.0f;
    // The 32nd creation still finds a free item. It fills the pool, and in doing so it cuts short
    // the delay of the oldest part, making room ahead of need.
    ASSERT_NE(om.createObj(kObjMscobj, "LAST", nullptr, 801), nullptr);
    // Just under the 0.02 s frame, so the next update is the part's last.
    EXPECT_FLOAT_EQ(first->obj->removeDelay, 0.0199f);
    EXPECT_EQ(second->obj->removeDelay, 5.0f);
    // The marked part holds its item until an update removes it, so a 33rd creation fails now and
    // succeeds after the update.
    EXPECT_EQ(om.createObj(kObjMscobj, "MORE", nullptr, 801), nullptr);
    om.update();
    EXPECT_NE(om.createObj(kObjMscobj, "MORE", nullptr, 801), nullptr);
}

TEST_F(ObjTest, RavenLeavesThePlayersList) {
    ObjHandle* p = om.createObj(kObjPlayer, "VUDUVE", nullptr, 6);
    // Set by hand here; om.destroy has to clear it again, as the last check expects.
    gPlayer1Handle = p;
    ObjHandle* r = om.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven);
    Player* player = static_cast<Player*>(p->obj);
    player->addSpirit(r);
    EXPECT_EQ(player->getSpirit(0), r);
    // The player's list holds the raven's handle, so removing the raven must take it off the list
    // too, or the player would keep a handle to an object that is gone.
    r->obj->kill(0.0f);
    om.update();
    EXPECT_EQ(player->spiritCount, 0u);
    // The level's end leaves every pool empty.
    om.destroy();
    EXPECT_EQ(om.itemsInUse(), 0u);
    EXPECT_EQ(gPlayer1Handle, nullptr);
}

// ---- the base record --------------------------------------------------------------

TEST_F(ObjTest, DeathCountStopsAtSeven) {
    // The record outlives the run: the objects still on the list at its end
    // store their fate in it as they go.
    alignas(16) u8 record[256] = {};
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        // The death count is kept in the level record, so this object can count its deaths while
        // the bare one, made without a record, cannot.
        ObjHandle* h = om.createObj(kObjNpc, "N", nullptr, 9, nullptr, reinterpret_cast<envLevelObjectBase*>(record));
        ObjHandle* bare = om.createObj(kObjNpc, "N", nullptr, 9);
        for (int i = 1; i <= 7; i++) {
            EXPECT_TRUE(h->obj->incDeathCnt()) << i;
            EXPECT_EQ(h->obj->getDeathCnt(), u32(i));
        }
        // The eighth death is refused and the count stays at 7 instead of wrapping round to 0.
        EXPECT_FALSE(h->obj->incDeathCnt());
        EXPECT_EQ(h->obj->getDeathCnt(), 7u);
        EXPECT_TRUE(h->obj->checkLobBaseFlagBit(kLobFlagDead));
        // Read straight from the record's bytes, so a change in the record's layout shows here.
        EXPECT_EQ(*reinterpret_cast<u32*>(record + 48), 2u);
        // Without a record every call that would write one returns false, and the count and flags
        // read as 0.
        EXPECT_FALSE(bare->obj->incDeathCnt());
        EXPECT_EQ(bare->obj->getDeathCnt(), 0u);
        EXPECT_FALSE(bare->obj->setLobBaseFlagBit(1));
        EXPECT_FALSE(bare->obj->checkLobBaseFlagBit2(0xFFFF));
    }), 0);
}

TEST_F(ObjTest, ResetKeepsHighlightAndLoadedBits) {
    ObjHandle* h = om.createObj(kObjExtras, "E", nullptr, 1);
    _Obj* o = h->obj;
    o->loadDone();
    // Every bit is set first, so a bit that is 0 after the reset was cleared by it. The expected
    // value lists the twelve that remain, together 0xC9901343.
    o->status |= 0xFFFFFFFFu;
    o->flags2 = 0xFFFFFFFFu;
    o->flags3 = 0x55u;
    o->reset();
    EXPECT_EQ(o->status, 0x1u | 0x2u | 0x40u | 0x100u | 0x200u | 0x1000u | 0x100000u | 0x800000u | 0x1000000u |
                             0x8000000u | 0x40000000u | 0x80000000u);
    EXPECT_EQ(o->flags2, 0x8000u);
    EXPECT_EQ(o->flags3, 0u);
}

TEST_F(ObjTest, CollisionPartnerFromEitherSide) {
    ObjHandle* a = om.createObj(kObjExtras, "A", nullptr, 1);
    ObjHandle* b = om.createObj(kObjExtras, "B", nullptr, 1);
    om.collisions[3] = ObjCollision{};
    om.collisions[3].obj1 = a;
    om.collisions[3].obj2 = b;
    // The entry is written directly into slot 3, so the count must be 4 for that index to lie
    // within the list.
    om.collisionCount = 4;
    // An object's own list has room for eight entries and refuses the ninth. The same index may be
    // added again and again: repeats are not filtered out.
    for (int i = 0; i < 8; i++) EXPECT_TRUE(a->obj->addCollision(3));
    EXPECT_FALSE(a->obj->addCollision(3));
    EXPECT_TRUE(b->obj->addCollision(3));
    // Each object is handed the other side of the shared entry, whichever of obj1 and obj2 it is
    // itself. An index past its own count gives null.
    EXPECT_EQ(a->obj->getCollisionObj(0), b->obj);
    EXPECT_EQ(b->obj->getCollisionObj(0), a->obj);
    EXPECT_EQ(b->obj->getCollisionObj(1), nullptr);
    // The reset clears the contact and trigger-volume signals along with the list. The hit signal
    // has to stay.
    a->obj->path.signals = kSignalObjContact | kSignalInTriggerV | kSignalHit;
    a->obj->resetCollision();
    EXPECT_EQ(a->obj->collisionCount, 0);
    EXPECT_EQ(a->obj->path.signals, kSignalHit);
}

TEST(ObjLifeTest, HitPointsAndRingPieces) {
    ObjLife life;
    life.init(100.0f);
    // Hit points are held between minus and plus the maximum: -500 stops at -100, and adding 1000
    // to that gives 900, which stops at 100.
    life.setHitPoint(-500.0f);
    EXPECT_EQ(life.hitPoints, -100.0f);
    life.addHitPoint(1000.0f);
    EXPECT_EQ(life.hitPoints, 100.0f);
    // The maximum at 1.6 and the hit points at 1.4 times the base.
    life.addMaxHitPoint(60.0f);
    life.setHitPoint(140.0f);
    ObjLife::RingPiece p[ObjLife::kMaxRingPieces];
    // The pieces come from the outermost inwards. With base 100, maximum 160 and 140 hit points,
    // the piece from 1.25 to 1.5 is (1.4 - 1.25) / 0.25 = 0.6 full, which matches its colour: red
    // 120 * 0.4 = 48, green 120 * 0.6 = 72.
    ASSERT_EQ(life.ringPieces(p), 4);
    struct Expect {
        u32 texture;
        u8 r, g, b, a;
    } expect[] = {
        {17, 128, 128, 128, 16},  // above 1.5: empty
        {16, 48, 72, 0, 96},      // 1.25 to 1.5: 0.15 of 0.25 full
        {15, 0, 120, 0, 96},      // base to 1.25: full
        {14, 0, 120, 0, 96},      // the base ring, full
    };
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p[i].texture, expect[i].texture) << i;
        EXPECT_EQ(p[i].r, expect[i].r) << i;
        EXPECT_EQ(p[i].g, expect[i].g) << i;
        EXPECT_EQ(p[i].a, expect[i].a) << i;
    }
    // A refill runs a point a frame, the ring stays visible meanwhile.
    life.setHitPoint(158.5f);
    // From 158.5 the first update adds 1 and leaves displayFrames at 50. The second would reach
    // 160.5, stops at the maximum of 160, ends the refill and in the same update counts
    // displayFrames down to 49.
    life.refilling = 1;
    life.displayFrames = 50;
    life.update();
    EXPECT_EQ(life.hitPoints, 159.5f);
    EXPECT_EQ(life.displayFrames, 50u);
    life.update();
    EXPECT_EQ(life.hitPoints, 160.0f);
    EXPECT_EQ(life.refilling, 0u);
    EXPECT_EQ(life.displayFrames, 49u);
}

// ---- threads and triggers ---------------------------------------------------------

std::vector<std::string> gLog;
// The object of the running case. The case functions receive only its path, so they take the
// handle from here when a signal needs a sender.
ObjHandle* gObj;

// The number is the thread's own step, raised after it is logged: a main thread that was restarted
// shows up as "main0" again.
void logMain() { gLog.push_back("main" + std::to_string(g_curr_thread->step++)); }
void logChild() { gLog.push_back("child"); }
void triggerA() { gLog.push_back("A"); }
void triggerB() { gLog.push_back("B"); }
// Sleeps for the number of frames given as the first spawn parameter, set anew on each run.
void sleeper() {
    gLog.push_back("s");
    g_curr_thread->sleep = g_curr_thread->params[0];
}
void endsAtOnce() {
    gLog.push_back("end");
    g_curr_thread->terminate();
}
// Step 0 sets up; step 1 starts a child and waits for it.
void spawnChildOnce() {
    // The step is raised before the spawn, so the next run finds step 2 and does nothing: just one
    // child is ever made.
    _Thread* t = g_curr_thread;
    if (t->step == 0) {
        t->step = 1;
    } else if (t->step == 1) {
        t->step = 2;
        g_curr_path->spawnThread(logChild);
    }
}

// One scenario: run drives the path of a newly made object, and log is what the threads and
// triggers must have written, in order. An empty log is not compared; such cases make their checks
// inside run.
struct ThreadCase {
    const char* name;
    std::function<void(Path&)> run;
    std::vector<std::string> log;
};

TEST_F(ObjTest, ThreadAndTriggerCases) {
    const ThreadCase cases[] = {
        {"flags 0 kills the other threads and fires once",
         [](Path& p) {
             // spawnThread runs the new thread once on the spot, hence the "s" before any execute.
             // In execute the triggers come before the threads: A fires, its flags of 0 end the
             // sleeper, and only the main thread is left to run.
             p.spawnThread(sleeper, 100);
             p.addTrigger(0x200, triggerA, 0);
             p.setSignal(0x200, nullptr);
             p.execute();
             EXPECT_EQ(p.threadsInUse(), 1u);
             EXPECT_EQ(p.triggersInUse(), 0u);
         },
         {"s", "A", "main0"}},
        {"flags 0x3 keeps the threads and stays armed",
         [](Path& p) {
             // A sleep of 100 keeps the sleeper from logging again within the two frames, so a
             // second "s" would mean that it had been restarted.
             p.spawnThread(sleeper, 100);
             p.addTrigger(0x200, triggerA, 0x3);
             p.setSignal(0x200, nullptr);
             p.execute();
             p.setSignal(0x200, nullptr);
             p.execute();
             EXPECT_EQ(p.threadsInUse(), 2u);
             EXPECT_EQ(p.triggersInUse(), 1u);
         },
         {"s", "A", "main0", "A", "main1"}},
        {"two signals fire in slot order",
         [](Path& p) {
             // B is added first and takes the first slot, so it fires first, although A's signal
             // is both raised earlier and the lower bit.
             p.addTrigger(0x400, triggerB, 0);
             p.addTrigger(0x200, triggerA, 0);
             p.setSignal(0x200, nullptr);
             p.setSignal(0x400, nullptr);
             p.execute();
         },
         {"B", "A", "main0"}},
        {"two bits at once record no sender",
         [](Path& p) {
             p.addTrigger(0x1000000, triggerA, 0x3);
             p.addTrigger(0x2000000, triggerB, 0x3);
             // A mask of two bits returns false and stores no sender, but both bits are still
             // raised: A and B each fire in the execute below.
             EXPECT_FALSE(p.setSignal(0x3000000, gObj));
             EXPECT_EQ(p.triggers[0].sender, nullptr);
             EXPECT_EQ(p.triggers[1].sender, nullptr);
             EXPECT_TRUE(p.setSignal(0x1000000, gObj));
             EXPECT_EQ(p.triggers[0].sender, gObj);
             p.execute();
         },
         {"A", "B", "main0"}},
        {"re-adding an armed mask keeps the old handler",
         [](Path& p) {
             p.addTrigger(0x200, triggerA, 0x1);
             p.setSignal(0x200, nullptr);
             // The mask is found armed, so the call succeeds without taking a slot: handler, flags
             // and the pending signal all stay, and A fires rather than B.
             EXPECT_TRUE(p.addTrigger(0x200, triggerB, 0));
             EXPECT_EQ(p.triggers[0].flags, 0x1u);
             EXPECT_EQ(p.triggersInUse(), 1u);
             p.execute();
         },
         {"A", "main0"}},
        {"a new trigger clears an old signal",
         [](Path& p) {
             // Raised before any trigger listens. Adding the trigger wipes the old bit, so the
             // handler waits for a new signal and only main0 is logged.
             p.setSignal(0x200, nullptr);
             p.addTrigger(0x200, triggerA, 0);
             p.execute();
         },
         {"main0"}},
        {"sleep 1 runs again the next frame",
         [](Path& p) {
             p.spawnThread(sleeper, 1);
             for (int i = 0; i < 3; i++) p.execute();
         },
         {"s", "main0", "s", "main1", "s", "main2", "s"}},
        {"sleep 50 skips 49 frames",
         [](Path& p) {
             // The log holds 50 main entries and two from the sleeper, one at the spawn and one in
             // the 50th frame, 52 in all.
             p.spawnThread(sleeper, 50);
             for (int i = 0; i < 50; i++) p.execute();
             EXPECT_EQ(gLog.size(), 51u + 1u);
         },
         {}},
        {"parameters 999, 7, 999, 999",
         [](Path& p) {
             // 999 stands for a parameter not given. Such values are skipped and the rest move up,
             // so the 7 in second place ends in params[0] with a count of 1.
             _Thread* c = p.spawnThread(idle, 999, 7, 999, 999);
             EXPECT_EQ(c->paramCount, 1);
             EXPECT_EQ(c->params[0], 7u);
             EXPECT_EQ(c->threadId, 999);
         },
         {}},
        {"a child ending in its first step",
         [](Path& p) {
             // Makes the main thread the parent of the spawn. The child ends inside spawnThread
             // itself, so the parent must not be left waiting for a thread that no longer exists.
             p.setCurrThread(p.mainThread);
             p.spawnThread(endsAtOnce);
             EXPECT_EQ(p.mainThread->waitingForChild, 0u);
             EXPECT_EQ(p.threadsInUse(), 1u);
         },
         {"end"}},
        {"Path::reset restarts the main state",
         [](Path& p) {
             p.execute();
             p.execute();
             // Leaves one armed trigger and one pending signal for the reset to clear. The main
             // thread has logged main0 and main1 by now, so main0 after the reset shows that its
             // step went back to 0.
             p.addTrigger(0x200, triggerA, 0x1);
             p.setSignal(0x800, nullptr);
             p.reset();
             EXPECT_EQ(p.triggersInUse(), 0u);
             EXPECT_EQ(p.signals, 0u);
             p.execute();
         },
         {"main0", "main1", "main0"}},
        {"a child in a later slot runs twice in its first frame",
         [](Path& p) {
             // Step 0 runs in this spawn. In execute slot 0 logs main0, then slot 1 spawns the
             // child, which runs at once; the pass over the slots then reaches slot 2 and runs it
             // again in the same frame.
             p.spawnThread(spawnChildOnce);  // slot 1; its child goes to slot 2
             p.execute();
             EXPECT_EQ(p.threads[2].function, logChild);
             EXPECT_EQ(p.threads[2].parent, &p.threads[1]);
         },
         {"main0", "child", "child"}},
    };
    for (const ThreadCase& c : cases) {
        om.reset();
        gLog.clear();
        // Creation does not run the main thread: its first entry comes with the first execute.
        gObj = om.createObj(kObjExtras, "T", logMain, 1);
        ASSERT_NE(gObj, nullptr);
        c.run(gObj->obj->path);
        if (!c.log.empty()) {
            EXPECT_EQ(gLog, c.log) << c.name;
        }
    }
}

// A spawn drops a fighter's running blow, and with it the look-at the blow
// set; a fighter with no blow running keeps the look-at it has.
TEST_F(ObjTest, ASpawnKeepsTheLookAtWhenNoBlowRuns) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        struct Case {
            eObj cls;
            u32 kind;
            bool blowRunning;
        } cases[] = {{kObjNpc, 9, false}, {kObjPlayer, 6, false}, {kObjNpc, 9, true}};
        for (const Case& c : cases) {
            om.reset();
            ObjHandle* h = om.createObj(c.cls, "FIGHTER", idle, c.kind);
            ASSERT_NE(h, nullptr);
            Actor* a = static_cast<Actor*>(static_cast<Obj3D*>(h->obj));
            // Lives for one pass of the loop only, so the spawn has to drop the pointer to it
            // before the pass ends.
            Header blow{};
            a->activeHeader = c.blowRunning ? &blow : nullptr;
            a->lookAtMode = kLookAtTarget;
            // Cleared beforehand, so that finding the flag set afterwards can only be the spawn's
            // doing.
            a->status &= ~kStatusLookAtOff;
            a->lookAtTime = 3.0f;
            a->targetDirOffset = 0.25f;
            // No execute is running here, so the path and thread that a spawn belongs to are set
            // by hand, as if the main thread were making it.
            g_curr_path = &h->obj->path;
            h->obj->path.setCurrThread(h->obj->path.mainThread);
            h->obj->path.spawnThread(idle);
            const char* what = c.blowRunning ? "blow running" : c.cls == kObjPlayer ? "player" : "enemy";
            EXPECT_EQ(a->activeHeader, nullptr) << what;
            // With a blow running the look-at is reset as a whole: mode none, time 99999, offset 0
            // and the off flag set. Without one all four keep the values given above.
            EXPECT_EQ(a->lookAtMode, c.blowRunning ? kLookAtNone : kLookAtTarget) << what;
            EXPECT_EQ(a->lookAtTime, c.blowRunning ? 99999.0f : 3.0f) << what;
            EXPECT_EQ(a->targetDirOffset, c.blowRunning ? 0.0f : 0.25f) << what;
            EXPECT_EQ((a->status & kStatusLookAtOff) != 0, c.blowRunning) << what;
            // The spawn marks the fighter busy either way.
            EXPECT_NE(a->flags2 & (c.cls == kObjPlayer ? 0x800u : 0x2u), 0u) << what;
        }
    }), 0);
}

// A thread waiting for dialogue in level 5 keeps waiting while a line has
// been requested and not yet started; elsewhere it goes on.
void waitsForDialog() {
    gLog.push_back("d");
    // The flag is set from inside the thread, so the first run always happens and the wait can
    // begin only with the second frame.
    g_curr_thread->flags |= kThreadFlagDialog;
}

TEST_F(ObjTest, DialogueWait) {
    struct Case {
        int level;
        s32 pending;
        size_t runs;
    } cases[] = {{5, 3, 1}, {5, -1, 3}, {13, 3, 3}};
    for (const Case& c : cases) {
        om.reset();
        gLog.clear();
        game.levelManager.level = eLevel(c.level);
        game.soundManager.pendingDialogId = c.pending;
        ObjHandle* h = om.createObj(kObjExtras, "T", waitsForDialog, 1);
        for (int i = 0; i < 3; i++) h->obj->path.execute();
        EXPECT_EQ(gLog.size(), c.runs) << c.level << " " << c.pending;
    }
    game.soundManager.pendingDialogId = -1;
}

// A main thread that ends itself is not called again.
void mainEnds() {
    gLog.push_back("m");
    g_curr_thread->terminate();
}

TEST_F(ObjTest, MainThreadEndingItself) {
    gLog.clear();
    ObjHandle* h = om.createObj(kObjExtras, "T", mainEnds, 1);
    h->obj->path.execute();
    // The second frame finds no main thread at all and must get through without one.
    h->obj->path.execute();
    EXPECT_EQ(gLog.size(), 1u);
    EXPECT_EQ(h->obj->path.mainThread, nullptr);
}

// ---- the thread system's limits end the run ---------------------------------------

struct LimitCase {
    // The exact text the fatal error prints, its newline included, and the calls that go over the
    // limit.
    const char* message;
    std::function<void(Path&)> overrun;
};

TEST_F(ObjTest, LimitsEndTheRun) {
    const LimitCase cases[] = {
        {"path::spawnThread alloc thread failed!\n",
         [](Path& p) {
             for (int i = 0; i < 25; i++) {
                 // Without a current thread the spawned ones have no parent, so no thread is set
                 // waiting for a child and only the number of slots matters. The main thread
                 // already holds one of them.
                 p.setCurrThread(nullptr);
                 p.spawnThread(idle);
             }
         }},
        {"path::addTrigger alloc trigger failed!\n",
         [](Path& p) {
             // Each trigger needs a bit of its own: adding a mask that is already armed takes no
             // new slot and would not reach the limit.
             for (u32 i = 0; i < 17; i++) p.addTrigger(1u << i, idle, 0);
         }},
        {"thread::addParam too many params!\n",
         [](Path& p) {
             for (int i = 0; i < 5; i++) p.mainThread->addParam(1);
         }},
    };
    for (const LimitCase& c : cases) {
        om.reset();
        ObjHandle* h = om.createObj(kObjExtras, "T", idle, 1);
        systest::TerminalCapture terminal;
        bool returned = false;
        // A fatal error ends the run inside overrun with result 1, so the line after that call is
        // not reached and returned stays false.
        const int rc = systest::runOnConsole([&] {
            c.overrun(h->obj->path);
            returned = true;
        });
        EXPECT_FALSE(returned) << c.message;
        EXPECT_EQ(rc, 1) << c.message;
        EXPECT_EQ(terminal.text(), c.message);
    }
}

}  // namespace

TEST_F(ObjTest, ADeathShrinksTheColliderAndTheDebugResetRestoresIt) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* npc = om.createObj(kObjNpc, "GUARD", nullptr, 9);
        ObjHandle* player = om.createObj(kObjPlayer, "VUDUVE", nullptr, 6);
        ASSERT_NE(npc, nullptr);
        ASSERT_NE(player, nullptr);
        Collider& n = static_cast<Obj3D*>(npc->obj)->collider;
        Collider& p = static_cast<Obj3D*>(player->obj)->collider;
        ASSERT_FLOAT_EQ(n.radius, 0.75f);
        // Sizes that differ from both the full and the shrunken collider, so any write to them
        // shows.
        n.currRadius = 0.6f;
        n.currHeight = 2.0f;
        npc->obj->incDeathCnt();
        // A death takes the radius to three quarters, 0.75 * 0.75 = 0.5625, and leaves the height.
        // Neither object has a level record, so the collider shrinks even where the death itself
        // cannot be counted.
        EXPECT_FLOAT_EQ(n.radius, 0.5625f);
        EXPECT_FLOAT_EQ(n.height, 2.5f);
        EXPECT_EQ(n.currRadius, 0.6f) << "an enemy's current size stays";
        EXPECT_EQ(n.currHeight, 2.0f);
        player->obj->incDeathCnt();
        EXPECT_FLOAT_EQ(p.radius, 0.5625f);
        EXPECT_FLOAT_EQ(p.currRadius, 0.5625f) << "the player's follows";
        // Restores the enemy's radius in full; the player's collider stays as the death left it.
        om.resetNpcs();
        EXPECT_FLOAT_EQ(n.radius, 0.75f);
        EXPECT_FLOAT_EQ(n.height, 2.5f);
        EXPECT_FLOAT_EQ(p.radius, 0.5625f) << "only enemies";
    }), 0);
}

// A 3-D object's position is its model's, asked through the base record as
// well: the direction and distance helpers on handles read it so.
TEST(ObjPosition, ThreeDObjectsAnswerFromTheirModel) {
    auto from = playertest::Figure::make<Npc>(kObjNpc, 9, Point4d(0, 0, 0, 1));
    auto to = playertest::Figure::make<Npc>(kObjNpc, 9, Point4d(3, 0, 4, 1));
    // The offset of 3 in x and 4 in z gives a distance of 5. The direction is measured from the z
    // axis towards x: atan(3 / 4) = 0.6435.
    EXPECT_FLOAT_EQ(mscai_getXZDistance(&from->h, &to->h), 5.0f);
    EXPECT_NEAR(mscai_getDir(&from->h, &to->h), 0.6435f, 1e-4f);
    _Obj* base = to->o;
    // The pointers are compared, not the values: the base record hands out the model's own
    // position, so the two cannot drift apart.
    EXPECT_EQ(base->getPosition(), to->model.getPosition());
    base->setPosition(6.0f, 1.0f, 8.0f);
    // The model's position is the fourth row of its matrix, and setting it through the base record
    // must write there.
    EXPECT_EQ(to->model.matrix.m[3][0], 6.0f);
    EXPECT_EQ(to->model.matrix.m[3][1], 1.0f);
    EXPECT_EQ(to->model.matrix.m[3][2], 8.0f);
    // x 6 and z 8 give 10; the height of 1 plays no part in this distance.
    EXPECT_FLOAT_EQ(mscai_getXZDistance(&from->h, &to->h), 10.0f);
    // Objects without a model keep their own.
    TriggerV t{};
    // Made without createObj, so the class is filled in by hand.
    t.objClass = kObjTriggerV;
    _Obj& plain = t;
    plain.setPosition(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(plain.getPosition(), &t.position);
    EXPECT_EQ(t.position.z, 3.0f);
    EXPECT_EQ(t.position.w, 1.0f);
}

}  // namespace VORUNDEL_TEST_FILE
