// The model file: the chunk loop, textures (resident or in main memory for
// the shared temporary area), material resolution, bounds and the in-place
// set-up of the strip packets for the microprogram.
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "mod/modModel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"

// Turns a model file into data the drawer can send by DMA without copying it. sCreate reads the
// file behind a zeroed record in one block and calls Load, which walks the chunks, checks the
// strips, resolves materials, measures bounds and prepares the packets. That order matters,
// because later steps follow sizes and pointers that earlier ones have checked. The work rewrites
// the file's bytes in place, offsets becoming addresses, so a block can go through Load once. The
// accessors find vertex data afterwards by walking a strip's blocks again.
s16 modModelResources::tempTextureBlock = -1;
s16 modModelResources::tempTextureSize = 0;
// With this set, textures stay in main memory and are uploaded at draw time to the area at
// tempTextureBlock. That block has to be set before such a model is loaded, because its value is
// added into the materials during the load and not again.
bool modModelResources::resCreatorUseTempTextures = true;

namespace {

enum : u32 {
    kGsTex0 = 6,
    kVifNopMask = 0x00FFFFFFu,
    kDmaRetByte = 0x60,
    kPageBuffer = 8192,
};

// Spring numbers are factors and short distances: anything near the float
// range is damage, and would overflow the update.
constexpr float kModFurLimit = 1.0e6f;

u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u32 id4(const char* s) { return rd32(reinterpret_cast<const u8*>(s)); }

// A damaged file: one line naming the file and the fault.
[[noreturn]] __attribute__((format(printf, 2, 3))) void malformed(const char* file, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sysStatus::Error("modModelResources::Load - %s in %s\n", text, file);
}

// Bytes an UNPACK code's data takes.
u32 unpackBytes(u32 code) {
    // The low two format bits give the element size and the upper two one less than the element
    // count; size code 3 is the packed colour format of two bytes per vector. Code 0x680A0000 has
    // format 8, so 3 elements of 4 bytes, and its 10 vectors take 120 bytes. A count of 0 stands
    // for 256.
    const u32 format = (code >> 24) & 0xF;
    u32 num = (code >> 16) & 0xFF;
    if (num == 0) num = 256;
    const u32 vn = format >> 2, vl = format & 3;
    const u32 perVector = vl == 3 ? 2 : (vn + 1) * (4u >> vl);
    return num * perVector;
}

bool isUnpack(u32 code) { return ((code >> 24) & 0x60) == 0x60; }

u32 align16(u32 v) { return (v + 15) & ~15u; }

// The vertex blocks of a strip: up to four UNPACK blocks from packet + 48,
// each on a 16-byte boundary, and a moving strip's rest positions.
struct StripBlocks {
    u8* code[4];
    u8* rest;  // moving strips
    u32 count;
};

// Walks the blocks; returns false when a block leaves the strip or holds
// fewer vectors than the strip has vertices (the loader normalises and the
// instance copies that many).
bool walkBlocks(modStripHeader* s, StripBlocks& out) {
    u8* const strip = reinterpret_cast<u8*>(s);
    // A textured strip has an extra quadword for its material tag, so its packet starts at 32
    // instead of 16, and its first vertex block at 32 + 48 = 80.
    const u32 packet = s->layout == kModLayoutTextured ? 32 : 16;
    const bool moving = (s->flags & kModStripMoving) != 0;
    // A moving strip keeps its positions after the blocks, so it has one block fewer and its
    // normals are block 0. In other strips positions are block 0 and normals block 1.
    out.count = moving ? 3 : 4;
    out.rest = nullptr;
    u32 at = packet + 48;
    for (u32 i = 0; i < out.count; i++) {
        if (at + 4 > s->size) return false;
        const u32 code = rd32(strip + at);
        if (!isUnpack(code)) return false;
        u32 vectors = (code >> 16) & 0xFF;
        if (vectors == 0) vectors = 256;
        if (vectors < s->numVertices) return false;
        out.code[i] = strip + at;
        // The code takes 4 bytes and the next block starts on a 16-byte boundary: 10 three-float
        // vectors from offset 80 end at 80 + 4 + 120 = 204, so the next is looked for at 208.
        at = align16(at + 4 + unpackBytes(code));
        if (at > s->size) return false;
    }
    if (moving) {
        if (at + 12u * s->numVertices > s->size) return false;
        out.rest = strip + at;
    }
    return true;
}

bool blocksOf(modStripHeader* s, StripBlocks& out) {
    if (!s) return false;
    return walkBlocks(s, out);
}

template <typename F>
void forEachStrip(modModelResources* r, F f) {
    // Follows the object and strip records without checking them, so Load calls checkGeometry
    // before the steps that use this.
    for (u32 o = 0; o < r->numObjects; o++) {
        modObjectHeader* obj = r->objects[o];
        modStripHeader* s = modModelResources::FirstStrip(obj);
        for (u32 i = 0; i < obj->numStrips; i++, s = modModelResources::NextStrip(s)) f(obj, s);
    }
}

// Everything the loader and the drawer will follow must lie in the file:
// object headers, strip records, their packets and vertex blocks.
void checkGeometry(modModelResources* r, u8* file) {
    const u8* end = file + r->fileSize;
    for (u32 o = 0; o < r->numObjects; o++) {
        u8* obj = reinterpret_cast<u8*>(r->objects[o]);
        if (obj < file || obj + 16 > end) malformed(r->name, "object %u lies outside the file", o);
        const modObjectHeader* h = r->objects[o];
        u8* at = obj + 16;
        for (u32 i = 0; i < h->numStrips; i++) {
            if (at + 16 > end) malformed(r->name, "strip %u of object %u lies outside the file", i, o);
            modStripHeader* s = reinterpret_cast<modStripHeader*>(at);
            const u32 packet = s->layout == kModLayoutTextured ? 32 : 16;
            // The size leads to the next record, so it is checked before it is used. A multiple of
            // 16 keeps the DMA tags of later strips aligned, and the minimum keeps the read of the
            // packet's tag inside the record.
            if (s->size < packet + 48 || s->size % 16 || at + s->size > end)
                malformed(r->name, "strip %u of object %u has a bad size %u", i, o, s->size);
            const u32 qwc = rd32(at + packet) & 0xFFFF;
            // A packet is its tag plus qwc quadwords: for a textured strip with a qwc of 10 it
            // ends at 32 + 16 + 160 = 208, which must not pass the record. SetupRender2 relies on
            // this when it writes to the last quadword.
            if (packet + 16 + 16 * qwc > s->size)
                malformed(r->name, "strip %u of object %u has a packet past its record", i, o);
            StripBlocks b;
            if (!walkBlocks(s, b))
                malformed(r->name, "strip %u of object %u has %u vertices but vertex blocks that do not hold them", i,
                          o, s->numVertices);
            // A vertex at infinity or not a number would be drawn as a
            // streak across the screen.
            const float* xyz = reinterpret_cast<const float*>(s->flags & kModStripMoving ? b.rest : b.code[0] + 4);
            const float* normals = reinterpret_cast<const float*>(b.code[s->flags & kModStripMoving ? 0 : 1] + 4);
            for (u32 k = 0; k < 3 * s->numVertices; k++)
                if (!std::isfinite(xyz[k]) || !std::isfinite(normals[k]))
                    malformed(r->name, "strip %u of object %u has vertex %u at a position or normal that is not a "
                              "finite number", i, o, k / 3);
            if ((s->flags & kModStripInstance) && s->instanceIndex >= kModMaxInstanceStrips)
                malformed(r->name, "strip %u of object %u has instance strip %u", i, o, s->instanceIndex);
            at += s->size;
        }
    }
}

// Each material record: its size, passes and pass stride inside the file.
void checkMaterials(modModelResources* r, u8* file) {
    const u8* end = file + r->fileSize;
    for (u32 m = 0; m < r->numMaterials; m++) {
        const u8* mat = r->materials[m];
        if (!mat) continue;
        if (mat < file || mat + 32 > end) malformed(r->name, "material %u lies outside the file", m);
        const u32 size = rd32(mat), passes = rd32(mat + 20), stride = rd32(mat + 24);
        if (passes >= 3) sysStatus::Error("modModelResources::SetupRender2-more than 2 passes not supported.\n");
        // Computed in 64 bits so that a huge stride cannot wrap to a small number. Two passes with
        // a stride of 6 need 32 + 192 = 224 bytes. Six is the minimum because the drawer sends six
        // quadwords of registers for a pass.
        const u64 need = 32 + 16ull * stride * passes;
        if (stride < 6 && passes) malformed(r->name, "material %u has a pass stride of %u", m, stride);
        if (need > size || mat + need > end) malformed(r->name, "material %u has passes past its record", m);
    }
}

// Drops one reference; the last destroys the image in place (level memory).
void unreferenceSafe(texQV2Image* image) {
    if (image->refCount > 0) image->refCount--;
    if (image->refCount == 0) image->~texQV2Image();
}

}  // namespace

