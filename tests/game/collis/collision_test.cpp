// The environment collision manager's slots, segment pieces and cylinder
// answer, and the visibility searches, over a stand-in level collider.
#include "collis/collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "engine/env_level_fixture.h"
#include "fixtures/mod_writer.h"
#include "flow/game.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A level with one wall across the z axis at `wallZ`; records every segment asked.
class WallCollider : public envCollideBase {
public:
    float wallZ = 1e9f;
    u8 tag = 32;
    bool cylinderHit = false;
    std::vector<CollideInput> asked;

    int Test(const CollideInput& in, CollideResult& out) override {
        asked.push_back(in);
        out.distance = 100.0f;
        const float a = in.start.z, b = in.end.z;
        if ((a - wallZ) * (b - wallZ) > 0.0f || a == b) return 0;
        const float t = (wallZ - a) / (b - a);
        out.hit = 1;
        out.distance = t;
        out.point[0] = in.start.x + (in.end.x - in.start.x) * t;
        out.point[1] = in.start.y + (in.end.y - in.start.y) * t;
        out.point[2] = wallZ;
        out.point[3] = 1.0f;
        out.tag = tag;
        out.stripFlags = 7;
        out.normal[0] = out.normal[1] = 0.0f;
        out.normal[2] = -1.0f;
        out.strip = nullptr;
        return 1;
    }
    int TestCylinder(const CollideCylinderInput&, CollideCylinderResult& out, const Vector4d*) override {
        out.hit = cylinderHit ? 1 : 0;
        return cylinderHit;
    }
};

// The game's own manager, its collider swapped for the stand-in while a case runs.
class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = game.envCollisionManager.collider;
        game.envCollisionManager.collider = &wall;
        for (int i = 0; i < VisibilityManager::kSearches; i++) game.visibilityManager.KillSearch(i);
    }
    void TearDown() override {
        game.envCollisionManager.collider = saved;
        for (int i = 0; i < VisibilityManager::kSearches; i++) game.visibilityManager.KillSearch(i);
    }
    static CollideInput segment(float z0, float z1) {
        CollideInput in{};
        in.start = Point4d(0.0f, 1.0f, z0, 1.0f);
        in.end = Point4d(0.0f, 1.0f, z1, 1.0f);
        in.options = 1;
        return in;
    }
    WallCollider wall;
    envCollideBase* saved = nullptr;
};

TEST_F(CollisionTest, ModelSlots) {
    EnvironmentCollisionManager& m = game.envCollisionManager;
    // Stand-in addresses: the slots never look inside a model on their own.
    alignas(16) static u8 fakes[65][16];
    auto model = [](int i) { return reinterpret_cast<EngModel*>(fakes[i]); };
    const s32 before = m.modelCount;
    ASSERT_EQ(before, 0);
    EXPECT_FALSE(m.AddModel(nullptr));
    for (int i = 0; i < 64; i++) EXPECT_TRUE(m.AddModel(model(i))) << i;
    EXPECT_FALSE(m.AddModel(model(64)));
    EXPECT_EQ(m.modelCount, 64);
    m.RemoveModel(model(10));
    m.RemoveModel(model(64));  // not registered: nothing changes
    EXPECT_EQ(m.modelCount, 63);
    EXPECT_TRUE(m.AddModel(model(64)));
    EXPECT_EQ(m.models[10], model(64));
    // A model added twice takes two slots and leaves both on removal.
    m.RemoveModel(model(0));
    m.RemoveModel(model(1));
    EXPECT_TRUE(m.AddModel(model(5)));
    EXPECT_TRUE(m.AddModel(model(5)));
    m.RemoveModel(model(5));
    EXPECT_EQ(m.modelCount, 61);
    EXPECT_EQ(m.models[0], nullptr);
    EXPECT_EQ(m.models[5], nullptr);
    m.init();
    m.collider = &wall;
    EXPECT_EQ(m.modelCount, 0);
}

