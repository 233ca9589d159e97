// How a level ends: the exit with the story order of the levels, the
// returns to an inn or to a section's start, the restart without reloading,
// and the death sequence with its restart menu.
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "flow/challenges.h"
#include "flow/levelmanager.h"
#include "fx/weather.h"
#include "levelobj/door.h"
#include "player/player.h"
#include "player/vuduve_internal.h"
#include "script/fe_game.h"
#include "sprite/font.h"
#include "tSystem/sysDisplayEnv.h"
#include "env/envBase.h"

namespace {

// Decides where play goes when a level ends, and runs the death sequence as a state machine.
// exitLevel looks at the exit flags first, then at a cheat replay, then at the story order, and
// leaves its answer in nextLevel and previousLevel. updateDeathSequence is stepped by deathState,
// with fader callbacks and script values supplying the moves it waits for. A restart after a fade
// and one after death share level_restartLevel. Story progress is kept in Game::sFlags, where bit
// n stands for level n, and going back to an earlier point clears bits there.
constexpr u16 kExitDeathQuit = 0x10;
constexpr u32 kFaderDeathLayer = 0xFFFE0;

// The shifted one must be 64 bits wide: the flags word uses bits above 31, and shifting a plain
// int that far is undefined. n has to stay within 0 to 63.
u64 bit(int n) { return u64{1} << n; }

// Bits first to last of the story flags cleared.
void clearFlagBits(int first, int last) {
    for (int n = first; n <= last; n++) Game::sFlags &= ~bit(n);
}

Player* levelPlayer() { return vuduve_playerOf(gPlayer1Handle); }

// Both ends are black and only alpha moves; callers here use 128 for the covered screen and 0 for
// the clear one. Without a fader nothing starts and cb is not called.
void startFade(Fader* f, u8 fromAlpha, u8 toAlpha, int frames, FaderCallback cb) {
    if (!f) return;
    IColorVector from{0, 0, 0, fromAlpha}, to{0, 0, 0, toAlpha};
    f->Start(from, to, frames, cb, 0);
}

// The player carries his weapon into the next section; from the
// undead-raising sections also which weapons he lost on the way.
void keepWeaponsForNextSection(int l) {
    Player* p = levelPlayer();
    if (!p) return;
    Game::fPlayer1LastWeaponInPrevSection = p->currWeapon;
    // Losses add up over the sections, since the flags are only set here. A sword lost in 26 is
    // still marked in 28, because startLevel clears the flags just for levels that do not continue
    // a section.
    if (l != 26 && l != 27) return;
    auto lost = [p](eWeapon w) {
        const eWeaponStatus s = p->inventory.getWeaponStatus(w);
        return s == kWeaponDropped || s == kWeaponStolen;
    };
    if (lost(kWeaponSword)) Game::fPlayer1LostSwordInPrevSection = 1;
    if (lost(kWeaponBow)) Game::fPlayer1LostBowInPrevSection = 1;
    if (lost(kWeaponTaiaha)) Game::fPlayer1LostTaiahaInPrevSection = 1;
    if (lost(kWeaponAxe)) Game::fPlayer1LostAxeInPrevSection = 1;
}

// Leaving a story level: the next level is the following one once every
// level of `mask` is beaten, else `otherwise`; some open the inn door.
struct StoryStep {
    u64 mask;
    s32 next, otherwise;
    bool unlocksInn;
};
// Indexed by level - 14, so the rows must stay in level order without gaps. Masks are sets of
// level bits: 0x6000 is 13 and 14, and the row for 15 adds bit 15 to make 0xE000. From the row for
// 20 on, bit 19 is left out, so level 19 is not needed to go further.
constexpr StoryStep kStory[] = {
    /* 14 */ {0x6000, 15, 8, true},          /* 15 */ {0xE000, 9, 8, true},
    /* 16 */ {0x1E000, 17, 9, false},        /* 17 */ {0x3E000, 18, 9, false},
    /* 18 */ {0x7E000, 10, 9, true},         /* 19 */ {0xFE000, 10, 9, true},
    /* 20 */ {0x17E000, 21, 10, false},      /* 21 */ {0x37E000, 11, 10, true},
    /* 22 */ {0x77E000, 23, 11, false},      /* 23 */ {0xF7E000, 24, 11, false},
    /* 24 */ {0x1F7E000, 25, 11, false},     /* 25 */ {0x3F7E000, 26, 25, false},
    /* 26 */ {0x7F7E000, 27, 26, false},     /* 27 */ {0xFF7E000, 28, 27, false},
    /* 28 */ {0x1FF7E000, 7, 28, false},
};

eLevel storyNext(LevelManager& lm) {
    const int l = lm.level;
    // A game loaded from card has its level decided elsewhere, so none is named here. A cheat
    // replay keeps the level already chosen; otherwise play returns to where it came from, if that
    // is known.
    if (l == kLevelSage) {
        if (game.loadFromCard) return kLevelNone;
        if (Game::fLevelCheatActive) return lm.nextLevel;
        return lm.previousLevel != kLevelNone ? lm.previousLevel : lm.nextLevel;
    }
    if (l >= 2 && l <= 6) {
        // Leaving a training level counts as beating it, and play returns to the level it was
        // entered from.
        Game::sFlags |= bit(l);
        return lm.previousLevel;
    }
    if (level_isInn(l)) {
        // startLevel sets nextLevel to none, so any other value is a choice made during the stay.
        // Without one the same inn is entered again, except that the fifth inn leads on to level
        // 22.
        const bool chosen = lm.nextLevel != kLevelNone;
        if (chosen) return lm.nextLevel;
        return l == kLevelInn5 ? eLevel(22) : eLevel(l);
    }
    if (l == kLevelInnExt) return kLevelInn1;
    if (l == kLevelRuins) {
        if (!((Game::sFlags >> 13) & 1)) return kLevelInn1;
        lockInnDoor(false);
        return eLevel(8);
    }
    if (l >= 14 && l <= 28) {
        const StoryStep& s = kStory[l - 14];
        // Leaving 14 with bits 13 and 14 set leads to 15 and opens the door; with bit 13 missing
        // it leads to 8 and the door is left alone.
        if (!level_beatenLevels(s.mask)) return eLevel(s.otherwise);
        if (s.unlocksInn) lockInnDoor(false);
        return eLevel(s.next);
    }
    return kLevelInn1;
}

}  // namespace

