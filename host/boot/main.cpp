// vorundel: boots the host console and runs the game on it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/display.h"
#include "host/entry.h"
#include "host/gs.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "host/snd.h"

namespace {

// Turns the command line into the shared host options, checks them, then boots the console and
// runs gameMain on it. The rows of the option table point straight into host::options(), so
// parsing stores each value where the host code reads it. Combinations of options, paths, the
// disc, the pad input and the display are then checked in that order, all before host::run. The
// path helpers explain a failure through a string, and main prints it as one line with fail. Bad
// arguments and paths end with code 2, a bad disc, pad input or display with 1, and otherwise the
// run's own code is returned.
const char kUsage[] =
    "usage: vorundel --disc PATH [options] [-- LANGUAGE ASPECT PLAYMODE IDLE PLAYTIME]\n"
    "  --disc PATH         the disc: a folder or an ISO 9660 image\n"
    "  --headless          run without a window (needed where there is no display)\n"
    "  --frames N          stop after N fields, 50 a second (0: no limit, the default)\n"
    "  --shots DIR         write PNG pictures of the output to DIR (made when missing)\n"
    "  --shot-every N      with --shots: one picture every N fields (default 1)\n"
    "  --skip-drawing      with --headless: draw only the pictures --shots writes (a run\n"
    "                      checked by its state, sound or files; fields/s then counts no drawing)\n"
    "  --pad-script FILE   drive the pads from a script\n"
    "  --record FILE       record the pad input of each field\n"
    "  --replay FILE       play a recording back\n"
    "  --cards DIR         memory-card folders (DIR/slot0, DIR/slot1; made when missing)\n"
    "  --host DIR          the host0: development folder (made when missing)\n"
    "  --audio-out FILE    write the mixed sound to a WAV file\n"
    "  --scale N           window scale (default 2; shrunk to fit the screen)\n"
    "  --gs-capture FILE   save the last complete field's GS input for gsreplay\n"
    "  --gs-threads N      draw the picture on up to N threads, 1 to 16 (default: the cores\n"
    "                      it may run on, at most 4), used only while the GS measures them to\n"
    "                      draw faster than one; the pictures are the same for every N\n"
    "  --help, --version\n"
    "launcher arguments (all five or none): LANGUAGE 0 English, 1 French, 2 German,\n"
    "  3 Spanish, 4 Italian; ASPECT and PLAYMODE are kept only; IDLE seconds without\n"
    "  pad input end the demo (default 60); PLAYTIME seconds of play on the story\n"
    "  levels end it (default 960). A timeout of 0 means none: -- 0 0 0 0 0\n"
    "keys (the first pad; game controllers are pads too, plugged in at any time):\n";

// Accepts a decimal number only when strtoull consumes the whole text, so "12x" fails because end
// stops at the x. The output is written on success alone.
bool parseCount(const char* text, u64* out) {
    if (!*text) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull takes a leading minus and wraps the value, so without this test "-1" would come
    // back as 18446744073709551615.
    if (*end || text[0] == '-') return false;
    *out = v;
    return true;
}

// Each failure is one line on stderr; the exit code says whose it is.
int fail(int code, const std::string& line) {
    std::fprintf(stderr, "vorundel: %s\n", line.c_str());
    // Handing the code back instead of exiting lets main write "return fail(...)" and leave by its
    // normal path.
    return code;
}

// Takes the error number as an argument so that callers can pass errno or the value of a
// std::error_code.
std::string reason(int error) { return std::strerror(error); }

// A file the run reads: it must be a regular file that opens.
bool checkReadable(const std::string& path, std::string* why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *why = errno == ENOENT ? "no such file" : reason(errno);
        return false;
    }
    // Folders are refused before the open because opening one with O_RDONLY succeeds on POSIX
    // systems.
    if (S_ISDIR(st.st_mode)) {
        *why = "is a folder, not a file";
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY);
    // The open result is tested first, so when it failed errno still belongs to open as the
    // message is built. The same branch takes files that opened but are not regular, which is why
    // the descriptor is closed only if it is valid.
    if (fd < 0 || !S_ISREG(st.st_mode)) {
        *why = fd < 0 ? "cannot be read (" + reason(errno) + ")" : "is not a regular file";
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// A file the run writes: an existing one must be writable, a new one must be
// creatable (tried, then removed again).
bool checkWritable(const std::string& path, std::string* why) {
    struct stat st;
    // Must be found out before the open below, since O_CREAT makes the file and the difference
    // could no longer be seen.
    bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        *why = "is a folder, not a file";
        return false;
    }
    // There is no O_TRUNC, so a file from an earlier run keeps its contents if a later check stops
    // this one.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
        *why = "cannot be written (" + reason(errno) + ")";
        return false;
    }
    ::close(fd);
    // Removes only what this check created; a file that was there before stays.
    if (!existed) ::unlink(path.c_str());
    return true;
}

