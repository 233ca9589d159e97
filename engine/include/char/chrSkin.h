// Skins: the small meshes of a hier, kept as character-microprogram packets
// inside the loaded file. Binding one writes the packet's unpack codes,
// texture reference and call into the shared record once, and builds a
// separate position packet for skins whose vertices the CPU moves.
#pragma once
#include <cstddef>

#include "char/chrFile.h"
#include "plt/types.h"
#include "vecmath.h"

class chrSpecialVertexManager;

enum : u32 {
    kSkinMaxVertices = 50,
    kSkinMaxColourVertices = 33,
    // Record flags (header byte 7).
    kSkinRecSecondLayer = 0x02,
    kSkinRecMoving = 0x04,
    kSkinRecFixedUp = 0x08,
    kSkinRecTextureSets = 0x10,
    // Skin flags.
    kSkinMoving = 0x02,
    kSkinSecondLayer = 0x08,
    kSkinLow = 0x10,
    // Unpack codes (n in bits 16-23) and calls.
    kSkinUnpackPositions = 0x68008003,
    kSkinUnpackNormals = 0x68008035,
    kSkinUnpackTexCoords = 0x64008067,
    kSkinUnpackJoints = 0x6E00C099,
    kSkinUnpackWeights = 0x6C0080CB,
    kSkinUnpackTexRegs = 0x6C06C0FD,
    kSkinUnpackParams = 0x6C038000,
    kSkinTexRefTag = 0x30000006,
    kSkinLowUnpackColours = 0x6E00C035,
    kSkinLowUnpackJoints = 0x6200C099,
    kSkinMovingUnpack = 0x6800C003,
    kVifMscal = 0x14000000,
    kChrEntryLowLod = 31,
    kChrEntryCommon2 = 39,
    kChrEntryCommon = 47,
    kChrEntryFull = 65,
    kChrEntryOneJoint = 83,
    kChrEntryReflect = 624,
};

// The SKN2 record header.
struct chrSkinHeader {
    u32 unused0;
    u16 material;
    u8 vertexCount;
    u8 flags;
    u8 kind;
    u8 unused1[3];
    u32 partMask;
    u16 positions, normals, texCoords, joints, weights;
    u16 unused2;
    u16 size;
    u16 unused3;
};
static_assert(sizeof(chrSkinHeader) == 32 && offsetof(chrSkinHeader, partMask) == 12 &&
              offsetof(chrSkinHeader, size) == 28);

class Skin {
public:
    u8 flags;
    u8 materialPresent;  // copied from the hier's record
    u16 pad;
    u8* header;
    u8* colourGroup;
    u8* packet;
    u8* movingPacket;
    u16 callAddress[2];

    // The shared context of untextured skins: alpha blending only.
    static u128 untexturedContext[8];
    static bool untexturedBuilt;

    Skin();
    ~Skin() { Destroy3(); }
    void Destroy3() { movingPacket = nullptr; }

    void Init3(unsigned char*& skins, unsigned char*& colours, const chrTextureContext* contexts,
               const unsigned char* layer0Index, const unsigned char* layer1Index, chrMaterial1Header** materials,
               chrSpecialVertexManager* specials, int index, int version);
    void InitLow(unsigned char*& skins, int version);
    void FixUpSKN2(const chrTextureContext* contexts, const unsigned char* layer0Index,
                   const unsigned char* layer1Index);
    void FixUpLowSkin();
    void CreateMovingVertexPackets();

    static u16 GetCallAddress(bool secondLayer, int kind);
    // The loader's check of one record of a skin chunk (version 1, 2 or 3)
    // with `room` bytes left in the chunk: its size, blocks, numbers, joint
    // offsets and material (unless `materialCount` is all ones). The file's
    // fixed-up mark is cleared. A fault stops the game naming `file`.
    static void CheckRecord(u8* record, u32 room, int index, int version, u32 materialCount, const char* file);
    chrSkinHeader* Header() const { return reinterpret_cast<chrSkinHeader*>(header); }
    u32 VertexCount() const;
    // The second-layer packet of an SKN2 record with one; null otherwise.
    u8* SecondLayer() const;

    float* GetXyz(int i);
    float* GetVertices0();
    u8* GetJointOffsets(int i);
    float* GetWeights(int i);
    void MoveVertexTo(unsigned int i, const Vector3d* p);
    u32 GetNumColorVerts(int id, int stage);
    u8* GetVertexColorData(int id, int stage);
    void GetLighting(float& a, float& b);
    void SetLighting(float a, float b);
    void ComputeAABoundingBox(const Point4d& origin, Vector3d& min, Vector3d& max);

private:
    const chrVtxItem* colourItem(int id, int stage) const;
};
static_assert(sizeof(Skin) == 24 && offsetof(Skin, header) == 4 && offsetof(Skin, callAddress) == 20);
