// The level geometry's strip microprograms as the console's VU1 runs them:
// set-up of the object-to-screen and object-to-clip matrices, the strip entry
// (transform, per-triangle cut and clip, distance fade and fog, strip
// breaks), the clipper's fan output and the sky's reduced strip entry.
#include "env/envYVu1.h"

#include <cmath>
#include <cstring>

#include "plt/dma.h"
#include "vecmath.h"

namespace {

// Registers kept between runs: object-to-screen in vf1-vf4, object-to-clip
// in vf5-vf8, clip-to-screen in vf9-vf12.
enum { kRegObjectToScreen = 1, kRegObjectToClip = 5, kRegClipToScreen = 9 };

using M4 = f32[4][4];

void loadMatrix(PltVu* vu, u32 address, M4& m) { std::memcpy(m, pltVuFloats(vu, address), 64); }
// A matrix takes four consecutive registers, one row in each.
void regMatrix(PltVu* vu, int reg, M4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m[r][c] = vu->vf[reg + r][c];
}
void setRegMatrix(PltVu* vu, int reg, const M4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) vu->vf[reg + r][c] = m[r][c];
}
// Vectors are rows multiplied from the left, so the product applies a first and then b. The result
// must be a different matrix from both inputs, which are still read while it is written.
void multiply(const M4& a, const M4& b, M4& out) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // The VU's multiply-add order: x, y, z, w terms accumulated in turn.
            f32 s = a[r][0] * b[0][c];
            s += a[r][1] * b[1][c];
            s += a[r][2] * b[2][c];
            s += a[r][3] * b[3][c];
            out[r][c] = s;
        }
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

// FTOI4 and FTOI0 saturate as the VU's do.
s32 ftoi4(f32 v) { return mathFloatToInt(v * 16.0f); }
s32 ftoi0(f32 v) { return mathFloatToInt(v); }

// Clip flags against w: +x, -x, +y, -y, +z, -z.
enum : u32 { kClipPx = 1, kClipNx = 2, kClipPy = 4, kClipNy = 8, kClipPz = 16, kClipNz = 32 };
// Comparisons are strict, so a point exactly on a plane gets no flag. The position (5, 0, -3, 4)
// passes +x only, as -3 is still within -4, and gives flag 1.
u32 clipFlags(const f32 c[4]) {
    const f32 w = std::fabs(c[3]);
    u32 f = 0;
    if (c[0] > w) f |= kClipPx;
    if (c[0] < -w) f |= kClipNx;
    if (c[1] > w) f |= kClipPy;
    if (c[1] < -w) f |= kClipNy;
    if (c[2] > w) f |= kClipPz;
    if (c[2] < -w) f |= kClipNz;
    return f;
}

// Object-to-screen = object-to-world x world-to-screen; object-to-clip =
// object-to-world x world-to-clip; copies kept at 922-929.
void setupMatrices(PltVu* vu, bool loadClipToScreen) {
    M4 objectToWorld, worldToScreen, worldToClip, objectToScreen, objectToClip;
    loadMatrix(vu, kEnvVuObjectToWorld, objectToWorld);
    loadMatrix(vu, kEnvVuWorldToScreen, worldToScreen);
    loadMatrix(vu, kEnvVuWorldToClip, worldToClip);
    multiply(objectToWorld, worldToScreen, objectToScreen);
    multiply(objectToWorld, worldToClip, objectToClip);
    setRegMatrix(vu, kRegObjectToScreen, objectToScreen);
    setRegMatrix(vu, kRegObjectToClip, objectToClip);
    // Without this load, registers vf9 to vf12 keep the matrix from an earlier set-up, so
    // envYSetupCard relies on an initialize entry having run before it.
    if (loadClipToScreen) {
        M4 clipToScreen;
        loadMatrix(vu, kEnvVuClipToScreen, clipToScreen);
        setRegMatrix(vu, kRegClipToScreen, clipToScreen);
    }
    M4 clipToScreen;
    regMatrix(vu, kRegClipToScreen, clipToScreen);
    std::memcpy(pltVuFloats(vu, kEnvVuClipToScreenCopy), clipToScreen, 64);
    // clipTriangle reloads the object-to-screen registers from this copy when it has drawn a fan.
    std::memcpy(pltVuFloats(vu, kEnvVuObjectToScreenCopy), objectToScreen, 64);
}

