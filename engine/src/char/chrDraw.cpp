// Character batches: one VIF1 chain a batch that uploads the character
// microprogram, then per drawn hier its matrix header, and a call of its
// cached list of joint-group matrices, blood colours and skin packets; the
// chain ends by restoring the GS alpha test and goes to the chain queue.
#include <cmath>
#include <cstring>
#include <new>

#include "char/chrHier.h"
#include "char/chrRecycler.h"
#include "char/chrVu1.h"
#include "char/engObj3D.h"
#include "tSystem/sysFile.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "vu/vuMan.h"

namespace {

// Builds the VIF1 chains that draw characters. A batch opens with BeginDraw3, takes quadwords from
// Hier::Draw3, and is closed and queued by EndDraw3; a frame's batches lie one after another in
// aDmaTagArray until BeginFrame rewinds it. Two kinds of list share the write cursor aDmaTags,
// numDmaTags and maxDmaTags: the batch, and a hier's cached list, which BuildCachedPackets writes
// after putting the batch's cursor aside. EngObj3D::draw3 culls, picks detail and fog, then either
// draws at once or files a record, grouped by temporary image, that endDraw3 draws before it
// closes the batch.
enum : u32 {
    kDmaCnt = 1,
    kDmaRef = 3,
    kDmaCall = 5,
    kDmaRet = 6,
    kDmaEnd = 7,
    kBatchQuadwords = 200,
    kVifFlush = 0x11000000,
    kVifFlushe = 0x10000000,
    kVifDirect2 = 0x50000002,
    kGsTest1 = 0x47,
    kBatchTest = 0x5120B,
    kCloseQuadwords = 4,  // CNT, GIF tag, TEST_1, END
    kNoGroup = 255,
    kMaxDrawRecords = 128,
    kMaxHiers = 8,
};

alignas(16) u128 aDmaTagArray[kBatchQuadwords];
u128* aDmaTags = aDmaTagArray;
s32 numDmaTags = 0;
s32 maxDmaTags = kBatchQuadwords;
s32 currentBatchStartTag = -1;
u32 currentJointGroup = kNoGroup;
bool bPreviousWasBloodStrip = false;
u32 totalTris = 0;
// Clears the blood colour list: a key that matches no vertex.
alignas(16) u32 tempbuf[4];

u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }
// Packs the count from bit 0, the id at bit 28 and the address at bit 32. The count field is 16
// bits wide, so qwc must stay below 65536. A RET with 5 quadwords is 0x60000005, bytes 05 00 00 60
// in memory, which tagId and tagQwc take apart again.
u64 dmaTag(u32 id, u32 qwc, u32 address) {
    return static_cast<u64>(qwc) | (static_cast<u64>(id) << 28) | (static_cast<u64>(address) << 32);
}
// The pair fills the upper half of a tag, `a` first. A code that is followed by data, such as
// DIRECT or UNPACK, belongs in `b`, so that the next quadword is already its data.
u64 vifPair(u32 a, u32 b) { return static_cast<u64>(a) | (static_cast<u64>(b) << 32); }
// The count occupies bits 16 to 23 and must not exceed 255, or it spills into the command byte.
// One quadword gives 0x6C010000 with the address in the low bits.
u32 unpackV4(u32 count, u32 address) { return 0x6C000000u | (count << 16) | address; }

// The quadwords the list being written can still take: the batch keeps the
// room its closing quadwords need, a cached list the room of its RET.
s32 room() {
    // For a batch with maxDmaTags 200 the appends stop at 196, which leaves the four closing
    // quadwords; a cached list keeps back one. The pointer comparison tells the two apart, so a
    // cached list must never be written with aDmaTags still on the array.
    const s32 limit = aDmaTags == aDmaTagArray ? maxDmaTags - static_cast<s32>(kCloseQuadwords) : maxDmaTags - 1;
    return limit > numDmaTags ? limit - numDmaTags : 0;
}

