// The effect manager's upkeep: the blood slot tables, the pending planar
// blood request, the blood time stamps after a pause, and the effect
// textures (loading with their texture contexts, and their release).
#include <algorithm>
#include <cstring>
#include <new>

#include "fx/sfx.h"
#include "particle/particle.h"
#include "plt/kernel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"
#include "texManager/texMaterial.h"

texQV2Image2* pBirdEyeImage = nullptr;
texQV2Image2* pBirdBeamImage = nullptr;
texQV2Image2* pLockBeamImage = nullptr;
texQV2Image2* pLightNinImage = nullptr;
alignas(16) u8 NecroLight_textureContext[96];

// ---- blood slots ----------------------------------------------------------------------------

void SfxManager::initJetBlood() {
    jetBloodCount = 0;
    for (sfxJetBlood& j : jetBlood) {
        j.system = nullptr;
        j.engObj = nullptr;
    }
}

void SfxManager::initImpactBlood() {
    impactBloodCount = 0;
    for (u32 i = 0; i < kBloodSlots; i++) {
        impactBlood[i].system = nullptr;
        impactBlood[i].id = kImpactBloodId + i;
        impactBlood[i].engObj = nullptr;
    }
}

void SfxManager::initWeaponBlood00() {
    weaponBloodCount = weaponBloodCount2 = 0;
    for (u32 i = 0; i < kBloodSlots; i++) {
        weaponBlood[i].system = nullptr;
        weaponBlood[i].id = kWeaponBloodId + i;
        weaponBlood[i].engObj = nullptr;
    }
}

void SfxManager::createPlanarBlood(Point4d* pos, Vector3d*, GenericSystem* system, unsigned int tag) {
    if (planarBloodSource) return;
    planarBloodSource = system;
    planarBloodSourceTag = tag;
    if (pos) planarBloodSourcePoint = *pos;
}

namespace {

// Moves time stamps by the length of the pause that just ended, so the
// stamped effects resume at the age they had when it began.
void shiftByPause(float* starts, u32 count, const ParticleManager* pm) {
    const float now = pm ? pm->ClockTime() : 0.0f;
    const float pauseStart = pm ? pm->pauseTime : 0.0f;
    for (u32 i = 0; i < count; i++) starts[i] = now - (pauseStart - starts[i]);
}

}  // namespace

void SfxManager::unpausePlanarBlood() {
    if (planarBloodCount) shiftByPause(planarBloodStart, std::min<u32>(planarBloodCount, kPlanarBlood), particleManager);
}

void SfxManager::unpausePoolBlood() {
    if (poolBloodCount) shiftByPause(poolBloodStart, std::min<u32>(poolBloodCount, kPoolBlood), particleManager);
}

void SfxManager::destroyPlanarBlood() {
    planarBloodSource = nullptr;
    planarBloodSourceTag = 0;
    planarBloodCount = 0;
}

// ---- effect textures ----------------------------------------------------------------------------

namespace {

// Every holder's reference goes. The count is read before the releases: the
// last one destroys the image.
void releaseAll(texQV2Image* image) {
    if (!image) return;
    for (u16 left = image->refCount; left != 0; left--) static_cast<texQV2Image2*>(image)->UnreferenceSafe();
}

constexpr u64 kGsClamp2 = 0x09, kGsAlpha2 = 0x43;

}  // namespace

void destroyTexImage(texQV2Image2* image) { releaseAll(image); }

void destroyBirdEye() {
    releaseAll(pBirdEyeImage);
    pBirdEyeImage = nullptr;
}

void SfxManager::destroyFootPrints() {
    releaseAll(footPrintTexture);
    footPrintTexture = nullptr;
}

void SfxManager::birdBeamDestroy() {
    // On the necromancer's level the beams' image is his light (the image
    // table matches the first 15 characters of "Sprite/birdbeam8.at"): the
    // light's destroy releases every reference, the beams' among them.
    if (pBirdBeamImage != pLightNinImage) releaseAll(pBirdBeamImage);
    releaseAll(pLockBeamImage);
    pBirdBeamImage = nullptr;
    pLockBeamImage = nullptr;
}

texQV2Image2* TexFindOrLoad(const char* path, bool blackClear) {
    texQV2Image2* image = nullptr;
    // The image table keeps the first 15 characters of a name.
    StaticString<16> key;
    key.Purify(path);
    if (texQV2Image* known = texQV2Image::QV2Image(static_cast<short>(texQV2Image::Find(key.c_str())))) {
        image = static_cast<texQV2Image2*>(known);
    } else {
        texAlignedImage2::StartUsingSystemTempBuffer();
        {
            texAlignedImage2 aligned(path);
            if (aligned.IsValid()) {
                if (blackClear) texVramManager2::MakeBlackTransparent(aligned);
                if (void* at = memGetGrabAndHold(sizeof(texQV2Image2), 16)) image = new (at) texQV2Image2(&aligned, false);
                // No GS room for its pixels or its palette: drawn, it would name
                // block 0x3FFF for both. It gives its blocks back and is not had.
                if (image && !image->IsValid()) {
                    sysStatus::Warning("TexFindOrLoad-no GS memory for texture %s", path);
                    image->~texQV2Image2();
                    image = nullptr;
                }
            }
        }
        texAlignedImage2::StopUsingSystemTempBuffer();
    }
    if (image) image->Reference();
    return image;
}

texQV2Image2* TexInit(texQV2Image2* current, const char* path, u8* context, unsigned char selector) {
    if (current) return nullptr;
    texQV2Image2* image = TexFindOrLoad(path);
    if (!image) return nullptr;

    alignas(16) tData128 scratch[16] = {};
    texMaterial material;
    const int n = image->SetTextureEnv(scratch, TEX_CONTEXT_2, &material);
    if (n >= 17)
        sysStatus::Error("Skin::LoadEnvironmentMap-too many texture environment qwords (%i, max is %i)\n", n, 16);
    const int m = std::min(n, 6);
    std::memset(context, 0, 96);
    for (int k = 0; k < m; k++) {
        tData128 q = scratch[k];
        if (k > 0) {
            if (q.hi == kGsAlpha2) q.lo = static_cast<u64>(selector) * 4 | 0x40;
            else if (q.hi == kGsClamp2) q.lo = 5;
        }
        std::memcpy(context + 16 * k, &q, 16);
    }
    const u32 tag = static_cast<u32>((m - 1) | 0x8000);
    std::memcpy(context, &tag, 4);
    FlushCache(0);
    return image;
}
