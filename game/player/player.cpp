/*
 * Sets the player up for a level, steps him each frame and restores him after a continue. init
 * loads body and weapons, works out which weapons he has from the values Game carries between
 * sections, and then calls reset, which fills the run-time fields and takes the snapshot that
 * vuduve_continueGame reads. update runs the base actor first, then locks, keys, triggers,
 * stealth, weapon changes and alert state; a player without hit points leaves it early. Weapon
 * changes are requested through path signals, so they depend on the triggers vuduveAddTriggers
 * installs. The debug flying mode removes those triggers, and its flag lives outside the player
 * object.
 */
#include "player/player.h"

#include <cmath>
#include <cstring>

#include "char/chrHier.h"
#include "char/chrMem.h"
#include "char/engObj3D.h"
#include "char/chrJoint.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/ferry.h"
#include "player/vuduve.h"
#include "script/frontend.h"
#include "player/vuduve_env.h"
#include "player/combosfx.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "debug/menu.h"
#include "tSystem/sysStatus.h"
#include "tSystem/resManager.h"
#include "tSystem/sysFile.h"


namespace {

// The order carries meaning: an entry's index is both the outfit id minus one and the number of
// its secret bit. Outfit 3 and bit 2 both lead to furskin.
const char* const kOutfits[6] = {
    "characters\\vuduve\\warpaint\\warpaint.amd", "characters\\vuduve\\kabuki\\kabuki.amd",
    "characters\\vuduve\\furskin\\furskin.amd",   "characters\\vuduve\\redskin\\redskin.amd",
    "characters\\vuduve\\undead\\undead.amd",     "characters\\vuduve\\halvoskin\\halvoskin.amd",
};

// These load into model slots 1 to 4, so the order must agree with getWeaponHierIdx: sword 1, axe
// 2, taiaha 3, bow 4.
const char* const kWeaponFiles[4] = {
    "characters\\vuduve\\sword\\sword.amd",
    "characters\\vuduve\\axe\\axe.amd",
    "characters\\vuduve\\taiaha\\taiaha.amd",
    "characters\\vuduve\\bow\\arrow.amd",
};

// One shadow for each of model slots 0 to 3, in slot order. Slot 4, the arrow, gets none.
const char* const kShadows[4] = {
    "characters\\vuduve\\shadow\\shadow.geo",
    "characters\\vuduve\\shadow\\swordshadow.geo",
    "characters\\vuduve\\shadow\\axeshadow.geo",
    "characters\\vuduve\\shadow\\taiahashadow.geo",
};

// The strong mode of the secret codes.
constexpr u32 kSecretStrong = 0x4000;

// Kept for the whole game and not in the player, so it outlasts a player object; reset looks at it
// to undo a flight that was still on.
bool fFlying = false;

// Gives null when there is no handle, no object behind it, or an object of another class, so
// callers need just one test before using the player.
Player* player1() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(o) : nullptr;
}

}  // namespace

// An outfit id outside 1 to 6 falls through to the bits. Just the low six bits are looked at,
// which lets kSecretStrong share the word. With id 0 and bits 0x14, bits 2 and 4 are set and the
// lower one wins: furskin.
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

// The tests run from the strongest override down, so their order decides. The idols and the debug
// switches beat the level, and fixed level sets beat the stored flags, which count on levels 13 to
// 28 alone. Level 1 or 12 matches no fixed set and gets 15, the full set.
u32 player_weaponFlags(const PlayerWeaponInputs& in) {
    if (in.idols >= 6 || in.allWeapons) return 15;
    if (in.testStealthCombo == 0) return 1;
    if (in.testStealthCombo == 1 || in.testStealthCombo == 2) return 5;
    const s32 l = in.level;
    if (l == 2 || l == 3 || l == 7 || l == 8) return 1;
    if (l == 4 || l == 5 || l == 9 || l == 10) return 3;
    if (l == 6 || l == 11) return 7;
    if (l < 13 || l > 28) return 15;
    // A lost weapon is merely not granted again; its bit is not cleared if the stored flags still
    // hold it. Level 22 with stored flags 0 and the bow lost gives 1 for the sword plus 4 for the
    // taiaha, so 5.
    u32 f = in.storedFlags;
    if (!in.lostSword) f |= 1;
    if (l >= 16 && !in.lostBow) f |= 2;
    if (l >= 22 && !in.lostTaiaha) f |= 4;
    if (l >= 26 && !in.lostAxe) f |= 8;
    return f;
}

// The limit applies to the sum: 90 plus 25 gives 100. There is no lower limit, so a negative
// amount is simply added.
float player_addMaxHitPoint(float max, float amount) {
    const float m = max + amount;
    return m > 100.0f ? 100.0f : m;
}

// No weapon and unknown ids both answer false, which init relies on to fall back to empty hands.
bool player_hasWeapon(u32 hasFlags, u32 w) {
    switch (w) {
    case kWeaponSword: return hasFlags & 1;
    case kWeaponBow: return hasFlags & 2;
    case kWeaponTaiaha: return hasFlags & 4;
    case kWeaponAxe: return hasFlags & 8;
    default: return false;
    }
}

// Weapon ids and model slots run in different orders, so an id has to pass through here before it
// is used with getHier or setBloodStage. The taiaha, for one, is weapon 1 but slot 3.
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

