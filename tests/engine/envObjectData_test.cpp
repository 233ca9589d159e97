// Level-object files: sorted queries, the query limit, sky objects after the
// world's, moves within a cell, the start marker, and the checks of counts
// and sizes against the file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "eng/basic.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "env/envServices.h"
#include "fixtures/lob_writer.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::LobFile;
using fixtures::LobRecord;

// One block of 256 KB (1 << 18) for the tests to take turns with. Initialising the arena over it
// again hands out the same bytes, so whatever an earlier load placed there is overwritten.
alignas(16) u8 gArenaStorage[1 << 18];
memGrabAndHoldBuffer gArena;

// Loads a LOB0 image into level memory as Init does, without the file system.
envObjectData* load(envObjectData* d, const LobFile& f) {
    gArena.Init(gArenaStorage, sizeof gArenaStorage);
    envBase::SetGrabBuffer(&gArena);
    // The file image exists in this vector only until the function returns, so it is copied into
    // the arena, where the parsed data can go on using it.
    const std::vector<u8> bytes = fixtures::writeLob(f).bytes;
    u8* image = static_cast<u8*>(gArena.Get(static_cast<unsigned>(bytes.size()), 16));
    std::memcpy(image, bytes.data(), bytes.size());
    // Constructing in place puts the members of a reused static object back to their starting
    // values, so no moved blocks or counts carry over from the test before.
    new (d) envObjectData();
    d->ParseFileData(image, static_cast<u32>(bytes.size()));
    // The moved table is indexed by grid cell, so it comes after the parse that reads the grid.
    d->BuildMovedTable();
    return d;
}

// rc is 0 when the function ran to its end and nonzero when the engine stopped on an error; text
// is what was printed on the way, for matching against the expected message.
struct ConsoleRun {
    int rc;
    std::string text;
};
template <class F>
ConsoleRun onConsole(F fn) {
    // The capture has to exist before the function runs, and is read only after it, so that the
    // message of a stop is in the text.
    systest::TerminalCapture capture;
    const int rc = systest::runOnConsole(fn);
    return ConsoleRun{rc, capture.text()};
}

// Makes a record for any of the lists (objects, privates, enemies). Fields other than the kind and
// the position keep the fixture's defaults.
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

// Shared by the tests and rebuilt in place by load(), so a test must load its own file before it
// queries or moves anything.
envObjectData gData;
envObjectData gSky;

TEST(envObjectData, SortedQueryKeepsArrivalOrderForEqualDistances) {
    // Distances 5, 2, 9, 2 from (0, 0, 0), arriving in that order (one cell).
    LobFile f = row();
    // Sorted by distance this gives 1 (2), 3 (2), 0 (5), 2 (9). Objects 1 and 3 tie at 2 and must
    // stay in arrival order, which a sort that is not stable could swap.
    f.objects = {at(5, 0, 0), at(0, 2, 0), at(0, 0, 9), at(2, 0, 0)};
    load(&gData, f);
    s32 out[8];
    struct Case {
        bool sorted;
        std::vector<s32> expect;
    } cases[] = {{false, {0, 1, 2, 3}}, {true, {1, 3, 0, 2}}};
    for (const Case& c : cases) {
        // The result is the number of indices written, so only the first n entries of out mean
        // anything and are compared.
        const int n = gData.GetObjectIndices(Point4d(0, 0, 0, 1), 9.0f, c.sorted, out, 8, nullptr);
        EXPECT_EQ(std::vector<s32>(out, out + n), c.expect) << c.sorted;  // d = 9 = radius is listed
    }
    // A radius of 8.9 drops object 2 at distance 9 and leaves three.
    EXPECT_EQ(gData.GetObjectIndices(Point4d(0, 0, 0, 1), 8.9f, true, out, 8, nullptr), 3);
    // Four objects are in reach but there is room for two, and the result counts what was stored,
    // not what was found.
    EXPECT_EQ(gData.GetObjectIndices(Point4d(0, 0, 0, 1), 9.0f, true, out, 2, nullptr), 2);
    // A null output array or a room of 0 gives 0 and is not an error, in contrast to a room above
    // the limit, which stops the game.
    EXPECT_EQ(gData.GetObjectIndices(Point4d(0, 0, 0, 1), 9.0f, true, nullptr, 2, nullptr), 0);
    EXPECT_EQ(gData.GetObjectIndices(Point4d(0, 0, 0, 1), 9.0f, true, out, 0, nullptr), 0);
}

