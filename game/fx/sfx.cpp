// The effect manager: its owned services, the per-level set-up of every
// effect family, the frame's fixed order with the pause machine, and the
// tear-down; the module's tables and statics.
#include "fx/sfx.h"
#include "fx/sfx_trails.h"
#include "fx/sfx_grid.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "char/engObj3D.h"
#include "collis/render.h"
#include "eng/qmMath.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/scene.h"
#include "fx/weather.h"
#include "obj/actor.h"
#include "obj/obj.h"
#include "particle/particle.h"
#include "shell/hud.h"
#include "sound/sound.h"
#include "sprite/font.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"
#include "texManager/texAlignedImage.h"

// Owns the level's sprite, particle, font and weather services and drives the effect families from
// level start to tear-down. init builds the services and hands them to one another, load and
// post_load fill textures, tables and counters, and then update and draw run each frame. The pause
// works as a latch: paused is the request and pauseApplied tells whether it has taken effect, so
// the one-off work happens on the first update after a change. reset restarts the effects but
// keeps the services, and destroy takes most of them down.
SfxManager* gSfxManager = nullptr;

// ---- module statics ---------------------------------------------------------------------

namespace {

// Seeded here, before main, with the effects' fixed seed.
mmRand seededRand() {
    // The effects share this one generator, so adding or removing a draw shifts the values that
    // later draws receive.
    mmRand r;
    r.randSeed(1091009922u);
    return r;
}

}  // namespace

mmRand mm_rand = seededRand();
sfxUnDead fxUnDeadList[SfxManager::kUnDead];
// The loops in load that fill these tables repeat the sizes as plain numbers, so a size and its
// loop have to change together.
float SinTab[256], ScaleTab0[64], ScaleTab1[64], ScaleTab2[64], ScaleTab3[64], TwistTab[80], BIscale_tab[32];
float twist_sin_rate[4], twist_cos_rate[4];
float HalfSize0, HalfSize1, HalfSize2, LockBeamAlpha, LockBeamPairAlpha, MasterMoBlurAlpha;
float prevTime, timeDelta, fog_angle, sinfog_angle, cosfog_angle;
float autoAdvanceTimer = -1.0f, autoAdvanceTime = 0.4f, subtitleLastPageTimer = -1.0f;
u32 SFX_frame_count, fade_frame_size;
float frame_cnt;
Point4d FollFogPnt(0.0f, 0.0f, 0.0f, 0.0f);
Vector3d fx24_spread;
u8 LBSinTabAdd;

namespace {

// The table's sine of x: the cosine-table entry of x - pi/2.
float tableSin(float x) { return qmCos(x - 1.5707964f); }

// Gives kLevelNone when there is no level manager, so callers can compare levels without a null
// test.
eLevel currentLevel() { return gLevelManager ? gLevelManager->level : kLevelNone; }

// A draw of the module's generator: the next value modulo n.
u32 randomDraw(u32 n) { return mm_rand.rand() % n; }

// first and last are both inside the range. single is the alpha of a lone beam, pair that of each
// beam when two are drawn.
struct LockBeamAlphas {
    int first, last;
    float single, pair;
};
// By level; every other level 120 and 80.
constexpr LockBeamAlphas kLockBeamAlphas[] = {
    {16, 19, 100.0f, 70.0f}, {20, 21, 70.0f, 70.0f}, {26, 28, 120.0f, 90.0f}, {37, 37, 120.0f, 90.0f},
    {34, 35, 90.0f, 70.0f},
};

// The name has no extension; load adds ".sdb" to it for the size check and copies info to
// fontInfo.
struct DefaultFont {
    const char* name;
    u8 info[2];
};
// A font's place in the list is its index in fontInfo, and load repeats the list's length as 5.
constexpr DefaultFont kLevelFonts[] = {{"fonts\\Font8BitEurope", {0, 1}}, {"fonts\\Inven", {0, 0}},
                                       {"fonts\\ComFontS", {0, 1}},       {"fonts\\shellS", {0, 1}},
                                       {"fonts\\InvenSUPPL", {0, 0}}};
// The same font can have another index here: shellS is 1 in this list and 3 in the level list.
// load repeats this length as 2.
constexpr DefaultFont kShellFonts[] = {{"fonts\\Font8BitEurope", {0, 1}}, {"fonts\\shellS", {0, 1}}};

// Level memory for an owned service, constructed in place.
template <class T>
T* grab() {
    // The memory is the level's, so destroy calls destructors directly instead of using delete.
    // Null comes back when the memory runs out.
    void* at = memGetGrabAndHold(sizeof(T), 16);
    return at ? new (at) T : nullptr;
}

// Gives the entries consecutive ids from kUnDeadId and no owner. destroy clears just the owners.
void clearUnDeadList() {
    for (u32 i = 0; i < SfxManager::kUnDead; i++) fxUnDeadList[i] = sfxUnDead{SfxManager::kUnDeadId + i, nullptr};
}

}  // namespace

