// Level-object files: sorted queries, the query limit, sky objects after the
// world's, moves within a cell, the start marker, and the checks of counts
// and sizes against the file.
#include <gtest/gtest.h>

#include <cstring>

#include "common/sys_fixture.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "fixtures/lob_writer.h"
#include "tSystem/memGrabAndHold.h"

namespace {

using fixtures::LobFile;
using fixtures::LobRecord;

alignas(16) u8 gArenaStorage[1 << 18];
memGrabAndHoldBuffer gArena;

// Loads a LOB0 image into level memory as Init does, without the file system.
envObjectData* load(envObjectData* d, const LobFile& f) {
    gArena.Init(gArenaStorage, sizeof gArenaStorage);
    envBase::SetGrabBuffer(&gArena);
    const std::vector<u8> bytes = fixtures::writeLob(f).bytes;
    u8* image = static_cast<u8*>(gArena.Get(static_cast<unsigned>(bytes.size()), 16));
    std::memcpy(image, bytes.data(), bytes.size());
    new (d) envObjectData();
    d->ParseFileData(image, static_cast<u32>(bytes.size()));
    d->BuildMovedTable();
    return d;
}

struct ConsoleRun {
    int rc;
    std::string text;
};
template <class F>
ConsoleRun onConsole(F fn) {
    systest::TerminalCapture capture;
    const int rc = systest::runOnConsole(fn);
    return ConsoleRun{rc, capture.text()};
}

LobRecord at(float x, float y, float z, u32 kind = 7) {
    LobRecord r;
    r.kind = kind;
    r.x = x;
    r.y = y;
    r.z = z;
    return r;
}

// A 4 x 1 x 1 grid of 10-unit cells from the origin.
LobFile row() {
    LobFile f;
    f.count[0] = 4;
    f.size[0] = f.size[1] = f.size[2] = 10;
    return f;
}

envObjectData gData;
envObjectData gSky;

TEST(envObjectData, SortedQueryKeepsArrivalOrderForEqualDistances) {
    // Distances 5, 2, 9, 2 from (0, 0, 0), arriving in that order (one cell).
    LobFile f = row();
    f.objects = {at(5, 0, 0), at(0, 2, 0), at(0, 0, 9), at(2, 0, 0)};
    load(&gData, f);
    s32 out[8];
    struct Case {
        bool sorted;
        std::vector<s32> expect;
    } cases[] = {{false, {0, 1, 2, 3}}, {true, {1, 3, 0, 2}}};
    for (const Case& c : cases) {
        const int n = gData.GetObjectIndices(Point4d(0, 0, 0, 1), 9.0f, c.sorted, out, 8, nullptr);
        EXPECT_EQ(std::vector<s32>(out, out + n), c.expect) << c.sorted;  // d = 9 = radius is listed
    }
    EXPECT_EQ(gData.GetObjectIndices(Point4d(0, 0, 0, 1), 8.9f, true, out, 8, nullptr), 3);
    EXPECT_EQ(gData.GetObjectIndices(Point4d(0, 0, 0, 1), 9.0f, true, out, 2, nullptr), 2);
    EXPECT_EQ(gData.GetObjectIndices(Point4d(0, 0, 0, 1), 9.0f, true, nullptr, 2, nullptr), 0);
    EXPECT_EQ(gData.GetObjectIndices(Point4d(0, 0, 0, 1), 9.0f, true, out, 0, nullptr), 0);
}

TEST(envObjectData, QueryLimitIs128) {
    LobFile f = row();
    f.objects = {at(1, 1, 1)};
    static s32 out[129];
    const ConsoleRun ok = onConsole([&] {
        load(&gData, f);
        gData.GetObjectIndices(Point4d(0, 0, 0, 1), 5.0f, false, out, 128, nullptr);
    });
    EXPECT_EQ(ok.rc, 0) << ok.text;
    const ConsoleRun bad = onConsole([&] {
        load(&gData, f);
        gData.GetObjectIndices(Point4d(0, 0, 0, 1), 5.0f, false, out, 129, nullptr);
    });
    EXPECT_NE(bad.rc, 0);
    EXPECT_NE(bad.text.find("envObjectData::GetObjectIndices-maxIndices is too large (max is 128)"), std::string::npos)
        << bad.text;
}

TEST(envObjectData, SkyObjectsFollowTheWorldOnes) {
    envObjectManager* m = static_cast<envObjectManager*>(static_cast<void*>(new u8[sizeof(envObjectManager) + 16]));
    LobFile world = row();
    world.privates = {at(1, 0, 0)};
    world.objects = {at(2, 0, 0), at(3, 0, 0), at(35, 0, 0)};  // the last one far away
    LobFile sky = row();
    for (int i = 0; i < 20; i++) sky.objects.push_back(at(static_cast<float>(i), 0, 0));
    // Both images in the one arena: load the sky after the world.
    gArena.Init(gArenaStorage, sizeof gArenaStorage);
    envBase::SetGrabBuffer(&gArena);
    new (m) envObjectManager();
    for (auto [d, f] : {std::pair{&m->world, &world}, std::pair{&m->sky, &sky}}) {
        const std::vector<u8> bytes = fixtures::writeLob(*f).bytes;
        u8* image = static_cast<u8*>(gArena.Get(static_cast<unsigned>(bytes.size()), 16));
        std::memcpy(image, bytes.data(), bytes.size());
        d->ParseFileData(image, static_cast<u32>(bytes.size()));
        d->BuildMovedTable();
    }
    s32 out[16];
    struct Case {
        int max;
        std::vector<s32> expect;
    } cases[] = {
        {10, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}},  // 3 world objects, then sky 0..6 as 4 + i
        {3, {0, 1, 2}},                         // no room left for the sky
        {4, {0, 1, 2, 4}},
    };
    for (const Case& c : cases) {
        const int n = m->GetObjectIndices(Point4d(0, 0, 0, 1), 5.0f, true, out, c.max, nullptr);
        EXPECT_EQ(std::vector<s32>(out, out + n), c.expect) << c.max;
    }
    delete[] reinterpret_cast<u8*>(m);
}

