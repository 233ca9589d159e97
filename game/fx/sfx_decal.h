// The decals of the effect manager: footprints, blood splats and pools laid
// flat on a surface, each projected here and sent as its own chain of GS
// register writes through the VIF1 queue (a DIRECT transfer of 21 quadwords
// at most). The packet buffers, the splat textures and the hit buffers of
// the splat test.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class texQV2Image;

enum : u32 {
    kDecalPacketQwords = 21,  // the room one decal takes in its buffer
    kFootPrintPacketQwords = 84,
    kPlanarBloodPacketQwords = 1008,
    kPoolBloodPacketQwords = 252,
    kBloodHits = 32,  // splats found by one test of a source's drops
};

// Each pair: [0] written by the running frame's update, [1] by the paused draw.
extern u128 FootPrintPacket[2][kFootPrintPacketQwords];
extern u128 PlanarBloodPacket[2][kPlanarBloodPacketQwords];
extern u128 PoolBloodPacket[2][kPoolBloodPacketQwords];

// TEX0 of the three splat textures (sprite textures 45 to 47), 0 for a missing one.
extern u64 bloodtex0, bloodtex1, bloodtex2;
extern u64 bloodtexTab[3];

// Where the drops of the pending source crossed the level this frame.
extern Point4d BloodPos[kBloodHits];
extern Vector3d BloodNormal[kBloodHits];

// (u, v) of the corners in the order they are sent (0, 1, 3, 2): the
// footprints of joint 9 use the texture's right half, those of joint 5 its
// left half; splats and pools the whole picture.
extern const float kFootPrintUvA[8], kFootPrintUvB[8], kDecalUv[8];
// The pool's corner factors, by corner index.
extern const float kPoolCornerFactors[4];

// TEX0 of a decal texture: modulate, alpha from the texture, the palette
// loaded only when its block differs from the last one loaded; 0 without a
// texture.
u64 sfx_decalTex0(const texQV2Image* image);
