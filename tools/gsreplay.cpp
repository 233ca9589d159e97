// gsreplay: replays a GS capture headless and writes the output picture.
//   gsreplay FILE --png OUT
#include <cstdio>
#include <cstring>
#include <string>
#include "host/gs_capture.h"

int main(int argc, char** argv) {
    std::string in, out;
    for (int i = 1; i < argc; i++) {
        // A --png in last place has no value, so it fails both tests and ends in the usage text,
        // as do an unknown option and a second input name.
        if (!std::strcmp(argv[i], "--png") && i + 1 < argc)
            out = argv[++i];
        else if (argv[i][0] != '-' && in.empty())
            in = argv[i];
        else {
            std::fprintf(stderr, "usage: gsreplay FILE --png OUT\n");
            return 2;
        }
    }
    // Catches what the loop accepts but cannot run, such as FILE alone.
    if (in.empty() || out.empty()) {
        std::fprintf(stderr, "usage: gsreplay FILE --png OUT\n");
        return 2;
    }
    std::string error;
    if (!host::gsReplayToPng(in, out, &error)) {
        std::fprintf(stderr, "gsreplay: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
