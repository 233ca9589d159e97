// The undead-raising boss (kind 19).
#include "npc/necro.h"

#include <cmath>
#include <initializer_list>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "debug/menu.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "fx/sfx.h"
#include "npc/boss.h"
#include "npc/npc_main.h"
#include "npc/npc_threads.h"
#include "obj/objmanager.h"
#include "obj/objstream.h"
#include "obj/path.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

// Drives a boss fight in which timed waves of undead rise around the player. necroThread_Main
// walks the stages; for each it removes the old undead and spawns necroThread_RaiseUndeads, whose
// last casting step opens wave 0 through necro_setNewWave. From then on necroUpdate counts undead
// by direction, moves to the next fight type or wave when fightTypeTime passes its limit, and
// fills empty slots one at a time, paced by the timer below. That clock waits until the slots are
// full and necro_resetDirAttacks has set resetDirAttackDone. While numUndeadSlots is 0, as during
// the cast between stages, necroUpdate leaves waves alone.
float fNecroCreateTimer = 0.0f;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kRemoveDelay = 0.0199f;
// Answer of necro_findSlotForUndead when nothing fits. It must stay above every real slot index.
constexpr u32 kNoSlot = 255;
constexpr u32 kSinking = 52;  // the action number of npcUndeadThread_EnterGround
constexpr int kCamCloseUp = kCamLookAtTarget3;  // mode 4
constexpr u32 kCastSound = 479;

// A run of neighbouring slots with the same kind: {47, 4} fills four slots with kind 47.
struct Run {
    u32 kind, count;
};

// One wave: undead by kinds in slot order, armoured slots, fight types and attackers per direction.
constexpr UndeadWave wave(u32 n, float pause, std::initializer_list<Run> kinds, std::initializer_list<u32> armored,
                          std::initializer_list<u8> subsets) {
    // Zeroed first, so slots past the runs keep kind 0 and no armour. The run counts must add up
    // to n: a slot below n with kind 0 is refused by necro_createUndead, the wave then stays
    // incomplete and its clock does not start.
    UndeadWave w{};
    w.numUndeads = n;
    w.numFightTypes = 4;
    w.formationCase = 2;
    w.pauseTime = pause;
    w.dirAttackTimeLimit = 30.0f;
    u32 slot = 0;
    // The slot number carries on from one run to the next. With {{47, 4}, {50, 4}} slots 0 to 3
    // get kind 47 and slots 4 to 7 get kind 50. The tables below are constexpr, so writing past an
    // array here fails to compile.
    for (const Run& r : kinds)
        for (u32 i = 0; i < r.count; i++) w.undeadKinds[slot++] = r.kind;
    for (u32 a : armored) w.armored[a] = 1;
    for (u32 i = 0; i < 4; i++) w.fightTypes[i] = 7;
    u32 i = 0;
    for (u8 s : subsets) w.subsetNums[i++] = s;
    return w;
}

// The leading number must match the count of waves listed, because it decides which wave is the
// last. In the third wave the armoured slots 0 and 4 are the first of each run, so one undead of
// each kind wears armour.
constexpr NecroStage fNecroStage0AttackData = {
    3,
    {wave(12, 4.0f, {{47, 12}}, {0, 1}, {1, 1, 1, 1, 1, 1}),
     wave(9, 4.0f, {{50, 9}}, {0, 1, 2}, {1, 1, 1, 1, 1, 1}),
     wave(8, 4.0f, {{47, 4}, {50, 4}}, {0, 4}, {1, 1, 1, 1, 1, 1, 1})},
};
constexpr NecroStage fNecroStage1AttackData = {
    3,
    {wave(9, 3.0f, {{49, 9}}, {0, 1, 2}, {1, 1, 1, 1, 1, 1}),
     wave(12, 3.0f, {{47, 4}, {50, 4}, {49, 4}}, {0, 4, 8}, {1, 1, 1, 1, 1, 1}),
     wave(12, 3.0f, {{47, 4}, {50, 4}, {49, 4}}, {0, 1, 4, 5, 8, 9}, {1, 1, 1, 1, 1})},
};
// A single wave of 4 + 4 + 1 = 9 undead, all armoured. As its first wave is also its last,
// necro_checkChangeWave does not act here and the stage ends after the fourth fight type.
constexpr NecroStage fNecroStage2AttackData = {
    1,
    {wave(9, 3.0f, {{47, 4}, {50, 4}, {49, 1}}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2, 2, 2, 2})},
};

const char* undeadName(u32 kind) {
    switch (kind) {
    case 47: return "UNDEADS1";
    case 49: return "UNDEADA1";
    case 50: return "UNDEADT1";
    default: return nullptr;
    }
}
const char* undeadFile(u32 kind) {
    switch (kind) {
    case 47: return "characters\\undeads1\\simple.nim";
    case 49: return "characters\\undeada1\\simple.nim";
    case 50: return "characters\\undeadt1\\simple.nim";
    default: return nullptr;
    }
}
// Must list the same kinds as undeadName and undeadFile, which answer null for others;
// necro_createUndead relies on this test before it uses them.
bool isWaveKind(u32 kind) { return kind == 47 || kind == 49 || kind == 50; }

