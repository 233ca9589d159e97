// The level geometry file through the writer and the loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/env_fixture.h"
#include "fixtures/demo_level.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

using namespace envtest;
using fixtures::EnyFile;
using fixtures::EnyLayout;
using fixtures::EnyPolyset;
using fixtures::EnyStrip;
using fixtures::writeEny;

namespace {

// The smallest useful level: one polyset holding one row strip. Tests add the chunk they are
// about, or pass a vertex count to reach the strip limit.
EnyFile oneStripFile(int vertices = 4) {
    EnyFile f;
    f.polysets.push_back(EnyPolyset{{fixtures::enyRowStrip(vertices)}});
    return f;
}

// Copies the bits of the float instead of casting the pointer, which would break the aliasing
// rules. The tests need them because bit 0 of a vertex's x carries the strip break.
u32 xBits(float f) {
    u32 x;
    std::memcpy(&x, &f, 4);
    return x;
}

}  // namespace

// Two polysets go through the writer and back out of the parsed image. They cover a textured
// strip, an untextured one and a strip at the 64-vertex limit, so both packet layouts and the step
// from one polyset to the next are exercised.
TEST(EnvEny, StripsRoundTripWithPacketsResolvedInPlace) {
    EnyFile f;
    f.materials.push_back(fixtures::EnyMaterial{});
    EnyStrip a = fixtures::enyRowStrip(5, 10, 2, 3);
    // The break and the red value sit on different vertices, so a reader that uses the wrong
    // stride or index finds neither where it looks.
    a.vertices[2].stripBreak = true;
    a.vertices[1].r = 7;
    a.collisionTag = 21;
    EnyStrip b = fixtures::enyRowStrip(3);
    b.flags = fixtures::kEnyCollision;  // untextured
    f.polysets.push_back(EnyPolyset{{a, b}});
    f.polysets.push_back(EnyPolyset{{fixtures::enyRowStrip(64)}});
    const EnyLayout l = writeEny(f);
    ASSERT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(l.bytes);
                  ASSERT_EQ(m->numPolysets, 2);
                  EXPECT_EQ(m->geometryVersion, 1);
                  // The strip records of a polyset lie one after another, so r[1] is its second
                  // strip. A record only describes the strip; GetStrip leads from it to the
                  // packet.
                  envYPolysetStripInfo1* r = m->GetFirstStrip(&m->polysets[0]);
                  ASSERT_EQ(m->polysets[0].stripCount, 2);
                  envYPolysetStrip* s = m->GetStrip(&r[0]);
                  EXPECT_EQ(s->vertexCount, 5);
                  EXPECT_EQ(s->collisionTag, 21);
                  const f32* v = envYModel::GetVertices(s);
                  // Positions are three floats per vertex, so index 3 * 4 is the x of vertex 4:
                  // the row starts at 10 and steps by 1, which gives 14.
                  EXPECT_EQ(v[3 * 4], 14.0f);
                  EXPECT_EQ(v[1], 2.0f);
                  // Setting bit 0 changes x by the least amount a float can hold, so the break
                  // travels with the position and needs no array of its own. Vertex 1 proves that
                  // unmarked vertices keep the bit clear.
                  EXPECT_EQ(xBits(v[3 * 2]) & 1, 1u);
                  EXPECT_EQ(xBits(v[3 * 1]) & 1, 0u);
                  // Colours take four bytes per vertex, so index 4 is the red of vertex 1.
                  EXPECT_EQ(envYModel::GetRgba(s)[4], 7);
                  EXPECT_EQ(envYModel::GetSt(s)[2 * 3], 3.0f);
                  // The texture block now points at material 0's register packet, unpacking to 229.
                  u8* p = reinterpret_cast<u8*>(s);
                  u32 ref;
                  std::memcpy(&ref, p + 12, 4);
                  // The packet has room for a 32-bit address, so the pointer is narrowed before
                  // the comparison. Loading rewrites this word in place, which ties the strip to
                  // the material in the same image.
                  EXPECT_EQ(ref, static_cast<u32>(reinterpret_cast<uintptr_t>(&m->FindMaterialQuick(0)->head)));
                  u16 unpack;
                  std::memcpy(&unpack, p + 20, 2);
                  // The low ten bits of an UNPACK command hold the destination address; the mask
                  // drops the flag bits above them.
                  EXPECT_EQ(unpack & 0x3FF, 229);
                  EXPECT_EQ(m->GetStrip(m->GetFirstStrip(&m->polysets[1]))->vertexCount, 64);
                  // The file has one material, so index 1 is just past the end. Both it and a
                  // negative index must give null and not a pointer outside the table.
                  EXPECT_EQ(m->FindMaterialQuick(1), nullptr);
                  EXPECT_EQ(m->FindMaterialQuick(-1), nullptr);
              }),
              "");
}

// Chunk data padded with zero bytes to 16 or not: both walk the same.
TEST(EnvEny, ChunkPaddingIsSkipped) {
    // The walk has to skip zero bytes between chunks when they are there and must not expect them
    // when they are not. Light block and grid are both read back, so a walk that loses its place
    // after one chunk shows up in the next.
    for (bool pad : {true, false}) {
        EnyFile f = oneStripFile();
        f.padChunks = pad;
        f.writeLight0 = true;
        f.light0[0] = 200;
        const EnyLayout l = writeEny(f);
        EXPECT_EQ(fatal([&] {
                      reset();
                      envYModel* m = parse(l.bytes);
                      EXPECT_EQ(m->numPolysets, 1);
                      EXPECT_EQ(m->GetLight0Data()->bytes[0], 200);
                      // Writing the light0 block alone leaves the light data version at 0; the
                      // version becomes 1 when the file has light1 data, as the test of kept
                      // chunks shows.
                      EXPECT_EQ(m->GetLightDataVersion(), 0);
                      ASSERT_NE(m->GetGridInfo(), nullptr);
                  }),
                  "")
            << pad;
    }
}

