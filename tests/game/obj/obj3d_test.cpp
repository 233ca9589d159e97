// The 3-D object: its start-up through the object manager, the frame update
// (attachment, look-at, environment motion), the sizes the collider takes,
// turning and look-at, targets, lock tints, the camera clip and the lock
// marker, the velocity step and the references it clears.
#include "obj/obj3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "char/engObj3D.h"
#include "env/envBase.h"
#include "env/envLighter.h"
#include "env/envTrigger.h"
#include "env/envObjectData.h"
#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/mscobj.h"
#include "mod/engModel.h"
#include "npc/npc.h"
#include "player/player.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

// A character whose size the test sets (width, radius, height).
struct SizedCharacter : EngObj3D {
    float size[3] = {0.0f, 0.0f, 0.0f};
    void getSizeInfo(float* a, float* b, float* c) override {
        if (a) *a = size[0];
        if (b) *b = size[1];
        if (c) *c = size[2];
    }
};

// A 3-D object of the class and kind set up as Obj3D::init leaves it, on a
// model of its own: a static model below class 7, a placeholder character
// from class 7.
template <class T = Obj3D>
struct Thing {
    T obj{};
    ObjHandle handle{};
    SizedCharacter character;
    EngModel staticModel;

    Thing(eObj cls, u32 kind, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        obj.objClass = cls;
        obj.objId = kind;
        obj.handle = &handle;
        obj.path.owner = &handle;
        handle.obj = &obj;
        character.matrix = Matrix::Identity();
        character.rotation = xyzAngle(0.0f, 0.0f, 0.0f);
        character.scaleVector = Vector3d(1.0f, 1.0f, 1.0f);
        character.showBox = 1;
        character.hierCount = 0;
        obj.model = cls >= kObjShape ? static_cast<EngObjBase*>(&character) : &staticModel;
        obj.lighterSlot = -1;
        obj.collider.init(&obj, 0.5f, 1.0f, 0.785f);
        obj.collider.setSize(0.75f, 2.5f);
        obj.creationPos = Point4d(x, y, z, 0.0f);
        obj.life.init(5.0f);
        obj.attachMode = obj.attachHier = obj.attachJoint = 255;
        for (u32 i = 0; i < Obj3D::kMaxSounds; i++) {
            obj.soundHandles[i] = -3;
            obj.soundIds[i] = 99999;
        }
        obj.dialogId = -1;
        obj.reset();
    }
    Point4d& at() { return *obj.getPosition(); }
};

// The display's vertical blanks per frame for the life of the object.
struct Vblanks {
    sysDisplayEnv display;
    sysDisplayEnv* before;
    explicit Vblanks(int n) : before(sysDisplayEnv::pTheDisplayEnv) {
        display.recentVblanks = n;
        sysDisplayEnv::pTheDisplayEnv = &display;
    }
    ~Vblanks() { sysDisplayEnv::pTheDisplayEnv = before; }
};

struct Obj3DTest : ::testing::Test {
    void SetUp() override {
        game.frameTime = 1.0f / 60.0f;
        game.timeScale = 1.0f;
        game.levelManager.level = eLevel(13);
        game.levelRunning = 0;
        gPlayer1Handle = nullptr;
    }
};

