/*
 * Records pairs of edge points in two 64-entry rings and turns them into smoothed triangle strips
 * in one static DMA chain. Update runs the age and fade timers, Add stores a sample, and Draw
 * rebuilds the spline from the rings each time. Draw must run between BeginDrawAll, which rewinds
 * the chain, and EndDrawAll, which closes and queues it. Within Draw, BeginDraw reserves a strip
 * header that EndDraw fills in once the vertex count is known. The flares share the chain, its
 * write position and the cached spline weights, so their strips are written one after another.
 */
#include "fx/flare.h"

#include <algorithm>
#include <cstring>

#include "eng/basic.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_packets.h"
#include "collis/render.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texMaterial.h"
#include "plt/dma.h"
#include "vu/vuMan.h"

alignas(16) u128 Flare::aDmaTags[Flare::kChainQwords];
s32 Flare::dmaTagPos;
FlareInterpolationInfo Flare::interpolationInfo = {-1, {}};

namespace {

enum : u64 {
    kDimx = 0x44,
    kDimxFlare = 0x2011203311203320ull,
    kDimxDither = 0x6071243571603524ull,
    kFlareBlend = 0x44,
    // A shaded, blended triangle strip in context 2; the textured form adds bit 0x10, texture
    // mapping.
    kPrimStrip = 0x24C,
    kPrimStripTextured = 0x25C,
    // Read from the lowest nibble up: 2 is ST, 1 is RGBAQ and 4 is XYZF2, the order in which
    // writeVertex lays its three quadwords.
    kRegsStRgbaqXyz2 = 0x412,
};
// A pair of vertices: ST, RGBAQ and XYZ2 for each edge.
constexpr int kPairQwords = 6;

int clampedDivisions(u16 d) { return d == 0 ? 1 : std::min<int>(d, Flare::kMaxDivisions); }

struct Projected {
    float x, y, z, q;
    bool inside;
};

// The point on the screen of the frame's saved camera, in 12.4 fixed point;
// the depth is scaled alike, as the packed XYZF2 word reads it four bits up.
Projected project(const Point4d& p) {
    Projected r{0.0f, 0.0f, 0.0f, 0.0f, false};
    tRenderEnv* env = render_getSavedRenderEnvironment();
    if (!env) env = gRenderEnv;
    if (!env || !env->camera) return r;
    const Matrix& m = env->camera->worldToScreen;
    float o[4];
    for (int k = 0; k < 4; k++) o[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + p.w * m.m[3][k];
    // Written as a negation so that a NaN is refused along with points at or behind the camera.
    if (!(o[3] > 0.0f)) return r;
    r.q = 1.0f / o[3];
    r.x = o[0] * r.q * 16.0f;
    r.y = o[1] * r.q * 16.0f;
    r.z = o[2] * r.q * 16.0f;
    // x and y must fit the 16 bits writeVertex keeps. 65535 / 16 is just under 4096 pixels; a
    // larger value would wrap round to the other side.
    r.inside = r.x >= 0.0f && r.x <= 65535.0f && r.y >= 0.0f && r.y <= 65535.0f && r.z >= 0.0f;
    return r;
}

void writeVertex(u128* at, const Projected& p, float s, float t, const u8 c[4]) {
    // s is multiplied by q here, but t must arrive already multiplied, which is why AddPoints
    // passes pb.q to mean t = 1. Q travels in the ST quadword and is taken up by the RGBAQ that
    // follows.
    at[0] = u128{texgs::floatBits(s * p.q) | texgs::floatBits(t) << 32, texgs::floatBits(p.q)};
    at[1] = u128{u64{c[0]} | u64{c[1]} << 32, u64{c[2]} | u64{c[3]} << 32};
    at[2] = u128{static_cast<u64>(static_cast<u32>(mathFloatToInt(p.x)) & 0xFFFF) |
                     static_cast<u64>(static_cast<u32>(mathFloatToInt(p.y)) & 0xFFFF) << 32,
                 static_cast<u32>(mathFloatToInt(p.z))};
}

// Stops the game before a write would pass the chain's end.
void needRoom(int qwords) {
    if (Flare::dmaTagPos + qwords > Flare::kChainQwords) sysStatus::Error("Flare::EndDraw-chain is too large.\n");
}

}  // namespace

void FlareSettings::Default(FlareSettings* out) {
    *out = FlareSettings{32, 32, 64, 116, 0.0f, 1.75f, 0.0f, 0.0f, 0xFFFF, 16, 8, 0, 0.7f, 0.5f};
}

Flare::Flare() {
    active = drawEnabled = 0;
    fadeOutTotal = fadeOutLeft = age = 0.0f;
    texturePacketPos = stripHeaderPos = 0;
    samples = 0;
    FlareSettings::Default(&settings);
}

void Flare::Init(const FlareSettings* s) {
    active = drawEnabled = 0;
    fadeOutTotal = fadeOutLeft = age = 0.0f;
    texturePacketPos = stripHeaderPos = 0;
    if (s) settings = *s;
    else FlareSettings::Default(&settings);
    Reset();
}

void Flare::ChangeSettings(const FlareSettings* s) {
    if (s) settings = *s;
}

// Switching on cancels a fade in progress but keeps the samples, so a fresh trail needs Reset as
// well.
void Flare::SetActive(bool on) {
    if (on) fadeOutTotal = fadeOutLeft = 0.0f;
    age = 0.0f;
    active = on ? 1 : 0;
}

void Flare::StartDeactivating(int frames) {
    fadeOutTotal = fadeOutLeft = static_cast<float>(frames) / 60.0f;
}

void Flare::Update() {
    // The fade is tested first, so an age past the limit cannot restart it every frame. With the
    // default settings the limit passes at 0.7 s, a fade of 30 frames follows, and the flare goes
    // inactive after about 1.2 s.
    if (fadeOutLeft > 0.0f) {
        fadeOutLeft -= game.frameTime;
        if (fadeOutLeft <= 0.0f) {
            age = fadeOutLeft = 0.0f;
            active = 0;
        }
    } else if (settings.activeTimeLimit > 0.0f && age > settings.activeTimeLimit) {
        StartDeactivating(static_cast<int>(settings.fadeOutTime * 60.0f));
    }
    if (active) age += game.frameTime;
}

void Flare::Add(const Matrix* m, int axis) {
    if (!active || !m) return;
    const int row = axis < 0 || axis > 2 ? 0 : axis;
    const float* d = m->m[row];
    const float* at = m->m[3];
    Point4d first(at[0] + d[0] * settings.edgeOffset0, at[1] + d[1] * settings.edgeOffset0,
                  at[2] + d[2] * settings.edgeOffset0, 1.0f);
    Point4d second(at[0] + d[0] * settings.edgeOffset1, at[1] + d[1] * settings.edgeOffset1,
                   at[2] + d[2] * settings.edgeOffset1, 1.0f);
    // p pulls both points toward their midpoint while the trail is young. With startPinch 0 and
    // length 16, sample 0 gets 0.5 and has no width, sample 4 gets 0.25 and half the width, and
    // from sample 8 on the clamp leaves the full width.
    float p = (0.5f - settings.startPinch * 0.5f) *
              (1.0f - static_cast<float>(samples) / (static_cast<float>(settings.length) * 0.5f));
    p = std::clamp(p, 0.0f, 0.5f);
    const float dx = (second.x - first.x) * p, dy = (second.y - first.y) * p, dz = (second.z - first.z) * p;
    first.x += dx, first.y += dy, first.z += dz;
    second.x -= dx, second.y -= dy, second.z -= dz;
    // Only the ring index is reduced; samples itself counts on, so Draw can work with absolute
    // sample numbers.
    firstEdge[samples % kRingSize] = first;
    secondEdge[samples % kRingSize] = second;
    samples++;
}

void Flare::CalculateInterpolationInfo(int divisions, FlareInterpolationInfo* info) {
    if (divisions > kMaxInterpolationDivisions)
        sysStatus::Error("Flare::CalculateInterpolationInfo-too many divisions (%i, max is %i)\n", divisions,
                         static_cast<int>(kMaxInterpolationDivisions));
    // The cached table serves every flare and is refilled when the division count changes; the
    // initial -1 forces the first fill.
    if (info->divisions == divisions) return;
    info->divisions = divisions;
    for (int i = 0; i < divisions; i++) {
        const float t = static_cast<float>(i) / static_cast<float>(divisions);
        const float t2 = t * t, t3 = t2 * t;
        // The weights of the start point, end point, start tangent and end tangent. t = 0 gives 1,
        // 0, 0, 0, so an interval begins exactly on its sample, and t = 0.5 gives 0.5, 0.5, 0.125,
        // -0.125. t = 1 is left to the next interval.
        info->weights[i][0] = 2.0f * t3 - 3.0f * t2 + 1.0f;
        info->weights[i][1] = -2.0f * t3 + 3.0f * t2;
        info->weights[i][2] = t3 - 2.0f * t2 + t;
        info->weights[i][3] = t3 - t2;
    }
}

void Flare::InterpolatePoints(const Point4d* ring, int sample, int divisions, Point4d* out) const {
    CalculateInterpolationInfo(divisions, &interpolationInfo);
    const int n = samples;
    // At the ends of the trail a missing neighbour is replaced by the end sample: sample 0 is its
    // own p0, and sample n - 2 takes n - 1 as p3.
    const int i3 = sample >= n - 3 ? n - 1 : sample + 2;
    const Point4d& p0 = ring[std::max(sample - 1, 0) % kRingSize];
    const Point4d& p1 = ring[sample % kRingSize];
    const Point4d& p2 = ring[(sample + 1) % kRingSize];
    const Point4d& p3 = ring[i3 % kRingSize];
    const float a0[4] = {p0.x, p0.y, p0.z, p0.w}, a1[4] = {p1.x, p1.y, p1.z, p1.w};
    const float a2[4] = {p2.x, p2.y, p2.z, p2.w}, a3[4] = {p3.x, p3.y, p3.z, p3.w};
    for (int i = 0; i < divisions; i++) {
        const float* h = interpolationInfo.weights[i];
        float v[4];
        for (int k = 0; k < 4; k++) {
            const float m1 = (a2[k] - a0[k]) * 0.5f, m2 = (a3[k] - a1[k]) * 0.5f;
            v[k] = h[0] * a1[k] + h[1] * a2[k] + h[2] * m1 + h[3] * m2;
        }
        out[i] = Point4d(v[0], v[1], v[2], v[3]);
    }
}

int Flare::drawLength(const FlareSettings& s) {
    // A longer ribbon would walk past the spline arrays and round the ring
    // onto samples it has overwritten.
    return std::min<int>({s.length, kMaxPoints, 62 * clampedDivisions(s.divisions)});
}

// ---- drawing ------------------------------------------------------------------------

void Flare::BeginDrawAll() {
    u128* q = aDmaTags;
    // The count of 3 covers what follows the tag: a GIF tag and two register writes.
    q[0] = sfx_directTag(texgs::kTagCnt, 3);
    q[1] = sfx_adTag(2);
    q[2] = u128{kDimxFlare, kDimx};
    q[3] = u128{kFlareBlend, texgs::kAlpha_2};
    dmaTagPos = 4;
}

void Flare::EndDrawAll() {
    // The closing register write and end tag need four quadwords. That leaves 842 of the 850 for
    // strips, so eight untextured flares of 16 pairs, at 98 quadwords each, fit in a frame.
    if (kChainQwords - dmaTagPos < 4) sysStatus::Error("Flare::EndDrawAll-too many flare tags used\n");
    u128* q = aDmaTags + dmaTagPos;
    q[0] = sfx_directTag(texgs::kTagCnt, 2);
    q[1] = sfx_adTag(1);
    q[2] = u128{kDimxDither, kDimx};
    q[3] = u128{texgs::dmaTag(texgs::kTagEnd, 0, 0), 0};
    dmaTagPos += 4;
    // The chain was written through the data cache and must reach memory before the DMA reads it.
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(aDmaTags), nullptr, nullptr);
}

