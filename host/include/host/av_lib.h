// FFmpeg's decoding libraries (libavcodec with libavutil, and libswscale),
// loaded with dlopen the first time a movie needs them. Nothing else of the
// program links them. The soname of each library comes from the headers the
// host is built with, so the table's signatures match the library loaded.
//
// A decoder uses the table as it would the libraries:
//   const AvLib* av = avLib("a movie", &why);
//   const AVCodec* codec = av->avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
//   AVCodecContext* ctx = av->avcodec_alloc_context3(codec); ...
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace host {

// Every FFmpeg function the host may call, by library. The encoder's are for
// the tools' movie writer, which encodes through the same table.
#define HOST_AVCODEC_FUNCTIONS(X)                                                                          \
    X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_open2) X(avcodec_free_context)           \
    X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_flush_buffers) X(av_parser_init)           \
    X(av_parser_parse2) X(av_parser_close) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)       \
    X(avcodec_find_encoder) X(avcodec_send_frame) X(avcodec_receive_packet)
#define HOST_AVUTIL_FUNCTIONS(X)                                                                  \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_log_set_level) X(av_strerror) \
    X(av_frame_get_buffer) X(av_frame_make_writable) X(av_log_set_callback)
#define HOST_SWSCALE_FUNCTIONS(X) X(sws_getContext) X(sws_getCachedContext) X(sws_scale) X(sws_freeContext)

// The loaded libraries: one pointer per function, named as the function
// (`av->avcodec_send_packet(...)`).
struct AvLib {
#define HOST_LIB_POINTER(name) decltype(&::name) name;
    HOST_AVCODEC_FUNCTIONS(HOST_LIB_POINTER)
    HOST_AVUTIL_FUNCTIONS(HOST_LIB_POINTER)
    HOST_SWSCALE_FUNCTIONS(HOST_LIB_POINTER)
#undef HOST_LIB_POINTER
};

// libavcodec, libavutil and libswscale, loaded on the first call (later calls
// answer at once). When one cannot be loaded returns nullptr and, given
// `why`, sets it to one line naming the library and what `purpose` ("a
// movie") wanted it for.
const AvLib* avLib(const char* purpose, std::string* why);

// FFmpeg's own log, warnings and errors only, one line at a time ("mpeg2video:
// ac-tex damaged at 3 5"): to the listener while one is set (the movie
// decoder, which passes it to the program), else errors to stderr.
using AvLogListener = void (*)(void* context, const char* line);
void avSetLogListener(AvLogListener listener, void* context);

// Tests: avLibPretendMissing (host/mpeg.h) makes avLib fail as a missing libavcodec would.

}  // namespace host
