/*
 * Holds the state and bookkeeping that game objects share, whatever their class. What must outlive
 * an object goes into its level record through lobBase: the flag byte, the death state and a
 * three-bit death count in the flag word. Without a record the setters answer false and the
 * readers zero or false. ObjLife stands on its own: init sets the base value, update moves it on
 * frame by frame, and draw colours the ring with ringPieces. None of these methods is virtual, so
 * ObjHandle picks the right reset and removeReference by objClass, and a class with its own
 * version needs a case in both switches.
 */
#include "obj/obj.h"

#include <cmath>
#include <cstring>

#include "collis/mscai.h"
#include "eng/qmMath.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "levelobj/ambient.h"
#include "levelobj/extras.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace {

u8* lobField(envLevelObjectBase* rec, u32 offset) { return reinterpret_cast<u8*>(rec) + offset; }
// Hands out a reference into the record itself, so that callers can change some bits and leave the
// others. The record must not be null; the methods below test lobBase first.
u16& lobFlagWord(envLevelObjectBase* rec) { return *reinterpret_cast<u16*>(lobField(rec, kLobFlagWord)); }

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// ---- _Obj ---------------------------------------------------------------------------

bool _Obj::init(const char*) {
    // Leaves objClass, envId, lobBase and path as they are, so whoever creates the object has to
    // set those.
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
    // The loaded bits (0x3) are not in the mask and survive, while flags2 keeps just the
    // highlight: 0x8400 becomes 0x8000.
    status &= ~kStatusResetClears;
    flags2 &= kFlags2Highlight;
    flags3 = 0;
    return true;
}

// Nothing is freed here: the object gets a removal delay or the remove signal. That signal has to
// come last, because stopping the path sets all its signals to zero.
bool _Obj::kill(float delay) {
    removeDelay = delay;
    // A simulated enemy walks on off screen as the director's record.
    if (objClass == kObjNpc && gNpcMaster && game.debug.npcSimulation) {
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(this));
        if (n->checkSimFlag() && n->isSimable()) gNpcMaster->addSimEntry(n);
    }
    // The path is made the current one while its triggers and threads are killed, and the previous
    // one comes back afterwards, since kill may be called from another object's path.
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

// The side effects for enemies and the player happen even when the answer is false. False means
// that no count was stored: there is no record, or the count already stands at 7.
bool _Obj::incDeathCnt() {
    if (objClass == kObjNpc) {
        // A dying attacker leaves its slot; the director waits its switch
        // time before it chooses again.
        if (NpcMaster* m = gNpcMaster) {
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(this));
            // An enemy found in both slots gives up the main one alone. The hold time is set
            // whichever slot was cleared.
            if (m->fMainEnemy == handle || m->fSecondaryEnemy == handle) {
                if (m->fMainEnemy == handle) m->clearMainEnemy();
                else m->clearSecondaryEnemy();
                m->fMainEnemyHoldTime = n->switchAttackerTime;
            }
            if (n->combatState & 0x80) m->fFightTypeTimeStopped = 0;
        }
        flags3 &= ~0x800u;
        if (lobBase) {
            *lobField(lobBase, kLobFlagByte) |= kLobFlagDead;
            *reinterpret_cast<u32*>(lobField(lobBase, kLobDeathState)) =
                mscai_actorIsProneDown(static_cast<Actor*>(this)) ? 4u : 2u;
        }
        // The base radius shrinks to three quarters; the current size stays.
        static_cast<Obj3D*>(this)->collider.scaleBaseRadius(0.75f);
    } else if (objClass == kObjPlayer) {
        Collider& c = static_cast<Obj3D*>(this)->collider;
        c.setSize(0.75f * c.radius, c.height);
    }
    if (!lobBase) return false;
    // The count has three bits. From 7 the next value would be 8, which would spill into the
    // neighbouring flag, so it stays at 7.
    const u32 count = getDeathCnt() + 1;
    if (count >= 8) return false;
    u16& w = lobFlagWord(lobBase);
    // Replaces the low three bits alone: with the word at 0x20A (count 2) the new count 3 gives
    // 0x208 | 3 = 0x20B.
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
// True when at least one of the given bits is set, not just when all are.
bool _Obj::checkLobBaseFlagBit(u8 bits) const { return lobBase && (*lobField(lobBase, kLobFlagByte) & bits); }
// The low three bits of this word are the death count, so a mask that touches them changes the
// count as well.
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

// Takes eight contacts at most and refuses further ones. The index is stored in 16 bits, so it
// must stay below 65536.
bool _Obj::addCollision(u32 index) {
    if (collisionCount >= 8) return false;
    collisionIdx[collisionCount++] = static_cast<u16>(index);
    return true;
}

// Setting the count to zero is enough, as getObjCollision refuses indices from the count upwards.
// The contact signals go with the list they belong to.
bool _Obj::resetCollision() {
    collisionCount = 0;
    path.signals &= ~(kSignalObjContact | kSignalInTriggerV);
    return true;
}

ObjCollision* _Obj::getObjCollision(u32 i) const {
    if (i >= collisionCount || !gObjManager) return nullptr;
    return gObjManager->getObjCollision(collisionIdx[i]);
}

