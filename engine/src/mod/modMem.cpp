// The engine object slots, the model instances' arenas, and the model
// module's start-up and shut-down.
#include "mod/modMem.h"

#include <cstring>
#include <new>

#include "char/engObj3D.h"
#include "mod/engModel.h"
#include "tSystem/sysStatus.h"

// Set by the constructor and cleared by the destructor; modDestroy finds the manager through it.
modObjectMemManager* modObjectMemManager::pTheObjectMemManager = nullptr;
// Rounded up to a multiple of 16, so every slot in the 16-aligned block is aligned too. A size of
// 100 becomes 115 & ~15 = 112.
const u32 modObjectMemManager::kModelSlotSize = (sizeof(EngModel) + 15) & ~15u;
const u32 modObjectMemManager::kCharacterSlotSize = (sizeof(EngObj3D) + 15) & ~15u;
modInstanceMemManager* modInstanceMemManager::pThis = nullptr;

namespace {

// The first free slot of a bitmap of n slots, marked used; -1 when none.
int takeSlot(u32* bitmap, u32 n) {
    // Rounds up to whole words: 33 slots need 2.
    for (u32 w = 0; w < (n + 31) / 32; w++) {
        // Needed before the bit search, which would find no zero in a full word and shift past its
        // width.
        if (bitmap[w] == 0xFFFFFFFFu) continue;
        u32 bit = 0;
        while (bitmap[w] >> bit & 1) bit++;
        const u32 index = w * 32 + bit;
        // The last word may have bits beyond n. With n = 33 and slot 32 taken, the search reaches
        // index 33, which isn't a slot.
        if (index >= n) return -1;
        bitmap[w] |= 1u << bit;
        return static_cast<int>(index);
    }
    return -1;
}

}  // namespace

// Only one manager may exist at a time. Both kinds share a single block, with all model slots
// first and the character slots after them; Get and Release rely on that layout.
modObjectMemManager::modObjectMemManager(unsigned models, unsigned characters) {
    if (pTheObjectMemManager)
        sysStatus::Error("modObjectMemManager::modObjectMemManager-more than one modObjectMemManager was constructed\n");
    if (models > kModMaxSlots)
        sysStatus::Error("modObjectMemManager::modObjectMemManager-requested %i max models (max is %i)\n",
                         static_cast<int>(models), static_cast<int>(kModMaxSlots));
    if (characters > kModMaxSlots)
        sysStatus::Error("modObjectMemManager::modObjectMemManager-requested %i max characters (max is %i)\n",
                         static_cast<int>(characters), static_cast<int>(kModMaxSlots));
    pTheObjectMemManager = this;
    maxModels = models;
    maxCharacters = characters;
    std::memset(modelBitmap, 0, sizeof modelBitmap);
    std::memset(characterBitmap, 0, sizeof characterBitmap);
    pSlots = static_cast<u8*>(memGetGrabAndHold(models * kModelSlotSize + characters * kCharacterSlotSize, 16));
}

// Only forgets the slots: it neither runs the destructors of objects still in them nor frees the
// block. Objects must be released first, because Release needs pSlots and the counts.
modObjectMemManager::~modObjectMemManager() {
    pSlots = nullptr;
    maxModels = maxCharacters = 0;
    if (pTheObjectMemManager == this) pTheObjectMemManager = nullptr;
}

// Kind 0 builds an EngModel, any other value an EngObj3D. Returns null when that kind has no free
// slot, even if the other has. The object must go back through Release, never delete.
void* modObjectMemManager::Get(unsigned kind) {
    if (kind == 0) {
        const int i = takeSlot(modelBitmap, maxModels);
        if (i < 0) return nullptr;
        return new (pSlots + static_cast<u32>(i) * kModelSlotSize) EngModel();
    }
    const int i = takeSlot(characterBitmap, maxCharacters);
    if (i < 0) return nullptr;
    return new (pSlots + maxModels * kModelSlotSize + static_cast<u32>(i) * kCharacterSlotSize) EngObj3D();
}

