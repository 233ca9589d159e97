// The one global game object: every manager of the game as a member, the
// state that crosses levels and the shell, the frame counters and clocks,
// the debug switches, and the game-wide progress and options as statics.
#pragma once
#include "camera/camera.h"
#include "collis/collision.h"
#include "script/frontend.h"
#include "flow/levelmanager.h"
#include "flow/levelstart.h"
#include "mmUtils/mmRand.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "plt/types.h"
#include "sprite/fader.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "vecmath.h"

// Exit flags: why the level ended.
enum : u16 {
    kExitLevel = 0x1,
    kExitTrigger = 0x2,
    kExitHang = 0x8,
    kExitDebugMenu = 0x20,
    kExitQuitToShell = 0x40,
    kExitScript = 0x80,
    kExitToInn = 0x100,
    kExitRestart = 0x200,
    kExitSageFromFrontEnd = 0x400,
};

enum : u16 { kDemoEndNone = 65535, kDemoEndIdle = 2, kDemoEndPlayTime = 3, kDemoEndLevelDone = 4 };

enum { kStatNpcs, kStatAmbients, kStatMscObjs, kStatBosses, kStatPlayers, kStatSpirits, kStatExtras,
       kStatParticles, kStatSprites, kStatEnvFog, kStatEnvPartSys, kStatEnvSounds, kStatEnvTris, kStatCount };

// The debug switches, edited by the debug menus and reset by Game::init.
struct GameDebugSwitches {
    s32 singleStep, showGameTime, showStats, showProfiler;
    // Edited in place by the developer pages (64-bit, as their lines edit).
    s64 showMemory, showTextureMemory;
    s32 playLevelMovies;
    s32 pregameMovie;  // -1 none
    s32 testGrab, testStealthCombo, testObj;
    s32 debugMenu;
    s32 gridTest, enemyRow;
    s64 damageOff, vuduveDamageOff;
    s64 testVal[4];
    s64 val[6];
    s64 textureSet, cameraFocalLength;
    s64 showExcite, overrideExcite;
    s64 disableDeathRestart, enableEnvParticles, enablePerfWarnings, enableFly;
    s32 debugLevel, debugLevelNormals, oldLockCam, showSoundStats, waypoints, padDebug;
    // The sound manager's displays: the voices, the handles' sounds, the music's registers (2: 14 and 15 only).
    s32 showSoundVoices, showSoundHandles, showMidiRegisters;
    s32 debugEnvCollision, debugObjCollision, weapEnvCollis;
    s32 camEnvCollis;  // the camera keeps out of the level (default on)
    s32 debugKnockb, debugNpc, debugObjMan;
    // The effect switches, each on after Game::init and toggled by the debug
    // menu item of its name: "jetting blood", "weapon blood", "impact blood",
    // "planar blood", "fog", "Ambient Shadows", "Enemy Shadows", "Vuduve
    // Shadow", "End Of Level Fx", "Pickup Fx", "Motion Blur".
    s32 jettingBlood, weaponBlood, impactBlood, planarBlood, fog;
    s32 ambientShadows, enemyShadows, vuduveShadow;
    s32 endOfLevelFx, pickupFx, motionBlur;
    s32 oldArmorOn;                  // armour pieces by the joint alone
    s32 turnIfFarOn;                 // directional attacks turn only to groups in reach
    // The player's pregame switches: turning animations (on by default), random stealth-kill variants, all
    // weapons, the outfit (0 none), and the move-list display.
    s32 turnAnimOn, randomStealth, allWeapons, outfitId, moveListDisplay;
    // Roof edges only where the level marks them (strip kind bit 0x40); off: any edge.
    s32 useRoofTag;
    // Holding all four face buttons ends a movie.
    s32 movieCancel;
    // A directional attack may start inside a combo (off by default).
    s32 dirAttackInCombo;
    // The enemies' switches: "ai on", "attack on", "defend on", "move on", "npc seeing", "npc hearing"
    // and "npc ambient hearing" on, "npc idle gravity" off after Game::init.
    s32 aiOn, attackOn, defendOn, moveOn, npcSeeing, npcHearing, npcAmbientHearing, npcIdleGravity;
    // "flash attackers": the director tints the attackers of each direction before they go. The
    // directional-attack test: the level start gives the director a fixed attack list.
    s32 flashAttackers, dirAttackTest;
    // "npc simulation": group members that are not created walk on as the director's records (on).
    s32 npcSimulation;
    // The creature test: a weapon-stealing creature without a placement may steal the taiaha. The undead-raising
    // boss's debug lines on the print console.
    s32 dorizezaTest, necroDebug;
    // The inn characters play their debug talk animation instead of the story talk (off; "anim index
    // select" on Pomar's page).
    s32 innCharDebug;
    // The inn characters' talk icon (on; "triangle icon" on Zek's page).
    s32 talkIcon;
    // The in-engine movie recordings: the first character's movie animation, the second's grabbed animation
    // and the start-movie flag (the movie they record is the pre-game page's full-motion-video id below).
    s32 movieAnim, grabbedAnim, startMovie;
    // The developer pages' switches. Readouts: "debug player" (the player's readout and grab target), "debug
    // raven", "debug level challenge", "debug arena" ("debug move list" is the move-list display above). Play:
    // "text message on", "anim trigger on" (the actors' animation triggers), "perch check visible", "path check
    // visible" (on); "no exit level" (off): the level's end waits for the top face button. "disable print":
    // the status console is not drawn. "slow mo pitch mod": the cents slow motion adds to a sound's pitch
    // (-1200).
    // "enable free cam": the free camera has the view. Stored only (nothing reads them): "detail env collis
    // on", "auto knockb turn on".
    s32 debugPlayer, debugRaven, debugLevelChallenge, debugArena;
    s32 textMessageOn, animTriggerOn, perchCheckVisible, pathCheckVisible, noExitLevel;
    s32 detailEnvCollis, autoKnockbTurn, disablePrint, freeCam, slowMoPitchMod;
    s32 fastTraining, trainingDoorLock;
    // The pre-game page's switches: high resolution, ambient creatures (on: the level streams its ambient
    // animals in), the raven on the player (on: an alerted player is watched by the raven), and the
    // full-motion-video id (0 none, 1 to 7: the in-engine movie the movie characters record, their skins and
    // whether the first grabs the second); the resolution only stores for now.
    s32 highRes, ambientOn, ravenOnPlayer, fmvId;

