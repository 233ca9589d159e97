// The local texture list of the sprite definition store.
#include "sprite/spriteEd.h"

#include "particle/particle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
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

// Clears the object byte by byte, so the class must hold nothing that needs a constructor of its
// own to stay valid. word138 is the one field that does not start at 0.
EdSystem::EdSystem() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    word138 = 1;
}
// The running system is not destroyed with its definition; only the link is dropped.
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

// An id carries its type in blocks of 50, so 103 is record 3 of the third type. An id past the
// count loaded for its type gives null, as do ids from 200 on; callers must check.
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
            // One byte stays free for the NUL: a room of 64 takes 63 characters. A line that
            // starts with a character no name can hold yields an empty name but still uses up the
            // line.
            if (n + 1 >= room) sysStatus::Error(tooLong);
            out[n++] = *at++;
        }
        out[n] = 0;
        skipLine();
        return n;
    }
    // A number of more digits than a u32 holds reads as the largest u32.
    u32 number() {
        u64 v = 0;
        while (at < end && *at >= '0' && *at <= '9') {
            // The 64-bit v cannot wrap here, since it is cut back to 32 bits after each digit. A
            // line without digits reads as 0.
            v = v * 10 + static_cast<u64>(*at++ - '0');
            if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
        }
        skipLine();
        return static_cast<u32>(v);
    }
};

}  // namespace

// Null covers no file system, no name, and a missing or empty file; a failed read goes to
// sysStatus::Error instead. The extra byte takes the NUL and is not counted in *size.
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

// Reads the count line, then one name a line into list[1] to list[count]. Slot 0 is left for init,
// which names it NONE, and that is why count + 1 slots are allocated. With allocate set, the list
// passed in is ignored and the new one goes out through out. Text that ends early leaves empty
// names.
u32 SpriteEd::ParseGlobalTextureFile(char (*list)[kTextureNameSize], const char* text, u32 size, u8 allocate,
                                     char (**out)[kTextureNameSize]) {
    TextLines t{text, text + size};
    t.skipComments();
    u32 count = t.number();
    // Every name takes a line of at least one byte: a count past the file's
    // bytes is damage, and (count + 1) * 64 would wrap.
    if (count > size)
        sysStatus::Error("SpriteEd::ParseGlobalTextureFile - the texture list counts %u names in its %u bytes\n", count,
                         size);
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
    const sysFileScope reading(descriptionFile);
    if (descriptionFile) {
        // Missing, the game runs without global textures; empty, the file is damaged.
        FileInterface* fs = FileInterface::pFileSystem;
        if (fs && fs->GetFileSize(descriptionFile, -1) == 0)
            sysStatus::Error("SpriteEd::init - %s is empty\n", descriptionFile);
        u32 size = 0;
        const u8* text = LoadFile(descriptionFile, &size);
        // On this return the global list is null and its count 0, so callers must not index the
        // list. The reset of the local data below is not reached.
        if (!text) return false;
        TextLines t{reinterpret_cast<const char*>(text), reinterpret_cast<const char*>(text) + size};
        t.skipComments();
        t.name(fontName, kFontNameSize, "Font Filename too long!");
        // t.at now stands behind the font line, so the font name has to come before the texture
        // count in the description. The size passed is what is left of the text, which is what the
        // count is checked against.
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

// Drops the local data by its counters: the sprite and system records keep their bytes but lookups
// no longer reach them. The load buffer is forgotten, not freed, and the global list is untouched.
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

// Only brings the file into memory; ParseLoadedData must follow before the next load, as there is
// one loadBuffer and a second load would replace it. False means there is no file system; other
// failures go to sysStatus::Error.
bool SpriteEd::load(const char* file) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs) return false;
    const sysFileScope reading(file);
    const int size = fs->GetFileSize(file, -1);
    if (size == 0) sysStatus::Error("SpriteEd::load - %s is empty\n", file);
    if (size < 0) sysStatus::Error("Unable to open sprite file!");
    loadBuffer = static_cast<u8*>(memGetGrabAndHold(static_cast<unsigned>(size), 16));
    std::snprintf(loadName, sizeof loadName, "%s", file);
    if (!fs->LoadFile(file, -1, loadBuffer, nullptr, nullptr)) sysStatus::Error("Error reading file!");
    loadSize = static_cast<u32>(size);
    return true;
}

