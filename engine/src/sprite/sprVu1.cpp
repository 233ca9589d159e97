// The sprite microprogram as VU1 runs it: sprite_MatrixNoRot keeps the
// camera for the frame's batches; each batch entry walks its headers, fills
// the XYZF2 (and ST) quadwords of the vertex blocks and kicks each GIF block
// with its vertex blocks.
#include "sprite/sprVu1.h"

#include <cstring>

#include "plt/dma.h"
#include "vecmath.h"

// Filled by sprite_MatrixNoRot and read by perspectiveCorners and texturedBatch, so that entry has
// to run before a batch of unrotated sprites and again after the camera changes. The rotated
// entries read none of it: their matrix rows travel in the batch.
SprVuState gSprVuState;

namespace {

// Turns a header's width or height into a half extent: 256 * 0.0025 = 0.64, which the corner code
// applies to both sides of the centre.
constexpr f32 kSizeFactor = 0.0025f;
constexpr u32 kOneBits = 0x3F800000u;  // the float 1.0: no depth bias

// Fixed point with four fractional bits, the form of the GS vertex position: 100.5 becomes 1608.
s32 ftoi4(f32 v) { return mathFloatToInt(v * 16.0f); }

struct Vec4 {
    f32 x, y, z, w;
};

// Row vector times matrix, the VU's multiply-add order.
Vec4 project(const f32 m[4][4], f32 x, f32 y, f32 z) {
    Vec4 h;
    f32* out = &h.x;
    for (int c = 0; c < 4; c++) {
        f32 s = x * m[0][c];
        s += y * m[1][c];
        s += z * m[2][c];
        s += m[3][c];
        out[c] = s;
    }
    return h;
}

// The depth bias of a position (or matrix row 2) w word, in projected z units.
f32 depthBias(const u32* w) {
    // The word counts sixteenths: 32 gives a bias of 2.0, which putXyz scales back to 32. A
    // position whose w is a plain 1.0 must be caught first, as its bits read as an integer would
    // push z out by 66584576.
    if (*w == kOneBits) return 0.0f;
    return static_cast<f32>(static_cast<s32>(*w)) * 0.0625f;
}

// Leaves the fourth word alone: it holds what the sprite's Init stored there, such as kAdc, and
// must outlive the rewrite of the position.
void putXyz(PltVu* vu, u32 address, f32 x, f32 y, f32 z) {
    u32* w = pltVuWords(vu, address);
    w[0] = static_cast<u32>(ftoi4(x));
    w[1] = static_cast<u32>(ftoi4(y));
    w[2] = static_cast<u32>(ftoi4(z));
}

// One quadword ahead of a sprite or a group of sprites. The stride is the quadword distance from
// one vertex block to what follows it; more above 0 announces another header.
struct Header {
    f32 width, height;
    u32 stride;
    s32 more;
};
Header header(PltVu* vu, u32 address) {
    const u32* w = pltVuWords(vu, address);
    Header h;
    std::memcpy(&h.width, &w[0], 4);
    std::memcpy(&h.height, &w[1], 4);
    h.stride = w[2];
    h.more = static_cast<s32>(w[3]);
    return h;
}

// The primitive tag's address of the GIF block at `gif`: after the A+D tag's
// NLOOP entries.
u32 primAddress(PltVu* vu, u32 gif) { return gif + static_cast<u32>(pltVuQword(vu, gif)->lo & 0x7FFF) + 1; }
u32 primCount(PltVu* vu, u32 prim) { return static_cast<u32>(pltVuQword(vu, prim)->lo & 0x7FFF); }

// The two corners of an unrotated perspective sprite at `pos`, into the
// XYZF2 quadwords at `xyz1` and `xyz2`.
void perspectiveCorners(PltVu* vu, const f32* pos, const Header& h, u32 xyz1, u32 xyz2, f32 bias) {
    const SprVuState& s = gSprVuState;
    const Vec4 H = project(s.m, pos[0], pos[1], pos[2]);
    const f32 ex = s.axisX[0] * (h.width * s.sizeFactor);
    const f32 ey = s.axisY[1] * (h.height * s.sizeFactor);
    // The extents join before the divide, so the sprite shrinks with distance: an ex of 8 is 4
    // units at w = 2 and 2 units at w = 4. The bias is added after the divide and stays the same
    // at any depth.
    const f32 q = 1.0f / H.w;
    putXyz(vu, xyz1, (H.x - ex) * q, (H.y - ey) * q, H.z * q + bias);
    putXyz(vu, xyz2, (H.x + ex) * q, (H.y + ey) * q, H.z * q + bias);
}

// A textured batch: headers and positions downward from the top, GIF blocks
// upward from 8. `mode`: 0 perspective, 1 non-perspective, 2 screen.
void texturedBatch(PltVu* vu, int mode) {
    const SprVuState& s = gSprVuState;
    const u32 base = vu->top;
    u32 hp = base + kSprVuBatchTop;
    u32 gif = base + kSprVuBatchData;
    // Two cursors approach each other in one buffer: hp falls, gif rises. The guard ends the walk
    // even if no header clears more.
    for (int guard = 0; guard < static_cast<int>(kSprVuBatchRoom); guard++) {
        Header h = header(vu, hp--);
        const u32 prim = primAddress(vu, gif);
        const u32 n = primCount(vu, prim);
        u32 vtx = prim + 1;
        for (u32 i = 0; i < n; i++) {
            // In screen mode each sprite has its own header: three sprites use six quadwords,
            // against four in the other modes, where one header serves the group. The test of more
            // at the end then sees the last header read.
            if (mode == 2 && i > 0) h = header(vu, hp--);
            const f32* pos = pltVuFloats(vu, hp);
            const u32* posWords = pltVuWords(vu, hp);
            hp--;
            if (mode == 0) {
                perspectiveCorners(vu, pos, h, vtx + 2, vtx + 5, depthBias(posWords + 3));
            } else if (mode == 1) {
                const Vec4 H = project(s.m, pos[0], pos[1], pos[2]);
                const f32 q = 1.0f / H.w;
                // Dividing the centre first and adding the extents afterwards keeps the size on
                // screen independent of depth.
                const f32 cx = H.x * q, cy = H.y * q;
                // Only the first sprite after a header takes its bias.
                const f32 cz = H.z * q + (i == 0 ? depthBias(posWords + 3) : 0.0f);
                const f32 dx = h.width * s.camera[0], dy = h.height * s.camera[1];
                putXyz(vu, vtx + 2, cx - dx, cy - dy, cz);
                putXyz(vu, vtx + 5, cx + dx, cy + dy, cz);
            } else {
                f32 f;
                std::memcpy(&f, &posWords[3], 4);
                u32* v1 = pltVuWords(vu, vtx + 2);
                u32* v2 = pltVuWords(vu, vtx + 5);
                // The position is already in fixed point and is the first corner, not the centre.
                // With x = 1600 (100.0), width 32, camera[0] 1 and f 0.5, the second corner lies
                // 32 further on at 132.0, stored as 2112.
                v1[0] = posWords[0];
                v1[1] = posWords[1];
                v1[2] = posWords[2];
                const f32 x = static_cast<f32>(static_cast<s32>(posWords[0])) * 0.0625f;
                const f32 y = static_cast<f32>(static_cast<s32>(posWords[1])) * 0.0625f;
                v2[0] = static_cast<u32>(ftoi4(x + 2.0f * h.width * s.camera[0] * f));
                v2[1] = static_cast<u32>(ftoi4(y + 2.0f * h.height * s.camera[1] * f));
                v2[2] = posWords[2];
            }
            vtx += h.stride;
        }
        // The kick comes after the last vertex block is filled because it hands over the whole GIF
        // block. The next block starts where the strides ended, so a wrong stride derails the rest
        // of the batch.
        pltVuXgkick(vu, gif);
        gif = vtx;
        if (h.more <= 0) break;
    }
}

// A rotated corner: row3 + row0 a + row1 b, divided by its own w.
Vec4 rotatedCorner(const f32* r0, const f32* r1, const f32* r3, f32 a, f32 b) {
    Vec4 c;
    f32* out = &c.x;
    for (int k = 0; k < 4; k++) {
        f32 v = r3[k];
        v += r0[k] * a;
        v += r1[k] * b;
        out[k] = v;
    }
    return c;
}

}  // namespace

