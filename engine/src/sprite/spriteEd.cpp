// The local texture list of the sprite definition store.
#include "sprite/spriteEd.h"

#include <cstring>
#include <strings.h>

#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"

EdSprite::EdSprite()
    : texture(0), unused(0), animMode(0), frameCount(2), frameDuration(100), firstFrame(1), previewed(0), reserved2{} {}
EdSpriteR::EdSpriteR() : angles(0, 0, 0), reserved2{} {}
EdSpriteRTX::EdSpriteRTX()
    : angles(0, 0, 0), texture(0), animMode(0), frameCount(2), frameDuration(100), firstFrame(1), previewed(0),
      reserved2{} {}

EdSystem::EdSystem() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    word138 = 1;
}
EdSystem::~EdSystem() {
    type = 0;
    system = nullptr;
}

SpriteEd::SpriteEd()
    : loadBuffer(nullptr), loadSize(0), globalTextureCount(0), globalTextures(nullptr), localTextureCount(0),
      spriteCount{}, systemCount(0), idCount(0), ids{}, editorWords{}, currentSpriteId(0), fontName{},
      editorValues{}, prefix{} {
    resetLocalData();
}

Sprite* SpriteEd::SpriteRecord(u32 id) {
    if (id < 50) return id < spriteCount[0] ? &sprites1[id] : nullptr;
    if (id < 100) return id - 50 < spriteCount[1] ? &sprites2[id - 50] : nullptr;
    if (id < 150) return id - 100 < spriteCount[2] ? &sprites3[id - 100] : nullptr;
    if (id < 200) return id - 150 < spriteCount[3] ? &sprites4[id - 150] : nullptr;
    return nullptr;
}

namespace {

bool nameChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '\\' ||
           c == '/' || c == '_' || c == '-';
}

// A text reader over the description's lines (CR, optionally followed by LF;
// a lone LF is taken as an end of line too).
struct TextLines {
    const char* at;
    const char* end;

    bool done() const { return at >= end; }
    void skipLine() {
        while (at < end && *at != '\r' && *at != '\n') at++;
        if (at < end && *at == '\r') at++;
        if (at < end && *at == '\n') at++;
    }
    void skipComments() {
        while (at < end && *at == '#') skipLine();
    }
    // The name at the start of the line (its length), the rest of the line skipped.
    size_t name(char* out, size_t room, const char* tooLong) {
        size_t n = 0;
        while (at < end && nameChar(*at)) {
            if (n + 1 >= room) sysStatus::Error(tooLong);
            out[n++] = *at++;
        }
        out[n] = 0;
        skipLine();
        return n;
    }
    u32 number() {
        u32 v = 0;
        while (at < end && *at >= '0' && *at <= '9') v = v * 10 + static_cast<u32>(*at++ - '0');
        skipLine();
        return v;
    }
};

}  // namespace

u8* SpriteEd::LoadFile(const char* file, u32* size) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !file) return nullptr;
    const int n = fs->GetFileSize(file, -1);
    if (n <= 0) return nullptr;
    u8* buffer = static_cast<u8*>(memGetGrabAndHold(static_cast<unsigned>(n) + 1, 16));
    if (!fs->LoadFile(file, -1, buffer, nullptr, nullptr)) sysStatus::Error("Error reading file!");
    buffer[n] = 0;
    if (size) *size = static_cast<u32>(n);
    return buffer;
}

u32 SpriteEd::ParseGlobalTextureFile(char (*list)[kTextureNameSize], const char* text, u32 size, u8 allocate,
                                     char (**out)[kTextureNameSize]) {
    TextLines t{text, text + size};
    t.skipComments();
    u32 count = t.number();
    if (allocate) {
        list = static_cast<char(*)[kTextureNameSize]>(memGetGrabAndHold((count + 1) * kTextureNameSize, 16));
        std::memset(list, 0, (count + 1) * kTextureNameSize);
        if (out) *out = list;
    } else if (count > kMaxGlobalTextures) {
        count = kMaxGlobalTextures;  // a caller's own list holds no more
    }
    for (u32 i = 1; i <= count; i++) {
        t.skipComments();
        t.name(list[i], kTextureNameSize, "TEXTURE FILE NAME LONGER THAN 64 CHARS!");
    }
    return count;
}

bool SpriteEd::init(const char* descriptionFile) {
    std::memset(static_cast<void*>(localTextures), 0, sizeof localTextures);
    globalTextures = nullptr;
    globalTextureCount = 0;
    fontName[0] = 0;
    if (descriptionFile) {
        u32 size = 0;
        const u8* text = LoadFile(descriptionFile, &size);
        if (!text) return false;
        TextLines t{reinterpret_cast<const char*>(text), reinterpret_cast<const char*>(text) + size};
        t.skipComments();
        t.name(fontName, kFontNameSize, "Font Filename too long!");
        globalTextureCount = ParseGlobalTextureFile(nullptr, t.at, static_cast<u32>(t.end - t.at), 1, &globalTextures);
    } else {
        globalTextures = static_cast<char(*)[kTextureNameSize]>(memGetGrabAndHold(kTextureNameSize, 16));
        std::memset(globalTextures, 0, kTextureNameSize);
    }
    std::strcpy(globalTextures[0], "NONE");
    editorValues[0] = 50;
    editorValues[1] = 1000;
    editorValues[2] = 1999;
    resetLocalData();
    return true;
}

void SpriteEd::resetLocalData() {
    localTextureCount = 0;
    for (u32& c : spriteCount) c = 0;
    systemCount = 0;
    idCount = 0;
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

void SpriteEd::ParseData(const u8* data, u32 size, const char*) {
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
