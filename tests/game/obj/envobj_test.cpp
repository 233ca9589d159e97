// The level's objects without a model (the particle budget, the sky rule,
// sound emitters, trigger volumes) and the icons' glides.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "camera/camera.h"
#include "collis/collider.h"
#include "collis/colvolume.h"
#include "common/sys_fixture.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/weather.h"
#include "game/obj/obj_pools_fixture.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "obj/envobj.h"
#include "obj/icon.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "player/player.h"
#include "sound/sound.h"
#include "sprite/spriteEd.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A 252-byte placed record.
struct Record {
    alignas(16) u32 words[63] = {};
    explicit Record(u32 kind, Point4d at = Point4d(0, 0, 0, 1)) {
        words[0] = kind;
        base()->position[0] = at.x, base()->position[1] = at.y, base()->position[2] = at.z;
    }
    envLevelObjectBase* base() { return reinterpret_cast<envLevelObjectBase*>(words); }
    u8& flagByte() { return reinterpret_cast<u8*>(words)[kLobFlagByte]; }
};

struct EnvObjTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        gSoundManager = &game.soundManager;
        objtest::freshPools();
        game.frameTime = 0.02f;
        game.stateFlags = 0;
        game.debug.enableEnvParticles = 1;
        savedSfx = gSfxManager;
        savedCameras = gCameraManager;
        savedWeather = game.sfxManager.weatherManager;
        savedCurrent = game.cameraManager.currentCamera;
        gCameraManager = &game.cameraManager;
        game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
        game.cameraManager.cameras[0].engCamera.position = Point4d(0, 0, 0, 1);
        game.soundManager.initTrackedSounds();
    }
    void TearDown() override {
        // The objects give back their systems while the effects stand in.
        game.objManager.reset();
        gSfxManager = savedSfx;
        game.sfxManager.spriteEd = nullptr;
        game.sfxManager.particleManager = nullptr;
        game.sfxManager.weatherManager = savedWeather;
        gCameraManager = savedCameras;
        game.cameraManager.currentCamera = savedCurrent;
    }
    // Effects with one particle definition of `count` particles under `id`.
    void effects(int id, u16 count) {
        ed = std::make_unique<SpriteEd>();
        ed->definitions[0].type = PART_SYS_GENERIC;
        ed->definitions[0].id = static_cast<u16>(id);
        ed->definitions[0].particleCount = count;
        ed->systemCount = 1;
        // The manager's pools without its hardware timer: the clock is set by hand.
        pm = std::make_unique<ParticleManager>();
        pm->maxSystems = 8;
        pm->genericSystemPool.init(prtItemSize<GenericSystem>(), 8, nullptr);
        pm->genericParticlePool.init(prtItemSize<GenericParticle>(), kGenericParticles, nullptr);
        pm->running = 1;
        game.sfxManager.spriteEd = ed.get();
        game.sfxManager.particleManager = pm.get();
        gSfxManager = &game.sfxManager;
    }
    ObjManager& om = game.objManager;
    SfxManager* savedSfx = nullptr;
    CameraManager* savedCameras = nullptr;
    WeatherManager* savedWeather = nullptr;
    Camera* savedCurrent = nullptr;
    std::unique_ptr<SpriteEd> ed;
    std::unique_ptr<ParticleManager> pm;
};

// ---- particle systems ---------------------------------------------------------------------

