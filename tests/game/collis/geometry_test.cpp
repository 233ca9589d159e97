// The angle, distance and volume library, the fixed-point forms and the
// game's random draws with the weighted choice.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "collis/collision.h"
#include "collis/msc.h"
#include "flow/game.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.1415927f;
// Exactly twice kPi in float as well, so multiples of one can be compared with the other without a
// further rounding error.
constexpr float kTwoPi = 6.2831855f;
const Point4d kOrigin(0.0f, 0.0f, 0.0f, 1.0f);

Point4d at(float x, float y, float z) { return Point4d(x, y, z, 1.0f); }

// Normalised angles run from 0 up to and including 2pi, so one direction can arrive under two
// values. The last row checks that the difference between 0 and 2pi still comes out as 0.
TEST(GeometryTest, AngleEdgeCases) {
    // Headings start at +z and grow toward +x, so px is at pi/2, nz at pi and nx at 3pi/2; the raw
    // form gives nx as -pi/2 instead. The point below falls 1 over a run of 1, a pitch of -pi/4
    // that is reported as 7pi/4. Straight up there is no run at all, and the pitch answers 0, not
    // pi/2.
    const Point4d px = at(1, 0, 0), nx = at(-1, 0, 0), nz = at(0, 0, -1), up = at(0, 5, 0), below = at(1, -1, 0);
    struct Case {
        const char* what;
        float got, want;
    } cases[] = {
        {"heading +x", msc_getAngle(&kOrigin, &px), kPi / 2},
        {"heading -z", msc_getAngle(&kOrigin, &nz), kPi},
        {"heading -x", msc_getAngle(&kOrigin, &nx), 3 * kPi / 2},
        {"raw heading to itself", msc_getAngleD(&kOrigin, &kOrigin), 0.0f},
        {"raw heading -x", msc_getAngleD(&kOrigin, &nx), -kPi / 2},
        {"pitch straight up", msc_getPitch(&kOrigin, &up), 0.0f},
        {"pitch below", msc_getPitch(&kOrigin, &below), 7 * kPi / 4},
        {"sum wraps once", msc_sumAngles(3 * kPi / 2, kPi), kPi / 2},
        {"rotateLeft", msc_rotateLeft(0.1f, 0.2f), 0.3f},
        {"rotateRight", msc_rotateRight(0.1f, 0.2f), kTwoPi - 0.1f},
        {"diff across 0", msc_getAngleDiff(0.1f, kTwoPi - 0.1f), 0.2f},
        {"signed diff left", msc_getSignedAngleDiff(0.0f, 0.3f), -0.3f},
        {"signed diff right", msc_getSignedAngleDiff(0.0f, kTwoPi - 0.3f), 0.3f},
        {"signed diff behind", msc_getSignedAngleDiff(0.0f, kPi), kPi},
        {"2pi is not reduced", msc_normalizeAngle(kTwoPi), kTwoPi},
        {"-2pi becomes 2pi", msc_normalizeAngle(-kTwoPi), kTwoPi},
        {"above 2pi by one division", msc_normalizeAngle(5 * kPi), kPi},
        {"below 0", msc_normalizeAngle(-kPi / 2), 3 * kPi / 2},
        {"diff of 0 and 2pi", msc_getAngleDiff(0.0f, kTwoPi), 0.0f},
    };
    // The tolerance is 1.6e-5. Floats near 2pi lie about 4.8e-7 apart, so this leaves room for the
    // rounding of several steps while still telling the wanted angles apart.
    for (const Case& k : cases) EXPECT_NEAR(k.got, k.want, 2e-6f * 8) << k.what;
    // The left half excludes both of its ends: the same heading and the one directly behind are
    // not left.
    EXPECT_FALSE(msc_towardLeft(0.0f, 0.0f));
    EXPECT_FALSE(msc_towardLeft(0.0f, kPi));
    EXPECT_TRUE(msc_towardLeft(0.0f, 0.5f));
    EXPECT_TRUE(msc_isAngleDiffLessThan(0.0f, 0.5f, msc_getAngleDiff(0.0f, 0.5f)));  // the limit counts
    EXPECT_FALSE(msc_isAngleCloser(0.2f, -0.2f, 0.0f));  // equal differences
    // The first angle has to be strictly nearer to the last one than the second is: here 0.1
    // against 0.2.
    EXPECT_TRUE(msc_isAngleCloser(0.1f, -0.2f, 0.0f));
}