// ---- creation --------------------------------------------------------------------

u8* modModelResources::sCreate(const char* name) {
    FileInterface* fs = FileInterface::pFileSystem;
    const int size = fs && name ? fs->GetFileSize(name, -1) : -1;
    if (size < 1) sysStatus::Error("modModelResources::Create-Could not open file %s", name ? name : "");
    // The file starts kModResourceRecordSize bytes into the block, and ResolveMaterials2 finds it
    // again by that distance. It holds DMA tags, which have to lie on quadword boundaries, hence
    // the alignment.
    u8* block = static_cast<u8*>(memGetGrabAndHold(static_cast<unsigned>(size) + kModResourceRecordSize, 16));
    if (!block) sysStatus::Error("modModelResources::Create-out of memory allocating file buffer\n");
    if (reinterpret_cast<uintptr_t>(block) & 15) sysStatus::Error("modModelResources::Create-pData not on qword bound");
    u8* file = block + kModResourceRecordSize;
    int read = 0;
    sysFILE f = fs->Open(name, 1, -1, 0);
    if (f.size >= 0) {
        read = fs->Read(file, size, f);
        fs->Close(f);
    }
    if (read != size) sysStatus::Error("modModelResources::Create-short read of %s (%i of %i bytes)\n", name, read, size);
    modModelResources* r = reinterpret_cast<modModelResources*>(block);
    // Tables the file does not contain stay null and their counts 0, which later code tests for.
    // The fields set below need another value to mean none.
    std::memset(static_cast<void*>(r), 0, kModResourceRecordSize);
    r->materialVersion = kModNoMaterialVersion;
    r->textureBaseBlock = -1;
    r->fileSize = static_cast<u32>(size);
    std::snprintf(r->name, sizeof r->name, "%s", name);
    r->Load(file, resCreatorUseTempTextures);
    return block;
}