TEST_F(EnvObjTest, ParticleBudgetOf600) {
    effects(500, 400);
    Record r1(500, Point4d(1, 2, 3, 1)), r2(500);
    ObjHandle* first = om.createObj(kObjEnvParticleSystem, "P", nullptr, 500, nullptr, r1.base());
    ObjHandle* second = om.createObj(kObjEnvParticleSystem, "P", nullptr, 500, nullptr, r2.base());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* a = static_cast<EnvParticleSystem*>(first->obj);
    auto* b = static_cast<EnvParticleSystem*>(second->obj);
    ASSERT_NE(a->system, nullptr);
    EXPECT_EQ(a->envId, 500);
    EXPECT_EQ(a->position.y, 2.0f);
    EXPECT_TRUE(a->system->GetSystemFlags() & PSF_LEVEL);
    // 400 + 400 is over the budget: the second object lives without particles.
    EXPECT_EQ(b->system, nullptr);
    EXPECT_EQ(EnvParticleSystem::totalParticles, 400u);
    EXPECT_TRUE(om.updateObj(second));
    // Removing the first frees its share.
    om.removeObj(first);
    EXPECT_EQ(EnvParticleSystem::totalParticles, 0u);
    ObjHandle* third = om.createObj(kObjEnvParticleSystem, "P", nullptr, 500, nullptr, r1.base());
    ASSERT_NE(third, nullptr);
    EXPECT_NE(static_cast<EnvParticleSystem*>(third->obj)->system, nullptr);
    // The effects-only kind makes no system at all.
    Record none(1991);
    ObjHandle* effectsOnly = om.createObj(kObjEnvParticleSystem, "P", nullptr, 1991, nullptr, none.base());
    ASSERT_NE(effectsOnly, nullptr);
    EXPECT_EQ(static_cast<EnvParticleSystem*>(effectsOnly->obj)->system, nullptr);
    EXPECT_EQ(EnvParticleSystem::totalParticles, 400u);
    om.reset();
    EXPECT_EQ(EnvParticleSystem::totalParticles, 0u);
}

