// Moving bridges: the swinging wave's growth and decay, the sag under the
// player, the still ends, and the vertex limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collis/collider.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "engine/env_level_fixture.h"
#include "env/envYCollide.h"
#include "env/envYEnvironment.h"
#include "fixtures/demo_bridge.h"
#include "fixtures/demo_level.h"
#include "eng/qmMath.h"
#include "env/envYModel.h"
#include "flow/game.h"
#include "game/player/standalone_figure.h"
#include "obj/bridge.h"
#include "vu/vuMan.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A callout strip followed by bridge strips across x = -1 and 1 along local
// z, the bridge's world matrix a translation.
struct BridgeGeometry {
    // World position of the bridge's local origin. A vertex stored at x 11, y 1, z 26 is local x
    // 1, y 0, z 6, so a rest shape left in world space fails the record test.
    static constexpr float kOrigin[3] = {10.0f, 1.0f, 20.0f};
    // Entry 0 is the callout and entry i + 1 is bridge strip i, side by side, because the bridge
    // code steps from the callout to the strips behind it. The bridge record keeps a pointer to
    // entry 0, so this object must outlive every update made on it.
    std::vector<envYPolysetStripInfo1> infos;
    // Owns the bytes of each strip. The entries in infos hold the addresses of these buffers, so a
    // buffer must not be resized once packet() has handed it out.
    std::vector<std::vector<u8>> packets;

    // One strip per entry of `zs`, each with a vertex pair per z.
    explicit BridgeGeometry(const std::vector<std::vector<float>>& zs, u8 type) {
        // Both vectors get their full size, one more than the strips for the callout, before any
        // address is taken.
        infos.resize(zs.size() + 1);
        packets.resize(zs.size() + 1);
        envYWorldObjectData data{};
        // Counts the bridge strips only, without the callout itself.
        data.stripCount = static_cast<u32>(zs.size());
        data.world = Matrix::Identity();
        // Row 3 of the matrix holds the translation.
        for (int k = 0; k < 3; k++) data.world.m[3][k] = kOrigin[k];
        envYPolysetStrip* callout = packet(0, 1);
        callout->flags = kStripSpecial;
        callout->kind = kBridgeCallout;
        std::memcpy(envYModel::GetCardExtraData(callout), &data, sizeof data);
        for (size_t i = 0; i < zs.size(); i++) {
            // A vertex pair takes 24 bytes and size counts units of 16 bytes. Eleven pairs give
            // 264 / 16 = 16 after truncation, so 32 units in all; the half unit cut off is covered
            // by the spare bytes packet() adds.
            envYPolysetStrip* s = packet(i + 1, static_cast<u16>(16 + zs[i].size() * 24 / 16));
            s->kind = type;
            // The count is a u8, so a strip can hold at most 127 pairs (254 vertices); 128 pairs
            // would wrap to 0.
            s->vertexCount = static_cast<u8>(2 * zs[i].size());
            f32* v = envYModel::GetVertices(s);
            for (size_t j = 0; j < zs[i].size(); j++)
                for (int side = 0; side < 2; side++) {
                    // Pair j fills vertices 2j and 2j + 1, three floats each: the even one lies at
                    // local x -1, the odd one at +1.
                    f32* p = v + 3 * (2 * j + side);
                    p[0] = kOrigin[0] + (side ? 1.0f : -1.0f);
                    p[1] = kOrigin[1];
                    p[2] = kOrigin[2] + zs[i][j];
                }
        }
    }
    // Gives slot i a zeroed buffer for a strip of the given size, in units of 16 bytes, and points
    // the matching info at it. Calling it again for the same slot drops the earlier strip.
    envYPolysetStrip* packet(size_t i, u16 size) {
        packets[i].assign(8 + 16u * size + 96, 0);
        auto* s = reinterpret_cast<envYPolysetStrip*>(packets[i].data());
        s->size = size;
        // The info stores the address as a 32-bit number that is later cast back to a pointer, so
        // the buffer's address has to fit in 32 bits.
        infos[i].strip = static_cast<u32>(reinterpret_cast<uintptr_t>(s));
        return s;
    }
    // World y of vertex `j` of bridge strip `i`.
    float y(size_t i, size_t j) { return envYModel::GetVertices(strip(i))[3 * j + 1]; }
    // Local z, unlike y() above, which stays in world space; the tests compare it directly with
    // the z given to standAt().
    float z(size_t i, size_t j) { return envYModel::GetVertices(strip(i))[3 * j + 2] - kOrigin[2]; }
    // Skips the callout, so index 0 is the first bridge strip.
    envYPolysetStrip* strip(size_t i) { return reinterpret_cast<envYPolysetStrip*>(packets[i + 1].data()); }
    // Reads the record back out of the callout's extra data with the game's own reader, so start()
    // hands over what a loaded level would yield.
    envYWorldObjectData data() {
        envYWorldObjectData d;
        bridge_worldData(&infos[0], d);
        return d;
    }
};