u32 sprite_MatrixNoRot(PltVu* vu) {
    SprVuState& s = gSprVuState;
    std::memcpy(s.m, pltVuFloats(vu, kSprVuWorldToScreen), 64);
    const f32* cam = pltVuFloats(vu, kSprVuCamera);
    std::memcpy(s.camera, cam, 16);
    s.axisX[0] = cam[0] * cam[2];
    s.axisX[1] = s.axisX[2] = s.axisX[3] = 0.0f;
    s.axisY[1] = cam[1] * cam[2];
    s.axisY[0] = s.axisY[2] = s.axisY[3] = 0.0f;
    s.sizeFactor = kSizeFactor;
    return kSprMatrixNoRot;
}

u32 sprite_GenXYZMatrix(PltVu*) { return kSprGenXYZMatrix; }

u32 sprite_TexNoRot(PltVu* vu) {
    texturedBatch(vu, 0);
    return kSprTexNoRot;
}
u32 sprite_TexNoRotNPers(PltVu* vu) {
    texturedBatch(vu, 1);
    return kSprTexNoRotNPers;
}
u32 sprite_TexNoRotScreen(PltVu* vu) {
    texturedBatch(vu, 2);
    return kSprTexNoRotScreen;
}

// Sequential batch from 8: header, GIF block, vertex block, position; the
// corners as sprite_TexNoRot places them, without depth bias.
u32 sprite_NoRot(PltVu* vu) {
    const u32 base = vu->top;
    u32 p = base + kSprVuBatchData;
    for (int guard = 0; guard < static_cast<int>(kSprVuBatchRoom); guard++) {
        const Header h = header(vu, p);
        const u32 gif = p + 1;
        const u32 vtx = primAddress(vu, gif) + 1;
        // With one A+D entry and a stride of 4, a header at 8 puts the GIF block at 9, the
        // primitive tag at 11, the vertices at 12, the position at 16 and the next header at 17.
        const u32 pos = vtx + h.stride;
        perspectiveCorners(vu, pltVuFloats(vu, pos), h, vtx + 1, vtx + 3, 0.0f);
        pltVuXgkick(vu, gif);
        if (h.more <= 0) break;
        p = pos + 1;
    }
    return kSprNoRot;
}

