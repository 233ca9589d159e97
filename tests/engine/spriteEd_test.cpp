// The sprite definition store: data files of every version through the
// fixture writer and the loader, the description and sprite-set files,
// limits, saving and self-contained subset exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "engine_fixture.h"
#include "fixtures/damage.h"
#include "fixtures/spf_writer.h"
#include "fixtures/wad_writer.h"
#include "host/kernel.h"
#include "host/options.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Settings for tests that read their files from a WAD. The test mounts a disc built by
// filetest::wadOf before the engine is created with these.
engSettings wadSettings() {
    engSettings s = engtest::gameSettings();
    s.useWadFile = 1;
    s.wadFileName = "\\VORUNDL\\demo.wad";
    return s;
}

// Makes a store in engine memory with no texture list file. The engine must exist first, so tests
// call this after engCreate.
SpriteEd* newStore() {
    SpriteEd* e = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
    e->init(nullptr);
    return e;
}

// Goes through the real file format: the fixture writer makes the bytes and the loader reads them.
// Calling it again on the same store adds to what is there. The stop messages quote the name
// "test.spf".
void parse(SpriteEd* e, const fixtures::SpfFile& f) {
    const std::vector<u8> bytes = fixtures::writeSpf(f);
    e->ParseData(bytes.data(), static_cast<u32>(bytes.size()), "test.spf");
}

// The type runs from 1 to 4. The texture number counts within the sprite's own file from 1, and 0
// means none; the loader turns it into a number in the store.
fixtures::SpfSprite sprite(u32 type, float width = 32, u32 texture = 0) {
    fixtures::SpfSprite s;
    s.type = type;
    s.width = width;
    s.texture = texture;
    return s;
}

// The count and the id list are independent, so a test can ask for more particles than it gives
// ids.
fixtures::SpfSystem system(u16 id, u16 count, std::vector<u16> ids = {}) {
    fixtures::SpfSystem d;
    d.id = id;
    d.particleCount = count;
    d.spriteIds = std::move(ids);
    return d;
}

// A file that cannot be opened gives an empty vector, so callers check for emptiness or compare
// the contents.
std::vector<u8> readHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sends saved files to a scratch directory. The options and the disc outlast a test, so both are
// put back afterwards; otherwise later tests would save to this directory or read this test's WAD.
struct StoreTest : ::testing::Test {
    std::string hostDir;
    host::Options saved;
    void SetUp() override {
        saved = host::options();
        hostDir = filetest::scratch("spred-host0");
        host::options().hostDir = hostDir;
    }
    void TearDown() override {
        host::options() = saved;
        engtest::mountDisc();
    }
};

// ---- data files -----------------------------------------------------------------------------

