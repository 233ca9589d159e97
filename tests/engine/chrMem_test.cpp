// Character memory (the pool of fixed-size buffers) and the character
// utilities: start-up and shut-down, and the fast trigonometry.
#include "char/chrMem.h"

#include <gtest/gtest.h>

#include <cmath>

#include "char/chrUtil.h"
#include "char/engObj3D.h"
#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "tSystem/memGrabAndHold.h"
#include "tex/texVramManager2.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The sum of size times count over the rows pins the pool's footprint at 1389312 bytes, so
// changing one row's size or count alone fails here, while two changes that cancel out do not.
TEST(chrMem, TableRowsAndTotal) {
    u32 total = 0;
    for (const chrMemBufInfo& row : chr_memBufInfo) total += row.size * row.count;
    EXPECT_EQ(total, 1389312u);
}

// The pool as the engine's start-up builds it.
struct Pool {
    // The capture opens before the engine starts, so start-up output counts too. An empty result
    // means the body ran through with code 0; otherwise the whole terminal text comes back for an
    // exact comparison.
    template <class F>
    static std::string run(F body) {
        systest::TerminalCapture capture;
        const int rc = engtest::run([&] {
            engCreate(engtest::gameSettings());
            body();
        });
        return rc == 0 ? std::string() : capture.text();
    }
};

TEST(chrMem, SlicesBySizeClass) {
    std::string text = Pool::run([] {
        // Twenty class-1 general buffers, consecutive slices of one block.
        u8* first = chrMemAllocateGrabAndHoldBuffer(7168);
        u8* previous = first;
        for (int i = 1; i < 20; i++) {
            u8* b = chrMemAllocateGrabAndHoldBuffer(7168);
            EXPECT_EQ(b, previous + 7168);
            previous = b;
        }
        EXPECT_EQ(chrGetNumFreeBuffers(7168), 0u);
        // Running out gives a null pointer, unlike a size with no row, which is fatal (see
        // FatalRequests).
        EXPECT_EQ(chrMemAllocateGrabAndHoldBuffer(7168), nullptr) << "the 21st is refused";
        // The next row starts where the first ends.
        EXPECT_EQ(chrMemAllocateGrabAndHoldBuffer(10240), first + 20 * 7168);
        // A returned buffer comes back as the same slice: the first free one.
        chrMemReleaseGrabAndHoldBuffer(first + 3 * 7168);
        EXPECT_EQ(chrGetNumFreeBuffers(7168), 1u);
        // The other nineteen slices are still taken, so offset 3 * 7168 = 21504 is the one place
        // this request can be met.
        EXPECT_EQ(chrMemAllocateGrabAndHoldBuffer(7168), first + 3 * 7168);
        EXPECT_EQ(chrGetNumFreeBuffers(71680), 1u);
        // Counting a size that has no row yields 0 and carries on, though allocating that same
        // size is fatal.
        EXPECT_EQ(chrGetNumFreeBuffers(7000), 0u);
        // A reset builds the pool again, all free.
        engReset();
        // The slices taken above are never handed back, so a count of 20 can only come from the
        // reset.
        EXPECT_EQ(chrGetNumFreeBuffers(7168), 20u);
    });
    EXPECT_EQ(text, "");
}

TEST(chrMem, FatalRequests) {
    struct Case {
        const char* what;
        // A plain function pointer holds only lambdas without captures, so each case must be
        // self-contained.
        void (*call)();
        const char* message;
    } cases[] = {
        {"exact sizes only", [] { chrMemAllocateGrabAndHoldBuffer(7000); },
         "Request Size: 7000\nError: chrMemBufManager::GetBuffer() - Requested size bigger than largest buffer size\n"},
        {"a foreign address",
         [] {
             // This allocation has to succeed for the case to reach the release. The address 16
             // bytes in lies inside a taken buffer but is not its start, and is refused. The
             // release passes no size, yet the text reports 11200, the size requested just before.
             u8* b = chrMemAllocateGrabAndHoldBuffer(11200);
             chrMemReleaseGrabAndHoldBuffer(b + 16);
         },
         "Request Size: 11200\nError: chrMemBufManager::FreeBuffer() - Buffer not found\n"},
        {"no current buffer",
         [] {
             chrMemSetCurrentGrabAndHoldBuffer(nullptr);
             chrMemAllocate(16, 16);
         },
         "Error: chrMemAllocate() - No buffer set\n"},
    };
    // Each case starts the engine afresh, and one that ended with code 0 would return an empty
    // string and fail the comparison.
    for (const Case& c : cases) EXPECT_EQ(Pool::run(c.call), c.message) << c.what;
}

