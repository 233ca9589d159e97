// The per-object collider on small levels, frame by frame: the grid level's
// floor, steps up and down, walls and the cylinder, invisible walls, the
// ladder wall's precedence, arrows bouncing and sticking, the ferry's wall
// rule; and the segment query and plane distance it is built on.
#include "collis/collider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "engine/engine_fixture.h"
#include "engine/env_level_fixture.h"
#include "fixtures/eny_writer.h"
#include "flow/game.h"
#include "obj/engObjBase.h"
#include "obj/actor.h"
#include "obj/obj3d.h"
#include "npc/npc.h"
#include "camera/camera.h"
#include <memory>
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::EnyStrip;
using fixtures::enyFloor;
using fixtures::enyWallAcrossX;
using fixtures::enyWallAcrossZ;

constexpr float kPi = 3.14159265f;

// A level of one cell (-50 to 50) holding the pieces, all listed for
// collision. Material 0 has surface 9, material 1 surface 7.
fixtures::EnyLayout levelOf(std::vector<EnyStrip> pieces) {
    std::vector<u16> listed;
    for (size_t i = 0; i < pieces.size(); i++) listed.push_back(static_cast<u16>(i));
    fixtures::EnyFile f = leveltest::oneCell(std::move(pieces));
    fixtures::EnyMaterial seven;
    seven.surface = 7;
    f.materials.push_back(seven);
    return fixtures::writeEnyWithCollision(f, leveltest::listing(listed));
}

EnyStrip ground() { return enyFloor(-40, -40, 40, 40, 0); }

// Runs `body` on the console with the level loaded and the game's collision
// manager attached to it, on a story level.
void onLevel(const fixtures::EnyLayout& layout, const std::function<void()>& body) {
    EXPECT_EQ(engtest::run([&] {
                  leveltest::Level l;
                  leveltest::load(l, layout);
                  game.envCollisionManager.init();
                  game.envCollisionManager.AttachToEnvironment();
                  game.levelManager.level = eLevel(13);
                  body();
                  game.envCollisionManager.init();
              }),
              0);
}

// An object carrying a collider, sized as the 3-D object's start-up sizes
// it: radius 0.5, height 1.0, slope 0.785, then 0.75 by 2.5.
struct Body {
    EngObj3D model;  // what every character carries (none of its hierarchies loaded)
    Actor obj{};  // classes from kObjActor up are actors in the game
    ObjHandle handle{};
    float facing;

    Body(eObj cls, u32 kind, float x, float y, float z, float face = 0.0f) : facing(face) {
        model.matrix = Matrix::Identity();
        model.rotation = xyzAngle(0.0f, face, 0.0f);
        model.setPosition(x, y, z);
        obj.objClass = cls;
        obj.objId = kind;
        obj.model = &model;
        obj.handle = &handle;
        obj.path.owner = &handle;
        handle.obj = &obj;
        obj.life.hitPoints = 5.0f;
        obj.levelObjImpactFactor = 0.5f;
        obj.collider.init(&obj, 0.5f, 1.0f, 0.785f);
        obj.collider.setSize(0.75f, 2.5f);
        obj.collider.updatePosition();
    }

    // One frame as the object manager runs it: the collider takes the
    // model's place and facing, tests the motion, and the model follows the
    // corrected position.
    u32 step(float dx, float dy, float dz) {
        Collider& c = obj.collider;
        c.updatePosition();
        c.rotation = xyzAngle(0.0f, facing, 0.0f);
        c.currBottomOffset = obj.isActor() ? c.currHeight * 0.25f : 0.0f;
        c.flags &= ~kCollGround;
        Vector3d motion(dx, dy, dz);
        const u32 flags = c.checkEnvCollision(&motion);
        const Point4d* p = c.getPosition();
        model.setPosition(p->x, p->y, p->z);
        return flags;
    }
    const Point4d& at() { return *model.getPosition(); }
    Collider& c() { return obj.collider; }
};

}  // namespace

