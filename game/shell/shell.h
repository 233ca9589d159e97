// The shell side the game flow calls: the demo launcher's parameters, the
// boot shell, the autosaver and splash screens; the string tables are in
// shell/StringTable.h.
#pragma once
#include "flow/levelstart.h"
#include "plt/types.h"
#include "shell/StringTable.h"
#include "shell/demodata.h"
#include "shell/splash.h"
#include "shell/mcgame_save.h"
#include "shell/mcgame_card.h"
#include "shell/autosaver.h"
#include "shell/gameshell.h"

