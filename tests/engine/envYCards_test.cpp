// Cards, the sorted transparent strips, reflections and the frame-buffer
// clear: what the drawer puts in the tag buffer and sends to the GS.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "env/envYDraw.h"
#include "env_fixture.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

using namespace envtest;
using fixtures::EnyFile;
using fixtures::EnyPolyset;
using fixtures::EnyStrip;
using fixtures::EnyVertex;

namespace {

// The camera is static because the render environment keeps its address after this function
// returns. Each call sets up that same object again, so the newest view replaces the one before.
// Position and target go in before Build, and the tRenderEnv is created only if none exists yet.
void lookFrom(const Point4d& eye, const Point4d& target) {
    static tCamera c;
    c.Init();
    c.position = eye;
    c.target = target;
    c.Build(0);
    if (!tRenderEnv::pTheRenderEnv) tRenderEnv::pTheRenderEnv = new tRenderEnv;
    tRenderEnv::pTheRenderEnv->camera = &c;
}

EnyVertex at(float x, float y, float z) {
    EnyVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// A square of side 2 at (x, y, z) facing the camera on -z.
EnyStrip square(u8 flags, float x, float y, float z) {
    EnyStrip s;
    s.flags = flags;
    s.vertices = {at(x - 1, y - 1, z), at(x + 1, y - 1, z), at(x - 1, y + 1, z), at(x + 1, y + 1, z)};
    return s;
}

// The square itself stays around the origin; the place of the card goes only into its card block.
// Cards at different places therefore have the same vertices.
EnyStrip card(float x, float y, float z) {
    EnyStrip s = square(fixtures::kEnyCard, 0, 0, 0);
    fixtures::enyAddCardBlock(s, x, y, z);
    return s;
}

// One material and one polyset hold the strips, so a strip's index in the argument is also its
// index for stripAt. The grid runs from -500 to 500 on each axis, which takes in the farthest
// strip used here, at z = 390.
EnyFile level(std::vector<EnyStrip> strips) {
    EnyFile f;
    fixtures::EnyMaterial m;
    m.registers = {{0x44, 0x42}};
    f.materials = {m};
    f.polysets = {EnyPolyset{std::move(strips)}};
    f.grid.origin[0] = f.grid.origin[1] = f.grid.origin[2] = -500;
    f.grid.size[0] = f.grid.size[1] = f.grid.size[2] = 1000;
    return f;
}

envYPolysetStrip* stripAt(envYModel* m, int i) { return m->GetStrip(m->GetFirstStrip(&m->polysets[0]) + i); }

// The byte count is set last before Draw, so the tags of this frame begin at startBytes and a test
// can choose how much of the buffer is left. The wait on DMA channel 1 comes before the caller
// looks at buffers and counters.
envYModel* draw(const EnyFile& f, s32 startBytes = 0) {
    reset();
    envYDrawPreInitialize();
    envYModel* m = parse(fixtures::writeEny(f).bytes);
    m->SetAlwaysVisible(true);
    lookFrom(Point4d(0, 0, -10, 1), Point4d(0, 0, 0, 1));
    numDmaTagBytes = startBytes;
    m->Draw(tRenderEnv::pTheRenderEnv);
    engWaitD1();
    return m;
}

// The strip packets CALLed from `from` on, in order.
std::vector<u32> calledPackets(const u128* from, s32 endBytes) {
    // A DMA tag has its ID in bits 28 to 30, where 5 is CALL, and its address in the upper 32 bits
    // of the low half. The scan tests each quadword, payload as well as tags, so a data word may
    // match by chance; callers should pick out the addresses they know.
    std::vector<u32> out;
    for (const u128* q = from; reinterpret_cast<const u8*>(q) < aDmaTagBytes + endBytes; q++)
        if (((q->lo >> 28) & 7) == 5) out.push_back(static_cast<u32>(q->lo >> 32));
    return out;
}

// The address a CALL tag is expected to carry for a strip: 8 bytes past the start of the strip,
// cut to 32 bits to compare with the tag's address field.
u32 packetOf(envYPolysetStrip* s) { return static_cast<u32>(reinterpret_cast<uintptr_t>(s)) + 8; }

// With x and y at 1 the first corner falls on the view axis, so its distance is simply z + 10. The
// expected buckets agree with steps of 16 units: 15.9 / 16 gives 0, 85 / 16 gives 5, and 400 / 16
// would give 25 but ends in bucket 19.
TEST(envYCards, TransparentBuckets) {
    // Strips whose first vertex lies 15.9, 400 and 85 units from the camera.
    const EnyFile f = level({square(fixtures::kEnyTransparent, 1, 1, 5.9f), square(fixtures::kEnyTransparent, 1, 1, 390),
                             square(fixtures::kEnyTransparent, 1, 1, 75)});
    ASSERT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(fixtures::writeEny(f).bytes);
                  lookFrom(Point4d(0, 0, -10, 1), Point4d(0, 0, 0, 1));
                  tRenderEnv* env = tRenderEnv::pTheRenderEnv;
                  m->AddTransparentStrip(stripAt(m, 0), 2, env);
                  m->AddTransparentStrip(stripAt(m, 1), 2, env);
                  EXPECT_EQ(m->transparentBuckets[0].count, 1);
                  EXPECT_EQ(m->transparentBuckets[19].count, 1);
                  // 72 entries fill bucket 5 exactly, and bucket 6 must still be empty. The 73rd
                  // strip of the same distance then has to spill into bucket 6 instead of being
                  // written past the end of bucket 5.
                  for (int i = 0; i < 72; i++) m->AddTransparentStrip(stripAt(m, 2), 1, env);
                  EXPECT_EQ(m->transparentBuckets[5].count, 72);
                  EXPECT_EQ(m->transparentBuckets[6].count, 0);
                  m->AddTransparentStrip(stripAt(m, 2), 1, env);
                  EXPECT_EQ(m->transparentBuckets[6].count, 1);
                  EXPECT_EQ(m->transparentBuckets[6].entries[0].strip, stripAt(m, 2));
                  // Buckets 19 full too: a strip of bucket 19 finds no room and is dropped.
                  m->transparentBuckets[19].count = 72;
                  // The count was forced to 72 rather than reached by adding strips. It must stay
                  // at 72, as 73 would mean an entry stored beyond the bucket.
                  m->AddTransparentStrip(stripAt(m, 1), 1, env);
                  EXPECT_EQ(m->transparentBuckets[19].count, 72);
              }),
              "");
}

