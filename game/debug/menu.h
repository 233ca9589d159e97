// The debug menus the game flow calls: set-up, per-frame input and drawing,
// whether the main menu is open, and the pregame menu of the debug mode.
#pragma once

void menu_init();
void menu_update();
void menu_draw();
bool menu_on();
struct ObjHandle;
// The object chosen in the debug object editor; null when none.
ObjHandle* menu_getCurrObjHandle();
// Runs the pregame menu until it starts a level or asks for a movie.
void PregameMenu();