// Old records convert to the store's layout; texture numbers and sprite ids
// follow what was loaded before.
TEST(SpriteEdData, RecordsAndIdsFollowEarlierFiles) {
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  // A version-1 textured sprite of texture 1 after a file of 3 textures.
                  SpriteEd* e = newStore();
                  fixtures::SpfFile first;
                  first.textures = {"a.at", "b.at", "c.at"};
                  // This leaves three textures in the store, so texture 1 of the next file has to
                  // become 3 + 1 = 4.
                  parse(e, first);
                  fixtures::SpfFile old;
                  old.version = 1;
                  old.textures = {"d.at"};
                  fixtures::SpfSprite s = sprite(2, 48, 1);
                  s.firstFrame = 7;
                  s.frameDuration = 250;
                  s.animMode = 1;
                  old.sprites = {s};
                  parse(e, old);
                  ASSERT_EQ(e->spriteCount[1], 1u);
                  const EdSprite& r = e->sprites2[0];
                  EXPECT_EQ(r.texture, 4u);
                  EXPECT_EQ(r.firstFrame, 7);
                  EXPECT_EQ(r.frameDuration, 250u);
                  EXPECT_EQ(r.animMode, 1u);
                  EXPECT_EQ(r.width, 48.0f);
                  EXPECT_EQ(r.alpha1, 0x44u);
                  // Sprite ids come in runs of 50 per type, so the first type 2 sprite is id 50.
                  // Id 51 has no sprite and reports texture 0.
                  EXPECT_EQ(e->GetSpriteTexture(50), 4);
                  EXPECT_EQ(e->GetSpriteTexture(51), 0);
                  EXPECT_EQ(e->currentSpriteId, 50u);
                  EXPECT_EQ(std::string(e->TextureName(4)), "d.at");

                  // Particle ids 3, 60 and 250 after 5 type-1 and 2 type-2 sprites.
                  SpriteEd* f = newStore();
                  fixtures::SpfFile base;
                  for (int i = 0; i < 5; i++) base.sprites.push_back(sprite(1));
                  for (int i = 0; i < 2; i++) base.sprites.push_back(sprite(2));
                  parse(f, base);
                  fixtures::SpfFile next;
                  // Ids in a file count from that file's own sprites, so each moves up by the
                  // number of sprites of its type already loaded: 3 becomes 3 + 5 = 8 and 60
                  // becomes 60 + 2 = 62. Id 250 lies past the four types' 200 ids and stays as it
                  // is.
                  next.systems = {system(40, 3, {3, 60, 250})};
                  parse(f, next);
                  const EdSystem* d = f->FindSystemByID(40);
                  ASSERT_NE(d, nullptr);
                  EXPECT_EQ(d->idStart, 0u);
                  EXPECT_EQ(f->ids[0], 8);
                  EXPECT_EQ(f->ids[1], 62);
                  EXPECT_EQ(f->ids[2], 250);
                  // The definition takes a run of 64 ids although it has three particles.
                  EXPECT_EQ(f->idCount, 64u);

                  // Version 0 gives each definition a run of 16 ids; a count past
                  // the run makes only the run's particles.
                  SpriteEd* g = newStore();
                  fixtures::SpfFile v0;
                  v0.version = 0;
                  v0.sprites = {sprite(2)};
                  // The first definition asks for 20 particles but has ids for 16. The second has
                  // 4 and still takes a whole run, so the store ends with 32 ids.
                  v0.systems = {system(1, 20, std::vector<u16>(16, 50)), system(2, 4, {50, 50, 50, 50})};
                  parse(g, v0);
                  EXPECT_EQ(g->idCount, 32u);
                  EXPECT_EQ(g->FindSystemByID(1)->idStart, 0u);
                  EXPECT_EQ(g->FindSystemByID(2)->idStart, 16u);
                  EXPECT_EQ(g->FindSystemByID(2)->fadeInOut, 0);  // bytes past 144 read as zero
                  // Creating a real system shows the effect of the short run: its size follows the
                  // 16 ids and not the count of 20, so it does not take ids from the next
                  // definition.
                  ParticleManager* pm = new (memGetGrabAndHold(sizeof(ParticleManager), 16)) ParticleManager;
                  pm->Init(128, 8, nullptr);
                  ParticleSystem* made = pm->CreateSystem(g->FindSystemByID(1), 0);
                  ASSERT_NE(made, nullptr);
                  EXPECT_EQ(made->numParticles, 16);
                  // The manager was built with placement new, so its destructor has to be called
                  // by hand.
                  pm->~ParticleManager();
              }),
              0);
}

TEST(SpriteEdData, DuplicateIdsWarnAndTheFirstIsFound) {
    systest::TerminalCapture term;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  // The duplicate is reported as a warning, so warnings must be on for the
                  // captured text to hold it.
                  sysStatus::pTheStatus->SetEnableWarnings(true);
                  SpriteEd* e = newStore();
                  fixtures::SpfFile a;
                  a.systems = {system(27, 3), system(5, 1)};
                  parse(e, a);
                  fixtures::SpfFile b;
                  // The count of 9 tells this definition from the earlier one with the same id,
                  // which has 3.
                  b.systems = {system(27, 9)};
                  parse(e, b);
                  // The duplicate is kept in the store and still takes its run of ids, but a
                  // search by id returns the earlier definition.
                  EXPECT_EQ(e->systemCount, 3u);
                  EXPECT_EQ(e->FindSystemByID(27)->particleCount, 3);
                  EXPECT_EQ(e->FindSystemByID(6), nullptr);
                  EXPECT_EQ(e->FindSystemByID(27)->idStart, 0u);
                  // The two definitions before this one hold 64 ids each, so the third starts at 2
                  // * 64 = 128, whatever their particle counts are.
                  EXPECT_EQ(e->definitions[2].idStart, 128u);
              }),
              0);
    const std::string warning = "SpriteEd::ParseLoadedData-duplicate particle system ids were found (id 27)";
    // The second search starts one character past the first hit, so a repeated warning would be
    // found.
    const size_t first = term.text().find(warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(term.text().find(warning, first + 1), std::string::npos);
}

