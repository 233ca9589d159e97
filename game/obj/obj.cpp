#include "obj/obj.h"

#include <cstring>

#include "flow/game.h"
#include "levelobj/ambient.h"
#include "levelobj/extras.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"

namespace {

u8* lobField(envLevelObjectBase* rec, u32 offset) { return reinterpret_cast<u8*>(rec) + offset; }
u16& lobFlagWord(envLevelObjectBase* rec) { return *reinterpret_cast<u16*>(lobField(rec, kLobFlagWord)); }

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// ---- _Obj ---------------------------------------------------------------------------

bool _Obj::init(const char*) {
    std::memset(collisionIdx, 0, sizeof collisionIdx);
    collisionCount = 0;
    removeDelay = 0.0f;
    status = flags2 = 0;
    loadRec = nullptr;
    handle = nullptr;
    std::memset(userData, 0, sizeof userData);
    age = 0.0f;
    return true;
}

bool _Obj::reset() {
    status &= ~kStatusResetClears;
    flags2 &= kFlags2Highlight;
    flags3 = 0;
    return true;
}

bool _Obj::kill(float delay) {
    removeDelay = delay;
    // [not built yet: NpcMaster::addSimEntry] an enemy simulated off screen.
    if (path.mainThread) {
        path_pushCurrent();
        g_curr_path = &path;
        path.signals = 0;
        path.killAllTriggers();
        path.killAllThreads();
        path_popCurrent();
    }
    // Without a countdown the object would stay in its pool for the level:
    // it goes at the end of this frame.
    if (delay <= 0.0f) path.setSignal(kSignalRemove, nullptr);
    return true;
}

bool _Obj::incDeathCnt() {
    if (objClass == kObjNpc) {
        // [not built yet: NpcMaster] the director's main and secondary enemy
        // and its fight type.
        flags3 &= ~0x800u;
        if (lobBase) {
            *lobField(lobBase, kLobFlagByte) |= kLobFlagDead;
            // [not built yet: mscai_actorIsProneDown] 4 when face down.
            *reinterpret_cast<u32*>(lobField(lobBase, kLobDeathState)) = 2;
        }
        // [not built yet: Collider::setSize] the base radius shrinks to 0.75.
    }
    if (!lobBase) return false;
    const u32 count = getDeathCnt() + 1;
    if (count >= 8) return false;
    u16& w = lobFlagWord(lobBase);
    w = static_cast<u16>((w & ~7u) | count);
    return true;
}

u32 _Obj::getDeathCnt() const { return lobBase ? lobFlagWord(lobBase) & 7u : 0; }

bool _Obj::setLobBaseFlagBit(u8 bits) {
    if (!lobBase) return false;
    *lobField(lobBase, kLobFlagByte) |= bits;
    return true;
}
bool _Obj::clearLobBaseFlagBit(u8 bits) {
    if (!lobBase) return false;
    *lobField(lobBase, kLobFlagByte) &= static_cast<u8>(~bits);
    return true;
}
bool _Obj::checkLobBaseFlagBit(u8 bits) const { return lobBase && (*lobField(lobBase, kLobFlagByte) & bits); }
bool _Obj::setLobBaseFlagBit2(u16 bits) {
    if (!lobBase) return false;
    lobFlagWord(lobBase) |= bits;
    return true;
}
bool _Obj::clearLobBaseFlagBit2(u16 bits) {
    if (!lobBase) return false;
    lobFlagWord(lobBase) &= static_cast<u16>(~bits);
    return true;
}
bool _Obj::checkLobBaseFlagBit2(u16 bits) const { return lobBase && (lobFlagWord(lobBase) & bits); }

bool _Obj::addCollision(u32 index) {
    if (collisionCount >= 8) return false;
    collisionIdx[collisionCount++] = static_cast<u16>(index);
    return true;
}

bool _Obj::resetCollision() {
    collisionCount = 0;
    path.signals &= ~(kSignalObjContact | kSignalInTriggerV);
    return true;
}

ObjCollision* _Obj::getObjCollision(u32 i) const {
    if (i >= collisionCount || !gObjManager) return nullptr;
    return &gObjManager->collisions[collisionIdx[i]];
}

_Obj* _Obj::getCollisionObj(u32 i) const {
    const ObjCollision* c = getObjCollision(i);
    if (!c || !c->obj1 || !c->obj2) return nullptr;
    return c->obj1->obj == this ? c->obj2->obj : c->obj1->obj;
}

// [not built yet: Obj3D] 3-D objects keep their position here as well
// until their model carries it.
bool _Obj::setPosition(float x, float y, float z) {
    position = Point4d(x, y, z, 1.0f);
    return true;
}
Point4d* _Obj::getPosition() { return &position; }

bool _Obj::update() {
    age = clampf(age + game.frameTime, 0.0f, 100000.0f);
    return true;
}

bool _Obj::loadDone() {
    status |= kStatusLoaded;
    return true;
}

bool _Obj::removeReference(ObjHandle* dying) { return path.removeReference(dying); }

const char* _Obj::getName() const { return loadRec ? loadRec->name : ""; }

// ---- ObjLife ------------------------------------------------------------------------

bool ObjLife::init(float hp) {
    baseHitPoints = maxHitPoints = hp;
    return reset();
}

bool ObjLife::reset() {
    refilling = 0;
    hitPoints = maxHitPoints = baseHitPoints;
    displayFrames = 0;
    deadTime = 0.0f;
    return true;
}

bool ObjLife::update() {
    if (refilling) {
        hitPoints += 1.0f;
        if (hitPoints >= maxHitPoints) {
            hitPoints = maxHitPoints;
            refilling = 0;
        }
    }
    if (!refilling && displayFrames > 0) displayFrames--;
    if (hitPoints <= 0.0f) deadTime = clampf(deadTime + game.frameTime, 0.0f, 10.0f);
    return true;
}

bool ObjLife::addMaxHitPoint(float d) {
    maxHitPoints += d;
    return true;
}

bool ObjLife::addHitPoint(float d) { return setHitPoint(hitPoints + d); }

bool ObjLife::setHitPoint(float v) {
    hitPoints = clampf(v, -100.0f, maxHitPoints);
    return true;
}

int ObjLife::ringPieces(RingPiece* out) const {
    int n = 0;
    const float base = baseHitPoints, q = 0.25f * base;
    auto colour = [](RingPiece& p, float f, float whole) {
        if (f > 0.0f) {
            p.r = static_cast<u8>((whole - f) * 120.0f / whole);
            p.g = static_cast<u8>(f * 120.0f / whole);
            p.b = 0;
            p.a = 96;
        } else {
            p.r = p.g = p.b = 128;
            p.a = 16;
        }
    };
    if (maxHitPoints > base) {
        static const struct {
            u32 texture;
            float share;
        } kExtra[] = {{18, 1.75f}, {17, 1.5f}, {16, 1.25f}, {15, 1.0f}};
        for (const auto& e : kExtra) {
            const float t = e.share * base;
            if (!(maxHitPoints > t)) continue;
            RingPiece& p = out[n++];
            p.texture = e.texture;
            colour(p, clampf(hitPoints - t, 0.0f, q), q);
        }
    }
    RingPiece& p = out[n++];
    p.texture = 14;
    colour(p, clampf(hitPoints, 0.0f, base), base);
    // The base ring is never grey: it is not drawn at all without hit points.
    return n;
}

bool ObjLife::draw(Obj3D*, Point4d*, xyzAngle*) {
    if ((displayFrames == 0 && !Game::fPlayer1AlwaysShowHealth) || hitPoints <= 0.0f) return false;
    // [not built yet: SfxManager overlay suppression]
    RingPiece pieces[kMaxRingPieces];
    const int n = ringPieces(pieces);
    (void)n;
    // [not built yet: SpriteManager::DrawRotSprite] one rotated, additive
    // sprite per piece, on the ground toward the camera.
    return true;
}

// ---- ObjHandle ----------------------------------------------------------------------

bool ObjHandle::reset() {
    _Obj* o = obj;
    if (!o) return true;
    switch (o->objClass) {
    case kObjMscobj: static_cast<Mscobj*>(o)->reset(); break;
    case kObjAmbient: static_cast<Ambient*>(o)->reset(); break;
    case kObjSpirit: static_cast<Spirit*>(o)->reset(); break;
    case kObjNpc: static_cast<Npc*>(o)->reset(); break;
    case kObjBoss: static_cast<Boss*>(o)->reset(); break;
    case kObjPlayer: static_cast<Player*>(o)->reset(); break;
    default: break;
    }
    if (o->objClass >= kObjNpc) setHeader(nullptr);
    if (o->objClass == kObjPlayer) {
        if (Camera* c = game.cameraManager.getCamera()) {
            c->setMode(0, false);
            c->setMode(11, true);
        }
    }
    o->path.reset();
    return true;
}

bool ObjHandle::removeReference(ObjHandle* dying) {
    _Obj* o = obj;
    if (!o) return true;
    switch (o->objClass) {
    case kObjMscobj: return static_cast<Mscobj*>(o)->removeReference(dying);
    case kObjAmbient: return static_cast<Ambient*>(o)->removeReference(dying);
    case kObjExtras: return static_cast<Extras*>(o)->removeReference(dying);
    case kObjSpirit: return static_cast<Spirit*>(o)->removeReference(dying);
    case kObjNpc: return static_cast<Npc*>(o)->removeReference(dying);
    case kObjBoss: return static_cast<Boss*>(o)->removeReference(dying);
    case kObjPlayer: return static_cast<Player*>(o)->removeReference(dying);
    default:
        // [not built yet: Obj3D::removeReference] classes 5, 7, 8 and 9
        // also clear their look-at, target, parent and child handles.
        return o->removeReference(dying);
    }
}

// [not built yet: anmcmd headers] the fighting characters' active header;
// until the headers exist none is ever active.
bool ObjHandle::setHeader(void*) { return false; }
