// Environment textures and materials: texture set 0 and the texture-set
// table, material resolution, animated (.atx) and scrolling materials, and
// the texture-set switch.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/envBase.h"
#include "env/envYModel.h"
#include "eng/engUtil.h"
#include "plt/kernel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr f32 kPi = 3.14159265358979f;

// Copying through memcpy lets these helpers read and write words at any byte offset of a loaded
// file or packet, with no alignment requirement on the pointer.
u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u64 rd64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
void wr32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
void wr64(u8* p, u64 v) { std::memcpy(p, &v, 8); }
// DMA tags and file records hold addresses in 32 bits. addrOf keeps only the low 32 bits, so a
// pointer survives the trip through addrOf and addr only when it lies below 4 GB.
u8* addr(u32 a) { return reinterpret_cast<u8*>(static_cast<uintptr_t>(a)); }
u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// TEX0 fields.
struct Tex0 {
    // Each setter clears its own field and masks the new value to the field's width, so a sum that
    // exceeds 0x3FFF wraps inside the field and leaves its neighbours alone.
    u64 v;
    u32 tbp0() const { return static_cast<u32>(v & 0x3FFF); }
    u32 cbp() const { return static_cast<u32>((v >> 37) & 0x3FFF); }
    void setTbp0(u32 b) { v = (v & ~0x3FFFull) | (b & 0x3FFF); }
    void setPsm(u32 p) { v = (v & ~(0x3Full << 20)) | (static_cast<u64>(p & 0x3F) << 20); }
    void setCbp(u32 b) { v = (v & ~(0x3FFFull << 37)) | (static_cast<u64>(b & 0x3FFF) << 37); }
};

// BITBLTBUF destination block.
u32 bitbltDbp(u64 v) { return static_cast<u32>((v >> 32) & 0x3FFF); }
u64 bitbltSetDbp(u64 v, u32 b) { return (v & ~(0x3FFFull << 32)) | (static_cast<u64>(b & 0x3FFF) << 32); }

// Pixels in an .at8 file start at byte 96, so a file shorter than kTempBufferMin cannot even hold
// its header.
enum : u32 { kPsmt8 = 0x13, kPsmt8H = 0x1B, kTempBufferMin = 96 };

// The A+D pairs of a material's register packet that lie inside the material.
int materialPairs(const envYMaterial1* m) { return static_cast<int>((m->size - 48) / 16); }
// A pair holds the register value in its first 8 bytes and the register number in the next 8. The
// pairs begin 48 bytes into the material, so a material of 128 bytes has (128 - 48) / 16 = 5 of
// them.
u8* materialPair(envYMaterial1* m, int i) { return reinterpret_cast<u8*>(m) + 48 + 16 * i; }

}  // namespace

// ---- texture set 0 --------------------------------------------------------------------

void envYModel::LoadSet0Images(int count, int chunk) {
    // Both texture chunk versions load set 0 through this method; the chunk number only selects
    // the name shown in error messages.
    const char* who = chunk == 2 ? "envYModel::ParseTexture2Chunk" : "envYModel::ParseTexture3Chunk";
    if (count > kMaxTextureFiles)
        sysStatus::Error("%s-too many texture files (%i, max is %i)\n", who, count, static_cast<int>(kMaxTextureFiles));
    s32 expected = 0;
    for (int i = 0; i < count; i++) {
        char name[256];
        std::snprintf(name, sizeof name, "%s/%s_tex%i.at", directory, baseName, i);
        envImageSlot& slot = images[i];
        // The slot's old image must be released before the slot is cleared, because the slot holds
        // the only details this method has for releasing it.
        if (slot.image) envTextures().unreferenceImage(&slot);
        slot = envImageSlot{nullptr, 0, 0, 0, 0};
        if (!envTextures().createImage(name, &slot)) sysStatus::Error("%s-cannot open %s\n", who, name);
        numImages = i + 1;
        if (slot.depth != 0) sysStatus::Error("%s-image must be 32-bit\n", who);
        // Block 65535 is how a slot reports that no GS memory was found for its image.
        if (slot.block == 65535) sysStatus::Error("%s-out of gs ram allocating %s\n", who, name);
        // A GS block is 256 bytes, or 64 pixels of 32 bits, so a 256 x 256 image takes 65536 / 64
        // = 1024 blocks.
        const s32 blocks = slot.width * slot.height / 64;
        if (i == 0) {
            // The first image fixes the base that ResolveTextureReferences2 and
            // ResolveAnimatedMaterials later add to the block numbers stored in the data.
            set0BaseBlock = slot.block;
            expected = slot.block + blocks;
        } else {
            // Stored block numbers are relative to one common base, so a gap between images would
            // shift every reference behind it. If image 0 starts at block 9000 and takes 1024
            // blocks, image 1 has to start at 10024.
            if (slot.block != expected) sysStatus::Error("%s-images must load consecutively in gs ram\n", who);
            expected += blocks;
        }
    }
}

