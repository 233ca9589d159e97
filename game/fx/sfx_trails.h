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

// ---- lightning branches and morph lines ----

// The bolt's bend direction, segment shrink factor and shortest segment.
extern float fx24_depth, fx24_minDistance;
// The bolts also advance the screen grid's wave phase `SinTabAdd`; the
// helix shares the exit column's `CyclAngle` and trail scroll (sfx.h).

// The elliptic cylinder the mine-baby weapon effect fills (nothing reads it).
extern Point4d MineCylGrid[16 * 16];
extern float MineCyclAngle;

void GetRandomPointOnSphere(Point4d* centre, float radius, Point4d* out);
void CreateBranch(Point4d* centre, float radius, float length, float now, float* lastTime);
void doTreeBranch(Point4d start, Vector3d* dir, float length, Point4d* points, int* count);
void doTreeBranch1(Point4d start, Vector3d* dir, float length, Point4d* trail, int* count, unsigned char axis,
                   unsigned char phase);
// The mirror rule of a branch step: the axis of dir's largest component,
// counted from `axis` as the branch rule compares them.
unsigned char fx24_mirrorAxis(const Vector3d& dir, unsigned char axis);
struct MorphLine;
void SS23CreateDisplacedLine(Vector3d* from, Vector3d* target, MorphLine* line);
int SS23MorphLines(Vector3d* from, Vector3d* to, MorphLine* line, unsigned char bank);
int SS23drawMorphLines(Vector3d* from, Vector3d* to, MorphLine* line, unsigned char bank);
void DoriZezaWeaponEffect(float radiusX, float radiusZ, float height);