NpcMaster* director() { return gNpcMaster ? gNpcMaster : &game.npcMaster; }
Camera* gameCamera() { return gCameraManager ? gCameraManager->getCamera() : game.cameraManager.getCamera(); }
Player* thePlayer() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}
// Answers null for an empty handle and for an object of another class, so callers can test the
// result in place of the handle. The boss itself has class kObjBoss and is therefore not an enemy
// here.
Npc* enemyOf(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjNpc ? static_cast<Npc*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}
// Checks the id as well as the class, so the functions that take a handle refuse other bosses.
Boss* necroOf(_Obj* o) {
    return o && o->objClass == kObjBoss && o->objId == kObjIdNecro ? static_cast<Boss*>(static_cast<Obj3D*>(o))
                                                                   : nullptr;
}
Boss* currentNecro() { return g_curr_thread ? necroOf(g_curr_thread->obj()) : nullptr; }
// A random whole number in [-r, r].
int spread(int r) { return static_cast<int>(game.random.rand() % static_cast<unsigned>(2 * r + 1)) - r; }
bool living(Actor* a) { return a && a->life.hitPoints > 0.0f; }

// Calls f for each NPC in the object list. The next handle is read before the call because f may
// kill or sink the current one.
template <class F>
void eachEnemy(F f) {
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h;) {
        ObjHandle* next = obj_next(h);  // f may remove the object
        if (Npc* n = enemyOf(h)) f(h, n);
        h = next;
    }
}

// The smaller of the wave's own limit and tuning value 300, so tuning can shorten a fight type but
// not lengthen it. With a tuning value of 20 a wave limit of 30 becomes 20; with 45 it stays 30.
float limitOf(const UndeadWave* w) {
    const float tune = game_tune.getData(300);
    return w->dirAttackTimeLimit < tune ? w->dirAttackTimeLimit : tune;
}

// A member of the current wave: its formation, fight type, group, range and fight.
void makeWaveMember(Boss* b, Npc* n) {
    UndeadWave* w = necro_getCurrWave(b);
    n->caseFormation = n->origCaseFormation = w ? w->formationCase : 7;
    n->fightType = n->origFightType = necro_getCurrFightType(b);
    n->groupId = 1;
    n->range = 45;
    n->behaviorValue = kBehaviorNormal;
    n->setAlertState(kAlertCombat);
}

// A wave of zero slots counts as not filled; otherwise attacks could start before a wave has been
// opened.
bool allSlotsFilled(Boss* b) {
    for (u32 i = 0; i < b->numUndeadSlots && i < Boss::kMaxUndeadSlots; i++)
        if (!b->undeads[i]) return false;
    return b->numUndeadSlots > 0;
}

void clearSlots(Boss* b) {
    for (ObjHandle*& h : b->undeads) h = nullptr;
}

// The other threads go first, so that nothing else still drives the undead while it sinks.
void sinkIntoGround(Npc* n) {
    n->path.killAllThreads();
    n->path.spawnThread(npcUndeadThread_EnterGround);
}

void cameraOn(ObjHandle* h, int mode) {
    if (Camera* c = gameCamera()) {
        c->setTarget(h);
        c->setMode(mode, true);
    }
}

// Clears the old stage, then starts the cast. The step moves on here, so necroThread_Main waits in
// step n while stage n - 1 is fought. path_pushCurrent and path_popCurrent bracket the sweep over
// other objects because this runs inside a thread; keep them paired.
void stageStart(Boss* b, _Thread* t) {
    path_pushCurrent();
    necro_startNewStage(b);
    path_popCurrent();
    necro_closeUpCamera(b->handle);
    t->step++;
    b->path.spawnThread(necroThread_RaiseUndeads);
}

// Laugh (0) or turn (1, 2); true when a thread was started.
bool startAction(Boss* b, Expert* e) {
    if (!e) return false;
    if (e->id == 0) b->path.spawnThread(necroThread_Laugh);
    else if (e->id == 1 || e->id == 2) b->path.spawnThread(necroThread_Turn);
    else return false;
    return true;
}

// Considers a laugh when the player's hit points differ from the last value seen, whether they
// fell or rose, and not from stage 2 on.
bool offerLaugh(Boss* b) {
    Actor* p = actor_of(gPlayer1Handle);
    if (!p || b->stage >= 2 || p->life.hitPoints == b->lastVuduveHitPoints) return false;
    // Stored before the dice roll, so each change gets one roll. If the points go from 80 to 70
    // and the roll fails, the next call sees 70 again and offers nothing.
    b->lastVuduveHitPoints = p->life.hitPoints;
    if (!mscai_isDiceRollLessThan(static_cast<unsigned>(game_tune.getData(301)), 100)) return false;
    Expert e;
    e.id = 0;
    e.weight = 100;
    return director()->fExpertTable.addExpert(&e);
}

}  // namespace

// Writable copies of the tables. necro_getCurrWave hands out pointers into them, so a change made
// through such a pointer outlasts necroReset.
NecroStage fNecroAttackData[3] = {fNecroStage0AttackData, fNecroStage1AttackData, fNecroStage2AttackData};

// ---- the boss's life ---------------------------------------------------------------------------

bool necroInit(Boss* b) {
    if (!b) return false;
    b->life.init(100.0f);
    b->collider.setSize(1.0f, 2.5f);
    b->status |= 0x800000;
    // Set here because necroReset leaves the stage as it is.
    b->stage = 0;
    return necroReset(b);
}

