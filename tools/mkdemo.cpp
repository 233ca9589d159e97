// mkdemo DIR: writes the demo disc folder: SYSTEM.CNF, the I/O-processor
// image and modules, and the data WAD at the path the start-up opens.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/disc_writer.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/lvl_writer.h"
#include "fixtures/wad_writer.h"

namespace {

// The demo levels' start files: the sage's level, the first training level,
// the first inn and the ruins.
void addLevelStartFiles(std::vector<fixtures::WadFile>& files) {
    fixtures::Lvl0 sage;
    sage.fogNear = 60.0f;
    sage.fogFar = 180.0f;
    sage.fogRgb[0] = 40, sage.fogRgb[1] = 40, sage.fogRgb[2] = 56;
    sage.fogFlags = 0x80;
    fixtures::Lvl0 training;  // no fog: the game takes 120/130
    training.fogNear = training.fogFar = 0.0f;
    fixtures::Lvl0 inn;
    inn.brightness = 112;
    for (auto& c : inn.colours) c[0] = 150, c[1] = 120, c[2] = 90;
    fixtures::Lvl0 ruins;
    ruins.fogNear = 80.0f;
    ruins.fogFar = 260.0f;
    ruins.fogRgb[0] = 70, ruins.fogRgb[1] = 80, ruins.fogRgb[2] = 90;
    ruins.fogFlags = 0x80;
    const float start[4] = {0, 2, -6, 1}, look[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; i++) ruins.cameraStart[i] = start[i], ruins.cameraStartLookAt[i] = look[i];
    files.push_back({"game/sage.lvl", fixtures::lvl0Bytes(sage)});
    files.push_back({"game/training1.lvl", fixtures::lvl0Bytes(training)});
    files.push_back({"game/inn_int1.lvl", fixtures::lvl0Bytes(inn)});
    files.push_back({"game/ruins.lvl", fixtures::lvl0Bytes(ruins)});
}

// The files of the demo disc's data WAD.
std::vector<fixtures::WadFile> demoWadFiles() {
    const std::string about = "Vorundel demo disc data\n";
    std::vector<fixtures::WadFile> files = {{"disc.txt", std::vector<u8>(about.begin(), about.end())}};
    files.push_back({"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())});
    addLevelStartFiles(files);
    return files;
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
