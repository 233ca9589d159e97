// The bird ladder, the plain ladder's empty pair and the gong.
#include "npc/npc.h"
#include "levelobj/ladder.h"

#include <cmath>
#include <cstdint>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/levobj_util.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"
#include "script/frontend.h"
#include "sound/sound.h"

namespace {

// Drives the bird ladder and the gong through the state and data slots of their Mscobj. Lowering
// the ladder is split in two: a triggered thread sets the opening state and starts the sound,
// while birdLadderUpdate does the moving and, on arrival, sets the open state that the thread
// waits for. The gong's hit trigger likewise only records the hit and requests a swing, which
// gongUpdate then works out call by call. birdLadderInit has to run before the ladder moves, since
// it fills the slots that the movement reads.
constexpr float kPi = 3.14159265f;
constexpr float kFallGrowth = 0.007848f;
constexpr u32 kFlags2Ladder = 0x31000000;
constexpr u32 kStatusLadder = 0x40000000;
constexpr u32 kStatusNoObjCollision = 0x1000000;
constexpr u32 kFlags2Moving = 0x8;
constexpr u8 kTagRavenLadderFoot = 19, kTagRavenLadderTop = 20;
constexpr u8 kStripCollide = 0x4;
constexpr int SND_LADDERSLIDE_LOOP = 489;
constexpr int SND_ARROW_HITGONG = 317;
constexpr u32 kRavenActivateLadderThread = 18;
// The gong's swing.
constexpr float kSwingMax = kPi / 3.0f;
constexpr float kSwingGrowth = 0.007848f;
// Added to the negative speed on each downward crossing of the middle, so it takes a little off
// the swing every time round.
constexpr float kSwingKick = 0.002f;
// An upward crossing slower than this ends the swing.
constexpr float kSwingRest = 0.06f;

Mscobj* threadObj() {
    _Thread* t = g_curr_thread;
    return t ? mscobj_of(t->owner) : nullptr;
}

// The class is checked before the cast, so a handle that holds something else gives null.
Spirit* ravenOut() {
    Player* p = levobjPlayer();
    ObjHandle* h = p ? p->getSpirit(0) : nullptr;
    return h && h->obj && h->obj->objClass == kObjSpirit ? static_cast<Spirit*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

int level() { return gLevelManager ? static_cast<int>(gLevelManager->level) : static_cast<int>(game.levelManager.level); }

}  // namespace

// ---- the bird ladder ------------------------------------------------------------------------

bool birdLadderInit(Mscobj* l) {
    l->collider.enableEnvCollision(false);
    l->flags2 |= kFlags2Ladder;
    l->status |= kStatusLadder;
    l->collider.setSize(l->collider.radius, l->collider.height + 0.5f);
    Point4d a(0.0f, 0.0f, 0.0f, 1.0f), b(0.0f, 0.0f, 0.0f, 1.0f);
    levobjGetWayposPosition(l, 0, &a);
    levobjGetWayposPosition(l, 1, &b);
    // Slots 0 to 2 hold the distance between the two stored points on each axis, slot 3 the
    // reciprocal of their sum, and slot 4 the current speed, which starts from the tuning value.
    l->data[0] = std::fabs(b.x - a.x);
    l->data[1] = std::fabs(b.y - a.y);
    l->data[2] = std::fabs(b.z - a.z);
    const float travel = l->data[0] + l->data[1] + l->data[2];
    // No travel (equal stored positions, or no record) moves nothing and
    // has arrived; it is not divided by.
    l->data[3] = travel > 0.0f ? 1.0f / travel : 0.0f;
    l->data[4] = game_tune.getData(466);
    return birdLadderReset(l);
}

bool birdLadderReset(Mscobj* l) {
    l->state = kSwitchClosed;
    return true;
}

void birdLadderThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* l = threadObj();
    if (!l || t->step != 0) return;
    l->path.addTrigger(kSignalDeactivate, birdLadderLower_Trigger, kTriggerStayArmed);
    birdLadderInitMainThread(l);
    t->step = 1;
}

