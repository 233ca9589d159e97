// The demo disc built by mkdemo: a game saved on the host card (the --cards
// folder) from inside its level and loaded back in the next run of the
// program, as the shell's load starts it: a pad script
// walks the player, the frame hook saves into slot 0 through the command
// layer, and the next run on the same card folder starts the level from the
// slot. A save whose slot-file write fails leaves the set as it was; a
// program stopped in the middle of the slot-file write leaves the earlier
// game's files whole. A second test saves every group a save carries in one
// program and loads it in another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "combat/knockb.h"
#include "e2e/launch.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "fixtures/demo_icons.h"
#include "fixtures/demo_waterside.h"
#include "fixtures/script_writer.h"
#include "game/flow/demo_level_fixture.h"
#include "game/flow/picture_fixture.h"
#include "host/iop.h"
#include "levelobj/ferry.h"
#include "levelobj/mscobj.h"
#include "obj/lobrecord.h"
#include "obj/objstream.h"
#include "plt/pad.h"
#include "player/spirit.h"
#include "shell/mcgame_card.h"
#include "tSystem/memGrabAndHold.h"
#include "sound/movie.h"

namespace VORUNDEL_TEST_FILE {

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
    f.killAfterWriteBytes = 1000;  // within the slot file, the save's first write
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
    // ends the program) leaves game A's three files whole and no other file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        demotest::pendingStart() = {"", cards, nullptr};
        demotest::drawNoPictures();
        const int rc = demotest::runRuins(stopFrame);
        ::_exit(gRun.stopReturned ? 100 : rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);  // the host card's stop in the middle of a write
    const SetFiles afterStop = setFiles(cards);
    EXPECT_EQ(afterStop.bytes[0], gRun.afterA.bytes[0]);
    EXPECT_EQ(afterStop.bytes[1], gRun.afterA.bytes[1]);
    EXPECT_EQ(afterStop.bytes[2], gRun.afterA.bytes[2]);
    EXPECT_EQ(afterStop.names, gRun.afterA.names);
    host::mcClearFaults();
}

// ---- every group a save carries, saved by one program and loaded by another ----