// The eight-way form changes at odd multiples of pi/8 (0.3927, 1.1781, 1.9635, 2.7489) and the
// four-way form at pi/4 and 3pi/4. The six-way form is uneven: 1.1344640, or 65 degrees, is still
// front-left, while 1.14 on the other side is already right.
TEST(GeometryTest, RelativeDirectionBounds) {
    struct Case {
        std::function<eDir(float, float)> fn;
        const char* name;
        // Measured from a heading of 0, so a small angle is to the left and kTwoPi - a is the
        // angle a to the right.
        float angle;
        eDir want;
    } cases[] = {
        {msc_getRelDir8, "8", 0.39269909f, kDirFront},  // a bound belongs to the row nearer the front
        {msc_getRelDir8, "8", 0.40f, kDirFrontLeft},
        {msc_getRelDir8, "8", kTwoPi - 0.5f, kDirFrontRight},
        {msc_getRelDir8, "8", 1.1780972f, kDirFrontLeft},
        {msc_getRelDir8, "8", kTwoPi - 1.9634954f, kDirRight},
        {msc_getRelDir8, "8", 2.7488935f, kDirBackLeft},
        {msc_getRelDir8, "8", 2.76f, kDirBack},
        {msc_getRelDir4, "4", 0.78539819f, kDirFront},
        {msc_getRelDir4, "4", kPi / 2, kDirLeft},
        {msc_getRelDir4, "4", kTwoPi - 2.3561945f, kDirRight},
        {msc_getRelDir4, "4", 2.36f, kDirBack},
        {mscai_getRelDir6, "6", kPi, kDirBack},
        {mscai_getRelDir6, "6", 2.0f, kDirLeft},
        {mscai_getRelDir6, "6", 1.1344640f, kDirFrontLeft},
        {mscai_getRelDir6, "6", kTwoPi - 1.14f, kDirRight},
        {mscai_getRelDir6, "6", kTwoPi - 2.3561945f, kDirRight},
        {mscai_getRelDir6, "6", 0.39269909f, kDirFront},
    };
    for (const Case& k : cases) EXPECT_EQ(k.fn(0.0f, k.angle), k.want) << "dir" << k.name << " of " << k.angle;
}

TEST(GeometryTest, DistancesAndVolumes) {
    // Line a runs along x, b is parallel to it 3 higher, and c runs along z at height 2, starting
    // 5 away from a.
    const Point4d a0 = at(0, 0, 0), a1 = at(1, 0, 0), b0 = at(0, 3, 0), b1 = at(1, 3, 0), c0 = at(0, 2, 5),
                  c1 = at(0, 2, 6);
    EXPECT_EQ(msc_getDistanceBetweenLines(&a0, &a1, &b0, &b1), 100.0f);  // parallel, not their separation
    EXPECT_EQ(msc_getDistanceBetweenLines(&a0, &a0, &b0, &b1), 100.0f);
    // The lines are taken as endless. Between the pieces given, the nearest points are a0 and c0,
    // sqrt(29) apart, but the extended lines pass at 2.
    EXPECT_FLOAT_EQ(msc_getDistanceBetweenLines(&a0, &a1, &c0, &c1), 2.0f);
    EXPECT_FLOAT_EQ(msc_getDistanceBetweenPointAndLine(&b0, &a0, &a1), 3.0f);
    // Two equal points give no direction, and the answer is the same 100 as for parallel lines.
    EXPECT_EQ(msc_getDistanceBetweenPointAndLine(&b0, &a0, &a0), 100.0f);
    // Height is dropped: c0 is 2 up and 5 along z, which gives 5.
    EXPECT_FLOAT_EQ(msc_getXZDistance(&a0, &c0), 5.0f);
    EXPECT_FLOAT_EQ(msc_getDistance(&a0, &b1), std::sqrt(10.0f));

    const Point4d edge = at(2, 0, 0), top = at(0, 1, 0), corner = at(2, 1, 2);
    EXPECT_FALSE(msc_checkCylinderVolume(&kOrigin, &edge, 2.0f, 1.0f));  // strict on the radius
    EXPECT_TRUE(msc_checkCylinderVolume(&kOrigin, &top, 2.0f, 1.0f));    // inclusive on the height
    // The box size is a half width, counted from the centre along x and z, and its limits are
    // inclusive. The corner at (2, 1, 2) is therefore inside, although it is 2.83 from the axis
    // and a cylinder of radius 2 would not reach it.
    EXPECT_TRUE(msc_checkBoxVolume(&kOrigin, &corner, 2.0f, 1.0f));
    EXPECT_FALSE(msc_checkBoxVolume(&kOrigin, &corner, 1.99f, 1.0f));

    // The cylinders' axes cross 1 apart; the radii are left to the caller.
    const CylinderV up(at(0, 0, 0), at(0, 2, 0), 0.5f), across(at(-1, 1, 1), at(1, 1, 1), 0.5f),
        far(at(50, 0, 0), at(50, 2, 0), 0.5f);
    EXPECT_FLOAT_EQ(msc_getDistanceCylinderToCylinder(up, across), 1.0f);
    // These axes are parallel and 50 apart, yet the answer is 100, as for the parallel lines
    // above.
    EXPECT_EQ(msc_getDistanceCylinderToCylinder(up, far), 100.0f);
    // Measured from the sphere's centre to the axis: 3, with neither the 1.0 nor the 0.5 radius
    // taken off.
    EXPECT_FLOAT_EQ(msc_getDistanceSphereToCylinder(SphereV(at(3, 1, 0), 1.0f), up), 3.0f);
    // Centre to centre again, 3-4-5, even though the spheres overlap with radii of 1 and 9.
    EXPECT_FLOAT_EQ(msc_getDistanceSphereToSphere(SphereV(at(3, 4, 0), 1.0f), SphereV(kOrigin, 9.0f)), 5.0f);
}