// Files that would overflow the store stop the game, naming the file where it helps.
TEST(SpriteEdData, OverflowsStop) {
    struct Case {
        const char* what;
        // Gets a fresh store in its own engine run and is expected to stop the game before it
        // returns.
        std::function<void(SpriteEd*)> load;
        const char* message;
    } cases[] = {
        {"65 systems",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             // The limit applies to the store and not to one file: 60 systems fit, and the 5 of
             // the next file make 65. The ids do not overlap, so duplicates play no part.
             for (u16 i = 0; i < 60; i++) f.systems.push_back(system(i, 1));
             parse(e, f);
             fixtures::SpfFile more;
             for (u16 i = 0; i < 5; i++) more.systems.push_back(system(static_cast<u16>(100 + i), 1));
             parse(e, more);
         },
         "too many particle systems (max is 64)"},
        {"101 textures",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             for (int i = 0; i < 101; i++) f.textures.push_back("t" + std::to_string(i) + ".at");
             parse(e, f);
         },
         "too many textures in test.spf (max is 100)"},
        {"51 sprites",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             for (int i = 0; i < 51; i++) f.sprites.push_back(sprite(3));
             parse(e, f);
         },
         "too many type 3 sprites in test.spf (max is 50)"},
        {"cut short",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             f.sprites = {sprite(2), sprite(2)};
             std::vector<u8> bytes = fixtures::writeSpf(f);
             // Drops the tail of the bytes while the file still announces two sprites, so the
             // loader must compare its counts with the size it was given.
             bytes.resize(bytes.size() - 300);
             e->ParseData(bytes.data(), static_cast<u32>(bytes.size()), "short.spf");
         },
         "short.spf is cut short"},
        {"version 4",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             f.version = 4;
             parse(e, f);
         },
         "SpriteEd::ParseSprite1Data-unsupported file version 4"},
        {"a texture list counting past its bytes",
         [](SpriteEd* e) {
             // The count is the largest 32-bit value, so adding even 1 to it in 32 bits would wrap
             // to 0. The size passed leaves out the string's closing zero, which gives the 33
             // bytes named in the message.
             const char text[] = "# list\r\n4294967295\r\nsprite/a.at\r\n";
             char(*out)[SpriteEd::kTextureNameSize] = nullptr;
             e->ParseGlobalTextureFile(nullptr, text, sizeof text - 1, 1, &out);
         },
         "SpriteEd::ParseGlobalTextureFile - the texture list counts 4294967295 names in its 33 bytes"},
        {"a spread of -3.3e34",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             f.systems = {system(40, 1)};
             f.systems[0].positionVariance[1] = -3.3e34f;
             parse(e, f);
         },
         "SpriteEd::ParseLoadedData-a spread of system 40 is out of range (-3.3e+34) in test.spf"},
        {"a particle life not a number",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             f.systems = {system(41, 1)};
             // Comparisons with NaN are false, so a check that looks for values below or above the
             // limits would let it through. The loader has to refuse it all the same.
             f.systems[0].particleLife = NAN;
             parse(e, f);
         },
         "SpriteEd::ParseLoadedData-a speed, place or time of system 41 is out of range (nan) in test.spf"},
        {"a system id of 0xFFFF",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             // The first system is valid, so the message must name index 1 and not index 0.
             f.systems = {system(40, 1), system(0xFFFF, 1)};
             parse(e, f);
         },
         "SpriteEd::ParseLoadedData-particle system 1 of test.spf has the id 65535 (ids run from 0 to 1999)\n"},
        {"a system id of 2000",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             // 1999 is the last id accepted, so 2000 is the first one past the range.
             f.systems = {system(2000, 1)};
             parse(e, f);
         },
         "SpriteEd::ParseLoadedData-particle system 0 of test.spf has the id 2000 (ids run from 0 to 1999)\n"},
        {"a sprite of infinite width",
         [](SpriteEd* e) {
             fixtures::SpfFile f;
             f.sprites = {sprite(2, INFINITY)};
             parse(e, f);
         },
         "SpriteEd::ParseLoadedData-a size or place of type 2 is out of range (inf) in test.spf"},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps one case's message from satisfying the next.
        systest::TerminalCapture term;
        // A stop shows as a nonzero result of the run. The message is checked as well, so that a
        // stop for some other reason does not pass.
        EXPECT_NE(engtest::run([&] {
                      engCreate(engtest::gameSettings());
                      c.load(newStore());
                  }),
                  0)
            << c.what;
        EXPECT_NE(term.text().find(c.message), std::string::npos) << c.what << ": " << term.text();
    }
}

