// The MPEG library's own state behind PltMpeg::sys, shared by the decoder
// (mpeg.cpp) and the demultiplexer (demux.cpp).
#pragma once
#include <string>
#include <vector>

#include "host/av_lib.h"
#include "plt/mpeg.h"

namespace host::mpeg {

struct StrCallback {
    pltMpegStrType type;
    int channel;
    PltMpegStrCallback fn;
    void* user;
};

struct Decoder {
    static constexpr u32 kMagic = 0x4D504547u;  // "MPEG"
    u32 magic = kMagic;
    struct {
        PltMpegCallback fn = nullptr;
        void* user = nullptr;
    } callbacks[kPltMpegCbTypes];
    static constexpr int kMaxStreams = 16;
    StrCallback streams[kMaxStreams] = {};
    int streamCount = 0;

    const AvLib* av = nullptr;
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* next = nullptr;     // a picture fetched ahead at the end
    bool nextHeld = false;
    SwsContext* sws = nullptr;

    std::vector<u8> headers;     // sequence and GOP headers since the last picture
    std::vector<u8> unit;        // the picture being gathered
    std::vector<u8> rgba;        // the converted picture
    std::vector<u128> out;       // the picture in macroblock columns
    bool sequenceEnd = false;    // the end code was read and the decoder flushed
    bool ended = false;          // ... and every picture returned
    u32 sent = 0, returned = 0;  // pictures given to and taken from the decoder
    u32 sinceRestart = 0;        // bytes read since the last stop and restart
    int decodeMode[3] = {};
    // FFmpeg's first warning or error of this movie, passed on once through
    // the error callback; later ones are dropped (a damaged movie gives hundreds).
    std::string logLine;
    bool logReported = false;
};

Decoder* decoder(PltMpeg* mp);

}  // namespace host::mpeg
