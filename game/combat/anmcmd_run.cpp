// Running a fighting character's animation commands every frame: the
// header's chain of cases against the animation's frame, the header
// switches that make combos, and the command cases' effects.
#include <cstring>

#include "camera/camera.h"
#include "collis/attack.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "flow/levelload.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/actor.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "script/frontend.h"
#include "sound/sound.h"

namespace {

// Holds the newest press seen by anmcmd_captureKeys from one frame to the next, so a command can
// judge it later. It is one value for the whole module, not one per actor.
u32 fKeySaved = 0;
eLock fNewLock = kLockNone;
// eDir(10) is the idle value; anmcmd_exitHeader and anmcmd_gotoNextHeader put the same value back,
// so all three places must agree.
eDir fAttackDir = eDir(10);
// Raised by anmcmd_exitProcessHeader to end the running pass. anmcmd_processHeader lowers it at
// its start, so raising it between passes has no effect.
bool fExitProcessHeader = false;
bool fUserTriggeredComboSfx = false;

enum : u32 {
    kStatusHeaderLocked = 0x4000000,  // bit 26: no header changes
    kStatusThiefAttack = 0x1000000,   // bit 24
    kFlags3FirstSpecial = 0x40,       // third word bit 6
    kCameraFreezeBit = 0x1,
    // The one animation in which anmcmd_gotoNextHeader still switches headers while the lock bit
    // is set.
    kAnimHeaderLockedOk = 376,
};

// The cast relies on the order of the class numbers: everything from kObjNpc upward is taken to be
// an Actor. A null handle, an empty handle or a lower class gives null, which the callers test.
Actor* actorOf(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->objClass >= kObjNpc ? static_cast<Actor*>(o) : nullptr;
}

bool isPlayer(const Actor* a) { return a && a->objClass == kObjPlayer; }

Pad* pad0() { return gPadManager ? gPadManager->getPad(0) : nullptr; }

void clearKeys() {
    if (gPadManager) gPadManager->resetKeyRecords(0);
}

Camera* followCamera() { return gCameraManager ? gCameraManager->getCamera() : nullptr; }

// The processed mark is set by anmcmd_processHeader after the handler returns, so this stays true
// for the whole first run. anmcmd_resetCases clears it when a header is entered.
bool firstRun(const HeaderCase* c) { return !c->processed(); }

// ---- command handlers ----------------------------------------------------------------------

using CommandFn = int (*)(ObjHandle*, Actor*, CommandCase*);

// Returns 1 when the switch was made and 0 when it was refused. anmcmd_processHeader ignores that
// value and notices a switch by the change of activeHeader.
int goOn(ObjHandle* h, CommandCase* c) { return anmcmd_gotoNextHeader(h, c); }

// Commands 0 to 2: the once-only key reset, the trash step, then the key test.
int keyCommand(ObjHandle* h, Actor* a, CommandCase* c) {
    // Emptying the key records on the first run keeps presses made before this case began from
    // passing the key test below.
    if (firstRun(c) && c->data(0)) clearKeys();
    // This has to come before the key test because it rewrites one of the records in the pad's key
    // buffer.
    command_checkTrashSecondKey(a, c);
    const u16 code = c->code();
    const bool held = code == 0 ? command_checkKeyF(a, c) : code == 1 ? command_checkKeyM1(a, c) : command_checkKeyM2(a, c);
    return held ? goOn(h, c) : 0;
}

// Unlike the tests below, a success here does not call goOn; it is only reported to the caller.
int attackList(ObjHandle* h, Actor*, CommandCase* c) { return command_checkAttacks(h, c) ? 1 : 0; }
int distanceTest(ObjHandle* h, Actor* a, CommandCase* c) { return command_checkDistance(a, c) ? goOn(h, c) : 0; }
int facingTest(ObjHandle* h, Actor* a, CommandCase* c) { return command_checkFacing(a, c) ? goOn(h, c) : 0; }

int nothing(ObjHandle*, Actor*, CommandCase*) { return 0; }

// Commands 4 to 7, 27 and 28: the directional attacks by their direction.
int frontAttack(ObjHandle* h, Actor*, CommandCase* c) { return command_executeDirAttackCommand(h, c, kDirFront); }
int leftAttack(ObjHandle* h, Actor*, CommandCase* c) { return command_executeDirAttackCommand(h, c, kDirLeft); }
int rightAttack(ObjHandle* h, Actor*, CommandCase* c) { return command_executeDirAttackCommand(h, c, kDirRight); }
int backAttack(ObjHandle* h, Actor*, CommandCase* c) { return command_executeDirAttackCommand(h, c, kDirBack); }
int frontLeftAttack(ObjHandle* h, Actor*, CommandCase* c) { return command_executeDirAttackCommand(h, c, kDirFrontLeft); }
int frontRightAttack(ObjHandle* h, Actor*, CommandCase* c) {
    return command_executeDirAttackCommand(h, c, kDirFrontRight);
}

void captureKeys(Actor* a, CommandCase* c) { anmcmd_captureKeys(a, c); }

int dirAttacks(ObjHandle*, Actor* a, CommandCase* c) {
    // Capturing first means a press made in this very frame is already in fKeySaved when the
    // directions are checked.
    captureKeys(a, c);
    return command_checkDirAttacks(a, c) ? 1 : 0;
}

bool isEnemy(const _Obj* o) { return o && o->objClass == kObjNpc; }

int grabAttack(ObjHandle* h, Actor* a, CommandCase* c) {
    // The flag for clearing the keys is data 1 here, whereas commands 0 to 2 keep it in data 0.
    if (firstRun(c) && c->data(1)) clearKeys();
    if (!command_checkGrabAttack(a, c)) return 0;
    // The enemy's throw defence is run before the header switch and its result is not used, so it
    // cannot stop the grab from going on.
    if (a->target && isEnemy(a->target->obj)) mscai_actorCheckThrowDefend(static_cast<Actor*>(a->target->obj));
    return goOn(h, c);
}

int groundAttack(ObjHandle* h, Actor* a, CommandCase* c) {
    // The first ground attack case met is kept; later ones do not replace it while the pointer is
    // set.
    if (!a->pendingGroundAttackCase) a->pendingGroundAttackCase = c;
    if (!command_checkGroundAttack(h, c)) return 0;
    if (isPlayer(a)) a->setLookJoint(255);
    return goOn(h, c);
}

int counterAttack(ObjHandle* h, Actor* a, CommandCase* c) {
    if (!command_checkCounterAttack(h, c)) return 0;
    _Obj* t = a->target ? a->target->obj : nullptr;
    // A counter that the enemy defends is left out of the challenge count, but the header switch
    // below still happens. Without an enemy as target the counter is counted.
    if (!(isEnemy(t) && mscai_actorCheckCounterDefend(static_cast<Actor*>(t)))) {
        LevelManager& lm = game.levelManager;
        const AnmcmdCounterMarks m = anmcmd_countCounter(&lm.challengeCounter(LevelManager::kCounterCounters), IngameTextMessageDone(24));
        if (m.challenge8) lm.setLevelChallengeDone(8, true, 0.0f);
        if (m.challenge32) lm.setLevelChallengeDone(32, true, 0.0f);
        if (m.message24) lm.postTextMessage(24, 0.25f);
    }
    return goOn(h, c);
}

// The repeat holds when the key of the group the blow is aimed at was pressed
// again; sword repeats of three combos and one taiaha combo count as challenges.
int keyRepeat(ObjHandle* h, Actor* a, CommandCase* c) {
    captureKeys(a, c);
    // Presses are gathered on every run, but the verdict falls only on the case's last frame. With
    // maxFrame 255 that is the end of the animation.
    if (!isPlayer(a) || !command_checkFrame(a, c->maxFrame)) return 0;
    // Each target group has its own key bit: 64 for kLock0, 32 for kLock2 and 128 for kLock1. With
    // tgtLock at kLock2, a saved value of 32 passes and 64 does not. The kLock1 repeat also needs
    // the training hook to allow it.
    const bool repeat = (a->tgtLock == kLock0 && (fKeySaved & 64)) || (a->tgtLock == kLock2 && (fKeySaved & 32)) ||
                        (a->tgtLock == kLock1 && (fKeySaved & 128) && vuduve_training4DirToFComboEnabled());
    if (!repeat) return 0;
    LevelManager& lm = game.levelManager;
    if (a->currWeapon == kWeaponSword) {
        if (a->anim == 319) lm.setLevelChallengeDone(14, true, 0.25f);
        else if (a->anim == 317) lm.setLevelChallengeDone(16, true, 0.25f);
        else if (a->anim == 315) lm.setLevelChallengeDone(49, true, 0.25f);
    } else if (a->currWeapon == kWeaponTaiaha && a->anim == 315) {
        lm.setLevelChallengeDone(49, true, 0.25f);
    }
    return goOn(h, c);
}

// Shared by commands 10 and 17. The look starts on the case's first frame and stops on its last;
// when both are the same frame it is started and this case never stops it.
int lookAt(Actor* a, CommandCase* c, bool tgt) {
    if (!tgt && a->lock == kLockNone) return 0;
    const u32 frame = a->getCurrFrame();
    if (frame == c->minFrame) {
        if (tgt)
            a->lookAtTgtLock(99999.0f);
        else
            a->lookAtLock(99999.0f);
        // The offset is stored as signed whole degrees, so the word 0xFFFFFFD3 is -45 and becomes
        // about -0.785 radians.
        a->targetDirOffset = msc_normalizeAngle(static_cast<float>(static_cast<s32>(c->data(0))) * 3.14159265f / 180.0f);
    } else if (c->minFrame != c->maxFrame && command_checkFrame(a, c->maxFrame)) {
        a->stopLookAt();
    }
    return 0;
}
int lookAtLockCmd(ObjHandle*, Actor* a, CommandCase* c) { return lookAt(a, c, false); }
int lookAtTgtLockCmd(ObjHandle*, Actor* a, CommandCase* c) { return lookAt(a, c, true); }
// Both branches give 0: the result of stopLookAt is dropped because this command never switches
// headers.
int stopLook(ObjHandle*, Actor* a, CommandCase*) { return a->stopLookAt() ? 0 : 0; }

int cameraFreeze(ObjHandle*, Actor*, CommandCase*) {
    if (Camera* cam = followCamera()) cam->flags |= kCameraFreezeBit;
    return 0;
}
int cameraUnfreeze(ObjHandle*, Actor*, CommandCase*) {
    if (Camera* cam = followCamera()) cam->flags &= ~kCameraFreezeBit;
    return 0;
}
int cameraShake(ObjHandle*, Actor* a, CommandCase* c) { return anmcmd_processCameraShakeCommand(a, c) ? 0 : 0; }
int sfx(ObjHandle*, Actor* a, CommandCase* c) { return anmcmd_processSfxCommand(a, c, static_cast<int>(c->data(0))); }

int soundCmd(ObjHandle*, Actor* a, CommandCase* c) {
    if (!firstRun(c)) return 0;
    const int id = static_cast<int>(c->data(0));
    // A refused sound is not tried again on the next frame, since the case is marked processed
    // after this run either way.
    if (!anmcmd_soundAllowed(a, id)) return 0;
    Point4d* pos = a->getPosition();
    // Vocal sounds go through the actor's own voice routine; the others are played straight from
    // the sound manager at the actor's position.
    if (sound_isVocal(id)) {
        mscai_actorPlayVocalSound(a, id, pos, nullptr);
        return 0;
    }
    if (gSoundManager) gSoundManager->playSound(id, pos, &SoundManager::defaultAdvancedSettings);
    return 0;
}

// The group the blow is aimed at becomes the current group.
int changeLock(ObjHandle*, Actor* a, CommandCase* c) {
    // The tests run left to right, so the cast to Player is reached only for a player, and the
    // flags in data 0 and 1 act only if the group really changed.
    if (!isPlayer(a) || a->tgtLock == kLockNone || !static_cast<Player*>(a)->changeLock(a->tgtLock)) return 0;
    if (c->data(0)) a->lookAtLock(99999.0f);
    if (c->data(1))
        if (Camera* cam = followCamera()) cam->flags &= ~kCameraFreezeBit;
    return 0;
}
int defaultCmd(ObjHandle* h, Actor*, CommandCase* c) { return goOn(h, c); }

int pullOut(ObjHandle*, Actor* a, CommandCase* c) {
    if (firstRun(c)) a->pullOutWeapon(static_cast<eWeapon>(c->data(0)));
    return 0;
}
int putBack(ObjHandle*, Actor* a, CommandCase* c) {
    if (firstRun(c)) a->putBackWeapon();
    return 0;
}

int counterTry(ObjHandle* h, Actor*, CommandCase* c) {
    Pad* p = pad0();
    return p && (p->getNewKeyDown(false) & 8) ? goOn(h, c) : 0;
}

int comboBegin(ObjHandle*, Actor* a, CommandCase* c) {
    if (!firstRun(c) || !isPlayer(a)) return 0;
    Player* p = static_cast<Player*>(a);
    // The reset must come before the fields are filled. This command stores the move's name, sound
    // and slow motion, and comboEnd later adds the rest and switches the effect on.
    p->resetComboSfx();
    ComboSfx& r = p->comboSfx;
    r.specialMove = static_cast<ePlayerSpecialMove>(c->data(0));
    vuduve_getSpecialMoveName(r.specialMove, r.name);
    // Zero in the data means no sound and is translated to kComboNoSound instead of being passed
    // on as sound 0.
    r.comboSound = c->data(1) == 0 ? kComboNoSound : static_cast<s32>(c->data(1));
    r.slowEndFrame = static_cast<u32>(c->data(2));
    r.slowFactor = msc_convertFixedToFloat(static_cast<long>(c->data(3)), 2);
    return 0;
}
int comboEnd(ObjHandle*, Actor* a, CommandCase* c) {
    if (!firstRun(c) || !isPlayer(a)) return 0;
    Player* p = static_cast<Player*>(a);
    AnmcmdComboSearch s = anmcmd_comboEndSearch(p->currWeapon);
    // Pinned to a wall the enemy may be anywhere round him.
    if (mscai_actorNailToWallGrabbing(p)) s.angle = 3.14159265f;
    ComboSfx& r = p->comboSfx;
    // While countering, the search is skipped and camera.enemy keeps the value it had. Otherwise
    // an enemy must be found within the weapon's reach, and finding none leaves before the effect
    // is enabled.
    if (!mscai_actorIsCountering(p)) {
        Point4d at = *p->getPosition();
        ObjHandle* e = mscai_findNearestObj(kObjNpc, &at, s.distance, s.height, p->getFacing(), s.angle, kSearchAny);
        if (!e) return 0;
        r.camera.enemy = e;
    }
    r.freezeTime = msc_convertFixedToFloat(static_cast<long>(c->data(0)), 2);
    // The word is read as signed, so zero and negative values both mean that no hit landed, and
    // then r.target is left as it was.
    r.hitLanded = static_cast<s32>(c->data(1)) > 0 ? 1 : 0;
    r.blurStartFrame = static_cast<u32>(c->data(2));
    r.blur = msc_convertFixedToFloat(static_cast<long>(c->data(3)), 2);
    r.hitFrame = static_cast<u32>(c->data(4));
    if (r.hitLanded) r.target = p->target;
    // Asked before the effect is enabled because enableComboSfx needs the answer, as does the
    // choice of blur below.
    const bool first = vuduve_checkSpecialMoveFirstTime(p, r.specialMove);
    r.userTriggered = anmcmd_checkUserTriggeredComboSfx() ? 1 : 0;
    p->enableComboSfx(true, first);
    // Bit 0x40 is kFlags3FirstSpecial, which makes anmcmd_soundAllowed refuse sounds 359 to 363. A
    // move that is neither the first of its kind nor started by the user loses its blur.
    if (first) p->flags3 |= 0x40u;
    else if (!r.userTriggered) r.blur = 0.0f;
    return 0;
}
int comboCam(ObjHandle* h, Actor*, CommandCase* c) {
    // Codes 34 to 37 map to camera slots 0 to 3, so code 36 fills slot 2.
    if (firstRun(c)) anmcmd_setComboCamera(h, static_cast<int>(c->code()) - 34, c);
    return 0;
}
int comboSprite(ObjHandle*, Actor* a, CommandCase* c) {
    if (!firstRun(c) || !isPlayer(a)) return 0;
    ComboSfx& r = static_cast<Player*>(a)->comboSfx;
    r.sprite = static_cast<u32>(c->data(0));
    r.scaleRate = msc_convertFixedToFloat(static_cast<long>(c->data(1)), 3);
    r.solidTime = msc_convertFixedToFloat(static_cast<long>(c->data(3)), 2);
    return 0;
}
int clearKeyBuffer(ObjHandle*, Actor*, CommandCase* c) {
    if (firstRun(c)) clearKeys();
    return 0;
}
int constrainWeapon(ObjHandle*, Actor* a, CommandCase* c) {
    // The enemy's weapon is tied to the joint in data 0 on the first frame and released on the
    // last. A case of a single frame only ties it.
    if (a->getCurrFrame() == c->minFrame)
        mscai_actorConstrainEnemyWeaponToJoint(a, true, c->data(0));
    else if (c->minFrame != c->maxFrame && command_checkFrame(a, c->maxFrame))
        mscai_actorConstrainEnemyWeaponToJoint(a, false, 255);
    return 0;
}

struct CommandEntry {
    u16 code;
    const char* name;
    CommandFn fn;
};

// The command codes in their order; 41 and above do nothing.
constexpr CommandEntry kCommands[] = {
    {0, "chk key f", keyCommand},
    {1, "chk key m1", keyCommand},
    {2, "chk key m2", keyCommand},
    {3, "chk attacks", attackList},
    {4, "chk front attack", frontAttack},
    {5, "chk left attack", leftAttack},
    {6, "chk right attack", rightAttack},
    {7, "chk back attack", backAttack},
    {8, "chk dir attacks", dirAttacks},
    {9, "chk stealths", nothing},
    {10, "look at lock", lookAtLockCmd},
    {11, "stop look", stopLook},
    {12, "camera freeze", cameraFreeze},
    {13, "camera unfreeze", cameraUnfreeze},
    {14, "camera shake", cameraShake},
    {15, "sfx", sfx},
    {16, "sound", soundCmd},
    {17, "look at tgt lock", lookAtTgtLockCmd},
    {18, "change lock", changeLock},
    {19, "default", defaultCmd},
    {20, "chk grab attack", grabAttack},
    {21, "chk dist", distanceTest},
    {22, "pull out weapon", pullOut},
    {23, "put back weapon", putBack},
    {24, "", nothing},
    {25, "chk key repeat", keyRepeat},
    {26, "check facing", facingTest},
    {27, "chk frt left attk", frontLeftAttack},
    {28, "chk frt rgt attk", frontRightAttack},
    {29, "chk ground attack", groundAttack},
    {30, "chk counter try", counterTry},
    {31, "chk counter attk", counterAttack},
    {32, "combo sfx begin", comboBegin},
    {33, "combo sfx end", comboEnd},
    {34, "combo sfx cam0", comboCam},
    {35, "combo sfx cam1", comboCam},
    {36, "combo sfx cam2", comboCam},
    {37, "combo sfx cam3", comboCam},
    {38, "combo sfx sprite", comboSprite},
    {39, "clear key buffer", clearKeyBuffer},
    {40, "constrain npc weap", constrainWeapon},
};
// anmcmd_processCommandCase and anmcmd_commandName index this table by code, so a missing row
// would shift or drop a command. This check fixes the number of rows and the next one their order.
static_assert(sizeof kCommands / sizeof kCommands[0] == kAnmcmdCommandCount);
constexpr bool commandsInOrder() {
    for (u16 i = 0; i < kAnmcmdCommandCount; i++)
        if (kCommands[i].code != i) return false;
    return true;
}
static_assert(commandsInOrder());

}  // namespace