// Zero slots keep necroUpdate off the waves until necro_setNewWave runs. The player's present hit
// points are stored so that the first laugh needs a change after this moment.
bool necroReset(Boss* b) {
    if (!b) return false;
    b->wave = b->fightId = b->numUndeadSlots = 0;
    b->resetDirAttackDone = 0;
    b->fightTypeTime = 0.0f;
    b->target = gPlayer1Handle;
    b->hitParam = 100;  // blows do not count as hits on it
    Actor* p = actor_of(gPlayer1Handle);
    b->lastVuduveHitPoints = p ? p->life.hitPoints : 0.0f;
    clearSlots(b);
    for (u8& z : b->zoneCounts) z = 0;
    return true;
}

bool necroDraw(Boss*) { return true; }

// Empties the slots that hold h, so that no stale handle stays behind. necro_checkCreateUndeads
// then sees a free slot and can raise a replacement.
bool necroRemoveReference(Boss* b, ObjHandle* h) {
    if (!b) return false;
    for (ObjHandle*& u : b->undeads)
        if (u == h) u = nullptr;
    return true;
}

bool necroUpdate(Boss* b) {
    if (!b) return false;
    // The fight type clock runs only once the attacks have been set up, and stands still while the
    // player holds the block key. Blocking therefore puts off the next fight type, wave and stage.
    if (b->resetDirAttackDone && necro_getCurrFightType(b) != 0 &&
        !mscai_isButtonHeld(0, static_cast<unsigned long>(Game::fPlayer1BlockKey)))
        b->fightTypeTime += game.frameTime;
    if (b->numUndeadSlots > 0) {
        // The order matters. Directions are counted before a new undead is placed by them, and the
        // wave change is tried before the fight type change. Creation comes last, so a wave opened
        // in this pass can get its first undead at once.
        necro_updateZoneCnt(b);
        necro_updateAssignments(b);
        if (!necro_checkChangeWave(b)) necro_checkChangeFightType(b);
        necro_checkCreateUndeads(b);
    }
    if (game.debug.necroDebug && !menu_on()) {
        NpcMaster* m = director();
        Actor* p = actor_of(gPlayer1Handle);
        sysStatus::Print("Necro Debug\n");
        sysStatus::Print("stage %d\n", static_cast<int>(b->stage));
        sysStatus::Print("wave %d\n", static_cast<int>(b->wave));
        sysStatus::Print("fight id %d\n", static_cast<int>(b->fightId));
        const float dist = p ? msc_getXZDistance(b->getPosition(), p->getPosition()) : 0.0f;
        sysStatus::Print("plyr dist %f\n", static_cast<double>(dist));
        if (necro_getCurrWave(b) && b->numUndeadSlots) {
            sysStatus::Print("formation case %d\n", static_cast<int>(necro_getCurrFormationCase(b)));
            sysStatus::Print("fight type %d\n", static_cast<int>(necro_getCurrFightType(b)));
            sysStatus::Print("dir attack time %f\n", static_cast<double>(m->fDirAttackTime));
            sysStatus::Print("group status %d\n", static_cast<int>(m->fGroupStatus));
            sysStatus::Print("main enemy %d\n", m->fMainEnemy ? 1 : 0);
            sysStatus::Print("secondary enemy %d\n", m->fSecondaryEnemy ? 1 : 0);
            sysStatus::Print("fight type time %f\n", static_cast<double>(b->fightTypeTime));
            sysStatus::Print("reset dir attack done %d\n", static_cast<int>(b->resetDirAttackDone));
        }
    }
    return true;
}

// ---- threads ------------------------------------------------------------------------------

void necroThread_Main() {
    _Thread* t = g_curr_thread;
    Boss* b = currentNecro();
    if (!t || !b || b->activeHeader) return;
    switch (t->step) {
    case 0:
        b->stage = 0;
        stageStart(b, t);
        return;
    case 1:
    case 2:
    case 3:
        // A started action ends this pass, so the stage check waits for a later one.
        if (game.debug.aiOn && startAction(b, necroai_chooseExpert(b->handle))) return;
        if (!necro_checkNextStage(b)) return;
        if (t->step == 3) {
            // Stage 3 has no table entry, so necro_getCurrWave answers null from here on: the
            // clock stops and no more undead are raised. Step 4 does nothing.
            b->stage = 3;
            t->step = 4;
            return;
        }
        b->stage = t->step;
        stageStart(b, t);
        return;
    default: return;
    }
}

namespace {

// The casting's lights: two charges at each of the hands' joints, and a glow
// with a blur trail at each of the two vertices of tag 3.
struct CastingFx {
    sfxCharge charges[4];
    sfxBlurSprites blur[2];
};
CastingFx gCasting;

void castingEffects(Boss* b, bool start) {
    SfxManager* fx = gSfxManager;
    if (!fx) return;
    // Done on the first casting step alone; the charges and trails carry their state from one call
    // to the next, and clearing them each time would restart the effect.
    if (start) {
        for (sfxCharge& c : gCasting.charges) fx->eChargeInit(&c);
        for (sfxBlurSprites& s : gCasting.blur) s = sfxBlurSprites();
    }
    const u32 joints[2] = {21, 16};
    for (u32 j = 0; j < 2; j++) {
        Point4d* at = b->getJointPosition(joints[j]);
        if (!at) continue;
        for (u32 k = 0; k < 2; k++) {
            // The effects get a copy, so they cannot move the joint through the pointer. The index
            // 2 * j + k gives charges 0 and 1 to joint 21 and charges 2 and 3 to joint 16.
            Point4d centre = *at;
            fx->eCharge(&centre, &gCasting.charges[2 * j + k], k == 0 ? 1 : 0);
            fx->InsertFlickerSprites(&centre, 10.0f, 10.0f, 0.0f, 0);
        }
    }
    Hier* h = b->getHier(0);
    Point4d tagged[2];
    const int n = h ? h->GetTaggedVerticesWorld(3, tagged, 2) : 0;
    for (int i = 0; i < n; i++) {
        fx->DrawSprite(&tagged[i], 13, 128, 128, 128, 64, 40.0f, 15.0f, 1);
        gCasting.blur[i].DrawBlurSprites(&tagged[i], 15.0f, 10.0f, 21, 56, 112, 50);
    }
}

}  // namespace