bool Player::init(const char* name) {
    // These fields get their values before Actor::init, because its failure ends the function at
    // once and they would otherwise keep whatever the memory held.
    for (auto& z : lockBeam.sound.zones) z.handle = -3;
    spiritCount = 0;
    killComboStage = kKillComboNone;
    cliffDir = grabTime = roofJumpTimer = 0.0f;
    for (ObjHandle*& s : spirits) s = nullptr;
    bow = nullptr;
    inventory.init(this);
    if (!Actor::init(name)) return false;
    // The player's collider keeps its own wall margin; the object has no ground-contact margin to set.
    initLocks();
    {
        // A pale blue blade light from 0.5 to 1.75 along the weapon.
        FlareSettings s;
        FlareSettings::Default(&s);
        s.r = 48, s.g = 56, s.b = 96;
        s.edgeOffset0 = 1.75f;
        s.edgeOffset1 = 0.5f;
        weaponTrail.ChangeSettings(&s);
    }
    // The slots start empty before reset lets their holders go: the pool's
    // memory still holds the last player's.
    initStealthLocks();
    bow = nullptr;
    // The position in this array becomes the model slot: the body in 0, then the weapons in the
    // order getWeaponHierIdx expects.
    char* files[5] = {const_cast<char*>(player_bodyFilename(game.levelManager.level)),
                      const_cast<char*>(kWeaponFiles[0]), const_cast<char*>(kWeaponFiles[1]),
                      const_cast<char*>(kWeaponFiles[2]), const_cast<char*>(kWeaponFiles[3])};
    // Worlds without the character's files (or without the engine's resource
    // table) keep the player's placeholder box rather than stopping.
    FileInterface* fs = FileInterface::pFileSystem;
    // The look-ups of files a small disc may lack keep quiet.
    auto exists = [fs](const char* f) {
        // Needs both the resource manager and the file system; haveFiles settles that before the
        // loop below calls it.
        return resManager::pTheManager->Exists(f) || fs->HasFile(f);
    };
    // Loading is all or nothing: too few free buffers or a single missing file among the five
    // leaves the whole model out, so no slot is half filled.
    bool haveFiles = resManager::pTheManager && fs && chrGetNumFreeBuffers(71680) != 0;
    for (u32 i = 0; haveFiles && i < 5; i++)
        if (!exists(files[i])) haveFiles = false;
    EngObj3D* m = getEngObj3D();
    if (haveFiles) {
        m->init(files, 5, 2);
        for (u32 i = 0; i < 4; i++) m->setHierShadowGeometry(i, kShadows[i]);
    }
    bowString.segments[0] = bowString.segments[1] = nullptr;
    bowString.Init(BowStringSettings::Default);
    inventory.init(this);
    PlayerWeaponInputs wi{};
    wi.idols = Game::fIdolCnt;
    wi.allWeapons = game.debug.allWeapons != 0;
    wi.testStealthCombo = game.debug.testStealthCombo;
    wi.level = game.levelManager.level;
    wi.storedFlags = Game::fPlayer1HasFlags;
    wi.lostSword = Game::fPlayer1LostSwordInPrevSection;
    wi.lostBow = Game::fPlayer1LostBowInPrevSection;
    wi.lostTaiaha = Game::fPlayer1LostTaiahaInPrevSection;
    wi.lostAxe = Game::fPlayer1LostAxeInPrevSection;
    // The result goes back into the same global that supplied storedFlags, and the checks below
    // read it from there.
    Game::fPlayer1HasFlags = player_weaponFlags(wi);
    const bool hasModel = m && m->hierCount;
    for (eWeapon w : {kWeaponSword, kWeaponBow, kWeaponTaiaha, kWeaponAxe}) {
        if (!player_hasWeapon(Game::fPlayer1HasFlags, w)) continue;
        const u32 hi = getWeaponHierIdx(w);
        // Without a model the weapon is still owned, just with no hierarchy to show, so the
        // inventory works for the placeholder box too.
        inventory.setWeaponHier(w, hasModel ? getHier(hi) : nullptr);
        inventory.setWeaponStatus(w, kWeaponOnBack);
        // This arrow count is a passing one: reset, called further down, sets 20 or the number
        // carried over. The bow also skips the blood stage the blades get.
        if (w == kWeaponBow) inventory.setArrowCnt(99);
        else if (hasModel) m->setBloodStage(hi, hi);
    }
    u32 start = game.startWeapon;
    // A continued level starts with the weapon last in hand, unless the no-inn mode is on, which
    // keeps the configured start weapon.
    if (!main_isNoInnMode() && level_isContinuedLevel()) start = Game::fPlayer1LastWeaponInPrevSection;
    // The wished weapon counts only if its bit is set. A start weapon of taiaha with flags 3,
    // sword and bow, ends as kWeaponNone.
    const eWeapon w = player_hasWeapon(Game::fPlayer1HasFlags, start) ? static_cast<eWeapon>(start) : kWeaponNone;
    // A disc without the weapons' animation sets keeps the weapon without them.
    if (hasModel && !exists("characters\\vuduve\\sword\\swordc.anm")) currWeapon = w;
    else setWeaponType(w, true);
    training = PlayerTraining{};
    training.reset();
    // Comes after the model and the inventory are ready, because reset hides parts of the body and
    // the bow and sets the arrow count.
    reset();
    // The beam depends on the weapon, so currWeapon has to be settled first.
    lockBeam.init(currWeapon);
    attackKey = key2 = key3 = 0;
    commandWords[0] = commandWords[1] = 0;
    // His blob shadow is on, twice as dark as a new one's.
    if (m) {
        m->shadow.flags |= objShadow::kFlagDraw;
        m->shadow.colour = Rgba(128, 128, 128, 32);
    }
    loadBackpack();
    // Hiding comes before pullOutWeapon; the other way round, it would clear the drawn mark of the
    // weapon just taken in hand.
    for (eWeapon v : {kWeaponSword, kWeaponAxe, kWeaponTaiaha, kWeaponBow})
        if (Hier* h = getWeaponHier(v)) h->drawn = 0;
    if (currWeapon != kWeaponNone && inventory.hasWeapon(currWeapon)) pullOutWeapon(currWeapon);
    spiritCount = 0;
    comboSfx.reset();
    // The global points into this object, so destroy has to clear it before the player goes away.
    gPlayerComboSfx = &comboSfx.camera;
    leavesTimer = 0.0f;
    flags3 &= ~kPlayerFlags3EnvTriggersTested;
    if (main_isNoInnMode()) {
        gPlayerMoveCheckList.init();
    }
    return true;
}