TEST_F(EnvObjTest, OnlyLensFlaresMayHangOnTheSky) {
    effects(500, 20);
    Record sky(500);
    sky.flagByte() = kLobFlagSky;
    systest::TerminalCapture terminal;
    bool returned = false;
    const int rc = systest::runOnConsole([&] {
        om.createObj(kObjEnvParticleSystem, "P", nullptr, 500, nullptr, sky.base());
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(terminal.text().find("EnvParticleSystem::init-only lens flares may be attached to the sky currently."),
              std::string::npos)
        << terminal.text();
}

// The aimed snow blower blows along its record's facing, and its further
// value 16 is the rate it gusts up to: the weather ramps the system's
// emission rate towards it, while the definition's particle life stays.
TEST_F(EnvObjTest, AimedSnowBlowerGustsUpToSixteen) {
    effects(kEnvPartSnowBlowerAimed, 20);
    ed->definitions[0].particleLife = 3.0f;
    WeatherManager weather;
    game.sfxManager.weatherManager = &weather;
    Record r(kEnvPartSnowBlowerAimed);
    ObjHandle* h = om.createObj(kObjEnvParticleSystem, "P", nullptr, kEnvPartSnowBlowerAimed, nullptr, r.base());
    ASSERT_NE(h, nullptr);
    ParticleSystem* s = static_cast<EnvParticleSystem*>(h->obj)->system;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->type, PART_SYS_GENERIC);
    EXPECT_FLOAT_EQ(s->particleVelocity.z, 0.2f);
    EXPECT_FLOAT_EQ(s->particleLife, 3.0f);
    EXPECT_EQ(weather.blowers[0].system, s);
    EXPECT_EQ(weather.blowers[0].targetRate, 16.0f);
    om.removeObj(h);
    EXPECT_EQ(weather.blowers[0].system, nullptr);
}

// ---- sound emitters -----------------------------------------------------------------------

TEST_F(EnvObjTest, EmitterRestartsAfterItsHandleIsReused) {
    Record r(kEnvSoundKind, Point4d(0, 0, 2, 1));
    r.words[kLobWordSound] = 77;
    r.words[kLobWordNear] = 5;
    r.words[kLobWordFar] = 30;
    ObjHandle* h = om.createObj(kObjEnvSound, "S", nullptr, kEnvSoundKind, nullptr, r.base());
    ASSERT_NE(h, nullptr);
    auto* s = static_cast<EnvSound*>(h->obj);
    EXPECT_EQ(s->position.z, 2.0f);
    // No bank carries 77 here: the emitter is silenced.
    EXPECT_EQ(s->active, 0u);
    om.updateObj(h);
    EXPECT_FALSE(game.soundManager.trackedSounds[0].active);
    // A playing emitter whose handle now plays another sound forgets it ...
    s->active = 1;
    s->soundHandle = 7;
    game.soundManager.handleInfo[7].soundId = 78;
    om.updateObj(h);
    EXPECT_EQ(s->soundHandle, -3);
    EXPECT_FALSE(game.soundManager.trackedSounds[0].active);
    // ... and asks for its own again in the next frame.
    om.updateObj(h);
    EXPECT_TRUE(game.soundManager.trackedSounds[0].active);
    EXPECT_EQ(game.soundManager.trackedSounds[0].index, 77);
    // Its own sound keeps its handle.
    s->soundHandle = 7;
    game.soundManager.handleInfo[7].soundId = 77;
    om.updateObj(h);
    EXPECT_EQ(s->soundHandle, 7);
    s->soundHandle = -3;
    game.soundManager.handleInfo[7].soundId = 99999;
    om.reset();
}

TEST_F(EnvObjTest, EmitterMayBeRemovedFromItsOuterDistance) {
    Record r(kEnvSoundKind, Point4d(0, 0, 0, 1));
    r.words[kLobWordFar] = 30;
    ObjHandle* h = om.createObj(kObjEnvSound, "S", nullptr, kEnvSoundKind, nullptr, r.base());
    ASSERT_NE(h, nullptr);
    auto* s = static_cast<EnvSound*>(h->obj);
    const struct {
        float z;
        bool ok;
    } cases[] = {{29.9f, false}, {30.0f, true}, {45.0f, true}};
    for (const auto& c : cases) {
        game.cameraManager.cameras[0].engCamera.position = Point4d(0, 0, c.z, 1);
        EXPECT_EQ(s->okayToKill(), c.ok) << c.z;
    }
    s->lobBase = nullptr;
    game.cameraManager.cameras[0].engCamera.position = Point4d(0, 0, 1, 1);
    EXPECT_TRUE(s->okayToKill());
    om.reset();
}

// ---- fog patches --------------------------------------------------------------------------

TEST_F(EnvObjTest, FogWaitsForASightLineEvery31Blanks) {
    ObjHandle* p = om.createObj(kObjPlayer, "VUDUVE", nullptr, 6);
    ASSERT_NE(p, nullptr);
    static_cast<Obj3D*>(p->obj)->setPosition(0, 0, 10);
    gPlayer1Handle = p;  // as the level start places him
    Record r(kFogObjKind, Point4d(0, 0, 0, 1));
    ObjHandle* h = om.createObj(kObjFogObj, "F", nullptr, kFogObjKind, nullptr, r.base());
    ASSERT_NE(h, nullptr);
    auto* fog = static_cast<FogObj*>(h->obj);
    EXPECT_EQ(fog->fogSize, 3.0f);
    for (int frame = 1; frame < FogObj::kSearchEvery; frame++) {
        om.updateObj(h);
        ASSERT_EQ(fog->searchId, -1) << frame;
    }
    om.updateObj(h);
    EXPECT_GE(fog->searchId, 0);
    int frames = 0;
    while (!fog->fogCreated && frames < 100) om.updateObj(h), frames++;
    // Nothing stands between: the fog is made once and the search is over.
    EXPECT_TRUE(fog->fogCreated);
    EXPECT_EQ(fog->searchId, -1);
    EXPECT_EQ(fog->searchFrames, 0u);
    om.reset();
    gPlayer1Handle = nullptr;
}

// ---- trigger volumes ----------------------------------------------------------------------

TEST_F(EnvObjTest, TriggerTouchedFromOnTop) {
    ObjHandle* t = om.createObj(kObjTriggerV, "T", nullptr, 4);
    ObjHandle* p = om.createObj(kObjPlayer, "VUDUVE", nullptr, 6);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(p, nullptr);
    t->obj->position = Point4d(0, 1, 0, 1);
    Obj3D* player = static_cast<Obj3D*>(p->obj);
    player->collider.matrix = Matrix::Identity();
    for (float y : {2.5f, 2.51f}) {
        player->collider.matrix.m[3][1] = y;  // 1.5 above the volume's base, then just over
        player->path.signals = 0;
        ObjCollision rec{};
        EXPECT_EQ(collider_checkCollision(p, t, &rec), y == 2.5f) << y;
        EXPECT_EQ((player->path.signals & kSignalInTriggerV) != 0, y == 2.5f) << y;
    }
}

// ---- icons --------------------------------------------------------------------------------

struct IconTest : EnvObjTest {
    void SetUp() override {
        EnvObjTest::SetUp();
        effects(1, 1);
        at(10.0);
    }
    // The effects clock at `t` seconds.
    void at(double t) { pm->total = pm->stamp + static_cast<u64>(t * 16777216.0); }
    // A pool icon with a plain static model (no model file is read here).
    Icon* bareIcon() {
        Icon* icon = reinterpret_cast<Icon*>(om.iconPool.allocate());
        icon->model = static_cast<EngModel*>(om.allocateModel());
        if (!icon->model) return nullptr;
        icon->model->init();
        icon->flags = 0;
        icon->posMove.active = icon->angMove.active = icon->alphaMove.active = 0;
        return icon;
    }
};

TEST_F(IconTest, EaseInAndOut) {
    EXPECT_FLOAT_EQ(icon_ease(0.5f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(icon_ease(0.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(icon_ease(1.0f, 2.0f), 1.0f);
    EXPECT_NEAR(icon_ease(0.25f, 1.0f), (1.0f - std::cos(3.14159265f * 0.25f)) / 2, 1e-6f);
    // A larger exponent holds back the start more.
    EXPECT_LT(icon_ease(0.25f, 3.0f), icon_ease(0.25f, 1.0f));
    EXPECT_NEAR(icon_ease(0.25f, 2.0f) + icon_ease(0.75f, 2.0f), 1.0f, 1e-6f);
}

TEST_F(IconTest, GlidesAndFadesIndependently) {
    Icon* icon = bareIcon();
    ASSERT_NE(icon, nullptr);
    icon->setPosition(2, 0, 0);
    icon->movetopos(Point3d(4, 2, 0), 2.0f, 1.0f);
    icon->movetoalpha(0.5f, 1.0f, 1.0f);
    const u8 alpha0 = icon->model->getAlpha();
    at(11.0);
    icon->update();
    EXPECT_FLOAT_EQ(icon->model->getPosition()->x, 3.0f);  // halfway
    EXPECT_FLOAT_EQ(icon->model->getPosition()->y, 1.0f);
    EXPECT_EQ(icon->model->getAlpha(), 64);  // the fade is done at its own end
    EXPECT_FALSE(icon->alphaMove.active);
    EXPECT_TRUE(icon->posMove.active);
    // A hidden icon keeps gliding, it is only not drawn.
    icon->flags |= Icon::kHidden;
    at(12.5);
    icon->update();
    EXPECT_FLOAT_EQ(icon->model->getPosition()->x, 4.0f);
    EXPECT_FALSE(icon->posMove.active);
    EXPECT_FALSE(icon->draw());
    (void)alpha0;
    EXPECT_TRUE(om.removeIcon(icon));
    EXPECT_EQ(om.iconPool.usedList.count, 0u);
}

TEST_F(IconTest, StoppedClockHoldsTheStartAndZeroTimeJumps) {
    Icon* icon = bareIcon();
    ASSERT_NE(icon, nullptr);
    pm->running = 0;  // the effects clock reads 0
    icon->movetoang(xyzAngle(0, 1.0f, 0), 1.0f, 1.0f);
    for (int i = 0; i < 3; i++) icon->update();
    EXPECT_EQ(icon->model->getRotation().y, 0.0f);
    EXPECT_TRUE(icon->angMove.active);
    // A glide of no time takes its target at once and ends.
    icon->movetopos(Point3d(5, 6, 7), 0.0f, 1.0f);
    icon->update();
    EXPECT_EQ(icon->model->getPosition()->z, 7.0f);
    EXPECT_FALSE(icon->posMove.active);
    om.removeAllIcons();
    EXPECT_EQ(om.iconPool.usedList.count, 0u);
}

TEST_F(IconTest, NoFreeModelGivesNoIcon) {
    modObjectMemManager* models = modObjectMemManager::pTheObjectMemManager;
    modObjectMemManager::pTheObjectMemManager = nullptr;
    EXPECT_EQ(om.addIcon("MISSING.MOD"), nullptr);
    modObjectMemManager::pTheObjectMemManager = models;
    EXPECT_EQ(om.iconPool.usedList.count, 0u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
