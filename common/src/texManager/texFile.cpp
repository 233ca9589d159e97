/*
 * Reads whole files through the current FileInterface; a missing file system, a null argument or a
 * file larger than the caller's buffer gives -1, and an empty file gives 0.
 */
#include "texManager/texFile.h"

#include "tSystem/sysFile.h"

int texFileGetSize(const char* name) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !name) return -1;
    return fs->GetFileSize(name, -1);
}

int texFileLoad(const char* name, void* buffer, u32 capacity) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !name || !buffer) return -1;
    const int size = fs->GetFileSize(name, -1);
    if (size < 0 || static_cast<u32>(size) > capacity) return -1;
    if (size == 0) return 0;
    return fs->LoadFile(name, -1, buffer, nullptr, nullptr) ? size : -1;
}
