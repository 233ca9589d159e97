// Replays whole captured fields (vorundel --gs-capture) through the GS alone
// and times them: the reference rasteriser on one thread, then the fast path
// on each thread setting asked for, in pairs: a run of one thread beside a
// run of the setting, the two taking turns at going first, so that both see
// the same load; and one thread paired with itself (the control: what the
// load alone makes of two runs of the same). Every fast replay's final GS
// memory is compared with the reference's, byte for byte. Prints one
// markdown table row a run: ms a field on the clock (the run's mean, its
// median and best field), times real time (50 fields/s), the drawing
// thread's own CPU time (median), the ratios to the reference on the clock
// and CPU to CPU, how many of the runs of primitives the GS measured it
// shared among its threads, and where shared batches lose time (the drawing
// thread waiting at their ends for tiles other threads draw, the share of
// tiles it drew itself); then for each scene and setting the geometric mean
// over the pairs of the setting's time over one thread's, the worst and the
// best pair.
//
//   gs_scenes [--threads 2,4,4s,auto] [--pairs N] [--seconds S] [--fields N] [--busy N] [--sse2] [--fast-only] NAME=CAPTURE...
//
// --threads: N is up to N threads as the program's --gs-threads N draws
// (shared only while the GS measures that faster than one thread), Ns is N
// threads sharing every batch worth sharing (the cost of sharing itself),
// auto the program's default (its cores, at most 4, measured); 1 is the
// control, which is always run (`--threads 1`: the control alone);
// --pairs N pairs a setting (8 unless given), each run S seconds (2) of
// fields; --busy N runs N processes spinning beside the bench, each pinned
// to one of its CPUs in turn (a loaded machine); --sse2 draws with the SSE2 kernels where the CPU has AVX2;
// --fields N times N fields a run instead of S seconds' worth; --fast-only
// leaves out the reference and the comparison (for a profiler: each fast
// run then replays N + 1 fields). Exit code 1 when a replay's memory
// differs from the reference's, 2 for bad arguments.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// A run's fields: the mean time a field on the clock (the run's whole time
// over its fields, every slow field in it), the median and best field, and
// the drawing thread's median CPU time.
struct Timing {
    double mean = 0, median = 0, best = 0, cpu = 0;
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
    return Timing{total / static_cast<double>(t.size()), t[t.size() / 2], t.front(), c[c.size() / 2], t.size()};
}

void setThreads(const Threads& t) {
    if (t.always)
        gsSetThreads(t.n);
    else if (t.n)
        gsSetThreadsAuto(t.n);
    else
        gsSetThreadsAuto(std::min(gsUsableCores(), 4u));
}