const char* anmcmd_commandName(unsigned code) { return code < kAnmcmdCommandCount ? kCommands[code].name : nullptr; }

// ---- module state -------------------------------------------------------------------------

void anmcmd_exitHeader() {
    fNewLock = kLockNone;
    fAttackDir = eDir(10);
    fKeySaved = 0;
    fExitProcessHeader = false;
}
void anmcmd_exitMenu() { fKeySaved = 0; }
// Called from within a case, this ends the pass after that case: the loop in anmcmd_processHeader
// tests the flag once the handler has returned.
void anmcmd_exitProcessHeader() {
    fExitProcessHeader = true;
    clearKeys();
}
u32 anmcmd_getKeySaved() { return fKeySaved; }
void anmcmd_setKeySaved(u32 keys) { fKeySaved = keys; }
void anmcmd_setNewLock(eLock g) { fNewLock = g; }
void anmcmd_setAttackDir(eDir d) { fAttackDir = d; }

// Key capture of commands 3, 8 and 25.
void anmcmd_captureKeys(Actor* a, CommandCase* c) {
    // The case's first frame only empties the store, so a press made on that frame is not kept.
    if (a->getCurrFrame() == c->minFrame) {
        fKeySaved = 0;
        return;
    }
    // A frame without a new press leaves the earlier one in place, and a later press replaces it
    // instead of being added. Pressing 64 and then 32 in separate frames leaves 32.
    if (Pad* p = pad0())
        if (const u64 k = p->getNewKeyDown(false)) fKeySaved = static_cast<u32>(k);
}
void anmcmd_setUserTriggeredComboSfx(bool on) { fUserTriggeredComboSfx = on; }
bool anmcmd_checkUserTriggeredComboSfx() { return fUserTriggeredComboSfx; }
eLock anmcmd_getNewLock() { return fNewLock; }
eDir anmcmd_getAttackDir() { return fAttackDir; }

