// The character microprogram as VU1 runs it: the set-up keeps the hier's
// matrices in registers (the header's copies lie inside skin buffer 0), each
// drawing entry deforms the skin just unpacked by the current joint group,
// then projects, marks, lights and kicks its strip.
#include "char/chrVu1.h"

#include <cmath>
#include <cstring>

#include "plt/dma.h"
#include "vecmath.h"

namespace {

// Registers kept from the set-up to the next header: world-to-screen product
// in vf1-vf4, world-to-clip product in vf5-vf8, light vectors in vf9-vf12,
// light colours in vf13-vf16; the draw flags in vi1; the clip judgements of
// the two vertices before the current one in vi2 and vi3.
enum { kRegScreen = 1, kRegClip = 5, kRegLightVectors = 9, kRegLightColours = 13 };
enum { kViDrawFlags = 1, kViClip1 = 2, kViClip2 = 3 };

using M4 = f32[4][4];

void loadMatrix(PltVu* vu, u32 address, M4& m) { std::memcpy(m, pltVuFloats(vu, address), 64); }
void regMatrix(const PltVu* vu, int reg, M4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m[r][c] = vu->vf[reg + r][c];
}
void setRegMatrix(PltVu* vu, int reg, const M4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) vu->vf[reg + r][c] = m[r][c];
}
// Row-vector order: a point put through out has gone through a first, then b.
void multiply(const M4& a, const M4& b, M4& out) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            f32 s = a[r][0] * b[0][c];
            s += a[r][1] * b[1][c];
            s += a[r][2] * b[2][c];
            s += a[r][3] * b[3][c];
            out[r][c] = s;
        }
}
// Treats p as a row: the matrix's fourth row, m[12] to m[15], is the translation and counts in
// proportion to p[3].
void transform(const f32 p[4], const f32* m, f32 out[4]) {
    for (int c = 0; c < 4; c++) {
        f32 s = p[0] * m[c];
        s += p[1] * m[4 + c];
        s += p[2] * m[8 + c];
        s += p[3] * m[12 + c];
        out[c] = s;
    }
}
void transform3(const f32 p[3], const f32* m, f32 out[3]) {
    for (int c = 0; c < 3; c++) {
        f32 s = p[0] * m[c];
        s += p[1] * m[4 + c];
        s += p[2] * m[8 + c];
        out[c] = s;
    }
}
void transformReg(const PltVu* vu, int reg, const f32 p[4], f32 out[4]) {
    M4 m;
    regMatrix(vu, reg, m);
    transform(p, &m[0][0], out);
}

// Fixed point with four fraction bits, as the GS takes vertex positions: 100.5 becomes 1608.
s32 ftoi4(f32 v) { return mathFloatToInt(v * 16.0f); }
s32 ftoi0(f32 v) { return mathFloatToInt(v); }
u32 bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Two bits an axis, for beyond +w and beyond -w. With c = (5, 0, -3, 2), x sets 1 and z sets 32,
// giving 33; a point exactly on the edge sets nothing.
u32 clipFlags(const f32 c[4]) {
    const f32 w = std::fabs(c[3]);
    u32 f = 0;
    if (c[0] > w) f |= 1;
    if (c[0] < -w) f |= 2;
    if (c[1] > w) f |= 4;
    if (c[1] < -w) f |= 8;
    if (c[2] > w) f |= 16;
    if (c[2] < -w) f |= 32;
    return f;
}

// The clip mark of the triangle ending at this vertex: any of the last three
// judgements (the previous skin's last two take part at a skin's start).
bool clipMark(PltVu* vu, u32 flags) {
    // Six bits a vertex: flags of 1 count as 1 now, 64 at the next vertex and 4096 at the one
    // after, then drop out.
    const u32 history = ((vu->vi[kViClip2] << 12) | (vu->vi[kViClip1] << 6) | flags) & kChrVuClipFlags;
    vu->vi[kViClip2] = vu->vi[kViClip1];
    vu->vi[kViClip1] = flags;
    return history != 0;
}