// Called at the end of init and usable again on a live player, so it first lets go of what he
// still holds and then fills in starting values. The life, arrow and scroll counts are settled
// before the snapshot near the end copies them.
bool Player::reset() {
    vuduve_resetBowDpadSpeeds();
    vuduve_moveToTargetPos(false, 0.0f, 0.0f, 0.0f, false);
    vuduve_resetTrainingSwitches();
    Actor::reset();
    baseTurnSpeed = turnSpeed = game_tune.getData(156);
    setAnimation(kAnimIdle, kAnimLoop, 0, 0, 0, 1.0f);
    setRotation(0.0f, getFacing(), 0.0f);
    // The enemies still marked with a group or a stealth lock are let go
    // before the groups and slots start empty.
    removeLocks();
    initLocks();
    removeStealthLocks();
    initStealthLocks();
    grabTarget = aimTarget = nullptr;
    status = 0;
    killComboStage = kKillComboNone;
    stealthFlashTime = 0.0f;
    stealthFlashSlot = 255;
    if (handle) path.init(handle, vuduveThread_Main);
    // A reset in mid-flight has to undo the flight as endFlyingMode does. Without this he would
    // keep no triggers and no environment test, since starting to fly took both away.
    if (fFlying) {
        fFlying = false;
        vuduveAddTriggers(handle);
        stopLookAt();
        velocity = Vector3d(0, 0, 0);
        flags2 &= ~kFlags2NoEnvTest;
    }
    inventory.reset();
    cliffDir = 0.0f;
    lockChangeTimer = timeDuringRun = 0.0f;
    pullOutPrevWeaponReq = 0;
    // Ten seconds is the top of the range update clamps to, so a fresh player counts as one who
    // has not run for a long time.
    timeSinceRun = 10.0f;
    if (Hier* h = getWeaponHier(kWeaponBow)) h->drawn = 0;
    pullOutPrevWeapon(false, 0.0f);
    comboSfx.reset();
    grabTime = aimSnapTimer = aimIconTime = 0.0f;
    aimIconState = kAimIconNone;
    threadFacing[0] = threadFacing[1] = threadTimer = 0.0f;
    threadCount[0] = threadCount[1] = 0;
    threadSpare = 0;
    bowView = 0;
    // The two extra draw groups of the body hide.
    if (Hier* h0 = getHier(0)) h0->DrawEnable(0x100000u | 0x200000u, false);
    life.init(50.0f);
    u32 arrows = 20;
    u32 scrolls = 0;
    // Carried values take precedence: the strong code is looked at only when the level is not a
    // continued one. The defaults above, 20 arrows and no scrolls, stay for a fresh start.
    if (level_isContinuedLevel()) {
        life.maxHitPoints = Game::fPlayer1MaxHitPoint;
        life.hitPoints = Game::fPlayer1HitPoint;
        arrows = Game::fPlayer1ArrowCnt;
        scrolls = Game::fPlayer1SaveScrollCnt;
    } else if (Game::fPlayer1SecretCodeActiveFlags0 & kSecretStrong) {
        // The raise is whatever is missing to 100. With 50 hit points after the life init it is
        // 50, and the next line fills him up to the new maximum.
        life.addMaxHitPoint(100.0f - life.hitPoints);
        life.hitPoints = life.maxHitPoints;
    }
    inventory.setArrowCnt(arrows);
    setSaveScrollCnt(scrolls);
    // The snapshot vuduve_continueGame restores. The scroll count is read back from the member
    // because setSaveScrollCnt limits it to 8, so a carried 9 is stored as 8.
    levelStartMaxHitPoint = life.maxHitPoints;
    levelStartHitPoint = life.hitPoints;
    levelStartArrowCnt = arrows;
    levelStartSaveScrollCnt = saveScrollCnt;
    levelStartIdolCnt = Game::fIdolCnt;
    // An id no real animation should match, so the first one seen on a loaded model counts as new
    // and starts its timer.
    lastAnim = kAnimNoneSeen;
    timeInCurrAnim = 0.0f;
    if (gPadManager) gPadManager->setStickDeadZone(0, game_tune.getData(506));
    return true;
}