// A TEX2 chunk starts with a file count and a palette count, and describes set 0 alone. It leaves
// tex3 untouched, so it gives LoadTextureSet no table to switch sets with.
void envYModel::ParseTexture2Chunk(const u8* d, u32 n) {
    if (n < 8) sysStatus::Error("envYModel::ParseTexture2Chunk-chunk of %u bytes is too small (%s)\n", n, fileName);
    const u32 files = rd32(d), palettes = rd32(d + 4);
    if (palettes != 0) sysStatus::Error("envYModel::ParseTexture2Chunk-numClutFiles != 0 (old version)\n");
    // The count is tested while still unsigned: 0xFFFFFFFF would become -1 as an int and slip
    // under the upper limit tested in LoadSet0Images.
    if (files > kMaxTextureFiles)
        sysStatus::Error("envYModel::ParseTexture2Chunk-too many texture files (%i, max is %i)\n",
                         static_cast<int>(files), static_cast<int>(kMaxTextureFiles));
    LoadSet0Images(static_cast<int>(files), 2);
}

// The set records follow the header directly in the chunk. The result is null without a TEX3 chunk
// or for a set outside 0 to numSets - 1, and otherwise points into the chunk itself.
envYTexture3Data* envYModel::GetTextureSet(int set) const {
    if (!tex3 || set < 0 || set >= tex3->numSets) return nullptr;
    return reinterpret_cast<envYTexture3Data*>(reinterpret_cast<u8*>(tex3) + sizeof(envYTexture3Header)) + set;
}

