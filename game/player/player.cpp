#include "player/player.h"

int PlayerMoveCheckList::active = 0;
