/*
 * Keeps the table of levels and turns a chosen level into a running scene: its environment, fog,
 * lighting, collision and trigger handling. SceneManager::init comes first, since it fills the
 * level records that the lookups and the background load read. loadEnvironment then builds the
 * environment, relights from it and hooks up the trigger callback, through which the world changes
 * weather, sound, textures and enemy visibility. Once per call, update pushes the shared fog and
 * debug values in `game` out to the renderers, works out the music state from the objects near the
 * player and applies the player's settings.
 */
#include "flow/scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "eng/engUtil.h"
#include "env/envServices.h"
#include "mod/engModel.h"
#include "env/envTrigger.h"
#include "env/envYEnvironment.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/gametune.h"
#include "fx/weather.h"
#include "obj/objmanager.h"
#include "flow/loadind.h"
#include "debug/menu.h"
#include "tRender/tRenderEnv.h"
#include "tex/texVramManager2.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"
#include "npc/npc_master.h"
#include "collis/msc.h"
#include "obj/actor.h"
#include "player/spirit.h"
#include "player/spirit_internal.h"

// Code here that uses this pointer tests it for null first, as the trigger callback does.
SceneManager* gSceneManager = nullptr;
tRenderEnv* gRenderEnv = nullptr;
// Null until scene_loadBackGround sets it, and null again after SceneManager::destroy. initLight,
// loadEnvironment and update test it, so they also run with no environment.
envBase* gEnvironment = nullptr;

namespace {

// One level's fixed data. In `flags`, bit 0 asks for the level objects and bit 1 for the sky;
// scene_loadBackGround tests only these two.
struct LevelRow {
    u32 type;
    u8 flags;
    const char* dir;
    const char* name;
};

// A row's position is its eLevel value, so rows can't be reordered or inserted without changing
// that enum to match. Directories and names may repeat: rows 2 to 5 share levels/training1, and
// rows 7 to 11 are all named inn_int1. SceneManager::init copies exactly 38 rows.
constexpr LevelRow kLevels[38] = {
    {kEnvGrid, 0x80, "levels/grid", "grid"},
    {kEnvSectioned, 0x81, "levels/sage", "sage"},
    {kEnvSectioned, 0x83, "levels/training1", "training1"},
    {kEnvSectioned, 0x83, "levels/training1", "training2"},
    {kEnvSectioned, 0x83, "levels/training1", "training3"},
    {kEnvSectioned, 0x83, "levels/training1", "training4"},
    {kEnvSectioned, 0x83, "levels/training2", "training5"},
    {kEnvSectioned, 0x81, "levels/inn_int1", "inn_int1"},
    {kEnvSectioned, 0x81, "levels/inn_int2", "inn_int1"},
    {kEnvSectioned, 0x81, "levels/inn_int3", "inn_int1"},
    {kEnvSectioned, 0x81, "levels/inn_int4", "inn_int1"},
    {kEnvSectioned, 0x81, "levels/inn_int5", "inn_int1"},
    {kEnvSectioned, 0x83, "levels/inn_ext", "inn ext"},
    {kEnvSectioned, 0x13, "levels/ruins", "ruins"},
    {kEnvSectioned, 0x13, "levels/burial_ground", "burial ground"},
    {kEnvSectioned, 0x33, "levels/ruins_exam", "ruins exam"},
    {kEnvSectioned, 0x13, "levels/village", "village"},
    {kEnvSectioned, 0x73, "levels/village2", "village2"},
    {kEnvSectioned, 0x73, "levels/village3", "village3"},
    {kEnvSectioned, 0xB3, "levels/village_exam", "village exam"},
    {kEnvSectioned, 0x17, "levels/fortress", "fortress"},
    {kEnvSectioned, 0x33, "levels/fortress_exam", "fortress exam"},
    {kEnvSectioned, 0x1B, "levels/island", "island"},
    {kEnvSectioned, 0x7B, "levels/island2", "island2"},
    {kEnvSectioned, 0x33, "levels/island_exam", "island exam"},
    {kEnvSectioned, 0x13, "levels/island_exam2", "island exam2"},
    {kEnvSectioned, 0x13, "levels/necro", "necro"},
    {kEnvSectioned, 0x73, "levels/necro2", "necro2"},
    {kEnvSectioned, 0x33, "levels/necro_exam", "necro exam"},
    {kEnvSectioned, 0x93, "levels/test1", "test1"},
    {kEnvSectioned, 0x93, "levels/test2", "test2"},
    {kEnvSectioned, 0x93, "levels/test3", "test3"},
    {kEnvSectioned, 0x83, "levels/arena1", "arena1"},
    {kEnvSectioned, 0x83, "levels/arena2", "arena2"},
    {kEnvSectioned, 0x83, "levels/arena3", "arena3"},
    {kEnvSectioned, 0x87, "levels/arena4", "arena4"},
    {kEnvSectioned, 0x8B, "levels/arena5", "arena5"},
    {kEnvSectioned, 0x83, "levels/arena6", "arena6"},
};

// The length takes in w as well, so a direction must come with w at 0 to end up with unit length
// in x, y and z. A zero vector is left as it is rather than divided by zero.
void normalise4(Vector4d& v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    if (len > 0.0f) {
        v.x /= len;
        v.y /= len;
        v.z /= len;
        v.w /= len;
    }
}

}  // namespace