namespace {

// Fields of the saving run: he walks into the start box, whose record lets
// its group (the first enemy) in, the enemy is felled once it comes for the player, the bird key sends the raven to
// its perch; the save comes once the raven sits there and the enemy has lain
// still a while.
constexpr u64 kLetIn = 3, kBird = 120, kSettled = 30, kRoundGiveUp = 1400;

// The program's state the saving run gives the game before it saves: what a
// player's round would have changed (the values stand out from a new game's).
void giveTheGameItsRound(Player* p) {
    LevelManager& lm = game.levelManager;
    lm.setLevelChallengeDone(1, true, 0.0f);
    for (int i = 0; i < 3; i++) lm.raiseChallengeCounter(LevelManager::kCounterHeads);
    lm.raiseChallengeCounter(LevelManager::kCounterLockedKills);
    p->inventory.setArrowCnt(37);
    gPlayerMoveCheckList.setDone(35);
    lm.setSwitch(41, true);
    Game::sFlags |= 1ull << 17;
    Game::gameSeconds = 321;
    Game::fPlayer1CameraStyle = 1;
    Game::fSubtitles = 0;
    Game::fPlayer1ShowInGameHints = 0;
    Game::fPlayer1CameraReverseY = 1;
    Game::soundEffectVolume = 700;
    Game::musicVolume = 500;
    Game::fPlayer1ScreenX = 3;
    game.movieManager.setMovieSeen(13);
    Game::fPlayer1SecretCodeFlags0 |= 0x3;  // two arenas' rewards (the ruins' own would mark their goals done)
    Game::fPlayer1SecretCodeFlags1 |= 0x8;
    Game::fPlayer1SecretCodeActiveFlags0 = 0x200;  // an arena's code: nothing in the ruins
    Game::fArenaBestTimes[0] = 61.5f;
    Game::fArenaBestBodyCnt[2] = 14;
    // Two of the level's own objects with flags of their own.
    int marked = 0;
    envObjectManager* m = envBase::GetObjectManager();
    const u32 total = m ? static_cast<u32>(m->world.GetTotal() + m->sky.GetTotal()) : 0;
    for (u32 i = 0; i < total && marked < 2; i++) {
        int kind = -1;
        envLevelObjectBase* r = obj_getLobRecord(i, &kind);
        if (!r || kind != 0) continue;
        lob_setFlagWord(r, static_cast<u16>(lob_flagWord(r) | 0x1000u << marked));
        marked++;
    }
}

struct RoundRun {
    bool letIn = false, createTried = false, creating = false, created = false, felled = false, saved = false, ended = false;
    u64 deadSince = 0;
} gRound;

void saveRoundFrame() {
    RoundRun& r = gRound;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    if (r.ended || exittest::exitPending()) return;
    // By the stick into the start box, whose record lets the group in; then
    // the pad is the script's again (the bird key).
    if (field >= kLetIn && !r.letIn && p && demotest::intoStartBox(p)) {
        r.letIn = true;
        host::padClearInput();
        game.visibleGroups = 0;  // the "visible group" debug option off: the perches are offered
    }
    Spirit* raven = spirit_get();
    const bool perched = raven && (raven->state == kRavenAtPerch || raven->state == kRavenLooking);
    // The card's save set, made over the next fields as the game makes it
    // (the level's fly-in holds the temp buffer until then).
    if (perched && !r.created && !r.creating && !r.createTried) {
        r.createTried = true;
        r.creating = mcgCreateGameDataNB(0);
    }
    if (r.creating) {
        mcgCommandResult result{};
        if (mcgGetStatus(result)) {
            r.creating = false;
            r.created = result.success == 1;
        }
    }
    Npc* n = demotest::demoEnemy();
    if (n && n->alertState == kAlertCombat && !r.felled) {
        r.felled = true;
        n->life.setHitPoint(0.0f);
    }
    // Felled: it lies dead.
    if (n && r.felled && !r.deadSince && n->posture == kPostureKilled) r.deadSince = field;
    if (p && p->model && r.created && perched && r.deadSince && field >= r.deadSince + kSettled && !r.saved) {
        r.saved = true;
        giveTheGameItsRound(p);
        mcgCommandResult result{};
        if (mcgSaveGameNB(0, 0, false, false, true)) result = finish();
        if (result.success != 1) r.saved = false;
        r.ended = true;
        demotest::endLevel();
    }
    if (field >= kRoundGiveUp && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
}

// What the loading run reads of the game on its first frame, one "name value" a line.
std::string gLoadedState;

void loadRoundFrame() {
    Player* p = demotest::player();
    if (exittest::exitPending() || !p || !p->model) return;
    if (!gLoadedState.empty()) {
        // The same game saved again by this program, into slot B, once the
        // level's fly-in has given the temp buffer back.
        if (memIsTempBufferLocked() && demotest::levelField() < kRoundGiveUp) return;
        if (mcgSaveGameNB(0, 1, false, false, true)) finish();
        demotest::endLevel();
        return;
    }
    LevelManager& lm = game.levelManager;
    std::ostringstream o;
    o << "level " << lm.level << "\n";
    o << "challenge1 " << (lm.findLevelChallenge(1) ? static_cast<int>(lm.findLevelChallenge(1)->done) : 99) << "\n";
    o << "heads " << int(lm.challengeCounter(LevelManager::kCounterHeads)) << "\n";
    o << "arrows " << p->inventory.getArrowCnt() << "\n";
    o << "movecheck35 " << gPlayerMoveCheckList.done[35] << "\n";
    o << "switch41 " << lm.isSwitchOn(41) << "\n";
    o << "story17 " << ((Game::sFlags >> 17) & 1) << "\n";
    o << "seconds " << Game::gameSeconds << "\n";
    o << "camerastyle " << int(Game::fPlayer1CameraStyle) << "\n";
    o << "subtitles " << int(Game::fSubtitles) << "\n";
    o << "hints " << int(Game::fPlayer1ShowInGameHints) << "\n";
    o << "reversey " << int(Game::fPlayer1CameraReverseY) << "\n";
    o << "effects " << Game::soundEffectVolume << "\n";
    o << "music " << Game::musicVolume << "\n";
    o << "screenx " << int(Game::fPlayer1ScreenX) << "\n";
    o << "movie13 " << ((MovieManager::movieSeenFlags >> 13) & 1) << "\n";
    o << "codes0 " << Game::fPlayer1SecretCodeFlags0 << "\n";
    o << "codes1 " << Game::fPlayer1SecretCodeFlags1 << "\n";
    o << "active0 " << Game::fPlayer1SecretCodeActiveFlags0 << "\n";
    o << "arenatime0 " << Game::fArenaBestTimes[0] << "\n";
    o << "arenabody2 " << int(Game::fArenaBestBodyCnt[2]) << "\n";
    Spirit* raven = spirit_get();
    o << "ravenstate " << (raven ? static_cast<int>(raven->state) : 99) << "\n";
    o << "ravenperch " << (raven ? raven->currPerch : 9999) << "\n";
    gLoadedState = o.str();
}

std::map<std::string, std::string> stateOf(const std::string& text) {
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string k, v;
    while (in >> k >> v) m[k] = v;
    return m;
}

std::unique_ptr<GameSaveBufferFile> slotFile(const std::string& cards, int slot) {
    std::ifstream in(cards + "/slot0/" + productId + "/SAVE" + std::to_string(slot), std::ios::binary);
    auto f = std::make_unique<GameSaveBufferFile>();
    std::memset(f.get(), 0, sizeof *f);
    in.read(reinterpret_cast<char*>(f.get()), sizeof *f);
    return in.gcount() == static_cast<std::streamsize>(sizeof *f) ? std::move(f) : nullptr;
}

// Runs `fn` in a program of its own (a child process, from this one before
// it ran any level); its exit code.
template <class Fn>
int inFreshProgram(Fn fn) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) ::_exit(fn());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
}

}  // namespace