TEST(envObjectData, QueryLimitIs128) {
    LobFile f = row();
    // A single object is enough: the limit is checked on the room the caller asks for, not on how
    // many objects are found.
    f.objects = {at(1, 1, 1)};
    // The array really holds 129 entries, so the second run stops because of the number passed and
    // not because of a write past the end.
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
    // Plain bytes are allocated here and the manager is constructed in them further down, once the
    // arena is set. They are given back as bytes too, so no destructor runs.
    envObjectManager* m = static_cast<envObjectManager*>(static_cast<void*>(new u8[sizeof(envObjectManager) + 16]));
    LobFile world = row();
    // Privates are numbered before objects: the private is 0 and the three objects are 1, 2 and 3.
    // The sky therefore starts at 4, even though object 3 at x = 35 is out of the query's reach
    // and leaves a gap in the results.
    world.privates = {at(1, 0, 0)};
    world.objects = {at(2, 0, 0), at(3, 0, 0), at(35, 0, 0)};  // the last one far away
    LobFile sky = row();
    // Sky object i stands at x = i. The first case expects sky objects 0 to 6, so the one at x = 6
    // is listed although the query's radius is 5: the sky fills the room that the world leaves.
    for (int i = 0; i < 20; i++) sky.objects.push_back(at(static_cast<float>(i), 0, 0));
    // Both images in the one arena: load the sky after the world.
    gArena.Init(gArenaStorage, sizeof gArenaStorage);
    envBase::SetGrabBuffer(&gArena);
    new (m) envObjectManager();
    for (auto [d, f] : {std::pair{&m->world, &world}, std::pair{&m->sky, &sky}}) {
        const std::vector<u8> bytes = fixtures::writeLob(*f).bytes;
        // Each image gets its own piece of the arena. load() cannot be used for the pair, because
        // it starts the arena over and the sky would land on top of the world.
        u8* image = static_cast<u8*>(gArena.Get(static_cast<unsigned>(bytes.size()), 16));
        std::memcpy(image, bytes.data(), bytes.size());
        d->ParseFileData(image, static_cast<u32>(bytes.size()));
        d->BuildMovedTable();
    }
    s32 out[16];
    // max is the room given to the query. With 10, three world objects leave 7 places for the sky;
    // with 4, one place is left and goes to sky object 0, numbered 4.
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
    // Matches the new u8[] above; deleting through the manager's type would not.
    delete[] reinterpret_cast<u8*>(m);
}

TEST(envObjectData, MovingTwiceWithinACellFilesTheObjectInItsMovedBlock) {
    LobFile f = row();
    f.objects = {at(1, 0, 0), at(2, 0, 0)};
    load(&gData, f);
    gData.MoveLevelObject(0, Point4d(25, 0, 0, 1));  // cell 0 -> cell 2
    // 0xFFFF marks an empty slot. Object 0 held the first slot of the index table and has to leave
    // it, or queries would find it in two cells.
    EXPECT_EQ(gData.indexTable[0], 0xFFFF);
    // Checked with ASSERT because the next line reads through the pointer.
    ASSERT_NE(gData.moved[2], nullptr);
    EXPECT_EQ(gData.moved[2]->slots[0], 0);
    gData.MoveLevelObject(0, Point4d(27, 0, 0, 1));  // within cell 2
    EXPECT_EQ(gData.moved[2]->slots[0], 0);          // cleared and filed again in the first free slot
    EXPECT_EQ(gData.moved[2]->slots[1], 0xFFFF);
    // The second move stayed in cell 2 and used the block already there, so the pool has handed
    // out one block and not two.
    EXPECT_EQ(gData.poolUsed, 1);
    int kind;
    float x;
    // The position's x is at byte 20 of the object's record. It must follow the move, since
    // queries measure distance from the position and not from the cell.
    std::memcpy(&x, gData.GetObjectData(0, kind) + 20, 4);
    EXPECT_EQ(x, 27.0f);
    s32 out[4];
    // A count of 1 also shows that the object is filed once; a leftover slot from the first move
    // would list it twice.
    EXPECT_EQ(gData.GetObjectIndices(Point4d(27, 0, 0, 1), 1.0f, true, out, 4, nullptr), 1);
    EXPECT_EQ(out[0], 0);
    // Back to the first cell: the moved block there, not the index table.
    gData.MoveLevelObject(0, Point4d(1, 0, 0, 1));
    // The slot emptied by the first move is not filled again on return. The object goes to a moved
    // block of cell 0, and its slot in cell 2 is cleared.
    EXPECT_EQ(gData.indexTable[0], 0xFFFF);
    ASSERT_NE(gData.moved[0], nullptr);
    EXPECT_EQ(gData.moved[0]->slots[0], 0);
    EXPECT_EQ(gData.moved[2]->slots[0], 0xFFFF);
}

