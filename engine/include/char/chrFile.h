// Character files as they lie in memory: the IFF chunk helpers, the records
// of the character (FORM CHR0), low-detail (FORM LOD1) and shadow geometry
// files, and the records the loaders build in place over them.
#pragma once
#include <cstddef>

#include "plt/types.h"

class texQV2Image;

// ---- chunks ----------------------------------------------------------------------------

// The first chunk of the region whose id matches, or null. Every chunk
// header passed on the way must lie whole inside the region.
unsigned char* IFF_FindChunk(const char* id, unsigned char* region, unsigned int size);
inline unsigned char* IFF_GetChunkData(unsigned char* chunk) { return chunk + 8; }
inline u32 IFF_GetChunkDataSize(const unsigned char* chunk) {
    u32 n;
    __builtin_memcpy(&n, chunk + 4, 4);
    return n;
}
inline u32 IFF_GetChunkSize(const unsigned char* chunk) { return IFF_GetChunkDataSize(chunk) + 8; }

// ---- file records ------------------------------------------------------------------------

// One joint of a skeleton chunk ("SKL0"), in depth-first pre-order.
struct chrSkeletonRecord {
    float boneOffset[4];  // origin in the parent's frame, w 1
    float bindRotation0[4];
    float bindRotation1[4];
    float inverseBind[4][4];
    u32 childCount;
    u32 jointId;
    u8 unused[8];
};
static_assert(sizeof(chrSkeletonRecord) == 128 && offsetof(chrSkeletonRecord, inverseBind) == 48 &&
              offsetof(chrSkeletonRecord, childCount) == 112 && offsetof(chrSkeletonRecord, jointId) == 116);

enum : u32 {
    kAnimFlagIdle = 0x1,
    kAnimFlagGrab = 0x2,    // grab-target records follow the triggers
    kAnimFlagAttach = 0x4,  // attach-joint ids follow
};

struct AnimHeader {
    u32 id;
    u32 frames;
    u32 flags;
    u32 unused0;
    s32 grabStart;
    s32 grabEnd;
    u32 triggerCount;
    u32 bitDepth;  // 0: 5-byte keys, 1: 8-byte keys
    float rootOffset[3];
    u32 unused1;
};
static_assert(sizeof(AnimHeader) == 48 && offsetof(AnimHeader, triggerCount) == 24 &&
              offsetof(AnimHeader, bitDepth) == 28 && offsetof(AnimHeader, rootOffset) == 32);

struct AnimFrame {
    float motion[4];  // root motion of the frame (first hier) or the hier root's place (others)
    float rootHeight;
    float turn;
    float size;
    float height;
};
static_assert(sizeof(AnimFrame) == 32 && offsetof(AnimFrame, rootHeight) == 16);

struct AnimTriggerData {
    s32 value;
    u32 jointId;
    s32 frame;
    s32 duration;
    u32 unused0;
    s32 type;
    u8 chance;
    u8 unused1[7];
};
static_assert(sizeof(AnimTriggerData) == 32 && offsetof(AnimTriggerData, frame) == 8 &&
              offsetof(AnimTriggerData, type) == 20 && offsetof(AnimTriggerData, chance) == 24);

struct AnimGrabTarget {
    float distance;
    float direction;
    float heading;
    u32 unused;
};
static_assert(sizeof(AnimGrabTarget) == 16);

// A material record of "MAT1"; its layers follow it.
struct chrMaterial1Header {
    u32 size;
    u8 unused0[16];
    u16 packetLayers;
    u8 textureSetLayers;
    u8 lightingGroup;
    u32 layerStride;  // quadwords
    u8 flags;         // bit 7: the second packet layer is a reflection layer
    u8 unused1[2];
    u8 textureSetMask;
};
static_assert(sizeof(chrMaterial1Header) == 32 && offsetof(chrMaterial1Header, packetLayers) == 20 &&
              offsetof(chrMaterial1Header, layerStride) == 24 && offsetof(chrMaterial1Header, flags) == 28 &&
              offsetof(chrMaterial1Header, textureSetMask) == 31);

