#include "player/player.h"

#include <cstring>

#include "char/chrMem.h"
#include "char/engObj3D.h"
#include "char/chrJoint.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "player/vuduve.h"
#include "tSystem/resManager.h"
#include "tSystem/sysFile.h"

int PlayerMoveCheckList::active = 0;

namespace {

const char* const kOutfits[6] = {
    "characters\\vuduve\\warpaint\\warpaint.amd", "characters\\vuduve\\kabuki\\kabuki.amd",
    "characters\\vuduve\\furskin\\furskin.amd",   "characters\\vuduve\\redskin\\redskin.amd",
    "characters\\vuduve\\undead\\undead.amd",     "characters\\vuduve\\halvoskin\\halvoskin.amd",
};

const char* const kWeaponFiles[4] = {
    "characters\\vuduve\\sword\\sword.amd",
    "characters\\vuduve\\axe\\axe.amd",
    "characters\\vuduve\\taiaha\\taiaha.amd",
    "characters\\vuduve\\bow\\arrow.amd",
};

const char* const kShadows[4] = {
    "characters\\vuduve\\shadow\\shadow.geo",
    "characters\\vuduve\\shadow\\swordshadow.geo",
    "characters\\vuduve\\shadow\\axeshadow.geo",
    "characters\\vuduve\\shadow\\taiahashadow.geo",
};

// The strong mode of the secret codes.
constexpr u32 kSecretStrong = 0x4000;

bool fFlying = false;

Player* player1() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(o) : nullptr;
}

}  // namespace

const char* player_bodyFilename(u32 outfitId, u32 secretBits, eLevel level) {
    if (outfitId >= 1 && outfitId <= 6) return kOutfits[outfitId - 1];
    for (int i = 0; i < 6; i++)
        if (secretBits & (1u << i)) return kOutfits[i];
    if (level == 20) return "characters\\vuduve\\winter\\vuduve.amd";
    if (level == 21) return "characters\\vuduve\\nohood\\hooddown.amd";
    return "characters\\vuduve\\vuduve.amd";
}

const char* player_bodyFilename(eLevel level) {
    return player_bodyFilename(static_cast<u32>(game.debug.outfitId), Game::fPlayer1SecretCodeActiveFlags0, level);
}

u32 player_weaponFlags(const PlayerWeaponInputs& in) {
    if (in.idols >= 6 || in.allWeapons) return 15;
    if (in.testStealthCombo == 0) return 1;
    if (in.testStealthCombo == 1 || in.testStealthCombo == 2) return 5;
    const s32 l = in.level;
    if (l == 2 || l == 3 || l == 7 || l == 8) return 1;
    if (l == 4 || l == 5 || l == 9 || l == 10) return 3;
    if (l == 6 || l == 11) return 7;
    if (l < 13 || l > 28) return 15;
    u32 f = in.storedFlags;
    if (!in.lostSword) f |= 1;
    if (l >= 16 && !in.lostBow) f |= 2;
    if (l >= 22 && !in.lostTaiaha) f |= 4;
    if (l >= 26 && !in.lostAxe) f |= 8;
    return f;
}

float player_addMaxHitPoint(float max, float amount) {
    const float m = max + amount;
    return m > 100.0f ? 100.0f : m;
}

u32 Player::getWeaponHierIdx(u32 w) {
    switch (w) {
    case kWeaponSword: return 1;
    case kWeaponTaiaha: return 3;
    case kWeaponAxe: return 2;
    case kWeaponBow: return 4;
    case kWeaponNone: return 255;
    default: return 1;
    }
}

// ---- life ----------------------------------------------------------------------------