void Flare::BeginDraw() {
    SpriteManager* sm = gSfxManager ? gSfxManager->spriteManager : nullptr;
    texQV2Image2* image = sm && settings.texture < sm->texturesLoaded ? sm->Texture(settings.texture) : nullptr;
    texturePacketPos = dmaTagPos;
    if (image) {
        needRoom(9);
        texMaterial material(image, TEX_CONTEXT_2, TEX_MODULATE, 1, 1, 0, 0, 0);
        // The material is written one quadword ahead, because its length n has to be known for the
        // tag in front of it.
        const int n = material.SetMaterialDMA(aDmaTags + dmaTagPos + 1, TEX_CONTEXT_2);
        aDmaTags[dmaTagPos] = sfx_directTag(texgs::kTagCnt, static_cast<u32>(n));
        dmaTagPos += 1 + n;
    }
    needRoom(2);
    stripHeaderPos = dmaTagPos;
    // The loop count is 0 for now and the quadword before it is still unwritten; EndDraw sets
    // both.
    aDmaTags[dmaTagPos + 1] = u128{texgs::gifTag(0, true, true, image ? kPrimStripTextured : kPrimStrip,
                                                 texgs::kFlgPacked, 3),
                                   kRegsStRgbaqXyz2};
    dmaTagPos += 2;
}

