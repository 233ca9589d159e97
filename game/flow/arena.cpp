// Arena rounds: the mode question (body count or time attack), the round's
// clock, the best results and their announcement, and the play-again
// question that restarts the arena.
#include <cstdio>

#include "collis/mscai.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "flow/levelmanager.h"
#include "player/combosfx.h"
#include "player/player.h"
#include "player/vuduve_internal.h"
#include "sprite/font.h"
#include "tSystem/sysStatus.h"

namespace {

// Runs an arena round from the mode question to the restart. updateArena is the per-frame entry:
// it calls updateArenaState, which asks for the mode and calls startArenaGame, then advances the
// clock and looks for the end of the round. The end sets fArenaGameOver; once the combo, sound
// words and pending work have finished, fArenaCanExit follows, and updateArenaState then asks the
// play-again question and begins the reset. The round flags, clocks and best results are static
// members of Game, while the question states belong to LevelManager.
constexpr float kTimeAttackGiveUp = 1800.0f;

// Relies on the arena levels being numbered in a row from kLevelArena1. A level before that gives
// a negative index, so it is meant for arena levels only.
int arenaIndex(int level) { return level - kLevelArena1; }

bool paused() { return (game.stateFlags & 1) != 0; }

Player* arenaPlayer() { return vuduve_playerOf(gPlayer1Handle); }

// A missing player counts as no combo, and in wordsDone as no words, so neither test holds up the
// round when there is no player.
bool comboOff() {
    const Player* p = arenaPlayer();
    return !p || !p->comboSfx.active;
}

bool wordsDone() {
    const Player* p = arenaPlayer();
    return !p || !p->comboSfx.words.isRunning();
}

// Gives an empty text for a missing string, so the result can go straight to a %s format.
const char* string(int id) {
    const char* s = game.stringTableManager.GetString(id);
    return s ? s : "";
}

// The player's sound words: the string with the fanfare at once, the
// result a second later.
void announce(int stringId, const char* result) {
    Player* p = arenaPlayer();
    if (!p) return;
    ComboSfxSoundText& w = p->comboSfx.words;
    w.init();
    w.addSoundText(183, string(stringId), 0.0f);
    w.addSoundText(kComboNoSound, result, 1.0f);
    w.start();
}

}  // namespace

// A time attack's result as whole minutes and seconds ("1:01").
void arena_formatTime(float seconds, char* out, unsigned size) {
    // Fractions of a second are dropped: 61.9 becomes 61, then 1 and 1, and the padded format
    // gives 1:01. Minutes are not folded into hours, so 3600 gives 60:00.
    const int whole = static_cast<int>(seconds);
    const int m = whole / 60, s = whole % 60;
    std::snprintf(out, size, s < 10 ? "%d:0%d" : "%d:%d", m, s);
}

bool LevelManager::startArenaGame() {
    if (!level_isArena(level)) return false;
    Game::fArenaGameStarted = 1;
    Game::fArenaGameOver = 0;
    Game::fArenaCanExit = 0;
    // fArenaTimeAttack must be set before the call, as it picks the clock: time attack counts up
    // from zero, body count counts down from the arena's own limit.
    if (Game::fArenaTimeAttack) Game::fArenaTimeAttackTimer = 0.0f;
    else Game::fArenaBodyCntTimer = Game::fArenaBodyCntTimerLimits[arenaIndex(level)];
    arenaState = kArenaRunning;
    addLevelChallenges(false);
    return true;
}

bool LevelManager::isArenaModeValid() const { return !level_isArena(level) || arenaModeState == 2; }

// Only tests and changes nothing. updateArena uses the same conditions to set fArenaCanExit, so
// the two should stay alike.
bool LevelManager::checkExitArenaGame() {
    return Game::fArenaGameOver && !resetFlag && comboOff() && wordsDone() && pendingChallengeEffect == 65 &&
           pendingMessage == 33 && !arenaAutoSavePending;
}

void LevelManager::exitArenaGame() { Game::fArenaCanExit = 1; }