u32 vertexCount(PltVu* vu, u32 base) {
    // The low 15 bits of a GIF tag are its loop count, here the vertices of the strip. A count
    // above kChrVuMaxVertices is cut, which bounds the vertex loops that follow.
    const u32 n = *pltVuWords(vu, base + kChrVuInputGifTagDest) & 0x7FFF;
    return n < kChrVuMaxVertices ? n : kChrVuMaxVertices;
}
f32* position(PltVu* vu, u32 base, u32 i) { return pltVuFloats(vu, base + kChrVuXyzDest + i); }
f32* normal(PltVu* vu, u32 base, u32 i) { return pltVuFloats(vu, base + kChrVuNormalDest + i); }
const u32* offsets(PltVu* vu, u32 base, u32 i) { return pltVuWords(vu, base + kChrVuIndexDest + i); }
const f32* weights(PltVu* vu, u32 base, u32 i) { return pltVuFloats(vu, base + kChrVuWeightDest + i); }
const f32* jointMatrix(PltVu* vu, u32 offset) { return pltVuFloats(vu, kChrVuJointMatrixDest + (offset & 0x3FF)); }

// Adds one joint's weighted share, so the caller must start p and m at zero. The w share is summed
// too, but project and clipOf put 1.0 in its place.
void accumulate(f32 p[4], f32 m[3], const f32 pos[4], const f32 nrm[3], const f32* matrix, f32 w, bool normals) {
    f32 tp[4], tn[3];
    transform(pos, matrix, tp);
    for (int k = 0; k < 4; k++) p[k] += w * tp[k];
    if (!normals) return;
    transform3(nrm, matrix, tn);
    for (int k = 0; k < 3; k++) m[k] += w * tn[k];
}

// Writes over the unpacked input, so a skin can be deformed only once per unpack; project, clipOf
// and the lighting then read the deformed values from the same slots.
void store(PltVu* vu, u32 base, u32 i, const f32 p[4], const f32 m[3], bool normals) {
    std::memcpy(position(vu, base, i), p, 16);
    if (!normals) return;
    f32* out = normal(vu, base, i);
    out[0] = m[0];
    out[1] = m[1];
    out[2] = m[2];
    out[3] = 1.0f;
}

// Copies the vertex out before store overwrites it, and sets w to 1 so the joint matrix's
// translation counts in full.
void readVertex(PltVu* vu, u32 base, u32 i, f32 pos[4], f32 nrm[3]) {
    const f32* p = position(vu, base, i);
    const f32* m = normal(vu, base, i);
    pos[0] = p[0], pos[1] = p[1], pos[2] = p[2], pos[3] = 1.0f;
    nrm[0] = m[0], nrm[1] = m[1], nrm[2] = m[2];
}

// chrDeformAll_2: up to four influences a vertex, ended by the first 255.
void deformAll(PltVu* vu, u32 base, u32 n) {
    for (u32 i = 0; i < n; i++) {
        f32 pos[4], nrm[3], p[4] = {}, m[3] = {};
        readVertex(vu, base, i, pos, nrm);
        const u32* o = offsets(vu, base, i);
        const f32* w = weights(vu, base, i);
        // The first influence is taken without a test for 255; the later ones stop at it, so
        // offsets 8, 16, 255, 4 use two joints and ignore the 4.
        accumulate(p, m, pos, nrm, jointMatrix(vu, o[0]), w[0], true);
        for (int k = 1; k < 4 && o[k] != kChrVuUnusedJointIndex; k++)
            accumulate(p, m, pos, nrm, jointMatrix(vu, o[k]), w[k], true);
        store(vu, base, i, p, m, true);
    }
}

// chrDeformAll_2Low: positions by the first influence only.
void deformAllLow(PltVu* vu, u32 base, u32 n) {
    for (u32 i = 0; i < n; i++) {
        f32 pos[4], nrm[3], p[4];
        readVertex(vu, base, i, pos, nrm);
        // No weight is applied, so the joint counts in full. The normals stay undeformed, which
        // suits the drawing paths that follow, as they don't read them.
        transform(pos, jointMatrix(vu, offsets(vu, base, i)[0]), p);
        std::memcpy(position(vu, base, i), p, 16);
    }
}