// Processes spinning until they are killed, one a core asked for, each
// pinned to one of the CPUs the bench may run on, in turn: every core the
// drawing thread may move to has a spinner of its own (left free, they
// share the cores so that the drawing thread has one to itself in some
// runs and half of one in others, as the scheduler happens to place them).
struct Busy {
    std::vector<pid_t> pids;
    explicit Busy(u32 n) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        std::vector<int> cpus;
        if (sched_getaffinity(0, sizeof mask, &mask) == 0)
            for (int c = 0; c < CPU_SETSIZE; c++)
                if (CPU_ISSET(c, &mask)) cpus.push_back(c);
        for (u32 i = 0; i < n; i++) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the bench
                if (!cpus.empty()) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(cpus[i % cpus.size()], &one);
                    sched_setaffinity(0, sizeof one, &one);
                }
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
    std::fprintf(stderr, "gs_scenes: %s\nusage: gs_scenes [--threads 2,4,4s,auto] [--pairs N] [--seconds S] [--fields N] [--busy N] [--sse2] [--fast-only] NAME=CAPTURE...\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Threads> threads = {{4}};
    double seconds = 2.0;
    u32 pairs = 8;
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
        } else if (a == "--pairs" && more) {
            const long n = std::atol(argv[++i]);
            if (n < 1 || n > 100) return usage("--pairs takes 1 to 100");
            pairs = static_cast<u32>(n);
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
    std::printf("| scene | path | threads | pair | ms a field (mean) | median | best | x real time | CPU ms, drawing thread | "
                "x reference (clock) | x reference (CPU/CPU) | fields | memory | runs shared | ms a field waiting for tiles "
                "(waits, asleep) | tiles the drawing thread drew |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    Busy spinners(busy);
    bool allSame = true;
    // A setting's pairs in a scene: its runs' times beside the one-thread
    // runs they were paired with.
    struct Pairs {
        std::string scene, threads;
        std::vector<double> wall, oneWall, cpu, oneCpu;
    };
    std::vector<Pairs> summary;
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
            std::printf("| %s | reference | 1 | | %.2f | %.2f | %.2f | %.2f | %.2f | 1.00 | 1.00 | %zu | | | | |\n", s.name.c_str(),
                        ref.mean * 1e3, ref.median * 1e3, ref.best * 1e3, 0.02 / ref.mean, ref.cpu * 1e3, ref.fields);
            std::fflush(stdout);
        }
        gsSetFastPath(true);
        // One run of setting `t`: its first field compared with the
        // reference (not timed), then timed.
        auto run = [&](const Threads& t, const std::string& label, u32 pair) {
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
            std::printf("| %s | fast | %s | %u | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %zu | %s | %s | %s | %s |\n",
                        s.name.c_str(), label.c_str(), pair, ft.mean * 1e3, ft.median * 1e3, ft.best * 1e3, 0.02 / ft.mean,
                        ft.cpu * 1e3, fastOnly ? 0.0 : ref.mean / ft.mean, fastOnly ? 0.0 : ref.cpu / ft.cpu, ft.fields,
                        verdict.c_str(), sharedRuns.c_str(), waited, drawnHere);
            std::fflush(stdout);
            return ft;
        };
        // The control first: one thread paired with itself.
        const size_t first = summary.size();
        summary.push_back({s.name, "1 (control)", {}, {}, {}, {}});
        for (const Threads& t : threads)
            if (t.n != 1 || t.always) summary.push_back({s.name, t.label(), {}, {}, {}, {}});
        for (u32 pair = 1; pair <= pairs; pair++) {
            for (size_t k = first; k < summary.size(); k++) {
                Pairs& p = summary[k];
                const bool control = k == first;
                const Threads t = control ? Threads{1} : *std::find_if(threads.begin(), threads.end(), [&](const Threads& x) {
                    return x.label() == p.threads;
                });
                // Which runs first takes turns, so that neither is always the one after the other.
                const std::string oneLabel = control ? "1 (control, a)" : "1 (with " + p.threads + ")";
                const std::string label = control ? "1 (control, b)" : p.threads;
                Timing one, other;
                if (pair % 2) {
                    one = run(Threads{1}, oneLabel, pair);
                    other = run(t, label, pair);
                } else {
                    other = run(t, label, pair);
                    one = run(Threads{1}, oneLabel, pair);
                }
                p.oneWall.push_back(one.mean);
                p.wall.push_back(other.mean);
                p.oneCpu.push_back(one.cpu);
                p.cpu.push_back(other.cpu);
            }
        }
        gsSetThreads(1);
    }
    // Each setting against the one-thread runs it was paired with: the
    // geometric mean of its time over theirs, and the worst pair.
    std::printf("\n| scene | threads | pairs | ms a field, one thread (mean of its runs) | ms a field, the setting | x one thread's time, "
                "geometric mean of the pairs | worst pair | best pair | pairs more than 3 %% slower | CPU ms a field, drawing "
                "thread: one thread | the setting | x one thread's (geometric mean) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Pairs& p : summary) {
        double logSum = 0, cpuLogSum = 0, worst = 0, best = 1e9, oneSum = 0, sum = 0, oneCpuSum = 0, cpuSum = 0;
        int slower = 0;
        for (size_t i = 0; i < p.wall.size(); i++) {
            const double r = p.wall[i] / p.oneWall[i];
            logSum += std::log(r);
            cpuLogSum += std::log(p.cpu[i] / p.oneCpu[i]);
            worst = std::max(worst, r);
            best = std::min(best, r);
            slower += r > 1.03 ? 1 : 0;
            oneSum += p.oneWall[i];
            sum += p.wall[i];
            oneCpuSum += p.oneCpu[i];
            cpuSum += p.cpu[i];
        }
        const double n = static_cast<double>(p.wall.size());
        std::printf("| %s | %s | %zu | %.2f | %.2f | **%.3f** | %.3f | %.3f | %d | %.2f | %.2f | %.3f |\n", p.scene.c_str(),
                    p.threads.c_str(), p.wall.size(), oneSum / n * 1e3, sum / n * 1e3, std::exp(logSum / n), worst, best, slower,
                    oneCpuSum / n * 1e3, cpuSum / n * 1e3, std::exp(cpuLogSum / n));
    }
    std::printf("\nload %.1f after\n", loadAverage());

    return allSame ? 0 : 1;
}
