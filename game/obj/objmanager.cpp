/*
 * Creates, updates and removes the game's objects, which live in fixed pools, one per class, with
 * a handle from a shared pool for each live object. The handle pool's used list is the list that
 * the updates, searches and removals walk. createObj sets an object up and ties it to a load
 * record shared by name; removal first clears the references others hold and then gives back
 * object, handle and record. Each frame, update moves animation and collision forward, updates the
 * objects, runs their paths and only then removes those signalled to go. Nothing can be created
 * before init has made the pools, which poolsMade records.
 */
#include "obj/objmanager.h"
#include "obj/objstream.h"

#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "fx/sfx.h"
#include "particle/particle.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "collis/render.h"
#include "combat/anmcmd.h"
#include "combat/knockb.h"
#include "char/engObj3D.h"
#include "mod/modMem.h"
#include <initializer_list>
#include "flow/levelmanager.h"
#include "flow/levelload.h"
#include "tex/texVramManager2.h"
#include "tSystem/sysDisplayEnv.h"
#include "mod/engModel.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/shad.h"
#include "levelobj/ambient.h"
#include "levelobj/extras.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "npc/npcai.h"
#include "obj/envobj.h"
#include "collis/colvolume.h"
#include "obj/icon.h"
#include "obj/lobrecord.h"
#include "obj/actor.h"
#include "obj/obj3d.h"
#include "debug/menu.h"
#include "pad/pad.h"
#include "env/envYEnvironment.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve_hooks.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"

ObjManager* gObjManager = nullptr;
// removeObj clears it when this very handle is removed, and destroy clears it as well, so users
// test both the handle and its object before going through them.
ObjHandle* gPlayer1Handle = nullptr;
u8 ObjManager::disableAllIdleTranslation = 0;


namespace {

struct PoolInfo {
    eObj cls;
    u32 size, count;
};
// The row number is the pool number: init sizes pools[i] from row i and poolOf turns the row into
// an eObjPool. Rows must therefore keep the order of that enum, and each size must be that of the
// concrete class, since the memory is cast to it.
const PoolInfo kPools[kObjPoolCount] = {
    {kObjPlayer, sizeof(Player), 1},   {kObjSpirit, sizeof(Spirit), 1},
    {kObjNpc, sizeof(Npc), 18},        {kObjBoss, sizeof(Boss), 8},
    {kObjMscobj, sizeof(Mscobj), 32},  {kObjAmbient, sizeof(Ambient), 32},
    {kObjExtras, sizeof(Extras), 16},  {kObjTriggerV, sizeof(TriggerV), 8},
    {kObjEnvParticleSystem, sizeof(EnvParticleSystem), 20}, {kObjEnvSound, sizeof(EnvSound), 20},
    {kObjFogObj, sizeof(FogObj), 8},
};

// Names are at most eight characters and need no terminator when all eight are used, as in
// VUDUVETH. Names that differ only after the eighth character count as equal.
bool sameName(const char* a, const char* b) { return std::strncmp(a, b, 8) == 0; }

// The clearing of _Obj::init for the classes made in line.
void clearHead(_Obj* o) { o->_Obj::init(nullptr); }

// createObj only casts a pool item to its type, so members that a constructor would set are filled
// in by hand here or in the class's own init. It switches on objClass, which must be set
// beforehand. False makes createObj hand the item back.
bool classInit(_Obj* o, const char* file, envLevelObjectBase* record) {
    switch (o->objClass) {
    case kObjTriggerV: {
        TriggerV* t = static_cast<TriggerV*>(o);
        clearHead(t);
        // The trigger's defaults follow clearHead so that the clearing cannot wipe them.
        t->position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
        t->first = 0;
        t->radius = t->height = 1.5f;
        return true;
    }
    case kObjEnvParticleSystem: {
        EnvParticleSystem* e = static_cast<EnvParticleSystem*>(o);
        // The table has to be in place before init is called on the object.
        e->vtable = &EnvParticleSystem::kTable;
        e->envId2 = -1;
        e->system = nullptr;
        e->systemSerial = 0;
        e->budget = 0;
        return e->init(file);
    }
    case kObjEnvSound: {
        EnvSound* s = static_cast<EnvSound*>(o);
        s->soundHandle = -3;
        s->active = 1;
        return s->init(file);
    }
    case kObjFogObj: {
        FogObj* f = static_cast<FogObj*>(o);
        f->visible.Clear();
        clearHead(f);
        f->fogSize = 3.0f;
        f->fogCreated = 0;
        // Only a record of kind 3000 places the fog here; with another record or none the position
        // is left as it is.
        if (record && record->kind == 3000)
            f->position = Point4d(record->position[0], record->position[1], record->position[2], 1.0f);
        f->searchFrames = 0;
        f->searchId = -1;
        f->visible.Clear();
        return true;
    }
    case kObjMscobj: return static_cast<Mscobj*>(o)->init(file);
    case kObjAmbient: return static_cast<Ambient*>(o)->init(file);
    case kObjExtras: return static_cast<Extras*>(o)->init(file);
    case kObjSpirit: return static_cast<Spirit*>(o)->init(file);
    case kObjNpc: return static_cast<Npc*>(o)->init(file);
    case kObjBoss: return static_cast<Boss*>(o)->init(file);
    case kObjPlayer: return static_cast<Player*>(o)->init(file);
    default: return false;
    }
}

}  // namespace

// Searches by class because class values and pool numbers are different sequences. A class without
// a row gives kPoolNone, which createObj and destroyObj both refuse.
eObjPool ObjManager::poolOf(eObj cls) {
    for (int i = 0; i < kObjPoolCount; i++)
        if (kPools[i].cls == cls) return eObjPool(i);
    return kPoolNone;
}

// A live object counts at least twice, once in its class pool and once for its handle, and its
// load record adds to that. Character data records are left out of the sum.
u32 ObjManager::itemsInUse() const {
    if (!poolsMade) return 0;
    u32 n = iconPool.usedList.count + handlePool.usedList.count + loadRecPool.usedList.count +
            volumePool.usedList.count + flarePool.usedList.count;
    for (const memListBuffer& p : pools) n += p.usedList.count;
    return n;
}