TEST_F(CollisionTest, SegmentAnswerFromTheLevel) {
    EnvironmentCollisionManager& m = game.envCollisionManager;
    wall.wallZ = 5.0f;
    gameCollideResult r{};
    r.tag = 99;
    EXPECT_FALSE(m.Test(segment(0.0f, 4.0f), r));
    EXPECT_EQ(r.hit, 0u);
    EXPECT_EQ(r.tag, 0);  // no environment hit: no tag bytes
    EXPECT_EQ(r.fraction, 100.0f);
    EXPECT_TRUE(m.Test(segment(0.0f, 10.0f), r));
    EXPECT_EQ(r.hit, 1u);
    EXPECT_FLOAT_EQ(r.fraction, 0.5f);
    EXPECT_FLOAT_EQ(r.point.z, 5.0f);
    EXPECT_EQ(r.tag, 32);
    EXPECT_EQ(r.tag2, 7);
    EXPECT_EQ(r.normal[2], -1.0f);
    EXPECT_EQ(r.model, nullptr);
    EXPECT_EQ(r.strip, nullptr);
    EXPECT_EQ(r.corners, nullptr);

    // Without a level every query is clear and leaves its result alone.
    m.collider = nullptr;
    r.fraction = 0.25f;
    EXPECT_FALSE(m.Test(segment(0.0f, 10.0f), r));
    EXPECT_FALSE(m.TestLongSegment(segment(0.0f, 10.0f)));
    gameCollideCylinderResult c{5, nullptr};
    EXPECT_FALSE(m.TestCylinder(CollideCylinderInput{}, c));
    EXPECT_EQ(r.fraction, 0.25f);
    EXPECT_EQ(c.hit, 5u);
}

TEST_F(CollisionTest, LongSegmentPieces) {
    EnvironmentCollisionManager& m = game.envCollisionManager;
    struct Case {
        float length;
        size_t pieces;
        float pieceLength;
    } cases[] = {{5.9f, 1, 5.9f}, {12.0f, 2, 6.0f}, {600.0f, 32, 18.75f}};
    for (const Case& k : cases) {
        wall.asked.clear();
        EXPECT_FALSE(m.TestLongSegment(segment(0.0f, k.length)));
        ASSERT_EQ(wall.asked.size(), k.pieces) << k.length;
        for (size_t i = 0; i < k.pieces; i++) {
            const CollideInput& p = wall.asked[i];
            EXPECT_NEAR(p.end.z, k.pieceLength * static_cast<float>(i + 1), 1e-3f) << k.length << " piece " << i;
            // Each piece starts a hair before the previous end so no seam is missed.
            EXPECT_NEAR(p.start.z, k.pieceLength * static_cast<float>(i) - 0.0001f * k.length, 1e-3f);
            EXPECT_EQ(p.options, 1u);
        }
        EXPECT_EQ(wall.asked.back().end.z, k.length);
    }
    // A wall in the 3rd piece stops the walk there.
    wall.wallZ = 40.0f;
    wall.asked.clear();
    EXPECT_TRUE(m.TestLongSegment(segment(0.0f, 600.0f)));
    EXPECT_EQ(wall.asked.size(), 3u);
}

TEST_F(CollisionTest, CylinderAnswer) {
    EnvironmentCollisionManager& m = game.envCollisionManager;
    gameCollideCylinderResult r{7, reinterpret_cast<EngModel*>(&wall)};
    wall.cylinderHit = true;
    EXPECT_TRUE(m.TestCylinder(CollideCylinderInput{}, r));
    EXPECT_EQ(r.hit, 1u);  // an environment hit names no model, whatever the result held
    EXPECT_EQ(r.model, nullptr);
    r = gameCollideCylinderResult{7, reinterpret_cast<EngModel*>(&wall)};
    wall.cylinderHit = false;
    EXPECT_FALSE(m.TestCylinder(CollideCylinderInput{}, r));
    EXPECT_EQ(r.hit, 0u);
    EXPECT_EQ(r.model, nullptr);
}

// The level test of this collider asks the manager again from inside its own query.
class NestingCollider : public WallCollider {
public:
    int Test(const CollideInput& in, CollideResult& out) override {
        gameCollideResult inner{};
        game.envCollisionManager.Test(in, inner);
        return WallCollider::Test(in, out);
    }
};

TEST_F(CollisionTest, AQueryInsideAnotherIsFatal) {
    static NestingCollider nesting;
    systest::TerminalCapture capture;
    EXPECT_NE(engtest::run([&] {
                  game.envCollisionManager.collider = &nesting;
                  gameCollideResult r{};
                  game.envCollisionManager.Test(segment(0.0f, 1.0f), r);
              }),
              0);
    EXPECT_NE(capture.text().find("collision query begun inside another"), std::string::npos);
    game.envCollisionManager.init();
    game.envCollisionManager.collider = &wall;
    gameCollideResult r{};
    EXPECT_FALSE(game.envCollisionManager.Test(segment(0.0f, 1.0f), r));
}

