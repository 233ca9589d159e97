// Replays whole captured fields (vorundel --gs-capture) through the GS alone
// and times them: the reference rasteriser on one thread, then the fast path
// on each thread count asked for. Every fast replay's final GS memory is
// compared with the reference's, byte for byte. Prints one markdown table a
// run: ms a field on the clock (median and best), times real time (50
// fields/s), the drawing thread's own CPU time (median), the ratios to the
// reference on the clock and CPU to CPU, how many of the runs of
// primitives the GS measured it shared among its threads, and where shared
// batches lose time (the drawing thread waiting at their ends for tiles
// other threads draw, the share of tiles it drew itself); then, with
// --runs N, a summary:
// each setting's median over the runs, and whether it drew slower than one
// thread.
//
//   gs_scenes [--threads 1,4,4s,auto] [--runs N] [--seconds S] [--fields N] [--busy N] [--sse2] [--fast-only] NAME=CAPTURE...
//
// --threads: N is up to N threads as the program's --gs-threads N draws
// (shared only while the GS measures that faster than one thread), Ns is N
// threads sharing every batch worth sharing (the cost of sharing itself),
// auto the program's default (its cores, at most 4, measured);
// --busy N runs N processes spinning beside the bench (a loaded machine);
// --runs N times every setting N times, the settings taking turns (so a
// change of load falls on all of them); --sse2 draws with the SSE2 kernels
// where the CPU has AVX2; --fields N times N fields a row instead of S
// seconds' worth; --fast-only leaves out the reference and the comparison
// (for a profiler: each fast row then replays N + 1 fields). Exit code 1
// when a replay's memory differs from the reference's, 2 for bad arguments.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/gs.h"
#include "host/gs_capture.h"

using namespace host;