void SpriteEd::ParseLoadedData() {
    if (!loadBuffer) return;
    const u8* data = loadBuffer;
    const sysFileScope reading(loadName);
    ParseData(data, loadSize, loadName);
    loadBuffer = nullptr;
    loadSize = 0;
}

namespace {

// Record sizes in the file by version group (0: versions 0 and 1, 1: versions 2 and 3).
constexpr u32 kRecordSize[2][4] = {{128, 176, 144, 176}, {176, 224, 208, 240}};
constexpr u32 kOldSpriteBytes = 128;  // the Sprite fields an old record keeps

// Limits of the numbers a definition may hold: a spread is drawn in steps of
// 1/32768 within 32 bits; sizes, places, speeds and times stay far from the
// float range (99999 stands for "never").
constexpr float kSpreadLimit = 65535.0f;
constexpr float kSpriteNumberLimit = 1.0e6f;

void checkNumber(float f, float limit, const char* what, const char* record, u32 number, const char* file) {
    // Written as a negated <= so that NaN fails too; a plain > would let it pass.
    if (!(std::fabs(f) <= limit))
        sysStatus::Error("SpriteEd::ParseLoadedData-%s of %s %u is out of range (%g) in %s\n", what, record, number,
                         static_cast<double>(f), file);
}

u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
// Built byte by byte, little end first, so the data may lie at any address. The top byte is
// widened before its shift, since 0x80 << 24 does not fit a signed int.
u32 rd32(const u8* p) { return static_cast<u32>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<u32>(p[3]) << 24; }

}  // namespace

