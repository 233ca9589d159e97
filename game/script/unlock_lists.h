// The menus' unlock lists: each builder reads the game's unlock words once and
// publishes one gallery as script variables, a number 1 or 0 per item and the
// name of the card sprite that stands for it (a locked card when locked).
#pragma once

class CurrentVariables;

void GetArenas(CurrentVariables& vars);
void GetCheats(CurrentVariables& vars);
void GetLevels(CurrentVariables& vars);
void GetMovies(CurrentVariables& vars);
void GetOutfits(CurrentVariables& vars);
