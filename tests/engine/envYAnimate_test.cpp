// The environment's per-frame animation: moving water, blend shapes, moving
// objects, transforms, and the wind and foliage springs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "eng/qmMath.h"
#include "env/envMotion.h"
#include "env/envYDraw.h"
#include "env_fixture.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

using namespace envtest;
using fixtures::EnyFile;
using fixtures::EnyPolyset;
using fixtures::EnyStrip;
using fixtures::EnyVertex;

namespace {

// The engine's start-up fills the cosine table the ripples and sways read.
void start() {
    reset();
    InitCosTable();
}

// The camera is static because the render environment keeps a pointer to it after the return.
// There is one for all callers, so a second call moves the first one's view.
tCamera* lookFrom(const Point4d& eye, const Point4d& target) {
    static tCamera c;
    c.Init();
    c.position = eye;
    c.target = target;
    // Build works from the eye and the target, so both are set first.
    c.Build(0);
    if (!tRenderEnv::pTheRenderEnv) tRenderEnv::pTheRenderEnv = new tRenderEnv;
    tRenderEnv::pTheRenderEnv->camera = &c;
    return &c;
}

// A strip break is kept in the lowest bit of the stored x, which is why later tests look at the
// bits of x and not just at its value.
EnyVertex at(float x, float y, float z, bool stripBreak = false) {
    EnyVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.stripBreak = stripBreak;
    return v;
}

// The kind chooses the animation: these tests use 0 for a still strip, 2 for foliage and 7 for
// moving water.
EnyStrip plain(std::vector<EnyVertex> vs, u8 kind = 0) {
    EnyStrip s;
    s.flags = fixtures::kEnyCollision;
    s.kind = kind;
    s.vertices = std::move(vs);
    return s;
}

// One cell of 200 round the origin holding `strips`.
EnyFile level(std::vector<EnyStrip> strips) {
    EnyFile f;
    fixtures::EnyMaterial m;
    m.registers = {{0x44, 0x42}};
    f.materials = {m};
    f.polysets = {EnyPolyset{std::move(strips)}};
    f.grid.origin[0] = f.grid.origin[1] = f.grid.origin[2] = -100;
    f.grid.size[0] = f.grid.size[1] = f.grid.size[2] = 200;
    return f;
}

// Records are counted within the first polyset in the order given to level(), with callouts
// counted like strips.
envYPolysetStripInfo1* record(envYModel* m, int i) { return m->GetFirstStrip(&m->polysets[0]) + i; }
// Three floats for each vertex, so vertex j has its x at 3 j.
f32* vertices(envYModel* m, int i) { return envYModel::GetVertices(m->GetStrip(record(m, i))); }
// The same data as raw bytes. For a callout these hold the state of the instance, which the tests
// read and change by byte offset.
u8* packet(envYModel* m, int i) { return reinterpret_cast<u8*>(m->GetStrip(record(m, i))); }

envYModel* drawn(const EnyFile& f, const Point4d& eye, const Point4d& target) {
    start();
    envYDrawPreInitialize();
    envYModel* m = parse(fixtures::writeEny(f).bytes);
    // Keeps the model drawn wherever the camera looks, because water has to be drawn before Update
    // will move it.
    m->SetAlwaysVisible(true);
    // The camera has to be in the environment before Draw is handed that environment.
    lookFrom(eye, target);
    m->Draw(tRenderEnv::pTheRenderEnv);
    engWaitD1();
    return m;
}

u32 xBits(const f32* v) {
    u32 b;
    std::memcpy(&b, v, 4);
    return b;
}

// ---- moving water ---------------------------------------------------------------------------

TEST(envYAnimate, WaterRestsFromTheFirstStripAndLiesFlatAt80Units) {
    // Kind 7 strip: the camera stands above x = 0; one vertex 80 units away.
    const EnyFile f = level({plain({at(0, 2, 0), at(40, 2, 0), at(80, 2, 0)}, 7)});
    f32 y[3] = {};
    f32 rest = 0;
    int before = -1, after = -1;
    Point4d point(0, 0, 0, 1);
    ASSERT_EQ(fatal([&] {
                  envYModel* m = drawn(f, Point4d(0, 10, 0, 1), Point4d(40, 2, 0, 1));
                  // Asked before the first Update, when the water has no rest height, so the
                  // answer must be 0.
                  before = m->GetMovingWaterHeight(0, &point);
                  // Drawing put the strip on the list of water to move. Without an entry here the
                  // Update below would have nothing to do.
                  ASSERT_EQ(m->drawState.water[0].count, 1);
                  m->Update();
                  rest = m->movingWater[0].restHeight;
                  for (int i = 0; i < 3; i++) y[i] = vertices(m, 0)[3 * i + 1];
                  after = m->GetMovingWaterHeight(0, &point);
              }),
              "");
    EXPECT_EQ(before, 0);  // no frame had drawn water yet: the rest height is unknown
    // The strip lies at 2 and the waves are 0.75 high. The rest height is half a wave above the
    // strip, 2.375, and the crest at the camera then reaches 3.125.
    EXPECT_EQ(rest, 2.0f + 0.75f * 0.5f);
    EXPECT_EQ(y[0], rest + 0.75f);  // at the camera, model time 0 and x 0: the crest
    // At 40 units the waves are weaker but have not died out; they do so at 80.
    EXPECT_NE(y[1], rest);
    EXPECT_EQ(y[2], rest);          // d^2 = 6400
    EXPECT_EQ(after, 1);
    EXPECT_NEAR(point.y, rest + 0.75f, 0.01f);  // a frame later, near the crest
}

TEST(envYAnimate, WaterOfAZeroPeriodOrWavelengthStillHasAHeight) {
    EnyFile f = level({plain({at(0, 2, 0), at(10, 2, 0), at(20, 2, 0)}, 7)});
    f.writeMovingWater = true;
    fixtures::EnyMovingWater w;
    w.restHeight = 1.0f;
    // Dividing by either of these zeros would give infinity or NaN, and the height handed back
    // would carry it on.
    w.period = 0.0f;
    w.wavelength = 0.0f;
    f.movingWater = {w};
    Point4d p(5, 0, 3, 1);
    int got = -1;
    ASSERT_EQ(fatal([&] {
                  envYModel* m = drawn(f, Point4d(0, 10, 0, 1), Point4d(20, 2, 0, 1));
                  m->Update();
                  got = m->GetMovingWaterHeight(0, &p);
              }),
              "");
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(std::isfinite(p.y));
}

// ---- blend shapes ------------------------------------------------------------------------------

// A blend-shape instance over one strip of 3 vertices (the second a strip
// break) and `shapes` shapes: shape s puts vertex j at (10 s + j + 1, s, j).
EnyFile blendLevel(u8 mode, u16 shapes, fixtures::EnyBlendInstance in = {}) {
    fixtures::EnyBlendShape b;
    // Indexed by shape first and then by vertex. Shape 1 puts vertex 2 at (13, 1, 2), so a
    // position tells which shape it came from.
    std::vector<std::vector<fixtures::EnyShapeVertex>> strip(shapes);
    for (int s = 0; s < shapes; s++)
        for (int j = 0; j < 3; j++) {
            fixtures::EnyShapeVertex v;
            v.x = static_cast<float>(10 * s + j + 1);
            v.y = static_cast<float>(s);
            v.z = static_cast<float>(j);
            strip[static_cast<size_t>(s)].push_back(v);
        }
    b.strips = {strip};
    in.mode = mode;
    // Record 0 is the instance and record 1 the strip it changes. The instance works on the strips
    // that come after it, so this order matters.
    EnyFile f = level({fixtures::enyCallout('B', fixtures::enyBlendInstance(in)),
                       plain({at(0, 0, 0), at(1, 0, 0, true), at(2, 0, 0)}), fixtures::enyCallout(1)});
    f.blendShapes = {b};
    return f;
}

// Returns the current shape before the first update and after each one, so the list has steps + 1
// entries. nexts, when given, receives the shape that comes after each of them.
std::vector<int> shapeSequence(const EnyFile& f, int steps, std::vector<int>* nexts = nullptr) {
    std::vector<int> seen;
    EXPECT_EQ(fatal([&] {
                  start();
                  // A fixed seed makes the random play mode take the same course in each run.
                  pltSrand(7);
                  envYModel* m = parse(fixtures::writeEny(f).bytes);
                  // With a frame of one second and the fixture's default speed, each update moves
                  // on by exactly one shape.
                  frameTime() = 1.0f;
                  u8* p = packet(m, 0);
                  // Byte 12 of the instance is the current shape and byte 13 the next one.
                  seen.push_back(p[12]);
                  if (nexts) nexts->push_back(p[13]);
                  for (int i = 0; i < steps; i++) {
                      m->UpdateBlendShape(record(m, 0));
                      seen.push_back(p[12]);
                      if (nexts) nexts->push_back(p[13]);
                  }
              }),
              "");
    return seen;
}

TEST(envYAnimate, BlendShapePlayModes) {
    EXPECT_EQ(shapeSequence(blendLevel(1, 3), 5), (std::vector<int>{0, 1, 2, 1, 0, 1}));  // back and forth
    EXPECT_EQ(shapeSequence(blendLevel(0, 3), 5), (std::vector<int>{0, 1, 2, 0, 1, 2}));  // loop
    fixtures::EnyBlendInstance backwards;
    // Playing backwards, the instance starts at 1 on its way to 0. The step after 0 must wrap to
    // the last shape, 2, and not go negative.
    backwards.current = 1;
    backwards.next = 0;
    backwards.flags = 2;
    EXPECT_EQ(shapeSequence(blendLevel(0, 3, backwards), 3), (std::vector<int>{1, 0, 2, 1}));  // loop wraps below 0
    std::vector<int> nexts;
    const std::vector<int> current = shapeSequence(blendLevel(2, 4), 60, &nexts);
    for (size_t i = 1; i < nexts.size(); i++) {
        EXPECT_NE(nexts[i], nexts[i - 1]) << "step " << i;   // random never repeats its next shape
        EXPECT_EQ(current[i], nexts[i - 1]) << "step " << i; // and moves on to the old next shape
    }
}

// A speed far out steps in constant time (taking 1 from 1e30 left it as
// it was); one that is not finite stands still.
TEST(envYAnimate, AnyBlendShapeSpeedStepsInConstantTime) {
    // After two updates the current shape is still 0 for these speeds. What counts as much is that
    // the test ends, since a loop that takes off one step at a time never would.
    for (float speed : {1e30f, 3.4e38f, INFINITY, -1e30f}) {
        fixtures::EnyBlendInstance in;
        in.speed = speed;
        EXPECT_EQ(shapeSequence(blendLevel(1, 3, in), 2), (std::vector<int>{0, 0, 0})) << speed;
    }
    fixtures::EnyBlendInstance fast;
    // Back and forth over 3 shapes repeats after 4 steps (0, 1, 2, 1). 255 steps are 63 rounds and
    // 3 more, which pass through 1 and 2 and end on 1.
    fast.speed = 255.0f;  // a whole frame's steps still taken: back and forth over 3 shapes
    EXPECT_EQ(shapeSequence(blendLevel(1, 3, fast), 1), (std::vector<int>{0, 1}));
}

TEST(envYAnimate, BlendShapePositionsKeepTheStripBreakBit) {
    const EnyFile f = blendLevel(0, 3);
    f32 v[9] = {};
    u32 bits[3] = {};
    ASSERT_EQ(fatal([&] {
                  start();
                  envYModel* m = parse(fixtures::writeEny(f).bytes);
                  frameTime() = 0.25f;
                  u8* p = packet(m, 0);
                  const f32 speed = 2.0f;  // half way from shape 0 to shape 1
                  // Byte 28 of the instance holds the speed. A speed of 2 over a frame of 0.25
                  // gives a blend of 0.5.
                  std::memcpy(p + 28, &speed, 4);
                  m->UpdateBlendShape(record(m, 0));
                  std::memcpy(v, vertices(m, 1), sizeof v);
                  // Taken from the bits and not the value, as the mark changes x by no more than
                  // its last binary place.
                  for (int j = 0; j < 3; j++) bits[j] = xBits(&vertices(m, 1)[3 * j]) & 1;
              }),
              "");
    for (int j = 0; j < 3; j++) {
        // x = j + 1 + 5 with bit 0 of the stored value kept
        EXPECT_NEAR(v[3 * j], static_cast<float>(j + 6), 1e-5f) << j;
        // Halfway between 0 in shape 0 and 1 in shape 1. This one is compared exactly, while x
        // needs a tolerance because of the bit it carries.
        EXPECT_EQ(v[3 * j + 1], 0.5f) << j;
        EXPECT_EQ(v[3 * j + 2], static_cast<float>(j)) << j;
        // The second vertex alone was written with a strip break. Blending writes new x values, so
        // the bit has to be put back each time or the strip would be drawn joined up.
        EXPECT_EQ(bits[j], j == 1 ? 1u : 0u) << j;
    }
}

TEST(envYAnimate, BadBlendShapesStopTheLoad) {
    struct Case {
        const char* what;
        std::function<void(EnyFile&)> change;
        const char* message;
    } cases[] = {
        {"blend-shape number",
         [](EnyFile& f) {
             fixtures::EnyBlendInstance in;
             // The file has one blend shape, number 0, so 1 is the first number out of range.
             in.number = 1;
             f.polysets[0].strips[0] = fixtures::enyCallout('B', fixtures::enyBlendInstance(in));
         },
         "InitializeBlendShapes-blend shape 1 of 1"},
        {"strips after the instance",
         [](EnyFile& f) {
             // The shape now describes two strips while the instance is followed by one.
             f.blendShapes[0].strips.push_back(f.blendShapes[0].strips[0]);
         },
         "InitializeBlendShapes-1 strips follow the instance, it needs 2"},
        {"block's vertex count",
         [](EnyFile& f) { f.polysets[0].strips[1].vertices.pop_back(); },
         "InitializeBlendShapes-block of 3 vertices for a strip of 2"},
        {"not a NEXT tag",
         [](EnyFile& f) {
             fixtures::EnyBlendInstance in;
             // The other tests load with tag id 2, which is NEXT; 3 is a different tag and must be
             // refused.
             in.tagId = 3;
             f.polysets[0].strips[0] = fixtures::enyCallout('B', fixtures::enyBlendInstance(in));
         },
         "ERROR in envYModel::InitializeBlendShapes-expected kdscNext"},
    };
    for (const Case& c : cases) {
        EnyFile f = blendLevel(0, 3);
        c.change(f);
        // The strips-after case needs the kind 1 callout gone so that only one strip follows.
        if (std::string(c.what) == "strips after the instance") f.polysets[0].strips.pop_back();
        // fatal returns the text of the stop, or an empty string when the code ran to its end.
        const std::string text = fatal([&] {
            start();
            parse(fixtures::writeEny(f).bytes);
        });
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
}

// ---- moving objects ---------------------------------------------------------------------------

// A moving object of `type` whose hit record (a square round (0, 1, 5)) follows it.
EnyFile objectLevel(u8 type, u32 tagId = 2) {
    fixtures::EnyMovingObject o;
    o.type = type;
    o.pivot[0] = 1;
    o.pivot[1] = 2;
    o.pivot[2] = 3;
    o.tagId = tagId;
    // Record 0 is the object and record 1 the square that takes the hits. Its corners run from -1
    // to 1 in x and 0 to 2 in y at z = 5, which puts the centre at (0, 1, 5).
    return level({fixtures::enyCallout('C', fixtures::enyMovingObject(o)),
                  plain({at(-1, 0, 5), at(1, 0, 5), at(-1, 2, 5), at(1, 2, 5)}), fixtures::enyCallout(1)});
}

// Copies the bytes, since a float at an arbitrary offset of a packet cannot be read through a cast
// pointer without breaking the aliasing rules.
f32 rdf(const u8* p) {
    f32 v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(envYAnimate, HitStrengthFollowsTheDistance) {
    // The first random byte after seeding sets the amplitude.
    u32 r1 = 0;
    struct Case {
        f32 distance;
        f32 strength;
    } cases[] = {{4.5f, 1.0f}, {0.0f, 3.75f}, {10.0f, 1.0f}};
    for (const Case& c : cases) {
        f32 amplitude = 0;
        u32 flags = 0;
        ASSERT_EQ(fatal([&] {
                      start();
                      envYModel* m = parse(fixtures::writeEny(objectLevel(5)).bytes);
                      const f32* centre = record(m, 1)->centre;
                      // The hit lies the wanted distance from the strip's centre along x, and
                      // names the strip's record and not the object's.
                      envYTriggerMOMessageData d{centre[0] + c.distance, centre[1], centre[2], 0, record(m, 1)};
                      // Seeded twice with the same number: first to learn the byte that the
                      // trigger will draw, then to let it draw that same byte.
                      pltSrand(99);
                      r1 = static_cast<u32>(pltRand()) & 255;
                      pltSrand(99);
                      m->TriggerMovingObject(&d);
                      amplitude = rdf(packet(m, 0) + 108);
                      std::memcpy(&flags, packet(m, 0) + 104, 4);
                  }),
                  "");
        // The random part adds between 0 and 1 to 4.5. A byte of 0 with a hit at the centre gives
        // 4.5 x 3.75 = 16.875, and the same byte at 4.5 or 10 units gives 4.5.
        EXPECT_FLOAT_EQ(amplitude, (static_cast<f32>(r1) / 255.0f + 2.0f + 2.5f) * c.strength) << c.distance;
        EXPECT_EQ(flags & 1, 1u);
    }
}

TEST(envYAnimate, ASecondHitWithinAThirdOfASecondIsIgnored) {
    f32 amplitudes[3] = {};
    ASSERT_EQ(fatal([&] {
                  start();
                  envYModel* m = parse(fixtures::writeEny(objectLevel(4)).bytes);
                  // A hit right on the centre, where the strength is 3.75.
                  envYTriggerMOMessageData d{0, 1, 5, 0, record(m, 1)};
                  u8* p = packet(m, 0);
                  pltSrand(1);
                  m->TriggerMovingObject(&d);
                  frameTime() = 0.2f;
                  m->UpdateMovingObject(record(m, 0));
                  amplitudes[0] = rdf(p + 108);
                  m->TriggerMovingObject(&d);  // at 0.2 s: nothing changes
                  amplitudes[1] = rdf(p + 108);
                  // The ignored hit must not restart the clock either: this second update brings
                  // the time since the first hit to 0.4 s, past the third of a second.
                  m->UpdateMovingObject(record(m, 0));
                  m->TriggerMovingObject(&d);  // at 0.4 s: a new sway
                  amplitudes[2] = rdf(p + 108);
              }),
              "");
    EXPECT_EQ(amplitudes[1], amplitudes[0]);
    EXPECT_GT(amplitudes[2], 2.0f * 3.75f);  // a fresh amplitude, not the decayed one
}

TEST(envYAnimate, AHitRecordWithNoneBeforeItDoesNothing) {
    ASSERT_EQ(fatal([&] {
                  start();
                  envYModel* m = parse(fixtures::writeEny(objectLevel(4)).bytes);
                  // The object is looked for in the record before the one hit. Record 0 has none,
                  // and reading one anyway would go outside the polyset.
                  envYTriggerMOMessageData d{0, 1, 5, 0, record(m, 0)};
                  m->TriggerMovingObject(&d);
                  u32 flags;
                  std::memcpy(&flags, packet(m, 0) + 104, 4);
                  EXPECT_EQ(flags, 0u);
              }),
              "");
}

TEST(envYAnimate, SwayDecaysToRestAndKeepsThePivot) {
    ASSERT_EQ(fatal([&] {
                  start();
                  envYModel* m = parse(fixtures::writeEny(objectLevel(6)).bytes);
                  u8* p = packet(m, 0);
                  const u32 swaying = 1;
                  // Chosen to be just above the limit for a single update: 0.0305 x 0.97 =
                  // 0.029585, which is below 0.03 and ends the sway.
                  const f32 amplitude = 0.0305f, frequency = 3.0f, time = 1.0f;
                  std::memcpy(p + 104, &swaying, 4);
                  std::memcpy(p + 108, &amplitude, 4);
                  std::memcpy(p + 112, &frequency, 4);
                  std::memcpy(p + 36, &time, 4);
                  m->UpdateMovingObject(record(m, 0));
                  u32 flags;
                  std::memcpy(&flags, p + 104, 4);
                  EXPECT_EQ(flags & 1, 0u);  // 0.0305 x 0.97 is below 0.03
                  Matrix current;
                  std::memcpy(&current, p + 136, 64);
                  // The term that holds the sine of the turn. It must be exactly 0, or the object
                  // would come to rest slightly tilted.
                  EXPECT_EQ(current.m[0][1], 0.0f);  // angle 0 on the last step
                  // A continuous sway turns about the pivot, which stays put.
                  p[8] = 2;
                  for (int i = 0; i < 20; i++) m->UpdateMovingObject(record(m, 0));
                  std::memcpy(&current, p + 136, 64);
                  EXPECT_NE(current.m[0][1], 0.0f);
                  // Points are row vectors multiplied from the left. The pivot must land on itself
                  // whatever the angle, which holds only if the matrix moves it to the origin,
                  // turns, and moves it back.
                  const Point4d pivot = Point4d(1, 2, 3, 1) * current;
                  EXPECT_NEAR(pivot.x, 1.0f, 1e-5f);
                  EXPECT_NEAR(pivot.y, 2.0f, 1e-5f);
                  EXPECT_NEAR(pivot.z, 3.0f, 1e-5f);
              }),
              "");
}

TEST(envYAnimate, MovingObjectTagsMustBeNext) {
    EXPECT_NE(fatal([&] {
                  start();
                  parse(fixtures::writeEny(objectLevel(1, 3)).bytes);
              }).find("ERROR in envYModel::InitializeMovingObjects-expected kdscNext"),
              std::string::npos);
    const std::string text = fatal([&] {
        start();
        envYModel* m = parse(fixtures::writeEny(objectLevel(1)).bytes);
        u8* p = packet(m, 0);
        // The tag id sits in bits 4 to 6 of this byte, so 0x8F clears those and keeps the rest.
        // The load was given a good tag, and it is the update's own check that must find the
        // change.
        p[123] = static_cast<u8>((p[123] & 0x8F) | 0x30);  // REF
        m->UpdateMovingObject(record(m, 0));
    });
    EXPECT_NE(text.find("envYModel::UpdateMovingObject-expected kdscNext"), std::string::npos) << text;
}

TEST(envYAnimate, InstanceTagsLeadToTheSharedMatrixPacket) {
    ASSERT_EQ(fatal([&] {
                  start();
                  envYModel* m = parse(fixtures::writeEny(objectLevel(1)).bytes);
                  const u8* p = packet(m, 0);
                  u32 address, unpack;
                  std::memcpy(&address, p + 124, 4);
                  std::memcpy(&unpack, p + 132, 4);
                  // The tag has room for 32 bits of address, so the pointer is cut down the same
                  // way before the comparison.
                  EXPECT_EQ(address, static_cast<u32>(reinterpret_cast<uintptr_t>(m->drawState.sharedMatrixPacket)));
                  EXPECT_EQ(unpack, 0x6C040004u);
              }),
              "");
}

// ---- transforms ------------------------------------------------------------------------------

TEST(envYAnimate, TransformsTurnByRateTimesSixtyTimesTheFrameTime) {
    EnyFile f = level({fixtures::enyCallout(2), plain({at(0, 0, 0), at(1, 0, 0), at(0, 1, 0)}), fixtures::enyCallout(1)});
    f.writeTransforms = true;
    fixtures::EnyTransform t;
    t.pivot[0] = 5;
    t.pivot[1] = 0;
    t.pivot[2] = 2;
    // A turn about the y axis alone, so the matrix terms checked below are a plain cosine and
    // sine.
    t.rates[1] = 0.01f;
    f.transforms = {t};
    struct Case {
        // Bit 0 of the flags asks for a turn about the pivot; without it the turn is about the
        // origin. base says whether the model itself is moved 100 along x.
        u32 flags;
        bool base;
    } cases[] = {{0, false}, {1, false}, {1, true}};
    for (const Case& c : cases) {
        Matrix slot0, slot1;
        f32 angle = 0;
        f.transforms[0].flags = c.flags;
        ASSERT_EQ(fatal([&] {
                      start();
                      envYModel* m = parse(fixtures::writeEny(f).bytes);
                      Matrix move = Matrix::Identity();
                      move.m[3][0] = 100;
                      if (c.base) m->SetObjectToWorldMatrix(&move);
                      frameTime() = 0.5f;
                      m->UpdateTransforms();
                      // Slot 0 is the model's own matrix and slot 1 the first transform of the
                      // file, so transform i of the file is found at i + 1.
                      slot0 = m->drawState.transforms[0].objectToWorld;
                      slot1 = m->drawState.transforms[1].objectToWorld;
                      angle = m->drawState.transforms[1].extra[1];
                  }),
                  "");
        EXPECT_FLOAT_EQ(angle, 0.3f);  // 0.01 x 60 x 0.5
        EXPECT_EQ(slot0.m[3][0], c.base ? 100.0f : 0.0f);
        EXPECT_FLOAT_EQ(slot1.m[0][0], std::cos(0.3f));
        EXPECT_FLOAT_EQ(slot1.m[2][0], std::sin(0.3f));
        const Point4d pivot = Point4d(5, 0, 2, 1) * slot1;
        if (c.flags & 1) {
            // Turned about the pivot, which stays; with a base matrix the base moves it first.
            EXPECT_NEAR(pivot.x, c.base ? 100.0f * std::cos(0.3f) + 5.0f : 5.0f, 1e-3f);
            // The base takes the pivot's x from 5 to 105, which is 100 away from the point it
            // turns about. A turn of 0.3 then leaves it at about x = 95.53 + 5 = 100.53 and z = 2
            // - 29.55 = -27.55.
            EXPECT_NEAR(pivot.z, c.base ? 2.0f - 100.0f * std::sin(0.3f) : 2.0f, 1e-3f);
        } else {
            // About the origin, x becomes 5 cos 0.3 + 2 sin 0.3, about 5.37, so the pivot moves by
            // more than the 0.1 asked for.
            EXPECT_GT(std::fabs(pivot.x - 5.0f), 0.1f);
        }
    }
}

// ---- wind and springs ------------------------------------------------------------------------

TEST(envYMotion, AGustOf120FramesPeaksFromFrame40To80) {
    envWindManager& w = windManager;
    w.state = envWindManager::kGust;
    w.gustLength = 120;
    // One more than the gust's length, so that the 120 updates of the loop leave 1 and the gust
    // ends on the next update and not inside the loop.
    w.framesLeft = 121;
    w.angle = 0.5f;
    for (int n = 0; n < 120; n++) {
        w.Update();
        // The middle third blows at full strength. The thirds before and after it rise and fall,
        // so they stay below 3.
        if (n >= 40 && n <= 80) {
            EXPECT_EQ(w.strength, 3.0f) << n;
        } else {
            EXPECT_LT(w.strength, 3.0f) << n;
        }
        if (n > 0 && n < 40) {
            EXPECT_GT(w.strength, 0.0f) << n;
        }
        // The wind is the strength spread over x and z by the angle, so its length equals the
        // strength and y stays 0.
        EXPECT_NEAR(w.wind[0] * w.wind[0] + w.wind[2] * w.wind[2], w.strength * w.strength, 1e-3f);
        EXPECT_EQ(w.wind[1], 0.0f);
    }
    EXPECT_EQ(w.framesLeft, 1);
    pltSrand(3);
    w.Update();  // the gust ends: a calm spell of 100 to 355 frames
    EXPECT_EQ(w.state, envWindManager::kCalm);
    EXPECT_GE(w.framesLeft, 100);
    EXPECT_LE(w.framesLeft, 355);
    // Runs the calm spell out. No wind may be left over from the gust, and the loop ends when the
    // manager starts the next one.
    while (w.state == envWindManager::kCalm) {
        EXPECT_EQ(w.strength, 0.0f);
        EXPECT_EQ(w.wind[0], 0.0f);
        EXPECT_EQ(w.wind[2], 0.0f);
        w.Update();
    }
    EXPECT_GE(w.gustLength, 120);
    EXPECT_LE(w.gustLength, 135);
}

// The wind's angle wraps in constant time whatever it holds.
TEST(envYMotion, AnyWindAngleWraps) {
    envWindManager& w = windManager;
    for (float angle : {1e30f, -1e30f, INFINITY, -INFINITY}) {
        w.state = envWindManager::kGust;
        w.gustLength = 120;
        // Halfway through the gust, in its stretch of full strength, so the limit of 3 below is
        // the real maximum.
        w.framesLeft = 60;
        w.angle = angle;
        w.Update();
        EXPECT_TRUE(std::isfinite(w.wind[0]) && std::isfinite(w.wind[2])) << angle;
        EXPECT_LE(std::fabs(w.wind[0]), 3.0f) << angle;
    }
    // The wind manager is global, so it is put back to a calm state without wind for the tests
    // that follow.
    w.state = envWindManager::kCalm;
    w.framesLeft = w.gustLength = 0;
    w.wind[0] = w.wind[1] = w.wind[2] = 0.0f;
    w.angle = w.strength = 0.0f;
}

// A foliage strip of kind 2 with its rest block, in a level.
EnyFile foliageLevel() {
    // The second vertex is a strip break, which lets the test below check that swaying leaves the
    // mark alone.
    EnyStrip s = plain({at(0, 0, 0), at(1, 0, 0, true), at(0, 2, 0)}, 2);
    fixtures::enyAddRestBlock(s);
    return level({s});
}

TEST(envYMotion, AgitationZeroStandsStill) {
    ASSERT_EQ(fatal([&] {
                  start();
                  envYModel* m = parse(fixtures::writeEny(foliageLevel()).bytes);
                  windManager.state = envWindManager::kGust;
                  windManager.gustLength = windManager.framesLeft = 120;
                  m->GetMotionManager()->SetLeafAgitation(0.0f);
                  std::vector<f32> before(vertices(m, 0), vertices(m, 0) + 9);
                  for (int i = 0; i < 60; i++) {
                      // The wind is moved on before the model, so each frame's springs feel that
                      // frame's wind.
                      windManager.Update();
                      m->Update();
                  }
                  // Compared exactly: with no agitation even a tiny drift would show here after 60
                  // frames of gust.
                  EXPECT_EQ(std::vector<f32>(vertices(m, 0), vertices(m, 0) + 9), before);
                  // Agitation 1 in the same wind moves x and z, never y, and keeps the break bit.
                  m->GetMotionManager()->SetLeafAgitation(1.0f);
                  for (int i = 0; i < 30; i++) {
                      windManager.Update();
                      m->Update();
                  }
                  const f32* v = vertices(m, 0);
                  EXPECT_NE(v[0], before[0]);
                  EXPECT_EQ(v[1], before[1]);
                  EXPECT_EQ(xBits(&v[3]) & 1, 1u);
                  EXPECT_EQ(xBits(&v[0]) & 1, 0u);
              }),
              "");
}

TEST(envYMotion, AgitationFourIsUndamped) {
    struct Case {
        f32 agitation;
        f32 factor;
    } cases[] = {{4.0f, 1.0f}, {6.0f, 1.0f}, {1.0f, 0.9925f}};
    for (const Case& c : cases) {
        ASSERT_EQ(fatal([&] {
                      start();
                      // An idle wind leaves the spring with nothing to push it, so the change in
                      // velocity is the damping alone.
                      windManager.StartIdle();
                      windManager.Update();
                      envMotionManager mm;
                      mm.InitSpringMotion();
                      mm.SetLeafAgitation(c.agitation);
                      // At agitation 1 one update takes 2 down to 2 x 0.9925 = 1.985. At 4 it
                      // stays 2, and at 6 as well: the factor stops at 1, so a spring never gains
                      // speed from it.
                      mm.springs[0].velocity[0] = 2.0f;
                      mm.UpdateSpring(mm.springs[0]);
                      EXPECT_FLOAT_EQ(mm.springs[0].velocity[0], 2.0f * c.factor) << c.agitation;
                  }),
                  "");
    }
}

TEST(envYMotion, The401stStripOverflows) {
    ASSERT_EQ(fatal([&] {
                  start();
                  envYModel* m = parse(fixtures::writeEny(foliageLevel()).bytes);
                  envYPolysetStrip* s = m->GetStrip(record(m, 0));
                  envMotionManager mm;
                  mm.SetGeoVersion(1);
                  // The same strip may be added again and again; each call takes a place of its
                  // own, so one strip is enough to fill the table.
                  for (int i = 0; i < 400; i++) ASSERT_EQ(mm.AddStrip(s), 1) << i;
                  EXPECT_EQ(mm.overflow, 0);
                  // The strip that does not fit is refused with 0 and the overflow is noted, while
                  // the game goes on.
                  EXPECT_EQ(mm.AddStrip(s), 0);
                  EXPECT_EQ(mm.overflow, 1);
                  EXPECT_EQ(mm.AddStrip(nullptr), 0);
              }),
              "");
}

TEST(envYMotion, ANewGeometryVersionStopsTheGame) {
    const std::string text = fatal([] {
        envMotionManager mm;
        mm.SetGeoVersion(1);
        // Setting the same version again is allowed, as each model of a level may do so; the
        // change to 0 is what stops the game.
        mm.SetGeoVersion(1);
        mm.SetGeoVersion(0);
    });
    EXPECT_NE(text.find("envMotionManager::SetGeoVersion-called with a new value (0, was 1)"), std::string::npos)
        << text;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