void Flare::EndDraw() {
    if (dmaTagPos > kChainQwords) sysStatus::Error("Flare::EndDraw-chain is too large.\n");
    const u32 written = static_cast<u32>(dmaTagPos - stripHeaderPos - 2);
    // Three quadwords make a vertex, so 16 pairs write 96 quadwords: a DMA count of 97 with the
    // GIF tag, and a loop count of 32.
    aDmaTags[stripHeaderPos] = sfx_directTag(texgs::kTagCnt, written + 1);
    u128& gif = aDmaTags[stripHeaderPos + 1];
    gif.lo = (gif.lo & ~u64{0x7FFF}) | (written / 3);
}

void Flare::AddFirstQuad(const Point4d& a0, const Point4d& b0, const Point4d& a1, const Point4d& b1, float s0,
                         float s1, const u8 c0[8], const u8 c1[8]) {
    AddPoints(a0, b0, s0, c0, c0 + 4);
    AddPoints(a1, b1, s1, c1, c1 + 4);
}

void Flare::AddPoints(const Point4d& a, const Point4d& b, float s, const u8 ca[4], const u8 cb[4]) {
    const Projected pa = project(a), pb = project(b);
    // A pair is dropped whole, which keeps the two edges in step; the strip then joins the pairs
    // on either side of the gap.
    if (!pa.inside || !pb.inside) return;
    needRoom(kPairQwords);
    u128* at = aDmaTags + dmaTagPos;
    writeVertex(at, pa, s, 0.0f, ca);
    writeVertex(at + 3, pb, s, pb.q, cb);
    dmaTagPos += kPairQwords;
}

