// The enemies' attack choice from their animation commands: an attack list
// header's AI cases offer their attacks, weighted by preference, to the
// group director's expert table, and one is drawn; and the AI cases that
// let a combo go on or the weapon-stealing creature strike.
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "npc/dorizeza.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace {

constexpr float kPiF = 3.14159265f;
constexpr u16 kAiThrowRock = 3;
constexpr u32 kStatusAttackCount = 0x1000000;  // the creature's rush is to be counted ("check mineb attk")
constexpr float kDorizezaReach = 1.0f;

Npc* npcOf(Actor* a) { return a && a->objClass == kObjNpc ? static_cast<Npc*>(a) : nullptr; }

NpcMaster* director() { return gNpcMaster ? gNpcMaster : &game.npcMaster; }

float degrees(u32 d) { return msc_normalizeAngle(static_cast<float>(d) * kPiF / 180.0f); }

float tenths(u32 v) { return msc_convertFixedToFloat(static_cast<long>(v), 1); }

// The distance window of data 1 and data 2, both ends in.
bool inDistance(Obj3D* a, Obj3D* t, const AiCase* c) {
    const float d = msc_getXZDistanceSqr(a->getPosition(), t->getPosition());
    const float lo = tenths(c->data(1)), hi = tenths(c->data(2));
    return d >= lo * lo && d <= hi * hi;
}

// The facing window of data 3 and data 4, both ends in.
bool inFacing(Obj3D* a, Obj3D* t, const AiCase* c) {
    const float d = msc_getAngleDiff(a->getFacing(), msc_getAngle(a->getPosition(), t->getPosition()));
    return d >= degrees(c->data(3)) && d <= degrees(c->data(4));
}

bool offer(HeaderCase* c, u32 preference) {
    Expert e;
    e.id = static_cast<s32>(reinterpret_cast<uintptr_t>(c));
    e.weight = static_cast<s32>(preference * 10);
    return director()->fExpertTable.addExpert(&e);
}

Obj3D* targetOf(Actor* a) {
    ObjHandle* t = a ? a->target : nullptr;
    return t && t->obj && t->obj->is3D() ? static_cast<Obj3D*>(t->obj) : nullptr;
}

}  // namespace

int command_checkAiAttacks(ObjHandle* h, Header* list) {
    Actor* a = actor_of(h);
    if (!a || a->objClass < kObjNpc || !list) return 0;
    // A boss draws on the enemy record too, without the sight and rate tests of an ordinary enemy.
    Npc* n = a->objClass == kObjBoss ? static_cast<Npc*>(a) : npcOf(a);
    if (!n) return 0;
    NpcMaster* m = director();
    if (a->objClass == kObjNpc) {
        const bool guard = mscai_isNecroGuardOnPlatform(h) || mscai_isNecroGuardOnGround(h);
        if (!guard && !n->vuduveVisible) return 0;
        const u32 rate = m->areMultipleAttackers() ? n->attackFreqMulti : n->attackFreqSingle;
        const bool dirAttacker = m->isDirAttacker(h);
        if (dirAttacker && m->didDirAttacks(n)) return 0;
        if (!dirAttacker && !guard) {
            Player* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                            ? static_cast<Player*>(gPlayer1Handle->obj)
                            : nullptr;
            const bool pass =
                p && p->isRunning() ? mscai_checkFreq(n->attackRunningFreq, 8) : mscai_checkFreq(rate, 59);
            if (!pass) return 0;
        }
    }
    n->pendingAttackCase = nullptr;
    m->fExpertTable.reset();
    anmcmd_processHeader(h, list, true);
    if (Expert* e = m->fExpertTable.choose())
        n->pendingAttackCase = reinterpret_cast<HeaderCase*>(static_cast<uintptr_t>(static_cast<u32>(e->id)));
    return 0;
}

bool aiCommand_checkAttack(Actor* a, HeaderCase* hc) {
    AiCase* c = static_cast<AiCase*>(hc);
    Obj3D* t = targetOf(a);
    if (!c || !t || c->data(0) == 0) return false;
    // A target that is not the player (a creature the enemy tracks) never runs away.
    if (t->objClass == kObjPlayer && npcOf(a) && static_cast<Player*>(t)->isRunningAway(npcOf(a))) return false;
    if (c->command() != kAiThrowRock && t->isActor() && static_cast<Actor*>(t)->posture == ePosture(2)) return false;
    if (!inDistance(a, t, c) || !inFacing(a, t, c)) return false;
    return offer(c, c->data(0));
}

bool aiCommand_giantCheckThrowRock(Actor* a, HeaderCase* c) { return aiCommand_checkAttack(a, c); }

bool aiCommand_checkRunAttack(Actor* a, HeaderCase* hc) {
    AiCase* c = static_cast<AiCase*>(hc);
    Obj3D* t = targetOf(a);
    if (!c || !t || c->data(0) == 0 || t->lock != kLockNone) return false;
    if (!inDistance(a, t, c)) return false;
    Npc* n = npcOf(a);
    if (!(n && n->forceRunAttack()) && !inFacing(a, t, c)) return false;
    return offer(c, c->data(0));
}

bool aiCommand_checkCombo(Actor* a, HeaderCase* hc) {
    AiCase* c = static_cast<AiCase*>(hc);
    Obj3D* t = targetOf(a);
    if (!c || !t) return false;
    const float d = msc_getAngleDiff(a->getFacing(), msc_getAngle(a->getPosition(), t->getPosition()));
    return d >= degrees(c->data(0)) && d <= degrees(c->data(1));
}

bool aiCommand_checkDorizezaAttack(Actor* a, HeaderCase* hc) {
    AiCase* c = static_cast<AiCase*>(hc);
    Obj3D* t = targetOf(a);
    if (!c || !t || t->objClass != kObjPlayer || static_cast<Actor*>(t)->posture != ePosture(0)) return false;
    // The rush needs the creature's rushing flag and no weapon hunt.
    if (a->objClass != kObjBoss) return false;
    const u32 f = static_cast<Boss*>(a)->flagBits;
    if (!(f & kDorizezaRushing) || (f & kDorizezaGoingForWeapon)) return false;
    if (c->data(0) == 0 || !inDistance(a, t, c) || !inFacing(a, t, c)) return false;
    a->stopLookAt();
    return true;
}

bool aiCommand_checkDorizezaHitVuduve(Actor* a, HeaderCase*) {
    if (!a) return false;
    Obj3D* t = targetOf(a);
    if (a->objClass == kObjBoss && (a->status & kStatusAttackCount)) {
        dorizezaUpdateAttackCounter(static_cast<Boss*>(a));
        a->status &= ~kStatusAttackCount;
        // The strike ends the rush, landed or not: its thread, ended by the strike's header, cannot.
        static_cast<Boss*>(a)->flagBits &= ~kDorizezaRushing;
    }
    // Its reach of 1.0 counts to his body: the two bodies never come nearer than their radii.
    if (!t || !msc_checkCylinderVolume(a->getPosition(), t->getPosition(), kDorizezaReach + t->collider.radius, 5.0f))
        return false;
    t->path.setSignal(kSignalHit, a->handle);
    return true;
}