void deformOneJoint(PltVu* vu, u32 base, u32 n) {
    // Vertex 0 names the joint for the whole skin; the weights are never read.
    const f32* matrix = jointMatrix(vu, offsets(vu, base, 0)[0]);
    for (u32 i = 0; i < n; i++) {
        f32 pos[4], nrm[3], p[4] = {}, m[3] = {};
        readVertex(vu, base, i, pos, nrm);
        accumulate(p, m, pos, nrm, matrix, 1.0f, true);
        store(vu, base, i, p, m, true);
    }
}

// The shared-joint forms: vertex 0's offsets for every vertex; an influence
// whose weight has its low 16 bits clear is skipped, whatever its value.
void deformShared(PltVu* vu, u32 base, u32 n, int joints, bool normals) {
    const f32* matrices[4];
    for (int k = 0; k < joints; k++) matrices[k] = jointMatrix(vu, offsets(vu, base, 0)[k]);
    for (u32 i = 0; i < n; i++) {
        f32 pos[4], nrm[3], p[4] = {}, m[3] = {};
        readVertex(vu, base, i, pos, nrm);
        const f32* w = weights(vu, base, i);
        // The test reads the weight's bits, not its number: 0.3 is 0x3E99999A and counts, whereas
        // 0.5 is 0x3F000000 and is passed over just as 0 is.
        for (int k = 0; k < joints; k++)
            if (bits(w[k]) & 0xFFFF) accumulate(p, m, pos, nrm, matrices[k], w[k], normals);
        store(vu, base, i, p, m, normals);
    }
}

// Bit 1 of the draw flags picks the cheaper path; bit 0 asks for back-face removal in renderCore.
bool lowDetail(const PltVu* vu) { return (vu->vi[kViDrawFlags] & 2) != 0; }

void project(const PltVu* vu, const f32 p[4], f32 s[4], f32& q) {
    const f32 pos[4] = {p[0], p[1], p[2], 1.0f};
    f32 h[4];
    transformReg(vu, kRegScreen, pos, h);
    q = mathSafeRecip(h[3]);  // the VU's DIV by 0 gives the largest float
    for (int k = 0; k < 4; k++) s[k] = h[k] * q;
}

u32 clipOf(const PltVu* vu, const f32 p[4]) {
    const f32 pos[4] = {p[0], p[1], p[2], 1.0f};
    f32 c[4];
    transformReg(vu, kRegClip, pos, c);
    return clipFlags(c);
}

void putXyz(PltVu* vu, u32 at, const f32 s[4], bool cut) {
    s32* xyz = reinterpret_cast<s32*>(pltVuWords(vu, at));
    xyz[0] = ftoi4(s[0]);
    xyz[1] = ftoi4(s[1]);
    xyz[2] = ftoi4(s[2]);
    // Bit 15 is the GS's no-draw bit: the vertex still joins the strip, so later triangles can use
    // it, but no triangle is drawn at this one.
    xyz[3] = cut ? 16 | 0x8000 : 16;
}

const s32* hierRgba(PltVu* vu) { return reinterpret_cast<const s32*>(pltVuWords(vu, kChrVuOverallRgbaAddr)); }

void kick(PltVu* vu, u32 base, bool texture) {
    // The texture packet goes first so its settings are in place when the strip arrives; the input
    // tag is then copied in front of the output vertices to head their packet.
    if (texture) pltVuXgkick(vu, base + kChrVuTextureDest2);
    *pltVuQword(vu, base + kChrVuOutputGifTagAddr) = *pltVuQword(vu, base + kChrVuInputGifTagDest);
    pltVuXgkick(vu, base + kChrVuOutputGifTagAddr);
}

// chrRenderCore_Low: one ambient colour, no marks, ST not divided by w.
void renderLow(PltVu* vu, u32 base, u32 n) {
    const s32* rgba = hierRgba(vu);
    s32 colour[3];
    // The skin has one colour, so it's worked out once: an rgba of 64 with ambient 0.5 gives 64.
    for (int k = 0; k < 3; k++) colour[k] = ftoi0(2.0f * static_cast<f32>(rgba[k]) * vu->vf[kRegLightColours + 3][k]);
    for (u32 i = 0; i < n; i++) {
        f32 s[4], q;
        project(vu, position(vu, base, i), s, q);
        const u32 out = base + kChrVuOutputPacketAddr + 3 * i;
        const f32* uv = pltVuFloats(vu, base + kChrVuStDest + i);
        f32* st = pltVuFloats(vu, out);
        st[0] = uv[0], st[1] = uv[1], st[2] = 1.0f, st[3] = 0.0f;
        s32* c = reinterpret_cast<s32*>(pltVuWords(vu, out + 1));
        c[0] = colour[0], c[1] = colour[1], c[2] = colour[2], c[3] = rgba[3];
        putXyz(vu, out + 2, s, false);
    }
}