TEST(envObjectData, MovingTwiceWithinACellFilesTheObjectInItsMovedBlock) {
    LobFile f = row();
    f.objects = {at(1, 0, 0), at(2, 0, 0)};
    load(&gData, f);
    gData.MoveLevelObject(0, Point4d(25, 0, 0, 1));  // cell 0 -> cell 2
    EXPECT_EQ(gData.indexTable[0], 0xFFFF);
    ASSERT_NE(gData.moved[2], nullptr);
    EXPECT_EQ(gData.moved[2]->slots[0], 0);
    gData.MoveLevelObject(0, Point4d(27, 0, 0, 1));  // within cell 2
    EXPECT_EQ(gData.moved[2]->slots[0], 0);          // cleared and filed again in the first free slot
    EXPECT_EQ(gData.moved[2]->slots[1], 0xFFFF);
    EXPECT_EQ(gData.poolUsed, 1);
    int kind;
    float x;
    std::memcpy(&x, gData.GetObjectData(0, kind) + 20, 4);
    EXPECT_EQ(x, 27.0f);
    s32 out[4];
    EXPECT_EQ(gData.GetObjectIndices(Point4d(27, 0, 0, 1), 1.0f, true, out, 4, nullptr), 1);
    EXPECT_EQ(out[0], 0);
    // Back to the first cell: the moved block there, not the index table.
    gData.MoveLevelObject(0, Point4d(1, 0, 0, 1));
    EXPECT_EQ(gData.indexTable[0], 0xFFFF);
    ASSERT_NE(gData.moved[0], nullptr);
    EXPECT_EQ(gData.moved[0]->slots[0], 0);
    EXPECT_EQ(gData.moved[2]->slots[0], 0xFFFF);
}

