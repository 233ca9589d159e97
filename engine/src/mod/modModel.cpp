// Model instances and their draw batches: every visible instance of a batch
// is recorded, and the batch's close builds one VIF1 chain that uploads the
// microprogram, sends each model's matrices and calls its strip packets in
// the file data.
#include "mod/modModel.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "mod/engModel.h"
#include "mod/modMem.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memList.h"
#include "tSystem/resManager.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"
#include "texManager/texQV2Image.h"
#include "vu/vuMan.h"

// Drawing is split in time: BeginDraw2 opens a batch, Draw2 culls a model and copies its matrices
// into a record, and EndDraw2 turns the records into DMA tags and queues the chain. A model passed
// to Draw2 therefore has to live until EndDraw2. Tags and matrix packets gather in two static
// buffers that BeginFrame rewinds, so chains queued earlier have to be done with them by then.
// Strips are not copied but reached by address in the resource, with per-instance vertex packets
// for moving strips. Create resets this state and sets up the node pools before models use them.
bool modModel::paused = false;
texQV2Image* modModel::pDefaultReflectionMap = nullptr;
u64 modModel::defaultGsTestRegister = 0x517DB;
alignas(16) u128 modModel::defaultReflectionTextureContext[6];
memListBuffer modModel::collideBuffer;
memListBuffer modModel::matrixBuffer;
memListBuffer modModel::instanceStripDataBuffer;
alignas(16) u128 modRegisterPacket[3];
// Byte offset of the test value inside modRegisterPacket: 32 / 8 = 4 picks the low half of the
// third quadword. It has to follow that packet's layout, because sendMatrices2 overwrites what
// lies there.
u32 modTestRegisterOffset = 32;

namespace {

enum : u32 {
    kDmaCnt = 1,
    kDmaRef = 3,
    kDmaCall = 5,
    kDmaRet = 6,
    kDmaEnd = 7,
    kVifNop = 0,
    kVifFlush = 0x11000000,
    kVifFlusha = 0x13000000,
    kVifMscal = 0x14000000,
    kVifMscnt = 0x17000000,
    kVifDirect = 0x50000000,
    kStripEntry = 0x1E,
    kReflectionEntry = 0x6F,
    kGifFogBit = 0x00100000,  // bit 52 of a GIF tag: FGE of its PRIM field
};

// One visible model as Draw2 saw it. When hasDirections or hasColours is false the matching matrix
// still holds values from an earlier record, so the flag is tested before it is read.
struct alignas(16) DrawRecord {
    Matrix world;
    Matrix lightDirections;
    Matrix lightColours;
    Matrix worldToScreen;
    Matrix worldToClip;
    modModel* model;
    modModelResources* resources;
    bool hasDirections;
    bool hasColours;
};

alignas(16) u128 aDmaTags[kModMaxDmaTags];
u32 numDmaTags = 0;
alignas(16) u8 aTempBuffer[kModTempBufferBytes];
u8* pTempBuffer = aTempBuffer;
u8* const pPastTempBufferEnd = aTempBuffer + kModTempBufferBytes;
DrawRecord aDrawRecords[kModMaxDrawRecords];
u32 numActiveDrawRecords = 0;
s32 currentBatchStartTag = -1;
modModelResources* pRecentTextureResources = nullptr;
bool allowDrawing = false;
bool batchRefused = false;  // no room for the batch's own tags

u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }
// Packs the low doubleword of a DMA tag: count in bits 0 to 15, id from bit 28, address from bit
// 32. A REF of 6 quadwords has 0x30000006 as its low word.
u64 dmaTag(u32 id, u32 qwc, u32 address) {
    return static_cast<u64>(qwc & 0xFFFF) | (static_cast<u64>(id) << 28) | (static_cast<u64>(address) << 32);
}
u64 vifPair(u32 a, u32 b) { return static_cast<u64>(a) | (static_cast<u64>(b) << 32); }

// Whether k more tags fit and still leave the batch's closing tags.
bool room(u32 k) { return numDmaTags + k + kModClosingTags < kModMaxDmaTags; }
// Stores a quadword without a bounds check, so callers ask room first for the full number they
// will add. GIF data passes through here too and counts against the same limit. EndDraw2 does not
// ask: it uses the reserve.
void addTag(u64 lo, u64 hi) { aDmaTags[numDmaTags++] = u128{lo, hi}; }

