// The objects' drawing: each object's draw preparation during the level's
// draw step, then at the next frame's start the characters, their shadows,
// the static models, the icons and the models queued for this frame only,
// in two passes around the environment's transparent part.
#include <cstring>

#include "npc/npc.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/shad.h"
#include "levelobj/mscobj.h"
#include "mod/engModel.h"
#include "mod/modModel.h"
#include "obj/icon.h"
#include "obj/obj3d.h"
#include "obj/objdraw.h"

#include "levelobj/ambient.h"
#include "levelobj/extras.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"

namespace {

// Gives null for a null handle, an emptied handle and an object that is not 3D, so callers have a
// single pointer to test.
Obj3D* obj3d(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->is3D() ? static_cast<Obj3D*>(o) : nullptr;
}

Matrix* lightVectors(Obj3D* o) { return &o->light[0]; }
Matrix* lightColours(Obj3D* o) { return &o->light[1]; }

// The class decides before the id, so a player or enemy follows its own debug switch whatever its
// id is. An object that matches none of the tests casts nothing.
bool castsShadow(const _Obj* o) {
    if (o->objClass == kObjPlayer) return game.debug.vuduveShadow != 0;
    if (o->objClass == kObjNpc) return game.debug.enemyShadows != 0;
    if (o->objId == 3) return game.debug.ambientShadows != 0;
    return o->objId == 66 || o->objId == kObjIdBow;
}

}  // namespace

// The fade is linear in squared distance, which spares a square root. With distance 20 the limits
// are 225 (15 squared) and 400: at distSqr 312.5 an alpha of 128 is halved to 64, and up to 225 it
// stays 128. When the function returns false, *out is left untouched.
bool obj_shadowAlpha(float distSqr, float distance, u8 alpha, u8* out) {
    const float far2 = distance * distance;
    if (!(distSqr < far2)) return false;
    const float near = distance - 5.0f;
    const float near2 = near * near;
    float a = alpha;
    if (distSqr > near2) a *= 1.0f - (distSqr - near2) / (far2 - near2);
    *out = static_cast<u8>(a);
    return true;
}

// The request is filled in step by step and the range test comes last, so after a false return
// parts of *out may already be written. Use it only when the result is true.
bool obj_shadowRequest(ObjHandle* h, const Point4d& camera, float distance, ShadowRequest* out) {
    Obj3D* o = obj3d(h);
    if (!o || !o->model || !castsShadow(o)) return false;
    Obj3D* player = obj3d(gPlayer1Handle);
    const bool bow = o->objId == kObjIdBow;
    // The bow's shadow is placed at the player's model, and its distance to the camera is measured
    // from there too. Without a player model it falls back to its own position.
    const Point4d* at = (bow && player && player->model) ? player->model->getPosition() : o->model->getPosition();
    out->position = *at;
    // Casters other than the player and the bow carry no weapon; the shadow
    // would otherwise keep the weapon of the one queued before.
    out->weapon = kWeaponNone;
    if (o->objClass == kObjPlayer && !bow) {
        // The player's weapon shows in the shadow only while it is in his hand.
        Player* pl = static_cast<Player*>(o);
        out->weapon = pl->inventory.getWeaponStatus(pl->currWeapon) == kWeaponInHand ? pl->currWeapon : kWeaponNone;
    }
    const float dx = at->x - camera.x, dy = at->y - camera.y, dz = at->z - camera.z;
    if (!obj_shadowAlpha(dx * dx + dy * dy + dz * dz, distance, game.shadows[0].alpha, &out->alpha)) return false;
    // Of the casters that castsShadow lets through, this leaves the ambient kind with id 3 at half
    // size.
    const bool full = o->objClass == kObjPlayer || o->objClass == kObjNpc || o->objId == 66 || bow;
    out->sizeScale = full ? 1.0f : 0.5f;
    return true;
}

// The flare drawing ended here is begun in startDrawingEngObj3D, so the two functions must stay
// paired across the frame's steps.
int ObjManager::drawAllObj() {
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) drawObj(h);
    if (game.debug.waypoints)
        if (envObjectManager* m = envBase::GetObjectManager()) m->DrawWaypoints();
    Flare::EndDrawAll();
    return 1;
}