void scrollTexture(PltVu* vu, u32 base, u32 n) {
    // Positions, colours and texture coordinates are stored as three arrays of n quadwords each,
    // so with n = 10 the coordinates begin 20 quadwords in. The offset is added to the input in
    // place, ahead of the vertex loop, so that strip and clipper both see it.
    const f32* scroll = pltVuFloats(vu, base + kEnvVuScroll);
    for (u32 i = 0; i < n; i++) {
        f32* st = pltVuFloats(vu, base + kEnvVuVertices + 2 * n + i);
        st[0] += scroll[0];
        st[1] += scroll[1];
    }
}

// One polygon vertex of the clipper: clip position, colour, (s, t, 1, 0).
struct ClipVertex {
    f32 c[4];
    f32 rgba[4];
    f32 st[4];
};
// Polygons are laid directly over VU memory, so a vertex must be exactly three quadwords.
static_assert(sizeof(ClipVertex) == 48);

ClipVertex* polygon(PltVu* vu, u32 address) { return reinterpret_cast<ClipVertex*>(pltVuFloats(vu, address)); }

// envYInterpolate: the point where the edge a-b meets the plane of component
// k and sign s.
ClipVertex interpolate(const ClipVertex& a, const ClipVertex& b, int k, f32 s) {
    // da and db are the distances of the two ends from the plane. With da = 1 and db = -3 the
    // crossing lies at t = 1/4. The clipper calls this only when the ends lie on different sides,
    // so db - da is not zero. Interpolating before the perspective divide keeps colours and
    // texture coordinates correct.
    const f32 da = a.c[k] - s * a.c[3];
    const f32 db = b.c[k] - s * b.c[3];
    const f32 t = std::fabs(da / (db - da));
    ClipVertex out;
    for (int j = 0; j < 4; j++) {
        out.c[j] = a.c[j] + (b.c[j] - a.c[j]) * t;
        out.rgba[j] = a.rgba[j] + (b.rgba[j] - a.rgba[j]) * t;
        out.st[j] = a.st[j] + (b.st[j] - a.st[j]) * t;
    }
    return out;
}

// The plane itself counts as inside. For s = -1 the test is c + w >= 0, and for s = 1 it is c - w
// <= 0.
bool inside(const ClipVertex& v, int k, f32 s) {
    const f32 d = v.c[k] - s * v.c[3];
    return s < 0 ? d >= 0.0f : d <= 0.0f;
}