// The order here matters: set 0's images come first, then the streamed area directly behind them,
// then the loader's buffer, and last the 8H area and its pixels. The chunk is used in place, not
// copied.
void envYModel::ParseTexture3Chunk(u8* d, u32 n) {
    if (n < sizeof(envYTexture3Header))
        sysStatus::Error("envYModel::ParseTexture3Chunk-chunk of %u bytes is too small (%s)\n", n, fileName);
    if (reinterpret_cast<uintptr_t>(d) & 3)
        sysStatus::Error("envYModel::LoadGeometry-TEX3 chunk is not 4-byte aligned (%s)\n", fileName);
    envYTexture3Header* h = reinterpret_cast<envYTexture3Header*>(d);
    // Set 0's record is always read; every set's record must be in the chunk.
    if (h->numSets < 1 || sizeof(envYTexture3Header) + 12ull * h->numSets > n)
        sysStatus::Error("envYModel::ParseTexture3Chunk-%u set records do not fit the chunk (%s)\n", h->numSets, fileName);
    // GetTextureSet reads through this pointer from here on, so the chunk's memory has to stay
    // valid for as long as texture sets are looked up.
    tex3 = h;
    // Both names are kept because LoadTextureSet builds its file names from them later. A length
    // equal to the array size is refused too, since strcpy also writes the terminating zero.
    if (std::strlen(directory) >= sizeof tex3Directory)
        sysStatus::Error("envYModel::ParseTexture3Chunk-dir name too long '%s' (max is %i chars)\n", directory, 31);
    if (std::strlen(baseName) >= sizeof tex3BaseName)
        sysStatus::Error("envYModel::ParseTexture3Chunk-base name too long '%s' (max is %i chars)\n", baseName, 15);
    std::strcpy(tex3Directory, directory);
    std::strcpy(tex3BaseName, baseName);
    envYTexture3Data* set0 = GetTextureSet(0);
    if (set0->numFiles > kMaxTextureFiles)
        sysStatus::Error("envYModel::ParseTexture3Chunk-too many texture files (%i, max is %i)\n", set0->numFiles,
                         static_cast<int>(kMaxTextureFiles));
    LoadSet0Images(set0->numFiles, 3);

    // The streamed area is whatever the whole table needs beyond set 0: with 3000 blocks in total
    // and 2000 in set 0, it is 1000 blocks.
    const int area = static_cast<int>(h->totalBlocks) - static_cast<int>(set0->blocks);
    if (area > 0) {
        const int block = envTextures().allocBlocks(area);
        // The streamed area must continue where set 0 ends, so that one base block serves both.
        // Any other allocation between LoadSet0Images and this point would break that.
        if (set0->blocks > 0 && block != set0BaseBlock + set0->blocks)
            sysStatus::Error(
                "envYModel::ParseTexture3Chunk-couldn't allocate gs ram space continguous to set 0 textures\n");
        if (block < 0) sysStatus::Error("envYModel::ParseTexture3Chunk-out of gs ram allocating the streamed area\n");
        // The buffer holds 256 bytes for each block plus 96 bytes. The cap of 516192 is 2016
        // blocks plus the same 96 bytes; for larger areas the buffer is smaller than the area.
        u32 size = static_cast<u32>(area) * 256 + 96;
        if (size > 516192) size = 516192;
        for (int s = 0; s < h->numSets; s++) {
            const u32 b = GetTextureSet(s)->size8H / 4;
            if (b * 256 + 96 > 516096)
                sysStatus::Error("envYModel::ParseTexture3Chunk-8h file is larger than expected (%i blocks, expected max of %i)\n",
                                 static_cast<int>(b), 2016);
            // An 8H file also has to fit in the buffer, so the largest one among the sets can
            // raise the size chosen from the area.
            if (b * 256 + 96 > size) size = b * 256 + 96;
        }
        // Rounds up to a multiple of 2048: an area of 1000 blocks gives 256096 bytes, which
        // becomes 258048.
        size = (size + 2047) & ~2047u;
        memGrabAndHoldBuffer* arena = envBase::GetGrabBuffer();
        if (!arena) sysStatus::Error("envYModel::ParseTexture3Chunk-no grab buffer set\n");
        // This buffer is taken only when there is a streamed area. LoadTextureSet uses the pointer
        // as its sign that sets can be streamed and returns at once when it is null.
        loaderBuffer = static_cast<u8*>(arena->Get(size, 16));
        loaderBufferSize = size;
    }

    bool has8H = false;
    int largest8H = 0;
    for (int s = 0; s < h->numSets; s++) {
        const envYTexture3Data* r = GetTextureSet(s);
        if (r->size8H >= 4) has8H = true;
        // Set 0 is left out because it stays loaded. The other sets take turns in one shared
        // space, so only the largest of them counts.
        if (s >= 1 && r->size8H > largest8H) largest8H = r->size8H;
    }
    if (!has8H) return;
    if (sky) {
        sysStatus::Warning("envYModel::ParseTexture3Chunk-sky contains 8H textures-env was converted with old converter.\n");
        return;
    }
    // Outside display 8H mode the 8H textures get an area of their own as plain 8-bit textures. A
    // block holds 64 texels in PSMT8H but 256 in PSMT8, hence the division by 4: sizes of 64 for
    // set 0 and 128 for the largest other set need 48 blocks.
    if (!envTextures().display8HMode()) {
        baseBlock8H = envTextures().allocBlocks((set0->size8H + largest8H) / 4);
        if (baseBlock8H < 0) sysStatus::Error("envYModel::ParseTexture3Chunk-out of gs ram allocating the 8H area\n");
    }
    // Must follow the choice of baseBlock8H, which decides the format and the destination of the
    // upload.
    LoadSet08HBlocks();
}