// Appends one quadword when the list being written has room.
bool add(u64 lo, u64 hi) {
    if (room() < 1) return false;
    aDmaTags[numDmaTags++] = u128{lo, hi};
    return true;
}

// A batch opened with no room left in the frame's array: everything drawn
// into it is dropped and nothing is queued.
bool fBatchDropped = false;
bool addCall(const void* target, u64 hi = 0) { return add(dmaTag(kDmaCall, 0, addrOf(target)), hi); }

// A one-register A+D packet's GIF tag.
u64 gifAd() { return 1u | (1ull << 15) | (1ull << 60); }

struct DrawRecord {
    Hier* hier;
    u8** images;  // the hier's pair of temporary images
    tRenderEnv* env;
    Matrix* lightVectors;
    Matrix* lightColours;
};
DrawRecord aDrawRecords[kMaxDrawRecords];
s32 numDrawRecords = 0;

bool skinVisible(const Hier& h, const Skin& s) {
    // One hidden part is enough to hide the skin: parts 6 with hiddenParts 4 gives 4. A skin with
    // no part bits is never hidden.
    const u32 parts = (s.flags & kSkinLow) ? s.header[2] : s.Header()->partMask;
    return (parts & h.hiddenParts) == 0;
}
u32 skinGroup(const Skin& s) { return (s.flags & kSkinLow) ? 0 : s.header[9]; }

// The six points c +- r along the axes through the culling clip matrix:
// outside when all lie beyond one of the planes +x, -x, +y, -y, -z.
bool sphereOutside(tRenderEnv* env, const Point4d& c, float r) {
    if (!env || !env->camera) return true;
    const Matrix& m = env->camera->worldToClip;
    // Each point keeps just the bits of planes it lies beyond, so a bit survives if all six points
    // share it. Five points beyond +x and one inside leave 0, and the sphere counts as visible.
    // The final mask 0x2F leaves out bit 16, the +z test.
    u32 all = 0x3F;
    const float d[6][3] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    for (const auto& o : d) {
        const Point4d p = Point4d(c.x + o[0], c.y + o[1], c.z + o[2], 1.0f) * m;
        const float w = std::fabs(p.w);
        u32 f = 0;
        if (p.x > w) f |= 1;
        if (p.x < -w) f |= 2;
        if (p.y > w) f |= 4;
        if (p.y < -w) f |= 8;
        if (p.z > w) f |= 16;
        if (p.z < -w) f |= 32;
        all &= f;
    }
    return (all & 0x2F) != 0;
}

}  // namespace

u32 chrNumDmaTags() { return static_cast<u32>(numDmaTags); }
const u128* chrDmaTags() { return aDmaTagArray; }
u32 chrNumDrawRecords() { return static_cast<u32>(numDrawRecords); }

void StartCharDraw() {
    sysProfiler::Start(3, "chr draw");
    sysProfiler::SetColor(3, 128, 128, 255, 48);
}

void EndCharDraw() {
    Hier::allowDelete = 1;
    FlushCache(0);
    sysProfiler::Stop(3);
}

// Later batches overwrite the array from its start, so the DMA must have finished reading the
// previous frame's chains by now.
void Hier::BeginFrame() { numDmaTags = 0; }

void Hier::CreateDefaultReflectionMap() {
    static const char kFile[] = "characters\\refmap.at";
    DestroyDefaultReflectionMap();
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || fs->GetFileSize(kFile, -1) <= 0) {
        sysStatus::Error("Hier::CreateDefaultReflectionMap-could not find texture '%s'\n", kFile);
        return;  // where the error does not stop the program, nothing is read
    }
    texAlignedImage2::StartUsingSystemTempBuffer();
    {
        texAlignedImage2 aligned(kFile);
        pDefaultReflectionMap = new (memGetGrabAndHold(sizeof(texQV2Image2), 16)) texQV2Image2(&aligned, false);
    }
    texAlignedImage2::StopUsingSystemTempBuffer();
}

void Hier::DestroyDefaultReflectionMap() {
    // The image lies in level memory: only its GS memory and its table entry go.
    if (pDefaultReflectionMap) pDefaultReflectionMap->~texQV2Image();
    pDefaultReflectionMap = nullptr;
}

