// All arithmetic is modulo 2^32 with logical shifts.
#include "mmUtils/mmRand.h"

void mmRand::randSeed(unsigned seed) {
    s3 = seed;
    s0 = seed * 8u + 0x12C77F65u;
    s1 = (seed >> 23) ^ 0xBCD8AD0Au;
    s2 = 0x9830F5B8u - seed * 128u;
}

// The old words are copied out first because s2, s1 and s0 are replaced in that order, each later
// one using the new value before it.
unsigned mmRand::rand() {
    const u32 a = s1, b = s2, c = s3, d = s0;
    const u32 ab = a ^ b;
    const u32 t = (ab * 0xFFFFFF81u) ^ (ab * 0x01200000u);
    s2 = b ^ ((d >> 8) - (a ^ (c + 0x1F9D6D9Eu)));
    s1 = s2 ^ ((t >> 17) - (t << 6)) ^ ((a << 23) - (a >> 6));
    s0 = d ^ (s1 + (t << 3));
    return s0;
}