// The file holds a texture count and version, the NUL-ended names, padding to 4, then four sprite
// tables, the systems and the sprite ids, these last parts each behind a 32-bit count. New entries
// go behind those of earlier files. The store's counters rise only near the end, so until then
// they still give the offsets by which this file's numbers are shifted.
void SpriteEd::ParseData(const u8* data, u32 size, const char* file) {
    if (!file) file = "";
    // Every count and size is checked against the file and the store's
    // tables: a file that would overflow them stops with its name.
    auto need = [&](u32 at, u32 bytes) {
        // Comparing with what is left avoids the sum at + bytes, which could wrap: size 100 and at
        // 96 leave 4, so a need of 8 stops the load. The reads and copies that follow have no
        // other guard and rely on Error not returning.
        if (at > size || bytes > size - at) sysStatus::Error("SpriteEd::ParseLoadedData-%s is cut short\n", file);
    };
    need(0, 4);
    const u32 textures = rd16(data);
    const u32 version = rd16(data + 2);
    if (localTextureCount + textures > kMaxLocalTextures)
        sysStatus::Error("SpriteEd::ParseLoadedData-too many textures in %s (max is %i)\n", file, kMaxLocalTextures);
    u32 at = 4;
    const size_t p = std::strlen(prefix);
    for (u32 i = 0; i < textures; i++) {
        need(at, 1);
        const char* name = reinterpret_cast<const char*>(data + at);
        const size_t length = strnlen(name, size - at);
        // strnlen stops at the end of the file, so a missing NUL shows as at + length equal to
        // size.
        if (at + length >= size) sysStatus::Error("SpriteEd::ParseLoadedData-texture name without an end in %s\n", file);
        at += static_cast<u32>(length) + 1;
        if (p + length >= kTextureNameSize) sysStatus::Error("TEXTURE FILE NAME LONGER THAN 64 CHARS!");
        // Slot 0 is NONE: with 3 textures loaded, the first new one goes to slot 4.
        char* out = localTextures[localTextureCount + 1 + i];
        std::memcpy(out, prefix, p);
        std::memcpy(out + p, name, length);
        out[p + length] = 0;
    }
    // The tables start on a multiple of 4: 13 becomes 16, 16 stays.
    at = (at + 3) & ~3u;

    // The sprite records of the four types.
    u32 added[4];
    for (u32 type = 0; type < 4; type++) {
        if (version > 3) sysStatus::Error("SpriteEd::ParseSprite%iData-unsupported file version %i\n", type + 1, version);
        need(at, 4);
        const u32 count = rd32(data + at);
        at += 4;
        // count is tested alone first so that the sum cannot wrap.
        if (count > kSpritesPerType || spriteCount[type] + count > kSpritesPerType)
            sysStatus::Error("SpriteEd::ParseLoadedData-too many type %i sprites in %s (max is %i)\n", type + 1, file,
                             kSpritesPerType);
        const u32 fileSize = kRecordSize[version >= 2][type];
        const u32 storeSize = kRecordSize[1][type];
        need(at, count * fileSize);
        for (u32 i = 0; i < count; i++) {
            const u32 index = spriteCount[type] + i;
            Sprite* rec = type == 0   ? static_cast<Sprite*>(&sprites1[index])
                          : type == 1 ? static_cast<Sprite*>(&sprites2[index])
                          : type == 2 ? static_cast<Sprite*>(&sprites3[index])
                                      : static_cast<Sprite*>(&sprites4[index]);
            u8* raw = reinterpret_cast<u8*>(rec);
            const u8* src = data + at + i * fileSize;
            if (version >= 2) {
                // From version 2 on the file record is the memory image of the class, so moving or
                // resizing a field changes the file format.
                std::memcpy(raw, src, storeSize);
            } else {
                // Old records: the first Sprite fields, then the type's own
                // fields where the store keeps them after the whole Sprite.
                std::memset(raw, 0, storeSize);
                std::memcpy(raw, src, kOldSpriteBytes);
                rec->alpha1 = 0x44;
                // An old type 2 record of 176 bytes gives 128 to the Sprite fields and its last 48
                // to the fields behind the whole Sprite; for type 1 nothing is left to copy.
                std::memcpy(raw + sizeof(Sprite), src + kOldSpriteBytes, fileSize - kOldSpriteBytes);
            }
            // The pool link and the font image are pointers of the run that wrote the file.
            rec->link = memNode{};
            rec->fontImage = nullptr;
            const float numbers[] = {rec->position.x, rec->position.y, rec->position.z, rec->width, rec->height,
                                     rec->scale};
            for (float f : numbers) checkNumber(f, kSpriteNumberLimit, "a size or place", "type", type + 1, file);
            if (type == 2 || type == 3) {
                float angles[3];
                // Relies on the angles being the first fields after Sprite in both rotated
                // records.
                std::memcpy(angles, raw + sizeof(Sprite), sizeof angles);
                for (float f : angles) checkNumber(f, kSpriteNumberLimit, "an angle", "type", type + 1, file);
            }
        }
        at += count * fileSize;
        added[type] = count;
    }
    // Texture numbers are the file's own: they follow the textures loaded before it.
    for (u32 i = 0; i < added[1]; i++)
        if (sprites2[spriteCount[1] + i].texture) sprites2[spriteCount[1] + i].texture += localTextureCount;
    // With 5 textures already in the list, number 2 of this file becomes 7; 0 stays 0, as it means
    // NONE. The loop starts at the old sprite count, so records of earlier files are not shifted
    // again.
    for (u32 i = 0; i < added[3]; i++)
        if (sprites4[spriteCount[3] + i].texture) sprites4[spriteCount[3] + i].texture += localTextureCount;

    // The particle-system definitions.
    need(at, 4);
    const u32 systems = rd32(data + at);
    at += 4;
    if (systems > kMaxSystems || systemCount + systems >= kMaxSystems + 1)
        sysStatus::Error("SpriteEd::ParseLoadedData-too many particle systems (max is %i)\n", kMaxSystems);
    u32 recordBytes;
    if (version == 3) {
        recordBytes = sizeof(EdSystem);
    } else if (version <= 2) {
        if (at & 3) sysStatus::Error("SpriteEd::ParseLoadedData-pCharPtr must be word-aligned\n");
        recordBytes = 144;
    } else {
        sysStatus::Error("SpriteEd::ParseLoadedData-unsupported file version %i\n", version);
    }
    need(at, systems * recordBytes);
    for (u32 i = 0; i < systems; i++) {
        EdSystem& d = definitions[systemCount + i];
        // Records before version 3 fill only 144 bytes; the fields behind them must read as 0.
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        std::memcpy(static_cast<void*>(&d), data + at + i * recordBytes, recordBytes);
        d.system = nullptr;
        // A system no lookup can ask for is a damaged id, not a definition.
        if (d.id > kMaxSystemId)
            sysStatus::Error("SpriteEd::ParseLoadedData-particle system %u of %s has the id %u (ids run from 0 to %i)\n",
                             i, file, static_cast<unsigned>(d.id), static_cast<int>(kMaxSystemId));
        // Spreads are drawn as whole steps of 1/32768 in 32 bits; the other
        // numbers are speeds, places and times (99999 is "never").
        const Vector3d* spreads[] = {&d.positionVariance, &d.velocityVariance, &d.gravityVariance};
        for (const Vector3d* v : spreads)
            for (float f : {v->x, v->y, v->z}) checkNumber(f, kSpreadLimit, "a spread", "system", d.id, file);
        for (float f : {d.particleWakeVariance, d.particleLifeVariance, d.wakeTimeVariance, d.sleepTimeVariance})
            checkNumber(f, kSpreadLimit, "a spread", "system", d.id, file);
        for (float f : {d.position.x, d.position.y, d.position.z, d.velocity.x, d.velocity.y, d.velocity.z,
                        d.gravity.x, d.gravity.y, d.gravity.z, d.particleLife, d.wakeTime, d.sleepTime, d.fadeInEnd,
                        d.fadeOutStart, d.maxAlpha})
            checkNumber(f, kSpriteNumberLimit, "a speed, place or time", "system", d.id, file);
        if (d.type == PART_SYS_LEAF) {
            // These four bytes are one float for a leaf and fade settings for a generic system, so
            // the range is checked only here. CreateParticleSystem reads them the same way.
            float frequency;
            std::memcpy(&frequency, &d.fadeInOut, 4);
            checkNumber(frequency, kSpriteNumberLimit, "a speed, place or time", "system", d.id, file);
        }
    }
    at += systems * recordBytes;
    // Runs over earlier files too. A duplicate only warns, and FindSystemByID then returns the
    // entry loaded first.
    const u32 allSystems = systemCount + systems;
    for (u32 i = 0; i < allSystems; i++)
        for (u32 j = i + 1; j < allSystems; j++)
            if (definitions[i].id == definitions[j].id)
                sysStatus::WarningHold("SpriteEd::ParseLoadedData-duplicate particle system ids were found (id %i)\n",
                                       definitions[i].id);

    // The particle sprite ids: a sprite id follows the sprites of its type loaded before.
    need(at, 4);
    const u32 idsInFile = rd32(data + at);
    at += 4;
    if (idsInFile > kMaxIds || idCount + idsInFile > kMaxIds)
        sysStatus::Error("SpriteEd::ParseLoadedData-too many particle ids in %s (max is %i)\n", file, kMaxIds);
    need(at, idsInFile * 2);
    for (u32 i = 0; i < idsInFile; i++) {
        u32 id = rd16(data + at + i * 2);
        // id / 50 picks the type's counter: id 52 with 10 type 2 sprites loaded before becomes 62.
        // Ids from 200 on are kept as they are.
        if (id < 200) id += spriteCount[id / 50];
        ids[idCount + i] = static_cast<u16>(id);
    }
    loadBuffer = nullptr;
    loadSize = 0;
    const u32 run = version == 0 ? kIdsPerSystemV0 : kIdsPerSystem;
    for (u32 i = 0; i < systems; i++) {
        // Each system owns a fixed run of ids in file order: with idCount 20 and a run of 8, the
        // systems start at 20, 28 and 36.
        definitions[systemCount + i].idStart = idCount + i * run;
        definitions[systemCount + i].idRun = run;
    }

    localTextureCount += textures;
    for (u32 t = 0; t < 4; t++) spriteCount[t] += added[t];
    systemCount += systems;
    idCount += idsInFile;
    for (u32& w : editorWords) w = 0;
    // Takes the first id of the first filled type, with type 1 left out of the tests because its
    // first id, 0, is also the value for an empty store.
    currentSpriteId = spriteCount[1] ? 50 : spriteCount[2] ? 100 : spriteCount[3] ? 150 : 0;
}

