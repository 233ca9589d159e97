// The fixed pools every engine object comes from (one slot array for model
// objects, one for character objects), the pre-sized arenas that model
// instances with moving vertices take their data from, and the model
// module's start-up and shut-down.
#pragma once
#include "plt/types.h"
#include "tSystem/memGrabAndHold.h"

struct modSettings {
    s32 maxCharacters;
    s32 maxModels;
    s32 useTempTextures;
};

enum : u32 { kModMaxSlots = 512 };

class modObjectMemManager {
public:
    u32 maxModels;
    u32 maxCharacters;
    u32 modelBitmap[16];
    u32 characterBitmap[16];
    u8* pSlots;

    static modObjectMemManager* pTheObjectMemManager;
    static const u32 kModelSlotSize;
    static const u32 kCharacterSlotSize;

    modObjectMemManager(unsigned maxModels, unsigned maxCharacters);
    ~modObjectMemManager();
    // kind 0: a constructed model object; any other: a character object.
    void* Get(unsigned kind);
    void Release(void* object);
};

struct modInstancePoolInfo {
    s32 count;
    s32 size;
};

struct modInstancePool {
    s32 count;
    s32 size;
    memGrabAndHoldBuffer* buffers;
    s32* used;
};

class modInstanceMemManager {
public:
    enum { kMaxPools = 8 };
    modInstancePool pools[kMaxPools];
    s32 numPools;

    static modInstanceMemManager* pThis;

    modInstanceMemManager();
    ~modInstanceMemManager();
    void Init(const modInstancePoolInfo* info, int n);
    memGrabAndHoldBuffer* GetInstanceBuffer(int bytes);
    void FreeInstanceBuffer(memGrabAndHoldBuffer* buffer);
    static void InitPool(modInstancePool& pool);
    static void InitPool(const modInstancePoolInfo& info, modInstancePool& pool);
    static void DestroyPool(modInstancePool& pool);
};

void modCreate(const modSettings* settings);
void modDestroy();