vmSearchInput line(float z0, float z1) {
    return vmSearchInput{Point4d(0.0f, 1.0f, z0, 1.0f), Point4d(0.0f, 1.0f, z1, 1.0f)};
}

// The number of the update that finished the search, and its answer.
std::pair<int, u32> runSearch(int handle) {
    vmSearchResult r{};
    for (int n = 1; n <= 100; n++) {
        r.Clear();
        if (game.visibilityManager.Update(handle, r)) return {n, r.visible};
    }
    return {0, 0};
}

TEST_F(CollisionTest, VisibilitySearches) {
    VisibilityManager& v = game.visibilityManager;
    ASSERT_EQ(v.activeCount, 0);
    const int first = v.StartSearch(line(0.0f, 100.0f));
    EXPECT_EQ(first, 0);
    EXPECT_FLOAT_EQ(v.searches[first].step, 0.1f);
    EXPECT_EQ(runSearch(first), std::make_pair(10, 1u));
    for (int i = 1; i < 39; i++) v.StartSearch(line(0.0f, 100.0f));
    const int last = v.StartSearch(line(0.0f, 100.0f));
    EXPECT_EQ(last, 39);
    EXPECT_FLOAT_EQ(v.searches[last].step, 0.05125f);
    EXPECT_EQ(runSearch(last), std::make_pair(20, 1u));

    // The 41st is fatal; after a kill the freed record is taken.
    systest::TerminalCapture capture;
    EXPECT_NE(engtest::run([&] { v.StartSearch(line(0.0f, 1.0f)); }), 0);
    EXPECT_NE(capture.text().find("too many active searches (max is 40)"), std::string::npos);
    v.KillSearch(7);
    EXPECT_EQ(v.activeCount, 39);
    v.KillSearch(7);
    v.KillSearch(-1);
    v.KillSearch(40);
    EXPECT_EQ(v.activeCount, 39);
    EXPECT_EQ(v.StartSearch(line(0.0f, 1.0f)), 7);

    // A wall right by the start ends the search at once, unseen.
    v.KillSearch(7);
    wall.wallZ = 0.5f;
    const int blocked = v.StartSearch(line(0.0f, 100.0f));
    EXPECT_EQ(runSearch(blocked), std::make_pair(1, 0u));
    v.KillSearch(blocked);
    EXPECT_NE(engtest::run([&] {
                  vmSearchResult r{};
                  v.Update(blocked, r);
              }),
              0);
}

// ---- registered models ------------------------------------------------------------------

// A unit quad across z = `z` (surface `surface`), as a model file.
std::vector<u8> slabFile(float z, u8 surface) {
    fixtures::ModStrip s;
    s.textured = false;
    s.surface = surface;
    for (const auto& p : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}}) {
        fixtures::ModVertex v;
        v.x = p.first;
        v.y = p.second;
        v.z = z;
        s.vertices.push_back(v);
    }
    fixtures::ModFile f;
    f.objects = {{0, {s}}};
    f.materials = {fixtures::ModMaterial{}};
    return fixtures::writeMod(f).bytes;
}

Matrix placedAt(float scale, float x, float y, float z) {
    Matrix m = Matrix::Identity();
    for (int i = 0; i < 3; i++) m.m[i][i] = scale;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

struct Placed {
    const char* file;
    Matrix world;
    u8 surfaceType;
    bool collide;  // keeps the value-2 model flag
};

// Runs `fn` on a started engine with the models placed and registered in order.
int withModels(const std::vector<Placed>& placed, const std::function<void(std::vector<EngModel*>&)>& fn) {
    resManager::pTheManager = nullptr;
    const int rc = engtest::run([&] {
        engSettings s = engtest::gameSettings();
        s.mod[2] = 1;
        engCreate(s);
        modModelResources::resCreatorUseTempTextures = true;
        {
            std::vector<std::unique_ptr<EngModel>> owned;
            std::vector<EngModel*> models;
            for (const Placed& p : placed) {
                owned.push_back(std::make_unique<EngModel>());
                EngModel* e = owned.back().get();
                e->init(p.file, modLobCollisionSettings{1, 0});
                e->matrix = p.world;
                e->SetSurfaceType(p.surfaceType);
                if (!p.collide) e->andModelFlags(static_cast<u8>(~2));
                EXPECT_TRUE(game.envCollisionManager.AddModel(e));
                models.push_back(e);
            }
            fn(models);
            for (EngModel* e : models) game.envCollisionManager.RemoveModel(e);
        }
        resDestroy();
        modDestroy();
    });
    resManager::pTheManager = nullptr;
    memUnlockTempBuffer();
    objShadow::pImage = nullptr;
    return rc;
}

class CollisionModelTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        // SLAB: a quad at z = 0; EDGE: one a unit behind its origin, reaching far when scaled.
        filetest::mountDisc(filetest::scratch("collismodels"), {},
                            {{"M\\SLAB.MOD", slabFile(0.0f, 5)}, {"M\\EDGE.MOD", slabFile(-1.0f, 6)}});
        engtest::discMounted() = true;
    }
    void TearDown() override {
        CollisionTest::TearDown();
        engtest::mountDisc();
    }
};