// Whole steps with both ends included: range(0, 5) gives six values. The small slack keeps the
// last one if the sum comes out a little high.
std::vector<float> range(float from, float to) {
    std::vector<float> r;
    for (float z = from; z <= to + 1e-4f; z += 1.0f) r.push_back(z);
    return r;
}

// The tests share the one record behind bridge_get(), so each has to start its own bridge before
// updating. Walking is played by moving the collider between calls to updateBridge().
struct BridgeTest : ::testing::Test {
    void SetUp() override {
        // The cosine of 0 is 1, so any other first entry means the table has not been filled yet.
        if (aqmCosTable[0] != 1.0f) InitCosTable();
        game.gameTime = 100.0f;
        collider.matrix = Matrix::Identity();
        // Has to come before start(), which records the collider's local z as the last position.
        standAt(5.0f);
    }
    // The player's collider at local z along the bridge's middle.
    void standAt(float z) {
        collider.matrix.m[3][0] = BridgeGeometry::kOrigin[0];
        collider.matrix.m[3][1] = BridgeGeometry::kOrigin[1];
        collider.matrix.m[3][2] = BridgeGeometry::kOrigin[2] + z;
    }
    // Overwrites the shared record with g's bridge at rest. The player's place is taken from the
    // collider as it stands now.
    void start(BridgeGeometry& g, u8 type) { initBridgeInfo(bridge_get(), g.data(), &g.infos[0], &collider, type); }
    Collider collider{};
};

TEST_F(BridgeTest, RecordHoldsTheRestShapeInLocalSpace) {
    BridgeGeometry g({range(0, 5), range(6, 10)}, kBridgeSwinging);
    start(g, kBridgeSwinging);
    const Bridge& b = bridge_get();
    EXPECT_EQ(b.vertexCount, 22u);
    EXPECT_EQ(b.minZ, 0.0f);
    EXPECT_EQ(b.maxZ, 10.0f);
    EXPECT_EQ(b.lastZ, 5.0f);
    EXPECT_EQ(b.amplitude, 0.0f);
    EXPECT_EQ(b.type, kBridgeSwinging);
    EXPECT_EQ(b.callout, &g.infos[0]);
    // The first strip's six pairs are vertices 0 to 11, so 13 is the odd vertex of the second
    // strip's first pair: x +1, z 6.
    EXPECT_FLOAT_EQ(b.rest[13][0], 1.0f);
    EXPECT_FLOAT_EQ(b.rest[13][1], 0.0f);
    EXPECT_FLOAT_EQ(b.rest[13][2], 6.0f);
}

