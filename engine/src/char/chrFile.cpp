// The character file loaders. Files are read whole into level memory and
// used in place: the loaders fill the records the files reserve with
// addresses into the file. Every count and size read from a file is
// checked against the bytes that hold it before it is used, and a file
// that breaks one stops the game with a line naming the file.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <cmath>
#include <initializer_list>

#include "char/chrHier.h"
#include "char/chrSkin.h"
#include "char/chrSpecialVertex.h"
#include "char/engObj3D.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texAlignedImage.h"

// Loads character, low-detail and shadow files and turns them into records used in place.
// parseDataFile and parseLodFile locate chunks with IFF_FindChunk and pass each hier's chunks to
// helpers that measure them before storing addresses in its HierInfo; parseShadowFile walks a flat
// table instead. Order matters within a hier: textures come before the materials that take over
// their GS place, and materials before the check of the skin records that refer to them.
// dataFilename names the file being loaded for parseTEX1 and is null again afterwards.
// resDestroyer gives back the texture references that parseTEX1 took.
const char* dataFilename = nullptr;

namespace {

bool isId(const u8* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Copies bytes instead of casting the pointer, since a word inside file data need not lie on a
// 4-byte boundary, and an unaligned load traps on this CPU.
u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u16 rd16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

// 16 stays 16, 17 becomes 32 and 0 stays 0. The argument is 64 bits wide so that a product of two
// file counts is not cut before it is compared with the chunk size.
u64 roundUp16(u64 n) { return (n + 15) & ~u64{15}; }

// Spring numbers are factors and short distances: one near the float range
// is damage and would overflow the spring.
constexpr float kChrFurLimit = 1.0e6f;

// Skeleton and animation numbers are places, turns and sizes: one that is
// not a finite number of sensible size would be drawn as a streak.
constexpr float kChrNumberLimit = 1.0e6f;
// The `count` floats at `at` (read as bytes: records keep no alignment).
bool numbersOk(const void* at, u32 count) {
    for (u32 k = 0; k < count; k++) {
        float f;
        std::memcpy(&f, static_cast<const u8*>(at) + 4 * k, 4);
        // Written as a negated <= so that a NaN, for which every comparison is false, fails too; a
        // plain > would let it pass.
        if (!(std::fabs(f) <= kChrNumberLimit)) return false;
    }
    return true;
}

// A malformed file: one line with the loader, the fault and the file.
[[noreturn]] __attribute__((format(printf, 3, 4))) void malformed(const char* loader, const char* file,
                                                                   const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    // Text beyond 159 characters is cut, so a long quoted name cannot overrun the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sysStatus::Error("%s - %s in %s\n", loader, text, file ? file : "(unnamed)");
}

// A chunk's data, which the loaders use as records in place.
struct Chunk {
    u8* data;
    u32 size;
};

Chunk chunkOf(u8* chunk, const char* loader, const char* file) {
    char id[24];
    // The records are used where they lie, with words and floats read directly, so the data after
    // the 8-byte chunk head must be aligned. Any loader that casts chunk data should come through
    // here first.
    if (reinterpret_cast<uintptr_t>(chunk + 8) & 3)
        malformed(loader, file, "chunk %s is not on a 4-byte boundary", sysQuoteId(chunk, id));
    return Chunk{IFF_GetChunkData(chunk), IFF_GetChunkDataSize(chunk)};
}

// The region of a FORM's chunks after its type and version words.
Chunk formBody(u8* form, const char* loader, const char* file) {
    if (IFF_GetChunkDataSize(form) < 8) malformed(loader, file, "FORM chunk of %u bytes has no version", IFF_GetChunkDataSize(form));
    // Skips the 8-byte chunk head, the type and the version. A FORM with 100 bytes of data leaves
    // 92 bytes of chunks, starting at form + 16. The test above keeps the subtraction from
    // wrapping.
    return Chunk{form + 16, IFF_GetChunkDataSize(form) - 8};
}

// The hier records that follow the count words of "INF0" or "INFO".
HierInfo* hierRecords(const Chunk& info, u32 count, const char* loader, const char* file) {
    // The first test covers the two count words. The sum is made in 64 bits, because a large count
    // times the record size would wrap in 32 and appear to fit.
    if (info.size < 8 || 8 + u64{count} * kChrHierRecordBytes > info.size)
        malformed(loader, file, "%u hier records do not fit the %u-byte info chunk", count, info.size);
    return reinterpret_cast<HierInfo*>(info.data + 8);
}

// The sub-chunk region of a "HIER" chunk: its data after 8 unread bytes.
Chunk hierBody(u8* hier, int index, const char* loader, const char* file) {
    const Chunk c = chunkOf(hier, loader, file);
    if (c.size < 8) malformed(loader, file, "HIER chunk #%d of %u bytes is too short", index, c.size);
    return Chunk{c.data + 8, c.size - 8};
}

// The "HIER" chunk of hier `index`: the first from the region's start, each
// later one after the previous.
u8* findHier(const Chunk& region, u8* previous, int index, const char* missing) {
    // IFF_FindChunk has already checked that the previous chunk ends inside the region, so `left`
    // cannot go negative. After the last chunk it is 0, the search returns null, and the missing
    // hier is reported with its index.
    u8* from = previous ? previous + IFF_GetChunkSize(previous) : region.data;
    const u32 left = static_cast<u32>(region.data + region.size - from);
    u8* hier = IFF_FindChunk("HIER", from, left);
    if (!hier) sysStatus::Error(missing, index);
    return hier;
}

// The joint-group block of a skin chunk must lie in the chunk: its
// 16-byte head and its groups of 32 joint indices.
void checkJointGroups(const Chunk& skins, int hier, const char* loader, const char* file) {
    if (skins.size < 8) malformed(loader, file, "skin chunk of hier #%d is %u bytes", hier, skins.size);
    // The offset counts from the end of the 8-byte skin head. An offset of 64 puts the block at
    // 72; its group count sits at 84, and two groups of 32 bytes then need a chunk of at least 72
    // + 16 + 64 = 152 bytes.
    const u64 at = 8 + u64{rd32(skins.data + 4)};
    if (at + 16 > skins.size)
        malformed(loader, file, "joint-group offset %u of hier #%d lies outside its %u-byte skin chunk",
                  rd32(skins.data + 4), hier, skins.size);
    const u32 groups = rd32(skins.data + at + 12);
    if (at + 16 + u64{groups} * kChrJointGroupSize > skins.size)
        malformed(loader, file, "%u joint groups of hier #%d overrun the skin chunk", groups, hier);
}

// Adds `base` to the 14-bit texture and palette base pointers of a TEX0
// value, keeping every other bit.
void relocateTex0(u8* at, u32 base) {
    constexpr u64 kTbp0 = 0x3FFF, kCbp = u64{0x3FFF} << 37;
    u64 v;
    std::memcpy(&v, at, 8);
    // Both fields wrap within their 14 bits instead of carrying into their neighbours: with base
    // 0x2000, a texture pointer of 0x100 becomes 0x2100, and a palette pointer of 0x3000 becomes
    // 0x1000.
    const u64 tbp0 = ((v & kTbp0) + base) & 0x3FFF;
    const u64 cbp = (((v & kCbp) >> 37) + base) & 0x3FFF;
    v = (v & ~(kTbp0 | kCbp)) | tbp0 | (cbp << 37);
    std::memcpy(at, &v, 8);
}

void parseSkeleton(u8* chunk, HierInfo& h, int hier, const char* file) {
    const Chunk c = chunkOf(chunk, "EngObj3D::parseDataFile()", file);
    if (c.size < 8) malformed("EngObj3D::parseDataFile()", file, "SKL0 chunk of hier #%d is %u bytes", hier, c.size);
    const u32 joints = rd32(c.data);
    if (8 + u64{joints} * sizeof(chrSkeletonRecord) > c.size)
        malformed("EngObj3D::parseDataFile()", file, "%u joints of hier #%d overrun the %u-byte SKL0 chunk", joints,
                  hier, c.size);
    h.jointCount = joints;
    h.skeleton = reinterpret_cast<chrSkeletonRecord*>(c.data + 8);
    // Tests 28 floats, 112 bytes, from the start of each record. This may run only after the size
    // check above has shown that all the records lie in the chunk.
    for (u32 j = 0; j < joints; j++)
        if (!numbersOk(&h.skeleton[j], 28))
            malformed("EngObj3D::parseDataFile()", file, "joint %u of hier #%d has a number out of range", j, hier);
}

void parseAnimations(u8* chunk, HierInfo& h, int hier, const char* file) {
    const char* loader = "EngObj3D::parseDataFile()";
    const Chunk c = chunkOf(chunk, loader, file);
    if (c.size < 8) malformed(loader, file, "ANM2 chunk of hier #%d is %u bytes", hier, c.size);
    const u32 tracks = rd32(c.data), count = rd32(c.data + 4);
    // `at` is the read cursor. The chunk starts with two count words and a table of slots, and the
    // data of each animation follows the table in slot order.
    u64 at = 8 + u64{count} * kChrAnimSlotBytes;
    if (at > c.size) malformed(loader, file, "%u animation slots of hier #%d overrun the ANM2 chunk", count, hier);
    Anim* slots = reinterpret_cast<Anim*>(c.data + 8);
    h.animCount = count;
    h.anims = slots;
    for (u32 k = 0; k < count; k++) {
        Anim& slot = slots[k];
        // The file merely reserves the slot's bytes. Clearing them leaves the trigger, grab and
        // attach pointers null for an animation that lacks those blocks.
        std::memset(&slot, 0, sizeof slot);
        // Hands out the next bytes of the chunk and moves the cursor. The calls below must keep
        // the order of the blocks in the file, since skipping or swapping one would shift each
        // block after it.
        auto take = [&](u64 bytes, const char* what) {
            if (at + bytes > c.size)
                malformed(loader, file, "%s of animation #%u of hier #%d overrun the ANM2 chunk", what, k, hier);
            u8* p = c.data + at;
            at += bytes;
            return p;
        };
        AnimHeader* header = reinterpret_cast<AnimHeader*>(take(sizeof(AnimHeader), "the header"));
        const u32 frames = header->frames;
        if (frames < 1) malformed(loader, file, "animation #%u of hier #%d has no frames", k, hier);
        slot.header = header;
        slot.frames = reinterpret_cast<AnimFrame*>(take(u64{frames} * sizeof(AnimFrame), "the frame records"));
        if (header->triggerCount != 0)
            slot.triggers = reinterpret_cast<AnimTriggerData*>(
                take(u64{header->triggerCount} * sizeof(AnimTriggerData), "the trigger records"));
        if (header->flags & kAnimFlagGrab)
            slot.grabTargets =
                reinterpret_cast<AnimGrabTarget*>(take(u64{frames} * sizeof(AnimGrabTarget), "the grab records"));
        if (header->flags & kAnimFlagAttach) slot.attachJoints = take(roundUp16(frames), "the attach-joint ids");
        u64 keySize = 0;
        if (header->bitDepth == 0)
            keySize = 5;
        else if (header->bitDepth == 1)
            keySize = 8;
        else
            sysStatus::Error("Unknown bit depth found");
        // The block is padded to 16 bytes so that the next header starts at the right place: 10
        // frames of 20 tracks at 5 bytes are 1000 bytes and take 1008.
        slot.keys = take(roundUp16(u64{frames} * tracks * keySize), "the key data");
        // (Checked once the block is known to lie in the chunk.)
        if (!numbersOk(header->rootOffset, 3) || !numbersOk(slot.frames, 8 * frames))
            malformed(loader, file, "animation #%u of hier #%d has a frame number out of range", k, hier);
    }
}

Chunk parseSkins(u8* chunk, HierInfo& h, int hier, u16 version, const char* file) {
    const Chunk c = chunkOf(chunk, "EngObj3D::parseDataFile()", file);
    checkJointGroups(c, hier, "EngObj3D::parseDataFile()", file);
    h.skinVersion = version;
    h.skinCount = rd16(c.data);
    h.skinData = c.data + 8;
    if (h.skinCount == 0) sysStatus::Error("EngObj3D::parseDataFile() - No skins for hier #%d", hier);
    // The chunk is returned because its skin records cannot be checked yet: their material numbers
    // are compared with the table that MAT1 supplies later.
    return c;
}

// The skin records, each advancing by its own size, must lie in their
// chunk; each is checked whole (the material against the hier's table
// when it has one).
void checkSkinRecords(const Chunk& skins, const HierInfo& h, const char* file) {
    u8* const end = skins.data + skins.size;
    u8* at = h.skinData;
    for (u32 i = 0; i < h.skinCount; i++) {
        // A record size that overshoots the chunk leaves `at` beyond `end`. The comparison then
        // gives a room of 0, where the bare subtraction would wrap to a huge value.
        const u32 room = at < end ? static_cast<u32>(end - at) : 0;
        // A hier without a material table passes the largest u32 as its limit, which no smaller
        // material number can reach. The record is checked before its size is read below to find
        // the next one.
        Skin::CheckRecord(at, room, static_cast<int>(i), h.skinVersion,
                          h.materialPresent ? h.materialCount : 0xFFFFFFFFu, file);
        at += h.skinVersion == 3 ? rd16(at + 4) : reinterpret_cast<const chrSkinHeader*>(at)->size;
    }
}

// The moving-vertex behaviours: each block and the fur records in the
// chunk, the springs finite and of sensible size.
void checkSpecialVertices(u8* chunk, int hier, const char* file) {
    const char* loader = "EngObj3D::parseDataFile()";
    const Chunk c = chunkOf(chunk, loader, file);
    if (c.size == 0) return;  // an empty chunk is not parsed
    if (c.size < 4) malformed(loader, file, "SVX0 chunk of hier #%d has no behaviour count", hier);
    const u32 blocks = rd32(c.data);
    u64 at = 4;
    for (u32 b = 0; b < blocks; b++) {
        if (at + 8 > c.size)
            malformed(loader, file, "SVX0 behaviour block %u of hier #%d lies past the %u-byte chunk", b, hier, c.size);
        // A block is a 16-bit kind, two bytes not read here, a 32-bit length and then that many
        // bytes. The length excludes the 8-byte head, so a block of length 40 moves the cursor by
        // 48.
        const u32 kind = rd16(c.data + at), bytes = rd32(c.data + at + 4);
        if (at + 8 + bytes > c.size)
            malformed(loader, file, "SVX0 behaviour block %u of hier #%d runs %u bytes past the %u-byte chunk", b,
                      hier, bytes, c.size);
        if (kind == kChrBehaviourBootFur) {
            const u8* fur = c.data + at + 8;
            // The count is read only if the block has the four bytes for it; the test below then
            // rejects a shorter block as well as a count whose records do not fit.
            const u32 count = bytes >= 4 ? rd32(fur) : 0;
            if (bytes < 4 || 4 + u64{count} * kChrBootFurRecordBytes > bytes)
                malformed(loader, file, "SVX0 fur count %u of hier #%d does not fit its %u-byte block", count, hier,
                          bytes);
            for (u32 r = 0; r < count; r++) {
                chrBootFurRecord rec;
                // Copied out because the records carry no alignment. The finite test is needed
                // beside the limit, since a NaN would pass the comparison with kChrFurLimit.
                std::memcpy(&rec, fur + 4 + r * kChrBootFurRecordBytes, sizeof rec);
                for (float f : {rec.motionScale, rec.stiffness, rec.maxDistance, rec.damping})
                    if (!std::isfinite(f) || std::fabs(f) > kChrFurLimit)
                        malformed(loader, file, "SVX0 fur record %u of hier #%d has a spring number %g out of range",
                                  r, hier, f);
            }
        }
        at += 8 + bytes;
    }
}

u32 parseVertexData(u8* chunk, HierInfo& h, int hier, const char* file) {
    const char* loader = "EngObj3D::parseDataFile()";
    const Chunk c = chunkOf(chunk, loader, file);
    if (c.size < 8) malformed(loader, file, "VTX1 chunk of hier #%d is %u bytes", hier, c.size);
    const u32 groups = rd32(c.data);
    u64 at = 8;
    auto take = [&](u64 bytes, u32 group) {
        if (at + bytes > c.size) malformed(loader, file, "vertex group #%u of hier #%d overruns the VTX1 chunk", group, hier);
        u8* p = c.data + at;
        at += bytes;
        return p;
    };
    h.vertexData = c.data + 8;
    for (u32 g = 0; g < groups; g++) {
        const u64 start = at;
        chrVtxGroup* group = reinterpret_cast<chrVtxGroup*>(take(sizeof(chrVtxGroup), g));
        chrVtxEntry* entries = reinterpret_cast<chrVtxEntry*>(take(u64{group->entryCount} * sizeof(chrVtxEntry), g));
        group->entries = reinterpret_cast<u8*>(entries);
        // Two passes over the entries, because the file stores all the item tables of a group
        // first and the vertex data of all its items after them. Merging the loops would read the
        // data from the wrong offsets.
        for (u32 e = 0; e < group->entryCount; e++)
            entries[e].items = take(u64{entries[e].itemCount} * sizeof(chrVtxItem), g);
        for (u32 e = 0; e < group->entryCount; e++) {
            chrVtxItem* items = reinterpret_cast<chrVtxItem*>(entries[e].items);
            // Each item has one quadword more than its count, so a count of 3 takes 64 bytes. The
            // addition is done in 64 bits and cannot wrap to 0 for the largest count.
            for (u32 i = 0; i < entries[e].itemCount; i++) items[i].data = take((u64{items[i].count} + 1) * 16, g);
        }
        // The span of the whole group, head and data included, so that adding it to a group's
        // address gives the next group.
        group->totalSize = static_cast<u32>(at - start);
    }
    return groups;
}

void checkTaggedVertices(u8* chunk, int hier, const char* file) {
    const Chunk c = chunkOf(chunk, "EngObj3D::parseDataFile()", file);
    if (c.size < 8 || 8 + u64{rd32(c.data)} * sizeof(chrTaggedVertex) > c.size)
        malformed("EngObj3D::parseDataFile()", file, "tagged vertices of hier #%d overrun the TVX0 chunk", hier);
}

void parseMaterials(u8* chunk, HierInfo& h, int hier, const char* file) {
    const char* loader = "EngObj3D::parseDataFile()";
    const Chunk c = chunkOf(chunk, loader, file);
    if (c.size < 8) malformed(loader, file, "MAT1 chunk of hier #%d is %u bytes", hier, c.size);
    const u32 count = rd32(c.data);
    h.materialPresent = 1;
    h.materialCount = count;
    h.materials = static_cast<chrMaterial1Header**>(memGetGrabAndHold(count * 4, 4));
    u64 at = 8;
    u32 layers = 0;
    for (u32 m = 0; m < count; m++) {
        if (at + sizeof(chrMaterial1Header) > c.size)
            malformed(loader, file, "material #%u of hier #%d overruns the MAT1 chunk", m, hier);
        chrMaterial1Header* rec = reinterpret_cast<chrMaterial1Header*>(c.data + at);
        // The lower bound also guarantees that the walk advances: a size of 0 would examine the
        // same record again for each remaining material.
        if (rec->size < sizeof(chrMaterial1Header) || at + rec->size > c.size)
            malformed(loader, file, "material #%u of hier #%d has a bad size %u", m, hier, rec->size);
        const u64 all = u64{rec->packetLayers} + rec->textureSetLayers;
        // A layer must be at least as long as the bytes the second pass copies from it. The stride
        // counts quadwords and is not tested for a material that has no layers.
        if (all && rec->layerStride * u64{16} < kChrLayerPacketBytes)
            malformed(loader, file, "material #%u of hier #%d has layers of %u quadwords", m, hier, rec->layerStride);
        if (sizeof(chrMaterial1Header) + all * rec->layerStride * 16 > rec->size)
            malformed(loader, file, "layers of material #%u of hier #%d overrun its %u bytes", m, hier, rec->size);
        h.materials[m] = rec;
        layers += rec->packetLayers;
        at += rec->size;
    }
    // The first pass has added up the packet layers of all the materials, and each gets one
    // context here. Texture-set layers are not counted, as they stay in the file.
    h.contexts = static_cast<chrTextureContext*>(memGetGrabAndHold(layers * sizeof(chrTextureContext), 16));
    h.layer0Index = static_cast<u8*>(memGetGrabAndHold(count, 4));
    h.layer1Index = static_cast<u8*>(memGetGrabAndHold(count, 4));
    std::memset(h.layer0Index, 0, count);
    std::memset(h.layer1Index, 0, count);

    // The base every TEX0 of the hier is moved by: the shared temporary area,
    // or the first texture's place; none when that texture is missing.
    bool relocate = true;
    u32 base = static_cast<u32>(EngObj3D::tempTextureBlock);
    if (h.textures) {
        // The first texture's place serves as base for every layer, so TEX1 has to be parsed
        // before MAT1. In temporary mode `textures` is null and the base remains tempTextureBlock,
        // the block that the drawing code passes to Hier::LoadTempTextures.
        relocate = h.textures[0] != nullptr;
        if (relocate) base = h.textures[0]->textureBlock;
    }
    u32 context = 0;
    for (u32 m = 0; m < count; m++) {
        chrMaterial1Header* rec = h.materials[m];
        u8* layer0 = reinterpret_cast<u8*>(rec) + sizeof(chrMaterial1Header);
        const u32 stride = rec->layerStride * 16;
        for (u32 j = 0; j < rec->packetLayers; j++) {
            u8* layer = layer0 + j * stride;
            u64 address;
            std::memcpy(&address, layer + kChrLayerTex0Address, 8);
            if (address != kChrGsTex0_1) sysStatus::Error("EngObj3D::resCreator-expected PLT_GS_TEX0_1\n");
            // A context number runs on across the hier's materials. With two layers in material 0
            // and one in material 1, the layer 0 indices are 0 and 2, and the layer 1 index of
            // material 1 stays at the 0 set above.
            if (j == 0) h.layer0Index[m] = static_cast<u8>(context);
            if (j == 1) h.layer1Index[m] = static_cast<u8>(context);
            u8* copy = h.contexts[context].data;
            std::memcpy(copy, layer, kChrLayerPacketBytes);
            if (relocate) relocateTex0(copy + kChrLayerTex0Data, base);
            // Replaces the second layer's texture by the shared reflection map. This comes after
            // the relocation, because the map's TEX0 already holds its own place and must not be
            // moved by the base. The map has to exist when the file is loaded; otherwise the layer
            // keeps the file's values.
            if (j == 1 && (rec->flags & kChrMaterialReflection) && Hier::pDefaultReflectionMap) {
                const u64 tex0 = Hier::pDefaultReflectionMap->Tex0(TEX_MODULATE, TEX_CONTEXT_1);
                const u64 tex1 = 0xFFFFFFC400000224ull, alpha = 0x48;
                std::memcpy(copy + kChrLayerTex0Data, &tex0, 8);
                std::memcpy(copy + 32, &tex1, 8);
                std::memcpy(copy + 64, &alpha, 8);
            }
            context++;
        }
        // These layers are changed in the file data itself, where Hier::textureSetLayer points the
        // DMA, while packet layers were changed in their copies. Parsing the same bytes a second
        // time would add the base twice.
        for (u32 j = rec->packetLayers; j < u32{rec->packetLayers} + rec->textureSetLayers; j++)
            if (relocate) relocateTex0(layer0 + j * stride + kChrLayerTex0Data, base);
    }
    if (context != layers)
        sysStatus::Error("EngObj3D::parseDataFile() - incorrect # of textures (%i, expected %i)\n",
                         static_cast<int>(context), static_cast<int>(layers));
}

int fileSize(const char* name) {
    // Returns -1 when there is no file system, so callers that test for a size below 1 treat that
    // case like a missing file.
    FileInterface* fs = FileInterface::pFileSystem;
    return fs ? fs->GetFileSize(name, -1) : -1;
}

// Drops one reference; the last destroys the image in place (its memory is
// level memory).
void unreferenceSafe(texQV2Image* image) {
    if (image->refCount > 0) image->refCount--;
    if (image->refCount == 0) image->~texQV2Image();
}

}  // namespace

unsigned char* IFF_FindChunk(const char* id, unsigned char* region, unsigned int size) {
    if (size == 0) return nullptr;
    u64 at = 0;
    // Walks the chunks side by side without looking inside them, stepping 8 + n with no padding.
    // Two chunks of 12 data bytes fill a 40-byte region: offsets 0 and 20, then 40 ends the search
    // with null. One to seven bytes left over are an error, not an end. Every chunk passed is
    // measured, so a returned one lies wholly in the region.
    while (at < size) {
        if (at + 8 > size)
            sysStatus::Error("IFF_FindChunk - a chunk header at offset %u runs past its %u-byte region\n",
                             static_cast<u32>(at), size);
        u8* chunk = region + at;
        const u32 n = IFF_GetChunkDataSize(chunk);
        char name[24];
        if (at + 8 + n > size)
            sysStatus::Error("IFF_FindChunk - chunk %s of %u bytes at offset %u runs past its %u-byte region\n",
                             sysQuoteId(chunk, name), n, static_cast<u32>(at), size);
        if (isId(chunk, id)) return chunk;
        at += 8 + u64{n};
    }
    return nullptr;
}

void EngObj3D::createExtraHierInfo(EngObj3DHeader* header) {
    // Two 4-byte pointers a hier. They are zeroed because parseTEX1 takes a slot that is not null
    // as already loaded.
    const u32 bytes = header->hierCount * 8;
    header->tempTextures = static_cast<u8**>(memGetGrabAndHold(bytes, 4));
    std::memset(header->tempTextures, 0, bytes);
}

EngObj3DHeader* EngObj3D::parseDataFile(const char* name, bool tempTextures) {
    const char* loader = "EngObj3D::parseDataFile()";
    texAlignedImage2::StartUsingSystemTempBuffer();
    dataFilename = name;
    const int size = fileSize(name);
    if (size < 1) sysStatus::Error("EngObj3D::parseDataFile() - Could not open file %s", name);
    // The loader leaves kChrFilePreSize bytes free ahead of the file. The EngObj3DHeader is built
    // there, so a single block holds both, and the header's address is also the resource's.
    u8* block = ResidentFileManager::rfManager.Load(name, kChrFilePreSize, 0, 16);
    u8* file = block + kChrFilePreSize;
    EngObj3DHeader* header = reinterpret_cast<EngObj3DHeader*>(block);
    const size_t length = std::strlen(name);
    char* directory = static_cast<char*>(memGetGrabAndHold(static_cast<unsigned>(length + 1), 16));
    std::memcpy(directory, name, length + 1);
    // Keeps the folder: characters\a\b.nim becomes characters\a. parseTEX1 builds the texture
    // names from it, so it must be set before any hier is parsed.
    if (char* cut = std::strrchr(directory, '\\')) *cut = 0;
    header->directory = directory;

    u8* form = IFF_FindChunk("FORM", file, static_cast<u32>(size));
    if (!form) sysStatus::Error("EngObj3D::parseDataFile() - Could not find 'FORM' chunk");
    const Chunk body = formBody(form, loader, name);
    if (!isId(form + 8, "CHR0")) sysStatus::Error("EngObj3D::parseDataFile() - FORM chunk not of type 'CHR0'");
    if (rd32(form + 12) < kChrFormVersion) sysStatus::Error("EngObj3D::parseDataFile() - Out of date NIM format %s", name);

    u8* inf0 = IFF_FindChunk("INF0", body.data, body.size);
    if (!inf0) sysStatus::Error("EngObj3D::parseDataFile() - Could not find 'INF0' chunk");
    const Chunk info = chunkOf(inf0, loader, name);
    if (info.size < 8) malformed(loader, name, "INF0 chunk of %u bytes is too short", info.size);
    header->hierCount = rd32(info.data);
    header->memoryClass = info.data[4];
    header->hiers = hierRecords(info, header->hierCount, loader, name);
    // Remembers the region behind INF0. The hier search below still runs over the whole body,
    // since IFF_FindChunk steps past chunks with another id.
    header->firstChunk = inf0 + IFF_GetChunkSize(inf0);
    header->remainingSize = static_cast<u32>(body.data + body.size - header->firstChunk);
    createExtraHierInfo(header);

    u8* previous = nullptr;
    for (u32 i = 0; i < header->hierCount; i++) {
        const int n = static_cast<int>(i);
        HierInfo& h = header->hiers[i];
        // Clears the record's first 60 bytes before any chunk fills it, so a chunk that is absent
        // leaves null pointers and zero counts, which later steps test.
        std::memset(&h, 0, 15 * 4);
        previous = findHier(body, previous, n, "EngObj3D::parseDataFile() - Could not find 'HIER' chunk #%d");
        const Chunk sub = hierBody(previous, n, loader, name);
        auto find = [&](const char* id) { return IFF_FindChunk(id, sub.data, sub.size); };
        if (u8* c = find("SKL0"))
            parseSkeleton(c, h, n, name);
        else
            Printf("**WARNING: No SKL0 chunk found in '%s', hier #%d\n", name, n);
        if (find("ANM0")) sysStatus::Error("EngObj3D::parseDataFile() - found obsolete chunk 'ANM0'");
        if (find("ANM1")) sysStatus::Error("EngObj3D::parseDataFile() - found obsolete chunk 'ANM1'");
        if (u8* c = find("ANM2"))
            parseAnimations(c, h, n, name);
        else
            Printf("**WARNING: No ANM chunk found in '%s', hier #%d\n", name, n);
        Chunk skins{nullptr, 0};
        if (u8* c = find("SKN1"))
            skins = parseSkins(c, h, n, 1, name);
        else if (u8* c2 = find("SKN2"))
            skins = parseSkins(c2, h, n, 2, name);
        else
            Printf("**WARNING: No SKN chunk found in '%s', hier #%d\n", name, n);
        u32 vertexGroups = 0;
        if (u8* c = find("VTX1")) vertexGroups = parseVertexData(c, h, n, name);
        if (u8* c = find("TVX0")) checkTaggedVertices(c, n, name);
        if (u8* c = find("TEX1")) parseTEX1(c, header->hiers, n, header, tempTextures);
        if (u8* c = find("MAT1")) parseMaterials(c, h, n, name);
        if (find("MAT0")) sysStatus::Error("EngObj3D::parseDataFile() - found obsolete chunk MAT0\n");
        if (find("TEX0")) sysStatus::Error("EngObj3D::parseDataFile() - found obsolete chunk TEX0\n");
        // Held back until MAT1 has been parsed, since materialPresent and materialCount are needed
        // for the check. `skins.data` is null for a hier without a skin chunk.
        if (skins.data) checkSkinRecords(skins, h, name);
        // Each skin takes the next vertex group: fewer groups than skins
        // would send the last skins past the chunk.
        if (h.vertexData && h.skinVersion == 2 && vertexGroups < h.skinCount)
            malformed(loader, name, "VTX1 of hier #%d has %u vertex groups for its %u skins", n, vertexGroups,
                      u32{h.skinCount});
        if (u8* c = find("SVX0")) checkSpecialVertices(c, n, name);
    }
    texAlignedImage2::StopUsingSystemTempBuffer();
    dataFilename = nullptr;
    return header;
}

void EngObj3D::parseTEX1(unsigned char* chunk, HierInfo* records, int hier, EngObj3DHeader* header,
                         bool tempTextures) {
    const char* loader = "EngObj3D::parseTEX1";
    const char* file = dataFilename;
    const Chunk c = chunkOf(chunk, loader, file);
    // The base name is used as a C string directly from the chunk, so a terminator must lie inside
    // it. The shortest valid chunk has 5 bytes: the count and an empty name.
    if (c.size < 5 || !std::memchr(c.data + 4, 0, c.size - 4))
        malformed(loader, file, "TEX1 chunk of hier #%d has no base name", hier);
    const u32 count = rd32(c.data);
    const char* base = reinterpret_cast<const char*>(c.data + 4);
    // The tables hold four textures a hier (two in temporary mode).
    const u32 most = tempTextures ? kChrHierTempTextures : kChrHierTextures;
    if (count > most) malformed(loader, file, "%u textures for hier #%d (max is %u)", count, hier, most);
    FileInterface* fs = FileInterface::pFileSystem;
    HierInfo& h = records[hier];
    if (!tempTextures) {
        h.textures = static_cast<texQV2Image**>(memGetGrabAndHold(kChrHierTextures * 4, 4));
        std::memset(h.textures, 0, kChrHierTextures * 4);
        for (u32 i = 0; i < count; i++) {
            char name[256];
            std::snprintf(name, sizeof name, "%s\\%s_tex%u", header->directory, base, i);
            // A texture already known under this name is shared. With base name body and i = 1 the
            // name ends in \body_tex1, and the file read on a miss adds .at. Either way
            // Reference() below takes one count, which resDestroyer returns.
            texQV2Image* image = texQV2Image::QV2Image(static_cast<short>(texQV2Image::Find(name)));
            if (!image) {
                char at[260];
                std::snprintf(at, sizeof at, "%s.at", name);
                if (fileSize(at) <= 0) sysStatus::Error("EngObj3D::parseDataFile() - Could not find texture '%s'\n", at);
                texAlignedImage2 aligned(at);
                // Another kind of file (a model) or a picture the GS cannot take
                // would be sent as a texture and stop the DMA when drawn.
                if (!aligned.IsValid()) malformed(loader, at, "texture refused: %s", texAtFileFault(at));
                image = new (memGetGrabAndHold(sizeof(texQV2Image2), 16)) texQV2Image2(&aligned, false);
            }
            image->Reference();
            image->flags |= texQV2Image::kSkipWidthCheck | texQV2Image::kSkipHeightCheck;
            h.textures[i] = image;
        }
        return;
    }
    h.textures = nullptr;
    for (u32 i = 0; i < count; i++) {
        // Hier 3 with texture 1 uses slot 3 * 2 + 1 = 7. The slot is a reference, so storing the
        // loaded bytes further down fills the header's table; a filled slot is not loaded again.
        u8*& slot = header->tempTextures[hier * kChrHierTempTextures + i];
        if (slot) continue;
        char name[256];
        std::snprintf(name, sizeof name, "%s/%s_tex%u.at", header->directory, base, i);
        const int size = fileSize(name);
        if (size <= 0) sysStatus::Error("EngObj3D::parseTEX1-cannot open %s", name);
        u8* bytes = static_cast<u8*>(memGetGrabAndHold(static_cast<unsigned>(size), 16));
        if (!fs->LoadFile(name, 1, bytes, nullptr, nullptr)) sysStatus::Error("EngObj3D::parseTEX1-cannot open %s", name);
        // The whole picture is uploaded later as a 32-bit image: another kind
        // of file, or one shorter than its header and pixels, would send what
        // lies after it. The sizes are checked before they are multiplied.
        if (size >= 4 && std::memcmp(bytes, "FORM", 4) == 0)
            malformed(loader, name, "texture refused: an IFF file (a model or level file), not an image");
        const u64 width = size >= 72 ? rd32(bytes + 64) : 0, height = size >= 72 ? rd32(bytes + 68) : 0;
        if (size >= 72 && (width < 1 || width > 2048 || height < 1 || height > 2048))
            malformed(loader, name, "texture of %llu x %llu pixels (1 to 2048 each)", static_cast<unsigned long long>(width),
                      static_cast<unsigned long long>(height));
        // The limit of 2048 a side bounds the product at 16777216 bytes, which still fits the int
        // conversion below. A 256 x 256 picture needs 262144 bytes after its header.
        const u64 needed = kTexAtHeaderSize + width * height * 4;
        if (size < static_cast<int>(kTexAtHeaderSize) || static_cast<u64>(size) < needed)
            malformed(loader, name, "texture of %i bytes is shorter than its %llu bytes of header and pixels", size,
                      static_cast<unsigned long long>(needed));
        slot = bytes;
        // In GS blocks of 256 bytes, so a 256 x 256 picture takes 1024. Too many give a warning
        // and the image stays in its slot; Hier::LoadTempTextures limits the rows it uploads.
        const int blocks = static_cast<int>(width * height * 4 / 256);
        if (blocks > static_cast<int>(kChrTempTextureBlocks))
            sysStatus::Warning("EngObj3D::parseTEX1-texture too large (%i blocks, max is %i) (%s)\n", blocks,
                               static_cast<int>(kChrTempTextureBlocks), dataFilename);
    }
}

EngObj3DHeader* EngObj3D::parseLodFile(const char* name) {
    const char* loader = "EngObj3D::parseLodFile()";
    const int size = fileSize(name);
    if (size < 1) sysStatus::Error("EngObj3D::parseLodFile() - Could not open file %s", name);
    u8* block = ResidentFileManager::rfManager.LoadNormal(name, kChrFilePreSize, 0, 16);
    u8* file = block + kChrFilePreSize;
    EngObj3DHeader* header = reinterpret_cast<EngObj3DHeader*>(block);
    u8* form = IFF_FindChunk("FORM", file, static_cast<u32>(size));
    if (!form) sysStatus::Error("EngObj3D::parseLodFile() - Could not find 'FORM' chunk");
    const Chunk body = formBody(form, loader, name);
    if (!isId(form + 8, "LOD1")) sysStatus::Error("EngObj3D::parseLodFile() - FORM chunk not of type 'LOD1'");
    if (rd32(form + 12) == 0) sysStatus::Error("EngObj3D::parseLodFile() - Out of date file format %s", name);
    u8* infoChunk = IFF_FindChunk("INFO", body.data, body.size);
    if (!infoChunk) sysStatus::Error("EngObj3D::parseLodFile() - Could not find 'INFO' chunk");
    const Chunk info = chunkOf(infoChunk, loader, name);
    if (info.size < 8) malformed(loader, name, "INFO chunk of %u bytes is too short", info.size);
    header->hierCount = rd32(info.data);
    header->hiers = hierRecords(info, header->hierCount, loader, name);
    header->firstChunk = infoChunk + IFF_GetChunkSize(infoChunk);
    header->remainingSize = static_cast<u32>(body.data + body.size - header->firstChunk);
    // The hiers are searched from behind INFO on, so an earlier chunk is not considered. Unlike a
    // character file, a missing skin chunk is an error here.
    const Chunk after{header->firstChunk, header->remainingSize};
    u8* previous = nullptr;
    for (u32 i = 0; i < header->hierCount; i++) {
        const int n = static_cast<int>(i);
        previous = findHier(after, previous, n, "EngObj3D::parseLodFile() - Could not find 'HIER' chunk #%d");
        const Chunk sub = hierBody(previous, n, loader, name);
        u8* skn3 = IFF_FindChunk("SKN3", sub.data, sub.size);
        if (!skn3) sysStatus::Error("EngObj3D::parseLodFile() - Could not find 'SKN3' chunk");
        const Chunk skins = chunkOf(skn3, loader, name);
        checkJointGroups(skins, n, loader, name);
        HierInfo& h = header->hiers[i];
        // Version 3 makes checkSkinRecords step by the 16-bit size at byte 4 of each record, so it
        // has to be set before that call.
        h.skinVersion = 3;
        h.skinCount = rd16(skins.data);
        h.skinData = skins.data + 8;
        checkSkinRecords(skins, h, name);
    }
    return header;
}

chrShadowHeader* EngObj3D::parseShadowFile(const char* name) {
    const char* loader = "EngObj3D::parseShadowFile()";
    const int size = fileSize(name);
    if (size < 1) sysStatus::Error("EngObj3D::parseShadowFile() - Could not open file %s", name);
    // No space is reserved ahead of the file: the header is the start of the file itself.
    u8* file = ResidentFileManager::rfManager.LoadNormal(name, 0, 0, 16);
    if (static_cast<u32>(size) < sizeof(chrShadowHeader))
        malformed(loader, name, "file of %i bytes is shorter than its header", size);
    chrShadowHeader* header = reinterpret_cast<chrShadowHeader*>(file);
    if (header->version == 0) sysStatus::Error("EngObj3D::parseShadowFile() - Out of date shadow file");
    // The cursor starts behind the header and the table of lists; the vertices follow in list
    // order, 16 bytes each. Lists of 10 and 4 vertices take 160 and 64 bytes. The file must reach
    // past the table before any list is read.
    u64 at = sizeof(chrShadowHeader) + u64{header->listCount} * sizeof(chrShadowList);
    if (at > static_cast<u32>(size)) malformed(loader, name, "%u vertex lists overrun the file", header->listCount);
    header->lists = reinterpret_cast<chrShadowList*>(file + sizeof(chrShadowHeader));
    for (u32 i = 0; i < header->listCount; i++) {
        chrShadowList& list = header->lists[i];
        if (at + u64{list.count} * 16 > static_cast<u32>(size))
            malformed(loader, name, "vertex list #%u of %u vertices overruns the file", i, list.count);
        list.data = file + at;
        at += u64{list.count} * 16;
    }
    return header;
}

unsigned char* EngObj3D::resCreator(const char* name) {
    // The temporary texture mode is read at the moment of creation, so resCreatorUseTempTextures
    // has to be set before the resource is requested.
    return reinterpret_cast<u8*>(parseDataFile(name, resCreatorUseTempTextures != 0));
}
unsigned char* EngObj3D::lowDetailResCreator(const char* name) { return reinterpret_cast<u8*>(parseLodFile(name)); }
unsigned char* EngObj3D::shadowResCreator(const char* name) { return reinterpret_cast<u8*>(parseShadowFile(name)); }

void EngObj3D::resDestroyer(unsigned char* data) {
    EngObj3DHeader* header = reinterpret_cast<EngObj3DHeader*>(data);
    for (u32 i = 0; i < header->hierCount; i++) {
        // Null for a hier loaded in temporary mode or without a TEX1 chunk. Otherwise the table
        // has kChrHierTextures entries, zeroed at creation, so the loop can visit them all and
        // skip those never filled. A texture shared with another character survives until its last
        // reference goes.
        texQV2Image** table = header->hiers[i].textures;
        if (!table) continue;
        for (u32 t = 0; t < kChrHierTextures; t++) {
            if (table[t]) unreferenceSafe(table[t]);
            table[t] = nullptr;
        }
    }
}