bool finite(const Point4d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// ---- start-up ---------------------------------------------------------------------

TEST_F(Obj3DTest, CreatedObjectsCarryTheirModelAndStartState) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        objtest::freshPools();
        // A level object's collider takes its model's size (the stand-in model
        // has none); the others keep the object base's.
        struct Case {
            eObj cls;
            s8 modelKind;
            float radius, height;
        } cases[] = {{kObjMscobj, EngObjBase::kKindModel, 0.0f, 0.0f}, {kObjNpc, EngObjBase::kKindCharacter, 0.75f, 2.5f},
                     {kObjPlayer, EngObjBase::kKindCharacter, 0.75f, 2.5f}};
        for (const Case& c : cases) {
            ObjHandle* h = game.objManager.createObj(c.cls, "OBJ", nullptr, 3);
            ASSERT_NE(h, nullptr) << c.cls;
            Obj3D* o = static_cast<Obj3D*>(h->obj);
            ASSERT_NE(o->model, nullptr) << c.cls;
            EXPECT_EQ(o->model->objectKind, c.modelKind) << c.cls;
            EXPECT_EQ(o->collider.owner, o);
            EXPECT_FLOAT_EQ(o->collider.radius, c.radius);
            EXPECT_FLOAT_EQ(o->collider.height, c.height);
            // The player's own reset takes its turn speed from tuning slot 156 and 50 hit points.
            const bool player = c.cls == kObjPlayer;
            EXPECT_FLOAT_EQ(o->turnSpeed, player ? game_tune.getData(156) : 0.1f);
            EXPECT_FLOAT_EQ(o->gravity, -0.007848f);
            EXPECT_EQ(o->lock, kLockNone);
            EXPECT_EQ(o->currWaypos, kWayposNone);
            EXPECT_EQ(o->dialogId, -1);
            EXPECT_EQ(o->lighterSlot >= 0, c.cls >= kObjShape) << c.cls;
            EXPECT_FLOAT_EQ(o->life.hitPoints, player ? 50.0f : 5.0f);
            // The position is the model's.
            o->setPosition(1.0f, 2.0f, 3.0f);
            EXPECT_EQ(o->getPosition(), o->model->getPosition());
            EXPECT_FLOAT_EQ(o->collider.getPosition()->z, 3.0f);
        }
        // The character without a file is the placeholder box.
        EXPECT_EQ(static_cast<Obj3D*>(game.objManager.getLastObj()->obj)->getEngObj3D()->showBox, 1);
        game.objManager.reset();
        EXPECT_EQ(game.objManager.itemsInUse(), 0u);
    }, {"OBJ"}), 0);
}

// With a level running a lit object starts tinted by the level's colour 0, and
// a trigger volume of kind 34 blends it over a second to the colour it names;
// an index past the level's sixteen colours changes no tint.
TEST_F(Obj3DTest, LevelColoursTintLitObjects) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        objtest::freshPools();
        const LevelStartInfo before = game.levelManager.startInfo;
        game.levelManager.startInfo.colours[0] = Rgba(200, 100, 50, 0);
        game.levelManager.startInfo.colours[3] = Rgba(10, 20, 30, 0);
        game.levelRunning = 1;
        ObjHandle* h = game.objManager.createObj(kObjNpc, "OBJ", nullptr, 3);
        ASSERT_NE(h, nullptr);
        Obj3D* o = static_cast<Obj3D*>(h->obj);
        ASSERT_GE(o->lighterSlot, 0);
        const elLightInfo& slot = EnvironmentLighter::lighter.slots[o->lighterSlot];
        EXPECT_EQ(slot.mixColour.r, 200);
        EXPECT_EQ(slot.mixColour.b, 50);
        EXPECT_EQ(o->lightMixIndex, 0);
        envTrigger volume{};
        volume.kind = 34;
        struct Case {
            u32 index;
            u8 targetGreen;
        } cases[] = {{3, 20}, {3, 20}, {40, 20}};
        for (const Case& c : cases) {
            std::memcpy(volume.data, &c.index, 4);
            envTriggerHitInfo hit{&volume, 1};
            EXPECT_TRUE(obj3d_envTriggerCallback(&hit, static_cast<u32>(reinterpret_cast<uintptr_t>(o))));
            EXPECT_EQ(o->lightMixIndex, c.index);
            EXPECT_EQ(slot.mixTarget.g, c.targetGreen) << c.index;
            EXPECT_EQ(slot.mixStart.g, 100) << "the blend starts from the colour it has";
            EXPECT_FLOAT_EQ(slot.mixDuration, 1.0f);
        }
        game.levelRunning = 0;
        game.levelManager.startInfo = before;
        game.objManager.reset();
    }, {"OBJ"}), 0);
}