void modModelResources::sDestroy(u8* data) {
    if (data) reinterpret_cast<modModelResources*>(data)->Destroy();
}

int modModelResources::Destroy() {
    // Frees no memory here: an image is destroyed in place when its last reference goes, and the
    // block is not returned. Clearing the counts makes a later draw of this record find no
    // objects.
    for (texQV2Image*& t : textures) {
        if (t) unreferenceSafe(t);
        t = nullptr;
    }
    name[0] = 0;
    textureBaseBlock = -1;
    numObjects = 0;
    objects = nullptr;
    numMaterials = 0;
    materials = nullptr;
    return -1;
}

void modModelResources::Load(u8* file, bool useTempTextures) {
    if (fileSize < 16 || rd32(file) != id4("FORM")) sysStatus::Error("%s isn't an iff file\n", name);
    if (rd32(file + 8) != id4("MOD0")) sysStatus::Error("%s isn't a model file\n", name);
    // The second word is used as an offset from the start of the file, so it bounds the chunk walk
    // directly. The first chunk is looked for at 16, after the header.
    const u32 endOffset = rd32(file + 4);
    if (endOffset > fileSize) malformed(name, "end offset %u past the file's %u bytes", endOffset, fileSize);
    u32 at = 16;
    bool info = false, objectTable = false;
    while (at < endOffset) {
        // Zero bytes between chunks are padding, skipped one at a time. This works because the ids
        // looked for begin with a letter.
        if (file[at] == 0) {
            at++;
            continue;
        }
        if (at + 8 > endOffset) malformed(name, "chunk header at %u past the end", at);
        const u32 id = rd32(file + at), size = rd32(file + at + 4);
        u8* data = file + at + 8;
        char quoted[24];
        // Written as a subtraction so that a huge size cannot wrap around; the header test above
        // makes sure that endOffset - at - 8 is not negative.
        if (size > endOffset - at - 8)
            malformed(name, "chunk %s of %u bytes past the end", sysQuoteId(file + at, quoted), size);
        if (id == id4("INF0")) ParseInfoChunk(data, size), info = true;
        else if (id == id4("GEO0")) ParseGeoChunk(data, size);
        else if (id == id4("GPT0")) ParseGeoPointerChunk(file, data, size), objectTable = true;
        else if (id == id4("TEX2")) ParseTexture2Chunk(data, size, useTempTextures);
        else if (id == id4("MAT2")) ParseMaterial2Chunk(data, size);
        else if (id == id4("MPT0")) ParseMaterialPointerChunk(file, data, size);
        else if (id == id4("SVX0")) ParseSpecialVertexChunk(data, size);
        at += 8 + size;
    }
    // A model states its version and lists its objects: a file without them
    // is no model of ours (another FORM, or one cut short).
    if (!info) malformed(name, "no INF0 chunk (a model's version)");
    if (!objectTable) malformed(name, "no GPT0 chunk (a model's object table)");
    // Textured strips are pointed at the MPT0 table: without it they would
    // upload from address 0.
    if (materialVersion == kModMaterialVersion && !materials)
        malformed(name, "MAT2 materials without the MPT0 table that lists them");
    checkGeometry(this, file);
    ResolveMaterials();
    GetBoundingVolumes();
    SetupRender2();
}

