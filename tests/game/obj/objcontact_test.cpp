// Contacts between objects: the two pair filters, the frame's records and
// their limits, the body test (standing on, pushing apart, fixed objects,
// dead enemies), the trigger test and the volume tests.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collis/collider.h"
#include "collis/colvolume.h"
#include "common/sys_fixture.h"
#include "flow/game.h"
#include "game/levelobj/levelobj_fixture.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/engObjBase.h"
#include "obj/envobj.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A 3-D object outside the pools: its handle, a bare engine object as its
// model, a body cylinder standing at its position.
struct Body {
    // The object is built inside these bytes, so o, the handle and every pointer handed to a
    // contact are good only while the Body lives.
    std::unique_ptr<u8[]> storage;
    Obj3D* o = nullptr;
    EngObjBase model;
    // The object points back at model and h, so a Body must stay at one address. Tests therefore
    // pass the unique_ptr around and never the Body itself.
    ObjHandle h{};

    // Builds a T at a chosen place, alive and at rest. The defaults give a cylinder of radius 0.5,
    // so two Bodies touch when their axes are within 1.0 of each other.
    template <class T>
    static std::unique_ptr<Body> make(eObj cls, u32 kind, Point4d at, float radius = 0.5f, float height = 2.0f) {
        auto b = std::make_unique<Body>();
        b->storage.reset(new u8[sizeof(T) + 16]());
        // Rounds the address up to a multiple of 16. An address ending in 8 gives (16 - 8) % 16 =
        // 8 bytes to skip, and an aligned one gives 16 % 16 = 0. The 16 spare bytes allocated
        // above cover the largest skip, 15.
        void* p = b->storage.get() + (16 - reinterpret_cast<uintptr_t>(b->storage.get()) % 16) % 16;
        T* t = new (p) T();
        b->o = t;
        Obj3D* o = t;
        o->objClass = cls;
        o->objId = kind;
        o->handle = &b->h;
        // Handle and object must refer to each other: the pair filters are given handles, and the
        // records are compared by handle address.
        b->h.obj = o;
        b->model.matrix = Matrix::Identity();
        b->model.rotation = xyzAngle(0, 0, 0);
        b->model.velocity = Vector4d(0, 0, 0, 0);
        o->model = &b->model;
        // Above zero counts as living. Tests that need a dead enemy set this to 0.
        o->life.hitPoints = 5.0f;
        o->collider.owner = o;
        // The plain and the current sizes start out equal, so a test sees the same cylinder
        // whichever of them a check reads.
        o->collider.radius = o->collider.currRadius = radius;
        o->collider.height = o->collider.currHeight = height;
        o->collider.matrix = Matrix::Identity();
        o->tgtLock = kLockNone;
        // Comes after both matrices were set to identity, as moveTo fills in just the translation
        // row and would otherwise be overwritten.
        b->moveTo(at);
        return b;
    }
    // Keeps the model and the collider at the same place. Moving one without the other would let a
    // contact see two positions for one object.
    void moveTo(Point4d at) {
        model.matrix.m[3][0] = at.x, model.matrix.m[3][1] = at.y, model.matrix.m[3][2] = at.z;
        o->collider.matrix.m[3][0] = at.x, o->collider.matrix.m[3][1] = at.y, o->collider.matrix.m[3][2] = at.z;
    }
    // The move the object is about to make this frame. The body test predicts with it and rewrites
    // it, so tests set it before a contact and read the correction back from it.
    Vector4d& disp() { return model.velocity; }
};

std::unique_ptr<Body> player(Point4d at = Point4d(0, 0, 0, 1)) {
    auto b = Body::make<Player>(kObjPlayer, 6, at);
    // Set explicitly because the stage decides whether a dead enemy can be touched. Tests of the
    // kill combo overwrite it.
    static_cast<Player*>(b->o)->killComboStage = kKillComboNone;
    return b;
}
std::unique_ptr<Body> npc(Point4d at = Point4d(0, 0, 0, 1)) { return Body::make<Npc>(kObjNpc, 9, at); }
std::unique_ptr<Body> raven(Point4d at = Point4d(0, 0, 0, 1)) { return Body::make<Spirit>(kObjSpirit, 30, at); }
// Level objects are 1.0 high by default, half the height of the characters, which puts the top of
// one standing at y 0 at 1.0.
std::unique_ptr<Body> levelObj(u32 kind, Point4d at = Point4d(0, 0, 0, 1), float height = 1.0f) {
    return Body::make<Mscobj>(kObjMscobj, kind, at, 0.5f, height);
}