// ---- the frame update -------------------------------------------------------------

TEST_F(Obj3DTest, AnAttachedObjectUpdatesOnlyItsModel) {
    Thing<> parent(kObjMscobj, 900, 3.0f, 1.0f, 2.0f);
    Thing<> child(kObjMscobj, 901);
    child.obj.parent = &parent.handle;
    child.obj.lookAtPos(0.0f, 0.0f, 10.0f, 0.5f);
    child.obj.velocity = Vector3d(1.0f, 0.0f, 0.0f);
    child.staticModel.rotation.y = kPi / 2;
    child.obj.update();
    EXPECT_FLOAT_EQ(child.at().x, 3.0f);
    EXPECT_FLOAT_EQ(child.at().z, 2.0f);
    EXPECT_FLOAT_EQ(child.obj.lookAtTime, 0.5f);  // the look-at did not run
    EXPECT_TRUE(child.obj.flags2 & kFlags2Updated);
    // The model was updated: its rows follow its rotation.
    EXPECT_NEAR(child.staticModel.matrix.m[2][0], 1.0f, 1e-6f);
}

TEST_F(Obj3DTest, LookAtTurnsWhileAliveAndRunsOutInItsFrame) {
    Vblanks v(1);
    game.frameTime = 0.125f;
    Thing<> o(kObjShape, 1);
    o.obj.status |= kStatusNoEnvCollision;
    o.obj.lookAtPos(10.0f, 0.0f, 0.0f, 0.5f);  // a quarter turn away
    for (int f = 1; f <= 4; f++) {
        o.obj.update();
        EXPECT_EQ(o.obj.lookAtMode, f < 4 ? kLookAtPos : kLookAtNone) << f;
    }
    // The fourth frame stopped it before turning: three steps of 0.1.
    EXPECT_NEAR(o.obj.getFacing(), 0.3f, 1e-5f);
    EXPECT_NEAR(o.obj.targetDir, 0.3f, 1e-5f);
    o.obj.update();
    EXPECT_NEAR(o.obj.getFacing(), 0.3f, 1e-5f);
    EXPECT_TRUE(o.obj.status & kStatusNoLookAt);
    // A dead object does not turn at all.
    Thing<> dead(kObjShape, 1);
    dead.obj.status |= kStatusNoEnvCollision;
    dead.obj.life.hitPoints = 0.0f;
    dead.obj.lookAtPos(10.0f, 0.0f, 0.0f, 99999.0f);
    dead.obj.update();
    EXPECT_EQ(dead.obj.getFacing(), 0.0f);
}

TEST_F(Obj3DTest, ActorMotionIsTestedAtMostNineteenTwentiethsOfItsRadius) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        game.levelManager.level = eLevel(0);  // the grid level: the motion is taken as it is
        struct Case {
            eObj cls;
            float dx, expected;
        } cases[] = {{kObjNpc, 2.0f, 0.475f}, {kObjNpc, 0.3f, 0.3f}, {kObjShape, 2.0f, 2.0f}};
        for (const Case& c : cases) {
            Thing<> o(c.cls, 1, 0.0f, 5.0f, 0.0f);
            o.obj.collider.setSize(0.5f, 2.5f);
            o.character.velocity = Vector4d(c.dx, 0.0f, 0.0f, 1.0f);
            EXPECT_FALSE(o.obj.checkEnvCollision());
            EXPECT_NEAR(o.obj.collider.getPosition()->x, c.expected, 1e-6f) << c.cls << " " << c.dx;
        }
    }, {"OBJ"}), 0);
}

