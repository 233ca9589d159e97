#include "player/player.h"

#include "flow/game.h"

int PlayerMoveCheckList::active = 0;

// [not built yet: Player] the player's own init, reset, update, destroy and
// reference clearing; until then the object has its _Obj rung's operations
// and starts with the level's start weapon.
bool Player::init(const char* name) {
    facing = 0.0f;
    weapon = game.startWeapon;
    spiritCount = 0;
    for (ObjHandle*& s : spirits) s = nullptr;
    return _Obj::init(name);
}
bool Player::reset() { return _Obj::reset(); }
bool Player::update() { return _Obj::update(); }
bool Player::destroy() { return true; }
bool Player::removeReference(ObjHandle* dying) { return _Obj::removeReference(dying); }

bool Player::addSpirit(ObjHandle* h) {
    if (spiritCount >= 4) return false;
    spirits[spiritCount++] = h;
    return true;
}

bool Player::removeSpirit(ObjHandle* h) {
    for (u32 i = 0; i < spiritCount; i++) {
        if (spirits[i] != h) continue;
        for (u32 j = i + 1; j < spiritCount; j++) spirits[j - 1] = spirits[j];
        spirits[--spiritCount] = nullptr;
        return true;
    }
    return false;
}
