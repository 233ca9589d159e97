#include "char/chrUtil.h"

#include <cmath>

#include "char/chrHier.h"
#include "char/chrMem.h"
#include "char/chrRecycler.h"
#include "char/engObj3D.h"
#include "obj/engObjBase.h"

float aAcosTable[256];
u32 acosTableInitialized = 0;

void charCreate() {
    objShadowCreate();
    // Work still queued refers to the character memory being rebuilt:
    // dropped, never carried out on the new memory.
    EngObj3D::recycler.Drop();
    EngObj3D::meshChangeBuffer.Drop();
    chrMemCreate();
    chrObjectCreate();
}

void charDestroy() {
    objShadowDestroy();
    chrObjectDestroy();
}

int chrObjectCreate() {
    EngObj3D::resCreatorUseTempTextures = 1;
    return 1;
}

void chrObjectDestroy() {
    Hier::DestroyDefaultReflectionMap();
    EngObj3D::freeTempTextureBlock();
}

void chrInitAcosTable() {
    for (int i = 0; i < 256; i++)
        aAcosTable[i] = std::acos(static_cast<float>(2 * i) / 255.0f - 1.0f);
    acosTableInitialized = 1;
}

float chrApproxAcosf(float x) {
    int i = static_cast<int>(x * 255.0f * 0.5f + 127.5f);
    // A value a little outside [-1, 1] reads the end entry, not past the table.
    if (i < 0) i = 0;
    if (i > 255) i = 255;
    return aAcosTable[i];
}

float chrApproxSinf(float x) { return std::fabs(x) <= 0.5f ? x : std::sin(x); }
