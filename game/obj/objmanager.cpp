#include "obj/objmanager.h"

#include <cstdio>
#include <cstring>

#include "combat/anmcmd.h"
#include "combat/knockb.h"
#include "char/engObj3D.h"
#include "mod/modMem.h"
#include <initializer_list>
#include "flow/levelmanager.h"
#include "flow/levelload.h"
#include "tex/texVramManager2.h"
#include "mod/engModel.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "levelobj/ambient.h"
#include "levelobj/extras.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/envobj.h"
#include "obj/icon.h"
#include "obj/obj3d.h"
#include "player/player.h"
#include "player/spirit.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"

ObjManager* gObjManager = nullptr;
ObjHandle* gPlayer1Handle = nullptr;
u8 ObjManager::disableAllIdleTranslation = 0;

void vuduveThread_Main() {}
void spiritRavenThread_Main() {}

// [not built yet: _CollisionVolume] the volumes of shapes and colliders;
// until then the pool holds items of the volume's planned size.
struct _CollisionVolume {
    memNode node;
    u8 body[112];
};

namespace {

// The streaming of placed objects (no enemy waiting, nothing forced).
u32 nme_to_create_env_id = 99999;
u8 fObjCreateNow = 0;
u32 fObjCurrEnvId = 99999;

struct PoolInfo {
    eObj cls;
    u32 size, count;
};
const PoolInfo kPools[kObjPoolCount] = {
    {kObjPlayer, sizeof(Player), 1},   {kObjSpirit, sizeof(Spirit), 1},
    {kObjNpc, sizeof(Npc), 18},        {kObjBoss, sizeof(Boss), 8},
    {kObjMscobj, sizeof(Mscobj), 32},  {kObjAmbient, sizeof(Ambient), 32},
    {kObjExtras, sizeof(Extras), 16},  {kObjTriggerV, sizeof(TriggerV), 8},
    {kObjEnvParticleSystem, sizeof(EnvParticleSystem), 20}, {kObjEnvSound, sizeof(EnvSound), 20},
    {kObjFogObj, sizeof(FogObj), 8},
};

bool sameName(const char* a, const char* b) { return std::strncmp(a, b, 8) == 0; }

// The clearing of _Obj::init for the classes made in line.
void clearHead(_Obj* o) { o->_Obj::init(nullptr); }

bool classInit(_Obj* o, const char* file, envLevelObjectBase* record) {
    switch (o->objClass) {
    case kObjTriggerV: {
        TriggerV* t = static_cast<TriggerV*>(o);
        clearHead(t);
        t->position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
        t->first = 0;
        t->radius = t->height = 1.5f;
        return true;
    }
    case kObjEnvParticleSystem: {
        EnvParticleSystem* e = static_cast<EnvParticleSystem*>(o);
        e->vtable = &EnvParticleSystem::kTable;
        e->envId2 = -1;
        e->particleSystem = nullptr;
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
        f->visible = 0;
        clearHead(f);
        f->fogCreated = 0;
        if (record && record->kind == 3000)
            f->position = Point4d(record->position[0], record->position[1], record->position[2], 1.0f);
        f->searchFrames = 0;
        f->searchId = -1;
        f->visible = 0;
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

eObjPool ObjManager::poolOf(eObj cls) {
    for (int i = 0; i < kObjPoolCount; i++)
        if (kPools[i].cls == cls) return eObjPool(i);
    return kPoolNone;
}

u32 ObjManager::itemsInUse() const {
    if (!poolsMade) return 0;
    u32 n = iconPool.usedList.count + handlePool.usedList.count + loadRecPool.usedList.count +
            volumePool.usedList.count;
    for (const memListBuffer& p : pools) n += p.usedList.count;
    return n;
}

bool ObjManager::init() {
    for (int i = 0; i < kObjPoolCount; i++) pools[i].init(kPools[i].size, kPools[i].count, nullptr);
    iconPool.init(sizeof(Icon), kIcons, nullptr);
    handlePool.init(sizeof(ObjHandle), kHandles, nullptr);
    loadRecPool.init(sizeof(ObjLoadRec), kLoadRecs, nullptr);
    characterDataPool.init(sizeof(CharacterData), kCharacterData, nullptr);
    volumePool.init(sizeof(_CollisionVolume), kCollisionVolumes, nullptr);
    poolsMade = 1;
    collisionCount = 0;
    // [not built yet: envObjectManager] the engine's level-object manager.
    knockb_init();
    obj_setMarkerInitialized(false);
    EnvParticleSystem::totalParticles = 0;
    reset();
    return true;
}

bool ObjManager::reset() {
    // [not built yet: object drawing] the extra-model draw lists, and the
    // engine's object-slot manager taken again.
    // [not built yet: envObjectManager] every placement record's flag byte
    // cleared (4 on the sky file's records).
    if (poolsMade) {
        ObjHandle* next = nullptr;
        for (ObjHandle* h = getFirstObj(); h; h = next) {
            next = obj_next(h);
            h->reset();
            removeAllReference(h);
            removeObj(h);
        }
    }
    // [not built yet: knockb_reset] the knockback module.
    shadowDistance = 20.0f;
    rangeCreateFirstPass = 0;
    std::memset(visibleGroups, 0, sizeof visibleGroups);
    nme_to_create_env_id = 99999;
    fObjCreateNow = 0;
    fObjCurrEnvId = 99999;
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
    // [not built yet: Shadow::Destroy, knockb_reset]
    gPlayer1Handle = nullptr;
    return true;
}

ObjHandle* ObjManager::createThreadObj(eObj cls, const char* name, void (*mainThread)(), eObjId kind,
                                       const char* file, envLevelObjectBase* record, u32 flags) {
    path_pushCurrent();
    ObjHandle* h = createObj(cls, name, mainThread, kind, file, record, flags, nullptr);
    path_popCurrent();
    return h;
}

ObjHandle* ObjManager::createObj(eObj cls, const char* name, void (*mainThread)(), eObjId kind, const char* file,
                                 envLevelObjectBase* record, u32 flags, CreateRequest* request) {
    (void)request;  // nothing makes create requests
    if (!poolsMade) return nullptr;
    const eObjPool pool = poolOf(cls);
    if (cls == kObjMscobj && pools[kPoolMscobj].usedList.count >= 31) mscobj_checkRemoveOldestArrowBodyArmorPart();
    if (mainThread) path_pushCurrent();
    auto done = [&](ObjHandle* h) {
        if (mainThread) path_popCurrent();
        return h;
    };
    if (pool == kPoolNone) return done(nullptr);
    if (cls == kObjEnvParticleSystem && !game.debug.enableEnvParticles) return done(nullptr);
    _Obj* o = reinterpret_cast<_Obj*>(pools[pool].allocate());
    if (!o) return done(nullptr);
    o->objId = kind;
    o->createFlags = flags;
    o->objClass = cls;
    o->lobBase = record;
    o->envId = record ? static_cast<s32>(record->kind) : static_cast<s32>(kObjIdNoEnvId);
    // Only the streaming of placed objects sets it.
    o->lobKind = _Obj::kLobKindNone;
    o->flags3 = 0;
    o->position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    if (!classInit(o, file, record)) {
        pools[pool].deallocate(&o->node);
        return done(nullptr);
    }
    ObjHandle* h = reinterpret_cast<ObjHandle*>(handlePool.allocate());
    if (!h) {
        destroyObj(nullptr);
        pools[pool].deallocate(&o->node);
        return done(nullptr);
    }
    h->obj = o;
    if (cls >= kObjNpc) h->setHeader(nullptr);
    o->path.init(h, mainThread);
    o->handle = h;
    char key[9] = {};
    if (name) std::memcpy(key, name, strnlen(name, 8));
    if (ObjLoadRec* rec = findRec(key)) {
        rec->userCount++;
        o->loadRec = rec;
    } else if (ObjLoadRec* fresh = addRec(key, nullptr, 0)) {
        o->loadRec = fresh;
    } else {
        removeObj(h);
        sysStatus::Error("load failed!");
    }
    if (cls == kObjPlayer) {
        const char* set = "VUDUVE";
        switch (static_cast<Player*>(o)->getWeapon()) {
        case kWeaponTaiaha: set = "VUDUVETH"; break;
        case kWeaponAxe: set = "VUDUVEAX"; break;
        case kWeaponNone: set = "VUDUVEUA"; break;
        default: break;
        }
        // [not built yet: Actor] the data becomes the actor's.
        (void)findCharacterData(set);
    } else if (cls == kObjNpc || cls == kObjBoss) {
        if (!findCharacterData(key)) preloadCharacterData(key);
        // [not built yet: Npc::processNpcData]
    }
    return done(h);
}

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
    case kObjEnvSound:
        // [not built yet: EnvSound] a playing sound is stopped.
        static_cast<EnvSound*>(o)->soundHandle = -3;
        break;
    case kObjFogObj:
        game.visibilityManager.KillSearch(static_cast<FogObj*>(o)->searchId);
        static_cast<FogObj*>(o)->searchId = -1;
        break;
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

bool ObjManager::removeObj(ObjHandle* h) {
    if (!h || !h->obj) return false;
    _Obj* o = h->obj;
    if (o->objId == kObjIdRaven && gPlayer1Handle && gPlayer1Handle->obj &&
        gPlayer1Handle->obj->objClass == kObjPlayer)
        static_cast<Player*>(gPlayer1Handle->obj)->removeSpirit(h);
    ObjLoadRec* rec = o->loadRec;
    if (!destroyObj(h)) return false;
    if (gPlayer1Handle == h) gPlayer1Handle = nullptr;
    h->obj = nullptr;
    handlePool.deallocate(&h->node);
    if (rec) {
        if (rec->userCount > 0) rec->userCount--;
        else deleteRec(rec);
    }
    return true;
}

bool ObjManager::removeAllReference(ObjHandle* dying) {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) h->removeReference(dying);
    // [not built yet: SfxManager::removeAllReference, knockb_removeReference]
    return true;
}

bool ObjManager::checkRemoveObjs() {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!(o->removeDelay > 0.0f)) continue;
        o->removeDelay -= game.frameTime;
        if (o->removeDelay <= 0.0f) {
            o->path.setSignal(kSignalRemove, nullptr);
            if (o->is3D()) {
                Obj3D* o3 = static_cast<Obj3D*>(o);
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

ObjHandle* ObjManager::getObjWithEnvId(u32 envId) {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h))
        if (h->obj && static_cast<u32>(h->obj->envId) == envId) return h;
    return nullptr;
}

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
    CharacterData* d = reinterpret_cast<CharacterData*>(characterDataPool.allocate());
    if (!d) return false;
    d->init();
    return d->load(name);
}

// The engine's object slots: a constructed model or character object.
void* ObjManager::allocateModel() {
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

bool Icon::init(const char* name) {
    std::snprintf(modelName, sizeof modelName, "%s", name ? name : "");
    // [not built yet: Icon] the model comes from allocateModel.
    model = nullptr;
    return true;
}

Icon* ObjManager::addIcon(const char* modelName) {
    if (!poolsMade) return nullptr;
    Icon* icon = reinterpret_cast<Icon*>(iconPool.allocate());
    if (!icon) return nullptr;
    if (!icon->init(modelName)) {
        iconPool.deallocate(&icon->node);
        return nullptr;
    }
    return icon;
}

bool ObjManager::removeIcon(Icon* icon) {
    if (!icon) return false;
    // [not built yet: Icon] the icon's model (a modModel) leaves
    // game.envCollisionManager's model list (unless flagged not collidable)
    // and returns its engine slot (releaseEngineObject); icons carry no model yet.
    iconPool.deallocate(&icon->node);
    return true;
}

bool ObjManager::resetNpcs() {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) {
        if (h->obj->objClass != kObjNpc && h->obj->objClass != kObjBoss) continue;
        h->reset();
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

bool ObjManager::update() {
    sysProfiler::Start(7, "obj update");
    updateAllObj();
    sysProfiler::Stop(7);
    disableAllIdleTranslation = 0;
    // [not built yet: pad idle time] more than 90 s of pad 0 idling.
    // [not built yet: checkRangeCreate, checkRangeRemove, updateEnvironmentMotion]
    shadowDistance = 20.0f;
    return true;
}

bool ObjManager::updateAllObj() {
    if (!poolsMade) return true;
    const bool paused = game.stateFlags & 1;
    auto takesPart = [](const _Obj* o) {
        return o->removeDelay == 0.0f || o->objId == kObjIdArrow || o->objId == kObjIdArrowShot || o->objId == 99;
    };
    if (!paused) {
        // [not built yet: Obj3D, Collider] the motion pass (volumes,
        // animation, velocity, collider) over the 3-D objects.
        // [not built yet: updateObjCollisions] collisions between objects.
        ObjHandle* next = nullptr;
        for (ObjHandle* h = getFirstObj(); h; h = next) {
            next = obj_next(h);
            if (takesPart(h->obj)) updateObj(h);
        }
        for (ObjHandle* h = getFirstObj(); h; h = obj_next(h))
            if (takesPart(h->obj)) h->obj->path.execute();
    }
    for (memNode* n = iconPool.usedList.head; n; n = n->next) reinterpret_cast<Icon*>(n)->update();
    checkRemoveObjs();
    // [not built yet: Player::updateComboSfx] the player's combo effects.
    return true;
}

s32 ObjManager::updateObj(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    if (!o) return 0;
    bool r = true;
    switch (o->objClass) {
    case kObjTriggerV: r = o->_Obj::update(); break;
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
    // [not built yet: anmcmd_runHeaders, npc_runAi] the fighting
    // characters' headers and the enemies' AI.
    return r ? 1 : 0;
}

// [not built yet: object drawing] the draw passes of the objects.
int ObjManager::drawAllObj() {
    // [not built yet: object drawing, flare batch] the live objects before the waypoints, the flares after.
    if (game.debug.waypoints)
        if (envObjectManager* m = envBase::GetObjectManager()) m->DrawWaypoints();
    return 1;
}
void ObjManager::startDrawingEngObj3D() { EngObj3D::beginDraw3(); }
void ObjManager::drawEngObj3D(u8 pass) {
    // [not built yet: object drawing, Obj3D::getEnvLighting] the characters of every object, lit by the
    // level's lights; the player's character stands in, under a light from above and behind the camera.
    static Matrix lightVectors = [] {
        Matrix m = Matrix::Identity();
        m.m[0][0] = 0.3f, m.m[1][0] = -0.8f, m.m[2][0] = -0.52f;
        m.m[0][1] = m.m[1][1] = m.m[2][1] = 0.0f;
        m.m[0][2] = m.m[1][2] = m.m[2][2] = 0.0f;
        return m;
    }();
    static Matrix lightColours = [] {
        Matrix m = Matrix::Identity();
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) m.m[r][c] = 0.0f;
        m.m[0][0] = m.m[0][1] = m.m[0][2] = 0.6f;
        m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.5f;
        return m;
    }();
    if (pass != 0 || !gPlayer1Handle || !gPlayer1Handle->obj || gPlayer1Handle->obj->objClass != kObjPlayer) return;
    EngObj3D* model = static_cast<Player*>(gPlayer1Handle->obj)->getModel();
    if (!model) return;
    model->draw3(gRenderEnv, &lightVectors, &lightColours);
    // [not built yet: Shadow, the object layer's ground search] the blob shadow
    // on level ground under the figure, as the object layer will draw it.
    model->shadow.flags |= objShadow::kFlagDraw;
    const Point4d* p = model->getPosition();
    model->shadow.Draw(Point4d(p->x, p->y, p->z, 1.0f), Vector3d(0.0f, 1.0f, 0.0f), model->matrix);
}
void ObjManager::finishDrawingEngObj3D() { EngObj3D::endDraw3(); }
void ObjManager::drawEngModels(u8) {}
void ObjManager::finishDrawingEngModels() {}
// The model of every placed level model (kind 0: the level's own objects
// folder, kind 1: the shared one), world file first, in record order. The
// record's name is the 16 bytes after its kind id.
void ObjManager::preloadAllLevelObjects() {
    envObjectManager* m = envBase::GetObjectManager();
    if (!m) return;
    texVramManager2::StartTrackingTextures(2);
    const bool temp = modModelResources::resCreatorUseTempTextures;
    const int l = game.levelManager.level;
    if (l != 22 && l != 23) modModelResources::resCreatorUseTempTextures = true;
    for (const envObjectData* file : {&m->world, &m->sky}) {
        for (int i = 0; i < file->GetTotal(); i++) {
            int kind;
            const u8* record = file->GetObjectData(i, kind);
            if (!record || (kind != 0 && kind != 1)) continue;
            char name[17];
            std::memcpy(name, record + 4, 16);
            name[16] = 0;
            if (!name[0]) continue;
            char path[128];
            if (kind == 0) {
                const char* dir = game.levelManager.getDataPath();
                std::snprintf(path, sizeof path, "%s\\objects\\%s.mod", dir ? dir : "", name);
            } else {
                std::snprintf(path, sizeof path, "levels\\objects\\%s.mod", name);
            }
            level_preloadFile(kPreloadModel, path);
        }
    }
    modModelResources::resCreatorUseTempTextures = temp;
    texVramManager2::StopTrackingTextures(2);
}
