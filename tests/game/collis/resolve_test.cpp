// What contacts between objects do: bodies pushed apart by weight, level
// objects striking characters (height zones, damage, arrows on flesh and on
// armour, the arrow-kill counters) and level objects rebounding.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "collis/collider.h"
#include "collis/colvolume.h"
#include "camera/camera.h"
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/inventory.h"
#include "char/engObj3D.h"
#include "mod/engModel.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "player/player.h"
#include "sound/sound.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A 3-D object outside the pools with an empty engine object of its kind as
// its model (a character object without hierarchies, or a plain model) and a
// body cylinder at its position.
struct Body {
    // Holds the bytes that o points into, so o is valid only as long as its Body.
    std::unique_ptr<u8[]> storage;
    Obj3D* o = nullptr;
    EngObj3D character;
    EngModel plain;
    // Points at character or plain inside this same Body. A Body must not be moved or copied,
    // which is why make hands it out in a unique_ptr.
    EngObjBase* model = nullptr;
    ObjHandle h{};

    // Builds a T in zeroed memory and links it both ways with its handle, because the collision
    // functions take handles and reach the object through them. The defaults set here, such as 5
    // hit points and a weight of 50, are what the expected numbers in the tests start from.
    template <class T>
    static std::unique_ptr<Body> make(eObj cls, u32 kind, Point4d at, float radius = 0.5f, float height = 2.0f) {
        auto b = std::make_unique<Body>();
        b->storage.reset(new u8[sizeof(T) + 16]());
        // Moves the start up to the next multiple of 16: an address ending in 8 gains 8. The outer
        // remainder turns a shift of 16 into 0 when the address is already aligned. The 16 extra
        // bytes allocated above leave room for the shift.
        void* p = b->storage.get() + (16 - reinterpret_cast<uintptr_t>(b->storage.get()) % 16) % 16;
        T* t = new (p) T();
        b->o = t;
        Obj3D* o = t;
        o->objClass = cls;
        o->objId = kind;
        o->handle = &b->h;
        b->h.obj = o;
        // Classes from kObjShape up get the character object and those below it the plain model,
        // so the model's type fits the class.
        b->model = cls >= kObjShape ? static_cast<EngObjBase*>(&b->character) : &b->plain;
        b->model->matrix = Matrix::Identity();
        b->model->velocity = Vector4d(0, 0, 0, 0);
        o->model = b->model;
        o->life.hitPoints = o->life.maxHitPoints = 5.0f;
        o->collider.owner = o;
        o->collider.radius = o->collider.currRadius = radius;
        o->collider.height = o->collider.currHeight = height;
        o->collider.matrix = Matrix::Identity();
        o->shakeScale = 50.0f;
        o->levelObjImpactFactor = 0.5f;
        // Comes last because it writes the position into the two matrices that were reset to
        // identity above.
        b->moveTo(at);
        return b;
    }
    // Sets the position row of both the model and the collider matrix. The two must agree, or the
    // body would be in one place for the model and in another for its cylinder.
    void moveTo(Point4d at) {
        model->matrix.m[3][0] = at.x, model->matrix.m[3][1] = at.y, model->matrix.m[3][2] = at.z;
        o->collider.matrix.m[3][0] = at.x, o->collider.matrix.m[3][1] = at.y, o->collider.matrix.m[3][2] = at.z;
    }
};

// The height of 3 matters to the tests below: the top of a body standing at y 0 is at 3.
std::unique_ptr<Body> npc(u32 kind = 9, Point4d at = Point4d(0, 0, 0, 1)) {
    return Body::make<Npc>(kObjNpc, kind, at, 0.5f, 3.0f);
}
std::unique_ptr<Body> levelObj(u32 kind, Point4d at = Point4d(0, 0, 0, 1)) {
    return Body::make<Mscobj>(kObjMscobj, kind, at, 0.5f, 1.0f);
}

// A sound id carries its bank in the high 16 bits and its index in the low 16, so 334 is bank 0,
// index 334. Requests stay in the list until initTrackedSounds, so a test that loops over cases
// resets it before each one.
bool soundRequested(int id) {
    for (const sndTrackedSound& t : game.soundManager.trackedSounds)
        if ((t.active & 1) && t.bank == (static_cast<u32>(id) >> 16) && t.index == (id & 0xFFFF)) return true;
    return false;
}