    void reset();
};

struct ControllerConfig {
    u32 look, block, inventory, bird;
};

class Game {
public:
    PadManager padManager;
    ObjManager objManager;
    SceneManager sceneManager;
    CameraManager cameraManager;
    SfxManager sfxManager;
    SoundManager soundManager;
    LevelManager levelManager;
    FrontendManager frontendManager;
    WayposManager wayposManager;
    EnvironmentCollisionManager envCollisionManager;
    VisibilityManager visibilityManager;
    MovieManager movieManager;
    StringTableManager stringTableManager;
    u32 stateFlags;  // bit 0: paused
    u32 startWeapon;
    u32 levelRunning;
    u32 exitRequested;
    u32 returnToShell;
    u32 loadFromCard;
    u8 loadToSage;
    u8 sageLoadFailed;
    u8 restartRequested;
    u8 resetting;
    NpcMaster npcMaster;
    Expert experts[256];
    u32 frameCounter, frameCounter2, frameCounter4, frameCounter8, frameCounter16;
    mmRand random;
    s16 exitFrame;
    u16 demoEndReason;
    s32 cardSlot, cardBufferIndex;
    u8 loadingAfterDeath;
    u8 cardLoadRefused;  // a damaged save was refused: the level tells the player at its start
    float frameTime, gameTime, rawFrameTime;
    GameDebugSwitches debug;
    s32 stats[kStatCount];
    Rgba envColours[16];
    s64 fog[6];  // near, far, red, green, blue, type (the fog page)
    Point4d cameraStart, cameraStartLookAt, cameraEnd;
    float cameraEndLookAt[3];
    u32 fadeInAtStart;
    u32 autoSaveBusy;
    u8 reverbTypes[3];
    s32 reverbDepths[3];
    LevelShadowSettings shadows[4];
    float timeScale;
    float pauseTimer;
    u16 exitFlags;
    char initialImage[64];
    u8 initialImageFramed;
    u8 visibleGroups;  // the "visible group" switch
    u8 pickupsOn;      // the pickup switch
    u8 lowDetail;      // the low-detail switch (default on)
    void* shadowWork[2];  // the character shadows' work buffers