// ---- the exit --------------------------------------------------------------------------

bool LevelManager::exitLevel() {
    const int l = level;
    // The weapon state has to be taken while the player still exists and level still names the
    // section being left.
    if (s_playMode != kPlayModeDebug && level_continuesToNextLevel()) keepWeaponsForNextSection(l);
    exitLevelChallenges();
    if (game.initialImage[0]) killInitialImage();
    // Either return may decline, for example when the level lies outside its table. The exit then
    // goes on as an ordinary one instead of failing.
    if ((game.exitFlags & kExitToInn) && level_returnToPreviousInn()) return true;
    if ((game.exitFlags & kExitRestart) && level_returnToBeginningOfLevel()) return true;

    if (Game::fLevelCheatActive) {
        if (l == kLevelSage) {
            // The level the sage was entered from is remembered here, because the end of the
            // replay puts it back into previousLevel. nextLevel already holds the level to replay.
            Game::fRecentInnLevel = previousLevel;
            return true;
        }
        if (level_isInn(l) && Game::fLevelCheatFromInn) {
            // Indexed by inn, from the first: inn 7 replays 26, inn 8 replays 13, and inn 11
            // replays 20. level_getLevelToReplay holds the same five values, so the two tables
            // must change together.
            static constexpr s32 kInnReplay[5] = {26, 13, 14, 16, 20};
            previousLevel = level;
            nextLevel = eLevel(kInnReplay[l - kLevelInn1]);
            Game::fRecentInnLevel = static_cast<u32>(l);
            return true;
        }
        // A section that goes on is not the end of the replay. Leaving 16 falls through to the
        // story order, which can lead to 17 with the cheat still active.
        if (!level_continuesToNextLevel() || (game.exitFlags & kExitScript)) {
            // The replay ends: back to the inn it started from, or to the sage.
            if (Game::fLevelCheatFromInn) {
                const eLevel inn = eLevel(Game::fRecentInnLevel);
                if (l == kLevelNecroExam && inn == kLevelInn1) clearFlagBits(26, 28);
                previousLevel = nextLevel = inn;
            } else {
                nextLevel = kLevelSage;
                previousLevel = eLevel(Game::fRecentInnLevel);
            }
            game.exitFlags |= kExitLevel;
            // Cleared only after both branches above have read it, as it is the sole record of the
            // inn to return to.
            Game::fRecentInnLevel = kLevelNone;
            Game::fLevelCheatActive = Game::fLevelCheatFromInn = 0;
            return true;
        }
    }

    if (level_isInn(l)) {
        if (Player* p = levelPlayer()) {
            // level_startVuduve puts the player back at this place when bit 62 of the story flags
            // asks for it.
            saved_plyr_pos = *p->getPosition();
            saved_plyr_face = p->getFacing();
        }
    }
    // The order matters: storyNext may return previousLevel, as it does for training levels, so
    // that field must not be overwritten before the call.
    const eLevel next = storyNext(*this);
    previousLevel = level;
    nextLevel = next;
    return true;
}