// Copies both strings into the record's own buffers, so the caller's need not live on. A null
// becomes an empty string and text too long for its buffer is cut short.
bool LevelInfo::init(u32 type, u8 flagBits, const char* dir, const char* levelName) {
    envType = type;
    flags = flagBits;
    std::snprintf(directory, sizeof directory, "%s", dir ? dir : "");
    std::snprintf(name, sizeof name, "%s", levelName ? levelName : "");
    return true;
}

// Tells whether a level can be loaded by looking for its main environment file. An index outside
// the table gives false, and a file of size 0 counts as absent.
bool scene_levelOnDisc(int level) {
    if (level < 0 || level >= static_cast<int>(sizeof kLevels / sizeof kLevels[0])) return false;
    // The grid is built from settings in scene_loadBackGround, not from an envview.env, so there
    // is no file to look for.
    if (kLevels[level].type == kEnvGrid) return true;
    char path[96];
    std::snprintf(path, sizeof path, "%s/envview.env", kLevels[level].dir);
    return gameFileSize(path, true) > 0;
}

bool SceneManager::init() {
    if (!initRenderer()) return false;
    // With no environment loaded yet this gives the default lighting; loadEnvironment calls it
    // again once there is one to ask.
    if (!initLight()) return false;
    alarmTimer = 0.0f;
    for (int i = 0; i < 38; i++) levels[i].init(kLevels[i].type, kLevels[i].flags, kLevels[i].dir, kLevels[i].name);
    return true;
}

bool SceneManager::initRenderer() {
    gRenderEnv = tRenderEnv::pTheRenderEnv;
    if (tRenderEnv* env = gRenderEnv) {
        env->SetBackFill(0.0f, 0.0f, 0.0f);
        // The camera manager has to exist by now for its first camera to be attached. Without it
        // the step is skipped and init still succeeds.
        if (gCameraManager) env->SetCamera(&gCameraManager->cameras[0].engCamera);
    }
    return true;
}

namespace {

// The direction matrix takes the negated light directions as columns, the
// colour matrix the three light colours and the ambient as rows.
void buildLightMatrices(SceneLighting& l, const Vector4d (&dirs)[3], const Vector4d (&colours)[3],
                        const Vector4d& ambient) {
    // Each light fills one column, so light 0 goes to m[0], m[4] and m[8]. With the first default
    // direction, about (-0.577, -0.577, -0.577), those three become 0.577: the dot product with a
    // normal is positive when the normal points against the light's direction.
    float* m = l.directionMatrix;
    for (int i = 0; i < 3; i++) {
        m[0 * 4 + i] = -dirs[i].x;
        m[1 * 4 + i] = -dirs[i].y;
        m[2 * 4 + i] = -dirs[i].z;
    }
    // The fourth row and column are those of an identity matrix, so the matrix carries no
    // translation.
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    float* c = l.colourMatrix;
    for (int i = 0; i < 3; i++) {
        c[i * 4 + 0] = colours[i].x;
        c[i * 4 + 1] = colours[i].y;
        c[i * 4 + 2] = colours[i].z;
        c[i * 4 + 3] = 0.0f;
    }
    c[12] = ambient.x;
    c[13] = ambient.y;
    c[14] = ambient.z;
    c[15] = 0.0f;
}

}  // namespace