TEST(envObjectData, The65thMovedBlockIsAClearStop) {
    LobFile f;
    f.count[0] = 70;
    f.size[0] = f.size[1] = f.size[2] = 1;
    f.objects = {at(0.5f, 0, 0)};
    const ConsoleRun r = onConsole([&] {
        load(&gData, f);
        for (int i = 0; i < 65; i++) gData.MoveLevelObject(0, Point4d(static_cast<float>(i) + 1.5f, 0, 0, 1));
    });
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.text.find("out of moved-object blocks (max is 64)"), std::string::npos) << r.text;
}

TEST(envObjectData, StartMarkerChoice) {
    struct Case {
        const char* what;
        std::vector<u8> kinds;
        float expectX;
        float focal;
    } cases[] = {
        {"first marker of kind 1", {1, 0, 1}, 0, 400},
        {"first of kind 0, third of kind 1", {0, 0, 1}, 20, 80},
        {"none of kind 1: marker 0", {0, 2}, 0, 400},
        {"no markers", {}, 0, 400},
    };
    for (const Case& c : cases) {
        LobFile f = row();
        for (size_t i = 0; i < c.kinds.size(); i++) {
            fixtures::LobMarker m;
            m.x = 10.0f * static_cast<float>(i);
            m.ry = 0.5f;
            m.kind = c.kinds[i];
            m.focal4 = i == 2 ? 20 : 0;
            f.markers.push_back(m);
        }
        load(&gData, f);
        Point4d p;
        xyzAngle r;
        gData.GetStartPosition(p, r);
        EXPECT_EQ(p.x, c.expectX) << c.what;
        EXPECT_EQ(r.y, c.kinds.empty() ? 0.0f : 0.5f) << c.what;
        EXPECT_EQ(gData.GetInitialFocalLength(), c.focal) << c.what;
    }
}

TEST(envObjectData, CountsAndSizesAreCheckedAgainstTheFile) {
    struct Case {
        const char* what;
        void (*damage)(LobFile&);
        const char* message;
    } cases[] = {
        {"index table longer than the chunk", [](LobFile& f) { f.indexLengthDelta = 100000; }, "OBJ0 chunk"},
        {"enemy count past the chunk", [](LobFile& f) { f.enemyCountDelta = 3; }, "OBJ0 chunk"},
        {"marker count past the chunk", [](LobFile& f) { f.markerCountDelta = 2; }, "MRK0 chunk"},
        {"cell slice past the index table", [](LobFile& f) { f.cellSliceDelta = 5; }, "lists slots past"},
        {"wrong private version", [](LobFile& f) { f.privateVersion = 2; }, "unsupported private object version 2"},
        {"wrong waypoint version", [](LobFile& f) { f.waypointVersion = 1; }, "unsupported waypoint version 1"},
    };
    for (const Case& c : cases) {
        LobFile f = row();
        f.objects = {at(1, 0, 0)};
        f.enemies = {at(2, 0, 0)};
        f.markers.resize(1);
        c.damage(f);
        const ConsoleRun r = onConsole([&] { load(&gData, f); });
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_NE(r.text.find(c.message), std::string::npos) << c.what << ": " << r.text;
    }
    // A chunk size past the end of the file.
    LobFile f = row();
    f.objects = {at(1, 0, 0)};
    std::vector<u8> bytes = fixtures::writeLob(f).bytes;
    const u32 huge = 0x7FFFFFF0;
    std::memcpy(&bytes[16], &huge, 4);
    const ConsoleRun r = onConsole([&] {
        alignas(16) static u8 image[4096];
        std::memcpy(image, bytes.data(), bytes.size());
        new (&gData) envObjectData();
        gData.ParseFileData(image, static_cast<u32>(bytes.size()));
    });
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.text.find("runs past the end of the file"), std::string::npos) << r.text;
}

}  // namespace