bool level_returnToPreviousInn() {
    LevelManager& lm = game.levelManager;
    const int l = lm.level;
    if (l < 13 || l > 28) return false;
    struct Chapter {
        int last, inn, firstBit;
    };
    // The first row whose last level is not below l is taken, so rows must ascend. Level 17 passes
    // 13 and 15 and stops at 19: play goes to inn 9 and bits 16 to 28 are cleared, which takes
    // back the progress of later chapters too.
    static constexpr Chapter kChapters[] = {{13, 7, 13}, {15, 8, 14}, {19, 9, 16}, {21, 10, 20}, {28, 11, 22}};
    for (const Chapter& c : kChapters) {
        if (l > c.last) continue;
        lm.previousLevel = lm.level;
        lm.nextLevel = eLevel(c.inn);
        clearFlagBits(c.firstBit, 28);
        break;
    }
    Game::fRecentInnLevel = kLevelNone;
    Game::fLevelCheatActive = Game::fLevelCheatFromInn = 0;
    return true;
}

bool level_returnToBeginningOfLevel() {
    LevelManager& lm = game.levelManager;
    const int l = lm.level;
    struct Section {
        int first, last, lastBit;
    };
    static constexpr Section kSections[] = {{14, 15, 15}, {16, 19, 19}, {20, 21, 21}, {22, 25, 25}, {26, 28, 28}};
    for (const Section& s : kSections) {
        // The first level of a section is turned down as well, since there is nothing earlier to
        // go back to. Level 24 returns to 22 and clears bits 22 to 25, while level 22 itself gives
        // false.
        if (l <= s.first || l > s.last) continue;
        lm.previousLevel = lm.level;
        lm.nextLevel = eLevel(s.first);
        // A replay runs over levels that may be beaten already, so it must not take their bits
        // away.
        if (!Game::fLevelCheatActive) clearFlagBits(s.first, s.lastBit);
        return true;
    }
    return false;
}

unsigned int level_setLatestMovieId(unsigned int mask) {
    // The assignment happens only for a nonzero movie. Otherwise the latest id keeps its value and
    // 51 is returned.
    if (const u8 movie = level_rewardMovieId(mask)) return Game::latestUnlockedMovieId = movie;
    return 51;
}

// ---- the restart -----------------------------------------------------------------------

