// An object's waypoint set: loading the list of an enemy record, the
// subsets and the stepping within them, and the record's neighbour count.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "npc/waypos.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Takes a whole level-object file, since these tests need enemy records beside the waypoints. Only
// the world is parsed; the sky is constructed and left without data.
struct Level {
    alignas(16) u8 storage[1 << 16];
    memGrabAndHoldBuffer arena;
    envObjectManager manager;
    envObjectManager* before;
    explicit Level(const fixtures::LobFile& world) : before(envBase::pTheObjectManager) {
        arena.Init(storage, sizeof storage);
        envBase::SetGrabBuffer(&arena);
        new (&manager.world) envObjectData();
        new (&manager.sky) envObjectData();
        const std::vector<u8> bytes = fixtures::writeLob(world).bytes;
        u8* image = static_cast<u8*>(arena.Get(static_cast<unsigned>(bytes.size()), 16));
        std::memcpy(image, bytes.data(), bytes.size());
        manager.world.ParseFileData(image, static_cast<u32>(bytes.size()));
        envBase::pTheObjectManager = &manager;
    }
    // Runs at the end of each scope, so a test that builds one Level per case starts each from the
    // same global state.
    ~Level() {
        envBase::pTheObjectManager = before;
        envBase::SetGrabBuffer(nullptr);
    }
};

// Only x is set, which is enough to tell the points apart.
fixtures::LobWaypoint point(float x) {
    fixtures::LobWaypoint w;
    w.x = x;
    return w;
}

// The list holds waypoint indices, while s1 to s3 are positions in that list where further subsets
// begin. The first subset begins at position 0 without being named, and a start of 0 means there
// is no such subset. Starts 3 and 5 in a list of eight give positions 0-2, 3-4 and 5-7.
fixtures::LobRecord enemy(std::vector<s32> list, u8 s1 = 0, u8 s2 = 0, u8 s3 = 0) {
    fixtures::LobRecord r;
    r.kind = 9;
    r.waypointSet = 0;
    r.waypointList = std::move(list);
    r.subsetStarts[0] = s1, r.subsetStarts[1] = s2, r.subsetStarts[2] = s3;
    return r;
}

// Waypoint i stands at x = i, so a position read back names the waypoint it came from.
fixtures::LobFile file(std::vector<fixtures::LobRecord> enemies, size_t points = 8) {
    fixtures::LobFile f;
    for (size_t i = 0; i < points; i++) f.waypoints.push_back(point(static_cast<float>(i)));
    f.enemies = std::move(enemies);
    return f;
}

// load() appends to what the set already holds, so init() has to come first. The result of load()
// goes to ok when the caller passes one.
WayposSet loaded(u32 index, bool* ok = nullptr) {
    WayposSet s;
    s.init(0);
    const bool r = s.load(index);
    if (ok) *ok = r;
    return s;
}

}  // namespace

// Positions and waypoint indices differ in this list, so mixing them up fails: position 0 holds
// waypoint 4, and waypoint 7 sits at position 3. The start at 4 splits the six positions into 0-3
// and 4-5. World position 1 is that of waypoint 5, hence x = 5.
TEST(WayposSet, LoadsTheRecordListAndItsSubsetStarts) {
    Level level(file({enemy({4, 5, 6, 7, 0, 1}, 4)}));
    bool ok = false;
    const WayposSet s = loaded(0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s.posCnt, 6);
    EXPECT_EQ(s.subsetCnt, 2);
    EXPECT_EQ(s.getWayposIdx(0), 4);
    EXPECT_EQ(s.getWayposIdx(5), 1);
    EXPECT_EQ(s.getWayposIdx(6), 9999);
    EXPECT_EQ(s.getWayposSetIdx(7), 3);
    EXPECT_EQ(s.getSubsetStartPos(1), 4);
    EXPECT_EQ(s.getSubsetLastPos(0), 3);
    EXPECT_EQ(s.getSubsetLastPos(1), 5);
    Point4d p;
    ASSERT_TRUE(s.getWorldPos(1, &p));
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.w, 1.0f);
}

// A negative first entry is a valid, empty list: load() succeeds and the 3 and 4 behind it are not
// read in. Searches on the empty set answer 9999, even for a null point.
TEST(WayposSet, AListOpeningNegativeHasNoPositions) {
    Level level(file({enemy({-1, 3, 4})}));
    bool ok = false;
    const WayposSet s = loaded(0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.posCnt, 0);
    EXPECT_EQ(s.getSubsetNextPos(3, false), 9999);
    EXPECT_EQ(s.getNearestPos(nullptr, false), 9999);
}

TEST(WayposSet, ARecordOfAnotherKindIsRefused) {
    fixtures::LobFile f = file({enemy({1, 2})});
    fixtures::LobRecord model;
    model.kind = 800;
    f.privates = {model};  // index 0 is the private record, the enemy index 1
    Level level(f);
    // Starts as the opposite of the expected result, so the check fails if load() reports nothing.
    bool ok = true;
    WayposSet s = loaded(0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.posCnt, 0);
    s = loaded(1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.posCnt, 2);
    // Index 2 is past the two records: refused like the wrong kind, and the set stays empty.
    EXPECT_FALSE(loaded(2, &ok).posCnt);
    EXPECT_FALSE(ok);
}