TEST_F(Obj3DTest, RadiusCapsByClassAndFerry) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        struct Case {
            eObj cls;
            float modelRadius, baseRadius;
            bool ferry;
            float expected;
        } cases[] = {
            {kObjPlayer, 0.5f, 0.9f, false, 0.85f}, {kObjPlayer, 0.5f, 0.9f, true, 0.9f},
            {kObjPlayer, 0.5f, 1.3f, true, 1.0f},   {kObjNpc, 1.4f, 0.75f, false, 1.0f},
            {kObjAmbient, 1.4f, 0.75f, false, 1.4f},
        };
        for (const Case& c : cases) {
            Thing<Player> o(c.cls, 1);
            o.character.size[1] = c.modelRadius;
            o.obj.collider.setSize(c.baseRadius, 2.5f);
            if (c.ferry) o.obj.flags2 |= kFlags2OnFerry;
            EXPECT_FLOAT_EQ(o.obj.getCurrRadius(), c.expected) << c.cls << " " << c.ferry;
        }
    }, {"OBJ"}), 0);
}

// ---- turning, look-at and targets --------------------------------------------------

TEST_F(Obj3DTest, TurnSpeedIsPerVerticalBlank) {
    struct Case {
        int vblanks;
        float perFrame;
    } cases[] = {{1, 0.1f}, {2, 0.2f}, {3, 0.1f}};
    for (const Case& c : cases) {
        Vblanks v(c.vblanks);
        Thing<> o(kObjShape, 1);
        o.obj.targetDir = 1.0f;
        o.obj.rotateToTgtDir();
        EXPECT_NEAR(o.obj.getFacing(), c.perFrame, 1e-6f) << c.vblanks;
    }
    // Half a turn at 0.1 a frame takes 32 frames, the last one snapping.
    Vblanks v(1);
    Thing<> o(kObjShape, 1);
    o.obj.targetDir = kPi;
    int frames = 0;
    while (o.obj.getFacing() != o.obj.targetDir && frames < 100) {
        o.obj.rotateToTgtDir();
        frames++;
    }
    EXPECT_EQ(frames, 32);
}

TEST_F(Obj3DTest, LookAtRequests) {
    Thing<> o(kObjShape, 1);
    o.obj.lookAtPos(1.0f, 0.0f, 0.0f, 2.0f);
    o.obj.targetDirOffset = 0.5f;
    EXPECT_FALSE(o.obj.lookAtObj(nullptr, 1.0f));
    EXPECT_EQ(o.obj.lookAtMode, kLookAtPos);
    EXPECT_EQ(o.obj.targetDirOffset, 0.5f);
    // The offset is added to every target direction.
    o.obj.updateTgtDir();
    EXPECT_NEAR(o.obj.targetDir, kPi / 2 + 0.5f, 1e-5f);
    Thing<> other(kObjShape, 2, 0.0f, 0.0f, -4.0f);
    EXPECT_TRUE(o.obj.lookAtObj(&other.handle, 1.0f));
    EXPECT_EQ(o.obj.targetDirOffset, 0.0f);
    o.obj.updateTgtDir();
    EXPECT_NEAR(o.obj.targetDir, kPi, 1e-5f);
    o.obj.lookAtTarget(1.0f);
    o.obj.setFacing(0.3f);
    o.obj.updateTgtDir();  // no target: its own facing
    EXPECT_NEAR(o.obj.targetDir, 0.3f, 1e-6f);
}

TEST_F(Obj3DTest, ArrivalAtTheTargetPosition) {
    struct Case {
        float xz, y, distance, height;
        bool at;
    } cases[] = {
        {100.0f, 100.0f, 1.0f, 50.0f, true},  {100.0f, 100.0f, 1.01f, 0.0f, false}, {2.0f, 100.0f, 1.5f, 0.0f, true},
        {100.0f, 10.0f, 0.5f, 20.0f, false}, {100.0f, 30.0f, 0.5f, 20.0f, true},
    };
    for (const Case& c : cases) {
        Thing<> o(kObjShape, 1);
        o.obj.setTargetPos(c.distance, c.height, 0.0f);
        EXPECT_EQ(o.obj.atTgtPos(c.xz, c.y), c.at) << c.xz << " " << c.y << " " << c.distance;
    }
}

