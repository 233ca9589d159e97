/*
 * Carries a movie's audio track from a ring in main memory to the sound driver on the I/O
 * processor. A producer asks BeginPut for free space, copies into it and reports the amount to
 * EndPut; Send then moves whole 1 KB blocks onward, as PCM into a second ring on the I/O processor
 * or as ADPCM split by channel into sound memory. The state decides what a call may do: the track
 * header is collected first, then the far ring is prefilled until IsPreset holds, and after Start
 * the free room follows the playing position.
 */
#include "Movie/movAudioDec.h"

#include <algorithm>
#include <cstring>

#include "plt/kernel.h"
#include "plt/sif.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysStatus.h"

u8 movAudioDec::adpcmBuff[movAudioDec::kBlock];

namespace {

constexpr int kHeaderSize = static_cast<int>(sizeof(movAudioHeader));

// Rounds down to whole blocks, so 5000 gives 4096. The mask works only while kBlock is a power of
// two.
int lowerTo1k(int n) { return n & ~(movAudioDec::kBlock - 1); }

// Queues one SIF DMA transfer, asking until the kernel takes it.
u32 queueTransfer(u32 iopAddress, const void* source, int size) {
    FlushCache(0);
    // DMA reads main memory, so samples still sitting in the data cache have to be written back
    // first.
    const PltSifDmaTransfer t{source, iopAddress, size, 0};
    u32 id;
    while (!(id = pltSifSetDma(&t, 1))) pltSpinWait();
    return id;
}

}  // namespace

// The driver's answer is an address, or a negative number when read as signed. That case returns
// false, and SendPCM and SendADPCM test the same sign before touching the address.
bool movAudioDec::Create(u8* b, int size, pltMpegStrType t, int volume, int param1, int param2) {
    buffer = b;
    bufferSize = size;
    type = t;
    headerBytes = writeOffset = count = totalPut = sent = iopWriteOffset = resumeAddress = spuOffset = 0;
    std::memset(&header, 0, sizeof header);
    state = kMovAudioHeader;
    iopBufferSize = t == PLT_MPEG_STR_PCM ? kPcmIopSize : t == PLT_MPEG_STR_ADPCM ? kAdpcmIopSize : kOtherIopSize;
    iopBuffer = snd_InitMovieSoundEx(iopBufferSize, volume, param1, param2, t);
    return static_cast<s32>(iopBuffer) >= 0;
}

void movAudioDec::BeginPut(u8** first, int* firstSize, u8** second, int* secondSize) {
    if (state == kMovAudioHeader) {
        if (type == PLT_MPEG_STR_SPDIF) {
            *first = buffer, *firstSize = bufferSize;
            *second = nullptr, *secondSize = 0;
        } else {
            *first = reinterpret_cast<u8*>(&header) + headerBytes, *firstSize = kHeaderSize - headerBytes;
            *second = buffer, *secondSize = bufferSize;
        }
        return;
    }
    const int free = bufferSize - count;
    *first = buffer + writeOffset;
    *firstSize = std::min(free, bufferSize - writeOffset);
    *second = free > *firstSize ? buffer : nullptr;
    *secondSize = free - *firstSize;
}

void movAudioDec::EndPut(int n) {
    if (state == kMovAudioHeader) {
        if (type == PLT_MPEG_STR_SPDIF) {
            if (n > 0) state = kMovAudioPrefill;
        } else {
            // With 10 header bytes still missing and n = 100, 10 complete the header and the other
            // 90 are counted below as samples.
            const int h = std::min(n, kHeaderSize - headerBytes);
            headerBytes += h;
            n -= h;
            if (headerBytes == kHeaderSize) state = kMovAudioPrefill;
        }
    }
    if (type == PLT_MPEG_STR_ADPCM) bufferSize = lowerTo1k(bufferSize);
    // Rounding can bring a ring smaller than one block to 0, and this return keeps the modulo
    // below from dividing by it.
    if (n <= 0 || bufferSize <= 0) return;
    writeOffset = (writeOffset + n) % bufferSize;
    count += n;
    totalPut += n;
}

bool movAudioDec::Send() {
    if (state == kMovAudioHeader) return true;
    switch (type) {
    case PLT_MPEG_STR_SPDIF: sysStatus::Error("movAudioDec::Send-SPDIF format data is not supported.\n");
    case PLT_MPEG_STR_PCM: return SendPCM();
    case PLT_MPEG_STR_ADPCM: return SendADPCM();
    default: return true;
    }
}

