// mkdemo DIR: writes the demo disc folder: SYSTEM.CNF, the I/O-processor
// image and modules, and the data WAD at the path the start-up opens.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/disc_writer.h"
#include "fixtures/wad_writer.h"

namespace {

// The files of the demo disc's data WAD.
std::vector<fixtures::WadFile> demoWadFiles() {
    const std::string about = "Vorundel demo disc data\n";
    return {{"disc.txt", std::vector<u8>(about.begin(), about.end())}};
}

}  // namespace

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
    std::vector<u8> wad;
    std::string error;
    if (!fixtures::buildWad(demoWadFiles(), &wad, &error)) {
        std::fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!fixtures::writeDiscFile(root, "VORUNDL\\DEMO.WAD", wad)) return 1;
    std::printf("mkdemo: demo disc written to %s\n", root.c_str());
    return 0;
}
