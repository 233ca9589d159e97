/*
 * Computes smooth pseudo-random noise over 3D space from a cosine table and 256 random unit
 * gradients. qmCreate fills the cosine table first because the gradients are built from it, and
 * both must be ready before noise is asked for. gnoise hashes the eight corners of a cell through
 * aqmPerm and blends their gradient products; turbulence and fractalsum add up four octaves of it.
 */
#include "eng/qmMath.h"

#include <cmath>

#include "plt/kernel.h"

float aqmCosTable[kQmCosTableSize];
float aqmGradientTable[256][3];

// A fixed permutation of 0..255 (the program's own first sixteen values).
const u8 aqmPerm[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70, 213, 69, 158, 33, 252,
    58, 201, 39, 172, 0, 207, 25, 6, 68, 171, 32, 131, 53, 156, 98, 217,
    100, 101, 27, 235, 5, 174, 188, 141, 165, 187, 77, 115, 164, 242, 145, 104,
    107, 117, 22, 51, 146, 230, 82, 75, 149, 73, 34, 181, 190, 245, 220, 168,
    228, 202, 95, 148, 133, 152, 90, 236, 244, 176, 205, 143, 20, 160, 11, 1,
    241, 72, 197, 110, 254, 206, 13, 54, 41, 177, 66, 55, 65, 137, 3, 124,
    49, 81, 224, 112, 93, 250, 8, 71, 37, 191, 255, 15, 56, 161, 132, 162,
    192, 180, 214, 247, 64, 40, 134, 59, 118, 229, 163, 122, 223, 92, 147, 186,
    88, 167, 86, 231, 151, 196, 138, 31, 113, 106, 44, 170, 253, 179, 159, 173,
    89, 94, 234, 140, 28, 83, 24, 97, 78, 30, 10, 193, 127, 246, 166, 2,
    47, 48, 135, 218, 16, 85, 194, 96, 45, 178, 42, 9, 123, 169, 79, 23,
    248, 195, 222, 233, 208, 17, 209, 7, 29, 36, 130, 61, 60, 46, 80, 243,
    12, 18, 249, 57, 38, 153, 62, 251, 121, 26, 237, 52, 129, 183, 19, 189,
    111, 114, 238, 185, 21, 43, 35, 239, 126, 182, 119, 128, 91, 184, 14, 142,
    227, 139, 150, 84, 120, 99, 219, 204, 105, 200, 50, 240, 63, 4, 211, 136,
    216, 226, 125, 102, 154, 103, 212, 76, 232, 157, 198, 215, 74, 67, 87, 109,
};

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// Keeps 31 random bits and scales them by 2^-31 to the range 0 to 1.
float unitRand() { return static_cast<float>(pltRand() & 0x7FFFFFFF) * (1.0f / 2147483648.0f); }

// Turns an angle into a table step, 512 to a turn. A negative index may lose its sign because
// cosine is even: -pi/2 gives -128, then 128.
int tableIndex(float angle) {
    int i = static_cast<int>(angle * 512.0f / kTwoPi);
    if (i < 0) i = -i;
    return i % kQmCosTableSize;
}

// The masks keep negative coordinates inside the table, -1 becoming 255, and make the noise repeat
// every 256 cells along an axis.
int hash(int ix, int iy, int iz) { return aqmPerm[(ix + aqmPerm[(iy + aqmPerm[iz & 255]) & 255]) & 255]; }

// The slope is zero at 0 and 1, so neighbouring cells meet without a crease; 0.25 gives 0.15625.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
float lerp(float u, float v, float t) { return u + t * (v - u); }

}  // namespace

void InitCosTable() {
    for (int i = 0; i < kQmCosTableSize; i++)
        aqmCosTable[i] = std::cos(static_cast<float>(i) * kTwoPi * 0.001953125f);
}

void InitGradientTable() {
    for (auto& g : aqmGradientTable) {
        // A uniform height with a uniform angle spreads the directions evenly over the sphere.
        const float z = 1.0f - 2.0f * unitRand();
        const float radius = std::sqrt(1.0f - z * z);
        const float theta = unitRand() * kTwoPi;
        g[0] = radius * aqmCosTable[tableIndex(theta)];
        // The cosine of theta - pi/2 is the sine of theta, so one table serves both.
        g[1] = radius * aqmCosTable[tableIndex(theta - kHalfPi)];
        g[2] = z;
    }
}

void qmCreate() {
    InitCosTable();
    InitGradientTable();
}

void qmDestroy() {}

float glattice(int ix, int iy, int iz, float fx, float fy, float fz) {
    const float* g = aqmGradientTable[hash(ix, iy, iz)];
    return g[0] * fx + g[1] * fy + g[2] * fz;
}

float gnoise(float x, float y, float z) {
    // floor, unlike a plain cast, rounds negatives down: -0.25 lies in cell -1 with fraction 0.75.
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y)),
              iz = static_cast<int>(std::floor(z));
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy), fz = z - static_cast<float>(iz);
    const float sx = smooth(fx), sy = smooth(fy), sz = smooth(fz);
    auto d = [&](int i, int j, int k) {
        return glattice(ix + i, iy + j, iz + k, fx - static_cast<float>(i), fy - static_cast<float>(j),
                        fz - static_cast<float>(k));
    };
    const float a0 = lerp(d(0, 0, 0), d(1, 0, 0), sx), a1 = lerp(d(0, 1, 0), d(1, 1, 0), sx);
    const float b0 = lerp(a0, a1, sy);
    const float c0 = lerp(d(0, 0, 1), d(1, 0, 1), sx), c1 = lerp(d(0, 1, 1), d(1, 1, 1), sx);
    const float b1 = lerp(c0, c1, sy);
    return lerp(b0, b1, sz);
}

float turbulence(const Point4d& p) {
    float sum = 0.0f;
    // Frequencies 1, 2, 4 and 8 are weighted 1, 1/2, 1/4 and 1/8. At the origin gnoise is 0, so
    // the sum is 1.875.
    for (float f = 1.0f; f <= 8.0f; f *= 2.0f) sum += std::fabs(2.0f * gnoise(p.x * f, p.y * f, p.z * f) - 1.0f) / f;
    return sum;
}

float fractalsum(const Point4d& p) {
    float sum = 0.0f;
    for (float f = 1.0f; f <= 8.0f; f *= 2.0f) sum += (2.0f * gnoise(p.x * f, p.y * f, p.z * f) - 1.0f) / f;
    return sum;
}