// envYSHClip: one triangle clipped against z = -w, x = -w, x = w, y = -w,
// y = w and drawn as a fan.
void clipTriangle(PltVu* vu, u32 base, const ClipVertex tri[3]) {
    ClipVertex* in = polygon(vu, kEnvVuPolygonA);
    ClipVertex* out = polygon(vu, kEnvVuPolygonB);
    for (int j = 0; j < 3; j++) in[j] = tri[j];
    // The first vertex is repeated behind the last, so the edge from j to j + 1 also closes the
    // polygon without a wrap-around index.
    in[3] = in[0];
    int count = 3;
    static const struct {
        int k;
        f32 s;
    } kPlanes[5] = {{2, -1.0f}, {0, -1.0f}, {0, 1.0f}, {1, -1.0f}, {1, 1.0f}};
    for (const auto& plane : kPlanes) {
        int n = 0;
        // An inside vertex is kept, and a crossing point is added wherever an edge changes sides.
        // A triangle with one corner outside a plane becomes a quad; five planes can make at most
        // 8 vertices.
        for (int j = 0; j < count; j++) {
            const ClipVertex& a = in[j];
            const ClipVertex& b = in[j + 1];
            const bool ia = inside(a, plane.k, plane.s), ib = inside(b, plane.k, plane.s);
            if (ia) out[n++] = a;
            if (ia != ib) out[n++] = interpolate(a, b, plane.k, plane.s);
        }
        // Nothing is left of the triangle, so neither the material nor a fan is sent.
        if (n == 0) return;
        out[n] = out[0];
        count = n;
        // The output of one plane is the input of the next, so the two buffers change places;
        // after the loop the result is in the one called in.
        ClipVertex* t = in;
        in = out;
        out = t;
    }
    // envYDrawScissorPolygon
    const u32* params = pltVuWords(vu, base + kEnvVuParams);
    // The fan is sent while the strip is still being built, so the material's registers have to go
    // out ahead of it here too. A nonzero params[1] leaves the material out.
    if (!params[1]) pltVuXgkick(vu, base + kEnvVuMaterial);
    u128* tag = pltVuQword(vu, kEnvVuFanPacket);
    *tag = *pltVuQword(vu, params[2] ? kEnvVuTexturedFanTag : kEnvVuUntexturedFanTag);
    // The low 15 bits of the tag are the vertex count and bit 15 marks the end of the packet, so 5
    // vertices give 0x8005.
    tag->lo = (tag->lo & ~0x7FFFull) | static_cast<u64>(count) | (1ull << 15);
    M4 clipToScreen;
    regMatrix(vu, kRegClipToScreen, clipToScreen);
    for (int j = 0; j < count; j++) {
        f32 p[4];
        transform(in[j].c, clipToScreen, p);
        // Clipping is finished in clip space; only now are the points taken to the screen and
        // divided by w. Texture coordinates are scaled by the same q, which is sent along so the
        // GS can undo it for each pixel.
        const f32 q = mathSafeRecip(p[3]);  // the VU's DIV by 0 gives the largest float
        f32* st = pltVuFloats(vu, kEnvVuFanPacket + 1 + 3 * j);
        st[0] = in[j].st[0] * q;
        st[1] = in[j].st[1] * q;
        st[2] = q;
        st[3] = 0;
        s32* rgba = reinterpret_cast<s32*>(pltVuWords(vu, kEnvVuFanPacket + 2 + 3 * j));
        for (int k = 0; k < 4; k++) rgba[k] = ftoi0(in[j].rgba[k]);
        s32* xyz = reinterpret_cast<s32*>(pltVuWords(vu, kEnvVuFanPacket + 3 + 3 * j));
        // Screen positions are fixed point with 4 fraction bits: 100.5 is written as 1608.
        xyz[0] = ftoi4(p[0] * q);
        xyz[1] = ftoi4(p[1] * q);
        xyz[2] = ftoi4(p[2] * q);
        xyz[3] = 0;
    }
    pltVuXgkick(vu, kEnvVuFanPacket);
    // The object-to-screen matrix back from its copy, as after the register save.
    M4 objectToScreen;
    loadMatrix(vu, kEnvVuObjectToScreenCopy, objectToScreen);
    setRegMatrix(vu, kRegObjectToScreen, objectToScreen);
}

// Bit 15 of a vertex's last word keeps the GS from drawing the triangle that ends at it, while the
// vertex still counts for the following ones. 4080 leaves that bit clear, so the two can be
// combined.
constexpr u32 kAdc = 0x8000, kUnfogged = 4080;

