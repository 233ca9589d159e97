// The model microprogram as VU1 runs it: the set-up entry (object-to-screen
// and object-to-clip matrices into registers), the strip entry with its
// plain, back-face and fog loops, and the screen-space reflection pass.
// Every entry stops just before the strip entry, so the next MSCNT draws
// the next strip.
#include <cstring>

#include "mod/modModel.h"
#include "plt/dma.h"
#include "plt/vu.h"

namespace {

// Addresses are in quadwords and a matrix takes four. The kBuf offsets count from the strip's
// base. Four arrays of n quadwords start at 2 and must end before 254, which allows n up to 63.
// kAdc is the GS bit that stores a vertex without drawing its triangle; kDroppedFog is that bit
// plus kNoFog, and 4080 is 255 shifted up four bits to the fog field.
enum : u32 {
    kEntrySetup = 0,
    kEntryStrip = 0x1E,
    kEntryReflection = 0x6F,
    kInstrs = 398,
    kVuWorldToScreen = 0,
    kVuWorld = 4,
    kVuLight = 8,
    kVuColours = 12,
    kVuWorldToClip = 16,
    kVuObjectToScreen = 20,
    kVuObjectToClip = 24,
    kVuReflection = 964,
    kVuFog = 965,
    kBufTag = 1,
    kBufVertices = 2,
    kBufTexture = 254,
    kBufOutput = 260,
    kAdc = 0x8000,
    kDroppedFog = 0x8FF0,
    kNoFog = 4080,
};

// Registers kept from the set-up to the strips.
enum { kRegObjectToScreen = 1, kRegObjectToClip = 5, kRegLight = 9, kRegColours = 13 };

using M4 = f32[4][4];

void loadMatrix(PltVu* vu, u32 address, M4& m) { std::memcpy(m, pltVuFloats(vu, address), 64); }
void regMatrix(PltVu* vu, int reg, M4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m[r][c] = vu->vf[reg + r][c];
}
void setRegMatrix(PltVu* vu, int reg, const M4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) vu->vf[reg + r][c] = m[r][c];
}
// The VU's multiply-add order: x, y, z and w terms accumulated in turn.
void transform(const f32 p[4], const M4& m, f32 out[4]) {
    for (int c = 0; c < 4; c++) {
        f32 s = p[0] * m[0][c];
        s += p[1] * m[1][c];
        s += p[2] * m[2][c];
        s += p[3] * m[3][c];
        out[c] = s;
    }
}
// Rows are vectors, so the result applies a first and then b. The output must be a different
// matrix from both inputs, since it is written while they are still being read.
void multiply(const M4& a, const M4& b, M4& out) {
    for (int r = 0; r < 4; r++) transform(a[r], b, out[r]);
}