TEST(envObjectData, The65thMovedBlockIsAClearStop) {
    LobFile f;
    // Seventy cells of one unit leave room for 65 different targets. Step i moves the object to i
    // + 1.5, which is cell i + 1, so the steps visit cells 1 to 65 and each needs a block of its
    // own. A block left empty is not handed on to another cell, so the last step asks for the
    // 65th.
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
    // kinds has one entry for each marker in the file. expectX tells which marker was chosen, as
    // marker i stands at x = 10 i, and focal is the expected focal length.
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
            // A turn shared by all markers tells a marker that was read (0.5) from the zero turn
            // of a level without markers.
            m.ry = 0.5f;
            m.kind = c.kinds[i];
            // The file stores a quarter of the focal length: 20 gives 80, and 0 stands for the
            // default of 400. Only the third marker has a value, so the first case, which also has
            // a third marker of kind 1, shows that the focal length comes from the marker chosen.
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
        // Changes one thing in an otherwise good file. The lambdas capture nothing, so they fit a
        // plain function pointer.
        void (*damage)(LobFile&);
        const char* message;
    } cases[] = {
        {"index table longer than the chunk", [](LobFile& f) { f.indexLengthDelta = 100000; }, "OBJ0 chunk"},
        {"enemy count past the chunk", [](LobFile& f) { f.enemyCountDelta = 3; }, "OBJ0 chunk"},
        {"marker count past the chunk", [](LobFile& f) { f.markerCountDelta = 2; }, "MRK0 chunk"},
        {"cell slice past the index table", [](LobFile& f) { f.cellSliceDelta = 5; }, "lists slots past"},
        {"wrong private version", [](LobFile& f) { f.privateVersion = 2; }, "unsupported private object version 2"},
        {"wrong waypoint version", [](LobFile& f) { f.waypointVersion = 1; }, "unsupported waypoint version 1"},
        {"an object at -inf", [](LobFile& f) { f.objects[0].z = -INFINITY; },
         "object 0 is placed at a position out of range in"},
        {"an enemy not a number", [](LobFile& f) { f.enemies[0].x = NAN; },
         "enemy 0 is placed at a position out of range in"},
        {"a grid origin not a number", [](LobFile& f) { f.origin[1] = NAN; },
         "object grid origin or cell size out of range in"},
        {"a grid cell of no size", [](LobFile& f) { f.size[0] = 0; }, "object grid origin or cell size out of range in"},
        {"a marker turned by infinity", [](LobFile& f) { f.markers[0].ry = INFINITY; },
         "marker 0 has a position or turn out of range in"},
    };
    for (const Case& c : cases) {
        LobFile f = row();
        // One object, one enemy and one marker are present in each file, because the damage
        // functions write to element 0 of those lists.
        f.objects = {at(1, 0, 0)};
        f.enemies = {at(2, 0, 0)};
        f.markers.resize(1);
        c.damage(f);
        const ConsoleRun r = onConsole([&] { load(&gData, f); });
        EXPECT_NE(r.rc, 0) << c.what;
        // The message is compared as well as the stop, so a case cannot pass because some other
        // check refused the file first.
        EXPECT_NE(r.text.find(c.message), std::string::npos) << c.what << ": " << r.text;
    }
    // A chunk size past the end of the file, under the chunk's own id and
    // under one damaged to zero bytes: the line quotes the id and goes on.
    LobFile f = row();
    f.objects = {at(1, 0, 0)};
    std::vector<u8> bytes = fixtures::writeLob(f).bytes;
    // The second id holds zero bytes, which would end a C string early. They must be printed as
    // \x00 so that the file name and the reason still follow.
    const struct {
        u8 id[4];
        const char* line;
    } sizes[] = {{{'O', 'B', 'J', '0'}, "chunk 'OBJ0' of "},
                 {{'O', 0, 0, 0}, "chunk 'O\\x00\\x00\\x00' of "}};
    for (const auto& c : sizes) {
        // Close to 2^31 yet positive as a signed number too, so the size cannot be caught merely
        // for being negative.
        const u32 huge = 0x7FFFFFF0;
        // The first chunk follows the 12 bytes of the form's header: its id is at 12 and its size
        // at 16.
        std::memcpy(&bytes[12], c.id, 4);
        std::memcpy(&bytes[16], &huge, 4);
        const ConsoleRun r = onConsole([&] {
            alignas(16) static u8 image[4096];
            std::memcpy(image, bytes.data(), bytes.size());
            new (&gData) envObjectData();
            gData.ParseFileData(image, static_cast<u32>(bytes.size()));
        });
        EXPECT_NE(r.rc, 0);
        // The reason is searched for from this place onwards, so the quoted id has to come before
        // it in the output.
        const size_t quoted = r.text.find(c.line);
        EXPECT_NE(quoted, std::string::npos) << r.text;
        EXPECT_NE(r.text.find("runs past the end of the file", quoted), std::string::npos) << r.text;
    }
    // A file cut short of its form (the training yard's cut to 16 bytes read as a level without objects).
    for (size_t keep : {size_t{16}, bytes.size() - 4}) {
        const ConsoleRun cut = onConsole([&] {
            alignas(16) static u8 image[4096];
            // The file is written afresh because bytes still carries the damaged id and size. Its
            // length did not change, so bytes.size() is still what the form claims to hold.
            std::memcpy(image, fixtures::writeLob(f).bytes.data(), keep);
            new (&gData) envObjectData();
            gData.ParseFileData(image, static_cast<u32>(keep));
        });
        EXPECT_NE(cut.rc, 0) << keep;
        EXPECT_NE(cut.text.find("is cut short (its form holds " + std::to_string(bytes.size()) + " bytes, the file " +
                                std::to_string(keep) + ")"),
                  std::string::npos)
            << cut.text;
    }
}