u32 clipFlags(const Point4d& c) {
    const float w = c.w < 0 ? -c.w : c.w;
    u32 f = 0;
    if (c.x > w) f |= 1;
    if (c.x < -w) f |= 2;
    if (c.y > w) f |= 4;
    if (c.y < -w) f |= 8;
    if (c.z > w) f |= 16;
    if (c.z < -w) f |= 32;
    return f;
}

// Appends the 28-quadword matrix packet; false when it was refused.
bool sendMatrices2(const modModel* m, const DrawRecord& r, const Matrix& world, const Matrix* L) {
    // The comparison is <= so that some space stays unused after the packet: EndDraw2 takes a
    // pointer that has reached the end for an overflow. Both checks come before anything is
    // written, so a refusal changes nothing.
    if (pPastTempBufferEnd - pTempBuffer <= static_cast<int>(kModMatrixPacketBytes)) {
        Printf("modModel::SendMatrices2-temp buffer space isn't available\n");
        return false;
    }
    if (!room(1)) return false;
    u128* p = reinterpret_cast<u128*>(pTempBuffer);
    // A CALL tag leads here and this RET tag leads back after its 27 quadwords. The FLUSH waits
    // for the microprogram to stop before the UNPACK overwrites VU memory from address 0 with the
    // five matrices, 20 quadwords.
    p[0] = u128{dmaTag(kDmaRet, 27, 0), vifPair(kVifFlush, 0x6C140000)};
    std::memcpy(&p[1], &r.worldToScreen, 64);
    std::memcpy(&p[5], &world, 64);
    if (L) std::memcpy(&p[9], L, 64);
    else std::memset(&p[9], 0, 64);
    Matrix colours;
    if (r.hasColours) colours = r.lightColours;
    else
        for (int row = 0; row < 4; row++)
            for (int c = 0; c < 4; c++) colours.m[row][c] = row < 3 ? 0.2f : 0.5f;
    std::memcpy(&p[13], &colours, 64);
    u32* words = reinterpret_cast<u32*>(&p[13]);
    // The fourth elements of the first and last colour rows are reused as integers for flags and
    // alpha. A model with back faces and fog gets 1 + 2 = 3. This has to follow the matrix copy,
    // which would overwrite both words.
    words[3] = ((m->modelFlags & kModBackFace) ? 1u : 0u) + ((m->modelFlags & kModFog) ? 2u : 0u);
    words[15] = m->alpha;
    std::memcpy(&p[17], &r.worldToClip, 64);
    p[21] = u128{vifPair(kVifNop, kVifNop), vifPair(kVifNop, 0x6C0203C4)};
    float* params = reinterpret_cast<float*>(&p[22]);
    params[0] = -1792.0f;
    params[1] = 0.002f;
    params[2] = 100.0f;
    params[3] = 0.0f;
    if (m->modelFlags & kModFog) {
        const float nearD = EngModel::fogInfo.nearDistance, farD = EngModel::fogInfo.farDistance;
        // The two factors describe a line that is 4080 at the near distance and 0 at the far one.
        // With near 10 and far 110 they are -40.8 and 4488, so distance 10 gives -408 + 4488 =
        // 4080.
        params[4] = mathSafeDiv(-4080.0f, farD - nearD);
        params[5] = mathSafeDiv(4080.0f * farD, farD - nearD);
        params[6] = 4080.0f;
        params[7] = nearD;
    } else {
        params[4] = params[5] = params[6] = params[7] = 0.0f;
    }
    // The microprogram runs from address 0 on the matrices before the next codes set BASE to 0 and
    // OFFSET to 0x1E2. Strip data can then land where the matrices were, so the MSCAL has to stay
    // first.
    p[24] = u128{vifPair(kVifMscal, 0x03000000), vifPair(0x020001E2, kVifNop)};
    p[25] = modRegisterPacket[0];
    p[26] = modRegisterPacket[1];
    p[27] = modRegisterPacket[2];
    // Puts alphaRef into bits 4 to 11, which are zero in the constant: the default of 32 gives
    // 0x5120B. The packet's copy is changed, so models in one batch can differ.
    reinterpret_cast<u64*>(&p[25])[modTestRegisterOffset / 8] = 0x5100Bull | (static_cast<u64>(m->alphaRef) << 4);
    addTag(dmaTag(kDmaCall, 0, addrOf(p)), 0);
    pTempBuffer += kModMatrixPacketBytes;
    return true;
}