void Hier::BeginDraw3() {
    if (currentBatchStartTag != -1)
        sysStatus::Error("Hier::BeginDraw3-called before Hier::EndDraw3 was called for the previous batch.\n");
    // The frame's batches share the array: with no room for the opening and
    // closing quadwords the batch is dropped whole, as a full batch drops
    // its skins (each append checks the room).
    if (numDmaTags + 4 + static_cast<s32>(kCloseQuadwords) > static_cast<s32>(kBatchQuadwords)) {
        // Marks the batch open so that EndDraw3 finds its partner, and makes room() return 0: at
        // numDmaTags 193 the limit is 197 less 4, again 193. numDmaTags does not move, so the
        // frame's later batches are dropped as well.
        currentBatchStartTag = numDmaTags;
        fBatchDropped = true;
        maxDmaTags = numDmaTags + static_cast<s32>(kCloseQuadwords);
        aDmaTags = aDmaTagArray;
        return;  // (no chain goes out: the hiers stay free to go)
    }
    const float clear[3] = {128.0f, 0.0f, 0.0f};
    std::memcpy(tempbuf, clear, 12);
    tempbuf[3] = 65535;
    // Written without add(), since the test above has reserved the space. In the tightest case,
    // numDmaTags 192, the opening takes 192 to 195 and the closing 196 to 199, the end of the
    // array.
    u128* q = aDmaTagArray + numDmaTags;
    q[0] = u128{dmaTag(kDmaCall, 0, addrOf(chrVu1Code2())), 0};
    q[1] = u128{dmaTag(kDmaCnt, 2, 0), vifPair(0, kVifDirect2)};
    q[2] = u128{gifAd(), 0xE};
    q[3] = u128{kBatchTest, kGsTest1};
    currentBatchStartTag = numDmaTags;
    numDmaTags += 4;
    maxDmaTags = kBatchQuadwords;
    // Cleared while a chain may refer to hier memory; EndCharDraw, handed over with the chain as
    // its end callback, sets it again.
    allowDelete = 0;
    aDmaTags = aDmaTagArray;
}

void Hier::EndDraw3() {
    if (currentBatchStartTag == -1)
        sysStatus::Error("Hier::EndDraw3 called without corresponding call to Hier::BeginDraw3\n");
    if (fBatchDropped) {
        fBatchDropped = false;
        currentBatchStartTag = -1;
        maxDmaTags = kBatchQuadwords;
        return;
    }
    u128* q = aDmaTagArray + numDmaTags;
    q[0] = u128{dmaTag(kDmaCnt, 2, 0), vifPair(0, kVifDirect2)};
    q[1] = u128{gifAd(), 0xE};
    q[2] = u128{defaultGsTestRegister, kGsTest1};
    q[3] = u128{dmaTag(kDmaEnd, 0, 0), vifPair(0, kVifFlush)};
    numDmaTags += 4;
    // The DMAC reads main memory and not the data cache, so the tags, matrix blocks and cached
    // lists written by the CPU have to be written back before the chain is queued, as it may start
    // at once.
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, addrOf(aDmaTagArray + currentBatchStartTag), StartCharDraw,
                                        EndCharDraw);
    currentBatchStartTag = -1;
}

void Hier::Draw3(tRenderEnv* env, Matrix const* lightVectors, Matrix const* lightColours) {
    if (!enabled || !drawn) return;
    totalTris = 0;
    if (textureSet > 4) textureSet = 4;
    bPreviousWasBloodStrip = true;
    if (!skinCount) return;
    // The list is kept between draws while the matrices it calls are refreshed in place by
    // PreDraw3. Whatever the build reads, such as hiddenParts, textureSet or the blood stage,
    // takes effect only after packetsDirty is set.
    if (packetsDirty) {
        BuildCachedPackets();
        packetsDirty = 0;
    }
    PreDraw3(env, lightVectors, lightColours);
    // PreDraw3 has just appended the call of the matrix header. Room never grows between the two
    // appends, so a full batch can lose this call but cannot keep it without its header.
    addCall(cachedPackets);
}

