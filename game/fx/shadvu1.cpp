// The shadow microprogram as VU1 runs it. KickGifTag and the clear send what
// the shadow packets leave in VU memory; ShadMap and ShadCube draw a
// character's silhouette into the shadow texture; ShadDraw builds the
// projection matrices once per character and shadLoop then textures each
// level strip with the map, culling triangles with the drawing-kick-disable
// bit so the strip keeps its shape.
#include "fx/shadvu1.h"

#include <cstring>

#include "plt/dma.h"
#include "vecmath.h"

ShadVuState gShadVuState;

namespace {

const char kImageName[] = "ShadCubeVu1Code";

using M4 = f32[4][4];

constexpr u32 kAdc = 0x8000;
constexpr f32 kDepthBias = 50.0f;      // the projected strips lie just in front of the level's own
constexpr u32 kMaxStripVertices = 64;  // a level strip buffer's room, as the strip programs have it
constexpr u32 kMaxListVertices = 256;
constexpr u32 kMaxCubeChildren = 64;

s32 ftoi4(f32 v) { return mathFloatToInt(v * 16.0f); }

void loadMatrix(PltVu* vu, u32 address, M4& m) { std::memcpy(m, pltVuFloats(vu, address), 64); }
void storeMatrix(PltVu* vu, u32 address, const M4& m) { std::memcpy(pltVuFloats(vu, address), m, 64); }

// a x b in the VU's multiply-add order: x, y, z, w terms accumulated in turn.
void multiply(const M4& a, const M4& b, M4& out) {
    M4 r;
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 4; c++) {
            f32 s = a[i][0] * b[0][c];
            s += a[i][1] * b[1][c];
            s += a[i][2] * b[2][c];
            s += a[i][3] * b[3][c];
            r[i][c] = s;
        }
    std::memcpy(out, r, sizeof r);
}

void transform(const f32 p[4], const M4& m, f32 out[4]) {
    for (int c = 0; c < 4; c++) {
        f32 s = p[0] * m[0][c];
        s += p[1] * m[1][c];
        s += p[2] * m[2][c];
        s += p[3] * m[3][c];
        out[c] = s;
    }
}

u32 nloop(const u128& tag) { return static_cast<u32>(tag.lo & 0x7FFF); }
void setNloop(u128* tag, u32 n) { tag->lo = (tag->lo & ~0x7FFFull) | (n & 0x7FFF); }

void putWords(PltVu* vu, u32 address, u32 a, u32 b, u32 c, u32 d) {
    u32* w = pltVuWords(vu, address);
    w[0] = a;
    w[1] = b;
    w[2] = c;
    w[3] = d;
}

// A projected point (x / w, y / w) in 12.4 with depth 0, as the map is drawn.
void putFlatXyz(PltVu* vu, u32 address, const f32 p[4], u32 word3) {
    const f32 q = mathSafeRecip(p[3]);
    putWords(vu, address, static_cast<u32>(ftoi4(p[0] * q)), static_cast<u32>(ftoi4(p[1] * q)), 0, word3);
}

// Side flags of a point in a clip space: +x, -x, +y, -y.
enum : u32 { kSidePx = 1, kSideNx = 2, kSidePy = 4, kSideNy = 8 };
u32 sides(const f32 c[4]) {
    u32 f = 0;
    if (c[0] > c[3]) f |= kSidePx;
    if (c[0] < -c[3]) f |= kSideNx;
    if (c[1] > c[3]) f |= kSidePy;
    if (c[1] < -c[3]) f |= kSideNy;
    return f;
}

}  // namespace

u32 shadKickGifTag(PltVu* vu) {
    pltVuXgkick(vu, kShadVuGifPacket);
    return kShadVuKickGifTag;
}