u32 sprite_Rot(PltVu* vu) {
    const u32 base = vu->top;
    u32 p = base + kSprVuBatchData;
    for (int guard = 0; guard < static_cast<int>(kSprVuBatchRoom); guard++) {
        const Header h = header(vu, p);
        const u32 gif = p + 1;
        const u32 vtx = primAddress(vu, gif) + 1;
        const u32 rows = vtx + h.stride;
        const f32* r0 = pltVuFloats(vu, rows);
        const f32* r1 = pltVuFloats(vu, rows + 1);
        const f32* r3 = pltVuFloats(vu, rows + 3);
        const f32 a = h.width * kSizeFactor, b = h.height * kSizeFactor;
        // The corners zigzag so that four vertices form the two triangles of a strip. Row 2 of the
        // four rows behind the vertex block is not needed, as the sprite is flat, but p still
        // steps over it.
        const f32 signs[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int k = 0; k < 4; k++) {
            const Vec4 c = rotatedCorner(r0, r1, r3, signs[k][0] * a, signs[k][1] * b);
            const f32 q = 1.0f / c.w;
            putXyz(vu, vtx + 1 + 2 * k, c.x * q, c.y * q, c.z * q);
        }
        pltVuXgkick(vu, gif);
        if (h.more <= 0) break;
        p = rows + 4;
    }
    return kSprRot;
}