TEST_F(CollisionModelTest, SegmentThroughModels) {
    const Matrix at5 = placedAt(1, 0, 0, 5), at7 = placedAt(1, 0, 0, 7);
    // EDGE scaled 20 about (0, 0, 25): its quad lies across z = 5, its origin 20 beyond.
    const Matrix far = placedAt(20, 0, 0, 25);
    struct Case {
        const char* what;
        std::vector<Placed> placed;
        float wallZ, z0, z1;
        bool hit;
        float fraction;
        int model;  // slot of the reported model, -1 none
        u8 tag, modelSurface;
    };
    const Case cases[] = {
        {"a slab alone", {{"m/slab.mod", at5, 44, true}}, 1e9f, 0, 10, true, 0.5f, 0, 0, 44},
        {"a slab before the wall gives its strip's surface", {{"m/slab.mod", at5, 44, true}}, 8, 0, 10, true, 0.5f, 0,
         5, 44},
        {"the wall before the slab", {{"m/slab.mod", at5, 44, true}}, 3, 0, 10, true, 0.3f, 0, 32, 0},
        {"no value-2 flag: skipped", {{"m/slab.mod", at5, 44, false}}, 1e9f, 0, 10, false, 100.0f, -1, 0, 0},
        {"the nearer of two in the later slot",
         {{"m/slab.mod", at7, 44, true}, {"m/slab.mod", at5, 45, true}}, 1e9f, 0, 10, true, 0.5f, 1, 0, 45},
        {"equal fractions keep the lower slot",
         {{"m/slab.mod", at5, 44, true}, {"m/slab.mod", at5, 45, true}}, 1e9f, 0, 10, true, 0.5f, 0, 0, 44},
        {"start near the model's origin: tested", {{"m/edge.mod", far, 46, true}}, 1e9f, 30, 0, true, 25.0f / 30.0f,
         0, 0, 46},
        {"start beyond the cull term: not tested", {{"m/edge.mod", far, 46, true}}, 1e9f, 0, 10, false, 100.0f, -1, 0,
         0},
    };
    for (const Case& c : cases) {
        wall.wallZ = c.wallZ;
        EXPECT_EQ(withModels(c.placed,
                             [&](std::vector<EngModel*>& models) {
                                 CollideInput in{};
                                 in.start = Point4d(0.5f, 0.5f, c.z0, 1.0f);
                                 in.end = Point4d(0.5f, 0.5f, c.z1, 1.0f);
                                 in.options = 1;
                                 gameCollideResult r{};
                                 EXPECT_EQ(game.envCollisionManager.Test(in, r), c.hit) << c.what;
                                 EXPECT_EQ(r.hit, c.hit ? 1u : 0u) << c.what;
                                 EXPECT_NEAR(r.fraction, c.fraction, 1e-5f) << c.what;
                                 EXPECT_EQ(r.model, c.model < 0 ? nullptr : models[c.model]) << c.what;
                                 EXPECT_EQ(r.tag, c.tag) << c.what;
                                 EXPECT_EQ(r.modelSurface, c.modelSurface) << c.what;
                                 const float z = c.z0 + (c.z1 - c.z0) * c.fraction;
                                 if (!c.hit || std::fabs(z - c.wallZ) < 1e-4f) return;
                                 // A model hit: the point and corners are on the model's quad.
                                 EXPECT_NEAR(r.point.z, z, 1e-4f) << c.what;
                                 EXPECT_EQ(r.tag2, 0) << c.what;
                                 ASSERT_NE(r.corners, nullptr) << c.what;
                                 EXPECT_NEAR(r.corners[2], z, 1e-4f) << c.what;
                             }),
                  0)
            << c.what;
    }
}

