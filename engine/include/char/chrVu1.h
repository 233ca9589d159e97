// The character microprogram on VU1 (chrVu1Code2): the hier set-up from the
// matrix packet header, the skin deformations, and the lit, low-detail,
// low-detail-skin and second-layer output paths, each kicking its strip to
// the GS. C++ functions registered at the program's entry addresses.
#pragma once
#include "plt/types.h"
#include "plt/vu.h"

// VU1 data memory (quadwords).
enum : u32 {
    kChrVuWorldToScreen = 0x00,
    kChrVuIdentity = 0x04,
    kChrVuLightVectors = 0x08,
    kChrVuLightColours = 0x0C,
    kChrVuWorldToClip = 0x10,
    kChrVuScreenProduct = 0x14,
    kChrVuClipProduct = 0x18,
    kChrVuBase = 0,
    kChrVuOffset = 0x1A4,
    kChrVuSharedLightVectorDest = 0x348,
    kChrVuJointMatrixDest = 0x350,
    kChrVuOverallRgbaAddr = 0x3D0,
    kChrVuSave0Addr = 0x3D1,
    kChrVuReflectionParametersAddr = 0x3DD,
    kChrVuVertexColorDataAddr = 0x3DE,
    // within a skin buffer
    kChrVuInputFlagsDest = 0,
    kChrVuInputRgbaDest = 1,
    kChrVuInputGifTagDest = 2,
    kChrVuXyzDest = 3,
    kChrVuNormalDest = 53,
    kChrVuRgbaDest = 53,
    kChrVuStDest = 103,
    kChrVuIndexDest = 153,
    kChrVuWeightDest = 203,
    kChrVuTextureDest2 = 253,
    kChrVuNumTextureQwords = 6,
    kChrVuOutputGifTagAddr = 259,
    kChrVuOutputPacketAddr = 260,
    kChrVuUnusedJointIndex = 255,
    kChrVuClipFlags = 0x3FFFF,
    kChrVuMaxVertices = 50,
};

// Entries: MSCAL immediates (micro address / 8).
enum : u32 {
    kChrVuSetup = 0,
    kChrVuRenderLowLod = 31,
    kChrVuRenderCommon2 = 39,
    kChrVuRenderCommon = 47,
    kChrVuRenderFull = 65,
    kChrVuRenderOneJoint = 83,
    kChrVuRenderReflect = 624,
};

// The upload image (DMA RET, NOP + MPG blocks), built and its entries
// registered with the host VU1 on the first call.
u128* chrVu1Code2();
u32 chrVu1Code2Qwc();

u32 chrSetup_2(PltVu* vu);
u32 chrRenderLowLOD_2(PltVu* vu);
u32 chrRenderCommon2_2(PltVu* vu);
u32 chrRenderCommon_2(PltVu* vu);
u32 chrRenderFull_2(PltVu* vu);
u32 chrRenderOneJoint_2(PltVu* vu);
u32 chrRenderReflect_2(PltVu* vu);
