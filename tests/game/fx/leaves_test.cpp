// The leaves' ties to the level: the falling step, the push of a walking
// character, and the travel paths of dust devils between the level's leaf
// systems.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/camera.h"
#include "char/chrFile.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/envobj.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A 252-byte placed record.
struct Record {
    alignas(16) u32 words[63] = {};
    explicit Record(u32 kind, Point4d at) {
        words[0] = kind;
        base()->position[0] = at.x, base()->position[1] = at.y, base()->position[2] = at.z;
    }
    envLevelObjectBase* base() { return reinterpret_cast<envLevelObjectBase*>(words); }
};

// A leaf in a system of its own with a sprite of its own (no sprite manager:
// the leaf's step only reads and writes the sprite's place and turn).
struct LoneLeaf {
    LeafSystem system;
    Leaf leaf;
    Sprite_TexRot sprite;
    LoneLeaf(const Point4d& at) {
        sprite.position = at;
        sprite.angles = xyzAngle(0, 0, 0);
        sprite.flags = 0;
        leaf.sprite = &sprite;
        leaf.system = &system;
        leaf.velocity = Vector3d(0, 0, 0);
        leaf.gravity = Vector3d(0, 0, 0);
        leaf.prevPosition = Point4d(0, 100, 0, 1);
        system.areaCornerA = system.areaCornerB = LeafArea{kLeafAreaUnset, kLeafAreaUnset, kLeafAreaUnset};
    }
    ~LoneLeaf() { leaf.sprite = nullptr; }
};

struct LeavesTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        game.debug.enableEnvParticles = 1;
        ed = std::make_unique<SpriteEd>();
        ed->definitions[0].type = PART_SYS_LEAF;
        ed->definitions[0].id = 24;
        ed->definitions[0].particleCount = 0;
        ed->systemCount = 1;
        // The manager's pools without its hardware timer: the clock is set by hand.
        pm = std::make_unique<ParticleManager>();
        pm->maxSystems = 8;
        pm->leafSystemPool.init(prtItemSize<LeafSystem>(), 8, nullptr);
        pm->leafPool.init(prtItemSize<Leaf>(), kLeafParticles, nullptr);
        pm->running = 1;
        game.sfxManager.spriteEd = ed.get();
        game.sfxManager.particleManager = pm.get();
        gSfxManager = &game.sfxManager;
    }
    void TearDown() override {
        game.objManager.reset();
        game.sfxManager.spriteEd = nullptr;
        game.sfxManager.particleManager = nullptr;
        gSfxManager = nullptr;
    }
    // A level leaf object at (x, 0, z): its system.
    LeafSystem* place(float x, float z) {
        records.push_back(std::make_unique<Record>(24, Point4d(x, 0, z, 1)));
        ObjHandle* h = game.objManager.createObj(kObjEnvParticleSystem, "ENVPART", nullptr, 24, nullptr,
                                                 records.back()->base());
        if (!h) return nullptr;
        ParticleSystem* s = static_cast<EnvParticleSystem*>(h->obj)->system;
        return s && s->type == PART_SYS_LEAF ? static_cast<LeafSystem*>(s) : nullptr;
    }
    std::unique_ptr<SpriteEd> ed;
    std::unique_ptr<ParticleManager> pm;
    std::vector<std::unique_ptr<Record>> records;
};

// ---- the falling step --------------------------------------------------------------------

