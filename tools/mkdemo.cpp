// mkdemo DIR: writes the demo disc folder: SYSTEM.CNF, the I/O-processor
// image and modules, the data WAD at the path the start-up opens, the
// streams and the movie after level 13 (see fixtures/demo_disc.h).
#include <cstdio>
#include <string>

#include "fixtures/demo_disc.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo DIR\n");
        return 2;
    }
    const std::string root = argv[1];
    std::string error;
    if (!fixtures::writeDemoDisc(root, {}, &error)) {
        std::fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    std::printf("mkdemo: demo disc written to %s\n", root.c_str());
    return 0;
}