TEST(EnvEny, DefaultLightBlockWithoutLit0) {
    // This file asks for neither a light block nor moving water, so the values below come from the
    // loader's own defaults.
    const EnyLayout l = writeEny(oneStripFile());
    ASSERT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(l.bytes);
                  const u8* b = m->GetLight0Data()->bytes;
                  EXPECT_EQ(b[0], 89);
                  EXPECT_EQ(b[4], 153);
                  EXPECT_EQ(b[24], 51);
                  float f[4];
                  // The block is an array of bytes with floats at offsets 28 and 48, so four of
                  // them are copied out at a time instead of being read through a cast pointer.
                  std::memcpy(f, b + 28, 16);
                  EXPECT_EQ(f[0], 1.0f);
                  EXPECT_EQ(f[1], -1.0f);
                  std::memcpy(f, b + 48, 16);
                  EXPECT_EQ(f[0], 0.0f);
                  EXPECT_EQ(f[2], 1.0f);
                  // The world model gets four default water records; the sky none.
                  EXPECT_EQ(m->numMovingWater, 4);
                  // Index 3 is the last of the four default records, so this shows that the
                  // defaults are filled in to the end.
                  EXPECT_EQ(m->movingWater[3].restHeight, -9999.0f);
                  EXPECT_EQ(m->movingWater[0].wavelength, 31.4f);
              }),
              "");
}

TEST(EnvEny, KeptChunksAndTheirVersions) {
    EnyFile f = oneStripFile();
    // The light, collision and trigger blocks each have different bytes, so a getter that returns
    // the wrong chunk cannot pass.
    f.light1 = {1, 2, 3, 4};
    f.collision0 = {5, 6, 7, 8};
    f.trigger0 = {9, 10, 11, 12};
    f.writeMovingWater = true;
    f.movingWater.resize(2);
    f.movingWater[1].amplitude = 3.0f;
    const EnyLayout l = writeEny(f);
    ASSERT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(l.bytes);
                  // The versions differ by block: 1 for light1, 0 for collision0 and trigger0.
                  // Code that reads the data has to ask for the version that belongs to it.
                  EXPECT_EQ(m->GetLightDataVersion(), 1);
                  EXPECT_EQ(m->GetLightData()[2], 3);
                  EXPECT_EQ(m->GetCollideDataVersion(), 0);
                  EXPECT_EQ(m->GetCollideData()[0], 5);
                  EXPECT_EQ(m->GetTriggerDataVersion(), 0);
                  EXPECT_EQ(m->GetTriggerData()[3], 12);
                  // Records from the file replace the four defaults and are not added to them.
                  // Checking the second record also proves the record size.
                  EXPECT_EQ(m->numMovingWater, 2);
                  EXPECT_EQ(m->movingWater[1].amplitude, 3.0f);
              }),
              "");
}

TEST(EnvEny, InfoVersionMustBeTwo) {
    EnyFile f = oneStripFile();
    // The file is sound except for its version, so the message must come from the version check,
    // and it has to name both the version found and the one expected.
    f.version = 3;
    const EnyLayout l = writeEny(f);
    EXPECT_EQ(fatal([&] {
                  reset();
                  parse(l.bytes);
              }),
              "Error: envY::ParseInfoChunk - wrong version 3, expected version 2\n\n");
}

TEST(EnvEny, SixtyFourVerticesLoadSixtyFiveStop) {
    // Both sides of the limit are tried: 64 is the largest strip accepted, 65 the smallest
    // refused. The full text is compared because it tells the level's builder which size to
    // convert with.
    for (int n : {64, 65}) {
        const EnyLayout l = writeEny(oneStripFile(n));
        const std::string text = fatal([&] {
            reset();
            parse(l.bytes);
        });
        if (n == 64) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(text, "Error: envYModel::ParseGeo1Chunk - too many verts in strip (65).  Max is 64.\n  This "
                            "environment should be re-converted with a max strip size of 64.\n\n");
        }
    }
}

// Half extents: x and z times 256 as u16, y as a float.
TEST(EnvEny, StripExtents) {
    // The vertex cases take the largest distance from the centre. With centre -10 and x at -12, -9
    // and -7 the distances are 2, 1 and 3, so the extent is 3 * 256 = 768. In the last case 300 *
    // 256 = 76800 does not fit in 16 bits and is held at 65535.
    struct Case {
        float centreX;
        std::vector<float> xs;
        // Bit 0x20 makes the radius the extent on all three axes. The third case has vertices at
        // 100 to either side, yet the result is 2.5 * 256 = 640.
        u8 bits;
        float radius;
        u16 x256;
        float y;
    } cases[] = {
        {-10.0f, {-12.0f, -9.0f, -7.0f}, 0, 0, 768, 0.0f},
        {0.0f, {-1.0f, 4.0f}, 0, 0, 1024, 0.0f},
        {5.0f, {-100.0f, 100.0f}, 0x20, 2.5f, 640, 2.5f},
        {0.0f, {-300.0f, 1.0f}, 0, 0, 65535, 0.0f},
    };
    for (const Case& c : cases) {
        EnyFile f;
        EnyStrip s;
        for (float x : c.xs) {
            fixtures::EnyVertex v;
            v.x = x;
            s.vertices.push_back(v);
        }
        // The writer would otherwise work out the centre and radius from the vertices and
        // overwrite the values set here.
        s.autoBounds = false;
        s.centre[0] = c.centreX;
        s.bits = c.bits;
        s.radius = c.radius;
        f.polysets.push_back(EnyPolyset{{s}});
        const EnyLayout l = writeEny(f);
        EXPECT_EQ(fatal([&] {
                      reset();
                      envYModel* m = parse(l.bytes);
                      const envYPolysetStripInfo1& r = *m->GetFirstStrip(&m->polysets[0]);
                      EXPECT_EQ(r.extentX256, c.x256);
                      // The vertices differ in x alone, so the z extent is 0 unless it is taken
                      // from the radius.
                      EXPECT_EQ(r.extentZ256, c.bits ? c.x256 : 0);
                      EXPECT_EQ(r.extentY, c.y);
                  }),
                  "")
            << c.centreX;
    }
}

