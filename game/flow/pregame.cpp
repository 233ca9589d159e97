// The debug play mode's pregame loop: the pregame page over a moving fog
// until the tester starts the game, then what the choice implies: the story
// progress of a level picked from the middle of the story, or a card save's
// summary to load.
#include "debug/menu.h"
#include "eng/engUtil.h"
#include "env/envYModel.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "fx/procfog.h"
#include "shell/mcgame_card.h"
#include "shell/mcgame_save.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

namespace {

// The story levels whose progress bits (13 to 28 of Game::sFlags) a pick implies.
constexpr int kFirstStoryLevel = 13, kLastStoryLevel = 28;

// Levels before `level` count as beaten: bits 13 to level - 1 set, level to 28 clear.
void setStoryProgressBefore(int level) {
    for (int b = kFirstStoryLevel; b <= kLastStoryLevel; b++) {
        if (b < level) Game::sFlags |= u64{1} << b;
        else Game::sFlags &= ~(u64{1} << b);
    }
}

// The picked save's summary, or null when the card gives none.
const mcgGameBufferSummary* cardSummary() {
    if (!mcgLoadSummaryDataNB(game.cardSlot)) return nullptr;
    mcgCommandResult result{};
    while (!mcgGetStatus(result)) {
    }
    if (result.success != 1) return nullptr;
    const mcgGameBufferSummary* s = mcgGetSummaryData(game.cardBufferIndex);
    return s && s->used && s->level < kLevelCount ? s : nullptr;
}

}  // namespace

void PregameMenu() {
    ProcFog fog;
    fog.Init(ProcFogSettings{200, 128, 200, 128});
    sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    if (display) display->ResetRecentVblanks();
    float t = 0.0f;
    while (!game.levelRunning) {
        engBeginFrame();
        if (sysControlSystem* cs = sysControlSystem::s_ControlSystem) cs->Update();
        fog.Update(t * 0.5f);
        fog.Draw(24);
        if (display) t += display->GetFrameTime();
        if (sysStatus::pTheStatus) sysStatus::pTheStatus->Draw(true);
        menu_update();
        menu_draw();
        engEndFrame();
    }
    envYModel::ClearFrameBuffers();
    fog.Destroy();

    LevelManager& lm = game.levelManager;
    const mcgGameBufferSummary* summary = LoadingFromMemCard() ? cardSummary() : nullptr;
    // A save whose files do not make one sound game is refused (one line
    // names the file) before its summary's level is taken: the picked level
    // starts as it would without a card.
    if (summary && !mcgCheckSlotOnCard(game.cardSlot, game.cardBufferIndex)) {
        game.cardSlot = game.cardBufferIndex = -1;
        summary = nullptr;
    }
    if (!LoadingFromMemCard()) {
        if (lm.level >= kFirstStoryLevel && lm.level <= kLastStoryLevel) setStoryProgressBefore(lm.level);
        game.setAvailableLevels();
        return;
    }
    if (!summary) return;
    lm.level = static_cast<eLevel>(summary->level);
    // The level's start file is applied by doLevel afterwards, over this record.
    LevelStartInfo info;
    info.valid = 1;
    info.envState = summary->envState;
    info.envState.focalLength = 400.0f;
    lm.startInfo = info;
    SetupPreLoadData(summary);
}
