// The streamed texture loader.
#include "env/envTextureLoader.h"

#include <cstdio>
#include <cstring>

#include "env/envServices.h"
#include "env/envYModel.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"

namespace {

// GS pixel storage codes, written unchanged into the format field of the transfer registers. The
// 8H format keeps its 8-bit texel in the top byte of a 32-bit pixel, which is why its block
// arithmetic below differs from plain 8-bit.
enum : int { kPsmct32 = 0, kPsmt8 = 19, kPsmt8H = 27 };

// The loader thread's stack; at most one loader thread exists at a time.
alignas(16) u8 LoadFileStack[4096];

// Handed to the loader thread by address from the stack of StartLoadingFile, so the thread copies
// it before doing anything else.
struct LoadFileArguments {
    const char* name;
    envTextureLoader* loader;
    u8* buffer;
    u32 bufferSize;
};

// Static, because the loader thread and later error messages use the name after the method that
// formatted it has returned. All loaders share these two buffers.
char fImageName[128];
char f8HName[128];

// Copies bytewise, so p needs no alignment.
u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whatever is not kPsmt8 counts as 32 bits; the senders refuse other formats before they get here.
int bitsPerPixel(int format) { return format == kPsmt8 ? 8 : 32; }

}  // namespace

// A piece8H of -1 means that the pieces of an 8H image have not been counted yet.
envTextureLoader::envTextureLoader()
    : set(nullptr), state(kIdle), settings(), packet(), fileIndex(0), destinationBlock(0), rowsSent(0), height(0),
      piece8H(-1), pieces8H(0), streamRead(0), queue(), queued(0), loadedSize(0) {}

// Both sizes are read from the file header in the buffer each time, so they hold only between the
// end of one read and the start of the next.
u32 envTextureLoader::imageWidth() const { return rd32(settings.pFileBuffer + 64); }
u32 envTextureLoader::imageHeight() const { return rd32(settings.pFileBuffer + 68); }

// Begins a load when idle, otherwise parks the request for Update to pick up. The settings are
// copied, but the record is kept by pointer and must outlive the load. A blocking request cannot
// be parked, since its caller expects the textures on return.
void envTextureLoader::Start(envYTexture3Data* record, envTextureLoaderSettings* requested) {
    if (state != kIdle) {
        if (requested->blocking)
            sysStatus::Error("envTextureLoader::Start-blocking load was requested, but a load is already in progress\n");
        // At most one request waits: the latest one replaces it.
        const int slot = queued == 0 ? 0 : queued - 1;
        // The slot is 0 both for an empty queue and for one waiting request, so a second request
        // made during a load overwrites the first.
        queue[slot].settings = *requested;
        queue[slot].set = record;
        if (queued == 0) queued = 1;
        return;
    }
    set = record;
    settings = *requested;
    Start();
    // A blocking load drains the sound commands first, then drives Update itself until the state
    // is back to kIdle. A request still waiting in the queue is not started here, because the loop
    // stops before Update sees the idle state.
    if (requested->blocking) {
        while (snd_FlushSoundCommands()) {
        }
        // A busy loop: the spin lets the loader thread's read complete meanwhile.
        while (state != kIdle) {
            Update();
            if (state == kReading || state == kReading8H) pltSpinWait();
        }
    }
}

// Expects set and settings to be filled in already. The buffer size must be whole sectors because
// a disc read delivers whole sectors.
void envTextureLoader::Start() {
    if (!settings.pFileBuffer) sysStatus::Error("envTextureLoader::Start-settings.pFileBuffer == 0\n");
    if (settings.fileBufferSize % kSectorSize)
        sysStatus::Error("envTextureLoader::Start-file buffer size must be a multiple of %i\n", static_cast<int>(kSectorSize));
    fileIndex = 0;
    // The first image goes here; SendNextTextureChunk then moves the block past each finished
    // image, so the set's files lie back to back.
    destinationBlock = set->firstBlock + settings.set0BaseBlock;
    LoadFile();
}

// With the base name "sky" and fileIndex 2 this asks for "sky2.at".
void envTextureLoader::LoadFile() {
    std::snprintf(fImageName, sizeof fImageName, "%s%i.at", settings.fileNameBase, fileIndex);
    StartLoadingFile(fImageName, kReading);
}

void envTextureLoader::Load8HFile() {
    std::snprintf(f8HName, sizeof f8HName, "%s.at8", settings.fileNameBase);
    StartLoadingFile(f8HName, kReading8H);
}

