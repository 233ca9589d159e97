// The rain's three layers, each its own one-tag chain straight to the GS (a
// DMA end tag whose VIF code is DIRECT): the two scrolling backdrop layers,
// one streak a falling drop, and the drops on the lens that magnify the
// frame drawn so far.
#include <cmath>

#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/weather.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"
#include "texManager/texMaterial.h"
#include "vu/vuMan.h"

namespace {

using texgs::floatBits;

constexpr float kTwoPi = 6.28318531f;
constexpr float kPi = 3.14159265f;

enum : u64 {
    kGsXyzf2 = 0x04,
    kPrimRainLine = 0x249,     // line, Gouraud, blended, context 2
    kPrimBackdrop = 0x25e,     // sprite, Gouraud, textured, blended, context 2
    kPrimLensFan = 0x5d,       // triangle fan, Gouraud, textured, blended, context 1
    kRegsStRgbaXyz = 0x412,    // ST, RGBAQ, XYZF2
    kRegsLine = 0x4141,        // RGBAQ, XYZF2, RGBAQ, XYZF2
    kBlend = 0x44,             // (Cs - Cd) x As + Cd
    kVifDirect = 0x50000000,
};
constexpr u32 kLensDepth = 0x6fff0;

float limit(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Both halves are u32, so b is widened before the shift and neither half can spill into the other.
u64 words(u32 a, u32 b) { return u64{a} | u64{b} << 32; }

// The angle is cut down to one of 512 steps a turn, so close angles give the same value. A
// negative step can simply change sign because the cosine is even: a = -pi/2 gives about step
// -128, then 128, and a cosine near 0.
float tableCos(float a) {
    int i = static_cast<int>(a * 512.0f / kTwoPi);
    if (i < 0) i = -i;
    return std::cos(static_cast<float>(i % 512) * kTwoPi / 512.0f);
}
float tableSine(float a) { return tableCos(a - kPi * 0.5f); }

// The end tag of a one-tag chain of `qwc` quadwords after it.
u128 endTag(u32 qwc) { return u128{texgs::dmaTag(texgs::kTagEnd, qwc, 0), u64{kVifDirect | qwc} << 32}; }

u128 rgba(u32 r, u32 g, u32 b, u32 a) { return u128{words(r, g), words(b, a)}; }

struct Display {
    s32 width, height;
    s32 originX, originY;  // 1/16 pixel
    u32 fbp, psm;
};
// Without a display environment the defaults stand: 640 by 448 with the origin at 0x8000, which is
// 2048 pixels in 1/16 steps. Otherwise the frame count's lowest bit picks which of the two draw
// environments supplies the frame buffer address.
Display display() {
    Display d{640, 448, 0x8000, 0x8000, 0, 0};
    if (const sysDisplayEnv* e = sysDisplayEnv::pTheDisplayEnv) {
        const PltGsDrawEnv& draw = (e->frame & 1) ? e->dbuff1.draw1 : e->dbuff1.draw0;
        d.width = e->settings.viewWidth;
        d.height = e->settings.viewHeight;
        d.originX = e->settings.offsetX;
        d.originY = e->settings.offsetY;
        d.fbp = static_cast<u32>(draw.frame.data & 0x1FF);
        d.psm = static_cast<u32>(e->settings.pixelFormat & 0x3F);
    }
    return d;
}

// Null until there is a render environment, so each layer tests the result before it uses the
// camera.
const tCamera* rainCamera() { return gRenderEnv ? gRenderEnv->camera : nullptr; }

// The queue is given the packet's address, so the finished packet has to stay unchanged until the
// DMA has read it.
void queue(const void* packet) {
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(packet), nullptr, nullptr);
}

// A point of a lens drop (fractions of the screen) as S and T of the frame buffer texture.
u128 lensSt(float x, float y, const Display& d) {
    // The divisors are the size of the texture DrawLensRain sets up over the frame buffer, 1024 by
    // 512, not the size of the picture. With a width of 640, x = 0.5 gives S = 320 / 1024 =
    // 0.3125. Q is 1, so there is no perspective correction.
    return u128{floatBits(x * static_cast<float>(d.width) / 1024.0f) |
                    floatBits(y * static_cast<float>(d.height) / 512.0f) << 32,
                floatBits(1.0f)};
}
// The same point on the screen.
u128 lensXyz(float x, float y, const Display& d) {
    // The screen's middle lies at 2048 in GS coordinates, and the factor 16 makes 1/16 pixels. At
    // a width of 640, x = 0.5 gives (2048 + 320 - 320) * 16 = 32768.
    const u32 sx = static_cast<u32>((2048 + mathFloatToInt(x * static_cast<float>(d.width)) - d.width / 2) * 16) & 0xFFFF;
    const u32 sy = static_cast<u32>((2048 + mathFloatToInt(y * static_cast<float>(d.height)) - d.height / 2) * 16) & 0xFFFF;
    return u128{words(sx, sy), words(kLensDepth, 0)};
}

}  // namespace