void drawStrip2(modModel* m, modModelResources* res, modStripHeader* s) {
    if (s->flags & kModStripHidden) return;
    u8* const strip = reinterpret_cast<u8*>(s);
    const bool moving = (s->flags & kModStripMoving) != 0;
    if (s->passFlags & kModPassTwo) {
        if (moving) {
            Printf("modModel::DrawStrip2-two pass strip with moving vertices not supported yet.\n");
            return;
        }
        if (s->layout != kModLayoutTextured || res->materialVersion != kModMaterialVersion || !room(6)) return;
        const u8* mat = res->materials[s->material];
        u32 stride;
        std::memcpy(&stride, mat + 24, 4);
        // The second pass lies one stride, counted in quadwords, after the first at offset 32: a
        // stride of 6 puts it at 32 + 96 = 128. Bit 7 of byte 28 selects the shared reflection
        // registers instead, and the low seven bits are the strength.
        const void* regs = (mat[28] & 0x80) ? static_cast<const void*>(modModel::defaultReflectionTextureContext)
                                            : static_cast<const void*>(mat + 32 + 16 * stride);
        const u32 strength = modModel::pDefaultReflectionMap ? (mat[28] & 0x7Fu) : 0u;
        // This call enters at the strip's material tag, which sends the first pass registers and
        // leads on into the packet. The later call enters at offset 32, past that tag, so it does
        // not put them back over the second pass registers.
        addTag(dmaTag(kDmaCall, 0, addrOf(strip + 16)), 0);
        addTag(dmaTag(kDmaCnt, 0, 0), vifPair(kVifMscal | kStripEntry, kVifNop));
        addTag(dmaTag(kDmaRef, 6, addrOf(regs)), vifPair(kVifNop, 0x6C0680FE));
        addTag(dmaTag(kDmaCall, 0, addrOf(strip + 32)), 0);
        // Unpacks one vector of four bytes, 1 and then the strength: a strength of 0x40 gives the
        // word 0x4001. The seven-bit mask keeps the byte positive under the signed unpacking.
        addTag(dmaTag(kDmaCnt, 0, 0), vifPair(0x6E018000, 1u | (strength << 8)));
        addTag(dmaTag(kDmaCnt, 0, 0), vifPair(kVifMscal | kReflectionEntry, kVifNop));
        return;
    }
    if (moving && m->pInstanceData && (s->flags & kModStripInstance)) {
        if (!room(2)) return;
        // The instance's positions go second because the MSCNT that continues the microprogram
        // sits at the end of their packet and needs the rest of the strip loaded.
        addTag(dmaTag(kDmaCall, 0, addrOf(strip + 16)), 0);
        addTag(dmaTag(kDmaCall, 0, addrOf(m->pInstanceData->packets[s->instanceIndex])), 0);
        return;
    }
    if (!room(1)) return;
    // The fog bit lies in the resource's own GIF tag, which models with the same resource share.
    // It is rewritten while the model is marked dirty, and drawModel2 clears that mark after the
    // strips.
    if ((m->modelFlags & kModFogDirty) && !moving) {
        u32* tag = reinterpret_cast<u32*>(modModelResources::GetStripPacket(s) + 32);
        if (m->modelFlags & kModFog) tag[1] |= kGifFogBit;
        else tag[1] &= ~kGifFogBit;
    }
    addTag(dmaTag(kDmaCall, 0, addrOf(strip + 16)), 0);
}

