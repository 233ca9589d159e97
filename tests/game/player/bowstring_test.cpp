// The bow string: the held string follows the hand, the released one swings
// back on its damped spring within the stretch limit and settles between the
// tips; the segments are laid along their ends whatever their direction.
#include "player/bowstring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace VORUNDEL_TEST_FILE {

namespace {

float dist(const Point4d& a, const Point4d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point4d mid(const Point4d& a, const Point4d& b) {
    return Point4d((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f);
}

// A row-vector transform of a model point.
Point4d apply(const Matrix& m, float x, float y, float z) {
    return Point4d(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                   x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                   x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2], 1.0f);
}

const Point4d kTip1(0.0f, 1.0f, 0.0f, 1.0f), kTip2(0.0f, -1.0f, 0.0f, 1.0f);

}  // namespace

TEST(BowString, ReleasedAtTheHandSwingsBackWithinTheStretchAndSettlesOnTheTipLine) {
    BowString s;
    s.Init();
    EXPECT_EQ(s.state, BowString::kStateNone);
    const Point4d hand(0.0f, 0.0f, -0.25f, 1.0f);
    s.velocity = Vector3d(5.0f, 5.0f, 5.0f);
    s.UpdateHeld(kTip1, hand, kTip2);
    EXPECT_EQ(s.state, BowString::kStateHeld);
    EXPECT_EQ(s.middle.z, -0.25f);
    EXPECT_EQ(s.velocity.x, 5.0f);  // untouched until the release
    s.UpdateFree(kTip1, kTip2);
    EXPECT_EQ(s.state, BowString::kStateFree);
    // From rest at the hand: the first step moves toward the rest point only.
    EXPECT_GT(s.middle.z, -0.25f);
    EXPECT_NEAR(s.middle.x, 0.0f, 1e-6f);
    const Point4d rest = mid(kTip1, kTip2);
    float worst = 0.0f;
    for (int i = 0; i < 600; i++) {
        s.UpdateFree(kTip1, kTip2);
        worst = std::fmax(worst, dist(s.middle, rest));
    }
    EXPECT_LE(worst, 0.3f + 1e-5f);
    EXPECT_NEAR(dist(s.middle, rest), 0.0f, 1e-3f);
}

TEST(BowString, AHandBeyondTheStretchIsPulledOntoItsSphereWithAnOutwardVelocity) {
    BowString s;
    s.Init();
    s.UpdateHeld(kTip1, Point4d(0.0f, 0.0f, -1.0f, 1.0f), kTip2);
    s.UpdateFree(kTip1, kTip2);
    EXPECT_NEAR(dist(s.middle, mid(kTip1, kTip2)), 0.3f, 1e-5f);
    // The stiff spring throws it through the rest point; the velocity is then
    // the offset times k (outward), damped by 0.6.
    const float off = s.middle.z - mid(kTip1, kTip2).z;
    EXPECT_NEAR(std::fabs(off), 0.3f, 1e-5f);
    EXPECT_NEAR(s.velocity.z, off * BowString::kInvStep * 0.6f, 1e-3f);
    EXPECT_EQ(s.velocity.x, 0.0f);
}

TEST(BowString, SegmentsLieAlongTheirEndsInEveryDirection) {
    struct Case {
        Point4d from, to;
        bool drawn;
    } cases[] = {
        {Point4d(0, 0, 0, 1), Point4d(2, 0, 0, 1), true},       // level
        {Point4d(0, 0, 0, 1), Point4d(0, 3, 0, 1), true},       // straight up
        {Point4d(1, 2, 3, 1), Point4d(1, -2, 3, 1), true},      // straight down
        {Point4d(0, 0, 0, 1), Point4d(1, 1, 1, 1), true},       // slanted
        {Point4d(1, 1, 1, 1), Point4d(1, 1, 1, 1), false},      // no length
        {Point4d(0, 0, 0, 1), Point4d(0, 0, 1e-6f, 1), false},  // too short to point anywhere
    };
    for (const Case& c : cases) {
        Matrix m;
        ASSERT_EQ(bowString_segmentMatrix(c.from, c.to, 0.005f, &m), c.drawn) << c.to.x << " " << c.to.y;
        if (!c.drawn) continue;
        for (auto& row : m.m)
            for (float v : row) EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(dist(apply(m, 0, 0, -1), c.from), 0.0f, 1e-5f);
        EXPECT_NEAR(dist(apply(m, 0, 0, 1), c.to), 0.0f, 1e-5f);
        // Across the segment the model keeps the string's thickness.
        const Point4d centre = apply(m, 0, 0, 0);
        EXPECT_NEAR(dist(apply(m, 1, 0, 0), centre), 0.005f, 1e-6f);
        EXPECT_NEAR(dist(apply(m, 0, 1, 0), centre), 0.005f, 1e-6f);
    }
}

TEST(BowString, LightsShowTheColourEvenlyAsAmbient) {
    const u8 grey[3] = {64, 128, 255};
    Matrix v, c;
    bowString_lightMatrices(grey, &v, &c);
    for (int l = 0; l < 3; l++) {
        const float len = std::sqrt(v.m[0][l] * v.m[0][l] + v.m[1][l] * v.m[1][l] + v.m[2][l] * v.m[2][l]);
        EXPECT_NEAR(len, 1.0f, 1e-6f);
        for (int i = 0; i < 4; i++) EXPECT_EQ(c.m[l][i], 0.0f);
    }
    EXPECT_NEAR(v.m[0][0], std::sqrt(0.5f), 1e-6f);  // the negated first direction (-1, 0, -1)
    EXPECT_NEAR(c.m[3][0], 64.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(c.m[3][2], 1.0f, 1e-6f);
    EXPECT_EQ(c.m[3][3], 0.0f);
}

}  // namespace VORUNDEL_TEST_FILE