// Effect time is the particle manager's clock, or 0 without one.
float SfxManager::now() const { return particleManager ? particleManager->ClockTime() : 0.0f; }

// ---- init -------------------------------------------------------------------------------

bool SfxManager::init() {
    // The definition store is constructed here; load reads its description.
    spriteEd = grab<SpriteEd>();
    // All the services are constructed before the first Init call, because those calls pass their
    // pointers on to one another.
    particleManager = grab<ParticleManager>();
    spriteManager = grab<SpriteManager>();
    fontManager = grab<FontManager>();
    weatherManager = grab<WeatherManager>();

    // Stays null unless post_load makes one, and update and destroy test for that.
    arenaHud = nullptr;
    if (particleManager) particleManager->Init(spriteManager);
    if (spriteManager) spriteManager->Init(gRenderEnv);
    // The character temporary texture area is lent to the fonts.
    if (fontManager)
        fontManager->Init(particleManager, spriteManager, EngObj3D::tempTextureBlock,
                          EngObj3D::getTempTextureBlockSize());

    initJetBlood();
    initImpactBlood();
    initWeaponBlood00();

    twirlSwitch = 0;
    fogCloudWord = 0;
    // Both halves of the pause latch start clear, so the first update runs as a normal frame with
    // nothing to resume.
    paused = pauseApplied = 0;
    subtitleWindow = nullptr;
    subtitleOpen = subtitleFinished = 0;
    autoAdvanceTimer = -1.0f;
    if (fontManager) fontManager->SetEnableButtonPrompt(false);
    subtitleClosedByTimer = 0;
    subtitleLastPageTimer = -1.0f;
    level20 = 0;

    initFogSystems();
    initFontInfo();
    return true;
}

// ---- load -------------------------------------------------------------------------------

