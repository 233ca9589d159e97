// The MPEG library's decoder. The bitstream comes through the IPU model
// (ipu.h), fed by DMA channel 4 from the caller's chain. The library reads
// start codes and gathers each picture with the headers before it; the
// picture goes to libavcodec's MPEG-2 decoder (loaded with the host's
// FFmpeg table), comes back in display order, is turned into RGBA32 by
// libswscale and leaves through DMA channel 3 in 16 x 16 macroblock columns.
#include <cstdio>
#include <cstring>
#include <new>

#include "host/dma.h"
#include "host/kernel.h"
#include "host/mpeg.h"
#include "ipu.h"
#include "mpeg_lib.h"
#include "plt/dma.h"
#include "plt/kernel.h"

namespace host {
namespace {

u32 fExtraRestartEvery = 0;
bool fInitialised = false;

}  // namespace

void mpegSetExtraRestartEvery(u32 bytes) { fExtraRestartEvery = bytes; }

namespace mpeg {

Decoder* decoder(PltMpeg* mp) {
    Decoder* d = mp ? static_cast<Decoder*>(mp->sys) : nullptr;
    return d && d->magic == Decoder::kMagic ? d : nullptr;
}

namespace {

constexpr u8 kPictureStart = 0x00, kUserData = 0xB2, kSequenceHeader = 0xB3, kExtension = 0xB5,
             kSequenceEnd = 0xB7, kGroupStart = 0xB8;
constexpr u8 kAlphaOpaque = 0x80;  // the GS's full alpha

int callback(PltMpeg* mp, Decoder* d, int type, PltMpegCbData* data) {
    if (!d->callbacks[type].fn) return 0;
    data->type = type;
    return d->callbacks[type].fn(mp, data, d->callbacks[type].user);
}

void reportError(PltMpeg* mp, Decoder* d, const char* message) {
    PltMpegCbData data{};
    data.errMessage = message;
    callback(mp, d, PLT_MPEG_CB_ERROR, &data);
}

// FFmpeg's log while this decoder lives: its first line is kept.
void keepLogLine(void* context, const char* line) {
    Decoder* d = static_cast<Decoder*>(context);
    if (d->logLine.empty() && !d->logReported) d->logLine = line;
}

// The kept line goes to the program through the error callback, once a movie.
void reportLog(PltMpeg* mp, Decoder* d) {
    if (d->logLine.empty() || d->logReported) return;
    d->logReported = true;
    const std::string line = "the movie's decoder: " + d->logLine + " (its further reports are not shown)";
    d->logLine.clear();
    reportError(mp, d, line.c_str());
}

// The library's own use of the IPU: the input is stopped, the IPU reset
// (what its FIFO held is lost) and the input restarted by the caller.
void restartInput(PltMpeg* mp, Decoder* d) {
    d->sinceRestart = 0;
    if (!d->callbacks[PLT_MPEG_CB_STOPDMA].fn || !d->callbacks[PLT_MPEG_CB_RESTARTDMA].fn) return;
    PltMpegCbData data{};
    callback(mp, d, PLT_MPEG_CB_STOPDMA, &data);
    pltWrite32(IPU_CTRL, kIpuCtrlRst);
    callback(mp, d, PLT_MPEG_CB_RESTARTDMA, &data);
}

// `n` bytes at the IPU's read position, asking the caller for data while the
// input runs dry; false when it has no callback for that.
bool peek(PltMpeg* mp, Decoder* d, u8* out, u32 n) {
    while (!ipu::peek(out, n)) {
        if (!d->callbacks[PLT_MPEG_CB_NODATA].fn) return false;
        PltMpegCbData data{};
        callback(mp, d, PLT_MPEG_CB_NODATA, &data);
    }
    return true;
}

void take(PltMpeg* mp, Decoder* d, u32 n, std::vector<u8>* into, const u8* bytes) {
    if (into) into->insert(into->end(), bytes, bytes + n);
    ipu::skip(n);
    d->sinceRestart += n;
    if (fExtraRestartEvery && d->sinceRestart >= fExtraRestartEvery) restartInput(mp, d);
}

bool isStartCode(const u8* b) { return b[0] == 0 && b[1] == 0 && b[2] == 1; }

// Whether a start code ends the picture being gathered: another picture,
// a sequence header, a group of pictures or the sequence end.
bool endsPicture(u8 code) {
    return code == kPictureStart || code == kSequenceHeader || code == kGroupStart || code == kSequenceEnd;
}

// Takes bytes up to the next start code for which `stop` holds (not taken);
// returns its code, -1 when the input ends.
template <class Stop>
int readUntil(PltMpeg* mp, Decoder* d, std::vector<u8>* into, Stop stop) {
    u8 b[4];
    for (;;) {
        if (!peek(mp, d, b, 4)) return -1;
        if (isStartCode(b) && stop(b[3])) return b[3];
        // No start code can begin in the first three bytes when the third is above 1.
        const u32 n = b[2] > 1 ? 3 : 1;
        take(mp, d, n, into, b);
    }
}

// The picture in display order: RGBA with the GS's alpha, then out through
// channel 3, one column of macroblocks per transfer.
int output(PltMpeg* mp, Decoder* d, AVFrame* f, void* rgb32, int mbCount) {
    const int w = f->width, h = f->height;
    const int mbw = (w + 15) / 16, mbh = (h + 15) / 16;
    if (w <= 0 || h <= 0 || mbw * mbh > mbCount) {
        char line[96];
        std::snprintf(line, sizeof line, "picture of %dx%d does not fit %d macroblocks", w, h, mbCount);
        reportError(mp, d, line);
        return -1;
    }
    const int stride = mbw * 64;
    d->rgba.assign(static_cast<size_t>(stride) * mbh * 16, 0);
    d->sws = d->av->sws_getCachedContext(d->sws, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGBA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->sws) {
        reportError(mp, d, "no colour conversion for the picture");
        return -1;
    }
    u8* dst[4] = {d->rgba.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    d->av->sws_scale(d->sws, f->data, f->linesize, 0, h, dst, dstStride);
    d->out.resize(static_cast<size_t>(mbw) * mbh * 64);
    u8* o = reinterpret_cast<u8*>(d->out.data());
    for (int cx = 0; cx < mbw; cx++)
        for (int cy = 0; cy < mbh; cy++)
            for (int r = 0; r < 16; r++, o += 64) {
                std::memcpy(o, &d->rgba[static_cast<size_t>(cy * 16 + r) * stride + cx * 64], 64);
                for (int p = 3; p < 64; p += 4) o[p] = kAlphaOpaque;
            }
    const u32 column = static_cast<u32>(mbh) * 64;
    for (int cx = 0; cx < mbw; cx++) {
        ipu::setOutput(&d->out[static_cast<size_t>(cx) * column], column);
        pltWrite32(D3_MADR, static_cast<u32>(reinterpret_cast<uintptr_t>(rgb32)) + static_cast<u32>(cx) * column * 16);
        pltWrite32(D3_QWC, column);
        pltWrite32(D3_CHCR, kDmaChcrStr);
        while (pltRead32(D3_CHCR) & kDmaChcrStr) pltSpinWait();
    }
    mp->width = w;
    mp->height = h;
    mp->frameCount = static_cast<s32>(d->returned);
    mp->pts = f->pts == AV_NOPTS_VALUE ? -1 : f->pts;
    mp->dts = f->pkt_dts == AV_NOPTS_VALUE ? -1 : f->pkt_dts;
    d->returned++;
    return 0;
}

// Hands `bytes` to the decoder as one packet; a packet it rejects is reported.
void send(PltMpeg* mp, Decoder* d, const std::vector<u8>& bytes, s64 pts, s64 dts) {
    AVPacket* p = d->packet;
    d->av->av_packet_unref(p);
    p->data = const_cast<u8*>(bytes.data());
    p->size = static_cast<int>(bytes.size());
    p->pts = pts < 0 ? AV_NOPTS_VALUE : pts;
    p->dts = dts < 0 ? AV_NOPTS_VALUE : dts;
    if (d->av->avcodec_send_packet(d->ctx, p) < 0) reportError(mp, d, "picture rejected by the decoder");
    p->data = nullptr;
    p->size = 0;
    reportLog(mp, d);
}

// Reads the next unit of the stream and gives it to the decoder: a picture
// (with the headers gathered before it) or the sequence end. False when the
// input ends.
bool feed(PltMpeg* mp, Decoder* d) {
    const int code = readUntil(mp, d, nullptr, [](u8) { return true; });
    if (code < 0) return false;
    u8 b[4];
    if (!peek(mp, d, b, 4)) return false;
    switch (code) {
    case kSequenceHeader:
    case kGroupStart:
    case kExtension:
    case kUserData:
        take(mp, d, 4, &d->headers, b);
        return readUntil(mp, d, &d->headers, [](u8) { return true; }) >= 0;
    case kSequenceEnd:
        take(mp, d, 4, nullptr, b);
        if (!d->headers.empty()) send(mp, d, d->headers, -1, -1);
        d->headers.clear();
        d->av->avcodec_send_packet(d->ctx, nullptr);
        d->sequenceEnd = true;
        return true;
    case kPictureStart: {
        // The library takes the IPU for itself here; then the picture's time stamp.
        restartInput(mp, d);
        PltMpegCbData ts{};
        ts.pts = ts.dts = -1;
        callback(mp, d, PLT_MPEG_CB_TIMESTAMP, &ts);
        if (!peek(mp, d, b, 4)) return false;
        d->unit = d->headers;
        d->headers.clear();
        take(mp, d, 4, &d->unit, b);
        if (readUntil(mp, d, &d->unit, endsPicture) < 0) return false;
        send(mp, d, d->unit, ts.pts, ts.dts);
        d->sent++;
        return true;
    }
    default:
        // A slice or anything else outside a picture is passed over.
        take(mp, d, 4, nullptr, b);
        return true;
    }
}

// After the last picture of a flushed decoder: whether another follows.
void lookAhead(Decoder* d) {
    if (!d->sequenceEnd || d->nextHeld) return;
    if (d->av->avcodec_receive_frame(d->ctx, d->next) == 0) d->nextHeld = true;
    else d->ended = true;
}

void freeCodec(Decoder* d) {
    if (!d->av) return;
    d->av->avcodec_free_context(&d->ctx);
    d->av->av_packet_free(&d->packet);
    d->av->av_frame_free(&d->frame);
    d->av->av_frame_free(&d->next);
    d->av->sws_freeContext(d->sws);
    d->sws = nullptr;
}

bool openCodec(Decoder* d) {
    const AVCodec* codec = d->av->avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    d->ctx = codec ? d->av->avcodec_alloc_context3(codec) : nullptr;
    if (!d->ctx) return false;
    // One thread: the console's one CPU, and pictures that come out the same every run.
    d->ctx->thread_count = 1;
    d->packet = d->av->av_packet_alloc();
    d->frame = d->av->av_frame_alloc();
    d->next = d->av->av_frame_alloc();
    return d->packet && d->frame && d->next && d->av->avcodec_open2(d->ctx, codec, nullptr) == 0;
}

}  // namespace
}  // namespace mpeg
}  // namespace host

using namespace host;
using namespace host::mpeg;

int pltMpegInit() {
    fInitialised = true;
    return 0;
}

int pltMpegCreate(PltMpeg* mp, u8* work, int workSize) {
    static_assert(sizeof(Decoder) <= kPltMpegWorkMin);
    if (!mp || !work || workSize < kPltMpegWorkMin || !fInitialised) return -1;
    std::memset(mp, 0, sizeof *mp);
    mp->pts = mp->dts = -1;
    Decoder* d = new (work) Decoder;
    mp->sys = d;
    std::string why;
    d->av = avLib("a movie", &why);
    if (!d->av) {
        // The machine cannot decode movies: one line for the run, and the game goes on without them.
        static bool said = false;
        if (!said) std::fprintf(stderr, "vorundel: %s; movies are skipped\n", why.c_str());
        said = true;
        return -1;
    }
    if (!openCodec(d)) {
        message("mpeg: the MPEG-2 decoder cannot be opened");
        freeCodec(d);
        d->av = nullptr;
        return -1;
    }
    avSetLogListener(keepLogLine, d);
    return 0;
}

int pltMpegDelete(PltMpeg* mp) {
    Decoder* d = decoder(mp);
    if (!d) return -1;
    if (d->av) avSetLogListener(nullptr, nullptr);
    freeCodec(d);
    d->~Decoder();
    mp->sys = nullptr;
    return 0;
}

int pltMpegAddCallback(PltMpeg* mp, int type, PltMpegCallback callback, void* user) {
    Decoder* d = decoder(mp);
    if (!d || type < 0 || type >= kPltMpegCbTypes) return -1;
    d->callbacks[type].fn = callback;
    d->callbacks[type].user = user;
    return 0;
}

int pltMpegAddStrCallback(PltMpeg* mp, pltMpegStrType type, int channel, PltMpegStrCallback callback, void* user) {
    Decoder* d = decoder(mp);
    if (!d || channel < 0 || channel > 15) return -1;
    for (int i = 0; i < d->streamCount; i++)
        if (d->streams[i].type == type && d->streams[i].channel == channel) {
            d->streams[i].fn = callback;
            d->streams[i].user = user;
            return 0;
        }
    if (d->streamCount == Decoder::kMaxStreams) return -1;
    d->streams[d->streamCount++] = StrCallback{type, channel, callback, user};
    return 0;
}

int pltMpegGetPicture(PltMpeg* mp, void* rgb32, int mbCount) {
    Decoder* d = decoder(mp);
    if (!d || !d->av || !rgb32) return -1;
    for (;;) {
        if (d->nextHeld) {
            d->nextHeld = false;
            std::swap(d->frame, d->next);
        } else {
            const int r = d->av->avcodec_receive_frame(d->ctx, d->frame);
            reportLog(mp, d);
            if (r == AVERROR_EOF) {
                d->ended = true;
                return -1;
            }
            if (r != 0) {
                if (d->sequenceEnd || !feed(mp, d)) return -1;
                continue;
            }
        }
        const int result = output(mp, d, d->frame, rgb32, mbCount);
        d->av->av_frame_unref(d->frame);
        lookAhead(d);
        return result;
    }
}

int pltMpegIsEnd(PltMpeg* mp) {
    Decoder* d = decoder(mp);
    return d && d->ended ? 1 : 0;
}

int pltMpegReset(PltMpeg* mp) {
    Decoder* d = decoder(mp);
    if (!d) return -1;
    if (d->av) {
        d->av->avcodec_flush_buffers(d->ctx);
        d->av->av_frame_unref(d->next);
    }
    d->headers.clear();
    d->unit.clear();
    d->sequenceEnd = d->ended = d->nextHeld = false;
    d->sent = d->returned = 0;
    mp->frameCount = 0;
    return 0;
}

int pltMpegIsRefBuffEmpty(PltMpeg* mp) {
    Decoder* d = decoder(mp);
    return !d || d->sent == d->returned ? 1 : 0;
}

int pltMpegSetDecodeMode(PltMpeg* mp, int ni, int np, int mode) {
    Decoder* d = decoder(mp);
    if (!d) return -1;
    d->decodeMode[0] = ni;
    d->decodeMode[1] = np;
    d->decodeMode[2] = mode;
    return 0;
}