// The order matters: the lens drops read the frame buffer as their texture, so they come last to
// magnify the rain as well.
void WeatherManager::DrawRain() {
    DrawRainBackdrop();
    DrawNearRain();
    DrawLensRain();
}

void WeatherManager::DrawRainBackdrop() {
    const tCamera* cam = rainCamera();
    SfxManager* sfx = gSfxManager;
    if (!backdrop || !cam || !sfx || !sfx->spriteManager) return;
    texQV2Image2* image = sfx->spriteManager->Texture(static_cast<u32>(rainTexture));
    if (!image) return;
    const float n = std::sqrt(wind.x * wind.x + wind.y * wind.y + wind.z * wind.z + 1.0f);
    // A point a little downwind of the camera is taken into camera space, where the camera is the
    // origin, so q.x is the wind's sideways part as seen by the viewer. The 1 added under the root
    // keeps n from being zero in still air and the offset shorter than one unit.
    const Point4d q = Point4d(cam->position.x + wind.x / n, cam->position.y + wind.y / n, cam->position.z + wind.z / n, 1.0f) *
                      cam->worldToCamera;
    const float tilt = limit(-0.4f * q.x, -0.1f, 0.1f);
    const float fall = -2.8f * game.frameTime;
    for (int i = 0; i < 2; i++) {
        wmBackdropLayer& layer = backdrop[i];
        // Each layer fades in above an intensity of 80 at a rate set by its density. At 100,
        // density 8 gives 20 * 8 / 20 = 8 and density 15 gives 15. The cut to a whole number
        // delays the start: density 8 stays at 0 until 82.5.
        const s32 alpha = static_cast<s32>(limit(static_cast<float>(static_cast<s32>((rainIntensity - 80.0f) *
                                                                                      static_cast<float>(layer.density) / 20.0f)),
                                                 0.0f, 128.0f));
        if (alpha == 0) continue;  // no backdrop below 80
        // The second layer scrolls 2% slower, so the two drift apart instead of moving as one
        // picture.
        const float s = 1.0f - 0.02f * static_cast<float>(i);
        // Paused, the streaks stand still but still show.
        if (!(game.stateFlags & 1)) {
            // Dropping whole repeats does not show in a repeating texture and keeps the offsets
            // small. The fall is negative for a positive frame time, so v needs a loop at its
            // lower end only, while the tilt can push u either way.
            layer.u = mathNearTurn(layer.u + tilt * s, 1.0f);
            layer.v = mathNearTurn(layer.v + fall * s, 1.0f);
            while (layer.v < -1.0f) layer.v += 1.0f;
            while (layer.u > 1.0f) layer.u -= 1.0f;
            while (layer.u < -1.0f) layer.u += 1.0f;
        }
        DrawBackdrop(layer.packet, kBackdropBytes, static_cast<u8>(alpha), image, layer.u, layer.v, 8.0f, 2.0f, 512 * i);
    }
}