// Here the fatal stop is the wanted result. Its text is searched for the message rather than
// compared whole, so other words around it do not matter.
TEST(envYCards, ATransparentStripOnTheSkyStopsTheGame) {
    const std::string text = fatal([] {
        reset();
        envYModel* m = parse(fixtures::writeEny(level({square(fixtures::kEnyTransparent, 0, 0, 5)})).bytes, "sky.env",
                             true);
        lookFrom(Point4d(0, 0, -10, 1), Point4d(0, 0, 0, 1));
        m->AddTransparentStrip(stripAt(m, 0), 1, tRenderEnv::pTheRenderEnv);
    });
    EXPECT_NE(text.find("envYModel::AddTransparentStrip cannot be called for a sky strip."), std::string::npos) << text;
}

// Strip 3 has its first corner at (-0.5, -1, 0), about 10.06 from the camera, and strip 1 about
// 10.10, yet strip 1 is expected first. The order is by distance bucket, not exact distance, and
// strips in one bucket keep their file order.
TEST(envYCards, TransparentStripsAreSentNearestFirst) {
    // In file order: 40, 10 and 25 units away, and a second strip at 10.
    const EnyFile f = level({square(fixtures::kEnyTransparent, 0, 0, 30), square(fixtures::kEnyTransparent, 0, 0, 0),
                             square(fixtures::kEnyTransparent, 0, 0, 15), square(fixtures::kEnyTransparent, 0.5f, 0, 0)});
    std::vector<u32> called, expected;
    ASSERT_EQ(fatal([&] {
                  envYModel* m = draw(f);
                  // Starting at the first transparent tag leaves out CALLs written earlier in the
                  // frame. The expected addresses can only be collected here, since the strips
                  // have no address until the model is parsed.
                  called = calledPackets(m->GetFirstTransparentTag(), numDmaTagBytes);
                  for (int i : {1, 3, 2, 0}) expected.push_back(packetOf(stripAt(m, i)));
              }),
              "");
    // The transparent chain: transform packet 0, the untextured packet and strip of each.
    std::vector<u32> strips;
    // Keeps the order and any repeats while removing the other packets, so a strip sent twice or
    // left out still makes the comparison fail.
    for (u32 a : called)
        if (std::find(expected.begin(), expected.end(), a) != expected.end()) strips.push_back(a);
    EXPECT_EQ(strips, expected);
}

