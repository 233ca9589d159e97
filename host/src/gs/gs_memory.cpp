// GS local memory: 4 MB addressed through the console's page/block/column
// layouts. Each format family has a table giving the element offset of
// every pixel inside one page; an address is base + page + table entry.
#include <sys/mman.h>

#include <cstring>
#include "gs_state.h"

namespace host {
namespace gsi {

// On 2 MB boundaries, so the system can back it with two large pages: the
// swizzled buffers send every row of a primitive across many small ones.
alignas(2u << 20) u8 gMem[kGsMemorySize];
namespace {
// Asked before the memory is first touched (static initialisation); only a
// hint, so a system without large pages goes on as before.
const bool fLargePages = madvise(gMem, sizeof gMem, MADV_HUGEPAGE) == 0;
}  // namespace
u64 gPageStamp[kGsPages];
u64 gWriteStamp = 0;

PageRange pagesOf(u32 psm, u32 bp, u32 bw, u32 x1, u32 y0, u32 y1) {
    // 8H and 4HL/4HH live in the high bits of the 32-bit layout.
    u32 bits = psm == kPsmT8H || psm == kPsmT4HL || psm == kPsmT4HH ? 32 : gsBitsPerPixel(psm);
    u32 pageW = bits >= 16 ? 64 : 128, pageH = bits >= 24 ? 32 : (bits == 4 ? 128 : 64);
    u32 rowPages = bits >= 16 ? bw : bw >> 1;
    x1 = x1 > 2047 ? 2047 : x1;
    y0 = y0 > 2047 ? 2047 : y0;
    y1 = y1 > 2047 ? 2047 : y1;
    u32 first = (bp >> 5) + (y0 / pageH) * rowPages;
    // A buffer that does not start on a page reaches into one more.
    u32 last = (bp >> 5) + (y1 / pageH) * rowPages + x1 / pageW + ((bp & 31) ? 1 : 0);
    return PageRange{first % kGsPages, last - first + 1};
}

namespace {

// Block arrangement inside a page.
constexpr u8 kBlock32[4][8] = {
    {0, 1, 4, 5, 16, 17, 20, 21}, {2, 3, 6, 7, 18, 19, 22, 23},
    {8, 9, 12, 13, 24, 25, 28, 29}, {10, 11, 14, 15, 26, 27, 30, 31}};
constexpr u8 kBlock16[8][4] = {
    {0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15},
    {16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31}};
constexpr u8 kBlock16S[8][4] = {
    {0, 2, 16, 18}, {1, 3, 17, 19}, {8, 10, 24, 26}, {9, 11, 25, 27},
    {4, 6, 20, 22}, {5, 7, 21, 23}, {12, 14, 28, 30}, {13, 15, 29, 31}};
// The Z layouts are the colour layouts with the block number XOR 24.
constexpr u32 kZXor = 24;

// Column words of the 32-bit pattern, (x & 7, row & 1).
constexpr u8 kColumnA[2][8] = {{0, 1, 4, 5, 8, 9, 12, 13}, {2, 3, 6, 7, 10, 11, 14, 15}};

u32 column8Word(u32 x, u32 y) {
    u32 c = y >> 2, r = y & 3;
    u32 w = kColumnA[r & 1][x & 7];
    if ((c & 1) ^ (r >> 1)) w ^= 8;  // pattern B: halves exchanged
    return c * 64 + 4 * w;
}

struct TableBuilder {
    TableBuilder(AddressTables& t) {
        auto& t32 = t.t32;
        auto& t16 = t.t16;
        auto& t8 = t.t8;
        auto& t4 = t.t4;
        for (u32 z = 0; z < 2; z++)
            for (u32 y = 0; y < 32; y++)
                for (u32 x = 0; x < 64; x++) {
                    u32 blk = kBlock32[y >> 3][x >> 3] ^ (z ? kZXor : 0);
                    u32 xx = x & 7, yy = y & 7;
                    u32 w = (yy >> 1) * 16 + (xx >> 1) * 4 + (yy & 1) * 2 + (xx & 1);
                    t32[z][y * 64 + x] = static_cast<u16>(blk * 64 + w);
                }
        for (u32 k = 0; k < 4; k++)
            for (u32 y = 0; y < 64; y++)
                for (u32 x = 0; x < 64; x++) {
                    u32 blk = (k & 1) ? kBlock16S[y >> 3][x >> 4] : kBlock16[y >> 3][x >> 4];
                    if (k & 2) blk ^= kZXor;
                    u32 xx = x & 15, yy = y & 7;
                    u32 h = (yy >> 1) * 32 + ((xx & 7) >> 1) * 8 + (xx & 1) * 2 + (xx >> 3) + (yy & 1) * 4;
                    t16[k][y * 64 + x] = static_cast<u16>(blk * 128 + h);
                }
        for (u32 y = 0; y < 64; y++)
            for (u32 x = 0; x < 128; x++) {
                u32 blk = kBlock32[y >> 4][x >> 4];
                u32 xx = x & 15, yy = y & 15;
                u32 b = column8Word(xx, yy) + 2 * ((xx >> 3) & 1) + ((yy & 3) >> 1);
                t8[y * 128 + x] = static_cast<u16>(blk * 256 + b);
            }
        for (u32 y = 0; y < 128; y++)
            for (u32 x = 0; x < 128; x++) {
                u32 blk = kBlock16[y >> 4][x >> 5];
                u32 xx = x & 31, yy = y & 15;
                u32 n = 2 * column8Word(xx, yy) + 2 * ((xx >> 3) & 3) + ((yy & 3) >> 1);
                t4[y * 128 + x] = static_cast<u16>(blk * 512 + n);
            }
    }
};

}  // namespace

AddressTables gTables;
namespace {
const TableBuilder fBuilder(gTables);

int table16(u32 psm) {
    switch (psm) {
    case kPsmCt16S: return 1;
    case kPsmZ16: return 2;
    case kPsmZ16S: return 3;
    default: return 0;
    }
}

}  // namespace

const u16* table32For(u32 psm) { return gTables.t32[(psm & 0x30) == 0x30 ? 1 : 0]; }
const u16* table16For(u32 psm) { return gTables.t16[table16(psm)]; }

}  // namespace gsi

using namespace gsi;

u8* gsMemory() {
    finishDraws();
    // The caller may write anywhere through the pointer.
    markPages(PageRange{0, kGsPages});
    S().drawDirty = true;
    return gMem;
}

void gsRestoreMemory(const u8* image) {
    finishDraws();
    for (u32 page = 0; page < kGsPages; page++) {
        u8* at = gMem + page * 8192;
        if (std::memcmp(at, image + page * 8192, 8192) == 0) continue;
        std::memcpy(at, image + page * 8192, 8192);
        markPage(page);
    }
    S().drawDirty = true;
}

bool gsIsKnownPsm(u32 psm) {
    switch (psm) {
    case kPsmCt32: case kPsmCt24: case kPsmCt16: case kPsmCt16S: case kPsmT8: case kPsmT4:
    case kPsmT8H: case kPsmT4HL: case kPsmT4HH: case kPsmZ32: case kPsmZ24: case kPsmZ16: case kPsmZ16S:
        return true;
    default:
        return false;
    }
}

u32 gsBitsPerPixel(u32 psm) {
    switch (psm) {
    case kPsmCt24: case kPsmZ24: return 24;
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: return 16;
    case kPsmT8: case kPsmT8H: return 8;
    case kPsmT4: case kPsmT4HL: case kPsmT4HH: return 4;
    default: return 32;
    }
}

u32 gsWordAddress(u32 psm, u32 bp, u32 bw, u32 x, u32 y) { return wordAddr(table32For(psm), bp, bw, x, y); }
u32 gsHalfAddress(u32 psm, u32 bp, u32 bw, u32 x, u32 y) { return halfAddr(table16For(psm), bp, bw, x, y); }
u32 gsByteAddress8(u32 bp, u32 bw, u32 x, u32 y) { return byteAddr8(bp, bw, x, y); }
u32 gsNibbleAddress4(u32 bp, u32 bw, u32 x, u32 y) { return nibbleAddr4(bp, bw, x, y); }

u32 gsReadPixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y) {
    finishDraws();
    switch (psm) {
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: {
        u16 v;
        std::memcpy(&v, gMem + 2 * gsHalfAddress(psm, bp, bw, x, y), 2);
        return v;
    }
    case kPsmT8:
        return gMem[gsByteAddress8(bp, bw, x, y)];
    case kPsmT4: {
        u32 n = gsNibbleAddress4(bp, bw, x, y);
        return (gMem[n >> 1] >> ((n & 1) * 4)) & 15;
    }
    default: {
        u32 w;
        std::memcpy(&w, gMem + 4 * gsWordAddress(psm, bp, bw, x, y), 4);
        switch (psm) {
        case kPsmCt24: case kPsmZ24: return w & 0xFFFFFF;
        case kPsmT8H: return w >> 24;
        case kPsmT4HL: return (w >> 24) & 15;
        case kPsmT4HH: return w >> 28;
        default: return w;
        }
    }
    }
}