void modModelResources::ParseInfoChunk(u8* data, u32 size) {
    if (size < 4) malformed(name, "INF0 of %u bytes", size);
    const u32 version = rd32(data);
    if (version != 0)
        sysStatus::Error("modModelResources::ParseInfoChunk-version is %i, require version %i\n",
                         static_cast<int>(version), 0);
}

void modModelResources::ParseGeoChunk(u8* data, u32 size) {
    if (size < 6) malformed(name, "GEO0 of %u bytes", size);
    u16 n;
    std::memcpy(&n, data + 4, 2);
    if (n > kModMaxInstanceStrips)
        sysStatus::Error("modModelResources::ParseGeoChunk-too many instance strips (%i,max is %i)\n", n,
                         static_cast<int>(kModMaxInstanceStrips));
    numInstanceStrips = n;
}

void modModelResources::ParseGeoPointerChunk(u8* file, u8* data, u32 size) {
    if (size < 4) malformed(name, "GPT0 of %u bytes", size);
    const u32 n = rd32(data);
    // The table follows its 4-byte count, so a chunk of 12 bytes holds at most (12 - 4) / 4 = 2
    // objects. Dividing the size, instead of multiplying n, avoids an overflow with a large count
    // from the file.
    if (n > (size - 4) / 4) malformed(name, "GPT0 lists %u objects in %u bytes", n, size);
    u32* table = reinterpret_cast<u32*>(data + 4);
    for (u32 i = 0; i < n; i++) {
        if (table[i] > fileSize - 16 || table[i] < 16) malformed(name, "object offset %u outside the file", table[i]);
        // The 32-bit offset is overwritten by the address it leads to, so that the table in the
        // file serves as the pointer array. This depends on pointers being 4 bytes wide.
        table[i] = static_cast<u32>(reinterpret_cast<uintptr_t>(file + table[i]));
    }
    numObjects = n;
    objects = reinterpret_cast<modObjectHeader**>(table);
}