// The environment's light block when it gives one (message 407), else the
// default lighting.
bool SceneManager::initLight() {
    // Only the two matrices are written on both paths. The default directions, colours and ambient
    // stay untouched when the environment supplies its own lights.
    SceneLighting& l = lighting;
    alignas(16) u8 block[64] = {};
    if (gEnvironment && gEnvironment->Message(ENV_MSG_GET_LIGHT0, static_cast<int>(reinterpret_cast<intptr_t>(block)))) {
        Vector4d dirs[3], colours[3];
        // The block starts with the ambient colour as bytes, where 255 becomes 1.0.
        const Vector4d ambient(block[0] / 255.0f, block[1] / 255.0f, block[2] / 255.0f, 0);
        for (int i = 0; i < 3; i++) {
            // Three 20-byte records follow from byte 4, which ends the last one exactly at byte
            // 64. Each has its colour in bytes 0 to 2 and its direction as three floats from byte
            // 4; the remaining bytes aren't read.
            const u8* r = block + 4 + 20 * i;
            float d[3];
            std::memcpy(d, r + 4, sizeof d);
            dirs[i] = Vector4d(d[0], d[1], d[2], 0);
            // A direction of zero length skips the division and stays zero, so that light adds
            // nothing through the direction matrix.
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (len > 0.0f) dirs[i] = Vector4d(d[0] / len, d[1] / len, d[2] / len, 0);
            colours[i] = Vector4d(r[0] / 255.0f, r[1] / 255.0f, r[2] / 255.0f, 0);
        }
        buildLightMatrices(l, dirs, colours, ambient);
        return true;
    }
    l.defaultDirections[0] = Vector4d(-1, -1, -1, 0);
    l.defaultDirections[1] = Vector4d(1, -1, -1, 0);
    l.defaultDirections[2] = Vector4d(0, -1, 1, 0);
    // Must run before the matrices are built. (0, -1, 1), for instance, has length 1.414 and
    // becomes about (0, -0.707, 0.707).
    for (Vector4d& d : l.defaultDirections) normalise4(d);
    l.defaultColours[0] = Vector4d(0.6f, 0.6f, 0.6f, 0);
    l.defaultColours[1] = Vector4d(0.2f, 0.2f, 0.2f, 0);
    l.defaultColours[2] = Vector4d(0.2f, 0.2f, 0.2f, 0);
    l.defaultAmbient = Vector4d(0.35f, 0.35f, 0.35f, 0);
    buildLightMatrices(l, l.defaultDirections, l.defaultColours, l.defaultAmbient);
    return true;
}

// Gives null for a value outside the table, including the kLevelCount that findlevelenum returns
// for an unknown name, so callers have to check.
LevelInfo* SceneManager::getLevelInfo(eLevel level) {
    return level >= 0 && level < kLevelCount ? &levels[level] : nullptr;
}

// Ignores case and returns the first match, so "INN_INT1" gives 7 although rows 8 to 11 have the
// same name. A null or unknown name gives kLevelCount. The names are there only after init.
eLevel SceneManager::findlevelenum(const char* name) const {
    for (int i = 0; i < kLevelCount; i++)
        if (name && !strcasecmp(levels[i].name, name)) return static_cast<eLevel>(i);
    return kLevelCount;
}

// Only drops the pointer; the environment object itself isn't freed here.
bool SceneManager::destroy() {
    gEnvironment = nullptr;
    return true;
}

