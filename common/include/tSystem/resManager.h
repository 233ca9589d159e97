// Resources shared by file name with reference counts (one level's
// lifetime), and the resident files loaded once into the resident-file
// arena and kept across levels.
#pragma once
#include <cstddef>

#include "plt/types.h"

struct resResource {
    u8* data;      // null: a free record
    u32 refCount;
    u32 hash;
    void (*destroyer)(u8* data);
};
static_assert(sizeof(resResource) == 16);

class resManager {
public:
    u32 count;
    resResource* records;

    static resManager* pTheManager;

    explicit resManager(unsigned count);
    ~resManager();
    resResource* Get(const char* name, u8* (*creator)(const char*), void (*destroyer)(u8*), bool addReference);
    bool Exists(const char* name);
    void Release(resResource* record);
    void ReleaseAll();
    void KillResource(resResource& record);
    // '\' read as '/', upper case, h * 131 + c.
    static u32 Hash(const char* name);
    static u8* DefaultCreator(const char* name);
    static void DefaultDestroyer(u8* data);
};
static_assert(sizeof(resManager) == 8);

void resCreate(unsigned count);
void resDestroy();

struct rfmFile {
    char name[64];  // empty: an unused row
    u8* data;
    u32 size;
    s32 preSize;
    s32 postSize;
};
static_assert(sizeof(rfmFile) == 80);

class ResidentFileManager {
public:
    rfmFile* table;
    s32 tableCount;

    static ResidentFileManager rfManager;

    void SetResidentFileTable(rfmFile* t, int n) {
        table = t;
        tableCount = n;
    }
    bool IsResident(const char* name);
    u8* Load(const char* name, int preSize, int postSize, int alignment);
    u8* LoadNormal(const char* name, int preSize, int postSize, int alignment);
    u8* LoadResident(const char* name, int preSize, int postSize, int alignment);
};