// The object's class is the sole guide to its real type, so each case must cast to the type its
// pool was made for. Classes without a case, such as triggers, sounds and fog, prepare nothing and
// give 0.
int ObjManager::drawObj(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    if (!o) return 0;
    switch (o->objClass) {
    case kObjMscobj: return static_cast<Mscobj*>(static_cast<Obj3D*>(o))->draw() ? 1 : 0;
    case kObjSpirit: return static_cast<Spirit*>(static_cast<Obj3D*>(o))->draw() ? 1 : 0;
    case kObjPlayer: {
        // The player's own preparation follows its skeleton rung's (the life display).
        const bool drawn = static_cast<Shape*>(static_cast<Obj3D*>(o))->draw();
        static_cast<Player*>(static_cast<Obj3D*>(o))->draw();
        return drawn ? 1 : 0;
    }
    case kObjNpc: return static_cast<Npc*>(static_cast<Obj3D*>(o))->draw() ? 1 : 0;
    case kObjAmbient: return static_cast<Ambient*>(static_cast<Obj3D*>(o))->draw() ? 1 : 0;
    case kObjExtras: return static_cast<Extras*>(static_cast<Obj3D*>(o))->draw() ? 1 : 0;
    case kObjBoss: return static_cast<Boss*>(static_cast<Obj3D*>(o))->draw() ? 1 : 0;
    default: return 0;
    }
}

// Comes before the character passes: they append their casters to gShad3d, and
// finishDrawingEngObj3D draws all that was queued in one go.
void ObjManager::startDrawingEngObj3D() {
    Flare::BeginDrawAll();
    gShad3d.Init();
}

// The loop reads h->obj without a test. It relies on each handle in the used list having an
// object, which createObj and removeObj maintain by filling and emptying a handle right beside its
// allocation and release.
void ObjManager::drawEngObj3D(u8 pass) {
    sysProfiler::Start(10, "engobj");
    EngObj3D::beginDraw3();
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h))
        if (!(h->obj->status & kStatusNotDrawn)) drawIfObj3D(h, pass);
    EngObj3D::endDraw3();
    sysProfiler::Stop(10);
}

// True means that the character was drawn in this pass, whether or not a shadow followed. Objects
// whose engine object is a static model are turned away here and drawn by drawIfModel.
bool ObjManager::drawIfObj3D(ObjHandle* h, u8 pass) {
    Obj3D* o = obj3d(h);
    if (!o || o->drawPass != pass) return false;
    EngObj3D* m = o->getEngObj3D();
    if (!m || m->objectKind != EngObjBase::kKindCharacter) return false;
    m->draw3(gRenderEnv, lightVectors(o), lightColours(o));
    // A pinned actor is drawn without weapon trail or shadow.
    if (o->isActor() && static_cast<Actor*>(o)->posture == kPosturePinned) return true;
    if (o->objClass == kObjPlayer) static_cast<Actor*>(o)->weaponTrail.Draw(lightColours(o));
    // This level uses the object's own drawShadow, so nothing is queued in the shadow module for
    // it.
    if (game.levelManager.level == kLevelGrid) {
        o->drawShadow();
        return true;
    }
    sysProfiler::Start(12, "shadow");
    // The distance fade needs a camera position; without a camera the shadow is skipped and the
    // character still counts as drawn.
    const tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    ShadowRequest req;
    if (cam && obj_shadowRequest(h, cam->position, shadowDistance, &req)) obj_queueShadow(m, req);
    sysProfiler::Stop(12);
    return true;
}

// Casters whose first hier has no joints are not handed over. Each caster's
// worst case is held against both buffers first: one that might not fit is
// left out, so a crowd cannot run the shadow chain past its buffers.
bool obj_queueShadow(EngObj3D* m, const ShadowRequest& req) {
    Shadow& s = gShad3d;
    if (!m || !m->hierCount || !m->hiers[0].jointCount || !s.vuBuffer || !s.gsBuffer) return false;
    const LevelShadowSettings& settings = game.shadows[0];
    s.lightDir = Vector3d(settings.dx, settings.dy, settings.dz);
    s.cubeScale = req.sizeScale;
    // Weapons 0 to 3 are passed on as they are and everything else becomes 5, the value for none:
    // 2 stays 2, while 4 turns into 5.
    s.secondHier = req.weapon < 4 ? static_cast<u8>(req.weapon) : 5;
    u32 vuNeed = 0, gsNeed = 0;
    s.casterWorstCase(m, &vuNeed, &gsNeed);
    if (s.vuWritePos + vuNeed + 16 > kShadowBufferBytes || s.gsWritePos + gsNeed > kShadowBufferBytes) {
        sysStatus::Warning("ObjManager::drawIfObj3D-no room for another character shadow (%u of %u bytes used)\n",
                           s.vuWritePos, kShadowBufferBytes);
        return false;
    }
    u32 vuBytes = 0, gsBytes = 0;
    // The worst case only decides whether the caster fits. The write positions then advance by the
    // bytes really produced, so the next caster starts directly behind this one.
    s.Render_Shadow(req.position, m, s.vuBuffer + s.vuWritePos, &vuBytes, s.gsBuffer + s.gsWritePos, &gsBytes,
                    req.alpha, nullptr);
    s.vuWritePos += vuBytes;
    s.gsWritePos += gsBytes;
    return true;
}

