// The shell subsystem builds the boot screens, the title front end and the
// saves into these classes; until then the shell starts a new game
// at once.
#include "shell/shell.h"

#include <cstdio>

#include "flow/game.h"
#include "plt/demo.h"
#include "tSystem/sysSound.h"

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