// A level's two object files as the environment loads them: a chunk whose
// id was damaged is skipped as unknown, so the file lacks it; a file without
// its object grid, or a world file without the level's markers (the arena
// would start the player elsewhere), is refused naming the file and chunk.
std::map<std::string, std::vector<u8>>& gFiles() {
    // Made on first use and then kept, since the file services are plain functions and have no
    // other way to reach the files of the current case.
    static std::map<std::string, std::vector<u8>> f;
    return f;
}
// A missing file is reported as -1, which keeps it apart from an empty one of size 0.
int fileSize(const char* name) {
    auto it = gFiles().find(name);
    return it == gFiles().end() ? -1 : static_cast<int>(it->second.size());
}
// Fails without touching the buffer when the name is unknown or the file is larger than the room
// given.
bool fileLoad(const char* name, void* buffer, int size) {
    auto it = gFiles().find(name);
    if (it == gFiles().end() || static_cast<int>(it->second.size()) > size) return false;
    std::memcpy(buffer, it->second.data(), it->second.size());
    return true;
}
const envFileServices kFileServices = {fileSize, fileLoad};

TEST(envObjectData, AFileWithoutAChunkTheLevelNeedsIsRefused) {
    LobFile world = row();
    world.objects = {at(1, 0, 0)};
    world.markers.resize(1);
    LobFile sky = row();
    // The sky is written without markers and the first case still expects it to load: the marker
    // check applies to the world file alone.
    sky.writeMarkers = false;
    const auto damagedId = [](const LobFile& f, bool markers) {
        const fixtures::LobLayout l = fixtures::writeLob(f);
        std::vector<u8> bytes = l.bytes;
        // The layout gives the offset of a chunk's contents, which come after a 4-byte id and a
        // 4-byte size. The id is thus at -8 to -5, and flipping the lowest bit of its last
        // character turns MRK0 into MRK1.
        bytes[(markers ? l.markersChunk : l.objectsChunk) - 5] ^= 0x01;  // the id's last character
        return bytes;
    };
    LobFile noMarkers = world;
    noMarkers.writeMarkers = false;
    const struct {
        const char* what;
        std::vector<u8> world, sky;
        const char* line;  // null: taken
    } cases[] = {
        {"both whole", fixtures::writeLob(world).bytes, fixtures::writeLob(sky).bytes, nullptr},
        {"the world's MRK0 id damaged", damagedId(world, true), fixtures::writeLob(sky).bytes,
         "envObjectManager::Init-levels/arena/envview.lob has no MRK0 chunk (the level's markers)\n"},
        {"a world written without markers", fixtures::writeLob(noMarkers).bytes, fixtures::writeLob(sky).bytes,
         "envObjectManager::Init-levels/arena/envview.lob has no MRK0 chunk (the level's markers)\n"},
        {"the world's OBJ0 id damaged", damagedId(world, false), fixtures::writeLob(sky).bytes,
         "envObjectManager::Init-levels/arena/envview.lob has no OBJ0 chunk (its object grid)\n"},
        {"the sky's OBJ0 id damaged", fixtures::writeLob(world).bytes, damagedId(sky, false),
         "envObjectManager::Init-levels/arena/sky.lob has no OBJ0 chunk (its object grid)\n"},
    };
    for (const auto& c : cases) {
        gFiles() = {{"levels/arena/envview.lob", c.world}, {"levels/arena/sky.lob", c.sky}};
        const ConsoleRun r = onConsole([&] {
            envSetFileServices(&kFileServices);
            gArena.Init(gArenaStorage, sizeof gArenaStorage);
            envBase::SetGrabBuffer(&gArena);
            static envObjectManager manager;
            // The static manager is constructed again for each case, after the arena was started
            // over, so nothing is left of the level before.
            new (&manager) envObjectManager();
            manager.Init("levels/arena/envview.lob", "levels/arena/sky.lob");
        });
        // The services are taken away again, so that later tests do not read from this test's
        // files.
        envSetFileServices(nullptr);
        if (!c.line) {
            EXPECT_EQ(r.rc, 0) << c.what << ": " << r.text;
            continue;
        }
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_NE(r.text.find(c.line), std::string::npos) << c.what << ": " << r.text;
    }
}