// Copies a level's fog and focal length into the shared values in `game`, from which update feeds
// the renderers.
void scene_takeFogState(const envYState& state) {
    s64* fog = game.fog;
    // Saturating: the state comes from a file (a start file or a save).
    fog[0] = mathFloatToInt(state.fog.nearDist);
    fog[1] = mathFloatToInt(state.fog.farDist);
    fog[2] = state.fog.r;
    fog[3] = state.fog.g;
    fog[4] = state.fog.b;
    // Any flag bit counts as fog on. updateEnvironment turns this 0 or 1 back into the flag value
    // the environment takes.
    fog[5] = state.fog.flags ? 1 : 0;
    // Two zero distances are taken as no fog given. The range then becomes 120 to 130 with black
    // colour and fog off, so near and far never both stay at 0. The test follows the conversion,
    // so it sees the integer values.
    if (fog[0] == 0 && fog[1] == 0) {
        fog[0] = 120;
        fog[1] = 130;
        fog[2] = fog[3] = fog[4] = fog[5] = 0;
    }
    // While the debug menu is open, update drives the camera from this value; otherwise update
    // overwrites it with the camera's own.
    game.debug.cameraFocalLength = mathFloatToInt(state.focalLength);
}

// The level environment: world geometry always, the sky with flag bit 1,
// the level objects with bit 0, the sky's objects with both. Every texture
// block placed meanwhile counts under tracking class 2.
bool scene_loadBackGround(eLevel, const envYState& state) {
    texVramManager2::StartTrackingTextures(2);
    // The level parameter is unnamed and unused: the record comes from gLevelManager, which must
    // already be on the level being loaded.
    const LevelInfo* info = gLevelManager ? gLevelManager->getInfo() : nullptr;
    const u32 type = info ? info->envType : 0;
    if (type == kEnvSectioned) {
        // A buffer that is already set is kept. This has to precede the creation of the
        // environment below.
        if (!envBase::pCurrentGrabBuffer) envBase::SetGrabBuffer(memGetDefaultGrabAndHoldBuffer());
        envYEnvironment::PreInitialize();
        envNew<envYEnvironment>();
        gEnvironment = envBase::pTheEnvironmentBase;
        // Static, so the names outlive this call for anything that holds the pointers from the
        // load info. The next load overwrites them.
        static char files[4][96];
        const char* const patterns[4] = {"%s/envview.env", "%s/envview.lob", "%s/sky.env", "%s/sky.lob"};
        for (int i = 0; i < 4; i++) std::snprintf(files[i], sizeof files[i], patterns[i], info->directory);
        // A null marks a part to leave out. Flags 0x83 pass all four files, while 0x81 passes only
        // envview.env and envview.lob.
        envYLoadInfo load{files[0], (info->flags & 2) ? files[2] : nullptr, (info->flags & 1) ? files[1] : nullptr,
                          (info->flags & 3) == 3 ? files[3] : nullptr, state, [](int) { scene_loadPeriodicCallback(); }};
        scene_takeFogState(state);
        gEnvironment->Load(&load);
        if (envCollideBase* collide = envBase::pTheCollideBase) {
            collide->filterTags[0] = 21;
            collide->filterTags[1] = 27;
        }
        // The cast relies on this branch having just made an envYEnvironment. The level excluded
        // here is also the one where trigger kind 1 leaves the raven's textures alone.
        static_cast<envYEnvironment*>(gEnvironment)->SetEnableCameraTextureLoads(gLevelManager->level != kLevelNecro);
    } else if (type == kEnvGrid) {
        if (!envBase::GetGrabBuffer()) envBase::SetGrabBuffer(memGetDefaultGrabAndHoldBuffer());
        // The grid gets only its fixed settings and nothing from `state`, so the fog and focal
        // values in `game` keep what they held before.
        envGrid* grid = envNew<envGrid>();
        gEnvironment = envBase::pTheEnvironmentBase;
        envGridSettings settings{5.0f, 5.0f, 24, 24};
        grid->Load(&settings);
    } else {
        sysStatus::Error("Unknown environment type %i\n", type);
    }
    // The object manager takes the level-object manager this load made from
    // envBase where it uses it (envBase::GetObjectManager), so there is no copy to hand over.
    texVramManager2::StopTrackingTextures(2);
    return true;
}