// Points the global managers at those inside game and clears the counters and damage switches, so
// that one test's hits do not show up in the next.
struct ResolveTest : ::testing::Test {
    void SetUp() override {
        gSoundManager = &game.soundManager;
        game.soundManager.initTrackedSounds();
        // The sounds play at points, heard from the game camera.
        savedCurrent = game.cameraManager.currentCamera;
        savedManager = gCameraManager;
        gCameraManager = &game.cameraManager;
        game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
        game.cameraManager.cameras[0].engCamera.position = Point4d(0, 2, -6, 1);
        game.debug.damageOff = game.debug.vuduveDamageOff = 0;
        game.levelManager.challengeCounter(LevelManager::kCounterArrowKills) = 0;
        game.levelManager.challengeCounter(LevelManager::kCounterOneArrowKills) = 0;
    }
    void TearDown() override {
        game.cameraManager.currentCamera = savedCurrent;
        gCameraManager = savedManager;
        // The damage test ends with a case that switches damage off, so it is switched on again
        // here.
        game.debug.damageOff = 0;
    }
    Camera* savedCurrent = nullptr;
    CameraManager* savedManager = nullptr;
};

// ---- bodies pushed apart --------------------------------------------------------------

TEST_F(ResolveTest, OverlapSharedByPushWeight) {
    struct Case {
        const char* what;
        // The weights go into shakeScale. Each body moves by the other's share of the total: with
        // 150 against 50, a moves 0.21 * 50 / 200 = 0.0525 and b moves 0.21 * 150 / 200 = 0.1575.
        // At 99999 a body does not move and the other takes the whole 0.21. When neither can move,
        // the contact is still reported.
        float wA, wB;
        float moveA, moveB;  // along x, away from the other
    };
    // Radii 0.5 each, 0.8 apart: an overlap of 0.2, plus the 0.01 margin.
    const Case cases[] = {
        {"equal weights", 50.0f, 50.0f, 0.105f, 0.105f},
        {"a weighs three times b", 150.0f, 50.0f, 0.0525f, 0.1575f},
        {"b immovable", 50.0f, 99999.0f, 0.21f, 0.0f},
        {"both immovable", 99999.0f, 99999.0f, 0.0f, 0.0f},
        {"no weight counts as 1", 0.0f, 1.0f, 0.105f, 0.105f},
    };
    for (const Case& c : cases) {
        // b stands on the +x side, so a is pushed toward -x and b toward +x. With no offset in z,
        // the z displacement must stay exactly 0.
        auto a = npc(), b = npc(9, Point4d(0.8f, 0, 0, 1));
        a->o->shakeScale = c.wA, b->o->shakeScale = c.wB;
        ObjCollision rec{};
        ASSERT_TRUE(collider_checkNetVelocity(&a->h, &b->h, &rec)) << c.what;
        EXPECT_EQ(rec.obj1, &a->h) << c.what;
        EXPECT_EQ(rec.obj2, &b->h) << c.what;
        EXPECT_NEAR(a->o->netVelocity.x, -c.moveA, 1e-5f) << c.what;
        EXPECT_NEAR(b->o->netVelocity.x, c.moveB, 1e-5f) << c.what;
        EXPECT_EQ(a->o->netVelocity.z, 0.0f) << c.what;
    }
}

TEST_F(ResolveTest, NoContactApartCoincidentOrAboveEachOther) {
    struct Case {
        const char* what;
        Point4d bAt;
        bool contact;
    };
    // The reach is the sum of the radii, 1.0, so 1.01 is just too far. A body 3 high ends at y 3,
    // below b at 3.5. In the last case b's top is at -3 + 3 = 0, level with a's feet, and equality
    // counts as contact.
    const Case cases[] = {
        {"1.01 apart", Point4d(1.01f, 0, 0, 1), false},
        {"same x and z (no direction to push)", Point4d(0, 0, 0, 1), false},
        {"b above a's top", Point4d(0.5f, 3.5f, 0, 1), false},
        {"b's top level with a's feet still touches", Point4d(0.5f, -3.0f, 0, 1), true},
    };
    for (const Case& c : cases) {
        auto a = npc(), b = npc(9, c.bAt);
        EXPECT_EQ(collider_checkNetVelocity(&a->h, &b->h, nullptr), c.contact) << c.what;
    }
    // A fixed body keeps its displacement; the other takes its share only.
    auto a = npc(), b = npc(9, Point4d(0.8f, 0, 0, 1));
    // This flag differs from the weight 99999: the fixed body does not move, but its share is
    // dropped and not handed over. The other body therefore moves 0.105, not 0.21.
    a->o->flags2 |= 0x200000;
    ASSERT_TRUE(collider_checkNetVelocity(&a->h, &b->h, nullptr));
    EXPECT_EQ(a->o->netVelocity.x, 0.0f);
    EXPECT_NEAR(b->o->netVelocity.x, 0.105f, 1e-5f);
}

