/*
 * Checks the cosine table, the gradient and permutation tables, and the noise functions that read
 * them. The tables are globals, so the fixture seeds the library generator and rebuilds them
 * before each test. The last test refills the gradients under two seeds to show that they depend
 * on the seed alone.
 */
#include "eng/qmMath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"
#include "plt/kernel.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct QmMath : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(engtest::run([] {
                      // The seed must come before qmCreate, which draws the gradients from the
                      // generator; the last test relies on seed 1 to get the same values again.
                      pltSrand(1);
                      qmCreate();
                  }),
                  0);
    }
};

TEST_F(QmMath, CosineTable) {
    EXPECT_EQ(aqmCosTable[0], 1.0f);
    EXPECT_NEAR(aqmCosTable[128], 0.0f, 1e-6f);
    EXPECT_EQ(aqmCosTable[256], -1.0f);
    EXPECT_NEAR(aqmCosTable[384], 0.0f, 1e-6f);
    // 0.001953125 is 1/512, so entry 64 is an eighth of a turn, cos(pi/4), about 0.7071.
    EXPECT_FLOAT_EQ(aqmCosTable[64], std::cos(64 * 6.2831855f * 0.001953125f));
    // The table's lookup: |trunc(a * 512 / 2 pi)| mod 512; negative angles mirror.
    EXPECT_EQ(qmCos(3.1415927f), aqmCosTable[256]);
    // 0.5 * 512 / 2 pi is 40.74, cut to 40; the sign is dropped after the cut.
    EXPECT_EQ(qmCos(-0.5f), aqmCosTable[40]);
}

TEST_F(QmMath, GradientsAreNearlyUnitVectors) {
    // x and y come from the 512-entry table, so they are only close to the
    // circle of the gradient's height.
    for (const auto& g : aqmGradientTable)
        EXPECT_NEAR(g[0] * g[0] + g[1] * g[1] + g[2] * g[2], 1.0f, 0.03f);
    EXPECT_EQ(aqmPerm[0], 225);
    EXPECT_EQ(aqmPerm[15], 252);
    // Each byte value must turn up exactly once: a duplicate would leave another value at 0.
    int seen[256] = {};
    for (u8 v : aqmPerm) seen[v]++;
    for (int n : seen) EXPECT_EQ(n, 1);
}

TEST_F(QmMath, NoiseEdgeCases) {
    struct Case {
        float x, y, z;
    } points[] = {{0, 0, 0}, {3, -7, 12}, {-1, -1, -1}, {255, 1, 2}};
    for (const Case& c : points) {
        EXPECT_EQ(gnoise(c.x, c.y, c.z), 0.0f) << "lattice points are 0";
        // The sums do not vanish where the noise does: they keep a constant of opposite sign.
        EXPECT_FLOAT_EQ(turbulence(Point4d(c.x, c.y, c.z, 1)), 1.875f);
        EXPECT_FLOAT_EQ(fractalsum(Point4d(c.x, c.y, c.z, 1)), -1.875f);
    }
    struct Off {
        float x, y, z;
    } offs[] = {{0.25f, 0.625f, 0.125f}, {12.25f, -3.5f, 7.75f}, {-0.5f, 0.375f, 0.1875f}};  // exact in float after + 256
    for (const Off& o : offs) {
        EXPECT_EQ(gnoise(o.x + 256.0f, o.y, o.z), gnoise(o.x, o.y, o.z)) << "the hash wraps every 256 units";
        EXPECT_LT(std::fabs(gnoise(o.x, o.y, o.z)), 1.5f);
    }
    // -0.5 lies in the cell -1 .. 0, the same lattice as 255 .. 256.
    EXPECT_EQ(gnoise(-0.5f, 0.3f, 0.2f), gnoise(255.5f, 0.3f, 0.2f));
    // The hash nests from z out to x, masking to 255 at each step, and the chosen gradient is
    // dotted with the offsets.
    EXPECT_EQ(glattice(1, 2, 3, 0.5f, 0.25f, 0.125f),
              aqmGradientTable[aqmPerm[(1 + aqmPerm[(2 + aqmPerm[3]) & 255]) & 255]][0] * 0.5f +
                  aqmGradientTable[aqmPerm[(1 + aqmPerm[(2 + aqmPerm[3]) & 255]) & 255]][1] * 0.25f +
                  aqmGradientTable[aqmPerm[(1 + aqmPerm[(2 + aqmPerm[3]) & 255]) & 255]][2] * 0.125f);
}

TEST_F(QmMath, GradientsFollowTheLibraryGenerator) {
    // Copied out now because InitGradientTable overwrites the table in place.
    float first[3] = {aqmGradientTable[0][0], aqmGradientTable[0][1], aqmGradientTable[0][2]};
    float other = 0, again = 0;
    ASSERT_EQ(engtest::run([&] {
                  pltSrand(2);
                  InitGradientTable();
                  other = aqmGradientTable[0][2];
                  pltSrand(1);
                  InitGradientTable();
                  again = aqmGradientTable[0][2];
              }),
              0);
    EXPECT_NE(other, first[2]);
    EXPECT_EQ(again, first[2]);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
