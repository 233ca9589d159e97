// The environment's seam with the file system and the texture memory manager.
#include "env/envServices.h"

#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"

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

// [not built yet: texAlignedImage2(name) into the system temp buffer, then
// texQV2Image2(image, false) in level memory, AddReference, flags |= 0x06]
bool defaultCreateImage(const char* name, envImageSlot*) {
    sysStatus::Error("envYModel-texture image %s needs the texture memory manager, not in this build\n", name);
}
// [not built yet: texQV2Image2::UnreferenceSafe()]
void defaultUnreferenceImage(envImageSlot* slot) { slot->image = nullptr; }
// [not built yet: texVramManager::AllocBlocks(count, 0)]
int defaultAllocBlocks(int) { return -1; }

// texVramManager2::SendTexture: an immediate upload that has finished when it returns.
void defaultSendTexture(int width, int height, int format, int block, const u8* data) {
    FlushCache(0);
    PltGsImage image;
    const int bufferWidth = width / 64 > 0 ? width / 64 : 1;
    pltGsSetDefLoadImage(&image, block, bufferWidth, format, 0, 0, width, height);
    pltGsExecLoadImage(&image, data);
    pltGsSyncPath(0, 0);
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