// ---- frames and keys ------------------------------------------------------------------------

bool command_checkFrame(Actor* a, unsigned int frame) {
    if (!a) return false;
    // Frame 255 stands for the end of the animation, whatever its real length, so cases can end
    // with it without knowing the count.
    return a->getCurrFrame() == frame || (frame == 255 && a->isAnimDone());
}

bool command_checkTrashSecondKey(Actor* a, CommandCase* c) {
    // Data 1 is the frame on which the press is dropped. Zero turns the step off, so frame 0
    // cannot be chosen.
    if (!a || !c || !c->data(1) || a->getCurrFrame() != c->data(1)) return false;
    Pad* p = pad0();
    // Two records are needed for the index below to be valid: with 2 records it picks record 0,
    // with 5 it picks record 3.
    if (!p || p->recordCount < 2) return false;
    // Records run newest first: the second-oldest press stops counting as an attack key.
    p->records[p->recordCount - 2].keys = 16;
    return true;
}

bool anmcmd_soundAllowed(Actor* a, int id) {
    if (!a) return false;
    if ((a->flags3 & kFlags3FirstSpecial) && id >= 359 && id <= 363) return false;
    if (sound_isAttackVocal(id)) {
        if (isPlayer(a)) {
            // Attack cries are thinned out by a dice roll, with tune entry 701 for the player and
            // 705 for NPCs and bosses. A grabbing player skips the roll and is always heard.
            if (!(a->status & kStatusGrabbing)) return mscai_isDiceRollLessThan(static_cast<unsigned>(game_tune.getData(701)), 100);
        } else if (a->objClass == kObjNpc || a->objClass == kObjBoss) {
            return mscai_isDiceRollLessThan(static_cast<unsigned>(game_tune.getData(705)), 100);
        }
    }
    return true;
}

