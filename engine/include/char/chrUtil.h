// Start-up and shut-down of the character module and the fast trigonometry
// of joint blending.
#pragma once
#include "plt/types.h"

extern float aAcosTable[256];
extern u32 acosTableInitialized;

void charCreate();
void charDestroy();
int chrObjectCreate();
void chrObjectDestroy();

// Entry i = acos(2i / 255 - 1).
void chrInitAcosTable();
// The table entry nearest below x (x in [-1, 1]).
float chrApproxAcosf(float x);
// x itself for |x| <= 0.5, else sin(x).
float chrApproxSinf(float x);