// A trigger volume with its own handle. Both members point at each other, so a Trig must not be
// copied or moved once built.
struct Trig {
    TriggerV t{};
    ObjHandle h{};
    explicit Trig(Point4d at, float radius = 1.0f, float height = 2.0f) {
        t.objClass = kObjTriggerV;
        t.objId = 4;
        t.position = at;
        t.radius = radius;
        t.height = height;
        t.handle = &h;
        h.obj = &t;
    }
};

// Runs on the game's own object manager, which outlives each test. SetUp empties the record count
// so that contacts kept by an earlier test are not counted again.
struct ObjContactTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &om;
        om.collisionCount = 0;
        game.debug.debugObjCollision = 0;
    }
    ObjManager& om = game.objManager;
};

// ---- the pair filters -----------------------------------------------------------------

TEST_F(ObjContactTest, NetVelocityPairFilter) {
    struct Case {
        const char* what;
        // A function instead of a ready pair, so each case builds fresh objects just before it is
        // checked and can set flags on them first.
        std::function<std::pair<std::unique_ptr<Body>, std::unique_ptr<Body>>()> make;
        bool offered;
    };
    // Half a unit apart with radii of 0.5 each, the pairs overlap. Where such a pair is refused,
    // distance is not the reason.
    const Point4d near(0.5f, 0, 0, 1);
    std::vector<Case> cases = {
        {"two enemies, both with flags2 0x80000",
         [&] {
             auto a = npc(), b = npc(near);
             a->o->flags2 |= 0x80000, b->o->flags2 |= 0x80000;
             return std::make_pair(std::move(a), std::move(b));
         },
         false},
        {"two enemies, one with flags2 0x80000",
         [&] {
             auto a = npc(), b = npc(near);
             a->o->flags2 |= 0x80000;
             return std::make_pair(std::move(a), std::move(b));
         },
         true},
        {"an enemy with flags2 0x80000 and the player",
         [&] {
             // One flagged enemy is enough for a refusal against the player, while the case above
             // shows that two enemies are refused only when both carry the flag.
             auto a = npc(), b = player(near);
             a->o->flags2 |= 0x80000;
             return std::make_pair(std::move(a), std::move(b));
         },
         false},
        {"the player and a dead enemy during a kill combo",
         [&] {
             auto a = player(), b = npc(near);
             static_cast<Player*>(a->o)->killComboStage = static_cast<eKillComboStage>(2);
             b->o->life.hitPoints = 0.0f;
             return std::make_pair(std::move(a), std::move(b));
         },
         false},
        {"the player and a dead enemy without a kill combo (stage 5)",
         [&] {
             auto a = player(), b = npc(near);
             b->o->life.hitPoints = 0.0f;
             return std::make_pair(std::move(a), std::move(b));
         },
         true},
        {"siblings",
         [&] {
             auto a = npc(), b = npc(near);
             // Static because both objects keep its address after this function has returned.
             static ObjHandle parent{};
             a->o->parent = b->o->parent = &parent;
             return std::make_pair(std::move(a), std::move(b));
         },
         false},
        {"the raven and a bird ladder", [&] { return std::make_pair(raven(), levelObj(838, near)); }, true},
        {"the raven and an enemy", [&] { return std::make_pair(raven(), npc(near)); }, false},
        {"the raven and a pickup (pickups never share velocity)",
         [&] { return std::make_pair(raven(), levelObj(400, near)); }, false},
        {"a door", [&] { return std::make_pair(npc(), levelObj(805, near)); }, false},
        {"beyond the 5 by 5 cylinder", [&] { return std::make_pair(npc(), npc(Point4d(5.5f, 0, 0, 1))); }, false},
        {"one carries the other",
         [&] {
             auto a = npc(), b = npc(near);
             // Carrying takes both the status bit and a target naming the other's handle. The
             // address of a->h stays good through the move, as just the owning pointer moves.
             b->o->status |= 0x80000;
             b->o->target = &a->h;
             return std::make_pair(std::move(a), std::move(b));
         },
         false},
        {"parent and child",
         [&] {
             auto a = npc(), b = npc(near);
             b->o->parent = &a->h;
             return std::make_pair(std::move(a), std::move(b));
         },
         false},
    };
    for (Case& c : cases) {
        auto [a, b] = c.make();
        // The answer must not depend on which side comes first, so every pair is asked both ways
        // round.
        EXPECT_EQ(om.checkCollisionNetVelocity(&a->h, &b->h), c.offered) << c.what;
        EXPECT_EQ(om.checkCollisionNetVelocity(&b->h, &a->h), c.offered) << c.what << " (other side)";
    }
    auto a = npc();
    // An object is never paired with itself.
    EXPECT_FALSE(om.checkCollisionNetVelocity(&a->h, &a->h));
}