// Coordinates become cells, extents and fixed-point numbers: a strip vertex,
// centre or radius that is not a finite number a float holds to the unit is
// refused with the file named (a sky float of 2.6e32 overflowed the extents).
TEST(EnvEny, NumbersOutOfRangeAreRefused) {
    // One value is wrong per case and the others are ordinary, so the message has to come from the
    // check named. The negative radius shows that the size of the number counts and not just its
    // upper end.
    struct Case {
        const char* what;
        float vertexX, centreX, radius;
        const char* says;
    } cases[] = {
        {"a vertex far out", 2.6e32f, 0, 1, "envYModel::LoadGeometry-strip vertex 2.6e+32 out of range"},
        {"a vertex not a number", NAN, 0, 1, "envYModel::LoadGeometry-strip vertex nan out of range"},
        {"a centre at infinity", 0, INFINITY, 1, "envYModel::LoadGeometry-strip centre or radius inf out of range"},
        {"a radius far out", 0, 0, -1e30f, "envYModel::LoadGeometry-strip centre or radius -1e+30 out of range"},
    };
    for (const Case& c : cases) {
        EnyFile f;
        EnyStrip s;
        // The bad coordinate comes first, with two ordinary vertices after it.
        for (float x : {c.vertexX, 1.0f, 2.0f}) {
            fixtures::EnyVertex v;
            v.x = x;
            s.vertices.push_back(v);
        }
        s.autoBounds = false;
        s.centre[0] = c.centreX;
        // The extents would come from the radius here, yet a bad vertex must still be refused,
        // since its position is used for more than the extents.
        s.bits = 0x20;
        s.radius = c.radius;
        f.polysets.push_back(EnyPolyset{{s}});
        const EnyLayout l = writeEny(f);
        const std::string text = fatal([&] {
            reset();
            parse(l.bytes);
        });
        // The message goes on after the number, so a part of it is searched for; on failure the
        // case and the full text are printed.
        EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
    }
}

// The plain prefix: counted from the first strip while each is plain.
TEST(EnvEny, PlainStripCounts) {
    // The count is a prefix and not a total. In the kind 6 case the third strip is plain too, but
    // the second one ends the run and the result is 1. With an untextured strip in front the
    // result is 0.
    struct Case {
        const char* name;
        std::vector<std::pair<u8, u8>> strips;  // flags, kind
        u8 bitsOfSecond;
        // Sky geometry gets a count of 0 even when its strips would qualify, as the last case
        // shows with two plain strips.
        bool sky;
        u16 plain;
    } cases[] = {
        {"all plain", {{0x05, 0}, {0x01, 5}, {0x05, 0}}, 0, false, 3},
        {"kind 6 stops", {{0x05, 0}, {0x05, 6}, {0x05, 0}}, 0, false, 1},
        {"untextured first", {{0x04, 0}, {0x05, 0}}, 0, false, 0},
        {"transparent", {{0x05, 0}, {0x0D, 0}}, 0, false, 1},
        {"card", {{0x05, 0}, {0x15, 0}}, 0, false, 1},
        {"scroll", {{0x05, 0}, {0x25, 0}}, 0, false, 1},
        {"layer bits", {{0x05, 0}, {0x05, 0}}, 0x02, false, 1},
        {"sky", {{0x05, 0}, {0x05, 0}}, 0, true, 0},
    };
    for (const Case& c : cases) {
        EnyFile f;
        // The loader refuses a scrolling strip whose material has no scroll record, so one is
        // supplied for the case with flag 0x20.
        f.scrolls.push_back(fixtures::EnyScroll{});
        EnyPolyset ps;
        for (size_t i = 0; i < c.strips.size(); i++) {
            EnyStrip s = fixtures::enyRowStrip(3);
            s.flags = c.strips[i].first;
            s.kind = c.strips[i].second;
            // The layer bits go to the second strip, which leaves the first one plain and makes
            // the expected count 1.
            if (i == 1) s.bits = c.bitsOfSecond;
            // A card strip carries 16 further bytes behind its packet; without them the load would
            // stop on the data instead of reaching the count.
            if (s.flags & fixtures::kEnyCard) s.extra.resize(16);
            // Strips of kinds 1 to 5 without the special flag need a rest position per vertex, 12
            // bytes for three floats. They are added after what is already there, so a
            // three-vertex strip of kind 5 gets 36 bytes.
            if (!(s.flags & 0x02) && s.kind >= 1 && s.kind <= 5) {
                s.extra.resize(s.extra.size() + 12 * s.vertices.size());
            }
            ps.strips.push_back(s);
        }
        f.polysets.push_back(ps);
        const EnyLayout l = writeEny(f);
        EXPECT_EQ(fatal([&] {
                      reset();
                      envYModel* m = parse(l.bytes, "lvl/envview.env", c.sky);
                      EXPECT_EQ(m->polysets[0].plainStripCount, c.plain) << c.name;
                  }),
                  "")
            << c.name;
    }
}