// The A+D packet at 0 points the GS at the texture; the sprite at 6 (tag,
// two corners as floats, the colour) is rebuilt as RGBAQ, XYZF2, RGBAQ,
// XYZF2 and sent.
u32 shadClearScreenStart(PltVu* vu) {
    pltVuXgkick(vu, kShadVuGifPacket);
    const u32 in = kShadVuClearSprite, out = kShadVuClearOutput;
    *pltVuQword(vu, out) = *pltVuQword(vu, in);
    const u128 colour = *pltVuQword(vu, in + 3);
    for (int k = 0; k < 2; k++) {
        const f32* corner = pltVuFloats(vu, in + 1 + k);
        *pltVuQword(vu, out + 1 + 2 * k) = colour;
        putWords(vu, out + 2 + 2 * k, static_cast<u32>(ftoi4(corner[0])), static_cast<u32>(ftoi4(corner[1])),
                 static_cast<u32>(ftoi4(corner[2])), 0);
    }
    pltVuXgkick(vu, out);
    return kShadVuClearScreenStart;
}

// At 0: the sprite's tag (RGBAQ, ST, XYZF2, ST, XYZF2), the colour, the two
// corners as floats and the texture corners (s0, t0, s1, t1).
u32 shadShowTextureStart(PltVu* vu) {
    const u32 out = kShadVuShowOutput;
    *pltVuQword(vu, out) = *pltVuQword(vu, 0);
    *pltVuQword(vu, out + 1) = *pltVuQword(vu, 1);
    const f32* st = pltVuFloats(vu, 4);
    for (int k = 0; k < 2; k++) {
        f32* o = pltVuFloats(vu, out + 2 + 2 * k);
        o[0] = st[2 * k];
        o[1] = st[2 * k + 1];
        o[2] = 1.0f;
        o[3] = 0.0f;
        const f32* corner = pltVuFloats(vu, 2 + k);
        putWords(vu, out + 3 + 2 * k, static_cast<u32>(ftoi4(corner[0])), static_cast<u32>(ftoi4(corner[1])),
                 static_cast<u32>(ftoi4(corner[2])), 0);
    }
    pltVuXgkick(vu, out);
    return kShadVuShowTextureStart;
}

u32 shadDraw(PltVu* vu) {
    M4 projection, mapping, lightCamera, renderCamera, renderClip;
    loadMatrix(vu, kShadVuLightProjection, projection);
    loadMatrix(vu, kShadVuTextureMapping, mapping);
    loadMatrix(vu, kShadVuLightWorldToCamera, lightCamera);
    loadMatrix(vu, kShadVuRenderCamera, renderCamera);
    loadMatrix(vu, kShadVuRenderClip, renderClip);
    M4 lightClip, texture;
    multiply(lightCamera, projection, lightClip);
    multiply(lightClip, mapping, texture);
    storeMatrix(vu, kShadVuWorldToScreen, renderCamera);
    storeMatrix(vu, kShadVuWorldToTexture, texture);
    storeMatrix(vu, kShadVuWorldToClip, renderClip);
    storeMatrix(vu, kShadVuWorldToLightClip, lightClip);
    return kShadVuShadLoop;
}