namespace {

// The level's object file with the waypoints, as the level's environment
// holds it.
struct LevelWaypoints {
    alignas(16) u8 storage[1 << 16];
    memGrabAndHoldBuffer arena;
    envObjectManager manager;
    envObjectManager* before;
    explicit LevelWaypoints(const std::vector<fixtures::LobWaypoint>& points) : before(envBase::pTheObjectManager) {
        fixtures::LobFile f;
        f.waypoints = points;
        const std::vector<u8> bytes = fixtures::writeLob(f).bytes;
        arena.Init(storage, sizeof storage);
        envBase::SetGrabBuffer(&arena);
        u8* image = static_cast<u8*>(arena.Get(static_cast<unsigned>(bytes.size()), 16));
        std::memcpy(image, bytes.data(), bytes.size());
        new (&manager.world) envObjectData();
        new (&manager.sky) envObjectData();
        manager.world.ParseFileData(image, static_cast<u32>(bytes.size()));
        envBase::pTheObjectManager = &manager;
    }
    ~LevelWaypoints() {
        envBase::pTheObjectManager = before;
        envBase::SetGrabBuffer(nullptr);
    }
};

}  // namespace

TEST_F(Obj3DTest, WaypointsOfTheLevel) {
    fixtures::LobWaypoint a, b;
    a.x = 2.0f, a.y = 0.0f, a.z = 3.0f;
    b.x = -5.0f, b.y = 10.0f, b.z = 0.0f;
    LevelWaypoints level({a, b});
    Thing<> o(kObjShape, 1, 2.5f, 900.0f, 3.0f);
    EXPECT_TRUE(o.obj.setTargetPosToWaypos(1));
    EXPECT_EQ(o.obj.targetPos.x, -5.0f);
    EXPECT_FLOAT_EQ(o.obj.targetDistSqr, 7.5f * 7.5f + 9.0f);
    EXPECT_FALSE(o.obj.setTargetPosToWaypos(2));
    EXPECT_FALSE(o.obj.atWaypos(kWayposNone, 2.0f, 1000.0f));
    struct Case {
        float radius, height;
        bool at;
    } cases[] = {
        {2.0f, 150.0f, true},   // 100 or more stands for 1000: 900 above is inside
        {2.0f, 99.0f, false},   // a low cylinder
        {0.4f, 150.0f, false},  // 0.5 away, outside the radius
    };
    for (const Case& c : cases) EXPECT_EQ(o.obj.atWaypos(0, c.radius, c.height), c.at) << c.radius << " " << c.height;
}

// ---- lock -------------------------------------------------------------------------

TEST_F(Obj3DTest, LockTintsOfACharacter) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        struct Case {
            eLock lock;
            bool dead;
            float r, g, b;
        } cases[] = {
            {kLock0, false, 0.5f, 0.7f, 0.5f}, {kLock1, false, 0.7f, 0.6f, 0.6f},   {kLock2, false, 0.7f, 0.4f, 0.4f},
            {kLockNone, false, 0.6f, 0.6f, 0.6f}, {kLockNone, true, 0.6f, 0.6f, 0.7f},
        };
        for (const Case& c : cases) {
            Thing<> o(kObjNpc, 1);
            if (c.dead) o.obj.life.hitPoints = 0.0f;
            o.obj.setLock(c.lock);
            const Vector4d& row = o.character.tintRows[0];
            EXPECT_FLOAT_EQ(row.x, c.r) << c.lock << c.dead;
            EXPECT_FLOAT_EQ(row.y, c.g) << c.lock << c.dead;
            EXPECT_FLOAT_EQ(row.z, c.b) << c.lock << c.dead;
            // The darker rows clamp at 0.
            EXPECT_NEAR(o.character.tintRows[1].y, std::fmax(c.g - 0.3f, 0.0f), 1e-6f);
        }
        Thing<> o(kObjNpc, 1, 0.0f, 2.0f, 0.0f);
        o.obj.setLock(kLock2);
        EXPECT_FLOAT_EQ(o.obj.lockPoint.y, 2.0f + 1.25f * o.obj.collider.currHeight);
        const Vector4d before = o.character.tintRows[0];
        o.obj.setLock(kLock3);  // no tint of its own
        EXPECT_EQ(o.character.tintRows[0].x, before.x);
    }, {"OBJ"}), 0);
}