namespace {

u64 padNewKeys() { return gPadManager ? gPadManager->getNewKeyDown(0, false) : 0; }
u64 padHeldKeys() { return gPadManager ? gPadManager->getKeyDown(0) : 0; }

// Gives back the triggers and the environment test that vuduve_startFlyingMode switched off. The
// velocity is cleared so that flying speed does not carry on into walking.
void endFlyingMode(Player* p) {
    fFlying = false;
    vuduveAddTriggers(p->handle);
    p->stopLookAt();
    p->velocity = Vector3d(0, 0, 0);
    p->flags2 &= ~kFlags2NoEnvTest;
}

void setAlert(Player* p, u32 s) { p->setAlertState(static_cast<eAlertState>(s)); }

float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The ground attacks pull the player to his standing distance from the target.
void groundAttackPull(Player* p) {
    const u32 anim = vuduve_currAnim(p);
    const bool attack = (p->currWeapon == kWeaponSword && anim == 337) ||
                        ((p->currWeapon == kWeaponTaiaha || p->currWeapon == kWeaponAxe) && anim == 105);
    // The pull works only under a running header and in the weapon's own attack animation;
    // otherwise the velocity stays as other code set it.
    if (!p->activeHeader || !attack) return;
    Obj3D* t = p->target && p->target->obj && p->target->obj->is3D() ? static_cast<Obj3D*>(p->target->obj) : nullptr;
    // With nothing to measure the distance from, he is held in place on the ground plane. The
    // vertical speed is left alone.
    if (!t) {
        p->velocity.x = p->velocity.z = 0.0f;
        return;
    }
    // Against an enemy the taiaha and the axe pull toward its joint 10.
    const Point4d* pull = nullptr;
    if (t->objClass == kObjNpc && (p->currWeapon == kWeaponTaiaha || p->currWeapon == kWeaponAxe))
        pull = static_cast<Shape*>(t)->getJointPosition(10);
    // A model without that joint falls back to the target's own position.
    const Point4d at = pull ? *pull : *t->getPosition();
    const Point4d* me = p->getPosition();
    const float a = msc_getAngle(&at, me);
    const float d = game_tune.getData(p->currWeapon == kWeaponSword ? 170 : p->currWeapon == kWeaponTaiaha ? 171 : 172);
    const float k = p->currWeapon == kWeaponAxe ? 0.125f : 0.25f;
    // The goal lies d away from the target along angle a, and the speed is a fixed share of the
    // gap, so it shrinks as he gets near. With the target at z 0, him at z 4, a = 0 and d = 2, the
    // goal is z 2, the gap -2 and the sword's speed -0.5. The axe takes an eighth and closes in
    // more slowly.
    p->velocity.x = (at.x + d * std::sin(a) - me->x) * k;
    p->velocity.z = (at.z + d * std::cos(a) - me->z) * k;
}

// A held block key interrupts the idle player or his combat steps.
void defendInterrupt(Player* p) {
    // 999 stands for no thread found and lies outside the range of 30 to 35 tested below. The main
    // thread is passed over, so the first other running thread decides.
    u32 first = 999;
    for (const _Thread& t : p->path.threads)
        if (t.inUse && &t != p->path.mainThread) {
            first = t.threadId;
            break;
        }
    const bool steps = first >= 30 && first <= 35;
    bool run;
    if (!p->activeHeader) {
        // A scripted player is normally left alone, but threads 30 to 35 may be interrupted in
        // either branch.
        run = !(p->flags2 & kPlayerFlags2Scripted) || steps;
    } else {
        const bool g = mscai_actorGroundAttacking(p, p->target);
        // A ground attack, a grab or a combo effect the user set off is allowed to finish before
        // the block takes over.
        run = (!g && !(p->status & kPlayerStatusGrab) && !(p->comboSfx.active && p->comboSfx.userTriggered)) || steps;
    }
    if (!run || vuduveDefend_SelectThread() != 11) return;
    if (p->activeHeader) {
        if (p->currWeapon == kWeaponSword && p->anim == 319) game.levelManager.setLevelChallengeDone(13, true, 0.25f);
        if (p->handle) p->handle->setHeader(nullptr);
    }
    // The push must be matched by the pop below, so no return may be put between them. The old
    // threads are killed first; afterwards they would take the new block thread with them.
    path_pushCurrent();
    p->path.killAllThreads();
    p->path.spawnThread(vuduveThread_DefendBlockIdle);
    path_popCurrent();
}

// A finished grab is left once the player asks to move on: a weapon change,
// the stick pushed, or an attack, block or jump button.
void leaveFinishedGrab(Player* p) {
    Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    EngObj3D* m = p->getEngObj3D();
    // The slot count is tested first because the placeholder box has no hierarchy to ask for an
    // animation.
    const bool grabAnim = m && m->hierCount && m->isGrabAnim(0);
    // If the camera follows something else, or the combo blur is on, the grab is not ended from
    // here.
    if (!p->activeHeader || p->comboSfx.blur || !cam || cam->target != p->handle) return;
    if (!(grabAnim || (p->status & kPlayerStatusGrab)) || !mscai_actorIsGrabOver(p)) return;
    if (p->anim == 376 || p->anim == 377 || !gPadManager) return;
    // A stick pushed while the inventory menu is open belongs to the menu and must not end the
    // grab.
    const bool moving = !Game::IventoryMenuActive && gPadManager->getAngle(0) != kPadNoAngle &&
                        gPadManager->getLStickSpeed(0) > 0.5f;
    const bool pressed = (gPadManager->getNewKeyDown(0, false) & (0x80 | 0x20 | 0x40 | 4)) != 0;
    if (!(p->flags3 & kPlayerFlags3WeaponChange) && !moving && !pressed) return;
    // Camera mode 15 is kept as it is; any other mode goes to 11 before the header is dropped.
    if (cam->mode != 15) cam->setMode(11, false);
    if (p->handle) p->handle->setHeader(nullptr);
}

void debugDisplays(Player* p) {
    if (game.debug.debugPlayer && !menu_on()) {
        const Point4d* pos = p->getPosition();
        EngObj3D* m = p->getEngObj3D();
        sysStatus::Print("anim speed: %f\n", static_cast<double>(p->animRate));
        sysStatus::Print("plyr pos: %f  %f  %f\n", static_cast<double>(pos->x), static_cast<double>(pos->y),
                         static_cast<double>(pos->z));
        sysStatus::Print("plyr facing: %f\n", static_cast<double>(p->getFacing()));
        sysStatus::Print("plyr pitch: %f\n", static_cast<double>(p->getPitch()));
        sysStatus::Print("plyr vel: %f %f\n", static_cast<double>(p->velocity.x), static_cast<double>(p->velocity.z));
        sysStatus::Print("alert status time: %f\n", static_cast<double>(p->alertTime));
        sysStatus::Print("move mode: %d\n", static_cast<int>(p->moveMode));
        sysStatus::Print("curr anim: %d\n", static_cast<int>(vuduve_currAnim(p)));
        sysStatus::Print("curr frame: %d\n", static_cast<int>(vuduve_currFrame(p)));
        sysStatus::Print("curr header: %d\n", p->activeHeader ? 1 : 0);
        sysStatus::Print("time since run: %f\n", static_cast<double>(p->timeSinceRun));
        sysStatus::Print("time during run: %f\n", static_cast<double>(p->timeDuringRun));
        sysStatus::Print("weapon visible: %d\n", m && m->hierCount > 1 ? 1 : 0);
        sysStatus::Print("on stair %d\n", (p->flags2 & kPlayerFlags2OnStairs) ? 1 : 0);
    }
    if (game.debug.moveListDisplay) {
        sysStatus::Print("Move List:\n\n");
        const PlayerMoveCheckList& list = gPlayerMoveCheckList;
        // The loop is bounded by the array size as well as the count. A move without a description
        // is skipped, so an unfilled line is not printed.
        for (u32 i = 0; i < list.currentCount && i < PlayerMoveCheckList::kMaxCurrent; i++) {
            char line[128];
            if (!list.getDescription(static_cast<ePlayerMove>(list.current[i]), line, sizeof line)) continue;
            sysStatus::Print(list.isDone(list.current[i]) ? "%s X\n" : "%s\n", line);
        }
    }
}

}  // namespace