// Names include the directory prefix they were stored with, and case is ignored. 0 means not
// found, the same number as NONE.
int SpriteEd::FindTextureByName(const char* name) const {
    for (u32 i = 1; i <= localTextureCount; i++)
        if (strcasecmp(localTextures[i], name) == 0) return static_cast<int>(i);
    return 0;
}

// Only types 2 and 4 hold a texture. The range test comes before the cast, so a negative id falls
// through to 0.
int SpriteEd::GetSpriteTexture(int id) const {
    if (id >= 50 && id < 100 && static_cast<u32>(id - 50) < spriteCount[1]) return static_cast<int>(sprites2[id - 50].texture);
    if (id >= 150 && id < 200 && static_cast<u32>(id - 150) < spriteCount[3])
        return static_cast<int>(sprites4[id - 150].texture);
    return 0;
}

EdSystem* SpriteEd::FindSystemByID(int id) {
    for (u32 i = 0; i < systemCount; i++)
        if (definitions[i].id == id) return &definitions[i];
    return nullptr;
}

// Reads a FORM file of type SPR0 into the temp buffer and loads the data files that its DAT0
// chunks name, in order; the order sets the offsets ParseData gives their sprites and textures.
// False comes only before the buffer is locked; later failures go to sysStatus::Error.
bool SpriteEd::loadSpriteSet(const char* directory, const char* file) {
    if (!directory || !file) return false;
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs) return false;
    char path[kTextureNameSize * 4];
    std::snprintf(path, sizeof path, "%s/%s", directory, file);
    const sysFileScope reading(path);
    const int fileSize = fs->GetFileSize(path, -1);
    if (fileSize == 0) sysStatus::Error("SpriteEd::loadSpriteSet - %s is empty\n", path);
    if (fileSize < 0) sysStatus::Error("Unable to open sprite file!");
    // The set is read into the shared temp buffer: a larger file would overrun it.
    if (static_cast<unsigned>(fileSize) > memGetTempBufferSize())
        sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s is larger than the temp buffer\n", path);
    // The lock must hold through the whole walk: chunk points into this buffer while load and
    // ParseLoadedData bring in the named files, which get memory of their own.
    memLockTempBuffer();
    u8* data = static_cast<u8*>(memGetTempBuffer());
    if (!fs->LoadFile(path, -1, data, nullptr, nullptr)) sysStatus::Error("Error reading file!");
    const u32 size = static_cast<u32>(fileSize);
    if (size < 12 || std::memcmp(data, "FORM", 4) != 0)
        sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s is not an iff file\n", path);
    if (std::memcmp(data + 8, "SPR0", 4) != 0)
        sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s has incorrect format\n", path);
    // The stored length excludes the first 8 bytes: 100 puts the end at 108.
    const u32 end = rd32(data + 4) + 8;
    bool named = false;
    // Chunks start at 16, so an end below 17 means a set without any, which is accepted.
    if (end >= 17) {
        if (end > size) sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s is cut short\n", path);
        u32 at = 16;
        while (at < end) {
            // Zero bytes between chunks are padding and are stepped over one at a time.
            if (data[at] == 0) {
                at++;
                continue;
            }
            if (end - at < 8) sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s is cut short\n", path);
            const u8* chunk = data + at;
            const u32 chunkSize = rd32(chunk + 4);
            if (chunkSize > end - at - 8) sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s has a chunk past its end\n", path);
            if (std::strlen(directory) + 1 >= kTextureNameSize) sysStatus::Error("TEXTURE FILE NAME LONGER THAN 64 CHARS!");
            // ParseData puts this before the texture names of the files in the set. It is cleared
            // after the chunk so that a later plain load stores bare names.
            std::snprintf(prefix, sizeof prefix, "%s/", directory);
            if (std::memcmp(chunk, "DAT0", 4) == 0) {
                named = true;
                if (chunkSize < 72) sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s has a short DAT0 chunk\n", path);
                const u32 count = rd32(chunk + 8 + 68);
                // The names begin 72 bytes into the chunk data, 32 bytes each: a chunk size of 136
                // holds at most 2.
                if (count > (chunkSize - 72) / 32)
                    sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s names more files than its DAT0 chunk holds\n", path);
                for (u32 i = 0; i < count; i++) {
                    // A slot filled to its end has no NUL: the name is cut at 32 characters.
                    char name[33];
                    std::memcpy(name, chunk + 8 + 72 + i * 32, 32);
                    name[32] = 0;
                    char dataFile[kTextureNameSize * 4];
                    std::snprintf(dataFile, sizeof dataFile, "%s/%s", directory, name);
                    if (load(dataFile)) ParseLoadedData();
                }
            }
            prefix[0] = 0;
            at += 8 + chunkSize;
        }
        // A set with chunks but none naming data files is not a set: the
        // level's particles would vanish without a word.
        if (!named) sysStatus::Error("SpriteEd::loadSpriteSet-spr file %s has no DAT0 chunk\n", path);
    }
    memUnlockTempBuffer();
    return true;
}

