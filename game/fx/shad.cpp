// The character shadows. Once a frame Init opens the shadow chain (the
// microprogram, the texture's environment); for each shadowed character
// Render_Shadow points the GS at the shadow texture, clears it, lets the
// character's hiers draw their silhouette into it as seen from the light,
// points the GS back at the frame and draws the level's strips around the
// character again with the map projected onto them; DrawAllShadows hands the
// chain to the VIF1 queue.
#include "fx/shad.h"

#include <algorithm>
#include <cstring>

#include "char/chrFile.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/render.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "env/envYModel.h"
#include "eng/engUtil.h"
#include "fx/shadvu1.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "vu/vuMan.h"
#include "tex/texVramManager2.h"
#include "texManager/texGsWords.h"
#include "texManager/texMaterial.h"

Shadow gShad3d;
float MaxCharRadius = 0.0f;
Point4d LightCullPnt(0.0f, 0.0f, 0.0f, 1.0f);

namespace {

using texgs::dmaTag;
using texgs::gifTag;

enum : u32 {
    kGsScissor_1 = 0x40,
    kGsDimx = 0x44,
    kRegsRgbaqXyzf2Twice = 0x4141,
    kRegsStRgbaqXyzf2 = 0x412,
    kPrimSprite = 6,
    kPrimShadowStrip = 0x5C,  // triangle strip, Gouraud, textured, alpha-blended, S T Q
    kTexEnvCapacity = 16,
    kStripExcluded = 0x02,     // of the level strip's flags
    kStripInfoExcluded = 0x40,  // of the strip record's flags
};

constexpr u64 kDimx = 0x2011203311203320ull;
constexpr u32 kShadowColour[4] = {0, 0, 0, 68};

// VIF codes.
constexpr u32 kVifNop = 0x00000000, kVifOffset = 0x02000000, kVifBase = 0x03000000, kVifFlushE = 0x10000000,
              kVifFlush = 0x11000000, kVifCall = 0x14000000 /* MSCAL */, kVifMscnt = 0x17000000,
              kVifDirect = 0x50000000, kVifUnpackV4_32 = 0x6C000000, kVifUnpackRelative = 0x8000;
constexpr u32 unpack(u32 qwc, u32 address) { return kVifUnpackV4_32 | ((qwc & 0xFF) << 16) | address; }
constexpr u64 vifPair(u32 a, u32 b) { return u64{a} | (u64{b} << 32); }

// Light clip space to texture coordinates 0 to 0.98: 0.49, not 0.5, keeps
// the samples off the texture's border.
constexpr float kTextureMapping[4][4] = {{0.49f, 0, 0, 0}, {0, 0.49f, 0, 0}, {0, 0, 1, 0}, {0.49f, 0.49f, 1, 1}};
// Focal lengths 4.0 across and 5.8 down; w is the view depth.
constexpr float kLightProjection[4][4] = {{4.0f, 0, 0, 0}, {0, 5.8f, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};

Matrix rows(const float (&r)[4][4]) {
    Matrix m;
    std::memcpy(m.m, r, sizeof m.m);
    return m;
}

u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// Writes quadwords at a buffer's write position and counts them.
struct Packet {
    u8* base;
    u32* bytes;
    u8* here() const { return base + *bytes; }
    void quad(u64 lo, u64 hi) {
        std::memcpy(here(), &lo, 8);
        std::memcpy(here() + 8, &hi, 8);
        *bytes += 16;
    }
    void words(u32 a, u32 b, u32 c, u32 d) { quad(u64{a} | (u64{b} << 32), u64{c} | (u64{d} << 32)); }
    void floats(float a, float b, float c, float d) {
        const float f[4] = {a, b, c, d};
        std::memcpy(here(), f, 16);
        *bytes += 16;
    }
    void matrix(const Matrix& m) {
        std::memcpy(here(), m.m, 64);
        *bytes += 64;
    }
    void ad(u32 reg, u64 value) { quad(value, reg); }
};

u64 scissor(u32 x0, u32 x1, u32 y0, u32 y1) {
    return u64{x0 & 0x7FF} | (u64{x1 & 0x7FF} << 16) | (u64{y0 & 0x7FF} << 32) | (u64{y1 & 0x7FF} << 48);
}
u64 xyoffset(s32 x, s32 y) { return u64{static_cast<u32>(x) & 0xFFFF} | (u64{static_cast<u32>(y) & 0xFFFF} << 32); }

// The display's current draw buffer and its size: the frame the display
// settings describe (512 wide on the game's anti-aliased display, whose
// stored view area stays the start-up 640 x 224).
struct DisplayTarget {
    u32 fbp, width, height, psm;
    s32 centreX, centreY;  // the GS screen centre, pixels
};
DisplayTarget displayTarget() {
    DisplayTarget t{0, 640, 448, 0, 2048, 2048};
    if (const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) {
        const PltGsDrawEnv& draw = (d->frame & 1) ? d->dbuff1.draw1 : d->dbuff1.draw0;
        t.fbp = static_cast<u32>(draw.frame.data & 0x1FF);
        t.width = static_cast<u32>(d->settings.width);
        t.height = static_cast<u32>(d->settings.height);
        t.psm = static_cast<u32>(d->settings.pixelFormat & 0x3F);
        t.centreX = d->settings.offsetX / 16;
        t.centreY = d->settings.offsetY / 16;
    }
    return t;
}

// GS: FRAME_1, TEST_1, XYOFFSET_1 and SCISSOR_1 for drawing into the
// shadow texture.
void textureTargetPacket(Packet& gs, const texQV2Image* texture, s32 width, s32 height) {
    gs.quad(gifTag(4, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd);
    gs.ad(texgs::kFrame_1, texgs::frame(texture->textureBlock / 32u, static_cast<u32>(width) / 64u, 0, 0));
    gs.ad(texgs::kTest_1, 0);
    gs.ad(texgs::kXyoffset_1, xyoffset((2048 - width / 2) * 16, (2048 - height / 2) * 16));
    gs.ad(kGsScissor_1, scissor(0, static_cast<u32>(width) - 1, 0, static_cast<u32>(height) - 1));
}

// GS: the same registers back on the display's current draw buffer. The
// offset comes from the view size alone: on the field whose draw buffer sits
// half a line lower, what the frame draws after the shadows loses that half
// line.
void displayTargetPacket(Packet& gs) {
    const DisplayTarget t = displayTarget();
    gs.quad(gifTag(4, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd);
    gs.ad(texgs::kTest_1, engGetDefaultTest());
    gs.ad(texgs::kFrame_1, texgs::frame(t.fbp, t.width / 64, t.psm, 0));
    gs.ad(texgs::kXyoffset_1, xyoffset((2048 - static_cast<s32>(t.width) / 2) * 16,
                                       (2048 - static_cast<s32>(t.height) / 2) * 16));
    gs.ad(kGsScissor_1, scissor(0, t.width - 1, 0, t.height - 1));
}

// VU: the 5-quadword GIF packet at `packet` into VU 0, preceded by a reset
// of the double buffer.
void loadGifPacket(Packet& vu, const u8* packet) {
    vu.quad(dmaTag(texgs::kTagCnt, 0, 0), vifPair(kVifBase | 0, kVifOffset | 0));
    vu.quad(dmaTag(texgs::kTagRef, 5, addrOf(packet)), vifPair(kVifNop, unpack(5, kShadVuGifPacket)));
}

// GS register writes of a 5-quadword A+D packet sent straight on the GIF
// channel.
void sendAdPacket(const u8* packet) {
    for (int k = 1; k < 5; k++) {
        u64 value, reg;
        std::memcpy(&value, packet + 16 * k, 8);
        std::memcpy(&reg, packet + 16 * k + 8, 8);
        engSendGsRegister(static_cast<u32>(reg), value);
    }
}

Hier* firstHier(EngObj3D* c) { return c && c->hierCount ? &c->hiers[0] : nullptr; }

// The hier that the second-hier selector names, or null.
Hier* secondHierOf(EngObj3D* c, u8 selector) {
    static constexpr u32 kHier[3] = {1, 3, 2};
    if (selector > 2 || !c || kHier[selector] >= c->hierCount) return nullptr;
    return &c->hiers[kHier[selector]];
}

bool drawsGeometry(const Hier* h) { return h && h->enabled && h->shadowGeometry; }

// What Hier::DrawShadow writes for one hier.
void listBytes(const Hier* h, u32* vu, u32* gs) {
    const chrShadowHeader* g = reinterpret_cast<const chrShadowHeader*>(h->shadowGeometry);
    *vu += 80 + 64 * g->listCount;
    *gs += 96 + 64 * h->jointCount + 32 * g->listCount;
}

}  // namespace

Shadow::Shadow()
    : lightDir(-0.25f, 0.5f, 0.25f), cubeScale(1.0f), vuBuffer(nullptr), gsBuffer(nullptr), vuWritePos(0),
      gsWritePos(0), secondHier(5), texWidth(256), texHeight(128), halfWidth(128), halfHeight(64),
      shadowTexture(nullptr), texEnvPacket(nullptr), textureInUse(nullptr), texEnvInUse(nullptr), textureMade(0),
      collider(nullptr), strips{}, texEnvStore{} {
    lightCamera.Init();
    savedCamera.Init();
    renderCamera = Matrix::Identity();
    textureMapping = rows(kTextureMapping);
    lightProjection = rows(kLightProjection);
    projToTexPixels = Matrix::Identity();
    viewport = Matrix::Identity();
    viewport.m[0][0] = static_cast<float>(halfWidth);
    viewport.m[1][1] = static_cast<float>(halfHeight);
}

bool Shadow::Init() {
    vuWritePos = gsWritePos = 0;
    if (!textureMade) get_new_shadow_texture("shadow0");
    textureInUse = shadowTexture;
    texEnvInUse = texEnvPacket;
    envBase* env = envBase::GetEnvironmentBase();
    if (!env || env->GetType() != ENV_TYPE_Y || !envBase::GetCollideBase() || !vuBuffer || !gsBuffer) {
        // Forget the last level's collider, so that no shadow walks its freed strips.
        collider = nullptr;
        return false;
    }
    collider = static_cast<envYCollide*>(envBase::GetCollideBase());
    const tRenderEnv* saved = render_getSavedRenderEnvironment();
    renderCamera = saved && saved->camera ? saved->camera->worldToScreen : Matrix::Identity();
    const DisplayTarget t = displayTarget();
    viewport.m[2][0] = 0.0f;
    viewport.m[2][1] = 0.0f;
    viewport.m[2][2] = 1.0f;
    viewport.m[2][3] = 0.0f;
    viewport.m[3][0] = static_cast<float>(t.centreX);
    viewport.m[3][1] = static_cast<float>(t.centreY);
    viewport.m[3][2] = 1.0f;
    viewport.m[3][3] = 1.0f;
    projToTexPixels = lightProjection * viewport;
    lightCamera.Init();
    lightDir = Vector3d(-0.25f, 0.5f, 0.25f).Normalized();

    // The chain's head: the microprogram, the texture's environment, DIMX and
    // a texture-cache flush.
    Packet vu{vuBuffer, &vuWritePos};
    const u128* image = ShadCubeVu1Code();
    const u32 head = (static_cast<u32>(image->lo) & ~(7u << 28)) | (u32{texgs::kTagRef} << 28);
    vu.quad(u64{head} | (u64{addrOf(image) + 16} << 32), image->hi);
    vu.quad(dmaTag(texgs::kTagRef, kShadowTexEnvQwords, addrOf(texEnvInUse)),
            vifPair(kVifNop, kVifDirect | kShadowTexEnvQwords));
    vu.quad(dmaTag(texgs::kTagCnt, 3, 0), vifPair(kVifNop, kVifDirect | 3));
    vu.quad(gifTag(2, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd);
    vu.ad(kGsDimx, kDimx);
    vu.ad(texgs::kTexflush, 0);
    return true;
}

void Shadow::get_new_shadow_texture(const char*) {
    texVramManager2::StartTrackingTextures(3);
    const s32 block = EngObj3D::tempTextureBlock;
    const s32 aligned = (block + 31) & ~31;
    const s32 available = block < 0 ? 0 : EngObj3D::getTempTextureBlockSize() - (aligned - block);
    const s32 needed = (texWidth * texHeight + 63) / 64;
    if (available < needed)
        sysStatus::Error("Shadow::get_new_shadow_texture-char temp texture buffer isn't large enough for shadow (%i, "
                         "need %i)\n",
                         available, needed);
    shadowTexture = new texQV2Image2("SHADOW", TEX_PSMCT32, static_cast<u16>(texWidth), static_cast<u16>(texHeight),
                                     static_cast<u16>(aligned), kTexNoBlock, 1, true);
    shadowTexture->Reference();
    if (!texEnvPacket) {
        std::memset(texEnvStore, 0, sizeof texEnvStore);
        texEnvPacket = texEnvStore;
    }
    {
        texMaterial material(shadowTexture, TEX_CONTEXT_1, TEX_MODULATE, 1, 1, 0, 0, texMaterial::kAlphaBlendFix128);
        alignas(16) tData128 scratch[kTexEnvCapacity];
        const int n = shadowTexture->SetTextureEnv(scratch, TEX_CONTEXT_1, &material);
        // The count goes into the message as a number.
        if (n > static_cast<int>(kTexEnvCapacity))
            sysStatus::Error("Skin::LoadEnvironmentMap-too many texture environment qwords (%i, max is %i)\n", n,
                             static_cast<int>(kTexEnvCapacity));
        std::memset(texEnvPacket, 0, 96);
        const int copied = std::min(n, static_cast<int>(kShadowTexEnvQwords));
        for (int k = 0; k < copied; k++) {
            u128 q = scratch[k];
            if (k > 0 && q.hi == texgs::kClamp_1) q.lo = 5;
            if (k > 0 && q.hi == texgs::kAlpha_1) q.lo = 0x44;
            texEnvPacket[k] = q;
        }
        texEnvPacket[0].lo = (texEnvPacket[0].lo & ~0xFFFFFFFFull) | static_cast<u32>((copied - 1) | 0x8000);
        textureMade = 1;
        FlushCache(0);
        texVramManager2::StopTrackingTextures(3);
    }
}

void Shadow::make_shadow_map(const Point4d&, texQV2Image* texture, EngObj3D* character, u8* vu, u32* vuBytes, u8* gs,
                             u32* gsBytes, u8 intensity) {
    if (!texture || !character) return;
    const tRenderEnv* saved = render_getSavedRenderEnvironment();
    if (saved && saved->camera) savedCamera = *saved->camera;
    Hier* first = firstHier(character);
    if (!first || !first->jointCount) return;
    float half = 0.0f;
    AnimMgr* rootAnim = first->GetRootAnimMgr();
    if (rootAnim && rootAnim->anim) {
        float w = 0, h = 0, d = 0;
        first->GetSizeInfo(&w, &h, &d);
        MaxCharRadius = std::max(w, std::max(h, d));
        half = MaxCharRadius * 0.5f;
    }
    const float* r = first->joints[0].world.m[3];
    const Vector3d L = lightDir;
    const Point4d lookAt(r[0] + 10.0f * L.x, r[1] + 10.0f * L.y, r[2] + 10.0f * L.z, 1.0f);
    const Point4d eye(r[0] + 30.0f * L.x, r[1] + 30.0f * L.y, r[2] + 30.0f * L.z, 1.0f);
    LightCullPnt = Point4d(r[0] + half * L.x, r[1] + half * L.y, r[2] + half * L.z, 1.0f);

    const Vector3d forward = Vector3d(lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z).Normalized();
    const Vector3d up(0.0f, -1.0f, 0.0f);
    const Vector3d right = up.Cross(forward).Normalized();
    const Vector3d trueUp = forward.Cross(right);
    const float axes[4][4] = {{right.x, right.y, right.z, 0.0f},
                              {trueUp.x, trueUp.y, trueUp.z, 0.0f},
                              {forward.x, forward.y, forward.z, 0.0f},
                              {eye.x, eye.y, eye.z, 1.0f}};
    const Matrix camera = rows(axes);
    lightCamera.position = eye;
    lightCamera.target = lookAt;
    lightCamera.worldToCamera = Inverse(camera);
    lightCamera.worldToScreen = lightCamera.worldToCamera * projToTexPixels;
    const Matrix& W = lightCamera.worldToScreen;

    Packet g{gs, gsBytes}, v{vu, vuBytes};
    const u8* target = g.here();
    textureTargetPacket(g, texture, texWidth, texHeight);
    loadGifPacket(v, target);
    clear_texture(vu, vuBytes);

    if (drawsGeometry(first)) {
        first->DrawShadow(W, vu, vuBytes, gs, gsBytes, u32{intensity} << 24);
        Hier* second = secondHierOf(character, secondHier);
        if (drawsGeometry(second)) second->DrawShadow(W, vu, vuBytes, gs, gsBytes, u32{intensity} << 24);
    } else {
        first->DrawShadowCubes(W, vu, vuBytes, gs, gsBytes, intensity, cubeScale);
    }

    restore_display_screenVU(vu, vuBytes, gs, gsBytes);
}

bool Shadow::Render_Shadow(const Point4d& pos, EngObj3D* character, u8* vu, u32* vuBytes, u8* gs, u32* gsBytes,
                           u8 intensity, const envSurroundings* surroundings) {
    if (!collider) return true;
    sysProfiler::Start(13, "make shad map");
    make_shadow_map(pos, textureInUse, character, vu, vuBytes, gs, gsBytes, intensity);
    sysProfiler::Stop(13);
    const float half = MaxCharRadius * 0.5f;
    const float lo[3] = {pos.x - half, pos.y - 2.9f * half, pos.z - half};
    const float hi[3] = {pos.x + half, pos.y + half, pos.z + half};
    const Point4d boxMin(std::min(lo[0], hi[0]), std::min(lo[1], hi[1]), std::min(lo[2], hi[2]), 1.0f);
    const Point4d boxMax(std::max(lo[0], hi[0]), std::max(lo[1], hi[1]), std::max(lo[2], hi[2]), 1.0f);
    const int n = surroundings
                      ? collider->CollectSurroundingsSubset(*surroundings, boxMin, boxMax, strips, kShadowMaxStrips)
                      : collider->CollectStrips(boxMin, boxMax, strips, kShadowMaxStrips);
    if (n <= 0) return true;
    sysProfiler::Start(15, "shad strip draw");
    draw_vu1_shadow(n, strips, &lightProjection, &textureMapping, &lightCamera.worldToCamera, &renderCamera, boxMin,
                    LightCullPnt, pos, &savedCamera.worldToClip, vu, vuBytes, gs, gsBytes);
    sysProfiler::Stop(15);
    return true;
}

void Shadow::draw_vu1_shadow(int count, envYPolysetStripInfo1** list, const Matrix* projection, const Matrix* mapping,
                             const Matrix* lightWorldToCamera, const Matrix* renderCam, Point4d boxMin,
                             Point4d cullPoint, Point4d position, const Matrix* renderClip, u8* vu, u32* vuBytes,
                             u8* gs, u32* gsBytes) {
    if (count > static_cast<int>(kShadowMaxStrips)) count = kShadowMaxStrips;
    auto stripOf = [](const envYPolysetStripInfo1* info) {
        return reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(info->strip));
    };
    auto used = [&](const envYPolysetStripInfo1* info) {
        const envYPolysetStrip* s = stripOf(info);
        return !(s->flags & kStripExcluded) && !(info->bits & kStripInfoExcluded) && s->vertexCount >= 3;
    };
    Packet g{gs, gsBytes}, v{vu, vuBytes};
    u8* tags = g.here();
    for (int i = 0; i < count; i++)
        if (used(list[i]))
            g.quad(gifTag(stripOf(list[i])->vertexCount, true, true, kPrimShadowStrip, texgs::kFlgPacked, 3),
                   kRegsStRgbaqXyzf2);

    v.quad(dmaTag(texgs::kTagCnt, 26, 0), vifPair(kVifBase | 32, kVifOffset | 512));
    v.words(kVifNop, kVifNop, kVifNop, unpack(24, kShadVuLightProjection));
    v.matrix(*projection);
    v.matrix(*mapping);
    v.matrix(*lightWorldToCamera);
    v.matrix(*renderCam);
    v.words(kShadowColour[0], kShadowColour[1], kShadowColour[2], kShadowColour[3]);
    v.floats(cullPoint.x, cullPoint.y, cullPoint.z, cullPoint.w);
    v.floats(position.x, position.y, position.z, position.w);
    v.matrix(*renderClip);
    v.floats(boxMin.x, boxMin.y, boxMin.z, boxMin.w);
    v.words(kVifCall | kShadVuShadDraw, kVifFlushE, kVifNop, kVifNop);

    for (int i = 0; i < count; i++) {
        if (!used(list[i])) continue;
        envYPolysetStrip* s = stripOf(list[i]);
        const u32 n = s->vertexCount;
        const u8* vertices = reinterpret_cast<const u8*>(envYModel::GetVertices(s)) - 4;
        v.quad(dmaTag(texgs::kTagRef, 1, addrOf(tags)),
               vifPair(kVifNop, unpack(1, kShadVuStripTag) | kVifUnpackRelative));
        // The vertices' unpack code and the vertices, in place. When their
        // last quadword also holds the unpack code of the strip's colours
        // (4 or 8 bytes of vertices in it), sending it would make the VIF
        // take the strip's MSCNT as colours: the whole quadwords go by
        // reference and the last vertex words in the VIF codes of a tag
        // without data, which the unpack takes as its own.
        const u32 bytes = 4 + 12 * n, tail = bytes % 16;
        if (tail == 4 || tail == 8) {
            u32 last[2] = {kVifNop, kVifNop};
            std::memcpy(last, vertices + (bytes - tail), tail);
            v.quad(dmaTag(texgs::kTagRef, bytes / 16, addrOf(vertices)), vifPair(kVifNop, kVifNop));
            v.quad(dmaTag(texgs::kTagCnt, 0, 0), vifPair(last[0], last[1]));
        } else {
            v.quad(dmaTag(texgs::kTagRef, (12 * n + 19) / 16, addrOf(vertices)), vifPair(kVifNop, kVifNop));
        }
        v.quad(dmaTag(texgs::kTagCnt, 0, 0), vifPair(kVifMscnt, kVifFlush));
        tags += 16;
    }
}

bool Shadow::DrawAllShadows() {
    if (!texEnvInUse) return false;
    if (vuWritePos == 0) return true;
    Packet vu{vuBuffer, &vuWritePos};
    vu.quad(dmaTag(texgs::kTagEnd, 0, 0), vifPair(kVifNop, kVifNop));
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, addrOf(vuBuffer), StartShadDraw, EndShadDraw);
    return true;
}

void Shadow::Destroy() {
    // An engine reset that ran first has dropped every image already.
    const int listed = shadowTexture ? texQV2Image::Find("SHADOW") : -1;
    if (listed >= 0 && texQV2Image::QV2Image(static_cast<short>(listed)) == shadowTexture) shadowTexture->Unreference();
    shadowTexture = nullptr;
    textureInUse = nullptr;
    texEnvPacket = nullptr;
    texEnvInUse = nullptr;
    textureMade = 0;
    // The level goes next: its collider and the buffers in its memory with it.
    collider = nullptr;
    vuBuffer = gsBuffer = nullptr;
    vuWritePos = gsWritePos = 0;
}

// ---- the building blocks -------------------------------------------------------------

void Shadow::setup_tex2screenVU(u8* vu, u32* vuBytes, u8* gs, u32* gsBytes) {
    if (!textureInUse) return;
    Packet g{gs, gsBytes}, v{vu, vuBytes};
    const u8* target = g.here();
    textureTargetPacket(g, textureInUse, texWidth, texHeight);
    loadGifPacket(v, target);
    v.quad(dmaTag(texgs::kTagCnt, 0, 0), vifPair(kVifCall | kShadVuKickGifTag, kVifFlush));
}

void Shadow::clear_texture(u8* vu, u32* vuBytes) {
    Packet v{vu, vuBytes};
    const float ox = viewport.m[3][0], oy = viewport.m[3][1];
    v.quad(dmaTag(texgs::kTagCnt, 5, 0), vifPair(kVifNop, unpack(4, kShadVuClearSprite)));
    v.quad(gifTag(1, true, true, kPrimSprite, texgs::kFlgPacked, 4), kRegsRgbaqXyzf2Twice);
    v.floats(ox - static_cast<float>(halfWidth), oy - static_cast<float>(halfHeight), 1.0f, 0.0f);
    v.floats(ox + static_cast<float>(halfWidth), oy + static_cast<float>(halfHeight), 1.0f, 0.0f);
    v.words(128, 0, 0, 0);
    // The sprite alone: the GS already draws into the texture.
    v.words(kVifNop, kVifCall | kShadVuClearScreenStart, kVifFlush, kVifNop);
}

void Shadow::restore_display_screenVU(u8* vu, u32* vuBytes, u8* gs, u32* gsBytes) {
    Packet g{gs, gsBytes}, v{vu, vuBytes};
    const u8* target = g.here();
    displayTargetPacket(g);
    loadGifPacket(v, target);
    v.quad(dmaTag(texgs::kTagCnt, 0, 0), vifPair(kVifCall | kShadVuKickGifTag, kVifFlush));
}

void Shadow::show_texture(texQV2Image* texture, u32 colour, u32 blend, u8* vu, u32* vuBytes, u8* gs, u32* gsBytes) {
    if (!texture) return;
    Packet g{gs, gsBytes}, v{vu, vuBytes};
    // The texture's environment, sent ahead of the sprite.
    u8* env = g.here();
    texMaterial material(texture, TEX_CONTEXT_1, TEX_MODULATE, 1, 1, 0, 5, texMaterial::kAlphaBlend);
    const int n = texture->SetTextureEnv(reinterpret_cast<tData128*>(env), TEX_CONTEXT_1, &material);
    *gsBytes += 16 * n;
    const float ox = viewport.m[3][0], oy = viewport.m[3][1];
    const u32 prim = kPrimSprite | 0x10 | ((blend & 1) ? 0x40 : 0);  // textured, blended when asked
    v.quad(dmaTag(texgs::kTagRef, static_cast<u32>(n), addrOf(env)), vifPair(kVifNop, kVifDirect | static_cast<u32>(n)));
    v.quad(dmaTag(texgs::kTagCnt, 6, 0), vifPair(kVifBase | 0, unpack(5, 0)));
    v.quad(gifTag(1, true, true, prim, texgs::kFlgPacked, 5), 0x42421);  // RGBAQ, ST, XYZF2, ST, XYZF2
    v.words(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24);
    v.floats(ox - static_cast<float>(halfWidth), oy - static_cast<float>(halfHeight), 1.0f, 0.0f);
    v.floats(ox + static_cast<float>(halfWidth), oy + static_cast<float>(halfHeight), 1.0f, 0.0f);
    v.floats(0.0f, 0.0f, 1.0f, 1.0f);
    v.words(kVifNop, kVifCall | kShadVuShowTextureStart, kVifFlush, kVifNop);
}

void Shadow::setup_tex2screen() {
    if (!textureInUse) return;
    alignas(16) u8 packet[80];
    u32 bytes = 0;
    Packet g{packet, &bytes};
    textureTargetPacket(g, textureInUse, texWidth, texHeight);
    sendAdPacket(packet);
}

void Shadow::restore_display_screen() {
    alignas(16) u8 packet[80];
    u32 bytes = 0;
    Packet g{packet, &bytes};
    displayTargetPacket(g);
    sendAdPacket(packet);
}

void Shadow::casterWorstCase(EngObj3D* character, u32* vuBytes, u32* gsBytes) const {
    u32 vu = 128 + 48, gs = 80 + 80;  // the clear and the restore
    Hier* first = firstHier(character);
    if (drawsGeometry(first)) {
        listBytes(first, &vu, &gs);
        if (Hier* second = secondHierOf(character, secondHier); drawsGeometry(second)) listBytes(second, &vu, &gs);
    } else if (first) {
        // At most one batch a joint, holding at most every other joint.
        vu += 64 + 32 * first->jointCount;
        gs += 128 + 112 * first->jointCount;
    }
    vu += 27 * 16 + 64 * kShadowMaxStrips;  // a strip with its last vertex words copied takes 4 quadwords
    gs += 16 * kShadowMaxStrips;
    *vuBytes = vu;
    *gsBytes = gs;
}

void StartShadDraw() {
    sysProfiler::SetColor(6, 128, 128, 255, 48);
    sysProfiler::Start(6, "shad draw");
}

void EndShadDraw() { sysProfiler::Stop(6); }