TEST_F(CollisionModelTest, CylinderTouchingModels) {
    const Matrix there = placedAt(1, 10, 0, 10);
    struct Case {
        const char* what;
        std::vector<Placed> placed;
        Point4d position;
        int model;
    };
    const Case cases[] = {
        {"an edge through", {{"m/slab.mod", there, 0, true}}, {10, -1.5f, 10, 1}, 0},
        {"beside", {{"m/slab.mod", there, 0, true}}, {13, -1.5f, 13, 1}, -1},
        {"no value-2 flag: the next one answers",
         {{"m/slab.mod", there, 0, false}, {"m/slab.mod", there, 0, true}}, {10, -1.5f, 10, 1}, 1},
        {"the first touching wins", {{"m/slab.mod", there, 0, true}, {"m/slab.mod", there, 0, true}},
         {10, -1.5f, 10, 1}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withModels(c.placed,
                             [&](std::vector<EngModel*>& models) {
                                 CollideCylinderInput in{};
                                 in.position = c.position;
                                 in.radius = 0.3f;
                                 in.height = 1.0f;
                                 gameCollideCylinderResult r{7, nullptr};
                                 EXPECT_EQ(game.envCollisionManager.TestCylinder(in, r), c.model >= 0) << c.what;
                                 EXPECT_EQ(r.hit, c.model >= 0 ? 1u : 0u) << c.what;
                                 EXPECT_EQ(r.model, c.model < 0 ? nullptr : models[c.model]) << c.what;
                             }),
                  0)
            << c.what;
    }
}

}  // namespace

// ---- on a level from the ENY0 writer -------------------------------------------------

namespace {

using namespace leveltest;

// A floor at y = 0 and a wall across z = 3, tagged 32 (a wall to brace against).
fixtures::EnyLayout wallAndFloor() {
    return fixtures::writeEnyWithCollision(
        oneCell({strip({vtx(-4, 0, -4), vtx(-4, 0, 8), vtx(4, 0, -4), vtx(4, 0, 8)}, 1),
                 strip({vtx(-2, 0, 3), vtx(-2, 4, 3), vtx(2, 0, 3), vtx(2, 4, 3)}, 32)}),
        listing({0, 1}));
}

// The same floor (wider) and wall, and a step 0.5 high before the wall: its
// riser across z = -1 (tag 4) and its tread from z = -1 back to z = -3 (tag 2).
fixtures::EnyLayout wallFloorAndStep() {
    return fixtures::writeEnyWithCollision(
        oneCell({strip({vtx(-10, 0, -6), vtx(-10, 0, 10), vtx(10, 0, -6), vtx(10, 0, 10)}, 1),
                 strip({vtx(-2, 0, 3), vtx(-2, 4, 3), vtx(2, 0, 3), vtx(2, 4, 3)}, 32),
                 strip({vtx(-2, 0, -1), vtx(-2, 0.5f, -1), vtx(2, 0, -1), vtx(2, 0.5f, -1)}, 4),
                 strip({vtx(-2, 0.5f, -1), vtx(-2, 0.5f, -3), vtx(2, 0.5f, -1), vtx(2, 0.5f, -3)}, 2)}),
        listing({0, 1, 2, 3}));
}

TEST(CollisionLevelTest, SegmentsAndSearchesOnALevel) {
    const auto layout = wallAndFloor();
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  EnvironmentCollisionManager& m = game.envCollisionManager;
                  m.init();
                  m.AttachToEnvironment();
                  ASSERT_EQ(m.collider, l.collide);
                  EXPECT_EQ(m.surroundingsCollider, l.collide);

                  CollideInput in{};
                  in.start = Point4d(0, 1, 0, 1);
                  in.end = Point4d(0, 1, 10, 1);
                  gameCollideResult r{};
                  EXPECT_TRUE(m.Test(in, r));
                  EXPECT_EQ(r.hit, 1u);
                  EXPECT_NEAR(r.fraction, 0.3f, 1e-4f);
                  EXPECT_NEAR(r.point.z, 3.0f, 1e-3f);
                  EXPECT_EQ(r.tag, 32);
                  EXPECT_EQ(r.model, nullptr);
                  ASSERT_NE(r.strip, nullptr);
                  // The corners are the hit triangle's, all on the wall.
                  ASSERT_NE(r.corners, nullptr);
                  for (int c = 0; c < 3; c++) EXPECT_EQ(r.corners[3 * c + 2], 3.0f) << c;
                  EXPECT_NEAR(std::fabs(r.normal[2]), 1.0f, 1e-4f);

                  // Down onto the floor.
                  in.start = Point4d(0, 2, 0, 1);
                  in.end = Point4d(0, -2, 0, 1);
                  EXPECT_TRUE(m.Test(in, r));
                  EXPECT_EQ(r.tag, 1);
                  EXPECT_NEAR(std::fabs(r.normal[1]), 1.0f, 1e-4f);

                  // A long sight line through the wall is blocked; one beside it is clear.
                  in.start = Point4d(0, 1, -40, 1);
                  in.end = Point4d(0, 1, 40, 1);
                  EXPECT_TRUE(m.TestLongSegment(in));
                  in.start.x = in.end.x = 3.0f;
                  EXPECT_FALSE(m.TestLongSegment(in));

                  // A search whose first stretch meets the wall ends at once, unseen.
                  VisibilityManager& v = game.visibilityManager;
                  const int h = v.StartSearch(vmSearchInput{Point4d(0, 1, 2.9f, 1), Point4d(0, 1, 40, 1)});
                  vmSearchResult res{};
                  EXPECT_TRUE(v.Update(h, res));
                  EXPECT_EQ(res.visible, 0u);
                  v.KillSearch(h);
                  m.init();
              }),
              0);
}

}  // namespace