void LevelManager::startResetLevel(unsigned char kind) {
    // Stays set until resetLevel clears it, which keeps startDeathSequence from starting a death
    // while the screen fades. The restart itself waits for the callback at the end of the 60
    // frames.
    resetFlag = 1;
    startFade(getFader(), 0, 128, 60, level_resetLevelFaderDone);
    game.frontendManager.fe_set_data("pause_menu_disabled", "1");
    pendingMessage = 33;
    game.resetting = 1;
    // Any kind but 4 drops the arena mode that would be carried over the restart.
    if (kind != 4) arenaKeepMode = 0;
}

void level_resetLevelFaderDone(FaderEvent event, unsigned int) {
    if (event == FADER_FINISHED) level_restartLevel(false);
}

void level_restartLevel(bool fromDeath) {
    LevelManager& lm = game.levelManager;
    // A death restarts the level it happened in, even inside a continued section, and a recorded
    // save may then be loaded over it.
    if (!fromDeath && level_isSpecialRestart(lm.level)) {
        // A continued section starts over from its first level.
        game.exitFlags |= kExitRestart;
        game.exitLevel(2);
        return;
    }
    lm.resetLevel();
    if (Camera* c = game.cameraManager.getCamera()) {
        c->resetFollowMode();
        const Point4d& at = lm.startInfo.cameraStart;
        const Point4d& look = lm.startInfo.cameraStartLookAt;
        // All six coordinates at zero mean the level gives no starting view. The follow camera set
        // up just before is then kept.
        const bool none = at.x == 0.0f && at.y == 0.0f && at.z == 0.0f && look.x == 0.0f && look.y == 0.0f &&
                          look.z == 0.0f;
        if (!none) c->resetStationaryMode(&at, &look, 5.0f);
    }
    startFade(lm.getFader(), 128, 0, 60, nullptr);
    game.pause(false, 99999.0f);
    game.sfxManager.paused = 0;
    SoundManager& s = game.soundManager;
    s.playDialogNow(99999, false);
    s.playMusic(99999, false);
    s.setGlobalExcite(0);
    s.resetLevel(0);
    s.playMusicAtGameTime(lm.musicId, game.gameTime + 1.0f);
    game.frontendManager.fe_set_data("pause_menu_disabled", "0");
    game.restartRequested = 1;
    game.resetting = 0;
    if (lm.autoSaver) lm.autoSaver->CancelAutoSaveRequest();
}

void LevelManager::resetLevel() {
    Game::fArenaGameStarted = 0;
    arenaState = kArenaNotRunning;
    nextLevel = kLevelNone;
    game.padManager.reset();
    // Must come before resetSconces below, which sets the strips from the switches.
    for (u32& sw : switches) sw = 0;
    game.cameraManager.reset();
    if (Camera* c = game.cameraManager.getCamera()) {
        c->stopWobble();
        c->stopShake();
        c->setTarget(gPlayer1Handle);
        c->setMode(11, false);
    }
    killLevelSounds();
    soundsStarted = 0;
    windLevel = 0;
    game.npcMaster.reset();
    if (envBase* env = envBase::pTheEnvironmentBase) {
        env->Message(0, 0);
        envYState state{};
        const int sets = env->Message(411, 0) - 1;
        // The count less one, held to 1 at most: one set gives 0, two give 1, five still give 1,
        // and a count of 0 gives -1.
        state.textureSet = static_cast<s8>(sets < 1 ? sets : 1);
        state.focalLength = 400.0f;
        state.fog = envYFogInfo{120.0f, 130.0f, 0, 0, 0, 0};
        env->Message(426, static_cast<int>(reinterpret_cast<intptr_t>(&state)));
    }
    game.objManager.reset();
    if (envBase* env = envBase::pTheEnvironmentBase) env->Message(431, 0);
    resetLevelChallenges();
    game.sfxManager.reset();
    resetFlag = 0;
    if (level == 22) resetSconces(129, 135);
    deathState = deathStatePrev = 0;
    arenaModeState = arenaPlayAgainState = 0;
    Game::fArenaGameOver = 0;
    pendingMessageDelay = 0.0f;
    pendingMessage = 33;
}

// ---- the death sequence ----------------------------------------------------------------