TEST_F(ObjContactTest, ContactPairFilter) {
    struct Case {
        const char* what;
        std::unique_ptr<Body> a, b;
        bool offered;
    };
    const Point4d near(0.5f, 0, 0, 1);
    // Filled by push_back because a braced list would copy its elements, and a Case that owns
    // Bodies can't be copied.
    std::vector<Case> cases;
    cases.push_back({"a pickup and the player", levelObj(400), player(near), true});
    cases.push_back({"a pickup and the raven", levelObj(404), raven(near), true});
    cases.push_back({"a pickup and an enemy", levelObj(400), npc(near), false});
    cases.push_back({"a pickup and a crate", levelObj(406), levelObj(1, near), false});
    cases.push_back({"the raven and a bird ladder", raven(), levelObj(838, near), true});
    cases.push_back({"the raven and the player", raven(), player(near), false});
    cases.push_back({"an enemy and the player", npc(), player(near), true});
    {
        auto a = npc(), b = player(near);
        // The same flag refuses an actor here but lets a level object through in the next block,
        // so the class of the other side has to be looked at too.
        a->o->flags2 |= 0x4000000;
        cases.push_back({"flags2 0x4000000 against an actor", std::move(a), std::move(b), false});
    }
    {
        auto a = levelObj(1), b = levelObj(1, near);
        a->o->flags2 |= 0x4000000;
        cases.push_back({"flags2 0x4000000 against a level object", std::move(a), std::move(b), true});
    }
    {
        auto a = npc(), b = npc(near);
        b->o->status |= 0x1000000;
        cases.push_back({"status 0x1000000", std::move(a), std::move(b), false});
    }
    for (Case& c : cases) {
        // checkCollision keeps a record on a contact, and a pair already recorded is not resolved
        // again. The manager's count and both objects' counts are cleared before each order so
        // that the second one is judged as a new pair.
        om.collisionCount = 0;
        c.a->o->collisionCount = c.b->o->collisionCount = 0;
        EXPECT_EQ(om.checkCollision(&c.a->h, &c.b->h), c.offered) << c.what;
        c.a->o->collisionCount = c.b->o->collisionCount = 0;
        om.collisionCount = 0;
        EXPECT_EQ(om.checkCollision(&c.b->h, &c.a->h), c.offered) << c.what << " (other side)";
    }
}

// ---- the frame's records --------------------------------------------------------------