TEST(Collider, SizesAndTheBadBottomOffset) {
    sysStatus status;
    status.Init(0, 0, 60);
    Body b(kObjNpc, 1, 0, 0, 0);
    EXPECT_FLOAT_EQ(b.c().radius, 0.75f);
    EXPECT_FLOAT_EQ(b.c().height, 2.5f);
    EXPECT_NEAR(b.c().bottomOffset, 0.75f / std::tan(0.785f), 1e-5f);
    EXPECT_FLOAT_EQ(b.c().wallDetectRange, 1.5f);
    EXPECT_FLOAT_EQ(b.c().groundDetectRange, 1.875f);
    EXPECT_FLOAT_EQ(b.c().wallMargin, 0.01f);
    // A level object has no slope allowance.
    Body box(kObjMscobj, 900, 0, 0, 0);
    EXPECT_EQ(box.c().bottomOffset, 0.0f);
    // A slope of almost nothing makes an offset past 10000: printed and kept.
    b.c().maxSlope = 0.00001f;
    b.c().setSize(0.5f, 2.0f);
    char line[128];
    pltDevConsLine(status.printConsole.handle, 0, line, sizeof line);
    EXPECT_STREQ(line, "bad bottom offset!");
    EXPECT_NEAR(b.c().bottomOffset, 0.5f / std::tan(0.00001f), 1.0f);
    EXPECT_GT(b.c().bottomOffset, 10000.0f);
}

TEST(Collider, GridLevelFloorAtZero) {
    game.levelManager.level = eLevel(0);
    struct Case {
        eObj cls;
        u32 kind;
    } cases[] = {{kObjExtras, 66}, {kObjNpc, 1}, {kObjAmbient, 3}, {kObjPlayer, 6}};
    for (const Case& k : cases) {
        Body b(k.cls, k.kind, 2, 1, 3);
        EXPECT_FALSE(b.step(0, -0.4f, 0) & kCollGround);
        EXPECT_FLOAT_EQ(b.at().y, 0.6f);
        b.step(0, -0.4f, 0);
        const u32 flags = b.step(0.1f, -0.4f, 0);
        EXPECT_TRUE(flags & kCollGround) << k.cls;
        EXPECT_EQ(b.at().y, 0.0f) << k.cls;
        EXPECT_FLOAT_EQ(b.at().x, 2.1f);
    }
    game.levelManager.level = eLevel(13);
}

TEST(Collider, StepUpHalfWayPerFrameStepDownAtOnce) {
    // A step 0.4 high from z = 2 on.
    const auto layout = levelOf({ground(), enyFloor(-40, 2, 40, 40, 0.4f), enyWallAcrossZ(2, -40, 40, 0, 0.4f, true)});
    onLevel(layout, [] {
        struct Case {
            u32 flags2;
            std::vector<float> heights;  // after each frame
        } cases[] = {
            {0, {0.2f, 0.3f, 0.35f, 0.375f}},
            {0x1000, {0.4f, 0.4f, 0.4f, 0.4f}},  // the whole step at once
        };
        for (const Case& k : cases) {
            Body b(kObjExtras, 66, 0, 0, 1.5f);
            b.obj.flags2 = k.flags2;
            for (size_t i = 0; i < k.heights.size(); i++) {
                const u32 flags = b.step(0, -0.01f, i == 0 ? 1.0f : 0.0f);
                EXPECT_TRUE(flags & kCollGround) << i;
                EXPECT_NEAR(b.at().y, k.heights[i], 1e-5f) << "flags2 " << k.flags2 << " frame " << i;
            }
            EXPECT_FLOAT_EQ(b.c().groundPoint.y, 0.4f);
            EXPECT_FLOAT_EQ(b.c().groundNormal.y, 1.0f);
            EXPECT_EQ(b.c().groundSurface, 9);
        }
        // Off the edge and past the lower ground: down on it in the one frame.
        Body down(kObjExtras, 66, 0, 0.4f, 2.3f, kPi);
        const u32 flags = down.step(0, -0.5f, -1.0f);
        EXPECT_TRUE(flags & kCollGround);
        EXPECT_EQ(down.at().y, 0.0f);
        EXPECT_FLOAT_EQ(down.at().z, 1.3f);
        // In the air nothing holds it.
        Body air(kObjExtras, 66, 0, 5, 0);
        EXPECT_FALSE(air.step(0, -0.2f, 0) & (kCollGround | kCollGroundDetect));
        EXPECT_FLOAT_EQ(air.at().y, 4.8f);
        EXPECT_EQ(air.c().groundPoint.y, -99999.0f);
        EXPECT_EQ(air.c().groundSurface, 255);
    });
}