// A game saved by one program with every group a save carries changed from
// a new game's (a felled enemy where it fell, objects' flags, a challenge
// done and its counters, arrows, the raven on its perch, visible groups, a
// move check, options, the movies seen, the code words, arena bests) and
// loaded by a program of its own: the loaded game holds each, and saved
// again it gives the same slot file, group by group.
TEST(DemoCards, EverySavedGroupComesBackInAFreshProgram) {
    const scratchdir::Dir work("e2e-cards-round");
    const std::string cards = work.path() + "/cards";
    const std::string state = work.path() + "/loaded.txt";
    std::filesystem::create_directories(cards + "/slot0");
    std::filesystem::create_directories(cards + "/slot1");
    const std::vector<fixtures::PadScriptStep> pad = {{kBird, 0, 0, padtest::input(PLT_PAD_L2)},
                                                      {kBird + 10, 0, 0, padtest::input(0)}};
    const int saved = inFreshProgram([&] {
        gRound = RoundRun{};
        demotest::pendingStart() = {"", cards, nullptr};
        demotest::drawNoPictures();
        const int rc = demotest::runRuins(saveRoundFrame, pad, fixtures::demoIconFiles());  // the card's icons
        return rc == 0 && gRound.created && gRound.saved ? 0 : 10 + rc;
    });
    ASSERT_EQ(saved, 0) << "the saving program";
    const int loaded = inFreshProgram([&] {
        demotest::pendingStart() = {"", cards, chooseSlot0};
        demotest::drawNoPictures();
        std::vector<fixtures::WadFile> picture;  // the card load's loading picture
        picturetest::addPicture(picture, "load/OLVA_EN/mcload", fixtures::rgba(70, 100, 150));
        const int rc = demotest::runRuins(loadRoundFrame, {}, picture);
        std::ofstream(state) << gLoadedState;
        return rc == 0 && !gLoadedState.empty() ? 0 : 10 + rc;
    });
    ASSERT_EQ(loaded, 0) << "the loading program";
    std::ifstream in(state);
    const std::map<std::string, std::string> s = stateOf(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::map<std::string, std::string> want = {
        {"level", "13"},      {"challenge1", "1"},  {"heads", "3"},        {"arrows", "37"},
        {"movecheck35", "1"}, {"switch41", "1"},    {"story17", "1"},      {"camerastyle", "1"},
        {"subtitles", "0"},   {"hints", "0"},       {"reversey", "1"},     {"effects", "700"},
        {"music", "500"},     {"screenx", "3"},     {"movie13", "1"},      {"active0", "512"},
        {"arenatime0", "61.5"}, {"arenabody2", "14"}};
    for (const auto& w : want) EXPECT_EQ(s.count(w.first) ? s.at(w.first) : "(none)", w.second) << w.first;
    ASSERT_TRUE(s.count("codes0") && s.count("ravenstate"));
    EXPECT_EQ(std::stoul(s.at("codes0")) & 0x3u, 0x3u);
    EXPECT_EQ(std::stoul(s.at("codes1")) & 0x8u, 0x8u);
    EXPECT_EQ(std::stoul(s.at("seconds")), 321u);
    EXPECT_TRUE(s.at("ravenstate") == std::to_string(kRavenAtPerch) ||
                s.at("ravenstate") == std::to_string(kRavenLooking))
        << s.at("ravenstate");

    // The first program's save and the second's, group by group.
    const std::unique_ptr<GameSaveBufferFile> a = slotFile(cards, 0), b = slotFile(cards, 1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->perchWaypos, kMcgNoPerch) << "the raven sat on no perch when the game was saved";
    EXPECT_EQ(b->perchWaypos, a->perchWaypos);
    EXPECT_EQ(std::to_string(a->perchWaypos), s.at("ravenperch"));
    EXPECT_EQ(b->perchView, a->perchView);
    EXPECT_EQ(b->ravenPickupKind, a->ravenPickupKind);
    EXPECT_EQ(b->arrowCnt, a->arrowCnt);
    EXPECT_EQ(b->weapon, a->weapon);
    EXPECT_EQ(b->moveMode, a->moveMode);
    EXPECT_EQ(std::memcmp(b->weaponStatus, a->weaponStatus, sizeof a->weaponStatus), 0);
    EXPECT_EQ(std::memcmp(b->challengeCounters, a->challengeCounters, sizeof a->challengeCounters), 0);
    ASSERT_EQ(b->challengeCount, a->challengeCount);
    ASSERT_GT(a->challengeCount, 1u);
    for (u32 i = 0; i < a->challengeCount; i++) {
        EXPECT_EQ(b->challenges[i].id, a->challenges[i].id) << i;
        EXPECT_EQ(b->challenges[i].done, a->challenges[i].done) << i;
    }
    EXPECT_EQ(std::memcmp(b->moveChecks, a->moveChecks, sizeof a->moveChecks), 0);
    EXPECT_EQ(std::memcmp(b->playerVisibleGroups, a->playerVisibleGroups, sizeof a->playerVisibleGroups), 0);
    EXPECT_EQ(std::memcmp(b->ravenVisibleGroups, a->ravenVisibleGroups, sizeof a->ravenVisibleGroups), 0);
    EXPECT_EQ(a->playerVisibleGroups[1], 1) << "the start trigger's group";
    EXPECT_EQ(std::memcmp(b->switches, a->switches, sizeof a->switches), 0);
    EXPECT_EQ(b->options, a->options);
    EXPECT_EQ(b->cameraStyle, a->cameraStyle);
    EXPECT_EQ(b->soundEffectVolume, a->soundEffectVolume);
    EXPECT_EQ(b->musicVolume, a->musicVolume);
    EXPECT_EQ(b->movieSeenFlags, a->movieSeenFlags);
    EXPECT_EQ(b->codeFlags0, a->codeFlags0);
    EXPECT_EQ(b->codeFlags1, a->codeFlags1);
    EXPECT_EQ(b->activeCodes0, a->activeCodes0);
    EXPECT_EQ(b->storyFlags, a->storyFlags);
    ASSERT_EQ(b->objectCount, a->objectCount);
    u32 marked = 0;
    for (u32 i = 0; i < a->objectCount; i++) {
        EXPECT_EQ(b->objects[i].flags, a->objects[i].flags) << i;
        EXPECT_EQ(b->objects[i].flagWord, a->objects[i].flagWord) << i;
        marked += (a->objects[i].flagWord & 0x3000u) != 0;
    }
    EXPECT_EQ(marked, 2u);
    ASSERT_EQ(b->enemyCount, a->enemyCount);
    u32 dead = 0;
    for (u32 i = 0; i < a->enemyCount; i++) {
        const GameSaveEnemyEntry &ea = a->enemies[i], &eb = b->enemies[i];
        EXPECT_EQ(eb.kind, ea.kind) << i;
        EXPECT_EQ(eb.hitPoints, ea.hitPoints) << i;
        // The living go on after the load (an enemy simulated off screen
        // comes for the player): the dead stay as they were saved.
        if (!(ea.flags & 0x2)) continue;
        EXPECT_EQ(eb.flags, ea.flags) << i;
        // The felled enemy lies where it fell.
        dead++;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(eb.position[k], ea.position[k], 0.01f) << i << " " << k;
        EXPECT_EQ(ea.hitPoints, 0u);
    }
    EXPECT_EQ(dead, 1u) << "one felled enemy in the save";
    // The arena bests travel in the unlocked items.
    std::ifstream unl(cards + "/slot0/" + productId + "/UNL1", std::ios::binary);
    UnlockedItemsFile u{};
    unl.read(reinterpret_cast<char*>(&u), sizeof u);
    EXPECT_EQ(u.arenaBestTimes[0], 61.5f);
    EXPECT_EQ(u.arenaBestBodyCnt[2], 14);
}

// ---- the ferry under way and the pickup the raven fetched, saved by one program and loaded by another ----

namespace {

// The waterside with the start on the river's south bank a few steps short of
// the ferry, and a perch of the raven west of the way to it with a save
// scroll where the raven lands on it.
constexpr float kBankStart[3] = {0.0f, 0.0f, -3.0f};
constexpr float kScrollPerch[3] = {-2.5f, 0.0f, -0.5f};
constexpr float kScrollAt[3] = {-2.28f, 0.0f, -1.03f};
constexpr u32 kScroll = 405;

std::vector<fixtures::WadFile> ferryBankFiles() {
    std::vector<fixtures::WadFile> files = fixtures::demoWatersideWadFiles([](fixtures::LobFile& o) {
        o.markers[0].x = kBankStart[0], o.markers[0].y = kBankStart[1], o.markers[0].z = kBankStart[2];
        fixtures::LobWaypoint perch;
        perch.x = kScrollPerch[0], perch.y = kScrollPerch[1], perch.z = kScrollPerch[2];
        perch.facing = 3.14159265f;
        perch.type = 100;
        o.waypoints.push_back(perch);
        fixtures::LobRecord scroll;
        scroll.kind = kScroll;
        scroll.x = kScrollAt[0], scroll.y = kScrollAt[1], scroll.z = kScrollAt[2];
        o.enemies.push_back(scroll);
    });
    for (fixtures::WadFile& f : fixtures::demoIconFiles()) files.push_back(std::move(f));  // the card's icons
    picturetest::addPicture(files, "load/OLVA_EN/mcload", fixtures::rgba(70, 100, 150));  // the card load's picture
    return files;
}

Mscobj* theFerry() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objId == 834 && h->obj->objClass == kObjMscobj) return static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
    return nullptr;
}