void envYModel::LoadSet08HBlocks() {
    const envYTexture3Data* set0 = GetTextureSet(0);
    // A set 0 without 8H data has no .at8 file to look for, even when later sets do have 8H
    // textures.
    if (!set0 || set0->size8H == 0) return;
    char name[256];
    std::snprintf(name, sizeof name, "%s/%s_tex0.at8", directory, baseName);
    const int size = envFiles().getFileSize(name);
    if (size < 1) sysStatus::Error("envYModel::LoadSet08HBlocks-cannot open %s\n", name);
    // The size is checked against the temp buffer before loading, and the lower limit guarantees
    // that the width and height at bytes 64 and 68 were really read from the file.
    if (!memGetTempBuffer() || static_cast<u32>(size) > memGetTempBufferSize() || size < static_cast<int>(kTempBufferMin))
        sysStatus::Error("envYModel::LoadSet08HBlocks-%s is %i bytes (the temp buffer holds %u)\n", name, size,
                         memGetTempBufferSize());
    // The level environment holds the temp buffer for the whole of its load.
    u8* buffer = static_cast<u8*>(memGetTempBuffer());
    if (!envFiles().loadFile(name, buffer, size)) sysStatus::Error("envYModel::LoadSet08HBlocks-cannot open %s\n", name);
    const u32 width = rd32(buffer + 64), height = rd32(buffer + 68);
    // A value other than -1 means the 8H textures have their own PSMT8 area. The pixels then go
    // there in pieces of 64 x 32, each 2048 bytes or 8 blocks: a height of 128 gives 4 pieces at
    // offsets 0, 8, 16 and 24 from the base.
    if (baseBlock8H != -1) {
        if (width != 64) sysStatus::Error("envYModel::LoadSet08HBlocks-expect width to be %i (width = %i)\n", 64, width);
        if (height % 32)
            sysStatus::Error("envYModel::LoadSet08HBlocks-expect height to be a multiple of %i (height = %i)\n", 32, height);
        // The sum is made in 64 bits so that a huge height from the header cannot wrap around and
        // pass the test.
        if (96ull + 2048ull * (height / 32) > static_cast<u32>(size))
            sysStatus::Error("envYModel::LoadSet08HBlocks-%s holds fewer pixels than its header says\n", name);
        for (u32 i = 0; i < height / 32; i++)
            SendTexture(64, 32, kPsmt8, baseBlock8H + 8 * static_cast<int>(i), buffer + 96 + 2048 * i);
    } else {
        // In PSMT8H a 64 x 32 piece still has 2048 bytes of data but spans 32 blocks, because each
        // texel sits in the top byte of a 32-bit pixel. An image of 128 x 128 is sent as 8 pieces.
        // The destination block8H is used as stored, without set0BaseBlock.
        const u64 pieces = static_cast<u64>(width) * height / 2048;
        if (96 + 2048 * pieces > static_cast<u32>(size))
            sysStatus::Error("envYModel::LoadSet08HBlocks-%s holds fewer pixels than its header says\n", name);
        for (u32 i = 0; i < pieces; i++)
            SendTexture(64, 32, kPsmt8H, set0->block8H + 32 * static_cast<int>(i), buffer + 96 + 2048 * i);
    }
}

// ---- material resolution -----------------------------------------------------------------------

void envYModel::ResolveTextureReferences() {
    if (materialVersion == 255)
        sysStatus::Error("envYModel::ResolveMaterialReferences-material version is 0xff - no material chunk found?\n");
    if (materialVersion != 2)
        sysStatus::Error("envYModel::ResolveMaterialReferences-unsupported material version %i", materialVersion);
    ResolveTextureReferences2();
}