u32 shadLoop(PltVu* vu) {
    const u32 base = vu->top;
    u32 n = nloop(*pltVuQword(vu, base + kShadVuStripTag));
    if (n > kMaxStripVertices) n = kMaxStripVertices;
    const u32 out = base + kShadVuStripVertices + n;
    *pltVuQword(vu, out) = *pltVuQword(vu, base + kShadVuStripTag);
    setNloop(pltVuQword(vu, out), n);
    M4 screen, texture, clip, light;
    loadMatrix(vu, kShadVuWorldToScreen, screen);
    loadMatrix(vu, kShadVuWorldToTexture, texture);
    loadMatrix(vu, kShadVuWorldToClip, clip);
    loadMatrix(vu, kShadVuWorldToLightClip, light);
    const u128 colour = *pltVuQword(vu, kShadVuColour);
    f32 cullPoint[4], cullLight[4];
    std::memcpy(cullPoint, pltVuFloats(vu, kShadVuCullPoint), 16);
    transform(cullPoint, light, cullLight);

    // The last three vertices: their view-volume and light-volume states.
    struct Corner {
        bool outsideView;
        bool tooNear;
        u32 lightSides;
        f32 lightDepth;
        f32 lx, ly;  // light clip x and y over w
    } c[3] = {};
    for (u32 i = 0; i < n; i++) {
        const f32* v = pltVuFloats(vu, base + kShadVuStripVertices + i);
        u32 xBits;
        std::memcpy(&xBits, v, 4);
        const f32 pos[4] = {v[0], v[1], v[2], 1.0f};
        f32 p[4], t[4], k[4], l[4];
        transform(pos, screen, p);
        transform(pos, texture, t);
        transform(pos, clip, k);
        transform(pos, light, l);
        const f32 q = mathSafeRecip(p[3]);
        const u32 o = out + 1 + 3 * i;
        f32* st = pltVuFloats(vu, o);
        const f32 tq = mathSafeRecip(t[3]);
        st[0] = t[0] * tq * q;
        st[1] = t[1] * tq * q;
        st[2] = q;
        st[3] = 0.0f;
        *pltVuQword(vu, o + 1) = colour;
        putWords(vu, o + 2, static_cast<u32>(ftoi4(p[0] * q)), static_cast<u32>(ftoi4(p[1] * q)),
                 static_cast<u32>(ftoi4(p[2] * q + kDepthBias)), 0);

        c[0] = c[1];
        c[1] = c[2];
        const f32 lq = mathSafeRecip(l[3]);
        c[2] = {k[0] > k[3] || k[0] < -k[3] || k[1] > k[3] || k[1] < -k[3] || k[2] > k[3], k[3] <= 1.0f, sides(l),
                l[3], l[0] * lq, l[1] * lq};
        if (i < 2) continue;
        bool cut = c[0].outsideView || c[1].outsideView || c[2].outsideView || (xBits & 1);  // (a)
        cut = cut || c[0].tooNear || c[1].tooNear || c[2].tooNear;                         // (b)
        cut = cut || (c[0].lightSides & c[1].lightSides & c[2].lightSides) != 0;           // (c)
        cut = cut || (c[0].lightDepth <= cullLight[3] && c[1].lightDepth <= cullLight[3] &&
                      c[2].lightDepth <= cullLight[3]);                                    // (d)
        if (!cut) {                                                                        // (e)
            // The level's front face is e1 x e2 for the strip's first triangle,
            // flipped for each next; the light camera's axes are right-handed,
            // so a face towards the light turns clockwise in its x and y.
            const f32 cross = (c[1].lx - c[0].lx) * (c[2].ly - c[0].ly) - (c[1].ly - c[0].ly) * (c[2].lx - c[0].lx);
            const bool first = ((i - 2) & 1) == 0;
            cut = first ? cross >= 0.0f : cross <= 0.0f;
        }
        if (cut) pltVuWords(vu, o + 2)[3] |= kAdc;
    }
    pltVuXgkick(vu, out);
    return kShadVuShadLoop;
}

// The data block: the joint count, the world-to-target matrix, the colour
// words and the skinning matrices.
u32 shadMap(PltVu* vu) {
    ShadVuState& s = gShadVuState;
    const u32 base = vu->top;
    const u32 n = pltVuWords(vu, base)[0];
    s.joints = n < u32{ShadVuState::kMaxJoints} ? n : u32{ShadVuState::kMaxJoints};
    std::memcpy(s.world, pltVuFloats(vu, base + 1), 64);
    std::memcpy(s.colour, pltVuWords(vu, base + 5), 16);
    for (u32 j = 0; j < s.joints; j++) std::memcpy(s.skin[j], pltVuFloats(vu, base + 6 + 4 * j), 64);
    return kShadVuShadMapLoop;
}

// One list: its GIF tag (RGBAQ, XYZF2) and a blank quadword, then the bind
// pose vertices (x, y, z, joint index).
u32 shadMapLoop(PltVu* vu) {
    const ShadVuState& s = gShadVuState;
    const u32 base = vu->top;
    u32 n = nloop(*pltVuQword(vu, base));
    if (n > kMaxListVertices) n = kMaxListVertices;
    const u32 out = base + 2 + n;
    *pltVuQword(vu, out) = *pltVuQword(vu, base);
    setNloop(pltVuQword(vu, out), n);
    u32 invalidUntil = 0;  // a vertex with no joint takes out the triangles it belongs to
    for (u32 i = 0; i < n; i++) {
        const f32* v = pltVuFloats(vu, base + 2 + i);
        const u32 j = pltVuWords(vu, base + 2 + i)[3];
        putWords(vu, out + 1 + 2 * i, s.colour[0], s.colour[1], s.colour[2], s.colour[3]);
        f32 p[4] = {0, 0, 0, 1};
        if (j < s.joints) {
            const f32 bind[4] = {v[0], v[1], v[2], 1.0f};
            f32 w[4];
            transform(bind, s.skin[j], w);
            transform(w, s.world, p);
        } else {
            invalidUntil = i + 3;
        }
        putFlatXyz(vu, out + 2 + 2 * i, p, i < invalidUntil ? kAdc : 0);
    }
    pltVuXgkick(vu, out);
    return kShadVuShadMapLoop;
}

