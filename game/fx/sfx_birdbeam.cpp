// Bird beams: soft columns of light over the raven's perches, its recall
// point and the training markers, asked for anew every frame and drawn as
// camera-facing kites; the sparks of a selected beam and of the exit's
// column.
#include <cmath>

#include "collis/render.h"
#include "fx/sfx.h"
#include "fx/sfx_decal.h"
#include "fx/sfx_grid.h"
#include "particle/particle.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "sprite/spriteMan.h"
#include "tex/texQV2Image2.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "texManager/texGsWords.h"
#include "vu/vuMan.h"

// Collects beam requests in one of two buffers during a frame, then draws them as chains of their
// own and switches buffers. drawBirdBeam looks up the same beam in the other buffer to carry its
// start time over, which makes the fade-in run on across frames. drawBirdBeams computes alpha and
// distance scale, hands each active record to birdBeam and starts sparks on selected ones. It also
// saves the flags it clears, so that pauseBirdBeams can put them back and draw the same beams
// again. birdBeamInit must run first to empty the records and load the images.
alignas(16) u8 BirdBeam_textureContext[96];
// One slot per beam of the 16; a slot must hold the 44 qwords that birdBeam writes.
alignas(16) u128 BirdBeamPacket[16 * kBirdBeamQwords];

// Wraps from 255 to 0; as 256 is a multiple of 32, the spark rhythm is not disturbed.
u8 bbss_cnt;