u32 sprite_TexRot(PltVu* vu) {
    const u32 base = vu->top;
    u32 hp = base + kSprVuBatchTop;
    u32 gif = base + kSprVuBatchData;
    for (int guard = 0; guard < static_cast<int>(kSprVuBatchRoom); guard++) {
        const Header h = header(vu, hp--);
        const u32 prim = primAddress(vu, gif);
        const u32 n = primCount(vu, prim);
        u32 vtx = prim + 1;
        const f32 a = h.width * kSizeFactor, b = h.height * kSizeFactor;
        for (u32 i = 0; i < n; i++) {
            // Rows 3, 2, 1, 0 at descending addresses.
            const f32* r3 = pltVuFloats(vu, hp);
            const u32* r2 = pltVuWords(vu, hp - 1);
            const f32* r1 = pltVuFloats(vu, hp - 2);
            const f32* r0 = pltVuFloats(vu, hp - 3);
            hp -= 4;
            const f32 bias = depthBias(r2 + 3);
            const struct {
                f32 sa, sb, s, t;
            } corners[4] = {{1, 1, 0, 0}, {-1, 1, 1, 0}, {1, -1, 0, 1}, {-1, -1, 1, 1}};
            for (int k = 0; k < 4; k++) {
                const Vec4 c = rotatedCorner(r0, r1, r3, corners[k].sa * a, corners[k].sb * b);
                const f32 q = 1.0f / c.w;
                const u32 at = vtx + 3 * static_cast<u32>(k);
                f32* st = pltVuFloats(vu, at);
                // S and T are multiplied by q because the GS divides them by Q again for each
                // pixel: at w = 4 the corner (1, 1) stores 0.25, 0.25, 0.25.
                st[0] = corners[k].s * q;
                st[1] = corners[k].t * q;
                st[2] = q;
                putXyz(vu, at + 2, c.x * q, c.y * q, c.z * q + bias);
            }
            vtx += h.stride;
        }
        pltVuXgkick(vu, gif);
        gif = vtx;
        if (h.more <= 0) break;
    }
    return kSprTexRot;
}

namespace {

const char kImageName[] = "SPRT_microcode";
alignas(16) u128 gImage[kSprImageQwc];
bool gBuilt = false;

}  // namespace

u128* sprMicroImage() {
    pltVuRegisterMicroprogram(kImageName, kSprNoRot, sprite_NoRot);
    pltVuRegisterMicroprogram(kImageName, kSprTexNoRot, sprite_TexNoRot);
    pltVuRegisterMicroprogram(kImageName, kSprTexNoRotNPers, sprite_TexNoRotNPers);
    pltVuRegisterMicroprogram(kImageName, kSprTexNoRotScreen, sprite_TexNoRotScreen);
    pltVuRegisterMicroprogram(kImageName, kSprRot, sprite_Rot);
    pltVuRegisterMicroprogram(kImageName, kSprTexRot, sprite_TexRot);
    pltVuRegisterMicroprogram(kImageName, kSprMatrixNoRot, sprite_MatrixNoRot);
    pltVuRegisterMicroprogram(kImageName, kSprGenXYZMatrix, sprite_GenXYZMatrix);
    if (!gBuilt) {
        // 256 instructions at micro address 0, 249 at 0x800.
        const PltVuMpgBlock blocks[2] = {{0, 256}, {256, 249}};
        // Block addresses count instructions of 8 bytes, so 256 is byte 0x800 and the two blocks
        // are contiguous, 505 instructions in all. The flag keeps later calls from rebuilding; the
        // entries above are registered each time.
        pltVuBuildMicroImage(gImage, kSprImageQwc, kImageName, PLT_DMA_END, blocks, 2);
        gBuilt = true;
    }
    return gImage;
}
