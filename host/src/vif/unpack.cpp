#include <algorithm>
#include <cstring>

#include "vif_unpack.h"

namespace host {
namespace {

// The UNPACK's data followed by what comes after it in the stream, as bytes.
struct Stream {
    const u8* data;
    u32 dataBytes;
    const u8* after;
    u32 afterBytes;

    u8 at(u32 off) const {
        if (off < dataBytes) return data[off];
        off -= dataBytes;
        return off < afterBytes ? after[off] : 0;
    }
    u32 le(u32 off, u32 bytes) const {
        u32 v = 0;
        if (off + bytes <= dataBytes) {
            // Little-endian host; copies of a known size compile to one load.
            switch (bytes) {
            case 4: std::memcpy(&v, data + off, 4); return v;
            case 2: std::memcpy(&v, data + off, 2); return v;
            case 1: return data[off];
            default: std::memcpy(&v, data + off, bytes); return v;
            }
        }
        for (u32 i = 0; i < bytes; i++) v |= static_cast<u32>(at(off + i)) << (8 * i);
        return v;
    }
};

u32 vectorBytes(u32 vn, u32 vl) { return vl == 3 ? 2 : (vn + 1) * (4u >> vl); }

u32 extend(u32 v, u32 vl, bool usn) {
    if (vl == 1) return usn ? (v & 0xffff) : static_cast<u32>(static_cast<s32>(static_cast<s16>(v)));
    if (vl == 2) return usn ? (v & 0xff) : static_cast<u32>(static_cast<s32>(static_cast<s8>(v)));
    return v;
}

// Decodes the input vector starting at byte `off` into x, y, z, w.
void decode(const Stream& in, u32 off, u32 vn, u32 vl, bool usn, u32 out[4]) {
    if (vl == 3) {  // V4-5: always unsigned
        const u32 d = in.le(off, 2);
        out[0] = (d & 0x1f) << 3;
        out[1] = ((d >> 5) & 0x1f) << 3;
        out[2] = ((d >> 10) & 0x1f) << 3;
        out[3] = ((d >> 15) & 1) << 7;
        return;
    }
    const u32 size = 4u >> vl;
    u32 e[4];
    // V3 reads a fourth element: the next one in the stream.
    const u32 count = vn == 2 ? 4 : vn + 1;
    for (u32 j = 0; j < count; j++) e[j] = extend(in.le(off + j * size, size), vl, usn);
    switch (vn) {
    case 0: out[0] = out[1] = out[2] = out[3] = e[0]; break;
    case 1:  // V2: z and w repeat x and y
        out[0] = out[2] = e[0];
        out[1] = out[3] = e[1];
        break;
    default:
        for (u32 j = 0; j < 4; j++) out[j] = e[j];
        break;
    }
}

u32 vectorsRead(u32 num, u32 cl, u32 wl) {
    if (wl <= cl) return num;
    return cl * (num / wl) + std::min(num % wl, cl);
}

}  // namespace

bool unpackValid(u32 cmd) { return (cmd & 3) != 3 || ((cmd >> 2) & 3) == 3; }

u32 unpackWords(u32 code, u32 cycle) {
    const u32 cmd = (code >> 24) & 0x7f;
    const u32 num = ((code >> 16) & 0xff) ? ((code >> 16) & 0xff) : 256;
    const u32 cl = cycle & 0xff;
    const u32 wl = ((cycle >> 8) & 0xff) ? ((cycle >> 8) & 0xff) : 256;
    const u32 bytes = vectorsRead(num, cl, wl) * vectorBytes((cmd >> 2) & 3, cmd & 3);
    return (bytes + 3) / 4;
}

void vifUnpack(const UnpackState& s, PltVu* vu, const u32* data, u32 words, const u32* after, u32 afterCount) {
    const u32 cmd = (s.code >> 24) & 0x7f;
    const u32 imm = s.code & 0xffff;
    const u32 vn = (cmd >> 2) & 3, vl = cmd & 3;
    const bool masked = (cmd & 0x10) != 0;
    const bool usn = (imm & 0x4000) != 0;
    const u32 num = ((s.code >> 16) & 0xff) ? ((s.code >> 16) & 0xff) : 256;
    const u32 cl = s.cycle & 0xff;
    const u32 wl = ((s.cycle >> 8) & 0xff) ? ((s.cycle >> 8) & 0xff) : 256;
    u32 addr = imm & 0x3ff;
    if (s.unit == 1 && (imm & 0x8000)) addr += s.tops;
    const u32 memMask = vu->dataQwc - 1;
    const u32 vbytes = vectorBytes(vn, vl);
    const Stream in{reinterpret_cast<const u8*>(data), words * 4, reinterpret_cast<const u8*>(after),
                    afterCount * 4};

    u32 next = 0;  // input vectors consumed
    for (u32 k = 0; k < num; k++) {
        const u32 c = k % wl;
        const u32 target = cl >= wl ? addr + (k / wl) * cl + c : addr + k;
        // Filling (CL < WL): positions past CL decode the next input vector
        // again without consuming it; the MASK rows decide what lands.
        const bool fill = cl < wl && c >= cl;
        u32 value[4];
        decode(in, next * vbytes, vn, vl, usn, value);
        if (!fill) next++;

        u32* dst = reinterpret_cast<u32*>(&vu->data[target & memMask]);
        const u32 r = std::min(c, 3u);
        for (u32 j = 0; j < 4; j++) {
            const u32 m = masked ? (s.mask >> (2 * (4 * r + j))) & 3 : 0;
            switch (m) {
            case 0: {
                u32 v = value[j];
                if (vl != 3) {  // V4-5 ignores MODE
                    if (s.mode == 1) {
                        v += s.row[j];
                    } else if (s.mode == 2) {
                        s.row[j] += v;
                        v = s.row[j];
                    }
                }
                dst[j] = v;
                break;
            }
            case 1: dst[j] = s.row[j]; break;
            case 2: dst[j] = s.col[r]; break;
            default: break;  // write-protected
            }
        }
    }
}

}  // namespace host
