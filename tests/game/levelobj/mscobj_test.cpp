// The level object: the set-up of each kind, its data slots, the ageing and
// fade of spent arrows and cut-off parts, the removal of the oldest when the
// pool runs full, the arrows' trail records and whistle, the practice
// target, and the threads and clatter of cut-off limbs and armour.
#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <cstring>

#include "collis/collider.h"
#include "game/obj/obj_pools_fixture.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "game/levelobj/levelobj_fixture.h"
#include "levelobj/arrow.h"
#include "mod/engModel.h"
#include "npc/npc.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "obj/engObjBase.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using levobjtest::LevelObjTest;

struct MscobjTest : LevelObjTest {
    // A health pickup makes its ring at its set-up.
    std::unique_ptr<levobjtest::RingModels> rings;
    envCollideBase* savedCollider = nullptr;
    envYCollide* savedSurroundings = nullptr;
    s32 savedModels = 0;
    void SetUp() override {
        LevelObjTest::SetUp();
        // Inside an enemy-disc run the engine has a resource table of its own:
        // the rings made before it are left as they are.
        if (objtest::onEnemyDiscRun()) {
            if (rings) rings->records.clear(), rings->madeTable = false;
        } else {
            rings = std::make_unique<levobjtest::RingModels>();
        }
        // No level geometry: the parts meet nothing of an earlier test's level.
        EnvironmentCollisionManager& e = game.envCollisionManager;
        savedCollider = e.collider;
        savedSurroundings = e.surroundingsCollider;
        savedModels = e.modelCount;
        e.collider = nullptr;
        e.surroundingsCollider = nullptr;
        e.modelCount = 0;
    }
    void TearDown() override {
        LevelObjTest::TearDown();
        // A console run in the test remade the arena, and the rings' table with it.
        if (rings && !objtest::poolsMark()) rings->records.clear(), rings->madeTable = false;
        rings.reset();
        EnvironmentCollisionManager& e = game.envCollisionManager;
        e.collider = savedCollider;
        e.surroundingsCollider = savedSurroundings;
        e.modelCount = savedModels;
    }
};

u8 alphaOf(Mscobj* o) { return o->getEngModel()->getAlpha(); }

// ---- set-up -------------------------------------------------------------------------------

TEST_F(MscobjTest, EachKindStartsWithItsStatusBitsAndCollider) {
    struct Case {
        u32 kind;
        u32 status, flags2;
        bool envOff;
        float radius;  // 0: from the model, which has no size here
        bool trail;
    } cases[] = {
        {2, 0x1100000, 0x40080000, true, 0.25f, true},
        {7, 0x1100000, 0x40080000, true, 0.25f, true},
        {99, 0x1100000, 0x40080000, false, 0.25f, false},
        {55, 0x8800000, 0, false, 0.0f, false},
        {58, 0x8800000, 0, false, 0.0f, false},
        {60, 0x8800000, 0, false, 0.0f, false},
        {75, 0x9800000, 0, false, 0.0f, false},
        {91, 0x9800000, 0, false, 0.0f, false},
        {832, 0x1800100, 0, true, 0.0f, false},
        {835, 0x0900100, 0, true, 0.0f, false},
        {836, 0x40900100, 0, true, 0.0f, false},
    };
    for (const Case& c : cases) {
        Mscobj* o = make(c.kind);
        ASSERT_NE(o, nullptr) << c.kind;
        EXPECT_EQ(o->status & c.status, c.status) << c.kind;
        EXPECT_EQ(o->flags2 & c.flags2, c.flags2) << c.kind;
        EXPECT_EQ((o->status & kStatusNoEnvCollision) != 0, c.envOff) << c.kind;
        EXPECT_FLOAT_EQ(o->collider.radius, c.radius) << c.kind;
        EXPECT_FLOAT_EQ(o->collider.height, c.radius) << c.kind;
        EXPECT_EQ(o->flare != nullptr, c.trail) << c.kind;
        EXPECT_EQ(o->state, 0) << c.kind;
        EXPECT_EQ(o->actionIconState, kActionIconNone) << c.kind;
        EXPECT_EQ(o->touchedLevelObj, nullptr) << c.kind;
        EXPECT_EQ(o->icon, nullptr) << c.kind;
        EXPECT_EQ(o->iconPos.w, 1.0f) << c.kind;
        for (float d : o->data) EXPECT_EQ(d, 0.0f) << c.kind;
        EXPECT_EQ(o->age, 0.0f) << c.kind;
    }
}

