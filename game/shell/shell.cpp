// The shell subsystem builds the boot screens, the title front end and the
// saves into these classes; until then the shell starts a new game
// at once.
#include "shell/shell.h"

#include <cstdio>

#include "flow/game.h"
#include "plt/demo.h"
#include "script/frontend.h"
#include "tSystem/sysSound.h"