TEST_F(ObjContactTest, RecordLimits) {
    // Nine trigger volumes round one enemy: nine records, eight indices.
    auto n = npc();
    // Held by pointer because each Trig contains pointers into itself, which would go stale if the
    // vector moved its elements while growing.
    std::vector<std::unique_ptr<Trig>> triggers;
    // The volumes stand at x 0.0 to 0.8, all within the 1.5 that the radii 1.0 and 0.5 allow, so
    // all nine touch the enemy.
    for (int i = 0; i < 9; i++) triggers.push_back(std::make_unique<Trig>(Point4d(0.1f * i, 0, 0, 1)));
    for (auto& t : triggers) EXPECT_TRUE(om.checkCollision(&n->h, &t->h));
    EXPECT_EQ(om.collisionCount, 9u);
    // The limit of eight is per object. The ninth contact still gets a record, and the trigger's
    // side, which has room, keeps index 8, but the enemy's list stops at index 7.
    EXPECT_EQ(n->o->collisionCount, 8);
    EXPECT_EQ(triggers[8]->t.collisionCount, 1);
    EXPECT_EQ(triggers[8]->t.collisionIdx[0], 8);
    EXPECT_EQ(n->o->getCollisionObj(7), &triggers[7]->t);

    // With 256 records kept, a contact is still made (the signal) but kept nowhere.
    om.collisionCount = 256;
    // A fresh enemy with an empty list, so the full record table is the one reason its count stays
    // at 0.
    auto m = npc();
    Trig t(Point4d(0, 0, 0, 1));
    EXPECT_TRUE(om.checkCollision(&m->h, &t.h));
    EXPECT_EQ(om.collisionCount, 256u);
    EXPECT_EQ(m->o->collisionCount, 0);
    EXPECT_TRUE(m->o->path.signals & kSignalInTriggerV);
    EXPECT_EQ(om.getObjCollision(255), &om.collisions[255]);
    // Indices run from 0 to 255. The first one past the table gives null instead of an address
    // beyond the array.
    EXPECT_EQ(om.getObjCollision(256), nullptr);
}

TEST_F(ObjContactTest, APairOfferedTwiceIsResolvedOnce) {
    // Overlapping and moving toward each other: the push-apart scales the
    // displacements once.
    auto a = npc(Point4d(0, 0, 0, 1)), b = npc(Point4d(1.2f, 0, 0, 1));
    // The axes are 1.2 apart and this move would bring them to 0.8, inside the 1.0 of the radii.
    // Three quarters of it (0.9) and half of it (1.0) still touch; a quarter (0.1) leaves 1.1,
    // which is clear.
    a->disp() = Vector4d(0.4f, 0, 0, 0);
    EXPECT_TRUE(om.checkCollision(&a->h, &b->h));
    // After the first call the shortened move no longer brings the two together, yet the second
    // offer must still answer true without adding a record or scaling the move again.
    EXPECT_TRUE(om.checkCollision(&b->h, &a->h));
    EXPECT_EQ(om.collisionCount, 1u);
    EXPECT_FLOAT_EQ(a->disp().x, 0.4f * 0.25f);
    EXPECT_EQ(a->o->collisionCount, 1);
    EXPECT_EQ(b->o->collisionCount, 1);
    const ObjCollision* c = om.getObjCollision(0);
    // The record keeps the order of the first offer; the swapped second one does not change it.
    EXPECT_EQ(c->obj1, &a->h);
    EXPECT_EQ(c->obj2, &b->h);
    // A body contact carries no point, bones or kinds: a fresh record.
    EXPECT_EQ(c->bone1, 1);
    EXPECT_EQ(c->kind1, 0u);
    EXPECT_EQ(c->point[0], 0.0f);
}

// ---- contacts -------------------------------------------------------------------------

