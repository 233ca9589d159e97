// The lens flare: a generic system's particle sprites laid out as screen
// sprites on the line from the screen centre through a bright light, shown
// while the light is on screen and not covered (its depth read back from the
// depth buffer one frame late).
#include <cstring>

#include "particle/lensflare.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"

namespace {

// Places a generic system's sprites along the line from the screen centre through a projected
// light. InitLensFlareEffectFunction installs the effect and resets the three words it keeps in
// effectData: the pending depth request, the sky switch and the depth bias. On a call with the
// light on screen, LensFlareEffectFunction first collects the depth asked for earlier, then
// requests the one for the next call, and lays out or parks the sprites. LensFlareRelease must run
// before the system goes away, so that a pending request is still collected.
enum : u32 { kSlotWord = 0, kSkyWord = 1, kBiasWord = 2 };
enum : int { kFlareElements = 10 };
constexpr s32 kFarDepth = 16000000;

// Stores the integer's bits unchanged in a float field, with no conversion to float.
void putWord(float* at, s32 v) { std::memcpy(at, &v, 4); }

struct Frame {
    s32 cx, cy, W, H;
    bool fieldMode;
    s32 depthFormat, depthPage;
};

// Positions are in sixteenths of a pixel, so half the frame is 8 * W. With the fallback values the
// frame runs from 32768 - 5120 = 27648 to 37888 across.
Frame frameOf() {
    Frame f{32768, 32768, 640, 448, false, 0x3A, 0};
    if (const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) {
        f.cx = d->settings.offsetX;
        f.cy = d->settings.offsetY;
        f.W = d->settings.width;
        f.H = d->settings.height;
        f.fieldMode = d->settings.fieldFrame == 1;
        f.depthFormat = d->settings.zFormat;
        f.depthPage = d->depthBufferPage;
    }
    return f;
}

}  // namespace

void InitLensFlareEffectFunction(GenericSystem* system, const LensFlareSettings& settings) {
    if (!system) return;
    if (system->type != PART_SYS_GENERIC) {
        sysStatus::Error("InitLensFlareEffectFunction-system type is not PART_SYS_GENERIC\n");
        return;
    }
    system->effectFunction = LensFlareEffectFunction;
    std::memset(system->effectData, 0, sizeof system->effectData);
    // Slot 0 would pass for a pending request after the memset, so "none" is written as -1.
    system->effectData[kSlotWord] = static_cast<u32>(-1);
    system->effectData[kSkyWord] = settings.sky;
    system->effectData[kBiasWord] = static_cast<u32>(settings.depthBias);
    for (u32 i = 0; i < system->numParticles; i++) {
        GenericParticle* p = system->particles[i];
        if (!p || !p->sprite) continue;
        Sprite* s = p->sprite;
        if (s->kind != SPRITE_TEXNOROT) {
            sysStatus::Error("InitLensFlareEffectFunction-sprite type is not SPRITE_TX_NO_ROT\n");
            return;
        }
        s->flags = SPRITE_FLAG_SCREEN;
        if (Sprite_TexNoRot* t = static_cast<Sprite_TexNoRot*>(s); t->vtx) {
            const u32 uv1[2] = {0, 0}, uv2[2] = {1024, 1024};
            std::memcpy(&t->vtx->uv1, uv1, 8);
            std::memcpy(&t->vtx->uv2, uv2, 8);
        }
        s->lifetime = -1;
    }
}

// Returns 0 when no reading is ready, which hides no light whose depth is 0 or more. The stored
// 16-bit depth is scaled by 16 to match projected depths: 1000 becomes 16000.
int GetRecentZBufferEntry(GenericSystem* system) {
    const Frame f = frameOf();
    if (f.depthFormat != 0x32 && f.depthFormat != 0x3A) {
        sysStatus::Error("GetRecentZBufferEntry-only 16-bit zbuffer is supported.\n");
        return 0;
    }
    const s32 slot = static_cast<s32>(system->effectData[kSlotWord]);
    if (slot == -1) return 0;
    // Cleared before the read, so one request is collected at most once.
    system->effectData[kSlotWord] = static_cast<u32>(-1);
    texVramManager2* m = texVramManager2::Manager();
    const u8* data = m ? m->GetReadGsBlock(slot) : nullptr;
    if (!data) return 0;
    u16 z;
    std::memcpy(&z, data, 2);
    return static_cast<int>(z) * 16;
}

void RequestZBufferEntry(GenericSystem* system, int x, int y) {
    const Frame f = frameOf();
    // Halves the distance from the centre line: with cy at 32768, 34000 becomes 33384.
    if (f.fieldMode) y = f.cy + (y - f.cy) / 2;
    // Turns the position into sixteenths from the frame's top left corner. With the fallback
    // frame, x = 32768 gives 5120, which is pixel 320.
    const int px = x - (f.cx - 8 * f.W), py = y - (f.cy - 8 * f.H);
    // The strip starts on a pixel of the frame (the last column and row are outside it).
    if (px < 0 || py < 0 || px / 16 >= f.W || py / 16 >= f.H) return;
    system->effectData[kSlotWord] = static_cast<u32>(-1);
    if (texVramManager2* m = texVramManager2::Manager())
        system->effectData[kSlotWord] = static_cast<u32>(
            m->RequestReadGsBlock(f.depthPage * kGsBlocksPerPage, f.depthFormat, px / 16, py / 16, 64, 1));
}