// ---- the description and sprite sets ------------------------------------------------------

TEST_F(StoreTest, DescriptionAndSpriteSets) {
    std::vector<fixtures::WadFile> files = {
        {"sprite/global.spt", fixtures::writeSpt("font/f.fnt", {"sprite/one.at", "sprite/two.at"}, true)},
        {"lv/empty.spr", {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'S', 'P', 'R', '0', 0, 0, 0, 0}},
        {"lv/sprites.spr", fixtures::writeSpr({"a.spf", "b.spf"})},
    };
    fixtures::SpfFile a;
    // Both data files call their own picture texture 1. Loading them as one set must keep the two
    // apart, as textures 1 and 2 of the store.
    a.textures = {"x.at"};
    a.sprites = {sprite(2, 32, 1)};
    fixtures::SpfFile b;
    b.textures = {"y.at"};
    b.sprites = {sprite(2, 32, 1)};
    files.push_back({"lv/a.spf", fixtures::writeSpf(a)});
    files.push_back({"lv/b.spf", fixtures::writeSpf(b)});
    engtest::mountDisc(filetest::wadOf(files));
    ASSERT_EQ(engtest::run([&] {
                  engCreate(wadSettings());
                  SpriteEd* e = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
                  // A missing list is reported by the return value and does not stop the game, and
                  // the same store can then be given a list that exists.
                  EXPECT_FALSE(e->init("sprite/missing.spt"));
                  ASSERT_TRUE(e->init("sprite/global.spt"));
                  EXPECT_STREQ(e->fontName, "font/f.fnt");
                  EXPECT_EQ(e->globalTextureCount, 2u);
                  // Slot 0 is reserved for "NONE", so the two names of the list sit at 1 and 2.
                  EXPECT_STREQ(e->globalTextures[0], "NONE");
                  EXPECT_STREQ(e->globalTextures[2], "sprite/two.at");
                  EXPECT_EQ(e->editorValues[1], 1000u);
                  // A set of size 8 names nothing.
                  EXPECT_TRUE(e->loadSpriteSet("lv", "empty.spr"));
                  EXPECT_EQ(e->localTextureCount, 0u);
                  EXPECT_FALSE(e->loadSpriteSet(nullptr, "sprites.spr"));
                  // A set's files take its directory as their textures' prefix.
                  EXPECT_TRUE(e->loadSpriteSet("lv", "sprites.spr"));
                  EXPECT_EQ(e->localTextureCount, 2u);
                  EXPECT_STREQ(e->TextureName(1), "lv/x.at");
                  EXPECT_STREQ(e->TextureName(2), "lv/y.at");
                  // This is the sprite of b.spf: its texture 1 follows the one texture of a.spf
                  // and becomes 2.
                  EXPECT_EQ(e->sprites2[1].texture, 2u);
                  // The prefix is in force while the set's files are parsed. If it stayed, names
                  // from files loaded later would get "lv/" in front as well.
                  EXPECT_EQ(e->prefix[0], 0);
                  // The search ignores case. The name "none" gives 0, the number that stands for
                  // no texture.
                  EXPECT_EQ(e->FindTextureByName("LV/Y.AT"), 2);
                  EXPECT_EQ(e->FindTextureByName("none"), 0);
                  // Loading a set holds the temporary buffer, and a normal return must release it
                  // for the next user.
                  EXPECT_FALSE(memIsTempBufferLocked());
              }),
              0);
}