// The loading screen keeps moving while the environment loads.
void scene_loadPeriodicCallback() { gLoadIndicator.Service(); }

bool SceneManager::loadEnvironment(eLevel level, const envYState& state) {
    // Has to come first: the lighting, the collision attachment and the trigger message below all
    // work on the environment this creates.
    scene_loadBackGround(level, state);
    initLight();
    game.envCollisionManager.AttachToEnvironment();
    if (gEnvironment) {
        // Static because the environment is given the variable's address, which must stay valid
        // after this function returns.
        static envTriggerCallback callback = sceneManager_envTriggerCallback;
        gEnvironment->Message(ENV_MSG_SET_TRIGGER_CALLBACK, static_cast<int>(reinterpret_cast<intptr_t>(&callback)));
    }
    return true;
}

namespace {

// Reads the index-th 32-bit word of the trigger's data; index 6 covers data bytes 24 to 27. There
// is no range check, so the index must fit the trigger's kind.
u32 triggerWord(const envTrigger* t, int index) {
    u32 v;
    std::memcpy(&v, t->data + 4 * index, sizeof v);
    return v;
}

}  // namespace

// Switches enemy groups on or off in one visibility table. Bit 2 of the flags is tested before bit
// 4, so flags of 6 select the raven's table.
bool SceneManager::processEnemyVisibilityTrigger(const EnemyVisibilityTriggerData* data) {
    if (!gObjManager) return true;
    const int table = (data->flags & 2)   ? ObjManager::kVisibleToRaven
                      : (data->flags & 4) ? ObjManager::kVisibleToCamera
                                          : ObjManager::kVisibleToPlayer;
    u8* groups = gObjManager->visibleGroups[table];
    for (int i = 0; i < 12; ++i) {
        // Group 0 marks an empty slot. Slots apply in order, set before clear: group 5 in set[0]
        // and clear[3] ends at 0, while in clear[0] and set[3] it ends at 1.
        if (data->set[i]) groups[data->set[i]] = 1;
        if (data->clear[i]) groups[data->clear[i]] = 0;
    }
    return true;
}

// Sorts a trigger hit by kind. A nonzero `user` or a hit without a trigger is ignored, and the
// result is true whatever happens.
bool sceneManager_envTriggerCallback(envTriggerHitInfo* hit, u32 user) {
    if (user || !hit || !hit->trigger) return true;
    const envTrigger* t = hit->trigger;
    const bool entering = hit->entering != 0;
    LevelManager* lm = gLevelManager;
    switch (t->kind) {
    // This kind acts on leaving as well as entering; the kinds below act on entry alone.
    case 1:
        if (Spirit* raven = spirit_get(); raven && spirit_cameraOnPlayer() && game.levelManager.level != kLevelNecro)
            raven->changePlayer1TextureSet(static_cast<s32>(triggerWord(t, 0)));
        break;
    case 32:
        if (entering && gSfxManager && gSfxManager->weatherManager)
            gSfxManager->weatherManager->EnableRainSnow(triggerWord(t, 0) != 0);
        break;
    case 33:
        if (entering && gSoundManager)
            gSoundManager->setReverbContext(sndReverbCategory(0), static_cast<int>(triggerWord(t, 0)), true);
        break;
    case 35:
        if (entering && (triggerWord(t, 6) & 4) && gSceneManager)  // the flag word at byte 32
            gSceneManager->processEnemyVisibilityTrigger(reinterpret_cast<const EnemyVisibilityTriggerData*>(t));
        break;
    case 36:
        if (entering && gSoundManager) gSoundManager->changeBanks(static_cast<int>(triggerWord(t, 0)));
        break;
    case 41:
        if (entering && gSoundManager)
            gSoundManager->setMusicParameter(static_cast<int>(triggerWord(t, 0)), static_cast<int>(triggerWord(t, 1)));
        break;
    // Leaving does nothing, so within this callback only entering a kind 43 trigger undoes a kind
    // 42. Kinds 44 and 45 pair up the same way for the wind.
    case 42:
    case 43:
        if (entering && lm) lm->indoorSound = t->kind == 42 ? 1 : 0;
        break;
    case 44:
    case 45:
        if (entering && lm) lm->setWindLevel(t->kind == 44 ? 1 : 0);
        break;
    default: break;
    }
    return true;
}

