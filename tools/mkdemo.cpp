// mkdemo DIR: writes the demo disc folder.
#include <cstdio>
#include <filesystem>

#include "fixtures/disc_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo DIR\n");
        return 2;
    }
    const std::string root = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) {
        std::fprintf(stderr, "mkdemo: cannot create %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    if (!fixtures::writeDiscFile(root, "SYSTEM.CNF", fixtures::systemCnfText({}))) return 1;
    if (!fixtures::writeIopModules(root)) return 1;
    std::printf("mkdemo: demo disc written to %s\n", root.c_str());
    return 0;
}
