// The engine's small maths module: the shared cosine table and 3-D gradient
// noise with its fractal sums.
#pragma once
#include "vecmath.h"

enum { kQmCosTableSize = 512 };

// Entry i = cos(2 pi i / 512).
extern float aqmCosTable[kQmCosTableSize];
extern float aqmGradientTable[256][3];
extern const u8 aqmPerm[256];

// The table's cosine of an angle in radians: |trunc(a * 512 / 2 pi)| mod 512.
inline float qmCos(float angle) {
    int i = static_cast<int>(angle * 512.0f / 6.2831855f);
    if (i < 0) i = -i;
    return aqmCosTable[i % kQmCosTableSize];
}

void qmCreate();
void qmDestroy();
void InitCosTable();
// Random directions on the unit sphere from the C library generator (no seed set here).
void InitGradientTable();

float gnoise(float x, float y, float z);
float glattice(int ix, int iy, int iz, float fx, float fy, float fz);
float turbulence(const Point4d& p);
float fractalsum(const Point4d& p);