// The order matters: Actor::update moves him first, and what follows works on the new state.
// Weapon requests are sent as signals from several places below, each guarded so that a scripted
// sequence is not cut off.
bool Player::update() {
    const Point4d* now = getPosition();
    // Copied by value before Actor::update runs, because updateEnvTriggers needs to know where he
    // stood before this frame's movement.
    const Point4d remembered(now->x, now->y, now->z, 1.0f);
    // On a moving platform the model slides toward the platform's up direction instead.
    Obj3D* platform = mscai_actorCheckOnMobileObject(this);
    if (platform && platform->model && model && !(status & kPlayerStatusAiming)) {
        // Sending the point one unit up through the matrix and taking away the platform's position
        // leaves its up direction. An unturned platform at (5, 2, 0) gives (5, 3, 0) and so (0, 1,
        // 0).
        const Point4d top = Point4d(0.0f, 1.0f, 0.0f, 1.0f) * platform->model->matrix;
        const Point4d* at = platform->model->getPosition();
        model->slideToOrientation(Vector3d(top.x - at->x, top.y - at->y, top.z - at->z), 1.0f, 0.0174533f);
    } else if (!(status & kPlayerStatusAiming) && moveMode != kMoveLadder && model) {
        // The limit is one degree in radians. A larger tilt eases back to level, and a smaller one
        // is set to zero so that it does not linger. Aiming and ladders use the tilt themselves
        // and are left out.
        if (std::fabs(getPitch()) > 0.0174533f || std::fabs(getRoll()) > 0.0174533f) {
            model->slideXTo(0.0f, 0.25f);
            model->slideZTo(0.0f, 0.25f);
        } else {
            setPitch(0.0f);
            setRoll(0.0f);
        }
    }
    Actor::update();
    if (status & kPlayerStatusGrab) grabTime += game.frameTime;
    updateTgtPosDistSqr();
    const u64 pressed = padNewKeys();
    // The same key starts and ends the flight, but only while he holds no lock of either kind.
    if (game.debug.enableFly && lock == kLockNone && stealthLockCnt == 0 && (pressed & 0x400)) {
        if (fFlying) endFlyingMode(this);
        else vuduve_startFlyingMode();
    }
    if ((pressed | padHeldKeys()) & 2) life.displayFrames = 50;
    // Everything below is skipped for a dead player: locks, keys, triggers and weapon changes
    // stand still. This point is reached on each frame he stays dead, so startDeathSequence is
    // called repeatedly.
    if (life.hitPoints <= 0.0f) {
        // The death sequence starts unless death restart is switched off; the sweeps fall silent.
        if (!game.debug.disableDeathRestart) game.levelManager.startDeathSequence();
        lockBeam.sound.update(false, 0.0f);
        return true;
    }
    updateLocks();
    updateStealthLocks();
    updateGrabTarget();
    updateStealthLockFlash();
    lockBeam.update();
    // Follows the lock updates because attackKey is chosen from the current lock group.
    updateKeys();
    updateEnvTriggers(remembered);
    // The bow object takes the facing and pitch while the bow is out.
    if (bow && bow->obj && bow->obj->is3D() && inventory.getWeaponStatus(kWeaponBow) == kWeaponInHand) {
        Obj3D* b = static_cast<Obj3D*>(bow->obj);
        b->setFacing(getFacing());
        b->setPitch(getPitch());
    }
    // The last arrow gone means the bow is put away for empty hands. The change itself is left to
    // the trigger listening for this signal.
    if (currWeapon == kWeaponBow && inventory.getArrowCnt() == 0 && !(flags2 & kPlayerFlags2Scripted)) {
        requestedWeapon = kWeaponNone;
        path.setSignal(kSignalChangeWeapon, handle);
    }
    // Looked at on every fourth frame. Stealth needs empty hands, no weapon waiting to be pulled
    // out and no enemy reported near; a reported enemy ends it even if a weapon is waiting.
    if ((game.frameCounter & 3) == 0 && !level_isInnLevel() && !activeHeader && !(flags2 & kPlayerFlags2Scripted) &&
        currWeapon == kWeaponNone) {
        Point4d at = *getPosition();
        const bool enemy = mscai_checkNonArcherNmeInCombatStateNearPos(&at, 100.0f, 100.0f, eAlertState(3), true);
        if (moveMode == kMoveNormal && !pullOutPrevWeaponReq && !enemy) startStealthMode();
        else if ((moveMode == kMoveStealth || moveMode == kMoveRoof) && enemy) endStealthMode();
    }
    updateAlertState();
    inventory.update();
    gPlayerMoveCheckList.updateCurrentMoveList();
    updateJointRotations();
    if (isRunning()) {
        timeSinceRun = 0.0f;
        timeDuringRun += game.frameTime;
    } else {
        timeSinceRun += game.frameTime;
    }
    timeSinceRun = clamp(timeSinceRun, 0.0f, 10.0f);
    timeDuringRun = clamp(timeDuringRun, 0.0f, 10.0f);
    if (collider.groundSurface == 22) flags2 |= kPlayerFlags2OnStairs;
    else flags2 &= ~kPlayerFlags2OnStairs;
    if (pullOutPrevWeaponReq && (moveMode == kMoveNormal || moveMode == kMoveStealth)) {
        // The clamp makes the countdown land on exactly 0, which the equality test needs: 0.02
        // left minus a frame of 0.033 gives 0, not -0.013. The request is not cleared here, so the
        // signal repeats while the conditions hold.
        pullOutDelay = clamp(pullOutDelay - game.frameTime, 0.0f, 100.0f);
        if (pullOutDelay == 0.0f && prevWeapon != kWeaponNone && !(flags2 & kPlayerFlags2Scripted) && !activeHeader) {
            requestedWeapon = prevWeapon;
            path.setSignal(kSignalChangeWeapon, handle);
        }
    }
    if ((flags3 & kPlayerFlags3WeaponChange) &&
        (moveMode == kMoveNormal || moveMode == kMoveStealth || moveMode == kMoveRoof)) {
        EngObj3D* m = getEngObj3D();
        // The wanted weapon is already in hand, so the request is dropped. During a grab animation
        // it stays, because leaveFinishedGrab takes it as a wish to leave the grab.
        if (requestedWeapon == currWeapon) {
            // When the weapons differ but a header or a script is running, the flag is kept and
            // the change waits.
            if (!(m && m->hierCount && m->isGrabAnim(0))) flags3 &= ~kPlayerFlags3WeaponChange;
        } else if (!activeHeader && !(flags2 & kPlayerFlags2Scripted)) {
            path.setSignal(kSignalChangeWeapon, handle);
            flags3 &= ~kPlayerFlags3WeaponChange;
        }
    }
    if (aimTarget) {
        _Obj* a = aimTarget->obj;
        // A dead target is let go before the icon is updated, so the icon does not stay on it.
        if (a && a->is3D() && static_cast<Obj3D*>(a)->life.hitPoints <= 0.0f) setAimTarget(nullptr, 0.0f);
        updateAimTargetIcon();
    }
    groundAttackPull(this);
    defendInterrupt(this);
    // An unarmed player fighting for four seconds on level 14 is told how to arm himself.
    if (game.levelManager.level == 14 && !IngameTextMessageDone(27) && life.hitPoints > 0.0f &&
        currWeapon == kWeaponNone && alertState == kAlertCombat && alertTime >= 4.0f)
        game.levelManager.postTextMessage(27, 0.0f);
    if (!(flags2 & kPlayerFlags2Scripted)) vuduveCheckSpawnPickupWeapon(this);
    leaveFinishedGrab(this);
    if (!(flags3 & kPlayerFlags3NoEndOfLevel)) vuduveCheckSpawnEndOfLevel(this);
    ferryPlayerEnds(this);
    debugDisplays(this);
    // Runs after the steps that may change the animation, so the timer belongs to the one he ends
    // the frame with.
    updateTimeInCurrentAnim();
    return true;
}