// Materials are relocated first, then the strips are pointed at them. Base blocks are added to the
// stored values in place, so this may run only once per loaded model, and only after the texture
// chunk has set set0BaseBlock and baseBlock8H.
void envYModel::ResolveTextureReferences2() {
    if (!materialData) sysStatus::Error("envYModel::ResolveTextureReferences2-MAT2 chunk wasn't present.\n");
    for (s32 i = 0; i < numMaterials; i++) {
        envYMaterial1* m = materials[i];
        if (m->textureCount == 0) continue;
        if (m->textureCount >= 2)
            sysStatus::Error("envYModel::ResolveTextureReferences2-more than 1 texture per material not supported");
        // The code below rewrites the first pair as TEX0 without searching for it, so anything
        // else in that place is an error.
        if (materialPairs(m) < 1 || rd64(materialPair(m, 0) + 8) != kGsTex0_1)
            sysStatus::Error("envYModel::ResolveTextureReferences2-expected PLT_GS_TEX0_1\n");
        Tex0 t{rd64(materialPair(m, 0))};
        // Palettes live in set 0's memory for 8H textures as well, so the palette block is
        // relocated for every textured material: a stored 100 with base 9000 becomes 9100.
        t.setCbp(t.cbp() + static_cast<u32>(set0BaseBlock));
        const bool in8H = (m->flags & 1) != 0;
        if (!in8H) t.setTbp0(t.tbp0() + static_cast<u32>(set0BaseBlock));
        // With a separate 8H area the texture changes to PSMT8, and its block number shrinks by 4
        // like the data did: a stored 64 with baseBlock8H at 12000 becomes 12016. Without that
        // area an 8H texture keeps its stored block, which matches the upload in LoadSet08HBlocks.
        if (baseBlock8H != -1 && in8H) {
            t.setPsm(kPsmt8);
            t.setTbp0(t.tbp0() / 4 + static_cast<u32>(baseBlock8H));
        }
        wr64(materialPair(m, 0), t.v);
        if (sky) {
            // At most the first five pairs are searched, and fewer when the material ends sooner,
            // so the loop stays inside the material.
            const int pairs = materialPairs(m) < 5 ? materialPairs(m) : 5;
            for (int k = 0; k < pairs; k++)
                if (rd64(materialPair(m, k) + 8) == kGsTex1_1) wr64(materialPair(m, k), 0x201);
        }
    }
    for (s32 i = 0; i < numPolysets; i++) {
        envYPolysetStripInfo1* records = GetFirstStrip(&polysets[i]);
        for (u32 k = 0; k < polysets[i].stripCount; k++) {
            envYPolysetStrip* s = GetStrip(&records[k]);
            u8* p = reinterpret_cast<u8*>(s);
            // Offset of the next optional DMA tag in the strip. A textured strip has a 16-byte
            // material tag at 8, which moves the scroll tag to 24; without it the scroll tag
            // itself is at 8.
            u32 at = 8;
            if (s->flags & kStripTextured) {
                envYMaterial1* m = FindMaterialQuick(s->material);
                // DMA sends the quadwords the reference tag counts from the material's packet.
                u16 qwc;
                std::memcpy(&qwc, p + 8, 2);
                // The packet starts 32 bytes into the material, so a material of 128 bytes allows
                // at most 6 quadwords: 32 + 96 = 128.
                if (m && 32u + 16u * qwc > m->size)
                    sysStatus::Error("envYModel::ResolveTextureReferences2-strip sends %u quadwords of material %i (%u bytes)\n",
                                     qwc, s->material, m->size);
                wr32(p + 12, m ? addrOf(&m->head) : 0);
                u16 unpack;
                std::memcpy(&unpack, p + 20, 2);
                // Only the low 10 bits, the VU address of the unpack, are replaced; the upper six
                // bits keep the settings stored in the strip.
                unpack = static_cast<u16>((unpack & ~0x3FF) | kVuMaterialAddress);
                std::memcpy(p + 20, &unpack, 2);
                at += 16;
            }
            if (s->flags & kStripScroll) {
                envYMaterialScrollData* found = nullptr;
                // The first scroll record for the material wins. A strip asking for scrolling
                // without having such a record is an error.
                for (s32 j = 0; j < numScrolls && !found; j++)
                    if (scrolls[j].materialId == s->material) found = &scrolls[j];
                if (!found)
                    sysStatus::Error("envYModel::ResolveTextureReferences2-can't find scrolling material %i\n", s->material);
                // The strip refers to the record's send values instead of copying them, so
                // UpdateScrollingMaterials can move the texture of all strips sharing the material
                // without patching them again.
                wr32(p + at + 4, addrOf(found->send));
                wr32(p + at + 12, static_cast<u32>(kScrollUnpack));
            }
        }
    }
    // DMA reads main memory and not the CPU's data cache, so the patched materials and tags have
    // to be written back before they are sent.
    FlushCache(0);
}

void envYModel::AdjustTextureEnvironment(u128* packet, int count) {
    // The last quadword of the packet is left alone: a count of 5 visits entries 0 to 3, and a
    // count below 2 changes nothing.
    for (int i = 0; i + 1 < count; i++)
        if (packet[i].hi == kGsTex1_1) packet[i].lo = 0x201;
}

// ---- animated materials ---------------------------------------------------------------------------