TEST(Collider, WallStopsTheCylinderAndIsKept) {
    const auto layout = levelOf({ground(), enyWallAcrossZ(5, -40, 40, -1, 5, true)});
    onLevel(layout, [] {
        Body b(kObjExtras, 66, 0, 0, 3);
        b.obj.velocity = Vector3d(0.3f, 0, 0.3f);
        // Seen from 3.6 (1.5 ahead), touched by the cylinder moving to 4.5.
        const float expectZ[] = {3.3f, 3.6f, 3.9f, 4.2f, 4.2f};
        const bool seen[] = {false, false, true, true, true};
        for (int i = 0; i < 5; i++) {
            const u32 flags = b.step(0, 0, 0.3f);
            EXPECT_NEAR(b.at().z, expectZ[i], 1e-5f) << i;
            EXPECT_EQ((flags & kCollWallDetect) != 0, seen[i]) << i;
            EXPECT_EQ((flags & kCollWall) != 0, i == 4) << i;
        }
        EXPECT_FLOAT_EQ(b.c().wallNormal.z, -1.0f);
        EXPECT_FLOAT_EQ(b.c().wallPoint.z, 5.0f);
        EXPECT_FLOAT_EQ(b.c().wallDist, 0.75f) << "clamped to the radius";
        EXPECT_EQ(b.c().blockedHeading, 0.0f);
        EXPECT_EQ(b.obj.velocity.x, 0.0f);
        EXPECT_EQ(b.obj.velocity.z, 0.0f);
        EXPECT_NEAR(b.c().wallDists[0], 1.4f, 1e-5f) << "seen from 3.6";
        // Kept while the other directions are probed.
        for (int i = 0; i < 8; i++) EXPECT_TRUE(b.step(0, 0, 0) & kCollWallDetect) << i;
    });
}

TEST(Collider, WithoutAWallOnlyTheFacingIsProbed) {
    // A wall beside the object (+x) and none ahead.
    const auto layout = levelOf({ground(), enyWallAcrossX(1.2f, -40, 40, -1, 5, true)});
    onLevel(layout, [] {
        Body b(kObjExtras, 66, 0, 0, 0);
        for (int i = 0; i < 10; i++) {
            EXPECT_FALSE(b.step(0, 0, 0) & (kCollWallDetect | kCollWallDirs)) << i;
            EXPECT_EQ(b.c().wallProbe, 1u) << i;  // direction 0 every frame, then one on
        }
        // Turned toward it, it is seen at once.
        b.facing = kPi / 2;
        EXPECT_TRUE(b.step(0, 0, 0) & kCollWallDetect);
        EXPECT_NEAR(b.c().wallDist, 1.2f, 1e-5f);
    });
}

TEST(Collider, InvisibleWallStopsFromItsFrontOnly) {
    // The invisible face at z = 5 faces -z; a plain wall at 4.7 stands behind it seen from +z.
    EnyStrip invisible = enyWallAcrossZ(5, -40, 40, -1, 5, true);
    invisible.flags |= fixtures::kEnySpecial;
    struct Case {
        const char* what;
        std::vector<EnyStrip> pieces;
        float z, facing;
        bool invisibleOff;
        bool kept;
    } cases[] = {
        {"front", {ground(), invisible}, 3.8f, 0, false, true},
        {"back, a wall behind it", {ground(), invisible, enyWallAcrossZ(4.7f, -40, 40, -1, 5, false)}, 6.1f, kPi, false,
         false},
        {"front with invisible collision off", {ground(), invisible}, 3.8f, 0, true, false},
    };
    for (const Case& k : cases) {
        onLevel(levelOf(k.pieces), [&] {
            Body b(kObjExtras, 66, 0, 0, k.z, k.facing);
            if (k.invisibleOff) b.c().enableInvisibleCollision(false);
            const u32 flags = b.step(0, 0, k.facing == 0 ? 0.1f : -0.1f);
            EXPECT_EQ((flags & kCollWallDetect) != 0, k.kept) << k.what;
            EXPECT_EQ((flags & kCollInvisibleWall) != 0, k.kept) << k.what;
            if (k.kept) {
                EXPECT_NEAR(b.c().wallDist, 1.2f, 1e-5f) << k.what;
            }
        });
    }
}