namespace {

// The render environment's camera at the origin looking along +z.
struct CameraAtOrigin {
    tCamera camera;
    tRenderEnv env;
    tRenderEnv* before;
    CameraAtOrigin() : before(tRenderEnv::pTheRenderEnv) {
        camera.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
        camera.target = Point4d(0.0f, 0.0f, 10.0f, 1.0f);
        camera.Build(0);
        env.camera = &camera;
        tRenderEnv::pTheRenderEnv = &env;
    }
    ~CameraAtOrigin() { tRenderEnv::pTheRenderEnv = before; }
    // The point in the camera's frame.
    Point4d local(const Point4d& p) const { return Point4d(p.x, p.y, p.z, 1.0f) * camera.worldToCamera; }
};

}  // namespace

TEST_F(Obj3DTest, ClipToTheCameraVolume) {
    CameraAtOrigin cam;
    Point4d inside(0.5f, 0.2f, 10.0f, 1.0f);
    EXPECT_FALSE(mscai_clipPosToCameraVolume(&inside));
    EXPECT_EQ(inside.x, 0.5f);
    // The clipped point keeps the side the object is on, seen from the camera:
    // a point behind the camera projects mirrored and is mirrored back.
    const Point4d cases[] = {
        Point4d(50.0f, 0.0f, 10.0f, 1.0f),   // far to one side
        Point4d(30.0f, 0.0f, -10.0f, 1.0f),   // behind, to that side
        Point4d(-30.0f, 0.0f, -10.0f, 1.0f),  // behind, to the other
        Point4d(4.0f, 0.0f, 0.0f, 1.0f),     // in the camera's plane
    };
    for (const Point4d& c : cases) {
        Point4d p = c;
        EXPECT_TRUE(mscai_clipPosToCameraVolume(&p));
        ASSERT_TRUE(finite(p)) << c.x << " " << c.z;
        const Point4d l = cam.local(p);
        EXPECT_GT(l.x * cam.local(c).x, 0.0f) << c.x << " " << c.z;
        EXPECT_GT(l.z, 0.0f);
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 5.0f, 1e-4f);
        // At the edge of the allowed rectangle: 16 pixels in from the side.
        const Point4d s = Point4d(p.x, p.y, p.z, 1.0f) * cam.camera.worldToScreen;
        EXPECT_NEAR(std::fabs(s.x / s.w - cam.camera.centreX), 320.0f - 16.0f, 0.01f) << c.x << " " << c.z;
    }
}

TEST_F(Obj3DTest, LockMarkerStraightAboveThePlayerFacesHisWay) {
    Matrix m;
    obj_lockMarkerBasis(Point4d(1.0f, 0.0f, 1.0f, 1.0f), Point4d(1.0f, 3.0f, 1.0f, 1.0f), kPi / 2, 0.0f, &m);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) ASSERT_TRUE(std::isfinite(m.m[r][c])) << r << c;
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-6f);  // forward along the facing
    EXPECT_NEAR(m.m[3][1], 2.5f, 1e-6f);  // half a unit below the point
    // Elsewhere it points from the player to the point.
    obj_lockMarkerBasis(Point4d(0.0f, 0.0f, 0.0f, 1.0f), Point4d(0.0f, 1.0f, -2.0f, 1.0f), 0.0f, 0.0f, &m);
    EXPECT_NEAR(m.m[2][2], -1.0f, 1e-6f);
}

