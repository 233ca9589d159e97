// The pulsing green wash over a door or a switch the player can use: a door
// as a 4 x 4 grid over its quad, a switch as the six faces of its box.
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "texManager/texGsWords.h"
#include "vu/vuMan.h"

alignas(16) u128 OverlayPacket[2 * kOverlayQwords];

namespace {

enum : u64 { kBlendAlpha = 0x44 };

u8 doorPacketOffset, switchPacketOffset;
// The areas taken in the frame of `areaFrame`.
u32 areaFrame = ~0u;
u32 areasTaken, firstArea;

Point4d playerPoint() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    const Point4d* p = o && o->is3D() ? static_cast<Obj3D*>(o)->getPosition() : nullptr;
    return p ? *p : Point4d(0.0f, 0.0f, 0.0f, 1.0f);
}

float distanceSq(const Point4d& a, const Point4d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The shared pulse, taken before the clock wraps.
float sharedPulse(float fade) {
    const float k = clampf(frame_cnt / static_cast<float>(fade_frame_size), 0.0f, 1.0f);
    const float pulse = FS101[mathFloatToInt(31.0f * k)] * fade;
    if (static_cast<u32>(mathFloatToInt(frame_cnt)) % fade_frame_size == 0) {
        frame_cnt = 0.0f;
        fade_frame_size = 164;
    }
    return pulse;
}

// The packet area of this call. Two areas serve a frame: a door's and a
// switch's selectors run apart, so one call could pick the area another
// call has queued in the same frame. The first call of a frame takes the
// area its selector names, the second the other one, and a third is
// dropped (null).
u128* takeArea(u8 selector) {
    if (areaFrame != SFX_frame_count) {
        areaFrame = SFX_frame_count;
        areasTaken = 0;
    }
    if (areasTaken >= 2) return nullptr;
    const u32 area = areasTaken == 0 ? (selector & 1u) : (firstArea ^ 1u);
    if (areasTaken == 0) firstArea = area;
    areasTaken++;
    return OverlayPacket + area * kOverlayQwords;
}

void queueChain(u128* q) {
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(q), nullptr, nullptr);
}

const tCamera* overlayCamera() { return gRenderEnv ? gRenderEnv->camera : nullptr; }

void projectCorner(MoVert& v, const Matrix& M, const Point4d& p) {
    v.position = Vector3d(p.x, p.y, p.z);
    sfx_projectMoVert(v, M, false);
}

}  // namespace

void SfxManager::DoorOverlay(Point4d* c0, Point4d* c1, Point4d* c2, Point4d* c3, Point4d* reference, float strength) {
    if (!c0 || !c1 || !c2 || !c3 || !reference) return;
    const float fade = 1.0f - clampf(distanceSq(*reference, playerPoint()) - 3.0f, 0.0f, 100.0f) * 0.01f;
    const tCamera* cam = overlayCamera();
    if (!cam) return;
    sfx_checkFrameSize();
    u128* q = takeArea(doorPacketOffset);
    if (!q) return;
    MoVert s[4];
    const Point4d* corners[4] = {c0, c1, c2, c3};
    for (int i = 0; i < 4; i++) projectCorner(s[i], cam->worldToScreen, *corners[i]);
    sfx_rimTable(FS010, 4, 0.85f);
    sfx_rimTable(FS101, 31, 1.0f);
    const float dX = (s[1].screen.x - s[0].screen.x) * 0.25f, dY = (s[3].screen.y - s[0].screen.y) * 0.25f;
    const float dZc = (s[1].screen.z - s[0].screen.z) * 0.25f, dZr = (s[3].screen.z - s[0].screen.z) * 0.25f;
    const float a = sharedPulse(fade) * strength;
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 5; c++) {
            MoVert& m = MoGrid4[r * 5 + c];
            const float fr = static_cast<float>(r), fc = static_cast<float>(c);
            m.screen = Point4d(s[0].screen.x + fc * dX, s[0].screen.y + fr * dY,
                               s[0].screen.z + fc * dZc + fr * dZr, s[0].screen.w);
            m.alpha = static_cast<u8>(mathFloatToInt(a * FS010[c] * FS010[r]));
        }
    u32 at = static_cast<u32>(sfx_washHeader(q, kBlendAlpha));
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (drawOverlayBlockQ(&MoGrid4[r * 5 + c], &MoGrid4[(r + 1) * 5 + c], &MoGrid4[(r + 1) * 5 + c + 1],
                                  &MoGrid4[r * 5 + c + 1], reinterpret_cast<unsigned char*>(q + at)))
                at += 11;
    sfx_endTag(q + at);
    queueChain(q);
    frame_cnt += timeDelta * 60.0f * 2.0f;
    doorPacketOffset++;
}

void SfxManager::SwitchOverlay(Point4d* corners, Point4d* reference, float strength) {
    if (!corners || !reference) return;
    const float fade = 1.0f - clampf(distanceSq(*reference, playerPoint()) - 2.0f, 0.0f, 64.0f) / 64.0f;
    const tCamera* cam = overlayCamera();
    if (!cam) return;
    sfx_checkFrameSize();
    u128* q = takeArea(switchPacketOffset);
    if (!q) return;
    MoVert v[8];
    for (int i = 0; i < 8; i++) projectCorner(v[i], cam->worldToScreen, corners[i]);
    sfx_rimTable(FS010, 4, 0.85f);
    sfx_rimTable(FS101, 31, 1.0f);
    const float pulse = sharedPulse(fade);
    for (int i = 0; i < 8; i++)
        v[i].alpha = static_cast<u8>(mathFloatToInt(strength * (i < 4 ? 0.1f : 0.8f) * pulse));
    static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                         {2, 3, 7, 6}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    u32 at = static_cast<u32>(sfx_washHeader(q, kBlendAlpha));
    for (const auto& f : kFaces)
        if (drawOverlayBlockQ(&v[f[0]], &v[f[1]], &v[f[2]], &v[f[3]], reinterpret_cast<unsigned char*>(q + at)))
            at += 11;
    sfx_endTag(q + at);
    queueChain(q);
    frame_cnt += timeDelta * 60.0f * 2.0f;
    switchPacketOffset++;
}