// The pools come first and poolsMade is set before reset, which walks the handle list only when
// that flag is set. On this first call the list is empty, so reset just puts the defaults in
// place.
bool ObjManager::init() {
    slowFrames = 0;
    for (int i = 0; i < kObjPoolCount; i++) pools[i].init(kPools[i].size, kPools[i].count, nullptr);
    iconPool.init(sizeof(Icon), kIcons, nullptr);
    handlePool.init(sizeof(ObjHandle), kHandles, nullptr);
    loadRecPool.init(sizeof(ObjLoadRec), kLoadRecs, nullptr);
    characterDataPool.init(sizeof(CharacterData), kCharacterData, nullptr);
    flarePool.init(sizeof(MscobjFlare), kFlareRecords, nullptr);
    volumePool.init(sizeof(_CollisionVolume), kCollisionVolumes, nullptr);
    poolsMade = 1;
    collisionCount = 0;
    // The level's object manager is the environment's, read from it where it
    // is used (envBase::GetObjectManager), so each level's own is always met.
    knockb_init();
    obj_setMarkerInitialized(false);
    EnvParticleSystem::totalParticles = 0;
    reset();
    return true;
}

// Removes the objects but keeps the pools, the icons and the loaded character data, so a level can
// start again without loading them anew.
bool ObjManager::reset() {
    extraModelCount = 0;
    extraInstanceCount = 0;
    // The engine's object-slot manager is read from the engine where it is used
    // (allocateModel, allocateCharacter, releaseEngineObject), so a new one is always met.
    if (envObjectManager* m = envBase::GetObjectManager()) {
        for (envObjectData* file : {&m->world, &m->sky})
            for (int i = 0; i < file->GetTotal(); i++) {
                int kind;
                // The whole byte is overwritten, which drops the other flags it held and leaves
                // only the mark for records of the sky file.
                if (u8* r = file->GetObjectData(i, kind)) r[kLobFlagByte] = file == &m->sky ? kLobFlagSky : 0;
            }
    }
    if (poolsMade) {
        ObjHandle* next = nullptr;
        for (ObjHandle* h = getFirstObj(); h; h = next) {
            // The successor is read first because removeObj returns this handle to its pool.
            // References go before the object does, while the handle still leads to it.
            next = obj_next(h);
            h->reset();
            removeAllReference(h);
            removeObj(h);
        }
    }
    knockb_reset();
    shadowDistance = 20.0f;
    rangeCreateFirstPass = 0;
    std::memset(visibleGroups, 0, sizeof visibleGroups);
    obj_resetStreaming();
    disableAllIdleTranslation = 0;
    return true;
}

// The objects go before the level memory does, so that each class frees
// what it holds and every pool is left empty.
bool ObjManager::destroy() {
    if (poolsMade) {
        ObjHandle* next = nullptr;
        for (ObjHandle* h = getFirstObj(); h; h = next) {
            next = obj_next(h);
            removeAllReference(h);
            removeObj(h);
        }
    }
    // Icons are not in the handle list and need their own removal, which also gives their models
    // back to the engine.
    removeAllIcons();
    gShad3d.Destroy();
    knockb_reset();
    gPlayer1Handle = nullptr;
    return true;
}

// Saves and restores the current path even when mainThread is null, a case in which createObj does
// not do it. With a mainThread the two saves nest and are undone in reverse order.
ObjHandle* ObjManager::createThreadObj(eObj cls, const char* name, void (*mainThread)(), eObjId kind,
                                       const char* file, envLevelObjectBase* record, u32 flags) {
    path_pushCurrent();
    ObjHandle* h = createObj(cls, name, mainThread, kind, file, record, flags, nullptr);
    path_popCurrent();
    return h;
}

// Returns null when the pools are not made, the class has no pool, environment particles are
// switched off, the class pool is full, the class's set-up fails or no handle is free. Each of
// these exits gives back what was taken up to that point.
ObjHandle* ObjManager::createObj(eObj cls, const char* name, void (*mainThread)(), eObjId kind, const char* file,
                                 envLevelObjectBase* record, u32 flags, CreateRequest* request) {
    (void)request;  // nothing makes create requests
    if (!poolsMade) return nullptr;
    const eObjPool pool = poolOf(cls);
    // The pool holds 32, so from 31 in use the helper is called before the allocation to try to
    // free a place.
    if (cls == kObjMscobj && pools[kPoolMscobj].usedList.count >= 31) mscobj_checkRemoveOldestArrowBodyArmorPart();
    if (mainThread) path_pushCurrent();
    // Every return after the push has to go through this, or the path saved above would never be
    // restored.
    auto done = [&](ObjHandle* h) {
        if (mainThread) path_popCurrent();
        return h;
    };
    if (pool == kPoolNone) return done(nullptr);
    if (cls == kObjEnvParticleSystem && !game.debug.enableEnvParticles) return done(nullptr);
    _Obj* o = reinterpret_cast<_Obj*>(pools[pool].allocate());
    if (!o) return done(nullptr);
    // These fields are filled in before classInit, which picks the type by objClass, so that the
    // class's set-up can already read id, flags and record.
    o->objId = kind;
    o->createFlags = flags;
    o->objClass = cls;
    o->lobBase = record;
    o->envId = record ? static_cast<s32>(record->kind) : static_cast<s32>(kObjIdNoEnvId);
    // Only the streaming of placed objects sets it (a placed model from its creation).
    o->lobKind = creatingLobKind;
    o->flags3 = 0;
    o->position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    // Only the pool item is returned on this exit and destroyObj is not run, so a class init that
    // fails must not keep hold of anything else.
    if (!classInit(o, file, record)) {
        pools[pool].deallocate(&o->node);
        return done(nullptr);
    }
    ObjHandle* h = reinterpret_cast<ObjHandle*>(handlePool.allocate());
    if (!h) {
        // No handle: the class's set-up is undone (its engine slot, lighter
        // slot and sounds) through a stand-in handle, which also returns the
        // item to its pool.
        ObjHandle standIn{};
        standIn.obj = o;
        destroyObj(&standIn);
        return done(nullptr);
    }
    h->obj = o;
    // setHeader acts only on classes from kObjNpc upwards and goes through h->obj, hence its place
    // after the handle is filled. Passing null puts the look-at and header state at its defaults.
    if (cls >= kObjNpc) h->setHeader(nullptr);
    o->path.init(h, mainThread);
    o->handle = h;
    // The ninth byte stays zero, so a name of full length is still terminated.
    char key[9] = {};
    if (name) std::memcpy(key, name, strnlen(name, 8));
    // userCount holds the users beyond the first, since addRec starts it at 0. Three objects of
    // one name bring it to 2; removing them takes it to 1, then 0, and the third removal deletes
    // the record.
    if (ObjLoadRec* rec = findRec(key)) {
        rec->userCount++;
        o->loadRec = rec;
    } else if (ObjLoadRec* fresh = addRec(key, nullptr, 0)) {
        o->loadRec = fresh;
    } else {
        removeObj(h);
        sysStatus::Error("load failed!");
    }
    // The player's set follows the weapon held at creation. It is only looked up, not loaded, so
    // it must have been preloaded; otherwise characterData is null and updateObj skips the header
    // work.
    if (cls == kObjPlayer) {
        const char* set = "VUDUVE";
        switch (static_cast<Player*>(o)->getWeapon()) {
        case kWeaponTaiaha: set = "VUDUVETH"; break;
        case kWeaponAxe: set = "VUDUVEAX"; break;
        case kWeaponNone: set = "VUDUVEUA"; break;
        default: break;
        }
        static_cast<Actor*>(static_cast<Obj3D*>(o))->characterData = findCharacterData(set);
    } else if (cls == kObjNpc || cls == kObjBoss) {
        // Enemies and bosses load their set on first use. Later ones of the same name find the
        // record already there.
        if (!findCharacterData(key)) preloadCharacterData(key);
        static_cast<Actor*>(o)->characterData = findCharacterData(key);
        // A placed enemy processes its data once its creator has copied its placement
        // (the behaviour it is given there counts in its rates).
        if (!record) static_cast<Npc*>(static_cast<Obj3D*>(o))->processNpcData();
    }
    return done(h);
}

