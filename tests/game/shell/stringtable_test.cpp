#include "shell/StringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_text.h"
#include "fixtures/str_writer.h"
#include "flow/game.h"
#include "shell/shell.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Runs `fn` on a console whose data WAD holds `files`; the run's exit code.
int onConsole(const std::vector<fixtures::WadFile>& files, const std::function<void()>& fn) {
    engtest::mountDisc(filetest::wadOf(files));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        fn();
    });
    engtest::mountDisc();
    return rc;
}

std::string text(const char* s) { return s ? s : "<null>"; }

TEST(StringTableFile, RecordsEndInANulAndPadToFourBytes) {
    // A 3-byte text: 8 + 3 + the NUL is 12 from the record's start, so no padding;
    // a 4-byte text needs 3 zero bytes after its NUL.
    const std::vector<u8> three = fixtures::strBytes({{7, "abc"}});
    ASSERT_EQ(three.size(), 16u);
    EXPECT_EQ(three[15], 0);
    EXPECT_EQ(std::string(three.begin() + 12, three.begin() + 15), "abc");
    const std::vector<u8> four = fixtures::strBytes({{7, "abcd"}, {8, "x"}});
    ASSERT_EQ(four.size(), 4u + 16u + 12u);
    for (size_t i = 16; i < 20; i++) EXPECT_EQ(four[i], 0) << i;
    EXPECT_EQ(four[20], 8);  // the next record's id on the 4-byte boundary
    EXPECT_EQ(fixtures::strLengthOffset({{7, "abcd"}, {8, "x"}}, 1), 24u);
}

TEST(StringTables, LookupsAddingAndLanguages) {
    const std::vector<fixtures::StrRecord> english = {{1, "abc"}, {2, "abcd"}, {3, ""}, {2, "second"}, {9, "~EX~ go"}};
    const std::vector<fixtures::WadFile> files = {{"Text\\Us.str", fixtures::strBytes(english)},
                                                  {"Text\\French.str", fixtures::strBytes({{1, "fr"}})},
                                                  {"Text\\German.str", fixtures::strBytes({})},
                                                  {"Text\\Spanish.str", fixtures::strBytes({{1, "es"}})}};
    ASSERT_EQ(onConsole(files,
                        [&] {
                            StringTableManager m;
                            // Nothing current: no text and no count.
                            EXPECT_EQ(m.GetString(1), nullptr);
                            EXPECT_EQ(m.GetNumEntries(), -1);
                            EXPECT_EQ(m.AddStringTable(0, "Text\\Us.str"), 0);
                            EXPECT_EQ(m.GetString(1), nullptr);  // added, not yet current
                            EXPECT_EQ(m.SetCurrentStringTable(0), 0);
                            EXPECT_EQ(m.GetNumEntries(), 5);
                            struct Case {
                                int id;
                                std::string text;
                            } cases[] = {{1, "abc"}, {2, "abcd"}, {3, ""}, {9, "~EX~ go"}, {4, "<null>"}, {-1, "<null>"}};
                            for (const Case& c : cases) EXPECT_EQ(text(m.GetString(c.id)), c.text) << c.id;
                            // Count 0: loads, and every lookup is null.
                            m.AddStringTable(3, "Text\\German.str");
                            EXPECT_EQ(m.SetCurrentStringTable(3), 0);
                            EXPECT_EQ(m.GetNumEntries(), 0);
                            EXPECT_EQ(m.GetString(1), nullptr);
                            // The same language twice: the first added wins.
                            m.AddStringTable(1, "Text\\French.str");
                            m.AddStringTable(1, "Text\\Spanish.str");
                            EXPECT_EQ(m.SetCurrentStringTable(1), 0);
                            EXPECT_EQ(text(m.GetString(1)), "fr");
                            // A language never added: -1 and the current table stays.
                            EXPECT_EQ(m.SetCurrentStringTable(5), -1);
                            EXPECT_EQ(text(m.GetString(1)), "fr");
                            // A null path makes an empty table of no language.
                            StringTable t;
                            EXPECT_EQ(t.Init(4, nullptr), -1);
                            EXPECT_EQ(t.count, 0);
                            m.Destroy();
                            EXPECT_EQ(m.current, nullptr);
                            EXPECT_EQ(m.first, nullptr);
                            EXPECT_EQ(m.GetString(1), nullptr);
                            EXPECT_EQ(m.SetCurrentStringTable(1), -1);
                        }),
              0);
}