void LevelManager::updateArenaState() {
    FrontendManager& fe = game.frontendManager;
    // arenaModeState is 0 before the question, 1 while it is open and 2 once the mode is settled
    // and the round has been started.
    if (!paused() && arenaModeState == 0) {
        // Set by the play-again answer: the question is skipped and fArenaTimeAttack keeps its
        // value from the last round.
        if (arenaKeepMode) {
            arenaModeState = 2;
            startArenaGame();
        } else if (game.gameTime > 0.5f) {
            char text[128];
            // The limit is in seconds and is shown as whole minutes, so 180 gives 3.
            const int minutes = static_cast<int>(Game::fArenaBodyCntTimerLimits[arenaIndex(level)] / 60.0f);
            std::snprintf(text, sizeof text, "%s %i %s", string(410), minutes, string(411));
            fe.fe_set_data("amText4String", text);
            fe.fe_spawn("GetArenaMode", -1);
            arenaModeState = 1;
        }
    }
    if (arenaModeState == 1) {
        const int state = static_cast<int>(fe.fe_get_number("amState"));
        if (state == 1) {
            for (const char* name : {"ARENA_TEXT_1", "ARENA_TEXT_3", "ARENA_TEXT_4"})
                if (TextMessage* m = fe.fe_get_text(name)) m->SetHandle(1);
        } else if (state == 3) {
            // Selection 0 is time attack, anything else body count. It is stored before
            // startArenaGame, which reads it.
            Game::fArenaTimeAttack = fe.fe_get_number("gamSelected") == 0.0f ? 1 : 0;
            arenaModeState = 2;
            startArenaGame();
        }
    }
    if (paused()) return;
    // No auto-saver counts as not idle, so the play-again question waits for one to exist and
    // finish.
    const bool saverIdle = autoSaver && autoSaver->isIdle();
    if (Game::fArenaCanExit && deathState == 0 && saverIdle && !resetFlag &&
        (arenaModeState == 0 || arenaModeState == 2) && pendingMessage == 33 && pendingChallengeEffect == 65 &&
        !arenaAutoSavePending && arenaPlayAgainState == 0) {
        fe.fe_spawn("GetArenaContinue", -1);
        arenaPlayAgainState = 1;
    }
    if (arenaPlayAgainState == 1 && static_cast<int>(fe.fe_get_number("amState")) == 3) {
        // Both answers restart the arena; selection 0 keeps the mode, any other has it asked
        // again. State 2 below keeps this block from running twice for one answer.
        arenaKeepMode = fe.fe_get_number("gacSelected") == 0.0f ? 1 : 0;
        arenaPlayAgainState = 2;
        if (autoSaver) autoSaver->CancelAutoSaveRequest();
        Game::fArenaCanExit = 0;
        resetFlag = 1;
        if (Fader* f = getFader()) {
            IColorVector from{0, 0, 0, 0}, to{0, 0, 0, 128};
            f->Start(from, to, 60, level_resetLevelFaderDone, 0);
        }
        fe.fe_set_data("pause_menu_disabled", "1");
        pendingMessage = 33;
        game.resetting = 1;
    }
}