namespace {

enum : u64 { kBlendAdd = 0x48, kPrimBeam = 0x25B, kVifDirect = 0x50000000 };

u128 directTag(u32 id, u32 qwc) { return u128{texgs::dmaTag(id, qwc, 0), u64{kVifDirect | qwc} << 32}; }
u128 adTag(u32 nloop) { return u128{texgs::gifTag(nloop, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd}; }

struct ScreenPoint {
    float x, y, depth;
};

// Screen x and y come out in sixteenths of a pixel, while depth is left unscaled.
ScreenPoint project(const Matrix& C, const Point4d& p) {
    const Point4d r = Point4d(p.x, p.y, p.z, 1.0f) * C;
    return ScreenPoint{static_cast<float>(mathFloatToInt(16.0f * r.x / r.w)),
                       static_cast<float>(mathFloatToInt(16.0f * r.y / r.w)),
                       static_cast<float>(mathFloatToInt(r.z / r.w))};
}

bool inRange(float x, float y, float depth) {
    return x >= 0.0f && x <= 65535.0f && y >= 0.0f && y <= 65535.0f && depth >= 0.0f && depth <= 16000000.0f;
}

// With both counts at zero the first request finds no predecessor and fades in from the start,
// whatever the records held before.
void clearBuffers(SfxManager& m) {
    for (auto& buffer : m.birdBeams)
        for (sfxBirdBeam& b : buffer) {
            b.active = 0;
            b.fadeIn = 0;
            b.position.x = b.position.y = b.position.z = -100000.0f;
            b.selected = 0;
            b.single = 0;
        }
    m.birdBeamBuffer = 0;
    m.birdBeamCount[0] = m.birdBeamCount[1] = 0;
    m.birdBeamBuffers[0] = m.birdBeams[0];
    m.birdBeamBuffers[1] = m.birdBeams[1];
    // The saved pause copy goes too: a level whose first frames are paused
    // would otherwise restore the last level's flags onto the emptied records.
    for (auto& info : m.pauseBirdBeamInfo) info[0] = info[1] = 0;
}

// A spark system of the beams: made and set up as the one-shot bursts are.
void beamSparks(SfxManager& m, u16 count, const Point4d& at, const Vector3d& positionVariance,
                const Vector3d& velocityVariance, const Vector3d& gravity, float life, float wakeVariance,
                float maxAlpha, u32 spriteId, float width, float height, const tRGBAVector& colour) {
    ParticleManager* pm = m.particleManager;
    // Sparks are optional: without a manager or a free system the call ends and the beam is drawn
    // without them.
    if (!pm) return;
    ParticleSystem* made = pm->CreateSystem(PART_SYS_GENERIC, count, 0);
    if (!made) return;
    GenericSystem* s = static_cast<GenericSystem*>(made);
    s->SetPositionVariance(positionVariance);
    s->SetVelocityVariance(velocityVariance);
    s->SetParticleGravity(gravity);
    s->SetParticleGravityVariance(0.0f, 0.0f, 0.0f);
    s->particleLife = life;
    s->particleLifeVariance = 0.0f;
    s->particleWakeVariance = wakeVariance;
    s->wakeTime = s->wakeTimeVariance = 0.0f;
    s->SetParticleVelocity(0.0f, 0.0f, 0.0f);
    // numParticles stays the count the manager could make: a dry pool gives
    // fewer, and the run ends when those are done.
    s->maxAlpha = maxAlpha;
    s->fadeReverse = 1;
    s->type = PART_SYS_GENERIC;
    s->fadeOverLife = 1;
    // The particle count is bounded by the array size as well, and empty entries are skipped.
    for (u32 i = 0; i < s->numParticles && i < kSystemParticles; i++)
        if (s->particles[i]) s->particles[i]->spriteId = spriteId;
    if (!m.spriteEd) return;
    s->spriteEd = m.spriteEd;
    pm->InitSystem(s, &at);
    // A second pass after InitSystem sets size, colour and blending on the sprites themselves; a
    // particle without a sprite is passed over.
    for (u32 i = 0; i < s->numParticles && i < kSystemParticles; i++) {
        GenericParticle* q = s->particles[i];
        Sprite* sp = q ? q->sprite : nullptr;
        if (!sp) continue;
        sp->width = width;
        sp->height = height;
        for (SprColour& c : sp->colour)
            c = SprColour{static_cast<s32>(colour.r), static_cast<s32>(colour.g), static_cast<s32>(colour.b),
                          static_cast<s32>(colour.a)};
        // An alpha of 128 is full opacity on the GS and takes pass 0; any other value, such as the
        // 49 of BirdBeamSS, takes pass 1.
        sp->pass = colour.a != 128 ? 1 : 0;
        sprSetAlphaRegister(sp, kBlendAdd);
    }
}

}  // namespace

// ---- requests ----------------------------------------------------------------------------------

void SfxManager::birdBeamInit() {
    // Also loads the image that the lock beam's texture pass draws with, so it has to run before
    // that pass as well.
    clearBuffers(*this);
    pBirdBeamImage = TexInit(nullptr, "Sprite/birdbeam8.at", BirdBeam_textureContext, 2);
    pLockBeamImage = TexInit(nullptr, "Sprite/lbnew.at", LockBeam_textureContext, 1);
}

// Must be called again for every frame in which the beam is to show. The caller's record is
// copied, and its startTime, fadeIn and active values are replaced here.
void SfxManager::drawBirdBeam(const sfxBirdBeam* beam) {
    if (!beam) return;
    const u32 b = birdBeamBuffer & 1;
    // The buffer holds 16 beams: a further request of the frame is dropped.
    if (birdBeamCount[b] >= kBirdBeams) return;
    sfxBirdBeam& r = birdBeams[b][birdBeamCount[b]++];
    r = *beam;
    const float t = now();
    const sfxBirdBeam* previous = birdBeams[1 - b];
    const u32 n = birdBeamCount[1 - b] < u32{kBirdBeams} ? birdBeamCount[1 - b] : u32{kBirdBeams};
    const sfxBirdBeam* found = nullptr;
    for (u32 i = 0; i < n && !found; i++) {
        const sfxBirdBeam& p = previous[i];
        // Positions are compared exactly, so a beam that moves at all starts its fade anew, unless
        // both records are marked single; such a beam keeps its start time wherever it goes.
        const bool samePlace = p.position.x == r.position.x && p.position.y == r.position.y &&
                               p.position.z == r.position.z && p.position.w == r.position.w;
        if (samePlace || (p.single && r.single)) found = &p;
    }
    if (found) {
        r.startTime = found->startTime;
        // The fade lasts 2 units of now(): a beam started at 10 is half way at 11 and counts as
        // complete from 12 on.
        r.fadeIn = (t - r.startTime) * 0.5f < 1.0f ? 1 : 0;
    } else {
        r.startTime = t;
        r.fadeIn = 1;
    }
    r.active = 1;
}

// ---- drawing -----------------------------------------------------------------------------------

void SfxManager::drawBirdBeams(bool sparks) {
    tRenderEnv* env = render_getSavedRenderEnvironment();
    const u32 b = birdBeamBuffer & 1;
    // Without a camera nothing is drawn, saved or cleared, but the buffers still change over at
    // the end.
    if (env && env->camera) {
        const float t = now();
        const Point4d& eye = env->camera->position;
        u32 k = 0;
        for (u32 i = 0; i < kBirdBeams; i++) {
            sfxBirdBeam& r = birdBeams[b][i];
            const float dx = eye.x - r.position.x, dy = eye.y - r.position.y, dz = eye.z - r.position.z;
            float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d > 30.0f) d = 30.0f;
            // Falls from 1.0 at the eye to 0.5 at distance 20 and stays at 0.25 from 30 on, so far
            // beams never shrink to nothing.
            const float scale = (40.0f - d) / 40.0f;
            if (r.active == 1) {
                const float full = r.selected ? 80.0f : 32.0f;
                // During the fade alpha grows with time: half way through, a plain beam has 16 of
                // 32 and a selected one 40 of 80.
                const u32 alpha = r.fadeIn ? static_cast<u32>(mathFloatToInt((t - r.startTime) * 0.5f * full))
                                           : static_cast<u32>(full);
                // Sparks wait until a selected beam has faded in fully, and the paused redraw
                // suppresses them.
                if (!r.fadeIn && r.selected && sparks)
                    BirdBeamSS(Vector3d(r.position.x, r.position.y + 1.0f, r.position.z), scale);
                // Packets are packed by k, the number of active beams so far, and not by record
                // index. Each beam needs its own slot, since the packets are queued separately.
                birdBeam(&r.position, r.topWidth, r.baseWidth, r.extra, alpha,
                         reinterpret_cast<unsigned char*>(BirdBeamPacket + kBirdBeamQwords * k), r.colour, scale);
                k++;
            }
            // Saved before being cleared, because a paused frame gets its flags back from this
            // copy. Position, start time and single stay in the record for drawBirdBeam to match
            // next frame.
            pauseBirdBeamInfo[i][0] = r.active;
            pauseBirdBeamInfo[i][1] = r.selected;
            r.active = 0;
            r.selected = 0;
        }
    }
    birdBeamBuffer = static_cast<u8>(1 - b);
}