// The argument is a waypoint index and the result a position; in these lists the two numbers
// coincide. With subsets 0-2, 3-4 and 5-7, a step on from 4 wraps to 3 and a step back from 5
// wraps to 7. Waypoint 9 is not in the set and gives 9999.
TEST(WayposSet, StepsLoopWithinTheirSubset) {
    // One subset of five; and starts 3 and 5 in a set of eight.
    Level level(file({enemy({0, 1, 2, 3, 4}), enemy({0, 1, 2, 3, 4, 5, 6, 7}, 3, 5)}));
    const WayposSet one = loaded(0), three = loaded(1);
    EXPECT_EQ(three.subsetCnt, 3);
    struct Case {
        const WayposSet* set;
        u16 index;
        bool backward;
        u16 next;
    } cases[] = {
        {&one, 4, false, 0},   {&one, 0, true, 4},    {&one, 2, false, 3},  {&one, 2, true, 1},
        {&three, 4, false, 3}, {&three, 5, true, 7},  {&three, 2, false, 0}, {&three, 3, true, 4},
        {&three, 7, false, 5}, {&three, 9, false, 9999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.set->getSubsetNextPos(c.index, c.backward), c.next) << c.index << (c.backward ? " back" : " on");
    EXPECT_EQ(three.getSubsetNextPosAmbient(4, false), 3);
    EXPECT_EQ(three.getSubsetNextPosAmbient(8, false), 9999);
    EXPECT_EQ(three.getCurrSubset(4), 1);
}

// Waypoint 2 sits at positions 0 and 2. The search stops at the first, so the next position is 1
// and not 3.
TEST(WayposSet, AWaypointTwiceStepsFromItsFirstPlace) {
    Level level(file({enemy({2, 3, 2, 5})}));
    const WayposSet s = loaded(0);
    EXPECT_EQ(s.getSubsetNextPos(2, false), 1);
}

// A subset start of 1 leaves one waypoint before it. The 1 may also be in the second slot: {2, 1,
// 0} counts although its first start is 2. With no starts the four waypoints form one subset,
// which is not single.
TEST(WayposSet, SingleMainWaypointStandsTheOwner) {
    struct Case {
        u8 s1, s2, s3;
        bool single;
    } cases[] = {{1, 0, 0, true}, {2, 0, 0, false}, {2, 1, 0, true}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        Level level(file({enemy({0, 1, 2, 3}, c.s1, c.s2, c.s3)}));
        // The casts print the starts as numbers; a u8 would go to the stream as a character.
        EXPECT_EQ(loaded(0).hasSingleMainWaypoint(), c.single) << int(c.s1) << int(c.s2);
    }
}

// The subsets are positions 0-2 and 3-4. A subset position is the start plus the offset, checked
// against the whole set only: 3 + 1 gives 4, while 3 + 2 gives 5, past the five positions, and so
// 9999.
TEST(WayposSet, SubsetPositionsOfSubsetsTheSetHasNot) {
    Level level(file({enemy({0, 1, 2, 3, 4}, 3)}));
    const WayposSet s = loaded(0);
    EXPECT_EQ(s.getSubsetPos(1, 1), 4);
    EXPECT_EQ(s.getSubsetPos(0, 4), 4);  // the end of the subset is not tested
    EXPECT_EQ(s.getSubsetPos(1, 2), 9999);
    EXPECT_EQ(s.getSubsetPos(2, 0), 9999);
    EXPECT_EQ(s.getSubsetPos(7, 0), 9999);
    EXPECT_EQ(s.getSubsetStartPos(2), 9999);
    EXPECT_EQ(s.getSubsetLastPos(2), 9999);
}

TEST(WayposSet, AThirtyThirdWaypointIsDropped) {
    std::vector<s32> list;
    // The level has just eight waypoints, so the list repeats them to reach the limit of 32.
    for (s32 i = 0; i < 32; i++) list.push_back(i % 8);
    Level level(file({enemy(list)}));
    WayposSet s = loaded(0);
    EXPECT_EQ(s.posCnt, 32);
    EXPECT_TRUE(s.load(0));  // appended to a full set: nothing more
    EXPECT_EQ(s.posCnt, 32);
}

// The record claims 200 neighbours but has eight link slots. The limit must hold for lookups as
// well as for the count: slot 100 is below 200 and still answers 9999.
TEST(WayposSet, NeighbourCountsAboveEightActAsEight) {
    fixtures::LobFile f = file({});
    // Eight points leave waypoint 0 only seven others, so the eighth slot repeats 1.
    f.waypoints[0].links = {1, 2, 3, 4, 5, 6, 7, 1};
    f.waypoints[0].adjacent = 200;
    Level level(f);
    const Waypos* w = game.wayposManager.getWaypos(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getAdjacentCnt(), 8);
    EXPECT_EQ(w->getAdjacent(7), 1);
    EXPECT_EQ(w->getAdjacent(8), 9999);
    EXPECT_EQ(w->getAdjacent(100), 9999);
    EXPECT_TRUE(game.wayposManager.isAdjacent(0, 7));
}

}  // namespace VORUNDEL_TEST_FILE