// Starts a read and returns without waiting for it. From the disc, the sound driver reads and
// Update polls; otherwise a thread reads and reports through FileLoaded itself. Either way the
// state ends up one step further, at kRead or kRead8H.
void envTextureLoader::StartLoadingFile(const char* name, u8 nextState) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (fs && fs->GetType() == 1) {
        // On the disc the file is read through the sound driver, so that
        // streams keep playing; Update polls for the end of the read.
        if (fs->GetWadMode() != 1) sysStatus::Error("envTextureLoader::StartLoadingFile-expected wad mode\n");
        const wadEntry* entry = fs->getWadEntryData(name, nullptr);
        if (!entry) sysStatus::Error("envTextureLoader::StartLoadingFile-cannot find wad entry for %s\n", name);
        // Rounds up, so a file one byte longer than a sector takes two. The buffer check below
        // uses this rounded size, as the padding is written too.
        const u32 sectors = (entry->size + kSectorSize - 1) / kSectorSize;
        if (static_cast<u64>(sectors) * kSectorSize > settings.fileBufferSize)
            sysStatus::Error("envTextureLoader::StartLoadingFile-file is too large for buffer (file is %i bytes, buffer is %i)\n",
                             static_cast<int>(sectors * kSectorSize), static_cast<int>(settings.fileBufferSize));
        static const PltCdRMode kReadMode = {0, 1, 0, 0};
        // An entry's sector counts from the start of the WAD, so the WAD's own position on the
        // disc is added.
        const u32 lsn = static_cast<sysCDFile*>(fs)->GetWadFileLsn() + entry->firstSector;
        if (!snd_StreamSafeCdRead(static_cast<int>(lsn), static_cast<int>(sectors), settings.pFileBuffer, &kReadMode))
            sysStatus::Error("envTextureLoader::StartLoadingFile-failed to load %s\n", name);
        // The exact byte size, without sector padding, so the later pixel checks do not accept
        // padding as image data.
        loadedSize = entry->size;
        state = nextState;
        // Tells Update to poll the driver; on the thread route the flag stays 0.
        streamRead = 1;
        return;
    }
    ThreadParam self;
    std::memset(&self, 0, sizeof self);
    ReferThreadStatus(GetThreadId(), &self);
    // Lower numbers run first, so the loader is one step more urgent than its creator and gets to
    // run while the creator spins or works. A creator at 0 leaves it at 0.
    int priority = self.currentPriority - 1;
    if (priority < 0) priority = 0;
    ThreadParam param;
    std::memset(&param, 0, sizeof param);
    param.entry = LoadFileThread;
    param.stack = LoadFileStack;
    param.stackSize = sizeof LoadFileStack;
    param.gpReg = nullptr;
    param.initPriority = priority;
    const int thread = CreateThread(&param);
    if (thread < 0) sysStatus::Error("envTextureLoader::StartLoadingFile-cannot create the loader thread\n");
    // Must come before StartThread: the thread may finish its read at once, and FileLoaded raises
    // an error unless the state is already a reading one.
    state = nextState;
    LoadFileArguments arguments{name, this, settings.pFileBuffer, settings.fileBufferSize};
    StartThread(thread, &arguments);
}

// Body of the loader thread: copy the arguments, read the whole file, publish its size, move the
// state on and delete itself.
void envTextureLoader::LoadFileThread(void* argumentBlock) {
    const LoadFileArguments arguments = *static_cast<LoadFileArguments*>(argumentBlock);
    const int size = envFiles().getFileSize(arguments.name);
    if (size > static_cast<int>(arguments.bufferSize))
        sysStatus::Error("envTextureLoader::LoadFileThread - file %s is larger than buffer (file is %i, buffer is %i bytes)\n",
                         arguments.name, size, static_cast<int>(arguments.bufferSize));
    // A file that is not there (or cannot be read) stops here: the loader
    // would otherwise send whatever the buffer held before.
    if (size < 1 || !envFiles().loadFile(arguments.name, arguments.buffer, size))
        sysStatus::Error("envTextureLoader::LoadFileThread - cannot load %s\n", arguments.name);
    // Set before FileLoaded, because the new state lets Update go on to check the image against
    // this size.
    arguments.loader->loadedSize = static_cast<u32>(size);
    arguments.loader->FileLoaded();
    ExitDeleteThread();
}