TEST_F(ObjContactTest, TriggerVolumeContact) {
    // The radii add up to 1.5, so 1.4 is just inside, and the feet at 1.0 lie between the volume's
    // bottom at 0 and its top at 2.
    auto p = player(Point4d(1.4f, 1.0f, 0, 1));
    Trig t(Point4d(0, 0, 0, 1), 1.0f, 2.0f);
    ObjCollision rec{};
    rec.init();
    // The trigger comes second whichever side offers it.
    ASSERT_TRUE(collider_checkCollision(&t.h, &p->h, &rec));
    // The trigger was passed first, so the sides must have been exchanged for the player to be
    // first here. Code reading a record can rely on the volume being the second side.
    EXPECT_EQ(rec.obj1, &p->h);
    EXPECT_EQ(rec.obj2, &t.h);
    EXPECT_EQ(rec.bone1, 255);
    EXPECT_EQ(rec.bone2, 255);
    EXPECT_EQ(rec.class1, u32(kObjPlayer));
    EXPECT_EQ(rec.kind2, 4u);
    EXPECT_EQ(rec.point[0], 0.0f);
    EXPECT_TRUE(p->o->path.signals & kSignalInTriggerV);
    // No signal other than the trigger one may be raised, or scripts waiting for a body contact
    // would also react to volumes.
    EXPECT_EQ(p->o->path.signals & ~kSignalInTriggerV, 0u);
    // Beyond the radii, above the top, and the player with flags3 0x800000: none.
    struct Case {
        const char* what;
        Point4d at;
        u32 flags3;
    } misses[] = {{"beyond the radii", Point4d(1.6f, 1.0f, 0, 1), 0},
                  {"above the volume", Point4d(0, 2.1f, 0, 1), 0},
                  {"no contacts at all", Point4d(0, 0, 0, 1), 0x800000}};
    // The first two places miss by 0.1 in one direction each. The third stands at the volume's
    // centre, so nothing but the flag can refuse it.
    for (const Case& c : misses) {
        auto q = player(c.at);
        q->o->flags3 = c.flags3;
        EXPECT_FALSE(collider_checkCollision(&q->h, &t.h, &rec)) << c.what;
        EXPECT_EQ(q->o->path.signals, 0u) << c.what;
    }
}

TEST_F(ObjContactTest, VolumeShapesTouchAtTheirLimits) {
    // An upright cylinder from y 0 to 2. The shapes below are set beside its middle at y 1, so its
    // ends play no part and the sideways distance decides.
    const CylinderV axis(Point4d(0, 0, 0, 1), Point4d(0, 2, 0, 1), 0.5f);
    // A sphere touches at exactly the sum of the radii.
    EXPECT_TRUE(_CollisionVolume::checkSphereToCylinderCollision(SphereV(Point4d(1.5f, 1, 0, 1), 1.0f), axis));
    // With 0.99 the radii add up to 1.49, just short of the distance of 1.5.
    EXPECT_FALSE(_CollisionVolume::checkSphereToCylinderCollision(SphereV(Point4d(1.5f, 1, 0, 1), 0.99f), axis));
    EXPECT_TRUE(_CollisionVolume::checkSphereToSphereCollision(SphereV(Point4d(0, 0, 0, 1), 1.0f),
                                                               SphereV(Point4d(0, 0, 1.5f, 1), 0.5f)));
    // A cylinder needs to be within the radii plus 0.25, not at it.
    const CylinderV at(Point4d(1.25f, 1, -1, 1), Point4d(1.25f, 1, 1, 1), 0.5f);
    // These lie along z, across the upright axis. The limit is 0.5 + 0.5 + 0.25 = 1.25, which a
    // distance of 1.2 is under and 1.25 is not.
    const CylinderV inside(Point4d(1.2f, 1, -1, 1), Point4d(1.2f, 1, 1, 1), 0.5f);
    EXPECT_FALSE(_CollisionVolume::checkCylinderToCylinderCollision(at, axis));
    EXPECT_TRUE(_CollisionVolume::checkCylinderToCylinderCollision(inside, axis));
    EXPECT_FALSE(_CollisionVolume::checkCylinderToBoxCollision(inside, BoxV(Point4d(0, 0, 0, 1), Point4d(1, 1, 1, 1))));
}

TEST_F(ObjContactTest, VolumeColoursFadeBackToGreen) {
    _CollisionVolume v{};
    v.init(nullptr, 105, kVolumeCylinder, 0.3f);
    EXPECT_EQ(v.color.g, 128);
    EXPECT_EQ(v.p1.w, 1.0f);
    // The colour time of 0.03 outlasts the first draw and runs out at the second. The colour does
    // not blend on the way: it is fully red after one draw and plain green after the next.
    v.setColor(Rgba(255, 0, 0, 128), 0.03f);
    EXPECT_FALSE(v.update());  // no owner: nothing moves
    v.draw();
    EXPECT_EQ(v.color.r, 255);
    v.draw();
    EXPECT_EQ(v.color.r, 0);
    EXPECT_EQ(v.color.g, 128);
    // The time left must stop at zero and not run below it.
    EXPECT_EQ(v.colorTime, 0.0f);
}