// The raven's errand's pickup: what it is carrying (or flying off to fetch), 0 for none.
u32 ravenPickup(Spirit* s) {
    return s && s->target && s->target->obj && s->target->obj->is3D() ? s->target->obj->objId : 0;
}

// Stages of the saving run, each driven by the pad as a player drives it by
// the view: a step north (the camera comes round behind him), the bird key
// once the raven offers the perch, and once the raven has the scroll, the
// stick to the ferry's middle, which sends it over the river; the save comes
// while it crosses and the raven still carries the scroll.
enum FerryStage { kStepNorth, kWaitPerch, kBirdKey, kWaitFetch, kToFerry, kRiding, kFerryDone };
constexpr u64 kFirstStep = 130, kBirdHeld = 6, kRideBeforeSave = 15, kFerryGiveUp = 1500;

struct FerryRun {
    FerryStage stage = kStepNorth;
    u64 birdField = 0, fetchField = 0, crossingField = 0;
    bool createTried = false, creating = false, created = false, saved = false, ended = false;
    float savedFerryZ = 0.0f;
} gFerry;

void saveFerryFrame() {
    FerryRun& r = gFerry;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    Spirit* raven = spirit_get();
    if (r.ended || exittest::exitPending()) return;
    if (!r.createTried && p && p->model && field >= kFirstStep && !memIsTempBufferLocked()) {
        r.createTried = true;
        r.creating = mcgCreateGameDataNB(0);
    }
    if (r.creating) {
        mcgCommandResult result{};
        if (mcgGetStatus(result)) {
            r.creating = false;
            r.created = result.success == 1;
        }
    }
    Mscobj* ferry = theFerry();
    if (p && raven && field >= kFirstStep) switch (r.stage) {
        case kStepNorth:
            demotest::push(0.0f);
            if (p->getPosition()->z > kBankStart[2] + 1.0f) {
                demotest::letGo();
                r.stage = kWaitPerch;
            }
            break;
        case kWaitPerch:
            if (raven->activeInitialPerch != 255) {
                demotest::press(PLT_PAD_L2);
                r.birdField = field;
                r.stage = kBirdKey;
            }
            break;
        case kBirdKey:
            if (field >= r.birdField + kBirdHeld) {
                demotest::letGo();
                r.stage = kWaitFetch;
            }
            break;
        case kWaitFetch:
            if (ravenPickup(raven) == kScroll) {
                r.fetchField = field;
                r.stage = kToFerry;
            }
            break;
        case kToFerry:
            demotest::runTo(p->getPosition(), fixtures::kDemoFerryBanks[0][0], fixtures::kDemoFerryBanks[0][2]);
            if (ferry && ferry->state == kFerryToBank1) {
                demotest::letGo();
                r.crossingField = field;
                r.stage = kRiding;
            }
            break;
        case kRiding:
            if (field >= r.crossingField + kRideBeforeSave && r.created && ferry && ferry->state == kFerryToBank1 &&
                (p->flags2 & kFlags2OnFerry) && ravenPickup(raven) == kScroll) {
                r.savedFerryZ = ferry->getPosition()->z;
                mcgCommandResult result{};
                if (mcgSaveGameNB(0, 0, false, false, true)) result = finish();
                r.saved = result.success == 1;
                r.stage = kFerryDone;
                r.ended = true;
                demotest::endLevel();
            }
            break;
        default: break;
        }
    if (field >= kFerryGiveUp && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
}

// What the loading run reads once the player and the ferry are there and the
// ferry's own thread has begun (the level's second frame), one "name value" a
// line; then it saves the game again into slot B.
std::string gFerryLoaded;
constexpr u64 kFerryLook = 2;

void loadFerryFrame() {
    Player* p = demotest::player();
    Mscobj* ferry = theFerry();
    if (exittest::exitPending() || !p || !p->model || !ferry || demotest::levelField() < kFerryLook) return;
    if (!gFerryLoaded.empty()) {
        if (memIsTempBufferLocked() && demotest::levelField() < kFerryGiveUp) return;
        if (mcgSaveGameNB(0, 1, false, false, true)) finish();
        demotest::endLevel();
        return;
    }
    Spirit* raven = spirit_get();
    const Obj3D* carried = raven && ravenPickup(raven) ? static_cast<Obj3D*>(raven->target->obj) : nullptr;
    std::ostringstream o;
    o << "level " << game.levelManager.level << "\n";
    o << "ferrystate " << int(ferry->state) << "\n";
    o << "ferryz " << ferry->getPosition()->z << "\n";
    o << "onferry " << ((p->flags2 & kFlags2OnFerry) ? 1 : 0) << "\n";
    o << "playerz " << p->getPosition()->z << "\n";
    o << "ravenpickup " << ravenPickup(raven) << "\n";
    o << "pickupheld " << (carried && raven && carried->parent == raven->handle ? 1 : 0) << "\n";
    gFerryLoaded = o.str();
}

const GameSaveObjectEntry* ferryEntry(const GameSaveBufferFile& f) {
    for (u32 i = 0; i < f.objectCount && i < kMcgMaxObjects; i++)
        if (f.objects[i].kind == 834) return &f.objects[i];
    return nullptr;
}

}  // namespace