// Reached from the loader thread or from Update's poll, and accepted once per read, since it
// leaves the reading state.
void envTextureLoader::FileLoaded() {
    if (state == kReading) state = kRead;
    else if (state == kReading8H) state = kRead8H;
    else sysStatus::Error("envTextureLoader::FileLoaded-unexpected call-file is not being loaded\n");
}

void envTextureLoader::FileLoadedCallback(void* loader) {
    if (loader) static_cast<envTextureLoader*>(loader)->FileLoaded();
}

// Advances the load by one step per call. Each numbered file goes from kReading through kRead and
// kSending to kSent, which picks the next file, then the 8H file if one is wanted, then kIdle. A
// waiting request is taken up in kIdle.
void envTextureLoader::Update() {
    switch (state) {
    case kIdle:
        if (queued) {
            settings = queue[0].settings;
            set = queue[0].set;
            for (int i = 1; i < kQueueSize; i++) queue[i - 1] = queue[i];
            queued--;
            Start();
        }
        break;
    case kReading:
    case kReading8H:
        // Without a stream read the loader thread moves the state on.
        if (streamRead && snd_StreamSafeCdSync(1) == 0) {
            FileLoaded();
            streamRead = 0;
        }
        break;
    case kRead:
        // Sends the first chunk and leaves kSending behind; kFirstChunk is held just during the
        // transfer.
        SendTexture(kFirstChunk, kSending, kPsmct32);
        break;
    case kFirstChunk:
        break;
    case kSending:
        SendNextTextureChunk(kSent, kPsmct32);
        break;
    case kSent:
        fileIndex++;
        if (fileIndex < set->numFiles) {
            LoadFile();
        } else if (settings.size8H > 0) {
            // The 8H data has its own place in GS memory and does not follow the numbered images.
            destinationBlock = settings.block8H;
            Load8HFile();
        } else {
            state = kIdle;
        }
        break;
    case kRead8H:
        if (settings.baseBlock8H != -1) {
            Send8HTextureAs8();
        } else {
            // Makes the following call count the pieces instead of sending one.
            pieces8H = 0;
            piece8H = -1;
            Send8HTexture(kSending8H, kSent8H);
        }
        break;
    case kSending8H:
        Send8HTexture(kSending8H, kSent8H);
        break;
    case kSent8H:
        state = kIdle;
        break;
    default:
        break;
    }
}

// Builds a DMA chain that uploads one chunk. Tag 0 carries the six quadwords behind it: a GIF tag,
// four GS register writes and an image-mode GIF tag. Tag 7 then references the pixels in the file
// buffer and ends the chain.
void envTextureLoader::fillPacket(int format) {
    const u32 width = imageWidth();
    // Quadwords per chunk: 64 pixels by 32 rows at 32 bits is 65536 bits, or 512 quadwords.
    const u32 q = width * kChunkRows * static_cast<u32>(bitsPerPixel(format)) / 128;
    const u8* source = settings.pFileBuffer + kHeaderSize + static_cast<u32>(rowsSent) * width * bitsPerPixel(format) / 8;
    packet[0] = u128{0x10000006ull, 0};
    packet[1] = u128{4ull | (1ull << 60), 0xE};
    packet[2] = u128{(static_cast<u64>(destinationBlock & 0x3FFF) << 32) | (static_cast<u64>((width / 64) & 0x3F) << 48) |
                         (static_cast<u64>(format & 0x3F) << 56),
                     0x50};
    // The destination block stays at the image's start; the row offset places the chunk.
    packet[3] = u128{static_cast<u64>(rowsSent & 0x7FF) << 48, 0x51};
    packet[4] = u128{static_cast<u64>(width & 0xFFF) | (static_cast<u64>(kChunkRows) << 32), 0x52};
    packet[5] = u128{0, 0x53};
    packet[6] = u128{static_cast<u64>(q) | (1ull << 15) | (2ull << 58), 0};
    packet[7] = u128{static_cast<u64>(q) | (static_cast<u64>(static_cast<u32>(reinterpret_cast<uintptr_t>(source))) << 32), 0};
}

void envTextureLoader::sendPacket() {
    // Writes the data cache back, as DMA reads the packet and pixels from memory.
    FlushCache(0);
    DIntr();
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    // With a zero count the channel begins by fetching the tag at TADR; 0x104 starts it in chain
    // mode. The wait afterwards means that the packet and buffer may be overwritten once this
    // returns.
    pltWrite32(D2_QWC, 0);
    pltWrite32(D2_TADR, static_cast<u32>(reinterpret_cast<uintptr_t>(&packet[0])));
    pltWrite32(D2_CHCR, 0x104);
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    EIntr();
    pltGsSyncPath(0, 0);
}