TEST(Collider, LadderWallBeatsANearerPlainWallOnTheGround) {
    // A ladder (tag 18) 1.4 ahead, a plain wall 1.0 to the right.
    const auto layout = levelOf({ground(), enyWallAcrossZ(1.4f, -5, 5, -1, 20, true, 18),
                                 enyWallAcrossX(1.0f, -5, 1.3f, -1, 20, true)});
    onLevel(layout, [] {
        struct Case {
            const char* what;
            float y;
            u8 keptTag;
        } cases[] = {{"on the ground", 0, 18}, {"in the air", 10, 0}};
        for (const Case& k : cases) {
            Body b(kObjExtras, 66, 0, k.y, 0);
            b.step(0, -0.01f, 0);  // facing: the ladder
            ASSERT_TRUE(b.c().flags & kCollWallDetect) << k.what;
            EXPECT_EQ(b.c().wallTag, 18) << k.what;
            // The ladder touches at the middle of its face, at its foot.
            EXPECT_FLOAT_EQ(b.c().wallPoint.y, -1.0f) << k.what;
            b.step(0, -0.01f, 0);  // right: the plain wall
            EXPECT_TRUE(b.c().flags & 0x200) << k.what;
            EXPECT_EQ(b.c().wallTag, k.keptTag) << k.what;
            EXPECT_FLOAT_EQ(b.c().wallDist, k.keptTag ? 1.4f : 1.0f) << k.what;
        }
    });
}

TEST(Collider, ArrowBouncesOnSurfaceSevenAndSticksElsewhere) {
    EnyStrip seven = enyFloor(-40, -40, 0, 40, 0);
    seven.material = 1;
    const auto layout = levelOf({seven, enyFloor(0, -40, 40, 40, 0)});
    onLevel(layout, [] {
        const Vector3d flight(0, -0.6f, 0.3f);
        struct Case {
            float x;
            bool bounces;
        } cases[] = {{-2, true}, {2, false}};
        for (const Case& k : cases) {
            Body arrow(kObjMscobj, kObjIdArrowShot, k.x, 0.3f, 0);
            arrow.obj.impactDamage = 2.0f;
            arrow.obj.velocity = flight;
            const u32 flags = arrow.step(flight.x, flight.y, flight.z);
            EXPECT_TRUE(flags & kCollGround);
            EXPECT_TRUE(arrow.obj.path.signals & kSignalGround);
            EXPECT_TRUE(arrow.obj.status & 0x1000000) << "stuck: no more damage";
            EXPECT_EQ(arrow.obj.impactDamage, 0.0f);
            EXPECT_FLOAT_EQ(arrow.obj.impactVelocity.y, -0.6f);
            if (!k.bounces) {
                EXPECT_FALSE(arrow.obj.status & 0x20);
                EXPECT_FALSE(arrow.obj.flags3 & 0x400);
                EXPECT_NEAR(arrow.at().y, 0.0f, 1e-6f);
                EXPECT_NEAR(arrow.at().z, 0.3f * 0.4f / 0.7f, 1e-5f);  // where the segment from 0.1 up meets the floor
                EXPECT_NEAR(arrow.obj.velocity.y, -0.3f, 1e-5f);
                continue;
            }
            // Halfway to the hit, at rest, the reflection at 0.5 pending.
            EXPECT_TRUE(arrow.obj.status & 0x20);
            EXPECT_NEAR(arrow.at().y, 0.15f, 1e-5f);
            EXPECT_EQ(arrow.obj.velocity.LengthSqr(), 0.0f);
            EXPECT_NEAR(arrow.obj.velocityOverride.y, 0.3f, 1e-5f);
            EXPECT_NEAR(arrow.obj.velocityOverride.z, 0.15f, 1e-5f);
            EXPECT_TRUE(arrow.obj.flags3 & 0x400);
            EXPECT_EQ(arrow.obj.levelObjImpactFactor, 0.25f);
            // The next impact bounces at 0.25; the sparks flag is not taken again.
            arrow.obj.status &= ~0x20u;
            arrow.obj.velocity = flight;
            arrow.step(flight.x, flight.y, flight.z);
            EXPECT_TRUE(arrow.obj.status & 0x20);
            EXPECT_NEAR(arrow.obj.velocityOverride.y, 0.15f, 1e-5f);
            EXPECT_NEAR(arrow.obj.velocityOverride.z, 0.075f, 1e-5f);
            EXPECT_EQ(arrow.obj.levelObjImpactFactor, 0.25f);
        }
    });
}