TEST_F(BridgeTest, SwingGrowsWhileWalkingAndDecaysWhenStillOrLeft) {
    BridgeGeometry g({range(0, 10)}, kBridgeSwinging);
    start(g, kBridgeSwinging);
    Bridge& b = bridge_get();
    float z = 5.0f;
    for (int frame = 1; frame <= 100; frame++) {
        // Any step along the bridge counts as walking. The 100 steps lead from z 5 to 7, so he
        // stays on the deck throughout.
        z += 0.02f;
        standAt(z);
        game.gameTime += 1.0f / 60;
        EXPECT_FALSE(updateBridge(&collider, false));
        // Growth meets the cap at frame 80 (80 * 0.005 = 0.4); the last 20 frames check that it
        // holds there. The tolerance absorbs the rounding of repeated sums.
        ASSERT_NEAR(b.amplitude, std::fmin(0.005f * frame, 0.4f), 1e-4f) << "frame " << frame;
    }
    // Exact, since the value is clamped to the cap rather than summed up to it.
    EXPECT_EQ(b.amplitude, 0.4f);
    // Standing still: 0.001 a frame.
    updateBridge(&collider, false);
    // The collider has not moved since the last step of the loop, which is what makes this frame
    // count as standing.
    EXPECT_NEAR(b.amplitude, 0.399f, 1e-5f);
    updateBridge(&collider, false);
    EXPECT_NEAR(b.amplitude, 0.398f, 1e-5f);
    // Left: 0.05 a frame, at rest once it reaches 0.
    int frames = 0;
    // Set from updateBridge()'s result, which stays false while the swing is dying away. The limit
    // of 20 frames ends the loop even if the bridge never settles.
    bool rested = false;
    while (!rested && frames < 20) rested = updateBridge(&collider, true), frames++;
    EXPECT_TRUE(rested);
    // From 0.398 at 0.05 a frame: seven frames leave 0.048, and the eighth is clamped to 0.
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(b.amplitude, 0.0f);
    for (size_t j = 0; j < 22; j++) EXPECT_FLOAT_EQ(g.y(0, j), BridgeGeometry::kOrigin[1]) << j;
}

TEST_F(BridgeTest, SwingLeavesTheOuterFifteenPercentStill) {
    BridgeGeometry g({range(0, 20)}, kBridgeSwinging);
    start(g, kBridgeSwinging);
    float z = 3.0f;
    // Without this a bridge that never moved at all would pass the still-ends check.
    bool middleMoved = false;
    for (int frame = 0; frame < 150; frame++) {
        z += 0.05f;
        standAt(z);
        game.gameTime += 1.0f / 60;
        updateBridge(&collider, false);
        for (size_t j = 0; j < 42; j++) {
            // Place along the deck from 0 to 1. On this deck of length 20 the still parts are z
            // below 3 and above 17.
            const float f = g.z(0, j) / 20.0f;
            // The slack leaves the rows right on the borders, z 3 and 17, out of the exact check;
            // they may move or not.
            if (f < 0.15f - 1e-4f || f > 0.85f + 1e-4f)
                ASSERT_EQ(g.y(0, j), BridgeGeometry::kOrigin[1]) << "z " << g.z(0, j) << " frame " << frame;
            else if (g.y(0, j) != BridgeGeometry::kOrigin[1])
                middleMoved = true;
        }
    }
    EXPECT_TRUE(middleMoved);
}

TEST_F(BridgeTest, SagDipsWithinPointEightOfThePlayer) {
    BridgeGeometry g({range(0, 10)}, kBridgeSagging);
    start(g, kBridgeSagging);
    standAt(5.0f);
    EXPECT_FALSE(updateBridge(&collider, false));
    const float rest = BridgeGeometry::kOrigin[1];
    for (size_t j = 0; j < 22; j++) {
        const float d = std::fabs(g.z(0, j) - 5.0f);
        // The dip is 0.2 under the player and loses 0.25 per unit of distance, reaching 0 at 0.8.
        // With him at z 5 the rows at 4 and 6 are already out of reach, so only one pair sinks.
        const float sag = std::fmax(0.2f - 0.25f * d, 0.0f);
        EXPECT_NEAR(g.y(0, j), rest - sag, 1e-5f) << "z " << g.z(0, j);
    }
    EXPECT_NEAR(g.y(0, 10), rest - 0.2f, 1e-5f);  // right under the player
    standAt(4.6f);
    updateBridge(&collider, false);
    // Vertex 2z is the first of the pair at z, and 0.2 - 0.25 * 0.6 = 0.05.
    EXPECT_NEAR(g.y(0, 8), rest - 0.05f, 1e-5f);  // z 4, 0.6 away
    EXPECT_NEAR(g.y(0, 6), rest, 1e-6f);          // z 3, beyond 0.8
    // One leaving frame puts it back at rest.
    EXPECT_TRUE(updateBridge(&collider, true));
    for (size_t j = 0; j < 22; j++) EXPECT_FLOAT_EQ(g.y(0, j), rest) << j;
}

