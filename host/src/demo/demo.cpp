// The demo-disc library. The launcher's arguments arrive on the command line
// (after "--"); there is no demo menu to return to, so the end call ends the
// program cleanly.
#include "plt/demo.h"

#include <cstdlib>

#include "host/kernel.h"

int olvaDemoStart(int argc, char** argv, u16* language, u16* aspect, u16* playMode,
                  u16* inactivityTimeout, u16* gameplayTimeout) {
    if (argc < 6 || !argv) return 1;
    u16* outs[5] = {language, aspect, playMode, inactivityTimeout, gameplayTimeout};
    for (int i = 0; i < 5; i++)
        if (outs[i] && argv[i + 1]) *outs[i] = static_cast<u16>(std::strtol(argv[i + 1], nullptr, 10));
    return 1;
}

void olvaDemoEnd() {
    host::message("demo: the demo has ended; no demo menu to return to");
    host::stop(0);
}
