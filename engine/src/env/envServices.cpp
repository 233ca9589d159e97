// The environment's seam with the file system and the texture memory manager.
#include "env/envServices.h"

#include <new>

#include "env/envBase.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"

namespace {

// The process-wide file system: the data WAD or the disc.
int defaultGetFileSize(const char* name) {
    FileInterface* fs = FileInterface::GetFileInterface();
    return fs ? fs->GetFileSize(name, -1) : -1;
}
bool defaultLoadFile(const char* name, void* buffer, int bufferSize) {
    FileInterface* fs = FileInterface::GetFileInterface();
    if (!fs || !buffer) return false;
    const int size = fs->GetFileSize(name, -1);
    // The whole file must fit the caller's buffer.
    if (size < 0 || size > bufferSize) return false;
    return fs->LoadFile(name, 1, buffer, nullptr, nullptr) != nullptr;
}

// An aligned image read through the environment's file services into the
// system temp buffer (the environment's load holds that buffer for its whole
// run), made GS-resident in level memory with one reference held and its
// keep-resident flags set.
bool defaultCreateImage(const char* name, envImageSlot* out) {
    const int size = envFiles().getFileSize(name);
    if (size < 1) return false;
    u8* buffer = static_cast<u8*>(memGetTempBuffer());
    const int capacity = static_cast<int>(memGetTempBufferSize());
    if (!buffer) sysStatus::Error("envYModel-no temp buffer to read texture image %s into\n", name);
    if (size > capacity)
        sysStatus::Error("envYModel-texture image %s is %i bytes (the temp buffer holds %i)\n", name, size, capacity);
    if (!envFiles().loadFile(name, buffer, capacity)) sysStatus::Error("envYModel-texture image %s could not be read\n", name);
    texAlignedImage2 image(name, buffer, static_cast<u32>(size));
    if (!image.pixels) sysStatus::Error("envYModel-texture image %s could not be read\n", name);
    texQV2Image2* gs = new (envAllocate(sizeof(texQV2Image2))) texQV2Image2(&image, false);
    gs->Reference();
    gs->flags |= texQV2Image::kSkipWidthCheck | texQV2Image::kSkipHeightCheck;
    *out = envImageSlot{gs, gs->textureBlock, gs->width, gs->height, static_cast<s32>(gs->format)};
    return true;
}
void defaultUnreferenceImage(envImageSlot* slot) {
    if (slot->image) static_cast<texQV2Image2*>(slot->image)->UnreferenceSafe();
    slot->image = nullptr;
}
int defaultAllocBlocks(int count) {
    texVramManager* m = texVramManager::s_vram_manager;
    return m ? m->AllocBlocks(count, VRAM_TEXTURE) : -1;
}
void defaultSendTexture(int width, int height, int format, int block, const u8* data) {
    texVramManager2::SendTexture(width, height, format, block, data);
}
// The display environment has no mode that keeps 8H textures in the frame
// buffer, so 8H data always goes to GS blocks of its own, as 8-bit textures.
bool defaultDisplay8HMode() { return false; }

const envFileServices kDefaultFiles = {defaultGetFileSize, defaultLoadFile};
const envTextureServices kDefaultTextures = {defaultCreateImage, defaultUnreferenceImage, defaultAllocBlocks,
                                             defaultSendTexture, defaultDisplay8HMode};

const envFileServices* fFiles = &kDefaultFiles;
const envTextureServices* fTextures = &kDefaultTextures;

}  // namespace

void envSetFileServices(const envFileServices* services) { fFiles = services ? services : &kDefaultFiles; }
void envSetTextureServices(const envTextureServices* services) { fTextures = services ? services : &kDefaultTextures; }
const envFileServices& envFiles() { return *fFiles; }
const envTextureServices& envTextures() { return *fTextures; }
