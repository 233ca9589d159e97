// The shell subsystem builds the boot screens, the title front end and the
// saves into these classes; until then the shell starts a new game
// at once.
#include "shell/shell.h"

#include <cstdio>

#include "flow/game.h"
#include "plt/demo.h"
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

GameShell::GameShell() : input{0, 0} {}
GameShell::~GameShell() {}
void GameShell::Init(const gsInput& in) { input = in; }
// The front end's choice stays "new game": no card load, not to the sage's.
void GameShell::Run(gsOutput& out) {
    // [not built yet: the boot shell's language choice] once the player has
    // chosen the language: AudioStreamManager::ResolveStreams().
    // The front end's texts come from the table of the language.
    game.loadStringTable();
    out.result = 0;
}

void SplashScreen::Init(const ssSplashScreenSettings& s, const void*, int) {
    settings = s;
    exitStatus = -1;
}
int SplashScreen::Run() {
    if (settings.update) settings.update(this, 0);
    return exitStatus;
}

