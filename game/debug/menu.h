// The debug menus the game flow calls: set-up, per-frame input and drawing,
// whether the main menu is open, the pregame menu of the debug mode, and
// the main and pre-game pages with the main page's own actions.
#pragma once

class _Menu;
struct ObjHandle;

void menu_init();
void menu_update();
void menu_draw();
// True while the main page is open: gameplay stands still.
bool menu_on();
// The object chosen in the debug object editor; null when none.
ObjHandle* menu_getCurrObjHandle();
// Runs the pregame menu until it starts a level or asks for a movie.
void PregameMenu();

bool menu_openMainMenu();
bool menu_checkCloseMainMenu();
bool menu_closeMainMenu();
bool menu_openPregameMenu();
void menu_reinitConsole();

bool menu_mainMenu(_Menu* page);
bool menu_setPlayerPosMenu(_Menu* page);
bool menu_pregameMenu(_Menu* page);
bool menu_pregameMenuParser(_Menu* page);
bool menu_addMovies(_Menu* page);
bool menu_savePlayerPos();
bool menu_loadPlayerPos();
bool menu_exitLevel();
bool menu_startGame();

// The movie character's offset from its creation place and facing, edited
// by a developer page.
extern float temp_moviechar1_dx, temp_moviechar1_dy, temp_moviechar1_dz, temp_moviechar1_y_rot;