void drawModel2(const DrawRecord& r) {
    if (!allowDrawing) sysStatus::Error("modModel::Draw2-not called between BeginDraw2/EndDraw2\n");
    modModel* m = r.model;
    modModelResources* res = r.resources;
    if (!res) return;
    // This comes before the test for alpha 0, so the special vertices of a fully transparent model
    // are still updated.
    if (!modModel::paused && m->pSpecialVertexManager) m->pSpecialVertexManager->Update(r.world);
    if (res->numObjects == 0 || m->alpha == 0) return;
    Matrix L;
    const Matrix* pL = nullptr;
    if (r.hasDirections) {
        Matrix w3 = r.world;
        // Directions must not be moved, so the translation and the last column are cleared. The
        // matrices multiply row vectors: a normal passes through world first and lightDirections
        // second.
        for (int row = 0; row < 3; row++) w3.m[row][3] = 0.0f;
        w3.m[3][0] = w3.m[3][1] = w3.m[3][2] = 0.0f;
        w3.m[3][3] = 1.0f;
        L = w3 * r.lightDirections;
        pL = &L;
    }
    // An empty first texture slot marks temporary textures. Draw2 keeps records with the same
    // resources adjacent, so a run of them shares one upload.
    if (!res->textures[0] && res != pRecentTextureResources) {
        res->LoadTempTextures();
        pRecentTextureResources = res;
    }
    // A refused matrix packet would leave the strips drawn with the previous
    // model's matrices: its strips are skipped.
    const bool sent = sendMatrices2(m, r, r.world, pL);
    const bool perObject = (m->modelFlags & kModObjectMatrices) && m->pObjectMatrices;
    for (u32 o = 0; o < res->numObjects; o++) {
        modObjectHeader* obj = res->objects[o];
        if (!m->ObjectDrawn(obj->id)) continue;
        bool ready = sent;
        if (perObject) {
            // The object's matrix applies before the model's world matrix. This packet replaces
            // the one sent for the whole model, and a refusal skips just this object.
            const Matrix world = (o < kModMaxObjectMatrices ? m->pObjectMatrices->matrices[o] : Matrix::Identity()) * r.world;
            ready = sendMatrices2(m, r, world, pL);
        }
        if (!ready) continue;
        modStripHeader* s = modModelResources::FirstStrip(obj);
        for (u32 i = 0; i < obj->numStrips; i++, s = modModelResources::NextStrip(s)) drawStrip2(m, res, s);
    }
    m->modelFlags = static_cast<u8>((m->modelFlags | kModVisible) & ~kModFogDirty);
}

}  // namespace

u32 modNumDmaTags() { return numDmaTags; }
const u128* modDmaTags() { return aDmaTags; }
u32 modNumDrawRecords() { return numActiveDrawRecords; }
modModel* modDrawRecordModel(u32 i) { return i < numActiveDrawRecords ? aDrawRecords[i].model : nullptr; }
u32 modTempBufferUsed() { return static_cast<u32>(pTempBuffer - aTempBuffer); }

// ---- instances ----------------------------------------------------------------------

void modModel::Create() {
    // Every level starts without a batch.
    numDmaTags = 0;
    pTempBuffer = aTempBuffer;
    numActiveDrawRecords = 0;
    currentBatchStartTag = -1;
    allowDrawing = false;
    batchRefused = false;
    pRecentTextureResources = nullptr;
    collideBuffer.init(272, 64, nullptr);
    matrixBuffer.init(sizeof(modMatrixNode), 32, nullptr);
    instanceStripDataBuffer.init(sizeof(modInstanceNode), 8, nullptr);
}

void modModel::Init() {
    pResource = nullptr;
    pCollideData = nullptr;
    for (u32& w : objectMask) w = 0xFFFFFFFFu;
    modelFlags = kModVisible;
    alpha = 128;
    priorityClass = 0;
    alphaRef = 32;
    surfaceType = 0;
    pObjectMatrices = nullptr;
    pInstanceData = nullptr;
    pSpecialVertexManager = nullptr;
}

modModel::~modModel() {
    // The manager was built by placement new inside the instance buffer, so its destructor is
    // called by hand, and before that buffer is freed further down.
    if (pSpecialVertexManager) pSpecialVertexManager->~modSpecialVertexManager();
    pSpecialVertexManager = nullptr;
    if (pResource && resManager::pTheManager) resManager::pTheManager->Release(pResource);
    pResource = nullptr;
    if (pObjectMatrices) matrixBuffer.deallocate(reinterpret_cast<memNode*>(pObjectMatrices));
    pObjectMatrices = nullptr;
    if (pInstanceData) {
        if (pInstanceData->buffer && modInstanceMemManager::pThis)
            modInstanceMemManager::pThis->FreeInstanceBuffer(pInstanceData->buffer);
        instanceStripDataBuffer.deallocate(reinterpret_cast<memNode*>(pInstanceData));
    }
    pInstanceData = nullptr;
}