// The address alone tells the kind, slot and bit, so it must be exactly the one Get returned. Null
// is ignored.
void modObjectMemManager::Release(void* object) {
    if (!object) return;
    u8* p = static_cast<u8*>(object);
    u8* const characters = pSlots + maxModels * kModelSlotSize;
    u8* const end = characters + maxCharacters * kCharacterSlotSize;
    if (p < pSlots || p >= end)
        sysStatus::Error("modObjectMemManager::Release-object wasn't allocated by modObjectMemManager\n");
    u32* bitmap;
    u32 index, offset;
    if (p < characters) {
        bitmap = modelBitmap;
        // With a slot size of 112, an address 112 bytes in is index 1, offset 0. At 120 bytes the
        // offset is 8, which is reported below, as is a slot whose bit is already clear.
        index = static_cast<u32>(p - pSlots) / kModelSlotSize;
        offset = static_cast<u32>(p - pSlots) % kModelSlotSize;
    } else {
        bitmap = characterBitmap;
        index = static_cast<u32>(p - characters) / kCharacterSlotSize;
        offset = static_cast<u32>(p - characters) % kCharacterSlotSize;
    }
    // An address inside a slot is not an object of this pool either.
    if (offset != 0 || !(bitmap[index / 32] >> (index % 32) & 1))
        sysStatus::Error("modObjectMemManager::Release-object wasn't allocated properly\n");
    bitmap[index / 32] &= ~(1u << (index % 32));
    // One call serves both kinds. That needs EngObjBase at the very start of each class, as the
    // pointer comes from void*, and a virtual destructor.
    static_cast<EngObjBase*>(object)->~EngObjBase();
}

// ---- instance arenas ------------------------------------------------------------------

modInstanceMemManager::modInstanceMemManager() : numPools(0) {
    pThis = this;
    // Empties every pool, so a buffer request before Init finds nothing and returns null.
    for (modInstancePool& p : pools) InitPool(p);
}

modInstanceMemManager::~modInstanceMemManager() {
    for (int i = 0; i < numPools; i++) DestroyPool(pools[i]);
    numPools = 0;
    if (pThis == this) pThis = nullptr;
}

void modInstanceMemManager::InitPool(modInstancePool& pool) {
    pool.count = 0;
    pool.size = 0;
    pool.buffers = nullptr;
    pool.used = nullptr;
}

// Drops the pointers and counts only; the arenas' memory isn't handed back here.
void modInstanceMemManager::DestroyPool(modInstancePool& pool) { InitPool(pool); }

// Takes the arena headers, the used marks and then one arena per header, so a count of 4 makes 6
// allocations.
void modInstanceMemManager::InitPool(const modInstancePoolInfo& info, modInstancePool& pool) {
    pool.count = info.count;
    pool.size = info.size;
    pool.buffers = static_cast<memGrabAndHoldBuffer*>(
        memGetGrabAndHold(static_cast<unsigned>(sizeof(memGrabAndHoldBuffer) * info.count), 16));
    pool.used = static_cast<s32*>(memGetGrabAndHold(static_cast<unsigned>(4 * info.count), 4));
    for (int i = 0; i < info.count; i++) {
        // The header array is raw memory, so each entry is constructed in place before Init is
        // called on it.
        memGrabAndHoldBuffer* b = new (&pool.buffers[i]) memGrabAndHoldBuffer();
        b->Init(memGetGrabAndHold(static_cast<unsigned>(info.size), 16), static_cast<unsigned>(info.size));
        pool.used[i] = 0;
    }
}