enum : u32 {
    kChrLayerPacketBytes = 96,  // the GS register packet at the start of a layer
    kChrLayerTex0Data = 16,     // the first pair's data: TEX0_1
    kChrLayerTex0Address = 24,  // the first pair's register address
    kChrGsTex0_1 = 6,
    kChrMaterialReflection = 0x80,
};

// "VTX1": one group per skin; each header, entry and item gets the address
// of what follows it.
struct chrVtxGroup {
    u32 entryCount;
    u8* entries;
    u32 totalSize;
    u32 unused;
};
struct chrVtxEntry {
    u32 id;
    u32 itemCount;
    u8* items;
    u32 unused;
};
struct chrVtxItem {
    u32 count;  // coloured vertices k; (k + 1) quadwords of data
    u8* data;
    u32 unused[2];
};
static_assert(sizeof(chrVtxGroup) == 16 && sizeof(chrVtxEntry) == 16 && sizeof(chrVtxItem) == 16);

struct chrTaggedVertex {
    u32 tag;
    u32 jointCount;
    u8 joints[4];
    u32 unused;
    float weights[4];
    float position[4];
};
static_assert(sizeof(chrTaggedVertex) == 48 && offsetof(chrTaggedVertex, weights) == 16 &&
              offsetof(chrTaggedVertex, position) == 32);

// The shadow geometry file: a header, a table of vertex lists, their data.
struct chrShadowList {
    u32 count;  // vertices, 16 bytes each
    u8* data;
    u32 unused[2];
};
struct chrShadowHeader {
    u8 unused0[12];
    u32 version;
    u8 unused1[24];
    u32 listCount;
    chrShadowList* lists;
};
static_assert(sizeof(chrShadowList) == 16 && sizeof(chrShadowHeader) == 48 &&
              offsetof(chrShadowHeader, version) == 12 && offsetof(chrShadowHeader, listCount) == 40);

// ---- loaded records --------------------------------------------------------------------

// One animation of an "ANM2" slot table.
struct Anim {
    AnimHeader* header;
    AnimFrame* frames;
    AnimGrabTarget* grabTargets;
    u8* attachJoints;
    u8* keys;
    AnimTriggerData* triggers;  // null when the animation has none
    u32 unused[2];
};
static_assert(sizeof(Anim) == 32 && offsetof(Anim, keys) == 16 && offsetof(Anim, triggers) == 20);

struct chrTextureContext {
    u8 data[128];  // the layer's GS register packet in the first 96 bytes
};
static_assert(sizeof(chrTextureContext) == 128);

// One hier, built in the 64 bytes its file reserves for it.
struct HierInfo {
    u32 jointCount;
    chrSkeletonRecord* skeleton;
    u32 animCount;
    u32 unused0;
    u16 skinCount;
    u16 skinVersion;  // 1, 2 or 3
    u8* skinData;
    texQV2Image** textures;   // four images; null for a temporary-texture character
    u32 materialCount;
    u32 materialPresent;
    chrMaterial1Header** materials;
    chrTextureContext* contexts;
    u8* layer0Index;
    u8* layer1Index;
    Anim* anims;
    u8* vertexData;
    u32 unused1;
};
static_assert(sizeof(HierInfo) == 64 && offsetof(HierInfo, skinCount) == 16 && offsetof(HierInfo, skinData) == 20 &&
              offsetof(HierInfo, textures) == 24 && offsetof(HierInfo, anims) == 52 &&
              offsetof(HierInfo, vertexData) == 56);

enum : u32 { kChrHierTextures = 4, kChrHierTempTextures = 2 };

// Built in the 32 bytes in front of a loaded character file.
struct EngObj3DHeader {
    u32 hierCount;
    u32 remainingSize;  // bytes of chunks after "INF0"
    u8* firstChunk;     // the first chunk after "INF0"
    char* directory;
    HierInfo* hiers;
    u32 memoryClass;
    u8** tempTextures;  // two whole texture files per hier
};
static_assert(sizeof(EngObj3DHeader) == 28);

enum : u32 {
    kChrFormVersion = 52,       // the oldest version a character file may have
    kChrFilePreSize = 32,       // room in front of a loaded file for its header
    kChrHierRecordBytes = 64,
    kChrAnimSlotBytes = 32,
    kChrJointGroupSize = 32,
    kChrTempTextureBlocks = 512,
};