void modModel::BasicInit(const char* name) {
    Init();
    resManager* rm = resManager::pTheManager;
    if (!rm) sysStatus::Error("modModel::BasicInit-failed to get '%s'\n", name ? name : "");
    if (!rm->Exists(name)) Printf("**WARNING: '%s' not pre-loaded\n", name);
    pResource = rm->Get(name, modModelResources::sCreate, modModelResources::sDestroy, true);
    if (!pResource || !pResource->data) sysStatus::Error("modModel::BasicInit-failed to get '%s'\n", name);
    const modModelResources* res = GetResources();
    if (res->numObjects > kModMaxObjects)
        sysStatus::Error("modModel::BasicInit - too many objects in model %s (%i, max is %i)\n", name,
                         static_cast<int>(res->numObjects), static_cast<int>(kModMaxObjects));
    InitInstanceStrips();
}

void modModel::Init(const char* name, const modLobCollisionSettings& settings) {
    BasicInit(name);
    if (settings.collide) modelFlags |= kModCollide;
    if (settings.boxOnly) modelFlags |= kModCollideBox;
}

void modModel::Preload(const char* name) {
    if (resManager* rm = resManager::pTheManager) rm->Get(name, modModelResources::sCreate, modModelResources::sDestroy, false);
}

modModelResources* modModel::GetResources() const {
    return pResource ? reinterpret_cast<modModelResources*>(pResource->data) : nullptr;
}

// Switching off clears the flag but keeps the node, so switching on again finds the old matrices
// rather than identity. The node goes back to its pool in the destructor.
void modModel::EnableIndividualObjectMatrices(bool on) {
    if (!on) {
        modelFlags &= ~kModObjectMatrices;
        return;
    }
    if (!pObjectMatrices) {
        const u32 n = GetNumObjects();
        if (n > kModMaxObjectMatrices)
            sysStatus::Error("modModel::EnableIndividualObjectMatrices-too many object matrices (%i, max is %i)\n",
                             static_cast<int>(n), static_cast<int>(kModMaxObjectMatrices));
        pObjectMatrices = reinterpret_cast<modMatrixNode*>(matrixBuffer.allocate());
        if (!pObjectMatrices) sysStatus::Error("modModel::EnableIndividualObjectMatrices-no matrix node left\n");
        for (Matrix& m : pObjectMatrices->matrices) m = Matrix::Identity();
    }
    modelFlags |= kModObjectMatrices;
}

u32 modModel::GetNumObjects() const {
    const modModelResources* r = GetResources();
    return r ? r->numObjects : 0;
}

modObjectHeader* modModel::GetObject(u8 index) const {
    // An index equal to the count lies past the table.
    const modModelResources* r = GetResources();
    if (!r || index >= r->numObjects) return nullptr;
    return r->objects[index];
}

int modModel::FindObjectIndex(u16 id) const {
    const modModelResources* r = GetResources();
    for (u32 i = 0; r && i < r->numObjects; i++)
        if (r->objects[i]->id == id) return static_cast<int>(i);
    return -1;
}

modObjectHeader* modModel::FindObject(u16 id) const {
    const int i = FindObjectIndex(id);
    return i < 0 ? nullptr : GetResources()->objects[i];
}

int modModel::CollectStrips(modStripHeader** out, int max, u8 lo, u8 hi) const {
    const modModelResources* r = GetResources();
    if (!out || max <= 0 || !r) return 0;
    int n = 0;
    for (u32 o = 0; o < r->numObjects; o++) {
        modObjectHeader* obj = r->objects[o];
        modStripHeader* s = modModelResources::FirstStrip(obj);
        for (u32 i = 0; i < obj->numStrips; i++, s = modModelResources::NextStrip(s)) {
            if (s->surface < lo || s->surface > hi) continue;
            if (n == max) return n;
            out[n++] = s;
        }
    }
    return n;
}