// A point far outside the grid (a camera or a saved position of 1e30, or
// not a number) falls in the grid's edge cells: no cast out of range.
TEST(envObjectData, PointsFarOutsideTheGridKeepToItsCells) {
    LobFile f = row();
    f.objects = {at(1, 0, 0), at(35, 0, 0)};
    load(&gData, f);
    s32 out[8];
    // 3.4e38 is just below the largest float, so squaring it overflows to infinity, and NaN
    // compares false with everything. Either could slip past a simple range check on the cell
    // number.
    const float far[] = {1e30f, -1e30f, 3.4e38f, NAN};
    for (float v : far) {
        EXPECT_GE(gData.GetObjectIndices(Point4d(v, 0, 0, 1), 5.0f, true, out, 8, nullptr), 0) << v;
        // For positive v the first corner lies above the second, so this covers corners given in
        // the wrong order as well.
        EXPECT_GE(gData.GetObjectIndices(Point4d(v, v, v, 1), Point4d(-v, -v, -v, 1), out, 8, nullptr), 0) << v;
    }
    // Corners from far below to far above take in every object.
    EXPECT_EQ(gData.GetObjectIndices(Point4d(-1e30f, -1e30f, -1e30f, 1), Point4d(1e30f, 1e30f, 1e30f, 1), out, 8,
                                     nullptr),
              2);
    // No result is checked: the moves pass if they return, with the objects filed in cells that
    // exist.
    gData.MoveLevelObject(0, Point4d(1e30f, 0, 0, 1));
    gData.MoveLevelObject(1, Point4d(NAN, NAN, NAN, 1));
}

}  // namespace

