// The effects that redraw the finished frame: the frame buffer read back as a
// 512 x 512 texture through GS memory (the page of the frame just drawn),
// the grid vertices with their projection and frame texture coordinates,
// the rim tables, the block writers and chain headers, the depth-state
// packets, and the packet memory of the lock beam, the ripple grid, the
// bird's-eye overlay and the grid sprite families.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

// One vertex of a screen grid.
struct MoVert {
    Vector3d position;  // camera space (world space for the end-of-level cylinder)
    float S, T;         // frame texture coordinates
    u8 alpha;
    Point4d screen;  // X, Y in 1/16 pixel (centre 2048), Z depth, W; whole numbers held as floats
};

// One vertex of the lock beam's curtain.
struct LockVert {
    float x, y, z;
    float s, t;
    float X, Y, Z, W;
    u8 alpha;
};

// One vertex of the ripple grid: world position and frame texture coordinates.
struct DistortVert {
    float x, y, z, u, v;
};

// Which page of the two frames a chain reads: `kPageOddSecond` the second
// page on odd frames (beam, grid sprites), `kPageEvenSecond` the second
// page on even frames (ripple grid, twist sprite).
enum eFramePage { kPageOddSecond = 0, kPageEvenSecond = 1 };

// Stops the game when the frame is larger than the 512 x 512 texture.
void sfx_checkFrameSize();
// TEX0_1 of the frame read as a 512 x 512 texture (size checked first).
u64 sfx_frameTex0(eFramePage parity, u32 tcc);
// The frame's width and height in pixels.
float sfx_frameWidth();
float sfx_frameHeight();

// Frame texture coordinate of a 1/16-pixel screen value: `norm` the inverse
// half size, `scale` the texture scale (1/512), `range` the frame size.
float sfx_frameCoord(float screen, float norm, float scale, float range);

// The frame texture coordinates of a world point through the render
// environment's camera; nothing written without one.
void CalcDistortUVs(Vector3d p, float* u, float* v);
// The projection of a point by `screen` (mode 0 scaled depth, else plain)
// into `out`, and its frame texture coordinates (v held to 0.875).
void CalcLockUVs1_opt(Vector3d p, float* u, float* v, float uScale, float vScale, float uRange, float vRange,
                      Matrix* screen, Point4d* out, float xNorm, float yNorm, unsigned char mode);

// Projects a grid vertex with M and sets its S, T (T held to 0.875).
void sfx_projectMoVert(MoVert& v, const Matrix& M, bool scaledDepth);

// Rim table of N + 1 entries, F x sin(pi i / N) through the cosine table.
void sfx_rimTable(float* w, int N, float F);

// Block writers: 1 when the cell was written (15 quadwords textured, 11 untextured).
int drawBlurBlocktestQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet);
int drawDistortBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet);
int drawRippleBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet);
int drawFlickerBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet);
int drawOverlayBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet);
int drawTwistDistortBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char, Matrix*, float,
                           unsigned char* packet);
int drawTwirlBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, Matrix*, unsigned char* packet);

// Chain pieces: the 6-quadword frame header, the 3-quadword untextured
// header and the END tag; each returns the quadwords written.
int sfx_frameHeader(u128* q, u64 tex0);
int sfx_washHeader(u128* q, u64 alpha);
int sfx_endTag(u128* q);
// FlushCache and the chain to the end-of-frame queue (VIF1, no callbacks).
void sfx_queueEndOfFrame(u128* chain);

// Depth test and depth writes off and on, sent at once on the GIF channel.
void ZBufferOFF();
void ZBufferON();
void ZBufferOFF_2();
void ZBufferON_2();

// Lock beam (sfx_beam.cpp).
int drawLockBeamQ(LockVert a, LockVert b, LockVert c, LockVert d, unsigned char, u64 tex0, unsigned char* packet);
int drawLockBeam(LockVert a, LockVert b, LockVert c, LockVert d, unsigned char, u64 tex0);
void RenderLockBeam(float heading, float alpha);

// Ripple field and grid (sfx_beam.cpp).
void RippleEffectInit();
void initLockBeam();
void RippleEffectUpdate();
void RippleEffectClearRippleDisplacementMap(int* map, unsigned int width, unsigned int height);
void updateRipGridQ(Point4d* corner, float size, float);
int drawRipGridQ(DistortVert a, DistortVert b, DistortVert c, DistortVert d, unsigned char, unsigned char* packet);

// Bird's-eye overlay (sfx_beam.cpp).
void initBirdEye(u32* word);
void BirdEyeTexInit();

// Grid sprites (sfx_distort.cpp).
void UpdateVuduveBlur1Q(Point4d* position, float width, float height, unsigned int anchor, unsigned int slot,
                        float alpha);
unsigned int UpdateDistortSpriteQ(Point4d* position, float width, float height, unsigned char* mask,
                                  unsigned char* step, unsigned char* phase, unsigned int offset, u128* base);
void UpdateRippleSpriteQ(Point4d* position, float width, float height, float alpha, unsigned char slot);
void UpdateTwistDistortSprite(Point4d* position, float width, float height);
void UpdateFlickerSpriteQ(Point4d* position, float width, float height, float* phase, unsigned int* period,
                          unsigned char slot, float* levels, float nearness);
void TwirlIsh(Vector3d* inner, Vector3d* outer);

enum : u32 {
    kLockBeamQwords = 1200,
    kRipGridQwords = 3847,
    kBirdEyeQwords = 48,
    kMoBlurQwords = 967,
    kDistortQwords = 4584,
    kRippleQwords = 3847,
    kFlickQwords = 282,
    kTwirlQwords = 1282,
    kBirdBeamQwords = 44,
    kOverlayQwords = 282,
    kCylRows = 16,
    kCylColumns = 16,
    kEndOfLevelQwords = 3847,
};

extern u8 LBSinTabAdd;
extern float LB010y[3], LB010x[20];
extern u128 LBeamPacket[2][kLockBeamQwords], LBeamPacket2[2][kLockBeamQwords];
// The ripple grid's chain (a buffer of its own, not shared with another grid).
extern u128 RipGridPacket[kRipGridQwords];
extern u128 BirdEyePacket[kBirdEyeQwords];
extern u8 BirdEye_textureContext[96];
extern u8 LockBeam_textureContext[96];
extern u32 RipWidth, RipHeight, RipSize;
extern s32 *RipBuf0, *RipBuf1;
extern float MB010[8], DS010[5], FS010[5], RS010[16], TDS010[17], FS101[32];
extern MoVert MoGrid[64], MoGrid1[25], MoGrid2[289], MoGrid3[256], MoGrid4[25], TwirlGrid[85];
extern float TwistTabInc;
extern u128 MoBlurPacket[8][kMoBlurQwords];
extern u128 DistortPacket[kDistortQwords];
extern u128 RipplePacket[4][kRippleQwords];
extern u128 FlickPacket[12][kFlickQwords];
extern u128 TwirlPacket[4][kTwirlQwords];
// The bird beams' chains (44 quadwords a beam), the overlays' two areas and
// the exit's column with its cylinder.
extern u8 BirdBeam_textureContext[96];
extern u128 BirdBeamPacket[16 * kBirdBeamQwords];
extern u128 OverlayPacket[2 * kOverlayQwords];
extern MoVert CylGrid[kCylRows * kCylColumns];
extern u128 EOLFXPacket[kEndOfLevelQwords];