bool Player::updateAlertState() {
    // Looks on one frame in eight: 4, 12, 20 and so on. Changes can therefore come up to seven
    // frames late.
    if ((game.frameCounter & 7) != 4) return true;
    // A range test, so the move modes from kMoveStealth to kMoveRoof must stay next to each other
    // in their enum. In these modes he counts as calm whatever is near.
    if (moveMode >= kMoveStealth && moveMode <= kMoveRoof) {
        setAlert(this, 0);
        return true;
    }
    // An attack, or a living enemy within 10.0 horizontally and 5.0 vertically in alert state 2 or higher.
    ObjHandle* near = mscai_findNearestObj(kObjNpc, getPosition(), 10.0f, 5.0f, 99999.0f, 99999.0f, kSearchLiving);
    const bool combat = isAttacking() || (near && static_cast<Actor*>(near->obj)->alertState >= 2);
    // Combat fades in two steps: 3 drops to 1 at the first check without a fight, and 1 drops to 0
    // once alertTime has reached 1.0. A new fight sets 3 again from either.
    if (combat) setAlert(this, 3);
    else if (alertState == 3) setAlert(this, 1);
    else if (alertState == 1 && alertTime >= 1.0f) setAlert(this, 0);
    return true;
}

// A dead player still shows his backpack, but the beam and the bow string are left out.
bool Player::draw() {
    drawBackpack();
    if (life.hitPoints <= 0.0f) return true;
    if (lockBeam.active) game.sfxManager.UpdateLockBeam(lockBeam.direction, lockBeam.fanAngle);
    player_drawBowString(this);
    return true;
}

