// Every test binary runs whole in one process (the sanitizer pass does), so
// no test may depend on what the tests before it left. After every test this
// shared fixture looks at the program-wide state that tests touch:
// - kRestored: pointers that test fixtures aim at storage of their own (an
//   arena, a hook); they go back to what a fresh program has, as the
//   fixture's teardown would put them.
// - kChecked: state the game itself must put back (a load unlocks the temp
//   buffer); a test that leaves it changed fails here, by name, and the state
//   is put back so that the tests after it still run on a clean program.
// A new kind of program-wide state that tests change gets a line in one list.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "char/chrHier.h"
#include "collis/render.h"
#include "combat/knockb.h"
#include "debug/menu1.h"
#include "env/envBase.h"
#include "env/envLighter.h"
#include "env/envMotion.h"
#include "obj/engObjBase.h"
#include "particle/particle.h"
#include "sprite/font.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "npc/npcai.h"
#include "flow/gametune.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/shad.h"
#include "fx/sfx_grid.h"
#include "fx/sfx_trails.h"
#include "host/gs.h"
#include "support/program_start.h"
#include "player/combosfx.h"
#include "levelobj/ferry.h"
#include "obj/bridge.h"
#include "sound/sound.h"
#include "tSystem/memGrabAndHold.h"

namespace freshstate {
// In a file of their own: the image header's string template clashes with
// the game's.
bool anyListedImage();
void forgetListedImages(std::vector<const void*>& into);
}  // namespace freshstate

void effectsAtProgramStart() {
    LBSinTabAdd = 0;
    TwistTabInc = 0.0f;
    SinTabAdd = 0;
    CyclAngle = Cycle = 0.0f;
    SinTabAdd32 = 0;
    TrailSlide = TrailSlide1 = 0;
    MineCyclAngle = 0.0f;
    zAngle = zAngle1 = 0.0f;
    zAngle2 = 2.0f;
    gl_Angle1 = 0.0f;
    SSscale_inc = gl_ScaleInc = 0;
    bbss_cnt = 0;
    prevTime = timeDelta = 0.0f;
    mm_rand.randSeed(1091009922u);
    // The wind turns on from level to level (each level load starts a gust):
    // left as a level run ends it, the next run's foliage sways otherwise
    // (the screens test's still samples and the rain's storm samples move).
    windManager.state = envWindManager::kCalm;
    windManager.framesLeft = windManager.gustLength = 0;
    windManager.wind[0] = windManager.wind[1] = windManager.wind[2] = 0.0f;
    windManager.angle = windManager.strength = 0.0f;
}

namespace {

// What a restore lets go of stays listed here: an image left on the heap is
// the test's leak to answer for at exit, not one made by forgetting it.
std::vector<const void*>& forgotten() {
    // Never destroyed: the list must still hold them when the leak check
    // runs, after the program's static objects are gone.
    static std::vector<const void*>* v = new std::vector<const void*>;
    return *v;
}

}  // namespace

bool fontsOfAnEndedRun() {
    const FontManager* fonts = game.sfxManager.fontManager;
    if (!fonts) return false;
    for (const texStickerDatabase* db : fonts->fonts)
        if (db) return true;
    return false;
}

void forgetFontsOfAnEndedRun() {
    if (!game.sfxManager.fontManager) return;
    for (texStickerDatabase*& db : game.sfxManager.fontManager->fonts) {
        if (db) forgotten().push_back(db);
        db = nullptr;
    }
}

