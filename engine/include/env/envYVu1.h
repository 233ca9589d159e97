// The level geometry's VU1 microprograms: CodeStart0 (world), CodeStart0OF
// (world with GS fog) and CodeStart1 (sky). Each is a micro image uploaded at
// the head of a model's chain; its entries are C++ functions over the VU1
// memory image the chains lay out.
#pragma once
#include "plt/types.h"
#include "plt/vu.h"

// VU1 data memory addresses (quadwords).
enum : u32 {
    kEnvVuWorldToScreen = 0,
    kEnvVuObjectToWorld = 4,
    kEnvVuWorldToClip = 8,
    kEnvVuClipToScreen = 12,
    kEnvVuFogParams = 917,
    kEnvVuClipToScreenCopy = 922,
    kEnvVuObjectToScreenCopy = 926,
    kEnvVuUntexturedFanTag = 930,
    kEnvVuTexturedFanTag = 931,
    kEnvVuFanPacket = 932,
    kEnvVuPolygonA = 957,   // the clipper's two polygon buffers, 9 vertices of 3 quadwords
    kEnvVuPolygonB = 984,
    kEnvVuBufferOffset = 444,
    // within a strip buffer
    kEnvVuParams = 0,
    kEnvVuStripTag = 1,
    kEnvVuVertices = 2,
    kEnvVuMaterial = 229,
    kEnvVuOutput = 235,
    kEnvVuScroll = 428,
};

// Instruction addresses of the entries.
enum : u32 {
    kEnvVuInitialize = 0,
    kEnvVuStart = 9,
    kEnvVuSetupCard = 727,
    kEnvVuSetupCardOF = 754,
    kEnvVuImageInstrs = 768,
};

enum eEnvVuProgram : s32 { ENV_VU_WORLD = 0, ENV_VU_WORLD_FOG = 1, ENV_VU_SKY = 2 };

// Registers the entries with the host VU1 and builds the three micro images
// (once). The image's first quadword is its DMA tag (NOP, MPG).
void envYRegisterMicroprograms();
u128* envYMicroImage(eEnvVuProgram program);

// The entries, callable on a VU memory image directly.
u32 envYInitialize(PltVu* vu);
u32 envYStartWorld(PltVu* vu);
u32 envYStartWorldFog(PltVu* vu);
u32 skyYInitialize(PltVu* vu);
u32 skyYStart(PltVu* vu);
u32 envYSetupCard(PltVu* vu);
