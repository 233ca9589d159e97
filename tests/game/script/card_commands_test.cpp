// The memory-card script commands on the host card: GetCardInfo's steps
// across frames and the fourteen variables it publishes, the level names and
// times of the save screens, and deleting the only used slot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_icons.h"
#include "fixtures/save_writer.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "script/fe_card.h"
#include "script/frontend.h"
#include "shell/mcgame_poll.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

FrontendManager& fm() { return game.frontendManager; }
std::string setFolder() { return host::mcFolder(0, 0) + "/" + productId; }

const dvar* var(const char* name) { return fm().variables.lookup(name); }
float number(const char* name) {
    const dvar* v = var(name);
    return v && v->type == kVarNumber ? v->value : -999.0f;
}
std::string text(const char* name) {
    const dvar* v = var(name);
    return v && v->type == kVarText ? v->text.c_str() : "<none>";
}

struct CardCommands : ::testing::Test {
    u32 cardId = Game::save_game_card_id;
    void SetUp() override { padtest::resetHost("fecard"); }
    void TearDown() override {
        Game::save_game_card_id = cardId;
        fm().destroy();
        fe_resetCardCommands();
        padtest::resetHost("fecard");
        engtest::mountDisc();
    }

    // Runs fn on a console with the card manager, the demo disc's icons and
    // a script of MAIN running `lines` then parking.
    static int onConsole(const std::vector<std::string>& lines, const std::function<void()>& fn) {
        // The icons, and the levels the slots name (the ruins, the fortress,
        // the necromancer's second level, the sage's and the training yard):
        // any other is not on this disc.
        std::vector<fixtures::WadFile> files = fixtures::demoIconFiles();
        for (const char* dir : {"ruins", "fortress", "necro2", "sage", "training1"})
            files.push_back({std::string("levels/") + dir + "/envview.env", std::vector<u8>(16, 1)});
        engtest::mountDisc(filetest::wadOf(files));
        return engtest::run([&] {
            engtest::createFromDemoWad();
            gFrontendManager = &fm();
            fixtures::ScriptWriter w;
            w.label("MAIN");
            for (const std::string& l : lines) w.line(l);
            w.line("Set done,1");
            fixtures::parkThread(w);
            fm().destroy();
            fm().fe_start_text(w.text().c_str());
            fn();
        });
    }
    // A save set whose main file holds `m`.
    static void saveSet(const fixtures::SaveMain& m) {
        mcgCommandResult r{};
        ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
        std::ofstream out(setFolder() + "/" + productId, std::ios::binary);
        const std::vector<u8> bytes = fixtures::saveMainBytes(m);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Thread passes (one a frame) until MAIN has run past its card lines;
    // the step word of MAIN seen after each pass.
    static std::vector<u32> runFrames() {
        std::vector<u32> steps;
        while (!var("done") && steps.size() < 1000) {
            fm().fe_update_script();
            steps.push_back(fm().threads[0].spare);
        }
        return steps;
    }
};

// Slot A at level 20, slot B at a damaged level 45 (shown with the empty
// slot's picture), slot C at level 13, the last save in C: the survey
// holds MAIN on its line over several frames, steps through the card-info,
// the save-set check and the summary load, and writes its fourteen
// variables.
TEST_F(CardCommands, GetCardInfoStepsAndItsFourteenVariables) {
    std::vector<u32> steps;
    std::vector<std::string> names;
    ASSERT_EQ(onConsole({"SetMemSlot 2", "GetCardInfo"},
                        [&] {
                            fixtures::SaveMain m;
                            m.lastSlot = 2;
                            m.cardId = 77;
                            m.slots[0].level = 20;
                            m.slots[1].level = 45;  // damaged: past the picture table
                            m.slots[2].level = 13;
                            saveSet(m);
                            Game::save_game_card_id = 77;
                            steps = runFrames();
                            for (u32 i = 0; i < fm().variables.count; i++)
                                names.push_back(fm().variables.entries[i].key.c_str());
                        }),
              0);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps.back(), 0u);
    std::vector<u32> seen;
    for (u32 s : steps)
        if (s && (seen.empty() || seen.back() != s)) seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<u32>{1, 3, 5}));
    // The store keeps its names sorted: the fourteen and the script's own.
    EXPECT_EQ(names.size(), 15u);
    const struct {
        const char* name;
        float value;
    } numbers[] = {{"system_memcard_used", 1},      {"system_memcard_formatted", 1},
                   {"system_memcard_space", 1},     {"system_memcard_A", 1},
                   {"system_memcard_B", 1},         {"system_memcard_C", 1},
                   {"system_memcard_recent_buf", 2}, {"system_memcard_overwrite", 1},
                   {"system_memcard_data_exists", 1}, {"system_memcard_different_card", 0}};
    for (const auto& n : numbers) EXPECT_EQ(number(n.name), n.value) << n.name;
    EXPECT_EQ(text("system_memcard_NameA"), "cardKEEPA");
    EXPECT_EQ(text("system_memcard_NameB"), "cardB");
    EXPECT_EQ(text("system_memcard_NameC"), "cardRUINSC");
}