// ---- the counter count ----------------------------------------------------------------------

AnmcmdCounterMarks anmcmd_countCounter(u8* count, bool message24Shown) {
    AnmcmdCounterMarks m{};
    // The count belongs to the caller and is raised in place. The first counter gives challenge 8
    // alone; the third adds challenge 32 and, if it was not shown before, message 24. The fourth
    // no longer asks for the message.
    ++*count;
    m.challenge8 = *count != 0;
    m.challenge32 = *count >= 3;
    m.message24 = !message24Shown && *count == 3;
    return m;
}

// ---- effects ------------------------------------------------------------------------------

AnmcmdShake anmcmd_decodeShake(const CommandCase* c) {
    AnmcmdShake s{};
    s.type = c->data(0);
    s.intensity = msc_convertFixedToFloat(static_cast<long>(c->data(1)), 2);
    s.duration = msc_convertFixedToFloat(static_cast<long>(c->data(2)), 2);
    s.lookPosition = c->data(3) != 0;
    return s;
}

bool anmcmd_processCameraShakeCommand(Actor* a, CommandCase* c) {
    Camera* cam = followCamera();
    // Only the actor the camera is following may shake it; the same command on another actor does
    // nothing.
    if (!a || !c || !cam || !cam->target || cam->target != a->handle) return false;
    const AnmcmdShake s = anmcmd_decodeShake(c);
    if (s.type == 0) return cam->startShake(Vector3d(0.0f, s.intensity, 0.0f), s.duration, s.lookPosition);
    if (s.type == 1) return cam->startWobble(s.intensity);
    return false;
}

