/*
 * Pins the generator's output for fixed seeds, the state words that seeding computes, and the
 * replay of a sequence after reseeding.
 */
#include "mmUtils/mmRand.h"

#include <gtest/gtest.h>

#include <vector>

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(MmRand, PinnedSequences) {
    struct Case {
        unsigned seed;
        std::vector<unsigned> first;
    } cases[] = {
        {1091009922u, {2458699371u, 1593494092u, 3107105073u, 472003399u, 67489632u}},
        {0u, {1561747479u, 1946075584u, 178096926u}},
    };
    for (const Case& c : cases) {
        mmRand r;
        r.randSeed(c.seed);
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(r.rand(), c.first[i]) << "seed " << c.seed << " value " << i;
        EXPECT_EQ(r.s3, c.seed);  // the seed word never changes
    }
}

TEST(MmRand, SeedingWordsAndRepeatability) {
    mmRand a;
    // Only bits 23 and 0 are set, so each word shows where they go: times 8 gives 0x04000008,
    // times 128 gives 0x40000080, and s1 takes in just the 1.
    a.randSeed(0x00800001u);
    EXPECT_EQ(a.s0, 0x00800001u * 8u + 0x12C77F65u);
    EXPECT_EQ(a.s1, 1u ^ 0xBCD8AD0Au);
    EXPECT_EQ(a.s2, 0x9830F5B8u - 0x00800001u * 128u);

    // Draws alternate between the two, so state shared between instances would show up as a
    // mismatch.
    mmRand b, c;
    b.randSeed(1234);
    c.randSeed(1234);
    std::vector<unsigned> first;
    for (int i = 0; i < 50; i++) {
        first.push_back(b.rand());
        EXPECT_EQ(first.back(), c.rand());
    }
    b.randSeed(1234);  // reseeding restarts the sequence
    for (int i = 0; i < 50; i++) EXPECT_EQ(b.rand(), first[i]);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
