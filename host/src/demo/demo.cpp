// The demo-disc library. The launcher's arguments arrive on the command line
// (after "--"); there is no demo menu to return to, so the end call ends the
// program cleanly, with a line that says why.
#include "plt/demo.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "host/kernel.h"

namespace {

// The game's timeouts, read when the demo ends (they are its own settings).
const u16* fInactivityTimeout = nullptr;
const u16* fGameplayTimeout = nullptr;

}  // namespace

int olvaDemoStart(int argc, char** argv, u16* language, u16* aspect, u16* playMode,
                  u16* inactivityTimeout, u16* gameplayTimeout) {
    fInactivityTimeout = inactivityTimeout;
    fGameplayTimeout = gameplayTimeout;
    if (argc < 6 || !argv) return 1;
    u16* outs[5] = {language, aspect, playMode, inactivityTimeout, gameplayTimeout};
    for (int i = 0; i < 5; i++)
        if (outs[i] && argv[i + 1]) *outs[i] = static_cast<u16>(std::strtol(argv[i + 1], nullptr, 10));
    // A timeout of 0 would end a segment at once; here it means "none".
    for (u16* t : {inactivityTimeout, gameplayTimeout})
        if (t && *t == 0) *t = 0xFFFF;
    return 1;
}

void olvaDemoEnd(pltDemoEndReason reason) {
    double seconds = static_cast<double>(host::now()) / host::kTicksPerSecond;
    if (reason == PLT_DEMO_END_INACTIVITY && fInactivityTimeout)
        std::fprintf(stderr, "vorundel: the inactivity timeout (%u s without pad input) ended the run after %.1f s\n",
                     *fInactivityTimeout, seconds);
    else if (reason == PLT_DEMO_END_GAMEPLAY && fGameplayTimeout)
        std::fprintf(stderr, "vorundel: the play timeout (%u s of play) ended the run after %.1f s\n",
                     *fGameplayTimeout, seconds);
    else
        std::fprintf(stderr, "vorundel: the demo ended (reason %d) after %.1f s; there is no demo menu to return to\n",
                     reason, seconds);
    host::stop(0);
}