// Fixed point with four fraction bits, as the GS takes vertex positions: 1.5 becomes 24.
s32 ftoi4(f32 v) { return mathFloatToInt(v * 16.0f); }
s32 ftoi0(f32 v) { return mathFloatToInt(v); }
u32 bitsOf(f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}
f32 floatOf(u32 v) {
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Outside flags against w; the far plane is not tested (the fog distance
// culls there).
bool outside(const f32 c[4]) {
    const f32 w = c[3] < 0 ? -c[3] : c[3];
    return c[0] > w || c[0] < -w || c[1] > w || c[1] < -w || c[2] < -w;
}

enum class Loop { Plain, BackFace, Fog };

struct Strip {
    u32 base;
    u32 n;
    // Four words at the base: [0] non-zero sends the texture packet, [1] non-zero selects the
    // reflection and is its alpha, [2] is the specular factor with a flag in its lowest bit, [3]
    // is the diffuse factor.
    const u32* params;
};

Strip openStrip(PltVu* vu) {
    Strip s;
    s.base = vu->top;
    s.params = pltVuWords(vu, s.base);
    // The low 15 bits of a GIF tag are its loop count, here the number of vertices. The same tag
    // is copied to head the output packet.
    s.n = static_cast<u32>(pltVuQword(vu, s.base + kBufTag)->lo & 0x7FFF);
    if (s.n > kModMaxVertices) s.n = kModMaxVertices;
    *pltVuQword(vu, s.base + kBufOutput) = *pltVuQword(vu, s.base + kBufTag);
    return s;
}

// The texture packet goes first so that its settings are in place when the vertices arrive.
void closeStrip(PltVu* vu, const Strip& s) {
    if (s.params[0]) pltVuXgkick(vu, s.base + kBufTexture);
    pltVuXgkick(vu, s.base + kBufOutput);
}

u32 reflection(PltVu* vu) {
    const Strip s = openStrip(vu);
    M4 toScreen, toClip;
    regMatrix(vu, kRegObjectToScreen, toScreen);
    regMatrix(vu, kRegObjectToClip, toClip);
    const f32* refl = pltVuFloats(vu, kVuReflection);
    bool out[3] = {false, false, false};
    for (u32 i = 0; i < s.n; i++) {
        const f32* v = pltVuFloats(vu, s.base + kBufVertices + i);
        const f32 pos[4] = {v[0], v[1], v[2], 1.0f};
        f32 p[4], c[4];
        transform(pos, toScreen, p);
        transform(pos, toClip, c);
        // A strip vertex completes a triangle with the two before it, so the flags of the last
        // three are kept. If vertex 5 is outside, the triangles ending at 5, 6 and 7 are dropped
        // whole instead of being clipped.
        out[0] = out[1];
        out[1] = out[2];
        out[2] = outside(c);
        const f32 q = mathSafeRecip(p[3]);
        const f32 x = p[0] * q, y = p[1] * q;
        const u32 o = s.base + kBufOutput + 1 + 3 * i;
        f32* st = pltVuFloats(vu, o);
        // The screen position itself picks the texel: with refl[0] = -1000 and refl[1] = 0.005, x
        // = 1100 gives 0.5. The third value is 1 because x and y are already divided by w.
        st[0] = (x + refl[0]) * refl[1];
        st[1] = (y + refl[0]) * refl[1];
        st[2] = 1.0f;
        st[3] = 0.0f;
        u32* rgba = pltVuWords(vu, o + 1);
        rgba[0] = rgba[1] = rgba[2] = 127;
        rgba[3] = s.params[1];
        s32* xyz = reinterpret_cast<s32*>(pltVuWords(vu, o + 2));
        xyz[0] = ftoi4(x);
        xyz[1] = ftoi4(y);
        // refl[2] is added before the division, so the depth shift it causes shrinks as w grows.
        xyz[2] = ftoi4((p[2] + refl[2]) * q);
        xyz[3] = (out[0] || out[1] || out[2]) ? static_cast<s32>(kAdc) : 0;
    }
    closeStrip(vu, s);
    return kEntryStrip;
}

u32 stripLoop(PltVu* vu, const Strip& s, Loop loop) {
    M4 toScreen, toClip, light, colours;
    regMatrix(vu, kRegObjectToScreen, toScreen);
    regMatrix(vu, kRegObjectToClip, toClip);
    regMatrix(vu, kRegLight, light);
    regMatrix(vu, kRegColours, colours);
    // The lowest bit of the specular float doubles as its on switch, so the value has to be
    // written with that bit set to have any effect.
    const bool specularOn = (s.params[2] & 1) != 0;
    const f32 specular = floatOf(s.params[2]);
    const f32 diffuse = floatOf(s.params[3]);
    // The w column of the colour matrix is not used for lighting and carries raw integers: alpha
    // in the last row, the loop flags read by strip() in the first.
    const u32 alpha = bitsOf(colours[3][3]);
    const f32* fog = pltVuFloats(vu, kVuFog);
    const u32 n = s.n;
    bool out[3] = {false, false, false};
    f32 screen[3][2] = {};
    for (u32 i = 0; i < n; i++) {
        const f32* v = pltVuFloats(vu, s.base + kBufVertices + i);
        // The arrays follow each other without gaps, n entries each: with n = 10, positions are at
        // 2, normals at 12, colours at 22 and texture coordinates at 32.
        const f32* nv = pltVuFloats(vu, s.base + kBufVertices + n + i);
        const u32* col = pltVuWords(vu, s.base + kBufVertices + 2 * n + i);
        const f32* tex = pltVuFloats(vu, s.base + kBufVertices + 3 * n + i);
        const f32 pos[4] = {v[0], v[1], v[2], 1.0f};
        f32 p[4];
        transform(pos, toScreen, p);
        const f32 q = mathSafeRecip(p[3]);
        const u32 o = s.base + kBufOutput + 1 + 3 * i;
        f32* st = pltVuFloats(vu, o);
        // S, T and Q are all scaled by 1/w; the GS divides by Q per pixel, which gives
        // perspective-correct texturing.
        st[0] = tex[0] * q;
        st[1] = tex[1] * q;
        st[2] = q;
        st[3] = 0.0f;
        // Lighting: intensities from the normal, a specular term, the colour rows.
        const f32 normal[4] = {nv[0], nv[1], nv[2], 1.0f};
        f32 in[4];
        transform(normal, light, in);
        // Must come before the powers below: they are even, so a light behind the surface would
        // otherwise give a highlight.
        for (f32& c : in)
            if (c < 0.0f) c = 0.0f;
        f32 e[3] = {0, 0, 0};
        if (specularOn)
            for (int k = 0; k < 3; k++) {
                // Three squarings give the eighth power: 0.9 becomes about 0.43, 0.5 only about
                // 0.004. It uses the intensities before the diffuse factor scales them.
                f32 sq = in[k] * in[k];
                sq = sq * sq;
                e[k] = sq * sq * specular;
            }
        for (int k = 0; k < 3; k++) in[k] = in[k] * diffuse + e[k];
        // The fourth colour row thus has a weight of at least 1 and counts even when no light
        // reaches the vertex.
        in[3] = in[3] + 1.0f;
        u32* rgba = pltVuWords(vu, o + 1);
        for (int k = 0; k < 3; k++) {
            f32 c = in[0] * colours[0][k];
            c += in[1] * colours[1][k];
            c += in[2] * colours[2][k];
            c += in[3] * colours[3][k];
            // Vertex colours are integers scaled by the light: 200 at 1.5 gives 300 and is capped
            // at 255.
            f32 value = static_cast<f32>(static_cast<s32>(col[k])) * c;
            if (value > 255.0f) value = 255.0f;
            rgba[k] = static_cast<u32>(ftoi0(value));
        }
        rgba[3] = alpha;
        s32* xyz = reinterpret_cast<s32*>(pltVuWords(vu, o + 2));
        const f32 x = p[0] * q, y = p[1] * q;
        xyz[0] = ftoi4(x);
        xyz[1] = ftoi4(y);
        xyz[2] = ftoi4(p[2] * q);
        f32 c[4];
        transform(pos, toClip, c);
        out[0] = out[1];
        out[1] = out[2];
        out[2] = outside(c);
        bool drop = out[0] || out[1] || out[2];
        screen[0][0] = screen[1][0];
        screen[0][1] = screen[1][1];
        screen[1][0] = screen[2][0];
        screen[1][1] = screen[2][1];
        screen[2][0] = x;
        screen[2][1] = y;
        u32 word3 = 0;
        // The cross product's sign gives the winding, which alternates along a strip, hence the
        // flip for odd i. Points (0,0), (10,0), (0,10) give 100 and stay at i = 2, but -100 and
        // are dropped at i = 3. A zero area is kept.
        if (loop == Loop::BackFace && i >= 2) {
            const f32 ax = screen[1][0] - screen[0][0], ay = screen[1][1] - screen[0][1];
            const f32 bx = screen[2][0] - screen[0][0], by = screen[2][1] - screen[0][1];
            const f32 z = (ax * by - ay * bx) * ((i & 1) ? -1.0f : 1.0f);
            if (z < 0.0f) drop = true;
        }
        if (loop == Loop::Fog) {
            // Fog is linear in w. With fog[0] = -4, fog[1] = 5000 and fog[3] = 300, w = 1000 gives
            // 1000, w = 1250 or more gives 0, and w = 200 gives 4080, no fog. Only that near limit
            // bounds F from above, so the ramp must not exceed 4080 beyond it.
            f32 F = p[3] * fog[0] + fog[1];
            if (F < 0.0f) F = 0.0f;
            if (p[3] < fog[3]) F = static_cast<f32>(kNoFog);
            word3 = drop ? u32{kDroppedFog} : static_cast<u32>(ftoi0(F));
        } else {
            word3 = drop ? u32{kAdc} : 0u;
        }
        xyz[3] = static_cast<s32>(word3);
    }
    closeStrip(vu, s);
    return kEntryStrip;
}

// Has to run before the strips of an object, and again when a matrix changes, because strips read
// the registers and not this memory.
u32 setup(PltVu* vu) {
    M4 worldToScreen, world, light, colours, worldToClip, toScreen, toClip;
    loadMatrix(vu, kVuWorldToScreen, worldToScreen);
    loadMatrix(vu, kVuWorld, world);
    loadMatrix(vu, kVuLight, light);
    loadMatrix(vu, kVuColours, colours);
    loadMatrix(vu, kVuWorldToClip, worldToClip);
    multiply(world, worldToScreen, toScreen);
    multiply(world, worldToClip, toClip);
    std::memcpy(pltVuFloats(vu, kVuObjectToScreen), toScreen, 64);
    std::memcpy(pltVuFloats(vu, kVuObjectToClip), toClip, 64);
    setRegMatrix(vu, kRegObjectToScreen, toScreen);
    setRegMatrix(vu, kRegObjectToClip, toClip);
    setRegMatrix(vu, kRegLight, light);
    setRegMatrix(vu, kRegColours, colours);
    return kEntryStrip;
}

// The reflection opens the strip again, which merely repeats the same reads and tag copy.
// Back-face wins over fog: a strip with both flags set is drawn without fog.
u32 strip(PltVu* vu) {
    const Strip s = openStrip(vu);
    if (s.params[1]) return reflection(vu);
    const u32 flags = bitsOf(vu->vf[kRegColours][3]);
    Loop loop = Loop::Plain;
    if (flags & 1) loop = Loop::BackFace;
    else if (flags & 2) loop = Loop::Fog;
    return stripLoop(vu, s, loop);
}

const char kImageName[] = "modVu1Code2";
// 398 instructions of 8 bytes fill 199 quadwords, leaving two beyond the code. Change it together
// with kInstrs.
constexpr u32 kImageQwc = 201;
alignas(16) u128 gImage[kImageQwc];
bool gBuilt = false;

}  // namespace

u32 modVu1Setup(PltVu* vu) { return setup(vu); }
u32 modVu1Strip(PltVu* vu) { return strip(vu); }
u32 modVu1Reflection(PltVu* vu) { return reflection(vu); }

// Entries are registered on every call, but the image is built only once.
void modRegisterVu1Code2() {
    pltVuRegisterMicroprogram(kImageName, kEntrySetup, setup);
    pltVuRegisterMicroprogram(kImageName, kEntryStrip, strip);
    pltVuRegisterMicroprogram(kImageName, kEntryReflection, reflection);
    if (gBuilt) return;
    // One MPG transfer holds at most 256 instructions, so the 398 are split into 256 and 142.
    const PltVuMpgBlock blocks[2] = {{0, 256}, {256, kInstrs - 256}};
    pltVuBuildMicroImage(gImage, kImageQwc, kImageName, PLT_DMA_RET, blocks, 2);
    gBuilt = true;
}

// Registers first, so whoever holds the image can also start its entries. The image is static
// storage and is not the caller's to free.
u128* modVu1Code2() {
    modRegisterVu1Code2();
    return gImage;
}