// ---- Debug views ----
// A camera whose world-to-screen matrix is the identity projects (x, y, z)
// to (16x, 16y, 16z), so the drawn vertices read back as world positions.

struct DrawnTri {
    u32 r, g, b;
    float cx, cy, cz;  // centroid in world units
};
struct DrawnLine {
    u32 r, g, b;
    float y0, y1;
};
struct Drawn {
    std::vector<DrawnTri> tris;
    std::vector<DrawnLine> lines;
};

Drawn drawnBy(const LobFile& world, const LobFile& sky, void (envObjectManager::*view)()) {
    // The lambda below captures nothing, so the files, the view and the result are passed through
    // statics.
    static LobFile w, s;
    static void (envObjectManager::*v)();
    w = world;
    s = sky;
    v = view;
    static Drawn out;
    // The static result still holds the last call's drawing and has to be emptied first.
    out = Drawn{};
    EXPECT_EQ(engtest::run([] {
                  static tCamera camera;
                  engtest::display();
                  reCreate();
                  camera.Init();
                  camera.position = Point4d(0, 0, -100, 1);
                  camera.target = Point4d(0, 0, 0, 1);
                  // Set after Init, so that the identity is what the views project with.
                  camera.worldToScreen = Matrix::Identity();
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  static envObjectManager m;
                  load(&m.world, w);
                  // The sky gets storage of its own, because a second load() would start the arena
                  // over and overwrite the world's image.
                  alignas(16) static u8 skyStorage[1 << 16];
                  const std::vector<u8> bytes = fixtures::writeLob(s).bytes;
                  std::memcpy(skyStorage, bytes.data(), bytes.size());
                  new (&m.sky) envObjectData();
                  m.sky.ParseFileData(skyStorage, static_cast<u32>(bytes.size()));
                  // Logging starts after the set-up, so the log holds the packets of the view
                  // alone.
                  engtest::GifLog log;
                  (m.*v)();
                  for (const auto& p : log.packets) {
                      const u32 prim = static_cast<u32>(p.data[0].hi & 0x7);
                      // A packet is one tag followed by a colour and a position for each vertex: 7
                      // quadwords make a triangle and 5 a line.
                      const size_t n = (p.data.size() - 1) / 2;
                      if (p.data.size() < 3) continue;
                      const u128& c = p.data[1];
                      const u32 r = static_cast<u32>(c.lo), g = static_cast<u32>(c.lo >> 32), b = static_cast<u32>(c.hi);
                      auto coord = [&](size_t i, int k) {
                          const u128& xyz = p.data[2 + 2 * i];
                          const u32 raw = k == 0 ? static_cast<u32>(xyz.lo) : k == 1 ? static_cast<u32>(xyz.lo >> 32)
                                                                                       : static_cast<u32>(xyz.hi);
                          // Screen positions have 4 fraction bits, so a raw value of 160 is 10
                          // world units.
                          return static_cast<float>(raw) / 16.0f;
                      };
                      (void)prim;
                      if (n == 3) {
                          DrawnTri t{r, g, b, 0, 0, 0};
                          t.cx = (coord(0, 0) + coord(1, 0) + coord(2, 0)) / 3;
                          t.cy = (coord(0, 1) + coord(1, 1) + coord(2, 1)) / 3;
                          t.cz = (coord(0, 2) + coord(1, 2) + coord(2, 2)) / 3;
                          out.tris.push_back(t);
                      } else if (n == 2) {
                          out.lines.push_back(DrawnLine{r, g, b, coord(0, 1), coord(1, 1)});
                      }
                  }
              }),
              0);
    return out;
}