// Restores the ladder without animation when its thread starts. An active switch or the saved open
// flag is enough to have it lowered, and the flag is then rewritten to agree with the state.
bool birdLadderInitMainThread(Mscobj* l) {
    const u32 sw = levobjGetSwitchId(l);
    const bool lowered = (sw && game.levelManager.isSwitchOn(sw)) || l->checkLobBaseFlagBit(kDoorFlagOpen);
    birdLadderMoveTo(l, lowered ? 1 : 0, true);
    if (lowered) {
        l->state = kSwitchOpen;
        l->setLobBaseFlagBit(kDoorFlagOpen);
    } else {
        l->state = kSwitchClosed;
        l->clearLobBaseFlagBit(kDoorFlagOpen);
    }
    // Comes after the snap, because the strips are searched for around the ladder's current
    // position.
    birdLadderSetCollision(l, lowered);
    return true;
}

void birdLadderLower_Trigger() {
    Mscobj* l = g_curr_path ? mscobj_of(g_curr_path->owner) : nullptr;
    if (l && l->state != kSwitchOpen) l->path.spawnThread(birdLadderThread_Lower);
}

void birdLadderThread_Lower() {
    _Thread* t = g_curr_thread;
    Mscobj* l = threadObj();
    if (!l) return;
    if (t->step == 0) {
        // This state is what makes birdLadderUpdate move the ladder; the thread itself never
        // changes the position.
        l->state = kSwitchOpening;
        if (gSoundManager)
            l->addSoundHandle(gSoundManager->playSound(SND_LADDERSLIDE_LOOP, 0, 0, &SoundManager::defaultAdvancedSettings),
                              SND_LADDERSLIDE_LOOP);
        t->step = 1;
        return;
    }
    // birdLadderUpdate sets this state on arrival, and until then the slide loop keeps playing.
    if (l->state != kSwitchOpen) return;
    l->stopAllSounds();
    l->setLobBaseFlagBit(kDoorFlagOpen);
    t->terminate();
}

bool birdLadderMoveTo(Mscobj* l, u8 target, bool snap) {
    Point4d goal;
    if (!levobjGetWayposPosition(l, target, &goal)) return false;
    if (snap) {
        l->setPosition(goal.x, goal.y, goal.z);
        return true;
    }
    // The speed grows on every unsnapped call, so the ladder accelerates as it drops.
    l->data[4] += kFallGrowth;
    // Shares the speed among the axes by their part of the travel, so they finish together. With
    // distances 0, 6 and 2 slot 3 is 1/8; a speed of 0.4 gives s = 0.05 and steps of 0, 0.3 and
    // 0.1.
    const float s = l->data[4] * l->data[3];
    mscai_obj3dMoveToLocation(l, &goal, Vector3d(s * l->data[0], s * l->data[1], s * l->data[2]));
    return true;
}

bool birdLadderAt(Mscobj* l, u8 target) {
    Point4d goal;
    // With nowhere to go it has arrived.
    if (!levobjGetWayposPosition(l, target, &goal) || l->data[3] == 0.0f) return true;
    const Point4d* at = l->getPosition();
    // The tolerance is the current speed. No axis step is larger than that, so a fast ladder still
    // has a call that falls inside the window instead of stepping over the goal.
    const float v = l->data[4];
    return std::fabs(at->y - goal.y) <= v && std::fabs(at->x - goal.x) <= v && std::fabs(at->z - goal.z) <= v;
}

