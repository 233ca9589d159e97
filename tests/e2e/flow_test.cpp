// vorundel on the demo disc runs the outer loop into the first level's frame
// loop and stops cleanly at the frame limit, with or without the play-mode
// buttons held at start-up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/launch.h"
#include "common/scratch_dir.h"
#include "fixtures/demo_icons.h"
#include "fixtures/pad_script_writer.h"
#include "fixtures/save_writer.h"
#include "host/display.h"
#include "tSystem/sysControl.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A headless run ends with one line giving its speed: the output without it.
std::string withoutSpeedLine(const std::string& out) {
    size_t at = out.rfind("vorundel: ");
    const std::string tail = " fields/s\n";
    if (at != std::string::npos && out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0)
        return out.substr(0, at);
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int run(const std::string& exe, const std::string& args, const std::string& dir, std::string* err) {
    std::string cmd = e2etest::launcher() + exe + " " + args + " >" + dir + "/out.txt 2>" + dir +
                      "/err.txt";
    int status = std::system(cmd.c_str());
    *err = readFile(dir + "/err.txt") + readFile(dir + "/out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The damaged save's run: the level's message is on the screen at the first
// field and gone at the second; it stands within this box of the picture.
// A picture every kShotEvery fields (the fields before a picture are the
// only ones drawn).
constexpr u64 kDamagedOn = 1000, kDamagedOff = 1100, kShotEvery = 100;
static_assert(kDamagedOn % kShotEvery == 0 && kDamagedOff % kShotEvery == 0, "a shot at each field looked at");
constexpr u32 kTextLeft = 130, kTextRight = 280, kTextTop = 285, kTextBottom = 335;

host::PadInput held(u16 buttons) {
    host::PadInput in;
    in.buttons = buttons;
    return in;
}

// Adds presses to a pad script, each held 6 fields.
void addPresses(std::vector<fixtures::PadScriptStep>& pad, std::initializer_list<std::pair<u64, u16>> presses) {
    for (const auto& [field, buttons] : presses) {
        pad.push_back({field, 0, 0, held(buttons)});
        pad.push_back({field + 6, 0, 0, held(0)});
    }
}

// The title's presses from power-on: the logo screens, start on the title,
// then the given presses; each held 6 fields.
std::vector<fixtures::PadScriptStep> titlePresses(std::initializer_list<std::pair<u64, u16>> more) {
    std::vector<fixtures::PadScriptStep> pad = {{0, 0, 0, {}}};
    addPresses(pad, {{230, kPadStart}, {260, kPadStart}, {530, kPadStart}, {570, kPadStart}});
    addPresses(pad, more);
    return pad;
}

// Runs the program headless from power-on on the disc up to the field, the
// pad script written to dir/pad.txt and the cards in dir/cards; a picture
// every `shotEvery` fields into dir/shots when it is not 0.
int runPadded(const std::string& disc, const std::string& dir, const std::vector<fixtures::PadScriptStep>& pad,
              u64 fields, u64 shotEvery, std::string* said) {
    if (!fixtures::writePadScript(dir + "/pad.txt", pad)) return -1;
    return run(std::string(kTestBinaryDir) + "/vorundel",
               "--headless --skip-drawing --gs-threads 1 --frames " + std::to_string(fields) + " --disc " + disc +
                   " --pad-script " + dir + "/pad.txt --cards " + dir + "/cards" +
                   (shotEvery ? " --shots " + dir + "/shots --shot-every " + std::to_string(shotEvery) : ""),
               dir, said);
}

// The player presses through the logo screens and the title into a new game
// (e2etest::newGameFromPowerOn): 900 fields cover boot, the shell, loading and
// level frames without making the emulated run too slow; the play-mode run
// only needs the play-mode screen.
TEST(GameFlow, DemoDiscRunsToTheFrameLimit) {
    const scratchdir::Dir work("e2e-flow");
    const std::string& dir = work.path();
    const std::string disc = dir + "/disc";
    std::string out;
    ASSERT_TRUE(e2etest::copyDemoDisc(disc));
    ASSERT_TRUE(fixtures::writePadScript(dir + "/title.txt", e2etest::newGameFromPowerOn()));
    // The play-mode buttons held, right once (no movies), cross to start.
    ASSERT_TRUE(fixtures::writePadScript(dir + "/modes.txt", {{0, 0, 0, held(kPadL2 | kPadL3 | kPadStart)},
                                                              {60, 0, 0, held(kPadRight)},
                                                              {70, 0, 0, held(0)},
                                                              {80, 0, 0, held(kPadCross)},
                                                              {90, 0, 0, held(0)}}));
    // The level start builds the player's character from files no preload
    // has read: the loader says so, and the character memory names its two
    // buffers; then the raven on his arm takes two of its own, and each of
    // the two birds by the start two more.
    const std::string character =
        "**WARNING: 'characters\\vuduve\\vuduve.amd' not pre-loaded\n"
        "Request Size: 11264\nRequest Size: 71680\n"
        "**WARNING: 'characters\\vuduve\\sword\\sword.amd' not pre-loaded\n"
        "**WARNING: 'characters\\vuduve\\axe\\axe.amd' not pre-loaded\n"
        "**WARNING: 'characters\\vuduve\\taiaha\\taiaha.amd' not pre-loaded\n"
        "**WARNING: 'characters\\vuduve\\bow\\arrow.amd' not pre-loaded\n"
        "Request Size: 7168\nRequest Size: 10240\n"
        "Request Size: 7168\nRequest Size: 10240\n"
        "Request Size: 7168\nRequest Size: 10240\n";
    const std::string toLevel = "--pad-script " + dir + "/title.txt --cards " + dir + "/cards";
    const std::string cases[] = {toLevel, "--pad-script " + dir + "/modes.txt"};
    for (const std::string& extra : cases) {
        const bool long_ = extra == toLevel;
        std::string said;
        EXPECT_EQ(run(std::string(kTestBinaryDir) + "/vorundel", std::string("--headless --skip-drawing --gs-threads 1 --frames ") +
                                                           (long_ ? "900" : "100") + " --disc " + disc + " " + extra,
                      dir, &said),
                  0)
            << extra << "\n" << said;
        // The long run's lines: the launcher's parameters, the count of the disc's streamed tracks at
        // start-up and again once the shell has fixed the language, then the character's loading (the short
        // run ends in the play-mode screen).
        const std::string streams = "AudioStreamManager::ResolveStreams-40 dialogue and 21 effect tracks found\n";
        EXPECT_EQ(withoutSpeedLine(said), e2etest::demoDataLines() + (long_ ? streams + streams + character : ""))
            << extra;
    }
}

// A player's whole round on the demo disc with a card folder: the logo
// screens and the title, New into slot A, the ruins; the pause page's Save
// writes the running game into slot A and Quit goes back to the title (no
// logo screens this time), whose Load screen shows slot A with the ruins'
// card; Load of it starts the level again.
TEST(GameFlow, PauseSaveQuitAndTheLevelAgain) {
    const scratchdir::Dir work("e2e-savequit");
    const std::string& dir = work.path();
    const std::string disc = dir + "/disc";
    std::string out;
    ASSERT_TRUE(e2etest::copyDemoDisc(disc));
    std::vector<fixtures::PadScriptStep> pad = e2etest::newGameFromPowerOn();
    // In the level (from near field 830): start pauses, triangle saves once
    // the level has read all its pieces (near field 945), square quits; the
    // title takes start from near field 1220: start, down to Load, cross, and
    // cross on slot A (the load screen is up by field 1360). The level's
    // second load begins near field 1545.
    addPresses(pad, {{950, kPadStart},
                     {1000, kPadTriangle},
                     {1030, kPadSquare},
                     {1260, kPadStart},
                     {1290, kPadDown},
                     {1320, kPadCross},
                     {1380, kPadCross}});
    std::string said;
    ASSERT_EQ(runPadded(disc, dir, pad, 1590, 1370, &said), 0) << said;
    // The player's character is loaded for each of the two visits.
    const std::string loaded = "**WARNING: 'characters\\vuduve\\vuduve.amd' not pre-loaded";
    const size_t first = said.find(loaded);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_NE(said.find(loaded, first + 1), std::string::npos) << said;
    fixtures::SaveMain main;
    const std::string set = dir + "/cards/slot0/BEQTMS-40872/";
    const std::string bytes = readFile(set + "BEQTMS-40872");
    ASSERT_TRUE(fixtures::saveReadMain(std::vector<u8>(bytes.begin(), bytes.end()), main));
    EXPECT_EQ(main.slots[0].level, 13);
    EXPECT_EQ(main.slots[1].level, 0xFFFF);
    EXPECT_GT(main.slots[0].seconds, 0u);
    // The load screen: slot A's card (left) shows the ruins' picture, warm
    // sand and stone, and slot B's (in the middle) the empty slot's grey one.
    host::GsPicture shot;
    std::string error;
    ASSERT_TRUE(host::readPng(dir + "/shots/frame_001370.png", &shot, &error)) << error;
    ASSERT_GE(shot.width, 512u);
    auto warm = [&shot](u32 x0) {
        int n = 0;
        for (u32 y = 195; y < 250; y++)
            for (u32 x = x0; x < x0 + 45; x++) {
                const u32 p = shot.pixels[y * shot.width + x];
                if (static_cast<int>(p & 0xFF) > static_cast<int>((p >> 16) & 0xFF) + 40) n++;
            }
        return n;
    };
    EXPECT_GT(warm(105), 500) << "slot A";
    EXPECT_LT(warm(217), 50) << "slot B";
}

// Light pixels of a shot within a box: every channel over `above`.
int lightIn(const std::string& dir, u64 field, u32 left, u32 right, u32 top, u32 bottom, u32 above = 200) {
    host::GsPicture shot;
    std::string error;
    char name[40];
    std::snprintf(name, sizeof name, "/shots/frame_%06u.png", static_cast<unsigned>(field));
    EXPECT_TRUE(host::readPng(dir + name, &shot, &error)) << error;
    int n = 0;
    for (u32 y = top; y < bottom && y < shot.height; y++)
        for (u32 x = left; x < right && x < shot.width; x++) {
            const u32 p = shot.pixels[y * shot.width + x];
            if ((p & 0xFF) > above && ((p >> 8) & 0xFF) > above && ((p >> 16) & 0xFF) > above) n++;
        }
    return n;
}

// A card whose slot A is damaged (its slot file is not the game its summary
// names, as a save cut short leaves it): the player loads it from the title
// as any save. The load is refused before any level loads, the program names
// the file and its fault in one line, a new game starts in the ruins and the
// level tells the player, in two lines of text at the screen's middle left,
// for four seconds.
TEST(GameFlow, ADamagedSaveIsRefusedAndTheLevelSaysSo) {
    const scratchdir::Dir work("e2e-damaged");
    const std::string& dir = work.path();
    const std::string disc = dir + "/disc";
    ASSERT_TRUE(e2etest::copyDemoDisc(disc));
    fixtures::SaveMain main;
    main.slots[0].level = 13;
    main.slots[0].seconds = 300;
    fixtures::SaveSlot slot;
    slot.level = 13;
    slot.gameSeconds = 301;  // the slot file holds another game than the summary names
    slot.maxHitPoints = 50.0f;
    slot.hitPoints = 50.0f;
    ASSERT_TRUE(fixtures::saveWriteSet(dir + "/cards/slot0", main, 0, slot, fixtures::SaveUnlocked{}));
    // The logo screens as a new game's run, then on the title start, down to
    // Load, cross, and cross on slot A.
    std::string said;
    ASSERT_EQ(runPadded(disc, dir, titlePresses({{600, kPadDown}, {630, kPadCross}, {690, kPadCross}}),
                        kDamagedOff + 1, kShotEvery, &said),
              0)
        << said;
    EXPECT_NE(said.find("mcgGetStatus-BEQTMS-40872/SAVE0 is damaged: it is not the game its summary names\n"),
              std::string::npos)
        << said;
    // The card is left as it was.
    fixtures::SaveMain after;
    const std::string bytes = readFile(dir + "/cards/slot0/BEQTMS-40872/BEQTMS-40872");
    ASSERT_TRUE(fixtures::saveReadMain(std::vector<u8>(bytes.begin(), bytes.end()), after));
    EXPECT_EQ(after.slots[0].seconds, 300u);
    // The level's message: light text where its two lines stand while it
    // shows, none there once it has gone.
    EXPECT_GT(lightIn(dir, kDamagedOn, kTextLeft, kTextRight, kTextTop, kTextBottom), 200)
        << "the message is not on the screen";
    EXPECT_LT(lightIn(dir, kDamagedOff, kTextLeft, kTextRight, kTextTop, kTextBottom), 20) << "the message stayed";
}

// The width of the text within a box: from the leftmost to the rightmost
// pixel at three quarters of the box's brightest or more.
int textWidth(const std::string& dir, u64 field, u32 left, u32 right, u32 top, u32 bottom) {
    host::GsPicture shot;
    std::string error;
    char name[40];
    std::snprintf(name, sizeof name, "/shots/frame_%06u.png", static_cast<unsigned>(field));
    EXPECT_TRUE(host::readPng(dir + name, &shot, &error)) << error;
    const auto grey = [&](u32 x, u32 y) {
        const u32 p = shot.pixels[y * shot.width + x];
        return std::min({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF});
    };
    u32 most = 0;
    for (u32 y = top; y < bottom && y < shot.height; y++)
        for (u32 x = left; x < right && x < shot.width; x++) most = std::max(most, grey(x, y));
    int first = -1, last = -1;
    for (u32 y = top; y < bottom && y < shot.height; y++)
        for (u32 x = left; x < right && x < shot.width; x++)
            if (most > 0 && grey(x, y) * 4 >= most * 3) {
                if (first < 0 || static_cast<int>(x) < first) first = static_cast<int>(x);
                last = std::max(last, static_cast<int>(x));
            }
    return first < 0 ? 0 : last - first + 1;
}

// Damaged cards on the title, as a player meets them, one test a card (so
// that the runs spread over the shards): slot A's summary names a level the
// disc does not hold, or a training yard no game is saved in (a bit flipped
// in the ruins' 13 gives 5); the main file is cut short, padded with zeros
// past its size, or missing from a set that holds its icon files alone (a
// first save stopped while the set was made). The slot screen shows slot A
// as damaged where its time would stand (a word wider than an empty slot's
// "0:00"), and every slot when the main file is at fault; one line names
// the file. A load of slot A is refused and the level says so; New into
// slot A saves a new game there at once, and so does New after Delete has
// cleared it.
enum class CardDamage { kMissingLevel, kTrainingLevel, kCutShort, kPadded, kIconsAlone };
struct DamagedCard {
    const char* name;
    CardDamage damage;
    const char* line;
    bool everySlot;  // the main file at fault: every slot shows damaged
};
constexpr DamagedCard kDamagedCards[] = {
    {"AMissingLevel", CardDamage::kMissingLevel,
     "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: its level is not on the disc\n", false},
    {"ATrainingYard", CardDamage::kTrainingLevel,
     "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: no game is saved in its level\n", false},
    {"AMainFileCutShort", CardDamage::kCutShort,
     "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it cannot be read whole\n", true},
    {"AMainFilePadded", CardDamage::kPadded,
     "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it is longer than 272 bytes\n", true},
    {"IconFilesWithoutAMainFile", CardDamage::kIconsAlone,
     "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it is missing\n", true},
};

void PrintTo(const DamagedCard& c, std::ostream* os) { *os << c.name; }

struct DamagedCardsOnTheTitle : ::testing::TestWithParam<DamagedCard> {
    // The slots screen (Load chosen at field 630) is up at field 700; the
    // slots' time texts stand in these boxes. A load of slot A chosen at
    // field 720 has the level's message up at field 1050.
    static constexpr u64 kSlotsShown = 700, kMessageOn = 1050, kCardShotEvery = 350;
    static_assert(kSlotsShown % kCardShotEvery == 0 && kMessageOn % kCardShotEvery == 0,
                  "a shot at each field looked at");
    static constexpr u32 kTimeLeft[3] = {85, 197, 309};
    static constexpr u32 kTimeWidth = 105, kTimeTop = 305, kTimeBottom = 325;
    static int emptyTime;  // the width of an empty slot's time text

    static int timeWidth(const std::string& dir, int slot) {
        return textWidth(dir, kSlotsShown, kTimeLeft[slot], kTimeLeft[slot] + kTimeWidth, kTimeTop, kTimeBottom);
    }
    // Runs the program from the disc on a card folder with the pad presses
    // up to the field, taking shots when asked.
    static std::string runTitle(const std::string& disc, const std::string& dir,
                                const std::vector<fixtures::PadScriptStep>& pad, u64 fields, bool shots) {
        std::string said;
        EXPECT_EQ(runPadded(disc, dir, pad, fields, shots ? kCardShotEvery : 0, &said), 0) << said;
        return said;
    }
    // The slot screen of an empty card: its time text.
    static void SetUpTestSuite() {
        const scratchdir::Dir work("e2e-damaged-title-plain");
        ASSERT_TRUE(e2etest::copyDemoDisc(work.path() + "/disc"));
        runTitle(work.path() + "/disc", work.path(), titlePresses({{600, kPadDown}, {630, kPadCross}}),
                 kSlotsShown + 1, true);
        emptyTime = timeWidth(work.path(), 0);
    }
    // Slot A holds the ruins' game of 300 s, damaged as the row says.
    static void makeCard(const std::string& dir, CardDamage damage) {
        const std::string set = dir + "/cards/slot0/BEQTMS-40872/";
        fixtures::SaveMain main;
        main.slots[0].level = damage == CardDamage::kMissingLevel ? 45 : 13;
        main.slots[0].seconds = 300;
        fixtures::SaveSlot slot;
        slot.level = main.slots[0].level;
        slot.gameSeconds = 300;
        if (damage == CardDamage::kTrainingLevel) main.slots[0].level = 5;
        ASSERT_TRUE(fixtures::saveWriteSet(dir + "/cards/slot0", main, 0, slot, fixtures::SaveUnlocked{}));
        if (damage == CardDamage::kCutShort) std::filesystem::resize_file(set + "BEQTMS-40872", 100);
        if (damage == CardDamage::kPadded) std::filesystem::resize_file(set + "BEQTMS-40872", 4096);
        if (damage == CardDamage::kIconsAlone) {
            for (const char* f : {"BEQTMS-40872", "SAVE0", "SAVE1", "SAVE2", "UNL0", "UNL1", "UNL2"})
                std::filesystem::remove(set + f);
            std::ofstream(set + "icon.sys", std::ios::binary) << std::string(964, '\0');
            for (const fixtures::WadFile& icon : fixtures::demoIconFiles()) {
                const std::string leaf = icon.name.substr(icon.name.find('/') + 1);
                std::ofstream(set + leaf, std::ios::binary)
                    .write(reinterpret_cast<const char*>(icon.bytes.data()),
                           static_cast<std::streamsize>(icon.bytes.size()));
            }
        }
    }
    // The main file after a run: whole, with a new game in slot A (a new
    // game saved at the title names no level yet: 40).
    static void expectNewGameInSlotA(const std::string& dir, const std::string& what) {
        const std::string bytes = readFile(dir + "/cards/slot0/BEQTMS-40872/BEQTMS-40872");
        fixtures::SaveMain after;
        ASSERT_EQ(bytes.size(), 272u) << what;
        ASSERT_TRUE(fixtures::saveReadMain(std::vector<u8>(bytes.begin(), bytes.end()), after)) << what;
        EXPECT_EQ(after.slots[0].level, 40) << what << ": no new game in slot A";
    }
};
int DamagedCardsOnTheTitle::emptyTime = 0;

TEST_P(DamagedCardsOnTheTitle, ShowDamagedNameTheFileAndTakeANewGame) {
    const DamagedCard& c = GetParam();
    ASSERT_GT(emptyTime, 10);
    const scratchdir::Dir discWork(std::string("e2e-damaged-") + c.name);
    const std::string disc = discWork.path() + "/disc";
    ASSERT_TRUE(e2etest::copyDemoDisc(disc));
    {
        // Load: down to Load, cross, cross on slot A.
        const scratchdir::Dir work(std::string("e2e-damaged-load-") + c.name);
        makeCard(work.path(), c.damage);
        const std::string said = runTitle(disc, work.path(),
                                          titlePresses({{600, kPadDown}, {630, kPadCross}, {720, kPadCross}}),
                                          kMessageOn + 1, true);
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        for (int slot = 0; slot < 3; slot++) {
            const bool damaged = slot == 0 || c.everySlot;
            const int width = timeWidth(work.path(), slot);
            if (damaged)
                EXPECT_GT(width, emptyTime * 3 / 2) << "slot " << slot << " does not show as damaged";
            else
                EXPECT_LT(width, emptyTime * 3 / 2) << "slot " << slot << " shows as damaged";
        }
        EXPECT_GT(lightIn(work.path(), kMessageOn, kTextLeft, kTextRight, kTextTop, kTextBottom), 200)
            << "the level does not say the load failed";
    }
    {
        // New: cross on New, cross on slot A: a new game saved there.
        const scratchdir::Dir work(std::string("e2e-damaged-new-") + c.name);
        makeCard(work.path(), c.damage);
        const std::string said =
            runTitle(disc, work.path(), titlePresses({{630, kPadCross}, {700, kPadCross}}), 1000, false);
        expectNewGameInSlotA(work.path(), "New");
        if (c.everySlot) {
            EXPECT_NE(said.find(c.line), std::string::npos) << said;
        }
    }
    {
        // Delete: down twice, cross, cross on slot A; triangle back to the
        // menu, cross on New, cross on slot A: a new game saved there.
        const scratchdir::Dir work(std::string("e2e-damaged-delete-") + c.name);
        makeCard(work.path(), c.damage);
        runTitle(disc, work.path(),
                 titlePresses({{600, kPadDown}, {615, kPadDown}, {640, kPadCross}, {700, kPadCross},
                               {800, kPadTriangle}, {840, kPadCross}, {900, kPadCross}}),
                 1200, false);
        expectNewGameInSlotA(work.path(), "Delete, then New");
    }
}

INSTANTIATE_TEST_SUITE_P(GameFlow, DamagedCardsOnTheTitle, ::testing::ValuesIn(kDamagedCards),
                         [](const ::testing::TestParamInfo<DamagedCard>& info) {
                             return std::string(info.param.name);
                         });

// A player on a card whose main file is cut short (slot C held a game with
// unlocks): his load of slot A is refused and the ruins start; the pause
// page's Save then names the file in one line, makes it afresh, listing
// slot C's game again, and saves the running game into slot A; slot C's
// files keep what they held.
TEST(GameFlow, APauseSaveOnACardWhoseMainFileIsCutShort) {
    const scratchdir::Dir work("e2e-damaged-pause-save");
    const std::string& dir = work.path();
    const std::string disc = dir + "/disc";
    ASSERT_TRUE(e2etest::copyDemoDisc(disc));
    const std::string set = dir + "/cards/slot0/BEQTMS-40872/";
    fixtures::SaveMain main;
    main.slots[2].level = 13;
    main.slots[2].seconds = 300;
    fixtures::SaveSlot slot;
    slot.gameSeconds = 300;
    fixtures::SaveUnlocked unlocked;
    unlocked.codeFlags0 = 0x5;
    ASSERT_TRUE(fixtures::saveWriteSet(dir + "/cards/slot0", main, 2, slot, unlocked));
    std::filesystem::resize_file(set + "BEQTMS-40872", 100);
    const std::string slotC = readFile(set + "SAVE2"), unlockedC = readFile(set + "UNL2");
    // Load, slot A (refused: the ruins start), then start pauses and
    // triangle saves once the level's message has gone.
    std::string said;
    ASSERT_EQ(runPadded(disc, dir,
                        titlePresses({{600, kPadDown},
                                      {630, kPadCross},
                                      {720, kPadCross},
                                      {1150, kPadStart},
                                      {1200, kPadTriangle}}),
                        1260, 0, &said),
              0)
        << said;
    // The slot screen names the file once, and the save in the level (after
    // the player's character is loaded) once more.
    const std::string line = "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it cannot be read whole\n";
    const size_t inLevel = said.find("**WARNING: 'characters\\vuduve\\vuduve.amd' not pre-loaded");
    ASSERT_NE(inLevel, std::string::npos) << said;
    const size_t at = said.find(line, inLevel);
    ASSERT_NE(at, std::string::npos) << "the save does not name the file: " << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
    const std::string bytes = readFile(set + "BEQTMS-40872");
    fixtures::SaveMain after;
    ASSERT_TRUE(fixtures::saveReadMain(std::vector<u8>(bytes.begin(), bytes.end()), after)) << said;
    EXPECT_EQ(after.slots[0].level, 13) << "no game saved in slot A";
    EXPECT_GT(after.slots[0].seconds, 0u);
    // The fresh main file lists slot C's game again, from its files.
    EXPECT_EQ(after.slots[2].level, 13) << "slot C's game is not listed";
    EXPECT_EQ(after.slots[2].seconds, 300u) << "slot C's game is not listed";
    EXPECT_EQ(readFile(set + "SAVE2"), slotC) << "slot C's game was lost";
    EXPECT_EQ(readFile(set + "UNL2"), unlockedC) << "slot C's unlocks were lost";
}


// A player's death on the demo disc and the restart menu's Quit: a new game
// from power-on, the ruins; he walks ahead into the start trigger and stands
// until the enemy it lets in strikes him dead. After the death camera and the
// fade the menu shows "CONTINUE" and "QUIT"; down moves its cursor to Quit,
// cross answers, and after the quit's wait the game is back at the title
// ("PRESS START"), the level not started again.
TEST(GameFlow, TheRestartMenusQuitGoesBackToTheTitle) {
    // The menu is up from near field 2960 and waits; down at kDown (the
    // picture at kQuitChosen shows the cursor on Quit), cross at kCross; the
    // title shows from near 600 fields after the cross (for about ten
    // seconds, then it starts a new game by itself).
    constexpr u64 kShotEvery = 400, kDown = 3300, kQuitChosen = 3600, kCross = 3700, kTitle = 4400;
    static_assert(kQuitChosen % kShotEvery == 0 && kTitle % kShotEvery == 0, "a shot at each field looked at");
    // The menu's boxes: its two lines' cursor and words, and the title's "PRESS START".
    constexpr u32 kCursorLeft = 170, kWordsLeft = 200, kWordsRight = 320;
    constexpr u32 kContinueTop = 225, kContinueBottom = 258, kQuitTop = 265, kQuitBottom = 300;
    constexpr u32 kPressLeft = 190, kPressRight = 290, kPressTop = 365, kPressBottom = 395;
    const scratchdir::Dir work("e2e-restart-quit");
    const std::string& dir = work.path();
    const std::string disc = dir + "/disc";
    ASSERT_TRUE(e2etest::copyDemoDisc(disc));
    std::vector<fixtures::PadScriptStep> pad = e2etest::newGameFromPowerOn();
    // The stick up from 130 fields into the level (after its fly-in) for 100 fields.
    host::PadInput ahead;
    ahead.ly = 0;
    pad.push_back({e2etest::kLevelFirstField + 130, 0, 0, ahead});
    pad.push_back({e2etest::kLevelFirstField + 230, 0, 0, held(0)});
    addPresses(pad, {{kDown, kPadDown}, {kCross, kPadCross}});
    std::string said;
    ASSERT_EQ(runPadded(disc, dir, pad, kTitle + 1, kShotEvery, &said), 0) << said;
    // The menu over black: both lines, the cursor (a greyer glyph) before
    // Quit only; no title yet.
    constexpr u32 kGrey = 150;
    EXPECT_GT(lightIn(dir, kQuitChosen, kWordsLeft, kWordsRight, kContinueTop, kContinueBottom, kGrey), 200)
        << "no CONTINUE";
    EXPECT_GT(lightIn(dir, kQuitChosen, kWordsLeft, kWordsRight, kQuitTop, kQuitBottom, kGrey), 80) << "no QUIT";
    EXPECT_EQ(lightIn(dir, kQuitChosen, kCursorLeft, kWordsLeft, kContinueTop, kContinueBottom, kGrey), 0);
    EXPECT_GT(lightIn(dir, kQuitChosen, kCursorLeft, kWordsLeft, kQuitTop, kQuitBottom, kGrey), 5)
        << "no cursor at Quit";
    EXPECT_EQ(lightIn(dir, kQuitChosen, kPressLeft, kPressRight, kPressTop, kPressBottom, kGrey), 0);
    // The title, the menu gone.
    EXPECT_GT(lightIn(dir, kTitle, kPressLeft, kPressRight, kPressTop, kPressBottom), 80) << "not back at the title";
    EXPECT_EQ(lightIn(dir, kTitle, kCursorLeft, kWordsRight, kContinueTop, kQuitBottom, kGrey), 0);
    // The level's character was loaded once: the quit did not start it again.
    const std::string loaded = "**WARNING: 'characters\\vuduve\\vuduve.amd' not pre-loaded";
    const size_t first = said.find(loaded);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(loaded, first + 1), std::string::npos) << said;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