void LensFlareRelease(GenericSystem* system) {
    // The words in effectData mean a depth request just while this effect owns them, hence the
    // test of the function pointer.
    if (!system || system->effectFunction != LensFlareEffectFunction) return;
    const s32 slot = static_cast<s32>(system->effectData[kSlotWord]);
    if (slot != -1)
        if (texVramManager2* m = texVramManager2::Manager()) m->GetReadGsBlock(slot);
    system->effectData[kSlotWord] = static_cast<u32>(-1);
}

void LensFlareEffectFunction(GenericSystem* system, tRenderEnv* env) {
    if (!system || !env || !env->camera) return;
    tCamera local;
    // Done for both kinds of light, so that Free at the end has a matching Init.
    local.Init();
    const tCamera* cam = env->camera;
    const bool sky = system->effectData[kSkyWord] != 0;
    const Matrix* m = &cam->worldToScreen;
    if (sky) {
        // For a sky light the camera is moved to the origin with its viewing direction kept, so
        // walking about does not shift the light. A camera at (10, 0, 0) looking at (10, 0, 5)
        // then looks at (0, 0, 5). The matrix is taken after Build, once the changed fields are
        // in.
        local = *cam;
        local.target = Point4d(cam->target.x - cam->position.x, cam->target.y - cam->position.y,
                               cam->target.z - cam->position.z, 1.0f);
        local.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
        local.nearClip = 0.001f;
        local.farClip = 65535.0f;
        local.guardWidth = local.guardHeight = 800.0f;
        local.Build(0);
        m = &local.worldToScreen;
    }
    Point4d out;
    matrixRotTransPers(&out, m, &system->position, 0);
    const s32 sx = static_cast<s32>(out.x), sy = static_cast<s32>(out.y), sz = static_cast<s32>(out.z);
    const Frame f = frameOf();
    const bool on = f.cx - 8 * f.W <= sx && sx <= f.cx + 8 * f.W && f.cy - 8 * f.H <= sy && sy <= f.cy + 8 * f.H &&
                    0 <= sz && sz <= kFarDepth;
    // Larger depths are nearer. A sky light counts as depth 0, so a stored depth above 0 covers
    // it. Otherwise the bias is the margin: with sz = 16000 and a bias of 100, a stored 1010 reads
    // as 16160 and hides the flare.
    const s32 depth = sky ? 0 : sz + static_cast<s32>(system->effectData[kBiasWord]);
    bool hidden = false;
    if (on) {
        const int z = GetRecentZBufferEntry(system);
        hidden = depth < z;
        // Must follow the read, which empties the slot that this call fills.
        RequestZBufferEntry(system, sx, sy);
    }
    int placed = 0;
    for (u32 i = 0; i < system->numParticles; i++) {
        GenericParticle* p = system->particles[i];
        if (!p || !p->sprite) continue;
        Sprite* s = p->sprite;
        if (on && !hidden && placed < kFlareElements) {
            // Elements are counted by usable sprites, so a gap in the particle list does not skip
            // one.
            const LensFlareElement& e = aSpriteT[placed++];
            s->width = s->height = 20.0f;
            // The element's position is a factor along the line: 0 is the centre, 1 the light, and
            // a negative value the opposite side. A light 1600 units right of centre with factor
            // 0.5 gives 800, or 50 pixels, before the size offset is taken off.
            const s32 x = f.cx + static_cast<s32>(static_cast<float>(sx - f.cx) * e.position) -
                          static_cast<s32>(e.size * 20.0f * cam->scaleX * 16.0f);
            const s32 y = f.cy + static_cast<s32>(static_cast<float>(sy - f.cy) * e.position) -
                          static_cast<s32>(e.size * 20.0f * cam->scaleY * 16.0f);
            putWord(&s->position.x, x);
            putWord(&s->position.y, y);
            putWord(&s->position.z, 16777215);
            s->position.w = e.size;
            // Flag bits 16 and 32 leave the sprite's own colour and alpha untouched.
            if (!(s->flags & 16)) {
                s->colour[1].r = e.r;
                s->colour[1].g = e.g;
                s->colour[1].b = e.b;
            }
            if (!(s->flags & 32)) {
                s->colour[1].a = e.a;
                s->pass = e.a != 128 ? 1 : 0;
            }
            if (s->kind == SPRITE_TEXNOROT)
                if (Sprite_TexNoRot* t = static_cast<Sprite_TexNoRot*>(s); t->vtx)
                    std::memcpy(&t->vtx->rgba2, &s->colour[1], 16);
        } else {
            // Also overwrites the integer bit patterns left from a call that showed the flare.
            s->position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    local.Free();
}