// Frees the object but neither the handle nor the load record, which is removeObj's work. That is
// why createObj can call it with a handle on the stack.
bool ObjManager::destroyObj(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    if (!o) return false;
    const eObjPool pool = poolOf(o->objClass);
    if (pool == kPoolNone) return false;
    switch (o->objClass) {
    case kObjEnvParticleSystem: {
        EnvParticleSystem* e = static_cast<EnvParticleSystem*>(o);
        e->release(h);
        e->destroy();
        break;
    }
    case kObjEnvSound: static_cast<EnvSound*>(o)->destroy(); break;
    case kObjFogObj: static_cast<FogObj*>(o)->destroy(); break;
    default: break;
    }
    pools[pool].deallocate(&o->node);
    switch (o->objClass) {
    case kObjMscobj: static_cast<Mscobj*>(o)->destroy(); break;
    case kObjAmbient: static_cast<Ambient*>(o)->destroy(); break;
    case kObjExtras: static_cast<Extras*>(o)->destroy(); break;
    case kObjSpirit: static_cast<Spirit*>(o)->destroy(); break;
    case kObjNpc: static_cast<Npc*>(o)->destroy(); break;
    case kObjBoss: static_cast<Boss*>(o)->destroy(); break;
    case kObjPlayer: static_cast<Player*>(o)->destroy(); break;
    default: break;
    }
    return true;
}

// Does not clear references that others hold to the handle, so callers run removeAllReference
// first. False means there was no object, or none that could be destroyed, and the handle then
// stays in use.
bool ObjManager::removeObj(ObjHandle* h) {
    if (!h || !h->obj) return false;
    _Obj* o = h->obj;
    // The player keeps track of his spirits, so a raven is taken off him while its handle is still
    // valid.
    if (o->objId == kObjIdRaven && gPlayer1Handle && gPlayer1Handle->obj &&
        gPlayer1Handle->obj->objClass == kObjPlayer)
        static_cast<Player*>(gPlayer1Handle->obj)->removeSpirit(h);
    // Read now because the object goes back to its pool in destroyObj.
    ObjLoadRec* rec = o->loadRec;
    if (!destroyObj(h)) return false;
    if (gPlayer1Handle == h) gPlayer1Handle = nullptr;
    h->obj = nullptr;
    handlePool.deallocate(&h->node);
    if (rec) {
        // A count of 0 means this was the last user, so the record and its blocks go.
        if (rec->userCount > 0) rec->userCount--;
        else deleteRec(rec);
    }
    return true;
}

// The dying object is still in the list and gets the call too. Sound effects and knockback keep
// handles outside the list and are told separately.
bool ObjManager::removeAllReference(ObjHandle* dying) {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) h->removeReference(dying);
    if (gSfxManager) gSfxManager->removeAllReference(dying);
    knockb_removeReference(dying);
    return true;
}

// Works in two steps. The first runs the countdowns and turns those that end into remove signals;
// the second removes every object carrying the signal, whoever raised it. A countdown that ends
// thus removes the object and its children in the same call.
bool ObjManager::checkRemoveObjs() {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        // Zero means that no countdown is running. A delay of 0.05 with a frame time of 0.02 goes
        // to 0.03, 0.01 and then -0.01, so the signal comes on the third call.
        if (!(o->removeDelay > 0.0f)) continue;
        o->removeDelay -= game.frameTime;
        if (o->removeDelay <= 0.0f) {
            o->path.setSignal(kSignalRemove, nullptr);
            if (o->is3D()) {
                Obj3D* o3 = static_cast<Obj3D*>(o);
                // The second bound keeps the walk inside the children array whatever childCount
                // says.
                for (u32 i = 0; i < o3->childCount && i < Obj3D::kMaxChildren; i++)
                    if (ObjHandle* c = o3->children[i]; c && c->obj) c->obj->path.setSignal(kSignalRemove, nullptr);
            }
        }
    }
    ObjHandle* next = nullptr;
    for (ObjHandle* h = getFirstObj(); h; h = next) {
        next = obj_next(h);
        if (!(h->obj->path.signals & kSignalRemove)) continue;
        removeAllReference(h);
        // The broadcast cannot remove objects, so the successor read above
        // is still live.
        removeObj(h);
    }
    return true;
}

// Several objects can share an environment id, as it is the kind of the record they came from; the
// first in list order is returned. Objects created without a record all carry kObjIdNoEnvId.
ObjHandle* ObjManager::getObjWithEnvId(u32 envId) {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h))
        if (h->obj && static_cast<u32>(h->obj->envId) == envId) return h;
    return nullptr;
}

// New handles join the end of the list, so this is the most recently created object still alive.
ObjHandle* ObjManager::getLastObj() { return reinterpret_cast<ObjHandle*>(handlePool.usedList.tail); }