void WeatherManager::DrawBackdrop(u8* packet, int size, u8 alpha, texQV2Image2* image, float u, float v, float across,
                                  float down, int depth) {
    const tCamera* cam = rainCamera();
    if (alpha == 0 || !gRenderEnv || !cam || !image || !packet) return;
    // The packet takes 16 quadwords, 256 bytes: the DMA tag and the 15 that it counts.
    if (size < 256) {
        sysStatus::Error("WeatherManager::DrawBackdrop-packet size is too small.\n");
        return;
    }
    u128* q = reinterpret_cast<u128*>(packet);
    q[0] = endTag(15);
    texMaterial material(image, TEX_CONTEXT_2, TEX_MODULATE, 1, 1, 0, 0, texMaterial::kAlphaBlendFix128);
    // The texture settings have the eight quadwords q[1] to q[8]; the next GIF tag has its fixed
    // place at q[9].
    image->SetTextureEnv(q + 1, TEX_CONTEXT_2, &material);
    q[9] = u128{texgs::gifTag(2, true, true, kPrimBackdrop, texgs::kFlgPacked, 3), kRegsStRgbaXyz};
    const float fx = cam->cameraToWorld.m[2][0], fy = cam->cameraToWorld.m[2][1], fz = cam->cameraToWorld.m[2][2];
    // Rounding can take the matrix entry just past 1, where asin would give NaN, hence the limit.
    const float pitch = std::asin(limit(fy, -1.0f, 1.0f));
    const float yaw = std::atan2(fz, fx);
    // Turning the camera slides the texture so that the rain seems to stay in the world. A full
    // turn is across * 4 repeats, 32 for an across of 8. That is a whole number, so the jump of
    // atan2 from pi to -pi leaves no visible break.
    const float s0 = u + yaw * across * 4.0f / kTwoPi;
    const float t0 = v - pitch * down * 6.0f / kTwoPi;
    const Display d = display();
    // The sprite covers the whole view, half its size to each side of the origin. With the
    // defaults x runs from 32768 - 5120 = 27648 to 37888.
    const u32 x0 = static_cast<u32>(d.originX - (d.width / 2) * 16), y0 = static_cast<u32>(d.originY - (d.height / 2) * 16);
    const u32 x1 = static_cast<u32>(d.originX + (d.width / 2) * 16), y1 = static_cast<u32>(d.originY + (d.height / 2) * 16);
    q[10] = u128{floatBits(s0) | floatBits(t0) << 32, floatBits(1.0f)};
    q[11] = rgba(128, 128, 128, alpha);
    q[12] = u128{words(x0, y0), words(static_cast<u32>(depth), 0)};
    q[13] = u128{floatBits(s0 + across) | floatBits(t0 + down) << 32, floatBits(1.0f)};
    q[14] = rgba(128, 128, 128, alpha);
    q[15] = u128{words(x1, y1), words(static_cast<u32>(depth), 0)};
    // Writes the data cache back to memory, since the DMA reads memory and not the cache.
    FlushCache(0);
    queue(packet);
}