// chrRenderCore_2: the lit path.
u32 renderCore(PltVu* vu, u32 entry) {
    const u32 base = vu->top;
    const u32 n = vertexCount(vu, base);
    const u32* skinFlags = pltVuWords(vu, base + kChrVuInputFlagsDest);
    const bool texture = skinFlags[0] != 0;
    // The low path leaves the clip history alone and needs no normals, so the deform step may have
    // skipped them.
    if (lowDetail(vu)) {
        renderLow(vu, base, n);
        kick(vu, base, texture);
        return entry;
    }
    // A skin with bit 0 of its second flag word set is exempt from culling even when the hier asks
    // for it.
    const bool backFace = (vu->vi[kViDrawFlags] & 1) && !(skinFlags[1] & 1);
    f32 specular, diffuse;
    std::memcpy(&specular, &skinFlags[2], 4);
    std::memcpy(&diffuse, &skinFlags[3], 4);
    // Tests the low 16 bits as deformShared does. When it's off, the light amounts are used as
    // they are and diffuse isn't applied.
    const bool specularOn = (skinFlags[2] & 0xFFFF) != 0;
    M4 lightVectors, lightColours;
    regMatrix(vu, kRegLightVectors, lightVectors);
    regMatrix(vu, kRegLightColours, lightColours);
    const s32* rgba = hierRgba(vu);
    u32 blood = kChrVuVertexColorDataAddr;
    f32 prev[2][4] = {};
    for (u32 i = 0; i < n; i++) {
        const f32* p = position(vu, base, i);
        f32 s[4], q;
        project(vu, p, s, q);
        // Called for every vertex, whatever culling decides, because it also shifts the history
        // the next two vertices read.
        bool cut = clipMark(vu, clipOf(vu, p));
        if (i >= 2 && backFace) {
            const f32 ax = s[0] - prev[1][0], ay = s[1] - prev[1][1];
            const f32 bx = prev[1][0] - prev[0][0], by = prev[1][1] - prev[0][1];
            // Sign of the screen-space cross product of the last two edges: (0,0), (0,1), (1,0)
            // gives 1 at an even vertex and is kept. Strip triangles alternate their winding, so
            // odd vertices flip the sign. A zero area is kept.
            f32 z = ax * by - ay * bx;
            if (i & 1) z = -z;
            if (z < 0.0f) cut = true;
        }
        std::memcpy(prev[0], prev[1], 16);
        std::memcpy(prev[1], s, 16);
        const f32* m = normal(vu, base, i);
        const f32 nrm[4] = {m[0], m[1], m[2], 1.0f};
        f32 l[4];
        // Each column of lightVectors gives one light amount, the fourth weighting the ambient row
        // of the colours. Amounts below zero, for lights behind the surface, are raised to 0.
        transform(nrm, &lightVectors[0][0], l);
        for (f32& v : l) v = std::fmax(v, 0.0f);
        if (specularOn)
            for (int k = 0; k < 3; k++) {
                // Three squarings give the eighth power: 0.9 becomes 0.81, 0.6561, then about
                // 0.43, which keeps the highlight narrow.
                f32 p8 = l[k] * l[k];
                p8 *= p8;
                p8 *= p8;
                l[k] = l[k] * diffuse + p8 * specular;
            }
        f32 lit[4];
        transform(l, &lightColours[0][0], lit);
        f32 colour[3];
        for (int k = 0; k < 3; k++) colour[k] = lit[k] * static_cast<f32>(rgba[k]);
        const u32* entryWords = pltVuWords(vu, blood);
        // An entry names its vertex by the number left: of 40 vertices, vertex 10 is entry value
        // 30. The entries must run in vertex order, since one that doesn't match holds back those
        // behind it.
        if (entryWords[3] == n - i) {
            const f32* tint = pltVuFloats(vu, blood);
            for (int k = 0; k < 3; k++) colour[k] *= tint[k];
            blood++;
        }
        const u32 out = base + kChrVuOutputPacketAddr + 3 * i;
        const f32* uv = pltVuFloats(vu, base + kChrVuStDest + i);
        f32* st = pltVuFloats(vu, out);
        // Scaled by 1/w with q beside them, so the GS can divide per pixel and keep the texture
        // straight in perspective.
        st[0] = uv[0] * q, st[1] = uv[1] * q, st[2] = q, st[3] = 0.0f;
        s32* c = reinterpret_cast<s32*>(pltVuWords(vu, out + 1));
        // A colour channel has 8 bits, so a bright 300 is held at 255 instead of wrapping to 44.
        for (int k = 0; k < 3; k++) c[k] = ftoi0(std::fmin(colour[k], 255.0f));
        c[3] = rgba[3];
        putXyz(vu, out + 2, s, cut);
    }
    kick(vu, base, texture);
    return entry;
}

}  // namespace