TEST_F(MscobjTest, SlotTenIsRefusedAndChangesNothing) {
    Mscobj* o = make(832);
    for (unsigned i = 0; i < Mscobj::kDataSlots; i++) EXPECT_TRUE(o->setData(i, static_cast<float>(i) + 0.5f));
    EXPECT_FALSE(o->setData(10, 99.0f));
    EXPECT_FALSE(o->setData(0xFFFFFFFFu, 99.0f));
    for (unsigned i = 0; i < Mscobj::kDataSlots; i++) EXPECT_EQ(o->data[i], static_cast<float>(i) + 0.5f);
}

TEST_F(MscobjTest, KindTwentySevenShowsAllThreePartsAtReset) {
    for (u32 kind : {27u, 832u}) {
        Mscobj* o = make(kind);
        o->getEngModel()->model.objectMask[0] = 0x10;
        o->reset();
        EXPECT_EQ(o->getEngModel()->model.objectMask[0], kind == 27 ? 0x17u : 0x10u) << kind;
    }
}

TEST_F(MscobjTest, LoadDoneMarksAnObjectAndIgnoresNull) {
    Mscobj* o = make(832);
    o->status &= ~kStatusLoaded;
    mscobjLoadDone(nullptr);
    mscobjLoadDone(o);
    EXPECT_EQ(o->status & kStatusLoaded, kStatusLoaded);
}

TEST_F(MscobjTest, CurrentRadiusAndHeightFollowThePitch) {
    Mscobj* o = make(832);
    o->collider.setSize(0.2f, 2.0f);
    o->setPitch(1.5707964f);
    ASSERT_TRUE(mscobj_calcCurrRadius(o));
    EXPECT_NEAR(o->collider.currRadius, 1.0f, 1e-5f);
    o->setPitch(0.0f);
    mscobj_calcCurrRadius(o);
    EXPECT_FLOAT_EQ(o->collider.currRadius, 0.2f);
    ASSERT_TRUE(mscobj_calcCurrHeight(o));
    EXPECT_FLOAT_EQ(o->collider.currHeight, 0.4f);
}

// ---- ageing and fading --------------------------------------------------------------------

TEST_F(MscobjTest, SpentThingsFadeOverTheirLastHalfSecondAndNeverWrap) {
    game.frameTime = 0.0f;
    struct Case {
        float age;
        u8 alpha;
        bool killed;
    } cases[] = {{1.0f, 128, false}, {4.5f, 128, false}, {4.75f, 64, false}, {4.9f, 25, false},
                 {5.0f, 0, false},   {5.01f, 0, true},   {50.0f, 0, true}};
    for (u32 kind : {75u, 57u, 2u}) {
        for (const Case& c : cases) {
            Mscobj* o = make(kind);
            o->getEngModel()->setFlags(EngModel::kFlagFade);
            o->age = c.age;
            o->update();
            EXPECT_EQ(alphaOf(o), c.alpha) << kind << " at " << c.age;
            EXPECT_EQ(o->getEngModel()->getFlags() & EngModel::kFlagFade, 0) << kind;
            EXPECT_EQ(o->removeDelay > 0.0f, c.killed) << kind << " at " << c.age;
            if (c.killed) {
                EXPECT_FLOAT_EQ(o->removeDelay, 0.0199f);
            }
            game.objManager.removeObj(o->handle);
        }
    }
    // Pieces and machinery never fade.
    for (u32 kind : {99u, 832u}) {
        Mscobj* o = make(kind);
        o->getEngModel()->setAlpha(128);
        o->age = 7.0f;
        o->update();
        EXPECT_EQ(alphaOf(o), 128) << kind;
        EXPECT_EQ(o->removeDelay, 0.0f) << kind;
    }
}