// A special strip that does have vertices gets its colours rewritten by the loader: red 255 and
// alpha 32 on each of the three vertices, at four bytes per vertex.
TEST(EnvEny, SpecialStripsTakeWhiteFaintColours) {
    EnyFile f;
    EnyStrip s = fixtures::enyRowStrip(3);
    s.flags = 0x02 | 0x01;
    s.kind = 90;
    f.polysets.push_back(EnyPolyset{{s}});
    const EnyLayout l = writeEny(f);
    ASSERT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(l.bytes);
                  const u8* c = envYModel::GetRgba(m->GetStrip(m->GetFirstStrip(&m->polysets[0])));
                  for (int i = 0; i < 3; i++) {
                      EXPECT_EQ(c[4 * i], 255);
                      EXPECT_EQ(c[4 * i + 3], 32);
                  }
              }),
              "");
}

// Transform callouts: special strips without vertices of kinds 1 to 33.
TEST(EnvEny, TransformCountIsClampedAt32) {
    // The count follows the highest kind and not the number of strips: kinds 4 and 2 give 4. No
    // callout at all still gives 1, and kind 40 is outside the range and ignored. Kinds 1 to 33
    // would give 33, which is cut to 32 with a warning.
    struct Case {
        std::vector<u8> kinds;
        s32 count;
        bool warning;
    } cases[] = {
        {{}, 1, false},
        {{4, 2}, 4, false},
        {{40}, 1, false},
        {{5, 32}, 32, false},
        {{}, 32, true},  // kinds 1 to 33, filled below
    };
    // Fills the last case before the loop below reads it; the index has to follow if a case is
    // added in front.
    for (int k = 1; k <= 33; k++) cases[4].kinds.push_back(static_cast<u8>(k));
    for (const Case& c : cases) {
        EnyFile f;
        EnyPolyset ps;
        for (u8 kind : c.kinds) {
            EnyStrip s;
            // Flag 0x02 with no vertices is what makes the strip a callout, with its kind as the
            // transform number.
            s.flags = 0x02;
            s.kind = kind;
            ps.strips.push_back(s);
        }
        // An ordinary strip follows the callouts, so the polyset also has something to draw.
        ps.strips.push_back(fixtures::enyRowStrip(3));
        f.polysets.push_back(ps);
        const EnyLayout l = writeEny(f);
        EXPECT_EQ(fatal([&] {
                      reset();
                      // A new status object takes the place of the old one so that warnings are on
                      // for this run. This has to happen before the parse, which prints the
                      // warning.
                      delete sysStatus::pTheStatus;
                      sysStatus::pTheStatus = new sysStatus;
                      sysStatus::pTheStatus->SetEnableWarnings(true);
                      envYModel* m = parse(l.bytes);
                      EXPECT_EQ(m->transformCount, c.count);
                      // Compared in both directions: a missing warning fails, and so does one
                      // printed for a count that fits, such as 32.
                      EXPECT_EQ(systest::terminal().find("too many transforms") != std::string::npos, c.warning);
                  }),
                  "");
    }
}

// The older geometry form: records built beside the image, packets brought to the current form.
TEST(EnvEny, Geo0IsConverted) {
    // The older form holds less than the current one, so the loader works out centre and radius
    // itself and rewrites the packets. The textured and the untextured strip need different
    // offsets, and the empty polyset must come through with no strips.
    EnyFile f;
    f.geo0 = true;
    EnyStrip a = fixtures::enyRowStrip(4, -2.0f, 1.0f, 5.0f);
    a.vertices[3].stripBreak = true;
    EnyStrip b = fixtures::enyRowStrip(3);
    b.flags = fixtures::kEnyCollision;
    f.polysets.push_back(EnyPolyset{{a, b}});
    f.polysets.push_back(EnyPolyset{});
    const EnyLayout l = writeEny(f);
    ASSERT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(l.bytes);
                  EXPECT_EQ(m->geometryVersion, 0);
                  ASSERT_EQ(m->numPolysets, 2);
                  EXPECT_EQ(m->polysets[1].stripCount, 0);
                  ASSERT_EQ(m->polysets[0].stripCount, 2);
                  // Strips in the older form are not counted as plain, even the textured first
                  // one, and their extents stay 0.
                  EXPECT_EQ(m->polysets[0].plainStripCount, 0);
                  envYPolysetStripInfo1* r = m->GetFirstStrip(&m->polysets[0]);
                  // The bounding-box middle and the farthest vertex.
                  EXPECT_FLOAT_EQ(r[0].centre[0], -0.5f);
                  EXPECT_FLOAT_EQ(r[0].centre[1], 1.5f);
                  EXPECT_FLOAT_EQ(r[0].centre[2], 5.0f);
                  EXPECT_FLOAT_EQ(r[0].radius, std::sqrt(1.5f * 1.5f + 0.25f));
                  EXPECT_EQ(r[0].extentX256, 0);
                  for (int i = 0; i < 2; i++) {
                      envYPolysetStrip* s = m->GetStrip(&r[i]);
                      u8* p = reinterpret_cast<u8*>(s);
                      // A textured strip has 16 more bytes of texture block in front of the tag,
                      // so its tag is at 24 and not at 8.
                      const u32 head = (s->flags & 1) ? 24 : 8;
                      u32 tag, w1, w2;
                      std::memcpy(&tag, p + head, 4);
                      std::memcpy(&w1, p + head + 20, 4);
                      std::memcpy(&w2, p + head + 24, 4);
                      // Bits 28 to 30 of a DMA tag hold its id. RET, 6, goes back to the calling
                      // chain, while END, 7, would stop the transfer after the first strip.
                      EXPECT_EQ((tag >> 28) & 7, 6u) << i;  // END became RET
                      EXPECT_EQ(w1, 0u);
                      // The word is 1 for the textured strip and 0 for the untextured one.
                      EXPECT_EQ(w2, i == 0 ? 1u : 0u);
                  }
                  const f32* v = envYModel::GetVertices(m->GetStrip(&r[0]));
                  // The break moves into bit 0 of x here as well, so later code reads both forms
                  // in the same way. Vertex 3 alone has it.
                  for (int i = 0; i < 4; i++) EXPECT_EQ(xBits(v[3 * i]) & 1, i == 3 ? 1u : 0u) << i;
              }),
              "");
}