TEST(Collider, OnTheFerryAMoveIntoAWallIsRefused) {
    const auto layout = levelOf({ground(), enyWallAcrossZ(5, -40, 40, -1, 5, true)});
    onLevel(layout, [] {
        struct Case {
            const char* what;
            float dx, dz;
            bool stays;
        } cases[] = {
            {"into the wall", 0, 0.2f, true},
            {"along it (90 degrees from its normal)", 0.2f, 0, true},
            {"away at 45 degrees", 0.1f, -0.1f, false},
        };
        for (const Case& k : cases) {
            Body ferry(kObjMscobj, 834, 0, 0, 0);
            Body rider(kObjExtras, 66, 0, 0, 4);
            rider.obj.flags2 |= 0x80;
            rider.obj.target = &ferry.handle;
            rider.obj.velocity = Vector3d(k.dx, 0, k.dz);
            fcollis_ferry_matrix = ferry.model.matrix;
            fcollis_prev_boat_pos = rider.at();
            const u32 flags = rider.step(k.dx, 0, k.dz);
            EXPECT_TRUE(flags & kCollWallDetect) << k.what;
            EXPECT_EQ((flags & kCollWall) != 0, k.stays) << k.what;
            EXPECT_FLOAT_EQ(rider.at().x, k.stays ? 0.0f : k.dx) << k.what;
            EXPECT_FLOAT_EQ(rider.at().z, k.stays ? 4.0f : 4.0f + k.dz) << k.what;
            if (k.stays) {
                EXPECT_EQ(rider.c().wallDist, 0.75f) << k.what;
                EXPECT_EQ(rider.obj.velocity.x, 0.0f) << k.what;
                EXPECT_EQ(rider.obj.velocity.z, 0.0f) << k.what;
            }
            EXPECT_TRUE(flags & kCollGround) << k.what;
        }
    });
}

TEST(Collider, SegmentQueryKinds) {
    // A floor at y = 0 and a 45-degree slope.
    EnyStrip slope = enyFloor(10, -5, 20, 5, 0);
    for (fixtures::EnyVertex& v : slope.vertices) v.y = v.x - 10;
    const auto layout = levelOf({enyFloor(-5, -5, 5, 5, 0), slope});
    onLevel(layout, [] {
        struct Case {
            eEnvCollision kind;
            float x;
            float limit;
            bool answer;
        } cases[] = {
            {kEnvCollisAny, 0, 0, true},           {kEnvCollisClear, 0, 0, false},
            {kEnvCollisClear, 30, 0, true},        {kEnvCollisGround, 0, 0.9f, true},
            {kEnvCollisGround, 15, 0.9f, false},   {kEnvCollisGround, 15, 99999.0f, true},
            {kEnvCollisWall, 0, 0.9f, false},      {kEnvCollisWall, 15, 0.9f, true},
            {kEnvCollisWall, 0, 99999.0f, true},   {kEnvCollisCeiling, 0, 99999.0f, false},
        };
        for (const Case& k : cases) {
            Point4d from(k.x, 20, 0, 0), to(k.x, -20, 0, 0);
            gameCollideResult r{};
            EXPECT_EQ(evcollis_check(k.kind, &from, &to, k.limit, &r, 0), k.answer)
                << "kind " << k.kind << " at x " << k.x << " limit " << k.limit;
        }
        // No environment: nothing is hit.
        game.envCollisionManager.collider = nullptr;
        Point4d from(0, 20, 0, 1), to(0, -20, 0, 1);
        EXPECT_FALSE(evcollis_check(kEnvCollisAny, &from, &to, 99999.0f, nullptr, 0));
        EXPECT_TRUE(evcollis_check(kEnvCollisClear, &from, &to, 99999.0f, nullptr, 0));
    });
}

TEST(Collider, DistanceFromAnUprightPlane) {
    Point4d plane(0, 0, 5, 1);
    struct Case {
        Point4d point;
        Vector3d normal;
        float distance;
    } cases[] = {
        {Point4d(0, 0, 3, 1), Vector3d(0, 0, -1), 2.0f},
        {Point4d(3, 7, 3, 1), Vector3d(0, 0, -1), 2.0f},   // along the plane and up: the same
        {Point4d(0, 0, 6, 1), Vector3d(0, 0, -1), -1.0f},  // behind it
        {Point4d(0, 9, 5, 1), Vector3d(0, 0, -1), 0.0f},   // on the plane point: no direction, 0
        {Point4d(0, 0, 3, 1), Vector3d(0, 0, -2), 2.0f},   // a dot past 1 is taken as 1
        {Point4d(0, 0, 7, 1), Vector3d(0, 0, -2), -2.0f},  // and past -1 as -1
    };
    for (const Case& k : cases) {
        Point4d p = k.point;
        Vector3d n = k.normal;
        const float d = msc_calcXZDistanceFromPlane(&p, &plane, &n);
        EXPECT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, k.distance, 1e-5f) << k.point.x << " " << k.point.z;
    }
}

