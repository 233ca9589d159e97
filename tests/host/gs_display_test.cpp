// The display: two read circuits merged into the output picture, field and
// frame modes, the field bits, and captures replayed from files.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include "common/scratch_dir.h"
#include "host/display.h"
#include "host/gs.h"
#include "host/gs_capture.h"
#include "gs_test_util.h"

namespace VORUNDEL_TEST_FILE {

using namespace host;
using namespace gstest;

namespace {

// DISPFB: page, width 64, PSMCT32, at (dbx, dby).
u64 dispfb(u32 fbp, u32 dbx = 0, u32 dby = 0) { return fbp | (1u << 9) | (u64{dbx} << 32) | (u64{dby} << 43); }
// DISPLAY: 8 pixels of 4 VCKs, `lines` lines, at (dx, dy).
u64 display(u32 dx, u32 dy, u32 lines) {
    // The size fields hold one less than the size: 3 stands for 4 VCKs a pixel, 31 for 8 pixels of
    // 4 VCKs, and 4 lines are stored as 3. `lines` must be at least 1, since 0 would wrap and set
    // bits far above its field.
    return dx | (dy << 12) | (3u << 23) | (u64{8 * 4 - 1} << 32) | (u64{lines - 1} << 44);
}

// Buffer at page `fbp`: row y has colour base + y (R), alpha `a`.
void fillBuffer(u32 fbp, u32 base, u32 a) {
    // The page becomes a block address by times 32, so page 4 starts at block 128. `base + y` has
    // to stay below 0x100 or it carries into green; the highest used here is 0xF0 + 7.
    for (u32 y = 0; y < 8; y++)
        for (u32 x = 0; x < 8; x++) gsWritePixel(kPsmCt32, fbp * 32, 1, x, y, (a << 24) | (base + y));
}

GsPicture compose() {
    GsPicture p;
    gsComposePicture(&p);
    return p;
}

// Rows are stored one after another, `width` pixels each. Alpha is dropped so that probes compare
// colour only. There is no range check, so callers keep (x, y) inside the picture.
u32 at(const GsPicture& p, u32 x, u32 y) { return p.pixels[y * p.width + x] & 0xFFFFFF; }

// One setting of the display registers with the picture size and pixels it must give.
struct MergeCase {
    const char* name;
    // Bits 0 and 1 turn on circuits 1 and 2, 0x20 takes the weight from ALP (bits 8-15) instead of
    // circuit 1's pixels, and 0x80 blends with the background colour instead of circuit 2.
    u64 pmode;
    u64 smode2;
    u32 lines;
    // In VCKs, while circuit 1 stays at 100. A value of 108 is 8 / 4 = 2 pixels further right,
    // which widens the picture to 2 + 8 = 10.
    u32 dx2;  // circuit 2 position
    u32 width, height;
    struct Probe {
        u32 x, y, rgb;
    } probes[4];
};

// Circuit 1 shows page 0 (R 0x10 + row, alpha 0x40), circuit 2 page 4 (R 0xF0 + row).
const MergeCase kMerge[] = {
    {"circuit 1 only, ALP 1.0", 0x1 | 0x4 | 0x20 | (0xFF << 8), 0, 4, 100, 8, 4,
     {{0, 0, 0x10}, {7, 3, 0x13}, {3, 1, 0x11}, {0, 2, 0x12}}},
    {"ALP half", 0x3 | 0x4 | 0x20 | (0x80 << 8), 0, 4, 100, 8, 4,
     {{0, 0, (0x10 * 128 + 0xF0 * 127 + 127) / 255}, {0, 3, (0x13 * 128 + 0xF3 * 127 + 127) / 255},
      {5, 1, (0x11 * 128 + 0xF1 * 127 + 127) / 255}, {7, 2, (0x12 * 128 + 0xF2 * 127 + 127) / 255}}},
    {"alpha from circuit 1 pixels", 0x3 | 0x4, 0, 4, 100, 8, 4,
     {{0, 0, (0x10 * 128 + 0xF0 * 127 + 127) / 255}, {1, 1, (0x11 * 128 + 0xF1 * 127 + 127) / 255}, {}, {}}},
    {"background colour partner", 0x3 | 0x4 | 0x20 | 0x80 | (0x00 << 8), 0, 4, 100, 8, 4,
     {{0, 0, 0x332211}, {7, 3, 0x332211}, {}, {}}},
    {"circuit 2 two pixels right", 0x3 | 0x4 | 0x20 | (0x00 << 8), 0, 4, 108, 10, 4,
     {{0, 0, 0}, {2, 0, 0xF0}, {9, 3, 0xF3}, {}}},
    {"field mode shows every line", 0x1 | 0x4 | 0x20 | (0xFF << 8), 0x1, 8, 100, 8, 8,
     {{0, 0, 0x10}, {0, 1, 0x11}, {0, 6, 0x16}, {0, 7, 0x17}}},
    {"frame mode doubles lines", 0x1 | 0x4 | 0x20 | (0xFF << 8), 0x3, 8, 100, 8, 8,
     {{0, 0, 0x10}, {0, 1, 0x10}, {0, 6, 0x13}, {0, 7, 0x13}}},
    {"frame mode merge", 0x3 | 0x4 | 0x20 | (0x80 << 8), 0x3, 8, 100, 8, 8,
     {{0, 2, (0x11 * 128 + 0xF1 * 127 + 127) / 255}, {0, 3, (0x11 * 128 + 0xF1 * 127 + 127) / 255}, {}, {}}},
};

TEST(GsDisplay, TwoCircuitsMergeIntoThePicture) {
    for (const MergeCase& c : kMerge) {
        cleanGs();
        // Alpha 0x40 is half of 0x80, the GS's 1.0, so blending by pixel alpha expects the same
        // 128 / 255 weight as ALP 0x80.
        fillBuffer(0, 0x10, 0x40);
        fillBuffer(4, 0xF0, 0x80);
        gsPrivWrite(kGsPmode, c.pmode);
        gsPrivWrite(kGsSmode2, c.smode2);
        gsPrivWrite(kGsDispfb1, dispfb(0));
        gsPrivWrite(kGsDisplay1, display(100, 20, c.lines));
        gsPrivWrite(kGsDispfb2, dispfb(4));
        gsPrivWrite(kGsDisplay2, display(c.dx2, 20, c.lines));
        gsPrivWrite(kGsBgcolor, 0x332211);
        GsPicture p = compose();
        // The size is asserted before any probe because `at` indexes by the picture's own width; a
        // wrong size would read other pixels or run past the end.
        ASSERT_EQ(p.width, c.width) << c.name;
        ASSERT_EQ(p.height, c.height) << c.name;
        for (const auto& probe : c.probes) {
            // Slots left as {} are all zero and are passed over.
            if (!probe.rgb && !probe.x && !probe.y) continue;
            EXPECT_EQ(at(p, probe.x, probe.y), probe.rgb) << c.name << " at " << probe.x << "," << probe.y;
        }
    }
}

TEST(GsDisplay, SixteenBitBuffersAndReadOffsets) {
    cleanGs();
    gsWritePixel(kPsmCt16, 0, 1, 3, 2, 0x801F | (0x1F << 10));  // red + blue, alpha bit
    gsPrivWrite(kGsPmode, 0x1 | 0x4 | 0x20 | (0xFF << 8));
    // Reading starts at (3, 2), so the one pixel written there must come out at (0, 0).
    gsPrivWrite(kGsDispfb1, (1u << 9) | (u64{kPsmCt16} << 15) | (u64{3} << 32) | (u64{2} << 43));
    gsPrivWrite(kGsDisplay1, display(0, 0, 4));
    GsPicture p = compose();
    // Five-bit channels are widened by a shift of 3: 31 << 3 = 0xF8, with no low bits filled in.
    EXPECT_EQ(at(p, 0, 0), 0xF800F8u);
}

TEST(GsDisplay, FieldBitsToggleEachVblank) {
    cleanGs();
    u64 a = gsPrivRead(kGsCsr) & (kCsrField | kCsrNfield);
    gsVblank();
    u64 b = gsPrivRead(kGsCsr) & (kCsrField | kCsrNfield);
    gsVblank();
    u64 c = gsPrivRead(kGsCsr) & (kCsrField | kCsrNfield);
    EXPECT_NE(a, b);
    // Two vblanks bring both bits back to where they started.
    EXPECT_EQ(a, c);
    EXPECT_TRUE(gsPrivRead(kGsCsr) & kCsrVsint);
}

// A file in this process's scratch folder (made once: a test may ask for several).
std::string tempPath(const char* name) {
    // Later calls share the folder, so a file name used again overwrites the earlier file.
    static const std::string dir = scratchdir::folder("gs-display");
    return dir + "/" + name;
}

fixtures::GsCaptureFile smallCapture() {
    fixtures::GsCaptureFile c;
    // The image must have its full size before the pixel below is stored into it.
    c.memory.assign(kGsMemorySize, 0);
    c.regs[kGsFrame_1] = frameReg(0, 1, kPsmCt32);
    c.regs[kGsZbuf_1] = zbufReg(1, kPsmZ32, true);
    c.regs[kGsTest_1] = testReg(0, 0, 0, 0, 0, 0, 1, 1);
    c.regs[kGsScissor_1] = scissorReg(0, 63, 0, 31);
    c.regs[kGsPrmodecont] = 1;
    c.priv[0] = 0x1 | 0x4 | 0x20 | (0xFF << 8);      // PMODE
    c.priv[7] = dispfb(0);                             // DISPFB1
    c.priv[8] = display(0, 0, 4);                      // DISPLAY1
    // Word 3 starts at byte 12, and its lowest byte is red.
    c.memory[4 * 3] = 0x77;  // pixel (1, 1) of page 0 (word 3) before the frame
    fixtures::GifPacket p;
    // The tag's count of 4 must match the A+D writes chained after it. Coordinates are 12.4, so
    // the green sprite runs from (2, 0) to (4, 1); right and bottom edges are excluded, leaving
    // pixels (2, 0) and (3, 0).
    p.adTag(4).ad(kGsPrim, 6).ad(kGsRgbaq, 0x3F800000FF00FF00ull).ad(kGsXyz2, 32 | (u64{0} << 16))
        .ad(kGsXyz2, 64 | (u64{16} << 16));
    c.records.push_back({3, p.data()});
    return c;
}

TEST(GsCapture, ReplaysAFileIntoThePicture) {
    std::string path = tempPath("gs_capture_ok.bin");
    ASSERT_TRUE(fixtures::writeGsCapture(path, smallCapture()));
    GsCapture cap;
    std::string error;
    ASSERT_TRUE(gsCaptureLoad(path, &cap, &error)) << error;
    // No cleanGs comes first: the capture itself has to bring the memory and registers the picture
    // needs.
    gsCaptureReplay(cap);
    GsPicture p = compose();
    ASSERT_EQ(p.width, 8u);
    EXPECT_EQ(at(p, 1, 1), 0x77u);       // memory at the frame's start
    EXPECT_EQ(at(p, 2, 0), 0x00FF00u);   // drawn by the stream
    // Just past the sprite's excluded right edge, so still the zero from the capture's memory.
    EXPECT_EQ(at(p, 4, 0), 0u);
}

TEST(GsCapture, ReplayToPngAsGsreplayDoes) {
    std::string path = tempPath("gs_capture_png.bin"), png = tempPath("gs_capture.png"), error;
    ASSERT_TRUE(fixtures::writeGsCapture(path, smallCapture()));
    EXPECT_TRUE(gsReplayToPng(path, png, &error)) << error;
    EXPECT_TRUE(std::ifstream(png).good());
    EXPECT_FALSE(gsReplayToPng(tempPath("missing.bin"), png, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(GsCapture, TruncatedOrForeignFilesGiveOneClearError) {
    std::vector<u8> bytes = fixtures::gsCaptureBytes(smallCapture());
    struct Case {
        const char* name;
        std::vector<u8> data;
        const char* message;
    };
    std::vector<u8> foreign(bytes);
    foreign[0] = 'X';
    std::vector<u8> badRecord(bytes);
    // The offset skips the 64-byte header, the memory, 128 and 16 eight-byte registers, 1024
    // further bytes and 4 bytes of the record. It must follow any change of the file layout.
    badRecord[64 + kGsMemorySize + 128 * 8 + 16 * 8 + 1024 + 4] = 0xFF;  // qwc of the first record
    // The cuts fall in different parts: 20 bytes end inside the header, 5000 inside the memory
    // image, and 3 bytes off the end inside the last record.
    const Case cases[] = {
        {"truncated header", std::vector<u8>(bytes.begin(), bytes.begin() + 20), "not a GS capture"},
        {"truncated memory", std::vector<u8>(bytes.begin(), bytes.begin() + 5000), "truncated"},
        {"truncated stream", std::vector<u8>(bytes.begin(), bytes.end() - 3), "truncated"},
        {"foreign", foreign, "not a GS capture"},
        {"bad record", badRecord, "bad record"},
    };
    for (const Case& c : cases) {
        std::string path = tempPath("gs_capture_bad.bin");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()),
                                                    static_cast<std::streamsize>(c.data.size()));
        // Made anew for each case, so an earlier message cannot satisfy the check.
        GsCapture cap;
        std::string error;
        EXPECT_FALSE(gsCaptureLoad(path, &cap, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    GsCapture cap;
    std::string error;
    EXPECT_FALSE(gsCaptureLoad(tempPath("no_such_capture.bin"), &cap, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(GsCapture, PngWriterWritesAPicture) {
    GsPicture p;
    p.width = 3;
    p.height = 2;
    p.pixels.assign(6, 0xFF0000FFu);
    std::string path = tempPath("gs_picture.png"), error;
    ASSERT_TRUE(writePng(path, p, &error)) << error;
    std::ifstream f(path, std::ios::binary);
    char sig[8] = {};
    f.read(sig, 8);
    // A PNG signature starts with a non-text byte; the letters are bytes 1 to 3.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    EXPECT_FALSE(writePng("/nonexistent-dir/x.png", p, &error));
    EXPECT_FALSE(error.empty());
}

TEST(GsCapture, PngReaderReadsWhatTheWriterWrote) {
    GsPicture p;
    p.width = 3;
    p.height = 2;
    // Red is the low byte. The differing colours make swapped channels, rows or columns show up in
    // the comparison.
    p.pixels = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF102030u, 0xFFFFFFFFu, 0xFF000000u};
    std::string path = tempPath("gs_picture_read.png"), error;
    ASSERT_TRUE(writePng(path, p, &error)) << error;
    GsPicture back;
    ASSERT_TRUE(readPng(path, &back, &error)) << error;
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.height, 2u);
    EXPECT_EQ(back.pixels, p.pixels);
    // Emptied so that the text checked below can only come from the failed read.
    error.clear();
    EXPECT_FALSE(readPng(tempPath("missing.png"), &back, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