fixtures::LobWaypoint waypoint(float x, float y, float z, std::vector<u16> links) {
    fixtures::LobWaypoint w;
    w.x = x;
    w.y = y;
    w.z = z;
    w.links = std::move(links);
    return w;
}

// Every cube is 12 triangles of one colour around its position, within the
// corners' reach (0.25 * sqrt 3).
void expectCubes(const std::vector<DrawnTri>& tris, const std::vector<std::array<float, 3>>& at,
                 std::array<u32, 3> colour) {
    // Stops on a wrong count, because the loop uses i / 12 as an index into the positions.
    ASSERT_EQ(tris.size(), 12 * at.size());
    for (size_t i = 0; i < tris.size(); i++) {
        const auto& t = tris[i];
        const auto& p = at[i / 12];
        EXPECT_EQ((std::array<u32, 3>{t.r, t.g, t.b}), colour);
        EXPECT_NEAR(t.cx, p[0], 0.44f);
        EXPECT_NEAR(t.cy, p[1], 0.44f);
        EXPECT_NEAR(t.cz, p[2], 0.44f);
    }
}

TEST(envObjectData, DebugViewsDrawCubesAndLinks) {
    LobFile world = row();
    // The first waypoint links to the second and the second back to the first. The 0xFFFF entry is
    // an unused link and draws nothing, hence two lines and not three.
    world.waypoints = {waypoint(10, 20, 30, {1}), waypoint(12, 24, 30, {0, 0xFFFF})};
    LobRecord priv = at(1, 1, 1);
    priv.privateWaypoints = {{5, 6, 7}, {0, 0, 0}, {8, 9, 10}};
    world.privates = {priv};
    world.enemies = {at(3, 4, 5, 42)};
    LobFile sky = row();
    sky.enemies = {at(0, 0, 30, 43)};

    const Drawn wp = drawnBy(world, sky, &envObjectManager::DrawWaypoints);
    expectCubes(wp.tris, {{10, 20, 30}, {12, 24, 30}}, {60, 60, 100});
    ASSERT_EQ(wp.lines.size(), 2u);
    for (const auto& l : wp.lines) EXPECT_EQ((std::array<u32, 3>{l.r, l.g, l.b}), (std::array<u32, 3>{64, 64, 240}));
    // The link up the index list is raised by 0.1, the one back down lowered.
    EXPECT_NEAR(wp.lines[0].y0, 20.1f, 0.07f);
    // Raised from 24 to 24.1. The tolerance of 0.07 leaves room for the 1/16 (0.0625) step of the
    // stored positions.
    EXPECT_NEAR(wp.lines[0].y1, 24.1f, 0.07f);
    EXPECT_NEAR(wp.lines[1].y0, 23.9f, 0.07f);
    EXPECT_NEAR(wp.lines[1].y1, 19.9f, 0.07f);

    // Unused private waypoints (all zero) are left out.
    expectCubes(drawnBy(world, sky, &envObjectManager::DrawPrivateWaypoints).tris, {{5, 6, 7}, {8, 9, 10}},
                {30, 30, 50});

    // The sky's enemy is drawn too, with the sky camera: not at its own position.
    const Drawn en = drawnBy(world, sky, &envObjectManager::DrawEnemies);
    // One cube for the world's enemy and one for the sky's, in that order.
    ASSERT_EQ(en.tris.size(), 24u);
    expectCubes(std::vector<DrawnTri>(en.tris.begin(), en.tris.begin() + 12), {{3, 4, 5}}, {100, 0, 0});
    for (size_t i = 12; i < 24; i++) {
        EXPECT_EQ((std::array<u32, 3>{en.tris[i].r, en.tris[i].g, en.tris[i].b}), (std::array<u32, 3>{100, 0, 0}));
        // A cube reaches 0.25 from its centre along each axis, so at (0, 0, 30) the three
        // differences could add up to 0.75 at most. A sum above 1 means that the cube was drawn
        // elsewhere.
        EXPECT_GT(std::abs(en.tris[i].cx) + std::abs(en.tris[i].cy) + std::abs(en.tris[i].cz - 30), 1.0f);
    }
}

}  // namespace VORUNDEL_TEST_FILE