// A card is compared only with the one before it. In the second case the third card is back at the
// origin, but the card at (0, 1, 0) came between, so it needs a packet of its own and the count is
// 3.
TEST(envYCards, CardsAtOnePlaceShareAPacket) {
    struct Case {
        std::vector<std::array<float, 3>> places;
        s32 packets;
    } cases[] = {
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 2},  // the first card gets one, also at the origin
        {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 3},
        {{{2, 0, 3}}, 1},
    };
    for (const Case& c : cases) {
        std::vector<EnyStrip> strips;
        for (const auto& p : c.places) strips.push_back(card(p[0], p[1], p[2]));
        s32 packets = -1;
        f32 position[4] = {};
        ASSERT_EQ(fatal([&] {
                      draw(level(strips));
                      packets = numCardDmaTags;
                      // The newest packet belongs to the last place in the list, and its position
                      // is read from element 2 as four floats. The bytes are copied out so that
                      // the checks can run after the guarded block.
                      std::memcpy(position, &aCardDmaTags[packets - 1][2], 16);
                  }),
                  "");
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(position[0], c.places.back()[0]);
        EXPECT_EQ(position[3], 1.0f);
    }
}

TEST(envYCards, TheCardMatrixFacesTheCamera) {
    ASSERT_EQ(fatal([&] {
                  envYModel* m = draw(level({card(0, 0, 0)}));
                  const Matrix& k = m->cardMatrices[1];
                  // Camera on -z looking along +z: the card's x runs across the view, y up,
                  // and the third row is (s, 0, 0, 0).
                  EXPECT_EQ(k.m[0][0], -1.0f);
                  // The sideways term comes out of float arithmetic and gets a small tolerance.
                  // The third row must repeat that very value, rounding included, which is why the
                  // check on m[2][0] below is exact.
                  EXPECT_NEAR(k.m[0][2], 0.0f, 1e-6f);
                  EXPECT_EQ(k.m[1][1], 1.0f);
                  EXPECT_EQ(k.m[2][0], k.m[0][2]);
                  EXPECT_EQ(k.m[2][2], 0.0f);
                  EXPECT_EQ(k.m[3][3], 1.0f);
              }),
              "");
}

// Three cards at three places want three packets, but starting from 127 leaves one slot, so the
// count stops at 128. Four transformed vertices are one card's square; the other two cards add
// none.
TEST(envYCards, FullCardAndTagBuffersTakeNoMore) {
    const EnyFile f = level({card(0, 0, 0), card(1, 0, 0), card(2, 0, 0)});
    s32 packets = -1;
    ASSERT_EQ(fatal([&] {
                  reset();
                  envYDrawPreInitialize();
                  // Set after envYDrawPreInitialize and before Draw, so that the nearly full state
                  // is what the drawer meets.
                  numCardDmaTags = 127;
                  envYModel* m = parse(fixtures::writeEny(f).bytes);
                  m->SetAlwaysVisible(true);
                  lookFrom(Point4d(0, 0, -10, 1), Point4d(0, 0, 0, 1));
                  m->Draw(tRenderEnv::pTheRenderEnv);
                  engWaitD1();
                  packets = numCardDmaTags;
                  // Only the card with a packet is sent.
                  EXPECT_EQ(m->GetDrawStatistics().transformedVertices, 4);
              }),
              "");
    EXPECT_EQ(packets, 128);
    // Many transparent strips and cards with the tag buffer nearly full.
    std::vector<EnyStrip> many;
    for (int i = 0; i < 40; i++) many.push_back(square(fixtures::kEnyTransparent, 0, 0, static_cast<float>(i)));
    for (int i = 0; i < 40; i++) many.push_back(card(static_cast<float>(i), 0, 0));
    s32 bytes = 0;
    ASSERT_EQ(fatal([&] {
                  // Room for the polyset's own test, not for everything its strips then ask for.
                  draw(level(many), (kEnvTagBufferLimit - 1900) & ~15);
                  bytes = numDmaTagBytes;
              }),
              "");
    EXPECT_LE(bytes, kEnvTagBufferLimit + 1);
}