bool birdLadderSetCollision(Mscobj* l, bool on) {
    envBase* env = envBase::pTheEnvironmentBase;
    if (!env || env->GetType() != ENV_TYPE_Y || !envBase::pTheCollideBase) return false;
    const Point4d* at = l->getPosition();
    // The box reaches 2 to each side, 1 above the position and twice the collider height below it:
    // at y = 10 with height 4 it spans 2 to 11.
    const Point4d lo(at->x - 2.0f, at->y - 2.0f * l->collider.height, at->z - 2.0f, 1.0f);
    const Point4d hi(at->x + 2.0f, at->y + 1.0f, at->z + 2.0f, 1.0f);
    envYPolysetStripInfo1* strips[256];
    const int n = static_cast<envYCollide*>(envBase::pTheCollideBase)->CollectStrips(lo, hi, strips, 256);
    for (int i = 0; i < n; i++) {
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
        // Other strips inside the box keep their flags; only the two ladder tags are switched.
        if (s->collisionTag != kTagRavenLadderFoot && s->collisionTag != kTagRavenLadderTop) continue;
        if (on) s->flags |= kStripCollide;
        else s->flags &= static_cast<u8>(~kStripCollide);
    }
    return true;
}

bool birdLadderCheckRavenCanLower(Spirit* s, Mscobj* l) {
    if (!s || !l) return false;
    const _Thread* t = s->path.currThread;
    // A raven whose current thread is already the ladder one is turned down, so the order is not
    // given again while it is being carried out.
    if (t && t->threadId == kRavenActivateLadderThread) return false;
    if (s->state != kRavenFlyToPerch && s->state != kRavenAtPerch) return false;
    if (l->checkLobBaseFlagBit(kDoorFlagDisabled)) return false;
    return msc_checkCylinderVolume(l->getPosition(), s->getPosition(), 2.0f, 2.0f);
}

bool birdLadderUpdate(Mscobj* l) {
    if (l->state == kSwitchOpening) {
        birdLadderMoveTo(l, 1, false);
        // Tested after the move, so position and tolerance both belong to this call. A ladder
        // without travel opens on its first call here.
        if (birdLadderAt(l, 1)) {
            l->state = kSwitchOpen;
            l->setLobBaseFlagBit(kDoorFlagOpen);
            l->status |= kStatusNoObjCollision;
            birdLadderSetCollision(l, true);
        }
    }
    if (l->state == kSwitchClosing || l->state == kSwitchOpening) l->flags2 |= kFlags2Moving;
    else l->flags2 &= ~kFlags2Moving;
    if (gSoundManager && l->soundCount) {
        int vol = 0, pan = 0;
        SoundManager::calculateVolumePan(l->getPosition(), 40.0f, 100.0f, vol, pan);
        for (u32 i = 0; i < l->soundCount; i++) gSoundManager->setSoundVolumePan(l->getSoundHandle(i), vol, pan);
    }
    if (l->state == kSwitchClosed) {
        // The hint waits until the whole NPC group is dead, and is posted only while the ladder is
        // still up and the message is not done.
        if (level() == 14 && !IngameTextMessageDone(28) && mscai_checkAllNpcsWithGroupIdDead(109))
            game.levelManager.postTextMessage(28, 0.25f);
        Spirit* s = ravenOut();
        if (s && birdLadderCheckRavenCanLower(s, l)) spiritRaven_lowerLadder(s, l->handle);
    }
    levobjDrawDebugCrosses(l, false);
    return true;
}

// ---- the plain ladder -----------------------------------------------------------------------

void ladderThread_Main() {
    _Thread* t = g_curr_thread;
    if (t && t->step == 0) t->step = 1;
}

// ---- the gong -------------------------------------------------------------------------------

void gongThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* g = threadObj();
    if (!g || t->step != 0) return;
    // Slot 0 counts hits, 1 is the mode (0 swinging, 1 newly hit, 2 at rest), 2 the smallest angle
    // of a first swing, 3 the angle and 4 its speed. Slot 5, the direction flag, is set when a hit
    // is handled, before the swing reads it.
    g->data[0] = g->data[1] = g->data[3] = g->data[4] = 0.0f;
    g->data[2] = kPi / 4.0f;
    g->path.addTrigger(kSignalHit, gongKnockb_trigger, kTriggerStayArmed);
    t->step = 1;
}