TEST(Collider, KindAndClockPredicates) {
    Obj3D o{};
    struct Case {
        u32 kind;
        bool isSwitch, isFerry;
    } cases[] = {{815, false, false}, {816, true, false}, {831, true, false}, {832, false, false},
                 {834, false, true},  {835, false, false}, {837, false, true}};
    for (const Case& k : cases) {
        o.objId = k.kind;
        EXPECT_EQ(mscai_obj3dIsSwitch(&o), k.isSwitch) << k.kind;
        EXPECT_EQ(mscai_obj3dIsFerry(&o), k.isFerry) << k.kind;
    }
    sysDisplayEnv d;
    sysDisplayEnv* saved = sysDisplayEnv::pTheDisplayEnv;
    sysDisplayEnv::pTheDisplayEnv = &d;
    for (int v : {1, 2, 3}) {
        d.recentVblanks = v;
        EXPECT_EQ(mscai_under60fps(), v >= 2) << v;
    }
    sysDisplayEnv::pTheDisplayEnv = saved;
}

TEST(Collider, AnimalsAndExtrasLandOnlyWhileFalling) {
    // A floor at y = 0 and a 45-degree slope beside it rising toward +x.
    EnyStrip slope = enyFloor(10, -5, 20, 5, 0);
    for (fixtures::EnyVertex& v : slope.vertices) v.y = v.x - 10;
    const auto layout = levelOf({enyFloor(-5, -5, 5, 5, 0), slope});
    onLevel(layout, [] {
        struct Case {
            const char* what;
            eObj cls;
            u32 kind;
            float x, dy;
            bool lands;
            u32 groundBits;
        } cases[] = {
            {"animal on the floor", kObjAmbient, 3, 0, -0.5f, true, kCollGround | kCollGroundDetect},
            {"animal on the slope", kObjAmbient, 3, 15, -0.5f, true, kCollGround | kCollGroundDetect},
            {"extra on the floor", kObjExtras, 1, 0, -0.5f, true, kCollGround},
            {"extra on the slope (too steep)", kObjExtras, 1, 15, -0.5f, false, 0},
            {"animal rising through the floor", kObjAmbient, 3, 0, 0.5f, false, 0},
        };
        for (const Case& k : cases) {
            const float ground = k.x > 10 ? k.x - 10 : 0;
            Body b(k.cls, k.kind, k.x, ground + 0.2f, 0);
            const u32 flags = b.step(0, k.dy, 0);
            EXPECT_EQ(flags & (kCollGround | kCollGroundDetect), k.lands ? k.groundBits : 0u) << k.what;
            EXPECT_NEAR(b.at().y, k.lands ? ground : ground + 0.2f + k.dy, 1e-5f) << k.what;
        }
    });
}

namespace {

// An enemy with a sword: hierarchy 1 holds the blade, its hilt (tag 1) and
// tip (tag 2) given in world space, and a blow's header and hit case.
struct Swordsman {
    std::unique_ptr<u8[]> storage;
    Npc* a;
    ObjHandle handle{};
    EngObj3D model;
    alignas(16) u8 hierStore[2 * sizeof(Hier)];
    Hier* hiers;
    chrTaggedVertex tagged[2] = {};
    Header header{};
    HitCase hit{};

