// The level state of a saved game read back from the card while a level
// runs: its environment state and sound context, for a continue after death.
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "flow/levelstart.h"
#include "shell/mcgame_card.h"

bool LoadLevelStateFromMC(int slot, int buffer) {
    bool ok = false;
    if (mcgLoadSummaryDataNB(slot)) {
        mcgCommandResult result{};
        while (!mcgGetStatus(result)) game_waitVSync();
        ok = result.success == 1;
    }
    const mcgGameBufferSummary* summary = ok ? mcgGetSummaryData(buffer) : nullptr;
    if (summary && summary->used) {
        // A summary rebuilt from its slot file: the level's own start state.
        LevelStartInfo info;
        info.envState = summary->envState;
        info.soundContext = summary->soundContext;
        if (!mcgSummaryHasLevelState(summary->envState) && summary->level < kLevelCount)
            LoadLevelSettings(static_cast<eLevel>(summary->level), info);
        info.envState.focalLength = 400.0f;
        level_applyEnvironmentState(info.envState);
        game.soundManager.resetLevel(info.soundContext);
        return true;
    }
    envYState state{};
    state.textureSet = 1;
    state.skyLayerShift = 0;
    state.focalLength = 400.0f;
    state.fog = envYFogInfo{120.0f, 130.0f, 0, 0, 0, 0};
    level_applyEnvironmentState(state);
    return false;
}
