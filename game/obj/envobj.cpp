/*
 * Runs the level's environment objects: particle effects, sound emitters and fog patches. Each
 * takes its settings from its level record if it has one, ages in its update and lets go of what
 * it holds in destroy. Particle objects are reached through the function table kTable and draw on
 * one shared particle budget, which init charges and destroy pays back. Systems and sounds belong
 * to their managers and can end or be reused there, so a kept pointer is checked by serial and a
 * kept sound handle by sound id. Fog waits for a visibility search towards the player before it is
 * made.
 */
#include "obj/envobj.h"

#include <cmath>

#include "camera/camera.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "fx/leaves.h"
#include "fx/sfx.h"
#include "fx/weather.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "particle/lensflare.h"
#include "particle/particle.h"
#include "sound/sound.h"
#include "sprite/spriteEd.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

// The sum of the budgets of all particle objects that hold a system. particleInit adds to it and
// particleDestroy subtracts the same amount, so neither may be changed alone.
u32 EnvParticleSystem::totalParticles = 0;

namespace {

// The age is kept between 0 and 100000, so a negative frame time cannot take it below zero.
void addAge(_Obj* o) {
    o->age += game.frameTime;
    if (o->age < 0.0f) o->age = 0.0f;
    if (o->age > 100000.0f) o->age = 100000.0f;
}

Point4d recordPosition(const envLevelObjectBase* rec) {
    return Point4d(rec->position[0], rec->position[1], rec->position[2], 1.0f);
}

// The kind a particle object stands for: its record's, else its creator's.
u32 particleKind(const EnvParticleSystem* e) { return e->lobBase ? e->lobBase->kind : e->objId; }

// A flicker word as a size: 0 means the default 15.0.
float flickerSize(u32 w) { return w ? static_cast<float>(static_cast<s32>(w)) : 15.0f; }

void particleDestroy(EnvParticleSystem* e) {
    if (!e->system) return;
    // Paid back even when the system has already ended by itself, since the object still holds its
    // reservation. Clearing the budget and the pointer makes a second call do nothing.
    EnvParticleSystem::totalParticles -= e->budget;
    e->budget = 0;
    SfxManager* sfx = gSfxManager;
    // A system that ended by itself went back to its manager: none of it is touched.
    if (!e->liveSystem()) {
        e->system = nullptr;
        return;
    }
    // The weather forgets the blower (either kind it was given) while the
    // system can still be read.
    if ((particleKind(e) == kEnvPartSnowBlower || particleKind(e) == kEnvPartSnowBlowerAimed) && sfx && sfx->weatherManager && e->system)
        sfx->weatherManager->RemoveSnowBlowerSystem(e->system);
    if (sfx && sfx->spriteEd && sfx->particleManager) sfx->spriteEd->DestroyParticleSystem(e->system, sfx->particleManager);
    e->system = nullptr;
}

bool particleInit(EnvParticleSystem* e, const char* name) {
    // Starting again first releases the old system; otherwise its share of the budget would never
    // be paid back.
    if (e->system) e->destroy();
    e->_Obj::init(name);
    const envLevelObjectBase* rec = e->lobBase;
    const u32 kind = particleKind(e);
    e->envId = static_cast<s32>(kind);
    SfxManager* sfx = gSfxManager;
    // Still a success: the object lives on without a system, and its update can draw shimmer and
    // flicker from the record.
    if (kind == kEnvPartEffectsOnly || !sfx || !sfx->spriteEd) return true;
    if (rec) e->position = recordPosition(rec);
    EdSystem* def = sfx->spriteEd->FindSystemByID(static_cast<int>(kind));
    // A full budget leaves the object without particles; its effects still run.
    if (def && EnvParticleSystem::totalParticles + def->particleCount <= EnvParticleSystem::kParticleBudget &&
        sfx->particleManager)
        e->system = sfx->spriteEd->CreateParticleSystem(def, sfx->particleManager, e->position);
    if (!e->system) return true;
    // Kept beside the pointer so that liveSystem can tell this system from a later one at the same
    // address.
    e->systemSerial = e->system->serial;
    const bool sky = rec && (*reinterpret_cast<const u8*>(reinterpret_cast<const u8*>(rec) + kLobFlagByte) & kLobFlagSky);
    switch (kind) {
    case kEnvPartLensFlare:
        // A definition of another kind stops the game in the installer.
        InitLensFlareEffectFunction(static_cast<GenericSystem*>(e->system), LensFlareSettings{sky ? 1u : 0u, 0});
        break;
    case kEnvPartLeaves:
        // Only a leaf definition makes a leaf system.
        if (e->system->type == PART_SYS_LEAF) SetLeafSysCollision(static_cast<LeafSystem*>(e->system));
        break;
    case kEnvPartSnowBlowerAimed: {
        // The third row of the rotation is the direction of the blow. With all angles zero it is
        // (0, 0, 1): the velocity is 0.2 along z with a variance of 0.02, and the emission box
        // spreads by 2.0 in x. Without a record the angles are taken as zero.
        Matrix m;
        m = rec ? xyzAngle(lob_floatAt(rec, kLobWordAngles), lob_floatAt(rec, kLobWordAngles + 1),
                           lob_floatAt(rec, kLobWordAngles + 2))
                : xyzAngle(0.0f, 0.0f, 0.0f);
        const Vector3d d(m.m[2][0], m.m[2][1], m.m[2][2]);
        e->system->SetParticleVelocity(0.2f * d.x, 0.2f * d.y, 0.2f * d.z);
        e->system->SetVelocityVariance(0.02f * d.x, 0.02f * d.y, 0.02f * d.z);
        // The emission box lies across the flow.
        e->system->SetPositionVariance(2.0f * std::fabs(d.z), 2.0f * d.y, 2.0f * std::fabs(d.x));
        // The rate it gusts up to: the weather ramps towards it.
        if (e->system->type == PART_SYS_GENERIC) static_cast<GenericSystem*>(e->system)->SetEmissionRate(16.0f);
        // From here on the weather refers to this system, so particleDestroy has to withdraw it
        // before the system is destroyed.
        if (gSfxManager && gSfxManager->weatherManager) gSfxManager->weatherManager->AddSnowBlowerSystem(e->system);
        break;
    }
    // Registered with the weather like the aimed kind, but its velocity and emission box stay as
    // its definition made them.
    case kEnvPartSnowBlower:
        if (gSfxManager && gSfxManager->weatherManager) gSfxManager->weatherManager->AddSnowBlowerSystem(e->system);
        break;
    default:
        if (sky) sysStatus::Error("EnvParticleSystem::init-only lens flares may be attached to the sky currently.\n");
        e->system->SetSystemFlags(PSF_LEVEL);
        break;
    }
    // Charged only once a system exists, so the early returns above owe nothing. The definition
    // cannot be null here, as a system is created only when one was found.
    e->budget = def->particleCount;
    EnvParticleSystem::totalParticles += e->budget;
    return true;
}

// Does not move the particles; it inserts the record's extra sprites again on each call and ages
// the object.
bool particleUpdate(EnvParticleSystem* e) {
    if (const envLevelObjectBase* rec = e->lobBase) {
        if (lob_wordAt(rec, kLobWordShimmer) == 1 && gSfxManager) {
            // Heat shimmer at the record's position.
            Point4d at = recordPosition(rec);
            gSfxManager->InsertDistortSprites(&at, 2.0f, 4.0f);
        }
        // In a particle record the word an emitter uses for its sound id switches the flicker on,
        // and the near and far words give its two sizes.
        if (lob_wordAt(rec, kLobWordSound) == 1 && gSfxManager) {
            const float a = flickerSize(lob_wordAt(rec, kLobWordNear));
            const float b = flickerSize(lob_wordAt(rec, kLobWordFar));
            // Only the low byte counts, and zero there means 4: a word of 0x100 gives 4, while
            // 0x120 gives 32.
            const u32 alpha = (lob_wordAt(rec, kLobWordAlpha) & 0xFF) ? (lob_wordAt(rec, kLobWordAlpha) & 0xFF) : 4u;
            // Flicker at the position, w 1.
            Point4d at = recordPosition(rec);
            at.w = 1.0f;
            gSfxManager->InsertFlickerSprites(&at, a, b, 128.0f, static_cast<u8>(alpha));
        }
    }
    addAge(e);
    return true;
}

}  // namespace