// Plays two casting animations in turn, then opens the first wave of the stage. The lights are
// drawn in steps 0 to 2, so they end with the cast.
void necroThread_RaiseUndeads() {
    _Thread* t = g_curr_thread;
    Boss* b = currentNecro();
    if (!t || !b) return;
    if (t->step <= 2) castingEffects(b, t->step == 0);
    // Held to 0 to 2 because it picks the sound and the animations: stage 1 casts with 9 and 12
    // and then settles into 2.
    const u32 s = b->stage > 2 ? 2 : b->stage;
    switch (t->step) {
    case 0: {
        if (gSoundManager) {
            gSoundManager->playSound(static_cast<int>(0xFFFF0028u + s), b->getPosition(), nullptr);
            const int h = gSoundManager->playSound(static_cast<int>(kCastSound), b->getPosition(), nullptr);
            b->addSoundHandle(h, kCastSound);
        }
        b->setAnimation(8 + s, 0, 4, 0, 0, 1.0f);
        t->step = 1;
        return;
    }
    case 1:
        if (!b->isAnimDone()) return;
        b->setAnimation(11 + s, 0, 4, 0, 0, 1.0f);
        t->step = 2;
        return;
    case 2:
        if (!b->isAnimDone()) return;
        if (b->stage < 3) {
            path_pushCurrent();
            // Until this call numUndeadSlots is 0, so no undead rise during the cast.
            necro_setNewWave(b, 0);
            path_popCurrent();
        }
        b->stopAllSounds();
        b->setAnimation(1 + s, 0x10000, 4, 0, 0, 1.0f);
        // The last stage also frees the guards. It does not go back to the follow camera itself;
        // step 3 keeps the thread alive until the camera has left the close-up mode.
        if (b->stage == 2) {
            necro_freeUndeadGuards(b);
            if (Camera* c = gameCamera()) c->updateLookAtTargetCamera3(false);
            t->step = 3;
            return;
        }
        necro_normalCamera(b->handle);
        t->terminate();
        return;
    default:
        if (Camera* c = gameCamera(); !c || c->mode != kCamCloseUp) t->terminate();
        return;
    }
}

void necroThread_Laugh() {
    _Thread* t = g_curr_thread;
    Boss* b = currentNecro();
    if (!t || !b) return;
    if (t->step == 0) {
        // If the animation is refused the thread ends at once; otherwise it would wait for the end
        // of some other animation.
        if (!b->setAnimation(14, 0, 4, 0, 0, 1.0f)) {
            t->terminate();
            return;
        }
        t->step = 1;
        return;
    }
    if (b->isAnimDone()) t->terminate();
}

void necroThread_Turn() {}

// ---- action choice ----------------------------------------------------------------------------

Expert* necroai_chooseExpert(ObjHandle* h) {
    Boss* b = necroOf(h ? h->obj : nullptr);
    if (!b || !b->target) return nullptr;
    director()->fExpertTable.reset();
    offerLaugh(b);
    return director()->fExpertTable.choose();
}
int necroai_mscExperts(ObjHandle* h) { return necroai_evalLaugh(h); }
// Adds to the table without resetting it. Like necroai_chooseExpert, it uses up the hit point
// change, so a second call for the same change offers nothing.
int necroai_evalLaugh(ObjHandle* h) {
    Boss* b = necroOf(h ? h->obj : nullptr);
    return b && offerLaugh(b) ? 1 : 0;
}
int necroai_moveExperts(ObjHandle*) { return 1; }
int necroai_executeExpert(ObjHandle* h, Expert* e) {
    Boss* b = necroOf(h ? h->obj : nullptr);
    return b && startAction(b, e) ? 1 : 0;
}
int necro_checkActions(ObjHandle* h) { return necroai_executeExpert(h, necroai_chooseExpert(h)); }

// ---- waves and stages ---------------------------------------------------------------------------

UndeadWave* necro_getCurrWave(Boss* b) {
    if (!b || b->stage >= 3) return nullptr;
    NecroStage& s = fNecroAttackData[b->stage];
    return b->wave < s.numWaves && b->wave < 8 ? &s.waves[b->wave] : nullptr;
}
u32 necro_getStageWaveCnt(Boss* b) { return b && b->stage < 3 ? fNecroAttackData[b->stage].numWaves : 0; }
u32 necro_getWaveUndeadCnt(Boss* b) {
    const UndeadWave* w = necro_getCurrWave(b);
    return w ? w->numUndeads : 0;
}
u32 necro_getCurrFormationCase(Boss* b) {
    const UndeadWave* w = necro_getCurrWave(b);
    return w ? w->formationCase : 7;
}
float necro_getCurrPauseTime(Boss* b) {
    const UndeadWave* w = necro_getCurrWave(b);
    return w ? w->pauseTime : 4.0f;
}
// A result of 0 means no fight: necroUpdate then holds the clock and necro_resetDirAttacks refuses
// to start.
u32 necro_getCurrFightType(Boss* b) {
    const UndeadWave* w = necro_getCurrWave(b);
    return w && b->fightId < 12 ? w->fightTypes[b->fightId] : 0;
}
u32 necro_getCurrSubsetNum(Boss* b) {
    const UndeadWave* w = necro_getCurrWave(b);
    return w && b->fightId < 12 ? w->subsetNums[b->fightId] : 0;
}
ObjHandle* necro_getAssignment(Boss* b, u32 i) {
    return b && i < b->numUndeadSlots && i < Boss::kMaxUndeadSlots ? b->undeads[i] : nullptr;
}
u32 necro_checkArmored(Boss* b, u32 i) {
    const UndeadWave* w = necro_getCurrWave(b);
    return w && i < 16 ? w->armored[i] : 0;
}
float necro_getFightTypeTime(Boss* b) { return b ? b->fightTypeTime : 0.0f; }
float necro_getDirAttackTimeLimit(Boss*, UndeadWave* w) { return w ? limitOf(w) : 0.0f; }

