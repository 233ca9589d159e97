/*
 * Gives the move check list's shared static its storage, zero at start.
 */
#include "player.h"

int PlayerMoveCheckList::active = 0;