void gsReadRow(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 count, u32* out) {
    finishDraws();
    y &= 2047;
    switch (psm) {
    case kPsmCt32: case kPsmCt24: case kPsmZ32: case kPsmZ24: {
        // The page row and the table row stay fixed along the row.
        const u16* t = table32For(psm) + (y & 31) * 64;
        u32 base = bp * 64 + (y >> 5) * bw * 2048;
        u32 keep = (psm & 0xF) == 1 ? 0xFFFFFF : 0xFFFFFFFF;
        for (u32 i = 0; i < count; i++) {
            u32 xx = (x + i) & 2047, w;
            std::memcpy(&w, gMem + 4 * ((base + (xx >> 6) * 2048 + t[xx & 63]) & 0xFFFFF), 4);
            out[i] = w & keep;
        }
        return;
    }
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: {
        const u16* t = table16For(psm) + (y & 63) * 64;
        u32 base = bp * 128 + (y >> 6) * bw * 4096;
        for (u32 i = 0; i < count; i++) {
            u32 xx = (x + i) & 2047;
            u16 h;
            std::memcpy(&h, gMem + 2 * ((base + (xx >> 6) * 4096 + t[xx & 63]) & 0x1FFFFF), 2);
            out[i] = h;
        }
        return;
    }
    default:
        for (u32 i = 0; i < count; i++) out[i] = gsReadPixel(psm, bp, bw, x + i, y);
        return;
    }
}