// The count and the lengths come from the file: one that runs past the end
// is refused with one line, and its lookups give nothing.
TEST(StringTables, ADamagedTableIsRefused) {
    const std::vector<fixtures::StrRecord> records = {{1, "one"}, {2, "two!"}};
    auto damaged = [&](size_t offset, u32 value) {
        std::vector<u8> b = fixtures::strBytes(records);
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    std::vector<u8> cut = fixtures::strBytes(records);
    cut.resize(cut.size() - 6);
    std::vector<u8> unterminated = fixtures::strBytes({{1, "abcd"}});
    unterminated[16] = 'x';
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    } cases[] = {{"count past the end", damaged(0, 3)},
                 {"huge count", damaged(0, 0x40000000)},
                 {"length past the end", damaged(fixtures::strLengthOffset(records, 1), 200)},
                 {"huge length", damaged(fixtures::strLengthOffset(records, 0), 0xFFFFFFF0u)},
                 {"cut short", cut},
                 {"no NUL after the text", unterminated},
                 {"shorter than a count", {1, 0}}};
    for (const Case& c : cases) {
        std::string log;
        ASSERT_EQ(onConsole({{"Text\\Us.str", c.bytes}},
                            [&] {
                                systest::TerminalCapture terminal;
                                StringTableManager m;
                                m.AddStringTable(0, "Text\\Us.str");
                                EXPECT_EQ(m.SetCurrentStringTable(0), 0) << c.what;
                                EXPECT_EQ(m.GetNumEntries(), 0) << c.what;
                                EXPECT_EQ(m.GetString(1), nullptr) << c.what;
                                log = terminal.text();
                            }),
                  0)
            << c.what;
        EXPECT_EQ(log, "StringTable::Init-Text\\Us.str is damaged, its texts are not used\n") << c.what;
    }
    // A missing file is reported by the file system and gives an empty table
    // (the data WAD holds another file: a WAD that lists none is refused).
    ASSERT_EQ(onConsole({{"Text\\Us.str", std::vector<u8>{'x'}}},
                        [&] {
                            StringTableManager m;
                            m.AddStringTable(2, "Text\\Italian.str");
                            EXPECT_EQ(m.SetCurrentStringTable(2), 0);
                            EXPECT_EQ(m.GetString(1), nullptr);
                        }),
              0);
}

// The launcher's language picks the table the game loads.
TEST(StringTables, TheLauncherLanguageChoosesTheTable) {
    struct Case {
        const char* launcher;
        u8 language;
        std::string title;
    } cases[] = {{"0", 0, "THE RUINS"}, {"1", 1, "LES RUINES"}, {"2", 3, "DIE RUINEN"},
                 {"3", 4, "LAS RUINAS"}, {"4", 2, "LE ROVINE"}, {"9", 0, "THE RUINS"}};
    const u8 saved = Game::language;
    for (const Case& c : cases) {
        const char* args[] = {"vorundel", c.launcher, "0", "0", "60", "960", nullptr};
        gDemoData.Startup(6, const_cast<char**>(args));
        EXPECT_EQ(Game::language, c.language) << c.launcher;
        std::string title;
        ASSERT_EQ(onConsole(fixtures::demoStringTableFiles(),
                            [&] {
                                game.stringTableManager.Destroy();
                                game.loadStringTable();
                                title = text(game.stringTableManager.GetString(fixtures::kDemoTextTitle));
                                game.stringTableManager.Destroy();
                            }),
                  0);
        EXPECT_EQ(title, c.title) << c.launcher;
    }
    const char* none[] = {"vorundel", nullptr};
    gDemoData.Startup(1, const_cast<char**>(none));
    gDemoData.Language = 0;
    Game::language = saved;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
