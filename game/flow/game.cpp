/*
 * Builds and resets the one global game object and carries out the steps that cross levels: level
 * sound and text, pausing, and ending a level. init publishes pointers to the managers and then
 * starts them one by one, load sets up the level that levelManager already holds, and destroy
 * shuts managers down. An exit has two forms: exitLevel reads exitFlags, which must be set
 * beforehand, and either starts a fade whose callback raises exitRequested or stores a frame
 * number in exitFrame. Options and progress live in statics, which newGame resets in large part.
 */
#include "flow/game.h"
#include "fx/shad.h"

#include <cstdio>
#include <cstring>

#include "flow/flow.h"
#include "flow/gametune.h"
#include "player/player.h"
#include "shell/mcgame_poll.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

// The tuning table is zeroed before the game object is built (GameTune's
// own constructor).
Game game;
// Set to 1 by pause(false); game_unpausedThisFrame stays true for as long as the value is above
// zero.
u8 fgame_unpaused_timer = 0;

// The statics from here on have constant initial values, so they are set before the constructor of
// game runs, although they are defined below it. Bits 60 and 61 are set here, the same two that
// newGame forces on.
u64 Game::sFlags = 0x3000000000000000ull;
u32 Game::fPlayer1SecretCodeFlags0 = 0, Game::fPlayer1SecretCodeFlags1 = 1;
u32 Game::fPlayer1SecretCodeActiveFlags0 = 0, Game::fPlayer1SecretCodeActiveFlags1 = 0;
u32 Game::overridePlayer1SecretCodeFlags0 = 0, Game::overridePlayer1SecretCodeFlags1 = 0;
u32 Game::save_game_card_id = 0;
u32 Game::fPlayer1ControlMethod = 0;
u32 Game::fPlayer1CameraShake = 1, Game::fPlayer1CameraWobble = 1, Game::fPlayer1CameraStyle = 0;
u32 Game::fPlayer1HasFlags = 1;
// Each key is one bit of a mask. The look, block, inventory and bird values equal row 0 of
// aControllerConfigs.
u32 Game::fPlayer1LookKey = 4, Game::fPlayer1BlockKey = 8, Game::fPlayer1InventoryKey = 2,
    Game::fPlayer1BirdKey = 1, Game::fPlayer1ComboSfxKey = 16;
u32 Game::fLevelCheatActive = 0, Game::fLevelCheatFromInn = 0, Game::fRecentInnLevel = 40,
    Game::IventoryMenuActive = 0, Game::fScriptPause = 0;
u8 Game::fPlayer1EnableCameraShake = 1, Game::fPlayer1EnableCameraWobble = 1, Game::fPlayer1AudioPlaybackMode = 0,
   Game::fPlayer1ForceFeedbackOn = 1, Game::fPlayer1AlwaysShowHealth = 0, Game::fPlayer1ShowInGameHints = 1;
u8 Game::fPlayer1ScreenX = 137, Game::fPlayer1ScreenY = 198;
u8 Game::requestNewGameAutoSave = 0, Game::latestUnlockedMovieId = 0;
u8 Game::fSubtitles = 1, Game::fPlayer1CameraReverseY = 0;
u8 Game::language = 0, Game::difficulty = 1;
u8 Game::dialogReverb = 0;
s64 Game::contrast = 128, Game::brightness = 128;
s64 Game::musicVolume = 1000, Game::soundEffectVolume = 1024, Game::dialogVolume = 1024, Game::movieVolume = 1024;
u8 Game::transition_via_slideshow = 0, Game::transition_disable_sound_load = 0;
u32 Game::gameSeconds = 0;
s32 Game::fArenaGameStarted = 0, Game::fArenaGameOver = 0, Game::fArenaCanExit = 0, Game::fArenaTimeAttack = 0;
float Game::fArenaTimeAttackTimer = 0.0f, Game::fArenaBodyCntTimer = 0.0f;
float Game::fArenaBodyCntTimerLimits[6] = {120, 300, 300, 300, 300, 300};
float Game::fArenaBestTimes[6] = {6000, 6000, 6000, 6000, 6000, 6000};
float Game::fArenaTimeAttackTimerLimits[6] = {60, 60, 105, 90, 90, 50};
u8 Game::fArenaBestBodyCnt[6] = {};
u8 Game::fNpcDeadAndFlashingCnt = 0, Game::fLevelChallengeDoneCnt = 0, Game::fIdolCnt = 0;
u32 Game::fPlayer1MoveListInitialized = 0;
float Game::fTextMessageTimer = 0.0f;
float Game::fPlayer1HitPoint = 50.0f, Game::fPlayer1MaxHitPoint = 50.0f;
u32 Game::fPlayer1ArrowCnt = 20, Game::fPlayer1SaveScrollCnt = 0;
u32 Game::fPlayer1LostSwordInPrevSection = 0, Game::fPlayer1LostBowInPrevSection = 0,
    Game::fPlayer1LostTaiahaInPrevSection = 0, Game::fPlayer1LostAxeInPrevSection = 0,
    Game::fPlayer1LastWeaponInPrevSection = 0;