// The world-to-target matrix at 0 and the four box corners at 4.
u32 shadCube(PltVu* vu) {
    ShadVuState& s = gShadVuState;
    std::memcpy(s.world, pltVuFloats(vu, 0), 64);
    std::memcpy(s.corners, pltVuFloats(vu, 4), 64);
    return kShadVuShadCubeLoop;
}

// One batch: (children, 0, 0, alpha), the joint's world matrix, the GIF tag,
// then each child's bone offset. Each child gets a box of 12 triangles from
// the corners at the joint to the corners moved along the bone.
u32 shadCubeLoop(PltVu* vu) {
    const ShadVuState& s = gShadVuState;
    const u32 base = vu->top;
    const u32* head = pltVuWords(vu, base);
    u32 children = head[0];
    if (children > kMaxCubeChildren) children = kMaxCubeChildren;
    const u32 alpha = head[3];
    M4 joint, toTarget;
    loadMatrix(vu, base + 1, joint);
    multiply(joint, s.world, toTarget);
    const u32 out = base + 6 + children;
    *pltVuQword(vu, out) = *pltVuQword(vu, base + 5);
    setNloop(pltVuQword(vu, out), 12 * children);
    static const u8 kTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                         {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    u32 at = out + 1;
    for (u32 c = 0; c < children; c++) {
        const f32* offset = pltVuFloats(vu, base + 6 + c);
        f32 box[8][4];
        for (int k = 0; k < 4; k++) {
            transform(s.corners[k], toTarget, box[k]);
            const f32 moved[4] = {s.corners[k][0] + offset[0], s.corners[k][1] + offset[1],
                                  s.corners[k][2] + offset[2], 1.0f};
            transform(moved, toTarget, box[4 + k]);
        }
        for (const auto& tri : kTriangles) {
            putWords(vu, at++, 0, 0, 0, alpha);
            for (int k = 0; k < 3; k++) putFlatXyz(vu, at++, box[tri[k]], 0);
        }
    }
    pltVuXgkick(vu, out);
    return kShadVuShadCubeLoop;
}

u128* ShadCubeVu1Code() {
    alignas(16) static u128 image[kShadVuImageQwc];
    static bool built = false;
    pltVuRegisterMicroprogram(kImageName, kShadVuKickGifTag, shadKickGifTag);
    pltVuRegisterMicroprogram(kImageName, kShadVuClearScreenStart, shadClearScreenStart);
    pltVuRegisterMicroprogram(kImageName, kShadVuShowTextureStart, shadShowTextureStart);
    pltVuRegisterMicroprogram(kImageName, kShadVuShadDraw, shadDraw);
    pltVuRegisterMicroprogram(kImageName, kShadVuShadLoop, shadLoop);
    pltVuRegisterMicroprogram(kImageName, kShadVuShadMap, shadMap);
    pltVuRegisterMicroprogram(kImageName, kShadVuShadMapLoop, shadMapLoop);
    pltVuRegisterMicroprogram(kImageName, kShadVuShadCube, shadCube);
    pltVuRegisterMicroprogram(kImageName, kShadVuShadCubeLoop, shadCubeLoop);
    if (!built) {
        // 1481 instructions in blocks of 256: with their MPG codes, 743
        // quadwords behind the tag.
        const PltVuMpgBlock blocks[6] = {{0, 256}, {256, 256}, {512, 256}, {768, 256}, {1024, 256}, {1280, 201}};
        pltVuBuildMicroImage(image, kShadVuImageQwc, kImageName, PLT_DMA_END, blocks, 6);
        built = true;
    }
    return image;
}