// Returns three floats per vertex, starting after the packet's 16-byte DMA tag. drawStrip2 calls
// this same packet, so values written here are what the next chain sends.
float* modModel::GetInstanceXyz(modStripHeader* s) const {
    if (!s || !(s->flags & kModStripMoving) || !pInstanceData || s->instanceIndex >= kModMaxInstanceStrips) return nullptr;
    u8* packet = pInstanceData->packets[s->instanceIndex];
    return packet ? reinterpret_cast<float*>(packet + 16) : nullptr;
}

// For 10 vertices the data is 120 bytes plus a 4-byte MSCNT, rounded up to 8 quadwords, so 144
// bytes are written with the tag. The buffer is cleared first because the VIF reads the bytes
// after the MSCNT as codes, and zero is a NOP.
void modModel::CreateMovingVertexPacket(modStripHeader* s, u8* buffer) {
    const u32 n = s->numVertices;
    const u32 bytes = 12 * n + 4;
    const u32 qwc = (bytes + 15) / 16;
    std::memset(buffer, 0, 16 + 16 * qwc);
    u128* tag = reinterpret_cast<u128*>(buffer);
    *tag = u128{dmaTag(kDmaRet, qwc, 0), vifPair(kVifNop, 0x68008002u | (n << 16))};
    const float* rest = modModelResources::GetStripMovingVertices(s);
    if (rest) std::memcpy(buffer + 16, rest, 12 * n);
    const u32 mscnt = kVifMscnt;
    std::memcpy(buffer + 16 + 12 * n, &mscnt, 4);
}

void modModel::InitInstanceStrips() {
    modModelResources* res = GetResources();
    if (!res || res->numInstanceStrips == 0) return;
    if (!res->specialVertexChunk) {
        sysStatus::Warning("modModel::InitInstanceStrips-numInstanceStrips = %i but special vertex chunk is NULL\n",
                           res->numInstanceStrips);
        return;
    }
    pInstanceData = reinterpret_cast<modInstanceNode*>(instanceStripDataBuffer.allocate());
    if (!pInstanceData) sysStatus::Error("modModel::InitInstanceStrip-can't get enough instance memory.\n");
    for (u8*& p : pInstanceData->packets) p = nullptr;
    pInstanceData->buffer = nullptr;
    memGrabAndHoldBuffer* buffer =
        modInstanceMemManager::pThis ? modInstanceMemManager::pThis->GetInstanceBuffer(res->numInstanceStrips * 240) : nullptr;
    if (!buffer) sysStatus::Error("modModel::InitInstanceStrip-can't get enough instance memory.\n");
    pInstanceData->buffer = buffer;
    pSpecialVertexManager = new (buffer->Get(sizeof(modSpecialVertexManager), 4)) modSpecialVertexManager();
    pSpecialVertexManager->Init(this);
    pSpecialVertexManager->ParseChunk(res->specialVertexChunk);
    for (u32 o = 0; o < res->numObjects; o++) {
        modObjectHeader* obj = res->objects[o];
        modStripHeader* s = modModelResources::FirstStrip(obj);
        for (u32 i = 0; i < obj->numStrips; i++, s = modModelResources::NextStrip(s)) {
            if (!(s->flags & kModStripInstance)) continue;
            if (!(s->flags & kModStripMoving))
                sysStatus::Error("modModel::InitInstanceStrips-unknown strip with instance data");
            // Room for tag, vertices, closing code and padding: 10 vertices give 120 + 32, rounded
            // up to 160 bytes, of which CreateMovingVertexPacket writes 144. The tag needs the
            // 16-byte boundary.
            u8* packet = static_cast<u8*>(buffer->Get((s->numVertices * 12u + 32u + 15u) & ~15u, 16));
            pInstanceData->packets[s->instanceIndex] = packet;
            CreateMovingVertexPacket(s, packet);
        }
    }
    pSpecialVertexManager->Finish(buffer);
}

// ---- batches ------------------------------------------------------------------------