// The waterside's ferry saved while it carries the player over the river,
// with the save scroll the raven fetched (sent by the bird key) still in its
// talons, and loaded by a program of its own: the ferry goes on from where it
// was with him aboard, and the raven holds the scroll; saved again, the slot
// keeps both.
TEST(DemoCards, TheFerryUnderWayAndTheRavensPickupComeBackInAFreshProgram) {
    const scratchdir::Dir work("e2e-cards-ferry");
    const std::string cards = work.path() + "/cards";
    const std::string state = work.path() + "/loaded.txt";
    std::filesystem::create_directories(cards + "/slot0");
    std::filesystem::create_directories(cards + "/slot1");
    const eLevel waterside = eLevel(fixtures::kDemoWatersideLevel);
    FerryRun saving;
    const int saved = inFreshProgram([&] {
        gFerry = FerryRun{};
        demotest::pendingStart() = {"", cards, nullptr};
        demotest::drawNoPictures();
        const int rc = demotest::runRuins(saveFerryFrame, {}, ferryBankFiles(), waterside);
        std::ofstream(state) << gFerry.stage << " " << gFerry.savedFerryZ;
        return rc == 0 && gFerry.created && gFerry.saved ? 0 : 10 + rc;
    });
    {
        std::ifstream in(state);
        int stage = -1;
        in >> stage >> saving.savedFerryZ;
        ASSERT_EQ(saved, 0) << "the saving program (stage " << stage << ")";
    }
    const int loaded = inFreshProgram([&] {
        demotest::pendingStart() = {"", cards, chooseSlot0};
        demotest::drawNoPictures();
        const int rc = demotest::runRuins(loadFerryFrame, {}, ferryBankFiles(), waterside);
        std::ofstream(state) << gFerryLoaded;
        return rc == 0 && !gFerryLoaded.empty() ? 0 : 10 + rc;
    });
    ASSERT_EQ(loaded, 0) << "the loading program";
    std::ifstream in(state);
    const std::map<std::string, std::string> s = stateOf(std::string(std::istreambuf_iterator<char>(in), {}));
    for (const char* k : {"level", "ferrystate", "ferryz", "onferry", "playerz", "ravenpickup", "pickupheld"})
        ASSERT_TRUE(s.count(k)) << k;

    // The first program's save: the ferry under way to the north bank with
    // the player aboard, where it was; the raven's scroll.
    const std::unique_ptr<GameSaveBufferFile> a = slotFile(cards, 0), b = slotFile(cards, 1);
    ASSERT_TRUE(a && b);
    const GameSaveObjectEntry *fa = ferryEntry(*a), *fb = ferryEntry(*b);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(fa->flags & 0xE0u, 0xA0u) << "bound for bank 1 with the player aboard";
    EXPECT_NEAR(a->ferryPosition[2], saving.savedFerryZ, 0.01f);
    EXPECT_GT(a->ferryPosition[2], fixtures::kDemoFerryBanks[0][2]);
    EXPECT_LT(a->ferryPosition[2], fixtures::kDemoFerryBanks[1][2]);
    EXPECT_EQ(a->ravenPickupKind, kScroll);

    // The loaded game: on from there, not from the south bank, with him aboard and the scroll held.
    EXPECT_EQ(s.at("level"), std::to_string(fixtures::kDemoWatersideLevel));
    EXPECT_EQ(s.at("ferrystate"), std::to_string(kFerryToBank1));
    EXPECT_NEAR(std::stof(s.at("ferryz")), a->ferryPosition[2], 0.5f);
    EXPECT_EQ(s.at("onferry"), "1");
    EXPECT_NEAR(std::stof(s.at("playerz")), a->position[2], 0.5f);
    EXPECT_EQ(s.at("ravenpickup"), std::to_string(kScroll));
    EXPECT_EQ(s.at("pickupheld"), "1");

    // Saved again by the second program: the same groups.
    EXPECT_EQ(fb->flags & 0xE0u, fa->flags & 0xE0u);
    EXPECT_GE(b->ferryPosition[2], a->ferryPosition[2] - 0.01f);
    EXPECT_LT(b->ferryPosition[2], fixtures::kDemoFerryBanks[1][2]);
    EXPECT_EQ(b->ravenPickupKind, a->ravenPickupKind);
    // The fetched scroll's own placement stays taken: it is not offered again.
    u32 scrolls = 0;
    for (u32 i = 0; i < a->enemyCount && i < kMcgMaxEnemies; i++)
        if (a->enemies[i].kind == kScroll) {
            scrolls++;
            EXPECT_EQ(a->enemies[i].flags & 0x1u, 0x1u) << "the scroll's placement marked taken";
            EXPECT_EQ(b->enemies[i].flags & 0x1u, 0x1u);
        }
    EXPECT_EQ(scrolls, 1u);
}

}  // namespace VORUNDEL_TEST_FILE
