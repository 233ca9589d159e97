/*
 * Turns skin records from character files into packets for the vector unit, and gives access to
 * the vertices, weights, blood colours and lighting inside them. CheckRecord examines a raw record
 * and clears its fixed-up mark; Init3 or InitLow then binds a Skin to it, writes the VIF codes and
 * addresses into the record itself, sets the mark and moves the caller's pointer past it. A Skin
 * keeps pointers into the record instead of a copy, so the record must outlive it. Moving skins
 * also get a position packet of their own from the current chrMem buffer, which must be set
 * beforehand.
 */
#include "char/chrSkin.h"

#include <cmath>
#include <cstring>

#include "char/chrMem.h"
#include "tSystem/sysStatus.h"

// Shared by all skins without a texture. Packets hold its address, so it has to be static.
u128 Skin::untexturedContext[8];
bool Skin::untexturedBuilt = false;

namespace {

u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void wr32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
u16 rd16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

u32 address(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// The count goes into bits 16 to 23 of the VIF code, so 40 vertices add 0x280000. A count above
// 255 would carry into the command bits.
u32 withCount(u32 code, u32 n) { return code + (n << 16); }

// The texture reference and parameter unpack of a layer's first three quadwords.
void writeLayerHead(u8* at, const void* context) {
    // Byte 4 is the address word of the DMA tag. The code at byte 44 ends the third quadword, so
    // the parameters it unpacks start at byte 48; GetLighting and SetLighting use bytes 56 and 60
    // of them.
    wr32(at, kSkinTexRefTag);
    wr32(at + 4, address(context));
    wr32(at + 12, kSkinUnpackTexRegs);
    wr32(at + 44, kSkinUnpackParams);
}

// Where the second layer of an SKN2 record begins (packet offset).
u32 secondLayerStart(const chrSkinHeader* h) {
    // With weights at 400 and 10 vertices the weights end at 560. A moving record's second layer
    // starts there; otherwise the call word makes it 564, rounded up to 576.
    u32 at = h->weights + 16u * h->vertexCount;
    if (!(h->flags & kSkinRecMoving)) at += 4;  // after the call word
    return (at + 15) & ~15u;
}

// Packet bytes of the second layer from its start.
u32 secondLayerBytes(const chrSkinHeader* h) {
    const u32 n = h->vertexCount;
    const bool moving = h->flags & kSkinRecMoving;
    // 96 bytes of head and parameters, then positions, joints and weights, each behind a 4-byte
    // code, and the call word. Moving records have no positions or call here: 10 vertices take 432
    // bytes, or 304 when moving.
    return 96 + (moving ? 0 : 4 + 12 * n) + 4 + 4 * n + 4 + 16 * n + (moving ? 0 : 4);
}

// A record whose vertex blocks, call word or second layer lie outside it
// would have its codes written over the next record: refused.
void checkSkn2(const chrSkinHeader* h, int index) {
    const u32 n = h->vertexCount;
    if (n > kSkinMaxVertices)
        sysStatus::Error("Skin::Init3-skin %i has %u vertices (max is %u)\n", index, n, u32{kSkinMaxVertices});
    // The header is 32 bytes, and writeLayerHead writes into the 48 after it.
    if (h->size < 32 + 48) sysStatus::Error("Skin::Init3-skin %i has a record of %u bytes\n", index, u32{h->size});
    const u32 packet = h->size - 32u;
    const bool moving = h->flags & kSkinRecMoving;
    struct Block {
        u16 offset;
        u32 element;
        bool required;
    } blocks[] = {{h->positions, 12, !moving}, {h->normals, 12, true}, {h->texCoords, 8, true},
                  {h->joints, 4, true},        {h->weights, 16, true}};
    for (const Block& b : blocks) {
        if (b.offset == 0 && !b.required) continue;
        // The word before each block receives its unpack code, so an offset below 4 leaves no room
        // for it.
        if (b.offset < 4 || u32{b.offset} + b.element * n > packet)
            sysStatus::Error("Skin::Init3-skin %i has a block at %u outside its %u-byte record\n", index,
                             u32{b.offset}, u32{h->size});
    }
    if (!moving && u32{h->weights} + 16 * n + 4 > packet)
        sysStatus::Error("Skin::Init3-skin %i has its call outside its %u-byte record\n", index, u32{h->size});
    if ((h->flags & kSkinRecSecondLayer) && secondLayerStart(h) + secondLayerBytes(h) > packet)
        sysStatus::Error("Skin::Init3-skin %i has its second layer outside its %u-byte record\n", index,
                         u32{h->size});
}

// A blood item goes to VU1 memory from 0x3DE, which ends at quadword 1024:
// at most 33 coloured vertices and the item's head fit.
void checkColourItems(const chrVtxGroup* g, int index) {
    const chrVtxEntry* entries = reinterpret_cast<const chrVtxEntry*>(g->entries);
    for (u32 e = 0; e < g->entryCount; e++) {
        const chrVtxItem* items = reinterpret_cast<const chrVtxItem*>(entries[e].items);
        for (u32 i = 0; i < entries[e].itemCount; i++)
            if (items[i].count > kSkinMaxColourVertices)
                sysStatus::Error("Skin::Init3-skin %i colours %u vertices in one blood item (max is %u)\n", index,
                                 items[i].count, u32{kSkinMaxColourVertices});
    }
}

// A joint-offset byte picks a matrix of the 32 of the joint group in VU
// memory (four quadwords each): 0 to 124, or 255 for an unused influence
// where the microprogram stops looking. Anything else reads past the
// group and, from 0x3F0 up, past the VU's data memory.
constexpr u32 kLastJointOffset = 124;
bool jointOffsetOk(u8 b, bool mayBeUnused) {
    return b <= kLastJointOffset || (mayBeUnused && b == 255);
}

// The four offsets of each vertex: the first is always read, the others
// until the first 255; the shared-joint kinds read vertex 0's first two or
// four whatever they hold.
bool jointOffsetsOk(const u8* offsets, u32 n, int kind) {
    // Number of leading influences of vertex 0 that must name a real matrix, because these kinds
    // read them without testing for 255.
    const int shared = kind == 1 ? 4 : kind == 2 ? 2 : 1;
    for (u32 i = 0; i < n; i++) {
        const u8* o = offsets + 4 * i;
        bool open = true;
        for (int k = 0; k < 4; k++) {
            // Offsets {8, 255, 200, 0} pass on vertex 1, as nothing after the 255 is read. On
            // vertex 0 of kind 2 they fail, since its second offset must be 124 or less.
            const bool read = k == 0 || open || (i == 0 && k < shared);
            if (read && !jointOffsetOk(o[k], k > 0 && !(i == 0 && k < shared))) return false;
            if (o[k] == 255) open = false;
        }
    }
    return true;
}

bool finite(const u8* at, u32 floats) {
    for (u32 k = 0; k < floats; k++) {
        float f;
        std::memcpy(&f, at + 4 * k, 4);
        if (!std::isfinite(f)) return false;
    }
    return true;
}

// The code slots of a low-detail record (packet offsets of the colour and
// joint unpacks and of the call); false when one is missing.
bool lowSlots(const u8* packet, u32 n, u32 end, u32 slots[3]) {
    auto nextSlot = [&](u32 at, u32& out) {
        // Rounds up to a word and skips zero padding up to the first nonzero word. The end is
        // tested before each read, so a slot that is not there yields false and not an overrun.
        at = (at + 3) & ~3u;
        while (at + 4 <= end && rd32(packet + at) == 0) at += 4;
        out = at;
        return at + 4 <= end;
    };
    if (!nextSlot(80 + 12 * n, slots[0]) || !nextSlot(slots[0] + 4 + 4 * n, slots[1])) return false;
    // The call slot is computed, not searched for: with 5 vertices and the joint code at 164, the
    // joint bytes end at 173 and the slot is 176.
    slots[2] = (slots[1] + 4 + n + 3) & ~3u;
    return slots[2] + 4 <= end;
}

}  // namespace

void Skin::CheckRecord(u8* record, u32 room, int index, int version, u32 materialCount, const char* file) {
    auto refuse = [&](const char* what) {
        sysStatus::Error("Skin::CheckRecord - skin %i %s in %s\n", index, what, file ? file : "(unnamed)");
    };
    if (room < 32) refuse("lies past the end of its skin chunk");
    // The two layouts keep their size in different places. It is checked against room before
    // anything beyond the 32-byte header is read.
    const u32 size = version == 3 ? rd16(record + 4) : reinterpret_cast<const chrSkinHeader*>(record)->size;
    if (size < 32 || size > room) refuse("has a record size that runs past its skin chunk");
    if (version == 3) {
        // The file's fixed-up mark is not trusted: the codes are written here.
        record[1] &= ~kSkinRecFixedUp;
        const u32 n = record[0];
        // In a low-detail packet the positions start at byte 80 and take 12 bytes a vertex.
        if (n > kSkinMaxVertices || size < 32 + 80 + 12 * n) refuse("has more vertices than its record holds");
        const u8* packet = record + 32;
        u32 slots[3];
        if (!lowSlots(packet, n, size - 32, slots)) refuse("has a code slot missing from its record");
        // The draw calls the packet: one RET block from its first quadword
        // through the call word, inside the record.
        const u32 tag = rd32(packet), block = 16 * (1 + (tag & 0xFFFF));
        // Id 6 is RET, and the block is the tag's own quadword plus its count: a tag of 0x6000000B
        // covers 192 bytes, so the call word must end by byte 192.
        if (((tag >> 28) & 7) != 6 || block < slots[2] + 4 || block > size - 32)
            refuse("has no return block from its packet start through its call word");
        if (!finite(packet + 80, 3 * n)) refuse("has a vertex position that is not a finite number");
        for (u32 i = 0; i < n; i++)
            if (!jointOffsetOk(packet[slots[1] + 4 + i], false)) refuse("has a joint offset outside its joint group");
        return;
    }
    chrSkinHeader* h = reinterpret_cast<chrSkinHeader*>(record);
    // Clearing the mark makes Init3 write the codes and texture addresses anew, whatever the file
    // holds.
    h->flags &= ~kSkinRecFixedUp;
    if (version != 2) return;  // SKN1 is refused when the mesh is built
    checkSkn2(h, index);
    const u8* packet = record + 32;
    const u32 n = h->vertexCount;
    const bool moving = h->flags & kSkinRecMoving;
    // Positions are skipped when the offset is 0, which checkSkn2 accepts only for moving records.
    if ((h->positions && !finite(packet + h->positions, 3 * n)) || !finite(packet + h->normals, 3 * n) ||
        !finite(packet + h->texCoords, 2 * n) || !finite(packet + h->weights, 4 * n))
        refuse("has a vertex position, normal, texture coordinate or weight that is not a finite number");
    if (!jointOffsetsOk(packet + h->joints, n, h->kind)) refuse("has a joint offset outside its joint group");
    if (h->flags & kSkinRecSecondLayer) {
        // The layer's blocks follow its 96 bytes of head and parameters, and each has a 4-byte
        // code in front, hence the steps of 4 below.
        const u8* at = packet + secondLayerStart(h) + 96;
        if (!moving) {
            if (!finite(at + 4, 3 * n)) refuse("has a second-layer position that is not a finite number");
            at += 4 + 12 * n;
        }
        // Kind 0 is passed because the second layer has a single entry point whatever the record's
        // kind, so only the first influence is required.
        if (!jointOffsetsOk(at + 4, n, 0)) refuse("has a second-layer joint offset outside its joint group");
        if (!finite(at + 4 + 4 * n + 4, 4 * n)) refuse("has a second-layer weight that is not a finite number");
    }
    // 0xFFFF means no material, and a materialCount of 0xFFFFFFFF turns the check off. FixUpSKN2
    // looks up layer 0 by the whole number and layer 1 by its low byte, so both are tested.
    if (h->material != 0xFFFF && materialCount != 0xFFFFFFFF &&
        (h->material >= materialCount || (h->material & 0xFF) >= materialCount))
        refuse("names a material its hier does not have");
}

Skin::Skin()
    : flags(0), materialPresent(0), pad(0), header(nullptr), colourGroup(nullptr), packet(nullptr),
      movingPacket(nullptr), callAddress{0, 0} {
    // The first Skin constructed builds the shared context; later ones find it ready.
    if (untexturedBuilt) return;
    std::memset(untexturedContext, 0, sizeof untexturedContext);
    // NLOOP 1, EOP, one A+D register; ALPHA_1 = source over destination by source alpha.
    untexturedContext[0].lo = 1 | (u64{1} << 15) | (u64{1} << 60);
    untexturedContext[0].hi = 0xE;
    // 0x44 selects (source - destination) * source alpha + destination, and 0x42 is the address of
    // ALPHA_1.
    untexturedContext[1].lo = 0x44;
    untexturedContext[1].hi = 0x42;
    untexturedBuilt = true;
}

u16 Skin::GetCallAddress(bool secondLayer, int kind) {
    // The second layer uses the reflection entry for every kind, so kind matters only for the
    // first.
    if (secondLayer) return kChrEntryReflect;
    switch (kind) {
    case 1: return kChrEntryCommon;
    case 2: return kChrEntryCommon2;
    case 3: return kChrEntryOneJoint;
    default: return kChrEntryFull;
    }
}

u32 Skin::VertexCount() const {
    if (!header) return 0;
    // Low-detail records keep the count in their first byte, the others in the header struct. The
    // result is capped at kSkinMaxVertices, which bounds the loops and index checks that use it.
    const u32 n = (flags & kSkinLow) ? header[0] : Header()->vertexCount;
    return n < kSkinMaxVertices ? n : kSkinMaxVertices;
}

u8* Skin::SecondLayer() const {
    if (!header || (flags & kSkinLow) || !(Header()->flags & kSkinRecSecondLayer)) return nullptr;
    return packet + secondLayerStart(Header());
}

// The bounds checks come before the fix-up because the fix-up writes at offsets read from the
// record. skins and colours are cursors: each is moved past what this skin used, ready for the
// next call.
void Skin::Init3(unsigned char*& skins, unsigned char*& colours, const chrTextureContext* contexts,
                 const unsigned char* layer0Index, const unsigned char* layer1Index, chrMaterial1Header**,
                 chrSpecialVertexManager*, int index, int version) {
    packet = nullptr;
    flags = 0;
    if (version != 2) sysStatus::Error("Skin::Init3-unknown version %i\n", version);
    header = skins;
    packet = header + 32;
    chrSkinHeader* h = Header();
    checkSkn2(h, index);
    // Null when the mesh has no colour data; colourItem then finds nothing.
    colourGroup = colours;
    if (colours) {
        checkColourItems(reinterpret_cast<const chrVtxGroup*>(colours), index);
        colours += reinterpret_cast<chrVtxGroup*>(colours)->totalSize;
    }
    // The mark lives in the record and not in the Skin, so binding the same record again keeps the
    // addresses written the first time.
    if (!(h->flags & kSkinRecFixedUp)) FixUpSKN2(contexts, layer0Index, layer1Index);
    h->flags |= kSkinRecFixedUp;
    if (h->flags & kSkinRecMoving) flags |= kSkinMoving;
    if (h->flags & kSkinRecSecondLayer) flags |= kSkinSecondLayer;
    if (flags & kSkinMoving) CreateMovingVertexPackets();
    skins += h->size;
}

void Skin::FixUpSKN2(const chrTextureContext* contexts, const unsigned char* layer0Index,
                     const unsigned char* layer1Index) {
    chrSkinHeader* h = Header();
    const u32 n = h->vertexCount;
    const bool moving = h->flags & kSkinRecMoving;
    const bool textured = h->material != 0xFFFF && contexts && layer0Index;
    // The index table maps the material to its texture context. Without a material or either table
    // the packet refers to the shared untextured context.
    writeLayerHead(packet, textured ? static_cast<const void*>(&contexts[layer0Index[h->material]])
                                    : static_cast<const void*>(untexturedContext));
    // Each code goes into the word just before its block. Moving records get none for positions,
    // which come from movingPacket instead.
    if (!moving) wr32(packet + h->positions - 4, withCount(kSkinUnpackPositions, n));
    wr32(packet + h->normals - 4, withCount(kSkinUnpackNormals, n));
    wr32(packet + h->texCoords - 4, withCount(kSkinUnpackTexCoords, n));
    wr32(packet + h->joints - 4, withCount(kSkinUnpackJoints, n));
    wr32(packet + h->weights - 4, withCount(kSkinUnpackWeights, n));
    // The call directly follows the weights, so it runs once all blocks are unpacked. For moving
    // records the entry points are kept in callAddress.
    if (!moving) wr32(packet + h->weights + 16 * n, kVifMscal + GetCallAddress(false, h->kind));
    if (!(h->flags & kSkinRecSecondLayer)) return;
    u8* second = packet + secondLayerStart(h);
    const bool textured1 = h->material != 0xFFFF && contexts && layer1Index;
    writeLayerHead(second, textured1 ? static_cast<const void*>(&contexts[layer1Index[h->material & 0xFF]])
                                     : static_cast<const void*>(untexturedContext));
    // The second layer has positions, joints and weights of its own but no normals or texture
    // coordinates. The steps here must agree with secondLayerBytes and with the walk in
    // CheckRecord.
    u8* at = second + 96;
    if (!moving) {
        wr32(at, withCount(kSkinUnpackPositions, n));
        at += 4 + 12 * n;
    }
    wr32(at, withCount(kSkinUnpackJoints, n));
    at += 4 + 4 * n;
    wr32(at, withCount(kSkinUnpackWeights, n));
    at += 4 + 16 * n;
    if (!moving) wr32(at, kVifMscal + kChrEntryReflect);
}

void Skin::InitLow(unsigned char*& skins, int version) {
    flags = kSkinLow;
    if (version != 0) sysStatus::Error("Skin::InitLow-unknown version %i\n", version);
    header = skins;
    packet = header + 32;
    const u32 n = header[0];
    const u32 size = rd16(header + 4);
    if (n > kSkinMaxVertices) sysStatus::Error("Skin::InitLow-%u vertices (max is %u)\n", n, u32{kSkinMaxVertices});
    // 20 vertices need at least 32 + 80 + 240 = 352 bytes, before counting colours, joints and the
    // call.
    if (size < 32 + 80 + 12 * n) sysStatus::Error("Skin::InitLow-a record of %u bytes holds no %u vertices\n", size, n);
    if (!(header[1] & kSkinRecFixedUp)) FixUpLowSkin();
    header[1] |= kSkinRecFixedUp;
    skins += size;
}

void Skin::FixUpLowSkin() {
    const u32 n = header[0];
    // The code slots are the next nonzero words after each block.
    u32 slots[3];
    // The slots are packet offsets, so the 32 header bytes are taken off the record size.
    if (!lowSlots(packet, n, rd16(header + 4) - 32u, slots))
        sysStatus::Error("Skin::FixUpLowSkin-a code slot is missing from the record\n");
    wr32(packet + 12, kSkinUnpackParams);
    // Byte 76 is the word just before the positions at 80.
    wr32(packet + 76, withCount(kSkinUnpackPositions, n));
    wr32(packet + slots[0], withCount(kSkinLowUnpackColours, n));
    wr32(packet + slots[1], withCount(kSkinLowUnpackJoints, n));
    wr32(packet + slots[2], kVifMscal + kChrEntryLowLod);
}

void Skin::CreateMovingVertexPackets() {
    const chrSkinHeader* h = Header();
    const u32 m = VertexCount();
    // 16 bytes of tag and code plus 12 a vertex, rounded up to whole quadwords: 10 vertices need
    // 136 bytes and get 144.
    const u32 bytes = (12 * m + 31) & ~15u;
    // The memory belongs to the current chrMem buffer, so the packet lasts only as long as that
    // buffer's contents do.
    movingPacket = static_cast<u8*>(chrMemAllocate(bytes, 16));
    std::memset(movingPacket, 0, bytes);
    // A RET tag whose count leaves out its own quadword: for 10 vertices 151 >> 4 is 9, less 1
    // gives 8 quadwords, the 128 bytes after the tag.
    wr32(movingPacket, 0x60000000u + ((12 * m + 31) >> 4) - 1);
    wr32(movingPacket + 12, withCount(kSkinMovingUnpack, m));
    // Without positions in the record the vertices stay at zero until MoveVertexTo sets them.
    if (h->positions) std::memcpy(movingPacket + 16, packet + h->positions, 12 * m);
    callAddress[0] = GetCallAddress(false, h->kind);
    callAddress[1] = GetCallAddress(true, h->kind);
}

float* Skin::GetXyz(int i) {
    if (!packet || i < 0 || static_cast<u32>(i) >= VertexCount() || (flags & kSkinLow)) return nullptr;
    // Reads the positions in the record, not movingPacket, so vertices set by MoveVertexTo do not
    // show up here. Moving records may have none, which gives null.
    if (Header()->positions == 0) return nullptr;
    return reinterpret_cast<float*>(packet + Header()->positions + 12 * i);
}

float* Skin::GetVertices0() {
    if (!packet || (flags & kSkinLow) || Header()->positions == 0) return nullptr;
    return reinterpret_cast<float*>(packet + Header()->positions);
}

u8* Skin::GetJointOffsets(int i) {
    if (!packet || i < 0 || static_cast<u32>(i) >= VertexCount() || (flags & kSkinLow)) return nullptr;
    // Four offset bytes a vertex, in the same order as the four floats from GetWeights.
    return packet + Header()->joints + 4 * i;
}

float* Skin::GetWeights(int i) {
    if (!packet || i < 0 || static_cast<u32>(i) >= VertexCount() || (flags & kSkinLow)) return nullptr;
    return reinterpret_cast<float*>(packet + Header()->weights + 16 * i);
}

void Skin::MoveVertexTo(unsigned int i, const Vector3d* p) {
    // Bad indices, a null point and skins without a moving packet are ignored silently.
    if (!p || !movingPacket || i >= VertexCount() || i >= kSkinMaxVertices) return;
    // Positions follow the 16-byte tag quadword, so vertex 2 is at byte 40.
    std::memcpy(movingPacket + 16 + 12 * i, p, 12);
}

const chrVtxItem* Skin::colourItem(int id, int stage) const {
    if (!colourGroup || stage < 1) return nullptr;
    const chrVtxGroup* g = reinterpret_cast<const chrVtxGroup*>(colourGroup);
    const chrVtxEntry* entries = reinterpret_cast<const chrVtxEntry*>(g->entries);
    for (u32 e = 0; e < g->entryCount; e++) {
        // The first entry with this id decides the result; later ones with the same id are not
        // looked at.
        if (entries[e].id != static_cast<u32>(id)) continue;
        if (static_cast<u32>(stage) > entries[e].itemCount) return nullptr;
        // Stages count from 1, so stage 2 is the second item. Stage 0 and stages past itemCount
        // have already returned null.
        return reinterpret_cast<const chrVtxItem*>(entries[e].items) + (stage - 1);
    }
    return nullptr;
}

u32 Skin::GetNumColorVerts(int id, int stage) {
    const chrVtxItem* item = colourItem(id, stage);
    return item ? item->count : 0;
}

u8* Skin::GetVertexColorData(int id, int stage) {
    const chrVtxItem* item = colourItem(id, stage);
    return item ? item->data : nullptr;
}

void Skin::GetLighting(float& a, float& b) {
    // Reads straight from the packet, so the skin must have been bound by Init3 or InitLow first.
    std::memcpy(&a, packet + 56, 4);
    std::memcpy(&b, packet + 60, 4);
}

void Skin::SetLighting(float a, float b) {
    u32 bits;
    std::memcpy(&bits, &a, 4);
    // The lowest bit is forced on for any nonzero a: 1.0 is stored as 0x3F800001, so GetLighting
    // returns a value very slightly different from the one set. Zero keeps the bit clear.
    if (a != 0.0f) bits |= 1;
    std::memcpy(packet + 56, &bits, 4);
    std::memcpy(packet + 60, &b, 4);
}

void Skin::ComputeAABoundingBox(const Point4d& origin, Vector3d& min, Vector3d& max) {
    if (!packet) sysStatus::Error("Skin::ComputeAABoundingBox-!pPacketData\n");
    // Starting inside out lets the first vertex set both corners. Without positions the box is
    // returned like this, with min above max, and callers must be ready for it.
    min = Vector3d(kMathFloatMax, kMathFloatMax, kMathFloatMax);
    max = Vector3d(-kMathFloatMax, -kMathFloatMax, -kMathFloatMax);
    const float* p = GetVertices0();
    if (!p) return;
    for (u32 i = 0; i < VertexCount(); i++) {
        // Only the translation by origin is applied, to the positions in the record; joints and
        // MoveVertexTo have no effect on the box.
        const float v[3] = {origin.x + p[3 * i], origin.y + p[3 * i + 1], origin.z + p[3 * i + 2]};
        for (int k = 0; k < 3; k++) {
            if (v[k] < (&min.x)[k]) (&min.x)[k] = v[k];
            if (v[k] > (&max.x)[k]) (&max.x)[k] = v[k];
        }
    }
}