void gongKnockb_trigger() {
    Path* path = g_curr_path;
    Mscobj* g = path ? mscobj_of(path->owner) : nullptr;
    if (!g) return;
    ObjHandle* sender = g_curr_trigger ? g_curr_trigger->sender : nullptr;
    ObjHandle* hitter = sender && sender->obj ? sender : nullptr;
    g->data[0] += 1.0f;
    // Only the hit that brings the count to 1 scores in training, so striking the same gong again
    // adds nothing until its count is cleared.
    if (level_isTrainingLevel() && g->data[0] == 1.0f && hitter && hitter->obj->objId == kObjIdArrowShot)
        if (Player* p = levobjPlayer()) p->training.gongHits++;
    g->target = hitter;
    g->data[1] = 1.0f;
    if (gSoundManager) {
        // A local copy, so the wider hearing range does not leak into the shared default settings.
        sndAdvancedSettings s = SoundManager::defaultAdvancedSettings;
        s.nearDistance = 15.0f;
        s.farDistance = 80.0f;
        gSoundManager->playSound(SND_ARROW_HITGONG, g->getPosition(), &s);
    }
    // The enemies within hearing of the gong answer it, on every hit.
    if (gNpcMaster) gNpcMaster->soundGong(g);
}

bool gongUpdate(Mscobj* g) {
    // Until the first hit the pitch is left alone.
    if (!(g->data[0] > 0.0f)) return true;
    float& mode = g->data[1];
    if (mode == 1.0f) {
        const float p = g->data[3];
        float a;
        // From the middle the new angle is drawn between 45 and 60 degrees. A gong already
        // swinging is pushed further out on the side it is on, never past 60 degrees.
        if (p == 0.0f) a = mscai_getRandomFloat(g->data[2], kSwingMax);
        else if (p < 0.0f) a = p <= -kSwingMax ? -kSwingMax : mscai_getRandomFloat(-kSwingMax, p);
        else a = p >= kSwingMax ? kSwingMax : mscai_getRandomFloat(p, kSwingMax);
        const float d = a - p;
        float shown = a;
        _Obj* h = g->target ? g->target->obj : nullptr;
        if (d != 0.0f && h) {
            const Point4d* at = h->is3D() ? static_cast<Obj3D*>(h)->getPosition() : h->getPosition();
            const eDir r = msc_getRelDir4(g->getFacing(), msc_getAngleD(g->getPosition(), at));
            if (r == 0) shown = p < 0.0f ? a : p - d;
            else if (r == 4) shown = p >= 0.0f ? a : p - d;
            else if (r == 2 || r == 6) shown = mscai_isDiceRollLessThan(50, 100) ? a : p - d;
        }
        g->setPitch(shown);
        g->data[3] = a;
        g->data[5] = 1.0f;
        g->data[4] = 0.0f;
        mode = 0.0f;
        return true;
    }
    if (mode == 2.0f) return true;
    float a = g->data[3], v = g->data[4];
    if (g->data[5] == 1.0f) {
        // Speed changes first and then moves the angle: from 0.8 at rest the first call gives a
        // speed of -0.007848 and an angle of 0.792152.
        v -= kSwingGrowth;
        a += v;
        if (a < 0.0f) {
            g->data[5] = 0.0f;
            v += kSwingKick;
        }
    } else {
        v += kSwingGrowth;
        a += v;
        if (a >= 0.0f) {
            // Rest is decided only on the way up through the middle. Mode 2 then skips the swing
            // until another hit sets mode 1, which also clears the leftover speed.
            if (v < kSwingRest) {
                mode = 2.0f;
                a = 0.0f;
            }
            g->data[5] = 1.0f;
        }
    }
    g->data[4] = v;
    g->data[3] = a;
    g->setPitch(a);
    return true;
}

bool mscobj_clearAllGongHitCnt() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* o = mscobj_of(h); o && o->objId == kMscobjIdGong) o->data[0] = 0.0f;
    return true;
}

// True only if the level holds at least one gong and none has a zero count; without any gong the
// answer is false.
bool mscobj_checkAllGongHit() {
    bool any = false;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* o = mscobj_of(h);
        if (!o || o->objId != kMscobjIdGong) continue;
        any = true;
        if (o->data[0] == 0.0f) return false;
    }
    return any;
}