bool SfxManager::load(eSfxLoadContext context) {
    if (spriteEd) spriteEd->init("sprite/global.spt");
    // Textures are tracked in two separate spans: 4 covers the fonts and 3 the effects' own
    // textures. Each start needs its matching stop below.
    texVramManager2::StartTrackingTextures(4);

    const DefaultFont* fonts = context == kSfxLoadLevel ? kLevelFonts : context == kSfxLoadShell ? kShellFonts : nullptr;
    const int fontCount = context == kSfxLoadLevel ? 5 : context == kSfxLoadShell ? 2 : 0;
    char sdb[64];
    // An empty font database is damage: said before the temp buffer is taken.
    for (int i = 0; fonts && fontManager && i < fontCount; i++) {
        std::snprintf(sdb, sizeof sdb, "%s.sdb", fonts[i].name);
        if (gameFileSize(sdb, true) == 0) sysStatus::Error("SfxManager::load - the font database %s is empty\n", sdb);
    }
    if (fonts && fontManager) {
        // The image loader works in the shared temp buffer for the length of this loop. Its
        // pointer and size are cleared before the unlock, so that no later load writes to memory
        // this code no longer holds.
        memLockTempBuffer();
        texAlignedImage::fileLoadTempBuffer = memGetTempBuffer();
        texAlignedImage::fileLoadTempBufferSize = memGetTempBufferSize();
        for (int i = 0; i < fontCount; i++) {
            // A missing font stops the game with the loader's line naming its file.
            fontManager->SetDefaultFont(fonts[i].name, false, false);
            fontInfo[i][0] = fonts[i].info[0];
            fontInfo[i][1] = fonts[i].info[1];
        }
        texAlignedImage::fileLoadTempBuffer = nullptr;
        texAlignedImage::fileLoadTempBufferSize = 0;
        memUnlockTempBuffer();
    }
    // Any other context has loaded no font, and this stops the game.
    if (fontManager) fontManager->SetDefaultFont(static_cast<unsigned char>(0));
    texVramManager2::StopTrackingTextures(4);
    texVramManager2::StartTrackingTextures(3);

    initFootPrints();
    initEnvRipple();

    fade_frame_size = 164;
    frame_cnt = 0.0f;
    // Starting from the current clock keeps the first timeDelta down to the time since load,
    // instead of the whole clock reading.
    prevTime = now();
    lockBeamRequest = 0;

    // The exit's trails and tables; the exit waits, inactive, without its sound.
    initEndofLevelEffect(this);
    initLockBeam();
    initBirdEye(&birdEyeActive);

    const eLevel level = currentLevel();
    // The sine and cosine taken here keep the rotation step that update passes to rotatefogclouds.
    // fog_angle itself gets another value before calcTwistCloudTbl, so the two must not be
    // recomputed from it later.
    fog_angle = 0.0032f;
    sinfog_angle = std::sin(fog_angle);
    cosfog_angle = std::cos(fog_angle);
    // This texture is loaded on level 28 alone, and destroy releases it under the same test;
    // change both together.
    if (level == 28) {
        pLightNinImage = TexInit(pLightNinImage, "Sprite/birdbeam9.at", NecroLight_textureContext, 2);
        fog_angle = 0.0062f;
        sinfog_angle = std::sin(fog_angle);
        cosfog_angle = std::cos(fog_angle);
        arenaFogClouds = 0;
    }
    if (level == 37) arenaFogClouds = 0;

    // 256 steps of 0.012276786 make about 3.1429, so the table spans half a turn, not a whole one:
    // entry 0 is near 0 and entry 128 near 1.
    for (int i = 0; i < 256; i++) SinTab[i] = tableSin(static_cast<float>(i) * 0.012276786f);

    birdBeamInit();

    const float a = 0.0026188665f;
    // The first rate is 3a written out: 3 x 0.0026188665 is 0.0078566, the same step as the first
    // cosine rate.
    const float rates[4] = {0.0078566f, 2.0f * a, 1.2f * a, a};
    const float cosRates[4] = {3.0f * a, 2.0f * a, 1.2f * a, a};
    for (int i = 0; i < 4; i++) {
        twist_sin_rate[i] = std::sin(rates[i]);
        twist_cos_rate[i] = std::cos(cosRates[i]);
    }
    fog_angle = a;
    calcTwistCloudTbl();

    {
        const float x = 0.5f, y = 0.2f, z = 0.9f;
        // Scales the direction to unit length: the squares add up to 1.10, k is about 0.953, and
        // the result is roughly (0.477, 0.191, 0.858).
        const float k = mathSafeRecip(std::sqrt(x * x + y * y + z * z));
        fx24_spread = Vector3d(x * k, y * k, z * k);
    }
    clearUnDeadList();

    if (level == 24 || level == 25 || level == 28) {
        const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
        const u32 w = d ? static_cast<u32>(d->settings.width) : 0, h = d ? static_cast<u32>(d->settings.height) : 0;
        // A 640-wide display gets a grid with a fixed height of 224. Other sizes use the display's
        // own width and height, and without a display no grid is made.
        if (w == 640) createScreenGrid(640, 224, 10, 8, 16, 16, ScrPnts, ScrPnts1, SinTab);
        else if (d) createScreenGrid(w, h, 9, 9, 16, 16, ScrPnts, ScrPnts1, SinTab);
    }
    if (level == kLevelFortress) CurrentFogWidth = 0;

    texVramManager2::StopTrackingTextures(3);
    FollFogPnt = Point4d(0.0f, 0.0f, 0.0f, 0.0f);

    // The slots are emptied by flag and the lists by count; the old contents stay in memory but
    // are no longer reached.
    for (SpriteInfo& f : fadeOutSprites) f.active = 0;
    moBlurCount = 0;
    distortCount = rippleCount = mbabyCount = flickerCount = glowCount = glintCount = 0;
    // A level whose first frames are paused would draw the last level's flares again.
    pNumGlowFlares = 0;
    for (sfxBowIcon& b : bowIcons) b.active = 0;

    HalfSize0 = 175.0f;
    HalfSize1 = 245.0f;
    HalfSize2 = 280.0f;
    // The 64 steps cover half a turn, so the sizes swell to a peak at entry 32 and shrink again.
    // There the four tables read about 393.75, 490, 630 and 560, from 350, 245, 560 and 0 at entry
    // 0.
    for (int i = 0; i < 64; i++) {
        const float s = tableSin(static_cast<float>(i) * (22.0f / 7.0f / 64.0f));
        ScaleTab0[i] = 43.75f * s + 350.0f;
        ScaleTab1[i] = 245.0f * s + 245.0f;
        ScaleTab2[i] = 70.0f * s + 560.0f;
        ScaleTab3[i] = 560.0f * s;
    }
    // Runs from 1.0 to 16.5 in steps of one half.
    for (int i = 0; i < 32; i++) BIscale_tab[i] = 1.0f + 0.5f * static_cast<float>(i);

    poolingBloodRequest = 0;
    twirlSwitch = 0;

    for (sfxDistortSprite& d : distortSprites) {
        // The draws are fixed-point, with 32768 as one. mask is 1 to 4, with 4 coming just from
        // the top value, and step is 0 to 2 in the same way. phase is 0 to 255, as the top draw
        // gives 256 and wraps to 0.
        d.mask = static_cast<u8>((32768 + randomDraw(98305)) / 32768);
        d.step = static_cast<u8>(randomDraw(65537) / 32768);
        d.phase = static_cast<u8>(randomDraw(8388609) / 32768);
    }

    pickUpEffectCount = 0;
    for (AfterPickUpEffect& e : pickUpEffects)
        for (Partikle& t : e.trails) t.points[0].x = 0.0f;

    for (sfxGlintFlare& g : glintFlares) {
        // 205455 / 32768 is about 6.27, so the angle covers just under a full turn. The index
        // below is 0 to 255 before the mask brings it to 0 to 63.
        g.angle = static_cast<float>(randomDraw(205456)) * (1.0f / 32768.0f);
        g.index = static_cast<u8>((randomDraw(8355841) / 32768) & 63);
    }

    for (sfxFlickerSprite& f : flickerSprites) f.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);

    // Goes from about -1.57 at entry 0 up to +1.57 at entry 40 and back down.
    for (int i = 0; i < 80; i++)
        TwistTab[i] = (tableSin(static_cast<float>(i) * (22.0f / 7.0f / 80.0f)) - 0.5f) * (22.0f / 7.0f);

    // These defaults stand unless a row of the table holds the level. The rows do not overlap, so
    // their order does not matter; level 17, for example, gets 100 and 70.
    LockBeamAlpha = 120.0f;
    LockBeamPairAlpha = 80.0f;
    for (const LockBeamAlphas& l : kLockBeamAlphas)
        if (level >= l.first && level <= l.last) {
            LockBeamAlpha = l.single;
            LockBeamPairAlpha = l.pair;
        }
    MasterMoBlurAlpha = level == 24 || level == 25 ? 2.0f : 112.0f;
    return true;
}