TEST(GeometryTest, RayFanAndCircles) {
    const Ray ray(kOrigin, 0.0f, 10.0f, 1.0f);
    const Circle nearSide(at(1.5f, 0, 5), 0.5f), wide(at(2.1f, 0, 5), 0.5f), behind(at(0, 0, -2), 5.0f),
        pastEnd(at(0, 0, 10.5f), 3.0f);
    // An offset of 1.5 equals the ray's 1.0 plus the circle's 0.5, so just touching counts as a
    // hit; 2.1 is beyond that sum.
    EXPECT_TRUE(msc_checkRay2CircleCollision(&ray, &nearSide));
    EXPECT_FALSE(msc_checkRay2CircleCollision(&ray, &wide));
    // The circle's radius of 5 covers the ray's start, but its centre lies behind it, and that
    // rules it out.
    EXPECT_FALSE(msc_checkRay2CircleCollision(&ray, &behind));
    EXPECT_FALSE(msc_checkRay2CircleCollision(&ray, &pastEnd));  // the centre counts, not the near edge

    const Fan fan(kOrigin, 0.0f, 5.0f, kPi / 2);
    const Circle inFront(at(0, 0, 5.5f), 1.0f), side(at(5, 0, 0), 1.0f), tooFar(at(0, 0, 6.5f), 1.0f);
    // Here the circle's radius does extend the reach: 5 + 1 = 6 takes in a centre at 5.5 but not
    // one at 6.5.
    EXPECT_TRUE(msc_checkFan2CircleCollision(&fan, &inFront));
    // The circle is a quarter turn off the facing and is missed, so kPi / 2 is the whole opening
    // and not the reach to each side.
    EXPECT_FALSE(msc_checkFan2CircleCollision(&fan, &side));
    EXPECT_FALSE(msc_checkFan2CircleCollision(&fan, &tooFar));
    // The fan's facing plays no part: both circles at the side fit one opening.
    const Circle sideA(at(4, 0, 0.5f), 0.5f), sideB(at(4, 0, -0.5f), 0.5f);
    EXPECT_TRUE(msc_areCirclesWithinFan(&sideA, &sideB, &fan));
    const Circle backLeft(at(-3, 0, -3), 0.5f);
    EXPECT_TRUE(msc_areCirclesWithinFan(&inFront, &side, &fan));  // a quarter turn apart: the opening counts
    // Both are within reach, but they are 135 degrees apart, more than the opening of 90.
    EXPECT_FALSE(msc_areCirclesWithinFan(&inFront, &backLeft, &fan));
    // The angle between them, about 83 degrees, would fit; the pair fails because tooFar is out of
    // reach.
    EXPECT_FALSE(msc_areCirclesWithinFan(&sideA, &tooFar, &fan));
}

