// The demo disc built by mkdemo: a game saved on the host card (the --cards
// folder) from inside its level and loaded back in the next run of the
// program, as the shell's load starts it: a pad script
// walks the player, the frame hook saves into slot 0 through the command
// layer, and the next run on the same card folder starts the level from the
// slot. A save whose slot-file write fails leaves the set as it was; a
// program stopped in the middle of the slot-file write leaves the earlier
// slot file whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "e2e/launch.h"
#include "fixtures/script_writer.h"
#include "game/flow/demo_level_fixture.h"
#include "host/iop.h"
#include "shell/mcgame_card.h"

namespace {

namespace fs = std::filesystem;

// What a saved game brings back.
struct Kept {
    float pos[3] = {};
    float facing = 0;
    float hitPoints = 0;
    u64 story = 0;
    u32 seconds = 0;
    std::vector<u8> switches;
};

Kept keep(Player* p) {
    Kept k;
    for (int a = 0; a < 3; a++) k.pos[a] = (&p->getPosition()->x)[a];
    k.facing = p->getFacing();
    k.hitPoints = p->life.hitPoints;
    k.story = Game::sFlags;
    k.seconds = Game::gameSeconds;
    for (u32 s = 0; s < kMcgSwitches; s++) k.switches.push_back(game.levelManager.isSwitchOn(s) ? 1 : 0);
    return k;
}

// The three files of slot 0 (the main file, the slot file, the unlocked
// items) and the set's file names.
struct SetFiles {
    std::vector<std::vector<u8>> bytes;
    std::vector<std::string> names;
};

SetFiles setFiles(const std::string& cards) {
    SetFiles f;
    const std::string set = cards + "/slot0/" + productId;
    for (const char* name : {productId, "SAVE0", "UNL0"}) {
        std::ifstream in(set + "/" + std::string(name), std::ios::binary);
        f.bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(set, ec)) f.names.push_back(e.path().filename());
    std::sort(f.names.begin(), f.names.end());
    return f;
}

// Polls the running command to its end, as the game's own loads do.
mcgCommandResult finish() {
    mcgCommandResult r{};
    for (int polls = 0; polls < 10000 && !mcgGetStatus(r); polls++) {
    }
    return r;
}

// Fields: the pad script walks the player from kWalk (after the disc's
// showcase has flown the camera in and put him at the start) to kStop; the
// saves start at kSave, once he stands.
constexpr u64 kWalk = static_cast<u64>(fixtures::kDemoFlyInSeconds * 60.0f) + 10, kStop = kWalk + 60,
              kSave = kStop + 40;

struct CardRun {
    int phase = 0;
    bool started = false;
    float startPos[3] = {};
    bool created = false;
    u32 savedA = 0, savedB = 2;
    Kept a;
    SetFiles afterA;
    // The load.
    bool loaded = false;
    Kept back;
    u32 level = 0;
    s32 cardSlotAfter = 0;
    bool stopReturned = false;
} gRun;

// Run 1: makes the save set a frame at a time, saves game A into slot 0,
// then fails the slot-file write of game B.
void saveFrame() {
    Player* p = demotest::player();
    CardRun& r = gRun;
    if (p && !r.started) {
        r.started = true;
        for (int a = 0; a < 3; a++) r.startPos[a] = (&p->getPosition()->x)[a];
    }
    if (!p || !p->model || demotest::levelField() < kSave || exittest::exitPending()) return;
    LevelManager& lm = game.levelManager;
    mcgCommandResult result{};
    switch (r.phase) {
    case 0:
        r.phase = mcgCreateGameDataNB(0) ? 1 : 9;
        return;
    case 1:
        if (!mcgGetStatus(result)) return;
        r.created = result.success == 1;
        r.phase = 2;
        return;
    case 2:
        // Game A: what the player did, and a few values of its own.
        p->life.hitPoints = p->life.maxHitPoints * 0.5f;
        lm.setSwitch(37, true);
        Game::sFlags ^= 1ull << 20;
        Game::gameSeconds = 123;  // below the demo's play time
        r.a = keep(p);
        if (mcgSaveGameNB(0, 0, false, false, true)) r.savedA = finish().success;
        r.afterA = setFiles(host::options().cards);
        r.phase = 3;
        return;
    case 3: {
        // Game B, whose slot-file write fails.
        p->life.hitPoints = p->life.maxHitPoints * 0.25f;
        lm.setSwitch(38, true);
        Game::sFlags ^= 1ull << 21;
        Game::gameSeconds = 456;
        host::McFaults f;
        f.failWriteFile = "SAVE0";
        host::mcSetFaults(0, f);
        if (mcgSaveGameNB(0, 0, false, false, true)) r.savedB = finish().success;
        host::mcClearFaults();
        r.phase = 4;
        demotest::endLevel();
        return;
    }
    default: demotest::endLevel();
    }
}

// The shell's load: the front end's "NewGame" command with the slot chosen.
void chooseSlot0() {
    fixtures::ScriptWriter w;
    w.label("MAIN").line("NewGame 0");
    FrontendManager& fm = game.frontendManager;
    gFrontendManager = &fm;
    fm.fe_start_text(w.text().c_str());
    fm.fe_update_script();
    fm.destroy();
    gFrontendManager = nullptr;
}

// Run 2: the level's first frame with the player, started from the slot.
void loadFrame() {
    Player* p = demotest::player();
    if (exittest::exitPending() || !p || !p->model) return;
    if (!gRun.loaded) {
        gRun.loaded = true;
        gRun.back = keep(p);
        gRun.level = game.levelManager.level;
        gRun.cardSlotAfter = game.cardSlot;
    }
    demotest::endLevel();
}

// Run 3 (a child process): the program stops in the middle of the slot-file
// write of game C.
void stopFrame() {
    Player* p = demotest::player();
    if (!p || !p->model || demotest::levelField() < kSave || exittest::exitPending()) return;
    p->life.hitPoints = p->life.maxHitPoints * 0.75f;
    Game::gameSeconds = 789;
    host::McFaults f;
    f.killAfterWriteBytes = 1000;  // the main file (272 bytes) is written whole first
    host::mcSetFaults(0, f);
    if (mcgSaveGameNB(0, 0, false, false, true)) finish();
    gRun.stopReturned = true;
    demotest::endLevel();
}

void expectSame(const Kept& a, const Kept& b) {
    for (int i = 0; i < 3; i++) EXPECT_EQ(b.pos[i], a.pos[i]) << "position " << i;
    EXPECT_EQ(b.facing, a.facing);
    EXPECT_EQ(b.hitPoints, a.hitPoints);
    EXPECT_EQ(b.story, a.story);
    EXPECT_EQ(b.seconds, a.seconds);
    EXPECT_EQ(b.switches, a.switches);
}

}  // namespace