    static u64 sFlags;
    static u32 fPlayer1SecretCodeFlags0, fPlayer1SecretCodeFlags1;
    static u32 fPlayer1SecretCodeActiveFlags0, fPlayer1SecretCodeActiveFlags1;
    static u32 overridePlayer1SecretCodeFlags0, overridePlayer1SecretCodeFlags1;
    static u32 save_game_card_id;
    static u32 fPlayer1ControlMethod;
    static u32 fPlayer1CameraShake, fPlayer1CameraWobble, fPlayer1CameraStyle;
    static u32 fPlayer1HasFlags;
    static u32 fPlayer1LookKey, fPlayer1BlockKey, fPlayer1InventoryKey, fPlayer1BirdKey, fPlayer1ComboSfxKey;
    static u32 fLevelCheatActive, fLevelCheatFromInn, fRecentInnLevel, IventoryMenuActive, fScriptPause;
    static u8 fPlayer1EnableCameraShake, fPlayer1EnableCameraWobble, fPlayer1AudioPlaybackMode,
        fPlayer1ForceFeedbackOn, fPlayer1AlwaysShowHealth, fPlayer1ShowInGameHints;
    static u8 fPlayer1ScreenX, fPlayer1ScreenY;
    static u8 requestNewGameAutoSave, latestUnlockedMovieId;
    static u8 fSubtitles, fPlayer1CameraReverseY;
    static u8 language, difficulty;
    static u8 dialogReverb;  // the debug switch: dialogue streams start with reverb
    static s64 contrast, brightness;
    static s64 musicVolume, soundEffectVolume, dialogVolume, movieVolume;
    static u8 transition_via_slideshow, transition_disable_sound_load;
    static u32 gameSeconds;
    static s32 fArenaGameStarted, fArenaGameOver, fArenaCanExit, fArenaTimeAttack;
    static float fArenaTimeAttackTimer, fArenaBodyCntTimer;
    static float fArenaBodyCntTimerLimits[6], fArenaBestTimes[6], fArenaTimeAttackTimerLimits[6];
    static u8 fArenaBestBodyCnt[6];
    static u8 fNpcDeadAndFlashingCnt, fLevelChallengeDoneCnt, fIdolCnt;
    static u32 fPlayer1MoveListInitialized;
    static float fTextMessageTimer;
    static float fPlayer1HitPoint, fPlayer1MaxHitPoint;
    static u32 fPlayer1ArrowCnt, fPlayer1SaveScrollCnt;
    static u32 fPlayer1LostSwordInPrevSection, fPlayer1LostBowInPrevSection, fPlayer1LostTaiahaInPrevSection,
        fPlayer1LostAxeInPrevSection, fPlayer1LastWeaponInPrevSection;
    static u32 fFerryBackClosed, fRewardsAlreadyGiven;
    static u8 loaded_sage_from_front_end;
    static const ControllerConfig aControllerConfigs[4];

    Game();
    ~Game();
    int init();
    int load();
    // The string table of `language` (none for 7 and above).
    void loadStringTable();
    int destroy();
    int newGame();
    int exitLevel(int frames);
    int exitDemoSegment(int reason);
    int pause(bool on, float seconds);
    bool setKeyMasks(u8 config);
    void setAvailableLevels();
    eLevel getNextInnLevel(eLevel level) const;
    void setInitialImage(const char* name, bool flag);
};

extern Game game;
// The unpause countdown: the press that closed a pause is ignored meanwhile.
extern u8 fgame_unpaused_timer;
bool game_unpausedThisFrame();
// What the pads read of the game (the look direction, the frame time, the
// force-feedback option, the pad debug switch ...); `init` hands them over.
const padGameLinks* game_padLinks();

// The fader callback that completes a faded exit (event 0: the fade ended).
void exitLevelFaderCallback(FaderEvent event, unsigned int user);
