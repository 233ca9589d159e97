// The shell subsystem builds the boot screens, the title front end and the
// saves into these classes; until then the shell starts a new game
// at once.
#include "shell/shell.h"

#include <cstdio>

#include "flow/game.h"
#include "plt/demo.h"
#include "script/frontend.h"
#include "tSystem/sysSound.h"

u16 DemoData::language = 0;
u16 DemoData::aspect = 0;
u16 DemoData::playMode = 0;
u16 DemoData::inactivityTimeout = 60;
u16 DemoData::gameplayTimeout = 960;
s32 DemoData::masterVolScale = 10;

void DemoData::Startup(int argc, char** argv) {
    olvaDemoStart(argc, argv, &language, &aspect, &playMode, &inactivityTimeout, &gameplayTimeout);
    // The launcher numbers its languages in its own order.
    static const u8 kGameLanguage[5] = {0, 1, 3, 4, 2};
    Game::language = language < 5 ? kGameLanguage[language] : 0;
}

void DemoData::Shutdown(int reason) {
    if (sysSoundSystem::s_SoundSystem) sysSoundSystem::s_SoundSystem->DestroySoundSystem();
    olvaDemoEnd(reason);
}

void SplashScreen::Init(const ssSplashScreenSettings& s, const ssStaticImageSettings*, int) {
    settings = s;
    exitStatus = -1;
}
// [not built yet: SplashScreen] the screen's images and its frame loop:
// until then each frame runs the scripts and the update callback, without
// drawing, until an exit is requested or the time-out passes.
int SplashScreen::Run() {
    float elapsed = 0.0f;
    for (;;) {
        if (gFrontendManager) gFrontendManager->fe_update_script();
        if (settings.update) settings.update(this, settings.updateValue);
        if (exitStatus >= 0) return exitStatus;
        elapsed += 1.0f / 60.0f;
        if (elapsed >= settings.timeout) return 2;
    }
}