// Must run before any drawing entry, since those take these matrices and the draw flags from the
// registers set here.
u32 chrSetup_2(PltVu* vu) {
    M4 worldToScreen, identity, worldToClip, screen, clip, lightVectors, lightColours;
    loadMatrix(vu, kChrVuWorldToScreen, worldToScreen);
    loadMatrix(vu, kChrVuIdentity, identity);
    loadMatrix(vu, kChrVuWorldToClip, worldToClip);
    loadMatrix(vu, kChrVuLightVectors, lightVectors);
    loadMatrix(vu, kChrVuLightColours, lightColours);
    multiply(identity, worldToScreen, screen);
    multiply(identity, worldToClip, clip);
    std::memcpy(pltVuFloats(vu, kChrVuScreenProduct), screen, 64);
    std::memcpy(pltVuFloats(vu, kChrVuClipProduct), clip, 64);
    setRegMatrix(vu, kRegScreen, screen);
    setRegMatrix(vu, kRegClip, clip);
    setRegMatrix(vu, kRegLightVectors, lightVectors);
    setRegMatrix(vu, kRegLightColours, lightColours);
    // The flags travel in the fourth word of the first light colour row, as raw bits. That column
    // of lightColours is therefore no colour, and renderCore uses only the first three results.
    vu->vi[kViDrawFlags] = pltVuWords(vu, kChrVuLightColours)[3];
    return kChrVuSetup;
}

u32 chrRenderFull_2(PltVu* vu) {
    const u32 base = vu->top;
    const u32 n = vertexCount(vu, base);
    if (lowDetail(vu))
        deformAllLow(vu, base, n);
    else
        deformAll(vu, base, n);
    return renderCore(vu, kChrVuRenderFull);
}

u32 chrRenderCommon_2(PltVu* vu) {
    const u32 base = vu->top;
    deformShared(vu, base, vertexCount(vu, base), 4, !lowDetail(vu));
    return renderCore(vu, kChrVuRenderCommon);
}

u32 chrRenderCommon2_2(PltVu* vu) {
    const u32 base = vu->top;
    deformShared(vu, base, vertexCount(vu, base), 2, true);
    return renderCore(vu, kChrVuRenderCommon2);
}

u32 chrRenderOneJoint_2(PltVu* vu) {
    const u32 base = vu->top;
    deformOneJoint(vu, base, vertexCount(vu, base));
    return renderCore(vu, kChrVuRenderOneJoint);
}