// Turns the fight into a value for the music: one tuned base when nobody is engaged, otherwise
// another base plus a step for each further enemy. With a base of 30 and a step of 20, three
// enemies give 70, and five give 110, cut to 100.
int scene_exciteValue(int engaged, int overrideValue, bool alarm) {
    int v = static_cast<int>(game_tune.getData(50));
    if (engaged > 0)
        v = static_cast<int>(game_tune.getData(51)) + static_cast<int>(game_tune.getData(52)) * (engaged - 1);
    if (v < 0) v = 0;
    if (v > 100) v = 100;
    // Comes after the clamp, so an override is used as given; -1 means none. The alarm is tested
    // last and beats even the override.
    if (overrideValue != -1) v = overrideValue;
    if (alarm) v = 100;
    return v;
}

namespace {

int msgParam(const void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// Fog, the texture set and the debug views of the environment.
void updateEnvironment(envBase* e) {
    const s64* f = game.fog;
    envYFogInfo fog{static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<u8>(f[2]), static_cast<u8>(f[3]),
                    static_cast<u8>(f[4]), static_cast<u8>(f[5] ? 0x80 : 0)};
    e->Message(ENV_MSG_SET_FOG, msgParam(&fog));
    // Characters, models and sprites get the same distances as the world so that all fade over one
    // range. They take a plain 0 or 1 for the switch, and no colour.
    EngObj3D::setFog(charFogInfo{fog.nearDist, fog.farDist, static_cast<u8>(f[5] != 0)});
    EngModel::setFog(modFogInfo{fog.nearDist, fog.farDist, static_cast<u8>(f[5] != 0)});
    SpriteManager::setFog(spriteFogInfo{fog.nearDist, fog.farDist, static_cast<u8>(f[5] != 0)});
    const int active = e->Message(ENV_MSG_GET_TEXTURE_SET, 0);
    s64& wanted = game.debug.textureSet;
    if (active != wanted) {
        // With the menu open the debug value decides, held between -1 and the last set: with 4
        // sets, 9 becomes 3. With it closed the debug value follows the active set instead, so
        // opening the menu later doesn't switch textures by itself.
        if (menu_on()) {
            const int sets = e->Message(ENV_MSG_GET_NUM_TEXTURE_SETS, 0);
            if (wanted < -1) wanted = -1;
            if (wanted > sets - 1) wanted = sets - 1;
            const int set = static_cast<int>(wanted);
            e->Message(ENV_MSG_LOAD_TEXTURE_SET, set);
            if (Spirit* raven = spirit_get(); raven && spirit_cameraOnPlayer()) raven->changePlayer1TextureSet(set);
        } else {
            wanted = active;
        }
    }
    e->Message(ENV_MSG_DRAW_INVISIBLE, game.debug.debugLevel);
    e->Message(ENV_MSG_DRAW_COLLIDE, game.debug.debugLevel);
    e->Message(ENV_MSG_DRAW_NORMALS, game.debug.debugLevelNormals);
}

}  // namespace

// The music follows the fight: the engaged enemies raise the excite value,
// a lone sneak near an enemy and a drawn weapon set their registers.
void SceneManager::updateMusicState() {
    Obj3D* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->is3D()
                   ? static_cast<Obj3D*>(gPlayer1Handle->obj)
                   : nullptr;
    // Leaving here also skips the countdown below, so the alarm timer stands still while there is
    // no player to measure from.
    if (!gNpcMaster || !gSoundManager || !p || !p->getPosition()) return;
    const Point4d* at = p->getPosition();
    int engaged = 0;
    // Starts at the largest float, so with no candidate found the closeness test below fails.
    float nearest = 3.402823466e+38f;
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h)) {
        if (!h->obj || !h->obj->is3D() || h->obj == p) continue;
        Obj3D* o = static_cast<Obj3D*>(h->obj);
        if (o->life.hitPoints <= 0.0f) continue;
        // Those already fighting are counted but kept out of the nearest distance, which covers
        // only the living objects that aren't in combat.
        if (o->isActor() && static_cast<Actor*>(o)->alertState == kAlertCombat) {
            engaged++;
            continue;
        }
        const float d = msc_getDistanceSqr(o->getPosition(), at);
        if (d < nearest) nearest = d;
    }
    const Actor* pa = p->isActor() ? static_cast<Actor*>(p) : nullptr;
    // A range test, so it depends on the order of the move modes in their enum.
    const bool sneaking = pa && pa->moveMode >= kMoveStealth && pa->moveMode <= kMoveRoof;
    // The distance is squared, so 225 means closer than 15 units. One engaged enemy is enough to
    // turn this off.
    gSoundManager->setMusicParameter(8, engaged == 0 && sneaking && nearest < 225.0f ? 1 : 0);
    gSoundManager->setMusicParameter(12, pa && pa->currWeapon != kWeaponNone ? 1 : 0);
    // Read before the countdown, so the frame in which the timer runs out still counts. With 0.01
    // left and a frame of 0.03, the timer stops at 0 but excite is 100 once more.
    const bool alarm = alarmTimer > 0.0f;
    if (alarm) {
        alarmTimer -= game.frameTime;
        if (alarmTimer < 0.0f) alarmTimer = 0.0f;
    }
    const int excite = scene_exciteValue(engaged, game.debug.overrideExcite, alarm);
    gSoundManager->setGlobalExcite(excite);
    if (game.debug.showExcite && !menu_on()) sysStatus::Print("EXCITE = %i\n", excite);
}

