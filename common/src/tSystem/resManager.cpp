/*
 * Loads files and keeps them in memory under two schemes. resManager holds a fixed table of
 * records found by a hash of the name and filled by a creator callback on first use, with
 * reference counts. ResidentFileManager loads files straight into arenas: those named in its table
 * are read once and shared, others are read anew on each call. The manager and its records sit in
 * the default arena, so it must be destroyed before that arena is reset.
 */
#include "tSystem/resManager.h"

#include <cstdlib>
#include <new>
#include <strings.h>

#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"

resManager* resManager::pTheManager = nullptr;
ResidentFileManager ResidentFileManager::rfManager;

resManager::resManager(unsigned n) : count(n), records(nullptr) {
    if (pTheManager) sysStatus::Error("resManager::resManager-2nd resManager instance was created.\n");
    pTheManager = this;
    records = static_cast<resResource*>(memGetGrabAndHold(n * sizeof(resResource), 16));
    if (!records) sysStatus::Error("resManager::resManager-cannot allocate resource records\n");
    for (u32 i = 0; i < count; i++) records[i] = resResource{nullptr, 0, 0, nullptr};
}

// Only the resources are destroyed. The record array belongs to the arena and cannot be freed on
// its own, so the pointer is just dropped.
resManager::~resManager() {
    ReleaseAll();
    records = nullptr;
    if (pTheManager == this) pTheManager = nullptr;
}

void resCreate(unsigned count) {
    void* at = memGetGrabAndHold(sizeof(resManager), 16);
    new (at) resManager(count);
}

void resDestroy() {
    // The object was built in arena memory with placement new, so its destructor is called
    // directly; delete would hand the heap a pointer it never gave out.
    if (resManager::pTheManager) resManager::pTheManager->~resManager();
}

// Letter case and slash direction do not matter, so "a\b" and "A/B" hash alike. Each step
// multiplies by 131 and adds the character, wrapping at 32 bits: "ab" gives 65 * 131 + 66 = 8581.
u32 resManager::Hash(const char* name) {
    u32 h = 0;
    for (const char* p = name; *p; p++) {
        char c = *p == '\\' ? '/' : *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // The signed char cast makes bytes from 0x80 up count as negative whether or not plain
        // char is signed, so the hash does not depend on the compiler.
        h = h * 131u + static_cast<u32>(static_cast<s32>(static_cast<signed char>(c)));
    }
    return h;
}

resResource* resManager::Get(const char* name, u8* (*creator)(const char*), void (*destroyer)(u8*), bool addReference) {
    if (!name) return nullptr;
    const u32 h = Hash(name);
    resResource* free = nullptr;
    for (u32 i = 0; i < count; i++) {
        resResource& r = records[i];
        // Null data marks a free slot, and the hash alone identifies a resource because the name
        // is not stored. On a hit, creator and destroyer are ignored and the record keeps those of
        // its first load.
        if (r.data && r.hash == h) {
            if (addReference) r.refCount++;
            return &r;
        }
        // The first free slot is only noted; the scan goes on because the resource may sit in a
        // later one.
        if (!r.data && !free) free = &r;
    }
    if (!free) sysStatus::Error("resManager::Get-out of resource slots\n");
    {
        const sysFileScope reading(name);
        free->data = creator(name);
    }
    free->hash = h;
    free->refCount = addReference ? 1 : 0;
    free->destroyer = destroyer;
    return free;
}

bool resManager::Exists(const char* name) {
    const u32 h = Hash(name);
    for (u32 i = 0; i < count; i++)
        if (records[i].data && records[i].hash == h) return true;
    return false;
}

// Only lowers the count. Even at zero the data stays loaded and Get can find it again; ReleaseAll
// is what frees it.
void resManager::Release(resResource* record) {
    if (record) record->refCount--;
}

// Destroys every loaded resource whatever its reference count, so pointers still held by users
// become invalid.
void resManager::ReleaseAll() {
    for (u32 i = 0; i < count; i++)
        if (records[i].data) KillResource(records[i]);
}

void resManager::KillResource(resResource& r) {
    if (r.destroyer) r.destroyer(r.data);
    r = resResource{nullptr, 0, 0, nullptr};
}