// A sprite set with chunks but none naming data files, and empty sets, data
// files and texture lists, are refused naming the file and saying it is
// empty (a missing one is the caller's business: the level goes on with the
// global sprites, or without global textures).
TEST_F(StoreTest, DamagedSpriteSetsAndDataFilesAreRefused) {
    std::vector<u8> noDat = fixtures::writeSpr({"a.spf"});
    // Overwriting the four tag bytes leaves the sizes as they were, so the file still reads as a
    // list of chunks and just the DAT0 tag is gone.
    std::memcpy(&noDat[fixtures::findTag(noDat, "DAT0")], "XYZ0", 4);
    struct Case {
        const char* what;
        std::function<void(SpriteEd*)> load;
        const char* says;
    } cases[] = {
        {"no DAT0", [](SpriteEd* e) { e->loadSpriteSet("lv", "nodat.spr"); },
         "SpriteEd::loadSpriteSet-spr file lv/nodat.spr has no DAT0 chunk"},
        {"an empty set", [](SpriteEd* e) { e->loadSpriteSet("lv", "empty.spr"); },
         "SpriteEd::loadSpriteSet - lv/empty.spr is empty"},
        {"an empty data file", [](SpriteEd* e) { e->load("lv/empty.spf"); }, "SpriteEd::load - lv/empty.spf is empty"},
        {"an empty texture list", [](SpriteEd* e) { e->init("lv/empty.spt"); }, "SpriteEd::init - lv/empty.spt is empty"},
    };
    engtest::mountDisc(filetest::wadOf({{"lv/nodat.spr", noDat},
                                        {"lv/empty.spr", {}},
                                        {"lv/empty.spf", {}},
                                        {"lv/empty.spt", {}},
                                        {"lv/a.spf", fixtures::writeSpf(fixtures::SpfFile{})}}));
    for (const Case& c : cases) {
        systest::TerminalCapture term;
        EXPECT_NE(engtest::run([&] {
                      engCreate(wadSettings());
                      c.load(newStore());
                  }),
                  0)
            << c.what;
        memUnlockTempBuffer();  // a stopped set load holds it
        EXPECT_NE(term.text().find(c.says), std::string::npos) << c.what << ": " << term.text();
        // The exit reason must name the file too, since it is kept apart from the terminal text.
        EXPECT_NE(host::exitReason().find("lv/"), std::string::npos) << c.what << ": " << host::exitReason();
    }
}

// ---- saving ----------------------------------------------------------------------------------