void Hier::PreDraw3(tRenderEnv* env, Matrix const* lightVectors, Matrix const* lightColours) {
    u8* q = matrixHeader;
    const tCamera* cam = env->camera;
    std::memcpy(q + 16 * 1, cam->worldToScreen.m, 64);
    std::memcpy(q + 16 * 9, lightVectors->m, 64);
    std::memcpy(q + 16 * 13, lightColours->m, 64);
    // The flags take the fourth word of the first light colour row, so this copy has to follow the
    // one of lightColours.
    std::memcpy(q + 16 * 13 + 12, &drawFlags, 4);
    std::memcpy(q + 16 * 17, cam->worldToClip.m, 64);
    std::memcpy(q + 16 * 22, lightVectors->m, 64);
    std::memcpy(q + 16 * 26, cam->worldToView.m, 64);
    const u32 rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    std::memcpy(q + 16 * 31, rgba, 16);
    const float layer2[4] = {0.0f, 0.0014f, 100.0f, 0.0f};
    std::memcpy(q + 16 * 33, layer2, 16);
    // alphaRef lands in bits 4 to 11. A value of 32 adds 0x200 and gives 0x5120B, the same as
    // kBatchTest.
    const u64 test = 0x5100Bu | (u64{alphaRef} << 4);
    std::memcpy(q + 16 * 36, &test, 8);
    addCall(matrixHeader);
    for (u32 g = 0; g < jointGroupCount; g++) {
        u8* p = matrixPackets + g * kHierMatrixGroupBytes;
        for (u32 k = 0; k < kChrJointGroupSize; k++) {
            // Group g holds a 16-byte head and then one 64-byte matrix a slot. An index not below
            // jointCount leaves its slot untouched. The chain refers to these blocks by address,
            // so the DMA sees whatever they hold when it runs.
            const u32 j = jointGroups[g * kChrJointGroupSize + k];
            if (j < jointCount) std::memcpy(p + 16 + 64 * k, joints[j].skin.m, 64);
        }
    }
}

void Hier::BuildCachedPackets() {
    u128* const batch = aDmaTags;
    const s32 batchCount = numDmaTags, batchMax = maxDmaTags;
    aDmaTags = reinterpret_cast<u128*>(cachedPackets);
    numDmaTags = 0;
    // With renderPacketCount 10 the list has 14 quadwords: room() stops the appends at 13 and the
    // RET takes the last. The batch's cursor was saved above and must be put back before anything
    // else is appended to the batch.
    maxDmaTags = static_cast<s32>(renderPacketCount + 4);
    currentJointGroup = kNoGroup;
    if (jointGroupCount <= 1) {
        if (jointGroupCount) addCall(matrixPackets);
        currentJointGroup = 0;
        for (u32 i = 0; i < skinCount; i++) {
            if (!skinVisible(*this, skins[i])) continue;
            const u8 saved = textureSet;
            GetSkinTextureSet(&skins[i]);
            DrawSkinQuick(&skins[i]);
            textureSet = saved;
        }
        if (static_cast<u32>(numDmaTags) > renderPacketCount + 1)
            sysStatus::Error("Hier::Draw3-added %i packets, expected to add %i\n", numDmaTags,
                             static_cast<int>(renderPacketCount));
    } else {
        // Going group by group uploads a matrix block once for all its skins: groups 0, 1, 0 give
        // matrices 0, skins 0 and 2, matrices 1, skin 1. A skin whose group is not below
        // jointGroupCount is not drawn, and this path sends no blood colours.
        for (u32 g = 0; g < jointGroupCount; g++)
            for (u32 i = 0; i < skinCount; i++) {
                if (skinGroup(skins[i]) != g || !skinVisible(*this, skins[i])) continue;
                GetSkinTextureSet(&skins[i]);
                DrawSkin(&skins[i], g);
            }
    }
    // The closing RET: the list's capacity holds it beyond the packets.
    reinterpret_cast<u128*>(cachedPackets)[numDmaTags++] = u128{dmaTag(kDmaRet, 0, 0), 0};
    aDmaTags = batch;
    numDmaTags = batchCount;
    maxDmaTags = batchMax;
}