TEST_F(ResolveTest, BodyUnderTheOthersFeetIsStoppedNotPushed) {
    // a stands on b: b's top reaches a's feet but stays below a's feet plus
    // a's bottom offset. Whichever side of the pair a is on, b is stopped.
    for (bool swapped : {false, true}) {
        // a's feet are at 1.0 and b's top at 1.2, inside the band from 1.0 to 1.0 + 0.5 that
        // counts as standing on it. In the plane they are 0.6 apart, within the reach of 1.0, so
        // without this rule they would be pushed apart.
        auto a = npc(9, Point4d(0, 1.0f, 0, 1)), b = levelObj(1, Point4d(0.6f, 0, 0, 1));
        b->o->collider.currHeight = 1.2f;
        a->o->collider.currBottomOffset = 0.5f;
        // Both start with a displacement, so a stop (set to 0) can be told from a push (changed)
        // and from no effect (kept).
        a->o->netVelocity = Vector3d(0.05f, 0, 0.02f);
        b->o->netVelocity = Vector3d(-0.03f, 0, 0.04f);
        ASSERT_TRUE(swapped ? collider_checkNetVelocity(&b->h, &a->h, nullptr)
                            : collider_checkNetVelocity(&a->h, &b->h, nullptr));
        EXPECT_EQ(b->o->netVelocity.x, 0.0f) << swapped;
        EXPECT_EQ(b->o->netVelocity.z, 0.0f) << swapped;
        EXPECT_EQ(a->o->netVelocity.x, 0.05f) << swapped;
        EXPECT_EQ(a->o->netVelocity.z, 0.02f) << swapped;
    }
}

TEST_F(ResolveTest, BodyOnALyingEnemyIsNotPushedOff) {
    auto stander = npc(9, Point4d(0, 0.5f, 0, 1)), lying = npc(9, Point4d(0.6f, 0, 0, 1));
    // The posture makes the difference here: the lying body's cylinder is still 3 high, well above
    // the stander's feet at 0.5. The result matches standing on an object: the stander keeps its
    // displacement and the lying body loses its own.
    static_cast<Actor*>(lying->o)->posture = kPostureDead;
    stander->o->netVelocity = Vector3d(0.05f, 0, 0.02f);
    lying->o->netVelocity = Vector3d(-0.03f, 0, 0.04f);
    ASSERT_TRUE(collider_checkNetVelocity(&stander->h, &lying->h, nullptr));
    EXPECT_EQ(stander->o->netVelocity.x, 0.05f);
    EXPECT_EQ(stander->o->netVelocity.z, 0.02f);
    EXPECT_EQ(lying->o->netVelocity.x, 0.0f);
    EXPECT_EQ(lying->o->netVelocity.z, 0.0f);
    // A fighter on a ladder is fixed; the other still takes only its share.
    auto climber = npc(), other = npc(9, Point4d(0.8f, 0, 0, 1));
    static_cast<Actor*>(climber->o)->moveMode = kMoveLadder;
    ASSERT_TRUE(collider_checkNetVelocity(&climber->h, &other->h, nullptr));
    EXPECT_EQ(climber->o->netVelocity.x, 0.0f);
    EXPECT_NEAR(other->o->netVelocity.x, 0.105f, 1e-5f);
}

// ---- a level object striking a character ----------------------------------------------