void ObjManager::finishDrawingEngObj3D() { gShad3d.DrawAllShadows(); }

// Draws icons, then objects, then the extra models, then the extra instances, each filtered by its
// priority class. The extra lists are only read here, because every pass has to find its own
// entries in them.
void ObjManager::drawEngModels(u8 pass) {
    sysProfiler::Start(11, "engmod");
    EngModel::beginDraw2();
    for (memNode* n = iconPool.usedList.head; n; n = n->next) {
        Icon* icon = reinterpret_cast<Icon*>(n);
        if (icon->model && icon->model->objectKind == EngObjBase::kKindModel && icon->model->GetPriorityClass() == pass)
            icon->draw();
    }
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h))
        if (!(h->obj->status & kStatusNotDrawn)) drawIfModel(h, pass);
    for (u32 i = 0; i < extraModelCount; i++) {
        ExtraModel& e = extraModels[i];
        if (e.model->GetPriorityClass() == pass) e.model->draw2(gRenderEnv, &e.m0, &e.m1);
    }
    for (u32 i = 0; i < extraInstanceCount; i++) {
        ExtraModelInstance& e = extraInstances[i];
        if (e.model->priorityClass == pass) e.model->Draw2(gRenderEnv, &e.m0, &e.m1, &e.m2);
    }
    EngModel::endDraw2();
    sysProfiler::Stop(11);
}

// The object kind is checked before the model is used as one. The pass comes from the model's
// priority class, whereas characters are sorted by the object's drawPass.
bool ObjManager::drawIfModel(ObjHandle* h, u8 pass) {
    Obj3D* o = obj3d(h);
    if (!o) return false;
    EngModel* m = o->getEngModel();
    if (!m || m->objectKind != EngObjBase::kKindModel || m->GetPriorityClass() != pass) return false;
    m->draw2(gRenderEnv, lightVectors(o), lightColours(o));
    return true;
}

// Emptying the lists is kept apart from drawEngModels so that it happens once, after the last
// pass. Cleared any earlier, the models of the later pass would be lost.
void ObjManager::finishDrawingEngModels() {
    extraModelCount = 0;
    extraInstanceCount = 0;
}

// The matrices are copied, so the caller may reuse its own at once, but they must not be null. The
// model is kept by pointer and has to stay alive until finishDrawingEngModels.
void ObjManager::AddExtraModelToDrawList(EngModel* model, const Matrix* m0, const Matrix* m1) {
    if (!model) return;
    if (extraModelCount >= kExtraModels)
        sysStatus::Error("ObjManager::AddExtraModelToDrawList-too many models (max is %i)\n", kExtraModels);
    ExtraModel& e = extraModels[extraModelCount++];
    e.model = model;
    e.m0 = *m0;
    e.m1 = *m1;
}

// Works like AddExtraModelToDrawList with a third matrix, and draws through modModel::Draw2
// without an EngModel around it.
void ObjManager::AddExtraModelInstanceToDrawList(modModel* model, const Matrix* m0, const Matrix* m1,
                                                 const Matrix* m2) {
    if (!model) return;
    if (extraInstanceCount >= kExtraModelInstances)
        sysStatus::Error("ObjManager::AddExtraModelInstanceToDrawList-too many models (max is %i)\n",
                         kExtraModelInstances);
    ExtraModelInstance& e = extraInstances[extraInstanceCount++];
    e.model = model;
    e.m0 = *m0;
    e.m1 = *m1;
    e.m2 = *m2;
}