void Hier::DrawSkin(Skin* skin, u32 group) {
    if (group != currentJointGroup) {
        addCall(matrixPackets + group * kHierMatrixGroupBytes);
        currentJointGroup = group;
    }
    drawSkinBody(skin, false);
}

void Hier::DrawSkinQuick(Skin* skin) { drawSkinBody(skin, true); }

// The first 6 quadwords of the material layer of the current texture set,
// when the skin takes texture sets and its material has that set; null otherwise.
const u8* Hier::textureSetLayer(const Skin* skin) const {
    // Sets count from 1 and 0 means none. Their layers follow the packet layers: with packetLayers
    // 2, textureSet 3 and a stride of 8 quadwords, the result is layer 4, 512 bytes past the
    // material header, provided mask bit 2 is set.
    if (!textureSet || (skin->flags & kSkinLow) || !skin->header) return nullptr;
    const chrSkinHeader* h = skin->Header();
    if (!(h->flags & kSkinRecTextureSets) || h->material >= materialCount || !materials) return nullptr;
    const chrMaterial1Header* m = materials[h->material];
    if (!(m->textureSetMask & (1u << (textureSet - 1)))) return nullptr;
    return reinterpret_cast<const u8*>(m) + sizeof(chrMaterial1Header) +
           (m->packetLayers + textureSet - 1u) * m->layerStride * 16u;
}

void Hier::drawSkinBody(Skin* skin, bool blood) {
    if (skin->flags & kSkinMoving) return DrawMovingVertices3(skin);
    if (blood) {
        const u32 n = bloodStage && !(skin->flags & kSkinLow)
                          ? skin->GetNumColorVerts(static_cast<int>(bloodPattern), static_cast<int>(bloodStage))
                          : 0;
        // Colours for n vertices take n + 1 quadwords, so 20 send 21. A skin without colours sends
        // the clearing quadword only while the flag is up: coloured, plain, plain yields one
        // clear. Draw3 raises the flag so that the first plain skin clears what an earlier hier
        // left.
        if (n) {
            const u8* data = skin->GetVertexColorData(static_cast<int>(bloodPattern), static_cast<int>(bloodStage));
            add(dmaTag(kDmaRef, n + 1, addrOf(data)), vifPair(kVifFlush, unpackV4(n + 1, kChrVuVertexColorDataAddr)));
            bPreviousWasBloodStrip = true;
        } else if (bPreviousWasBloodStrip) {
            add(dmaTag(kDmaRef, 1, addrOf(tempbuf)), vifPair(kVifFlushe, unpackV4(1, kChrVuVertexColorDataAddr)));
            bPreviousWasBloodStrip = false;
        }
    }
    u8* packet = skin->packet;
    if (const u8* layer = textureSetLayer(skin)) {
        add(dmaTag(kDmaRef, kChrVuNumTextureQwords, addrOf(layer)), vifPair(0, kSkinUnpackTexRegs));
        // The packet opens with its own texture REF; skipping that quadword lets the layer just
        // added take its place.
        packet += 16;
    }
    addCall(packet);
}

void Hier::DrawMovingVertices3(Skin* skin) {
    if (numDmaTags + 3 > maxDmaTags) return;
    u8* packet = skin->packet;
    if (const u8* layer = textureSetLayer(skin)) {
        add(dmaTag(kDmaRef, kChrVuNumTextureQwords, addrOf(layer)), vifPair(0, kSkinUnpackTexRegs));
        packet += 16;
    }
    addCall(packet);
    addCall(skin->movingPacket);
    // A CNT of no quadwords: the tag exists to carry the MSCAL, which starts the microprogram
    // after both packets have been unpacked.
    add(dmaTag(kDmaCnt, 0, 0), vifPair(kVifMscal | skin->callAddress[0], 0));
    if (!(skin->flags & kSkinSecondLayer) || numDmaTags + 3 > maxDmaTags) return;
    addCall(GetStrip2(skin->packet, false));
    addCall(skin->movingPacket);
    add(dmaTag(kDmaCnt, 0, 0), vifPair(kVifMscal | skin->callAddress[1], 0));
}