namespace {

// One pixel into memory, its page marked written; the caller has finished
// the queued draws and marked the memory changed.
inline void putPixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 value) {
    switch (psm) {
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: {
        u16 v = static_cast<u16>(value);
        u32 a = gsHalfAddress(psm, bp, bw, x, y);
        markPage(a >> 12);
        std::memcpy(gMem + 2 * a, &v, 2);
        return;
    }
    case kPsmT8: {
        u32 a = gsByteAddress8(bp, bw, x, y);
        markPage(a >> 13);
        gMem[a] = static_cast<u8>(value);
        return;
    }
    case kPsmT4: {
        u32 n = gsNibbleAddress4(bp, bw, x, y);
        markPage(n >> 14);
        u8& b = gMem[n >> 1];
        if (n & 1)
            b = static_cast<u8>((b & 0x0F) | ((value & 15) << 4));
        else
            b = static_cast<u8>((b & 0xF0) | (value & 15));
        return;
    }
    default: {
        u32 a = gsWordAddress(psm, bp, bw, x, y);
        markPage(a >> 11);
        u8* p = gMem + 4 * a;
        u32 w;
        std::memcpy(&w, p, 4);
        switch (psm) {
        case kPsmCt24: case kPsmZ24: w = (w & 0xFF000000) | (value & 0xFFFFFF); break;
        case kPsmT8H: w = (w & 0x00FFFFFF) | (value << 24); break;
        case kPsmT4HL: w = (w & 0xF0FFFFFF) | ((value & 15) << 24); break;
        case kPsmT4HH: w = (w & 0x0FFFFFFF) | ((value & 15) << 28); break;
        default: w = value; break;
        }
        std::memcpy(p, &w, 4);
        return;
    }
    }
}

}  // namespace

void gsWritePixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 value) {
    finishDraws();
    // A primitive drawn after this sees the new contents in its textures.
    S().drawDirty = true;
    putPixel(psm, bp, bw, x, y, value);
}

namespace {

// Marks the pages a row's run writes, each once a visit (no look at the
// stamps comes between its pixels).
struct RunPages {
    u32 last = ~0u;
    void mark(u32 page) {
        if (page == last) return;
        markPage(page);
        last = page;
    }
};

}  // namespace

void gsWriteRow(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 count, const u32* values) {
    finishDraws();
    S().drawDirty = true;
    y &= 2047;
    RunPages pages;
    // The page row and the table row stay fixed along the row.
    switch (psm) {
    case kPsmCt32: case kPsmZ32: {
        const u16* t = table32For(psm) + (y & 31) * 64;
        const u32 base = bp * 64 + (y >> 5) * bw * 2048;
        for (u32 i = 0; i < count; i++) {
            const u32 xx = (x + i) & 2047, a = (base + (xx >> 6) * 2048 + t[xx & 63]) & 0xFFFFF;
            pages.mark(a >> 11);
            std::memcpy(gMem + 4 * a, &values[i], 4);
        }
        return;
    }
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: {
        const u16* t = table16For(psm) + (y & 63) * 64;
        const u32 base = bp * 128 + (y >> 6) * bw * 4096;
        for (u32 i = 0; i < count; i++) {
            const u32 xx = (x + i) & 2047, a = (base + (xx >> 6) * 4096 + t[xx & 63]) & 0x1FFFFF;
            const u16 h = static_cast<u16>(values[i]);
            pages.mark(a >> 12);
            std::memcpy(gMem + 2 * a, &h, 2);
        }
        return;
    }
    case kPsmT8: {
        const u16* t = gTables.t8 + (y & 63) * 128;
        const u32 base = bp * 256 + (y >> 6) * (bw >> 1) * 8192;
        for (u32 i = 0; i < count; i++) {
            const u32 xx = (x + i) & 2047, a = (base + (xx >> 7) * 8192 + t[xx & 127]) & 0x3FFFFF;
            pages.mark(a >> 13);
            gMem[a] = static_cast<u8>(values[i]);
        }
        return;
    }
    case kPsmT4: {
        const u16* t = gTables.t4 + (y & 127) * 128;
        const u32 base = bp * 512 + (y >> 7) * (bw >> 1) * 16384;
        for (u32 i = 0; i < count; i++) {
            const u32 xx = (x + i) & 2047, n = (base + (xx >> 7) * 16384 + t[xx & 127]) & 0x7FFFFF;
            pages.mark(n >> 14);
            u8& b = gMem[n >> 1];
            const u32 v = values[i] & 15;
            b = static_cast<u8>((n & 1) ? (b & 0x0F) | (v << 4) : (b & 0xF0) | v);
        }
        return;
    }
    default:
        for (u32 i = 0; i < count; i++) putPixel(psm, bp, bw, x + i, y, values[i]);
        return;
    }
}

void gsClearMemory() {
    finishDraws();
    markPages(PageRange{0, kGsPages});
    S().drawDirty = true;
    std::memset(gMem, 0, sizeof gMem);
}

}  // namespace host