// DrawReflectionStrip is called directly, not through Draw, so the growth of the tag buffer is the
// output of this one strip: 13 quadwords, or 208 bytes, when in view and nothing when outside it.
TEST(envYCards, AReflectionOffTheScreenDrawsNothing) {
    struct Case {
        const char* what;
        float x;
        bool drawn;
    } cases[] = {{"in view", 0, true}, {"past the left edge", -200, false}};
    for (const Case& c : cases) {
        EnyStrip puddle = square(0, c.x, -2, 10);
        puddle.kind = 6;
        s32 before = 0, after = 0;
        ASSERT_EQ(fatal([&] {
                      reset();
                      // The GS takes this offset in sixteenths of a pixel, so 2048 * 16 puts the
                      // origin at pixel 2048, the middle of its 4096-pixel drawing space.
                      sysDisplayEnv::pTheDisplayEnv->settings.offsetX = 2048 * 16;
                      sysDisplayEnv::pTheDisplayEnv->settings.offsetY = 2048 * 16;
                      envYDrawPreInitialize();
                      envYModel* m = parse(fixtures::writeEny(level({puddle})).bytes);
                      lookFrom(Point4d(0, 0, -10, 1), Point4d(0, 0, 0, 1));
                      before = numDmaTagBytes;
                      m->DrawReflectionStrip(stripAt(m, 0));
                      after = numDmaTagBytes;
                  }),
                  "");
        EXPECT_EQ(after - before, c.drawn ? 13 * 16 : 0) << c.what;
    }
}

// The reflection pass after the transparent strips: one END tag whose
// quadword count and DIRECT count cover the GIF tag, the five registers
// (TEX0 reading the frame being drawn), every strip and the closing tag; a
// pass that would not fit the tag buffer whole is left out.
TEST(envYCards, TheReflectionPassReadsTheFrameAndCountsItsQuadwords) {
    EnyStrip left = square(0, -2, -2, 10), right = square(0, 2, -2, 10);
    left.kind = right.kind = 6;
    const EnyFile f = level({left, right});
    struct Case {
        const char* what;
        s32 start;
        bool drawn;
    } cases[] = {{"room enough", 0, true},
                 {"little room", (kEnvTagBufferLimit - 1200) & ~15, false},
                 {"less room", (kEnvTagBufferLimit - 800) & ~15, false}};
    for (const Case& c : cases) {
        std::vector<u128> pass;
        u64 frameBase = 0;
        ASSERT_EQ(fatal([&] {
                      reset();
                      sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                      d->settings.offsetX = 2048 * 16;
                      d->settings.offsetY = 2048 * 16;
                      const PltGsDrawEnv& draw = (d->frame & 1) ? d->dbuff1.draw1 : d->dbuff1.draw0;
                      // FRAME gives its base in units of 2048 words and TEX0 in units of 64 words,
                      // hence the factor 32: a frame base of 70 is texture base 2240. The parity
                      // of the frame counter selects the draw environment whose buffer is
                      // compared.
                      frameBase = (draw.frame.data & 0x1FF) * 32;
                      envYDrawPreInitialize();
                      envYModel* m = parse(fixtures::writeEny(f).bytes);
                      m->SetAlwaysVisible(true);
                      lookFrom(Point4d(0, 0, -10, 1), Point4d(0, 0, 0, 1));
                      numDmaTagBytes = c.start;
                      m->Draw(tRenderEnv::pTheRenderEnv);
                      engWaitD1();
                      // The pass: an END tag with a DIRECT of as many quadwords.
                      for (s32 at = c.start; at + 16 <= numDmaTagBytes; at += 16) {
                          const u128* q = reinterpret_cast<const u128*>(aDmaTagBytes + at);
                          const u32 qwc = static_cast<u32>(q->lo & 0xFFFF);
                          // ID 7 is END. The top word of the same quadword must be the VIF code
                          // DIRECT, 0x50, with the same count; if the two differed, the DMA
                          // channel and the VIF would disagree about where the pass ends. An END
                          // tag with no data is passed over.
                          if (((q->lo >> 28) & 7) == 7 && qwc && (q->hi >> 32) == (0x50000000u | qwc)) {
                              pass.assign(q + 1, q + 1 + qwc);
                              // The data announced by the tag must lie within the bytes the drawer
                              // has claimed, or the transfer would run on into stale buffer
                              // contents.
                              EXPECT_LE(at + 16 + 16 * static_cast<s32>(qwc), numDmaTagBytes) << c.what;
                          }
                      }
                      EXPECT_LE(numDmaTagBytes, kEnvTagBufferLimit + 1) << c.what;
                  }),
                  "")
            << c.what;
        // Near the buffer's end the pass goes whole or not at all.
        if (!c.drawn && pass.empty()) continue;
        // 1 + 5 + 2 * 13 + 1 makes 33 quadwords, with 13 for each of the two puddles. A tight case
        // that does send a pass comes here too, so a shortened pass fails.
        ASSERT_EQ(pass.size(), 1u + 5 + 2 * 13 + 1) << c.what;
        // Quadword 0 is the GIF tag and 1 the first register, so 2 is the second register write.
        // Its high half holds the register address, 0x06 for TEX0, and the low 14 bits of its data
        // are the texture base.
        EXPECT_EQ(pass[2].hi, 0x06u) << "TEX0";
        EXPECT_EQ(pass[2].lo & 0x3FFF, frameBase) << "the frame being drawn as the texture";
        EXPECT_EQ(pass.back().hi, 0xFu);
    }
}

