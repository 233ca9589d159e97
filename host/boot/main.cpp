// vorundel: boots the host console and runs the game on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "host/entry.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "host/snd.h"

namespace {

const char kUsage[] =
    "usage: vorundel [options] [-- launcher arguments]\n"
    "  --disc PATH         the disc: a folder or an ISO 9660 image\n"
    "  --headless          run without a window\n"
    "  --frames N          stop after N fields\n"
    "  --shots DIR         write PNG pictures of the output to DIR\n"
    "  --shot-every N      one picture every N fields (default 1)\n"
    "  --pad-script FILE   drive the pads from a script\n"
    "  --record FILE       record the pad input of each field\n"
    "  --replay FILE       play a recording back\n"
    "  --cards DIR         memory-card folders (DIR/slot0, DIR/slot1)\n"
    "  --host DIR          the host0: development folder\n"
    "  --audio-out FILE    write the mixed sound to a WAV file\n"
    "  --scale N           window scale (default 2)\n"
    "  --gs-capture FILE   save one frame's GS input for gsreplay\n"
    "  --help, --version\n";

bool parseCount(const char* text, u64* out) {
    if (!*text) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (*end || text[0] == '-') return false;
    *out = v;
    return true;
}

enum eKind { kFlag, kText, kCount, kCount32 };
struct OptionDef {
    const char* name;
    eKind kind;
    void* target;
};

}  // namespace

int main(int argc, char** argv) {
    host::Options& o = host::options();
    const OptionDef defs[] = {
        {"--disc", kText, &o.disc},
        {"--headless", kFlag, &o.headless},
        {"--frames", kCount, &o.frames},
        {"--shots", kText, &o.shots},
        {"--shot-every", kCount32, &o.shotEvery},
        {"--pad-script", kText, &o.padScript},
        {"--record", kText, &o.record},
        {"--replay", kText, &o.replay},
        {"--cards", kText, &o.cards},
        {"--host", kText, &o.hostDir},
        {"--audio-out", kText, &o.audioOut},
        {"--scale", kCount32, &o.scale},
        {"--gs-capture", kText, &o.gsCapture},
    };

    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(a, "--version")) {
            std::printf("vorundel %s\n", VORUNDEL_VERSION);
            return 0;
        }
        if (!std::strcmp(a, "--")) {
            for (i++; i < argc; i++) o.launcherArgs.push_back(argv[i]);
            break;
        }
        const OptionDef* def = nullptr;
        for (const OptionDef& d : defs)
            if (!std::strcmp(a, d.name)) def = &d;
        if (!def) {
            std::fprintf(stderr, "vorundel: unknown option '%s' (try --help)\n", a);
            return 2;
        }
        if (def->kind == kFlag) {
            *static_cast<bool*>(def->target) = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vorundel: option '%s' needs a value\n", a);
            return 2;
        }
        const char* v = argv[++i];
        u64 n = 0;
        switch (def->kind) {
        case kText:
            *static_cast<std::string*>(def->target) = v;
            break;
        case kCount:
        case kCount32:
            if (!parseCount(v, &n) || (def->kind == kCount32 && (n == 0 || n > 0xffffffffu))) {
                std::fprintf(stderr, "vorundel: option '%s' takes a number, not '%s'\n", a, v);
                return 2;
            }
            if (def->kind == kCount)
                *static_cast<u64*>(def->target) = n;
            else
                *static_cast<u32*>(def->target) = static_cast<u32>(n);
            break;
        case kFlag:
            break;
        }
    }

    // The disc must be there and readable before the console boots.
    std::string error;
    if (o.disc.empty()) {
        std::fprintf(stderr, "vorundel: no disc given (use --disc PATH: a disc folder or an ISO 9660 image)\n");
        return 1;
    }
    if (!host::discMount(o.disc, &error)) {
        std::fprintf(stderr, "vorundel: %s\n", error.c_str());
        return 1;
    }
    for (const std::string* file : {&o.padScript, &o.replay}) {
        if (file->empty()) continue;
        std::ifstream in(*file);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<host::PadScriptLine> lines;
        if (!in) error = "cannot be read";
        if (in && !host::padParseScript(text.str(), &lines, &error)) in.setstate(std::ios::failbit);
        if (!in) {
            std::fprintf(stderr, "vorundel: the pad input %s: %s\n", file->c_str(), error.c_str());
            return 1;
        }
    }

    host::KernelConfig config;
    config.fieldLimit = o.frames;
    // The game sees its own name and the launcher's arguments.
    static std::string name = "cdrom0:\\VORUNDEL.ELF;1";
    std::vector<char*> gameArgv;
    gameArgv.push_back(name.data());
    for (std::string& s : o.launcherArgs) gameArgv.push_back(s.data());
    gameArgv.push_back(nullptr);
    host::sndSetAudioOut(o.audioOut);
    return host::run(gameMain, static_cast<int>(gameArgv.size()) - 1, gameArgv.data(), config);
}
