// The level's waypoints: the record fields as the level-object writer lays
// them out, the path table and the searches over both files.
#include "npc/waypos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "obj/obj3d.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The world's (and optionally the sky's) level-object file parsed in place.
struct Level {
    // The arena hands out its blocks from this array, so the file images that parse() places there
    // live exactly as long as the Level.
    alignas(16) u8 storage[1 << 16];
    memGrabAndHoldBuffer arena;
    envObjectManager manager;
    // Whatever manager was installed before the test; the destructor puts it back, so the global
    // never points at a Level that is gone.
    envObjectManager* before;
    Level(const std::vector<fixtures::LobWaypoint>& world, const std::vector<fixtures::LobWaypoint>& sky = {})
        : before(envBase::pTheObjectManager) {
        arena.Init(storage, sizeof storage);
        envBase::SetGrabBuffer(&arena);
        // Both halves start out freshly constructed. Without sky points the sky stays that way and
        // is never parsed.
        new (&manager.world) envObjectData();
        new (&manager.sky) envObjectData();
        parse(manager.world, world);
        if (!sky.empty()) parse(manager.sky, sky);
        envBase::pTheObjectManager = &manager;
    }
    // Builds a file that holds only waypoints. The writer's bytes die with this call, so they are
    // first copied into a 16-byte aligned arena block, and the parser is given that copy.
    void parse(envObjectData& d, const std::vector<fixtures::LobWaypoint>& points) {
        fixtures::LobFile f;
        f.waypoints = points;
        const std::vector<u8> bytes = fixtures::writeLob(f).bytes;
        u8* image = static_cast<u8*>(arena.Get(static_cast<unsigned>(bytes.size()), 16));
        std::memcpy(image, bytes.data(), bytes.size());
        d.ParseFileData(image, static_cast<u32>(bytes.size()));
    }
    // The grab buffer is cleared rather than restored, because the arena it points to goes away
    // with this object.
    ~Level() {
        envBase::pTheObjectManager = before;
        envBase::SetGrabBuffer(nullptr);
    }
};

fixtures::LobWaypoint at(float x, float y, float z, u8 type = 0) {
    fixtures::LobWaypoint w;
    w.x = x, w.y = y, w.z = z;
    w.type = type;
    return w;
}

}  // namespace

// Each field gets a value of its own, so a swapped or shifted offset shows up. Of the texture set
// only the low byte is compared: 0x103 gives 3. Slot 1 lies past the single neighbour and answers
// 9999, the value for no waypoint.
TEST(Waypos, RecordFieldsAsTheWriterLaysThemOut) {
    fixtures::LobWaypoint a = at(1.0f, 2.0f, 3.0f, 100);
    a.pitch = 0.25f;
    a.facing = 1.5f;
    a.param[0] = 7;
    a.param[1] = 9;
    a.param[2] = 0x2A;
    a.param[3] = 2;
    a.textureSet = 0x103;
    a.links = {1};
    Level level({a, at(5.0f, 0.0f, 0.0f, 101)});
    const Waypos* w = game.wayposManager.getWaypos(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getPitch(), 0.25f);
    EXPECT_EQ(w->getFacing(), 1.5f);
    EXPECT_EQ(w->getStory0(), 7);
    EXPECT_EQ(w->getStory1(), 9);
    EXPECT_EQ(w->getVisibilityGroup(), 0x2A);
    EXPECT_EQ(w->getPerchKind(), 2);
    EXPECT_EQ(w->getTextureSet() & 0xFF, 3);
    EXPECT_EQ(w->getType(), 100);
    EXPECT_EQ(w->getAdjacentCnt(), 1);
    EXPECT_EQ(w->getAdjacent(0), 1);
    EXPECT_EQ(w->getAdjacent(1), 9999);
    Point4d p;
    ASSERT_TRUE(game.wayposManager.getPosition(0, &p));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.w, 1.0f);
}

// Two world points take indices 0 and 1, so the sky's first point is index 2. Index 3 is one past
// the end.
TEST(Waypos, IndicesRunThroughTheWorldThenTheSky) {
    Level level({at(0, 0, 0), at(1, 0, 0)}, {at(7, 0, 0)});
    EXPECT_EQ(game.wayposManager.getPosCnt(), 3u);
    Point4d p;
    ASSERT_TRUE(game.wayposManager.getPosition(2, &p));
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(game.wayposManager.getWaypos(3), nullptr);
    EXPECT_EQ(game.wayposManager.getWaypos(9999), nullptr);
    // A marker value: a failed lookup must return false and leave the caller's point as it was.
    p.x = -1.0f;
    EXPECT_FALSE(game.wayposManager.getPosition(3, &p));
    EXPECT_EQ(p.x, -1.0f);
}