// Fills the packet from q[4] on and writes the tags q[3] and q[0] last, because both need the
// number of drops that were kept.
void WeatherManager::DrawNearRain() {
    const tCamera* cam = rainCamera();
    if (!nearDrops || !nearRainPacket || !cam) return;
    u128* q = reinterpret_cast<u128*>(nearRainPacket);
    q[1] = u128{texgs::gifTag(1, false, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd};
    q[2] = u128{kBlend, texgs::kAlpha_1};
    const u32 a = static_cast<u32>(mathFloatToInt(rainIntensity * 80.0f / 100.0f));
    u32 kept = 0;
    // Four quadwords a drop after four of header: with all 256 drops kept that is 4 + 1024 = 1028
    // quadwords, or 16448 bytes, exactly kNearRainBytes. More drops or a longer header need a
    // larger buffer.
    u128* at = q + 4;
    for (int i = 0; i < kNearDrops; i++) {
        const wmNearDrop& drop = nearDrops[i];
        if (!drop.active) continue;
        // The streak runs from where the drop is to where one more frame would take it. The w
        // parts are added too, so the velocity's w must be 0 for the far end to remain a point.
        const Point4d ends[2] = {drop.position,
                                 Point4d(drop.position.x + drop.velocity.x, drop.position.y + drop.velocity.y,
                                         drop.position.z + drop.velocity.z, drop.position.w + drop.velocity.w)};
        s32 fixed[2][4];
        bool inside = true;
        // The first end that falls outside stops the loop. The other end's values may then be
        // unset, which does no harm because the drop is skipped before they are read.
        for (int e = 0; e < 2 && inside; e++) {
            const Point4d p = ends[e] * cam->worldToScreen;
            // After the perspective divide, the factor 16 gives x and y in 1/16 pixels. They go
            // into 16-bit fields, and the limit of 60000 (3750 pixels) keeps them from wrapping
            // round to the other side.
            const float r = mathSafeRecip(p.w);
            fixed[e][0] = mathFloatToInt(p.x * r * 16.0f);
            fixed[e][1] = mathFloatToInt(p.y * r * 16.0f);
            fixed[e][2] = mathFloatToInt(p.z * r * 16.0f);
            fixed[e][3] = mathFloatToInt(p.w * 16.0f);
            // Whole drops are kept or dropped by where they land on the screen.
            inside = fixed[e][0] >= 0 && fixed[e][0] <= 60000 && fixed[e][1] >= 0 && fixed[e][1] <= 60000 &&
                     fixed[e][2] >= 0 && fixed[e][2] <= 16000000;
        }
        if (!inside) continue;
        // Alpha 0 here and the full value at the far end: Gouraud shading makes the streak fade in
        // along its length.
        at[0] = rgba(128, 128, 128, 0);
        at[1] = u128{words(static_cast<u32>(fixed[0][0]), static_cast<u32>(fixed[0][1])),
                     words(static_cast<u32>(fixed[0][2]), static_cast<u32>(fixed[0][3]))};
        at[2] = rgba(128, 128, 128, a);
        at[3] = u128{words(static_cast<u32>(fixed[1][0]), static_cast<u32>(fixed[1][1])),
                     words(static_cast<u32>(fixed[1][2]), static_cast<u32>(fixed[1][3]))};
        at += 4;
        kept++;
    }
    if (kept == 0) return;
    q[3] = u128{texgs::gifTag(kept, true, true, kPrimRainLine, texgs::kFlgPacked, 4), kRegsLine};
    // Three quadwords of header follow the DMA tag, then four a drop: 10 drops make 43.
    q[0] = endTag(3 + 4 * kept);
    queue(q);
}

void WeatherManager::DrawLensRain() {
    if (!lensDrops || !lensRainPacket) return;
    const Display d = display();
    if (d.width > 1024 || d.height > 512) {
        sysStatus::Error("ERROR in WeatherManager::DrawLensRain - texture must be as large as frame buffer\n");
        return;
    }
    u128* q = reinterpret_cast<u128*>(lensRainPacket);
    q[1] = u128{texgs::gifTag(4, false, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd};
    // FRAME counts its address in units 32 times as large as TEX0 does, hence fbp * 32. The buffer
    // width is in units of 64 pixels, rounded up: 640 gives 10. The 10 and 9 are the powers of two
    // for 1024 by 512.
    q[2] = u128{texgs::tex0(d.fbp * 32, static_cast<u32>((d.width + 63) / 64), d.psm, 10, 9, 1, 0, 0, 0, 0, 0, 0),
                texgs::kTex0_1};
    q[3] = u128{0, texgs::kTexflush};
    // The GS may still hold older texels from this memory; the flush makes it read what has just
    // been drawn.
    q[4] = u128{kBlend, texgs::kAlpha_1};
    // Linear both ways, LOD fixed, K = -60 (-3.75).
    q[5] = u128{1u | 1u << 5 | 1u << 6 | u64{0xFC4} << 32, texgs::kTex1_1};
    u128* at = q + 6;
    bool any = false;
    for (int i = 0; i < kLensDrops; i++) {
        const wmLensDrop& drop = lensDrops[i];
        if (!drop.active) continue;
        any = true;
        // The drop fades out over its last 0.9 seconds, but only at the rim: a life of 0.45 gives
        // f = 0.5 and a rim alpha of 32. The centre keeps 128.
        const float f = limit(drop.life / 0.9f, 0.0f, 1.0f);
        const u32 rim = static_cast<u32>(static_cast<s32>(64.0f * f));
        // Larger drops get a rounder outline. A drop of 16 segments takes 4 + 17 * 3 = 55
        // quadwords, so eight of them and the header take 446, which fits the 447 of
        // kLensRainBytes.
        const int segments = drop.size > 0.05f ? 16 : 8;
        const float step = kTwoPi / static_cast<float>(segments);
        const u32 vertices = static_cast<u32>(segments) + 2;  // the centre, then round to where the rim began
        at[0] = u128{texgs::gifTag(vertices, true, true, kPrimLensFan, texgs::kFlgPacked, 3), kRegsStRgbaXyz};
        at[1] = lensSt(drop.x, drop.y, d);
        at[2] = rgba(128, 128, 128, 128);
        at[3] = lensXyz(drop.x, drop.y, d);
        at += 4;
        // The last step repeats the first rim point and so closes the fan.
        for (int k = 0; k <= segments; k++) {
            const float a = step * static_cast<float>(k);
            const float sa = tableSine(a), ca = tableCos(a);
            // The picture under the drop comes from a region 0.72 as large: it magnifies.
            at[0] = lensSt(drop.x + 0.72f * drop.size * sa, drop.y + 0.72f * drop.size * ca, d);
            at[1] = rgba(128, 128, 128, rim);
            at[2] = lensXyz(drop.x + drop.size * sa, drop.y + drop.size * ca, d);
            at += 3;
        }
    }
    if (!any) return;
    q[0] = endTag(static_cast<u32>(at - q - 1));
    queue(q);
}