TEST(EnvEny, GridCellsAndVisibility) {
    EnyFile f;
    // The polysets are alike; they exist so that cell values 0, 2 and 1 name real ones.
    for (int i = 0; i < 3; i++) f.polysets.push_back(EnyPolyset{{fixtures::enyRowStrip(3)}});
    f.grid.origin[0] = -100;
    f.grid.count[0] = 2;
    f.grid.count[1] = 1;
    f.grid.count[2] = 2;
    f.grid.size[0] = 50;
    // One entry per cell, 2 * 1 * 2 = 4, each the number of a polyset; -1 marks a cell without
    // one.
    f.grid.cells = {0, -1, 2, 1};
    f.writeVisibility = true;
    // One list per cell, in the order of the cells, each made of x, y, z triples naming the cells
    // hidden from it. Cell 0 hides (1, 0, 1) and (0, 0, 1); cell 2 hides (0, 0, 0).
    f.visibility = {{1, 0, 1, 0, 0, 1}, {}, {0, 0, 0}, {}};
    const EnyLayout l = writeEny(f);
    ASSERT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(l.bytes);
                  EXPECT_EQ(m->cells[2], 2);
                  // Start values that no result can match, so an output left unwritten would fail
                  // the checks.
                  int x = -5, y = -5, z = -5;
                  // In x, (-40 + 100) / 50 = 1.2 falls in cell 1; in z, 150 with cells of 100 is
                  // 1.5 and also cell 1.
                  m->WorldToGrid(Point4d(-40.0f, 20.0f, 150.0f, 1), &x, &y, &z, false);
                  EXPECT_EQ(x, 1);
                  EXPECT_EQ(z, 1);
                  // With the last argument true a point outside is brought to the nearest cell: x
                  // would be 22 and becomes 1, the last column, and a y below the grid becomes 0.
                  m->WorldToGrid(Point4d(1000.0f, -500.0f, 150.0f, 1), &x, &y, &z, true);
                  EXPECT_EQ(x, 1);
                  EXPECT_EQ(y, 0);
                  Point4d p(0, 0, 0, 1);
                  // The way back gives the low corner of the cell and not its middle: -100 + 1 *
                  // 50 = -50.
                  m->GridToWorld(1, 0, 1, &p);
                  EXPECT_EQ(p.x, -50.0f);
                  EXPECT_EQ(p.z, 100.0f);
                  const envYCellVisibility* vis = m->GetVisibilityArray();
                  // A cell's record is a slice, first and count, of one shared list, so both must
                  // be passed together. An empty slice, as for cell 1, hides nothing.
                  EXPECT_TRUE(m->IsCellHidden(vis[0].first, vis[0].count, 0, 0, 1));
                  EXPECT_TRUE(m->IsCellHidden(vis[0].first, vis[0].count, 1, 0, 1));
                  EXPECT_FALSE(m->IsCellHidden(vis[0].first, vis[0].count, 0, 0, 0));
                  EXPECT_FALSE(m->IsCellHidden(vis[1].first, vis[1].count, 1, 0, 1));
                  EXPECT_TRUE(m->IsCellHidden(vis[2].first, vis[2].count, 0, 0, 0));
              }),
              "");
}

// ---- bad files ----------------------------------------------------------------------------

namespace {

// One way to spoil a level. Build changes the description before it is written, for faults the
// writer can express; patch changes the finished bytes, for sizes, ids and offsets the writer
// would get right. Either may be null.
struct BadCase {
    const char* name;
    std::function<void(EnyFile&)> build;
    std::function<void(std::vector<u8>&, const EnyLayout&)> patch;
    const char* message;  // the whole fatal line, or a part of it (starting with '~')
    // A level's own file in place of the built one, its name, and what the
    // level's load finds beside it.
    std::function<std::vector<u8>()> levelFile = nullptr;
    const char* fileName = "lvl/envview.env";
    std::function<void()> setUp = nullptr;
};

// Offset of the chunk with the id, walking the chunks of a whole file.
u32 chunkIn(const std::vector<u8>& b, const char* id) {
    // Chunks start at 16, behind the form header. Each has a four-byte id, a four-byte size and
    // its data, so the next one is 8 plus the size further on, after any zero padding.
    for (u32 at = 16; at + 8 <= b.size(); at += 8 + rd32(b, at + 4)) {
        while (at < b.size() && b[at] == 0) at++;
        if (at + 4 <= b.size() && std::memcmp(&b[at], id, 4) == 0) return at;
    }
    // No chunk can start at 0, so 0 stands for not found; callers have to check it before they
    // patch.
    return 0;
}

// The ruins' world as the demo disc carries it, and its set 0 images.
std::vector<u8> ruinsWorld() { return fixtures::demoRuinsLevel().world; }
void ruinsImages() {
    int block = 2000;
    for (const fixtures::WadFile& t : fixtures::demoRuinsLevel().textures) {
        // The key has to match the directory of the file name given to the parse, levels/ruins, or
        // the loader would not find the images.
        imageSpecs()["levels/ruins/" + t.name] = ImageSpec{block, 64, 64, 0};
        block += 64;  // 64 x 64 pixels: 64 blocks, one image after another
    }
}

// The level that the cases start from: strips 0 and 1 with 4 and 6 vertices in the first polyset,
// strip 2 with 3 vertices in the second, and a grid of two cells. The patches use these numbers as
// indexes, so a change here moves their targets.
EnyFile standardFile() {
    EnyFile f;
    f.polysets.push_back(EnyPolyset{{fixtures::enyRowStrip(4), fixtures::enyRowStrip(6)}});
    f.polysets.push_back(EnyPolyset{{fixtures::enyRowStrip(3)}});
    f.grid.count[0] = 2;
    return f;
}

// The offset is that of the chunk's id, so the size is at + 4 and the data at + 8.
u32 geo(const EnyLayout& l) { return l.chunkOffset("GEO1"); }
// Offset of the XST0 header inside the file.
u32 xst(const std::vector<u8>& b, const EnyLayout& l) {
    // The position of this table depends on what the chunk holds before it, so the id is searched
    // for byte by byte from the start of the chunk.
    for (u32 p = geo(l); p + 4 <= b.size(); p++)
        if (std::memcmp(&b[p], "XST0", 4) == 0) return p;
    return 0;
}
u32 xps(const std::vector<u8>& b, const EnyLayout& l) {
    // Searched from the start of the chunk again, so the two helpers do not depend on the order of
    // the tables.
    for (u32 p = geo(l); p + 4 <= b.size(); p++)
        if (std::memcmp(&b[p], "XPS0", 4) == 0) return p;
    return 0;
}

}  // namespace

