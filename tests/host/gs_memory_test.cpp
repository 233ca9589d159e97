// GS local memory: swizzled addresses against the published tables, the
// published test vectors, and transfers in all three directions.
#include <gtest/gtest.h>
#include <random>
#include "gs_doc_tables.h"
#include "host/gs.h"
#include "gs_test_util.h"

namespace VORUNDEL_TEST_FILE {

using namespace host;
using gstest::send;

namespace {

// Where one pixel lies in local memory. The defaulted comparison takes in both fields, so a 4-bit
// pixel in the wrong half of the right byte still fails.
struct Addr {
    u32 byte;
    int nibble;  // -1 for whole bytes, 0 low, 1 high
    bool operator==(const Addr&) const = default;
};

// The straightforward page -> block -> column -> pixel formula, from the
// published tables.
Addr reference(u32 psm, u32 bp, u32 bw, u32 x, u32 y) {
    // Coordinates wrap at 2048, which the random rectangles reach: an x0 of 2047 with a width of
    // 40 runs to 2086, which becomes 38.
    x &= 2047;
    y &= 2047;
    u32 block;
    switch (psm) {
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: {
        const u16(*bt)[4] = psm == kPsmCt16 ? kDocBlock16 : psm == kPsmCt16S ? kDocBlock16S
                            : psm == kPsmZ16 ? kDocBlockZ16 : kDocBlockZ16S;
        // bp counts blocks of 256 bytes, bw counts 64 pixels, and a page has 32 blocks. For
        // kPsmCt16 at (0, 64) with bw 10, page row 1 gives 1 * 10 * 32 = 320 blocks, or byte
        // 0x14000, as in the vectors below. The modulo wraps a block past the end of memory to its
        // start.
        block = (bp + (y >> 6) * bw * 32 + (x >> 6) * 32 + bt[(y >> 3) & 7][(x >> 4) & 3]) % 16384;
        return {block * 256 + 2 * kDocColumn16[y & 7][x & 15], -1};
    }
    case kPsmT8:
        // These pages are 128 pixels wide, two units of bw, hence the halving. An odd bw would
        // lose half a page, so callers pass even ones.
        block = (bp + (y >> 6) * (bw >> 1) * 32 + (x >> 7) * 32 + kDocBlock32[(y >> 4) & 3][(x >> 4) & 7]) % 16384;
        return {block * 256 + kDocColumn8[y & 15][x & 15], -1};
    case kPsmT4: {
        block = (bp + (y >> 7) * (bw >> 1) * 32 + (x >> 7) * 32 + kDocBlock16[(y >> 4) & 7][(x >> 5) & 3]) % 16384;
        u32 n = kDocColumn4[y & 15][x & 31];
        // The column table counts nibbles. The vector at (0, 2), byte 0x20 and high half, means n
        // = 65: 65 >> 1 is 32, and the odd bit picks the high nibble.
        return {block * 256 + (n >> 1), static_cast<int>(n & 1)};
    }
    // The 24-bit formats and those kept in a word's upper bits use the 32-bit layout, so the
    // address is that of the whole word.
    default: {
        const u16(*bt)[8] = (psm == kPsmZ32 || psm == kPsmZ24) ? kDocBlockZ32 : kDocBlock32;
        block = (bp + (y >> 5) * bw * 32 + (x >> 6) * 32 + bt[(y >> 3) & 3][(x >> 3) & 7]) % 16384;
        return {block * 256 + 4 * kDocColumn32[y & 7][x & 7], -1};
    }
    }
}

// Brings the addresses under test to the form reference() gives: halfword, word and nibble counts
// are all turned into bytes before the two are compared.
Addr tableAddress(u32 psm, u32 bp, u32 bw, u32 x, u32 y) {
    switch (psm) {
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: return {2 * gsHalfAddress(psm, bp, bw, x, y), -1};
    case kPsmT8: return {gsByteAddress8(bp, bw, x, y), -1};
    case kPsmT4: {
        u32 n = gsNibbleAddress4(bp, bw, x, y);
        return {n >> 1, static_cast<int>(n & 1)};
    }
    default: return {4 * gsWordAddress(psm, bp, bw, x, y), -1};
    }
}

// Both address tests and the round trip go through this list. A format added here falls to the
// 32-bit default in reference() and tableAddress() unless both get a case for it.
constexpr u32 kAllFormats[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8, kPsmT4, kPsmT8H,
                               kPsmT4HL, kPsmT4HH, kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};

TEST(GsMemory, TableAddressesMatchTheFormulaOnLinearRectangles) {
    for (u32 psm : kAllFormats) {
        for (u32 bw : {2u, 4u, 10u}) {
            // Odd rows check each x, even rows each seventh. With bw 2 the buffer is 128 pixels
            // wide, so x up to 299 also covers addresses past the row's own pages.
            for (u32 y = 0; y < 160; y++)
                for (u32 x = 0; x < 300; x += (y & 1) ? 1 : 7)
                    ASSERT_EQ(tableAddress(psm, 0x40, bw, x, y), reference(psm, 0x40, bw, x, y))
                        << "psm " << psm << " bw " << bw << " at " << x << "," << y;
        }
    }
}

TEST(GsMemory, TableAddressesMatchTheFormulaOnRandomRectangles) {
    std::mt19937 rng(1234);
    for (u32 psm : kAllFormats) {
        for (int r = 0; r < 12; r++) {
            // bw stays even, from 2 to 32, because the 8-bit and 4-bit formulas halve it. bp goes
            // up to 16383, so a rectangle can run past the last block and wrap.
            u32 bp = rng() % 16384, bw = 2 * (rng() % 16) + 2;
            u32 x0 = rng() % 2048, y0 = rng() % 2048, w = 1 + rng() % 40, h = 1 + rng() % 40;
            for (u32 y = y0; y < y0 + h; y++)
                for (u32 x = x0; x < x0 + w; x++)
                    ASSERT_EQ(tableAddress(psm, bp, bw, x, y), reference(psm, bp, bw, x, y))
                        << "psm " << psm << " bp " << bp << " bw " << bw << " at " << x << "," << y;
        }
    }
}

struct Vector {
    u32 psm, x, y, bp, bw, byte;
    int nibble;
};
// The published test vectors.
constexpr Vector kVectors[] = {
    {kPsmCt32, 0, 0, 0x0, 10, 0x000000, -1}, {kPsmCt32, 1, 0, 0x0, 10, 0x000004, -1},
    {kPsmCt32, 0, 1, 0x0, 10, 0x000008, -1}, {kPsmCt32, 2, 0, 0x0, 10, 0x000010, -1},
    {kPsmCt32, 8, 0, 0x0, 10, 0x000100, -1}, {kPsmCt32, 0, 8, 0x0, 10, 0x000200, -1},
    {kPsmCt32, 63, 31, 0x0, 10, 0x001FFC, -1}, {kPsmCt32, 64, 0, 0x0, 10, 0x002000, -1},
    {kPsmCt32, 0, 32, 0x0, 10, 0x014000, -1}, {kPsmCt32, 639, 447, 0x0, 10, 0x117FFC, -1},
    {kPsmCt32, 8, 0, 0x1, 10, 0x000200, -1}, {kPsmCt32, 8, 0, 0x3FFF, 10, 0x000000, -1},
    {kPsmZ32, 0, 0, 0x0, 10, 0x001800, -1}, {kPsmZ32, 100, 50, 0x1C0, 10, 0x032060, -1},
    {kPsmCt16, 0, 0, 0x0, 10, 0x000000, -1}, {kPsmCt16, 1, 0, 0x0, 10, 0x000004, -1},
    {kPsmCt16, 8, 0, 0x0, 10, 0x000002, -1}, {kPsmCt16, 16, 0, 0x0, 10, 0x000200, -1},
    {kPsmCt16, 0, 8, 0x0, 10, 0x000100, -1}, {kPsmCt16, 0, 64, 0x0, 10, 0x014000, -1},
    {kPsmCt16, 319, 223, 0x0, 5, 0x026FFE, -1}, {kPsmCt16S, 16, 0, 0x0, 10, 0x000200, -1},
    {kPsmCt16S, 0, 16, 0x0, 10, 0x000800, -1}, {kPsmZ16, 0, 0, 0x0, 10, 0x001800, -1},
    {kPsmZ16S, 0, 0, 0x0, 10, 0x001800, -1}, {kPsmT8, 0, 0, 0x0, 2, 0x000000, -1},
    {kPsmT8, 1, 0, 0x0, 2, 0x000004, -1}, {kPsmT8, 4, 0, 0x0, 2, 0x000020, -1},
    {kPsmT8, 8, 0, 0x0, 2, 0x000002, -1}, {kPsmT8, 0, 2, 0x0, 2, 0x000021, -1},
    {kPsmT8, 0, 4, 0x0, 2, 0x000060, -1}, {kPsmT8, 16, 0, 0x0, 2, 0x000100, -1},
    {kPsmT8, 128, 0, 0x0, 4, 0x002000, -1}, {kPsmT8, 0, 64, 0x0, 4, 0x004000, -1},
    {kPsmT8, 255, 255, 0x100, 4, 0x01FFFF, -1}, {kPsmT4, 0, 0, 0x0, 2, 0x000000, 0},
    {kPsmT4, 1, 0, 0x0, 2, 0x000004, 0}, {kPsmT4, 2, 0, 0x0, 2, 0x000010, 0},
    {kPsmT4, 8, 0, 0x0, 2, 0x000001, 0}, {kPsmT4, 0, 2, 0x0, 2, 0x000020, 1},
    {kPsmT4, 0, 4, 0x0, 2, 0x000060, 0}, {kPsmT4, 32, 0, 0x0, 2, 0x000200, 0},
    {kPsmT4, 127, 127, 0x0, 2, 0x001FFF, 1}, {kPsmT4, 128, 0, 0x0, 4, 0x002000, 0},
    {kPsmT4, 0, 128, 0x0, 4, 0x004000, 0},
};

TEST(GsMemory, PublishedVectors) {
    // The vector with bp 0x3FFF and x 8 lands in block 16383 + 1, which has to wrap to 0.
    for (const Vector& v : kVectors)
        EXPECT_EQ(tableAddress(v.psm, v.bp, v.bw, v.x, v.y), (Addr{v.byte, v.nibble}))
            << "psm " << v.psm << " at " << v.x << "," << v.y;
}

std::vector<u8> randomBytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> b(n);
    for (u8& c : b) c = static_cast<u8>(rng());
    return b;
}

std::vector<u8> readBack(u32 sbp, u32 sbw, u32 spsm, u32 x, u32 y, u32 w, u32 h, size_t bytes) {
    // The source buffer sits in the low half of the first register. The direction register comes
    // last, since writing it starts the transfer with what the others hold; 1 is local to host.
    gstest::writeRegs({{kGsBitbltbuf, sbp | (u64{sbw} << 16) | (u64{spsm} << 24)},
                       {kGsTrxpos, x | (u64{y} << 16)},
                       {kGsTrxreg, w | (u64{h} << 32)},
                       {kGsTrxdir, 1}});
    std::vector<u8> out(bytes);
    // Output waits in whole quadwords: the 198 bytes of 2 by 33 pixels at 24 bits are pending as
    // 208.
    EXPECT_EQ(gsReadbackPending(), (bytes + 15) / 16 * 16);
    EXPECT_EQ(gsReadback(out.data(), static_cast<u32>(bytes)), bytes);
    return out;
}

TEST(GsMemory, HostLocalHostRoundTripOfOddRectangles) {
    struct Rect {
        u32 x, y, w, h;
    };
    // Rows ending inside a doubleword, rows longer than one write of the
    // transfer (301), and a rectangle wrapping at 2048.
    const Rect rects[] = {{3, 5, 7, 9}, {61, 30, 10, 6}, {127, 1, 2, 33}, {5, 3, 301, 3}, {2040, 2040, 12, 11}};
    for (u32 psm : kAllFormats) {
        u32 bpp = gsBitsPerPixel(psm);
        for (const Rect& r : rects) {
            gstest::cleanGs();
            // At 4 bits, 7 by 9 pixels would be 31.5 bytes, so the rectangle becomes 7 by 10, or
            // 35 bytes.
            u32 h = bpp == 4 && (r.w * r.h) & 1 ? r.h + 1 : r.h;  // whole bytes for 4-bit data
            size_t bytes = size_t{r.w} * h * bpp / 8;
            std::vector<u8> data = randomBytes(bytes, psm * 100 + r.x);
            fixtures::GifPacket p;
            p.upload(0x123, 4, psm, r.x, r.y, r.w, h, data);
            send(p);
            // An address wrong in the same way for writing and reading would pass here; the
            // address tests above are what catch that.
            EXPECT_EQ(readBack(0x123, 4, psm, r.x, r.y, r.w, h, bytes), data) << "psm " << psm << " rect " << r.x;
        }
    }
}

TEST(GsMemory, FormatsSharingWordsKeepEachOthersBits) {
    gstest::cleanGs();
    std::vector<u8> rgb = randomBytes(8 * 8 * 3, 7), hi = randomBytes(8 * 8, 8), lo4 = randomBytes(8 * 8 / 2, 9);
    fixtures::GifPacket p;
    p.upload(0, 1, kPsmCt24, 0, 0, 8, 8, rgb);
    p.upload(0, 1, kPsmT8H, 0, 0, 8, 8, hi);
    send(p);
    EXPECT_EQ(readBack(0, 1, kPsmCt24, 0, 0, 8, 8, rgb.size()), rgb);
    EXPECT_EQ(readBack(0, 1, kPsmT8H, 0, 0, 8, 8, hi.size()), hi);
    fixtures::GifPacket q;
    q.upload(0, 1, kPsmT4HL, 0, 0, 8, 8, lo4);
    send(q);
    std::vector<u8> high4 = readBack(0, 1, kPsmT4HH, 0, 0, 8, 8, 32);
    for (u32 i = 0; i < 64; i++) {
        u32 h8 = hi[i];
        // Two pixels share a byte, the even one in the low half: pixel 5 is the upper half of
        // high4[2].
        u32 got = (high4[i / 2] >> ((i & 1) * 4)) & 15;
        EXPECT_EQ(got, h8 >> 4) << i;  // 4HL wrote only bits 24-27
    }
    EXPECT_EQ(readBack(0, 1, kPsmCt24, 0, 0, 8, 8, rgb.size()), rgb);
}

TEST(GsMemory, LocalToLocalCopiesRawBitsBetweenSwizzles) {
    gstest::cleanGs();
    std::vector<u8> data = randomBytes(16 * 8 * 4, 11);
    fixtures::GifPacket p;
    p.upload(0, 1, kPsmCt32, 0, 0, 16, 8, data);
    send(p);
    // The target starts at block 64, two pages past the source, so the copy cannot read what it
    // has written. Its corner (5, 3) lies off the 8 by 8 block grid, so the pixels are also split
    // differently among blocks.
    gstest::writeRegs({{kGsBitbltbuf, 0 | (u64{1} << 16) | (u64{kPsmCt32} << 24) | (u64{64} << 32) |
                                          (u64{1} << 48) | (u64{kPsmZ32} << 56)},
                       {kGsTrxpos, u64{5} << 32 | (u64{3} << 48)},
                       {kGsTrxreg, 16 | (u64{8} << 32)},
                       {kGsTrxdir, 2}});
    for (u32 y = 0; y < 8; y++)
        for (u32 x = 0; x < 16; x++)
            ASSERT_EQ(gsReadPixel(kPsmZ32, 64, 1, 5 + x, 3 + y), gsReadPixel(kPsmCt32, 0, 1, x, y));
}

TEST(GsMemory, LocalToLocalScanOrderDecidesOverlappingCopies) {
    struct Case {
        u32 dir;
        u32 expected[6];
    };
    // Row 0 holds 1..6; copy x 0..4 to x 1..5 in the same buffer.
    const Case cases[] = {
        {0, {1, 1, 1, 1, 1, 1}},  // left to right smears the first pixel
        {2, {1, 1, 2, 3, 4, 5}},  // right to left shifts
    };
    for (const Case& c : cases) {
        // Left to right, pixel 1 takes the 1 from pixel 0 before pixel 2 reads it, and so on.
        // Right to left, pixel 5 takes its 5 first, so each source is still untouched when read.
        // The row is written anew because the previous case changed it.
        gstest::cleanGs();
        for (u32 x = 0; x < 6; x++) gsWritePixel(kPsmCt32, 0, 1, x, 0, x + 1);
        gstest::writeRegs({{kGsBitbltbuf, (u64{1} << 16) | (u64{1} << 48)},
                           {kGsTrxpos, 0 | (u64{1} << 32) | (u64{c.dir} << 59)},
                           {kGsTrxreg, 5 | (u64{1} << 32)},
                           {kGsTrxdir, 2}});
        for (u32 x = 0; x < 6; x++) EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, x, 0), c.expected[x]) << c.dir << " " << x;
    }
}