void SfxManager::loadExtraSprites() {
    if (weatherManager) weatherManager->LoadSprites();
}

// ---- post-load --------------------------------------------------------------------------

bool SfxManager::post_load() {
    initPlanarBlood();
    NewFogInit(32.0f);
    CurrentFogWidth = 0;
    const eLevel level = currentLevel();
    // The arena display exists on levels 32 to 37; on others the pointer stays null.
    if (gLevelManager && level >= 32 && level <= 37) {
        arenaHud = grab<ArenaHud>();
        if (!arenaHud)
            sysStatus::Error("SfxManager::post_load-out of level memory for the ArenaHud (%u bytes)\n",
                             static_cast<unsigned>(sizeof(ArenaHud)));
        arenaHud->Init();
    }
    fogSystemCount = 0;
    initFogSystems();
    return true;
}

// ---- reset ------------------------------------------------------------------------------

bool SfxManager::reset() {
    if (weatherManager) weatherManager->Reset();
    planarBloodCount = 0;
    poolBloodCount = 0;
    initFootPrints(false);
    const eLevel level = currentLevel();
    if (level >= 26 && level <= 28) clearUnDeadList();
    // Both beam buffers are parked far outside the level, so a stale entry cannot sit where play
    // happens. The counts and the buffer index start over with them.
    for (auto& buffer : birdBeams)
        for (sfxBirdBeam& b : buffer) b.position = Point4d(-100000.0f, -100000.0f, -100000.0f, 1.0f);
    birdBeamCount[0] = birdBeamCount[1] = 0;
    birdBeamBuffer = 0;
    std::memset(pauseBirdBeamInfo, 0, sizeof pauseBirdBeamInfo);
    moBlurCount = 0;
    // A flash still fading when the level restarts goes with the blow that made it.
    for (SpriteInfo& f : fadeOutSprites) f.active = 0;
    // The exit's trails and tables; the exit waits again, its cue not yet started.
    initEndofLevelEffect(this);
    poolingBloodRequest = 0;
    twirlSwitch = 0;
    // The old fog systems are destroyed before new ones are set up, since the level has been
    // running with them.
    destroyFogSystems();
    fogCloudWord = 0;
    initFogSystems();
    for (MorphLine& m : morphLines) {
        m.active = 0;
        m.count = 0;
    }
    pickUpEffectCount = 0;
    for (AfterPickUpEffect& e : pickUpEffects)
        for (Partikle& t : e.trails) t.count = 0;
    flickerCount = 0;
    for (sfxFlickerSprite& f : flickerSprites) f.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    for (sfxBowIcon& b : bowIcons) b.active = 0;
    return true;
}

