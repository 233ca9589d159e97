#include "player/player.h"

#include "char/chrMem.h"
#include "char/engObj3D.h"
#include "char/chrJoint.h"
#include "flow/game.h"
#include "tSystem/resManager.h"
#include "tSystem/sysFile.h"

int PlayerMoveCheckList::active = 0;

namespace {

const char* const kOutfits[6] = {
    "characters\\vuduve\\warpaint\\warpaint.amd", "characters\\vuduve\\kabuki\\kabuki.amd",
    "characters\\vuduve\\furskin\\furskin.amd",   "characters\\vuduve\\redskin\\redskin.amd",
    "characters\\vuduve\\undead\\undead.amd",     "characters\\vuduve\\halvoskin\\halvoskin.amd",
};

}  // namespace

const char* player_bodyFilename(eLevel level) {
    // [not built yet: the pregame outfit switch] it comes first.
    const u32 bits = Game::fPlayer1SecretCodeActiveFlags0;
    for (int i = 0; i < 6; i++)
        if (bits & (1u << i)) return kOutfits[i];
    if (level == 20) return "characters\\vuduve\\winter\\vuduve.amd";
    if (level == 21) return "characters\\vuduve\\nohood\\hooddown.amd";
    return "characters\\vuduve\\vuduve.amd";
}

// [not built yet: Player] the player's own init, reset, update, destroy and
// reference clearing; until then the object has its Obj3D rung's operations,
// starts with the level's start weapon, and carries its character: built,
// started and stepped as the player's own steps will do it.
bool Player::init(const char*) {
    spiritCount = 0;
    killComboStage = 5;
    bow = nullptr;
    for (ObjHandle*& s : spirits) s = nullptr;
    inventory.init(this);
    if (!Actor::init(nullptr)) return false;
    currWeapon = static_cast<eWeapon>(game.startWeapon);
    char* files[5] = {const_cast<char*>(player_bodyFilename(game.levelManager.level)),
                      const_cast<char*>("characters\\vuduve\\sword\\sword.amd"),
                      const_cast<char*>("characters\\vuduve\\axe\\axe.amd"),
                      const_cast<char*>("characters\\vuduve\\taiaha\\taiaha.amd"),
                      const_cast<char*>("characters\\vuduve\\bow\\arrow.amd")};
    static const char* const kShadows[4] = {
        "characters\\vuduve\\shadow\\shadow.geo", "characters\\vuduve\\shadow\\swordshadow.geo",
        "characters\\vuduve\\shadow\\axeshadow.geo", "characters\\vuduve\\shadow\\taiahashadow.geo"};
    // Until the player's own init comes, worlds without the character's files (or without the
    // engine's resource table) keep the player's placeholder box rather than stopping.
    FileInterface* fs = FileInterface::pFileSystem;
    if (!resManager::pTheManager || !fs || chrGetNumFreeBuffers(71680) == 0) return true;
    for (char* f : files)
        if (!resManager::pTheManager->Exists(f) && fs->GetFileSize(f, -1) <= 0) return true;
    EngObj3D* m = getEngObj3D();
    m->init(files, 5, 2);
    for (u32 i = 0; i < 4; i++) m->setHierShadowGeometry(i, kShadows[i]);
    reset();
    return true;
}

bool Player::reset() {
    Actor::reset();
    EngObj3D* m = getEngObj3D();
    if (m && m->hierCount) m->playAnimID(0, kAnimLoop, 0, 0, 0, 1.0f);
    return true;
}

bool Player::update() { return Actor::update(); }

bool Player::destroy() { return Actor::destroy(); }

bool Player::removeReference(ObjHandle* dying) { return Actor::removeReference(dying); }

u32 Player::getWeaponHierIdx(eWeapon w) const {
    switch (w) {
    case kWeaponSword: return 1;
    case kWeaponAxe: return 2;
    case kWeaponTaiaha: return 3;
    case kWeaponBow: return 4;
    default: return 255;
    }
}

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