void envYModel::ParseAtxFile(u8* a, u32 size) {
    // The expected layout is FORM at 0, ATX0 at 8, INF0 at 16 with the texture count at 24, and
    // TXPT at 32 with its table at 40. Each test checks the size before it reads. Offsets are
    // turned into addresses in place, so a loaded image can be parsed only once.
    if (size < 4 || std::memcmp(a, "FORM", 4) != 0) sysStatus::Error("envYModel::ParseAtxFile-file is not an iff file\n");
    if (size < 12 || std::memcmp(a + 8, "ATX0", 4) != 0) sysStatus::Error("envYModel::ParseAtxFile-file is not an atx file\n");
    if (size < 32 || std::memcmp(a + 16, "INF0", 4) != 0 || rd32(a + 20) != 8)
        sysStatus::Error("envYModel::ParseAtxFile-file has incorrect info chunk\n");
    if (size < 40 || std::memcmp(a + 32, "TXPT", 4) != 0) sysStatus::Error("envYModel::ParseAtxFile-file has no TXPT chunk\n");
    u16 count;
    std::memcpy(&count, a + 24, 2);
    // The table has to fit both in the file and in the length the TXPT chunk gives for itself.
    if (40ull + 4ull * count > size || 4ull * count > rd32(a + 36))
        sysStatus::Error("envYModel::ParseAtxFile-TXPT table of %u textures lies outside the file\n", count);
    u32* table = reinterpret_cast<u32*>(a + 40);
    for (u32 i = 0; i < count; i++) {
        const u32 at = table[i];
        // Testing at > size first keeps the subtraction size - at from wrapping. The offset must
        // be a multiple of 4 because the header is accessed in place.
        if (at > size || size - at < sizeof(envYAtxTextureHeader) || (at & 3))
            sysStatus::Error("envYModel::ParseAtxFile-texture %u lies outside the file\n", i);
        if (std::memcmp(a + at, "TXTR", 4) != 0) sysStatus::Error("envYModel::ParseAtxFile-missing TXTR chunk id\n");
        envYAtxTextureHeader* h = reinterpret_cast<envYAtxTextureHeader*>(a + at);
        if (static_cast<u64>(h->frameCount) * sizeof(envYAtxFrame) > size - at - sizeof(envYAtxTextureHeader))
            sysStatus::Error("envYModel::ParseAtxFile-frames of texture %u lie outside the file\n", i);
        envYAtxFrame* frames = reinterpret_cast<envYAtxFrame*>(h + 1);
        for (u32 f = 0; f < h->frameCount; f++) {
            // Only the start of the image is checked here. ResolveAnimatedMaterials checks its
            // full length, because the number of bytes sent is known only from the material
            // record.
            if (frames[f].image >= size) sysStatus::Error("envYModel::ParseAtxFile-frame %u of texture %u lies outside the file\n", f, i);
            frames[f].image = addrOf(a + frames[f].image);
        }
        table[i] = addrOf(h);
    }
}

void envYModel::ResolveAnimatedMaterials(const char* dir, const char* base) {
    if (numAnimated < 1 || numAtxFiles < 1) return;
    for (int i = 0; i < numAtxFiles; i++) {
        char name[256];
        std::snprintf(name, sizeof name, "%s/%s%i.atx", dir, base, i);
        const int size = envFiles().getFileSize(name);
        if (size < 1) sysStatus::Error("envYModel::ResolveAnimatedMaterials-cannot open %s\n", name);
        memGrabAndHoldBuffer* arena = envBase::GetGrabBuffer();
        // Repeats the 16-byte rounding that the following Get asks for, so that running out of
        // space is reported with the file's name. Testing start against end first keeps end -
        // start from wrapping.
        const uintptr_t start = arena ? ((reinterpret_cast<uintptr_t>(arena->current) + 15) & ~uintptr_t(15)) : 0;
        if (!arena || start >= reinterpret_cast<uintptr_t>(arena->end) ||
            static_cast<uintptr_t>(size) >= reinterpret_cast<uintptr_t>(arena->end) - start)
            sysStatus::Error("envYModel::ResolveAnimatedMaterials-out of memory allocating space for file data (%s)\n", name);
        u8* data = static_cast<u8*>(arena->Get(static_cast<unsigned>(size), 16));
        if (!envFiles().loadFile(name, data, size)) sysStatus::Error("envYModel::ResolveAnimatedMaterials-cannot open %s\n", name);
        // Has to come before the records are resolved, which expect the table and the frame images
        // to hold addresses instead of offsets.
        ParseAtxFile(data, static_cast<u32>(size));
        atxImage = data;
        atxSize = static_cast<u32>(size);
    }
    u16 textures;
    std::memcpy(&textures, atxImage + 24, 2);
    const u32* table = reinterpret_cast<const u32*>(atxImage + 40);
    for (s32 i = 0; i < numAnimated; i++) {
        envYAnimatedMaterial& r = animated[i];
        u8* rec = reinterpret_cast<u8*>(&r);
        if (r.texture >= textures)
            sysStatus::Error("envYModel::ResolveAnimatedMaterials-record %i names texture %u (the file has %u)\n",
                             static_cast<int>(i), r.texture, textures);
        r.header = table[r.texture];
        if (rd64(rec + 56) != kGsBitbltbuf) sysStatus::Error("envYModel::ResolveAnimatedMaterials-expected PLT_GS_BITBLTBUF\n");
        const u64 bitblt = rd64(rec + 48);
        // The comparison comes before the relocation below, while both numbers are still as stored
        // in the data. startBlock itself is not changed.
        if (bitbltDbp(bitblt) != r.startBlock)
            sysStatus::Error("envYModel::ResolveAnimatedMaterials-expected block in packet to match startBlock\n");
        // Bit 0 of the flags marks a destination that is not relative to set 0 and keeps its
        // stored block.
        if (!(r.flags & 1)) wr64(rec + 48, bitbltSetDbp(bitblt, bitbltDbp(bitblt) + static_cast<u32>(set0BaseBlock)));
        // The chain sends its quadword count from each frame's image: every
        // frame must hold that many bytes inside the file.
        const u32 qwc = rd32(rec + 128) & 0xFFFF;
        const envYAtxTextureHeader* h = reinterpret_cast<const envYAtxTextureHeader*>(addr(r.header));
        const envYAtxFrame* frames = reinterpret_cast<const envYAtxFrame*>(h + 1);
        // A count of 256 quadwords, for example, needs 4096 bytes from the frame's start to the
        // end of the file. The start must be a multiple of 16, as DMA transfers whole aligned
        // quadwords.
        for (u32 f = 0; f < h->frameCount; f++)
            if (static_cast<u64>(frames[f].image - addrOf(atxImage)) + 16ull * qwc > atxSize ||
                (frames[f].image & 15))
                sysStatus::Error("envYModel::ResolveAnimatedMaterials-frame %u of texture %u does not hold the upload\n", f,
                                 r.texture);
    }
}