u32 Game::fFerryBackClosed = 0, Game::fRewardsAlreadyGiven = 0;
u8 Game::loaded_sage_from_front_end = 0;
// The columns are look, block, inventory and bird. Each row is a permutation of 1, 2, 4 and 8, so
// no two of these actions share a bit; a changed row has to keep that.
const ControllerConfig Game::aControllerConfigs[4] = {{4, 8, 2, 1}, {8, 4, 1, 2}, {1, 2, 8, 4}, {2, 1, 4, 8}};

bool game_unpausedThisFrame() { return fgame_unpaused_timer > 0; }

// Clears the whole struct first and then sets the switches whose default is not zero. A switch
// added to the struct therefore starts at 0 unless it also gets a line here.
void GameDebugSwitches::reset() {
    *this = GameDebugSwitches{};
    pregameMovie = -1;
    testGrab = 7;
    testStealthCombo = 3;
    testObj = 255;
    debugMenu = main_isNoInnMode();
    gridTest = 1;
    enemyRow = 1;
    textureSet = 1;
    cameraFocalLength = 400;
    overrideExcite = -1;
    enableEnvParticles = 1;
    weapEnvCollis = 1;
    camEnvCollis = 1;
    // The eleven effect switches.
    jettingBlood = weaponBlood = impactBlood = planarBlood = fog = 1;
    ambientShadows = enemyShadows = vuduveShadow = 1;
    endOfLevelFx = pickupFx = motionBlur = 1;
    turnAnimOn = 1;
    aiOn = attackOn = defendOn = moveOn = 1;
    npcSeeing = npcHearing = npcAmbientHearing = 1;
    talkIcon = 1;
    npcSimulation = 1;
    textMessageOn = animTriggerOn = perchCheckVisible = pathCheckVisible = 1;
    detailEnvCollis = autoKnockbTurn = 1;
    ambientOn = ravenOnPlayer = 1;
    slowMoPitchMod = -1200;
}

namespace {

// What the pads read of the game.
const padGameLinks kPadLinks = {
    [] {
        // With no camera manager or no camera, the look direction is 0.
        Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr;
        return c ? c->getLookDir() : 0.0f;
    },
    [] { return game.frameTime; },
    [] { return Game::fPlayer1ForceFeedbackOn != 0; },
    [] { return game.debug.padDebug != 0; },
    [] { return gSoundManager && gSoundManager->isDialogPlaying(); },
    [](int reason) { game.exitDemoSegment(reason); },
};

}  // namespace

// The links read the game afresh on each call, so a changed option or frame time reaches the pads
// without being handed over again.
const padGameLinks* game_padLinks() { return &kPadLinks; }

Game::Game()
    : stateFlags(0), startWeapon(0), levelRunning(0), exitRequested(0), returnToShell(0), loadFromCard(0),
      loadToSage(0), sageLoadFailed(0), restartRequested(0), resetting(0), frameCounter(0), frameCounter2(0),
      frameCounter4(0), frameCounter8(0), frameCounter16(0), exitFrame(-1), demoEndReason(kDemoEndNone),
      cardSlot(-1), cardBufferIndex(-1), loadingAfterDeath(0), cardLoadRefused(0), frameTime(1.0f / 60.0f), gameTime(0.0f),
      rawFrameTime(1.0f / 60.0f), debug{}, stats{}, envColours{}, fog{}, cameraStart(0, 0, 0, 1),
      cameraStartLookAt(0, 0, 0, 1), cameraEnd(0, 0, 0, 1), cameraEndLookAt{}, fadeInAtStart(1), autoSaveBusy(0),
      reverbTypes{4, 4, 4}, reverbDepths{27000, 12000, 12000}, timeScale(1.0f), pauseTimer(99999.0f), exitFlags(0),
      initialImage{}, initialImageFramed(0), visibleGroups(0), pickupsOn(1), lowDetail(1),
      shadowWork{} {
    for (LevelShadowSettings& s : shadows) s.Default();
    // The fixed seed makes the generator start the same sequence in every run. init does not seed
    // it again.
    random.randSeed(1091009922);
}

