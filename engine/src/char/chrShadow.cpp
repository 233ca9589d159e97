// A hier's part of the character shadow renderer's two buffers: the
// projected mesh of its shadow geometry skinned by its joints, or one cube
// batch a joint, leaving out the joints of hidden (cut-off) parts.
#include <cstring>

#include "char/chrFile.h"
#include "char/chrHier.h"
#include "tSystem/sysStatus.h"

namespace {

// The cnt tags below have a quadword count of 0, so they carry nothing but the two VIF codes in
// their upper half. Those codes reach the VIF only when the DMA channel also transfers its tags.
enum : u32 {
    kDmaCnt = 1,
    kDmaRef = 3,
    kVifNop = 0,
    kVifBase = 0x03000000,
    kVifOffset = 0x02000000,
    kVifMscnt = 0x17000000,
    kVifFlush = 0x11000000,
    kShadowMscal = 0xF1,
    kMaxInvalidJoints = 32,
};

// count tells how many entries of joints are valid; the 0 in a one-joint row is filler and does
// not exclude joint 0.
struct HiddenJoints {
    u32 bit;
    u8 count;
    u8 joints[2];
};
// The joints each hidden part takes out of the shadow, in this order.
constexpr HiddenJoints kHiddenJoints[] = {
    {0x1, 1, {3, 0}},     {0x2, 1, {2, 0}},     {0x4, 1, {7, 0}},     {0x8, 1, {6, 0}},
    {0x40000, 2, {2, 6}}, {0x10, 1, {19, 0}},   {0x20, 1, {18, 0}},   {0x40, 1, {14, 0}},
    {0x80, 1, {13, 0}},   {0x100, 1, {10, 0}},  {0x200, 1, {22, 0}},  {0x400, 2, {23, 22}},
};

// Scratch list that DrawShadowCubes refills on each call. With every bit set the table yields 14
// entries, which fits in the 32.
unsigned int InvJntList[kMaxInvalidJoints];

u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }
u64 dmaTag(u32 id, u32 qwc, u32 address) {
    // The quadword count is in the low bits, the id from bit 28 and the address in the upper word:
    // id 3, 8 quadwords at 0x100000 give 0x0010000030000008.
    return static_cast<u64>(qwc) | (static_cast<u64>(id) << 28) | (static_cast<u64>(address) << 32);
}
u64 vifPair(u32 a, u32 b) { return static_cast<u64>(a) | (static_cast<u64>(b) << 32); }
// UNPACK V4-32 of `count` quadwords to `address` relative to the double buffer.
u32 unpackRelative(u32 count, u32 address) { return 0x6C008000u | ((count & 0xFF) << 16) | address; }

// Does no bounds checking, so the caller's buffers must have room for all that is appended.
struct Writer {
    u8* at;
    void quad(u64 lo, u64 hi) {
        std::memcpy(at, &lo, 8);
        std::memcpy(at + 8, &hi, 8);
        at += 16;
    }
    void words(u32 a, u32 b, u32 c, u32 d) {
        const u32 w[4] = {a, b, c, d};
        std::memcpy(at, w, 16);
        at += 16;
    }
    void bytes(const void* p, u32 n) {
        std::memcpy(at, p, n);
        at += n;
    }
};

}  // namespace

int Hier::GetInvalidShadowJoints(unsigned int* out, int max) {
    int n = 0;
    // A joint can be listed twice, since rows overlap: hiddenParts 0x40002 gives 2, 2, 6 and
    // returns 3.
    for (const HiddenJoints& h : kHiddenJoints) {
        if (!(hiddenParts & h.bit)) continue;
        for (u32 k = 0; k < h.count; k++) {
            if (n >= max) sysStatus::Error("GetInvalidShadowJoint buffer exceeded");
            out[n++] = h.joints[k];
        }
    }
    return n;
}