bool Player::destroy() {
    Actor::destroy();
    inventory.destroy();
    bowString.Destroy();
    backpack.Destroy();
    // Cleared along with the backpack so that drawBackpack does not draw what has just been
    // destroyed.
    backpackLoaded = 0;
    lockBeam.sound.stop();
    // Cleared only if it still points into this player, so another player's camera data would stay
    // in place.
    if (gPlayerComboSfx == &comboSfx.camera) gPlayerComboSfx = nullptr;
    return true;
}

// Clears the pointers these lists and targets hold to the dying object; later updates would
// otherwise follow them into memory that may be reused.
bool Player::removeReference(ObjHandle* dying) {
    Actor::removeReference(dying);
    removeLock(dying);
    removeStealthLock(dying);
    if (grabTarget == dying) grabTarget = nullptr;
    if (aimTarget == dying) setAimTarget(nullptr, 0.0f);
    if (comboSfx.target == dying) comboSfx.target = nullptr;
    if (comboSfx.camera.enemy == dying) comboSfx.camera.enemy = nullptr;
    return true;
}

// ---- small operations -------------------------------------------------------------------

bool Player::updateKeys() {
    // The first group attacks with 128, the second with 32, and the third or no group with 64.
    attackKey = lock == kLock1 ? 128u : lock == kLock2 ? 32u : 64u;
    return true;
}

bool Player::resetKeys() {
    updateKeys();
    key2 = key3 = 0;
    return true;
}

// Taking control away also stops his threads, except in a scripted sequence, which needs them.
// Giving it back clears the bit but starts no thread.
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

// Takes the mark off the other objects, so that a new attack can hit one the previous attack had
// already struck.
bool Player::resetAttackCollision() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj && h->obj->objClass != kObjPlayer) h->obj->status &= ~kPlayerStatusAttackCollisionDone;
    return true;
}

// Refuses a fifth raven with false. The same handle added twice takes two places.
bool Player::addSpirit(ObjHandle* h) {
    if (spiritCount >= kMaxSpirits) return false;
    spirits[spiritCount++] = h;
    return true;
}

bool Player::removeSpirit(ObjHandle* h) {
    for (u32 i = 0; i < spiritCount; i++) {
        if (spirits[i] != h) continue;
        // Closes the gap so the order is kept and the list has no holes: A, B, C without A becomes
        // B, C and null, with B now first. The vacated last place is emptied.
        for (u32 j = i + 1; j < spiritCount; j++) spirits[j - 1] = spirits[j];
        spirits[--spiritCount] = nullptr;
        return true;
    }
    return false;
}

bool Player::drawBackpack() {
    if (backpackLoaded) backpack.Draw(&light[0], &light[1]);
    return true;
}

bool Player::updateTimeInCurrentAnim() {
    EngObj3D* m = getEngObj3D();
    const u32 anim = m && m->hierCount ? static_cast<u32>(m->getCurrentAnimID(0)) : kAnimNoneSeen;
    if (anim != lastAnim) {
        lastAnim = anim;
        // The new animation is credited with the current frame at once, so the timer starts at one
        // frame and not at zero.
        timeInCurrAnim = game.frameTime;
    } else {
        timeInCurrAnim += game.frameTime;
    }
    return true;
}