Game::~Game() {}

// Of the statics, this assigns only dialogReverb itself, so options and progress outlast it. debug
// was all zero after the constructor; the switches that default to on get their values from the
// reset here.
int Game::init() {
    levelRunning = loadFromCard = 0;
    loadToSage = sageLoadFailed = 0;
    stateFlags = startWeapon = 0;
    cardSlot = cardBufferIndex = -1;
    loadingAfterDeath = cardLoadRefused = 0;
    dialogReverb = 0;
    if (sysStatus* st = sysStatus::pTheStatus) {
        st->SetEnableWarnings(false);
        st->SetErrorsOnScreen(false);
    }
    debug.reset();
    restartRequested = resetting = 0;
    exitRequested = returnToShell = 0;
    exitFrame = -1;
    for (Rgba& c : envColours) c = Rgba(128, 128, 128, 0);
    fog[0] = 120;
    fog[1] = 130;
    fog[2] = fog[3] = fog[4] = fog[5] = 0;
    cameraStart = cameraStartLookAt = cameraEnd = Point4d(0, 0, 0, 1);
    cameraEndLookAt[0] = cameraEndLookAt[1] = cameraEndLookAt[2] = 0.0f;
    reverbTypes[0] = reverbTypes[1] = reverbTypes[2] = 4;
    reverbDepths[0] = 27000;
    reverbDepths[1] = reverbDepths[2] = 12000;

    // The pointers and the pad links are all set before the first manager starts, so an init that
    // reaches another manager through its pointer finds the pointer set, though that manager may
    // not have been started yet.
    gPadManager = &padManager;
    gObjManager = &objManager;
    gSceneManager = &sceneManager;
    gCameraManager = &cameraManager;
    gSfxManager = &sfxManager;
    gSoundManager = &soundManager;
    gLevelManager = &levelManager;
    gFrontendManager = &frontendManager;
    gWayposManager = &wayposManager;
    gNpcMaster = &npcMaster;
    gMovieManager = &movieManager;
    gStringTableManager = &stringTableManager;
    pad_setGameLinks(game_padLinks());

    game_tune.init();
    padManager.init();
    cameraManager.init();
    sceneManager.init();
    objManager.init();
    soundManager.init();
    npcMaster.init();
    levelManager.init();
    frontendManager.init();
    wayposManager.init();
    render_init();
    movieManager.init();
    // movieVolume is a static that may already hold a chosen value, so it is passed on once the
    // sound manager has been started.
    soundManager.setMovieVolume(movieVolume);
    shadowWork[0] = memGetGrabAndHold(61440, 16);
    shadowWork[1] = memGetGrabAndHold(61440, 16);
    gShad3d.SetBuffers(shadowWork[0], shadowWork[1]);
    envCollisionManager.init();
    visibilityManager.init();
    frameCounter = frameCounter2 = frameCounter4 = frameCounter8 = frameCounter16 = 0;
    sfxManager.init();

    timeScale = 1.0f;
    gameTime = 0.0f;
    exitFlags = 0;
    rawFrameTime = frameTime = 1.0f / 60.0f;
    pauseTimer = 99999.0f;

    mscai_resetSpecialSounds();
    fadeInAtStart = 1;
    autoSaveBusy = 0;
    for (LevelShadowSettings& s : shadows) s.Default();
    demoEndReason = kDemoEndNone;
    initialImage[0] = 0;
    initialImageFramed = 0;
    return 1;
}

int Game::load() {
    // The level must be set before load is called, since it selects the reverb and startInfo
    // supplies the sound context. The defaults are written first because the previous level may
    // have left other values; the third reverb entry keeps what init gave it.
    const eLevel lv = levelManager.level;
    reverbTypes[0] = reverbTypes[1] = 4;
    reverbDepths[0] = 27000;
    reverbDepths[1] = 12000;
    // Level 8, for example, ends with types 3 and 3 and depths 27000 and 9000, while level 24
    // keeps type 4 and gets depths 27000 and 20000.
    if (lv >= 7 && lv <= 11) {
        reverbTypes[0] = reverbTypes[1] = 3;
        reverbDepths[1] = 9000;
    } else if (lv == 24 || lv == 25) {
        reverbDepths[1] = 20000;
    }
    soundManager.load(levelManager.startInfo.soundContext, kLevelNone);
    sfxManager.load(0);
    loadStringTable();
    return 1;
}

