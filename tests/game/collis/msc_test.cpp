// The angle helpers the pads use.
#include "collis/msc.h"

#include <gtest/gtest.h>

namespace {

constexpr float kPi = 3.14159265f;

TEST(MscTest, SumAngles) {
    struct Case {
        float a, b, sum;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 2.0f, 3.0f},
        {7 * kPi / 4, kPi / 2, kPi / 4},  // wrapped once
        {-kPi / 2, 0.0f, 3 * kPi / 2},    // each first wrapped into [0, 2pi)
        {5 * kPi, 0.0f, kPi},
        {kPi, kPi, 0.0f},
    };
    for (const Case& k : cases) EXPECT_NEAR(msc_sumAngles(k.a, k.b), k.sum, 1e-5f) << k.a << " + " << k.b;
}

TEST(MscTest, RelDir8) {
    struct Case {
        float look, angle;
        int dir;
    } cases[] = {
        {0, 0, 0},
        {0, kPi / 8, 0},             // the boundary is inside
        {0, kPi / 4, 7},             // toward the left (increasing angles)
        {0, 2 * kPi - kPi / 4, 1},   // toward the right
        {0, kPi / 2, 6},
        {0, 3 * kPi / 2, 2},
        {0, 3 * kPi / 4, 5},
        {0, 5 * kPi / 4, 3},
        {0, kPi, 4},
        {kPi / 2, kPi, 6},
        {6.0f, 0.2f, 7},             // across 2pi
    };
    for (const Case& k : cases) EXPECT_EQ(msc_getRelDir8(k.look, k.angle), k.dir) << k.look << " " << k.angle;
    EXPECT_TRUE(msc_towardLeft(0, kPi / 2));
    EXPECT_FALSE(msc_towardLeft(0, 3 * kPi / 2));
}

}  // namespace
