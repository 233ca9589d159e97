// mkdemo DIR: writes the demo disc folder: SYSTEM.CNF, the I/O-processor
// image and modules, and the data WAD at the path the start-up opens, with
// level 13's files ("levels/ruins": geometry, sky, level objects, ground and wall images)
// the sprite textures of the global sprite file, the characters (the
// player's figure and weapons with their animation sets, the bow, the
// raven), the fonts and subtitles, the title shell's pictures,
// and the string tables of the seven languages; and the movie after level 13
// ("MOVIES\\TRI_C.PSS").
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_font.h"
#include "fixtures/demo_icons.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_waterside.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_story.h"
#include "fixtures/demo_shell.h"
#include "fixtures/demo_streams.h"
#include "fixtures/demo_text.h"
#include "fixtures/demo_weapon_anims.h"
#include "fixtures/at_writer.h"
#include "fixtures/bank_writer.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/disc_writer.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/lvl_writer.h"
#include "fixtures/objlst_writer.h"
#include "fixtures/pss_writer.h"
#include "fixtures/spf_writer.h"
#include "fixtures/script_writer.h"
#include "fixtures/wad_writer.h"

namespace {

// A 16-bit picture of `w` x `h` from a colour function.
template <class F>
std::vector<u8> picture(const char* name, int w, int h, F colour) {
    std::vector<u32> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[static_cast<size_t>(y) * w + x] = colour(x, y);
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba(name, w, h, 16, px, 0, &at, &error);
    return fixtures::writeAt(at);
}

// The loading screen's title: a dusk gradient with a dark band across it.
std::vector<u8> loadingTitle() {
    return picture("load", 512, 256, [](int x, int y) {
        const bool band = y > 150 && y < 190;
        const u32 r = band ? 20 : static_cast<u32>(40 + y * 160 / 256);
        const u32 g = band ? 20 : static_cast<u32>(20 + y * 60 / 256);
        const u32 b = band ? 30 : static_cast<u32>(90 - y * 60 / 256 + (x & 64 ? 8 : 0));
        return fixtures::rgba(r, g, b, 0x80);
    });
}

// The loading cursor: a ring on black (black is drawn transparent).
std::vector<u8> loadingCursor() {
    return picture("mark", 16, 16, [](int x, int y) {
        const int dx = 2 * x - 15, dy = 2 * y - 15, d = dx * dx + dy * dy;
        return d > 100 && d < 200 ? fixtures::rgba(255, 255, 255, 0x80) : fixtures::rgba(0, 0, 0, 0x80);
    });
}

// A loading picture: four pieces of `w` x `h` stacked top to bottom
// ("<base>_0_0.at" to "<base>_0_3.at"), each drawn 640 wide. A gradient of
// the given hue with a light frame line and a dark band across. The demo's
// pictures are short bands: the loading screen redraws them every field.
void addLoadingPicture(std::vector<fixtures::WadFile>& files, const std::string& base, int w, int h, u32 r0, u32 g0,
                       u32 b0) {
    const int rows = 4 * h;
    for (int piece = 0; piece < 4; piece++) {
        files.push_back({base + "_0_" + std::to_string(piece) + ".at",
                         picture("piece", w, h, [&](int x, int y) {
                             const int row = piece * h + y;
                             const bool band = row > rows * 2 / 3 && row < rows * 3 / 4;
                             const bool frame = x < 1 || x > w - 2 || row < 2 || row > rows - 3;
                             if (frame) return fixtures::rgba(200, 190, 160, 0x80);
                             if (band) return fixtures::rgba(16, 16, 20, 0x80);
                             const u32 k = static_cast<u32>(row) * 96 / static_cast<u32>(rows);
                             return fixtures::rgba(r0 * (64 + k) / 160, g0 * (64 + k) / 160, b0 * (64 + k) / 160, 0x80);
                         })});
    }
}

// The pictures the demo's loads show: the now-loading band at start-up,
// the minimal style's picture of the ruins (level 13, the first story
// level), of the sage's level, the training and the inn, the fallback, and
// the memory-card load's.
void addLoadingPictures(std::vector<fixtures::WadFile>& files) {
    addLoadingPicture(files, "load/now", 64, 16, 60, 60, 70);
    addLoadingPicture(files, "load/ruins0", 128, 40, 90, 140, 70);
    addLoadingPicture(files, "load/tosage", 128, 40, 120, 80, 150);
    addLoadingPicture(files, "load/tot5", 128, 40, 150, 120, 60);
    addLoadingPicture(files, "load/innload", 128, 40, 160, 90, 50);
    addLoadingPicture(files, "load/generic", 128, 40, 90, 90, 90);
    // The slide a demo segment ends on and the picture a memory-card load
    // shows, in each language's folder.
    for (const char* folder : {"OLVA_EN", "OLVA_FR", "OLVA_IT", "OLVA_GE", "OLVA_SP"}) {
        addLoadingPicture(files, std::string("demo/") + folder + "/end0", 128, 40, 40, 110, 60);
        addLoadingPicture(files, std::string("load/") + folder + "/mcload", 128, 40, 70, 100, 150);
    }
}

// The demo levels' start files: the sage's level, the first training level,
// the first inn and the ruins.
void addLevelStartFiles(std::vector<fixtures::WadFile>& files) {
    fixtures::Lvl0 sage;
    sage.fogNear = 60.0f;
    sage.fogFar = 180.0f;
    sage.fogRgb[0] = 40, sage.fogRgb[1] = 40, sage.fogRgb[2] = 56;
    sage.fogFlags = 0x80;
    const fixtures::Lvl0 training = fixtures::demoTrainingStart();
    fixtures::Lvl0 inn;
    inn.brightness = 112;
    for (auto& c : inn.colours) c[0] = 150, c[1] = 120, c[2] = 90;
    fixtures::Lvl0 ruins;
    ruins.fogNear = 80.0f;
    ruins.fogFar = 260.0f;
    ruins.fogRgb[0] = 70, ruins.fogRgb[1] = 80, ruins.fogRgb[2] = 90;
    ruins.fogFlags = 0x80;
    // The level start places the camera here: behind and above the demo
    // level's start marker.
    float eye[3], target[3];
    fixtures::demoLevelCamera(eye, target);
    for (int i = 0; i < 3; i++) ruins.cameraStart[i] = eye[i], ruins.cameraStartLookAt[i] = target[i];
    ruins.cameraStart[3] = ruins.cameraStartLookAt[3] = 1.0f;
    files.push_back({"game/sage.lvl", fixtures::lvl0Bytes(sage)});
    files.push_back({"game/training1.lvl", fixtures::lvl0Bytes(training)});
    files.push_back({"game/inn_int1.lvl", fixtures::lvl0Bytes(inn)});
    files.push_back({"game/ruins.lvl", fixtures::lvl0Bytes(ruins)});
}

// Every script of the disc: the shell, the grid and the ruins, and a quiet
// script (MAIN and the card-load errors) for every other level the disc can play.
void addScripts(std::vector<fixtures::WadFile>& files) {
    std::vector<fixtures::WadFile> scripts = {{"scripts\\shell.txt", fixtures::demoShellScript()},
                                              {"Scripts\\grid.txt", fixtures::demoLevelScript("grid")},
                                              {"Scripts\\ruins.txt", fixtures::demoLevelScript("ruins", true)},
                                              {fixtures::levelScriptName("arena1"), fixtures::demoArenaScript()}};
    for (fixtures::WadFile& f : fixtures::levelScriptFiles()) {
        bool written = false;
        for (const fixtures::WadFile& s : scripts) written |= (fixtures::wadNormaliseName(s.name) == fixtures::wadNormaliseName(f.name));
        if (!written) scripts.push_back({f.name, fixtures::demoQuietLevelScript()});
    }
    for (fixtures::WadFile& f : scripts) files.push_back(std::move(f));
}

// Each script as the game will load it; a fault stops the disc being written.
bool checkScripts(const std::vector<fixtures::WadFile>& files) {
    bool ok = true;
    for (const fixtures::WadFile& f : files) {
        if (f.name.size() < 4 || f.name.compare(f.name.size() - 4, 4, ".txt") || f.name.find("cripts") == std::string::npos)
            continue;
        const auto read = [&](const std::string& name, std::string* text) {
            for (const fixtures::WadFile& g : files)
                if (fixtures::wadNormaliseName(g.name) == fixtures::wadNormaliseName(name)) {
                    text->assign(g.bytes.begin(), g.bytes.end());
                    return true;
                }
            return false;
        };
        for (const std::string& e : fixtures::checkScript(f.name, read)) {
            std::fprintf(stderr, "mkdemo: %s: %s\n", f.name.c_str(), e.c_str());
            ok = false;
        }
    }
    return ok;
}

// The files of the demo disc's data WAD.
// The level sounds: headers for every bank set, banks for the title's, the
// grid's and the ruins' sets.
void addSoundBanks(std::vector<fixtures::WadFile>& files) {
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true)) files.push_back(std::move(f));
}