TEST(LeafFall, ALeafLyingStillReportsAHitWithoutMoving) {
    LoneLeaf l(Point4d(1, 2, 3, 1));
    l.leaf.restHeight = 2.0f;
    l.leaf.prevPosition = Point4d(1, 2, 3, 1);
    l.leaf.velocity = Vector3d(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(l.leaf.DetectEnvCollision(1.0f));
    EXPECT_EQ(l.sprite.position.x, 1.0f);
    EXPECT_EQ(l.sprite.position.y, 2.0f);
    EXPECT_EQ(l.leaf.velocity.x, 0.5f);
}

// Without a level nothing is hit: the leaf moves by its speed after the
// acceleration (times the step count from two steps), the floating kind
// limited to a slow sink, spins wind down by 0.001 a step.
TEST(LeafFall, StepsWithoutALevel) {
    struct Case {
        bool floating;
        float factor;
        float gravityY;
        float expectVy;
    } cases[] = {{false, 1.0f, -0.01f, -0.01f},
                 {false, 3.0f, -0.01f, -0.02f},  // -0.03 held at -0.02
                 {true, 1.0f, -0.01f, -0.0012f},
                 {true, 1.0f, 0.01f, 0.0008f}};
    for (const Case& c : cases) {
        LoneLeaf l(Point4d(0, 5, 0, 1));
        if (c.floating) l.sprite.flags = SPRITE_FLAG_SCREENALIGNED;
        l.leaf.gravity = Vector3d(0, c.gravityY, 0);
        l.leaf.spin[0] = 0.01f;
        l.leaf.spin[2] = -0.01f;
        EXPECT_FALSE(l.leaf.DetectEnvCollision(c.factor));
        EXPECT_FLOAT_EQ(l.leaf.velocity.y, c.expectVy) << c.factor;
        EXPECT_FLOAT_EQ(l.sprite.position.y, 5.0f + c.expectVy);
        EXPECT_EQ(l.leaf.prevPosition.y, 5.0f);
        const int n = static_cast<int>(c.factor);
        EXPECT_NEAR(l.leaf.spin[0], 0.01f - 0.001f * n, 1e-7);
        EXPECT_NEAR(l.leaf.spin[2], -0.01f + 0.001f * n, 1e-7);
        // x turns only when the leaf is not floating; z always (each step by
        // the spin before it winds down).
        float turned = 0.0f;
        for (int i = 0; i < n; i++) turned += 0.01f - 0.001f * i;
        EXPECT_NEAR(l.sprite.angles.x, c.floating ? 0.0f : turned, 1e-6);
        EXPECT_NEAR(l.sprite.angles.z, -turned, 1e-6);
    }
}

// A leaf thrown out of a dust devil goes on round the dust devil's centre
// while its speed lasts.
TEST(LeafFall, SpinningOutOfADustDevilCircles) {
    LoneLeaf l(Point4d(0, 5, 0, 1));
    l.leaf.particleFlags = PF_ALIVE | kLeafWhirlOut;
    l.leaf.whirlSpeed = 0.0015f;
    l.leaf.whirlRadius = 2.0f;
    l.leaf.whirlAngle = 0.0f;
    l.leaf.whirlCentre[0] = 10.0f;
    l.leaf.whirlCentre[1] = 20.0f;
    l.leaf.DetectEnvCollision(1.0f);
    EXPECT_NEAR(l.leaf.whirlSpeed, 0.0005f, 1e-7);
    EXPECT_NEAR(l.sprite.position.x, 10.0f + 2.0f * std::cos(0.0005f), 1e-5);
    EXPECT_NEAR(l.sprite.position.z, 20.0f + 2.0f * std::sin(0.0005f), 1e-5);
    // Once its speed would go below 0 the leaf stops whirling.
    l.leaf.DetectEnvCollision(1.0f);
    EXPECT_EQ(l.leaf.whirlSpeed, 0.0f);
    EXPECT_FALSE(l.leaf.particleFlags & kLeafWhirlOut);
}

// ---- carried by a character --------------------------------------------------------------

TEST(LeafCarry, AWalkingCharactersFeetPushLyingLeaves) {
    // A body of one hierarchy with joints 5 and 9.
    EngObj3D body;
    Hier hier(false);
    chrSkeletonRecord records[2] = {};
    records[0].jointId = 5;
    records[1].jointId = 9;
    Joint joints[2];
    for (int i = 0; i < 2; i++) {
        joints[i].record = &records[i];
        joints[i].world = Matrix::Identity();
    }
    joints[0].world.m[3][0] = 0.0f;  // joint 5 at x 0
    joints[1].world.m[3][0] = 5.0f;  // joint 9 at x 5
    hier.jointCount = 2;
    hier.joints = joints;
    body.hierCount = 1;
    body.hiers = &hier;
    struct Case {
        float leafX;
        float motionX;
        bool pushed;
    } cases[] = {{0.1f, 0.05f, true}, {5.1f, 0.05f, true}, {0.1f, 0.0f, false}, {2.5f, 0.05f, false}};
    for (const Case& c : cases) {
        LoneLeaf l(Point4d(c.leafX, 0, 0, 1));
        body.velocity = Vector4d(c.motionX, 0, 0, 0);
        l.system.attachObject = &body;
        EXPECT_EQ(l.leaf.DetectObjCollision(&l.system, 2.0f), c.pushed) << c.leafX;
        if (c.pushed) {
            EXPECT_NEAR(l.leaf.velocity.y, 0.002f, 1e-7);
            EXPECT_NEAR(l.sprite.position.x, c.leafX + 0.1f, 1e-6);
            EXPECT_NEAR(l.sprite.position.y, 0.003f, 1e-7);
            EXPECT_EQ(l.leaf.velocity.x, c.motionX);
        }
        l.system.attachObject = nullptr;
    }
    // The hierarchy and its joints are the test's own.
    hier.jointCount = 0;
    hier.joints = nullptr;
    body.hierCount = 0;
    body.hiers = nullptr;
}

// ---- travel paths ------------------------------------------------------------------------

TEST_F(LeavesTest, PathsThroughOneToThreePartners) {
    LeafSystem* self = place(0, 0);
    ASSERT_TRUE(self);
    // Alone: no path, no slot.
    EXPECT_EQ(InitDustDevilTravel(self), -1);
    EXPECT_EQ(g_pDustDevils[0], nullptr);
    // One partner: a path from near this system to near the partner.
    LeafSystem* a = place(10, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(InitDustDevilTravel(self), 0);
    EXPECT_EQ(g_pDustDevils[0], self);
    // The path starts at its first control point, where the system now stands.
    EXPECT_EQ(g_dust_points[0][0].x, g_dust_controls[0][0].x);
    EXPECT_EQ(self->position.x, g_dust_controls[0][0].x);
    EXPECT_EQ(self->position.z, g_dust_controls[0][0].y);
    // Two partners: the nearer is the second control point.
    self->position = Point4d(0, 0, 0, 1);
    LeafSystem* b = place(4, 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(InitDustDevilTravel(self), 1);
    EXPECT_EQ(g_dust_controls[1][0].x, 0.0f);
    EXPECT_EQ(g_dust_controls[1][1].x, 4.0f);
    const float r = g_dust_controls[1][3].x;  // S.x + r toward the farther one
    EXPECT_GE(r, 1.0f);
    EXPECT_LT(r, 10.0f);
    EXPECT_EQ(g_dust_controls[1][3].y, -r);  // S.z is not below F.z
    // Three partners: the control points are the four systems; the path is
    // their cubic curve.
    self->position = Point4d(0, 0, 0, 1);
    LeafSystem* c = place(0, 8);
    ASSERT_TRUE(c);
    EXPECT_EQ(InitDustDevilTravel(self), 2);
    const Vector2d* P = g_dust_controls[2];
    EXPECT_EQ(P[0].x, 0.0f);
    EXPECT_EQ(P[1].x, 10.0f);
    EXPECT_EQ(P[2].x, 4.0f);
    EXPECT_EQ(P[3].y, 8.0f);
    const float t = 0.5f, u = 0.5f;
    const float x = u * u * u * P[0].x + 3 * t * u * u * P[1].x + 3 * t * t * u * P[2].x + t * t * t * P[3].x;
    const float z = u * u * u * P[0].y + 3 * t * u * u * P[1].y + 3 * t * t * u * P[2].y + t * t * t * P[3].y;
    EXPECT_NEAR(g_dust_points[2][16].x, x, 1e-5);
    EXPECT_NEAR(g_dust_points[2][16].y, z, 1e-5);
    // The fourth slot, then no fifth.
    EXPECT_EQ(InitDustDevilTravel(a), 3);
    EXPECT_EQ(InitDustDevilTravel(b), -1);
    // A system leaving its dust devil (here: killed) frees its slot.
    pm->KillSystem(a);
    EXPECT_EQ(g_pDustDevils[3], nullptr);
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (static_cast<EnvParticleSystem*>(h->obj)->system == a) static_cast<EnvParticleSystem*>(h->obj)->system = nullptr;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
