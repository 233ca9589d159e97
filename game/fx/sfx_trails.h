// Ribbon trails: flat camera-facing strips through a short list of world
// points, widened sideways on the screen. The fx23 drawers send their quads
// at once on the GIF channel (GS context 2); fx27 and fx28 build VIF1 chains
// in static banks and slots and queue them.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

// One corner of a segment quad, already on the screen.
struct fx23_TrailPnt {
    float x, y;  // GS units (1/16 pixel, drawing offset included), integral
    float z;     // depth
    float w;     // carried along
    float s, t;  // texture coordinates, 0..1 across the texture
    u8 r, g, b, a;
};
static_assert(sizeof(fx23_TrailPnt) == 28);

enum {
    kTrailStorePoints = 10,
    kFxdt2Banks = 4,
    kFxdt2BankQwords = 487,
    kFxdt2MaxSegments = 32,
    kFx28Slots = 96,
    kFx28SlotQwords = 97,
    kFx28MaxSegments = 6,
    kTrailSegmentQwords = 15,
};

// The shared point lists of the lightning and the end-of-level trails.
extern Point4d TrailPnts[kTrailStorePoints], TrailPnts_1[kTrailStorePoints], TrailPnts_2[kTrailStorePoints],
    TrailPnts_3[kTrailStorePoints], TrailPnts_4[kTrailStorePoints];
extern s32 TrailCnt, TrailCnt_1, TrailCnt_2, TrailCnt_3, TrailCnt_4;
extern u128 FXDT2Packet[kFxdt2Banks * kFxdt2BankQwords];
extern u128 FX28Packet[kFx28Slots * kFx28SlotQwords];
extern u32 FX28PacketIdx;
// The bird-beam texture's context-2 packet (tag and A+D writes; additive
// blend, clamped), built once when the effects load their bird beams.
extern u8 BirdBeam_textureContext[96];

void fx23_DrawTrail(Point4d* points, unsigned int count);
void fx23_DrawTrail2(Point4d* points, int count);
void fx23_DrawTrail3(Point4d* points, int count);
void fx23_draw_trail_seg(fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d, Vector2d* offset);
void fx23_draw_trail_seg3(fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d);
void fx27_DrawTrail2(Point4d* points, int count, unsigned char bank);
int fx27_draw_trail_segQ(fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d,
                         unsigned char* packet, unsigned char gouraud, unsigned char textured);
void fx28_DrawTrail2(Point4d* points, int count, unsigned int* colours);
// The range every corner of a drawn quad lies in.
bool fx23_inRange(const fx23_TrailPnt& p);