void envTextureLoader::SendTexture(u8 sendingState, u8 doneState, int format) {
    if (format == kPsmt8H) sysStatus::Error("envTextureLoader::SendTexture-PLT_GS_PSMT8H is not supported.\n");
    if (format != kPsmct32 && format != kPsmt8) sysStatus::Error("envTextureLoader::SendTexture-unsupported format %i\n", format);
    state = sendingState;
    const u32 h = imageHeight();
    if (h == 0) {
        state = doneState;
        return;
    }
    const u32 w = imageWidth();
    // Every transfer moves whole 32-row chunks of whole 64-pixel pages, and
    // reads only what the file brought into the buffer.
    if (w == 0 || w % 64 || h % 32)
        sysStatus::Error("envTextureLoader::SendTexture-%s is %u x %u: width must be a multiple of 64, height of 32\n",
                         fImageName, w, h);
    // A 64 by 32 image at 32 bits needs 8192 bytes after the header.
    if (kHeaderSize + static_cast<u64>(w) * h * bitsPerPixel(format) / 8 > loadedSize)
        sysStatus::Error("envTextureLoader::SendTexture-%s holds fewer pixels than its header says\n", fImageName);
    rowsSent = 0;
    height = static_cast<s32>(h);
    fillPacket(format);
    sendPacket();
    state = doneState;
}

// Counts the chunk sent by the previous step, then sends the next. For 96 rows, SendTexture sends
// rows 0 to 31, two calls here send the rest, and a third just finishes.
void envTextureLoader::SendNextTextureChunk(u8 doneState, int format) {
    if (format != kPsmct32 && format != kPsmt8)
        sysStatus::Error("envTextureLoader::SendNextTextureChunk-unsupported format %i\n", format);
    rowsSent += kChunkRows;
    if (rowsSent < height) {
        fillPacket(format);
        sendPacket();
        return;
    }
    state = doneState;
    // GS blocks hold 256 bytes: a 256 by 64 image at 32 bits is 65536 bytes, so the next starts
    // 256 blocks on.
    destinationBlock += static_cast<s32>(imageWidth() * static_cast<u32>(height) * bitsPerPixel(format) / 8 / 256);
}

// Sends the whole image in one call as 64 by 32 pieces of 2048 bytes, eight blocks each. A height
// of 128 gives four pieces, at block offsets 0, 8, 16 and 24.
void envTextureLoader::Send8HTextureAs8() {
    const u32 h = imageHeight();
    if (kHeaderSize + 2048ull * (h / 32) > loadedSize)
        sysStatus::Error("envTextureLoader::Send8HTextureAs8-%s holds fewer pixels than its header says\n", f8HName);
    for (u32 i = 0; i < h / 32; i++)
        envYModel::SendTexture(64, 32, kPsmt8, settings.baseBlock8H + 8 * static_cast<int>(i),
                               settings.pFileBuffer + kHeaderSize + 2048 * i);
    state = kIdle;
}

// The first call counts the pieces and sends nothing; each later call sends one. A 256 by 64 image
// has 16384 / 2048 = 8 pieces and so takes nine calls.
void envTextureLoader::Send8HTexture(u8 sendingState, u8 doneState) {
    state = sendingState;
    if (imageHeight() == 0 || settings.baseBlock8H != -1) {
        state = doneState;
        return;
    }
    if (piece8H == -1) {
        const u64 pieces = static_cast<u64>(imageWidth()) * imageHeight() / 2048;
        if (kHeaderSize + 2048 * pieces > loadedSize)
            sysStatus::Error("envTextureLoader::Send8HTexture-%s holds fewer pixels than its header says\n", f8HName);
        // Less than one piece of data: nothing to send (a piece would be read past the data).
        if (pieces == 0) {
            state = doneState;
            return;
        }
        pieces8H = static_cast<s32>(pieces);
        piece8H = 0;
        return;
    }
    envTextures().sendTexture(64, 32, kPsmt8H, destinationBlock, settings.pFileBuffer + kHeaderSize + 2048 * piece8H);
    // In 8H format 64 by 32 texels span as much GS memory as 32-bit pixels, 8192 bytes or 32
    // blocks, although just 2048 bytes are sent.
    destinationBlock += 32;
    piece8H++;
    if (piece8H == pieces8H) {
        state = doneState;
        piece8H = -1;
        pieces8H = 0;
    }
}