    Swordsman(float tipZ, u16 headerFlags) {
        storage.reset(new u8[sizeof(Npc) + 16]());
        void* p = storage.get() + (16 - reinterpret_cast<uintptr_t>(storage.get()) % 16) % 16;
        a = new (p) Npc();
        a->objClass = kObjNpc;
        a->objId = 9;
        a->handle = &handle;
        a->path.owner = &handle;
        handle.obj = a;
        hiers = reinterpret_cast<Hier*>(hierStore);
        new (&hiers[0]) Hier(false);
        new (&hiers[1]) Hier(false);
        const float ends[2][3] = {{0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, tipZ}};
        for (int i = 0; i < 2; i++) {
            tagged[i].tag = static_cast<u32>(i + 1);
            for (int k = 0; k < 3; k++) tagged[i].position[k] = ends[i][k];
            tagged[i].position[3] = 1.0f;
        }
        hiers[1].tagged = tagged;
        hiers[1].taggedCount = 2;
        model.matrix = Matrix::Identity();
        model.rotation = xyzAngle(0.0f, 0.0f, 0.0f);
        model.scaleVector = Vector3d(1.0f, 1.0f, 1.0f);
        model.hierCount = 2;
        model.hiers = hiers;
        a->model = &model;
        a->life.init(5.0f);
        a->collider.init(a, 0.5f, 1.0f, 0.785f);
        a->collider.setSize(0.75f, 2.5f);
        a->collider.updatePosition();
        a->currWeapon = kWeaponSword;
        a->moveMode = kMoveNormal;
        header.flags = headerFlags;
        a->activeHeader = &header;
        hit.minFrame = 0;
        hit.maxFrame = 255;
        a->activeHitCase = &hit;
    }
    ~Swordsman() {
        a->~Npc();
        Hier::allowDelete = 1;
        hiers[0].~Hier();
        hiers[1].~Hier();
    }
    // One standing frame through the collider.
    void step() {
        Collider& c = a->collider;
        c.updatePosition();
        c.rotation = xyzAngle(0.0f, 0.0f, 0.0f);
        c.currBottomOffset = c.currHeight * 0.25f;
        Vector3d still(0.0f, 0.0f, 0.0f);
        c.checkEnvCollision(&still);
    }
};

}  // namespace

// A blow that reaches a wall 2 ahead: the header's no-bounce and no-stick
// flags choose whether the fighter is pushed back a quarter of the blade's
// reach past the wall and whether the blow rebounds (its hit case ends and the
// weapon's wall signal is raised); bushes only ever sound.
TEST(Collider, WeaponBlowsAtWallsFollowTheHeadersBounceAndStickFlags) {
    struct Case {
        const char* name;
        u16 material;  // 0 stone (surface 9), 2 wood (13), 3 bush (8)
        u16 flags;
        bool pushed, rebounds;
    } cases[] = {
        {"stone", 0, 0, false, true},
        {"stone, no bounce", 0, Header::kNoBounce, true, false},
        {"stone, no stick", 0, Header::kNoStick, false, true},
        {"wood, no stick", 2, Header::kNoStick, true, false},
        {"wood, no bounce", 2, Header::kNoBounce, true, true},
        {"bush, no bounce", 3, Header::kNoBounce, false, false},
    };
    for (const Case& c : cases) {
        EnyStrip wall = enyWallAcrossZ(2, -40, 40, -1, 5, true);
        wall.material = c.material;
        std::vector<u16> listed = {0, 1};
        fixtures::EnyFile f = leveltest::oneCell({ground(), wall});
        for (u8 surface : {7, 13, 8}) {
            fixtures::EnyMaterial m;
            m.surface = surface;
            f.materials.push_back(m);
        }
        onLevel(fixtures::writeEnyWithCollision(f, leveltest::listing(listed)), [&] {
            const s32 savedSwitch = game.debug.weapEnvCollis;
            CameraManager* savedCameras = gCameraManager;
            game.debug.weapEnvCollis = 1;
            game.levelManager.updates = 1;
            gCameraManager = &game.cameraManager;
            game.cameraManager.cameraCount = 1;
            game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
            {
                Swordsman s(2.5f, c.flags);
                s.step();
                EXPECT_NEAR(s.a->collider.getPosition()->z, c.pushed ? -0.125f : 0.0f, 1e-4f) << c.name;
                EXPECT_NE(s.a->flags3 & 0x200u, 0u) << c.name << ": the blow sounds";
                EXPECT_EQ((s.a->path.signals & kSignalWeaponHitEnv) != 0, c.rebounds) << c.name;
                EXPECT_EQ(s.a->activeHitCase == nullptr, c.rebounds) << c.name;
                if (c.rebounds) {
                    EXPECT_FLOAT_EQ(s.a->collider.weaponWallPoint.z, 2.0f) << c.name;
                }
            }
            game.debug.weapEnvCollis = savedSwitch;
            gCameraManager = savedCameras;
        });
    }
}

}  // namespace VORUNDEL_TEST_FILE
