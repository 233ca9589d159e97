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

constexpr u32 kAdc = 0x8000;
constexpr f32 kDepthBias = 50.0f;      // the projected strips lie just in front of the level's own
constexpr u32 kMaxStripVertices = 64;  // a level strip buffer's room, as the strip programs have it
constexpr u32 kMaxListVertices = 256;
constexpr u32 kMaxCubeChildren = 64;

s32 ftoi4(f32 v) { return mathFloatToInt(v * 16.0f); }

// Matrices and points in VU memory; the products are the shared maths', in
// the VU's multiply-add order.
Matrix loadMatrix(PltVu* vu, u32 address) {
    Matrix m;
    std::memcpy(m.m, pltVuFloats(vu, address), 64);
    return m;
}
void storeMatrix(PltVu* vu, u32 address, const Matrix& m) { std::memcpy(pltVuFloats(vu, address), m.m, 64); }
Point4d loadPoint(PltVu* vu, u32 address) {
    const f32* f = pltVuFloats(vu, address);
    return Point4d(f[0], f[1], f[2], f[3]);
}
// x, y and z of a quadword with w given.
Point4d loadPoint(PltVu* vu, u32 address, f32 w) {
    Point4d p = loadPoint(vu, address);
    p.w = w;
    return p;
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
void putFlatXyz(PltVu* vu, u32 address, const Point4d& p, u32 word3) {
    const f32 q = mathSafeRecip(p.w);
    putWords(vu, address, static_cast<u32>(ftoi4(p.x * q)), static_cast<u32>(ftoi4(p.y * q)), 0, word3);
}

// Side flags of a point in a clip space: +x, -x, +y, -y.
enum : u32 { kSidePx = 1, kSideNx = 2, kSidePy = 4, kSideNy = 8 };
u32 sides(const Point4d& c) {
    u32 f = 0;
    if (c.x > c.w) f |= kSidePx;
    if (c.x < -c.w) f |= kSideNx;
    if (c.y > c.w) f |= kSidePy;
    if (c.y < -c.w) f |= kSideNy;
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
    const Matrix projection = loadMatrix(vu, kShadVuLightProjection);
    const Matrix mapping = loadMatrix(vu, kShadVuTextureMapping);
    const Matrix lightCamera = loadMatrix(vu, kShadVuLightWorldToCamera);
    const Matrix renderCamera = loadMatrix(vu, kShadVuRenderCamera);
    const Matrix renderClip = loadMatrix(vu, kShadVuRenderClip);
    const Matrix lightClip = lightCamera * projection;
    const Matrix texture = lightClip * mapping;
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
    const Matrix screen = loadMatrix(vu, kShadVuWorldToScreen);
    const Matrix texture = loadMatrix(vu, kShadVuWorldToTexture);
    const Matrix clip = loadMatrix(vu, kShadVuWorldToClip);
    const Matrix light = loadMatrix(vu, kShadVuWorldToLightClip);
    const u128 colour = *pltVuQword(vu, kShadVuColour);
    const Point4d cullLight = loadPoint(vu, kShadVuCullPoint) * light;

    // The last three vertices: their view-volume and light-volume states.
    struct Corner {
        bool outsideView;
        bool tooNear;
        u32 lightSides;
        f32 lightDepth;
        f32 lx, ly;  // light clip x and y over w
    } c[3] = {};
    for (u32 i = 0; i < n; i++) {
        const u32 xBits = pltVuWords(vu, base + kShadVuStripVertices + i)[0];
        const Point4d pos = loadPoint(vu, base + kShadVuStripVertices + i, 1.0f);
        const Point4d p = pos * screen, t = pos * texture, k = pos * clip, l = pos * light;
        const f32 q = mathSafeRecip(p.w);
        const u32 o = out + 1 + 3 * i;
        f32* st = pltVuFloats(vu, o);
        const f32 tq = mathSafeRecip(t.w);
        st[0] = t.x * tq * q;
        st[1] = t.y * tq * q;
        st[2] = q;
        st[3] = 0.0f;
        *pltVuQword(vu, o + 1) = colour;
        putWords(vu, o + 2, static_cast<u32>(ftoi4(p.x * q)), static_cast<u32>(ftoi4(p.y * q)),
                 static_cast<u32>(ftoi4(p.z * q + kDepthBias)), 0);

        c[0] = c[1];
        c[1] = c[2];
        const f32 lq = mathSafeRecip(l.w);
        c[2] = {k.x > k.w || k.x < -k.w || k.y > k.w || k.y < -k.w || k.z > k.w, k.w <= 1.0f, sides(l), l.w, l.x * lq,
                l.y * lq};
        if (i < 2) continue;
        bool cut = c[0].outsideView || c[1].outsideView || c[2].outsideView || (xBits & 1);  // (a)
        cut = cut || c[0].tooNear || c[1].tooNear || c[2].tooNear;                         // (b)
        cut = cut || (c[0].lightSides & c[1].lightSides & c[2].lightSides) != 0;           // (c)
        cut = cut || (c[0].lightDepth <= cullLight.w && c[1].lightDepth <= cullLight.w &&
                      c[2].lightDepth <= cullLight.w);                                    // (d)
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
    s.world = loadMatrix(vu, base + 1);
    std::memcpy(s.colour, pltVuWords(vu, base + 5), 16);
    for (u32 j = 0; j < s.joints; j++) s.skin[j] = loadMatrix(vu, base + 6 + 4 * j);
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
        const u32 j = pltVuWords(vu, base + 2 + i)[3];
        putWords(vu, out + 1 + 2 * i, s.colour[0], s.colour[1], s.colour[2], s.colour[3]);
        Point4d p(0, 0, 0, 1);
        if (j < s.joints) {
            p = loadPoint(vu, base + 2 + i, 1.0f) * s.skin[j] * s.world;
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
    s.world = loadMatrix(vu, 0);
    for (u32 k = 0; k < 4; k++) s.corners[k] = loadPoint(vu, 4 + k);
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
    const Matrix toTarget = loadMatrix(vu, base + 1) * s.world;
    const u32 out = base + 6 + children;
    *pltVuQword(vu, out) = *pltVuQword(vu, base + 5);
    setNloop(pltVuQword(vu, out), 12 * children);
    static const u8 kTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                         {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    u32 at = out + 1;
    for (u32 c = 0; c < children; c++) {
        const Point4d offset = loadPoint(vu, base + 6 + c, 0.0f);
        Point4d box[8];
        for (int k = 0; k < 4; k++) {
            const Point4d& corner = s.corners[k];
            box[k] = corner * toTarget;
            box[4 + k] = Point4d(corner.x + offset.x, corner.y + offset.y, corner.z + offset.z, 1.0f) * toTarget;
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
    static constexpr struct {
        u32 address;
        PltVuMicroprogram fn;
    } kEntries[] = {
        {kShadVuKickGifTag, shadKickGifTag}, {kShadVuClearScreenStart, shadClearScreenStart},
        {kShadVuShowTextureStart, shadShowTextureStart}, {kShadVuShadDraw, shadDraw},
        {kShadVuShadLoop, shadLoop}, {kShadVuShadMap, shadMap}, {kShadVuShadMapLoop, shadMapLoop},
        {kShadVuShadCube, shadCube}, {kShadVuShadCubeLoop, shadCubeLoop},
    };
    for (const auto& e : kEntries) pltVuRegisterMicroprogram(kImageName, e.address, e.fn);
    if (!built) {
        // 1481 instructions in blocks of 256: with their MPG codes, 743
        // quadwords behind the tag.
        const PltVuMpgBlock blocks[6] = {{0, 256}, {256, 256}, {512, 256}, {768, 256}, {1024, 256}, {1280, 201}};
        pltVuBuildMicroImage(image, kShadVuImageQwc, kImageName, PLT_DMA_END, blocks, 6);
        built = true;
    }
    return image;
}