TEST(chrMem, AllocatesFromTheCurrentBuffer) {
    EXPECT_EQ(Pool::run([] {
                  u8* storage = chrMemAllocateGrabAndHoldBuffer(17408);
                  memGrabAndHoldBuffer b;
                  b.Init(storage, 17408);
                  chrMemSetCurrentGrabAndHoldBuffer(&b);
                  EXPECT_EQ(chrMemAllocate(20, 16), storage);
                  // The first request ends at byte 20, and the 16-byte alignment moves the next
                  // one up to 32.
                  EXPECT_EQ(chrMemAllocate(4, 16), storage + 32);
                  // The current buffer is held by pointer and b is a local, so it must be unset
                  // before the lambda returns.
                  chrMemSetCurrentGrabAndHoldBuffer(nullptr);
              }),
              "");
}

TEST(chrUtil, ApproximateTrigonometry) {
    // The table has to be filled first, because the expected values below are read from it.
    chrInitAcosTable();
    EXPECT_EQ(acosTableInitialized, 1u);
    // The indices match (x + 1) * 127.5 cut to an integer: 0 gives 127.5 and entry 127, 0.5 gives
    // 191.25 and entry 191. The result is the entry itself, so exact equality holds.
    struct Case {
        float x, acos;
    } acosCases[] = {{1.0f, aAcosTable[255]}, {-1.0f, aAcosTable[0]}, {0.0f, aAcosTable[127]}, {0.5f, aAcosTable[191]}};
    for (const Case& c : acosCases) EXPECT_EQ(chrApproxAcosf(c.x), c.acos) << c.x;
    EXPECT_EQ(aAcosTable[255], 0.0f);
    EXPECT_FLOAT_EQ(aAcosTable[0], 3.14159265f);
    // Up to 0.5 in magnitude the argument itself comes back: 0.5 yields 0.5, where the true sine
    // is about 0.479. From 0.51 on the result equals std::sin.
    struct SinCase {
        float x, sin;
    } sinCases[] = {{0.5f, 0.5f}, {-0.5f, -0.5f}, {0.51f, std::sin(0.51f)}, {-2.0f, std::sin(-2.0f)}, {0.1f, 0.1f}};
    for (const SinCase& c : sinCases) EXPECT_EQ(chrApproxSinf(c.x), c.sin) << c.x;
}

TEST(chrUtil, StartUpAndShutDownOfTheCharacterModule) {
    // These carry readings out of the body for the checks after it. Starting block at -1 makes the
    // later check for a non-negative block fail if it was never read.
    int block = -1, trackedAfterCreate = 0, freeAfterCreate = 0, freeAfterDestroy = 0;
    s32 temp = 0, tempAfterReset = 0, blockAfterDestroy = 0, blockAfterAgain = 0;
    EXPECT_EQ(engtest::run([&] {
                  engSettings s = engtest::gameSettings();
                  // The switch is turned off because chrObjectCreate on its own leaves it at 1, so
                  // a 0 after start-up shows that the setting took effect.
                  s.useTempTextures = 0;
                  engCreate(s);
                  temp = EngObj3D::resCreatorUseTempTextures;
                  texVramManager2* m = texVramManager2::Manager();
                  block = EngObj3D::tempTextureBlock;
                  trackedAfterCreate = texVramManager2::GetTrackedTextureBlocks(1);
                  freeAfterCreate = m->FreeTextureBlocks();
                  charDestroy();
                  freeAfterDestroy = m->FreeTextureBlocks();
                  blockAfterDestroy = EngObj3D::tempTextureBlock;
                  // With no area, nothing is freed.
                  chrObjectDestroy();
                  EXPECT_EQ(m->FreeTextureBlocks(), freeAfterDestroy);
                  chrObjectCreate();
                  // The settings still say 0 here, but creating the objects directly bypasses
                  // them. The engReset below brings the 0 back.
                  EXPECT_EQ(EngObj3D::resCreatorUseTempTextures, 1);
                  engReset();
                  tempAfterReset = EngObj3D::resCreatorUseTempTextures;
                  blockAfterAgain = EngObj3D::tempTextureBlock;
              }),
              0);
    EXPECT_EQ(temp, 0) << "the settings' switch after charCreate";
    EXPECT_GE(block, 0);
    EXPECT_EQ(trackedAfterCreate, 512);
    // The 512 blocks tracked after creation are exactly what charDestroy gives back.
    EXPECT_EQ(freeAfterDestroy, freeAfterCreate + 512);
    EXPECT_EQ(blockAfterDestroy, -1);
    EXPECT_EQ(tempAfterReset, 0);
    EXPECT_GE(blockAfterAgain, 0) << "a reset takes the area again";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
