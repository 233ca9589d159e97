#include "levelobj/ambient.h"

#include <cmath>

#include "collis/msc.h"
#include "obj/engObjBase.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"

namespace {

constexpr f32 kFarAway = 9999800320.0f;  // no threat and no player
constexpr u32 kNoJoint = 255;

Obj3D* obj3dOf(ObjHandle* h) {
    return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr;
}

bool isBirdKind(u32 kind) { return kind == kAmbientBird || kind == kAmbientHummingBird; }

bool isArrow(const _Obj* o) {
    return o->objClass == kObjMscobj && (o->objId == kObjIdArrow || o->objId == kObjIdArrowShot);
}

// An arrow whose flight has ended: the arrow's hits mark it in the second
// status word.
constexpr u32 kArrowFlightOver = 0x1000000;

// An arrow in flight: a level object of an arrow kind, alive, on no joint
// (the bows keep the shooter as its parent and only let go of the joint),
// let go of the string and not yet stopped.
bool isFlyingArrow(const _Obj* o) {
    if (!isArrow(o)) return false;
    const Obj3D* a = static_cast<const Obj3D*>(o);
    return a->life.hitPoints > 0.0f && a->attachJoint == kNoJoint && !(o->status & 0x1000000) &&
           !(o->flags2 & kArrowFlightOver);
}

// The raven while it flies to a perch or sits on one.
bool isAlertRaven(const _Obj* o) {
    if (o->objId != kObjIdRaven || o->objClass != kObjSpirit) return false;
    const Spirit* s = static_cast<const Spirit*>(static_cast<const Obj3D*>(o));
    return s->life.hitPoints > 0.0f && (s->state == kRavenFlyToPerch || s->state == kRavenAtPerch);
}

// A fighting character (enemy, boss, player) alive; for birds the alert raven too.
bool isThreatChar(const _Obj* o, bool bird) {
    if (o->objClass >= kObjNpc) return static_cast<const Obj3D*>(o)->life.hitPoints > 0.0f;
    return bird && isAlertRaven(o);
}

struct ScanResult {
    ObjHandle* found = nullptr;  // the first other candidate met
    u32 foundIdx = 0;
    bool kept = false;  // the current threat was met, still a candidate
    u32 keptIdx = 0;
};

// One pass over the live-object list for candidates of the predicate. With
// a current threat and a resume index inside the list the walk runs from
// the index after it to the end and then from the head to it; otherwise it
// walks the whole list from the head. A resume index past the end (the list
// shrank) walks the whole list.
template <class Pred>
ScanResult scan(ObjHandle* current, u32 resume, u32 count, Pred isCandidate) {
    ScanResult r;
    const bool wrap = current && resume < count;
    auto visit = [&](ObjHandle* h, u32 i) {
        if (!isCandidate(h->obj)) return false;
        if (h == current) {
            r.kept = true;
            r.keptIdx = i;
            return false;
        }
        r.found = h;
        r.foundIdx = i;
        return true;
    };
    ObjHandle* head = gObjManager ? gObjManager->getFirstObj() : nullptr;
    if (!wrap) {
        u32 i = 0;
        for (ObjHandle* h = head; h; h = obj_next(h), i++)
            if (visit(h, i)) break;
        return r;
    }
    u32 i = 0;
    for (ObjHandle* h = head; h; h = obj_next(h), i++)
        if (i > resume && visit(h, i)) return r;
    i = 0;
    for (ObjHandle* h = head; h && i <= resume; h = obj_next(h), i++)
        if (visit(h, i)) return r;
    return r;
}

}  // namespace