AnmcmdFlare anmcmd_decodeFlare(const CommandCase* c) {
    AnmcmdFlare f{};
    // The colour word holds red in its lowest byte, then green, blue and alpha. 0x80FF4020 gives
    // red 32, green 64, blue 255 and alpha 128. A word of 0 means the default flare is kept.
    const u32 colour = c->data(1), dist = c->data(2), look = c->data(3);
    f.custom = colour != 0;
    f.r = static_cast<u8>(colour);
    f.g = static_cast<u8>(colour >> 8);
    f.b = static_cast<u8>(colour >> 16);
    f.maxAlpha = static_cast<u8>(colour >> 24);
    // Each distance is one byte centred on 128 in steps of 1/32, so 0 gives -4, 128 gives 0 and
    // 160 gives 1.
    f.startDist = (static_cast<float>(dist & 0xff) - 128.0f) / 32.0f;
    f.endDist = (static_cast<float>((dist >> 8) & 0xff) - 128.0f) / 32.0f;
    f.tailWidth = static_cast<float>((dist >> 16) & 0xff) / 255.0f;
    f.innerAlpha = static_cast<float>(dist >> 24) / 255.0f;
    f.sprite = look & 0xffff;
    f.length = (look >> 16) & 0xff;
    return f;
}

int anmcmd_processSfxCommand(Actor* a, HeaderCase* hc, int kind) {
    if (!a || !hc || kind != 1) return 0;
    CommandCase* c = static_cast<CommandCase*>(hc);
    if (firstRun(c)) {
        FlareSettings s;
        FlareSettings::Default(&s);
        const AnmcmdFlare f = anmcmd_decodeFlare(c);
        // Without a custom colour none of the other decoded values are used either, and the
        // defaults loaded above stand.
        if (f.custom) {
            s.r = f.r, s.g = f.g, s.b = f.b, s.a = f.maxAlpha;
            s.edgeOffset0 = f.startDist;
            s.edgeOffset1 = f.endDist;
            s.startPinch = f.tailWidth;
            s.innerAlpha = f.innerAlpha;
            s.texture = static_cast<u16>(f.sprite);
            s.length = static_cast<u16>(f.length);
            s.divisions = 8;
            s.unused = 0;
        }
        a->weaponTrail.ChangeSettings(&s);
        a->weaponTrail.SetActive(true);
        // The actor's flare flag: its trail is drawn.
        a->weaponTrail.drawEnabled = 1;
        a->weaponTrail.Reset();
        return 0;
    }
    // Later runs only look for the end of the case. A case ending at 255 fades once the animation
    // is done; otherwise the fade begins on maxFrame, when the game's frame counter is even.
    if ((a->isAnimDone() && c->maxFrame == 255) || (a->getCurrFrame() == c->maxFrame && (game.frameCounter & 1) == 0))
        a->weaponTrail.StartDeactivating(30);
    return 0;
}