// The world strip entry (envYStart); `gsFog` selects CodeStart0OF's fog path.
u32 worldStart(PltVu* vu, bool gsFog) {
    const u32 base = vu->top;
    // Switches for the strip: params[0] turns clipping off, params[1] leaves the material out, and
    // params[2] picks the textured fan tag. In params[3], bit 0 turns on the distance fade and bit
    // 1 the texture scroll.
    const u32* params = pltVuWords(vu, base + kEnvVuParams);
    const u32 n = static_cast<u32>(pltVuQword(vu, base + kEnvVuStripTag)->lo & 0x7FFF);
    if (params[3] & 2) scrollTexture(vu, base, n);
    const bool noClip = params[0] != 0;
    const bool fogPath = (params[3] & 1) != 0;
    const f32* fog = pltVuFloats(vu, kEnvVuFogParams);
    const f32 fogA = fog[0], fogB = fog[1], fogNear = fog[3];
    *pltVuQword(vu, base + kEnvVuOutput) = *pltVuQword(vu, base + kEnvVuStripTag);
    M4 objectToScreen, objectToClip;
    regMatrix(vu, kRegObjectToScreen, objectToScreen);
    regMatrix(vu, kRegObjectToClip, objectToClip);
    f32 clip[3][4] = {};
    u32 flags[3] = {};
    for (u32 i = 0; i < n && i < 64; i++) {
        const f32* v = pltVuFloats(vu, base + kEnvVuVertices + i);
        u32 xBits;
        std::memcpy(&xBits, v, 4);
        // The lowest bit of the x coordinate doubles as the strip-break mark. It is the last
        // mantissa bit, so x is used without removing it.
        const bool stripBreak = (xBits & 1) != 0;
        const f32 pos[4] = {v[0], v[1], v[2], 1.0f};
        f32 p[4];
        transform(pos, objectToScreen, p);
        const f32 q = mathSafeRecip(p[3]);  // the VU's DIV by 0 gives the largest float
        const u32 out = base + kEnvVuOutput + 1 + 3 * i;
        const f32* st = pltVuFloats(vu, base + kEnvVuVertices + 2 * n + i);
        f32* ost = pltVuFloats(vu, out);
        ost[0] = st[0] * q;
        ost[1] = st[1] * q;
        ost[2] = q;
        ost[3] = 0;
        u32* rgba = pltVuWords(vu, out + 1);
        std::memcpy(rgba, pltVuWords(vu, base + kEnvVuVertices + n + i), 16);
        s32* xyz = reinterpret_cast<s32*>(pltVuWords(vu, out + 2));
        xyz[0] = ftoi4(p[0] * q);
        xyz[1] = ftoi4(p[1] * q);
        xyz[2] = ftoi4(p[2] * q);
        u32 word3 = stripBreak ? kAdc : 0;
        if (fogPath) {
            const f32 d = p[3] + 1.0f;
            // The unclipped path compares w itself and the clipped path w + 1. With fogNear at
            // 100, a w of 99.5 is nearer in the first case but not in the second.
            const bool nearer = noClip ? p[3] < fogNear : d < fogNear;
            if (nearer) {
                if (gsFog) word3 = kUnfogged | (stripBreak ? kAdc : 0);
            } else {
                // The fade is linear in distance: with fogA = -1, fogB = 200 and d = 150 it is 50.
                // It is held at 0 from below.
                f32 f = fogA * d + fogB;
                if (f < 0.0f) f = 0.0f;
                if (gsFog) {
                    word3 = static_cast<u32>(ftoi0(f)) + (stripBreak ? kAdc : 0);
                    // With GS fog the alpha stays at 128 until f falls to about 510 and then
                    // shrinks with it: f = 400 gives 100.
                    const f32 a = f * 0.25098f;
                    rgba[3] = static_cast<u32>(ftoi0(a < 128.0f ? a : 128.0f));
                } else {
                    rgba[3] = static_cast<u32>(ftoi0(f));
                }
            }
        }
        xyz[3] = static_cast<s32>(word3);
        if (noClip) continue;
        // Clip-space positions of the last three vertices.
        std::memmove(clip[0], clip[1], sizeof clip[0] * 2);
        flags[0] = flags[1];
        flags[1] = flags[2];
        transform(pos, objectToClip, clip[2]);
        flags[2] = clipFlags(clip[2]) & ~kClipPz;  // the far side is not tested
        // The history is shifted before this test, because a vertex that ends no triangle itself
        // is still a corner of the next ones.
        if (i < 2 || stripBreak) continue;
        if ((flags[0] | flags[1] | flags[2]) == 0) continue;
        // Cut from the strip; drawn clipped unless all three are outside one side.
        xyz[3] = static_cast<s32>(gsFog && fogPath ? kAdc + kUnfogged : (static_cast<u32>(xyz[3]) | kAdc));
        // A shared bit means all three corners lie beyond the same side and nothing can be
        // visible. Flags 1, 1 and 5 share bit 1 and are dropped; 1, 2 and 4 share none and go to
        // the clipper.
        if (flags[0] & flags[1] & flags[2]) continue;
        ClipVertex tri[3];
        for (int k = 0; k < 3; k++) {
            const u32 o = base + kEnvVuOutput + 1 + 3 * (i - 2 + k);
            std::memcpy(tri[k].c, clip[k], 16);
            // Colours come from the output, where the distance fade has already been applied.
            // Texture coordinates come from the input, because those in the output are already
            // multiplied by q.
            const s32* c = reinterpret_cast<const s32*>(pltVuWords(vu, o + 1));
            for (int j = 0; j < 4; j++) tri[k].rgba[j] = static_cast<f32>(c[j]);
            const f32* s = pltVuFloats(vu, base + kEnvVuVertices + 2 * n + (i - 2 + k));
            tri[k].st[0] = s[0];
            tri[k].st[1] = s[1];
            tri[k].st[2] = 1.0f;
            tri[k].st[3] = 0.0f;
        }
        clipTriangle(vu, base, tri);
    }
    // The strip goes out last, after any clipped fans, with the cut triangles marked so they are
    // not drawn twice.
    if (!params[1]) pltVuXgkick(vu, base + kEnvVuMaterial);
    pltVuXgkick(vu, base + kEnvVuOutput);
    return kEnvVuStart;
}