// True when the last fight type of the last wave has outlasted its limit. It counts time, not
// kills. With the full limit of 30 a wave takes more than 4 * 30 = 120 on the clock, and the three
// waves of stage 0 more than 360, without the time spent blocking.
bool necro_checkNextStage(Boss* b) {
    UndeadWave* w = necro_getCurrWave(b);
    if (!w || b->stage >= 3) return false;
    return b->fightTypeTime > limitOf(w) && b->wave + 1u == necro_getStageWaveCnt(b) &&
           b->fightId + 1u == w->numFightTypes;
}
// Despite its name this does not look at the slots. It turns true when the stage's time is up, and
// then stops both creation and the sinking of pinned undead.
bool necro_allUndeadSpawned(Boss* b) { return necro_checkNextStage(b); }
bool necro_checkFinalWave(Boss* b) { return necro_getCurrWave(b) && b->wave + 1u == necro_getStageWaveCnt(b); }
bool necro_checkFinalFightType(Boss* b) {
    const UndeadWave* w = necro_getCurrWave(b);
    return w && b->fightId + 1u == w->numFightTypes;
}

// Leaves fightTypeTime alone. The old time cannot end the new stage, since fightId is back at 0
// and necro_checkNextStage asks for the last fight type.
int necro_startNewStage(Boss* b) {
    necro_removeAllUndeads(b);
    if (necro_getCurrWave(b)) {
        clearSlots(b);
        fNecroCreateTimer = 0.0f;
    }
    b->wave = b->numUndeadSlots = b->fightId = 0;
    return 1;
}

// The wave number is set first because the calls below read the wave through it. Clearing
// resetDirAttackDone holds the clock until the new slots are full.
int necro_setNewWave(Boss* b, u8 w) {
    b->wave = w;
    b->resetDirAttackDone = 0;
    const UndeadWave* cur = necro_getCurrWave(b);
    if (cur && cur->numFightTypes) {
        b->fightTypeTime = 0.0f;
        b->fightId = 0;
    }
    if (Player* p = thePlayer()) p->removeLocks();
    if (cur) {
        b->numUndeadSlots = static_cast<u8>(cur->numUndeads);
        clearSlots(b);
        fNecroCreateTimer = 0.0f;
        // Survivors take matching slots before the rest are sunk; the other way round, all would
        // sink. In stage 1, if the twelve of the second wave live with armour unchanged, nine fit
        // the third: per kind one armoured and two plain. Three plain ones sink and three armoured
        // ones are raised.
        necro_reassignUndeads(b);
    }
    necro_removeAllLeftOverUndeads(b);
    return 1;
}

int necro_raiseUndeads(Boss* b) { return necro_setNewWave(b, 0); }

// Moves on when the last fight type has run out and another wave follows. In stage 0 that holds
// for waves 0 and 1; the end of wave 2 is left to necro_checkNextStage.
int necro_checkChangeWave(Boss* b) {
    UndeadWave* w = necro_getCurrWave(b);
    if (!w || !b->numUndeadSlots) return 0;
    if (b->wave + 1u < necro_getStageWaveCnt(b) && b->fightId + 1u == w->numFightTypes &&
        b->fightTypeTime > limitOf(w))
        return necro_setNewWave(b, static_cast<u8>(b->wave + 1));
    return 0;
}

// Stops at the last fight type, whose end belongs to the wave or stage check. The director hears
// of the new type through necro_resetDirAttacks.
int necro_checkChangeFightType(Boss* b) {
    UndeadWave* w = necro_getCurrWave(b);
    if (!w || !b->numUndeadSlots) return 0;
    if (b->fightId + 1u >= w->numFightTypes || b->fightTypeTime <= limitOf(w)) return 0;
    b->fightId++;
    b->fightTypeTime = 0.0f;
    necro_resetDirAttacks(b);
    return 1;
}

// Sets the index and the clock but does not tell the director; a caller who wants the attacks to
// follow must also call necro_resetDirAttacks.
int necro_setFightType(Boss* b, u8 i) {
    const UndeadWave* w = necro_getCurrWave(b);
    if (!w || i >= w->numFightTypes) return 0;
    b->fightId = i;
    b->fightTypeTime = 0.0f;
    return 1;
}