void modModel::BeginFrame() {
    // From here on new batches overwrite the tags and matrix packets of earlier ones. This must
    // not run inside an open batch, whose start index would no longer match its tags.
    numDmaTags = 0;
    pTempBuffer = aTempBuffer;
}

// Writes a GIF tag for five registers and then five pairs of value and register number, the six
// quadwords drawStrip2 refers to. Rebuilding them per batch picks up a changed
// pDefaultReflectionMap.
void modModel::SetupReflectionContext() {
    u64* q = reinterpret_cast<u64*>(defaultReflectionTextureContext);
    q[0] = 5 | (1ull << 15) | (1ull << 60);
    q[1] = 0xE;
    q[2] = pDefaultReflectionMap ? pDefaultReflectionMap->Tex0(TEX_MODULATE, TEX_CONTEXT_1) : 0;
    q[3] = 0x06;
    q[4] = 0xFFFFFFC400000224ull;
    q[5] = 0x14;
    q[6] = 0;
    q[7] = 0x08;
    q[8] = 0x48;
    q[9] = 0x42;
    q[10] = 0;
    q[11] = 0x49;
}

void modModel::BeginDraw2() {
    if (currentBatchStartTag != -1 || batchRefused)
        sysStatus::Error("modModel::BeginDraw2-called before modModel::EndDraw2 was called for the previous batch.\n");
    if (!room(1)) {
        // The batch's opening and closing tags would not fit: nothing of it is sent.
        Printf("modModel::BeginDraw2-no DMA tags left for the batch\n");
        batchRefused = true;
    } else {
        currentBatchStartTag = static_cast<s32>(numDmaTags);
        addTag(dmaTag(kDmaCall, 0, addrOf(modVu1Code2())), vifPair(kVifFlush, kVifNop));
    }
    SetupReflectionContext();
    pRecentTextureResources = nullptr;
    allowDrawing = true;
    numActiveDrawRecords = 0;
}

void modModel::Draw2(tRenderEnv* env, const Matrix* world, const Matrix* lightDirections, const Matrix* lightColours) {
    if (numActiveDrawRecords >= kModMaxDrawRecords) {
        Printf("modModel2::Draw2-too many models to draw\n");
        return;
    }
    modModelResources* res = GetResources();
    if (!world) return;
    if (res && res->radius != 0.0f) {
        const float r = res->radius + 0.6f;
        bool visible = env && env->camera;
        if (visible) {
            const tCamera* cam = env->camera;
            const float px = world->m[3][0], py = world->m[3][1], pz = world->m[3][2];
            const Point4d points[6] = {{px + r, py, pz, 1}, {px - r, py, pz, 1}, {px, py + r, pz, 1},
                                       {px, py - r, pz, 1}, {px, py, pz + r, 1}, {px, py, pz - r, 1}};
            // Starts with five of the six planes: bit 16, z beyond +w, is left out, and the
            // distance test below limits that side. A bit survives when the six points are all
            // outside that plane, and one surviving bit drops the model.
            u32 common = 0x2F;
            for (const Point4d& p : points) common &= clipFlags(p * cam->worldToView);
            if (common) visible = false;
            const float dx = cam->position.x - px, dy = cam->position.y - py, dz = cam->position.z - pz;
            // With a fog far distance of 100 and r of 5 the limit on the squared distance is 105 *
            // 105 + 10 = 11035.
            const float far = EngModel::fogInfo.farDistance + r;
            if (visible && dx * dx + dy * dy + dz * dz >= far * far + 10.0f) visible = false;
        }
        if (!visible) {
            modelFlags &= ~kModVisible;
            return;
        }
    }
    modelFlags |= kModVisible;
    u32 at = numActiveDrawRecords;
    // The record goes in front of the first one with the same resources, which keeps them together
    // for the texture test in drawModel2. With records A, B a new A gives A, A, B.
    for (u32 i = 0; i < numActiveDrawRecords; i++)
        if (aDrawRecords[i].resources == res) {
            at = i;
            break;
        }
    for (u32 i = numActiveDrawRecords; i > at; i--) aDrawRecords[i] = aDrawRecords[i - 1];
    DrawRecord& rec = aDrawRecords[at];
    rec.world = *world;
    rec.hasDirections = lightDirections != nullptr;
    rec.hasColours = lightColours != nullptr;
    if (lightDirections) rec.lightDirections = *lightDirections;
    if (lightColours) rec.lightColours = *lightColours;
    const tCamera* cam = env && env->camera ? env->camera : nullptr;
    rec.worldToScreen = cam ? cam->worldToScreen : Matrix::Identity();
    rec.worldToClip = cam ? cam->worldToClip : Matrix::Identity();
    rec.model = this;
    rec.resources = res;
    numActiveDrawRecords++;
}