bool Player::isRunning() const {
    EngObj3D* m = getEngObj3D();
    // Without a loaded model the id is -1, which matches neither run animation.
    const int a = m && m->hierCount ? m->getCurrentAnimID(0) : -1;
    return a == static_cast<int>(kAnimRun) || a == static_cast<int>(kAnimCombatRun);
}

// Only notes the wish; update counts the delay down and then raises the signal with prevWeapon.
bool Player::pullOutPrevWeapon(bool on, float delay) {
    pullOutPrevWeaponReq = on;
    pullOutDelay = delay;
    return true;
}

bool Player::addSaveScroll() { return setSaveScrollCnt(saveScrollCnt + 1); }

bool Player::setSaveScrollCnt(unsigned int n) {
    // Above the limit the surplus is dropped without a failure: with 8 scrolls, addSaveScroll asks
    // for 9, keeps 8 and still returns true.
    saveScrollCnt = n > static_cast<u32>(kMaxSaveScrolls) ? static_cast<u32>(kMaxSaveScrolls) : n;
    return true;
}

ObjHandle* Player::createBow() {
    ObjHandle* h = game.objManager.createObj(kObjAmbient, "BOW", nullptr, kObjIdBow,
                                             "characters\\vuduve\\bow\\weapon\\simple.nim");
    // No object (a full pool or a missing file) leaves the player without a bow.
    if (!h || !h->obj) return nullptr;
    Obj3D* b = static_cast<Obj3D*>(h->obj);
    const char* shadow = "characters\\vuduve\\shadow\\bowshadow.geo";
    FileInterface* fs = FileInterface::pFileSystem;
    EngObj3D* m = b->getEngObj3D();
    if (m && m->hierCount && fs) {
        // A missing shadow file only costs the bow its shadow; the bow itself is still made.
        if (fs->HasFile(shadow)) m->setHierShadowGeometry(0, shadow);
    }
    bow = h;
    b->status |= 0x1000000u | 0x100u;
    b->status |= kStatusNoEnvCollision;
    b->stopLookAt();
    return h;
}

// ---- the vuduve helpers ------------------------------------------------------------------

bool vuduve_addMaxHitPoint(Player* p, float amount) {
    // Raises the maximum alone; the current hit points stay where they are.
    if (!p) return false;
    p->life.maxHitPoints = player_addMaxHitPoint(p->life.maxHitPoints, amount);
    return true;
}

float vuduve_getSuperHitPoint(Player*) { return 100.0f; }

bool vuduve_continueGame(Player* p) {
    if (!p) return false;
    // The life init comes first because the snapshot then replaces the maximum and current points.
    // The position and the weapons are not restored here.
    p->life.init((Game::fPlayer1SecretCodeActiveFlags0 & kSecretStrong) ? 100.0f : 50.0f);
    p->life.maxHitPoints = p->levelStartMaxHitPoint;
    p->life.hitPoints = p->levelStartHitPoint;
    p->inventory.setArrowCnt(p->levelStartArrowCnt);
    p->setSaveScrollCnt(p->levelStartSaveScrollCnt);
    return true;
}

bool vuduve_canPickupPower() {
    Player* p = player1();
    if (!p) return false;
    // A power pickup is useful if the maximum can still grow, up to twice the base, or if he is
    // hurt. With base 50 and maximum 100, full health gives false and 90 hit points give true.
    return p->life.maxHitPoints < 2.0f * p->life.baseHitPoints || p->life.hitPoints < p->life.maxHitPoints;
}

// Installs the reactions to hits, contacts, weapon changes and blocks. It is needed again after
// killAllTriggers, which is why both ways out of flying mode call it.
bool vuduveAddTriggers(ObjHandle* h) {
    if (!h || !h->obj) return false;
    Path& p = h->obj->path;
    p.addTrigger(kSignalHit, knockb_trigger, 3);
    p.addTrigger(kSignalObjContact, vuduveObjCollide_trigger, 3);
    p.addTrigger(kSignalChangeWeapon, vuduveTriggerChangeWeapon_trigger, 1);
    p.addTrigger(kSignalBlocked, knockb_block_trigger, 1);
    p.addTrigger(kSignalWeaponHitEnv, vuduveWeaponHitEnv_trigger, 1);
    return true;
}

bool vuduve_isFlying() { return fFlying; }

bool vuduve_startFlyingMode() {
    Player* p = player1();
    // Set even when there is no player, and the call still succeeds; the next reset then finds the
    // flag and clears it.
    fFlying = true;
    if (!p) return true;
    p->flags2 &= ~kFlags2OnFerry;
    p->setPitch(0.0f);
    p->setRoll(0.0f);
    if (p->handle) p->handle->setHeader(nullptr);
    // With threads and triggers gone, no walking thread moves him and no hit or contact interrupts
    // the flight. endFlyingMode and reset put the triggers back.
    p->path.killAllThreads();
    p->path.killAllTriggers();
    p->setMoveMode(kMoveNormal);
    // Locks are let go through their own calls so the enemies do not stay marked while he flies.
    p->removeLocks();
    p->removeStealthLocks();
    p->setAnimation(kAnimIdle, kAnimLoop, 4, 0, 0, 1.0f);
    p->stopLookAt();
    p->flags2 |= kFlags2NoEnvTest;
    if (Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr) {
        c->target = p->handle;
        c->setMode(11, true);
    }
    return true;
}