TEST_F(ResolveTest, HeightZonesAboveABaseThreeActor) {
    // The zone follows the height of the object above the character's feet: from 2 up it is zone
    // 1, from 1 up zone 2, and below that zone 3. The row at 0.999 shows that the limit of 1.0
    // itself belongs to the upper zone.
    const struct {
        float y;
        u32 zone;
    } cases[] = {{2.0f, 1}, {1.0f, 2}, {0.0f, 3}, {0.999f, 3}};
    for (const auto& c : cases) {
        auto a = npc(), b = levelObj(1, Point4d(0.3f, c.y, 0, 1));
        ObjCollision rec{};
        rec.init();
        EXPECT_TRUE(collider_resolveActorVsLevelObjCollision(&a->h, &b->h, &rec));
        EXPECT_EQ(rec.attackType, c.zone) << "object at " << c.y;
        EXPECT_EQ(rec.bone1, 255) << c.y;
        // The record takes the level object's objId, which is 1 here.
        EXPECT_EQ(rec.kind2, 1u);
        EXPECT_EQ(rec.obj1, &a->h);
        EXPECT_EQ(rec.point[1], c.y);
        // Both sides learn of the contact; without impact damage nothing more.
        EXPECT_EQ(a->o->path.signals, kSignalObjContact);
        EXPECT_EQ(b->o->path.signals, kSignalObjContact);
        EXPECT_EQ(a->o->life.hitPoints, 5.0f);
    }
}

TEST_F(ResolveTest, ImpactDamageByTarget) {
    // The target starts with 5 of 5 hit points. An ordinary enemy hit for 2 is left with 3. The
    // boar loses 0.4 * 5 = 2 whatever the object carries, so a damage of 0.5 also leaves 3.
    struct Case {
        const char* what;
        u32 kind;
        float damage;
        float hitPointsAfter;
        bool damageOff;
    };
    const Case cases[] = {
        {"an enemy loses the damage", 9, 2.0f, 3.0f, false},
        {"the boar loses 0.4 of its maximum", 26, 0.5f, 3.0f, false},
        {"armour (kind 54) takes none", 54, 2.0f, 5.0f, false},
        {"the practice dummy takes none", 66, 2.0f, 5.0f, false},
        {"nothing while damage is off", 9, 2.0f, 5.0f, true},
    };
    for (const Case& c : cases) {
        game.soundManager.initTrackedSounds();
        game.debug.damageOff = c.damageOff;
        auto a = npc(c.kind), b = levelObj(1, Point4d(0.3f, 1.0f, 0, 1));
        b->o->impactDamage = c.damage;
        ObjCollision rec{};
        collider_resolveActorVsLevelObjCollision(&a->h, &b->h, &rec);
        EXPECT_FLOAT_EQ(a->o->life.hitPoints, c.hitPointsAfter) << c.what;
        // The hit is signalled even when no hit points are lost, so the signal alone does not
        // prove a wound.
        EXPECT_TRUE(a->o->path.signals & kSignalHit) << c.what;
        EXPECT_EQ(b->o->impactDamage, 0.0f) << c.what << ": the damage is spent";
        EXPECT_EQ(soundRequested(334), c.kind == 66) << c.what;
    }
}

TEST_F(ResolveTest, ArrowOnArmourSparksAndGlancesOff) {
    // The direction of the glance is known only within limits, so the checks are repeated with
    // fresh bodies for each round.
    for (int i = 0; i < 24; i++) {
        game.soundManager.initTrackedSounds();
        auto a = npc(19), b = levelObj(kObjIdArrow, Point4d(0.4f, 1.5f, 0.3f, 1));
        b->o->impactDamage = 3.0f;
        // The level speed is sqrt(0.36 + 0.64) = 1, which makes the expected 1/8 easy to read. The
        // vertical 0.08 becomes -0.01, an eighth of it turned round.
        b->o->velocity = Vector3d(-0.6f, 0.08f, -0.8f);
        // Set beforehand so the mask 0x220 below can show both changes: 0x200 is cleared and 0x20
        // is set.
        b->o->status |= 0x200;
        b->o->levelObjImpactFactor = 0.9f;
        ObjCollision rec{};
        collider_resolveActorVsLevelObjCollision(&a->h, &b->h, &rec);
        EXPECT_EQ(a->o->life.hitPoints, 5.0f);
        EXPECT_TRUE(soundRequested(33));
        EXPECT_FALSE(soundRequested(32));
        Obj3D* arrow = b->o;
        EXPECT_TRUE(arrow->flags2 & 0x1000000);
        EXPECT_EQ(arrow->status & 0x220, 0x20u);
        EXPECT_TRUE(arrow->flags3 & 0x400);
        EXPECT_EQ(arrow->levelObjImpactFactor, 0.5f);
        const Vector3d& v = arrow->velocityOverride;
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 1.0f / 8.0f, 1e-5f);
        EXPECT_NEAR(v.y, -0.01f, 1e-6f);
        // Within 85 degrees to one side of the line from the enemy to the arrow.
        const float line = std::atan2(0.4f, 0.3f);
        // Headings are atan2(x, z), measured from +z. The difference is brought into 0 to 2 pi, so
        // a glance slightly to the wrong side becomes almost a full turn and fails the limit. 85
        // degrees is 1.48353 radians.
        float off = std::atan2(v.x, v.z) - line;
        while (off < 0.0f) off += 6.2831853f;
        EXPECT_LE(off, 1.48353f + 1e-4f);
    }
}