void Game::loadStringTable() {
    // A language without a file leaves the current string table as it was.
    if (const char* file = stringTableFile(language)) {
        stringTableManager.AddStringTable(language, file);
        stringTableManager.SetCurrentStringTable(language);
    }
}

int Game::destroy() {
    padManager.destroy();
    objManager.destroy();
    sceneManager.destroy();
    cameraManager.destroy();
    sfxManager.destroy();
    soundManager.destroy();
    levelManager.destroy();
    frontendManager.destroy();
    movieManager.destroy();
    stringTableManager.Destroy();
    npcMaster.destroy();
    envCollisionManager.destroy();
    visibilityManager.destroy();
    // The other global pointers keep their values; they point at members of game, which still
    // exist after destroy.
    gLevelManager = nullptr;
    return 1;
}

int Game::newGame() {
    // The mask keeps some flags across a new game and clears the rest. Bit 0, used by
    // getNextInnLevel, survives; bits 13, 15, 19, 21, 25 and 28, which setAvailableLevels reads,
    // are cleared.
    sFlags = (sFlags & 0x781FFDC0E0001F83ull) | 0x3000000000000000ull;
    // The overrides apply to one new game: they are copied and then zeroed, so the next call
    // without fresh overrides starts from 0 and 3. The low two bits of the second word are set in
    // either case.
    fPlayer1SecretCodeFlags0 = overridePlayer1SecretCodeFlags0;
    fPlayer1SecretCodeFlags1 = overridePlayer1SecretCodeFlags1 | 3;
    overridePlayer1SecretCodeFlags0 = overridePlayer1SecretCodeFlags1 = 0;
    fPlayer1SecretCodeActiveFlags0 = fPlayer1SecretCodeActiveFlags1 = 0;
    fPlayer1HasFlags = 1;
    fPlayer1CameraShake = fPlayer1CameraWobble = 1;
    transition_via_slideshow = transition_disable_sound_load = 0;
    gameSeconds = 0;
    fArenaGameStarted = fArenaGameOver = fArenaCanExit = fArenaTimeAttack = 0;
    fArenaTimeAttackTimer = fArenaBodyCntTimer = 0.0f;
    for (int i = 0; i < 6; i++) {
        fArenaBestTimes[i] = 6000.0f;
        fArenaBestBodyCnt[i] = 0;
    }
    fSubtitles = 1;
    fPlayer1ShowInGameHints = 1;
    musicVolume = 1000;
    soundEffectVolume = dialogVolume = movieVolume = 1024;
    fNpcDeadAndFlashingCnt = fLevelChallengeDoneCnt = fIdolCnt = 0;
    fPlayer1MoveListInitialized = 0;
    IngameTextMessageReset();
    gPlayerMoveCheckList.init();
    MovieManager::movieSeenFlags = 0;
    return 1;
}

int Game::exitLevel(int frames) {
    // The front-end mark is used up here: it turns into an exit flag once, and only when the exit
    // goes to the shell.
    if (loaded_sage_from_front_end && (exitFlags & kExitQuitToShell)) {
        exitFlags |= kExitSageFromFrontEnd;
        loaded_sage_from_front_end = 0;
    }
    levelManager.exitLevel();
    const LevelInfo* info = sceneManager.getLevelInfo(levelManager.level);
    // The faded way ignores frames, because the end of the fade completes the exit. A level
    // without info takes the frame way unless returnToShell is set.
    if (returnToShell || (info && (info->flags & kLevelFadeOnExit))) {
        if (Fader* fader = levelManager.getFader()) {
            IColorVector clear{0, 0, 0, 0}, black{0, 0, 0, 128};
            fader->Start(clear, black, 10, exitLevelFaderCallback, 0);
        } else {
            // No level is set up (no screen effects): nothing to fade, so the exit completes now.
            exitLevelFaderCallback(FADER_FINISHED, 0);
        }
        soundManager.startGlobalFade(soundManager.getGlobalFade(), 0.0f, 1.0f / 6.0f);
    } else {
        // The result stays within 1 to 254, clear of the -1 that init uses for no exit frame. With
        // frameCounter 300 and frames 10 it is 310 % 255 = 55; with 250 and 5 the remainder is 0,
        // so 1 is used.
        s16 f = static_cast<s16>((frameCounter + frames) % 255);
        exitFrame = f == 0 ? 1 : f;
    }
    // These exits drop a pending auto-save request. Flag 0x4 counts only in the debug play mode.
    if ((exitFlags & (kExitHang | 0x10 | kExitQuitToShell)) || (s_playMode == kPlayModeDebug && (exitFlags & 0x4)))
        if (levelManager.autoSaver) levelManager.autoSaver->CancelAutoSaveRequest();
    return 1;
}