// A folder the run writes into: made (with its parents) when missing.
bool makeFolder(const std::string& path, std::string* why) {
    std::error_code ec;
    // The error code is tested rather than the return value, because create_directories also
    // returns false when the folder already exists.
    std::filesystem::create_directories(path, ec);
    // Adding files to a folder takes both write and search permission, hence W_OK together with
    // X_OK.
    if (!ec && std::filesystem::is_directory(path, ec) && ::access(path.c_str(), W_OK | X_OK) == 0) return true;
    if (!ec && std::filesystem::exists(path)) ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec) ec = std::error_code(errno, std::generic_category());
    *why = "cannot make the folder (" + reason(ec.value()) + ")";
    return false;
}

// Drawing threads when --gs-threads is not given: one per core the process
// may run on (its affinity mask and CPU quota), at most 4, used while they
// draw faster.
u32 defaultGsThreads() {
    const u32 cores = host::gsUsableCores();
    // The cap applies to the default only: 12 usable cores give 4 threads and 2 give 2, while an
    // explicit --gs-threads may go up to 16.
    return cores > 4 ? 4 : cores;
}

// The kind fixes the type that the target must point to: bool for kFlag, std::string for kText,
// u64 for kCount and u32 for kCount32. kCount32 also refuses 0, which kCount allows because
// --frames 0 means no limit.
enum eKind { kFlag, kText, kCount, kCount32 };
struct OptionDef {
    const char* name;
    eKind kind;
    // The pointer carries no type, so the compiler cannot catch a kind that does not match its
    // field. A u32 field listed as kCount, for example, would be written with eight bytes.
    void* target;
};

}  // namespace