// A card command already running refuses the survey's start: it publishes
// at once, all zeros and the empty slots' pictures.
TEST_F(CardCommands, GetCardInfoRefusedPublishesZeros) {
    std::vector<u32> steps;
    ASSERT_EQ(onConsole({"GetCardInfo"},
                        [&] {
                            ASSERT_TRUE(mcgGetCardInfoNB(0));
                            steps = runFrames();
                            mcgCommandResult r{};
                            mcgWaitForEnd(r);  // the next test's card starts idle
                        }),
              0);
    EXPECT_EQ(steps.size(), 1u);
    for (const char* n : {"system_memcard_used", "system_memcard_space", "system_memcard_A",
                          "system_memcard_data_exists", "system_memcard_recent_buf"})
        EXPECT_EQ(number(n), 0.0f) << n;
    EXPECT_EQ(text("system_memcard_NameA"), "cardA");
    EXPECT_EQ(text("system_memcard_NameC"), "cardC");
}

// The save screens' level names and times: the empty values without a save
// set; a used slot's name id and game time, the sage's level's among them
// (its card has no picture); a slot whose level is not on the disc (past the
// levels, or one this disc lacks) or no game is saved in (a training yard)
// says it is damaged, with one line naming the file, the slot and why.
TEST_F(CardCommands, LevelNamesAndTimes) {
    const struct {
        bool withSet;
        u16 levels[3];
        float names[3];
        const char* times[3];
        const char* why;  // of the damaged slots
    } cases[] = {{false, {0xFFFF, 0xFFFF, 0xFFFF}, {1206, 1206, 1206}, {"0:00", "0:00", "0:00"}, ""},
                 {true, {20, 0xFFFF, 27}, {1210, 1206, 1212}, {"  1:01", "0:00", " 999:59"}, ""},
                 {true, {45, 16, 27}, {1206, 1206, 1212}, {"DAMAGED", "DAMAGED", " 999:59"},
                  "its level is not on the disc"},
                 {true, {5, 1, 0xFFFF}, {1206, 1206, 1206}, {"DAMAGED", "  0:00", "0:00"},
                  "no game is saved in its level"}};
    for (const auto& c : cases) {
        padtest::resetHost("fecard");
        systest::TerminalCapture terminal;
        ASSERT_EQ(onConsole({"GetMemCardLevelNames"},
                            [&] {
                                if (c.withSet) {
                                    fixtures::SaveMain m;
                                    for (int i = 0; i < 3; i++) m.slots[i].level = c.levels[i];
                                    m.slots[0].seconds = 3661;
                                    m.slots[2].seconds = 3600000;
                                    saveSet(m);
                                }
                                runFrames();
                            }),
                  0);
        const char* names[3] = {"level_name_A", "level_name_B", "level_name_C"};
        const char* times[3] = {"level_time_A", "level_time_B", "level_time_C"};
        const std::string said = terminal.text();
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(number(names[i]), c.names[i]) << c.withSet << i;
            EXPECT_EQ(text(times[i]), c.times[i]) << c.withSet << i;
            const std::string line = "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: slot " + std::to_string(i) +
                                     ": " + c.why + "\n";
            const bool damaged = std::string(c.times[i]) == "DAMAGED";
            const size_t at = said.find(line);
            EXPECT_EQ(at != std::string::npos, damaged) << i << ": " << said;
            if (damaged && at != std::string::npos) {
                EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
            }
        }
    }
}

// A card whose main file is cut short shows its three slots damaged; a new
// card then, whose summary load fails before it reads a main file (no card
// answers, or another owner holds the temp buffer), shows none damaged.
TEST_F(CardCommands, ANewCardAfterAFailedSummaryLoadShowsNoSlotDamaged) {
    const struct {
        const char* what;
        std::function<void()> newCard;
        std::function<void()> after;
    } cases[] = {
        {"no card",
         [] {
             host::McFaults f;
             f.noCard = true;
             host::mcSetFaults(0, f);
         },
         [] { host::mcClearFaults(); }},
        {"the temp buffer held", [] { memLockTempBuffer(); }, [] { memUnlockTempBuffer(); }},
    };
    const char* times[3] = {"level_time_A", "level_time_B", "level_time_C"};
    for (const auto& c : cases) {
        padtest::resetHost("fecard");
        std::string before[3], after[3];
        ASSERT_EQ(onConsole({"GetMemCardLevelNames"},
                            [&] {
                                fixtures::SaveMain m;
                                m.slots[0].level = 13;
                                saveSet(m);
                                fs::resize_file(setFolder() + "/" + productId, 100);
                                runFrames();
                                for (int i = 0; i < 3; i++) before[i] = text(times[i]);
                                c.newCard();
                                fm().destroy();
                                fixtures::ScriptWriter w;
                                w.label("MAIN");
                                w.line("GetMemCardLevelNames");
                                w.line("Set done,1");
                                fixtures::parkThread(w);
                                fm().fe_start_text(w.text().c_str());
                                runFrames();
                                for (int i = 0; i < 3; i++) after[i] = text(times[i]);
                                c.after();
                            }),
                  0)
            << c.what;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(before[i], "DAMAGED") << c.what << i;
            EXPECT_EQ(after[i], "0:00") << c.what << i;
        }
    }
}

// Deleting the only used slot deletes the whole save set.
TEST_F(CardCommands, DeletingTheOnlySlotDeletesTheSet) {
    bool before = false;
    ASSERT_EQ(onConsole({"MemCardDelete 1"},
                        [&] {
                            mcgCommandResult r{};
                            ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
                            ASSERT_TRUE(mcgRunToEnd([] { return mcgSaveGameNB(0, 1, false, false, true); }, r));
                            before = fs::exists(setFolder());
                            runFrames();
                        }),
              0);
    EXPECT_TRUE(before);
    EXPECT_EQ(number("system_memdelete"), 1.0f);
    EXPECT_FALSE(fs::exists(setFolder()));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