// A card command the auto-saver's dialogue left running ends before the
// level does.
void exitLevelFaderCallback(FaderEvent event, unsigned int) {
    // Other fader events must not end the level, so only the finished one gets through.
    if (event != FADER_FINISHED) return;
    if (game.autoSaveBusy) {
        mcgCommandResult pending{};
        mcgWaitForEnd(pending);
    }
    game.autoSaveBusy = 0;
    // The clear colour takes the same values as the black the fade ended on, so the screen stays
    // black on the way to the shell.
    if (game.exitFlags & kExitQuitToShell)
        if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->SetClearColor(0, 0, 0, 128);
    // Raised last, after the wait for the card command has returned.
    game.exitRequested = 1;
}

int Game::exitDemoSegment(int reason) {
    // The cast keeps 16 bits, so a reason of -1 would become 65535 and read as kDemoEndNone.
    demoEndReason = static_cast<u16>(reason);
    return 1;
}

// Bit 0 of stateFlags and the sound effects' paused mark change together. seconds matters only
// when pausing; resuming puts the timer back to its idle 99999 and also ends a script pause.
int Game::pause(bool on, float seconds) {
    if (on) {
        sfxManager.paused = 1;
        stateFlags |= 1;
        pauseTimer = seconds;
    } else {
        stateFlags &= ~1u;
        sfxManager.paused = 0;
        pauseTimer = 99999.0f;
        fgame_unpaused_timer = 1;
        fScriptPause = 0;
    }
    return 1;
}

// A config of 4 or more returns false and leaves the masks alone. Config 2 gives look 1, block 2,
// inventory 8 and bird 4.
bool Game::setKeyMasks(u8 config) {
    if (config >= 4) return false;
    const ControllerConfig& c = aControllerConfigs[config];
    fPlayer1LookKey = c.look;
    fPlayer1BlockKey = c.block;
    fPlayer1InventoryKey = c.inventory;
    fPlayer1BirdKey = c.bird;
    return true;
}

// Translates progress bits of sFlags into secret-code bits. The result is only ORed in, so bits
// that are already set stay set even when their progress bit is clear.
void Game::setAvailableLevels() {
    auto bit = [](int n) { return (sFlags >> n) & 1; };
    u32 f = 0;
    // The three branches amount to bit 13 giving 0x40000 and bit 15 giving 0x80000, independently.
    // With bits 13 and 19 set, f becomes 0x340000.
    if (bit(15) && bit(13)) f |= 0xC0000;
    else if (bit(15)) f |= 0x80000;
    else if (bit(13)) f |= 0x40000;
    if (bit(19)) f |= 0x300000;
    if (bit(21)) f |= 0xC00000;
    if (bit(25)) f |= 0x3000000;
    if (bit(28)) f |= 0x4000000;
    fPlayer1SecretCodeFlags0 |= f;
}

// Level 13 is decided by bit 13 of sFlags and levels 14 to 21 by bit 0, where a set bit selects
// the inn one higher. Level 17 gives 10 with bit 0 set and 9 without; levels outside 13 to 21 give
// kLevelNone.
eLevel Game::getNextInnLevel(eLevel level) const {
    const bool b0 = sFlags & 1;
    switch (static_cast<int>(level)) {
    case 13: return (sFlags >> 13) & 1 ? eLevel(8) : eLevel(7);
    case 14: case 15: return b0 ? eLevel(9) : eLevel(8);
    case 16: case 17: case 18: case 19: return b0 ? eLevel(10) : eLevel(9);
    case 20: case 21: return b0 ? eLevel(11) : eLevel(10);
    default: return kLevelNone;
    }
}

void Game::setInitialImage(const char* name, bool flag) {
    // Names longer than 63 characters are cut to fit the buffer, and a null name clears the image.
    std::snprintf(initialImage, sizeof initialImage, "%s", name ? name : "");
    initialImageFramed = flag ? 1 : 0;
}
