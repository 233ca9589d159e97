// The run-time loaded libraries: SDL2 and FFmpeg's decoder and scaler load on
// first use and every function of their tables is there and callable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/av_lib.h"
#include "host/sdl_lib.h"

namespace VORUNDEL_TEST_FILE {

namespace {

template <typename Table>
void expectFull(const Table* t) {
    void* p[sizeof(Table) / sizeof(void*)];
    std::memcpy(p, t, sizeof p);
    for (void* f : p) EXPECT_NE(f, nullptr);
}

TEST(HostLibs, SdlLoadsOnceWithEveryFunction) {
    std::string why;
    const host::SdlLib* sdl = host::sdlLib("a test", &why);
    ASSERT_NE(sdl, nullptr) << why;
    expectFull(sdl);
    EXPECT_EQ(host::sdlLib("a test", nullptr), sdl);
    EXPECT_GT(sdl->SDL_GetPerformanceFrequency(), 0u);
}

// A decoder for the console's movies opens, and the scaler turns a grey
// YUV 4:2:0 picture into grey RGBA.
TEST(HostLibs, FfmpegDecodesAndScales) {
    std::string why;
    const host::AvLib* av = host::avLib("a test", &why);
    ASSERT_NE(av, nullptr) << why;
    expectFull(av);

    const AVCodec* codec = av->avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* ctx = av->avcodec_alloc_context3(codec);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(av->avcodec_open2(ctx, codec, nullptr), 0);
    AVFrame* frame = av->av_frame_alloc();
    // Flushing a decoder that was given nothing: the end of the stream at once.
    EXPECT_EQ(av->avcodec_send_packet(ctx, nullptr), 0);
    EXPECT_EQ(av->avcodec_receive_frame(ctx, frame), AVERROR_EOF);
    av->av_frame_free(&frame);
    av->avcodec_free_context(&ctx);
    EXPECT_EQ(ctx, nullptr);

    constexpr int kW = 16, kH = 16;
    SwsContext* sws =
        av->sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    uint8_t y[kW * kH], u[kW * kH / 4], v[kW * kH / 4], rgba[kW * kH * 4] = {};
    std::memset(y, 126, sizeof y);  // mid grey in video range
    std::memset(u, 128, sizeof u);
    std::memset(v, 128, sizeof v);
    const uint8_t* src[4] = {y, u, v, nullptr};
    const int srcStride[4] = {kW, kW / 2, kW / 2, 0};
    uint8_t* dst[4] = {rgba, nullptr, nullptr, nullptr};
    const int dstStride[4] = {kW * 4, 0, 0, 0};
    EXPECT_EQ(av->sws_scale(sws, src, srcStride, 0, kH, dst, dstStride), kH);
    av->sws_freeContext(sws);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(rgba[c], 128, 3) << c;
    EXPECT_EQ(rgba[3], 255);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