bool movAudioDec::IsPreset() const {
    switch (type) {
    // For ADPCM, sent grows by one block per pass however many channels there are, so it is
    // compared with one channel's ring. For PCM it counts all bytes.
    case PLT_MPEG_STR_ADPCM: return sent >= kSpuRing;
    case PLT_MPEG_STR_PCM:
    case PLT_MPEG_STR_SPDIF: return sent >= iopBufferSize;
    default: return true;
    }
}

bool movAudioDec::Start() {
    if (type == PLT_MPEG_STR_ADPCM)
        snd_StartMovieSoundEx(iopBuffer, lowerTo1k(iopBufferSize), resumeAddress, header.rate, header.channels);
    else
        snd_StartMovieSoundEx(iopBuffer, lowerTo1k(iopBufferSize), static_cast<int>(iopBuffer) + resumeAddress, 0, 0);
    state = kMovAudioPlaying;
    return true;
}

bool movAudioDec::Pause() {
    state = kMovAudioPaused;
    const u32 at = snd_PauseMovieSound();
    // ADPCM keeps the driver's position as it is; the other types keep an offset into iopBuffer,
    // which Start adds to the base again.
    resumeAddress = static_cast<s32>(type == PLT_MPEG_STR_ADPCM ? at : at - iopBuffer);
    return true;
}

bool movAudioDec::Resume() { return Start(); }

// The ring, type and driver buffer are kept. Going back to the header state means the next bytes
// put are taken as a new track header.
bool movAudioDec::Reset() {
    snd_ResetMovieSound();
    state = kMovAudioHeader;
    headerBytes = writeOffset = count = totalPut = sent = iopWriteOffset = resumeAddress = spuOffset = 0;
    return true;
}

bool movAudioDec::Delete() {
    snd_CloseMovieSound();
    return true;
}

int movAudioDec::SendToIOP(u32 iopAddress, const u8* source, int size) {
    if (size <= 0) return 0;
    queueTransfer(iopAddress, source, size);
    return size;
}

void movAudioDec::SendToSPU(const u8* block, int size, int offset) {
    // iopBuffer is only a staging area here and each block overwrites the last. The wait lets the
    // block arrive before the driver is told of it and before SendADPCM refills adpcmBuff for the
    // next channel.
    const u32 id = queueTransfer(iopBuffer, block, size);
    while (pltSifDmaStat(id) >= 0) pltSpinWait();
    snd_UpdateMovieADPCM(size, static_cast<u32>(offset));
}

int movAudioDec::IopGetArea(u32* first, int* firstSize, u32* second, int* secondSize) {
    *first = *second = 0;
    *firstSize = *secondSize = 0;
    int room = 0;
    if (state == kMovAudioPlaying) {
        const u32 p = (snd_GetTransStatus() & 0xFFFFFF) - iopBuffer;
        // The unsigned difference is small only when the playing position is less than a block
        // ahead of the writer, which leaves no room.
        if (p - static_cast<u32>(iopWriteOffset) < kBlock) return 0;
        // One block is held back so the writer never catches up with the reader. In a ring of 8192
        // with p = 5000 and the writer at 6144, 6024 bytes remain, rounded to 5120: 2048 up to the
        // ring's end and 3072 from its start.
        room = lowerTo1k(static_cast<int>((p + iopBufferSize - iopWriteOffset - kBlock) % iopBufferSize));
        *first = iopBuffer + iopWriteOffset;
        *firstSize = std::min(room, iopBufferSize - iopWriteOffset);
        if (room > *firstSize) {
            *second = iopBuffer;
            *secondSize = room - *firstSize;
        }
    } else if (state == kMovAudioPrefill) {
        // Nothing is being played yet, so the room is what has not been filled and it never wraps.
        room = iopBufferSize - sent;
        *first = iopBuffer + static_cast<u32>(sent % iopBufferSize);
        *firstSize = room;
    }
    return room;
}