CharacterData* ObjManager::findCharacterData(const char* name) {
    if (!name || !poolsMade) return nullptr;
    for (memNode* n = characterDataPool.usedList.head; n; n = n->next) {
        CharacterData* d = reinterpret_cast<CharacterData*>(n);
        if (sameName(d->name, name)) return d;
    }
    return nullptr;
}

// A name already loaded is not loaded again: two kinds sharing a data set
// would otherwise take two of the 32 records.
bool ObjManager::preloadCharacterData(const char* name) {
    if (!name || !poolsMade) return false;
    if (findCharacterData(name)) return true;
    // Null here means that all records are taken, and the caller gets false.
    CharacterData* d = reinterpret_cast<CharacterData*>(characterDataPool.allocate());
    if (!d) return false;
    d->init();
    // A set the disc does not carry stops the game with the file named.
    return d->load(name) != 0;
}

// The engine's object slots: a constructed model or character object.
void* ObjManager::allocateModel() {
    // The argument of Get selects the kind of slot: 0 a model, 1 a character. Without an engine
    // manager the result is null, so callers have to test it.
    modObjectMemManager* m = modObjectMemManager::pTheObjectMemManager;
    return m ? m->Get(0) : nullptr;
}
void* ObjManager::allocateCharacter() {
    modObjectMemManager* m = modObjectMemManager::pTheObjectMemManager;
    return m ? m->Get(1) : nullptr;
}
void ObjManager::releaseEngineObject(void* object) {
    if (modObjectMemManager* m = modObjectMemManager::pTheObjectMemManager) m->Release(object);
}

// An icon has no handle and belongs to the icon pool alone. It is freed through removeIcon, which
// also returns its model.
Icon* ObjManager::addIcon(const char* modelName) {
    if (!poolsMade) return nullptr;
    Icon* icon = reinterpret_cast<Icon*>(iconPool.allocate());
    if (!icon) return nullptr;
    // Without a free static model the entry goes back to the pool.
    if (!icon->init(modelName)) {
        iconPool.deallocate(&icon->node);
        return nullptr;
    }
    static u32 lastSerial = 0;
    // The serial skips 0 when it wraps: after 4294967295 comes 1. A pool slot that is used again
    // therefore shows a different serial from its previous icon.
    if (++lastSerial == 0) lastSerial = 1;
    icon->serial = lastSerial;
    return icon;
}

bool ObjManager::removeIcon(Icon* icon) {
    if (!icon) return false;
    if (icon->model) {
        // The collision manager has to let go of the model before its engine slot is released for
        // other use.
        game.envCollisionManager.RemoveModel(icon->model);
        releaseEngineObject(icon->model);
        icon->model = nullptr;
    }
    iconPool.deallocate(&icon->node);
    return true;
}

// removeIcon takes the head off the used list each time, so the loop ends when the list is empty
// and needs no saved successor.
void ObjManager::removeAllIcons() {
    if (!poolsMade) return;
    while (memNode* n = iconPool.usedList.head) removeIcon(reinterpret_cast<Icon*>(n));
}

bool ObjManager::resetNpcs() {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) {
        if (h->obj->objClass != kObjNpc && h->obj->objClass != kObjBoss) continue;
        h->reset();
        // The collider size is set after the reset so that every enemy and boss ends with these
        // same dimensions.
        static_cast<Obj3D*>(h->obj)->collider.setSize(0.75f, 2.5f);
    }
    return true;
}

ObjLoadRec* ObjManager::findRec(const char* name) {
    if (!name || !poolsMade) return nullptr;
    for (memNode* n = loadRecPool.usedList.head; n; n = n->next) {
        ObjLoadRec* r = reinterpret_cast<ObjLoadRec*>(n);
        if (sameName(r->name, name)) return r;
    }
    return nullptr;
}

// Does not look for an existing record of that name, so callers try findRec first. The data passed
// in becomes block 0 and is released through that block by deleteRec. A null result means the pool
// is full.
ObjLoadRec* ObjManager::addRec(const char* name, void* data, u32 size) {
    if (!poolsMade) return nullptr;
    ObjLoadRec* r = reinterpret_cast<ObjLoadRec*>(loadRecPool.allocate());
    if (!r) return nullptr;
    std::memset(r->name, 0, sizeof r->name);
    if (name) std::memcpy(r->name, name, strnlen(name, 8));
    r->blocks[0].init(data, size);
    r->blockCount = 1;
    r->userCount = 0;
    return r;
}

bool ObjManager::deleteRec(ObjLoadRec* rec) {
    if (!rec) return false;
    for (u32 i = 0; i < rec->blockCount; i++) rec->blocks[i].free();
    rec->blockCount = 0;
    loadRecPool.deallocate(&rec->node);
    return true;
}

// ---- the frame ----------------------------------------------------------------------

namespace {

// Objects whose removal countdown runs are frozen, except flying arrows and
// kind 99.
bool takesPart(const _Obj* o) {
    // The comparison with exactly 0 also shuts out a delay that has run below zero, so such an
    // object stays frozen until it is removed.
    return o->removeDelay == 0.0f || o->objId == kObjIdArrow || o->objId == kObjIdArrowShot || o->objId == 99;
}

void debugNpc();
void debugObjMan(ObjManager& om);

}  // namespace

bool ObjManager::update() {
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    // Counts slow frames in a row, where slow means two or more vertical blanks. One fast frame
    // sets it back to 0.
    slowFrames = display && display->GetRecentVblanks() >= 2 ? slowFrames + 1 : 0;
    sysProfiler::Start(7, "obj update");
    updateAllObj();
    sysProfiler::Stop(7);
    // Worked out again after the objects have run, so during updateAllObj they see the value from
    // the previous frame. More than 90 on the first pad's idle time sets it.
    disableAllIdleTranslation = 0;
    if (gPadManager && gPadManager->padCount >= 1 && gPadManager->pads[0].idleTime > 90.0f)
        disableAllIdleTranslation = 1;
    checkRangeCreate();
    checkRangeRemove();
    // No create-request queue: nothing in the game asks for a delayed creation.
    updateEnvironmentMotion();
    if (!menu_on()) {
        if (game.debug.debugNpc) debugNpc();
        if (game.debug.debugObjMan) debugObjMan(*this);
    }
    // Restored after the objects have run. A distance set during their update is overwritten
    // before it reaches the drawing, and one set later lasts until the next update.
    shadowDistance = 20.0f;
    return true;
}

