/*
 * Reads aligned texture images into memory and gives textures a place in GS memory. A
 * texAlignedImage2 loads a file into the shared temp buffer or takes a buffer from the caller;
 * both ways end in attach(), which checks the header and points pixels and palette into that same
 * memory. A texQV2Image2 built from an aligned image asks texVramManager2 for blocks and sends the
 * data there, so the manager has to exist first. The temp buffer must stay locked for as long as
 * an image read from a file is in use.
 */
#include "tex/texQV2Image2.h"

#include <cstring>

#include "plt/cdvd.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"
#include "texManager/texFile.h"

// ---- aligned images in the temp buffer ---------------------------------------------

void texAlignedImage2::StartUsingSystemTempBuffer() { memLockTempBuffer(); }
void texAlignedImage2::StopUsingSystemTempBuffer() { memUnlockTempBuffer(); }

texAlignedImage2::texAlignedImage2(const char* file) {
    Name(file);
    const int size = file ? texFileGetSize(file) : -1;
    const u32 capacity = memGetTempBufferSize();
    // This test comes before the cast below, which would turn -1 into a huge unsigned size.
    if (size < 0) {
        Printf("texAlignedImage2::texAlignedImage2 - cannot open %s\n", file ? file : "(null)");
        return;
    }
    if (static_cast<u32>(size) > capacity)
        sysStatus::Error("texAlignedImage2::texAlignedImage2 - temp buffer is too small (buffer = %i bytes, file %s is %i)\n",
                         static_cast<int>(capacity), file, size);
    u8* buffer = static_cast<u8*>(memGetTempBuffer());
    FileInterface* fs = FileInterface::pFileSystem;
    if (fs && fs->GetType() == 1) {
        // Straight from the disc: whole sectors into the temp buffer.
        const u32 padded = (static_cast<u32>(size) + kSysSectorSize - 1) & ~(kSysSectorSize - 1);
        // The read stores whole sectors, so the rounded size must fit as well. With 2048-byte
        // sectors a file of 5000 bytes needs 6144: a buffer of 6000 passes the first test and
        // fails here.
        if (padded > capacity)
            sysStatus::Error("texAlignedImage2::texAlignedImage2 - temp buffer is too small (buffer = %i bytes, padded file %s is %i)\n",
                             static_cast<int>(capacity), file, static_cast<int>(padded));
        fs->EnterFSCriticalSection();
        sysFILE f = fs->Open(file, 1, -1, 1);
        // A failed open or a changed file shows as a different size here and skips the read. An
        // empty file skips it too, but still counts as read.
        bool read = f.size == size;
        if (read && padded) {
            static const PltCdRMode mode = {0, 1, 0, 0};
            read = pltCdRead(static_cast<u32>(f.startSector), padded / kSysSectorSize, buffer, &mode) != 0;
            pltCdSync(0);
            // The error is asked for after the sync, when the read has ended; asked earlier it
            // could miss a failure.
            read = read && pltCdGetError() == PLT_CD_ERNO;
        }
        if (f.size >= 0) fs->Close(f);
        fs->ExitFSCriticalSection();
        attach(buffer, read ? static_cast<u32>(size) : 0);
        return;
    }
    const int got = texFileLoad(file, buffer, capacity);
    attach(buffer, got < 0 ? 0 : static_cast<u32>(got));
}

// The image keeps pointing into the caller's buffer, without a copy, so the buffer must outlive
// it.
texAlignedImage2::texAlignedImage2(const char* file, const u8* buffer, u32 size) {
    Name(file);
    attach(buffer, size);
}

texAlignedImage2::~texAlignedImage2() {
    // The pixels live in the temp buffer: nothing of them is owned.
    pixels = nullptr;
    palette = nullptr;
}

