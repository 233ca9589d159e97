// The local texture list of the sprite definition store.
#include "sprite/spriteEd.h"

#include <cstring>
#include <strings.h>

#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"

void SpriteEd::resetLocalData() {
    localTextureCount = 0;
    std::memset(localTextures, 0, sizeof localTextures);
    std::strcpy(localTextures[0], "NONE");
    prefix[0] = 0;
    loadBuffer = nullptr;
    loadSize = 0;
}

bool SpriteEd::load(const char* file) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs) return false;
    const int size = fs->GetFileSize(file, -1);
    if (size <= 0) sysStatus::Error("Unable to open sprite file!");
    loadBuffer = static_cast<u8*>(memGetGrabAndHold(static_cast<unsigned>(size), 16));
    if (!fs->LoadFile(file, -1, loadBuffer, nullptr, nullptr)) sysStatus::Error("Error reading file!");
    loadSize = static_cast<u32>(size);
    return true;
}

void SpriteEd::ParseLoadedData() {
    if (!loadBuffer) return;
    ParseData(loadBuffer, loadSize);
    loadBuffer = nullptr;
    loadSize = 0;
}

void SpriteEd::ParseData(const u8* data, u32 size) {
    if (size < 4) return;
    u16 count;
    std::memcpy(&count, data, 2);
    u32 at = 4;
    for (u32 i = 0; i < count; i++) {
        const char* name = reinterpret_cast<const char*>(data + at);
        const size_t length = strnlen(name, size - at);
        at += static_cast<u32>(length) + 1;
        const u32 slot = localTextureCount + 1 + i;
        // The list holds 100 names; further names are not kept.
        if (slot > kMaxLocalTextures) continue;
        if (std::strlen(prefix) + length >= kTextureNameSize) sysStatus::Error("TEXTURE FILE NAME LONGER THAN 64 CHARS!");
        char* out = localTextures[slot];
        const size_t p = std::strlen(prefix);
        std::memcpy(out, prefix, p);
        std::memcpy(out + p, name, length);
        out[p + length] = 0;
        if (at > size) break;
    }
    // [not built yet: the sprite records, particle definitions and ids of the data file (SpriteEd::ParseLoadedData)]
    localTextureCount += count;
    if (localTextureCount > kMaxLocalTextures) localTextureCount = kMaxLocalTextures;
}

int SpriteEd::FindTextureByName(const char* name) const {
    for (u32 i = 1; i <= localTextureCount; i++)
        if (strcasecmp(localTextures[i], name) == 0) return static_cast<int>(i);
    return 0;
}