void modModelResources::ParseTexture2Chunk(u8* data, u32 size, bool useTempTextures) {
    if (size < 4) malformed(name, "TEX2 of %u bytes", size);
    const u32 count = rd32(data);
    if (count > kModMaxTextures)
        sysStatus::Error("modModelResources::ParseTexture2Chunk-too many texture files (%i, max is %i)\n",
                         static_cast<int>(count), static_cast<int>(kModMaxTextures));
    char dir[64] = "", base[64];
    const char* slash = nullptr;
    // Texture paths are derived from the model's name: models/crate.mod with two textures gives
    // models/crate_tex0.at and models/crate_tex1.at. The chunk supplies just the count.
    for (const char* c = name; *c; c++)
        if (*c == '/' || *c == '\\') slash = c;
    if (slash) std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - name), name);
    std::snprintf(base, sizeof base, "%s", slash ? slash + 1 : name);
    if (char* dot = std::strrchr(base, '.')) *dot = 0;
    if (!useTempTextures) {
        int blocks = 0;
        for (u32 i = 0; i < count; i++) {
            char texName[80];
            std::snprintf(texName, sizeof texName, "%s_tex%i", base, static_cast<int>(i));
            textures[i] = LoadImage(dir, texName, false);
            if (textures[i]) blocks += textures[i]->width * textures[i]->height / 64;
        }
        // ResolveMaterials2 adds this block to the materials' texture offsets, which therefore
        // count from the first image.
        textureBaseBlock = textures[0] ? textures[0]->textureBlock : -1;
        Printf("file %s uses %i texture blocks\n", name, blocks);
        return;
    }
    if (tempTextureBlock < 0)
        sysStatus::Error("modModelResources::ParseTexture2Chunk-temp textures are specified, but no temp texture "
                         "block has been supplied.\n");
    textureBaseBlock = -1;
    // The image slots stay empty on this path; ResolveMaterials2 and drawModel2 take an empty
    // first slot as the sign of temporary textures.
    for (texQV2Image*& t : textures) t = nullptr;
    FileInterface* fs = FileInterface::pFileSystem;
    for (u32 i = 0; i < count; i++) {
        char path[160];
        std::snprintf(path, sizeof path, "%s/%s_tex%i.at", dir, base, static_cast<int>(i));
        const int bytes = fs ? fs->GetFileSize(path, -1) : -1;
        if (bytes <= 0) sysStatus::Error("modModelResources::ParseTexture2Chunk-cannot open %s\n", path);
        u8* buffer = static_cast<u8*>(memGetGrabAndHold(static_cast<unsigned>(bytes), 16));
        if (!fs->LoadFile(path, 1, buffer, nullptr, nullptr))
            sysStatus::Error("modModelResources::ParseTexture2Chunk-cannot open %s\n", path);
        // The pixels are uploaded whole at draw time: a file shorter than
        // them would send what lies after it.
        const u64 w = bytes >= 72 ? rd32(buffer + 64) : 0, h = bytes >= 72 ? rd32(buffer + 68) : 0;
        if (bytes < 96 || static_cast<u64>(bytes) < 96 + w * h * 4)
            malformed(path, "texture of %i bytes is shorter than its %llu bytes of pixels", bytes,
                      static_cast<unsigned long long>(96 + w * h * 4));
        tempTextureFiles[i] = buffer;
        const u64 blocks = w * h * 4 / 256;
        if (blocks > static_cast<u64>(tempTextureSize))
            sysStatus::Warning("modModelResources::ParseTexture2Chunk-texture too large (%i blocks, max is %i) (%s)\n",
                               static_cast<int>(blocks), tempTextureSize, path);
    }
}

void modModelResources::ParseMaterial2Chunk(u8*, u32) { materialVersion = kModMaterialVersion; }

void modModelResources::ParseMaterialPointerChunk(u8* file, u8* data, u32 size) {
    if (materialVersion != 0 && materialVersion != kModMaterialVersion)
        sysStatus::Error("modModelResources::ParseMaterialPointerChunk-unsupported material version %i (or TEX "
                         "chunk not loaded yet)\n",
                         static_cast<int>(materialVersion));
    if (size < 4) malformed(name, "MPT0 of %u bytes", size);
    const u32 n = rd32(data);
    if (n > (size - 4) / 4) malformed(name, "MPT0 lists %u materials in %u bytes", n, size);
    u32* table = reinterpret_cast<u32*>(data + 4);
    for (u32 i = 0; i < n; i++) {
        // An offset of 0 marks an unused material and stays a null pointer, which the loops over
        // materials skip. A strip that names one is refused in ResolveMaterials2.
        if (table[i] == 0) continue;
        if (table[i] > fileSize - 32 || table[i] < 16) malformed(name, "material offset %u outside the file", table[i]);
        table[i] = static_cast<u32>(reinterpret_cast<uintptr_t>(file + table[i]));
    }
    numMaterials = n;
    materials = reinterpret_cast<u8**>(table);
}