// Index 2 equals the count here, so the lookup must not run on into the sky that was never parsed.
TEST(Waypos, AWorldWithoutSkyStopsAtItsCount) {
    Level level({at(0, 0, 0), at(1, 0, 0)});
    EXPECT_EQ(game.wayposManager.getPosCnt(), 2u);
    EXPECT_EQ(game.wayposManager.getWaypos(2), nullptr);
}

TEST(Waypos, PathTableLeadsTowardEachDestination) {
    // 0 - 1 - 2 in a line: from 0 toward 2 by way of 1.
    fixtures::LobWaypoint a = at(0, 0, 0), b = at(5, 0, 0), c = at(10, 0, 0);
    // Entries pair up by slot: links[i] is the next step on the way to dests[i]. Slot 1 therefore
    // reads "toward 2, go to 1".
    a.links = {1, 1};
    a.dests = {1, 2};
    b.links = {0, 2};
    c.links = {1, 1};
    c.dests = {1, 0};
    // Two path entries but one neighbour: only slot 0 counts as adjacent, while slot 1 serves the
    // path search alone.
    a.adjacent = 1;
    Level level({a, b, c});
    WayposManager& m = game.wayposManager;
    struct Case {
        u16 from, dest, next;
    } cases[] = {{0, 2, 1}, {0, 1, 1}, {1, 2, 2}, {1, 0, 0}, {2, 0, 1}, {0, 0, 9999}, {9999, 1, 9999}, {7, 1, 9999}};
    // The last three cases have no answer: a waypoint toward itself, the no-waypoint index as the
    // start, and a start of 7 in a level of three points.
    for (const Case& k : cases) EXPECT_EQ(m.getPathNextWaypos(k.from, k.dest), k.next) << k.from << "->" << k.dest;
    EXPECT_TRUE(m.isAdjacent(0, 1));
    EXPECT_FALSE(m.isAdjacent(0, 2));  // a path entry past the neighbour count
    EXPECT_FALSE(m.isAdjacent(9999, 1));
    Obj3D o{};
    o.objClass = kObjMscobj;
    o.currWaypos = 0;
    EXPECT_EQ(m.getPathNextWaypos(&o, 2), 1);
    o.objClass = static_cast<eObj>(4);  // not a 3-D object
    EXPECT_EQ(m.getPathNextWaypos(&o, 2), 9999);
}

// The xz limit and the choice of the nearest use ground distance, and height has a limit of its
// own. Waypoint 2 at (2, 5, 0) is 2 away on the ground, so it beats waypoint 1 at 3 until the
// height limit drops to 1. Type 255 matches nothing here, unlike in the path start search below,
// where it takes any type.
TEST(Waypos, NearestOfATypeWithinItsLimits) {
    Level level({at(10, 0, 0, 107), at(3, 0, 0, 107), at(2, 5, 0, 107), at(1, 0, 0, 100), at(-3, 0, 0, 107)});
    WayposManager& m = game.wayposManager;
    const Point4d o(0, 0, 0, 1);
    struct Case {
        u8 type;
        float xz, y;
        u16 nearest;
    } cases[] = {
        {107, 100.0f, 100.0f, 2},  // the nearest in the ground plane
        {107, 100.0f, 1.0f, 1},    // too high: the next, and the lower index wins the tie at 3
        {107, 2.5f, 1.0f, 9999},   // none close enough
        {100, 100.0f, 1.0f, 3},
        {255, 100.0f, 100.0f, 9999},
    };
    for (const Case& c : cases) EXPECT_EQ(m.getNearestWayposWithType(&o, c.type, c.xz, c.y), c.nearest);
}

// Seen from the origin, waypoint 1 at distance 4 beats waypoint 0 at 20 for type 105, although its
// route to 3 goes by way of 0. With type 255 the nearer waypoint 2, of type 102, wins. Toward goal
// 1 no waypoint has an entry, so the answer is 9999, even though waypoint 1 is itself of the
// wanted type.
TEST(Waypos, PathStartIsTheNearestOfItsTypeWithAnEntryTowardTheGoal) {
    fixtures::LobWaypoint s1 = at(20, 0, 0, 105), s2 = at(4, 0, 0, 105), s3 = at(2, 0, 0, 102), goal = at(30, 0, 0, 100);
    s1.links = {3};
    s2.links = {0};
    s2.dests = {3};
    s3.links = {3};
    Level level({s1, s2, s3, goal});
    // The switches as every level start sets them ("path check visible" on).
    game.debug.reset();
    Obj3D o{};
    o.objClass = kObjMscobj;
    o.model = nullptr;
    EXPECT_EQ(game.wayposManager.getPathStartWaypos(&o, 3, 105), 1);
    EXPECT_EQ(game.wayposManager.getPathStartWaypos(&o, 3, 255), 2);
    EXPECT_EQ(game.wayposManager.getPathStartWaypos(&o, 1, 105), 9999);
}

}  // namespace VORUNDEL_TEST_FILE