bool ObjManager::updateAllObj() {
    if (!poolsMade) return true;
    // This state bit holds back animation, collision, object updates and paths. Icons and pending
    // removals are still handled below.
    if (!(game.stateFlags & 1)) {
        for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) {
            _Obj* o = h->obj;
            // This first walk is for 3D objects only; sounds, fog and the like join in at
            // updateObj.
            if (!o->is3D() || !takesPart(o)) continue;
            Obj3D* o3 = static_cast<Obj3D*>(o);
            // The collision volumes follow the skeleton, except on a dead placed
            // object or an actor in posture 2.
            if (o->objClass >= kObjShape2 && !(o->lobBase && o->checkLobBaseFlagBit(kLobFlagDead)) &&
                !(o->isActor() && static_cast<Actor*>(o3)->posture == kPosturePinned)) {
                Shape* sh = static_cast<Shape*>(o3);
                for (u32 i = 0; i < sh->volumeCount && i < Shape::kMaxVolumes; i++)
                    if (sh->volumes[i]) {
                        sh->volumes[i]->update();
                        if (game.debug.debugObjCollision) sh->volumes[i]->draw();
                    }
            }
            // Either bit stops the actor's animation together with its clock. The clock stops
            // growing at 100.
            if (o->isActor() && !(o->status & 0x80) && !(o->flags2 & 0x2000000)) {
                if (EngObj3D* m = o3->getEngObj3D()) m->updateAnim(game.frameTime);
                Actor* a = static_cast<Actor*>(o3);
                a->animTime += game.frameTime;
                if (a->animTime > 100.0f) a->animTime = 100.0f;
            }
            o3->calcVelocity();
            o3->collider.update();
            if (o->objId == kObjIdArrow || o->objId == kObjIdArrowShot) {
                // Last frame's collision result is cleared first, so that what an arrow holds
                // afterwards comes from this frame's test alone.
                o->resetCollision();
                o3->checkEnvCollision();
            }
        }
        // Runs once all colliders have moved. Inside the loop above, an object would be tested
        // against others still at last frame's place.
        updateObjCollisions();
        ObjHandle* next = nullptr;
        for (ObjHandle* h = getFirstObj(); h; h = next) {
            // The successor is read before the update, so an object created while the last one
            // updates is not reached by this walk. The path walk below reads it afterwards and
            // does reach new objects.
            next = obj_next(h);
            if (takesPart(h->obj)) updateObj(h);
        }
        // Objects created by a thread join the list's end and run this pass.
        for (ObjHandle* h = getFirstObj(); h; h = obj_next(h))
            if (takesPart(h->obj)) h->obj->path.execute();
    }
    for (memNode* n = iconPool.usedList.head; n; n = n->next) reinterpret_cast<Icon*>(n)->update();
    // Removal waits until the walks are over, so signals raised during them take effect in the
    // same frame.
    checkRemoveObjs();
    // Tested after the removals, which may just have cleared the player's handle.
    if (gPlayer1Handle && gPlayer1Handle->obj && !menu_on() && !Game::fScriptPause) {
        if (gPlayer1Handle->obj->objClass == kObjPlayer) {
            Player* p = static_cast<Player*>(gPlayer1Handle->obj);
            if (p->comboSfx.words.isRunning()) p->comboSfx.words.update();
            p->updateComboSfx();
        }
    }
    if (game.debug.debugKnockb) {
        sysStatus::Print("Player knockb debug\n");
        const Actor* p = gPlayer1Handle && gPlayer1Handle->obj ? actor_of(gPlayer1Handle) : nullptr;
        sysStatus::Print("posture: %d\n", p ? static_cast<int>(p->posture) : 0);
        sysStatus::Print("anim: %d\n", p ? static_cast<int>(p->anim) : 0);
        sysStatus::Print("life: %f\n", p ? static_cast<double>(p->life.hitPoints) : 0.0);
    }
    return true;
}