ComboCameraSlot anmcmd_decodeComboCamera(const CommandCase* c) {
    ComboCameraSlot s{};
    // The first word is packed: degrees in the low 16 bits, the target in bits 16 to 19 and two
    // flags in bits 20 and 21. 0x0031005A means 90 degrees, target 1 and both flags set.
    const u32 d0 = c->data(0);
    s.direction = msc_normalizeAngle(static_cast<float>(d0 & 0xffff) * 3.14159265f / 180.0f);
    s.target = (d0 >> 16) & 0xf;
    s.freezeLookAt = (d0 >> 20) & 1;
    s.trackTargetHeight = (d0 >> 21) & 1;
    s.distance = msc_convertFixedToFloat(static_cast<long>(c->data(1)), 2);
    s.height = msc_convertFixedToFloat(static_cast<long>(c->data(2)), 2);
    s.damping = msc_convertFixedToFloat(static_cast<long>(c->data(3)), 3);
    s.time = msc_convertFixedToFloat(static_cast<long>(c->data(4)), 2);
    return s;
}

bool anmcmd_setComboCamera(ObjHandle* h, int slot, CommandCase* c) {
    Actor* a = actorOf(h);
    // The slot is checked here because it indexes the player's four camera slots directly.
    if (!isPlayer(a) || !c || slot < 0 || slot > 3) return false;
    const ComboCameraSlot d = anmcmd_decodeComboCamera(c);
    ComboCamSlot& s = static_cast<Player*>(a)->comboSfx.camera.slots[slot];
    s.direction = d.direction;
    s.distance = d.distance;
    s.height = d.height;
    s.damping = d.damping;
    s.time = d.time;
    s.target = static_cast<s32>(d.target);
    s.freezeLookAt = static_cast<u8>(d.freezeLookAt);
    s.trackTargetHeight = static_cast<u8>(d.trackTargetHeight);
    return true;
}