// Past its life a spent arrow is killed once and goes in the object
// manager's next clean-ups, whatever the frame's length (set again every
// frame, the short countdown would never run out at 1/60 s).
TEST_F(MscobjTest, AnArrowPastItsLifeIsKilledOnceAndGoesAtAnyFrameLength) {
    for (float frame : {1.0f / 60.0f, 1.0f / 30.0f, 0.02f}) {
        game.frameTime = frame;
        Mscobj* a = make(kObjIdArrow);
        ASSERT_NE(a, nullptr);
        a->age = 5.01f;
        game.objManager.updateAllObj();
        // A frame shorter than the countdown leaves it for the next one.
        EXPECT_EQ(countKind(kObjIdArrow), frame < 0.0199f ? 1 : 0) << "after one frame of " << frame;
        for (int i = 0; i < 3; i++) game.objManager.updateAllObj();
        EXPECT_EQ(countKind(kObjIdArrow), 0) << "gone at frames of " << frame;
    }
}

TEST_F(MscobjTest, AnArrowStuckInABodyDoesNotAge) {
    Mscobj* body = make(832);
    Mscobj* stuck = make(2);
    Mscobj* loose = make(2);
    stuck->parent = body->handle;
    stuck->attachToParent(0, 5, 255);
    stuck->age = loose->age = 4.9f;
    stuck->update();
    loose->update();
    EXPECT_EQ(stuck->age, 0.0f);
    EXPECT_FLOAT_EQ(loose->age, 4.92f);
    EXPECT_EQ(alphaOf(stuck), 128);
}

TEST_F(MscobjTest, OnATrainingLevelAHeadStaysAndArmourGoes) {
    game.levelManager.level = eLevel(3);
    game.frameTime = 0.0f;
    Mscobj* head = make(kMscobjIdHead);
    Mscobj* armour = make(80);
    head->age = armour->age = 6.0f;
    head->getEngModel()->setAlpha(128);
    head->update();
    armour->update();
    EXPECT_EQ(alphaOf(head), 128);
    EXPECT_EQ(head->removeDelay, 0.0f);
    EXPECT_EQ(alphaOf(armour), 0);
    EXPECT_FLOAT_EQ(armour->removeDelay, 0.0199f);
}

// ---- the oldest spent object --------------------------------------------------------------

TEST_F(MscobjTest, TheOldestPartOrGivenUpArrowGoesFirstInListOrderOnATie) {
    struct Thing {
        u32 kind;
        float age;
        float removeDelay;
    };
    struct Case {
        const char* what;
        std::vector<Thing> things;
        int removed;  // index, -1 none
    } cases[] = {
        {"nothing spent", {{832, 9, 0}, {836, 9, 0}, {400, 9, 0}}, -1},
        {"a flying arrow is no candidate", {{2, 9, 0}, {57, 1, 0}}, 1},
        {"a given-up arrow is", {{7, 9, 3}, {57, 1, 0}}, 0},
        {"equal ages: the first", {{832, 9, 0}, {58, 3, 0}, {80, 3, 0}}, 1},
        {"strictly older later", {{58, 3, 0}, {91, 3.5f, 0}}, 1},
        {"the flag is no candidate", {{95, 9, 0}, {55, 1, 0}}, 1},
    };
    for (const Case& c : cases) {
        std::vector<Mscobj*> made;
        for (const Thing& t : c.things) {
            made.push_back(make(t.kind));
            made.back()->age = t.age;
            made.back()->removeDelay = t.removeDelay;
        }
        EXPECT_EQ(mscobj_checkRemoveOldestArrowBodyArmorPart(), c.removed >= 0) << c.what;
        for (size_t i = 0; i < made.size(); i++) {
            const float before = c.things[i].removeDelay;
            const float want = static_cast<int>(i) == c.removed ? 0.0199f : before;
            EXPECT_FLOAT_EQ(made[i]->removeDelay, want) << c.what << " " << i;
        }
        game.objManager.reset();
    }
}