// Each instance reads the behaviour blocks again: their sizes, the fur
// count and the spring numbers are checked here, once, against the chunk.
void modModelResources::ParseSpecialVertexChunk(u8* data, u32 size) {
    if (size < 4) malformed(name, "SVX0 of %u bytes has no behaviour count", size);
    const u32 blocks = rd32(data);
    u64 at = 4;
    for (u32 b = 0; b < blocks; b++) {
        if (at + 8 > size) malformed(name, "SVX0 behaviour block %u of %u lies past the %u-byte chunk", b, blocks, size);
        const u32 behaviour = rd32(data + at) & 0xFFFF, bytes = rd32(data + at + 4);
        if (at + 8 + bytes > size)
            malformed(name, "SVX0 behaviour block %u of %u bytes runs past the %u-byte chunk", b, bytes, size);
        if (behaviour == 1) {
            const u8* fur = data + at + 8;
            // The fur block is a 4-byte count followed by the records. The length is tested for
            // those 4 bytes first, because the count is read from them.
            if (bytes < 4 || 4 + u64{rd32(fur)} * sizeof(modFurRecord) > bytes)
                malformed(name, "SVX0 fur count %u does not fit its %u-byte block", bytes < 4 ? 0 : rd32(fur), bytes);
            for (u32 r = 0; r < rd32(fur); r++) {
                modFurRecord rec;
                std::memcpy(&rec, fur + 4 + r * sizeof rec, sizeof rec);
                const float springs[] = {rec.follow, rec.stiffness, rec.maxDistance, rec.retention};
                for (float f : springs)
                    if (!std::isfinite(f) || std::fabs(f) > kModFurLimit)
                        malformed(name, "SVX0 fur record %u has a spring number %g out of range", r, f);
            }
        }
        at += 8 + bytes;
    }
    specialVertexChunk = data;
}

texQV2Image* modModelResources::LoadImage(const char* dir, const char* imageName, bool warnIfLarge) {
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s.at", dir, imageName);
    // An image already loaded under this path is shared and its count raised, so that Destroy can
    // drop one reference per model and the image goes with the last.
    if (texQV2Image* known = texQV2Image::QV2Image(static_cast<short>(texQV2Image::Find(path)))) {
        known->Reference();
        return known;
    }
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || fs->GetFileSize(path, -1) <= 0)
        sysStatus::Error("modModelResources::LoadImage - texture file %s not found\n", path);
    texAlignedImage2::StartUsingSystemTempBuffer();
    texAlignedImage2 aligned(path);
    if (std::strlen(path) >= 60) {
        sysStatus::WarningHold("modModelResources::LoadImage-filename too long (%s, max is 60 chars)\n", path);
        char shortName[61];
        std::snprintf(shortName, sizeof shortName, "%s", path);
        aligned.Name(shortName);
    }
    if (!aligned.IsValid()) sysStatus::Error("modModelResources::LoadImage - texture file %s not found\n", path);
    texQV2Image2* image = new (memGetGrabAndHold(sizeof(texQV2Image2), 16)) texQV2Image2(&aligned, false);
    image->Reference();
    image->flags |= texQV2Image::kSkipWidthCheck | texQV2Image::kSkipHeightCheck;
    const int bytes = aligned.width * aligned.height * aligned.bitsPerPixel / 8;
    if (warnIfLarge && bytes > static_cast<int>(kPageBuffer)) {
        sysStatus::WarningHold("texture %s is too large.\n", path);
        Printf("  texture %s is %i x %i x %i bpp = %i bytes, page buffer is %i\n", path, aligned.width, aligned.height,
               aligned.bitsPerPixel, bytes, static_cast<int>(kPageBuffer));
    }
    texAlignedImage2::StopUsingSystemTempBuffer();
    return image;
}

// ---- resolution ----------------------------------------------------------------------

void modModelResources::ResolveMaterials() {
    if (materialVersion != kModMaterialVersion)
        sysStatus::Error("modModelResources::ResolveMaterials-unsupported material version %i\n",
                         static_cast<int>(materialVersion));
    ResolveMaterials2();
}