void modModel::EndDraw2() {
    if (numDmaTags > kModMaxDmaTags) sysStatus::Error("modModel::EndDraw2-numDmaTags > kMaxDmaTags\n");
    if (pTempBuffer >= pPastTempBufferEnd) sysStatus::Error("modModel::EndDraw2-temp buffer overflow\n");
    if (currentBatchStartTag == -1 && !batchRefused)
        sysStatus::Error("modModel::EndDraw2 called without corresponding call to modModel::BeginDraw2\n");
    if (!batchRefused) {
        for (u32 i = 0; i < numActiveDrawRecords; i++) drawModel2(aDrawRecords[i]);
        addTag(dmaTag(kDmaCnt, 2, 0), vifPair(kVifNop, kVifDirect | 2));
        addTag(0x1000000000008001ull, 0xE);
        addTag(defaultGsTestRegister, 0x47);
        addTag(dmaTag(kDmaEnd, 0, 0), 0);
        // The DMA controller reads main memory, not the data cache, so tags and packets have to be
        // written back before the chain is queued.
        FlushCache(0);
        dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, addrOf(&aDmaTags[currentBatchStartTag]), sStartDraw2,
                                            sEndDraw2);
    }
    numActiveDrawRecords = 0;
    allowDrawing = false;
    batchRefused = false;
    currentBatchStartTag = -1;
}

void modModel::sStartDraw2() {
    sysProfiler::Start(4, "mod draw");
    sysProfiler::SetColor(4, 128, 128, 255, 48);
}
void modModel::sEndDraw2() { sysProfiler::Stop(4); }

void modModelResources::LoadTempTextures() {
    if (tempTextureBlock < 0)
        sysStatus::Error("modModelResources::LoadTempTextures-invalid block %i\n", static_cast<int>(tempTextureBlock));
    u32 block = static_cast<u32>(tempTextureBlock);
    for (u8* file : tempTextureFiles) {
        if (!file || !room(9)) continue;
        u32 w, h;
        std::memcpy(&w, file + 64, 4);
        std::memcpy(&h, file + 68, 4);
        if (w == 0 || h == 0) continue;
        const u32 area = static_cast<u32>(tempTextureSize) * 256;
        // Cuts rows that do not fit the shared area, counted in 256-byte blocks. With 64 blocks,
        // or 16384 bytes, a 64 by 128 texture keeps 16384 / 256 = 64 rows.
        const u32 rows = w * h * 4 > area ? area / (w * 4) : h;
        const u32 bytes = w * rows * 4;
        const u32 qwc = bytes / 16;
        // FLUSHA holds the upload until drawing and transfers under way have ended, as they may
        // still read the textures being replaced.
        addTag(dmaTag(kDmaCnt, 7, 0), vifPair(kVifFlusha, kVifDirect | 7));
        addTag(5 | (1ull << 60), 0xE);
        addTag(0, 0x3F);
        addTag((static_cast<u64>(block) << 32) | (static_cast<u64>((w + 63) / 64) << 48), 0x50);
        addTag(0, 0x51);
        addTag(w | (static_cast<u64>(rows) << 32), 0x52);
        addTag(0, 0x53);
        addTag(qwc | (1ull << 15) | (2ull << 58), 0);
        addTag(dmaTag(kDmaRef, qwc, addrOf(file + 96)), vifPair(kVifNop, kVifDirect | qwc));
        // Textures are packed one behind the other, a 32 by 32 one taking 4096 / 256 = 16 blocks.
        // The materials' TEX0 offsets count from the start of this area.
        block += (bytes + 255) / 256;
    }
}

// The model object's fog settings live with the drawer that reads them.
modFogInfo EngModel::fogInfo = {0.0f, 0.0f, 0};