bool Player::init(const char*) {
    for (u32 i = 0; i < PlayerLockBeamSound::kSweeps; i++) {
        lockBeam.sound.handles[i] = -3;
        lockBeam.sound.ids[i] = 138 + i;
    }
    weapon = game.startWeapon;
    spiritCount = 0;
    killComboStage = kKillComboNone;
    for (ObjHandle*& s : spirits) s = nullptr;
    bowObj = nullptr;
    if (!Obj3D::init(nullptr)) return false;
    char* files[5] = {const_cast<char*>(player_bodyFilename(game.levelManager.level)),
                      const_cast<char*>(kWeaponFiles[0]), const_cast<char*>(kWeaponFiles[1]),
                      const_cast<char*>(kWeaponFiles[2]), const_cast<char*>(kWeaponFiles[3])};
    // Worlds without the character's files (or without the engine's resource
    // table) keep the player's placeholder box rather than stopping.
    FileInterface* fs = FileInterface::pFileSystem;
    bool haveFiles = resManager::pTheManager && fs && chrGetNumFreeBuffers(71680) != 0;
    for (u32 i = 0; haveFiles && i < 5; i++)
        if (!resManager::pTheManager->Exists(files[i]) && fs->GetFileSize(files[i], -1) <= 0) haveFiles = false;
    if (haveFiles) {
        EngObj3D* m = getEngObj3D();
        m->init(files, 5, 2);
        for (u32 i = 0; i < 4; i++) m->setHierShadowGeometry(i, kShadows[i]);
    }
    training = PlayerTraining{};
    reset();
    attackKey = key2 = key3 = 0;
    leavesTimer = 0.0f;
    flags3 &= ~kPlayerFlags3EnvTriggersTested;
    if (main_isNoInnMode()) {
        PlayerMoveCheckList::init();
        Game::fPlayer1MoveListInitialized = 1;
    }
    return true;
}

bool Player::reset() {
    Obj3D::reset();
    baseTurnSpeed = turnSpeed = game_tune.getData(156);
    EngObj3D* m = getEngObj3D();
    if (m && m->hierCount) m->playAnimID(kAnimIdle, kAnimLoop, 0, 0, 0, 1.0f);
    for (PlayerLock& l : locks) l = PlayerLock{{}, nullptr, Point4d(0, 0, 0, 1), 0};
    lock = kLockNone;
    timeInLock = 0.0f;
    stealthLockCnt = 0;
    for (ObjHandle*& s : stealthLocks) s = nullptr;
    grabTarget = aimTarget = nullptr;
    status = 0;
    killComboStage = kKillComboNone;
    stealthFlashTime = 0.0f;
    stealthFlashSlot = 255;
    if (handle) path.init(handle, vuduveThread_Main);
    if (fFlying) {
        fFlying = false;
        vuduveAddTriggers(handle);
        stopLookAt();
        velocity = Vector3d(0, 0, 0);
        flags2 &= ~kFlags2NoEnvTest;
    }
    cliffDir = 0.0f;
    lockChangeTimer = timeDuringRun = 0.0f;
    pullOutPrevWeaponReq = 0;
    timeSinceRun = 10.0f;
    pullOutPrevWeapon(false, 0.0f);
    comboSfx = ComboSfx{};
    grabTime = aimSnapTimer = aimIconTime = 0.0f;
    aimIconState = kAimIconNone;
    threadFacing[0] = threadFacing[1] = threadTimer = 0.0f;
    threadCount[0] = threadCount[1] = 0;
    threadSpare = 0;
    life.init(50.0f);
    u32 arrows = 20;
    u32 scrolls = 0;
    if (level_isContinuedLevel()) {
        life.maxHitPoints = Game::fPlayer1MaxHitPoint;
        life.hitPoints = Game::fPlayer1HitPoint;
        arrows = Game::fPlayer1ArrowCnt;
        scrolls = Game::fPlayer1SaveScrollCnt;
    } else if (Game::fPlayer1SecretCodeActiveFlags0 & kSecretStrong) {
        life.addMaxHitPoint(100.0f - life.hitPoints);
        life.hitPoints = life.maxHitPoints;
    }
    // [not built yet: Inventory] the arrow count goes to the inventory.
    (void)arrows;
    setSaveScrollCnt(scrolls);
    levelStartMaxHitPoint = life.maxHitPoints;
    levelStartHitPoint = life.hitPoints;
    levelStartArrowCnt = arrows;
    levelStartSaveScrollCnt = saveScrollCnt;
    levelStartIdolCnt = Game::fIdolCnt;
    lastAnim = kAnimNoneSeen;
    timeInCurrAnim = 0.0f;
    if (gPadManager) gPadManager->setStickDeadZone(0, game_tune.getData(506));
    return true;
}

bool Player::update() { return Obj3D::update(); }

bool Player::draw() { return true; }

bool Player::destroy() {
    // [not built yet: PlayerLockBeamSound] playing sweep sounds stop here.
    for (s32& h : lockBeam.sound.handles) h = -3;
    return Obj3D::destroy();
}

bool Player::removeReference(ObjHandle* dying) {
    Obj3D::removeReference(dying);
    // [not built yet: Player::removeLock, the stealth-lock slots] the dying
    // object leaves its lock group and stealth-lock slot.
    if (grabTarget == dying) grabTarget = nullptr;
    if (aimTarget == dying) aimTarget = nullptr;  // [not built yet: Player::setAimTarget]
    if (comboSfx.target == dying) comboSfx.target = nullptr;
    return true;
}

