// The MPEG library's demultiplexer: MPEG-2 program stream packs in a ring,
// video stream 0xE0 + channel and audio in private stream 1 (0xBD) behind a
// four-byte sub-stream header (0xA0 + channel, the stream type, two zero
// bytes). Each packet of a registered stream goes to its callback; a packet
// that is incomplete or that its callback refuses stops the pass there.
#include "mpeg_lib.h"

namespace host::mpeg {
namespace {

constexpr u8 kPack = 0xBA, kProgramEnd = 0xB9, kPrivateStream1 = 0xBD, kVideoFirst = 0xE0, kVideoLast = 0xEF;
constexpr u8 kSubStreamAudio = 0xA0;

// The bytes to demultiplex, which may run past the ring's end.
struct Ring {
    const u8* start;
    u32 size;
    u32 first;  // offset of the data in the ring
    u32 length;

    u32 offset(u32 i) const { return (first + i) % size; }
    u8 at(u32 i) const { return start[offset(i)]; }
    const u8* ptr(u32 i) const { return start + offset(i); }
};

s64 timeStamp(const Ring& r, u32 at) {
    return (static_cast<s64>(r.at(at) & 0x0E) << 29) | (static_cast<s64>(r.at(at + 1)) << 22) |
           (static_cast<s64>(r.at(at + 2) & 0xFE) << 14) | (static_cast<s64>(r.at(at + 3)) << 7) |
           (r.at(at + 4) >> 1);
}

const StrCallback* findStream(const Decoder* d, pltMpegStrType type, int channel) {
    for (int i = 0; i < d->streamCount; i++)
        if (d->streams[i].type == type && d->streams[i].channel == channel && d->streams[i].fn) return &d->streams[i];
    return nullptr;
}

// One packet of `total` bytes at `at`: false when its callback refused it.
bool deliver(PltMpeg* mp, const Decoder* d, const Ring& r, u32 at, u32 total, u8 id) {
    // The MPEG-2 packet header: flags, then the header length, then PTS and DTS.
    u32 payload = 6;
    s64 pts = -1, dts = -1;
    if (total >= 9 && (r.at(at + 6) & 0xC0) == 0x80) {
        const u8 flags = r.at(at + 7);
        const u32 headerLength = r.at(at + 8);
        payload = 9 + headerLength;
        if (payload > total) return true;
        if ((flags & 0x80) && headerLength >= 5) pts = timeStamp(r, at + 9);
        if ((flags & 0xC0) == 0xC0 && headerLength >= 10) dts = timeStamp(r, at + 14);
    }
    const StrCallback* s = nullptr;
    if (id >= kVideoFirst && id <= kVideoLast) {
        s = findStream(d, PLT_MPEG_STR_M2V, id - kVideoFirst);
    } else if (total >= payload + 4) {
        const u8 sub = r.at(at + payload);
        if ((sub & 0xF0) == kSubStreamAudio) s = findStream(d, r.at(at + payload + 1), sub & 0x0F);
    }
    if (!s) return true;
    PltMpegStrData packet{r.ptr(at), static_cast<s32>(payload), r.ptr(at + payload), static_cast<s32>(total - payload),
                          pts, dts};
    return s->fn(mp, &packet, s->user) != 0;
}

}  // namespace
}  // namespace host::mpeg

using namespace host::mpeg;

int pltMpegDemuxPssRing(PltMpeg* mp, const u8* data, int size, const u8* ringStart, int ringSize) {
    const Decoder* d = decoder(mp);
    if (!d || !data || size <= 0) return 0;
    if (!ringStart || ringSize <= 0 || data < ringStart || data >= ringStart + ringSize) {
        ringStart = data;
        ringSize = size;
    }
    const Ring r{ringStart, static_cast<u32>(ringSize), static_cast<u32>(data - ringStart), static_cast<u32>(size)};
    u32 pos = 0;
    while (r.length - pos >= 4) {
        if (r.at(pos) != 0 || r.at(pos + 1) != 0 || r.at(pos + 2) != 1) {
            pos++;  // between packets: not a start code
            continue;
        }
        const u8 id = r.at(pos + 3);
        if (id == kProgramEnd) {
            pos += 4;
            continue;
        }
        if (id == kPack) {
            if (r.length - pos < 14) break;
            // MPEG-2 packs carry stuffing after 14 bytes; MPEG-1 packs are 12.
            const u32 n = (r.at(pos + 4) & 0xC0) == 0x40 ? 14 + (r.at(pos + 13) & 7) : 12;
            if (r.length - pos < n) break;
            pos += n;
            continue;
        }
        if (id < kProgramEnd) {
            pos++;  // an elementary stream's start code outside a packet
            continue;
        }
        if (r.length - pos < 6) break;
        const u32 total = 6 + ((static_cast<u32>(r.at(pos + 4)) << 8) | r.at(pos + 5));
        if (r.length - pos < total) break;
        if ((id == kPrivateStream1 || (id >= kVideoFirst && id <= kVideoLast)) && !deliver(mp, d, r, pos, total, id))
            break;
        pos += total;
    }
    return static_cast<int>(pos);
}