TEST_F(MscobjTest, ThirtyOneAliveAndNothingSpentRemovesNothing) {
    for (int i = 0; i < 31; i++) ASSERT_NE(make(832), nullptr);
    EXPECT_NE(make(832), nullptr) << "the last slot";
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) EXPECT_EQ(h->obj->removeDelay, 0.0f);
    EXPECT_EQ(make(832), nullptr) << "the pool is full";
}

// ---- trails -------------------------------------------------------------------------------

u32 bitsOf(float f) {
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
float floatOf(u32 b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

TEST_F(MscobjTest, TrailsTakeTheirTuningAndTheLengthIsHeldToTheMenusRange) {
    game_tune.setData(450, floatOf(0x64C8DCF0u));  // red F0, green DC, blue C8, alpha 64
    game_tune.setData(451, 0.2f);
    game_tune.setData(452, floatOf(16));
    game_tune.setData(469, floatOf(0x50102030u));
    game_tune.setData(470, 0.5f);
    game_tune.setData(471, 20.0f);  // a float: its low half is 0, held to at most 64
    struct Case {
        u32 kind;
        u8 r, g, b, a;
        float w;
        u16 length;
    } cases[] = {{7, 0xF0, 0xDC, 0xC8, 0x64, 0.2f, 16},
                 {2, 0x30, 0x20, 0x10, 0x50, 0.5f, static_cast<u16>(std::min<u32>(bitsOf(20.0f) & 0xFFFF, 64))}};
    for (const Case& c : cases) {
        Mscobj* a = make(c.kind);
        ASSERT_NE(a->flare, nullptr);
        const Flare& f = a->flare->flare;
        EXPECT_EQ(f.settings.r, c.r);
        EXPECT_EQ(f.settings.g, c.g);
        EXPECT_EQ(f.settings.b, c.b);
        EXPECT_EQ(f.settings.a, c.a);
        EXPECT_FLOAT_EQ(f.settings.edgeOffset0, -c.w / 2);
        EXPECT_FLOAT_EQ(f.settings.edgeOffset1, c.w / 2);
        EXPECT_EQ(f.settings.startPinch, 1.0f);
        EXPECT_EQ(f.settings.innerAlpha, 1.0f);
        EXPECT_EQ(f.settings.texture, 0xFFFF);
        EXPECT_EQ(f.settings.length, c.length) << c.kind;
        EXPECT_EQ(f.settings.divisions, 1);
        EXPECT_TRUE(f.IsActive());
        EXPECT_EQ(f.drawEnabled, 0u);
    }
    // A length pattern above 64 is held to 64.
    game_tune.setData(471, floatOf(0x0001FFFF));
    EXPECT_EQ(make(2)->flare->flare.settings.length, 64);
}

TEST_F(MscobjTest, FourTrailsAtMostAHitFreesOneAndGivingBackTwiceIsHarmless) {
    std::vector<Mscobj*> arrows;
    for (int i = 0; i < 5; i++) arrows.push_back(make(i % 2 ? 2 : 7, arrowThread_Main, "ARROW"));
    for (int i = 0; i < 4; i++) EXPECT_NE(arrows[i]->flare, nullptr) << i;
    EXPECT_EQ(arrows[4]->flare, nullptr) << "the fifth flies without a trail";
    EXPECT_EQ(game.objManager.flarePool.usedList.count, 4u);
    // The first arrow hits the ground: its record is free again.
    arrows[0]->path.execute();
    arrows[0]->path.setSignal(kSignalGround, nullptr);
    arrows[0]->path.execute();
    EXPECT_EQ(arrows[0]->flare, nullptr);
    EXPECT_EQ(game.objManager.flarePool.usedList.count, 3u);
    Mscobj* sixth = make(2);
    EXPECT_NE(sixth->flare, nullptr);
    // Removing the arrow that gave its record back at the hit gives nothing back again.
    game.objManager.removeObj(arrows[0]->handle);
    EXPECT_EQ(game.objManager.flarePool.usedList.count, 4u);
    game.objManager.removeObj(arrows[1]->handle);
    EXPECT_EQ(game.objManager.flarePool.usedList.count, 3u);
    EXPECT_EQ(game.objManager.flarePool.usedList.count + game.objManager.flarePool.freeList.count, 4u);
}

TEST_F(MscobjTest, NoTrailIsDrawnBeforeTheArrowFirstMoves) {
    Mscobj* a = make(7);
    a->impactDamage = 1.0f;
    a->update();
    EXPECT_EQ(a->flare->flare.drawEnabled, 0u);
    EXPECT_EQ(a->flare->flare.samples, 1);
    a->velocity = Vector3d(0.0f, 0.0f, 0.5f);
    a->update();
    EXPECT_EQ(a->flare->flare.drawEnabled, 1u);
    a->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    a->update();
    EXPECT_EQ(a->flare->flare.drawEnabled, 1u) << "it stays on";
    // Once spent (no damage) the trail takes no more samples.
    a->impactDamage = 0.0f;
    a->update();
    EXPECT_EQ(a->flare->flare.samples, 3);
}

// Only an arrow in a body (on one of its joints) is lit like it; a flying
// arrow keeps its shooter as its parent but holds no joint, and is lit by the scene.
TEST_F(MscobjTest, AnArrowInABodyIsLitLikeTheBodyAndAFlyingOneByTheScene) {
    Mscobj* body = make(834);  // a ferry takes arrows in its own frame
    body->light[1] = Matrix::Identity();
    body->light[1].m[3][0] = 0.3f;
    body->light[1].m[3][1] = 0.6f;
    body->light[1].m[3][2] = 0.2f;
    Mscobj* stuck = make(2);
    ASSERT_TRUE(arrowCheckStickToBody(stuck, body->handle));
    const Matrix l = mscobj_flareLighting(stuck);
    EXPECT_FLOAT_EQ(l.m[3][0], 0.6f);
    EXPECT_FLOAT_EQ(l.m[3][1], 1.0f);
    EXPECT_FLOAT_EQ(l.m[3][2], 0.4f);
    EXPECT_FLOAT_EQ(l.m[0][0], 1.0f);
    // The player's bow: on the string the arrow is lit like him; let go, he
    // is still its parent, and it is lit by the scene.
    Player* shooter = static_cast<Player*>(game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer)->obj);
    shooter->light[1] = body->light[1];
    Mscobj* flying = mscobj_of(vuduve_nockArrow(shooter));
    ASSERT_NE(flying, nullptr);
    EXPECT_FLOAT_EQ(mscobj_flareLighting(flying).m[3][0], 0.6f) << "on the string";
    ASSERT_EQ(vuduve_releaseArrow(shooter), flying);
    EXPECT_EQ(flying->parent, shooter->handle);
    EXPECT_NE(mscobj_flareLighting(flying).m[3][0], 0.6f) << "not the shooter's light";
}

TEST_F(MscobjTest, AnEnemyArrowWhistlesOnceWithinTwelveUnitsOfTheCamera) {
    tCamera cam;
    cam.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    tRenderEnv env;
    env.camera = &cam;
    tRenderEnv* savedEnv = gRenderEnv;
    gRenderEnv = &env;
    struct Case {
        Point4d at;
        bool whistles;
    } cases[] = {{{0, 0, 10, 1}, true}, {{11.9f, 0, 0, 1}, true}, {{6, 6, 6, 1}, true},
                 {{0, 0, 12, 1}, false}, {{8, 8, 8, 1}, false}, {{24, 0, 0, 1}, false}};
    for (const Case& c : cases) {
        Mscobj* a = make(2);
        a->impactDamage = 5.0f;
        a->setPosition(c.at.x, c.at.y, c.at.z);
        clearHeard();
        a->update();
        EXPECT_EQ(heard(30), c.whistles) << c.at.x << " " << c.at.y << " " << c.at.z;
        if (!c.whistles) {
            game.objManager.removeObj(a->handle);
            continue;
        }
        EXPECT_NEAR(a->data[0], c.at.x * c.at.x + c.at.y * c.at.y + c.at.z * c.at.z, 1e-3f);
        // A second pass of the same arrow stays silent.
        clearHeard();
        a->setPosition(0, 0, 3);
        a->update();
        EXPECT_FALSE(heard(30));
        game.objManager.removeObj(a->handle);
    }
    // The player's arrow never whistles.
    Mscobj* own = make(7);
    own->impactDamage = 5.0f;
    own->setPosition(0, 0, 5);
    clearHeard();
    own->update();
    EXPECT_FALSE(heard(30));
    gRenderEnv = savedEnv;
}

// ---- the practice target ------------------------------------------------------------------

TEST_F(MscobjTest, TheSecondPracticeTargetStandsOnlyAnEnemy) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        ObjHandle* h = game.objManager.createObj(kObjNpc, "RUINS1", dummy2Thread_Main, 9);
        ASSERT_NE(h, nullptr);
        Npc* n = static_cast<Npc*>(h->obj);
        n->posture = ePosture(6);
        n->path.killAllTriggers();
        n->path.execute();
        EXPECT_EQ(n->path.mainThread->step, 1);
        EXPECT_EQ(n->path.mainThread->threadId, 0);
        EXPECT_EQ(n->posture, kPostureStand);
        bool armed = false;
        for (const Trigger& t : n->path.triggers)
            if (t.inUse && t.mask == kSignalHit && t.function == knockb_trigger && (t.flags & kTriggerStayArmed)) armed = true;
        EXPECT_TRUE(armed);
        n->path.execute();
        EXPECT_EQ(n->path.mainThread->step, 1) << "later calls do nothing";
        // Any other owner: nothing at all.
        Mscobj* thing = make(832, dummy2Thread_Main);
        thing->path.execute();
        EXPECT_EQ(thing->path.mainThread->step, 0);
        EXPECT_EQ(thing->path.triggersInUse(), 0u);
    }), 0);
}

