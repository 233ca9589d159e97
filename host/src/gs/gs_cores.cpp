// The cores this process may draw on: the CPUs its affinity mask lets it run
// on, fewer where a control group caps its CPU time (a container given a
// quota of 1.5 CPUs on a machine of 8 runs at most 2 threads at once).
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/gs.h"

namespace host {

namespace {

// A whole small file as text ("" when it cannot be read).
std::string readText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The cores a quota of `quota` per `period` microseconds allows (rounded up),
// or 0 for none (no quota, or numbers that make no sense).
u32 quotaCores(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long cores = (quota + period - 1) / period;
    return cores > 4096 ? 4096 : static_cast<u32>(cores);
}

// The lowest of two limits where 0 is none.
u32 lower(u32 a, u32 b) { return a == 0 ? b : (b == 0 ? a : (a < b ? a : b)); }

}  // namespace

u32 gsCpuMaxCores(const std::string& cpuMax) {
    // "max 100000" or "150000 100000".
    if (cpuMax.rfind("max", 0) == 0) return 0;
    long long quota = 0, period = 0;
    if (std::sscanf(cpuMax.c_str(), "%lld %lld", &quota, &period) != 2) return 0;
    return quotaCores(quota, period);
}

u32 gsCfsQuotaCores(const std::string& quotaUs, const std::string& periodUs) {
    long long quota = 0, period = 0;
    if (std::sscanf(quotaUs.c_str(), "%lld", &quota) != 1 || std::sscanf(periodUs.c_str(), "%lld", &period) != 1) return 0;
    return quotaCores(quota, period);
}

u32 gsCoresOf(u32 maskCores, u32 quotaCores) {
    u32 n = lower(maskCores, quotaCores);
    return n < 1 ? 1 : n;
}

u32 gsUsableCores(const std::string& root) {
    u32 mask = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) mask = static_cast<u32>(CPU_COUNT(&set));
    // The control groups the process is in: "0::/path" (version 2), or
    // "N:cpu,cpuacct:/path" (version 1); each level of the path may set a quota.
    u32 quota = 0;
    const std::string groups = readText(root + "/proc/self/cgroup");
    for (size_t at = 0; at < groups.size();) {
        size_t end = groups.find('\n', at);
        if (end == std::string::npos) end = groups.size();
        const std::string line = groups.substr(at, end - at);
        at = end + 1;
        const size_t c1 = line.find(':'), c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
        if (c2 == std::string::npos) continue;
        const std::string controllers = line.substr(c1 + 1, c2 - c1 - 1);
        std::string path = line.substr(c2 + 1);
        if (path.find("..") != std::string::npos) continue;
        std::string dirs;  // the hierarchy's top folder
        const bool v2 = line.compare(0, c1, "0") == 0 && controllers.empty();
        if (v2) {
            dirs = root + "/sys/fs/cgroup";
        } else {
            bool cpu = false;
            for (size_t s = 0; s <= controllers.size();) {
                size_t e = controllers.find(',', s);
                if (e == std::string::npos) e = controllers.size();
                if (controllers.compare(s, e - s, "cpu") == 0) cpu = true;
                s = e + 1;
            }
            if (!cpu) continue;
            dirs = root + "/sys/fs/cgroup/" + controllers;
            if (readText(dirs + "/cpu.cfs_period_us").empty()) dirs = root + "/sys/fs/cgroup/cpu";
        }
        for (;;) {
            const std::string dir = dirs + (path == "/" ? "" : path);
            quota = lower(quota, v2 ? gsCpuMaxCores(readText(dir + "/cpu.max"))
                                    : gsCfsQuotaCores(readText(dir + "/cpu.cfs_quota_us"), readText(dir + "/cpu.cfs_period_us")));
            if (path.empty() || path == "/") break;
            const size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    return gsCoresOf(mask, quota);
}

double gsUsableIdleSeconds() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1.0;
    const long tick = sysconf(_SC_CLK_TCK);
    if (tick <= 0) return -1.0;
    // "cpuN user nice system idle iowait ..." a line for each CPU, in ticks.
    const std::string stat = readText("/proc/stat");
    double ticks = 0;
    bool any = false;
    for (size_t at = 0; at < stat.size();) {
        size_t end = stat.find('\n', at);
        if (end == std::string::npos) end = stat.size();
        const std::string line = stat.substr(at, end - at);
        at = end + 1;
        int cpu = -1;
        unsigned long long user, nice, system, idle, iowait;
        if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle, &iowait) != 6)
            continue;
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set)) continue;
        ticks += static_cast<double>(idle) + static_cast<double>(iowait);
        any = true;
    }
    return any ? ticks / static_cast<double>(tick) : -1.0;
}

}  // namespace host