// Puts the saved flags on the current buffer and redraws it. Drawing clears those flags and
// switches buffers, so they are then restored on both; the next paused frame finds its beams
// whichever buffer is current.
void SfxManager::pauseBirdBeams() {
    sfxBirdBeam* current = birdBeams[birdBeamBuffer & 1];
    for (u32 i = 0; i < kBirdBeams; i++) {
        current[i].active = pauseBirdBeamInfo[i][0];
        current[i].selected = pauseBirdBeamInfo[i][1];
    }
    drawBirdBeams(false);
    for (auto& buffer : birdBeams)
        for (u32 i = 0; i < kBirdBeams; i++) {
            buffer[i].active = pauseBirdBeamInfo[i][0];
            buffer[i].selected = pauseBirdBeamInfo[i][1];
        }
}

void SfxManager::birdBeam(Point4d* base, float topWidth, float baseWidth, int, unsigned int alpha,
                          unsigned char* packet, unsigned int colour, float scale) {
    tRenderEnv* env = render_getSavedRenderEnvironment();
    if (!env || !env->camera || !base || !packet) return;
    const Matrix& C = env->camera->worldToScreen;
    // The top of the beam is 24 world units above its base.
    const ScreenPoint A = project(C, Point4d(base->x, base->y + 24.0f, base->z, 1.0f));
    const ScreenPoint B = project(C, *base);
    // Widths are added after projection, so the kite faces the camera from any angle. In
    // sixteenths of a pixel, a width of 10 at scale 0.5 gives 160, or 10 pixels to each side. The
    // top width serves only in the range test.
    const float hb = 32.0f * baseWidth * scale, ht = 32.0f * topWidth * scale;
    const ScreenPoint R{B.x + hb, B.y, A.depth};
    const ScreenPoint L{B.x - hb, B.y, B.depth};
    // Screen y grows downwards, so this point lies below the base and closes the kite.
    const ScreenPoint D{B.x, B.y + hb, B.depth};
    if (!inRange(A.x, A.y, A.depth) || !inRange(A.x + ht, A.y, A.depth) || !inRange(B.x, B.y, B.depth) ||
        !inRange(B.x + hb, B.y, B.depth))
        return;
    // The left corner and the point below the base are tested too: their
    // coordinates would wrap in the 16-bit fields and throw the kite across the plane.
    if (!inRange(L.x, L.y, L.depth) || !inRange(D.x, D.y, D.depth)) return;

    u128* q = reinterpret_cast<u128*>(packet);
    q[0] = directTag(texgs::kTagCnt, 4);
    q[1] = adTag(3);
    q[2] = u128{sfx_decalTex0(pBirdBeamImage), texgs::kTex0_2};
    q[3] = u128{kBlendAdd, texgs::kAlpha_2};
    q[4] = u128{0, texgs::kPabe};
    q[5] = directTag(texgs::kTagEnd, 38);
    // The 38 qwords are the GIF tag, PRIM and 12 vertices of 3. The END tag makes each beam a
    // complete chain.
    q[6] = adTag(37);
    q[7] = u128{kPrimBeam, texgs::kPrim};
    // The top byte of the colour is dropped, as alpha is set per vertex in those bits.
    const u64 rgb = u64{colour & 0xFFFFFF};
    struct Corner {
        const ScreenPoint* p;
        float s, t;
        bool lit;
    };
    // Four separate triangles share the base point B: two reach up to A and two down to D. Only B
    // carries alpha, so the light is strongest there and fades to nothing at the outline.
    const Corner corners[12] = {
        {&A, 0, 0, false}, {&R, 1, 1, false}, {&B, 0, 1, true}, {&A, 0, 0, false}, {&L, 1, 1, false}, {&B, 0, 1, true},
        {&L, 1, 0, false}, {&B, 0, 0, true},  {&D, 0, 1, false}, {&R, 1, 0, false}, {&B, 0, 0, true}, {&D, 0, 1, false},
    };
    for (int v = 0; v < 12; v++) {
        const Corner& c = corners[v];
        const u64 a = c.lit ? u64{alpha & 0xFF} : 0;
        u128* at = q + 8 + 3 * v;
        at[0] = u128{texgs::floatBits(c.s) | texgs::floatBits(c.t) << 32, texgs::kSt};
        at[1] = u128{rgb | a << 24 | u64{0x3F800000} << 32, texgs::kRgbaq};
        at[2] = u128{texgs::xyz2(static_cast<u32>(mathFloatToInt(c.p->x)), static_cast<u32>(mathFloatToInt(c.p->y)),
                                 static_cast<u32>(mathFloatToInt(c.p->depth))),
                     texgs::kXyz2};
    }
    // The packet must reach main memory before the DMA reads it, so the flush comes ahead of
    // queuing.
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(q), nullptr, nullptr);
}

