// The demo disc's ruins script in a run of the level with a card in slot 1:
// start opens the pause page, triangle saves the game into slot A with a
// save scroll, square quits to the title.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixtures/demo_icons.h"
#include "fixtures/demo_text.h"
#include "fixtures/save_writer.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "host/iop.h"
#include "script/frontend.h"
#include "shell/mcgame_card.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The pause page opens once the level's opening picture has gone (it holds
// the temp buffer, which the card commands need, until field 109).
constexpr u64 kOpen = 120, kSave = 135, kSaved = 150, kQuit = 160;

struct SaveQuitRun {
    float saved = -1;
    bool savedText = false;
    bool quit = false;
    u64 lastField = 0;
} gRun;

void saveQuitFrame() {
    SaveQuitRun& r = gRun;
    const u64 field = demotest::levelField();
    r.lastField = field;

    if (field == kSaved) {
        const dvar* v = game.frontendManager.variables.lookup("system_memcardsave");
        r.saved = v ? v->value : -1.0f;
        r.savedText = game.frontendManager.fe_get_text("psaved") != nullptr;
    }
    if (game.returnToShell && (game.exitFlags & kExitQuitToShell)) r.quit = true;
    // A run that never quits ends here.
    if (field == kQuit + 60) demotest::endLevel();
}

std::vector<fixtures::PadScriptStep> presses() {
    std::vector<fixtures::PadScriptStep> steps = {{0, 0, 0, padtest::input(0)}};
    for (auto [field, button] :
         std::vector<std::pair<u64, u16>>{{kOpen, kPadStart}, {kSave, kPadTriangle}, {kQuit, kPadSquare}}) {
        steps.push_back({field, 0, 0, padtest::input(button)});
        steps.push_back({field + 4, 0, 0, padtest::input(0)});
    }
    return steps;
}

TEST(RuinsSaveAndQuit, TriangleSavesIntoSlotASquareQuits) {
    gRun = SaveQuitRun{};
    const u32 cardId = Game::save_game_card_id;
    const s64 music = Game::musicVolume;
    demotest::drawNoPictures();
    std::vector<fixtures::WadFile> extra = fixtures::demoStringTableFiles();
    for (fixtures::WadFile& f : fixtures::demoIconFiles()) extra.push_back(std::move(f));
    ASSERT_EQ(demotest::runRuins(saveQuitFrame, presses(), extra), 0);
    Game::save_game_card_id = cardId;
    Game::musicVolume = music;
    const SaveQuitRun& r = gRun;
    EXPECT_EQ(r.saved, 1.0f);
    EXPECT_TRUE(r.savedText);
    EXPECT_TRUE(r.quit);
    EXPECT_LT(r.lastField, kQuit + 60);
    fixtures::SaveMain main;
    std::ifstream in(host::mcFolder(0, 0) + "/" + productId + "/" + productId, std::ios::binary);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(fixtures::saveReadMain(bytes, main));
    EXPECT_EQ(main.slots[0].level, kLevelRuins);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