// Hands the current fight type, pause and subset number to the director and drops its two chosen
// enemies. Nothing changes if the type or the subset number is 0.
int necro_resetDirAttacks(Boss* b) {
    const u32 type = necro_getCurrFightType(b), subset = necro_getCurrSubsetNum(b);
    if (type == 0 || subset == 0) return 0;
    NpcMaster* m = director();
    m->fFlags &= ~1u;
    m->setGroupStatus(GS_NEW_FIGHT_TYPE, true);
    const float p = necro_getCurrPauseTime(b);
    m->setPauseTimes(p, p);
    DirectionalAttack a;
    a.set(static_cast<eFightType>(type), p, 1, subset);
    m->resetAttack(&a);
    m->fMainEnemy = m->fSecondaryEnemy = nullptr;
    // Starts the clock in necroUpdate. It also keeps a later refill of one slot from starting the
    // attacks over, since the callers that fill slots test it first.
    b->resetDirAttackDone = 1;
    return 1;
}

// ---- undead ---------------------------------------------------------------------------------

u32 necro_checkCreateUndeads(Boss* b) {
    if (!b->numUndeadSlots || necro_allUndeadSpawned(b)) return 0;
    // Counts down even when no slot is free and may fall below 0, so a slot that empties after a
    // long full spell is refilled without delay.
    fNecroCreateTimer -= game.frameTime;
    if (fNecroCreateTimer > 0.0f) return 0;
    const UndeadWave* w = necro_getCurrWave(b);
    if (!w) return 0;
    for (u32 slot = 0; slot < b->numUndeadSlots && slot < Boss::kMaxUndeadSlots; slot++) {
        if (b->undeads[slot]) continue;
        Point4d pos;
        float facing = 0.0f;
        necro_getUndeadCreationPosAndFacing(b, slot, &pos, &facing);
        xyzAngle angles(0.0f, facing, 0.0f);
        ObjHandle* h = necro_createUndead(b, w->undeadKinds[slot], &pos, &angles);
        // A refused creation moves on to the next free slot. The timer is set only further down,
        // so when all are refused the next frame tries again.
        if (!h) continue;
        necro_createCallBack(b->handle, h, slot);
        necro_updateZoneCnt(b);
        fNecroCreateTimer = game_tune.getData(303);
        return 1;
    }
    return 0;
}

// Null when the kind is not a wave kind, when there is no position or object manager, or when
// obj_checkAddNme refuses the place. The caller must put the new undead into a slot itself,
// through necro_createCallBack.
ObjHandle* necro_createUndead(Boss*, u32 kind, Point4d* pos, xyzAngle* angles) {
    if (!isWaveKind(kind) || !pos || !gObjManager || !obj_checkAddNme(pos, nullptr)) return nullptr;
    ObjHandle* h = gObjManager->createThreadObj(kObjNpc, undeadName(kind), npcThread_Main, static_cast<eObjId>(kind),
                                                undeadFile(kind), nullptr, 0);
    Npc* n = enemyOf(h);
    if (!n) return h;
    n->setPosition(pos->x, pos->y, pos->z);
    n->setCreationPosAndFacing(pos->x, pos->y, pos->z, angles ? angles->y : 0.0f);
    n->setFacing(angles ? angles->y : 0.0f);
    return h;
}

// Makes a raised undead a member of the wave. Armour comes from the slot, not from the kind.
int necro_createCallBack(ObjHandle* boss, ObjHandle* undead, u32 slot, u32, u32, u32) {
    Boss* b = necroOf(boss ? boss->obj : nullptr);
    Npc* n = enemyOf(undead);
    if (!b || !n || slot >= Boss::kMaxUndeadSlots) return 0;
    if (necro_checkArmored(b, slot)) npc_enableArmors(n);
    b->undeads[slot] = undead;
    n->setAnimation(421, 0, 4, 0, 0, 1.0f);
    makeWaveMember(b, n);
    necro_updateZoneCnt(b);
    // The undead that fills the last empty slot starts the attacks, once per wave.
    if (!b->resetDirAttackDone && allSlotsFilled(b)) necro_resetDirAttacks(b);
    return 1;
}

// Angle relative to the player, in eighths of a turn counted backwards: direction 7 gives 45
// degrees, 4 gives 180 and 1 gives 315. Directions run from 0 to 7; above 8 the unsigned
// subtraction would wrap.
float necro_dirAngle(u32 dir) { return dir == 0 ? 0.0f : static_cast<float>(8 - dir) * (kPi / 4.0f); }

u32 necro_findLeastCrowdedDir(Boss* b) {
    // Ties go to the earlier entry because the comparison is strict. With no undead about,
    // direction 0 wins; with one each in 0 and 7, direction 1 is next. Direction 4 is used last.
    static constexpr u32 kOrder[8] = {0, 7, 1, 6, 2, 5, 3, 4};
    u32 best = kOrder[0];
    for (u32 d : kOrder)
        if (b->zoneCounts[d] < b->zoneCounts[best]) best = d;
    return best;
}

float necro_getUndeadCreationDir(Boss* b, u32) { return necro_dirAngle(necro_findLeastCrowdedDir(b)); }
float necro_getUndeadCreationDistance(Boss*, u32) { return game_tune.getData(304); }

