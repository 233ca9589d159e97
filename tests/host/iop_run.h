// Helpers of the I/O-processor tests: a body run on the console's main
// thread, and a scratch folder per test.
#pragma once
#include <functional>
#include <string>

#include "common/scratch_dir.h"
#include "host/kernel.h"
#include "host/options.h"

namespace iop_test {

inline std::function<void()>& body() {
    static std::function<void()> f;
    return f;
}

inline int bodyEntry(int, char**) {
    body()();
    return 0;
}

// Runs `f` on the main thread of a fresh kernel run; returns the exit code.
inline int runOnConsole(std::function<void()> f, u64 fieldLimit = 0) {
    body() = std::move(f);
    host::KernelConfig config;
    config.fieldLimit = fieldLimit;
    return host::run(bodyEntry, 0, nullptr, config);
}

// A fresh empty folder for this test, removed when the process ends.
inline std::string scratch(const std::string& name) { return scratchdir::folder(name); }

inline void resetOptions() { host::options() = host::Options{}; }

}  // namespace iop_test