// ---- cut-off limbs and armour -------------------------------------------------------------

TEST_F(MscobjTest, ACutOffArmTumblesClattersOnceAndComesToRest) {
    // A left arm as a cut makes it, on the level object's own stand-in model.
    Mscobj* arm = make(kMscobjIdLeftArm, bodyPartThread_Main, "LARM");
    ASSERT_NE(arm, nullptr);
    ASSERT_NE(arm->model, nullptr);
    // Its first frame: the flying bits, two one-shot contact triggers and a
    // tumble of its own within 65 degrees.
    arm->path.execute();
    EXPECT_EQ(arm->flags2 & 0x1080000u, 0x1080000u);
    EXPECT_EQ(arm->path.triggersInUse(), 2u);
    for (u32 slot : {1u, 2u}) EXPECT_LE(std::fabs(arm->getData(slot)), 1.1344640f) << slot;
    EXPECT_NE(arm->getData(1), arm->getData(2));
    // Flying to the side, it turns toward its flight.
    const float facing = arm->getFacing();
    arm->velocity = Vector3d(0.2f * std::sin(facing + 1.0f), 0.0f, 0.2f * std::cos(facing + 1.0f));
    arm->collider.flags &= ~kCollGround;
    arm->path.execute();
    EXPECT_NEAR(arm->getFacing(), msc_normalizeAngle(facing + 0.17453294f), 1e-4f);
    // The first ground contact sounds the flesh, a second one nothing.
    clearHeard();
    arm->path.setSignal(kSignalGround, nullptr);
    arm->path.execute();
    EXPECT_TRUE(heard(128));
    clearHeard();
    arm->path.setSignal(kSignalGround, nullptr);
    arm->path.execute();
    EXPECT_FALSE(heard(128));
    // Still on the ground it lies down and rests; then it is left alone.
    arm->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    arm->collider.flags |= kCollGround;
    arm->collider.groundNormal = Vector3d(0.0f, 1.0f, 0.0f);
    int frames = 0;
    while (!(arm->flags2 & kFlags2Settled) && frames < 200) {
        arm->path.execute();
        frames++;
    }
    EXPECT_LT(frames, 200);
    EXPECT_EQ(arm->path.mainThread->step, 255);
    const xyzAngle rest = arm->model->rotation;
    arm->velocity = Vector3d(0.2f, 0.0f, 0.0f);
    arm->path.execute();
    EXPECT_EQ(arm->model->rotation.y, rest.y);
}

