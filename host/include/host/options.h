// The host settings of the vorundel command line. Options are host settings
// only; what the game reads as configuration comes from the disc.
#pragma once
#include <string>
#include <vector>
#include "plt/types.h"

namespace host {

struct Options {
    std::string disc;            // --disc PATH: a disc folder or an ISO 9660 image
    bool headless = false;       // --headless: no window; pictures only to --shots
    u64 frames = 0;              // --frames N: stop cleanly after N fields (0: never)
    std::string shots;           // --shots DIR: PNG pictures of the output
    u32 shotEvery = 1;           // --shot-every N: one picture every N fields
    bool skipDrawing = false;    // --skip-drawing: the GS draws only the fields before each --shots picture
    std::string padScript;       // --pad-script FILE: per-frame pad input
    std::string record;          // --record FILE: write the per-frame pad input
    std::string replay;          // --replay FILE: play a recording back
    std::string cards;           // --cards DIR: memory-card slots (DIR/slotN)
    std::string hostDir;         // --host DIR: the host0: development folder
    std::string audioOut;        // --audio-out FILE: mixed sound to a WAV file
    u32 scale = 2;               // --scale N: window scale
    std::string gsCapture;       // --gs-capture FILE: one frame's GIF stream
    u32 gsThreads = 1;           // --gs-threads N: the most GS drawing threads, used while the GS measures them
                                 // to draw faster (the program's default is the cores, up to 4)
    std::vector<std::string> launcherArgs;  // arguments after "--", as the demo launcher passes them
};

// The options of this run (defaults in tests).
Options& options();

}  // namespace host