void Hier::DrawShadow(Matrix const& world, unsigned char* chain, unsigned int* chainSize, unsigned char* data,
                      unsigned int* dataSize, unsigned int colour) {
    const chrShadowHeader* geometry = reinterpret_cast<const chrShadowHeader*>(shadowGeometry);
    if (!geometry || !jointCount) return;
    // Both buffers are appended to at their current sizes, which are advanced only at the end. The
    // chain refers to the data block and the vertex lists by address, so both must stay in place
    // until the transfer is done.
    Writer c{chain + *chainSize}, d{data + *dataSize};
    u8* const block = d.at;
    d.words(jointCount, 0, 0, 0);
    d.bytes(world.m, 64);
    d.words(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24);
    for (u32 i = 0; i < jointCount; i++) d.bytes(joints[i].skin.m, 64);
    // 96 bytes of count, world matrix and colour, then 64 a joint: 20 joints make 1376 bytes, or
    // 86 quadwords. The unpack count has 8 bits, so 62 joints (254 quadwords) is the most one
    // block can carry.
    const u32 blockQwc = (96 + 64 * jointCount) / 16;
    c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifBase | 0x81, kVifOffset | 0x240));
    c.quad(dmaTag(kDmaRef, blockQwc, addrOf(block)), vifPair(kVifNop, unpackRelative(blockQwc, 0)));
    c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifMscal | u32{kShadowMscal}, kVifNop));
    c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifFlush, kVifNop));
    for (u32 i = 0; i < geometry->listCount; i++) {
        const chrShadowList& list = geometry->lists[i];
        const u32 v = list.count;
        u8* const tag = d.at;
        // NLOOP v, EOP, PRE, PRIM 0x44 (alpha-blended triangle strip), packed, two registers: RGBAQ, XYZ2.
        d.quad(v | (u64{1} << 15) | (u64{1} << 46) | (u64{0x44} << 47) | (u64{2} << 60), 0x41);
        d.quad(0, 0);
        // OFFSET resets the double buffer to BASE, so BASE has to come first and the code does the
        // alternating itself: even lists go to 0x240, odd ones to 0x81.
        c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifBase | ((i & 1) ? 0x81 : 0x240), kVifOffset | 0x240));
        c.quad(dmaTag(kDmaRef, 2, addrOf(tag)), vifPair(kVifNop, unpackRelative(2, 0)));
        c.quad(dmaTag(kDmaRef, v, addrOf(list.data)), vifPair(kVifNop, unpackRelative(v, 2)));
        // MSCNT resumes the microprogram where it stopped instead of restarting it, and the flush
        // waits for it before the next list is loaded.
        c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifMscnt, kVifFlush));
    }
    c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifFlush, kVifNop));
    *chainSize = static_cast<unsigned int>(c.at - chain);
    *dataSize = static_cast<unsigned int>(d.at - data);
}

void Hier::DrawShadowCubes(Matrix const& world, unsigned char* chain, unsigned int* chainSize, unsigned char* data,
                           unsigned int* dataSize, unsigned char jointSelect, float size) {
    if (!joints) return;
    Writer c{chain + *chainSize}, d{data + *dataSize};
    u8* const block = d.at;
    d.bytes(world.m, 64);
    // The four corners share one height; with size 2 they lie at x ±0.24, y 0.16 and z ±0.2.
    const float corners[4][4] = {{-0.12f * size, 0.08f * size, -0.1f * size, 1.0f},
                                 {0.12f * size, 0.08f * size, -0.1f * size, 1.0f},
                                 {0.12f * size, 0.08f * size, 0.1f * size, 1.0f},
                                 {-0.12f * size, 0.08f * size, 0.1f * size, 1.0f}};
    d.bytes(corners, sizeof corners);
    const int excluded = GetInvalidShadowJoints(InvJntList, kMaxInvalidJoints);
    unsigned int batches = 0, bytes = 0;
    // Draw2 writes its batches at d.at but does not move the writer, so the batch loop starts
    // there and the data size is added up from the returned byte count.
    joints[0].Draw2(jointSelect, d.at, &batches, &bytes, InvJntList, static_cast<unsigned int>(excluded));
    c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifBase | 0x10, kVifOffset | 0x200));
    // World matrix and corners are 128 bytes, hence 8 quadwords. This unpack goes to absolute
    // address 0, not to the double buffer as the batches do.
    c.quad(dmaTag(kDmaRef, 8, addrOf(block)), vifPair(kVifNop, 0x6C080000u));
    c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifMscal, kVifFlush));
    u8* batch = d.at;
    for (u32 b = 0; b < batches; b++) {
        u32 count;
        std::memcpy(&count, batch, 4);
        // A batch begins with its count and takes count + 6 quadwords: a count of 10 means 16
        // quadwords, and the next batch is 256 bytes on.
        c.quad(dmaTag(kDmaRef, count + 6, addrOf(batch)), vifPair(kVifFlush, unpackRelative(count + 6, 0)));
        c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifMscnt, kVifNop));
        batch += 96 + 16 * count;
    }
    // The chain size added below covers three setup tags, two tags a batch and this one: 5 batches
    // make 48 + 160 + 16 = 224 bytes.
    c.quad(dmaTag(kDmaCnt, 0, 0), vifPair(kVifFlush, kVifNop));
    *chainSize += 48 + 32 * batches + 16;
    *dataSize += 128 + bytes;
}