int necro_getUndeadCreationPosAndFacing(Boss* b, u32 slot, Point4d* pos, float* facing) {
    Actor* p = actor_of(gPlayer1Handle);
    if (!b || !pos || !facing || !p) return 0;
    mscai_obj3dGetPositionRelative(p, necro_getUndeadCreationDistance(b, slot), necro_getUndeadCreationDir(b, slot),
                                   pos);
    // The scatter is in whole units on each axis: a tuning value of 2 shifts x and z by -2 to 2
    // each. It comes before the clipping, so a scattered point is checked too.
    const int r = static_cast<int>(game_tune.getData(306));
    if (r > 0) {
        pos->x += static_cast<float>(spread(r));
        pos->z += static_cast<float>(spread(r));
    }
    necro_clipUndeadCreationPos(b, pos);
    // The facing is worked out after the clipping, so it points at the player from the final
    // place. The scatter is in degrees: a value of 10 turns it by up to 10 either way, about 0.17
    // radians.
    const int f = static_cast<int>(game_tune.getData(305));
    float deg = 0.0f;
    if (f > 0) deg = static_cast<float>(spread(f));
    *facing = msc_normalizeAngle(msc_getAngle(pos, p->getPosition()) + deg * kPi / 180.0f);
    return 1;
}

int necro_setUndeadCreationPosAndFacing(Boss* b, ObjHandle* h, u32 slot) {
    Npc* n = enemyOf(h);
    Point4d pos;
    float facing = 0.0f;
    if (!n || !necro_getUndeadCreationPosAndFacing(b, slot, &pos, &facing)) return 0;
    n->setPosition(pos.x, pos.y, pos.z);
    n->setCreationPosAndFacing(pos.x, pos.y, pos.z, facing);
    return 1;
}

// Answers 0 when the point is kept and 1 when it was moved.
int necro_clipUndeadCreationPos(Boss*, Point4d* pos) {
    Actor* p = actor_of(gPlayer1Handle);
    if (!pos || !p) return 0;
    gameCollideResult r{};
    Point4d above(pos->x, pos->y + 1.0f, pos->z, 1.0f), below(pos->x, pos->y - 1.0f, pos->z, 1.0f);
    // Ground between one unit above and one below the point is enough to keep it.
    if (evcollis_check(kEnvCollisGround, &above, &below, 99999.0f, &r, 0)) return 0;
    const Point4d* pp = p->getPosition();
    Point4d from(pp->x, pp->y + 0.5f, pp->z, 1.0f);
    const float d = msc_getXZDistance(pp, pos);
    const float a = msc_getAngle(pp, pos);
    // Traces from half a unit above the player's position towards the point. Angles run from the z
    // axis, so x takes the sine and z the cosine.
    Point4d to(from.x + d * std::sin(a), from.y, from.z + d * std::cos(a), 1.0f);
    gameCollideResult w{};
    // A wall on the way puts the undead one unit in front of it, on the player's side: with the
    // angle at 90 degrees and a wall at x = 10 it lands at x = 9. Without a wall it falls back to
    // the player's own place.
    if (evcollis_check(kEnvCollisWall, &from, &to, 99999.0f, &w, 0)) {
        *pos = Point4d(w.point.x - std::sin(a), pp->y, w.point.z - std::cos(a), 1.0f);
    } else {
        *pos = Point4d(pp->x, pp->y, pp->z, 1.0f);
    }
    return 1;
}

// Counts undead in the eight directions around the player, measured from his facing, so the counts
// shift when he turns. Undead without a slot count too. Without a player all counts are 0.
int necro_updateZoneCnt(Boss* b) {
    for (u8& z : b->zoneCounts) z = 0;
    Actor* p = actor_of(gPlayer1Handle);
    if (!p) return 0;
    // Creation is immediate here: there are no pending creation requests to count.
    eachEnemy([&](ObjHandle* h, Npc* n) {
        if (!mscai_isUndead(h)) return;
        const eDir d = msc_getRelDir8(p->getFacing(), msc_getAngle(p->getPosition(), n->getPosition()));
        if (d < kDirNone) b->zoneCounts[d]++;
    });
    return 1;
}

int necro_updateAssignments(Boss* b) {
    for (u32 i = 0; i < b->numUndeadSlots && i < Boss::kMaxUndeadSlots; i++) {
        ObjHandle* h = b->undeads[i];
        if (!h) continue;
        Npc* n = enemyOf(h);
        // The handle no longer leads to an NPC, so the slot is freed for a new one.
        if (!n) {
            b->undeads[i] = nullptr;
            continue;
        }
        // The action number is tested so that an undead already sinking is not started again each
        // frame. It keeps its slot meanwhile, and a replacement waits until it is gone.
        if (n->posture == kPosturePinned && npc_getActionNumber(h) != kSinking && n->removeDelay <= 0.0f &&
            !necro_allUndeadSpawned(b))
            sinkIntoGround(n);
    }
    return 1;
}

// Kind and armour must both match, so a plain undead does not take an armoured slot.
u32 necro_findSlotForUndead(Boss* b, ObjHandle* h) {
    const UndeadWave* w = necro_getCurrWave(b);
    Npc* n = enemyOf(h);
    if (!w || !n) return kNoSlot;
    const bool armoured = n->inventory.armorCount > 0;
    for (u32 i = 0; i < w->numUndeads && i < Boss::kMaxUndeadSlots; i++)
        if (!b->undeads[i] && w->undeadKinds[i] == n->objId && (w->armored[i] != 0) == armoured) return i;
    return kNoSlot;
}

int necro_reassignUndeads(Boss* b) {
    if (!necro_getCurrWave(b)) return 0;
    eachEnemy([&](ObjHandle* h, Npc* n) {
        if (!living(n) || !mscai_isUndead(h)) return;
        const u32 slot = necro_findSlotForUndead(b, h);
        if (slot != kNoSlot) necro_assignUndead(b, slot, h, false);
    });
    return 1;
}