// List the pools from small to large: GetInstanceBuffer takes the first one whose size is enough,
// so a large pool in front would hide the smaller ones.
void modInstanceMemManager::Init(const modInstancePoolInfo* info, int n) {
    if (n > kMaxPools)
        sysStatus::Error("modInstanceMemManager::Init-too many pools (%i, max is %i)\n", n, static_cast<int>(kMaxPools));
    numPools = n;
    for (int i = 0; i < n; i++) InitPool(info[i], pools[i]);
}

// Finds the first pool with arenas of at least the given size and takes its first unused one. The
// caller gets the whole arena, not just the bytes asked for, and returns it with
// FreeInstanceBuffer.
memGrabAndHoldBuffer* modInstanceMemManager::GetInstanceBuffer(int bytes) {
    for (int p = 0; p < numPools; p++) {
        modInstancePool& pool = pools[p];
        if (pool.size < bytes) continue;
        for (int i = 0; i < pool.count; i++) {
            if (pool.used[i]) continue;
            pool.used[i] = 1;
            memGrabAndHoldBuffer& b = pool.buffers[i];
            // Set up again over its own memory and full size, so the new owner doesn't inherit the
            // state of the last one.
            b.Init(b.base, b.size);
            return &b;
        }
        // A full pool ends the search; requests don't spill into a larger one. Callers must handle
        // null.
        return nullptr;
    }
    return nullptr;
}

// Looks the header up by its address among the used ones. Null, a foreign pointer or a second
// release of the same buffer matches nothing and ends in the error.
void modInstanceMemManager::FreeInstanceBuffer(memGrabAndHoldBuffer* buffer) {
    for (int p = 0; p < numPools; p++) {
        modInstancePool& pool = pools[p];
        for (int i = 0; i < pool.count; i++)
            if (pool.used[i] && &pool.buffers[i] == buffer) {
                buffer->Reset(false);
                pool.used[i] = 0;
                return;
            }
    }
    sysStatus::Error("modInstanceMemManager::FreeInstanceBuffer-buffer %p was not allocated\n",
                     static_cast<void*>(buffer));
}

// ---- the module ----------------------------------------------------------------------

void modCreate(const modSettings* settings) {
    // Used as a whole when settings is null; single fields are not filled in.
    static const modSettings kDefaults = {128, 128, 1};
    const modSettings& s = settings ? *settings : kDefaults;
    // The managers are built by placement new in grab-and-hold memory, which is why modDestroy
    // calls their destructors directly.
    void* objects = memGetGrabAndHold(sizeof(modObjectMemManager), 16);
    if (!objects) sysStatus::Error("modCreate-failed to allocate modObjectMemManager.\n");
    new (objects) modObjectMemManager(static_cast<unsigned>(s.maxModels), static_cast<unsigned>(s.maxCharacters));
    void* instances = memGetGrabAndHold(sizeof(modInstanceMemManager), 16);
    if (!instances) sysStatus::Error("modCreate-failed to allocate modInstanceMemManager.\n");
    static const modInstancePoolInfo kPools[1] = {{4, 4096}};
    (new (instances) modInstanceMemManager())->Init(kPools, 1);
    modModel::Create();
    modRegisterPacket[0] = u128{0, static_cast<u64>(0x50000002u) << 32};
    modRegisterPacket[1] = u128{0x1000000000008001ull, 0xE};
    modRegisterPacket[2] = u128{0x5120B, 0x47};
    modTestRegisterOffset = 32;
    modModelResources::tempTextureBlock = -1;
    modModelResources::tempTextureSize = 0;
    modModelResources::resCreatorUseTempTextures = s.useTempTextures != 0;
}

// Each destructor clears its own static pointer, so a second call finds no manager and skips both.
// Engine objects and instance buffers should be given back before this, while the managers still
// know them.
void modDestroy() {
    modModel::pDefaultReflectionMap = nullptr;
    if (modObjectMemManager* m = modObjectMemManager::pTheObjectMemManager) m->~modObjectMemManager();
    if (modInstanceMemManager* m = modInstanceMemManager::pThis) m->~modInstanceMemManager();
}