// ---- small operations -------------------------------------------------------------------

bool Player::updateKeys() {
    attackKey = lock == kLock1 ? 128u : lock == kLock2 ? 32u : 64u;
    return true;
}

bool Player::resetKeys() {
    updateKeys();
    key2 = key3 = 0;
    return true;
}

bool Player::setControl(bool on) {
    if (on) {
        status &= ~kPlayerStatusNoControl;
        return true;
    }
    status |= kPlayerStatusNoControl;
    if (!(flags2 & kPlayerFlags2Scripted)) {
        path_pushCurrent();
        path.killAllThreads();
        path_popCurrent();
    }
    return true;
}

bool Player::resetAttackCollision() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj && h->obj->objClass != kObjPlayer) h->obj->status &= ~kPlayerStatusAttackCollisionDone;
    return true;
}

bool Player::addSpirit(ObjHandle* h) {
    if (spiritCount >= kMaxSpirits) return false;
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

bool Player::drawBackpack() {
    // [not built yet: Actor backpack] the backpack attachment draws here.
    return true;
}

bool Player::updateTimeInCurrentAnim() {
    EngObj3D* m = getEngObj3D();
    const u32 anim = m && m->hierCount ? static_cast<u32>(m->getCurrentAnimID(0)) : kAnimNoneSeen;
    if (anim != lastAnim) {
        lastAnim = anim;
        timeInCurrAnim = game.frameTime;
    } else {
        timeInCurrAnim += game.frameTime;
    }
    return true;
}

bool Player::isRunning() const {
    EngObj3D* m = getEngObj3D();
    const int a = m && m->hierCount ? m->getCurrentAnimID(0) : -1;
    return a == static_cast<int>(kAnimRun) || a == static_cast<int>(kAnimCombatRun);
}

bool Player::pullOutPrevWeapon(bool on, float delay) {
    pullOutPrevWeaponReq = on;
    pullOutDelay = delay;
    return true;
}

bool Player::addSaveScroll() { return setSaveScrollCnt(saveScrollCnt + 1); }

bool Player::setSaveScrollCnt(unsigned int n) {
    saveScrollCnt = n > static_cast<u32>(kMaxSaveScrolls) ? static_cast<u32>(kMaxSaveScrolls) : n;
    return true;
}

ObjHandle* Player::createBow() {
    // [not built yet: Actor] the bow is an object of class 10.
    return nullptr;
}

bool Player::updateAlertState() { return true; }

// ---- the vuduve helpers ------------------------------------------------------------------

bool vuduve_addMaxHitPoint(Player* p, float amount) {
    if (!p) return false;
    p->life.maxHitPoints = player_addMaxHitPoint(p->life.maxHitPoints, amount);
    return true;
}

float vuduve_getSuperHitPoint(Player*) { return 100.0f; }

bool vuduve_continueGame(Player* p) {
    if (!p) return false;
    p->life.init((Game::fPlayer1SecretCodeActiveFlags0 & kSecretStrong) ? 100.0f : 50.0f);
    p->life.maxHitPoints = p->levelStartMaxHitPoint;
    p->life.hitPoints = p->levelStartHitPoint;
    // [not built yet: Inventory] the arrows come back from the snapshot.
    p->setSaveScrollCnt(p->levelStartSaveScrollCnt);
    return true;
}

bool vuduve_canPickupPower() {
    Player* p = player1();
    if (!p) return false;
    return p->life.maxHitPoints < 2.0f * p->life.baseHitPoints || p->life.hitPoints < p->life.maxHitPoints;
}

bool vuduveAddTriggers(ObjHandle* h) {
    if (!h || !h->obj) return false;
    Path& p = h->obj->path;
    // [not built yet: knockb_trigger] signal 0x1 with flags 3.
    p.addTrigger(kSignalObjContact, vuduveObjCollide_trigger, 3);
    p.addTrigger(kSignalChangeWeapon, vuduveTriggerChangeWeapon_trigger, 1);
    // [not built yet: knockb_block_trigger] signal 0x20 with flags 1.
    p.addTrigger(kSignalWeaponHitEnv, vuduveWeaponHitEnv_trigger, 1);
    return true;
}

bool vuduve_isFlying() { return fFlying; }

bool vuduve_startFlyingMode() {
    fFlying = true;
    return true;
}