// ---- the frame --------------------------------------------------------------------------

bool SfxManager::update() {
    // The order of the frame matters: effects first, then subtitles and fonts, then particles,
    // then sprites. What an effect asks of the sprite manager is thus in place when that manager
    // updates.
    ParticleManager* pm = particleManager;
    SpriteManager* sm = spriteManager;
    FontManager* fm = fontManager;
    if (arenaHud) arenaHud->Update();

    if (paused) {
        // Runs on the first paused frame alone, as pauseApplied is set at its end.
        if (!pauseApplied) {
            // Puts the flare count back from the saved one, so that the call below has flares to
            // work on.
            glowCount = pNumGlowFlares;
            // Once: the last running frame's flares.
            UpdateGlowFlares();
            pauseSpriteFadeOut();
            if (pm) {
                // The clock is read before the manager is marked paused, fixing the moment the
                // pause began.
                pm->pauseTime = pm->ClockTime();
                pm->paused = 1;
            }
            if (sm) sm->paused = 1;
            if (fm) {
                // Subtitles stay on screen during the pause if the font manager is set to update
                // while paused.
                if (Game::fSubtitles && fm->subtitlesOn && subtitleWindow && !fm->updateWhilePaused)
                    subtitleWindow->HideAll();
                fm->paused = 1;
            }
            pauseApplied = 1;
        }
        // Paused frames still go through these effects, by their pause versions, which replace the
        // update calls of a running frame. The beams are drawn here because the later call is
        // skipped while pauseApplied is set.
        if (lockBeamRequest) renderLockBeams(1);
        pauseBirdBeams();
        PauseDistortSprites();
        pauseFlickerSprites();
        pausePickUpEffect();
        pausePoolBlood();
        pausePlanarBlood();
        pauseFootPrints();
        PauseMorphLines();
    } else {
        if (pauseApplied) {
            // The particle manager works out how long the pause lasted, so it resumes first;
            // sprites and fonts are then given the same length. Without a particle manager the
            // length is 0.
            float duration = 0.0f;
            if (pm) {
                pm->paused = 0;
                duration = pm->ApplyPausedTime();
            }
            pauseEndSpriteFadeOut();
            unpausePoolBlood();
            unpausePlanarBlood();
            if (sm) {
                sm->ApplyPausedTime(duration);
                sm->paused = 0;
            }
            if (fm) {
                if (Game::fSubtitles && fm->subtitlesOn && subtitleWindow) subtitleWindow->ShowAll();
                fm->ApplyPausedTime(duration);
                fm->paused = 0;
            }
            // Cleared within this same update, so the lock beams further down are drawn as on any
            // running frame.
            pauseApplied = 0;
        }
        updateFootPrints();
        updatePlanarBlood();
        updatePoolBlood();
        updateJetBlood();
        updateImpactBlood();
        updateWeaponBlood00();
        UpdateGlowFlares();
        UpdateGlintFlares();
        UpdateBowIcons();
        UpdateRippleSprites();
        UpdateMBabySprites();
        UpdatePickUpEffect();
        UpdateFlickerSprites();
        UpdateDistortSprites();
        if (endOfLevelActive && game.debug.endOfLevelFx) UpdateEndofLevelEffectQ(&endOfLevelPoint);

        // The effects above still see the previous frame's timeDelta; what follows sees the new
        // one. A clock going from 12.00 to 12.05 gives 0.05.
        const float t = now();
        timeDelta = t - prevTime;
        prevTime = t;
        if (envRippleActive) updateEnvRipple(&envRipplePoint);
        DrawSpriteFadeOut();
        if (weatherManager && !(game.stateFlags & 1)) weatherManager->Update();
        {
            // The fog follows the player. With no player object, or one that is not 3D, it gets
            // the origin instead.
            _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
            const Point4d* p = o && o->is3D() ? static_cast<Obj3D*>(o)->getPosition() : nullptr;
            Point4d player = p ? *p : Point4d(0.0f, 0.0f, 0.0f, 1.0f);
            updateFogSytems(&player);
        }
        // The level-start grid turns on level 28 while a grid has been made, and on level 37 while the
        // "fog" switch is on.
        const eLevel level = currentLevel();
        if ((level == 28 && fogCloudWord) || (level == 37 && game.debug.fog))
            rotatefogclouds(levelFogClouds, sinfog_angle, cosfog_angle);
    }

    // The saved environment comes first and gRenderEnv stands in when there is none; particles and
    // sprites get the same one.
    tRenderEnv* env = render_getSavedRenderEnvironment();
    if (!env) env = gRenderEnv;
    if (fm) {
        // Compares the option with the font manager's state, so the switch is made once on a
        // change and not every frame.
        if (Game::fSubtitles && !fm->subtitlesOn) fm->TurnOnSubtitles();
        else if (!Game::fSubtitles && fm->subtitlesOn) fm->TurnOffSubtitles();
    }
    updateSubtitleTimers();
    if (fm) fm->Update();
    if (pm) pm->Update(env);
    // The particle manager is the sprites' clock.
    if (sm) sm->Update(env, pm);

    // A paused frame has drawn its beams already. The table offset moves by 10 on running frames
    // and wraps as a byte, 250 going to 4, so the beams hold still during a pause.
    if (!pauseApplied && lockBeamRequest) {
        renderLockBeams(0);
        LBSinTabAdd = static_cast<u8>(LBSinTabAdd + 10);
    }
    if (birdEyeActive) DrawBirdEye();
    {
        const eLevel level = currentLevel();
        if (level == 24 || level == 25) UpdateScreenGridQ(16, 16);
    }
    // Counts paused frames too.
    SFX_frame_count++;
    return true;
}