TEST_F(StoreTest, SaveReloadsIdentically) {
    engtest::mountDisc();
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  SpriteEd* e = newStore();
                  fixtures::SpfFile f;
                  f.textures = {"sprite/a.at", "sprite/b.at"};
                  fixtures::SpfSprite t = sprite(4, 77, 2);
                  t.angles = {0.1f, 0.2f, 0.3f};
                  // One sprite of each type, so all four record layouts are written and read back.
                  // The system below uses ids 50 and 150, the first sprites of types 2 and 4.
                  f.sprites = {sprite(1, 5), sprite(2, 6, 1), sprite(3, 7), t};
                  fixtures::SpfSystem d = system(33, 2, {50, 150});
                  d.fadeInOut = 1;
                  d.fadeInEnd = 0.3f;
                  d.repeatCount = -1;
                  f.systems = {d};
                  parse(e, f);
                  ASSERT_TRUE(e->save("spr/all.spf"));
                  // The path given to save() is relative to the host directory that SetUp chose.
                  const std::vector<u8> written = readHost(hostDir + "/spr/all.spf");
                  ASSERT_FALSE(written.empty());
                  SpriteEd* back = newStore();
                  back->ParseData(written.data(), static_cast<u32>(written.size()), "all.spf");
                  EXPECT_EQ(back->localTextureCount, 2u);
                  EXPECT_STREQ(back->TextureName(2), "sprite/b.at");
                  for (u32 t = 0; t < 4; t++) EXPECT_EQ(back->spriteCount[t], 1u);
                  // Whole records are compared byte for byte, so a field that the writer or the
                  // loader drops shows up even though this test does not name it.
                  EXPECT_EQ(std::memcmp(&back->sprites1[0], &e->sprites1[0], sizeof(Sprite)), 0);
                  EXPECT_EQ(std::memcmp(&back->sprites2[0], &e->sprites2[0], sizeof(EdSprite)), 0);
                  EXPECT_EQ(std::memcmp(&back->sprites3[0], &e->sprites3[0], sizeof(EdSpriteR)), 0);
                  EXPECT_EQ(std::memcmp(&back->sprites4[0], &e->sprites4[0], sizeof(EdSpriteRTX)), 0);
                  EXPECT_EQ(std::memcmp(&back->definitions[0], &e->definitions[0], sizeof(EdSystem)), 0);
                  EXPECT_EQ(back->idCount, e->idCount);
                  // Ids are two bytes each, hence the count times 2.
                  EXPECT_EQ(std::memcmp(back->ids, e->ids, e->idCount * 2), 0);
                  // Saved again, the file is the same.
                  ASSERT_TRUE(back->save("spr/again.spf"));
                  // Equal bytes after a second round show that loading and saving add nothing,
                  // such as a renumbered id or a changed name.
                  EXPECT_EQ(readHost(hostDir + "/spr/again.spf"), written);
              }),
              0);
}

