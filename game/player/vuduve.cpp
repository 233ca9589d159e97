// The player's main state thread, its strategies and trigger handlers.
#include "player/vuduve.h"

#include "flow/game.h"
#include "obj/objmanager.h"
#include "player/player.h"

void vuduveThread_Main() {}

void vuduveObjCollide_trigger() {}

void vuduveTriggerChangeWeapon_trigger() {}

void vuduveWeaponHitEnv_trigger() {}