void modModelResources::ResolveMaterials2() {
    if (!materials) return;
    checkMaterials(this, reinterpret_cast<u8*>(this) + kModResourceRecordSize);
    const bool resident = textures[0] != nullptr;
    const u64 B = static_cast<u64>(static_cast<s64>(resident ? textureBaseBlock : tempTextureBlock));
    for (u32 m = 0; m < numMaterials; m++) {
        u8* mat = materials[m];
        if (!mat) continue;
        const u32 passes = rd32(mat + 20), stride = rd32(mat + 24);
        for (u32 p = 0; p < passes; p++) {
            u8* pass = mat + 32 + 16 * stride * p;
            u64 reg, value;
            // In the second quadword of a pass, bytes 16 to 23 hold a value and bytes 24 to 31 its
            // register number, which has to be TEX0 for the patch below to make sense.
            std::memcpy(&reg, pass + 24, 8);
            if (reg != kGsTex0) sysStatus::Error("modModelResources::ResolveMaterials2-expected PLT_GS_TEX0_1\n");
            // This second pass takes the shared reflection registers in drawStrip2, so its own
            // TEX0 is left as it is.
            if (p == 1 && (mat[28] & 0x80)) continue;
            std::memcpy(&value, pass + 16, 8);
            // TEX0 holds the texture block in bits 0 to 13 and the palette block in bits 37 to 50.
            // The file stores both relative to a base: an offset of 0x20 with a base of 0x2A00
            // becomes 0x2A20. The masks keep a sum from spilling into the neighbouring fields.
            const u64 tbp = ((value & 0x3FFF) + B) & 0x3FFF;
            const u64 cbp = (((value >> 37) & 0x3FFF) + B) & 0x3FFF;
            value = (value & ~0x3FFFull & ~(0x3FFFull << 37)) | tbp | (cbp << 37);
            // The top three bits, CLD, are set to 1 to reload the palette whenever TEX0 is
            // written, since in the shared area another model's textures may have replaced it.
            if (!resident) value = (value & ~(7ull << 61)) | (1ull << 61);
            std::memcpy(pass + 16, &value, 8);
        }
    }
    forEachStrip(this, [&](modObjectHeader*, modStripHeader* s) {
        if (s->layout != kModLayoutTextured) return;
        if (s->material >= numMaterials || !materials[s->material])
            sysStatus::Error("modModelResources::SetupRender2-cannot find material id %i (file %s)\n", s->material, name);
        // Redirects the strip's material tag to the six quadwords of registers after the
        // material's 32-byte header, keeping the tag's id. Bit 63 selects scratchpad memory, so
        // the address is cut to 31 bits and that bit is left as it was.
        u8* tag = reinterpret_cast<u8*>(s) + 16;
        u64 t;
        std::memcpy(&t, tag, 8);
        const u64 address = static_cast<u64>(static_cast<u32>(reinterpret_cast<uintptr_t>(materials[s->material] + 32)) &
                                              0x7FFFFFFFu);
        t = (t & ~0xFFFFull & ~(0x7FFFFFFFull << 32)) | 6 | (address << 32);
        std::memcpy(tag, &t, 8);
        u32 unpack = rd32(tag + 12);
        // Destination address 254 is 0xFE, the same place to which drawStrip2 unpacks the second
        // pass registers.
        unpack = (unpack & ~0x3FFu) | 254;
        std::memcpy(tag + 12, &unpack, 4);
    });
}

void modModelResources::GetBoundingVolumes() {
    Vector3d lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    float largest = 0.0f;
    forEachStrip(this, [&](modObjectHeader*, modStripHeader* s) {
        // Moving strips are measured by their rest positions, so the bounds do not follow what an
        // instance does to its vertices later.
        const float* v = GetVertices(s);
        for (u32 i = 0; v && i < s->numVertices; i++, v += 3) {
            lo.x = std::fmin(lo.x, v[0]);
            lo.y = std::fmin(lo.y, v[1]);
            lo.z = std::fmin(lo.z, v[2]);
            hi.x = std::fmax(hi.x, v[0]);
            hi.y = std::fmax(hi.y, v[1]);
            hi.z = std::fmax(hi.z, v[2]);
            const float d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            if (d > largest) largest = d;
        }
    });
    boundsMin = lo;
    boundsMax = hi;
    // The sphere is centred on the model's origin, to match Draw2, which tests points around the
    // world position. A farthest vertex at (3, 4, 0) gives 25, then a radius of 5 + 1 = 6 and a
    // square of 36. With no vertex away from the origin the radius stays 0, and Draw2 then skips
    // culling.
    if (largest != 0.0f) {
        radius = std::sqrt(largest) + 1.0f;
        radiusSquared = radius * radius;
    }
}