TEST_F(BridgeTest, MoreThan256VerticesStopTheGame) {
    // 127 pairs make 254 vertices, the most one strip's count can hold, so a second strip is
    // needed to reach the limit.
    std::vector<float> many(127);
    for (size_t i = 0; i < many.size(); i++) many[i] = static_cast<float>(i) * 0.1f;
    // 254 + 2 fit; one more pair than that does not.
    for (int extra : {1, 2}) {
        BridgeGeometry g({many, std::vector<float>(extra, 20.0f)}, kBridgeSwinging);
        // Two pairs would make 258; cutting the count to 3 tests the first total over the limit,
        // 254 + 3.
        if (extra == 2) g.strip(1)->vertexCount = 3;  // 257
        systest::TerminalCapture terminal;
        // Set only after start() comes back, so it stays false when the game stops inside it.
        bool returned = false;
        const int rc = systest::runOnConsole([&] {
            start(g, kBridgeSwinging);
            returned = true;
        });
        if (extra == 1) {
            EXPECT_TRUE(returned);
            EXPECT_EQ(bridge_get().vertexCount, 256u);
        } else {
            EXPECT_FALSE(returned);
            EXPECT_EQ(rc, 1);
            EXPECT_NE(terminal.text().find("initBridgeInfo-too many strip vertices (max is 256)"), std::string::npos)
                << terminal.text();
        }
    }
}

}  // namespace