TEST_F(ObjContactTest, PlayerStepsOntoACrate) {
    // The crate's top (1.0) within the player's bottom offset of his feet.
    auto p = player(Point4d(0, 0.9f, 0, 1));
    p->o->collider.currBottomOffset = 0.3f;
    // He is falling, so the test can see that landing takes his downward speed away.
    p->o->velocity = Vector3d(0, -0.2f, 0);
    auto crate = levelObj(1, Point4d(0.3f, 0, 0, 1), 1.0f);
    // The crate slides sideways under him. Being stepped on must stop that motion, which the last
    // two checks look at.
    crate->disp() = Vector4d(0.05f, 0, 0.02f, 0);
    ObjCollision rec{};
    rec.init();
    ASSERT_TRUE(collider_checkCollision(&crate->h, &p->h, &rec));
    // The crate was offered first, but the record puts the player first, as for triggers.
    EXPECT_EQ(rec.obj1, &p->h);
    // He is lifted by half of the gap, 0.05 of 0.1, not set on the top in one step.
    EXPECT_FLOAT_EQ(p->disp().y, (1.0f - 0.9f) * 0.5f);
    EXPECT_EQ(p->o->velocity.y, 0.0f);
    EXPECT_EQ(crate->disp().x, 0.0f);
    EXPECT_EQ(crate->disp().z, 0.0f);
}