namespace {

using namespace leveltest;

alignas(16) envSurroundings gAround;

// Two door slabs (surface class 7 in their strips) on the level: one behind the
// wall at z = 5, one in the open at x = 6; their objects' surface types 44 and 45.
class CollisionDoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        filetest::mountDisc(filetest::scratch("collisdoors"), {},
                            {{"M\\DOOR.MOD", fixtures::writeMod(fixtures::modDoorSlab(2.0f, 3.0f, 0.2f, 7)).bytes}});
        engtest::discMounted() = true;
    }
    void TearDown() override { engtest::mountDisc(); }

    // Runs `fn` with the level loaded and attached and the doors registered.
    static int onLevel(const std::function<void(Level&, EngModel& behind, EngModel& open)>& fn) {
        const auto layout = wallFloorAndStep();
        resManager::pTheManager = nullptr;
        const int rc = engtest::run([&] {
            engSettings s = engtest::gameSettings();
            s.mod[2] = 1;
            engCreate(s);
            modModelResources::resCreatorUseTempTextures = true;
            {
                Level l;
                load(l, layout);
                EnvironmentCollisionManager& m = game.envCollisionManager;
                m.init();
                m.AttachToEnvironment();
                EngModel behind, open;
                const struct {
                    EngModel& e;
                    float x;
                    u8 surface;
                } doors[] = {{behind, 0.0f, 44}, {open, 6.0f, 45}};
                for (const auto& d : doors) {
                    d.e.init("m/door.mod", modLobCollisionSettings{1, 0});
                    d.e.setPosition(d.x, 0.0f, 5.0f);
                    d.e.update();
                    d.e.SetSurfaceType(d.surface);
                    EXPECT_TRUE(m.AddModel(&d.e));
                }
                fn(l, behind, open);
                m.init();
            }
            resDestroy();
            modDestroy();
        });
        resManager::pTheManager = nullptr;
        memUnlockTempBuffer();
        objShadow::pImage = nullptr;
        return rc;
    }
};

CollideInput seg(Point4d a, Point4d b) {
    CollideInput in{};
    in.start = a;
    in.end = b;
    in.options = 1;
    return in;
}