// The demo level's bridge as its geometry file stores it: the ground dips
// under the deck, and the loaded callout names the two deck strips behind it
// and places them, so a walk along the deck rocks its middle.
TEST_F(BridgeTest, TheDemoLevelsBridgeLoadsAndRocks) {
    const fixtures::DemoBridgePlace place = fixtures::demoBridgePlace();
    const fixtures::EnyFile world = fixtures::demoLevelWorld();
    std::vector<fixtures::EnyStrip> bridge;
    // Starts at 0, so only ground below that level, inside the deck's outline, can lower it.
    float lowest = 0.0f;
    for (const fixtures::EnyPolyset& ps : world.polysets)
        for (const fixtures::EnyStrip& st : ps.strips) {
            if (st.kind == fixtures::kEnyBridgeCallout || st.kind == fixtures::kEnyBridgeSwinging) bridge.push_back(st);
            else if (!(st.flags & fixtures::kEnySpecial))
                for (const fixtures::EnyVertex& v : st.vertices)
                    if (v.x > place.x0 && v.x < place.x1 && v.z > place.zStart && v.z < place.zEnd)
                        lowest = std::fmin(lowest, v.y);
        }
    EXPECT_EQ(lowest, -1.0f) << "the dip under the deck";
    // The callout and its two deck strips. An assertion, because the steps below index from the
    // callout to both.
    ASSERT_EQ(bridge.size(), 3u);
    for (fixtures::EnyStrip& st : bridge) st.material = 0;
    // Results are copied out and checked after the run, since the level lives only inside it. An
    // early return leaves the zeros, which fail the checks on strip count and vertices.
    struct Out {
        u8 calloutKind = 0, deckKind = 0;
        u32 stripCount = 0, vertices = 0;
        float origin[3] = {};
        float endY = 0, middleY = 0, middleMost = 0;
    } o;
    EXPECT_EQ(engtest::run([&] {
                  leveltest::Level l;
                  leveltest::load(l, fixtures::writeEnyWithCollision(leveltest::oneCell(bridge),
                                                                     leveltest::listing({0, 1, 2})));
                  const float midX = (place.x0 + place.x1) / 2;
                  envYPolysetStripInfo1* found[8];
                  // A thin box through the deck's middle, 1 to 2 units past its start, so that it
                  // meets the first deck strip. It may return other strips too, hence the search
                  // by kind.
                  const int n = l.collide->CollectStrips(Point4d(midX - 0.1f, place.y - 0.5f, place.zStart + 1, 1),
                                                         Point4d(midX + 0.1f, place.y + 0.5f, place.zStart + 2, 1),
                                                         found, 8);
                  envYPolysetStripInfo1* deck = nullptr;
                  for (int i = 0; i < n; i++)
                      if (reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(found[i]->strip))->kind ==
                          kBridgeSwinging)
                          deck = found[i];
                  if (!deck) return;
                  // The callout lies directly before its strips in the table, so one step back
                  // reaches it only from the first deck strip; from the second, the calloutKind
                  // check would fail.
                  envYPolysetStripInfo1* callout = deck - 1;
                  auto stripOf = [](envYPolysetStripInfo1* i) {
                      return reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(i->strip));
                  };
                  o.deckKind = stripOf(deck)->kind;
                  o.calloutKind = stripOf(callout)->kind;
                  envYWorldObjectData data;
                  if (!bridge_worldData(callout, data)) return;
                  o.stripCount = data.stripCount;
                  for (int k = 0; k < 3; k++) o.origin[k] = data.world.m[3][k];
                  Collider c{};
                  c.matrix = Matrix::Identity();
                  c.matrix.m[3][0] = midX;
                  c.matrix.m[3][1] = place.y;
                  // One unit in from the deck's start, set before initBridgeInfo() reads the
                  // collider.
                  c.matrix.m[3][2] = place.zStart + 1;
                  initBridgeInfo(bridge_get(), data, callout, &c, kBridgeSwinging);
                  o.vertices = bridge_get().vertexCount;
                  for (int frame = 0; frame < 200; frame++) {
                      c.matrix.m[3][2] += 0.06f;
                      game.gameTime += 1.0f / 60;
                      updateBridge(&c, false);
                      const f32* v = envYModel::GetVertices(stripOf(callout + 2));
                      // Keeps the largest distance over all frames: the swing passes through rest,
                      // so a single reading at the end could be near 0.
                      o.middleMost = std::fmax(o.middleMost, std::fabs(v[1] - place.y));
                  }
                  // The first vertex of the first deck strip, at the deck's very end, where the
                  // swing must not reach.
                  o.endY = envYModel::GetVertices(stripOf(callout + 1))[1];
                  o.middleY = envYModel::GetVertices(stripOf(callout + 2))[1];
              }),
              0);
    EXPECT_EQ(o.calloutKind, kBridgeCallout);
    EXPECT_EQ(o.deckKind, kBridgeSwinging);
    EXPECT_EQ(o.stripCount, 2u);
    EXPECT_FLOAT_EQ(o.origin[0], (place.x0 + place.x1) / 2);
    EXPECT_FLOAT_EQ(o.origin[1], place.y);
    EXPECT_FLOAT_EQ(o.origin[2], place.zStart);
    EXPECT_EQ(o.vertices, 32u);
    EXPECT_FLOAT_EQ(o.endY, place.y) << "the deck's end stays";
    EXPECT_GT(o.middleMost, 0.1f) << "the middle rocks";
}