TEST(GsMemory, UploadSpansPacketsAndPathsAndStopsAtTheLastPixel) {
    gstest::cleanGs();
    // Set-up on PATH2, data on PATH3 in two IMAGE packets, then one extra quadword.
    gstest::writeRegs({{kGsBitbltbuf, (u64{0} << 32) | (u64{1} << 48)},
                       {kGsTrxpos, 0},
                       {kGsTrxreg, 4 | (u64{2} << 32)}});
    fixtures::GifPacket dir;
    // This write starts the transfer from another path than the one that brings the pixels, so the
    // transfer's state must belong to the GS, not to a path.
    dir.adTag(1).ad(kGsTrxdir, 0);
    send(dir, kGifPath2);
    fixtures::GifPacket a, b;
    // Each quadword holds four pixels, lowest word first. The 4 by 2 rectangle needs two: this one
    // and the first of the next packet, which leaves the quadword of all ones over.
    a.tag(1, true, 2, 0, 0).qword(0x0000000200000001ull, 0x0000000400000003ull);
    b.tag(2, true, 2, 0, 0).qword(0x0000000600000005ull, 0x0000000800000007ull).qword(~0ull, ~0ull);
    send(a);
    send(b);
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, i & 3, i >> 2), i + 1);
    EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, 4, 0), 0u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