// ---- velocity and attachment ------------------------------------------------------

TEST_F(Obj3DTest, GravityAndHorizontalVelocityByTheFrameFactor) {
    struct Case {
        int vblanks;
        float k;
    } cases[] = {{1, 1.0f}, {2, 2.0f}, {3, 1.0f}};
    for (const Case& c : cases) {
        Vblanks v(c.vblanks);
        Thing<> o(kObjMscobj, 900);
        o.obj.velocity = Vector3d(0.1f, 0.0f, 0.2f);
        o.obj.calcVelocity();
        EXPECT_FLOAT_EQ(o.obj.velocity.y, -0.007848f * c.k) << c.vblanks;
        EXPECT_FLOAT_EQ(o.staticModel.velocity.x, 0.1f * c.k) << c.vblanks;
        EXPECT_FLOAT_EQ(o.staticModel.velocity.z, 0.2f * c.k) << c.vblanks;
    }
}

TEST_F(Obj3DTest, ArrowFlight) {
    Vblanks v(1);
    game.frameTime = 0.1f;
    game_tune.setData(141, 0.5f);
    struct Case {
        Vector3d velocity;
        u32 flags3, status;
        Vector3d after;
    } cases[] = {
        {Vector3d(0.0f, 0.0f, 0.0f), 0, 0, Vector3d(0.0f, 0.0f, 0.0f)},                // lying still: no gravity
        {Vector3d(0.0f, 0.0f, 1.0f), 0, 0, Vector3d(0.0f, -0.007848f, 0.95f)},          // drag along its facing
        {Vector3d(0.0f, 0.0f, 1.0f), kFlags3NoDrag, 0, Vector3d(0.0f, -0.007848f, 1.0f)},  // falls without drag
        // Out of flight it falls as any other object, still or not.
        {Vector3d(0.0f, 0.0f, 0.0f), 0, kStatusArrowNoFlight, Vector3d(0.0f, -0.007848f, 0.0f)},
    };
    for (const Case& c : cases) {
        Thing<> o(kObjMscobj, kObjIdArrowShot);
        o.obj.velocity = c.velocity;
        o.obj.flags3 = c.flags3;
        o.obj.status |= c.status;
        o.obj.calcVelocity();
        EXPECT_NEAR(o.obj.velocity.y, c.after.y, 1e-7f) << c.flags3;
        EXPECT_NEAR(o.obj.velocity.z, c.after.z, 1e-6f) << c.flags3;
    }
    game_tune.setData(141, 0.0f);
}

TEST_F(Obj3DTest, TheBowOnAParentGetsNoVelocity) {
    Thing<> player(kObjShape, 6);
    Thing<> bow(kObjAmbient, kObjIdBow);
    bow.obj.parent = &player.handle;
    bow.obj.velocity = Vector3d(1.0f, 1.0f, 1.0f);
    bow.obj.calcVelocity();
    // Neither its velocity nor gravity: the displacement is its (still) root motion.
    EXPECT_EQ(bow.character.velocity.x, 0.0f);
    EXPECT_EQ(bow.character.velocity.y, 0.0f);
    EXPECT_EQ(bow.character.velocity.z, 0.0f);
    EXPECT_EQ(bow.obj.velocity.y, 1.0f);
    // Without a parent it moves by its velocity, and falls.
    bow.obj.parent = nullptr;
    bow.obj.calcVelocity();
    EXPECT_GT(bow.character.velocity.x, 0.5f);
    EXPECT_LT(bow.obj.velocity.y, 1.0f);
}