// With keep set, the undead holds on to its threads and animation; otherwise necro_replaceUndead
// resets it first. The handle is stored before the later checks, so an answer of 0 can still leave
// the slot written.
int necro_assignUndead(Boss* b, u32 slot, ObjHandle* h, bool keep) {
    const UndeadWave* w = necro_getCurrWave(b);
    if (!w || slot >= w->numUndeads || slot >= Boss::kMaxUndeadSlots) return 0;
    b->undeads[slot] = h;
    // A slot of kind 0 is written all the same, and answers 0.
    if (w->undeadKinds[slot] == 0) return 0;
    Npc* n = enemyOf(h);
    if (!n) return 0;
    // Read before necro_replaceUndead resets the undead, so its creation point becomes the place
    // where it stands now.
    const Point4d at = *n->getPosition();
    const float facing = n->getFacing();
    if (!keep && !necro_replaceUndead(b, slot)) return 0;
    n->setCreationPosAndFacing(at.x, at.y, at.z, facing);
    makeWaveMember(b, n);
    return 1;
}

int necro_replaceUndead(Boss* b, u32 slot) {
    if (!necro_getCurrWave(b) || slot >= Boss::kMaxUndeadSlots) return 0;
    Npc* n = enemyOf(b->undeads[slot]);
    if (!n) return 0;
    n->reset();
    n->status &= ~0x10u;
    n->path.killAllThreads();
    n->setAnimation(1, 0x10000, 4, 0, 0, 1.0f);
    n->behaviorValue = kBehaviorNormal;
    n->flagBits &= ~0x20u;
    n->setAlertState(kAlertCombat);
    // When survivors fill the whole wave no creation follows, so the attacks have to be started
    // from here.
    if (!b->resetDirAttackDone && allSlotsFilled(b)) necro_resetDirAttacks(b);
    return 1;
}

// Empties the slots without sinking or reassigning the undead on the field, and leaves the attack
// state as it is. necroUpdate then raises new ones.
int necro_resetAssignments(Boss* b) {
    const UndeadWave* w = necro_getCurrWave(b);
    if (!w) return 0;
    b->numUndeadSlots = static_cast<u8>(w->numUndeads);
    clearSlots(b);
    fNecroCreateTimer = 0.0f;
    return 1;
}

bool necro_isAllAssigned(Boss* b) { return necro_getWaveUndeadCnt(b) > 0 && allSlotsFilled(b); }

bool necro_isUndeadAssigned(Boss* b, ObjHandle* h) {
    for (ObjHandle* u : b->undeads)
        if (h && u == h) return true;
    return false;
}

int necro_setUndeadData(Boss*) { return 1; }

// Does not clear the slot; necroRemoveReference or the check in necro_updateAssignments does that.
int necro_destroyUndead(Boss*, ObjHandle* h) {
    return h && h->obj && h->obj->kill(kRemoveDelay) ? 1 : 0;
}

// Goes by kind, not by slot, so undead that have lost their slot are removed as well.
int necro_removeAllUndeads(Boss*) {
    eachEnemy([](ObjHandle*, Npc* n) {
        if (isWaveKind(n->objId)) n->kill(kRemoveDelay);
    });
    return 1;
}

int necro_removeAllLeftOverUndeads(Boss* b) {
    eachEnemy([&](ObjHandle* h, Npc* n) {
        // Fallen ones too: every undead without a slot goes into the ground.
        if (mscai_isUndead(h) && !necro_isUndeadAssigned(b, h)) sinkIntoGround(n);
    });
    return 1;
}

// Turns the living guards into fighters. Old threads are killed first, then the hit and block
// triggers are put in place before the jump down begins.
int necro_freeUndeadGuards(Boss*) {
    path_pushCurrent();
    eachEnemy([](ObjHandle* h, Npc* n) {
        if (!living(n) || !mscai_isNecroGuard(h)) return;
        n->path.killAllThreads();
        n->setAnimation(1, 0x10000, 4, 0, 0, 1.0f);
        n->path.addTrigger(kSignalHit, knockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
        n->path.addTrigger(kSignalBlocked, knockb_block_trigger, kTriggerStayArmed);
        n->behaviorValue = n->envId == 6 ? kBehaviorStaticEnforcer : kBehaviorMobileEnforcer;
        n->setAlertState(kAlertCombat);
        n->flagBits &= ~0x20u;
        n->setLobBaseFlagBit(0x1);
        n->path.spawnThread(npcThread_MoveJumpDown);
    });
    path_popCurrent();
    return 1;
}

u32 necro_getUndeadGuardCnt(Boss*) {
    u32 c = 0;
    eachEnemy([&](ObjHandle* h, Npc* n) {
        if (living(n) && mscai_isNecroGuard(h) && n->posture != kPosturePinned) c++;
    });
    return c;
}

// Counts by kind whether or not the undead holds a slot, so the result can exceed the number of
// filled slots.
u32 necro_getActiveUndeadCnt(Boss*) {
    u32 c = 0;
    eachEnemy([&](ObjHandle*, Npc* n) {
        if (living(n) && isWaveKind(n->objId) && n->posture != kPosturePinned) c++;
    });
    return c;
}

// ---- cameras and ends -------------------------------------------------------------------------

int necro_normalCamera(ObjHandle*) {
    cameraOn(gPlayer1Handle, kCamFollow);
    return 1;
}
int necro_closeUpCamera(ObjHandle* h) {
    cameraOn(h, kCamCloseUp);
    return 1;
}
int necro_end(Boss*) { return 1; }
bool necro_isVuduveOnPlateau(Boss*) { return false; }