// Both frames at 32 bits take 64 x 64 x 8 = 32768 bytes. Destinations 32 blocks of 256 bytes apart
// are 8192 bytes apart, which gives four uploads; 16-bit formats need half the memory and so two.
// Format 3 is expected to upload nothing.
TEST(envYCards, TheClearCoversBothFrameBuffers) {
    struct Case {
        s16 format;
        int uploads;
    } cases[] = {{0, 4}, {1, 4}, {2, 2}, {10, 2}, {3, 0}};  // 64 x 64: 24-bit as 32, so 64 x 64 x 8 bytes
    for (const Case& c : cases) {
        std::vector<u32> blocks;
        ASSERT_EQ(fatal([&] {
                      engtest::GifLog log;
                      sysDisplayEnv* d = engtest::display([&](DisplayEnvInfo& i) {
                          i.width = 64;
                          i.height = 64;
                          i.pixelFormat = c.format;
                      });
                      engtest::fixtureDisplay() = sysDisplayEnv::pTheDisplayEnv = d;
                      // The log is already recording while the display is set up, so it is emptied
                      // here to leave only the packets of the clear.
                      log.packets.clear();
                      envYModel::ClearFrameBuffers();
                      // The first quadword of each packet is skipped. In the rest, register
                      // address 0x50 is BITBLTBUF, whose destination base is the 14-bit field
                      // starting at bit 32.
                      for (const engtest::GifPacket& p : log.packets)
                          for (size_t i = 1; i < p.data.size(); i++)
                              if ((p.data[i].hi & 0xFF) == 0x50) blocks.push_back(static_cast<u32>(p.data[i].lo >> 32) & 0x3FFF);
                  }),
                  "");
        std::vector<u32> expected;
        // Four uploads must go to blocks 0, 32, 64 and 96 in that order, so a gap, an overlap or a
        // repeat shows up.
        for (int i = 0; i < c.uploads; i++) expected.push_back(static_cast<u32>(32 * i));
        EXPECT_EQ(blocks, expected) << "format " << c.format;
    }
}

}  // namespace

namespace {

// The debug views draw the listed strips on the GIF channel: nothing while
// their switches are off.
TEST(envYCards, DebugViewsDrawOnlyWhenSwitchedOn) {
    EnyStrip tagged = square(fixtures::kEnyCollision, 0, 0, 5);
    tagged.collisionTag = 3;
    EnyStrip loose = square(0, 3, 0, 5);  // no collision
    struct Case {
        bool collide, normals;
        bool drawn;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const Case& c : cases) {
        size_t packets = 0;
        s32 listed = 0;
        ASSERT_EQ(fatal([&] {
                      reset();
                      envYDrawPreInitialize();
                      envYModel* m = parse(fixtures::writeEny(level({tagged, loose})).bytes);
                      m->SetAlwaysVisible(true);
                      // The switches have to be set before Draw, because Draw fills the strip
                      // lists that the two debug views go through afterwards.
                      m->SetDrawCollideInfo(c.collide);
                      m->SetDrawNormalInfo(c.normals);
                      lookFrom(Point4d(0, 0, -10, 1), Point4d(0, 0, 0, 1));
                      m->Draw(tRenderEnv::pTheRenderEnv);
                      engWaitD1();
                      listed = numCollideTagStrips + numNonCollideStrips + numNormalStrips;
                      // Created only after Draw has finished, so the packets counted are those of
                      // the debug views.
                      engtest::GifLog log;
                      m->DrawCollideInfo();
                      m->DrawNormalInfo();
                      for (const engtest::GifPacket& p : log.packets)
                          if (p.path == host::kGifPath3) packets++;
                  }),
                  "");
        // With the collision view on, the tagged strip and the loose one are both listed, in
        // separate lists, which gives 2. The normal view lists just one of the two strips.
        EXPECT_EQ(listed, c.collide ? 2 : (c.normals ? 1 : 0)) << c.collide << c.normals;
        // A single path 3 packet still counts as nothing drawn; only a second one shows that a
        // view has sent strips.
        EXPECT_EQ(packets > 1, c.drawn) << c.collide << c.normals;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