// The player's weapon animation sets, which his first weapon loads into the
// figure and the weapons.
void addWeaponAnimationSets(std::vector<fixtures::WadFile>& files) {
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) files.push_back(std::move(f));
}

// The animation-command sets of the enemy kinds the weather levels preload
// beyond the ruins' (the demo enemy's data under their names).
void addPreloadedCharacterSets(std::vector<fixtures::WadFile>& files) {
    std::vector<std::string> have;
    for (const fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) have.push_back(f.name);
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles())
        if (std::find(have.begin(), have.end(), f.name) == have.end()) files.push_back(std::move(f));
}

// The waterside (level 30): its start file, level files and models.
void addWatersideLevel(std::vector<fixtures::WadFile>& files) {
    for (fixtures::WadFile& f : fixtures::demoWatersideWadFiles()) files.push_back(std::move(f));
}

std::vector<fixtures::WadFile> demoWadFiles() {
    const std::string about = "Vorundel demo disc data\n";
    std::vector<fixtures::WadFile> files = {{"disc.txt", std::vector<u8>(about.begin(), about.end())}};
    files.push_back({"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())});
    files.push_back({"game\\objlst.dat", fixtures::objlstBytes(fixtures::demoObjectNames())});
    addLevelStartFiles(files);
    // The demo level's environment in the directories of the levels the demo
    // disc plays (level 13's "levels/ruins" among them).
    for (const char* dir : {"levels/ruins", "levels/sage", "levels/inn_int1"})
        for (fixtures::WadFile& f : fixtures::demoLevelWadFiles(dir)) files.push_back(std::move(f));
    // The raven landing on a perch ahead of the ruins' start tells the story (the slide show).
    const fixtures::WadFile story = fixtures::demoStoryRuinsObjects();
    for (fixtures::WadFile& f : files)
        if (f.name == story.name) f.bytes = story.bytes;
    // The training yard: the plain level with a raised yard round the first lesson's spot.
    for (fixtures::WadFile& f : fixtures::demoTrainingWadFiles("levels/training1")) files.push_back(std::move(f));
    // The first arena (level 32): the plain level with one of the ruins' enemies 8 ahead of the start.
    fixtures::LobRecord enemy;
    enemy.kind = 9;
    enemy.z = 8.0f;
    enemy.rotation[1] = 3.14159265f;
    for (fixtures::WadFile& f : fixtures::demoArenaWadFiles("levels/arena1", {enemy})) files.push_back(std::move(f));
    // The weather levels: rain on the island, snow in the fortress.
    for (fixtures::WadFile& f : fixtures::demoWeatherLevelWadFiles()) files.push_back(std::move(f));
    // The island exam: the screen grid, a door and a lever lit as he comes near.
    for (fixtures::WadFile& f : fixtures::demoGridLevelWadFiles()) files.push_back(std::move(f));
    // Its load is a slide show of two pictures.
    addLoadingPicture(files, "load/ssislandexam0", 128, 40, 70, 120, 150);
    addLoadingPicture(files, "load/ssislandexam1", 128, 40, 150, 120, 70);
    addPreloadedCharacterSets(files);
    addWatersideLevel(files);
    // The arena display's scroll model, and the story show's pictures of the ruins.
    for (fixtures::WadFile& f : fixtures::demoArenaHudFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoStoryPictureFiles()) files.push_back(std::move(f));
    // The player's figure, weapons and shadows, the bow, the raven and the
    // first ruins enemy with its low-detail mesh (preloaded by level 13).
    for (fixtures::WadFile& f : fixtures::demoCharacterWadFiles()) files.push_back(std::move(f));
    // Their animation commands: the player's swing and combo, the enemy's.
    for (fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) files.push_back(std::move(f));
    // The models every story level preloads and the blob shadow (the placed
    // crate, door and switch come with the ruins' level files above).
    for (fixtures::WadFile& f : fixtures::demoModelWadFiles()) files.push_back(std::move(f));
    // The loading screen's images, and a large file to load under it.
    std::vector<u8> big(3u << 20);
    for (size_t n = 0; n < big.size(); n++) big[n] = static_cast<u8>(n * 13 + (n >> 12));
    files.push_back({"Sprite/load.at", loadingTitle()});
    for (fixtures::WadFile& f : fixtures::demoSpriteFiles()) files.push_back(std::move(f));
    for (const char* dir : {"levels/ruins", "levels/arena1"})
        for (fixtures::WadFile& f : fixtures::demoLevelSpriteFiles(dir)) files.push_back(std::move(f));
    // The sprite editor's level data file, with nothing in the level's range,
    // which the editor's "Yes Load" reads after the global file.
    files.push_back({"levels/ruins/spriteed.spf", fixtures::writeSpf({})});
    // The fonts the effects load and the English subtitles.
    for (fixtures::WadFile& f : fixtures::demoFontFiles()) files.push_back(std::move(f));
    files.push_back({"load/mark.at", loadingCursor()});
    addLoadingPictures(files);
    files.push_back({"load/demo.bin", big});
    addScripts(files);
    for (fixtures::WadFile& f : fixtures::demoShowcaseFiles()) files.push_back(std::move(f));
    // The title shell's logo strips, tattoo, logo, backdrop and save-card pictures.
    for (fixtures::WadFile& f : fixtures::demoShellFiles()) files.push_back(std::move(f));
    // The texts the scripts print, in the seven languages.
    for (fixtures::WadFile& f : fixtures::demoStringTableFiles()) files.push_back(std::move(f));
    addSoundBanks(files);
    addWeaponAnimationSets(files);
    // The pictures a new save set copies onto the memory card.
    for (fixtures::WadFile& f : fixtures::demoIconFiles()) files.push_back(std::move(f));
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
    const std::vector<fixtures::WadFile> files = demoWadFiles();
    if (!checkScripts(files)) return 1;
    if (!fixtures::buildWad(files, &wad, &error)) {
        std::fprintf(stderr, "mkdemo: %s\n", error.c_str());
        return 1;
    }
    if (!fixtures::writeDiscFile(root, "VORUNDL\\DEMO.WAD", wad)) return 1;
    // The streamed dialogue archives and effect tracks beside the data WAD.
    if (!fixtures::writeDemoStreams(root)) return 1;
    // The movie after level 13, beside the data WAD.
    std::vector<u8> movie;
    if (!fixtures::writePss(fixtures::demoMovie(), &movie, &error)) {
        std::fprintf(stderr, "mkdemo: the movie: %s\n", error.c_str());
        return 1;
    }
    if (!fixtures::writeDiscFile(root, "VORUNDL\\MOVIES\\TRI_C.PSS", movie)) return 1;
    std::printf("mkdemo: demo disc written to %s\n", root.c_str());
    return 0;
}