TEST_F(ResolveTest, ArrowKillsCountTowardTheLevelsGoals) {
    LevelManager& lm = game.levelManager;
    // Each shot uses a new enemy and a new arrow, while the counters in the level manager carry on
    // from shot to shot. It returns whether the enemy got the one-arrow kill mark, flag 0x800.
    auto shoot = [&](float damage, float hitPoints) {
        auto a = npc(), b = levelObj(kObjIdArrowShot, Point4d(0.4f, 1.5f, 0, 1));
        a->o->life.hitPoints = hitPoints;
        b->o->impactDamage = damage;
        ObjCollision rec{};
        collider_resolveActorVsLevelObjCollision(&a->h, &b->h, &rec);
        EXPECT_TRUE(soundRequested(32));
        return (a->o->flags3 & 0x800) != 0;
    };
    // One arrow above the maximum: the one-arrow kill mark and both counters.
    EXPECT_TRUE(shoot(10.0f, 5.0f));
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterArrowKills), 1);
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterOneArrowKills), 1);
    EXPECT_TRUE(shoot(6.0f, 5.0f));
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterOneArrowKills), 2);
    // A kill by an arrow within the maximum counts only as an arrow kill.
    EXPECT_FALSE(shoot(4.0f, 1.0f));
    // The third kill: two by one arrow and this one. The damage of 4 is enough for the 1 hit point
    // left but is below the maximum of 5, so the one-arrow counter stays at 2.
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterArrowKills), 3);
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterOneArrowKills), 2);
    // A wound is no kill.
    EXPECT_FALSE(shoot(1.0f, 5.0f));
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterArrowKills), 3);
    // Already dead: no kill, no mark.
    EXPECT_FALSE(shoot(10.0f, 0.0f));
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterArrowKills), 3);
    // Six more kills take the counter from 3 to 9.
    for (int i = 0; i < 6; i++) shoot(4.0f, 1.0f);
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterArrowKills), 9);
}

// ---- two level objects ------------------------------------------------------------------

TEST_F(ResolveTest, LevelObjectsPassDamageAndRebound) {
    // b stands at +z from a, and a moves toward +z, so the rebound must point toward -z.
    auto a = levelObj(1, Point4d(0, 0, 0, 1)), b = levelObj(5, Point4d(0, 0, 1.0f, 1));
    a->o->impactDamage = 2.0f;
    a->o->velocity = Vector3d(0, -0.2f, 0.3f);
    a->o->levelObjImpactFactor = 0.5f;
    b->o->impactDamage = 1.0f;
    ObjCollision rec{};
    EXPECT_TRUE(collider_resolveLevelObjVsLevelObjCollision(&a->h, &b->h, &rec));
    EXPECT_EQ(a->o->path.signals, kSignalObjContact | kSignalHit);
    EXPECT_EQ(b->o->path.signals, kSignalObjContact | kSignalHit);
    EXPECT_EQ(a->o->impactDamage, 0.0f);
    EXPECT_EQ(b->o->impactDamage, 0.0f);
    // a moved toward b: it goes back away from b at half its speed.
    EXPECT_NEAR(a->o->velocityOverride.x, 0.0f, 1e-6f);
    // The factor of 0.5 applies to both parts: 0.3 becomes -0.15 away from b, and the fall of -0.2
    // becomes a rise of 0.1.
    EXPECT_NEAR(a->o->velocityOverride.z, -0.15f, 1e-6f);
    EXPECT_NEAR(a->o->velocityOverride.y, 0.1f, 1e-6f);
    // The rebound is left in velocityOverride with status 0x20 set, and the old velocity is
    // cleared so that the two do not add up.
    EXPECT_EQ(a->o->velocity.z, 0.0f);
    EXPECT_TRUE(a->o->status & 0x20);
    // b did not move and keeps its velocity.
    EXPECT_FALSE(b->o->status & 0x20);
    // An arrow meeting the gong bounces from the next surface.
    auto arrow = levelObj(kObjIdArrow), gong = levelObj(836, Point4d(0.5f, 0, 0, 1));
    arrow->o->impactDamage = 1.0f;
    // The gong goes first and the arrow second, so the arrow has to be recognised in the second
    // place. Only the arrow gets the flag.
    collider_resolveLevelObjVsLevelObjCollision(&gong->h, &arrow->h, &rec);
    EXPECT_TRUE(arrow->o->flags3 & 0x400);
    EXPECT_FALSE(gong->o->flags3 & 0x400);
}