// chrRenderCore_LowLOD: vertex colours scaled by the ambient row, two
// quadwords a vertex, no texture packet.
u32 chrRenderLowLOD_2(PltVu* vu) {
    const u32 base = vu->top;
    const u32 n = vertexCount(vu, base);
    deformAllLow(vu, base, n);
    const s32* rgba = hierRgba(vu);
    f32 f[3];
    // 0.03125 is 1/32: rgba 128 with ambient 0.25 gives a factor of 1 and leaves the vertex colour
    // unchanged.
    for (int k = 0; k < 3; k++) f[k] = static_cast<f32>(rgba[k]) * vu->vf[kRegLightColours + 3][k] * 0.03125f;
    for (u32 i = 0; i < n; i++) {
        f32 s[4], q;
        project(vu, position(vu, base, i), s, q);
        const s32* vc = reinterpret_cast<const s32*>(pltVuWords(vu, base + kChrVuRgbaDest + i));
        const u32 out = base + kChrVuOutputPacketAddr + 2 * i;
        s32* c = reinterpret_cast<s32*>(pltVuWords(vu, out));
        for (int k = 0; k < 3; k++) c[k] = ftoi0(static_cast<f32>(vc[k]) * f[k]);
        c[3] = rgba[3];
        putXyz(vu, out + 1, s, false);
    }
    kick(vu, base, false);
    return kChrVuRenderLowLod;
}

// chrRenderReflect_2: texture coordinates follow the screen position.
u32 chrRenderReflect_2(PltVu* vu) {
    const u32 base = vu->top;
    const u32 n = vertexCount(vu, base);
    deformAllLow(vu, base, n);
    const f32* params = pltVuFloats(vu, kChrVuReflectionParametersAddr);
    const u32* skinRgba = pltVuWords(vu, base + kChrVuInputRgbaDest);
    for (u32 i = 0; i < n; i++) {
        const f32* p = position(vu, base, i);
        const f32 pos[4] = {p[0], p[1], p[2], 1.0f};
        f32 h[4];
        transformReg(vu, kRegScreen, pos, h);
        // Shifts the depth before the divide, so the effect on screen depth shrinks as w grows; x
        // and y are unaffected.
        h[2] += params[2];
        const f32 q = mathSafeRecip(h[3]);
        f32 s[4];
        for (int k = 0; k < 4; k++) s[k] = h[k] * q;
        const bool cut = clipMark(vu, clipOf(vu, p));
        const u32 out = base + kChrVuOutputPacketAddr + 3 * i;
        f32* st = pltVuFloats(vu, out);
        st[0] = (s[0] + params[0]) * params[1];
        st[1] = (s[1] + params[0]) * params[1];
        st[2] = 1.0f, st[3] = 0.0f;
        std::memcpy(pltVuWords(vu, out + 1), skinRgba, 16);
        putXyz(vu, out + 2, s, cut);
    }
    kick(vu, base, *pltVuWords(vu, base + kChrVuInputFlagsDest) != 0);
    return kChrVuRenderReflect;
}

namespace {

const char kImageName[] = "chrVu1Code2";
// Micro addresses 0 to 0x13FF: the entries up to chrRenderReflect_2 and its body.
const PltVuMpgBlock kBlocks[3] = {{0, 256}, {256, 256}, {512, 256}};
alignas(16) u128 gImage[1 + 384 + 3];
bool gBuilt = false;

}  // namespace

u32 chrVu1Code2Qwc() { return pltVuMicroImageQwc(kBlocks, 3); }

u128* chrVu1Code2() {
    // Registration is repeated on each call, while the image is built only at the first; callers
    // get the same static buffer each time.
    pltVuRegisterMicroprogram(kImageName, kChrVuSetup, chrSetup_2);
    pltVuRegisterMicroprogram(kImageName, kChrVuRenderLowLod, chrRenderLowLOD_2);
    pltVuRegisterMicroprogram(kImageName, kChrVuRenderCommon2, chrRenderCommon2_2);
    pltVuRegisterMicroprogram(kImageName, kChrVuRenderCommon, chrRenderCommon_2);
    pltVuRegisterMicroprogram(kImageName, kChrVuRenderFull, chrRenderFull_2);
    pltVuRegisterMicroprogram(kImageName, kChrVuRenderOneJoint, chrRenderOneJoint_2);
    pltVuRegisterMicroprogram(kImageName, kChrVuRenderReflect, chrRenderReflect_2);
    if (!gBuilt) {
        pltVuBuildMicroImage(gImage, sizeof gImage / sizeof gImage[0], kImageName, PLT_DMA_RET, kBlocks, 3);
        gBuilt = true;
    }
    return gImage;
}