// Runs the class's own update first, then the header commands for actors and last the enemy AI, so
// headers and AI work on this frame's state. The result is that of the class update alone.
s32 ObjManager::updateObj(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    if (!o) return 0;
    bool r = true;
    switch (o->objClass) {
    case kObjTriggerV: {
        // A trigger has no update of its own; only its age advances, held between 0 and 100000.
        float& age = o->age;
        age += game.frameTime;
        if (age < 0.0f) age = 0.0f;
        if (age > 100000.0f) age = 100000.0f;
        break;
    }
    case kObjEnvParticleSystem: r = static_cast<EnvParticleSystem*>(o)->update(); break;
    case kObjEnvSound: r = static_cast<EnvSound*>(o)->update(); break;
    case kObjFogObj: r = static_cast<FogObj*>(o)->update(); break;
    case kObjMscobj: r = static_cast<Mscobj*>(o)->update(); break;
    case kObjAmbient: r = static_cast<Ambient*>(o)->update(); break;
    case kObjExtras: r = static_cast<Extras*>(o)->update(); break;
    case kObjSpirit: r = static_cast<Spirit*>(o)->update(); break;
    case kObjNpc: r = static_cast<Npc*>(o)->update(); break;
    case kObjBoss: r = static_cast<Boss*>(o)->update(); break;
    case kObjPlayer: r = static_cast<Player*>(o)->update(); break;
    default: break;
    }
    // Indexed by class, so it needs one entry per class in enum order. -1 marks a class that is
    // not counted.
    static const int kStatOfClass[kObjClassCount] = {-1, -1, kStatEnvPartSys, kStatEnvSounds, kStatEnvFog, -1,
                                                     kStatMscObjs, -1, -1, -1, kStatAmbients, kStatExtras,
                                                     kStatSpirits, kStatNpcs, kStatBosses, kStatPlayers};
    if (o->objClass >= 2 && o->objClass < kObjClassCount && kStatOfClass[o->objClass] >= 0)
        game.stats[kStatOfClass[o->objClass]]++;
    if ((o->objClass == kObjNpc || o->objClass == kObjBoss || o->objClass == kObjPlayer) && !level_isInnLevel()) {
        Actor* a = static_cast<Actor*>(o);
        if (a->characterData) {
            // A new header is sought only for a living actor without the bow and with both flag
            // bits clear. The flying test takes no actor, so while it holds, enemies are held back
            // here too.
            if (a->life.hitPoints > 0.0f && a->currWeapon != kWeaponBow && !(a->flags2 & (0x80u | 0x800u)) &&
                !vuduve_isFlying())
                anmcmd_runHeaders(h);
            EngObj3D* m = a->getEngObj3D();
            // The active header ends with the animation of the first hier, and setHeader(nullptr)
            // then clears the look-at and grab state with it.
            if (a->activeHeader && m && m->hierCount && m->isAnimDone(0)) {
                h->setHeader(nullptr);
                if (a->objClass == kObjPlayer) {
                    // Some finished moves are the level's goals.
                    const u32 anim = a->anim;
                    int c = -1;
                    // Clearing the header did not change the animation, so a->anim still names the
                    // move that just finished. Animation 319 with the sword gives 13, and 317
                    // gives 48 with either sword or taiaha; -1 means no goal.
                    if (a->currWeapon == kWeaponSword) c = anim == 319 ? 13 : anim == 315 ? 15 : anim == 317 ? 48 : -1;
                    else if (a->currWeapon == kWeaponTaiaha && anim == 317) c = 48;
                    if (c >= 0) game.levelManager.setLevelChallengeDone(c, true, 0.25f);
                }
                if (a->objClass == kObjBoss) {
                    // A boss drops its chosen attack and chooses again at once.
                    static_cast<Boss*>(a)->pendingAttackCase = nullptr;
                    if (!(a->status & 0x4000000)) anmcmd_runHeaders(h);
                }
            }
            // animHeader runs independently of activeHeader and is dropped once the actor's
            // animation is done. For the player, the combo sound flag is then taken afresh from
            // whether the key is down.
            if (a->animHeader) {
                anmcmd_processHeader(h, a->animHeader, false);
                if (a->isAnimDone()) {
                    a->animHeader = nullptr;
                    if (o->objClass == kObjPlayer) {
                        const Pad* p = gPadManager ? gPadManager->getPad(0) : nullptr;
                        anmcmd_setUserTriggeredComboSfx(p && (p->getKeyDown() & Game::fPlayer1ComboSfxKey));
                    }
                }
            }
        }
    }
    if (o->objClass == kObjNpc) {
        const Npc* n = static_cast<const Npc*>(static_cast<Obj3D*>(o));
        // Only living enemies in combat and without flag 0x2 run the AI here; bosses are not
        // covered by this branch.
        if (n->life.hitPoints > 0.0f && !(n->flags2 & 0x2) && (n->combatState & kNpcCombatInCombat)) npc_runAi(h);
    }
    return r ? 1 : 0;
}

// Only an environment of type Y has the motion manager that this feeds; other types return at
// once.
bool ObjManager::updateEnvironmentMotion() {
    envBase* env = envBase::GetEnvironmentBase();
    if (!env || env->GetType() != ENV_TYPE_Y) return true;
    // The strongest dust devil among the leaf systems within 40 units of the
    // camera; none makes 0.
    float nearest = 0.0f;
    if (gSfxManager && gSfxManager->particleManager) {
        // Without a camera the distances are taken from the world origin.
        float cx = 0.0f, cz = 0.0f;
        if (tRenderEnv* r = tRenderEnv::pTheRenderEnv)
            if (r->camera) {
                cx = r->camera->cameraToWorld.m[3][0];
                cz = r->camera->cameraToWorld.m[3][2];
            }
        for (LeafSystem* s = gSfxManager->particleManager->FirstLeafSystem(); s; s = ParticleManager::NextLeafSystem(s)) {
            const float dx = s->position.x - cx, dz = s->position.z - cz;
            // 1600 is 40 squared, measured in x and z only, so height does not matter. Despite its
            // name, nearest holds the greatest strength found, not a distance.
            if (dx * dx + dz * dz <= 1600.0f && s->dustDevilStrength > nearest) nearest = s->dustDevilStrength;
        }
    }
    // A strength of 0 gives 1 and 0.2 gives 2.4. From about 0.36 on the result stays at 3.5, so
    // 0.5, which would give 4.5, is cut to that.
    float level = 1.0f + 7.0f * nearest;
    if (level < 1.0f) level = 1.0f;
    if (level > 3.5f) level = 3.5f;
    static_cast<envYEnvironment*>(env)->world.GetMotionManager()->SetLeafAgitation(level);
    return true;
}

