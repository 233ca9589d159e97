// The libraries the host loads at run time (SDL2 and FFmpeg's), each once,
// kept loaded until the program ends.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/av_lib.h"
#include "host/mpeg.h"
#include "host/sdl_lib.h"

namespace host {
namespace {

#define HOST_STRING(x) #x
#define HOST_SONAME(name, major) "lib" name ".so." HOST_STRING(major)

// Opens `soname` and fills `count` pointers named by `names`. On failure keeps
// the loader's own line ("libX.so.N: cannot open shared object file...").
bool load(const char* soname, const char* const* names, void** pointers, int count, std::string* error) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        *error = e ? e : soname;
        return false;
    }
    for (int i = 0; i < count; i++) {
        dlerror();
        pointers[i] = dlsym(handle, names[i]);
        if (!pointers[i]) {
            const char* e = dlerror();
            *error = e ? e : std::string(soname) + ": no " + names[i];
            return false;
        }
    }
    return true;
}

// Copies the loaded pointers into a table of function pointers (the tables
// hold nothing else, in the order of the names).
template <typename Table>
void fill(Table* table, void* const* pointers, int count) {
    static_assert(sizeof(Table) % sizeof(void*) == 0);
    std::memcpy(table, pointers, static_cast<size_t>(count) * sizeof(void*));
}

struct Sdl {
    std::once_flag once;
    bool ok = false;
    std::string error;
    SdlLib lib{};
};
Sdl fSdl;

struct Av {
    std::once_flag once;
    bool ok = false;
    std::string error;  // names the library that failed
    std::string library;
    AvLib lib{};
};
Av fAv;
bool fAvMissing = false;  // a test's machine without FFmpeg
AvLogListener fAvListener = nullptr;
void* fAvListenerContext = nullptr;

// One line of FFmpeg's log: its component's name (not its address, which
// differs from run to run), then the message without its line end.
void avLogLine(void* avcl, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char message[256];
    std::vsnprintf(message, sizeof message, format, args);
    size_t n = std::strlen(message);
    while (n && (message[n - 1] == '\n' || message[n - 1] == '\r')) message[--n] = 0;
    const AVClass* c = avcl ? *static_cast<const AVClass* const*>(avcl) : nullptr;
    char line[300];
    std::snprintf(line, sizeof line, "%s%s%s", c && c->item_name ? c->item_name(avcl) : "", c ? ": " : "", message);
    if (fAvListener) fAvListener(fAvListenerContext, line);
    else if (level <= AV_LOG_ERROR) std::fprintf(stderr, "%s\n", line);
}

#define HOST_LIB_NAME(name) #name,
constexpr const char* kSdlNames[] = {HOST_SDL_FUNCTIONS(HOST_LIB_NAME)};
constexpr const char* kAvcodecNames[] = {HOST_AVCODEC_FUNCTIONS(HOST_LIB_NAME)};
constexpr const char* kAvutilNames[] = {HOST_AVUTIL_FUNCTIONS(HOST_LIB_NAME)};
constexpr const char* kSwscaleNames[] = {HOST_SWSCALE_FUNCTIONS(HOST_LIB_NAME)};
#undef HOST_LIB_NAME
constexpr int kSdlCount = sizeof kSdlNames / sizeof *kSdlNames;
constexpr int kAvcodecCount = sizeof kAvcodecNames / sizeof *kAvcodecNames;
constexpr int kAvutilCount = sizeof kAvutilNames / sizeof *kAvutilNames;
constexpr int kSwscaleCount = sizeof kSwscaleNames / sizeof *kSwscaleNames;
static_assert(sizeof(SdlLib) == kSdlCount * sizeof(void*));
static_assert(sizeof(AvLib) == (kAvcodecCount + kAvutilCount + kSwscaleCount) * sizeof(void*));

}  // namespace

const SdlLib* sdlLib(const char* purpose, std::string* why) {
    std::call_once(fSdl.once, [] {
        void* p[kSdlCount];
        fSdl.ok = load("libSDL2-2.0.so.0", kSdlNames, p, kSdlCount, &fSdl.error);
        if (fSdl.ok) fill(&fSdl.lib, p, kSdlCount);
    });
    if (fSdl.ok) return &fSdl.lib;
    if (why) *why = std::string(purpose) + " needs the SDL2 library: " + fSdl.error;
    return nullptr;
}

const AvLib* avLib(const char* purpose, std::string* why) {
    std::call_once(fAv.once, [] {
        void* p[kAvcodecCount + kAvutilCount + kSwscaleCount];
        fAv.library = "FFmpeg's libavcodec";
        if (!load(HOST_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), kAvcodecNames, p, kAvcodecCount, &fAv.error))
            return;
        fAv.library = "FFmpeg's libavutil";
        if (!load(HOST_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), kAvutilNames, p + kAvcodecCount, kAvutilCount,
                  &fAv.error))
            return;
        fAv.library = "FFmpeg's libswscale";
        if (!load(HOST_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), kSwscaleNames, p + kAvcodecCount + kAvutilCount,
                  kSwscaleCount, &fAv.error))
            return;
        fill(&fAv.lib, p, kAvcodecCount + kAvutilCount + kSwscaleCount);
        fAv.lib.av_log_set_level(AV_LOG_WARNING);
        fAv.lib.av_log_set_callback(avLogLine);
        fAv.ok = true;
    });
    if (fAvMissing) {
        if (why)
            *why = std::string(purpose) + " needs FFmpeg's libavcodec: " + HOST_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR) +
                   ": cannot open shared object file: No such file or directory";
        return nullptr;
    }
    if (fAv.ok) return &fAv.lib;
    if (why) *why = std::string(purpose) + " needs " + fAv.library + ": " + fAv.error;
    return nullptr;
}

void avSetLogListener(AvLogListener listener, void* context) {
    fAvListener = listener;
    fAvListenerContext = context;
}

void avLibPretendMissing(bool missing) { fAvMissing = missing; }

}  // namespace host