void Flare::Draw(const Matrix* light) {
    if (!active || !drawEnabled || samples < 3) return;
    const int d = clampedDivisions(settings.divisions);
    const int length = drawLength(settings);
    if (length <= 0) return;
    const int n = samples;
    // The spline points of both edges, the newest sample's pair last.
    Point4d first[kMaxPoints + 1], second[kMaxPoints + 1];
    int count = 0;
    // With length 16 and 8 divisions, intervals n - 4 and n - 3 give 16 points and the newest
    // sample becomes the 17th, so the last stretch, n - 2 to n - 1, stays straight. The 17 points
    // then start at from = 1, which leaves 16 to draw.
    for (int s = std::max(0, n - 2 - length / d); s < n - 2; s++) {
        InterpolatePoints(firstEdge, s, d, first + count);
        InterpolatePoints(secondEdge, s, d, second + count);
        count += d;
    }
    first[count] = firstEdge[(n - 1) % kRingSize];
    second[count] = secondEdge[(n - 1) % kRingSize];
    count++;

    float rgb[3] = {static_cast<float>(settings.r), static_cast<float>(settings.g), static_cast<float>(settings.b)};
    if (light)
        for (int k = 0; k < 3; k++) rgb[k] = std::min(rgb[k] * 3.0f * light->m[3][k], 255.0f);
    float alpha = settings.a;
    if (fadeOutLeft > 0.0f) alpha *= fadeOutLeft / fadeOutTotal;

    BeginDraw();
    const int from = std::max(0, count - length);
    const float step = 1.0f / static_cast<float>(length);
    float s = 0.0f;
    u8 colours[2][8];
    for (int k = 0; from + k < count; k++, s += step) {
        // Alpha grows from 0 at the tail by k / length, so a trail still shorter than length stays
        // dimmer at its head: 9 pairs with length 16 end at 8/16 of alpha.
        const float a2 = alpha * static_cast<float>(k) / static_cast<float>(length);
        u8* c = colours[k & 1];
        for (int e = 0; e < 2; e++) {
            c[4 * e + 0] = static_cast<u8>(mathFloatToInt(rgb[0]));
            c[4 * e + 1] = static_cast<u8>(mathFloatToInt(rgb[1]));
            c[4 * e + 2] = static_cast<u8>(mathFloatToInt(rgb[2]));
        }
        c[3] = static_cast<u8>(mathFloatToInt(a2 * settings.innerAlpha));
        c[7] = static_cast<u8>(mathFloatToInt(a2));
        // A strip needs two pairs to begin, so pair 0 only fills its colours and pair 1 sends
        // both. The two colour buffers alternate to keep pair 0's values until then.
        if (k == 1) AddFirstQuad(first[from], second[from], first[from + 1], second[from + 1], s - step, s,
                                 colours[0], colours[1]);
        else if (k > 1) AddPoints(first[from + k], second[from + k], s, c, c + 4);
    }
    EndDraw();
}

void Flare::DrawPoint(const Point4d& p, float size, unsigned char r, unsigned char g, unsigned char b,
                      unsigned char a) {
    Point4d p0(p.x + size, p.y + size, p.z, 1.0f), p1(p.x - size, p.y + size, p.z, 1.0f),
        p2(p.x, p.y - size, p.z, 1.0f);
    primDrawTri(&p0, &p1, &p2, r, g, b, a, Vector3d(1.0f, 1.0f, 1.0f));
}