// ---- sparks ------------------------------------------------------------------------------------

void SfxManager::BirdBeamSS(Vector3d position, float scale) {
    // Two calls in every 32 make sparks; the counter is shared by all beams.
    if (bbss_cnt & 0x1E) {
        // The masked bits are zero when the count modulo 32 is 0 or 1, so calls 0, 1, 32 and 33 go
        // through and 2 to 31 stop here.
        bbss_cnt++;
        return;
    }
    const float s = scale;
    const tRGBAVector colour{97, 62, 32, 49};
    const Vector3d velVar(0.025f, -0.019f, 0.025f), gravity(0.0f, 0.03f, 0.0f);
    // Six sparks around the given point and then four in a taller cloud 3 units higher. Distance
    // scale narrows only the spread, not the sprites.
    beamSparks(*this, 6, Point4d(position.x, position.y, position.z, 1.0f),
               Vector3d(1.335f * s, 1.335f * s, 1.335f * s), velVar, gravity, 0.2f, 0.48f, 64.0f, 54, 15.0f, 150.0f,
               colour);
    beamSparks(*this, 4, Point4d(position.x, position.y + 3.0f, position.z, 1.0f),
               Vector3d(0.835f * s, 3.335f * s, 0.835f * s), velVar, gravity, 0.2f, 0.48f, 64.0f, 54, 15.0f, 150.0f,
               colour);
    bbss_cnt++;
}

void SfxManager::HmmBeamSS(Vector3d position, Vector3d, float intensity) {
    // Alpha is cut to 8 bits: intensity 1 gives 16 and 8 gives 128, but 16 would wrap to 0, so
    // intensity has to stay below 16.
    const tRGBAVector colour{97, 62, 32, static_cast<u32>(mathFloatToInt(16.0f * intensity)) & 0xFF};
    // No counter thins these out: each call asks for four sparks, so the caller sets the rate.
    beamSparks(*this, 4, Point4d(position.x, position.y, position.z, 1.0f), Vector3d(0.035f, 0.035f, 0.035f),
               Vector3d(0.025f, 0.19f, 0.025f), Vector3d(0.0f, 0.0f, 0.0f), 0.1f, 0.0f, 64.0f * intensity, 55, 100.0f,
               200.0f, colour);
}

u8 sfx_birdBeamSparkCounter() { return bbss_cnt; }