namespace {

u32 tagId(const u8* p) { return (p[3] >> 4) & 7; }
u32 tagQwc(const u8* p) { return static_cast<u32>(p[0] | (p[1] << 8)); }
// Steps over a block ended by RET: its tag and the quadwords it sends.
u8* overBlock(u8* p, const char* message) {
    if (tagId(p) != kDmaRet) sysStatus::Error(message);
    return p + 16 * (1 + tagQwc(p));
}
u8* overRef(u8* p) { return tagId(p) == kDmaRef ? p + 16 : p; }

}  // namespace

u8* GetStrip0(u8* p) { return p; }

// Packets are walked tag by tag: an optional texture REF, then blocks that each begin with a RET
// tag and its data. This yields the tag of the second block; GetStrip2 yields the REF after one or
// two blocks, and GetStrip3 the tag of the fourth block.
u8* GetStrip1(u8* p) {
    const char* bad = "GetStrip1-invalid packet format\n";
    p = overRef(overBlock(overRef(p), bad));
    if (tagId(p) != kDmaRet) sysStatus::Error(bad);
    return p;
}

u8* GetStrip2(u8* p, bool twoBlocks) {
    const char* bad = "GetStrip2-invalid packet format\n";
    p = overBlock(overRef(p), bad);
    if (twoBlocks) p = overBlock(p, bad);
    if (tagId(p) != kDmaRef) sysStatus::Error(bad);
    return p;
}

u8* GetStrip3(u8* p) {
    const char* bad = "GetStrip3-invalid packet format\n";
    p = overBlock(overBlock(overRef(p), bad), bad);
    p = overBlock(overRef(p), bad);
    if (tagId(p) != kDmaRet) sysStatus::Error(bad);
    return p;
}

// ---- the character object's side ----------------------------------------------------------

void EngObj3D::beginFrame() {
    recycler.Recycle();
    meshChangeBuffer.ChangeMeshes();
    Hier::BeginFrame();
}

void EngObj3D::endFrame() { Hier::EndFrame(); }

void EngObj3D::beginDraw3() {
    Hier::BeginDraw3();
    numDrawRecords = 0;
}

void EngObj3D::endDraw3() {
    // Deferred hiers append to the batch here, so this must come before EndDraw3 writes the
    // closing tags.
    flushDrawList();
    Hier::EndDraw3();
}

void EngObj3D::addHierToDrawList(Hier* hier, ExtraHierInfo* info, tRenderEnv* env, Matrix* lightVectors,
                                 Matrix* lightColours) {
    if (numDrawRecords >= static_cast<s32>(kMaxDrawRecords) || !hier->enabled || !hier->drawn) return;
    u8** images = info && info->header ? &info->header->tempTextures[info->index * kChrHierTempTextures] : nullptr;
    // Before the first record with the same first image, so each image pair is uploaded once a batch.
    s32 at = numDrawRecords;
    for (s32 i = 0; i < numDrawRecords; i++)
        if (images && aDrawRecords[i].images && aDrawRecords[i].images[0] == images[0]) {
            at = i;
            break;
        }
    for (s32 i = numDrawRecords; i > at; i--) aDrawRecords[i] = aDrawRecords[i - 1];
    // The record stores pointers, so env and both matrices must stay alive and unchanged until
    // flushDrawList. A new record goes ahead of its image group: A, B plus another A becomes A, A,
    // B, and flushDrawList uploads just when the first image changes.
    aDrawRecords[at] = DrawRecord{hier, images, env, lightVectors, lightColours};
    numDrawRecords++;
}

