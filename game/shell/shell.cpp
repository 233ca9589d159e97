// The shell subsystem builds the boot screens, the title front end, the
// saves and the string tables into these classes; until then the shell
// starts a new game at once and no string table is loaded.
#include "shell/shell.h"

#include <cstdio>

#include "plt/demo.h"
#include "tSystem/sysSound.h"

StringTableManager* gStringTableManager = nullptr;

u16 DemoData::language = 0;
u16 DemoData::aspect = 0;
u16 DemoData::playMode = 0;
u16 DemoData::inactivityTimeout = 60;
u16 DemoData::gameplayTimeout = 960;
s32 DemoData::masterVolScale = 10;

void DemoData::Startup(int argc, char** argv) {
    olvaDemoStart(argc, argv, &language, &aspect, &playMode, &inactivityTimeout, &gameplayTimeout);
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
    out.result = 0;
}

StringTableManager::StringTableManager() : files{}, current(-1) {}
void StringTableManager::AddStringTable(u8 language, const char* file) {
    if (language < 7) std::snprintf(files[language], sizeof files[language], "%s", file);
}
int StringTableManager::SetCurrentStringTable(u8 language) {
    if (language >= 7 || !files[language][0]) return -1;
    current = language;
    return language;
}
void StringTableManager::Destroy() {
    for (auto& f : files) f[0] = 0;
    current = -1;
}
const char* StringTableManager::GetString(int) const { return nullptr; }

void SplashScreen::Init(const ssSplashScreenSettings& s, const void*, int) {
    settings = s;
    exitStatus = -1;
}
int SplashScreen::Run() {
    if (settings.update) settings.update(this, 0);
    return exitStatus;
}

// The card's game saves come with the saves subsystem; until then no load
// command is accepted, so a card load takes the failure path.
bool mcgLoadGameNB(int, int, bool) { return false; }
int mcgGetStatus(mcgCommandResult& result) {
    result.command = 0;
    result.success = 0;
    return 1;
}
bool mcgLoadSageGame(int, int) { return false; }
bool mcgLoadSummaryDataNB(int) { return false; }
const mcgGameBufferSummary* mcgGetSummaryData(int) { return nullptr; }