// Null once the system has ended or its place has gone to another. Without a particle manager
// there is nothing to ask, and the pointer is returned unchecked.
ParticleSystem* EnvParticleSystem::liveSystem() const {
    const ParticleManager* pm = gSfxManager ? gSfxManager->particleManager : nullptr;
    return system && pm && !pm->IsLiveSystem(system, systemSerial) ? nullptr : system;
}

const EnvParticleSystemTable EnvParticleSystem::kTable = {
    particleInit,
    particleUpdate,
    [](EnvParticleSystem* self, ObjHandle* h) { return self->path.removeReference(h); },
    particleDestroy,
};

// ---- sound emitters -------------------------------------------------------------------

bool EnvSound::init(const char* name) {
    // Cleared first, so a record of another kind or a missing sound manager leaves the emitter
    // silent while init still succeeds.
    active = 0;
    _Obj::init(name);
    if (!lobBase || lobBase->kind != kEnvSoundKind || !gSoundManager) return true;
    soundHandle = -3;
    position = recordPosition(lobBase);
    active = 1;
    const int id = static_cast<int>(lob_wordAt(lobBase, kLobWordSound));
    // A sound that is not loaded turns the emitter off for good, as update never checks again.
    if (!gSoundManager->isSoundAvailable(id)) {
        sysStatus::Warning("EnvSound::init-sound %i isn't available\n", id);
        active = 0;
    }
    return true;
}