void EngObj3D::loadTempTextures(ExtraHierInfo* info) {
    if (!info || !info->header) return;
    Hier::LoadTempTextures(&info->header->tempTextures[info->index * kChrHierTempTextures], tempTextureBlock, 0);
}

void EngObj3D::flushDrawList() {
    const u8* previous = nullptr;
    for (s32 i = 0; i < numDrawRecords; i++) {
        const DrawRecord& r = aDrawRecords[i];
        const u8* first = r.images ? r.images[0] : nullptr;
        if (i == 0 || first != previous)
            if (r.images) Hier::LoadTempTextures(r.images, tempTextureBlock, 0);
        previous = first;
        r.hier->Draw3(r.env, r.lightVectors, r.lightColours);
    }
    numDrawRecords = 0;
}

void Hier::LoadTempTextures(u8** images, int block, int format) {
    // An upload is nine quadwords, started only when all of them fit below
    // the batch's closing room: a cut one would lose its REF and send the
    // closing TEST_1 as pixels. (The room check of ten against the whole
    // array let one start where the appends stop at 196.)
    constexpr s32 kUploadQuadwords = 9;
    if ((!images[0] && !images[1]) || room() < kUploadQuadwords) return;
    u32 bitsPerPixel = 0;
    if (format == 0 || format == 1)
        bitsPerPixel = 32;
    else if (format == 0x13 || format == 0x1B)
        bitsPerPixel = 8;
    else
        sysStatus::Error("Hier::LoadTempTextures-unsupported format %i\n", format);
    u32 destination = static_cast<u32>(block);
    for (int k = 0; k < 2; k++) {
        const u8* image = images[k];
        if (!image) continue;
        if (room() < kUploadQuadwords) return;
        u32 width, height;
        std::memcpy(&width, image + 64, 4);
        std::memcpy(&height, image + 68, 4);
        constexpr u32 kMaxBytes = 512 * 256;
        // Cuts rows, not columns: 512 x 512 at 32 bits is 1048576 bytes, so height becomes 131072
        // / 2048 = 64. The 8192 quadwords left fit the count fields of the DMA, VIF and GIF tags.
        if (width * height * bitsPerPixel / 8 > kMaxBytes) height = kMaxBytes / (width * bitsPerPixel / 8);
        const u32 bytes = width * height * bitsPerPixel / 8;
        const u32 qwc = bytes / 16;
        // Seven quadwords follow: a GIF tag, the five register writes it announces, and the GIF
        // tag of the pixel data that the REF then sends. With the CNT and the REF tags that makes
        // kUploadQuadwords.
        add(dmaTag(kDmaCnt, 7, 0), vifPair(0x13000000u, 0x51000007u));
        add(5u | (1ull << 60), 0xE);
        add(0, 0x3F);
        add((u64{destination} << 32) | (u64{width / 64} << 48) | (u64(format) << 56), 0x50);
        add(0, 0x51);
        add(u64{width} | (u64{height} << 32), 0x52);
        add(0, 0x53);
        add(qwc | (1ull << 15) | (2ull << 58), 0);
        add(dmaTag(kDmaRef, qwc, addrOf(image + 96)), vifPair(0, 0x51000000u | qwc));
        // GS addresses here count 256-byte blocks, so 131072 bytes move the second image 512
        // blocks on. A null first image leaves the second at `block`.
        destination += bytes / 256;
    }
}