AnmcmdComboSearch anmcmd_comboEndSearch(u32 weapon) {
    // Each weapon has three tune entries in a row: 184 to 186 for weapon 0, 187 to 189 for 1, 190
    // to 192 for 2, and 193 to 195 for any other value.
    const u32 first = weapon == 0 ? 184 : weapon == 1 ? 187 : weapon == 2 ? 190 : 193;
    return AnmcmdComboSearch{game_tune.getData(first), game_tune.getData(first + 1), game_tune.getData(first + 2)};
}

// ---- cases --------------------------------------------------------------------------------

int anmcmd_processKeyCase(ObjHandle*, HeaderCase*) { return 0; }

int anmcmd_processHitCase(ObjHandle* h, HeaderCase* hc) {
    Actor* a = actorOf(h);
    if (!a || !hc) return 0;
    HitCase* c = static_cast<HitCase*>(hc);
    // A case starting at 255 counts as fresh again whenever the animation is done, even if it was
    // already processed.
    const bool fresh = !c->processed() || (c->minFrame == 255 && a->isAnimDone());
    // The case is armed only if it is neither the active nor the last one, so running it on each
    // frame of its range does not start the same blow over.
    if (fresh && c != a->activeHitCase && c != a->lastHitCase) {
        a->setAnimHit(c);
        if (isPlayer(a) && level_isTrainingLevel()) static_cast<Player*>(a)->training.spare0 = 0;
    }
    const int contact = collider_checkAttackCollisionVsAllObj(h) ? 1 : 0;
    if (!contact) return 0;
    if (!c->setTarget()) return contact;
    // A contact that should set the target counts only if the struck object has signal bit 1.
    // Otherwise 0 is returned, the old target stays and the caller does not switch headers.
    _Obj* struck = a->collisionCount ? a->getCollisionObj(0) : nullptr;
    if (!struck || !(struck->path.signals & 1)) return 0;
    a->target = struck->handle;
    return contact;
}

int anmcmd_processAiCase(ObjHandle* h, HeaderCase* hc) {
    Actor* a = actorOf(h);
    if (!a || !hc) return 0;
    switch (static_cast<AiCase*>(hc)->command()) {
    case 0: return aiCommand_checkAttack(a, hc) ? 1 : 0;
    case 1: return aiCommand_checkCombo(a, hc) ? anmcmd_gotoNextHeader(h, hc) : 0;
    case 6:
        if (!aiCommand_checkDorizezaAttack(a, hc)) return 0;
        anmcmd_gotoNextHeader(h, hc);
        // The thief bit is set after the switch has been made, and the case reports success.
        a->status |= kStatusThiefAttack;
        return 1;
    case 7: return aiCommand_checkDorizezaHitVuduve(a, hc) ? anmcmd_gotoNextHeader(h, hc) : 0;
    case 8: return aiCommand_checkRunAttack(a, hc) ? 1 : 0;
    default: return 0;  // 2 to 5: nothing; 9 and above ignored
    }
}

int anmcmd_processCommandCase(ObjHandle* h, HeaderCase* hc) {
    Actor* a = actorOf(h);
    if (!a || !hc) return 0;
    CommandCase* c = static_cast<CommandCase*>(hc);
    const u16 code = c->code();
    // Codes from 41 up would index past the end of kCommands, so they are ignored here.
    if (code >= kAnmcmdCommandCount) return 0;
    return kCommands[code].fn(h, a, c);
}

// ---- headers ------------------------------------------------------------------------------

void anmcmd_resetCases(Header* header) {
    // Without this a header entered a second time would skip its once-only commands and its late
    // cases, since their marks would still be set. A null header is allowed.
    for (HeaderCase* c = header ? header->getFirstCase() : nullptr; c; c = c->next()) c->setProcessed(false);
}

