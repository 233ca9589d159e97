// What drawing keeps per geometry model, and the environment's shared chain
// buffers: the tag buffer every chain of the frame is built in, the card
// packets, the untextured material packet and the fan GIF tags.
#pragma once
#include "env/envBase.h"
#include "plt/types.h"
#include "vecmath.h"

class tRenderEnv;

struct envYPolysetStrip;
struct envYPolysetStripInfo1;

enum : s32 {
    kEnvTagBufferBytes = 100016,
    kEnvTagBufferLimit = 99999,
    kEnvMaxVisiblePolysets = 1024,
    kEnvVisibleListOffset = 0x2000,  // scratchpad offset of the visible-polyset list
    kEnvStripsPerHandOver = 200,
    kEnvMaxReflections = 16,
    kEnvMaxInstanceRecords = 64,
    kEnvMaxCardPackets = 128,
    kEnvMaxCollideTagStrips = 128,
    kEnvMaxNonCollideStrips = 128,
    kEnvMaxNonCharCollideStrips = 256,
    kEnvMaxNormalStrips = 128,
};

// Cell categories.
enum eEnvCellCategory : s32 {
    ENV_CELL_HIDDEN = 0,
    ENV_CELL_CLIP = 1,
    ENV_CELL_INSIDE = 2,
    ENV_CELL_CLIP_FOG = 3,
    ENV_CELL_INSIDE_FOG = 4,
};

struct envYVisiblePolyset {
    s32 polyset;
    s32 category;
};
static_assert(sizeof(envYVisiblePolyset) == 8);

struct alignas(16) envYTransformSlot {
    Matrix objectToWorld;
    f32 extra[3];
};

struct envYWaterCollection {
    u16 capacity;
    u16 count;
    envYPolysetStrip** strips;
};

struct alignas(16) envYDrawState {
    f32 viewBoxMin[3];
    f32 viewBoxMax[3];
    Point4d sidePlanes[4];  // -x, +x, -y, +y: inward normal, w = n . point
    Point4d farPlane;
    Matrix firstClip;
    Matrix guardClip;
    Matrix clipToScreen;
    Matrix previousWorldToScreen;
    s32 cellInside;
    s32 cellFog;
    u32 andMask;
    u32 orMask;
    envStatistics statistics;
    f32 layerDistance[2];
    u32 defaultLayerMask;
    u32 layerMask;
    envYTransformSlot transforms[32];
    alignas(16) u128 sharedMatrixPacket[19];
    alignas(16) u128 transformPackets[32][5];
    u128* transparentChain;
    envYPolysetStrip* reflections[kEnvMaxReflections];
    s32 numReflections;
    envYWaterCollection water[4];
    s32 waterTotal;
    envYPolysetStrip* waterStrips[72 + 64 * 3];
    s16 numBlendShapeRecords;
    envYPolysetStripInfo1* blendShapeRecords[kEnvMaxInstanceRecords];
    s32 numMovingObjectRecords;
    envYPolysetStripInfo1* movingObjectRecords[kEnvMaxInstanceRecords];
    s32 drawGrid, drawCollide, drawNormals, drawInvisible;

    envYDrawState() { Init(); }
    void Init();
};

// The shared buffers.
extern u8 aDmaTagBytes[kEnvTagBufferBytes];
extern s32 numDmaTagBytes;
extern s32 numCardDmaTags;
extern u128 aCardDmaTags[kEnvMaxCardPackets][4];
// The debug views' strip lists, emptied at the start of every draw.
extern envYPolysetStrip* apCollideTagStrips[kEnvMaxCollideTagStrips];
extern s32 numCollideTagStrips;
extern envYPolysetStrip* apNonCollideStrips[kEnvMaxNonCollideStrips];
extern s32 numNonCollideStrips;
extern envYPolysetStrip* apNonCharCollideStrips[kEnvMaxNonCharCollideStrips];
extern s32 numNonCharCollideStrips;
extern envYPolysetStrip* apNormalStrips[kEnvMaxNormalStrips];
extern s32 numNormalStrips;
void DrawNonCollideStrip(envYPolysetStrip* strip);
void DrawNonCharCollideStrip(envYPolysetStrip* strip);
void DrawNormalStrip(envYPolysetStrip* strip);
extern u8 drawStripIsInstance;
extern u128 untexturedPacket[3];
extern u128 untexturedFanGifTag;
extern u128 texturedFanGifTag;

// Builds the untextured packet and the fan tags, registers the
// microprograms and clears the tag buffer (the environment's PreInitialize).
void envYDrawPreInitialize();
// Chain callbacks: profiler timer 2 "env draw", timer 5 "trans draw".
void StartEnvDraw();
void EndEnvDraw();
void StartTransparentDraw();
void EndTransparentDraw();