// The bridge under the player as the level environment finds it: a callout
// whose strip count runs past the model's strip table is a damaged level
// file, refused with one line before any strip behind the table is read.
TEST_F(BridgeTest, ACalloutNamingStripsPastTheTableIsRefused) {
    const fixtures::DemoBridgePlace place = fixtures::demoBridgePlace();
    std::vector<fixtures::EnyStrip> bridge;
    for (const fixtures::EnyPolyset& ps : fixtures::demoLevelWorld().polysets)
        for (const fixtures::EnyStrip& st : ps.strips)
            if (st.kind == fixtures::kEnyBridgeCallout || st.kind == fixtures::kEnyBridgeSwinging) bridge.push_back(st);
    ASSERT_EQ(bridge.size(), 3u);
    // The loop below patches strip 0, so the callout has to come first.
    ASSERT_EQ(bridge[0].kind, fixtures::kEnyBridgeCallout);
    for (fixtures::EnyStrip& st : bridge) st.material = 0;
    struct Case {
        u32 stripCount;
        // The table holds the callout and two strips behind it: a count of 2 ends exactly at its
        // end, 3 goes one past.
        bool refused;
    } cases[] = {{2, false}, {3, true}};
    for (const Case& c : cases) {
        // A fresh copy for each case, so a patched count does not carry over.
        std::vector<fixtures::EnyStrip> strips = bridge;
        // The strip count is the first field of the callout's extra data.
        std::memcpy(strips[0].extra.data(), &c.stripCount, sizeof c.stripCount);
        const fixtures::EnyLayout layout =
            fixtures::writeEnyWithCollision(leveltest::oneCell(strips), leveltest::listing({0, 1, 2}));
        // Owned out here: a refusal abandons the console run's stack.
        auto env = std::make_unique<envYEnvironment>();
        auto collide = std::make_unique<envYCollide>();
        auto player = playertest::Figure::make<Obj3D>(kObj3D, 1, Point4d(0, 0, 0, 1));
        // Keeps its null when initBridge() refuses, because the run is then left before the
        // assignment.
        envYPolysetStripInfo1* callout = nullptr;
        u32 vertices = 0;
        systest::TerminalCapture terminal;
        const int rc = engtest::run([&] {
            // Clears what the previous case left, as the two images share this buffer.
            std::memset(leveltest::gLevelImage, 0, sizeof leveltest::gLevelImage);
            std::memcpy(leveltest::gLevelImage, layout.bytes.data(), layout.bytes.size());
            leveltest::gLevelArena.Init(leveltest::gLevelArenaStorage, sizeof leveltest::gLevelArenaStorage);
            // The arena has to be in place before the geometry is parsed.
            envBase::SetGrabBuffer(&leveltest::gLevelArena);
            vuManager::manager.Init();
            envYEnvironment::PreInitialize();
            envYModel& world = *env->GetWorld();
            // The name given here is the one the refusal prints.
            world.ParseGeometry(leveltest::gLevelImage, static_cast<u32>(layout.bytes.size()), "lvl/bridge.env");
            collide->Init(&world, world.GetCollideData(), static_cast<u8>(world.GetCollideDataVersion()),
                          world.GetTriggerData(),
                          static_cast<u8>(world.GetTriggerData() ? world.GetTriggerDataVersion() : 0));
            envBase::pTheCollideBase = collide.get();
            const float midX = (place.x0 + place.x1) / 2;
            player->o->collider.groundPoint = Point4d(midX, place.y, place.zStart + 1.5f, 1.0f);
            player->o->collider.matrix = Matrix::Identity();
            player->o->collider.matrix.m[3][0] = midX;
            player->o->collider.matrix.m[3][1] = place.y;
            player->o->collider.matrix.m[3][2] = place.zStart + 1.5f;
            callout = initBridge(player->o);
            vertices = bridge_get().vertexCount;
        });
        // Done outside the run, because a refusal skips the rest of it. The collision object dies
        // at the end of this pass, so the global must not keep pointing at it.
        envBase::pTheCollideBase = nullptr;
        // Resets the grab buffer only if it is still this test's arena.
        if (envBase::GetGrabBuffer() == &leveltest::gLevelArena) envBase::SetGrabBuffer(nullptr);
        if (c.refused) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(callout, nullptr);
            EXPECT_NE(terminal.text().find("initBridge-bridge of 3 strips in lvl/bridge.env runs past the strip "
                                           "table (max is 2)"),
                      std::string::npos)
                << terminal.text();
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_NE(callout, nullptr);
            EXPECT_EQ(vertices, 32u);
        }
    }
}

}  // namespace VORUNDEL_TEST_FILE