// ---- a loose piece against the level ---------------------------------------------------

TEST_F(ResolveTest, DroppedSwordBouncesThenRests) {
    const eLevel level = game.levelManager.level;
    game.levelManager.level = kLevelGrid;  // the floor at y 0 answers as stone
    struct Case {
        const char* what;
        float fromY;  // the piece's place lowered by 0.1
        Vector3d v;
        // What the call must report: whether sound 11 was requested, and whether the piece has
        // come to rest.
        bool sound, landed;
        Vector3d after;
    };
    const Case cases[] = {
        {"at 0.1 it sounds and comes back at half speed", 0.005f, Vector3d(0, -0.1f, 0), true, false,
         Vector3d(0, 0.05f, 0)},
        {"at 0.01 it stops without a sound", 0.005f, Vector3d(0, -0.01f, 0), false, true, Vector3d(0, 0, 0)},
        // Dropped at its owner's feet, its pop takes it up off the floor.
        {"rising off the floor it meets it and goes on up", -0.1f, Vector3d(0, 0.012f, 0.1f), true, false,
         Vector3d(0, 0.012f, 0.1f)},
    };
    for (const Case& c : cases) {
        game.soundManager.initTrackedSounds();
        const Point4d from(1, c.fromY, 2, 1);
        // The place the piece would reach in one step. The call corrects both this and v in place:
        // from 0.005 the step leads to -0.095, and after the bounce it ends at 0.005 + 0.05 =
        // 0.055.
        Point4d to(from.x + c.v.x, from.y + c.v.y, from.z + c.v.z, 1);
        Vector3d v = c.v;
        unsigned char surface = 0;
        // Starts as true so that a case expecting false proves the call writes it.
        bool landed = true;
        EXPECT_EQ(collis_checkHierEnvCollisions(nullptr, from, to, &v, &surface, kWeaponSword, &landed), 0x1u) << c.what;
        EXPECT_EQ(surface, 7) << c.what;
        EXPECT_EQ(landed, c.landed) << c.what;
        EXPECT_EQ(soundRequested(11), c.sound) << c.what;
        EXPECT_NEAR(v.y, c.after.y, 1e-6f) << c.what;
        EXPECT_NEAR(v.z, c.after.z, 1e-6f) << c.what;
        // The new place must be the start plus the new velocity, not the old target pushed up to
        // the floor. The rising piece ends at -0.1 + 0.012 = -0.088, still under the floor but on
        // its way up.
        EXPECT_NEAR(to.y, from.y + c.after.y, 1e-6f) << c.what;
    }
    // Above the floor nothing is met and nothing changes.
    Point4d to(0, 0.5f, 0, 1);
    Vector3d v(0, -0.1f, 0);
    bool landed = true;
    // With nothing met the result is 0 and landed is cleared, while the target and the velocity
    // stay as given. The surface pointer may be null when the caller does not need it.
    EXPECT_EQ(collis_checkHierEnvCollisions(nullptr, Point4d(0, 0.6f, 0, 1), to, &v, nullptr, kWeaponAxe, &landed), 0u);
    EXPECT_FALSE(landed);
    EXPECT_EQ(v.y, -0.1f);
    EXPECT_EQ(to.y, 0.5f);
    game.levelManager.level = level;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