// One beam at LockBeamAlpha, or a pair at heading +- spread / 2 at LockBeamPairAlpha.
void SfxManager::renderLockBeams(unsigned char pausedFlag) {
    // A spread of exactly 0 means one beam. A heading of 1.0 with a spread of 0.4 gives beam 0 at
    // 1.2 and beam 1 at 0.8.
    if (lockBeamSpread == 0.0f) {
        RenderLockBeamHeat(lockBeamHeading, 0, LockBeamAlpha, pausedFlag);
        return;
    }
    RenderLockBeamHeat(lockBeamHeading + lockBeamSpread * 0.5f, 0, LockBeamPairAlpha, pausedFlag);
    RenderLockBeamHeat(lockBeamHeading - lockBeamSpread * 0.5f, 1, LockBeamPairAlpha, pausedFlag);
}

bool SfxManager::draw() {
    if (particleManager) particleManager->Draw();
    if (spriteManager) spriteManager->Draw();
    if (weatherManager) weatherManager->Draw();
    // The current beam buffer is emptied once drawn, ready for new beams. During a pause it is
    // neither drawn here nor emptied.
    if (!paused) {
        drawBirdBeams(true);
        birdBeamCount[birdBeamBuffer & 1] = 0;
    }
    return true;
}

void SfxManager::ReleaseSpriteMgrBuffers() {
    if (spriteManager) spriteManager->ReleaseBuffers();
}

