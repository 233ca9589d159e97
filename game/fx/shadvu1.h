// The shadow microprogram ShadCubeVu1Code: one upload image whose entries
// send a GIF packet held in VU1 memory, clear the shadow texture, show it,
// project it onto level strips (ShadDraw, continued per strip), draw a
// hier's skinned shadow lists (ShadMap) and its joint boxes (ShadCube).
#pragma once
#include "plt/types.h"
#include "plt/vu.h"
#include "vecmath.h"

// Entry points (instruction indexes, as MSCAL's immediate). ShadCube and
// ShadMap are where the hier's shadow packets call; the others are ours.
enum : u32 {
    kShadVuShadCube = 0x000,
    kShadVuShadCubeLoop = 0x040,
    kShadVuShadMap = 0x0F1,
    kShadVuShadMapLoop = 0x120,
    kShadVuKickGifTag = 0x200,
    kShadVuClearScreenStart = 0x208,
    kShadVuShowTextureStart = 0x220,
    kShadVuShadDraw = 0x240,
    kShadVuShadLoop = 0x260,
    kShadVuImageInstrs = 1481,
    kShadVuImageQwc = 744,  // the DMA tag and 743 quadwords of MPG codes and instructions
};

// VU1 data memory (quadwords).
enum : u32 {
    // ShadDraw's header, as unpacked
    kShadVuLightProjection = 0,
    kShadVuTextureMapping = 4,
    kShadVuLightWorldToCamera = 8,
    kShadVuRenderCamera = 12,
    kShadVuColour = 16,
    kShadVuCullPoint = 17,
    kShadVuPosition = 18,
    kShadVuRenderClip = 19,
    kShadVuBoxMin = 23,
    // and as ShadDraw leaves it
    kShadVuWorldToScreen = 0,
    kShadVuWorldToTexture = 4,
    kShadVuWorldToClip = 8,
    kShadVuWorldToLightClip = 12,
    // within a strip buffer: the GIF tag, then the level's vertices from 2
    kShadVuStripTag = 0,
    kShadVuStripVertices = 2,
    // the clear: the A+D packet at 0, the sprite's tag, corners and colour at 6
    kShadVuGifPacket = 0,
    kShadVuClearSprite = 6,
    kShadVuClearOutput = 10,
    // show_texture: the sprite's tag, colour, corners and texture corners at 0
    kShadVuShowOutput = 8,
};

// What ShadMap and ShadCube keep of the data block that their MSCAL
// receives, for the lists and batches that follow.
struct ShadVuState {
    enum { kMaxJoints = 128 };
    u32 joints;
    Matrix world;
    u32 colour[4];
    Matrix skin[kMaxJoints];
    Point4d corners[4];
};
extern ShadVuState gShadVuState;

u32 shadKickGifTag(PltVu* vu);
u32 shadClearScreenStart(PltVu* vu);
u32 shadShowTextureStart(PltVu* vu);
u32 shadDraw(PltVu* vu);
u32 shadLoop(PltVu* vu);
u32 shadMap(PltVu* vu);
u32 shadMapLoop(PltVu* vu);
u32 shadCube(PltVu* vu);
u32 shadCubeLoop(PltVu* vu);

// Registers the entries and builds the upload image (once); the image's
// first quadword is its DMA tag (QWC 743, NOP, MPG).
u128* ShadCubeVu1Code();
