// Shared by the system-layer tests: runs code on the console's main thread
// (a fatal error ends the run there), captures the debug terminal and records
// what the consoles draw.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "host/options.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysPrintf.h"

namespace systest {

inline std::string& terminal() {
    static std::string s;
    return s;
}
inline void captureTerminal(const char* text) { terminal() += text; }

// Captures the terminal for the life of the object.
struct TerminalCapture {
    TerminalCapture() {
        terminal().clear();
        sysSetTerminalFn(captureTerminal);
    }
    ~TerminalCapture() { sysSetTerminalFn(nullptr); }
    const std::string& text() const { return terminal(); }
};

inline std::function<void()>& consoleBody() {
    static std::function<void()> f;
    return f;
}
inline int runConsoleBody(int, char**) {
    consoleBody()();
    return 0;
}

// Runs `fn` as the console's main thread and returns the run's exit code
// (0 when fn returns). Objects that must outlive a fatal error belong to the
// caller: the thread's stack is abandoned when the run stops.
inline int runOnConsole(std::function<void()> fn) {
    consoleBody() = std::move(fn);
    host::options().headless = true;  // never a window from a test
    host::KernelConfig config;
    int rc = host::run(runConsoleBody, 0, nullptr, config);
    consoleBody() = nullptr;
    return rc;
}

// One console image as drawn.
struct Shown {
    const pltDevConsGrid* grid;
    std::string text;  // the grid's lines without trailing spaces, joined by '\n', trailing empty lines dropped
    bool backdrop;
    u32 colour;
    int x0, y0, x1, y1;
};

inline std::vector<Shown>& shown() {
    static std::vector<Shown> v;
    return v;
}

inline std::string gridText(const pltDevConsGrid* g) {
    std::string all;
    for (int r = 0; r < g->lines; r++) {
        std::string line(g->cells + r * g->columns, g->columns);
        line.erase(line.find_last_not_of(' ') + 1);
        if (r) all += '\n';
        all += line;
    }
    all.erase(all.find_last_not_of('\n') + 1);
    return all;
}

inline void recordImage(const sysConsoleImage& image) {
    shown().push_back(Shown{image.text, gridText(image.text), image.backdrop, image.backdropColour,
                            image.backdropX0, image.backdropY0, image.backdropX1, image.backdropY1});
}

struct DrawCapture {
    DrawCapture() {
        shown().clear();
        sysSetConsoleDrawFn(recordImage);
    }
    ~DrawCapture() { sysSetConsoleDrawFn(nullptr); }
};

}  // namespace systest