// Has the manager make the system, hands generic and leaf particles their sprite ids, copies the
// definition over and only then calls InitSystem, so that it meets complete settings. The
// definition's own position is not used: the place is `at`. Null means a missing argument or that
// the manager made no system.
ParticleSystem* SpriteEd::CreateParticleSystem(EdSystem* def, ParticleManager* pm, const Point4d& at) {
    if (!def || !pm) return nullptr;
    ParticleSystem* s = pm->CreateSystem(def, def->repeatCount);
    if (!s) return nullptr;
    if (s->type == PART_SYS_GENERIC) {
        GenericSystem* g = static_cast<GenericSystem*>(s);
        // The manager made at most the definition's count cut to the table and
        // to the definition's id run; only the particles it made are used.
        for (u32 i = 0; i < g->numParticles; i++)
            if (g->particles[i]) g->particles[i]->spriteId = def->idStart + i < kMaxIds ? ids[def->idStart + i] : 0;
    } else if (s->type == PART_SYS_LEAF) {
        LeafSystem* l = static_cast<LeafSystem*>(s);
        for (u32 i = 0; i < l->numParticles; i++)
            if (l->particles[i]) l->particles[i]->spriteId = def->idStart + i < kMaxIds ? ids[def->idStart + i] : 0;
    }
    s->particleVelocity = def->velocity;
    s->positionVariance = def->positionVariance;
    s->velocityVariance = def->velocityVariance;
    s->particleGravity = def->gravity;
    s->particleGravityVariance = def->gravityVariance;
    s->particleWakeVariance = def->particleWakeVariance;
    s->particleLife = def->particleLife;
    s->particleLifeVariance = def->particleLifeVariance;
    s->wakeTime = def->wakeTime;
    s->wakeTimeVariance = def->wakeTimeVariance;
    // Holds the newest system only; creating another from the same definition replaces it.
    def->system = s;
    u32 kindFlags = 0;
    if (s->type == PART_SYS_GENERIC) {
        GenericSystem* g = static_cast<GenericSystem*>(s);
        g->spriteEd = this;
        // The definition stores the opposite sense: 0 means the fade is on.
        g->fadeOverLife = def->noFadeOverLife == 0;
        g->alphaTableOn = def->alphaTable > 0;
        g->fadeReverse = def->noReverse == 0;
        g->fadeInOut = def->fadeInOut > 0;
        g->fadeInEnd = def->fadeInEnd;
        g->fadeOutStart = def->fadeOutStart;
        // 0 means not set and leaves the system's present value.
        if (def->maxAlpha != 0.0f) g->maxAlpha = def->maxAlpha;
        // Fading in and out wins over the other two: a definition that also asks for the alpha
        // table gets only this one.
        if (g->fadeInOut) g->fadeOverLife = g->alphaTableOn = 0;
        kindFlags = def->flags & (PSF_CONTINUOUS | PSF_DEFINITION_0400);
    }
    if (s->type == PART_SYS_LEAF) {
        LeafSystem* l = static_cast<LeafSystem*>(s);
        l->spriteEd = this;
        // A leaf definition keeps its random frequency in the four fade bytes.
        std::memcpy(&l->randomFrequency, &def->fadeInOut, 4);
        l->frequencyVariance = def->fadeInEnd;
        l->driftTime = def->fadeOutStart;
        kindFlags = def->flags & (PSF_CONTINUOUS | PSF_ATTACHED);
    }
    pm->InitSystem(s, &at);
    s->SetSystemFlags(kindFlags | PSF_CULL | PSF_LOD);
    s->id = def->id;
    return s;
}