const char* const kImageNames[3] = {"CodeStart0", "CodeStart0OF", "CodeStart1"};
constexpr u32 kImageQwc = 1 + kEnvVuImageInstrs / 2 + 3;  // tag, instructions, two more MPG codes
alignas(16) u128 gImages[3][kImageQwc];
bool gBuilt = false;

}  // namespace

u32 envYInitialize(PltVu* vu) {
    setupMatrices(vu, true);
    return kEnvVuStart;
}
u32 envYStartWorld(PltVu* vu) { return worldStart(vu, false); }
u32 envYStartWorldFog(PltVu* vu) { return worldStart(vu, true); }
// Recomputes the matrices that depend on the object but keeps the clip-to-screen registers as they
// are.
u32 envYSetupCard(PltVu* vu) {
    setupMatrices(vu, false);
    return kEnvVuStart;
}

u32 skyYInitialize(PltVu* vu) {
    setupMatrices(vu, true);
    return kEnvVuStart;
}

// The sky has no clipper and no fog: a triangle with a corner outside the view volume is left out
// whole, not trimmed. Unlike the world entry, this one tests the far side too.
u32 skyYStart(PltVu* vu) {
    const u32 base = vu->top;
    const u32* params = pltVuWords(vu, base + kEnvVuParams);
    const u32 n = static_cast<u32>(pltVuQword(vu, base + kEnvVuStripTag)->lo & 0x7FFF);
    if (params[3] & 2) scrollTexture(vu, base, n);
    *pltVuQword(vu, base + kEnvVuOutput) = *pltVuQword(vu, base + kEnvVuStripTag);
    M4 objectToScreen, objectToClip;
    regMatrix(vu, kRegObjectToScreen, objectToScreen);
    regMatrix(vu, kRegObjectToClip, objectToClip);
    u32 flags[3] = {};
    for (u32 i = 0; i < n && i < 64; i++) {
        const f32* v = pltVuFloats(vu, base + kEnvVuVertices + i);
        const f32 pos[4] = {v[0], v[1], v[2], 1.0f};
        f32 p[4], c[4];
        transform(pos, objectToScreen, p);
        transform(pos, objectToClip, c);
        flags[0] = flags[1];
        flags[1] = flags[2];
        flags[2] = clipFlags(c);
        const f32 q = mathSafeRecip(p[3]);  // the VU's DIV by 0 gives the largest float
        const u32 out = base + kEnvVuOutput + 1 + 3 * i;
        const f32* st = pltVuFloats(vu, base + kEnvVuVertices + 2 * n + i);
        f32* ost = pltVuFloats(vu, out);
        ost[0] = st[0] * q;
        ost[1] = st[1] * q;
        ost[2] = q;
        ost[3] = 0;
        u32* rgba = pltVuWords(vu, out + 1);
        std::memcpy(rgba, pltVuWords(vu, base + kEnvVuVertices + n + i), 16);
        s32* xyz = reinterpret_cast<s32*>(pltVuWords(vu, out + 2));
        xyz[0] = ftoi4(p[0] * q);
        xyz[1] = ftoi4(p[1] * q);
        xyz[2] = 0;  // the sky lies behind everything
        // The strip-break mark is the lowest bit of the fourth colour word here, not of x as in
        // the world strips. The last three flags belong to the corners of the triangle ending at
        // this vertex, so one flagged corner is enough to cut it.
        const bool cut = (rgba[3] & 1) || flags[0] || flags[1] || flags[2];
        xyz[3] = cut ? static_cast<s32>(kAdc) : 0;
    }
    if (!params[1]) pltVuXgkick(vu, base + kEnvVuMaterial);
    pltVuXgkick(vu, base + kEnvVuOutput);
    return kEnvVuStart;
}