// First puts the look-at state back to its defaults, then ends the current header when given null
// or starts the new one. True is returned only when a header was started; clearing one gives
// false, as does an object that is not an actor.
bool ObjHandle::setHeader(void* header) {
    _Obj* o = obj;
    if (!o || o->objClass < kObjNpc) return false;
    Actor* a = static_cast<Actor*>(static_cast<Obj3D*>(o));
    Header* h = static_cast<Header*>(header);
    if (h) a->lastHitCase = nullptr;
    a->lookAtMode = kLookAtNone;
    a->status |= kStatusLookAtOff;
    a->targetDir = a->getFacing();
    a->lookAtTime = 99999.0f;
    a->targetDirOffset = 0.0f;
    a->flags3 &= ~0x200u;
    Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    if (o->objClass == kObjPlayer) {
        a->flags3 &= ~0x40u;
        // The camera's freeze (bit 0x1) ends with the look-at reset.
        if (cam) cam->flags &= ~1u;
        vuduve_endComboSfx(static_cast<Player*>(o));
        if (EngObj3D* m = a->getEngObj3D()) m->enableTurnTarget(false);
    }
    if (!h) {
        // The grab and the player's header are closed while activeHeader is still set, and only if
        // one was active, so clearing twice does not run them again.
        if (a->activeHeader) {
            if (a->status & kStatusGrabbing) mscai_actorEndGrab(a);
            if (o->objClass == kObjPlayer) vuduve_exitHeader(static_cast<Player*>(o));
        }
        a->activeHeader = nullptr;
        a->tgtLock = kLockNone;
        return false;
    }
    if (o->objClass == kObjPlayer || o->objClass == kObjNpc || o->objId == kObjIdThief) a->setLookJoint(22);
    a->activeHeader = h;
    if (o->objClass == kObjPlayer) {
        if (EngObj3D* m = a->getEngObj3D()) m->enableTurnTarget(false);
        const Pad* p = gPadManager ? gPadManager->getPad(0) : nullptr;
        anmcmd_setUserTriggeredComboSfx(p && (p->getKeyDown() & Game::fPlayer1ComboSfxKey));
    }
    // A header without an animation has its commands processed at once. One with an animation
    // skips this and clears status bit 0x8 instead.
    if (h->animIdx == 0) {
        anmcmd_processHeader(this, h, true);
    } else {
        a->status &= ~0x8u;
    }
    // When the grab check answers true, the animation, its speed and the look-at set-up are all
    // skipped, though the header stays active.
    if (h->animIdx != 0 && !mscai_actorCheckGrab(a, h->animIdx)) {
        if (o->objClass == kObjPlayer) npc_clearFlagBitsOfAll(0x400);
        a->setAnimation(h->animIdx, 0, 4, 0, 0, 1.0f);
        // A speed of 0 in the header stands for the default of 30.
        if (EngObj3D* m = a->getEngObj3D()) m->setAnimSpeed(h->animSpeed ? h->animSpeed : 30);
        // Two separate results: mode is what the actor turns to, with -1 leaving the look-at off
        // as reset above, and offset is whether the angle in the flags applies. Mode 0 gives an
        // angle without a target; modes 4, 5 and 7 need a lock or target to be present; unlisted
        // values give neither.
        bool offset = true;
        s32 mode = -1;
        switch (h->lookAtMode) {
        case 0: break;
        case 4: mode = a->lock == kLockNone ? -1 : kLookAtLock; break;
        case 5: mode = a->tgtLock == kLockNone ? -1 : kLookAtTgtLock; break;
        case 6: mode = kLookAtPad1; break;
        case 7: mode = a->target ? kLookAtTarget : -1; break;
        default: offset = false; break;
        }
        if (mode >= 0) {
            a->lookAtMode = mode;
            a->status &= ~kStatusLookAtOff;
            a->lookAtTime = 99999.0f;
            a->targetDirOffset = 0.0f;
        }
        // The angle is held in whole degrees in the masked bits, so 90 becomes about 1.57 radians
        // before it is normalised.
        if (offset)
            a->targetDirOffset = msc_normalizeAngle(static_cast<float>(h->flags & Header::kLookOffsetMask) * 3.14159265f / 180.0f);
    }
    // The camera is shared and this is not limited to the player, so the header set last, by
    // whichever actor, decides the freeze.
    if (cam) {
        if (h->flags & Header::kCameraFreeze)
            cam->flags |= 1u;
        else
            cam->flags &= ~1u;
    }
    return true;
}