int EngObj3D::draw3(tRenderEnv* env, Matrix* lightVectors, Matrix* lightColours) {
    if (!drawEnabled) return 1;
    if (showBox) {
        box.Draw(env, &matrix);
        return 1;
    }
    if (hierCount > kMaxHiers) sysStatus::Error("EngObj3D::draw3-too many hiers (max is %i)\n", kMaxHiers);
    u32 detached = 0;
    for (u32 i = 1; i < hierCount; i++)
        if (!hiers[i].attached) detached++;
    visible = 0;
    float r = 0.0f;
    if (hierCount && hiers[0].jointCount) {
        float w = 0, h = 0, d = 0;
        hiers[0].GetSizeInfo(&w, &h, &d);
        // Sizes 2, 6 and 1 give a radius of 7.5. If no size is known r stays 0 and nothing is
        // culled. With a hier detached each is tested by itself, those after hier 0 with radius
        // 1.5.
        if (w > 0 || h > 0 || d > 0) r = std::fmax(w, std::fmax(h, d)) + 1.5f;
    }
    bool drawHier[kMaxHiers];
    for (u32 i = 0; i < hierCount; i++) drawHier[i] = true;
    if (!env || !env->camera) return 1;
    if (r != 0.0f) {
        if (!detached) {
            if (sphereOutside(env, hiers[0].joints[0].position(), r)) return 1;
        } else {
            for (u32 i = 0; i < hierCount; i++)
                drawHier[i] = hiers[i].joints &&
                              !sphereOutside(env, hiers[i].joints[0].position(), i == 0 ? r : 1.5f);
        }
    }
    visible = 1;
    // Kept as it stands: the low detail needs hier 0 itself detached.
    bool lowDetail = false;
    if (!detached && r != 0.0f && !(hiers[0].drawFlags & 1) && !hiers[0].attached) {
        const Point4d* p = getPosition();
        const Point4d& c = env->camera->position;
        const float dx = p->x - c.x, dy = p->y - c.y, dz = p->z - c.z;
        // lodDistance 20 with screenDistance 800 gives 20 * 800 * 0.0025 = 40. The test compares
        // squares, here against 1600, and needs no root.
        const float limit = static_cast<float>(lodDistance) * env->camera->screenDistance * 0.0025f;
        lowDetail = dx * dx + dy * dy + dz * dz > limit * limit;
    }
    calculateFog(*env, hierCount && hiers[0].positionConstraint ? hiers[0].positionConstraint->position()
                                                                 : *getPosition());
    u8 alpha = 255;
    for (u32 i = 0; i < hierCount; i++) alpha = hiers[i].colour.a < alpha ? hiers[i].colour.a : alpha;
    // The lowest alpha decides for the whole object. It has to be read after calculateFog, which
    // may lower the hiers' alpha.
    if (alpha < 6) return 1;
    for (u32 i = 0; i < hierCount; i++) {
        if (!drawHier[i]) continue;
        hiers[i].drawFlags = (hiers[i].drawFlags & ~2u) | (lowDetail ? 2u : 0u);
        if (usesTempTextures && extraHierInfo)
            addHierToDrawList(&hiers[i], &extraHierInfo[i], env, lightVectors, lightColours);
        else
            hiers[i].Draw3(env, lightVectors, lightColours);
    }
    return 1;
}

charFogInfo EngObj3D::fogInfo = {0.0f, 0.0f, 0};

void EngObj3D::calculateFog(tRenderEnv& env, Point4d const& at) {
    if (fogInfo.mode == 0 || !env.camera) return;
    u32 value = 128;
    if (fogInfo.mode == 1) {
        float s = env.camera->screenDistance * 0.0025f * 0.4f;
        if (s < 1.0f) s = 1.0f;
        if (s > 3.0f) s = 3.0f;
        const float depth = (Point4d(at.x, at.y, at.z, 1.0f) * env.camera->worldToScreen).w / s;
        // Falls from 128 at nearDistance to 0 at farDistance. With 50 and 150, a depth of 100
        // gives 50 / 0.78125 = 64. At 128 the hier's alpha is left alone.
        const float v = (fogInfo.farDistance - depth) / ((fogInfo.farDistance - fogInfo.nearDistance) * 0.0078125f);
        value = v < 0.0f ? 0 : v > 128.0f ? 128 : static_cast<u32>(v);
    }
    for (u32 i = 0; i < hierCount; i++) {
        Hier& h = hiers[i];
        if (value == 128) {
            h.drawFlags = (h.drawFlags & ~1u) | (backfaceCull ? 1u : 0u);
        } else {
            h.colour.a = static_cast<u8>(value);
            h.drawFlags |= 1;
        }
    }
}