TEST_F(CollisionDoorTest, WallsDoorsAndTheStep) {
    EXPECT_EQ(onLevel([](Level& l, EngModel& behind, EngModel& open) {
                  EnvironmentCollisionManager& m = game.envCollisionManager;
                  ASSERT_NE(m.surroundingsCollider, nullptr);
                  gameCollideResult r{};

                  // The wall before the door: the wall's point, normal and tag, and the door named.
                  EXPECT_TRUE(m.Test(seg({0, 1, 0, 1}, {0, 1, 10, 1}), r));
                  EXPECT_NEAR(r.fraction, 0.3f, 1e-4f);
                  EXPECT_NEAR(r.point.z, 3.0f, 1e-3f);
                  EXPECT_NEAR(std::fabs(r.normal[2]), 1.0f, 1e-4f);
                  EXPECT_EQ(r.tag, 32);
                  EXPECT_NE(r.modelSurface, 44) << "the door is named, not its surface";
                  EXPECT_EQ(r.model, &behind);
                  ASSERT_NE(r.strip, nullptr);

                  // The door alone: its point on the near face, tag 0 in the plain query and
                  // the object's surface type; the corners are the door's triangle.
                  const CollideInput toOpen = seg({6, 1, 0, 1}, {6, 1, 10, 1});
                  r = gameCollideResult{};
                  EXPECT_TRUE(m.Test(toOpen, r));
                  EXPECT_NEAR(r.fraction, 0.49f, 1e-4f);
                  EXPECT_NEAR(r.point.z, 4.9f, 1e-4f);
                  EXPECT_NEAR(std::fabs(r.normal[2]), 1.0f, 1e-4f);
                  EXPECT_EQ(r.tag, 0);
                  EXPECT_EQ(r.tag2, 0);
                  EXPECT_EQ(r.modelSurface, 45);
                  EXPECT_EQ(r.model, &open);
                  EXPECT_EQ(r.strip, nullptr);
                  ASSERT_NE(r.corners, nullptr);
                  for (int c = 0; c < 3; c++) EXPECT_NEAR(r.corners[3 * c + 2], 4.9f, 1e-4f) << c;

                  // The surroundings form: the same hit with the strip's surface class as its tag.
                  ASSERT_EQ(l.collide->SampleSurroundings(Point4d(-8, -1, -4, 0), Point4d(8, 5, 8, 0), gAround), 1);
                  gameCollideResult around{};
                  EXPECT_TRUE(m.Test(toOpen, around, &gAround));
                  EXPECT_NEAR(around.fraction, 0.49f, 1e-4f);
                  EXPECT_EQ(around.tag, 7);
                  EXPECT_EQ(around.modelSurface, 45);
                  EXPECT_EQ(around.model, &open);
                  // ... and the wall through the set, as the plain query finds it.
                  around = gameCollideResult{};
                  EXPECT_TRUE(m.Test(seg({0, 1, 0, 1}, {0, 1, 10, 1}), around, &gAround));
                  EXPECT_EQ(around.tag, 32);
                  EXPECT_EQ(around.model, &behind);
                  EXPECT_NEAR(around.fraction, 0.3f, 1e-4f);
                  ASSERT_NE(around.corners, nullptr);
                  EXPECT_EQ(around.corners[2], 3.0f);
                  // Without a set the surroundings form is the plain query.
                  around = gameCollideResult{};
                  EXPECT_TRUE(m.Test(toOpen, around, nullptr));
                  EXPECT_EQ(around.tag, 0);

                  // Down onto the step's tread, and along the floor into its riser.
                  r = gameCollideResult{};
                  EXPECT_TRUE(m.Test(seg({0, 2, -2, 1}, {0, -2, -2, 1}), r));
                  EXPECT_NEAR(r.point.y, 0.5f, 1e-4f);
                  EXPECT_EQ(r.tag, 2);
                  EXPECT_NEAR(std::fabs(r.normal[1]), 1.0f, 1e-4f);
                  EXPECT_EQ(r.model, nullptr);
                  EXPECT_TRUE(m.Test(seg({0, 0.25f, 1, 1}, {0, 0.25f, -5, 1}), r));
                  EXPECT_NEAR(r.point.z, -1.0f, 1e-4f);
                  EXPECT_EQ(r.tag, 4);

                  // Cylinders: against the riser, clear above the floor, and against the open door.
                  struct Case {
                      const char* what;
                      Point4d at;
                      bool hit;
                      EngModel* model;
                  } cases[] = {
                      {"the riser", {0, 0.1f, -0.8f, 1}, true, nullptr},
                      {"on the floor between step and wall", {0, 0.1f, 1, 1}, false, nullptr},
                      {"the open door", {6, 0.1f, 5.3f, 1}, true, &open},
                  };
                  for (const Case& c : cases) {
                      CollideCylinderInput in{};
                      in.position = c.at;
                      in.radius = 0.4f;
                      in.height = 1.5f;
                      gameCollideCylinderResult cr{0, nullptr};
                      EXPECT_EQ(m.TestCylinder(in, cr), c.hit) << c.what;
                      EXPECT_EQ(cr.model, c.model) << c.what;
                  }
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
