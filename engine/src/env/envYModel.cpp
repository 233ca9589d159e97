// The level geometry file: load, chunk walk and the geometry chunks.
//
// The file is used in place, so every size, count, offset, index and slice
// it gives is checked against the file (or its chunk) before anything reads
// through it: a bad file stops the game with one clear message instead of
// reading outside the file.
#include "env/envYModel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/envBase.h"
#include "eng/engUtil.h"
#include "plt/kernel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

namespace {

// Copying through memcpy lets callers read from any byte offset, aligned or not. There is no
// bounds check here, so each caller first proves that the four bytes lie inside the file or chunk.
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
void wr32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
bool isId(const u8* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// File fields that held offsets are overwritten with addresses, and those fields are 32 bits wide.
// The cast drops any higher bits, so the image and the grab buffer must lie where an address fits
// in 32 bits.
u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// Offset of the packet head (the DMA tag quadword) from the optional blocks.
u32 headOffset(u8 flags) {
    // The head moves with the flags: it sits at byte 8 with neither block, at 24 with one and at
    // 40 with both.
    return 8 + ((flags & kStripTextured) ? 16 : 0) + ((flags & kStripScroll) ? 16 : 0);
}
u32 verticesOffset(u8 flags) { return headOffset(flags) + 52; }
// The vertices take 12 bytes each, then the offset is rounded up to 16 and 4 is added. For a
// textured strip of 4 vertices, the vertices start at 24 + 52 = 76 and end at 124, which rounds up
// to 128, so the colours start at 132.
u32 coloursOffset(u8 flags, u32 count) { return ((verticesOffset(flags) + 12 * count + 15) & ~15u) + 4; }
// Continuing the same strip, 4 colours of 4 bytes end at 148, and 4 more bytes put the texture
// coordinates at 152. Each slice's place depends on the flags and on the vertex count, so neither
// may change once the packet is laid out.
u32 stOffset(u8 flags, u32 count) { return coloursOffset(flags, count) + 4 * count + 4; }
// Bytes the strip packet spans from its first byte.
u32 packetSpan(const envYPolysetStrip* s) { return 8 + 16u * s->size; }

// A strip is plain only if it is textured, has no layer bits, is not special, transparent, a card
// or scrolling, and has a kind below 6. geo1 uses this to count the leading strips of a polyset
// that need no special handling.
bool isPlain(const envYPolysetStripInfo1* r, const envYPolysetStrip* s) {
    return (r->bits & kStripBitsLayers) == 0 &&
           (s->flags & (kStripSpecial | kStripTransparent | kStripCard | kStripScroll)) == 0 &&
           (s->flags & kStripTextured) && s->kind < 6;
}

}  // namespace

// The parse state of one file: where it lies and the checks against it.
struct envYLoad {
    envYModel& m;
    u8* image;
    u32 size;

    // Callers go on to use the checked data straight after this call, with no error path of their
    // own. They rely on sysStatus::Error not coming back.
    [[noreturn]] void outside(const char* what) const {
        sysStatus::Error("envYModel::LoadGeometry-%s lies outside the file (%s)\n", what, m.fileName);
    }
    // [offset, offset + length) inside [0, limit).
    void need(u64 offset, u64 length, u64 limit, const char* what) const {
        // The order of the two tests matters: once offset <= limit is known, limit - offset cannot
        // wrap, and offset + length is never formed. With offset 20, length 8 and limit 24, only 4
        // bytes remain, so the check fails.
        if (offset > limit || length > limit - offset) outside(what);
    }
    void needFile(u64 offset, u64 length, const char* what) const { need(offset, length, size, what); }
    // Coordinates become cells, extents and fixed-point numbers: each must be
    // a finite number that a float still holds to the unit.
    void inRange(const f32* v, u32 count, const char* what) const {
        // The limit is 2 to the power 24, up to which a float holds every whole number. The test
        // below is written as a negated <= so that a NaN, which fails every comparison, is refused
        // too.
        constexpr f32 kLimit = 16777216.0f;
        for (u32 k = 0; k < count; k++)
            if (!(std::fabs(v[k]) <= kLimit))
                sysStatus::Error("envYModel::LoadGeometry-%s %g out of range (%s)\n", what, v[k], m.fileName);
    }
    // The mask works only for an alignment that is a power of two.
    void aligned(const void* p, u32 alignment, const char* what) const {
        if (reinterpret_cast<uintptr_t>(p) & (alignment - 1))
            sysStatus::Error("envYModel::LoadGeometry-%s is not %u-byte aligned (%s)\n", what, alignment, m.fileName);
    }
    // The pointer must lie inside the image; the result is counted from the start of the file, not
    // of the chunk.
    u32 offsetOf(const void* p) const { return static_cast<u32>(static_cast<const u8*>(p) - image); }

    // Tables that the file does not hold ready-made are taken from the same grab buffer as the
    // file data. A request for zero bytes becomes one for 16, so an empty table still makes a
    // normal request.
    void* allocate(u32 bytes) {
        memGrabAndHoldBuffer* arena = envBase::GetGrabBuffer();
        if (!arena) sysStatus::Error("envYModel::LoadGeometry-no grab buffer set (%s)\n", m.fileName);
        return arena->Get(bytes ? bytes : 16, 16);
    }

    // A strip packet at file offset `offset`, its optional blocks and (with
    // vertices) its vertex, colour and texture-coordinate slices inside the
    // packet; the vertex count itself is checked by the callers.
    envYPolysetStrip* stripAt(u32 offset, u32 limit, const char* what) {
        // The packet gives its own size, so its first 8 bytes must be proved present before
        // packetSpan reads that size. The whole span is checked after that.
        need(offset, 8, limit, what);
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(image + offset);
        aligned(s, 4, what);
        need(offset, packetSpan(s), limit, what);
        // A size of 0 gives a span of 8 bytes, which is too short for a textured strip whose head
        // lies at 24. Such a packet is refused here, before anything looks for its head.
        if (headOffset(s->flags) > packetSpan(s)) outside("strip packet blocks");
        return s;
    }
    void checkSlices(envYPolysetStrip* s) const {
        const u32 n = s->vertexCount;
        // A packet without vertices has no slices to check, and its head tag is not looked at
        // either.
        if (n == 0) return;
        // The texture coordinates are the last slice, so checking their end covers the vertices
        // and colours as well. The textured strip of 4 vertices ends at 152 + 32 = 184, which a
        // size of 11 just holds: 8 + 16 * 11 = 184.
        if (stOffset(s->flags, n) + 8 * n > packetSpan(s)) outside("strip vertex data");
        // DMA sends the quadwords the head tag counts: they must be the packet's own.
        const u8* head = reinterpret_cast<const u8*>(s) + headOffset(s->flags);
        u16 qwc;
        // The quadword count is the low 16 bits of the tag. The read is inside the packet because
        // the slices checked above lie behind the head.
        std::memcpy(&qwc, head, 2);
        // The count does not include the tag quadword itself, hence the extra 16. In a textured
        // packet of 184 bytes the head is at 24, so 144 bytes follow the tag and the count may be
        // at most 9.
        if (headOffset(s->flags) + 16 + 16u * qwc > packetSpan(s)) outside("strip packet's DMA data");
    }