namespace {

struct Scene {
    std::string name;
    GsCapture capture;
};

// A thread setting: up to N drawing threads as the program's --gs-threads N
// uses them (shared only while the GS measures that faster), 0 for the
// program's default (the cores it may run on, at most 4); `always`: N
// threads sharing every batch worth sharing, unmeasured ("4s").
struct Threads {
    u32 n = 1;
    bool always = false;
    std::string label() const { return n ? std::to_string(n) + (always ? "s" : "") : std::string("auto"); }
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The calling thread's CPU time in seconds.
double cpuNow() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One field of `s` from its start: the memory and registers put back (not
// timed), then its stream replayed. Returns the seconds the stream took on
// the clock and in the drawing thread's CPU time (which a loaded machine
// disturbs far less: on one drawing thread it stands for a quiet core).
std::pair<double, double> field(const Scene& s, const GsCapture& start) {
    gsCaptureReplay(start);
    const double t0 = now(), c0 = cpuNow();
    for (const GsCaptureRecord& r : s.capture.records) gsGifInput(r.path, r.data.data(), static_cast<u32>(r.data.size()));
    // Reading CSR waits for every drawing band.
    volatile u64 csr = gsPrivRead(kGsCsr);
    (void)csr;
    return {now() - t0, cpuNow() - c0};
}

struct Timing {
    double median = 0, best = 0, cpu = 0;
    size_t fields = 0;
};

// Replays until `seconds` have gone and at least `least` fields were drawn,
// or `exactly` fields when that is not 0.
Timing timeFields(const Scene& s, const GsCapture& start, double seconds, size_t least, size_t exactly) {
    std::vector<double> t, c;
    double total = 0;
    while (exactly ? t.size() < exactly : (total < seconds || t.size() < least)) {
        const auto [wall, cpu] = field(s, start);
        t.push_back(wall);
        c.push_back(cpu);
        total += wall;
    }
    std::sort(t.begin(), t.end());
    std::sort(c.begin(), c.end());
    return Timing{t[t.size() / 2], t.front(), c[c.size() / 2], t.size()};
}

void setThreads(const Threads& t) {
    if (t.always)
        gsSetThreads(t.n);
    else if (t.n)
        gsSetThreadsAuto(t.n);
    else
        gsSetThreadsAuto(std::min(gsUsableCores(), 4u));
}

// Processes spinning until they are killed, one a core asked for.
struct Busy {
    std::vector<pid_t> pids;
    explicit Busy(u32 n) {
        for (u32 i = 0; i < n; i++) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile u64 spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~Busy() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

double loadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

int usage(const char* why) {
    std::fprintf(stderr, "gs_scenes: %s\nusage: gs_scenes [--threads 1,4,4s,auto] [--runs N] [--seconds S] [--fields N] [--busy N] [--sse2] [--fast-only] NAME=CAPTURE...\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Threads> threads = {{1}, {4}};
    double seconds = 2.0;
    u32 runs = 1;
    u32 busy = 0;
    size_t fields = 0;
    bool sse2 = false, fastOnly = false;
    std::vector<Scene> scenes;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--threads" && more) {
            threads.clear();
            std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                size_t end = list.find(',', at);
                if (end == std::string::npos) end = list.size();
                const std::string item = list.substr(at, end - at);
                const long n = item == "auto" ? 0 : std::atol(item.c_str());
                const bool always = !item.empty() && item.back() == 's';
                if (n < 0 || n > 16 || (n == 0 && item != "auto") ||
                    item != (n ? std::to_string(n) + (always ? "s" : "") : std::string("auto")))
                    return usage("--threads takes 1 to 16, 1s to 16s (always shared) or auto");
                threads.push_back({static_cast<u32>(n), always});
                at = end + 1;
            }
        } else if (a == "--seconds" && more) {
            seconds = std::atof(argv[++i]);
            if (!(seconds > 0)) return usage("--seconds takes a positive number");
        } else if (a == "--runs" && more) {
            const long n = std::atol(argv[++i]);
            if (n < 1 || n > 100) return usage("--runs takes 1 to 100");
            runs = static_cast<u32>(n);
        } else if (a == "--busy" && more) {
            busy = static_cast<u32>(std::atol(argv[++i]));
        } else if (a == "--fields" && more) {
            const long n = std::atol(argv[++i]);
            if (n < 1) return usage("--fields takes a positive count");
            fields = static_cast<size_t>(n);
        } else if (a == "--sse2") {
            sse2 = true;
        } else if (a == "--fast-only") {
            fastOnly = true;
        } else if (a.rfind("--", 0) == 0) {
            return usage(("unknown option " + a).c_str());
        } else {
            const size_t eq = a.find('=');
            Scene s;
            s.name = eq == std::string::npos ? a : a.substr(0, eq);
            const std::string path = eq == std::string::npos ? a : a.substr(eq + 1);
            std::string error;
            if (!gsCaptureLoad(path, &s.capture, &error)) {
                std::fprintf(stderr, "gs_scenes: %s\n", error.c_str());
                return 2;
            }
            scenes.push_back(std::move(s));
        }
    }
    if (scenes.empty()) return usage("name at least one capture");
    gsSetFastAvx2(!sse2);
    const bool avx = !sse2 && gsFastAvx2Available();
    std::printf("GS scene replays: %s build, %s kernels, %u cores to run on, load %.1f before, %u busy processes beside\n\n",
                sizeof(void*) == 8 ? "x86-64" : "i386", avx ? "AVX2" : "SSE2", gsUsableCores(),
                loadAverage(), busy);
    std::printf("| scene | path | threads | run | ms a field (median) | best | x real time | CPU ms, drawing thread | "
                "x reference (clock) | x reference (CPU/CPU) | fields | memory | runs shared | ms a field waiting for tiles "
                "(waits, asleep) | tiles the drawing thread drew |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    Busy spinners(busy);
    bool allSame = true;
    struct Summary {
        std::string scene, threads;
        std::vector<double> wall, cpu;
        double refWall = 0, refCpu = 0;
    };
    std::vector<Summary> summary;
    for (const Scene& s : scenes) {
        GsCapture start = s.capture;
        start.records.clear();
        gsSetThreads(1);
        std::vector<u8> reference;
        Timing ref;
        if (!fastOnly) {
            gsSetFastPath(false);
            field(s, start);
            reference.assign(gsMemory(), gsMemory() + kGsMemorySize);
            ref = timeFields(s, start, seconds / 2, 3, fields);
            std::printf("| %s | reference | 1 | | %.2f | %.2f | %.2f | %.2f | 1.00 | 1.00 | %zu | | | | |\n", s.name.c_str(),
                        ref.median * 1e3, ref.best * 1e3, 0.02 / ref.median, ref.cpu * 1e3, ref.fields);
            std::fflush(stdout);
        }
        gsSetFastPath(true);
        const size_t first = summary.size();
        for (const Threads& t : threads) summary.push_back({s.name, t.label(), {}, {}, ref.median, ref.cpu});
        for (u32 run = 1; run <= runs; run++) {
            for (size_t k = 0; k < threads.size(); k++) {
                const Threads& t = threads[k];
                setThreads(t);
                field(s, start);
                const u8* mem = gsMemory();
                const bool same = fastOnly || std::memcmp(mem, reference.data(), kGsMemorySize) == 0;
                std::string verdict = fastOnly ? "not compared" : "identical";
                if (!same) {
                    allSame = false;
                    u32 at = 0;
                    while (mem[at] == reference[at]) at++;
                    char line[96];
                    std::snprintf(line, sizeof line, "DIFFERS at byte 0x%x", at);
                    verdict = line;
                }
                const GsThreadStats before = gsThreadStats();
                const Timing ft = timeFields(s, start, seconds, 5, fields);
                const GsThreadStats after = gsThreadStats();
                // The measured runs that shared, of all; "all" where every batch worth it is shared.
                const u64 shared = after.sharedRuns - before.sharedRuns;
                const u64 measuredRuns = shared + after.aloneRuns - before.aloneRuns;
                const std::string sharedRuns = after.threads == 1 ? "" :
                                               !after.measured  ? "all" :
                                                                  std::to_string(shared) + "/" + std::to_string(measuredRuns);
                // Where sharing loses time: the drawing thread waiting at batch ends for tiles
                // others draw (ms a field), and the share of the tiles it drew itself.
                char waited[64] = "", drawnHere[32] = "";
                if (after.sharedBatches != before.sharedBatches) {
                    std::snprintf(waited, sizeof waited, "%.2f (%.1f a field, %.1f asleep)",
                                  (after.waitSeconds - before.waitSeconds) * 1e3 / static_cast<double>(ft.fields),
                                  static_cast<double>(after.waits - before.waits) / static_cast<double>(ft.fields),
                                  static_cast<double>(after.sleeps - before.sleeps) / static_cast<double>(ft.fields));
                    std::snprintf(drawnHere, sizeof drawnHere, "%.0f %%",
                                  100.0 * static_cast<double>(after.tilesDrawnHere - before.tilesDrawnHere) /
                                      static_cast<double>(after.tiles - before.tiles));
                }
                summary[first + k].wall.push_back(ft.median);
                summary[first + k].cpu.push_back(ft.cpu);
                std::printf("| %s | fast | %s | %u | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %zu | %s | %s | %s | %s |\n",
                            s.name.c_str(), t.label().c_str(), run, ft.median * 1e3, ft.best * 1e3, 0.02 / ft.median,
                            ft.cpu * 1e3, fastOnly ? 0.0 : ref.median / ft.median, fastOnly ? 0.0 : ref.cpu / ft.cpu,
                            ft.fields, verdict.c_str(), sharedRuns.c_str(), waited, drawnHere);
                std::fflush(stdout);
            }
        }
        gsSetThreads(1);
    }
    if (runs > 1) {
        // Each setting's median over the runs, against one thread's.
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        std::printf("\n| scene | threads | runs | ms a field, median of the runs' medians | the runs' medians, least to most | "
                    "CPU ms, drawing thread | x one thread (clock) | x reference (CPU/CPU) | slower than one thread's median | "
                    "by more than 1 %% | slower than one thread's slowest run |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
        int rows = 0, slowerThanMedian = 0, slowerBeyondNoise = 0, slowerThanSlowest = 0;
        for (size_t i = 0; i < summary.size(); i++) {
            const Summary& m = summary[i];
            const Summary* one = nullptr;
            for (const Summary& o : summary)
                if (o.scene == m.scene && o.threads == "1") one = &o;
            const double wall = median(m.wall), cpu = median(m.cpu);
            const double oneWall = one ? median(one->wall) : 0;
            const double oneSlowest = one ? *std::max_element(one->wall.begin(), one->wall.end()) : 0;
            const auto [least, most] = std::minmax_element(m.wall.begin(), m.wall.end());
            const bool compared = one && one != &m;
            rows += compared ? 1 : 0;
            const bool beyondNoise = wall > oneWall * 1.01;
            slowerThanMedian += compared && wall > oneWall ? 1 : 0;
            slowerBeyondNoise += compared && beyondNoise ? 1 : 0;
            slowerThanSlowest += compared && wall > oneSlowest ? 1 : 0;
            std::printf("| %s | %s | %zu | %.2f | %.2f-%.2f | %.2f | %s | %s | %s | %s | %s |\n", m.scene.c_str(), m.threads.c_str(),
                        m.wall.size(), wall * 1e3, *least * 1e3, *most * 1e3, cpu * 1e3, one ? std::to_string(oneWall / wall).substr(0, 4).c_str() : "",
                        fastOnly ? "" : std::to_string(m.refCpu / cpu).substr(0, 4).c_str(),
                        !compared ? "" : (wall > oneWall ? "SLOWER" : "no"), !compared ? "" : (beyondNoise ? "SLOWER" : "no"),
                        !compared ? "" : (wall > oneSlowest ? "SLOWER" : "no"));
        }
        std::printf("\nrows slower than one thread's median: %d of %d; by more than 1 %%: %d of %d; slower than one "
                    "thread's slowest run: %d of %d\n",
                    slowerThanMedian, rows, slowerBeyondNoise, rows, slowerThanSlowest, rows);
    }
    std::printf("\nload %.1f after\n", loadAverage());

    return allSame ? 0 : 1;
}