// Gives the other side of the contact: obj2's object when this one is obj1, otherwise obj1's.
_Obj* _Obj::getCollisionObj(u32 i) const {
    const ObjCollision* c = getObjCollision(i);
    if (!c || !c->obj1 || !c->obj2) return nullptr;
    return c->obj1->obj == this ? c->obj2->obj : c->obj1->obj;
}

// The position of the objects without a model; a 3-D object's is its model's.
bool _Obj::setPosition(float x, float y, float z) {
    if (is3D()) return static_cast<Obj3D*>(this)->setPosition(x, y, z);
    position = Point4d(x, y, z, 1.0f);
    return true;
}
Point4d* _Obj::getPosition() { return is3D() ? static_cast<Obj3D*>(this)->getPosition() : &position; }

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

// The maximum returns to the base value too, so whatever addMaxHitPoint added is lost.
bool ObjLife::reset() {
    refilling = 0;
    hitPoints = maxHitPoints = baseHitPoints;
    displayFrames = 0;
    deadTime = 0.0f;
    return true;
}

// A refill adds one point per call, whatever the frame time: from 3 to a maximum of 5 takes two
// calls. The display countdown waits until the refill is over, which keeps the ring visible
// meanwhile.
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

// The current hit points stay as they are. After a lowered maximum they can lie above it until the
// next setHitPoint or refill step.
bool ObjLife::addMaxHitPoint(float d) {
    maxHitPoints += d;
    return true;
}

bool ObjLife::addHitPoint(float d) { return setHitPoint(hitPoints + d); }

// Values below zero are kept down to -100: 3 hit points less 8 gives -5, and 5 more are needed
// just to reach zero.
bool ObjLife::setHitPoint(float v) {
    hitPoints = clampf(v, -100.0f, maxHitPoints);
    return true;
}

// The caller's array needs kMaxRingPieces entries: four extra quarters and the base. With base
// 100, maximum 160 and 130 hit points, textures 17, 16 and 15 come first, filled 0, 5 and 25 of
// 25, then the full base ring.
int ObjLife::ringPieces(RingPiece* out) const {
    int n = 0;
    const float base = baseHitPoints, q = 0.25f * base;
    auto colour = [](RingPiece& p, float f, float whole) {
        // Fades from green to red as the piece empties: 5 of 25 gives red 96 and green 24. An
        // empty piece turns faint grey.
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
            // The comparison is strict: a maximum of exactly 1.25 times the base shows one extra
            // piece, not two.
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

bool ObjLife::draw(Obj3D*, Point4d* ground, xyzAngle* orient) {
    if ((displayFrames == 0 && !Game::fPlayer1AlwaysShowHealth) || hitPoints <= 0.0f) return false;
    // The effects manager keeps no word that hides the rings: they always draw here.
    SpriteManager* sprites = gSfxManager ? gSfxManager->spriteManager : nullptr;
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (!sprites || !env || !env->camera || !ground || !orient) return true;
    // The ring lies on the ground, moved a little toward the camera: a is the
    // heading from the camera to the ground point.
    const Point4d& eye = env->camera->position;
    const float dx = ground->x - eye.x, dz = ground->z - eye.z;
    float a;
    if (dz != 0.0f) a = std::atan2(dx, dz);
    else a = dx < 0.0f ? -1.5707964f : dx > 0.0f ? 1.5707964f : 0.0f;
    if (a < 0.0f) a += 6.2831855f;
    float d = std::sqrt(dx * dx + dz * dz);
    // With the cap at 7 the shift toward the camera is at most 0.2 * 7 = 1.4 units.
    d = clampf(d, 0.0f, 7.0f);
    // The cosine of a quarter turn less a is the sine of a, so one cosine routine serves for both.
    const float sinA = qmCos(1.5707964f - a), cosA = qmCos(a);
    Sprite tmpl;
    tmpl.position = Point4d(ground->x - 0.2f * d * sinA, ground->y + 0.01f, ground->z - 0.2f * d * cosA, 1.0f);
    tmpl.width = 512.0f;
    tmpl.height = 256.0f;
    xyzAngle turn(orient->x + 4.712389f, a, 0.0f);
    RingPiece pieces[kMaxRingPieces];
    const int n = ringPieces(pieces);
    for (int i = 0; i < n; i++) {
        const RingPiece& piece = pieces[i];
        for (SprColour& c : tmpl.colour) c = SprColour{piece.r, piece.g, piece.b, piece.a};
        Sprite_TexRot* s = sprites->DrawRotSprite(piece.texture, &tmpl, &turn);
        if (!s) continue;
        // The integer's bytes are copied into the float field unchanged; a plain assignment would
        // convert the number and store other bits.
        const s32 bias = 8192;
        std::memcpy(&s->position.w, &bias, sizeof bias);
        s->flags &= static_cast<u8>(~SPRITE_FLAG_HIDDEN);
        s->alpha1 = 0x48;  // additive
    }
    return true;
}

// ---- ObjHandle ----------------------------------------------------------------------

bool ObjHandle::reset() {
    // The class reset runs first and the path restarts last, so the path begins on an object
    // already in its initial state. Classes without a case get the path restart alone.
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
    // An empty handle holds no references and counts as success.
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
        if (o->is3D()) return static_cast<Obj3D*>(o)->removeReference(dying);
        return o->removeReference(dying);
    }
}