// Advances one texture by dt seconds and returns true if any step changed the frame. The current
// frame, the direction and the left-over time are kept in the header inside the loaded .atx image.
bool envYModel::UpdateAnimatedMaterial(envYAtxTextureHeader* h, f32 dt) {
    const int frames = h->frameCount;
    if (frames < 2) return false;
    // A frame duration of 0 would never leave the stepping loop: the frame stands still.
    if (h->frameDuration == 0) return false;
    const f32 period = static_cast<f32>(h->frameDuration) * (1.0f / 60.0f);
    // Time left over from the last call is stored in 1/256 seconds. With a duration of 6 (0.1 s),
    // a stored 13 and dt of 1/15 s, t is about 0.117: one step is taken and 4 is stored for the
    // next call.
    f32 t = static_cast<f32>(h->time256) / 256.0f + dt;
    bool changed = false;
    while (t > period) {
        const int old = h->frame;
        // Bit 0 of the flags means the animation runs backwards.
        int frame = (h->flags & 1) ? old - 1 : old + 1;
        if (h->playMode == 0) {
            if (frame > frames - 1) frame = 0;
            else if (frame < 0) frame = frames - 1;
        } else if (h->playMode == 1) {
            // Play mode 1 runs back and forth, showing each end frame once per turn: four frames
            // give 0, 1, 2, 3, 2, 1, 0, 1. The early return for fewer than two frames keeps frames
            // - 2 and 1 valid here.
            if (frame > frames - 1) {
                frame = frames - 2;
                h->flags |= 1;
            } else if (frame < 0) {
                frame = 1;
                h->flags &= ~1;
            }
        } else {
            // Other play modes stop at the last frame instead of running off the frame records.
            if (frame > frames - 1) frame = frames - 1;
            else if (frame < 0) frame = 0;
        }
        h->frame = static_cast<s16>(frame);
        if (frame != old) changed = true;
        t -= period;
    }
    h->time256 = static_cast<u16>(static_cast<int>(t * 256.0f));
    return changed;
}

void envYModel::UpdateAnimatedMaterials() {
    const f32 dt = engGetFrameTime();
    for (s32 i = 0; i < numAnimated; i++) {
        envYAnimatedMaterial& r = animated[i];
        // Only textures of set 0 and of the active set advance; those of other sets keep their
        // frame and time until their set becomes active.
        if (r.textureSet != 0 && r.textureSet != activeSet) continue;
        envYAtxTextureHeader* h = reinterpret_cast<envYAtxTextureHeader*>(addr(r.header));
        if (!h) continue;
        // The update comes first in the condition so that time passes even when the upload list is
        // full. The new frame's upload is then left out, and the next frame change tries again.
        if (UpdateAnimatedMaterial(h, dt) && numUploads < kMaxUploads) {
            const envYAtxFrame* frames = reinterpret_cast<const envYAtxFrame*>(h + 1);
            // Stores the image address in the tag whose quadword count lies just before it at
            // offset 128, so the record's own chain sends the new frame.
            wr32(reinterpret_cast<u8*>(&r) + 132, frames[h->frame].image);
            u128& tag = uploadTags[numUploads++];
            tag.lo = 0x50000000ull | (static_cast<u64>(addrOf(&r.chain[0])) << 32);  // CALL
            tag.hi = 0;
        }
    }
}