void LevelManager::startDeathSequence() {
    // Repeated calls during a death or a restart are ignored, so the sequence cannot begin again
    // halfway. In an arena, fArenaCanExit shows that the death has already run its course.
    if (deathState != 0 || resetFlag) return;
    if (level_isArena(level) && Game::fArenaCanExit) return;
    deathState = 1;
}

void level_DeathFade0Done(FaderEvent event, unsigned int) {
    // State 8 only waits, so this callback and the next one decide what follows the black screen:
    // 3 for the menu, 9 for the restart.
    if (event == FADER_FINISHED) game.levelManager.deathState = 3;
}

void level_DeathFaderDone(FaderEvent event, unsigned int) {
    if (event == FADER_FINISHED) game.levelManager.deathState = 9;
}

namespace {

// 255 stands for none, and either field holding it is enough to rule a load out.
bool haveRecordedSave(const LevelManager& lm) { return lm.lastSaveSlot != 255 && lm.lastSaveBuffer != 255; }

void fadeToBlackOnDeathLayer(LevelManager& lm, int frames, FaderCallback cb) {
    Fader* f = lm.getFader();
    if (!f) return;
    f->z = kFaderDeathLayer;
    startFade(f, 0, 128, frames, cb);
}

float scriptNumber(const char* name) { return game.frontendManager.fe_get_number(name); }

}  // namespace