int movAudioDec::SendToIOP2Area(u32 dst1, int size1, u32 dst2, int size2, const u8* src1, int len1, const u8* src2,
                                int len2) {
    // All or nothing: the caller advances its offsets by the whole amount.
    if (len1 + len2 > size1 + size2) return 0;
    // Source pieces into destination pieces, filling the first before the second.
    const u8* src[2] = {src1, src2};
    const int len[2] = {len1, len2};
    u32 dst = dst1;
    int room = size1;
    bool inSecond = false;
    for (int s = 0; s < 2; s++) {
        int at = 0;
        while (at < len[s]) {
            // Pieces are cut wherever either side ends. Sources of 3000 and 1096 bytes into areas
            // of 2048 and 3072 become transfers of 2048, 952 and 1096.
            if (!room) {
                if (inSecond) return 0;
                inSecond = true;
                dst = dst2;
                room = size2;
                continue;
            }
            const int n = std::min(room, len[s] - at);
            SendToIOP(dst, src[s] + at, n);
            dst += static_cast<u32>(n);
            room -= n;
            at += n;
        }
    }
    return len1 + len2;
}

bool movAudioDec::SendPCM() {
    if (static_cast<s32>(iopBuffer) < 0) return true;
    u32 d1, d2;
    int s1, s2;
    const int room = IopGetArea(&d1, &s1, &d2, &s2);
    const int data = lowerTo1k(count);
    if (room < kBlock || data < kBlock) return true;
    const int n = std::min(room, data);
    // The oldest byte lies count bytes behind the writer: in a ring of 8192 with writeOffset 1000
    // and count 3000 it is at 6192.
    const int oldest = (writeOffset - count + bufferSize) % bufferSize;
    const int l1 = std::min(n, bufferSize - oldest);
    SendToIOP2Area(d1, s1, d2, s2, buffer + oldest, l1, buffer, n - l1);
    count -= n;
    iopWriteOffset = (iopWriteOffset + n) % iopBufferSize;
    sent += n;
    return true;
}

bool movAudioDec::HeaderUsable(const movAudioHeader& header, s32 type) {
    // Damaged tracks stay silent: one or two channels at a rate, and for
    // ADPCM an interleave that cuts a 1 KB block into whole 16-byte frames.
    const int c = header.channels, i = header.interleave;
    if (c < 1 || c > 2 || header.rate <= 0) return false;
    return type != PLT_MPEG_STR_ADPCM || (i > 0 && i % 16 == 0 && kBlock % i == 0);
}

bool movAudioDec::SendADPCM() {
    if (static_cast<s32>(iopBuffer) < 0 || !HeaderUsable()) return true;
    int room = 0;
    if (state == kMovAudioPlaying)
        room = static_cast<int>((snd_GetMovieNAX() - static_cast<u32>(spuOffset)) % kSpuRing);
    else if (state == kMovAudioPrefill && count >= kSpuRing)
        room = kSpuRing - sent;
    const int channels = header.channels, interleave = header.interleave;
    // Each pass takes one block per channel, so the channels stay in step at the same spuOffset.
    while (room >= kBlock && count >= channels * kBlock) {
        const int oldest = (writeOffset - count + bufferSize) % bufferSize;
        for (int c = 0; c < channels; c++) {
            for (int k = 0; k < kBlock / interleave; k++) {
                // Channels alternate every interleave bytes. With two channels and an interleave
                // of 512, the second piece of channel 1 starts 1536 bytes after oldest and lands
                // at 512 in adpcmBuff. A piece crossing the ring's end is joined from two copies.
                const int from = (oldest + c * interleave + k * channels * interleave) % bufferSize;
                const int first = std::min(interleave, bufferSize - from);
                std::memcpy(adpcmBuff + k * interleave, buffer + from, static_cast<size_t>(first));
                std::memcpy(adpcmBuff + k * interleave + first, buffer, static_cast<size_t>(interleave - first));
            }
            // The voice loops over its 4 KB: loop start at the ring's start, loop end at its end.
            if (spuOffset == 3 * kBlock) adpcmBuff[1009] = 3;
            // The second byte of each 16-byte frame holds its loop flags, so 1 and 17 belong to
            // the first two frames and 1009 (63 * 16 + 1) to the last one of a block.
            if (spuOffset == 0) {
                adpcmBuff[1] = 6;
                adpcmBuff[17] = 2;
            }
            SendToSPU(adpcmBuff, kBlock, c * kSpuRing + spuOffset);
        }
        sent += kBlock;
        count -= channels * kBlock;
        spuOffset = (spuOffset + kBlock) % kSpuRing;
        room -= kBlock;
    }
    return true;
}