TEST_F(Obj3DTest, AnActorInsideAWallIsPushedOut) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Vblanks v(1);
        struct Case {
            float wallDist;
            u32 flags2;
            float push;
        } cases[] = {{0.3f, 0, 0.105f}, {0.3f, kFlags2FullPush, 0.21f}, {0.6f, 0, 0.0f}};
        for (const Case& c : cases) {
            Thing<> o(kObjNpc, 1);
            o.obj.collider.setSize(0.5f, 2.5f);
            o.obj.collider.flags |= kCollWallDetect;
            o.obj.collider.wallDist = c.wallDist;
            o.obj.collider.wallNormal = Vector3d(1.0f, 0.0f, 0.0f);
            o.obj.flags2 = c.flags2;
            o.obj.calcVelocity();
            EXPECT_NEAR(o.character.velocity.x, c.push, 1e-6f) << c.wallDist << " " << c.flags2;
            EXPECT_NEAR(o.obj.collider.wallDist, c.wallDist + c.push, 1e-6f);
            EXPECT_EQ((o.obj.collider.flags & kCollWallPushed) != 0, c.push > 0.0f);
        }
    }, {"OBJ"}), 0);
}

// ---- children, sounds and references ----------------------------------------------

TEST_F(Obj3DTest, ChildrenSoundsAndReferences) {
    Thing<> o(kObjShape, 1);
    EXPECT_TRUE(o.obj.killAllChild());
    EXPECT_EQ(o.obj.childCount, 0u);
    Thing<> a(kObjMscobj, 900), b(kObjShape, 2);
    for (int i = 0; i < 4; i++) EXPECT_TRUE(o.obj.addChild(&a.handle));
    EXPECT_FALSE(o.obj.addChild(&a.handle));
    EXPECT_EQ(o.obj.getChild(4), nullptr);
    for (int i = 0; i < 4; i++) EXPECT_TRUE(o.obj.addSoundHandle(i, 10 + i));
    EXPECT_FALSE(o.obj.addSoundHandle(9, 9));
    EXPECT_EQ(o.obj.getSoundHandle(3), 3);
    o.obj.soundCount = 2;
    EXPECT_EQ(o.obj.getSoundHandle(2), -3);
    // A dying object leaves every slot that named it.
    o.obj.lookAtObj(&b.handle, 1.0f);
    o.obj.target = &b.handle;
    o.obj.parent = &a.handle;
    o.obj.attachToParent(0, 16, 255);
    o.obj.removeReference(&a.handle);
    EXPECT_EQ(o.obj.parent, nullptr);
    EXPECT_EQ(o.obj.attachJoint, 255u);
    for (ObjHandle* c : o.obj.children) EXPECT_EQ(c, nullptr);
    EXPECT_EQ(o.obj.lookAtMode, kLookAtObj);
    o.obj.removeReference(&b.handle);
    EXPECT_EQ(o.obj.target, nullptr);
    EXPECT_EQ(o.obj.lookAtObjHandle, nullptr);
    EXPECT_EQ(o.obj.lookAtMode, kLookAtNone);
    // The stream player ends a speaker's dialogue.
    o.obj.dialogId = 12;
    o.obj.dialogEnded();
    EXPECT_EQ(o.obj.dialogId, -1);
}

TEST_F(Obj3DTest, RelativeFacingAndPosition) {
    Thing<> o(kObjShape, 1, 1.0f, 2.0f, 3.0f);
    o.obj.setFacing(kPi / 2);
    EXPECT_NEAR(mscai_getRelFacing(&o.handle, kPi / 4), kPi / 4, 1e-5f);  // on the right
    EXPECT_NEAR(mscai_getRelFacing(&o.handle, kPi), -kPi / 2, 1e-5f);    // on the left
    Point4d p;
    EXPECT_TRUE(mscai_obj3dGetPositionRelative(&o.obj, 2.0f, kPi / 2, &p));
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.z, 1.0f, 1e-5f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.w, 1.0f);
}

}  // namespace VORUNDEL_TEST_FILE