bool SceneManager::update() {
    if (gEnvironment) updateEnvironment(gEnvironment);
    // Focal length: with the menu closed the debug value follows the camera.
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    tCamera* cam = env ? env->camera : nullptr;
    // The menu's focal length drives the camera. Build follows the assignment so that it works
    // from the new distance, and the environment is then told the same value.
    if (menu_on() && cam) {
        cam->screenDistance = static_cast<float>(game.debug.cameraFocalLength);
        cam->Build(0);
        if (gEnvironment) gEnvironment->Message(ENV_MSG_SET_FOCAL, msgParam(&cam->screenDistance));
    } else {
        // Rounded to the nearest whole number, so 399.6 is stored as 400. The menu therefore opens
        // on the current focal length and the view doesn't jump.
        if (cam) game.debug.cameraFocalLength = static_cast<s32>(std::lround(cam->screenDistance));
        game.debug.oldLockCam = Game::fPlayer1CameraStyle == 0 ? 1 : 0;
    }
    SoundManager& snd = game.soundManager;
    // The settings are sent on every update, so a changed option takes effect without any separate
    // notice.
    snd.setMusicVolume(Game::musicVolume);
    snd.setSoundEffectVolume(Game::soundEffectVolume);
    snd.setDialogVolume(Game::dialogVolume);
    snd.setMovieVolume(Game::movieVolume);
    snd.setPlaybackMode(Game::fPlayer1AudioPlaybackMode);
    updateMusicState();
    if (game.debug.showSoundStats && !menu_on()) snd.showSoundStats();
    // Scales the screen position settings by 1/128 of 636 across and of 50 down: 64 gives 318 and
    // 25. The mask then makes the vertical offset even, so 25 becomes 24.
    engSetDisplayOffset((Game::fPlayer1ScreenX * 636) >> 7, ((Game::fPlayer1ScreenY * 50) >> 7) & ~1);
    // Set afresh on each update, so models resume as soon as the state bit is clear and the menu
    // is closed.
    modModel::paused = (game.stateFlags & 1) || menu_on();
    return true;
}
