// The movie's picture output: the automatic picture rectangle and texture
// block, the display chains of a 640 x 480 picture in 640 x 576 buffers
// (40 x 30 macroblocks uploaded), and the vertical-blank handler: the first
// counted vertical blank never draws, an empty vertical blank counts a
// dropped frame, and a frame takes an even and an odd field.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "common/movie_fixture.h"
#include "host/dma.h"
#include "plt/dma.h"

namespace VORUNDEL_TEST_FILE {

namespace {

sysDisplayEnv* display640x448() {
    sysDisplayEnv* d = new sysDisplayEnv;
    d->Init();
    DisplayEnvInfo info(1);
    info.videoMode = PLT_GS_PAL;
    info.fieldFrame = 0;
    info.SetViewArea(640, 448);
    d->Init(&info);
    return d;
}

void dropDisplay(sysDisplayEnv* d) {
    delete d;
    sysDisplayEnv::pTheDisplayEnv = nullptr;
}

TEST(MovieDisplay, AttachDefaultsAndGivenValues) {
    systest::runOnConsole([] {
        sysDisplayEnv* d = display640x448();
        movDisplay m;
        m.Attach(-1, -1, -1, -1, -1);
        EXPECT_EQ(m.screenWidth, 640);
        EXPECT_EQ(m.screenHeight, 448);
        EXPECT_EQ(m.x, 32768 - 640 * 8);
        EXPECT_EQ(m.y, 32768 - 448 * 8);
        EXPECT_EQ(m.width, 640 * 16);
        EXPECT_EQ(m.height, 448 * 16);
        EXPECT_EQ(m.textureBase, 8960);
        m.Attach(16, 32, 320 * 16, 200 * 16, 9000);
        EXPECT_EQ(m.x, 16);
        EXPECT_EQ(m.y, 32);
        EXPECT_EQ(m.width, 320 * 16);
        EXPECT_EQ(m.height, 200 * 16);
        EXPECT_EQ(m.textureBase, 9000);
        dropDisplay(d);
    });
}

// The upload chain of a 640 x 480 picture: 1200 macroblocks in columns of 30,
// within the chain size that 640 x 576 buffers give; the draw-only chain
// uploads nothing; both draw the picture twice, the second screenHeight lower.
TEST(MovieDisplay, UploadChainOfFortyByThirtyMacroblocks) {
    systest::runOnConsole([] {
        sysDisplayEnv* d = display640x448();
        movDisplay m;
        m.Attach(-1, -1, -1, -1, -1);
        const int size = movChainSize(640, 576);
        EXPECT_EQ(size, 256 * ((6 * 1440 + 45) / 16));
        EXPECT_GE(size, (27 + 6 * 1200) * 16);
        u8* frame = static_cast<u8*>(pltDmaAlloc(640 * 480 * 4));
        u8* chain = static_cast<u8*>(pltDmaAlloc(static_cast<u32>(size)));
        for (int field = 0; field < 2; field++) {
            m.SetTags(chain, frame, field, 640, 480, 0, 0, 640 * 16, 480 * 16, 0x61);
            const host::ChainCapture cap = host::captureChain(PLT_DMA_GIF, chain);
            ASSERT_TRUE(cap.ok) << cap.fault;
            const std::vector<u128> gif = cap.path(host::kGifPath3);
            int images = 0, trxpos = 0, xyz2 = 0;
            u64 lastPos = 0;
            for (size_t i = 0; i < gif.size(); i++) {
                const u64 flg = (gif[i].lo >> 58) & 3, nloop = gif[i].lo & 0x7FFF;
                if (flg == 2 && nloop == 64) {
                    images++;
                    i += 64;
                } else if ((gif[i].hi & 0xFF) == 0x51) {
                    trxpos++;
                    lastPos = gif[i].lo;
                } else if ((gif[i].hi & 0xFF) == 0x05) {
                    xyz2++;
                }
            }
            EXPECT_EQ(images, field == 0 ? 1200 : 0);
            EXPECT_EQ(trxpos, field == 0 ? 1200 : 0);
            if (field == 0) {
                EXPECT_EQ((lastPos >> 32) & 0x7FF, 624u);  // the last column's
                EXPECT_EQ((lastPos >> 48) & 0x7FF, 464u);  // bottom macroblock
            }
            EXPECT_EQ(xyz2, 4);
        }
        pltDmaFree(chain);
        pltDmaFree(frame);
        dropDisplay(d);
    });
}

// The handler with a player whose one decoded frame waits: the first counted
// vertical blank leaves it; then an even field draws it (second chain), the
// odd field uploads and draws it (first chain) and the GIF interrupt releases
// the buffer; with nothing waiting, a vertical blank is a dropped frame.
TEST(MovieDisplay, VerticalBlankHandler) {
    systest::runOnConsole([] {
        sysDisplayEnv* d = display640x448();
        void* memory = pltDmaAlloc(sizeof(movMoviePlayer) + 64);
        auto* p = new (reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory) + 63) & ~uintptr_t{63}))
            movMoviePlayer;
        movDisplay display;
        display.Attach(-1, -1, -1, -1, -1);
        movVideoDec dec;
        const int chain = movChainSize(16, 16);
        u8* frames = static_cast<u8*>(pltDmaAlloc(2 * 1024));
        auto* tags = static_cast<VoTag*>(pltDmaAlloc(static_cast<u32>(2 * (64 + 2 * chain))));
        dec.voBuf.Create(frames, tags, 2, 16, 16);
        for (int i = 0; i < 2; i++) {
            display.SetTags(dec.voBuf.Tag(i)->firstChain(), dec.voBuf.Frame(i), 0, 16, 16, 0, 0, 256, 256, 0);
            display.SetTags(dec.voBuf.Tag(i)->secondChain(), dec.voBuf.Frame(i), 1, 16, 16, 0, 0, 256, 256, 0);
        }
        p->videoDec = &dec;
        p->gifHandlerId = AddDmacHandler(PLT_DMA_GIF, movMoviePlayer::EndImageHandler, 0);
        EnableDmac(PLT_DMA_GIF);
        movMoviePlayer::enableDraw = 1;
        dec.voBuf.IncCount();
        movMoviePlayer::isCountVblank = 1;
        std::vector<int> statuses;
        // As an interrupt handler runs: with interrupts disabled.
        const auto vblank = [] {
            DIntr();
            movMoviePlayer::VblankHandler(INTC_VBLANK_START);
            EIntr();
        };
        for (int field = 0; field < 6; field++) {
            vblank();
            statuses.push_back(dec.voBuf.Tag(0)->status);
            pltGsSyncV(0);  // the next field; the GIF interrupt is delivered
        }
        EXPECT_EQ(statuses[0], kVoTagWaiting);  // the first counted vertical blank
        const auto shown = std::find(statuses.begin(), statuses.end(), kVoTagFirstFieldShown);
        ASSERT_NE(shown, statuses.end());
        ASSERT_NE(shown + 1, statuses.end());
        EXPECT_EQ(*(shown + 1), kVoTagFree);
        EXPECT_EQ(dec.voBuf.count, 0);
        const s32 dropped = movMoviePlayer::frd;
        vblank();
        EXPECT_EQ(movMoviePlayer::frd, dropped + 1);
        RemoveDmacHandler(PLT_DMA_GIF, p->gifHandlerId);
        movMoviePlayer::isCountVblank = 0;
        p->videoDec = nullptr;
        p->~movMoviePlayer();
        pltDmaFree(memory);
        pltDmaFree(frames);
        pltDmaFree(tags);
        dropDisplay(d);
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