TEST_F(ObjContactTest, PushApart) {
    struct Case {
        const char* what;
        Point4d b;
        // Bit 0x200000 of flags2 marks an object as fixed: it is not pushed, and the other one
        // takes the whole overlap.
        u32 aFlags2, bFlags2;
        Vector3d aDisp, bDisp;  // expected x, _, z
    };
    // The pairs stand 0.5 apart with radii adding up to 1.0. Two free objects share the overlap,
    // 0.25 each; beside a fixed one the free object moves the full 0.5.
    const float half = 0.25f;  // half of the 0.5 overlap
    const Case cases[] = {
        // Same x: along the first one's facing (a quarter turn: +x).
        {"standing still at one x", Point4d(0, 0, 0.5f, 1), 0, 0, Vector3d(-half, 0, 0), Vector3d(half, 0, 0)},
        {"the first one fixed", Point4d(0, 0, 0.5f, 1), 0x200000, 0, Vector3d(0, 0, 0), Vector3d(0.5f, 0, 0)},
        {"the other fixed", Point4d(0, 0, 0.5f, 1), 0, 0x200000, Vector3d(-0.5f, 0, 0), Vector3d(0, 0, 0)},
        // Apart in both x and z: along the line between them.
        {"apart diagonally", Point4d(0.3f, 0, 0.4f, 1), 0, 0, Vector3d(-0.6f * half, 0, -0.8f * half),
         Vector3d(0.6f * half, 0, 0.8f * half)},
    };
    for (const Case& c : cases) {
        auto a = npc(), b = npc(c.b);
        // Matters for the cases with equal x, where the push follows this facing although the two
        // are apart along z. The diagonal case ignores it and uses the direction (0.3, 0.4) / 0.5
        // = (0.6, 0.8).
        a->model.rotation.y = static_cast<float>(M_PI / 2);
        a->o->flags2 = c.aFlags2;
        b->o->flags2 = c.bFlags2;
        // Called on the collider itself with no record: the displacements are corrected all the
        // same.
        ASSERT_TRUE(a->o->collider.checkObjCylinderCollision(b->o, nullptr)) << c.what;
        EXPECT_NEAR(a->disp().x, c.aDisp.x, 1e-5f) << c.what;
        // A quarter turn held in a float is not exact, so the sideways part may come out slightly
        // off zero and is compared with a tolerance.
        EXPECT_NEAR(a->disp().z, c.aDisp.z, 1e-5f) << c.what;
        EXPECT_NEAR(b->disp().x, c.bDisp.x, 1e-5f) << c.what;
        EXPECT_NEAR(b->disp().z, c.bDisp.z, 1e-5f) << c.what;
    }
    // A fixed object moving in keeps its whole motion while the other's is
    // scaled down: the other backs off to a quarter before they clear.
    {
        auto fixedOne = npc(), mover = npc(Point4d(1.5f, 0, 0, 1));
        fixedOne->o->flags2 = 0x200000;
        fixedOne->disp() = Vector4d(0.3f, 0, 0, 0);
        // The fixed one's 0.3 shortens the distance from 1.5 to 1.2. The mover's full 0.4 leaves
        // 0.8, three quarters leave 0.9 and half leaves 1.0, all still touching; a quarter leaves
        // 1.1.
        mover->disp() = Vector4d(-0.4f, 0, 0, 0);
        ASSERT_TRUE(fixedOne->o->collider.checkObjCylinderCollision(mover->o, nullptr));
        EXPECT_FLOAT_EQ(fixedOne->disp().x, 0.3f);
        EXPECT_FLOAT_EQ(mover->disp().x, -0.4f * 0.25f);
    }
    // Moving apart already at three quarters of the step: both scaled by 0.75.
    auto a = npc(), b = npc(Point4d(1.17f, 0, 0, 1));
    // The full move leaves 0.97, which touches. Three quarters, 0.15, leave 1.02 and are clear, so
    // the first reduction is enough.
    a->disp() = Vector4d(0.2f, 0, 0, 0);
    ASSERT_TRUE(a->o->collider.checkObjCylinderCollision(b->o, nullptr));
    EXPECT_FLOAT_EQ(a->disp().x, 0.2f * 0.75f);
    // Touching when predicted, clear at rest: the motion stops.
    auto c = npc(), d = npc(Point4d(1.05f, 0, 0, 1));
    // Even a quarter of this move, 0.075, leaves 0.975 of the 1.05 and still touches. No reduced
    // step clears the pair, so the whole horizontal motion is dropped, the small z part included.
    c->disp() = Vector4d(0.3f, 0, 0.01f, 0);
    ASSERT_TRUE(c->o->collider.checkObjCylinderCollision(d->o, nullptr));
    EXPECT_EQ(c->disp().x, 0.0f);
    EXPECT_EQ(c->disp().z, 0.0f);
}

// Two dead enemies may lie closer together than living ones. The radii shrink to three quarters,
// 0.75 in sum, so 0.8 is clear and 0.7 touches; the heights halve to 1.0, so 1.5 above is clear
// while a living 2.0 still reaches it.
TEST_F(ObjContactTest, TwoDeadEnemies) {
    struct Case {
        const char* what;
        Point4d b;
        bool alive, touch;
    } cases[] = {
        {"living at 0.8", Point4d(0.8f, 0, 0, 1), true, true},
        {"dead at 0.8: three-quarter radii", Point4d(0.8f, 0, 0, 1), false, false},
        {"dead at 0.7", Point4d(0.7f, 0, 0, 1), false, true},
        {"living 1.5 above", Point4d(0.1f, 1.5f, 0, 1), true, true},
        {"dead 1.5 above: half heights", Point4d(0.1f, 1.5f, 0, 1), false, false},
    };
    for (const Case& c : cases) {
        auto a = npc(), b = npc(c.b);
        // Both are made dead together; these cases say nothing about one living and one dead
        // enemy.
        if (!c.alive) a->o->life.hitPoints = b->o->life.hitPoints = 0.0f;
        EXPECT_EQ(a->o->collider.checkObjCylinderCollision(b->o, nullptr), c.touch) << c.what;
    }
}