TEST(GeometryTest, TransformsAndFixedPoint) {
    Point4d out;
    const Vector3d left(1.0f, 2.0f, 0.0f);
    // The y offset is added without rotation, and w is written as 1.
    msc_getPositionRelative(&kOrigin, kPi / 2, &left, &out);  // +x of a frame facing +x is -z
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.y, 2.0f, 1e-5f);
    EXPECT_NEAR(out.z, -1.0f, 1e-5f);
    EXPECT_EQ(out.w, 1.0f);
    const Vector3d ahead(0.0f, 0.0f, 2.0f);
    const Point4d from = at(1, 0, 1);
    // The frame faces +x, so 2 ahead of (1, 0, 1) is (3, 0, 1).
    msc_getPositionRelative(&from, kPi / 2, &ahead, &out);
    EXPECT_NEAR(out.x, 3.0f, 1e-5f);
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);
    PolarPos polar{2.0f, kPi / 2};
    // The odd starting values show what gets written: x, y and z are replaced, y by 0, while w
    // keeps its 7.
    Point4d p(9, 9, 9, 7);
    msc_polarToPoint4d(&polar, &p);
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    EXPECT_EQ(p.w, 7.0f);

    // Ten bits: 0x200 is the sign and the rest a magnitude in sixteenths. 1.5 * 16 = 24 = 0x18, so
    // -1.5 becomes 0x218. 40 is held to 31.0, which is 496 = 0x1F0, and 3.99 * 16 = 63.84 is cut
    // to 63 = 0x3F.
    EXPECT_EQ(msc_convertFloatTo6D4Fixed(-1.5f), 0x218u);
    EXPECT_EQ(msc_convertFloatTo6D4Fixed(40.0f), 0x1F0u);
    EXPECT_EQ(msc_convertFloatTo6D4Fixed(3.99f), 0x03Fu);
    EXPECT_EQ(msc_convert6D4FixedToFloat(0x218u), -1.5f);
    EXPECT_EQ(msc_pack6D4Triple(-1.5f, 40.0f, 3.99f), 0x218u << 20 | 0x1F0u << 10 | 0x03Fu);
    float three[3];
    // The first value sits in the highest ten bits. Clamping and cutting are not undone: 40
    // returns as 31 and 3.99 as 63 / 16 = 3.9375.
    msc_unpack6D4Triple(0x218u << 20 | 0x1F0u << 10 | 0x03Fu, three);
    EXPECT_EQ(three[0], -1.5f);
    EXPECT_EQ(three[1], 31.0f);
    EXPECT_EQ(three[2], 3.9375f);
    EXPECT_FLOAT_EQ(msc_convertFixedToFloat(1234, 2), 12.34f);
    EXPECT_FLOAT_EQ(msc_convertFixedToFloat(1234, 1), 123.4f);
    EXPECT_FLOAT_EQ(msc_convertFixedToFloat(1234, 3), 1.234f);
    // Only 1 to 3 decimal places scale the number in these cases; 0 and 4 return it undivided.
    EXPECT_EQ(msc_convertFixedToFloat(1234, 0), 1234.0f);
    EXPECT_EQ(msc_convertFixedToFloat(1234, 4), 1234.0f);

    struct Clamp {
        float in, out;
        bool changed;
    } clamps[] = {{0.0f, 0.0f, false}, {1.0f, 1.0f, false}, {-0.5f, 0.0f, true}, {1.5f, 1.0f, true}, {0.5f, 0.5f, false}};
    // The value is clamped in place and the return tells whether it moved, so a value already on a
    // bound reports false.
    for (const Clamp& c : clamps) {
        float v = c.in;
        EXPECT_EQ(msc_clampFloat(&v, 0.0f, 1.0f), c.changed) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
}

// Each case starts from the constructor's seed.
class RandomTest : public ::testing::Test {
protected:
    // The generator and the frame counter belong to the global game, so both are saved here and
    // put back in TearDown for the tests that follow.
    void SetUp() override {
        saved = game.random;
        savedFrame = game.frameCounter;
        game.random.randSeed(1091009922);
    }
    void TearDown() override {
        game.random = saved;
        game.frameCounter = savedFrame;
    }
    mmRand saved;
    u32 savedFrame = 0;
};