// ---- scrolling materials -----------------------------------------------------------------------------

void envYModel::UpdateScrollingMaterials() {
    // Elapsed time in sixtieths of a second, so u and v are distances per 1/60 s whatever the real
    // frame rate is.
    const f32 f = engGetFrameTime() * 60.0f;
    for (s32 i = 0; i < numScrolls; i++) {
        envYMaterialScrollData& s = scrolls[i];
        switch (s.behaviour) {
        case 0:
        case 1:
            for (int k = 0; k < 2; k++) {
                // Whole turns are taken off so the offset does not grow and lose precision. After
                // the loops it lies between -1 and 1: 1.25 would become 0.25.
                f32 value = mathNearTurn(s.send[k] + (k == 0 ? s.u : s.v) * f, 1.0f);
                while (value > 1.0f) value -= 1.0f;
                while (value < -1.0f) value += 1.0f;
                s.send[k] = value;
            }
            break;
        case 2:
            // Swings the first coordinate only: u is the width of the swing, v the cycles per unit
            // of modelTime, and phase shifts the start. With u = 0.1, v = 0.5 and phase +
            // modelTime = 0.5, the sine is 1 and the offset 0.1.
            s.send[0] = s.u * std::sin(2.0f * kPi * s.v * (s.phase + modelTime));
            break;
        default:
            sysStatus::Error("envYModel::UpdateScrollingMaterial-unknown behavior %i\n", s.behaviour);
        }
    }
}

// ---- texture-set switch ----------------------------------------------------------------------------------

void envYModel::LoadTextureSet(int set, bool wait) {
    if (!tex3 || !loaderBuffer) return;
    if (set < 0 || set >= tex3->numSets)
        sysStatus::Error("envYModel::LoadTextureSet - invalid set %i specified (max is %i)\n", set, tex3->numSets - 1);
    // Set 0 stays in memory, so asking for it loads nothing and leaves activeSet as it was. Asking
    // for the active set again does nothing either.
    if (set == 0 || set == activeSet) return;
    envTextureLoaderSettings s;
    std::memset(&s, 0, sizeof s);
    // snprintf returns the length the full name would have had, so a result of 64 or more reveals
    // a name that was cut short.
    const int length = std::snprintf(s.fileNameBase, sizeof s.fileNameBase, "%s/%s_tex%ix", tex3Directory, tex3BaseName, set);
    if (length >= 64) {
        char full[160];
        std::snprintf(full, sizeof full, "%s/%s_tex%ix", tex3Directory, tex3BaseName, set);
        sysStatus::Error("envYModel::LoadTextureSet-baseFilename '%s' is too long (max is %i chars)\n", full, 63);
    }
    envYTexture3Data* record = GetTextureSet(set);
    s.pFileBuffer = loaderBuffer;
    s.fileBufferSize = loaderBufferSize;
    s.set0BaseBlock = set0BaseBlock;
    s.blocking = wait ? 1 : 0;
    s.size8H = record->size8H;
    s.block8H = record->block8H;
    s.baseBlock8H = baseBlock8H;
    // A waiting caller first drives any earlier load to its end, since the loader moves on only
    // through Update. The spin wait is used just in the two reading states; the others go straight
    // to the next Update.
    if (wait)
        while (!loader.IsIdle()) {
            loader.Update();
            if (loader.state == envTextureLoader::kReading || loader.state == envTextureLoader::kReading8H) pltSpinWait();
        }
    loader.Start(record, &s);
    // Drops the queued frame uploads, which may include some for the set being replaced, before
    // UpdateAnimatedMaterials starts to follow the new set.
    numUploads = 0;
    activeSet = set;
}

void envYModel::SendTexture(int width, int height, int format, int gsAddress, const u8* data) {
    envTextures().sendTexture(width, height, format, gsAddress, data);
}
