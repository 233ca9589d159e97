// The debug-menus subsystem builds the menu pages and the pregame menu into
// these; until then no menu opens and the pregame menu starts the level
// already chosen (the level manager's level) with no movie.
#include "debug/menu.h"

#include "flow/game.h"

void menu_init() {}
// Until the pregame page exists the pregame loop starts the level already
// chosen (the level manager's level) with no movie.
void menu_update() {
    if (game.levelRunning) return;
    game.debug.pregameMovie = 0;
    game.levelRunning = 1;
}
void menu_draw() {}
bool menu_on() { return false; }
ObjHandle* menu_getCurrObjHandle() { return nullptr; }
