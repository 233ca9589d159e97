// The common library's seeded pseudo-random generator: the same seed always
// gives the same sequence.
#pragma once
#include <cstddef>
#include "plt/types.h"

class mmRand {
public:
    // State words s0..s3; s3 keeps the seed.
    u32 s0 = 0, s1 = 0, s2 = 0, s3 = 0;

    void randSeed(unsigned seed);
    // Advances the state and returns the new s0.
    unsigned rand();
};
static_assert(sizeof(mmRand) == 16);
static_assert(offsetof(mmRand, s3) == 12);
