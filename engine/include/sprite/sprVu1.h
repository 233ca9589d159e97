// The sprite microprogram on VU1: the matrix set-up of the frame and one
// entry per sprite batch kind, each walking its batch in VU1 data memory,
// filling the XYZF2 (and ST) quadwords and kicking the GIF packets.
#pragma once
#include "plt/types.h"
#include "plt/vu.h"

// VU1 data memory (quadwords).
enum : u32 {
    kSprVuWorldToScreen = 0,
    kSprVuCamera = 4,       // scaleX, scaleY, screenDistance, 16
    kSprVuCentre = 5,
    kSprVuConst6 = 6,
    kSprVuConst7 = 7,
    kSprVuBatchData = 8,    // first quadword of a batch
    kSprVuBatchTop = 511,   // last quadword of a batch
    kSprVuBatchRoom = 504,
    kSprVuBufferOffset = 0x200,
};

// Entries: MSCAL immediates (micro address / 8).
enum : u32 {
    kSprNoRot = 0x0,
    kSprTexNoRot = 0x8,
    kSprTexNoRotNPers = 0x5D,
    kSprTexNoRotScreen = 0xB8,
    kSprRot = 0xFA,
    kSprTexRot = 0x146,
    kSprMatrixNoRot = 0x1E5,
    kSprGenXYZMatrix = 0x1F6,
    kSprImageQwc = 254,
};

// The state sprite_MatrixNoRot leaves for the batches of the frame.
struct SprVuState {
    f32 m[4][4];     // worldToScreen
    f32 camera[4];   // scaleX, scaleY, screenDistance, 16
    f32 axisX[4];    // (gx d, 0, 0, 0)
    f32 axisY[4];    // (0, gy d, 0, 0)
    f32 sizeFactor;  // 0.0025
};
extern SprVuState gSprVuState;

// The upload image (DMA tag END, QWC 253, then the two MPG blocks), built and
// its entries registered with the host VU1 on the first call.
u128* sprMicroImage();

u32 sprite_NoRot(PltVu* vu);
u32 sprite_TexNoRot(PltVu* vu);
u32 sprite_TexNoRotNPers(PltVu* vu);
u32 sprite_TexNoRotScreen(PltVu* vu);
u32 sprite_Rot(PltVu* vu);
u32 sprite_TexRot(PltVu* vu);
u32 sprite_MatrixNoRot(PltVu* vu);
u32 sprite_GenXYZMatrix(PltVu* vu);