void texAlignedImage2::attach(const u8* buffer, u32 size) {
    if (const char* why = texCheckAtImage(buffer, size)) {
        Printf("texAlignedImage2::texAlignedImage2 - %s refused: %s\n", name, why);
        return;
    }
    texAtHeader h;
    std::memcpy(&h, buffer, sizeof h);
    takeHeader(h);
    u8* data = const_cast<u8*>(buffer) + kTexAtHeaderSize;
    if (reinterpret_cast<uintptr_t>(data) & 15)
        sysStatus::Error("texAlignedImage2::texAlignedImage2 - texture data is not qword aligned\n");
    pixels = data;
    palette = nullptr;
    if (paletteSize) {
        palette = data + pixelSize;
        // The palette starts right behind the pixels, so pixelSize must be a multiple of 16 as
        // well.
        if (reinterpret_cast<uintptr_t>(palette) & 15)
            sysStatus::Error("texAlignedImage2::texAlignedImage2 - clut data is not qword aligned\n");
    }
}

// ---- GS-resident images --------------------------------------------------------------

texQV2Image2::texQV2Image2(texAlignedImage* image, bool pageAligned) {
    describe(image, false);
    texVramManager2* m = texVramManager2::Manager();
    if (!m) sysStatus::Error("texQV2Image2::texQV2Image2-texVramManager2 wasn't created - used texCreate2()\n");
    const bool indexed = format == TEX_PSMT8 || format == TEX_PSMT4;
    if (image->IsValid()) {
        const int block = m->AllocTexture(format, width, height, pageAligned);
        textureBlock = block < 0 ? u16{kTexNoBlock} : static_cast<u16>(block);
    }
    if (indexed) {
        // A palette is placed only after its texture got a place. 256 colours of 4 bytes fill four
        // 256-byte blocks; 16 colours take 64 bytes and fit in one.
        const int block = textureBlock != kTexNoBlock ? m->AllocBlocks(format == TEX_PSMT8 ? 4 : 1, VRAM_SYSTEM) : -1;
        paletteBlock = block < 0 ? u16{kTexNoBlock} : static_cast<u16>(block);
    }
    // A failed allocation leaves the image without GS memory: it is not sent
    // (block 0xFFFF is no place to upload to) and IsValid() tells the caller.
    if (IsValid()) SendImage(image);
    AddToList(this);
}

texQV2Image2::texQV2Image2(const char* imageName, texImageDepth fmt, u16 w, u16 h, u16 texBlock, u16 palBlock,
                           u8 levels, bool notOwned) {
    name.Purify(imageName);
    format = fmt;
    refCount = 0;
    width = w;
    height = h;
    textureBlock = texBlock;
    paletteBlock = palBlock;
    // Finds the exponent of the largest power of two not above the size: 256 gives 8, and 100
    // gives 6, since 64 fits and 128 does not. A size of 0 or 1 gives 0.
    int l = 0;
    while ((2 << l) <= w) l++;
    tw = static_cast<u8>(l);
    l = 0;
    while ((2 << l) <= h) l++;
    th = static_cast<u8>(l);
    lastMipLevel = levels;
    flags = notOwned ? kNotOwned : 0;
    AddToList(this);
}

texQV2Image2::~texQV2Image2() {
    if (!(flags & kNotOwned)) {
        texVramManager2* m = texVramManager2::Manager();
        if (!m) sysStatus::Error("texQV2Image2::~texQV2Image2-texVramManager2 wasn't created - used texCreate2()\n");
        // Bits 1 and 2 of flags become bits 0 and 1 for FreeTexture(), where they switch off the
        // power-of-two test for width and height.
        if (textureBlock != kTexNoBlock)
            m->FreeTexture(textureBlock, format, width, height, (flags >> 1) & 3);
    }
    textureBlock = kTexNoBlock;
}

void texQV2Image2::Unreference() {
    if (refCount > 0) refCount--;
    if (refCount == 0) delete this;
}

// Ends the object but leaves its storage alone, so it also suits images that were not made with
// new.
void texQV2Image2::UnreferenceSafe() {
    if (refCount > 0) refCount--;
    if (refCount == 0) this->~texQV2Image2();
}

int texQV2Image2::PrintAllocatedTextures() {
    int n = 0;
    for (int i = 0; i < kTexImageListSize; i++) {
        texQV2Image* image = s_qv2_image_list[i];
        if (!image) continue;
        if (n++ == 0) Printf("Allocated textures:\n");
        Printf("  image %i = '%s'\n", i, image->name.c_str());
    }
    return n;
}
