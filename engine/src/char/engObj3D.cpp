#include "char/engObj3D.h"

#include "tSystem/resManager.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"

s32 EngObj3D::tempTextureBlock = -1;
s32 EngObj3D::resCreatorUseTempTextures = 1;

EngObj3D::EngObj3D() : hierCount(0), hiers(nullptr), usesTempTextures(1) { objectKind = kKindCharacter; }

void EngObj3D::getSizeInfo(float* width, float* height, float* depth) {
    // [not built yet: Hier::GetSize] hier 0's size of the current pose.
    if (width) *width = 0.0f;
    if (height) *height = 0.0f;
    if (depth) *depth = 0.0f;
}

void EngObj3D::getColliderInfo(Point4d*, float*, float*) { sysStatus::Error("EngObj3D::getColliderInfo called\n"); }

void EngObj3D::initTempTextureBlock() {
    if (tempTextureBlock >= 0) return;
    texVramManager* m = texVramManager::s_vram_manager;
    if (!m) return;
    tempTextureBlock = m->AllocBlocks(kChrTempTextureBlocks, VRAM_TEXTURE);
}

void EngObj3D::freeTempTextureBlock() {
    if (tempTextureBlock < 0) return;
    if (texVramManager* m = texVramManager::s_vram_manager) m->FreeBlocks(tempTextureBlock, kChrTempTextureBlocks, VRAM_TEXTURE);
    tempTextureBlock = -1;
}

namespace {

bool loadResource(const char* name, u8* (*creator)(const char*), void (*destroyer)(u8*)) {
    resManager* rm = resManager::pTheManager;
    if (!rm || !name) return false;
    resResource* r = rm->Get(name, creator, destroyer, true);
    return r && r->data;
}

}  // namespace

bool EngObj3D::preload(const char* name) {
    initTempTextureBlock();
    return loadResource(name, resCreator, resDestroyer);
}

bool EngObj3D::preload(const char** names, int count) {
    initTempTextureBlock();
    for (int i = 0; i < count; i++)
        if (!loadResource(names[i], resCreator, resDestroyer)) return false;
    return true;
}

bool EngObj3D::preloadLowDetailMesh(const char* name) {
    return loadResource(name, lowDetailResCreator, lowDetailResDestroyer);
}

bool EngObj3D::preloadShadow(const char* name) { return loadResource(name, shadowResCreator, shadowResDestroyer); }