TEST(DemoCards, ASaveInTheRuinsStartsTheNextRunFromItsSlot) {
    const scratchdir::Dir work("e2e-cards");
    const std::string disc = work.path() + "/disc";
    ASSERT_TRUE(e2etest::copyDemoDisc(disc));
    gRun = CardRun{};
    const std::vector<fixtures::PadScriptStep> pad = {{kWalk, 0, 0, padtest::input(0, 0x80, 0)},
                                                      {kStop, 0, 0, padtest::input(0, 0x80, 0x80)}};
    demotest::pendingStart() = {disc, "", nullptr};
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(saveFrame, pad), 0);
    ASSERT_TRUE(gRun.created);
    ASSERT_EQ(gRun.savedA, 1u);
    EXPECT_EQ(gRun.savedB, 0u);
    // The walk moved him from the start marker.
    EXPECT_GT(std::hypot(gRun.a.pos[0] - gRun.startPos[0], gRun.a.pos[2] - gRun.startPos[2]), 1.0f);
    ASSERT_EQ(gRun.afterA.bytes.size(), 3u);
    EXPECT_EQ(gRun.afterA.bytes[1].size(), static_cast<size_t>(kMcgSaveBufferSize));
    EXPECT_EQ(gRun.afterA.names.size(), static_cast<size_t>(kMcgSaveSetFiles));
    // The failed save left all three files as game A wrote them.
    const SetFiles afterB = setFiles(host::options().cards);
    EXPECT_EQ(afterB.bytes, gRun.afterA.bytes);

    // The next program's run on that card folder.
    const std::string cards = work.path() + "/cards";
    fs::copy(host::options().cards, cards, fs::copy_options::recursive);
    demotest::pendingStart() = {disc, cards, chooseSlot0};
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(loadFrame), 0);
    ASSERT_TRUE(gRun.loaded);
    EXPECT_EQ(gRun.level, static_cast<u32>(kLevelRuins));
    EXPECT_EQ(gRun.cardSlotAfter, -1);  // the load request was used up
    expectSame(gRun.a, gRun.back);

    // A program stopped while it writes SAVE0 (in a child process: the stop
    // ends the program) leaves game A's slot file whole and no other file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        demotest::pendingStart() = {disc, cards, nullptr};
        demotest::drawNoPictures();
        const int rc = demotest::runRuins(stopFrame);
        ::_exit(gRun.stopReturned ? 100 : rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);  // the host card's stop in the middle of a write
    const SetFiles afterStop = setFiles(cards);
    EXPECT_EQ(afterStop.bytes[1], gRun.afterA.bytes[1]);
    EXPECT_EQ(afterStop.bytes[2], gRun.afterA.bytes[2]);
    EXPECT_EQ(afterStop.names, gRun.afterA.names);
    host::mcClearFaults();
}
