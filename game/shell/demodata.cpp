/*
 * Holds the launcher's settings for the run. The constructor gives the defaults, Startup hands
 * five of the fields to olvaDemoStart and derives Game::language from the result, and Shutdown
 * takes the sound system down before it passes the reason to olvaDemoEnd.
 */
#include "shell/demodata.h"

#include "flow/game.h"
#include "plt/demo.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysPrintf.h"

DemoData gDemoData;

DemoData::DemoData()
    : Language(0), Aspect(0), playMode(0), inactivityTimeout(60), gameplayTimeout(960), mediaType(0),
      masterVolScale(10), dirSector(0) {}

// Codes 2 and 4 become 3 and 2, the places of German and Italian in stringTableFile's list; 5 and
// above give 0, the first entry.
u8 DemoData::GameLanguage(unsigned launcherLanguage) {
    // The launcher numbers its languages in its own order.
    static const u8 kGameLanguage[5] = {0, 1, 3, 4, 2};
    return launcherLanguage < 5 ? kGameLanguage[launcherLanguage] : 0;
}

void DemoData::Startup(int argc, char** argv) {
    olvaDemoStart(argc, argv, &Language, &Aspect, &playMode, &inactivityTimeout, &gameplayTimeout);
    Game::language = GameLanguage(Language);
    Printf("DemoData::Startup\n");
    Printf("  Language             = %i\n", Language);
    Printf("  Aspect               = %i\n", Aspect);
    Printf("  playMode             = %i\n", playMode);
    Printf("  inactivityTimeout    = %i\n", inactivityTimeout);
    Printf("  gameplayTimeout      = %i\n", gameplayTimeout);
    Printf("  mediaType            = %i\n", mediaType);
    Printf("  masterVolScale       = %i\n", masterVolScale);
    Printf("  dirSector            = %i\n", dirSector);
}

void DemoData::Shutdown(int reason) {
    Printf("DemoData::ShutDown\n");
    Printf("  reason               = %i\n", reason);
    if (sysSoundSystem::s_SoundSystem) sysSoundSystem::s_SoundSystem->DestroySoundSystem();
    olvaDemoEnd(reason);
}