TEST(EnvEny, BadFilesStopWithOneClearMessage) {
    using V = std::vector<u8>;
    // A case spoils one thing and expects the check for it to answer. For the grid cell index,
    // cell 1 is made to name polyset 2 while the level has just 0 and 1. Where a count is
    // enlarged, the loader must refuse it before it reads past the image.
    const BadCase cases[] = {
        {"not iff", nullptr, [](V& b, const EnyLayout&) { b[0] = 'X'; }, "Error: lvl/envview.env isn't an iff file\n\n"},
        {"not eny", nullptr, [](V& b, const EnyLayout&) { b[11] = '1'; },
         "Error: lvl/envview.env isn't a y-format environment file\n\n"},
        {"form larger than file", nullptr, [](V& b, const EnyLayout&) { wr32(b, 4, static_cast<u32>(b.size() + 16)); },
         "~form size"},
        {"chunk size 0", nullptr, [](V& b, const EnyLayout& l) { wr32(b, l.chunkOffset("GRD0") + 4, 0); },
         "Error: envYModel::LoadGeometry-invalid chunk size 0 for chunk 'GRD0' in file lvl/envview.env\n\n"},
        {"chunk size too big", nullptr, [](V& b, const EnyLayout& l) { wr32(b, l.chunkOffset("GRD0") + 4, 0xA00001); },
         "Error: envYModel::LoadGeometry-invalid chunk size 10485761 for chunk 'GRD0' in file lvl/envview.env\n\n"},
        {"chunk past the end", nullptr, [](V& b, const EnyLayout& l) { wr32(b, l.chunkOffset("GRD0") + 4, 0x1000); },
         "~runs past the end"},
        {"chunk header cut", nullptr, [](V& b, const EnyLayout&) { b.insert(b.end(), {'A', 'B', 'C', 'D'}); wr32(b, 4, static_cast<u32>(b.size())); },
         "~chunk header lies outside"},
        {"PST0 id", nullptr, [](V& b, const EnyLayout& l) { b[geo(l) + 16] = 'Q'; },
         "Error: envYModel::ParseGeo1Chunk - subchunk isn't PST0\n"},
        {"PST0 size", nullptr, [](V& b, const EnyLayout& l) { wr32(b, geo(l) + 20, 0x100000); },
         "~GEO1 PST0 sub-chunk lies outside"},
        {"XST0 id", nullptr, [](V& b, const EnyLayout& l) { b[xst(b, l)] = 'Y'; },
         "Error: envYModel::ParseGeo1Chunk-XST0 id not found\n"},
        {"XPS0 id", nullptr, [](V& b, const EnyLayout& l) { b[xps(b, l)] = 'Y'; },
         "Error: envYModel::ParseGeo1Chunk-XPS0 id not found\n"},
        {"strip count", nullptr, [](V& b, const EnyLayout& l) { wr32(b, xst(b, l) + 4, 0x08000000); },
         "~XST0 strip table lies outside"},
        {"polyset count", nullptr, [](V& b, const EnyLayout& l) { wr32(b, geo(l) + 8, 3); },
         "Error: envYModel::ParseGeo1Chunk - subchunk isn't PST0\n"},
        {"XPS0 count short", nullptr, [](V& b, const EnyLayout& l) { wr32(b, xps(b, l) + 4, 1); },
         "~XPS0 polyset table lies outside"},
        {"strip packet offset", nullptr, [](V& b, const EnyLayout& l) { wr32(b, l.stripRecords[1] + 16, static_cast<u32>(b.size() - 4)); },
         "~strip packet lies outside"},
        {"strip packet size", nullptr, [](V& b, const EnyLayout& l) { wr16(b, l.stripPackets[0] + 2, 0xFFFF); },
         "~strip packet lies outside"},
        {"vertex count past packet", nullptr, [](V& b, const EnyLayout& l) { b[l.stripPackets[2] + 6] = 40; },
         "~strip vertex data lies outside"},
        {"head tag count", nullptr, [](V& b, const EnyLayout& l) { wr16(b, l.stripPackets[0] + 24, 40); },
         "~strip packet's DMA data lies outside"},
        {"material packet count", [](EnyFile& f) { f.materials.push_back(fixtures::EnyMaterial{}); },
         [](V& b, const EnyLayout& l) { wr16(b, l.stripPackets[1] + 8, 3); },
         "Error: envYModel::ResolveTextureReferences2-strip sends 3 quadwords of material 0 (48 bytes)\n\n"},
        {"polyset first strip", nullptr, [](V& b, const EnyLayout& l) { wr32(b, l.polysetRecords[1] + 4, 16); },
         "~polyset strip records"},
        {"polyset strip count", nullptr, [](V& b, const EnyLayout& l) { wr16(b, l.polysetRecords[1], 2); },
         "~polyset strip records"},
        {"grid cell count", nullptr, [](V& b, const EnyLayout& l) { wr32(b, l.chunkOffset("GRD0") + 8 + 20, 100000); },
         "~GRD0 cells lies outside"},
        {"grid negative count", nullptr, [](V& b, const EnyLayout& l) { wr32(b, l.chunkOffset("GRD0") + 8 + 20, 0xFFFFFFFF); },
         "~GRD0 cell counts"},
        {"grid cell index", nullptr, [](V& b, const EnyLayout& l) { wr32(b, l.chunkOffset("GRD0") + 8 + 48 + 4, 2); },
         "~grid cell 1 names polyset 2"},
        {"grid origin NaN", [](EnyFile& f) { f.grid.origin[0] = std::nanf(""); }, nullptr,
         "Error: envYModel::LoadGeometry-GRD0 grid origin or cell size out of range (lvl/envview.env)\n\n"},
        {"grid origin infinite", [](EnyFile& f) { f.grid.origin[1] = -INFINITY; }, nullptr, "~GRD0 grid origin or cell size"},
        {"grid origin huge", [](EnyFile& f) { f.grid.origin[2] = 1e30f; }, nullptr, "~GRD0 grid origin or cell size"},
        {"grid far corner huge", [](EnyFile& f) { f.grid.size[0] = 1e30f; }, nullptr, "~GRD0 grid origin or cell size"},
        {"grid cell size 0", [](EnyFile& f) { f.grid.size[1] = 0.0f; }, nullptr, "~GRD0 grid origin or cell size"},
        {"grid cell size negative", [](EnyFile& f) { f.grid.size[2] = -4.0f; }, nullptr, "~GRD0 grid origin or cell size"},
        {"grid cell size NaN", [](EnyFile& f) { f.grid.size[0] = std::nanf(""); }, nullptr, "~GRD0 grid origin or cell size"},
        {"CVS0 before GRD0", [](EnyFile& f) { f.writeGrid = false; f.rawChunks.push_back({"CVS0", std::vector<u8>(8, 0)}); }, nullptr,
         "Error: envYModel::ParseCellVisibilityChunk - !pGridInfo\n\n"},
        {"CVS0 slice", [](EnyFile& f) { f.writeVisibility = true; f.visibility = {{0, 0, 0}, {}}; },
         [](V& b, const EnyLayout& l) { wr16(b, l.chunkOffset("CVS0") + 8 + 6, 5); }, "~CVS0 cell slice"},
        {"no MAT2", [](EnyFile& f) { f.writeMaterials = false; }, nullptr,
         "Error: envYModel::ResolveMaterialReferences-material version is 0xff - no material chunk found?\n\n"},
        {"material size", [](EnyFile& f) { f.materials.push_back(fixtures::EnyMaterial{}); f.materials.back().sizeOverride = 4096; }, nullptr,
         "~MAT2 material lies outside"},
        {"material count", [](EnyFile& f) { f.materials.resize(1); },
         [](V& b, const EnyLayout& l) { wr32(b, l.chunkOffset("MAT2") + 8, 0x7FFFFFFF); }, "~MAT2 material lies outside"},
        {"two textures", [](EnyFile& f) { f.materials.push_back(texturedMaterial(0, 0)); f.materials.back().textureCount = 2; }, nullptr,
         "Error: envYModel::ResolveTextureReferences2-more than 1 texture per material not supported\n"},
        {"TEX0 first", [](EnyFile& f) { f.materials.push_back(texturedMaterial(0, 0)); f.materials.back().registers[0].address = 7; }, nullptr,
         "Error: envYModel::ResolveTextureReferences2-expected PLT_GS_TEX0_1\n\n"},
        {"OBJ0", [](EnyFile& f) { f.rawChunks.push_back({"OBJ0", {1, 2, 3, 4}}); }, nullptr,
         "Error: envYModel::LoadGeometry - OBJ0 chunk not supported.\n\n"},
        {"scroll without record", [](EnyFile& f) { f.polysets[0].strips[0].flags |= 0x20; f.polysets[0].strips[0].material = 9; }, nullptr,
         "Error: envYModel::ResolveTextureReferences2-can't find scrolling material 9\n\n"},
        {"SMT0 count", [](EnyFile& f) { f.scrolls.resize(1); },
         [](V& b, const EnyLayout& l) { wr16(b, l.chunkOffset("SMT0") + 8, 200); }, "~SMT0 records lies outside"},
        {"two atx files", [](EnyFile& f) { f.atxFiles = 2; }, nullptr,
         "Error: envYModel::ParseAnimatedMaterial0Chunk-too many atx files (max is 1)\n\n"},
        {"atx file number", [](EnyFile& f) { f.atxFiles = 1; f.animated.resize(1); f.animated[0].file = 1; }, nullptr,
         "~names atx file 1"},
        {"ATX0 count", [](EnyFile& f) { f.atxFiles = 1; f.animated.resize(1); },
         [](V& b, const EnyLayout& l) { wr16(b, l.chunkOffset("ATX0") + 8, 9); }, "~ATX0 records lies outside"},
        {"LIT0 short", [](EnyFile& f) { f.rawChunks.push_back({"LIT0", std::vector<u8>(32, 1)}); }, nullptr,
         "~LIT0 light block lies outside"},
        {"blend shape offset", [](EnyFile& f) { f.blendShapes.push_back(fixtures::EnyBlendShape{2, {3}, {}}); },
         [](V& b, const EnyLayout& l) { wr32(b, l.chunkOffset("BLS0") + 8 + 72, static_cast<u32>(b.size())); },
         "~blend-shape record lies outside"},
        {"blend shape strips", [](EnyFile& f) { f.blendShapes.push_back(fixtures::EnyBlendShape{2, {3}, {}}); },
         [](V& b, const EnyLayout& l) { wr16(b, rd32(b, l.chunkOffset("BLS0") + 8 + 72), 500); },
         "~blend-shape strip block lies outside"},
        {"MWT0 count", [](EnyFile& f) { f.writeMovingWater = true; f.movingWater.resize(1); },
         [](V& b, const EnyLayout& l) { wr16(b, l.chunkOffset("MWT0") + 8, 50); }, "~MWT0 records lies outside"},
        // The ruins' moving water running on over the padding and the next
        // chunk's id: the walk takes that chunk's size (below 65536) for an
        // id, zero bytes and all, and the word after it (0) for its size.
        {"MWT0 size onto zero id bytes", nullptr,
         [](V& b, const EnyLayout&) {
             const u32 water = chunkIn(b, "MWT0"), next = chunkIn(b, "BLS0");
             // The offsets come from a search in a real level, so they are checked first; a patch
             // at offset 0 would damage the file header and test something else.
             ASSERT_NE(water, 0u);
             ASSERT_GT(next, water);
             // The data starts at water + 8 and now ends 4 bytes into the next chunk, just after
             // its id. With the water at 1000 and the next chunk at 1100 the size becomes 96 and
             // the walk goes on at 1104.
             wr32(b, water + 4, next + 4 - (water + 8));
         },
         "~\\x00\\x00' in file levels/ruins/envview.env\n", ruinsWorld, "levels/ruins/envview.env", ruinsImages},
        {"TRX0 records", [](EnyFile& f) {
             // A callout of kind 3 asks for three transforms. Two records are needed for that, one
             // fewer than the transforms, and the file supplies one.
             EnyStrip s;
             s.flags = 0x02;
             s.kind = 3;
             f.polysets[1].strips.push_back(s);
             f.writeTransforms = true;
             f.transforms.resize(1);
         }, nullptr, "~TRX0 has 1 records, 3 transforms need 2"},
        {"moving strip rest positions", [](EnyFile& f) { f.polysets[1].strips[0].kind = 2; },
         [](V& b, const EnyLayout& l) {
             // Stretches the packet of strip 2 to nearly the end of the file, in quadwords of 16
             // bytes. The packet itself still fits, so its own check passes and the rest positions
             // behind it are what falls outside.
             wr16(b, l.stripPackets[2] + 2, static_cast<u16>((b.size() - l.stripPackets[2] - 8) / 16));
         },
         "~moving-strip rest positions lies outside"},
    };
    for (const BadCase& c : cases) {
        // A new level per case, so that no damage carries over into the next one.
        EnyFile f = standardFile();
        if (c.build) c.build(f);
        const EnyLayout l = writeEny(f);
        // The layout always describes the built level. A patch for a level file of its own must
        // find its offsets in the bytes, as the moving-water case does.
        std::vector<u8> bytes = c.levelFile ? c.levelFile() : l.bytes;
        if (c.patch) c.patch(bytes, l);
        const std::string text = fatal([&] {
            reset();
            // Runs before the parse, so that the images it registers are there when the loader
            // asks for them.
            if (c.setUp) c.setUp();
            parse(bytes, c.fileName);
        });
        // A leading '~' asks for a part of the message, for texts that go on with details; the
        // others are compared as a whole, line breaks included. The mark itself is skipped in the
        // search.
        if (c.message[0] == '~') {
            EXPECT_NE(text.find(c.message + 1), std::string::npos) << c.name << ": " << text;
        } else {
            EXPECT_EQ(text, c.message) << c.name;
        }
    }
}