TEST_F(RandomTest, SeededSequenceAndEmptyRanges) {
    // These three values hold only for the first three draws after the seed, so no draw may be
    // added before them.
    EXPECT_EQ(mscai_getRandomInt(0, 99), 71);
    EXPECT_EQ(mscai_getRandomInt(0, 99), 92);
    EXPECT_EQ(mscai_getRandomInt(0, 99), 73);

    // Every call advances the generator once, an empty range answering without dividing.
    const std::function<void()> calls[] = {
        [] { EXPECT_EQ(mscai_getRandomInt(5, 5), 5); },
        [] { EXPECT_EQ(mscai_getRandomInt(5, 4), 5); },
        [] { EXPECT_EQ(mscai_getRandomFloat(1.0f, 1.0f - 1.0f / 32768.0f), 1.0f); },
        [] { EXPECT_FALSE(mscai_isDiceRollLessThan(50, 0)); },
        [] { EXPECT_TRUE(mscai_isDiceRollLessThan(100, 100)); },
    };
    // In (5, 4) and in the float pair the upper bound is one step below the lower, which leaves a
    // range of 0 steps, and the lower bound is returned. A copy of the generator advanced by one
    // rand() gives the state expected after each call.
    for (const auto& call : calls) {
        mmRand next = game.random;
        next.rand();
        call();
        EXPECT_EQ(game.random.s0, next.s0);
    }
    for (int i = 0; i < 200; i++) {
        const float f = mscai_getRandomFloat(0.25f, 0.5f);
        EXPECT_GE(f, 0.25f);
        EXPECT_LE(f, 0.5f);
        // Results are whole multiples of 1/32768. Multiplying by a power of two is exact here, so
        // the comparison needs no tolerance.
        EXPECT_EQ(f * 32768.0f, std::trunc(f * 32768.0f));
    }
}

TEST_F(RandomTest, CheckFreqDrawsOnlyOnMultiples) {
    for (u32 frame = 0; frame < 12; frame++) {
        game.frameCounter = frame;
        const mmRand before = game.random;
        // A first argument of 100 makes the roll itself succeed, so the frame alone decides: 0, 4
        // and 8 pass, and frame 0 counts as a multiple.
        EXPECT_EQ(mscai_checkFreq(100, 4), frame % 4 == 0) << frame;
        EXPECT_EQ(game.random.s0 != before.s0, frame % 4 == 0) << frame;
        const mmRand zero = game.random;
        // An interval of 0 answers false on every frame tried and leaves the generator where it
        // was.
        EXPECT_FALSE(mscai_checkFreq(100, 0));
        EXPECT_EQ(game.random.s0, zero.s0);
    }
}

TEST_F(RandomTest, WeightedChoice) {
    static ExpertTable table;
    // The table is static and outlives the test, so it has to be emptied here if the test is
    // repeated in the same process.
    table.init();
    Expert e;
    for (s32 id : {10, 11, 12}) {
        e.id = id;
        e.weight = id == 12 ? 2 : 1;
        EXPECT_TRUE(table.addExpert(&e));
    }
    EXPECT_EQ(e.weight, 2);  // the caller's record is left alone
    // Weights 1 + 1 + 2. A weight of 0 is refused below and leaves the count at 3.
    EXPECT_EQ(table.total, 4);
    e.weight = 0;
    EXPECT_FALSE(table.addExpert(&e));
    EXPECT_EQ(table.count, 3);

    // Draws 0 to 4 map to 10, 10, 11, 12, 12: find a seed state for each draw.
    const s32 want[5] = {10, 10, 11, 12, 12};
    // The draw is taken modulo total + 1 = 5. The running sums are 1, 2 and 4, and the first entry
    // whose sum reaches the draw is chosen: 1 gives id 10, 2 gives 11, 3 gives 12.
    bool seen[5] = {};
    for (int i = 0; i < 200; i++) {
        // Rolling a copy first reveals the draw that choose() is about to make from the same
        // state.
        mmRand peek = game.random;
        const u32 r = peek.rand() % 5u;
        const Expert* chosen = table.choose();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->id, want[r]) << "draw " << r;
        seen[r] = true;
    }
    // Without this, a draw that never came up in the 200 rounds would leave its mapping untested.
    for (bool s : seen) EXPECT_TRUE(s);

    // An empty table answers null and still draws.
    table.reset();
    mmRand next = game.random;
    next.rand();
    EXPECT_EQ(table.choose(), nullptr);
    EXPECT_EQ(game.random.s0, next.s0);

    // One candidate always wins; the 257th is refused.
    e.id = 1;
    e.weight = 5;
    table.addExpert(&e);
    for (int i = 0; i < 20; i++) EXPECT_EQ(table.choose()->id, 1);
    // Starts at 1 because one entry is already in, so this fills the table to exactly 256. The
    // refused call after it must change neither the count nor the total.
    for (int i = 1; i < ExpertTable::kEntries; i++) EXPECT_TRUE(table.addExpert(&e));
    EXPECT_FALSE(table.addExpert(&e));
    EXPECT_EQ(table.count, 256);
    EXPECT_EQ(table.total, 256 * 5);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
