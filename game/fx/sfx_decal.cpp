// Decals: the player's footprints, blood splats where the drops of a burst
// meet the level and pools of blood under the dead. Each decal is a textured
// quad laid on a surface, projected here and queued as its own small chain
// of GS register writes (DMA CNT and END tags with VIF DIRECT transfers).
#include "fx/sfx_decal.h"

#include <cmath>

#include "char/engObj3D.h"
#include "collis/collision.h"
#include "collis/render.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/sfx_coded.h"
#include "obj/objmanager.h"
#include "obj/shape.h"
#include "particle/particle.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"
#include "vu/vuMan.h"

// Lays footprints, blood splats and blood pools on surfaces as textured quads. SfxManager keeps
// the records in small arrays; a draw builds a local frame from the surface normal, projects four
// corners and, if all are in range, writes a packet and queues it by address. The update methods
// age the blood records and write buffer 0, while the pause methods write buffer 1 from the alpha
// and size the last update stored, without reading the clock. The splats' texture words are
// prepared by initPlanarBlood, which also empties the pool list.
alignas(16) u128 FootPrintPacket[2][kFootPrintPacketQwords];
alignas(16) u128 PlanarBloodPacket[2][kPlanarBloodPacketQwords];
alignas(16) u128 PoolBloodPacket[2][kPoolBloodPacketQwords];
u64 bloodtex0, bloodtex1, bloodtex2;
u64 bloodtexTab[3];
Point4d BloodPos[kBloodHits];
Vector3d BloodNormal[kBloodHits];