TEST(EnvEny, LoadGeometryReadsTheFileThroughTheFileSystem) {
    const EnyLayout l = writeEny(standardFile());
    EXPECT_EQ(fatal([&] {
                  reset();
                  // The file is entered under its path in the test file system, so LoadGeometry
                  // takes the whole way: open, allocate, read and parse. The other tests hand
                  // their bytes straight to the parser.
                  files()["lvl/envview.env"] = l.bytes;
                  model()->LoadGeometry("lvl/envview.env");
                  EXPECT_EQ(model()->numPolysets, 2);
                  // The path is split on loading: the directory without its slash, the base name
                  // without its extension.
                  EXPECT_STREQ(model()->directory, "lvl");
                  EXPECT_STREQ(model()->baseName, "envview");
              }),
              "");
    EXPECT_EQ(fatal([&] {
                  reset();
                  // Nothing is registered under this name, so the open fails, and the message has
                  // to name the file.
                  model()->LoadGeometry("lvl/missing.env");
              }),
              "Error: envYModel::LoadGeometry - cannot open lvl/missing.env\n\n");
    EXPECT_EQ(fatal([&] {
                  reset();
                  // A null name is refused before it is used, with a message of its own.
                  model()->LoadGeometry(nullptr);
              }),
              "Error: envYModel::LoadGeometry-no filename\n");
    EXPECT_EQ(fatal([&] {
                  reset();
                  files()["lvl/envview.env"] = l.bytes;
                  alignas(16) static u8 small[256];
                  // The file exists and opens, but level memory is down to 256 bytes, too few for
                  // it. The buffer is static, so it outlives this block while the arena still
                  // points at it.
                  arena().Init(small, sizeof small);
                  model()->LoadGeometry("lvl/envview.env");
              }),
              "Error: envYModel::LoadGeometry-out of memory allocating space for file data (lvl/envview.env)\n\n");
}

}  // namespace VORUNDEL_TEST_FILE