// Subsets renumber what they keep: the 22 fixed textures stay 1 to 22 and
// the next one used is 23; sprites 52 and 57 become 50 and 51.
TEST_F(StoreTest, SubsetsRenumber) {
    engtest::mountDisc();
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  SpriteEd* e = newStore();
                  fixtures::SpfFile global;
                  for (const char* n : fixtures::kGlobalSpriteTextures) global.textures.push_back(n);
                  // With the 22 fixed names before them, the unused texture is number 23 and the
                  // used one 24.
                  global.textures.push_back("sprite/unused.at");
                  global.textures.push_back("sprite/used.at");
                  // Each width equals the sprite's index, so a sprite can be recognised after its
                  // id has changed. The ten ids run from 50 to 59.
                  for (int i = 0; i < 10; i++) global.sprites.push_back(sprite(2, static_cast<float>(i), 0));
                  global.sprites[1].texture = 24;  // id 51
                  global.sprites[2].texture = 3;   // id 52
                  global.sprites[7].texture = 22;  // id 57
                  global.sprites[9].levelScope = 1;
                  global.systems = {system(26, 2, {51, 51}), system(1000, 2, {57, 52}), system(1500, 1, {57})};
                  parse(e, global);

                  // Takes the systems with ids 0 to 50, which is just 26, and the sprites that are
                  // not level-scope whether or not a system uses them. The 22 names are kept in
                  // their order even where no sprite refers to them.
                  const SpriteEdSubsetSpecifier all{0, 50, true, 22, fixtures::kGlobalSpriteTextures};
                  ASSERT_TRUE(e->saveSubset(all, "g.spf"));
                  SpriteEd* g = newStore();
                  const std::vector<u8> gb = readHost(hostDir + "/g.spf");
                  g->ParseData(gb.data(), static_cast<u32>(gb.size()), "g.spf");
                  ASSERT_EQ(g->localTextureCount, 23u);
                  for (u32 i = 0; i < 22; i++) EXPECT_STREQ(g->TextureName(i + 1), fixtures::kGlobalSpriteTextures[i]);
                  EXPECT_STREQ(g->TextureName(23), "sprite/used.at");
                  EXPECT_EQ(g->spriteCount[1], 9u);  // the level-scope sprite is left out
                  // Sprite 51 used texture 24. Texture 23 was used by nothing and is dropped, so
                  // 24 moves down to 23.
                  EXPECT_EQ(g->sprites2[1].texture, 23u);
                  EXPECT_EQ(g->sprites2[2].texture, 3u);
                  EXPECT_EQ(g->sprites2[0].texture, 0u);
                  ASSERT_EQ(g->systemCount, 1u);
                  EXPECT_EQ(g->definitions[0].id, 26);
                  // Ids 50 to 58 are kept without a gap, so the system's 51 stays 51.
                  EXPECT_EQ(g->ids[0], 51);

                  // With the flag false, a sprite is kept when a chosen system uses it. Systems
                  // 1000 and 1500 use ids 57 and 52, so two of the ten sprites remain, numbered in
                  // store order and not in order of use.
                  const SpriteEdSubsetSpecifier level{1000, 1999, false, 0, nullptr};
                  ASSERT_TRUE(e->saveSubset(level, "l.spf"));
                  SpriteEd* l = newStore();
                  const std::vector<u8> lb = readHost(hostDir + "/l.spf");
                  l->ParseData(lb.data(), static_cast<u32>(lb.size()), "l.spf");
                  ASSERT_EQ(l->spriteCount[1], 2u);
                  EXPECT_EQ(l->sprites2[0].width, 2.0f);  // old 52
                  EXPECT_EQ(l->sprites2[1].width, 7.0f);  // old 57
                  ASSERT_EQ(l->systemCount, 2u);
                  EXPECT_EQ(l->idCount, 128u);
                  EXPECT_EQ(l->ids[0], 51);  // old 57
                  EXPECT_EQ(l->ids[1], 50);  // old 52
                  // Unused places in a run of 64 ids are zero, and the second system's run starts
                  // at 64.
                  EXPECT_EQ(l->ids[2], 0);
                  EXPECT_EQ(l->ids[64], 51);
                  ASSERT_EQ(l->localTextureCount, 2u);
                  EXPECT_STREQ(l->TextureName(1), "sprite/enemy-s.at");
                  EXPECT_STREQ(l->TextureName(2), "sprite/dust.at");
                  // No textures were named, so just those of the two sprites are written: 3
                  // becomes 1 and 22 becomes 2.
                  EXPECT_EQ(l->sprites2[0].texture, 1u);
                  EXPECT_EQ(l->sprites2[1].texture, 2u);

                  // Extra textures named out of the store's order come first, in
                  // the order named; the sprites' own textures follow them.
                  const char* extras[] = {"sprite/used.at", fixtures::kGlobalSpriteTextures[5]};
                  const SpriteEdSubsetSpecifier named{1000, 1999, false, 2, extras};
                  ASSERT_TRUE(e->saveSubset(named, "x.spf"));
                  SpriteEd* x = newStore();
                  const std::vector<u8> xb = readHost(hostDir + "/x.spf");
                  x->ParseData(xb.data(), static_cast<u32>(xb.size()), "x.spf");
                  ASSERT_EQ(x->localTextureCount, 4u);
                  EXPECT_STREQ(x->TextureName(1), "sprite/used.at");
                  EXPECT_STREQ(x->TextureName(2), fixtures::kGlobalSpriteTextures[5]);
                  EXPECT_STREQ(x->TextureName(3), "sprite/enemy-s.at");
                  EXPECT_STREQ(x->TextureName(4), "sprite/dust.at");
                  EXPECT_EQ(x->sprites2[0].texture, 3u);  // old 52, texture 3
                  EXPECT_EQ(x->sprites2[1].texture, 4u);  // old 57, texture 22

                  // No system has an id from 300 to 400, so no sprite is needed either. Saving
                  // still succeeds and writes a header whose counts are zero.
                  const SpriteEdSubsetSpecifier none{300, 400, false, 0, nullptr};
                  ASSERT_TRUE(e->saveSubset(none, "n.spf"));
                  const std::vector<u8> nb = readHost(hostDir + "/n.spf");
                  const std::vector<u8> empty = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0};
                  EXPECT_EQ(nb, empty);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
