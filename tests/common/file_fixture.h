// Shared by the file-system, resource and start-up tests: a scratch disc
// folder written by the fixture writers, mounted for the console, and a
// record of the disc commands the file system makes.
#pragma once
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/disc_writer.h"
#include "fixtures/objlst_writer.h"
#include "fixtures/spf_writer.h"
#include "fixtures/wad_writer.h"
#include "host/iop.h"
#include "plt/cdvd.h"
#include "tSystem/sysFile.h"

namespace filetest {

// A fresh empty folder, removed when the process ends: a disc stays mounted
// after the test that wrote it.
inline std::string scratch(const std::string& name) { return scratchdir::folder("fs-" + name); }

inline std::vector<u8> pattern(u32 size, u8 seed) {
    std::vector<u8> v(size);
    for (u32 i = 0; i < size; i++) v[i] = static_cast<u8>(seed + i * 7 + (i >> 11));
    return v;
}

// One disc command as the file system made it.
struct Command {
    u32 lsn, sectors;
};
inline std::vector<Command>& commands() {
    static std::vector<Command> v;
    return v;
}
inline int& failAfter() {  // commands accepted before one is refused; -1 never
    static int n = -1;
    return n;
}
inline int recordRead(u32 lsn, u32 sectors, void* buffer) {
    commands().push_back({lsn, sectors});
    if (failAfter() == 0) return 0;
    if (failAfter() > 0) failAfter()--;
    static const PltCdRMode mode = {0, 1, 0, 0};
    if (!pltCdRead(lsn, sectors, buffer, &mode)) return 0;
    pltCdSync(0);
    return pltCdGetError() == PLT_CD_ERNO;
}
inline int recordSync() { return 0; }

// Routes the file system's reads through the recorder for the life of the object.
struct CommandLog {
    CommandLog() {
        commands().clear();
        failAfter() = -1;
        sysSetStreamSafeCd(recordRead, recordSync);
    }
    ~CommandLog() { sysSetStreamSafeCd(nullptr, nullptr); }
};

// Writes the disc folder `root` with the data WAD at VORUNDL\DEMO.WAD and mounts it.
inline void mountDisc(const std::string& root, const std::vector<u8>& wadImage,
                      const std::vector<std::pair<std::string, std::vector<u8>>>& looseFiles = {}) {
    fixtures::writeDiscFile(root, "SYSTEM.CNF", fixtures::systemCnfText({}));
    fixtures::writeIopModules(root);
    if (!wadImage.empty()) fixtures::writeDiscFile(root, "VORUNDL\\DEMO.WAD", wadImage);
    for (const auto& f : looseFiles) fixtures::writeDiscFile(root, f.first, f.second);
    std::string error;
    host::discUnmount();
    host::discMount(root, &error);
}

// A data WAD of `files`. A disc that holds a level environment also carries
// the weather's sprite files (as the demo disc does), which every level with
// a snow or rain bit loads, unless the files already hold them.
// A disc with the tuning file also carries the debug menus' object-name list
// (which every level start reads), unless the files already hold one.
inline std::vector<u8> wadOf(const std::vector<fixtures::WadFile>& files) {
    bool level = false, weather = false, tune = false, names = false;
    const std::string env = fixtures::wadNormaliseName("/envview.env");
    const std::string rain = fixtures::wadNormaliseName("sprite/rain.spf");
    const std::string tuneFile = fixtures::wadNormaliseName("game\\gametune.dat");
    const std::string namesFile = fixtures::wadNormaliseName("game\\objlst.dat");
    for (const fixtures::WadFile& f : files) {
        const std::string n = fixtures::wadNormaliseName(f.name);
        level = level || (n.size() >= env.size() && n.compare(n.size() - env.size(), env.size(), env) == 0);
        weather = weather || n == rain;
        tune = tune || n == tuneFile;
        names = names || n == namesFile;
    }
    std::vector<u8> out;
    std::string error;
    std::vector<fixtures::WadFile> all = files;
    if (level && !weather)
        for (fixtures::WadFile& f : fixtures::demoWeatherSpriteFiles()) all.push_back(std::move(f));
    if (tune && !names) all.push_back({"game\\objlst.dat", fixtures::objlstBytes(fixtures::demoObjectNames())});
    fixtures::buildWad(all, &out, &error);
    return out;
}

}  // namespace filetest