int anmcmd_gotoNextHeader(ObjHandle* h, HeaderCase* c) {
    Actor* a = actorOf(h);
    if (!a || !c) return 0;
    // A locked actor keeps its header, and no key record is consumed, because this returns before
    // anything is changed.
    if ((a->status & kStatusHeaderLocked) && a->anim != kAnimHeaderLockedOk) return 0;
    if (isPlayer(a)) {
        // The stored group, direction and key belong to the header being left. They are cleared
        // only for the player, so an NPC's switch does not wipe them.
        fNewLock = kLockNone;
        fAttackDir = eDir(10);
        fKeySaved = 0;
    }
    // Each header switch consumes one key press.
    if (Pad* p = pad0()) p->removeFirstKeyRecord();
    a->path.killAllThreads();
    // Only the HeaderCase part is copied; data that a derived case holds beyond that size is not
    // in the actor's copy.
    std::memcpy(&a->headerCase, c, sizeof(HeaderCase));
    Header* next = c->getNextHeader();
    // The main header is never made the active one. A case that leads to it, or nowhere, clears
    // the active header instead, and anmcmd_runHeaders then falls back to the main header.
    const Header* main = a->characterData ? a->characterData->getMainHeader() : nullptr;
    if (next && next != main) {
        h->setHeader(next);
        anmcmd_resetCases(next);
    } else {
        h->setHeader(nullptr);
    }
    return 1;
}

int anmcmd_processHeader(ObjHandle* h, Header* header, bool runAll) {
    Actor* a = actorOf(h);
    if (!a || !header) return 0;
    // Remembered so the loop can tell that a case has switched headers. While the main header runs
    // this is normally null, as that header is passed in without being active.
    Header* const current = a->activeHeader;
    // Frame and end are read once, so every case in this pass is judged against the same moment
    // even if a handler changes the animation.
    const u32 frame = a->getCurrFrame();
    const bool done = a->isAnimDone();
    fExitProcessHeader = false;
    bool hitRan = false;
    for (HeaderCase* c = header->getFirstCase(); c;) {
        // A case runs inside its frame range, or once afterwards if the animation jumped over it:
        // with range 10 to 12 and frames going from 9 to 14, it runs at 14. A case ending at 255
        // also runs when the animation is done, and runAll ignores the frames.
        const bool run = runAll || (c->minFrame <= frame && frame <= c->maxFrame) ||
                         (!c->processed() && frame > c->maxFrame) || (c->maxFrame == 255 && done);
        if (run) {
            switch (c->type()) {
            case kCaseHit: {
                hitRan = true;
                HitCase* hit = static_cast<HitCase*>(c);
                const Header* next = c->getNextHeader();
                const Header* main = a->characterData ? a->characterData->getMainHeader() : nullptr;
                // A hit moves on only to a real follow-up header. If the next one is null or the
                // main header, the current header keeps running, unlike a command case, which
                // would drop it.
                if (anmcmd_processHitCase(h, c) && hit->setTarget() && next && next != main) anmcmd_gotoNextHeader(h, c);
                break;
            }
            case kCaseAi: anmcmd_processAiCase(h, c); break;
            case kCaseKey: anmcmd_processKeyCase(h, c); break;
            case kCaseCommand: anmcmd_processCommandCase(h, c); break;
            default: break;
            }
            // Marked after the handler, since the once-only commands test the mark to recognise
            // their first run.
            c->setProcessed(true);
        }
        // After a switch the remaining cases belong to a header that has been left, so they must
        // not run.
        if (fExitProcessHeader || a->activeHeader != current || c->lastCase) break;
        c = c->next();
    }
    // When no hit case ran in this pass the blow is over, so the active one is taken off the
    // actor. For the player, flag 0x400 is cleared on all NPCs too.
    if (!hitRan && a->activeHitCase) {
        a->setAnimHit(nullptr);
        if (isPlayer(a)) npc_clearFlagBitsOfAll(0x400);
    }
    return 1;
}

// Runs every case of the main header at once, without looking at the active header or the header
// lock. Returns 0 only when there is no main header.
int anmcmd_processMainHeader(ObjHandle* h) {
    Actor* a = actorOf(h);
    Header* main = a && a->characterData ? a->characterData->getMainHeader() : nullptr;
    if (!main) return 0;
    anmcmd_processHeader(h, main, true);
    return 1;
}

int anmcmd_runHeaders(ObjHandle* h) {
    Actor* a = actorOf(h);
    if (!a) return 0;
    // The active header has priority and runs by frame ranges, even with the lock bit set; the
    // lock then only stops its cases from switching.
    if (a->activeHeader) return anmcmd_processHeader(h, a->activeHeader, false);
    Header* main = a->characterData ? a->characterData->getMainHeader() : nullptr;
    // With no active header the main one is run in full, which is how a first attack can begin. A
    // locked actor skips it and gets 0.
    if (!(a->status & kStatusHeaderLocked) && main) {
        anmcmd_processHeader(h, main, true);
        return 1;
    }
    return 0;
}