// The usual path is 1, 2, 8, 3, 4. From the menu, answer 1 goes through 10 and 11 to the exit.
// Answer 2 goes through 5, then by way of 6 or directly to 7, 8 and 9, where the level restarts.
// The timer grows after each step, so a state that waits must have it zeroed on entry.
void LevelManager::updateDeathSequence() {
    FrontendManager& fe = game.frontendManager;
    switch (deathState) {
    case 0: return;
    case 1:
        deathState = 2;
        if (Camera* c = game.cameraManager.getCamera()) c->setMode(18, false);
        if (!level_isArena(level))
            if (ScreenBorder* b = getScreenBorder())
                b->StartFade(IColorVector{0, 0, 0, 0}, IColorVector{0, 0, 0, 128}, 2.0f);
        fe.fe_set_data("pause_menu_disabled", "1");
        break;
    case 2:
        if (deathTimer <= 4.0f) break;
        deathTimer = 0.0f;
        // An arena shows no restart menu: the sequence ends here and the flag lets the arena be
        // left.
        if (level_isArena(level)) {
            deathState = 0;
            Game::fArenaCanExit = 1;
            break;
        }
        fadeToBlackOnDeathLayer(*this, 180, level_DeathFade0Done);
        deathState = 8;
        break;
    case 3: {
        // The screen is black at this point, so the swap to an empty scene is not seen. The short
        // fade back then uncovers the menu alone.
        setupBlankDrawContext();
        startFade(getFader(), 128, 0, 15, nullptr);
        game.pause(true, 99999.0f);
        Game::fArenaCanExit = 0;
        fe.fe_spawn("RestartMenu", -1);
        deathState = 4;
        break;
    }
    case 4: {
        // Polled on every call until the menu script answers; a value other than 1 or 2 keeps the
        // state.
        const int answer = static_cast<int>(scriptNumber("__rsreturnvalue"));
        if (answer == 1) {
            deathTimer = 0.0f;
            deathState = 10;
            game.soundManager.playSound(static_cast<int>(0xFFFF0002u), 0, 0, &SoundManager::defaultAdvancedSettings);
        } else if (answer == 2) {
            deathTimer = 0.0f;
            deathState = 5;
            game.soundManager.playSound(131, 0, 0, &SoundManager::defaultAdvancedSettings);
        }
        break;
    }
    case 5:
        deathTimer = 0.0f;
        if (haveRecordedSave(*this)) {
            fe.fe_spawn("ContinueLoadMessage", -1);
            deathState = 6;
        } else {
            deathState = 7;
            vuduve_continueGame(levelPlayer());
        }
        break;
    case 6: {
        const int card = static_cast<int>(scriptNumber("clmMemCard"));
        // Values 0 and 2 lead to the two states that wait for the player's decision about the
        // card. With any other value the message stays up until the timer passes 3.5.
        if (card == 0 || card == 2) {
            deathState = card == 0 ? 12 : 13;
            deathTimer = 0.0f;
        } else if (deathTimer > 3.5f) {
            deathTimer = 0.0f;
            deathState = 7;
        }
        break;
    }
    case 7:
        fadeToBlackOnDeathLayer(*this, 90, level_DeathFaderDone);
        deathState = 8;
        break;
    case 8: break;
    case 9: {
        deathState = 0;
        deathTimer = 0.0f;
        if (FontManager* fm = fe_fonts())
            for (TextMessage*& m : deathMessages)
                if (m) fm->KillMessage(m);
        deathMessages[0] = deathMessages[1] = nullptr;
        // The reset has to come before the card load, because resetLevel would wipe switches and
        // other state that the load brings back.
        level_restartLevel(true);
        if (haveRecordedSave(*this)) {
            game.cardSlot = lastSaveSlot;
            game.cardBufferIndex = lastSaveBuffer;
            if (!LoadLevelStateFromMC(lastSaveSlot, lastSaveBuffer)) fe.fe_spawn("ErrorLoadingGame2", -1);
        }
        restoreNormalDrawContext();
        // A fade from clear to clear in no time removes the border that state 1 darkened.
        if (ScreenBorder* b = getScreenBorder()) b->StartFade(IColorVector{0, 0, 0, 0}, IColorVector{0, 0, 0, 0}, 0.0f);
        game.loadingAfterDeath = 1;
        break;
    }
    case 10:
        if (deathTimer > 8.0f) {
            deathTimer = 0.0f;
            deathState = 11;
        }
        break;
    case 11:
        if (Fader* f = getFader()) f->z = Fader::kDefaultZ;
        game.pause(false, 99999.0f);
        game.exitFlags |= kExitDeathQuit;
        game.exitLevel(2);
        // When the exit did not set the level exit flag, there is no next level to go to and the
        // game returns to the shell instead.
        if (!(game.exitFlags & kExitLevel)) {
            game.returnToShell = 1;
            nextLevel = kLevelNone;
        }
        // Parks the machine, so that later calls do not ask for the exit again.
        deathState = 8;
        break;
    case 12:
    case 13: {
        const int status = static_cast<int>(scriptNumber("clmStatus"));
        if (status == 1) {
            deathTimer = 0.0f;
            fe.fe_spawn("RestartMenu", -1);
            deathState = 4;
        } else if (status == 2) {
            deathState = 9;
            // Recording 255 twice marks that there is no save, so state 9 restarts the level
            // without trying the card again.
            recordSave(255, 255);
        }
        break;
    }
    default: break;
    }
    deathTimer += game.frameTime;
}

// ---- the blank draw context ------------------------------------------------------------

void LevelManager::setupBlankDrawContext() {
    if (Camera* c = game.cameraManager.getCamera()) {
        // A spot far from the origin, looking along z, to keep the level out of view behind the
        // menu.
        const Point4d at(1000.0f, 1000.0f, 1000.0f, 1.0f), look(1000.0f, 1000.0f, 1001.0f, 1.0f);
        c->cutTo(&at, &look);
        c->setMode(14, true);
    }
    if (envBase* env = envBase::pTheEnvironmentBase) env->Message(430, 0);
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->SetClearColor(0, 0, 0, 128);
    if (WeatherManager* w = game.sfxManager.weatherManager) w->EnableRainSnow(false);
}

// Undoes the blank context except for the camera, which level_restartLevel has already set up
// again.
void LevelManager::restoreNormalDrawContext() {
    if (envBase* env = envBase::pTheEnvironmentBase) env->Message(430, 1);
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv)
        d->SetClearColor(clearColour.r, clearColour.g, clearColour.b, clearColour.a);
    if (WeatherManager* w = game.sfxManager.weatherManager) w->EnableRainSnow(true);
}
