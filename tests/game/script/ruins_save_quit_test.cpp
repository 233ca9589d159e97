// The demo disc's ruins script in a run of the level with a card in slot 1:
// start opens the pause page, triangle saves the game into slot A with a
// save scroll, square quits to the title. The card is empty, or holds a save
// set whose main file is cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "common/sys_fixture.h"
#include "fixtures/demo_icons.h"
#include "fixtures/demo_text.h"
#include "fixtures/save_writer.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "host/iop.h"
#include "script/frontend.h"
#include "shell/mcgame_card.h"
#include "shell/mcgame_save.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The pause page opens once the level's opening picture has gone (it holds
// the temp buffer, which the card commands need, until field 109).
constexpr u64 kOpen = 120, kSave = 135, kSaved = 150, kQuit = 160;

struct SaveQuitRun {
    float saved = -1;
    bool savedText = false;
    bool loadable = false;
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
        r.loadable = mcgCheckSlotOnCard(0, 0);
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

std::vector<u8> cardFile(const std::string& name) {
    std::ifstream in(host::mcFolder(0, 0) + "/" + productId + "/" + name, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// On a card whose save set's main file is cut short (slot C held a game with
// unlocks), the save says the file is damaged in one line, makes the main
// file afresh and saves into slot A, which a load takes; slot C's files are
// left as they were.
TEST(RuinsSaveAndQuit, TriangleSavesIntoSlotASquareQuits) {
    const std::string damaged = "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it cannot be read whole\n";
    for (const bool cutShort : {false, true}) {
        const char* what = cutShort ? "a main file cut short" : "an empty card";
        gRun = SaveQuitRun{};
        const u32 cardId = Game::save_game_card_id;
        const s64 music = Game::musicVolume;
        const scratchdir::Dir cards("ruins-save-cards");
        std::vector<u8> slotC, unlockedC;
        if (cutShort) {
            const std::string set = cards.path() + "/slot0";
            fixtures::SaveMain main;
            main.slots[2].level = kLevelRuins;
            main.slots[2].seconds = 300;
            fixtures::SaveSlot slot;
            slot.gameSeconds = 300;
            fixtures::SaveUnlocked unlocked;
            unlocked.codeFlags0 = 0x5;
            ASSERT_TRUE(fixtures::saveWriteSet(set, main, 2, slot, unlocked));
            std::filesystem::resize_file(set + "/" + productId + "/" + productId, 100);
            slotC = fixtures::saveSlotBytes(slot);
            unlockedC = fixtures::saveUnlockedBytes(unlocked);
            demotest::pendingStart().cards = cards.path();
        }
        demotest::drawNoPictures();
        std::vector<fixtures::WadFile> extra = fixtures::demoStringTableFiles();
        for (fixtures::WadFile& f : fixtures::demoIconFiles()) extra.push_back(std::move(f));
        systest::TerminalCapture terminal;
        ASSERT_EQ(demotest::runRuins(saveQuitFrame, presses(), extra), 0) << what << ": " << terminal.text();
        const std::string said = terminal.text();
        Game::save_game_card_id = cardId;
        Game::musicVolume = music;
        const SaveQuitRun& r = gRun;
        EXPECT_EQ(r.saved, 1.0f) << what;
        EXPECT_TRUE(r.savedText) << what;
        EXPECT_TRUE(r.loadable) << what << ": slot A's game cannot be loaded";
        EXPECT_TRUE(r.quit) << what;
        EXPECT_LT(r.lastField, kQuit + 60) << what;
        fixtures::SaveMain main;
        ASSERT_TRUE(fixtures::saveReadMain(cardFile(productId), main)) << what;
        EXPECT_EQ(main.slots[0].level, kLevelRuins) << what;
        const size_t at = said.find(damaged);
        EXPECT_EQ(at != std::string::npos, cutShort) << what << ": " << said;
        if (!cutShort) continue;
        EXPECT_EQ(said.find(damaged, at + 1), std::string::npos) << what << ": named twice: " << said;
        EXPECT_EQ(cardFile("SAVE2"), slotC) << what << ": slot C's game was lost";
        EXPECT_EQ(cardFile("UNL2"), unlockedC) << what << ": slot C's unlocks were lost";
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
