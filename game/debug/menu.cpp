// The debug-menus subsystem builds the menu pages and the pregame menu into
// these; until then no menu opens and the pregame menu starts the level
// already chosen (the level manager's level) with no movie.
#include "debug/menu.h"

#include "env/envYModel.h"
#include "flow/game.h"

void menu_init() {}
void menu_update() {}
void menu_draw() {}
bool menu_on() { return false; }
ObjHandle* menu_getCurrObjHandle() { return nullptr; }
void PregameMenu() {
    game.debug.pregameMovie = 0;
    game.levelRunning = 1;
    // The menu's screen is not left behind for the level's first frames.
    envYModel::ClearFrameBuffers();
}