TEST_F(MscobjTest, PartsClatterByKindAndSizeOncePerContact) {
    struct Case {
        u32 kind;
        void (*thread)();
        u32 signal;
        int sound;
    } cases[] = {
        {75, armorPartThread_Main, kSignalWall, 109},  // a helmet on a wall
        {78, armorPartThread_Main, kSignalGround, 110},
        {76, armorPartThread_Main, kSignalGround, 108},
        {86, armorPartThread_Main, kSignalWall, 110},
        {kMscobjIdHead, bodyPartThread_Main, kSignalGround, 128},
        {kMscobjIdRightLeg, bodyPartThread_Main, kSignalWall, 128},
    };
    for (const Case& c : cases) {
        Mscobj* part = make(c.kind, c.thread);
        part->path.execute();
        EXPECT_EQ(part->path.mainThread->step, c.thread == armorPartThread_Main ? 2 : 1) << c.kind;
        for (int contact = 0; contact < 2; contact++) {
            clearHeard();
            part->path.setSignal(c.signal, nullptr);
            part->path.execute();
            EXPECT_EQ(heard(c.sound), contact == 0) << c.kind << " contact " << contact;
            EXPECT_EQ(heardCount(), contact == 0 ? 1 : 0) << c.kind;
        }
    }
}

TEST_F(MscobjTest, ArmourKnockedOffInAGroundAttackPassesThroughSilentlyAQuarterSecond) {
    Mscobj* part = make(79, armorPartThread_Main);
    part->collider.enableEnvCollision(false);
    part->velocity = Vector3d(0.1f, 0.0f, 0.0f);
    part->path.execute();
    EXPECT_EQ(part->path.mainThread->step, 1);
    EXPECT_EQ(part->path.triggersInUse(), 0u);
    int frames = 1;
    while (part->path.mainThread->step == 1 && frames < 50) {
        clearHeard();
        part->path.setSignal(kSignalGround | kSignalWall, nullptr);
        part->path.execute();
        if (part->path.mainThread->step == 1) {
            EXPECT_EQ(heardCount(), 0) << frames;
        }
        frames++;
    }
    // 0.25 s at 50 frames a second: the thirteenth frame's timer runs out.
    EXPECT_EQ(frames, 14);
    EXPECT_EQ(part->path.mainThread->step, 2);
    EXPECT_EQ(part->status & kStatusNoEnvCollision, 0u);
    clearHeard();
    part->path.setSignal(kSignalGround, nullptr);
    part->path.execute();
    EXPECT_TRUE(heard(110));
}

TEST_F(MscobjTest, PassingArmourThatSettlesStopsOnTheGround) {
    Mscobj* part = make(77, armorPartThread_Main);
    part->collider.enableEnvCollision(false);
    part->path.execute();
    part->flags2 |= kFlags2Settled;
    part->path.execute();
    ASSERT_EQ(part->path.mainThread->step, 3);
    part->velocity = Vector3d(0.0015f, 0.3f, -0.002f);
    part->path.execute();
    EXPECT_EQ(part->path.mainThread->step, 3) << "not yet on the ground";
    part->collider.flags |= kCollGround;
    part->path.execute();
    EXPECT_EQ(part->path.mainThread->step, 4);
    EXPECT_EQ(part->velocity.y, 0.0f);
    EXPECT_EQ(part->flags2 & 0x1280000u, 0x1280000u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