void envYRegisterMicroprograms() {
    pltVuRegisterMicroprogram(kImageNames[ENV_VU_WORLD], kEnvVuInitialize, envYInitialize);
    pltVuRegisterMicroprogram(kImageNames[ENV_VU_WORLD], kEnvVuStart, envYStartWorld);
    pltVuRegisterMicroprogram(kImageNames[ENV_VU_WORLD], kEnvVuSetupCard, envYSetupCard);
    pltVuRegisterMicroprogram(kImageNames[ENV_VU_WORLD_FOG], kEnvVuInitialize, envYInitialize);
    pltVuRegisterMicroprogram(kImageNames[ENV_VU_WORLD_FOG], kEnvVuStart, envYStartWorldFog);
    // The fog image has its card set-up at a different address from the plain world image, though
    // the same function runs for both.
    pltVuRegisterMicroprogram(kImageNames[ENV_VU_WORLD_FOG], kEnvVuSetupCardOF, envYSetupCard);
    pltVuRegisterMicroprogram(kImageNames[ENV_VU_SKY], kEnvVuInitialize, skyYInitialize);
    pltVuRegisterMicroprogram(kImageNames[ENV_VU_SKY], kEnvVuStart, skyYStart);
    // Registration is repeated on every call, but the images are built only the first time.
    if (gBuilt) return;
    // Three blocks are needed because one MPG code can load at most 256 instructions.
    const PltVuMpgBlock blocks[3] = {{0, 256}, {256, 256}, {512, 256}};
    for (int i = 0; i < 3; i++)
        pltVuBuildMicroImage(gImages[i], kImageQwc, kImageNames[i], PLT_DMA_RET, blocks, 3);
    gBuilt = true;
}

u128* envYMicroImage(eEnvVuProgram program) {
    // Registers the entries before handing out the image, so a caller needs no set-up call of its
    // own. The image is static storage shared by all callers.
    envYRegisterMicroprograms();
    return gImages[program];
}