// Arguments are handled from left to right and the first bad one ends the program, so a --help
// placed after an unknown option is never reached.
int main(int argc, char** argv) {
    host::Options& o = host::options();
    // A new option needs its row here, with the kind that fits the field's type, and its line in
    // the usage text, which is not built from this table.
    const OptionDef defs[] = {
        {"--disc", kText, &o.disc},
        {"--headless", kFlag, &o.headless},
        {"--skip-drawing", kFlag, &o.skipDrawing},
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
        {"--gs-threads", kCount32, &o.gsThreads},
        {"--gs-capture", kText, &o.gsCapture},
    };

    // Remembers which options were named, since the stored values cannot tell an option left out
    // from one given its default value. With this, "--shot-every 1" without --shots is still
    // refused.
    std::vector<std::string> given;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            std::fputs(host::padKeyboardHelp().c_str(), stdout);
            return 0;
        }
        if (!std::strcmp(a, "--version")) {
            std::printf("vorundel %s\n", VORUNDEL_VERSION);
            return 0;
        }
        if (!std::strcmp(a, "--")) {
            // The first i++ steps over the "--" itself. Everything after it goes to the game
            // unread, even text that looks like an option.
            for (i++; i < argc; i++) o.launcherArgs.push_back(argv[i]);
            break;
        }
        const OptionDef* def = nullptr;
        // Names are compared whole, dashes included, so "--frames=5" matches nothing and is
        // reported as unknown.
        for (const OptionDef& d : defs)
            if (!std::strcmp(a, d.name)) def = &d;
        if (!def) {
            std::fprintf(stderr, "vorundel: unknown option '%s' (try --help)\n", a);
            return 2;
        }
        given.push_back(def->name);
        if (def->kind == kFlag) {
            *static_cast<bool*>(def->target) = true;
            // A flag has no value, so it must leave before the code below takes the next argument
            // as one.
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vorundel: option '%s' needs a value\n", a);
            return 2;
        }
        // The increment consumes the value, so the loop does not go on to read it as an option.
        // When an option is repeated, the last value stands.
        const char* v = argv[++i];
        u64 n = 0;
        switch (def->kind) {
        case kText:
            *static_cast<std::string*>(def->target) = v;
            break;
        case kCount:
        case kCount32:
            // The range is tested only after a successful parse. The upper limit protects the cast
            // to u32 below, where 4294967296 would otherwise become 0.
            if (!parseCount(v, &n) || (def->kind == kCount32 && (n == 0 || n > 0xffffffffu))) {
                std::fprintf(stderr, "vorundel: option '%s' takes a number, not '%s'\n", a, v);
                return 2;
            }
            if (def->kind == kCount)
                *static_cast<u64*>(def->target) = n;
            else
                *static_cast<u32*>(def->target) = static_cast<u32>(n);
            break;
        // Flags never get this far; the case only makes the switch cover each value of the enum.
        case kFlag:
            break;
        }
    }

    auto isGiven = [&](const char* name) {
        for (const std::string& g : given)
            if (g == name) return true;
        return false;
    };
    if (isGiven("--shot-every") && o.shots.empty()) return fail(2, "--shot-every needs --shots DIR");
    if (o.skipDrawing && !o.headless) return fail(2, "--skip-drawing needs --headless (a window shows every picture)");
    // Zero was already refused during parsing as a kCount32 value, so only the upper end is left
    // to test.
    if (o.gsThreads > 16) return fail(2, "--gs-threads takes 1 to 16");
    // The pictures are the same on any number of threads, so a run uses the cores.
    if (!isGiven("--gs-threads")) o.gsThreads = defaultGsThreads();
    // An empty list is valid and leaves the game with its name as the only argument.
    if (!o.launcherArgs.empty()) {
        if (o.launcherArgs.size() < 5)
            return fail(2, "give all five launcher arguments (LANGUAGE ASPECT PLAYMODE IDLE PLAYTIME) or none");
        // The launcher passes five numbers; more are the program's own business.
        for (size_t k = 0; k < 5; k++) {
            u64 n = 0;
            // The parsed number is used for this test only; the game receives the original text.
            // "70000" fails the range, and "abc" fails the parse.
            if (!parseCount(o.launcherArgs[k].c_str(), &n) || n > 0xffff)
                return fail(2, "launcher argument '" + o.launcherArgs[k] + "' is not a number from 0 to 65535");
        }
    }

    // Every path is checked before the console boots: a failure mid-run
    // would lose the run.
    std::string why;
    // Ties each path option to the check for its use: inputs must be readable, outputs writable,
    // and folders are made on the spot. Those folders remain even if a later check stops the
    // program. The path members are references into the options, so nothing is copied.
    const struct {
        const char* option;
        const std::string& path;
        bool (*check)(const std::string&, std::string*);
    } paths[] = {
        {"--pad-script", o.padScript, checkReadable}, {"--replay", o.replay, checkReadable},
        {"--record", o.record, checkWritable},        {"--gs-capture", o.gsCapture, checkWritable},
        {"--audio-out", o.audioOut, checkWritable},   {"--shots", o.shots, makeFolder},
        {"--cards", o.cards, makeFolder},             {"--host", o.hostDir, makeFolder},
    };
    // An empty path means that the option was not used, and is skipped. The reason string is
    // written only by a failing check, which returns at once, so it is still empty after the loop.
    for (const auto& p : paths)
        if (!p.path.empty() && !p.check(p.path, &why))
            return fail(2, std::string(p.option) + " " + p.path + ": " + why);

    // The disc must be there and readable before the console boots.
    std::string error;
    if (o.disc.empty()) return fail(1, "no disc given (use --disc PATH: a disc folder or an ISO 9660 image)");
    // Mounting has to come before the search for SYSTEM.CNF, which looks on the mounted disc.
    if (!host::discMount(o.disc, &error)) return fail(1, error);
    // The console boots only a disc that has its configuration file.
    if (!host::discFind("SYSTEM.CNF"))
        return fail(1, o.disc + " is not a game disc: it has no SYSTEM.CNF at its top (see README: a disc of your own)");
    // This is a trial parse: the resulting lines are dropped, and only success or failure counts.
    // It turns a malformed script into an error before the boot instead of during the run.
    for (const std::string* file : {&o.padScript, &o.replay}) {
        if (file->empty()) continue;
        std::ifstream in(*file);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<host::PadScriptLine> lines;
        if (!in) error = "cannot be read";
        // A parse failure is recorded in the stream's own state, so the single test below covers
        // both a file that did not open and text that did not parse.
        if (in && !host::padParseScript(text.str(), &lines, &error)) in.setstate(std::ios::failbit);
        if (!in) return fail(1, "the pad input " + *file + ": " + error);
    }
    if (!o.headless && !host::displayAvailable(&why))
        return fail(1, "no display: use --headless" + (why.empty() ? "" : " (" + why + ")"));

    host::KernelConfig config;
    config.fieldLimit = o.frames;
    // The game sees its own name and the launcher's arguments.
    static std::string name = "cdrom0:\\VORUNDEL.ELF;1";
    // The pointers lead into the buffers of the strings themselves, so neither the name nor the
    // launcher arguments may be changed or moved until the run is over.
    std::vector<char*> gameArgv;
    gameArgv.push_back(name.data());
    for (std::string& s : o.launcherArgs) gameArgv.push_back(s.data());
    // The list ends with a null pointer, as the C convention for argv asks, and the count passed
    // to the run leaves it out. Five launcher arguments give seven entries and a count of 6.
    gameArgv.push_back(nullptr);
    host::sndSetAudioOut(o.audioOut);
    // Taken just before the run, so the checks above do not count in the measured time but the
    // console's start-up does.
    auto start = std::chrono::steady_clock::now();
    int rc = host::run(gameMain, static_cast<int>(gameArgv.size()) - 1, gameArgv.data(), config);
    // A failing run ends with its one line: the game's fatal error, naming
    // the file at fault, or the host's own reason.
    if (rc != 0)
        fail(rc, host::exitReason().empty() ? "the game stopped with exit code " + std::to_string(rc)
                                             : host::exitReason());
    // The summary is printed after a failed run too, on stdout, while the failure line goes to
    // stderr.
    if (o.headless) {
        // Fields emulated per second of wall time, start-up included (50 is real time in PAL).
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        u64 fields = host::fieldCount();
        // 250 fields in 2.50 s print as 100.0 fields/s, twice real time. The test on seconds
        // avoids a division by zero.
        std::printf("vorundel: %llu fields in %.2f s: %.1f fields/s\n", static_cast<unsigned long long>(fields),
                    seconds, seconds > 0 ? static_cast<double>(fields) / seconds : 0.0);
    }
    return rc;
}
