#include "flow/gamefile.h"

#include "tSystem/sysFile.h"

int gameFileSize(const char* name, bool silent) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !name) return -1;
    const unsigned behaviour = fs->GetErrorBehavior();
    if (silent) fs->SetErrorBehavior(0);
    const int size = fs->GetFileSize(name, -1);
    fs->SetErrorBehavior(behaviour);
    return size;
}

int gameFileRead(const char* name, void* buffer, unsigned max) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !name) return -1;
    fs->EnterFSCriticalSection();
    sysFILE f = fs->Open(name, 1, -1, 0);
    if (f.size == -1) {
        fs->ExitFSCriticalSection();
        return -1;
    }
    const int size = static_cast<s64>(max) < f.size ? static_cast<int>(max) : static_cast<int>(f.size);
    const int got = size > 0 ? fs->Read(buffer, size, f) : 0;
    fs->Close(f);
    fs->ExitFSCriticalSection();
    return got < 0 ? 0 : got;
}

int gameFileWrite(const char* name, const void* buffer, unsigned size) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !name) return -1;
    fs->EnterFSCriticalSection();
    sysFILE f = fs->Open(name, 2, -1, 0);
    if (f.size == -1) {
        fs->ExitFSCriticalSection();
        return -1;
    }
    const int wrote = fs->Write(f, buffer, static_cast<int>(size));
    fs->Close(f);
    fs->ExitFSCriticalSection();
    return wrote;
}