// Open, Read and Close directly: the resource manager runs on the main
// thread only and takes no file-system lock.
u8* resManager::DefaultCreator(const char* name) {
    FileInterface* fs = FileInterface::pFileSystem;
    sysFILE f = fs->Open(name, 1, -1, 0);
    // A size below 1 counts as a failed open, so an empty file is an error too.
    if (f.size < 1) sysStatus::Error("resManager::Get-Could not open file %s", name);
    const int size = static_cast<int>(f.size);
    u8* block = static_cast<u8*>(std::malloc(static_cast<size_t>(size)));
    if (!block) sysStatus::Error("resManager::DefaultCreator-out of memory allocating file buffer\n");
    // A file that cannot be read whole is as fatal as a missing one.
    if (fs->Read(block, size, f) != size) sysStatus::Error("resManager::Get-Could not open file %s", name);
    fs->Close(f);
    return block;
}

// Matches the malloc in DefaultCreator; data from another creator needs its own destroyer.
void resManager::DefaultDestroyer(u8* data) { std::free(data); }

// ---- resident files ---------------------------------------------------------------

bool ResidentFileManager::IsResident(const char* name) {
    // Rows with an empty name are skipped, and names are compared without regard to case.
    for (int i = 0; i < tableCount; i++)
        if (table[i].name[0] && !strcasecmp(table[i].name, name)) return true;
    return false;
}

u8* ResidentFileManager::Load(const char* name, int preSize, int postSize, int alignment) {
    return IsResident(name) ? LoadResident(name, preSize, postSize, alignment)
                            : LoadNormal(name, preSize, postSize, alignment);
}

namespace {

// Opens, takes the block and reads the file into it; a read that comes back
// short is as fatal as a missing file.
u8* readInto(memGrabAndHoldBuffer* arena, const char* name, int preSize, int postSize, int alignment, u32* size,
             const char* failure) {
    FileInterface* fs = FileInterface::pFileSystem;
    sysFILE f = fs->Open(name, 1, -1, 0);
    if (f.size < 1) sysStatus::Error(failure, name);
    const int n = static_cast<int>(f.size);
    // The block is laid out as preSize bytes, the file, then postSize bytes. With 16, 100 and 4 it
    // takes 120 bytes and the file starts at offset 16. The alignment holds for the start of the
    // block, which is also what the caller gets back.
    u8* block = static_cast<u8*>(arena->Get(static_cast<unsigned>(preSize + n + postSize), static_cast<unsigned>(alignment)));
    if (fs->Read(block + preSize, n, f) != n) sysStatus::Error(failure, name);
    fs->Close(f);
    *size = static_cast<u32>(n);
    return block;
}

}  // namespace

u8* ResidentFileManager::LoadNormal(const char* name, int preSize, int postSize, int alignment) {
    u32 size;
    return readInto(memGetDefaultGrabAndHoldBuffer(), name, preSize, postSize, alignment, &size,
                    "ResidentFileManager::LoadNormal-could not open file %s");
}

u8* ResidentFileManager::LoadResident(const char* name, int preSize, int postSize, int alignment) {
    rfmFile* row = nullptr;
    for (int i = 0; i < tableCount && !row; i++)
        if (table[i].name[0] && !strcasecmp(table[i].name, name)) row = &table[i];
    // A name without a row is loaded the normal way, so a direct call with any name still works.
    if (!row) return LoadNormal(name, preSize, postSize, alignment);
    if (!row->data) {
        // memReset sets up the default arena again but not this one, so the block and the row's
        // pointer stay valid across it.
        row->data = readInto(memGetResidentFileBuffer(), name, preSize, postSize, alignment, &row->size,
                             "ResidentFileManager::LoadResident-could not open file %s");
        row->preSize = preSize;
        row->postSize = postSize;
        return row->data;
    }
    // Later callers share the first caller's block, so the space around the file must match what
    // was reserved then. The alignment is not compared.
    if (preSize != row->preSize)
        sysStatus::Error("ResidentFileManager::LoadResident-pre buffer size differs from initial load (%i vs. initially %i)\n",
                         preSize, row->preSize);
    if (postSize != row->postSize)
        sysStatus::Error("ResidentFileManager::LoadResident-post buffer size differs from initial load (%i vs. initially %i)\n",
                         postSize, row->postSize);
    return row->data;
}
