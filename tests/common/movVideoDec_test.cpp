// The movie's video input ring: two elements always free, whole elements
// queued to the IPU's input channel, the time-stamp ring trimmed by new
// packets and matched by the IPU's read position, a stop and restart that
// steps back across the ring's start, and a clip decoded with the input
// stopped and restarted at many points giving the same pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/movie_fixture.h"
#include "plt/dma.h"
#include "plt/kernel.h"

namespace VORUNDEL_TEST_FILE {

namespace {

u32 addr(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// A ring of `n` elements of `e` bytes in memory the DMA reaches, on the console.
struct Ring {
    u8* data;
    u128* tags;
    movTimeStamp ts[8];
    movViBuf buf;
    Ring(int n, int e) {
        data = static_cast<u8*>(pltDmaAlloc(static_cast<u32>(n * e)));
        tags = static_cast<u128*>(pltDmaAlloc(static_cast<u32>((n + 8) * 16)));
        for (int i = 0; i < n * e; i++) data[i] = static_cast<u8>(i);
        buf.Create(data, tags, n, e, ts, 8);
    }
    ~Ring() {
        buf.Delete();
        pltDmaFree(data);
        pltDmaFree(tags);
    }
    u32 tagId(int i) const { return reinterpret_cast<const PltDmaTag*>(&tags[i])->id(); }
    void put(int bytes) {
        u8 *a, *b;
        int na, nb;
        buf.BeginPut(&a, &na, &b, &nb);
        buf.EndPut(bytes);
    }
};

TEST(VideoInputRing, TwoElementsKeptFreeAndWholeElementsQueued) {
    systest::runOnConsole([] {
        Ring r(4, 64);
        u8 *a, *b;
        int na, nb;
        EXPECT_EQ(r.buf.BeginPut(&a, &na, &b, &nb), 2 * 64);
        EXPECT_EQ(a, r.data);
        EXPECT_EQ(na, 128);
        EXPECT_EQ(nb, 0);
        r.buf.EndPut(100);  // one whole element and 36 bytes pending
        r.buf.AddDMA();
        EXPECT_EQ(r.buf.dmaCount, 1);
        EXPECT_EQ(r.buf.pending, 36);
        EXPECT_EQ(r.tagId(0), static_cast<u32>(PLT_DMA_REFE));
        EXPECT_EQ(r.tagId(4), static_cast<u32>(PLT_DMA_NEXT));
        // The IPU's FIFO took the queued element (8 quadwords at most): the channel ended at its REFE tag.
        EXPECT_EQ(pltRead32(D4_MADR), addr(r.data + 64));
        EXPECT_EQ(pltRead32(IPU_BP) & kIpuBpIfcMask, 4u << kIpuBpIfcShift);
        EXPECT_EQ(r.buf.BeginPut(&a, &na, &b, &nb), 64 - 36);
        EXPECT_EQ(a, r.data + 100);
        // Flush raises the pending bytes to a whole element.
        r.buf.Flush();
        EXPECT_EQ(r.buf.pending, 64);
        r.buf.AddDMA();
        // The first element counted out (the channel finished it), the second queued.
        EXPECT_EQ(r.buf.head, 1);
        EXPECT_EQ(r.buf.dmaCount, 1);
        EXPECT_EQ(r.tagId(1), static_cast<u32>(PLT_DMA_REFE));
        // The free space after the queued element and the pending bytes.
        EXPECT_EQ(r.buf.BeginPut(&a, &na, &b, &nb), 64);
        EXPECT_EQ(a, r.data + 128);
        EXPECT_EQ(na, 64);
        EXPECT_EQ(nb, 0);
        r.buf.EndPut(32);
        EXPECT_EQ(r.buf.BeginPut(&a, &na, &b, &nb), 32);
        EXPECT_EQ(a, r.data + 160);
        EXPECT_EQ(r.buf.Count(), 64 + 32);
    });
}

// A packet overwriting the oldest stamps' bytes trims them and counts out
// the ones it covers whole; a packet without stamps adds none; a full ring
// refuses; the read position (channel address less the FIFO, plus the bit
// pointer) finds the stamp of the packet it lies in, or none.
TEST(VideoInputRing, TimeStampsTrimmedAndFound) {
    systest::runOnConsole([] {
        movTimeStamp out{};
        {
            // The read position (0: the channel has not moved) in no packet: no stamp, the entries kept.
            Ring r(4, 64);
            EXPECT_TRUE(r.buf.PutTs({300, 290, 160, 96}));
            r.buf.StopDMA();
            r.buf.RestartDMA();
            EXPECT_TRUE(r.buf.GetTs(&out));
            EXPECT_EQ(out.pts, -1);
            EXPECT_EQ(out.dts, -1);
            EXPECT_EQ(r.buf.tsCount, 1);
        }
        Ring r(4, 64);
        struct Put {
            movTimeStamp ts;
            int count;
        } puts[] = {
            {{100, 90, 0, 40}, 1},    {{-1, -1, 40, 20}, 1},    // no stamp: none added
            {{200, 190, 60, 100}, 2}, {{300, 290, 160, 96}, 3},
            {{400, 390, 0, 50}, 3},   // the ring's start again: covers the first whole
        };
        for (const Put& p : puts) {
            EXPECT_TRUE(r.buf.PutTs(p.ts));
            EXPECT_EQ(r.buf.tsCount, p.count) << p.ts.pts;
        }
        const movTimeStamp& oldest = r.ts[(r.buf.tsPut - r.buf.tsCount + 8) % 8];
        EXPECT_EQ(oldest.pts, 200);
        EXPECT_EQ(oldest.pos, 60);
        // Ten bytes over the front of the oldest move its start.
        EXPECT_TRUE(r.buf.PutTs({500, 490, 50, 20}));
        EXPECT_EQ(oldest.pos, 70);
        EXPECT_EQ(oldest.len, 90);
        EXPECT_EQ(r.buf.tsCount, 4);
        r.buf.StopDMA();
        r.buf.RestartDMA();
        EXPECT_TRUE(r.buf.GetTs(&out));
        EXPECT_EQ(out.pts, 400);
        EXPECT_EQ(out.dts, 390);
        EXPECT_EQ(r.buf.tsCount, 3);
        // A full ring refuses the next packet.
        for (int i = r.buf.tsCount; i < 8; i++) EXPECT_TRUE(r.buf.PutTs({1000 + i, 0, 100 + 2 * i, 1}));
        EXPECT_FALSE(r.buf.PutTs({2000, 0, 120, 1}));
    });
}

// The IPU's FIFO holds the last element and the first: a stop and restart
// steps back across the ring's start, to the last element's start, with the
// first tag next; and back into an earlier element inside the ring.
TEST(VideoInputRing, RestartAcrossTheRingStart) {
    systest::runOnConsole([] {
        Ring r(4, 64);
        // Elements 0 to 2 go through and are counted out; then 3 and 0 are queued.
        r.put(3 * 64);
        r.buf.AddDMA();
        for (int k = 0; k < 3; k++) {
            pltWrite32(IPU_CMD, kIpuCmdBclr << kIpuCmdCodeShift);  // the decoder took the FIFO's data
            r.buf.AddDMA();
        }
        pltWrite32(IPU_CMD, kIpuCmdBclr << kIpuCmdCodeShift);
        r.put(2 * 64);
        r.buf.AddDMA();
        EXPECT_EQ(r.buf.head, 3);
        EXPECT_EQ(r.buf.dmaCount, 2);
        // The channel moved element 3 and element 0 into the FIFO (8 quadwords) and ended.
        EXPECT_EQ(pltRead32(D4_MADR), addr(r.data + 64));
        EXPECT_EQ(pltRead32(IPU_BP), 8u << kIpuBpIfcShift);
        r.buf.StopDMA();
        pltWrite32(IPU_CTRL, kIpuCtrlRst);  // the library's own use of the IPU
        EXPECT_EQ(pltRead32(IPU_BP), 0u);
        r.buf.RestartDMA();
        // Resumed 128 bytes back: element 3 again, then on from the first tag, the FIFO full again.
        EXPECT_EQ(pltRead32(D4_MADR), addr(r.data + 64));
        EXPECT_EQ(pltRead32(D4_TADR), addr(&r.tags[1]));
        EXPECT_EQ(pltRead32(IPU_BP), 8u << kIpuBpIfcShift);
        EXPECT_EQ(r.buf.head, 3);
        EXPECT_EQ(r.buf.dmaCount, 2);

        // Inside the ring: the FIFO holds elements 0 and 1 and the channel waits
        // at element 2; the restart goes back to element 0, then element 2's tag.
        pltWrite32(IPU_CTRL, kIpuCtrlRst);
        Ring s(4, 64);
        s.put(3 * 64);
        s.buf.AddDMA();
        EXPECT_EQ(pltRead32(D4_MADR), addr(s.data + 128));
        s.buf.StopDMA();
        pltWrite32(IPU_CTRL, kIpuCtrlRst);
        s.buf.RestartDMA();
        EXPECT_EQ(pltRead32(IPU_BP), 8u << kIpuBpIfcShift);
        EXPECT_EQ(pltRead32(D4_MADR), addr(s.data + 128));
        EXPECT_EQ(pltRead32(D4_QWC), 4u);
        EXPECT_EQ(s.buf.head, 0);
        EXPECT_EQ(s.buf.dmaCount, 3);
    });
}

// A clip decoded with the input straight and with the library stopping and
// restarting it every few bytes (wherever the IPU's FIFO then stands,
// crossing the small ring's start again and again): the same pictures.
TEST(VideoInputRing, StopsAndRestartsKeepThePictures) {
    fixtures::PssMovie m = movietest::smallMovie(24, 1.0);
    m.width = 96;
    m.height = 64;
    m.gop = 12;
    std::vector<u8> clip;
    std::string error;
    ASSERT_TRUE(fixtures::writePss(m, &clip, &error)) << error;
    const auto small = [](movMovieSettings& s) { s.bufferSettings = movMovieBufferSettings{96, 64, 4, 8192, 8, 256, 3}; };
    std::vector<movietest::Play> runs;
    for (u32 every : {0u, 37u, 501u}) {
        host::mpegSetExtraRestartEvery(every);
        runs.push_back(movietest::play(clip, small, 900, nullptr, 96, 64));
        host::mpegSetExtraRestartEvery(0);
        ASSERT_EQ(runs.back().rc, 0) << every << runs.back().terminal;
    }
    std::vector<int> order;
    for (int i = 0; i < 24; i++) order.push_back(i);
    EXPECT_EQ(runs[0].numbers, order);
    EXPECT_EQ(runs[1].hashes, runs[0].hashes);
    EXPECT_EQ(runs[2].hashes, runs[0].hashes);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