namespace {

// Prints nothing without a player model or without an enemy to show. The search is limited to
// kObjNpc, which is what makes the later cast to Actor valid. Thread id 999 stands for no current
// thread.
void debugNpc() {
    // The enemy nearest the player.
    Obj3D* player = gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
    if (!player || !player->model) return;
    ObjHandle* h = mscai_findNearestObj(kObjNpc, player->model->getPosition(), 99999.0f, 99999.0f, 99999.0f, 99999.0f,
                                        kSearchAny);
    Obj3D* best = h ? static_cast<Obj3D*>(h->obj) : nullptr;
    if (!best || !best->model) return;
    const Point4d* np = best->model->getPosition();
    const Point4d* pp = player->model->getPosition();
    const _Thread* t = best->path.currThread;
    sysStatus::Print("debug npc\n");
    sysStatus::Print("name: %s\n", best->getName());
    const Actor* ba = static_cast<const Actor*>(best);
    sysStatus::Print("anim: %d\n", static_cast<int>(ba->anim));
    sysStatus::Print("prev anim: %d\n", static_cast<int>(ba->prevAnim));
    sysStatus::Print("posture: %d\n", static_cast<int>(ba->posture));
    sysStatus::Print("alert state: %d\n", static_cast<int>(ba->alertState));
    sysStatus::Print("is dead: %d\n", best->life.hitPoints <= 0.0f ? 1 : 0);
    sysStatus::Print("thread id: %d\n", t ? static_cast<int>(t->threadId) : 999);
    sysStatus::Print("xz dist: %f  y dist: %f\n", static_cast<double>(msc_getXZDistance(np, pp)),
                     static_cast<double>(np->y - pp->y));
    sysStatus::Print("x: %f  y: %f  z: %f\n", static_cast<double>(np->x), static_cast<double>(np->y),
                     static_cast<double>(np->z));
}

// The placed enemy nearest the player: a red cross on it and its record's
// enemy words, field by field.
void debugNpcRecord(Npc& n) {
    render_drawCrossHair(n.getPosition(), 0.5f, Rgba(255, 0, 0, 128));
    const envLevelObjectBase* r = n.lobBase;
    sysStatus::Print("\nNpc id: %d Env id: %d\n", static_cast<int>(n.objId), static_cast<int>(n.envId));
    // An enemy created without a record shows only its ids, as all that follows is read from the
    // record.
    if (!r) return;
    // Takes count bits starting at bit first: with 0x0A03, first 8 and count 4, the result is 10.
    // count must stay below 32, or the shift is undefined.
    auto bits = [&](u32 offset, u32 first, u32 count) {
        return static_cast<int>((lob_word(r, offset) >> first) & ((1u << count) - 1u));
    };
    sysStatus::Print("group id:%d behavior:%d  range:%d  gong:%d doorid:%d armor:%d\n", bits(kLobOffEnemy0, 0, 8),
                     bits(kLobOffEnemy0, 8, 4), bits(kLobOffEnemy0, 12, 8), bits(kLobOffEnemy0, 20, 1),
                     bits(kLobOffEnemy0, 21, 8), bits(kLobOffEnemy0, 29, 1));
    sysStatus::Print("end of level %d sim move: %d\n", bits(kLobOffEnemy0, 30, 1), bits(kLobOffEnemy0, 31, 1));
    sysStatus::Print("init pause time:%d next pause time:%d alert door id:%d\n", bits(kLobOffEnemy1, 0, 8),
                     bits(kLobOffEnemy1, 8, 8), bits(kLobOffEnemy1, 16, 8));
    sysStatus::Print("fight type:%d pause time:%d num attacks:%d num attackers:%d\n", bits(kLobOffEnemy2, 0, 4),
                     bits(kLobOffEnemy2, 4, 8), bits(kLobOffEnemy2, 12, 4), bits(kLobOffEnemy2, 16, 4));
    // The record names no stay-together field: 0 is shown. The locked time is
    // the enemy's own time under the player's lock.
    sysStatus::Print("locked time: %f stay together: %d visible group %d\n", static_cast<double>(n.lockTime), 0,
                     static_cast<int>(lob_read<u8>(r, kLobOffCharGroup)));
    sysStatus::Print("respwn cnt: %d respwn if less: %d counter: %d single stlth: %d double stlth: %d wall stlt: %d\n",
                     bits(kLobOffRespawn, 0, 8), bits(kLobOffRespawn, 8, 5), bits(kLobOffRespawn, 13, 3),
                     bits(kLobOffRespawn, 16, 3), bits(kLobOffRespawn, 19, 3), bits(kLobOffRespawn, 22, 3));
    sysStatus::Print("death cnt: %d no ground rise: %d\n", static_cast<int>(lob_deathCount(r)),
                     bits(kLobOffEnemy3, 20, 1));
}

void debugObjMan(ObjManager& om) {
    auto used = [&](eObjPool p) { return static_cast<int>(om.pools[p].usedList.count); };
    sysStatus::Print("obj cnt: %d rec cnt: %d\n", static_cast<int>(om.handlePool.usedList.count),
                     static_cast<int>(om.loadRecPool.usedList.count));
    sysStatus::Print("npc cnt: %d  boss cnt: %d  extras cnt: %d\n", used(kPoolNpc), used(kPoolBoss), used(kPoolExtras));
    sysStatus::Print("mscobj cnt: %d ambient cnt: %d\n", used(kPoolMscobj), used(kPoolAmbient));
    sysStatus::Print("env part cnt: %d env sound cnt: %d\n", used(kPoolEnvParticleSystem), used(kPoolEnvSound));
    sysStatus::Print("fog obj cnt: %d\n", used(kPoolFogObj));
    sysStatus::Print("icon cnt: %d triggerv cnt: %d\n", static_cast<int>(om.iconPool.usedList.count),
                     used(kPoolTriggerV));
    static const char* const kTables[3] = {"Vuduve visible groups: ", "Raven visible groups: ",
                                           "Camera visible groups: "};
    // The three rows of visibleGroups match the three labels in order; the numbers of the groups
    // that are set are listed.
    for (int t = 0; t < 3; t++) {
        sysStatus::Print("%s", kTables[t]);
        for (int g = 0; g < ObjManager::kVisibilityGroups; g++)
            if (om.visibleGroups[t][g]) sysStatus::Print("%d ", g);
        sysStatus::Print("\n");
    }
    // The placed object nearest the player.
    ObjHandle* nearest = obj_findNearestPlacedObjToVuduve();
    _Obj* o = nearest ? nearest->obj : nullptr;
    if (!o) return;
    const eObjId kind = o->objId;
    // Null for anything that is not a Mscobj, so the branches below can test this one pointer
    // before reading state.
    Mscobj* levobj = o->objClass == kObjMscobj ? static_cast<Mscobj*>(static_cast<Obj3D*>(o)) : nullptr;
    if (mscobj_isDoorId(kind) && levobj) {
        Mscobj* door = levobj;
        sysStatus::Print("\nDoor type: %d\n", static_cast<int>(kind));
        sysStatus::Print("Door id: %d\n", static_cast<int>(doorGetId(door)));
        sysStatus::Print("Door switch id: %d\n", static_cast<int>(levobjGetSwitchId(door)));
        sysStatus::Print("Door status: %d\n", static_cast<int>(door->state));
        sysStatus::Print("Door creation facing: %f\n", static_cast<double>(lob_rotation(door->lobBase, 1)));
        sysStatus::Print("Door open:CROSS close:TRI\n");
        // Besides printing, this acts on the game: the buttons send the shown door the activate
        // and deactivate signals.
        if (mscai_isButtonPressed(0, 0x40, false)) door->path.setSignal(kSignalActivate, nullptr);
        if (mscai_isButtonPressed(0, 0x10, false)) door->path.setSignal(kSignalDeactivate, nullptr);
    } else if (mscobj_isSwitchId(kind) && levobj) {
        Mscobj* sw = levobj;
        sysStatus::Print("\nSwitch type: %d\n", static_cast<int>(kind));
        sysStatus::Print("Switch id: %d\n", static_cast<int>(switchGetId(sw)));
        sysStatus::Print("Switch status: %d\n", static_cast<int>(sw->state));
    } else if (kind == 832 || mscobj_isBirdLadderId(kind)) {
        sysStatus::Print("\nLadder type: %d\n", static_cast<int>(kind));
        Mscobj* ladder = levobj;
        sysStatus::Print("ladder status: %d\n", ladder ? static_cast<int>(ladder->state) : 0);
        // Only bird ladders react to the button; kind 832 just shows its state.
        if (ladder && mscobj_isBirdLadderId(kind) && mscai_isButtonPressed(0, 0x40, false))
            ladder->path.setSignal(kSignalDeactivate, nullptr);
    } else if (o->objClass == kObjNpc) {
        debugNpcRecord(*static_cast<Npc*>(static_cast<Obj3D*>(o)));
    }
}

}  // namespace

// The model of every placed level model (kind 0: the level's own objects
// folder, kind 1: the shared one), world file first, in record order.
bool ObjManager::preloadAllLevelObjects() {
    // Returns false only when no environment object manager exists. Records of other kinds and
    // those without a model path are passed over, and the walk goes on.
    envObjectManager* m = envBase::GetObjectManager();
    if (!m) return false;
    // Tracking is started and stopped with the same argument. No return may be placed in between,
    // or it would stay on and the texture flag would not be restored.
    texVramManager2::StartTrackingTextures(2);
    const bool temp = modModelResources::resCreatorUseTempTextures;
    const int l = game.levelManager.level;
    // In levels 22 and 23 the flag keeps the value it had; elsewhere it is true while the models
    // load. The value saved in temp is put back either way.
    if (l != 22 && l != 23) modModelResources::resCreatorUseTempTextures = true;
    for (const envObjectData* file : {&m->world, &m->sky}) {
        for (int i = 0; i < file->GetTotal(); i++) {
            int kind;
            const u8* record = file->GetObjectData(i, kind);
            if (!record || (kind != 0 && kind != 1)) continue;
            char path[128];
            if (!obj_getLobModelPath(kind, reinterpret_cast<const envLevelObjectBase*>(record), path, sizeof path))
                continue;
            level_preloadFile(kPreloadModel, path);
        }
    }
    modModelResources::resCreatorUseTempTextures = temp;
    texVramManager2::StopTrackingTextures(2);
    return true;
}