ParticleSystem* SpriteEd::CreateParticleSystemByID(ParticleManager* pm, int id, const Point4d& at) {
    EdSystem* def = FindSystemByID(id);
    return def ? CreateParticleSystem(def, pm, at) : nullptr;
}

// index is a place in load order, not the id, so it shifts with the files loaded before.
ParticleSystem* SpriteEd::CreateParticleSystem(ParticleManager* pm, int index, const Point4d& at) {
    if (index < 0 || static_cast<u32>(index) >= systemCount) return nullptr;
    return CreateParticleSystem(&definitions[index], pm, at);
}

void SpriteEd::DestroyParticleSystem(ParticleSystem* system, ParticleManager* pm) {
    if (!system || !pm) return;
    if (system->type == PART_SYS_GENERIC) {
        GenericSystem* g = static_cast<GenericSystem*>(system);
        // Particles go before their system, and each slot is cleared so that KillSystem meets no
        // pointer to a killed particle.
        for (u32 i = 0; i < g->numParticles; i++)
            if (g->particles[i]) {
                pm->KillParticle(g->particles[i]);
                g->particles[i] = nullptr;
            }
    } else if (system->type != PART_SYS_LEAF) {
        sysStatus::Error("SpriteEd::DestroyParticleSystem-unsupported system type %i\n", system->type);
    }
    system->systemFlags ^= PSF_ACTIVE;
    pm->KillSystem(system);
}