// ---- destroy ----------------------------------------------------------------------------

bool SfxManager::destroy() {
    // Only the destructor runs; the memory goes back with the level's.
    if (arenaHud) arenaHud->~ArenaHud();
    arenaHud = nullptr;
    // The exit's sound is stopped by its stored handle, and the handle is then reset so that it
    // cannot be stopped twice.
    if (endOfLevelSound != kNoEndOfLevelSound) {
        if (gSoundManager) gSoundManager->stopSound(endOfLevelSound, 497);
        endOfLevelSound = kNoEndOfLevelSound;
    }
    // The next level's exit waits, its cue not yet started.
    endOfLevelActive = 0;
    endOfLevelPhase = 0;
    // The effect families go first, while the services they were set up with still exist.
    destroyFootPrints();
    destroyPlanarBlood();
    destroyBirdEye();
    birdBeamDestroy();
    destroyFogSystems();
    // The level manager must still name the level being left, or the releases below that depend on
    // the level are missed.
    const eLevel level = currentLevel();
    if (level == 28) {
        destroyTexImage(pLightNinImage);
        pLightNinImage = nullptr;
    }
    if (level == 37) arenaFogClouds = 0;

    // The particle and font managers were both given the sprite manager in init, so it is the last
    // of the three to go.
    if (particleManager) particleManager->~ParticleManager();
    particleManager = nullptr;
    if (subtitleWindow) {
        // The count the subtitle window was made with.
        if (subtitleWindow->messageCount == 1) subtitleWindow->messageCount = 0;
        // The window is killed through the font manager, so this has to come before that manager's
        // destructor.
        if (fontManager) fontManager->KillWindow(subtitleWindow);
        subtitleWindow = nullptr;
        subtitleOpen = subtitleFinished = 0;
    }
    if (fontManager) fontManager->~FontManager();
    fontManager = nullptr;
    if (spriteManager) spriteManager->~SpriteManager();
    spriteManager = nullptr;
    if (level >= 26 && level <= 28)
        for (sfxUnDead& u : fxUnDeadList) u.owner = nullptr;
    // The definition store and the weather manager stay.
    return true;
}

// ---- objects that go ----------------------------------------------------------------------

bool SfxManager::removeAllReference(ObjHandle* handle) {
    // Call this while the object still exists, since its model is looked up through it. Effects
    // tied to the object lose their pointer to it but are not themselves removed.
    _Obj* obj = handle ? handle->obj : nullptr;
    EngObj3D* eng = obj && obj->is3D() ? static_cast<Obj3D*>(obj)->getEngObj3D() : nullptr;
    // The actor is cast to its _Obj base before the comparison, so both sides are the same kind of
    // pointer; a null on either side never matches.
    auto isObj = [obj](Actor* a) { return obj && a && static_cast<_Obj*>(a) == obj; };
    for (sfxJetBlood& j : jetBlood) {
        if (eng && j.engObj == eng) j.engObj = nullptr;
        // Clears the model pointer when the entry's actor goes, even if the model is not that
        // actor's.
        if (isObj(j.actor)) j.engObj = nullptr;
    }
    // When eng is null this matches just the entries that are already null, so nothing changes.
    for (sfxImpactBlood& i : impactBlood)
        if (i.engObj == eng) i.engObj = nullptr;
    for (sfxWeaponBlood& w : weaponBlood)
        if (w.engObj == eng || isObj(w.attacker)) w.engObj = nullptr;
    // The null test on eng matters here: without it, systems attached to nothing would match and
    // lose their joint. Object and joint are cleared together, as the joint is no use without its
    // object.
    if (particleManager && eng)
        for (GenericSystem* s = particleManager->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
            if (s->attachObject == eng) {
                s->attachObject = nullptr;
                s->attachJoint = nullptr;
            }
    // Leaf systems have a list of their own and need the same treatment.
    if (particleManager && eng)
        for (LeafSystem* s = particleManager->FirstLeafSystem(); s; s = ParticleManager::NextLeafSystem(s))
            if (s->attachObject == eng) {
                s->attachObject = nullptr;
                s->attachJoint = nullptr;
            }
    return true;
}