    void info(const u8* d, u32 n);
    void geo1(u8* d, u32 n);
    void geo0(u8* d, u32 n);
    void materials(u8* d, u32 n);
    void grid(u8* d, u32 n);
    void cellVisibility(u8* d, u32 n);
    void animated(u8* d, u32 n);
    void scrolls(u8* d, u32 n);
    void transforms(u8* d, u32 n);
    void movingWater(u8* d, u32 n);
    void blendShapes(u8* d, u32 n);
    void afterWalk();
};

// ---- construction ---------------------------------------------------------------

envYModel::envYModel() { ResetModel(); }

// Sets the state that the chunk handlers build on: a chunk absent from the file leaves its
// pointers null and its counts zero. The image slots are only cleared here; giving the images back
// is done by the destructor.
void envYModel::ResetModel() {
    image = nullptr;
    imageSize = 0;
    fileName[0] = directory[0] = baseName[0] = 0;
    sky = alwaysVisible = false;
    geometryVersion = -1;
    polysets = nullptr;
    numPolysets = 0;
    stripRecords = nullptr;
    numStripRecords = 0;
    gridInfo = nullptr;
    cells = nullptr;
    visibility = nullptr;
    numVisibilityEntries = 0;
    visibilityEntries = nullptr;
    materialVersion = 255;
    numMaterials = 0;
    materialData = nullptr;
    materials = nullptr;
    // The default light block: ambient, then three lights (colour, direction).
    static const u8 kDefaultLight[64] = {
        89, 89, 89, 0, 153, 153, 153, 0,
        0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0xBF, 0, 0, 0, 0,
        51, 51, 51, 0,
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0xBF, 0, 0, 0, 0,
        51, 51, 51, 0,
        0, 0, 0, 0, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0,
    };
    // These defaults stay in force unless a LIT0 chunk copies its own 64 bytes over them.
    std::memcpy(light0.bytes, kDefaultLight, 64);
    lightData = nullptr;
    lightVersion = 0;
    collideData = nullptr;
    collideSize = 0;
    collideVersion = -1;
    triggerData = nullptr;
    triggerSize = 0;
    triggerVersion = -1;
    scrolls = nullptr;
    numScrolls = 0;
    animated = nullptr;
    numAnimated = 0;
    numAtxFiles = 0;
    atxImage = nullptr;
    atxSize = 0;
    transformData = nullptr;
    numTransformRecords = 0;
    // Slot 0 counts as a transform even when no strip asks for one, so the count starts at 1 and
    // not at 0.
    transformCount = 1;
    movingWater = nullptr;
    numMovingWater = 0;
    // Kept apart from numMovingWater so that a file with an empty MWT0 chunk can be told from one
    // with no such chunk. Only the latter gets the default records.
    hasMovingWaterChunk = false;
    blendShapes = nullptr;
    numBlendShapes = 0;
    numMovingStrips = 0;
    modelTime = 0;
    motion.Reset();
    objectToWorld = Matrix::Identity();
    hasObjectToWorld = false;
    numCards = 0;
    for (envYTransparentBucket& b : transparentBuckets) b.count = 0;
    for (envImageSlot& s : images) s = envImageSlot{nullptr, 0, 0, 0, 0};
    numImages = 0;
    set0BaseBlock = -1;
    tex3 = nullptr;
    tex3Directory[0] = tex3BaseName[0] = 0;
    activeSet = -1;
    loaderBuffer = nullptr;
    loaderBufferSize = 0;
    baseBlock8H = -1;
    numUploads = 0;
    fogInfo = nullptr;
}

// Only slots that hold an image give up a reference. The file data and tables are not freed here,
// as they belong to the grab buffer.
envYModel::~envYModel() {
    for (envImageSlot& s : images)
        if (s.image) envTextures().unreferenceImage(&s);
}

// The sky flag has to be set before the geometry is loaded: geo1 reads it to decide on the plain
// prefix, and ParseGeometry reads it to decide on default water. A null info loads nothing but
// still sets the flag and resets both strip lists.
void envYModel::Load(envYModelInfo* info, bool isSky) {
    SetSky(isSky);
    if (info) LoadGeometry(info->fileName);
    ResetTransparentStrips();
    ResetCardStrips();
}

// ---- load --------------------------------------------------------------------------

void envYModel::LoadGeometry(const char* name) {
    // Reads the whole file into the grab buffer and parses it there. The model keeps pointers into
    // these bytes, so the buffer must outlive the model's use of them.
    if (!name) sysStatus::Error("envYModel::LoadGeometry-no filename");
    const int fileSize = envFiles().getFileSize(name);
    if (fileSize < 1) sysStatus::Error("envYModel::LoadGeometry - cannot open %s\n", name);
    memGrabAndHoldBuffer* arena = envBase::GetGrabBuffer();
    // Works out where a 16-byte aligned block would start, so that lack of room is reported with
    // the file name before the buffer is asked. A current position ending in 0x04 moves up to
    // 0x10.
    const uintptr_t start = arena ? ((reinterpret_cast<uintptr_t>(arena->current) + 15) & ~uintptr_t(15)) : 0;
    // Testing start against end first keeps the subtraction from wrapping. The >= means that a
    // file exactly as large as the remaining room is refused too.
    if (!arena || start >= reinterpret_cast<uintptr_t>(arena->end) ||
        static_cast<uintptr_t>(fileSize) >= reinterpret_cast<uintptr_t>(arena->end) - start)
        sysStatus::Error("envYModel::LoadGeometry-out of memory allocating space for file data (%s)\n", name);
    u8* data = static_cast<u8*>(arena->Get(static_cast<unsigned>(fileSize), 16));
    if (!envFiles().loadFile(name, data, fileSize)) sysStatus::Error("envYModel::LoadGeometry - cannot open %s\n", name);
    // Packets and records inside the file are sent by DMA from where they lie, so their alignment
    // rests on that of the file's first byte.
    if (reinterpret_cast<uintptr_t>(data) & 15)
        sysStatus::Error("envYModel::LoadGeometry-assumed file would be loaded on qword boundary\n");
    ParseGeometry(data, static_cast<u32>(fileSize), name);
}

// Parsing rewrites the data: offsets become addresses, and some vertices, colours and tags are
// changed. The same bytes must therefore not be parsed a second time; a new load has to start from
// fresh file data.
void envYModel::ParseGeometry(u8* data, u32 size, const char* name) {
    image = data;
    imageSize = size;
    // The names are kept for the texture files; names too long for the
    // buffers are refused rather than cut.
    if (std::strlen(name) >= sizeof fileName) sysStatus::Error("envYModel::LoadGeometry-file name too long '%s'\n", name);
    std::strcpy(fileName, name);
    // Both slash styles count and the last one wins. For "levels/a.b/town.x" the directory is
    // "levels/a.b" and the file part "town.x". Without a slash the directory is empty.
    const char* slash = nullptr;
    for (const char* p = name; *p; p++)
        if (*p == '\\' || *p == '/') slash = p;
    const char* file = slash ? slash + 1 : name;
    const size_t dirLength = slash ? static_cast<size_t>(slash - name) : 0;
    std::memcpy(directory, name, dirLength);
    directory[dirLength] = 0;
    // The dot is searched for in the file part only, so a dot in a directory name does no harm.
    // The last dot ends the base name: "a.b.c" gives "a.b", and a name without a dot is kept
    // whole.
    const char* dot = std::strrchr(file, '.');
    const size_t baseLength = dot ? static_cast<size_t>(dot - file) : std::strlen(file);
    if (baseLength >= sizeof baseName) sysStatus::Error("envYModel::LoadGeometry-file name too long '%s'\n", name);
    std::memcpy(baseName, file, baseLength);
    baseName[baseLength] = 0;

    envYLoad load{*this, data, size};
    if (size < 4 || !isId(data, "FORM")) sysStatus::Error("%s isn't an iff file\n", name);
    if (size < 16 || !isId(data + 8, "ENY0")) sysStatus::Error("%s isn't a y-format environment file\n", name);
    // The walk uses this value as an end position counted from the first byte of the file, which
    // is why it is compared with the whole file size. Bytes beyond it are ignored.
    const u32 formSize = rd32(data + 4);
    if (formSize > size)
        sysStatus::Error("envYModel::LoadGeometry-form size %u is larger than the file (%u bytes) in %s\n", formSize,
                         size, name);

    u32 offset = 16;
    while (offset < formSize) {
        // The loop condition guarantees offset < formSize, so this subtraction cannot wrap.
        // Passing the test also makes the "- 8" in the later size check good.
        if (formSize - offset < 8) load.outside("chunk header");
        u8* chunk = data + offset;
        const u32 chunkSize = rd32(chunk + 4);
        // A damaged size lands the walk anywhere: the id is quoted so that a
        // zero byte in it cannot end the line before the file is named.
        char id[24];
        if (chunkSize < 1 || chunkSize > kMaxChunkSize)
            sysStatus::Error("envYModel::LoadGeometry-invalid chunk size %i for chunk %s in file %s\n",
                             static_cast<int>(chunkSize), sysQuoteId(chunk, id), name);
        if (chunkSize > formSize - offset - 8)
            sysStatus::Error("envYModel::LoadGeometry-chunk %s of %u bytes runs past the end of %s\n",
                             sysQuoteId(chunk, id), chunkSize, name);
        u8* d = chunk + 8;
        const u32 n = chunkSize;
        // A chunk whose id matches none of these is skipped without a message. The chunks may come
        // in almost any order, but CVS0 needs GRD0 before it, and checks that span chunks wait for
        // afterWalk.
        if (isId(chunk, "INF0")) load.info(d, n);
        else if (isId(chunk, "GEO1")) load.geo1(d, n);
        else if (isId(chunk, "GEO0")) load.geo0(d, n);
        else if (isId(chunk, "MAT2")) load.materials(d, n);
        else if (isId(chunk, "TEX2")) ParseTexture2Chunk(d, n);
        else if (isId(chunk, "TEX3")) ParseTexture3Chunk(d, n);
        else if (isId(chunk, "GRD0")) load.grid(d, n);
        else if (isId(chunk, "CVS0")) load.cellVisibility(d, n);
        else if (isId(chunk, "LIT0")) {
            if (n < 64) load.outside("LIT0 light block");
            lightVersion = 0;
            // LIT0 is copied into the model, while LIT1 below is used where it lies in the file.
            // lightVersion tells which of the two holds the light; if both occur, the later chunk
            // decides.
            std::memcpy(light0.bytes, d, 64);
        } else if (isId(chunk, "LIT1")) {
            lightVersion = 1;
            lightData = d;
        } else if (isId(chunk, "COL0") || isId(chunk, "COL1")) {
            // The last character of the id is the version digit, so COL0 gives 0 and COL1 gives 1.
            collideVersion = chunk[3] - '0';
            collideData = d;
            collideSize = n;
        } else if (isId(chunk, "TRG0")) {
            triggerVersion = 0;
            triggerData = d;
            triggerSize = n;
        } else if (isId(chunk, "OBJ0")) {
            sysStatus::Error("envYModel::LoadGeometry - OBJ0 chunk not supported.\n");
        } else if (isId(chunk, "SMT0")) load.scrolls(d, n);
        else if (isId(chunk, "ATX0")) load.animated(d, n);
        else if (isId(chunk, "TRX0")) load.transforms(d, n);
        else if (isId(chunk, "MWT0")) load.movingWater(d, n);
        else if (isId(chunk, "BLS0")) load.blendShapes(d, n);
        // Steps over the header and the data, then over any zero bytes used as padding. A chunk at
        // 16 with 5 bytes of data ends at 29; if bytes 29 to 31 are zero, the next header is read
        // at 32. This works because no handled id begins with a zero byte.
        offset += 8 + chunkSize;
        while (offset < formSize && data[offset] == 0) offset++;
    }
    // These checks compare data from different chunks, so they run once the walk has seen them
    // all, and before the steps below use the result.
    load.afterWalk();

    ResolveTextureReferences();
    ResolveAnimatedMaterials(directory, baseName);
    CollectSpecialStrips();
    PrepareInstanceStrips();
    // A sky never gets default water, nor does a level whose MWT0 chunk is present but empty.
    if (!sky && !hasMovingWaterChunk) CreateDefaultMovingWater();
}

// ---- chunks --------------------------------------------------------------------------

void envYLoad::info(const u8* d, u32 n) {
    if (n < 2) outside("INF0 version");
    const int version = rd16(d);
    if (version != 2) sysStatus::Error("envY::ParseInfoChunk - wrong version %i, expected version %i\n", version, 2);
}

// Handles geometry whose strip and polyset tables are stored ready-made behind the PST0
// sub-chunks. It steps over the sub-chunks to find the tables, checks them and turns their offsets
// into addresses. Only then does it follow those addresses to check each packet and derive the
// plain prefix and extents.
void envYLoad::geo1(u8* d, u32 n) {
    m.geometryVersion = 1;
    need(0, 8, n, "GEO1 header");
    const u32 count = rd32(d);
    u32 p = 8;
    for (u32 i = 0; i < count; i++) {
        need(p, 8, n, "GEO1 PST0 sub-chunk");
        if (!isId(d + p, "PST0")) sysStatus::Error("envYModel::ParseGeo1Chunk - subchunk isn't PST0");
        const u32 sub = rd32(d + p + 4);
        need(p + 8, sub, n, "GEO1 PST0 sub-chunk");
        p += 8 + sub;
    }
    // The walk above leaves p no greater than n, so n - p cannot wrap. The id is tested only when
    // at least 4 bytes remain.
    if (n - p < 4 || !isId(d + p, "XST0")) sysStatus::Error("envYModel::ParseGeo1Chunk-XST0 id not found");
    need(p, 16, n, "XST0 header");
    const u32 strips = rd32(d + p + 4);
    u8* stripTable = d + p + 16;
    // The product is formed in 64 bits because a damaged count could wrap it: 134217728 strips of
    // 32 bytes are exactly 2 to the power 32, which is 0 in 32 bits. Once this check has passed,
    // the 32-bit sum below is good.
    need(p + 16, static_cast<u64>(strips) * 32, n, "XST0 strip table");
    aligned(stripTable, 4, "XST0 strip table");
    p += 16 + strips * 32;
    if (n - p < 4 || !isId(d + p, "XPS0")) sysStatus::Error("envYModel::ParseGeo1Chunk-XPS0 id not found");
    need(p, 8, n, "XPS0 header");
    const u32 tableCount = rd32(d + p + 4);
    need(p + 8, static_cast<u64>(tableCount) * 8, n, "XPS0 polyset table");
    // The polyset count of the header must be covered by the table.
    if (tableCount < count) outside("XPS0 polyset table");
    u8* polysetTable = d + p + 8;
    aligned(polysetTable, 4, "XPS0 polyset table");

    m.numPolysets = static_cast<s32>(count);
    m.polysets = reinterpret_cast<envYPolysetInfo1*>(polysetTable);
    m.stripRecords = reinterpret_cast<envYPolysetStripInfo1*>(stripTable);
    m.numStripRecords = static_cast<s32>(strips);

    // Offsets to addresses: every strip record's packet, every polyset's first record.
    for (u32 i = 0; i < strips; i++) {
        envYPolysetStripInfo1& r = m.stripRecords[i];
        // Called for its checks alone. Packet offsets count from the start of the file, so the
        // limit is the file size and not the chunk's. From the next line on the field holds an
        // address, which GetStrip relies on.
        stripAt(r.strip, size, "strip packet");
        r.strip = addrOf(image + r.strip);
    }
    // The table's start is turned into a file offset because firstStrip is still one at this
    // point.
    const u32 tableStart = offsetOf(stripTable);
    for (u32 i = 0; i < count; i++) {
        // With the table at 1000 and firstStrip at 1064, the first record is number 2; a
        // stripCount of 3 then needs at least 5 records in the table. A polyset with no strips
        // must still give an offset that fits the table.
        envYPolysetInfo1& ps = m.polysets[i];
        // A polyset's records lie in the strip table, whole records, in order.
        if (ps.firstStrip < tableStart || (ps.firstStrip - tableStart) % 32 != 0 ||
            (ps.firstStrip - tableStart) / 32 + ps.stripCount > strips)
            outside("polyset strip records");
        ps.firstStrip = addrOf(image + ps.firstStrip);
    }

    for (u32 i = 0; i < count; i++) {
        envYPolysetInfo1& ps = m.polysets[i];
        envYPolysetStripInfo1* records = m.GetFirstStrip(&ps);
        for (u32 k = 0; k < ps.stripCount; k++) {
            envYPolysetStrip* s = m.GetStrip(&records[k]);
            // The count is limited before checkSlices does arithmetic with it and before anything
            // loops over the vertices.
            if (s->vertexCount > envYModel::kMaxStripVertices)
                sysStatus::Error("envYModel::ParseGeo1Chunk - too many verts in strip (%i).  Max is %i.\n  This "
                                 "environment should be re-converted with a max strip size of %i.\n",
                                 s->vertexCount, 64, 64);
            checkSlices(s);
            // Four floats are read from centre on, so the value that follows the three
            // coordinates, the radius, is checked in the same call.
            inRange(records[k].centre, 4, "strip centre or radius");
            if (const f32* v = envYModel::GetVertices(s)) inRange(v, 3 * s->vertexCount, "strip vertex");
            // Special strips lose the colours stored in the file: each vertex becomes white with
            // an alpha of 32. This must come after checkSlices, which proves that the colour slice
            // can be written.
            if (s->flags & kStripSpecial) {
                u8* c = envYModel::GetRgba(s);
                for (u32 v = 0; v < s->vertexCount; v++) {
                    c[4 * v] = c[4 * v + 1] = c[4 * v + 2] = 255;
                    c[4 * v + 3] = 32;
                }
            }
        }
        // The plain prefix the drawer sends by its fast path.
        u16 plain = 0;
        // Counting stops at the first strip that is not plain, so plain, plain, card, plain gives
        // 2. In a sky the count stays 0.
        if (!m.sky)
            while (plain < ps.stripCount && isPlain(&records[plain], m.GetStrip(&records[plain]))) plain++;
        ps.plainStripCount = plain;

        for (u32 k = 0; k < ps.stripCount; k++) {
            envYPolysetStripInfo1& r = records[k];
            envYPolysetStrip* s = m.GetStrip(&r);
            float e[3] = {0, 0, 0};
            // With this bit set the radius serves as the extent on each axis. Otherwise the extent
            // comes from the vertices, and a strip with neither the bit nor vertices keeps extents
            // of zero.
            if (r.bits & kStripBitsRadiusExtents) {
                e[0] = e[1] = e[2] = r.radius;
            } else if (s->vertexCount) {
                const f32* v = envYModel::GetVertices(s);
                for (int a = 0; a < 3; a++) {
                    float lo = v[a], hi = v[a];
                    for (u32 j = 1; j < s->vertexCount; j++) {
                        lo = std::fmin(lo, v[3 * j + a]);
                        hi = std::fmax(hi, v[3 * j + a]);
                    }
                    // The centre need not be the middle of the box, so the farther side counts.
                    // With the centre at 10 and vertices from 4 to 13, the distances are 6 and 3,
                    // and the extent is 6.
                    e[a] = std::fmax(std::fabs(r.centre[a] - lo), std::fabs(hi - r.centre[a]));
                }
            }
            r.extentY = e[1];
            const char* axis[2] = {"x", "z"};
            u16* out[2] = {&r.extentX256, &r.extentZ256};
            const float in[2] = {e[0], e[2]};
            for (int a = 0; a < 2; a++) {
                // The x and z extents are stored in 16 bits as 256ths of a unit, with the fraction
                // cut off: 6 becomes 1536. An extent of 256 would need 65536, so it is reported
                // and held at 65535. The y extent stays a float.
                const float scaled = in[a] * 256.0f;
                if (scaled > 65535.0f) {
                    // (Coordinates are bounded at load, so the count fits.)
                    sysStatus::Warning("envYModel::ParseGeo1Chunk-%s extent >= 256.0 (%i)\n", axis[a],
                                       static_cast<int>(static_cast<double>(scaled) > 2.0e9 ? 2.0e9 : scaled));
                    sysStatus::Warning("  strip center %f,%f,%f\n", r.centre[0], r.centre[1], r.centre[2]);
                    *out[a] = 65535;
                } else {
                    *out[a] = static_cast<u16>(scaled);
                }
            }
        }
    }
}

// This layout has no ready-made tables, so the polyset and strip records are built in the grab
// buffer from the PST0 and PSR0 sub-chunks. The packets themselves stay in the file and are
// patched in place.
void envYLoad::geo0(u8* d, u32 n) {
    m.geometryVersion = 0;
    need(0, 8, n, "GEO0 header");
    const u32 count = rd32(d);
    u32 p = 8;
    for (u32 i = 0; i < count; i++) {
        need(p, 8, n, "GEO0 PST0 sub-chunk");
        if (!isId(d + p, "PST0")) sysStatus::Error("envYModel::ParseGeo0Chunk - subchunk isn't PST0");
        const u32 sub = rd32(d + p + 4);
        need(p + 8, sub, n, "GEO0 PST0 sub-chunk");
        p += 8 + sub;
    }
    m.numPolysets = static_cast<s32>(count);
    // The walk above found at least 8 bytes in the chunk for each polyset, so count * 8 cannot
    // exceed the chunk size and cannot wrap.
    m.polysets = static_cast<envYPolysetInfo1*>(allocate(count * 8));
    p = 8;
    for (u32 i = 0; i < count; i++) {
        const u32 sub = rd32(d + p + 4);
        const u32 data = p + 8, end = data + sub;
        // This also proves that sub is at least 24, which keeps the sub - 24 in the strip count
        // check from wrapping. A sub-chunk of 64 bytes leaves room for at most 5 strips.
        need(data, 24, end, "PST0 header");
        const u32 strips = rd32(d + data + 8);
        envYPolysetInfo1& ps = m.polysets[i];
        ps.stripCount = 0;
        ps.plainStripCount = 0;
        ps.firstStrip = 0;
        // Every record needs a PSR0 of at least 8 bytes: the count is bounded by the sub-chunk.
        if (strips > (sub - 24) / 8) outside("PST0 strip count");
        // stripCount is a 16-bit field, so a larger count would be cut off when it is stored.
        if (strips > 0xFFFF) outside("PST0 strip count");
        ps.stripCount = static_cast<u16>(strips);
        envYPolysetStripInfo1* records = nullptr;
        if (strips) {
            records = static_cast<envYPolysetStripInfo1*>(allocate(strips * 32));
            ps.firstStrip = addrOf(records);
        }
        u32 q = data + 24;
        for (u32 k = 0; k < strips; k++) {
            need(q, 8, end, "PSR0 sub-chunk");
            if (!isId(d + q, "PSR0")) sysStatus::Error("envYModel::ParseGeo0Chunk - subchunk isn't PSR0");
            const u32 psr = rd32(d + q + 4);
            need(q + 8, psr, end, "PSR0 sub-chunk");
            // The limit is the end of this PSR0 sub-chunk, given as a file offset, so a packet
            // cannot reach into its neighbour.
            envYPolysetStrip* s = stripAt(offsetOf(d + q + 8), offsetOf(d + q + 8) + psr, "strip packet");
            envYPolysetStripInfo1& r = records[k];
            // The record comes from the grab buffer and is not filled in completely below: bits
            // and extents stay at this zero, as do centre and radius for a strip without vertices.
            std::memset(&r, 0, sizeof r);
            r.strip = addrOf(s);
            if (s->vertexCount > envYModel::kMaxStripVertices)
                sysStatus::Error("envYModel::ParseGeo0Chunk - too many verts in strip (%i).  Max is %i.\n  This "
                                 "environment should be re-converted with a max strip size of %i.\n",
                                 s->vertexCount, 64, 64);
            checkSlices(s);
            if (const f32* v = envYModel::GetVertices(s)) inRange(v, 3 * s->vertexCount, "strip vertex");
            u8* packet = reinterpret_cast<u8*>(s);
            const u32 b = headOffset(s->flags);
            // The patch touches the tag quadword and the one behind it, 32 bytes together, so a
            // packet too short for both is left as it is.
            if (b + 32 <= packetSpan(s)) {
                wr32(packet + b + 16 + 4, 0);
                wr32(packet + b + 16 + 8, (s->flags & kStripTextured) ? 1u : 0u);
                u32 tag = rd32(packet + b);
                // Bits 28 to 30 hold the tag's id. Id 7, which ends a DMA chain, becomes 6, which
                // returns to the calling chain; other ids are kept. So 0x70000009 becomes
                // 0x60000009, with its quadword count unchanged.
                if (((tag >> 28) & 7) == 7) tag = (tag & ~0x70000000u) | 0x60000000u;
                wr32(packet + b, tag);
            }
            f32* v = envYModel::GetVertices(s);
            const u8* c = envYModel::GetRgba(s);
            float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
            float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
            for (u32 j = 0; j < s->vertexCount; j++) {
                u32 x;
                std::memcpy(&x, &v[3 * j], 4);
                // The lowest bit of x is replaced by the lowest bit of the vertex's alpha. An x of
                // 1.0, 0x3F800000, with an alpha of 129 becomes 0x3F800001, the next float up. It
                // is done before the bounds are taken, so they describe the coordinates as stored.
                x = (x & ~1u) | (c[4 * j + 3] & 1u);
                std::memcpy(&v[3 * j], &x, 4);
                for (int a = 0; a < 3; a++) {
                    lo[a] = std::fmin(lo[a], v[3 * j + a]);
                    hi[a] = std::fmax(hi[a], v[3 * j + a]);
                }
            }
            if (s->vertexCount) {
                // The centre is the middle of the box: x from 2 to 6 gives 4. The radius is then
                // the distance to the farthest vertex, which can be less than half the box's
                // diagonal.
                for (int a = 0; a < 3; a++) r.centre[a] = (lo[a] + hi[a]) * 0.5f;
                float radius = 0;
                for (u32 j = 0; j < s->vertexCount; j++) {
                    const float dx = v[3 * j] - r.centre[0], dy = v[3 * j + 1] - r.centre[1],
                                dz = v[3 * j + 2] - r.centre[2];
                    radius = std::fmax(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
                }
                r.radius = radius;
            }
            // Writes the patched packet back from the data cache to memory, because DMA reads
            // memory and would otherwise miss the changes.
            FlushCache(0);
            q += 8 + psr;
        }
        p = end;
    }
}

void envYLoad::materials(u8* d, u32 n) {
    need(0, 8, n, "MAT2 header");
    aligned(d, 4, "MAT2 chunk");
    const u32 count = rd32(d);
    // Walk first: the count is only believed as far as whole materials go.
    u32 p = 8;
    for (u32 i = 0; i < count; i++) {
        need(p, 4, n, "MAT2 material");
        const u32 size = rd32(d + p);
        // The minimum lets the fixed part of each material be read through envYMaterial1 and also
        // keeps the walk moving forward. The multiple of 4 keeps the next material aligned.
        if (size < sizeof(envYMaterial1) || size % 4) outside("MAT2 material size");
        need(p, size, n, "MAT2 material");
        p += size;
    }
    m.materialVersion = 2;
    m.numMaterials = static_cast<s32>(count);
    m.materialData = d + 8;
    // Materials differ in size and cannot be indexed directly, so a table of pointers is built.
    // The second walk repeats the first and needs no checks of its own.
    m.materials = static_cast<envYMaterial1**>(allocate(count * 4));
    p = 8;
    for (u32 i = 0; i < count; i++) {
        m.materials[i] = reinterpret_cast<envYMaterial1*>(d + p);
        p += rd32(d + p);
    }
}

void envYLoad::grid(u8* d, u32 n) {
    need(0, 48, n, "GRD0 header");
    aligned(d, 4, "GRD0 chunk");
    envYGridInfo* g = reinterpret_cast<envYGridInfo*>(d);
    if (g->count[0] < 0 || g->count[1] < 0 || g->count[2] < 0) outside("GRD0 cell counts");
    const u64 cellCount = static_cast<u64>(g->count[0]) * static_cast<u64>(g->count[1]) * static_cast<u64>(g->count[2]);
    // The cells are 32-bit polyset indices right behind the 48-byte header. Their values are
    // checked in afterWalk, since the geometry chunk may come later in the file.
    need(48, cellCount * 4, n, "GRD0 cells");
    // Positions become cells by (p - origin) / size: a grid whose origin or
    // far corner is not a finite coordinate that a float still holds to the
    // unit, or whose cells are not of a positive size, is refused here rather
    // than leaving the level undrawn.
    constexpr f32 kLimit = 16777216.0f;
    for (int a = 0; a < 3; a++) {
        // An origin of -512 with 64 cells of 16 puts the far corner at 512. The tests below are
        // negated so that a NaN in the origin, size or corner is refused as well.
        const f32 farCorner = g->origin[a] + static_cast<f32>(g->count[a]) * g->size[a];
        if (!(std::fabs(g->origin[a]) <= kLimit) || !(g->size[a] > 0.0f) || !(std::fabs(farCorner) <= kLimit))
            sysStatus::Error("envYModel::LoadGeometry-GRD0 grid origin or cell size out of range (%s)\n", m.fileName);
    }
    m.gridInfo = g;
    m.cells = reinterpret_cast<s32*>(d + 48);
}

void envYLoad::cellVisibility(u8* d, u32 n) {
    // The cell count comes from the grid, so GRD0 must stand before CVS0 in the file.
    if (!m.gridInfo) sysStatus::Error("envYModel::ParseCellVisibilityChunk - !pGridInfo\n");
    aligned(d, 4, "CVS0 chunk");
    const envYGridInfo* g = m.gridInfo;
    const u64 cellCount = static_cast<u64>(g->count[0]) * static_cast<u64>(g->count[1]) * static_cast<u64>(g->count[2]);
    need(0, cellCount * 4 + 4, n, "CVS0 cell records");
    // The chunk holds one 4-byte record per cell, then the 16-bit entry total in a 4-byte field,
    // then the entries. With 10 cells the total is at 40 and the entries start at 44.
    const u32 total = rd16(d + cellCount * 4);
    need(cellCount * 4 + 4, static_cast<u64>(total) * 4, n, "CVS0 entries");
    envYCellVisibility* records = reinterpret_cast<envYCellVisibility*>(d);
    // Each cell names a slice of the shared entry list by first index and count. The sum is formed
    // in 32 bits so that it cannot wrap, and an empty slice may start right at the end.
    for (u64 i = 0; i < cellCount; i++)
        if (static_cast<u32>(records[i].first) + records[i].count > total) outside("CVS0 cell slice");
    m.visibility = records;
    m.numVisibilityEntries = static_cast<s32>(total);
    m.visibilityEntries = reinterpret_cast<envYCellEntry*>(d + cellCount * 4 + 4);
}

void envYLoad::animated(u8* d, u32 n) {
    need(0, 8, n, "ATX0 header");
    const u32 count = rd16(d), files = rd16(d + 2);
    if (files > 1) sysStatus::Error("envYModel::ParseAnimatedMaterial0Chunk-too many atx files (max is %i)\n", 1);
    need(8, static_cast<u64>(count) * sizeof(envYAnimatedMaterial), n, "ATX0 records");
    envYAnimatedMaterial* records = reinterpret_cast<envYAnimatedMaterial*>(d + 8);
    if (count) aligned(records, 16, "ATX0 records");  // their upload chains are read by DMA
    // With no atx file listed, the chunk must have no records, because no file index is below 0.
    for (u32 i = 0; i < count; i++)
        if (records[i].file >= files)
            sysStatus::Error("envYModel::ParseAnimatedMaterial0Chunk-record %u names atx file %u (files: %u)\n", i,
                             records[i].file, files);
    m.animated = records;
    m.numAnimated = static_cast<s32>(count);
    m.numAtxFiles = static_cast<s32>(files);
}

void envYLoad::scrolls(u8* d, u32 n) {
    need(0, 8, n, "SMT0 header");
    const u32 count = rd16(d);
    need(8, static_cast<u64>(count) * sizeof(envYMaterialScrollData), n, "SMT0 records");
    // An empty chunk has nothing to send, so its alignment does not matter.
    if (count) aligned(d + 8, 16, "SMT0 records");  // their send blocks are read by DMA
    m.scrolls = reinterpret_cast<envYMaterialScrollData*>(d + 8);
    m.numScrolls = static_cast<s32>(count);
}

void envYLoad::transforms(u8* d, u32 n) {
    need(0, 12, n, "TRX0 header");
    aligned(d + 12, 4, "TRX0 records");
    m.transformData = d + 12;
    // The record count is taken from the chunk's length, and a partial record at the end is
    // dropped. Whether there are enough records is settled in CollectSpecialStrips, where the
    // number of transforms is known.
    m.numTransformRecords = static_cast<s32>((n - 12) / sizeof(envYTransformInfo));
}

void envYLoad::movingWater(u8* d, u32 n) {
    need(0, 12, n, "MWT0 header");
    const u32 count = rd16(d);
    need(12, static_cast<u64>(count) * sizeof(envYMovingWaterInfo), n, "MWT0 records");
    aligned(d + 12, 4, "MWT0 records");
    m.movingWater = reinterpret_cast<envYMovingWaterInfo*>(d + 12);
    m.numMovingWater = static_cast<s32>(count);
    // Set even when count is 0, which is how a level asks for no moving water at all.
    m.hasMovingWaterChunk = true;
}

// The table holds file offsets of records that may lie anywhere in the file, hence needFile in
// place of the chunk limit. Each offset is replaced by an address once the record and its strip
// blocks have been checked.
void envYLoad::blendShapes(u8* d, u32 n) {
    need(0, 72, n, "BLS0 header");
    const u32 count = rd16(d + 4);
    need(72, static_cast<u64>(count) * 4, n, "BLS0 table");
    aligned(d + 72, 4, "BLS0 table");
    u32* table = reinterpret_cast<u32*>(d + 72);
    for (u32 i = 0; i < count; i++) {
        const u32 at = table[i];
        needFile(at, 32, "blend-shape record");
        aligned(image + at, 4, "blend-shape record");
        const u32 strips = rd16(image + at), shapes = rd16(image + at + 2);
        u64 p = static_cast<u64>(at) + 32;
        for (u32 k = 0; k < strips; k++) {
            needFile(p, 16, "blend-shape strip block");
            const u32 vertices = image[p];
            // Each block is a 16-byte head whose first byte is the vertex count, then 32 bytes per
            // vertex and shape. With 3 shapes and 10 vertices that is 16 + 3 * 10 * 32 = 976
            // bytes. The position is kept in 64 bits so that the steps cannot wrap before needFile
            // sees them.
            const u64 length = 16 + static_cast<u64>(shapes) * vertices * 32;
            needFile(p, length, "blend-shape strip block");
            p += length;
        }
        table[i] = addrOf(image + at);
    }
    m.blendShapes = table;
    m.numBlendShapes = static_cast<s32>(count);
}

// Checks that need several chunks, whatever their order in the file.
void envYLoad::afterWalk() {
    // A cell may hold -1, which names no polyset, or an index below numPolysets. In a file with a
    // grid but no polysets, only -1 passes.
    if (m.cells) {
        const envYGridInfo* g = m.gridInfo;
        const u64 cellCount = static_cast<u64>(g->count[0]) * static_cast<u64>(g->count[1]) * static_cast<u64>(g->count[2]);
        for (u64 i = 0; i < cellCount; i++)
            if (m.cells[i] < -1 || m.cells[i] >= m.numPolysets)
                sysStatus::Error("envYModel::LoadGeometry-grid cell %u names polyset %i (polysets: %i) in %s\n",
                                 static_cast<u32>(i), m.cells[i], m.numPolysets, m.fileName);
    }
}

// ---- special strips and defaults ----------------------------------------------------------

void envYModel::CollectSpecialStrips() {
    transformCount = 1;
    numMovingStrips = 0;
    envYLoad load{*this, image, imageSize};
    for (s32 i = 0; i < numPolysets; i++) {
        // The motion manager is told the geometry version before any strip is added.
        motion.SetGeoVersion(geometryVersion);
        envYPolysetStripInfo1* records = GetFirstStrip(&polysets[i]);
        for (u32 k = 0; k < polysets[i].stripCount; k++) {
            envYPolysetStrip* s = GetStrip(&records[k]);
            if (!(s->flags & kStripSpecial) && s->kind >= 1 && s->kind <= 5) {
                // The motion manager reads the rest positions behind the packet.
                const u8* rest = reinterpret_cast<const u8*>(GetMovingStripExtraData(s));
                // The packet checks made at load end at the packet itself, but the rest positions
                // lie behind it. They take 12 bytes per vertex, and the pointer is compared with
                // the file's end before the subtraction.
                if (rest < image || rest > image + imageSize ||
                    static_cast<u64>(12) * s->vertexCount > static_cast<u64>(image + imageSize - rest))
                    load.outside("moving-strip rest positions");
                numMovingStrips++;
                motion.AddStrip(s);
            } else if ((s->flags & kStripSpecial) && s->kind >= 1 && s->kind <= 33 && s->vertexCount == 0) {
                // A special strip without vertices only marks a transform, and its kind is the
                // number of slots needed. Kinds 3, 7 and 2 give a transformCount of 7.
                if (s->kind > transformCount) transformCount = s->kind;
            }
        }
    }
    // The limit is applied before the TRX0 check below, so a file is not asked for records of
    // slots that are not kept.
    if (transformCount > kMaxTransforms) {
        transformCount = kMaxTransforms;
        sysStatus::WarningHold("envYModel::CollectSpecialStrips-too many transforms.");
    }
    motion.FinishAddingStrips();
    // The transform update reads one record per slot after the first.
    if (transformData && numTransformRecords < transformCount - 1)
        sysStatus::Error("envYModel::CollectSpecialStrips-TRX0 has %i records, %i transforms need %i (%s)\n",
                         numTransformRecords, transformCount, transformCount - 1, fileName);
}

// Runs last in the parse, once it is known that the level has no MWT0 chunk. The envYLoad is made
// only for its allocate, so these four records live in the grab buffer and not in the file.
void envYModel::CreateDefaultMovingWater() {
    envYLoad load{*this, image, imageSize};
    movingWater = static_cast<envYMovingWaterInfo*>(load.allocate(4 * sizeof(envYMovingWaterInfo)));
    for (int i = 0; i < 4; i++) {
        envYMovingWaterInfo& w = movingWater[i];
        std::memset(&w, 0, sizeof w);
        w.restHeight = -9999.0f;
        w.amplitude = 0.75f;
        w.period = 2.5f;
        w.wavelength = 31.4f;
    }
    numMovingWater = 4;
}

// ---- accessors -------------------------------------------------------------------------------

envYMaterial1* envYModel::FindMaterialQuick(int index) const {
    // An index out of range gives null, as does a model without materials, so callers must test
    // the result.
    if (!materials || index < 0 || index >= numMaterials) return nullptr;
    return materials[index];
}

// The place is worked out from the flags at each call. Setting or clearing kStripTextured or
// kStripScroll on a loaded strip would make this and the two accessors below point at the wrong
// bytes.
f32* envYModel::GetVertices(envYPolysetStrip* s) {
    return reinterpret_cast<f32*>(reinterpret_cast<u8*>(s) + verticesOffset(s->flags));
}
u8* envYModel::GetRgba(envYPolysetStrip* s) { return reinterpret_cast<u8*>(s) + coloursOffset(s->flags, s->vertexCount); }
f32* envYModel::GetSt(envYPolysetStrip* s) {
    return reinterpret_cast<f32*>(reinterpret_cast<u8*>(s) + stOffset(s->flags, s->vertexCount));
}
// Meaningful only for a strip with kStripTextured; without it, byte 8 already belongs to the next
// block or to the head.
u8* envYModel::GetTextureRefTag(envYPolysetStrip* s) { return reinterpret_cast<u8*>(s) + 8; }
u8* envYModel::GetCardExtraData(envYPolysetStrip* s) { return reinterpret_cast<u8*>(s) + packetSpan(s); }
// A card strip has 16 bytes of card data right behind the packet, so its rest positions start 16
// bytes later. The pointer is not checked here; CollectSpecialStrips does that for the strips it
// adds.
f32* envYModel::GetMovingStripExtraData(envYPolysetStrip* s) {
    return reinterpret_cast<f32*>(reinterpret_cast<u8*>(s) + packetSpan(s) + ((s->flags & kStripCard) ? 16 : 0));
}

// Gives the low corner of a cell, not its middle: with origin -512 and size 16, cell 2 starts at
// -480. The indices are not limited to the grid, w is left alone, and without a grid nothing is
// written.
void envYModel::GridToWorld(int x, int y, int z, Point4d* out) const {
    if (!gridInfo || !out) return;
    out->x = gridInfo->origin[0] + static_cast<f32>(x) * gridInfo->size[0];
    out->y = gridInfo->origin[1] + static_cast<f32>(y) * gridInfo->size[1];
    out->z = gridInfo->origin[2] + static_cast<f32>(z) * gridInfo->size[2];
}

void envYModel::WorldToGrid(const Point4d& p, int* x, int* y, int* z, bool clamp) const {
    // Without a grid the outputs keep their old values, so callers should set them beforehand. The
    // division below relies on the positive cell sizes enforced by the grid check.
    if (!gridInfo) return;
    const f32 in[3] = {p.x, p.y, p.z};
    int* out[3] = {x, y, z};
    for (int a = 0; a < 3; a++) {
        int c = mathFloatToInt((in[a] - gridInfo->origin[a]) / gridInfo->size[a]);
        if (clamp) {
            // In a grid 64 cells wide, index 70 becomes 63 and -3 becomes 0. The lower limit comes
            // second so that an axis with no cells gives 0 and not -1. Without clamp the result
            // may lie outside the grid.
            if (c > gridInfo->count[a] - 1) c = gridInfo->count[a] - 1;
            if (c < 0) c = 0;
        }
        if (out[a]) *out[a] = c;
    }
}

bool envYModel::IsCellHidden(int first, int count, int x, int y, int z) const {
    // A missing list or a slice outside it counts as not hidden, so doubtful data leads to a cell
    // being drawn and not dropped.
    if (!visibilityEntries || count <= 0 || first < 0 || first + count > numVisibilityEntries) return false;
    // The slice is searched from front to back, with no order assumed among its entries, so the
    // cost grows with count.
    for (int i = first; i < first + count; i++) {
        const envYCellEntry& e = visibilityEntries[i];
        if (e.x == x && e.y == y && e.z == z) return true;
    }
    return false;
}