// The two feet share one texture: this set covers u from 0.5 to 1, the other u from 0 to 0.5.
// Entries follow the strip order of putStrip, not the order of the corners.
const float kFootPrintUvA[8] = {1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.5f, 0.0f};
const float kFootPrintUvB[8] = {0.5f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f};
const float kDecalUv[8] = {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
// Indexed by corner number; two corners of a pool are pulled in or pushed out by these to make its
// outline irregular.
const float kPoolCornerFactors[4] = {0.4f, 1.3f, 1.0f, 0.6f};

namespace {

using texgs::floatBits;

// General registers of the decal packets (those the texture library names come from texgs).
enum : u64 { kGsXyzf2 = 0x04 };
enum : u64 {
    kBlendDecal = 0x44,            // (Cs - Cd) x As + Cd
    kClampBoth = 5,                // clamp in u and v
    kPrimFootPrint = 0x54,         // triangle strip, textured, blended, context 1
    kPrimBlood = 0x254,            // the same in context 2
    kVifDirect = 0x50000000,
};

constexpr float kFootPrintDrop = 0.23f;  // a print lies this far below the joint
constexpr float kPlanarShow = 12.2f, kPlanarFade = 3.0f, kPlanarHalfSize = 0.35f;
constexpr u8 kPlanarAlpha = 96;
constexpr float kPoolGrow = 4.2f, kPoolHold = 5.0f, kPoolFade = 3.0f, kPoolHalfSize = 1.05f;
constexpr u8 kPoolAlpha = 64;
constexpr u8 kFadedOut = 3;  // a decal whose last alpha fell below this is no longer drawn

// A DMA tag of `qwc` quadwords whose upper half holds VIF NOP and VIF DIRECT `qwc`.
u128 directTag(u32 id, u32 qwc) { return u128{texgs::dmaTag(id, qwc, 0), u64{kVifDirect | qwc} << 32}; }
// A PACKED GIF tag of `nloop` A+D register writes, the end of the packet.
u128 adTag(u32 nloop) { return u128{texgs::gifTag(nloop, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd}; }

// q is the reciprocal of w, kept with the vertex because the texture coordinates have to be
// multiplied by it for perspective.
struct DecalVertex {
    s32 x, y, z;  // 12.4 screen position and depth
    float q;
};

// corner × L × view, projected; false when the corner leaves the GS's range.
// The conversion saturates, so a corner at or behind the eye fails too.
bool projectCorner(const Point4d& corner, const Matrix& L, const Matrix& view, float depthAdd, DecalVertex& v) {
    const Point4d p = (corner * L) * view;
    v.q = mathSafeRecip(p.w);
    // The factor 16 gives four fraction bits: a screen x of 320.5 becomes 5128.
    v.x = mathFloatToInt(p.x * v.q * 16.0f);
    v.y = mathFloatToInt(p.y * v.q * 16.0f);
    v.z = mathFloatToInt(p.z * v.q + depthAdd);
    // x and y must fit the 16-bit fields they are packed into. The depth limit leaves room below
    // 2^24 for the 32 that footprints add later, so depth cannot spill into the fog byte above it.
    return v.x >= 0 && v.x <= 65535 && v.y >= 0 && v.y <= 65535 && v.z >= 0 && v.z <= 16000000;
}

// All four corners, or none.
bool projectDecal(const Point4d (&corners)[4], const Matrix& L, const Matrix& view, float depthAdd, DecalVertex (&v)[4]) {
    // Nothing is clipped here, so one corner out of range drops the whole decal, and its caller
    // returns before touching the packet.
    for (int i = 0; i < 4; i++)
        if (!projectCorner(corners[i], L, view, depthAdd, v[i])) return false;
    return true;
}

// PRIM, then the corners 0, 1, 3, 2 with UV entries 0 to 3: ST, RGBAQ and XYZF2 each.
void putStrip(u128* q, u64 prim, const DecalVertex (&v)[4], const float* uv, u8 r, u8 g, u8 b, u8 alpha, u32 zAdd) {
    // The corners run around the quad's edge, but a triangle strip needs them in zigzag order, so
    // the last two are swapped. The total is 13 register writes, one PRIM and three for each of
    // four corners, which must match the callers' adTag(13).
    constexpr int kOrder[4] = {0, 1, 3, 2};
    q[0] = u128{prim, texgs::kPrim};
    for (int k = 0; k < 4; k++) {
        const DecalVertex& c = v[kOrder[k]];
        u128* at = q + 1 + 3 * k;
        // ST and RGBAQ come before XYZF2 because the position write is what submits the vertex
        // with the values set so far.
        at[0] = u128{floatBits(uv[2 * k] * c.q) | floatBits(uv[2 * k + 1] * c.q) << 32, texgs::kSt};
        at[1] = u128{u64{r} | u64{g} << 8 | u64{b} << 16 | u64{alpha} << 24 | floatBits(c.q) << 32, texgs::kRgbaq};
        at[2] = u128{static_cast<u64>(static_cast<u32>(c.x)) | static_cast<u64>(static_cast<u32>(c.y)) << 16 |
                         static_cast<u64>(static_cast<u32>(c.z) + zAdd) << 32,
                     kGsXyzf2};
    }
}

// The packet goes by DMA: written back from the cache, then queued as a chain of its own.
void queueDecal(u128* packet) {
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(packet), nullptr, nullptr);
}

// The camera of the decals: the saved render environment's, else the live one's; null without either.
const Matrix* decalView() {
    tRenderEnv* env = render_getSavedRenderEnvironment();
    if (!env || !env->camera) env = gRenderEnv;
    return env && env->camera ? &env->camera->worldToScreen : nullptr;
}

// A matrix of three axis rows (w 0) and a fourth row `last`.
Matrix axesFrame(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Point4d& last) {
    // Points are row vectors (corner * L), so the rows are the local axes in world space and the
    // fourth row is the translation.
    Matrix L;
    const Vector3d rows[3] = {a, b, c};
    for (int r = 0; r < 3; r++) {
        L.m[r][0] = rows[r].x;
        L.m[r][1] = rows[r].y;
        L.m[r][2] = rows[r].z;
        L.m[r][3] = 0.0f;
    }
    L.m[3][0] = last.x;
    L.m[3][1] = last.y;
    L.m[3][2] = last.z;
    L.m[3][3] = last.w;
    return L;
}

// The frame of a splat or pool: two axes in the surface, its normal and its place.
Matrix surfaceFrame(const Point4d& position, const Vector3d& normal) {
    // On a wall with normal (1, 0, 0) this gives (0, 0, -1), and the second axis comes out as (0,
    // 1, 0), so the quad stands upright in the wall.
    Vector3d t1 = Vector3d(0.0f, 1.0f, 0.0f).Cross(normal);
    // On level ground up x normal vanishes and the decal with it: x is the
    // first axis of a surface that faces (nearly) straight up or down.
    t1 = t1.LengthSqr() < 1e-6f ? Vector3d(1.0f, 0.0f, 0.0f) : t1.Normalized();
    const Vector3d t2 = normal.Cross(t1).Normalized();
    return axesFrame(t1, t2, normal, position);
}

// The blood decals' packet: TEX0_2, ALPHA_2, CLAMP_2 and PABE, then the strip in context 2.
void bloodPacket(u128* q, u64 tex0, const DecalVertex (&v)[4], const float* uv, u8 r, u8 g, u8 b, u8 alpha) {
    // Five quadwords are the GIF tag and its four registers, and the 14 below are a GIF tag and
    // the strip's 13. A register added here must raise both counts. With the two DMA tags a blood
    // packet takes 21 quadwords, which kDecalPacketQwords must cover.
    q[0] = directTag(texgs::kTagCnt, 5);
    q[1] = adTag(4);
    q[2] = u128{tex0, texgs::kTex0_2};
    q[3] = u128{kBlendDecal, texgs::kAlpha_2};
    q[4] = u128{kClampBoth, texgs::kClamp_2};
    q[5] = u128{0, texgs::kPabe};
    q[6] = directTag(texgs::kTagEnd, 14);
    q[7] = adTag(13);
    putStrip(q + 8, kPrimBlood, v, uv, r, g, b, alpha, 0);
}

// Falls linearly from `full` to 0: 1.5 into a fade of 3 with full 96 gives 48. Negative results
// are clamped because the cast to u8 would wrap them to nearly opaque values.
u8 fadedAlpha(float t, float fade, u8 full) {
    const s32 a = mathFloatToInt((1.0f - t / fade) * static_cast<float>(full));
    return static_cast<u8>(a < 0 ? 0 : a);
}

// Draws from 0 to n - 1; n must not be 0.
u32 randomDraw(u32 n) { return mm_rand.rand() % n; }

}  // namespace

u64 sfx_decalTex0(const texQV2Image* t) {
    // Without a texture the word is 0, and the callers still draw with it.
    if (!t) return 0;
    // The buffer width is counted in units of 64 texels, so a texture 128 wide stores 2. Bit 34
    // makes the texture supply alpha as well as colour, which the decal blend relies on.
    return u64{t->textureBlock} | u64{(t->width / 64u) & 255u} << 14 | u64{static_cast<u32>(t->format)} << 20 |
           u64{t->tw} << 26 | u64{t->th} << 30 | u64{1} << 34 | u64{t->paletteBlock} << 37 | u64{4} << 61;
}

// ---- footprints ---------------------------------------------------------------------------------

void SfxManager::initFootPrints(bool withTexture) {
    for (sfxFoot* list : {footPrintsA, footPrintsB})
        for (u32 i = 0; i < kFootPrints; i++) {
            list[i].fade = 32;
            list[i].active = 0;
        }
    footPrintFadeStart = 32;
    footPrintFadeStep = 8;
    footPrintCountA = footPrintCountB = 0;
    if (!withTexture) return;
    // Cleared first because FootPrintTexInit returns early while a texture is set; this forces a
    // new lookup.
    footPrintTexture = nullptr;
    FootPrintTexInit();
}

void SfxManager::FootPrintTexInit() {
    if (footPrintTexture) return;
    footPrintTexture = TexFindOrLoad("Sprite/footpr.at");
}

// Returns true whether or not a print was made, so the result says nothing about success. Trigger
// 19 selects joint 5 and list B, any other value joint 9 and list A.
bool SfxManager::createFootPrint(unsigned int trigger) {
    EnvironmentCollisionManager* collision = evcollis_getBase();
    if (!collision) return true;
    const bool jointFive = trigger == 19;
    const u32 joint = jointFive ? 5 : 9;
    sfxFoot* own = jointFive ? footPrintsB : footPrintsA;
    sfxFoot* other = jointFive ? footPrintsA : footPrintsB;
    u32& count = jointFive ? footPrintCountB : footPrintCountA;

    // No player, no skeleton with the foot, or no ground under it: no print.
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    if (!o || o->objClass < kObjShape) return true;
    Shape* player = static_cast<Shape*>(static_cast<Obj3D*>(o));
    EngObj3D* model = player->getEngObj3D();
    const Point4d* jp = player->getJointPosition(joint, 0);
    if (!model || !jp) return true;
    const Point4d p = *jp;
    const Matrix& M = model->matrix;
    CollideInput down{};
    // The probe starts half a unit above the joint so that a foot slightly inside the ground still
    // meets it, and reaches 4 units below.
    down.start = Point4d(p.x, p.y + 0.5f, p.z, 1.0f);
    down.end = Point4d(p.x, p.y - 4.0f, p.z, 1.0f);
    down.options = 0;
    gameCollideResult hit{};
    if (!collision->Test(down, hit)) return true;
    const Vector3d n(hit.normal[0], hit.normal[1], hit.normal[2]);

    if (count < kFootPrints) count++;
    // Must run before own[0] is filled, since it copies the previous print from there into own[1].
    ShiftFootPrints(own, other, count);
    sfxFoot& f = own[0];
    // The joint's own position is kept, not the hit point; the probe supplies only the normal and
    // the proof that there is ground. drawFootPrints lowers the quad later.
    f.position = p;
    // Flattens the model's z axis into the ground plane. With normal (0, 1, 0) and z axis (0, 0,
    // 1), side is (1, 0, 0) and ahead is (0, 0, 1) again.
    const Vector3d side = n.Cross(Vector3d(M.m[2][0], M.m[2][1], M.m[2][2])).Normalized();
    const Vector3d ahead = side.Cross(n).Normalized();
    f.basis = axesFrame(side, n, ahead, Point4d(M.m[3][0], M.m[3][1], M.m[3][2], M.m[3][3]));
    f.active = 1;
    f.fade = footPrintFadeStart;
    f.normal = n;
    // When the feet alternate, the latest four prints fade in order of age: with start 32 and step
    // 8 they get 32 here, 24 for the other foot, then 16 and 8 from ShiftFootPrints.
    other[0].fade = footPrintFadeStart - footPrintFadeStep;
    return true;
}

void SfxManager::ShiftFootPrints(sfxFoot* own, sfxFoot* other, unsigned int) {
    if (other[0].active) other[1].fade = footPrintFadeStep;
    else other[0].fade = 0;
    // Reads own[0].active while it still describes the previous print; without one, the second
    // entry is given alpha 0.
    own[1].fade = own[0].active ? 2 * footPrintFadeStep : 0;
    own[1].position = own[0].position;
    own[1].active = own[0].active;
    own[1].basis = own[0].basis;
    own[1].normal = own[0].normal;
}

namespace {

// Both feet's counted prints into `buffer`, the joint-5 foot first; with
// `checked` a print past the buffer's end stops the game.
void drawFootLists(SfxManager& m, u128* buffer, bool checked) {
    const Matrix* view = decalView();
    if (!view) return;
    const u64 tex0 = sfx_decalTex0(m.footPrintTexture);
    u32 k = 0;
    const struct {
        const sfxFoot* list;
        u32 count;
        const float* uv;
    } feet[2] = {{m.footPrintsB, m.footPrintCountB, kFootPrintUvB}, {m.footPrintsA, m.footPrintCountA, kFootPrintUvA}};
    // k runs on across both lists, so every print gets its own packet; restarting it for the
    // second foot would overwrite packets already queued.
    for (const auto& foot : feet)
        for (u32 i = 0; i < foot.count; i++, k++) {
            u128* packet = buffer + kDecalPacketQwords * k;
            u128* end = buffer + kFootPrintPacketQwords;
            if (checked && packet >= end)
                sysStatus::Error("SfxManager::updateFootPrints-buffer overflow (%p >= %p, index = %i)\n",
                                 static_cast<void*>(packet), static_cast<void*>(end),
                                 static_cast<int>(kDecalPacketQwords * k));
            // Unchecked, the paused draw stops at the buffer's end rather than write past it.
            if (packet >= end) return;
            const sfxFoot& f = foot.list[i];
            m.drawFootPrints(f.position, f.normal, f.basis, static_cast<u8>(f.fade), foot.uv, view, tex0,
                             reinterpret_cast<u8*>(packet));
        }
}

}  // namespace

void SfxManager::updateFootPrints() { drawFootLists(*this, FootPrintPacket[0], true); }

void SfxManager::pauseFootPrints() { drawFootLists(*this, FootPrintPacket[1], false); }

void SfxManager::drawFootPrints(const Point4d& position, const Vector3d&, const Matrix& basis, unsigned char fade,
                                const float* uv, const Matrix* view, u64 tex0, unsigned char* packet) {
    if (!view) return;
    Matrix L = basis;
    // The basis was stored with the model's translation; the print's own place replaces it,
    // otherwise every print would sit at the model's origin of that moment.
    L.m[3][0] = position.x;
    L.m[3][1] = position.y - kFootPrintDrop;
    L.m[3][2] = position.z;
    L.m[3][3] = position.w;
    const Point4d corners[4] = {Point4d(-0.17f, 0.0f, -0.3f, 1.0f), Point4d(0.17f, 0.0f, -0.3f, 1.0f),
                                Point4d(0.17f, 0.0f, 0.3f, 1.0f), Point4d(-0.17f, 0.0f, 0.3f, 1.0f)};
    DecalVertex v[4];
    if (!projectDecal(corners, L, *view, 0.0f, v)) return;
    u128* q = reinterpret_cast<u128*>(packet);
    q[0] = directTag(texgs::kTagCnt, 4);
    q[1] = adTag(3);
    q[2] = u128{tex0, texgs::kTex0_1};
    q[3] = u128{kBlendDecal, texgs::kAlpha_1};
    q[4] = u128{0, texgs::kPabe};
    q[5] = directTag(texgs::kTagEnd, 14);
    q[6] = adTag(13);
    // The fade value is the vertex alpha. On the GS 128 is full strength, so a fresh print at 32
    // covers about a quarter. The final 32 offsets the depth from the ground's.
    putStrip(q + 7, kPrimFootPrint, v, uv, 32, 32, 32, fade, 32);
    queueDecal(q);
}

// ---- blood splats -------------------------------------------------------------------------------

void SfxManager::initPlanarBlood() {
    planarBloodCount = 0;
    poolBloodCount = 0;
    planarBloodSource = nullptr;
    // Drawn once for each slot, from 0 to just under 0.2, so splats have half sizes between about
    // 0.15 and 0.35.
    for (float& r : planarBloodReduction) r = static_cast<float>(randomDraw(6554)) * (1.0f / 32768.0f);
    PlanarBloodTexInit();
}

void SfxManager::PlanarBloodTexInit() {
    // These words are cached, so they do not follow a texture whose block changes later until this
    // runs again. The pools' word is rebuilt on each draw pass instead.
    for (u32 k = 0; k < 3; k++) bloodtexTab[k] = sfx_decalTex0(spriteManager ? spriteManager->Texture(45 + k) : nullptr);
    bloodtex0 = bloodtexTab[0];
    bloodtex1 = bloodtexTab[1];
    bloodtex2 = bloodtexTab[2];
}

// Tests the straight line from the burst's origin to each live particle, so a particle that has
// already passed through a surface is still caught. Hits are appended at *count, which must be
// below kBloodHits on entry.
void GenericSystem::CollisionCheck(Point4d* from, Point4d* hitPoints, Vector3d* hitNormals, unsigned char* count,
                                   unsigned char, unsigned int) {
    if (!(systemFlags & PSF_ACTIVE) || !(systemFlags & PSF_AWAKE)) return;
    // The bound of 255 keeps the u8 counter from wrapping to 0 and looping forever on a larger
    // system.
    for (u8 i = 0; i < numParticles && i < 255; i++) {
        GenericParticle* q = particles[i];
        if (!q || !(q->particleFlags & PF_ALIVE) || (q->particleFlags & (PF_FINISHED | PF_SPLAT))) continue;
        EnvironmentCollisionManager* collision = evcollis_getBase();
        if (!collision || !q->sprite) continue;
        CollideInput path{};
        path.start = Point4d(from->x, from->y, from->z, 1.0f);
        path.end = Point4d(q->sprite->position.x, q->sprite->position.y, q->sprite->position.z, 1.0f);
        path.options = 1;
        gameCollideResult hit{};
        if (!collision->Test(path, hit)) continue;
        hitPoints[*count] = Point4d(hit.point.x, hit.point.y, hit.point.z, 1.0f);
        hitNormals[*count] = Vector3d(hit.normal[0], hit.normal[1], hit.normal[2]);
        (*count)++;
        // Marks the particle so that later frames skip it: one particle leaves at most one splat.
        q->particleFlags |= PF_SPLAT;
        // Checked after each hit is stored, so the shared hit arrays cannot be overrun. Particles
        // not reached yet keep their flags and can be tested next frame.
        if (*count >= kBloodHits) return;
    }
}

void SfxManager::updatePlanarBlood() {
    const float t = now();
    // A tag can be reused by a newer system: the source lives only while
    // the system under its tag is the one that was offered.
    if (!planarBloodSource || !sfx_isLiveSystem(particleManager, planarBloodSource, planarBloodSourceTag)) {
        planarBloodSource = nullptr;
    } else {
        u8 n = 0;
        planarBloodSource->CollisionCheck(&planarBloodSourcePoint, BloodPos, BloodNormal, &n, 0, 0);
        for (u32 k = 0; k < n; k++) {
            // When the list is full, ShiftBloodList moves the records up by one and the new splat
            // takes slot 0.
            u32 slot = 0;
            if (planarBloodCount < kPlanarBlood) slot = planarBloodCount++;
            else ShiftBloodList();
            planarBloodPosition[slot] = BloodPos[k];
            planarBloodNormal[slot] = BloodNormal[k];
            planarBloodStart[slot] = t;
            planarBloodShow[slot] = kPlanarShow;
            planarBloodFade[slot] = kPlanarFade;
        }
    }
    // May be null; the draw then returns at once, but ages and alphas still advance.
    const Matrix* view = decalView();
    u32 drawn = 0;
    for (u32 i = 0; i < planarBloodCount; i++) {
        // A splat made at time 10 stays at alpha 96 until 22.2, is at about 48 at 23.7 and is no
        // longer drawn from 25.2.
        const float age = t - planarBloodStart[i];
        u8 alpha = kPlanarAlpha;
        if (age >= planarBloodShow[i]) {
            // The stored alpha counts only after the show time. A new splat does not reset it, so
            // until its first update the slot may hold the value of an earlier one.
            if (planarBloodAlpha[i] < kFadedOut) continue;
            const float f = age - planarBloodShow[i];
            if (f >= planarBloodFade[i]) continue;
            alpha = fadedAlpha(f, planarBloodFade[i], kPlanarAlpha);
        }
        planarBloodAlpha[i] = alpha;
        drawPlanarBlood(planarBloodPosition[i], planarBloodNormal[i], alpha, kDecalUv, view, planarBloodReduction[i],
                        bloodtexTab[i % 3], reinterpret_cast<u8*>(PlanarBloodPacket[0] + kDecalPacketQwords * drawn++),
                        0.0f);
    }
}

void SfxManager::pausePlanarBlood() {
    const Matrix* view = decalView();
    for (u32 i = 0; i < planarBloodCount; i++)
        drawPlanarBlood(planarBloodPosition[i], planarBloodNormal[i], planarBloodAlpha[i], kDecalUv, view,
                        planarBloodReduction[i], bloodtexTab[i % 3],
                        reinterpret_cast<u8*>(PlanarBloodPacket[1] + kDecalPacketQwords * i), 0.0f);
}

void SfxManager::ShiftBloodList() {
    // Runs from the end down so that each record is read before it is overwritten; the last one is
    // dropped. Size reduction and texture belong to the slot, not the splat, and are not moved.
    for (u32 i = kPlanarBlood - 1; i > 0; i--) {
        planarBloodPosition[i] = planarBloodPosition[i - 1];
        planarBloodNormal[i] = planarBloodNormal[i - 1];
        planarBloodAlpha[i] = planarBloodAlpha[i - 1];
        planarBloodStart[i] = planarBloodStart[i - 1];
        planarBloodShow[i] = planarBloodShow[i - 1];
        planarBloodFade[i] = planarBloodFade[i - 1];
    }
}

void SfxManager::drawPlanarBlood(const Point4d& position, const Vector3d& normal, unsigned char alpha, const float* uv,
                                 const Matrix* view, float sizeReduction, u64 tex0, unsigned char* packet, float) {
    if (!view) return;
    const Matrix L = surfaceFrame(position, normal);
    const float h = kPlanarHalfSize - sizeReduction;
    const Point4d corners[4] = {Point4d(-h, -h, 0.0f, 1.0f), Point4d(h, -h, 0.0f, 1.0f), Point4d(h, h, 0.0f, 1.0f),
                                Point4d(-h, h, 0.0f, 1.0f)};
    DecalVertex v[4];
    if (!projectDecal(corners, L, *view, 12.0f, v)) return;
    u128* q = reinterpret_cast<u128*>(packet);
    bloodPacket(q, tex0, v, uv, 32, 32, 32, alpha);
    queueDecal(q);
}

// ---- pools of blood -----------------------------------------------------------------------------

u8 SfxManager::PoolCollisionCheck(Point4d* position, Vector3d* normal) {
    // Without collision data neither output is written, so the caller must have set a usable
    // position and normal beforehand.
    EnvironmentCollisionManager* collision = evcollis_getBase();
    if (!collision) return 0;
    const Point4d& p = *position;
    CollideInput diagonal{};
    diagonal.start = Point4d(p.x - 2.25f, p.y - 2.25f, p.z - 2.25f, 1.0f);
    diagonal.end = Point4d(p.x + 0.25f, p.y + 0.25f, p.z + 0.25f, 1.0f);
    diagonal.options = 1;
    gameCollideResult hit{};
    if (!collision->Test(diagonal, hit)) {
        *normal = Vector3d(0.0f, 1.0f, 0.0f);
        return 0;
    }
    *position = Point4d(hit.point.x, hit.point.y, hit.point.z, 1.0f);
    *normal = Vector3d(hit.normal[0], hit.normal[1], hit.normal[2]);
    const float ay = std::fabs(normal->y);
    // Reports 1 for surfaces steeper than 45 degrees: normal (0.8, 0.6, 0) is refused, (0.6, 0.8,
    // 0) accepted, and a tie counts as ground.
    return std::fabs(normal->x) > ay || std::fabs(normal->z) > ay ? 1 : 0;
}

void SfxManager::createPoolBlood(Point4d* position) {
    if (!position) return;
    // The check may move the point onto the surface, so it works on a copy and the caller's
    // position stays as it was.
    Point4d p = *position;
    Vector3d n(0.0f, 1.0f, 0.0f);
    if (PoolCollisionCheck(&p, &n) == 1) return;
    // The quotient is 0, 1 or 2, and 3 only for the single draw 98304.
    const u8 a = static_cast<u8>(randomDraw(98305) / 32768);
    const u8 b = static_cast<u8>(randomDraw(98305) / 32768);
    u32 slot = 0;
    if (poolBloodCount < kPoolBlood) slot = poolBloodCount++;
    else ShiftPoolBloodList();
    poolBloodPosition[slot] = Point4d(p.x, p.y, p.z, 1.0f);
    poolBloodNormal[slot] = n;
    poolBloodStart[slot] = now();
    poolBloodGrow[slot] = kPoolGrow;
    poolBloodFade[slot] = kPoolFade;
    poolBloodCorners[slot][0] = a;
    poolBloodCorners[slot][1] = b;
}

void SfxManager::ShiftPoolBloodList() {
    for (u32 i = kPoolBlood - 1; i > 0; i--) {
        poolBloodPosition[i] = poolBloodPosition[i - 1];
        poolBloodNormal[i] = poolBloodNormal[i - 1];
        poolBloodAlpha[i] = poolBloodAlpha[i - 1];
        poolBloodStart[i] = poolBloodStart[i - 1];
        poolBloodGrow[i] = poolBloodGrow[i - 1];
        poolBloodFade[i] = poolBloodFade[i - 1];
        poolBloodCorners[i][0] = poolBloodCorners[i - 1][0];
        poolBloodCorners[i][1] = poolBloodCorners[i - 1][1];
    }
}

void SfxManager::updatePoolBlood() {
    if (!poolBloodCount) return;
    const Matrix* view = decalView();
    const u64 tex0 = sfx_decalTex0(spriteManager ? spriteManager->Texture(32) : nullptr);
    const float t = now();
    u32 drawn = 0;
    for (u32 i = 0; i < poolBloodCount; i++) {
        // A pool grows linearly to a half size of 1.05 over 4.2 (0.525 at age 2.1), holds for 5,
        // then fades over 3: at age 10.7 its alpha is about 32.
        const float age = t - poolBloodStart[i];
        u8 alpha = kPoolAlpha;
        float size = kPoolHalfSize;
        if (age < poolBloodGrow[i]) {
            size = age / poolBloodGrow[i] * kPoolHalfSize;
        } else {
            // Relies on at least one update during growth having stored alpha 64, as
            // createPoolBlood does not set the slot's alpha.
            if (poolBloodAlpha[i] < kFadedOut) continue;
            if (age - poolBloodGrow[i] >= kPoolHold) {
                const float f = age - poolBloodGrow[i] - kPoolHold;
                if (f >= poolBloodFade[i]) continue;
                alpha = fadedAlpha(f, poolBloodFade[i], kPoolAlpha);
            }
        }
        poolBloodAlpha[i] = alpha;
        // Stored for pausePoolBlood, which redraws a half-grown pool at the size it had.
        poolBloodSize[i] = size;
        drawPoolBlood(poolBloodPosition[i], poolBloodNormal[i], alpha, kDecalUv, view, tex0,
                      reinterpret_cast<u8*>(PoolBloodPacket[0] + kDecalPacketQwords * drawn++), size, 1.0f,
                      poolBloodCorners[i][0], poolBloodCorners[i][1]);
    }
}

void SfxManager::pausePoolBlood() {
    const Matrix* view = decalView();
    const u64 tex0 = sfx_decalTex0(spriteManager ? spriteManager->Texture(32) : nullptr);
    for (u32 i = 0; i < poolBloodCount; i++)
        drawPoolBlood(poolBloodPosition[i], poolBloodNormal[i], poolBloodAlpha[i], kDecalUv, view, tex0,
                      reinterpret_cast<u8*>(PoolBloodPacket[1] + kDecalPacketQwords * i), poolBloodSize[i], 1.0f,
                      poolBloodCorners[i][0], poolBloodCorners[i][1]);
}

void SfxManager::drawPoolBlood(const Point4d& position, const Vector3d& normal, unsigned char alpha, const float* uv,
                               const Matrix* view, u64 tex0, unsigned char* packet, float size, float factorScale,
                               unsigned char cornerA, unsigned char cornerB) {
    if (!view) return;
    const Matrix L = surfaceFrame(position, normal);
    Point4d corners[4] = {Point4d(-size, -size, 0.0f, 1.0f), Point4d(size, -size, 0.0f, 1.0f),
                          Point4d(size, size, 0.0f, 1.0f), Point4d(-size, size, 0.0f, 1.0f)};
    const float* F = kPoolCornerFactors;
    // The mask keeps both numbers valid as indices into the four corners and factors.
    const u8 a = cornerA & 3, b = cornerB & 3;
    // With size 1, a = 0 and b = 1, corner 0 moves from (-1, -1) to (-0.4, -1.3) and corner 1 from
    // (1, -1) to (1.3, -0.4).
    corners[a].x = corners[a].x * F[a] * factorScale;
    corners[a].y = corners[a].y * F[b] * factorScale;
    // If both numbers name the same corner it has been scaled already, and a second pass would
    // square the factor.
    if (b != a) {
        corners[b].x = corners[b].x * F[b] * factorScale;
        corners[b].y = corners[b].y * F[a] * factorScale;
    }
    DecalVertex v[4];
    if (!projectDecal(corners, L, *view, 32.0f, v)) return;
    u128* q = reinterpret_cast<u128*>(packet);
    bloodPacket(q, tex0, v, uv, 21, 0, 0, alpha);
    queueDecal(q);
}