Ambient* ambient_of(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjAmbient ? static_cast<Ambient*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

// ---- life cycle --------------------------------------------------------------------------

bool Ambient::init(const char* name) {
    if (!Actor::init(name)) return false;
    setPos = kAmbientNoPos;
    colour = Rgba(128, 128, 128, 128);
    ambientFlags = 0;
    scanPos = 0;
    threat = nullptr;
    arrowScanPos = 0;
    walkDist = walkDistInv = walkStartY = 0.0f;
    threatDistSqr = prevTgtDistSqr = 0.0f;
    data[0] = data[1] = 0.0f;
    for (Point4d& p : flightPts) p = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    prevWaypos = kAmbientNoPos;
    runHalfFrames = 0;
    runCycles = 0;
    flightSeg = 0;
    const bool ok = ambient_setupKind(this);
    switch (objId) {
    case kAmbientBird:
    case kAmbientWeasel:
    case kAmbientHummingBird:
    case kAmbientFrog:
    case kAmbientFish: flags2 |= 0x1000000; break;
    case kAmbientSageDog0:
    case kAmbientSageDog1: flags2 |= 0x31000000; break;
    default: break;
    }
    flags2 |= 0x30000000;
    if (objId == kAmbientBird && model) model->scale(2.0f, 2.0f, 2.0f);
    reset();
    return ok;
}

// Only the animal's own state: the base records were reset by their init.
bool Ambient::reset() {
    flightSeg = 0;
    prevWaypos = kAmbientNoPos;
    flags2 |= objId == kAmbientBow ? 0x1000000u : 0x30000000u;
    if (objId == kAmbientBird || objId == kAmbientHummingBird || objId == kAmbientPelican)
        baseTurnSpeed = turnSpeed = game_tune.getData(350);
    return true;
}

bool Ambient::update() {
    Actor::update();
    if (objId == kAmbientBow) {
        const Player* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                              ? static_cast<const Player*>(static_cast<Obj3D*>(gPlayer1Handle->obj))
                              : nullptr;
        const u32 s = p ? static_cast<u32>(p->inventory.getWeaponStatus(kWeaponBow)) : 0u;
        if (s >= 1 && s <= 3) status &= ~kStatusNotDrawn;
        else status |= kStatusNotDrawn;
        return true;
    }
    updateTgtPosDistSqr();
    ambient_updateKind(this);
    return true;
}

bool Ambient::draw() { return Shape::draw(); }

bool Ambient::destroy() { return Actor::destroy(); }

bool Ambient::removeReference(ObjHandle* dying) {
    Actor::removeReference(dying);
    if (threat == dying) threat = nullptr;
    return true;
}

// ---- threats -----------------------------------------------------------------------------

f32 ambient_getThreatDistanceSqr(Ambient* a) {
    if (!a) return kFarAway;
    ObjHandle* t = a->threat ? a->threat : gPlayer1Handle;
    Obj3D* q = obj3dOf(t);
    if (!q) return kFarAway;
    const Point4d* p = a->getPosition();
    const Point4d* at = q->getPosition();
    const f32 xz = msc_getXZDistanceSqr(p, at);
    const f32 dy = at->y - p->y;
    const f32 d = xz > dy * dy ? xz : dy * dy;
    // A threat stuck to something, or stopped, is let go.
    const bool stopped = (q->status & 0x1000000) || (isArrow(q) && (q->flags2 & kArrowFlightOver));
    if (a->threat && (q->attachJoint != kNoJoint || stopped)) a->threat = nullptr;
    return d;
}

u32 ambient_threatThrottle(u32 liveObjects, u32 ordinal) {
    const u32 n = liveObjects < 18 ? liveObjects : 18;
    u32 k = (18 - n) / 4;
    if (k < 1) k = 1;
    return k + (ordinal & 1);
}

bool ambient_checkThreatDistance(Ambient* a, f32 radius) {
    if (!a || !gObjManager) return false;
    const f32 r2 = radius * radius;
    const u32 count = gObjManager->liveObjects();
    ObjHandle* remembered = nullptr;

    // Arrows first, and only when the level has level objects at all.
    if (gObjManager->pools[kPoolMscobj].usedList.count > 0) {
        const u32 resume = a->threat ? a->scanPos : 0;
        const ScanResult s =
            scan(a->threat, a->threat && a->arrowScanPos < count ? resume : count, count, isFlyingArrow);
        if (s.found) {
            a->threat = s.found;
            a->arrowScanPos = s.foundIdx;
            a->threatDistSqr = ambient_getThreatDistanceSqr(a);
            if (a->threatDistSqr <= r2) return true;
            remembered = a->threat;
        } else if (s.kept) {
            a->arrowScanPos = s.keptIdx;
            Obj3D* t = obj3dOf(a->threat);
            if (t && isFlyingArrow(t) && t->model) {
                const f32 d = ambient_getThreatDistanceSqr(a);
                if (d <= a->threatDistSqr) {
                    a->threatDistSqr = d;
                    return d <= r2;
                }
            }
            a->scanPos = a->arrowScanPos;
            a->threat = nullptr;
        }
    }

    const u32 k = ambient_threatThrottle(count, a->ordinal());
    if (game.frameCounter % k) return false;

    if (a->objId == kAmbientBaboon || a->objId == kAmbientBoar || a->objId == kAmbientPelican) {
        a->threat = gPlayer1Handle;
        const f32 d = ambient_getThreatDistanceSqr(a);
        if (!gPlayer1Handle) a->threat = nullptr;
        if (remembered) a->threat = remembered;
        return d <= r2;
    }

    const bool bird = isBirdKind(a->objId);
    auto isChar = [bird](const _Obj* o) { return isThreatChar(o, bird); };
    const ScanResult s = scan(a->threat, a->threat ? a->scanPos : count, count, isChar);
    if (s.found) {
        a->threat = s.found;
        a->scanPos = s.foundIdx;
        const f32 d = ambient_getThreatDistanceSqr(a);
        if (!remembered || d < a->threatDistSqr) {
            a->threatDistSqr = d;
            return d <= r2;
        }
        a->threat = remembered;
        return false;
    }
    if (s.kept) {
        a->scanPos = s.keptIdx;
        Obj3D* t = obj3dOf(a->threat);
        if (t && isThreatChar(t, bird) && t->model) {
            const f32 d = ambient_getThreatDistanceSqr(a);
            if (d < a->threatDistSqr) {
                a->threatDistSqr = d;
                if (remembered) a->threat = remembered;
                return d <= r2;
            }
        }
    }
    a->threat = nullptr;
    return false;
}

// ---- waypoints ---------------------------------------------------------------------------

void ambient_writeSetPos(Ambient* a) {
    if (a && a->lobBase) lob_write<u16>(a->lobBase, kLobOffAmbientStart, a->setPos);
}

namespace {

void saveSetPos(Ambient* a) {
    if (a->savesSetPos()) ambient_writeSetPos(a);
}

}  // namespace

bool ambient_gotoWayposSubset(ObjHandle* h, u16 subset) {
    Ambient* a = ambient_of(h);
    if (!a || subset >= a->wayposSet.subsetCnt) return false;
    const u16 start = a->wayposSet.getSubsetStartPos(subset);
    if (start == kAmbientNoPos) return false;
    a->setPos = start;
    saveSetPos(a);
    const u16 dest = a->wayposSet.getWayposIdx(start);
    a->setDestWaypos(dest);
    const u16 next = a->getPathNextWaypos(dest);
    a->setCurrWaypos(next == kAmbientNoPos ? dest : next);
    a->setTargetPosToWaypos(a->currWaypos);
    return true;
}

bool ambient_gotoNextWaypos(ObjHandle* h) {
    Ambient* a = ambient_of(h);
    if (!a) return false;
    if (a->setPos == kAmbientNoPos) a->setPos = a->wayposSet.getWayposSetIdx(a->currWaypos);
    const u16 next = a->wayposSet.getSubsetNextPosAmbient(a->setPos, (a->ambientFlags & kAmbientBackward) != 0);
    if (next == kAmbientNoPos) return false;
    a->setPos = next;
    saveSetPos(a);
    const u16 w = a->wayposSet.getWayposIdx(next);
    a->setDestWaypos(w);
    a->setCurrWaypos(w);
    a->setTargetPosToWaypos(w);
    return true;
}

void ambient_beginLeg(Ambient* a) {
    if (!a) return;
    a->walkStartY = a->getPosition()->y;
    a->walkDist = msc_getXZDistance(a->getPosition(), &a->targetPos);
    a->walkDistInv = a->walkDist != 0.0f ? 1.0f / a->walkDist : 0.0f;
}

bool ambient_computeWalkY(Ambient* a) {
    if (!a || a->walkDist == 0.0f || !a->model) return false;
    // The model's displacement of the last frame: a creature moves by its
    // animations' root motion, which the object's own velocity does not hold.
    const Vector4d& v = a->model->velocity;
    const f32 h = std::sqrt(v.x * v.x + v.z * v.z);
    if (h == 0.0f) return false;
    a->ambientFlags &= ~(kAmbientBlocked | kAmbientHeadingBack);
    const f32 d = msc_getXZDistance(a->getPosition(), &a->targetPos);
    if (d == 0.0f) {
        a->walkDist = 0.0f;
        a->velocity.y = 0.0f;
        return true;
    }
    f32 vy = (a->targetPos.y - a->getPosition()->y) / (d / h);
    if (vy > 0.16f) vy = 0.16f;
    if (vy < -0.16f) vy = -0.16f;
    a->velocity.y = vy;
    return true;
}

bool checkAmbientFarWaypoints(ObjHandle* h, Point4d* centre, f32 halfXZ, f32 halfY) {
    Ambient* a = ambient_of(h);
    if (!a || !centre) return false;
    if (msc_checkBoxVolume(centre, a->getPosition(), halfXZ, halfY)) return false;
    for (s32 i = 0; i < a->wayposSet.posCnt; i++) {
        Point4d p;
        if (!a->wayposSet.getWorldPos(static_cast<u16>(i), &p)) continue;  // no record: skipped
        if (msc_checkBoxVolume(centre, &p, halfXZ, halfY)) return false;
    }
    return true;
}