bool EnvSound::update() {
    Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    SoundManager* sm = gSoundManager;
    if (active && lobBase && sm && cam) {
        const int id = static_cast<int>(lob_wordAt(lobBase, kLobWordSound));
        int volume = 0, pan = 0;
        // Volume and pan are worked out afresh from the camera on every call; the near and far
        // distances are stored as whole numbers and converted.
        SoundManager::calculateVolumePan(&position, &cam->engCamera.position, cam->getLookDir(),
                                         static_cast<float>(static_cast<s32>(lob_wordAt(lobBase, kLobWordNear))),
                                         static_cast<float>(static_cast<s32>(lob_wordAt(lobBase, kLobWordFar))), volume,
                                         pan);
        // Out of hearing, the sound is stopped and the handle set to -3, which means none is
        // playing; the emitter starts it again when the camera comes back.
        if (volume < 1) {
            if (soundHandle != -3) sm->stopSound(soundHandle, static_cast<unsigned>(id));
            soundHandle = -3;
        } else if (soundHandle != -3) {
            // A handle the sound driver gave to another sound is forgotten; the
            // emitter starts its own again next frame.
            if (sm->getSoundID(soundHandle) == id) sm->setSoundVolumePan(soundHandle, volume, pan);
            else soundHandle = -3;
        } else {
            soundHandle = sm->playSound(id, volume, pan, &SoundManager::defaultAdvancedSettings);
        }
    }
    addAge(this);
    return true;
}

// The emitter may go only when the camera is at or beyond the far distance, so removing it cuts
// off nothing audible. Squares are compared to avoid a root: with a far distance of 30 and the
// camera 20 away, 400 is less than 900 and it stays.
bool EnvSound::okayToKill() {
    if (!lobBase) return true;
    Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    if (!cam) return true;
    const float outer = static_cast<float>(static_cast<s32>(lob_wordAt(lobBase, kLobWordFar)));
    const Point4d& c = cam->engCamera.position;
    const float dx = c.x - position.x, dy = c.y - position.y, dz = c.z - position.z;
    return dx * dx + dy * dy + dz * dz >= outer * outer;
}

bool EnvSound::destroy() {
    if (gSoundManager && soundHandle != -3)
        gSoundManager->stopSound(soundHandle, lobBase ? lob_wordAt(lobBase, kLobWordSound) : 99999u);
    // Forgetting the handle keeps a second destroy from stopping a sound that has since been given
    // the same one.
    soundHandle = -3;
    return true;
}

// ---- fog patches ----------------------------------------------------------------------

bool FogObj::update() {
    // The fog is made once, after a search has found the patch visible; from then on no more
    // searches are started and only the age changes.
    if (!fogCreated) {
        updateVuduveVisibility();
        if (visible.visible) {
            // A patch is plain without a record or when both words are zero. This picks the colour
            // and the cloud kind.
            const bool plain = !lobBase || (lob_wordAt(lobBase, kLobWordShimmer) == 0 && lob_wordAt(lobBase, kLobWordSound) == 0);
            Point4d centre(position.x, position.y + 1.5f, position.z, 1.0f);
            const Rgba colour = plain ? Rgba(44, 83, 38, 32) : Rgba(54, 62, 68, 16);
            if (SfxManager* sfx = gSfxManager) {
                sfx->fogCloudKind = plain ? 1 : 0;
                sfx->createFogSytem(30.0f, &centre, colour.r, colour.g, colour.b, colour.a, fogSize);
            }
            fogCreated = 1;
        }
    }
    addAge(this);
    return true;
}

// Works over several calls: while searchId is -1 it counts vertical blanks until a search is due,
// and afterwards it polls the running search. The visible result keeps its old value until a
// search has finished.
bool FogObj::updateVuduveVisibility() {
    if (searchId == -1) {
        const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        searchFrames += d ? static_cast<u32>(d->GetRecentVblanks()) : 1u;
        Obj3D* player = gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
        // The count is not reset while the player or his model is missing, so the search starts on
        // the first call after both are there.
        if (searchFrames >= kSearchEvery && player && player->model) {
            const Point4d* p = player->model->getPosition();
            vmSearchInput in;
            // Both ends are raised by 2.0, so the line does not run along the ground at either
            // position.
            in.from = Point4d(position.x, position.y + 2.0f, position.z, 1.0f);
            in.to = Point4d(p->x, p->y + 2.0f, p->z, 1.0f);
            searchId = game.visibilityManager.StartSearch(in);
        }
        return true;
    }
    vmSearchResult result;
    result.Clear();
    if (game.visibilityManager.Update(searchId, result)) {
        // The finished search is released and its result kept. The count restarts here, so the
        // wait runs from the end of one search to the start of the next.
        game.visibilityManager.KillSearch(searchId);
        searchId = -1;
        visible = result;
        searchFrames = 0;
    }
    return true;
}

bool FogObj::destroy() {
    // A search may still be running when the patch goes; it is ended here because nothing else
    // holds its id.
    game.visibilityManager.KillSearch(searchId);
    searchId = -1;
    return true;
}