TEST_F(ObjContactTest, ClassTable) {
    struct Case {
        const char* what;
        std::unique_ptr<Body> a, b;
        bool touch;
    };
    // These pairs go straight to the contact test and past the manager's pair filter, so a refusal
    // here is the contact test's own.
    std::vector<Case> cases;
    const Point4d near(0.5f, 0, 0, 1);
    cases.push_back({"player and raven", player(), raven(near), false});
    cases.push_back({"player and enemy", player(), npc(near), true});
    // Both are level objects like the crates below, yet they do not touch, so the kind counts here
    // as well as the class.
    cases.push_back({"two arrows", levelObj(2), levelObj(7, near), false});
    cases.push_back({"two crates", levelObj(1), levelObj(1, near), true});
    cases.push_back({"raven and crate (the raven is never corrected)", raven(), levelObj(1, near), true});
    {
        auto a = player(), b = npc(near);
        static_cast<Player*>(a->o)->killComboStage = static_cast<eKillComboStage>(1);
        b->o->life.hitPoints = 0.0f;
        cases.push_back({"player in a kill combo and a dead enemy", std::move(a), std::move(b), false});
    }
    {
        auto a = npc(), b = npc(near);
        a->o->status |= 0x80000;
        // Here the first side does the carrying, where the pair filter's case had the second side
        // do it.
        a->o->target = &b->h;
        cases.push_back({"carrying the other", std::move(a), std::move(b), false});
    }
    for (Case& c : cases) {
        ObjCollision rec{};
        rec.init();
        EXPECT_EQ(collider_checkCollision(&c.a->h, &c.b->h, &rec), c.touch) << c.what;
        // A record is checked just for pairs that touch. For these classes the side passed first
        // stays first.
        if (c.touch) {
            EXPECT_EQ(rec.obj1, &c.a->h) << c.what;
        }
    }
}

}  // namespace

// ---- an arrow in a level object ------------------------------------------------------

namespace {

struct ArrowContactTest : levobjtest::LevelObjTest {};

// Does nothing by design: a trigger needs something to call, and the test reads the sender noted
// in the trigger instead.
void noteContact() {}

// The level object an arrow's environment collision reports exchanges the
// contact signal with the arrow in every frame of the contact round, each
// the other's sender, however far apart their origins lie.
TEST_F(ArrowContactTest, AnArrowAndTheLevelObjectItSticksInExchangeContactEveryFrame) {
    Mscobj* arrow = make(kObjIdArrowShot, nullptr, "ARROW");
    Mscobj* crate = make(832, nullptr, "LEVOBJ");
    ASSERT_TRUE(arrow && crate);
    ASSERT_NE(crate->getEngModel(), nullptr);
    // Twenty units from the crate, far beyond the reach of a body contact, so the signals below
    // can't come from one.
    arrow->setPosition(20.0f, 0.0f, 0.0f);
    // The trigger has to stay armed after firing, since the test expects it to note a sender again
    // in each of the three frames.
    arrow->path.addTrigger(kSignalObjContact, noteContact, kTriggerStayArmed | kTriggerKeepThreads);
    crate->path.addTrigger(kSignalObjContact, noteContact, kTriggerStayArmed | kTriggerKeepThreads);
    for (int frame = 0; frame < 3; frame++) {
        // Cleared every frame so that a sender left from the frame before can't pass for a new
        // one.
        arrow->path.triggers[0].sender = crate->path.triggers[0].sender = nullptr;
        // The arrow's environment collision met the crate's model this frame.
        ASSERT_TRUE(collis_checkLevelObjCollision(arrow, crate->getEngModel())) << frame;
        EXPECT_EQ(arrow->touchedLevelObj, crate) << frame;
        // The exchange happens in this round: the arrow's noted level object is enough to signal
        // both sides, without a record being kept.
        game.objManager.updateObjCollisions();
        EXPECT_NE(arrow->path.signals & kSignalObjContact, 0u) << frame;
        EXPECT_NE(crate->path.signals & kSignalObjContact, 0u) << frame;
        // Each side must name the other as sender, not itself, so that a script can tell what it
        // touched.
        EXPECT_EQ(arrow->path.triggers[0].sender, crate->handle) << frame;
        EXPECT_EQ(crate->path.triggers[0].sender, arrow->handle) << frame;
        EXPECT_EQ(game.objManager.collisionCount, 0u) << "too far apart for a body contact";
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