void modModelResources::SetupRender2() {
    forEachStrip(this, [&](modObjectHeader*, modStripHeader* s) {
        u8* packet = GetStripPacket(s);
        // Byte 3 is the top of the tag's first word, where 0x60 sets the id to RET: the packet is
        // entered through a CALL and has to lead back to the batch.
        packet[3] = kDmaRetByte;
        // The second pass is the material's to give, not the file's.
        s->passFlags &= ~kModPassTwo;
        u32* params = reinterpret_cast<u32*>(packet + 16);
        if (s->layout == kModLayoutTextured) params[0] = 1;
        if (materialVersion == kModMaterialVersion && materials) {
            if (s->material >= numMaterials || !materials[s->material])
                sysStatus::Error("modModelResources::SetupRender2-cannot find material id %i (file %s)\n", s->material,
                                 name);
            const u8* mat = materials[s->material];
            float specular = 0.0f, diffuse = 1.0f;
            const u8 specByte = mat[29], diffByte = mat[30];
            // Both bytes are in sixteenths, and the defaults apply only when both are 0. Bytes of
            // 8 and 16 give 0.5 and 1.0, while 8 and 0 give 0.5 and no diffuse part.
            if (specByte || diffByte) {
                specular = specByte / 16.0f;
                diffuse = diffByte / 16.0f;
            }
            u32 specBits;
            std::memcpy(&specBits, &specular, 4);
            // The lowest mantissa bit doubles as a flag that there is a specular part: 1.0 turns
            // from 0x3F800000 into 0x3F800001.
            if (specByte) specBits |= 1;
            params[2] = specBits;
            std::memcpy(&params[3], &diffuse, 4);
            if (rd32(mat + 20) == 2) {
                s->passFlags |= kModPassTwo;
                // The last quadword's first VIF code would start the strip:
                // the chain starts both passes itself.
                const u32 qwc = rd32(packet) & 0xFFFF;
                // The data quadwords follow the tag, so the last starts at 16 * qwc. With its
                // command byte cleared the code becomes a NOP.
                u32* last = reinterpret_cast<u32*>(packet + 16 * qwc);
                *last &= kVifNopMask;
            }
        }
        params[1] = 0;
        StripBlocks b;
        blocksOf(s, b);
        u8* normals = b.code[s->flags & kModStripMoving ? 0 : 1];
        // The loop below treats the data as three floats per normal, so another format is refused
        // rather than scrambled.
        if (rd32(normals) >> 24 != 0x68)
            sysStatus::Error("modModelResources::SetupRender2-error trying to normalize normals - expected "
                             "kvcUnpackV3_32\n");
        float* n = reinterpret_cast<float*>(normals + 4);
        for (u32 i = 0; i < s->numVertices; i++, n += 3) {
            const Vector3d v = Vector3d(n[0], n[1], n[2]).Normalized();
            n[0] = v.x;
            n[1] = v.y;
            n[2] = v.z;
        }
        if (s->numVertices > kModMaxVertices)
            sysStatus::Error("modModelResources::SetupRender2-strip has %i vertices (max is 60)\n", s->numVertices);
    });
}

// ---- accessors -----------------------------------------------------------------------

u8* modModelResources::GetStripPacket(modStripHeader* s) {
    return reinterpret_cast<u8*>(s) + (s->layout == kModLayoutTextured ? 32 : 16);
}

float* modModelResources::GetStripXyz(modStripHeader* s) {
    StripBlocks b;
    // Moving strips have no positions among their blocks, so they are turned away here;
    // GetVertices picks the accessor that fits. The 4 bytes skipped are the UNPACK code.
    if (!s || (s->flags & kModStripMoving) || !blocksOf(s, b)) return nullptr;
    return reinterpret_cast<float*>(b.code[0] + 4);
}

u64* modModelResources::GetStripGifTag(modStripHeader* s) {
    if (!s || (s->flags & kModStripMoving)) return nullptr;
    return reinterpret_cast<u64*>(GetStripPacket(s) + 32);
}

float* modModelResources::GetStripNormals(modStripHeader* s) {
    StripBlocks b;
    if (!blocksOf(s, b)) return nullptr;
    return reinterpret_cast<float*>(b.code[s->flags & kModStripMoving ? 0 : 1] + 4);
}

float* modModelResources::GetStripMovingVertices(modStripHeader* s) {
    StripBlocks b;
    if (!s || !(s->flags & kModStripMoving) || !blocksOf(s, b)) return nullptr;
    return reinterpret_cast<float*>(b.rest);
}

float* modModelResources::GetVertices(modStripHeader* s) {
    if (!s) return nullptr;
    // Both results are three floats per vertex, so callers such as GetBoundingVolumes need not
    // know where the strip keeps them.
    return (s->flags & kModStripMoving) ? GetStripMovingVertices(s) : GetStripXyz(s);
}

u8* modModelResources::GetStripSt(modStripHeader*) {
    sysStatus::Error("modModelResources::GetStripSt - not implemented yet.\n");
}

u8* modModelResources::GetStripRgba(modStripHeader*) {
    sysStatus::Error("modModelResources::GetStripRgba - not implemented yet.\n");
}