void LevelManager::updateArena() {
    if (game.debug.debugArena && !Game::fArenaGameStarted) {
        sysStatus::Print("press square for time attack, circle for body cnt\n");
        if (mscai_isButtonPressed(0, 128)) {
            Game::fArenaTimeAttack = 1;
            startArenaGame();
        } else if (mscai_isButtonPressed(0, 32)) {
            Game::fArenaTimeAttack = 0;
            startArenaGame();
        }
    }
    // Must come before the started test, because this call is what starts a round in normal play.
    updateArenaState();
    if (!Game::fArenaGameStarted) return;
    const bool playerFree = !resetFlag && comboOff() && wordsDone() && pendingChallengeEffect == 65 &&
                            pendingMessage == 33 && !arenaAutoSavePending;
    if (Game::fArenaGameOver && !Game::fArenaCanExit && playerFree) Game::fArenaCanExit = 1;
    updateArenaHud();
    // The clock stops when paused, and fArenaGameOver keeps the end of the round below from being
    // handled a second time.
    if (Game::fArenaGameOver || paused()) return;

    const int a = arenaIndex(level);
    if (Game::fArenaTimeAttack) {
        Game::fArenaTimeAttackTimer += game.frameTime;
    } else {
        Game::fArenaBodyCntTimer -= game.frameTime;
        if (Game::fArenaBodyCntTimer < 0.0f) Game::fArenaBodyCntTimer = 0.0f;
    }
    // A round does not end in the middle of a combo. If the body-count clock runs out during one,
    // the kills are read only after the combo is over, so its last kills still count.
    const bool roundEndFree = !paused() && comboOff() && pendingChallengeEffect == 65;
    bool announced = false;
    // A new best is announced, an auto-save asked for, and the game held
    // until the words are done.
    auto newBest = [&](int stringId, const char* result) {
        announce(stringId, result);
        if (autoSaver) {
            // 7 is 5 and 3 combined, 3 being the flags of the plain request at the end of
            // updateArena. One request thus covers both, and clearing the pending mark stops the
            // second from being made.
            const unsigned flags = arenaAutoSavePending ? 7 : 5;
            arenaAutoSavePending = 0;
            autoSaver->RequestAutoSave(flags, 1.0f, kLevelNone);
        }
        game.pause(true, 99999.0f);
        announced = true;
    };
    if (!Game::fArenaTimeAttack) {
        const bool running = Game::fArenaBodyCntTimer > 0.0f && !mscai_npcAllDeadAndNotMoving();
        if (!running && roundEndFree) {
            Game::fArenaGameOver = 1;
            const u8 kills = challengeCounter(kCounterKills);
            // A result equal to the best is not announced; the same holds for times below.
            if (kills > Game::fArenaBestBodyCnt[a]) {
                Game::fArenaBestBodyCnt[a] = kills;
                char text[16];
                std::snprintf(text, sizeof text, "%d", kills);
                newBest(913, text);
            }
        }
    } else if (Game::fArenaTimeAttackTimer >= kTimeAttackGiveUp) {
        // After 1800 seconds, half an hour, the round ends without comparing the time. This is
        // tested before the win, so a late win sets no best time.
        Game::fArenaGameOver = 1;
    } else if (mscai_npcAllDeadAndNotMoving() && roundEndFree) {
        Game::fArenaGameOver = 1;
        const float t = Game::fArenaTimeAttackTimer;
        if (t < Game::fArenaBestTimes[a]) {
            Game::fArenaBestTimes[a] = t;
            char text[16];
            arena_formatTime(t, text, sizeof text);
            newBest(912, text);
        }
    }
    if (Game::fArenaGameOver) arenaState = kArenaOver;
    // An auto-save still owed is requested here, during the round as well as at its end, unless a
    // new best has already taken it along.
    if (!announced && arenaAutoSavePending) {
        if (autoSaver) autoSaver->RequestAutoSave(3, 1.0f, kLevelNone);
        arenaAutoSavePending = 0;
    }
}

// The result says whether the level is an arena, not whether anything was printed; the figures
// appear only with debugArena on.
bool LevelManager::updateArenaHud() {
    if (!level_isArena(level)) return false;
    if (!game.debug.debugArena) return true;
    const int a = arenaIndex(level);
    if (Game::fArenaTimeAttack) {
        sysStatus::Print("time attack timer : %f\n", static_cast<double>(Game::fArenaTimeAttackTimer));
        sysStatus::Print("%d kills\n", challengeCounter(kCounterKills));
        sysStatus::Print("best time: %f\n", static_cast<double>(Game::fArenaBestTimes[a]));
    } else {
        sysStatus::Print("body cnt timer: %f\n", static_cast<double>(Game::fArenaBodyCntTimer));
        sysStatus::Print("%d kills\n", challengeCounter(kCounterKills));
        sysStatus::Print("best body cnt %d\n", Game::fArenaBestBodyCnt[a]);
    }
    return true;
}