namespace {

struct State {
    const char* what;  // what a test left changed
    bool (*changed)();
    void (*restore)();
};

constexpr State kRestored[] = {
    // A level run leaves the game's own arena set, which the next run takes again.
    {"the level geometry loading into an arena of its own",
     [] { return envBase::GetGrabBuffer() && envBase::GetGrabBuffer() != memGetDefaultGrabAndHoldBuffer(); },
     [] { envBase::SetGrabBuffer(nullptr); }},
    {"a level frame hook set", [] { return gLevelFrameHook != nullptr; }, [] { gLevelFrameHook = nullptr; }},
    // A run that looked at no pictures had the GS leave them undrawn.
    {"the GS's drawing off", [] { return !host::gsDrawing(); }, [] { host::gsSetDrawing(true); }},
    // A level's frames save their view for the decals and shadows, which
    // would draw the next test's effects through that level's camera.
    {"the view saved by a level's frames", [] { return render_getSavedRenderEnvironment() != nullptr; },
     [] { render_init(); }},
    // A character batch whose chain never finished leaves deletes forbidden.
    {"characters' deletes held for a chain", [] { return Hier::allowDelete != 1; }, [] { Hier::allowDelete = 1; }},
    // The blob shadow's image lives in the arena of the run that loaded it.
    {"the blob shadow image of an ended run", [] { return objShadow::pImage != nullptr; },
     [] {
         forgotten().push_back(objShadow::pImage);
         objShadow::pImage = nullptr;
     }},
    // A shadow file refused by a run that never ended would not be read by the next.
    {"the blob shadow file refused by an ended run", [] { return objShadow::imageRefused; },
     [] { objShadow::imageRefused = false; }},
    // Debug menu windows and root pages live in the pools of the run that opened them.
    {"debug menu pages left open", [] { return gMainMenu || gPregameMenu || fCurrMenuWindow; },
     [] {
         gMainMenu = gPregameMenu = nullptr;
         fCurrMenuWindow = nullptr;
         fActiveMenuWindows.init();
     }},
    // The images a run listed live in its arena (or were freed with it).
    {"images listed by an ended run",
     [] { return freshstate::anyListedImage(); }, [] { freshstate::forgetListedImages(forgotten()); }},
    {"the fonts of an ended run", fontsOfAnEndedRun, forgetFontsOfAnEndedRun},
    // A run that drew characters made the shadow's texture (one of the images
    // above, let go already) and never ended its level: the next run's first
    // frame would take that texture for its own.
    {"the character shadow's texture of an ended run", [] { return gShad3d.textureMade || gShad3d.shadowTexture; },
     [] {
         if (gShad3d.shadowTexture) forgotten().push_back(gShad3d.shadowTexture);
         gShad3d.Destroy();
     }},
};

constexpr State kChecked[] = {
    {"the temp buffer locked", [] { return memIsTempBufferLocked(); }, [] { memUnlockTempBuffer(); }},
    // The options' volumes, as the game's statics start: a later level run
    // pauses and mixes from them.
    {"the game's volumes changed",
     [] {
         return Game::musicVolume != 1000 || Game::soundEffectVolume != 1024 || Game::dialogVolume != 1024 ||
                Game::movieVolume != 1024;
     },
     [] {
         Game::musicVolume = 1000;
         Game::soundEffectVolume = Game::dialogVolume = Game::movieVolume = 1024;
     }},
};

// The game object and the engine's level pointers as a fresh program has
// them: a console run ended inside a level leaves them aimed into its arena.
void freshGame() {
    game.~Game();
    // A global starts zeroed before its constructor runs.
    std::memset(static_cast<void*>(&game), 0, sizeof game);
    new (&game) Game();
    // The links to the game's managers that Game::init makes.
    gPadManager = nullptr;
    gObjManager = nullptr;
    gSceneManager = nullptr;
    gCameraManager = nullptr;
    gSfxManager = nullptr;
    gSoundManager = nullptr;
    // A sound context a test activated and never destroyed leaves its rows
    // in the remap tables.
    for (const SoundVirtualBank& vb : aVirtualBanks)
        for (int i = 0; i < vb.count; i++) vb.table[i].bank = vb.table[i].sound = -1;
    gLevelManager = nullptr;
    gFrontendManager = nullptr;
    gWayposManager = nullptr;
    gNpcMaster = nullptr;
    npcai_setRespawnKillCnt(0);
    gMovieManager = nullptr;
    gStringTableManager = nullptr;
    gPlayer1Handle = nullptr;
    // The render environment of the level the run drew.
    gRenderEnv = nullptr;
    envBase::pTheEnvironmentBase = nullptr;
    gEnvironment = nullptr;  // a run stopped mid-level never destroys its scene
    envBase::pTheCollideBase = nullptr;
    envBase::pTheObjectManager = nullptr;
    // The objects that held lighting slots went with the game's pools.
    for (elLightInfo& slot : EnvironmentLighter::lighter.slots) slot.flags = 0;
    // The tuning table a level start read from its disc.
    game_tune = GameTune();
    // The effects' level-memory arrays and images went with the level's memory.
    RipBuf0 = RipBuf1 = nullptr;
    RipWidth = RipHeight = RipSize = 0;
    effectsAtProgramStart();
    pBirdEyeImage = pBirdBeamImage = pLockBeamImage = pLightNinImage = nullptr;
    // The dust devils' slots name systems of an ended run.
    ClearDustDevils();
    // The moves a run's combos marked done, as a fresh program has them.
    gPlayerMoveCheckList.reset();
    // The ferries' shared waves and tilt.
    ferry_resetStatics();
    // The bridge an actor last stepped on: its strips lay in an ended run's level.
    bridge_get() = Bridge{};
    // An unpause's frame ends in a level's update: left counting, it keeps
    // the next test's first button press from counting.
    fgame_unpaused_timer = 0;
    // The force feedback option, which the debug menus and a loaded save set:
    // left off, the next test's pad never rumbles.
    Game::fPlayer1ForceFeedbackOn = 1;
    // The last blow a run handled (its attacker's handle is of that run's pools).
    *knockb_getParam() = KnockbParam();
    // The arena mode and round a run chose and played (only a new game or the
    // next arena's choice sets them again): a time attack left on keeps every
    // arena door shut for the next test.
    Game::fArenaGameStarted = Game::fArenaGameOver = Game::fArenaCanExit = Game::fArenaTimeAttack = 0;
    Game::fArenaTimeAttackTimer = Game::fArenaBodyCntTimer = 0.0f;
    // The weapons a run's section end carried on: a sword the creature took in
    // its level stays lost in the next level of the section, the next test's.
    Game::fPlayer1LostSwordInPrevSection = Game::fPlayer1LostBowInPrevSection = 0;
    Game::fPlayer1LostTaiahaInPrevSection = Game::fPlayer1LostAxeInPrevSection = 0;
    Game::fPlayer1LastWeaponInPrevSection = 0;
}

class FreshState : public testing::EmptyTestEventListener {
    // End events reach this listener before gtest's own printer, so a failure
    // added here is the test's own and shows in its result line.
    void OnTestEnd(const testing::TestInfo&) override {
        for (const State& s : kRestored)
            if (s.changed()) s.restore();
        freshGame();
        for (const State& s : kChecked)
            if (s.changed()) {
                ADD_FAILURE() << "the test left " << s.what << " (a test puts back what it changes)";
                s.restore();
            }
    }
};

const bool fRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return true;
}();

}  // namespace
