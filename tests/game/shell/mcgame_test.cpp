// The save set's records against our own writer, the fresh images, the
// challenge-counter map, and saves built from and put back into the game.
#include "shell/mcgame_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "fixtures/save_writer.h"
#include "flow/game.h"
#include "script/frontend.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::SaveDamage;

// Copies the raw object, padding included, so an image equals the writer's bytes only if its
// unused bytes match as well.
std::vector<u8> bytesOf(const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    return std::vector<u8>(b, b + n);
}

// The game-wide words these tests change, put back afterwards.
struct GameWords {
    // The words are read when the object is built, so a test declares it before its first change.
    // The level manager's challenge flag and counters are not among them; a test that changes
    // those copies them itself.
    u64 sFlags = Game::sFlags;
    u32 code0 = Game::fPlayer1SecretCodeFlags0, code1 = Game::fPlayer1SecretCodeFlags1;
    u32 active0 = Game::fPlayer1SecretCodeActiveFlags0, active1 = Game::fPlayer1SecretCodeActiveFlags1;
    u32 over0 = Game::overridePlayer1SecretCodeFlags0, over1 = Game::overridePlayer1SecretCodeFlags1;
    u32 seconds = Game::gameSeconds;
    u8 idols = Game::fIdolCnt;
    eLevel level = game.levelManager.level;
    u8 fake = saveGameSaveFakeGame;
    // Runs on any way out of the scope, a failed ASSERT included.
    ~GameWords() {
        Game::sFlags = sFlags;
        Game::fPlayer1SecretCodeFlags0 = code0, Game::fPlayer1SecretCodeFlags1 = code1;
        Game::fPlayer1SecretCodeActiveFlags0 = active0, Game::fPlayer1SecretCodeActiveFlags1 = active1;
        Game::overridePlayer1SecretCodeFlags0 = over0, Game::overridePlayer1SecretCodeFlags1 = over1;
        Game::gameSeconds = seconds;
        Game::fIdolCnt = idols;
        game.levelManager.level = level;
        saveGameSaveFakeGame = fake;
    }
};

// The three images of one save, as the save command lays them out.
struct Images {
    GameSaveMainFile main;
    GameSaveBufferFile save;
    UnlockedItemsFile unl;
    // Uses the game's own initialisers, so a test starts from the same images as a save does.
    Images() {
        mcgInitMainFile(main);
        mcgInitSaveBuffer(save);
        mcgInitUnlockedItemsFile(unl);
    }
};
// Too large for the stack of a test.
Images& images() {
    // One object serves all the tests. Each call resets it and returns the same reference, so a
    // second call wipes what an earlier reference still points at.
    static Images* i = new Images;
    *i = Images();
    return *i;
}

TEST(SaveImages, FreshFilesByteForByte) {
    Images& im = images();
    fixtures::SaveMain m;
    // The card id is taken from the image under test, so it cannot be the cause of a difference;
    // the other bytes have to match on their own.
    m.cardId = im.main.cardId;
    EXPECT_EQ(bytesOf(&im.main, sizeof im.main), fixtures::saveMainBytes(m));

    std::vector<u8> slot(kMcgSaveBufferSize, 0);
    std::memcpy(slot.data(), "FORM", 4);
    // The size word counts what follows it, hence the total less the 8 bytes of tag and size. The
    // capacities fit the offsets below: enemies start at 1048 and (66584 - 1048) / 512 leaves 128
    // bytes each; objects start at 66592 and (132128 - 66592) / 1024 leaves 64 each.
    const u32 size = kMcgSaveBufferSize - 8, enemies = 512, objects = 1024, challenges = 16;
    std::memcpy(slot.data() + 4, &size, 4);
    std::memcpy(slot.data() + 8, "GAME", 4);
    // Only the capacities are set. The count word after each of them stays zero, as do the
    // entries.
    std::memcpy(slot.data() + 1040, &enemies, 4);
    std::memcpy(slot.data() + 66584, &objects, 4);
    std::memcpy(slot.data() + 132128, &challenges, 4);
    EXPECT_EQ(bytesOf(&im.save, sizeof im.save), slot);
    // Unlike the slot file, the unlocked items carry no tag or size: a fresh file is zero
    // throughout.
    EXPECT_EQ(bytesOf(&im.unl, sizeof im.unl), std::vector<u8>(kMcgUnlockedItemsSize, 0));

    // A fresh main file reads back as three empty summaries.
    mcgReadSummaries(im.main);
    for (int i = 0; i < 3; i++) {
        const mcgGameBufferSummary* s = mcgGetSummaryData(i);
        // An ASSERT, because the lines after it read through the pointer.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->used, 0u);
        // An empty slot is told by level 0xFFFF, not by zero.
        EXPECT_EQ(s->level, 0xFFFF);
        EXPECT_EQ(s->flags, 0);
        EXPECT_EQ(s->envState.textureSet, 0);
        EXPECT_EQ(s->outfitIdols, 0);
        EXPECT_EQ(s->gameSeconds, 0u);
    }
    // Only indices 0 to 2 name a slot; the ones just outside on both sides give null.
    EXPECT_EQ(mcgGetSummaryData(3), nullptr);
    EXPECT_EQ(mcgGetSummaryData(-1), nullptr);
    EXPECT_EQ(mcgGetGlobalSummaryData()->cardId, im.main.cardId);
    // The summaries live outside the images, so they are cleared here for the tests that follow.
    mcgResetSummaries();
}

// Every field of the slot file at its offset: our writer's bytes read
// through the record give the values written.
TEST(SaveImages, SlotFileFieldsByOffset) {
    // The values mostly differ from one another, so a field read from its neighbour's place shows
    // up as a wrong number.
    fixtures::SaveSlot s;
    s.level = 21, s.flags = 3, s.storyFlags = 0x0123456789ABCDEFull;
    s.codeFlags0 = 0x11, s.codeFlags1 = 0x22, s.activeCodes0 = 0x33, s.activeCodes1 = 0x44;
    s.gameSeconds = 5555;
    s.position[0] = 1.5f, s.position[1] = -2.0f, s.position[2] = 3.25f, s.angles[1] = 0.75f;
    s.hitPoints = 80.0f, s.maxHitPoints = 120.0f, s.arrowCnt = 17, s.weapon = 3, s.moveMode = 2;
    s.weaponStatus[0] = 1, s.weaponStatus[2] = 2, s.ravenPickupKind = 404, s.perchWaypos = 12;
    // In order: kind, index, flags, flag word, position, simulation index. Index and simulation
    // index are both 40.
    s.enemies.push_back({71, 40, 0x60, 0x208, {4.0f, 5.0f, 6.0f}, 40});
    s.objects.push_back({834, 3, 0x80, 0x9});
    s.challenges.push_back({33, 1, 0});
    // The list holds the numbers of the switches that are on; each becomes a byte of 1 in the
    // file. 0 and 511 are the two ends of the table, at 133288 and 133799, right before the ferry
    // position at 133800.
    s.switchesOn = {0, 511};
    s.messages[5] = 9;
    s.nextMessageSlot = 6;
    const std::vector<u8> bytes = fixtures::saveSlotBytes(s);
    // The copy below takes the vector's size, so the two sizes must agree first.
    ASSERT_EQ(bytes.size(), sizeof(GameSaveBufferFile));
    auto fOwner = std::make_unique<GameSaveBufferFile>();  // too large for the stack
    GameSaveBufferFile& f = *fOwner;
    std::memcpy(&f, bytes.data(), bytes.size());

    // The value is read through the record, from bytes the writer placed, so a member that moves
    // gives a wrong value. The offset and size columns only feed the bounds check at the end.
    struct Field {
        const char* name;
        size_t offset, size;
        std::function<u64(const GameSaveBufferFile&)> value;
        u64 expected;
    };
    // Byte distance of a member from the start of the record.
    auto at = [&f](const void* field) {
        return static_cast<size_t>(static_cast<const u8*>(field) - reinterpret_cast<const u8*>(&f));
    };
    // Floats are compared by their bit pattern, so they fit the table's u64 column and must match
    // exactly: 1.5f is 0x3FC00000.
    auto bits = [](float v) { u32 b; std::memcpy(&b, &v, 4); return u64{b}; };
    const Field fields[] = {
        {"level", 20, 2, [](const auto& x) { return u64{x.level}; }, 21},
        {"flags", 22, 2, [](const auto& x) { return u64{x.flags}; }, 3},
        {"story flags", 24, 8, [](const auto& x) { return x.storyFlags; }, 0x0123456789ABCDEFull},
        {"code flags 0", 36, 4, [](const auto& x) { return u64{x.codeFlags0}; }, 0x11},
        {"code flags 1", 40, 4, [](const auto& x) { return u64{x.codeFlags1}; }, 0x22},
        {"game seconds", 52, 4, [](const auto& x) { return u64{x.gameSeconds}; }, 5555},
        {"difficulty", 59, 1, [](const auto& x) { return u64{x.difficulty}; }, 1},
        {"position x", 80, 4, [&](const auto& x) { return bits(x.position[0]); }, bits(1.5f)},
        {"facing", 96, 4, [&](const auto& x) { return bits(x.angles[1]); }, bits(0.75f)},
        {"hit points", 104, 4, [&](const auto& x) { return bits(x.hitPoints); }, bits(80.0f)},
        {"max hit points", 108, 4, [&](const auto& x) { return bits(x.maxHitPoints); }, bits(120.0f)},
        {"arrows", 112, 4, [](const auto& x) { return u64{x.arrowCnt}; }, 17},
        {"weapon", 128, 4, [](const auto& x) { return u64{x.weapon}; }, 3},
        {"move mode", 132, 4, [](const auto& x) { return u64{x.moveMode}; }, 2},
        {"sword status", 168, 1, [](const auto& x) { return u64{x.weaponStatus[0]}; }, 1},
        {"taiaha status", 170, 1, [](const auto& x) { return u64{x.weaponStatus[2]}; }, 2},
        {"raven pickup", 236, 2, [](const auto& x) { return u64{x.ravenPickupKind}; }, 404},
        {"perch", 288, 4, [](const auto& x) { return u64{x.perchWaypos}; }, 12},
        {"enemy capacity", 1040, 4, [](const auto& x) { return u64{x.enemyCapacity}; }, 512},
        {"enemy count", 1044, 4, [](const auto& x) { return u64{x.enemyCount}; }, 1},
        {"enemy kind", 1048 + 28, 4, [](const auto& x) { return u64{x.enemies[0].kind}; }, 71},
        {"enemy index", 1048 + 32, 4, [](const auto& x) { return u64{x.enemies[0].index}; }, 40},
        {"enemy flags", 1048 + 24, 4, [](const auto& x) { return u64{x.enemies[0].flags}; }, 0x60},
        {"enemy flag word", 1048 + 48, 4, [](const auto& x) { return u64{x.enemies[0].flagWord}; }, 0x208},
        {"enemy simulation", 1048 + 52, 4, [](const auto& x) { return u64(u32(x.enemies[0].simIndex)); }, 40},
        {"object capacity", 66584, 4, [](const auto& x) { return u64{x.objectCapacity}; }, 1024},
        {"object count", 66588, 4, [](const auto& x) { return u64{x.objectCount}; }, 1},
        {"object flags", 66592, 4, [](const auto& x) { return u64{x.objects[0].flags}; }, 0x80},
        {"object kind", 66592 + 8, 4, [](const auto& x) { return u64{x.objects[0].kind}; }, 834},
        {"challenge capacity", 132128, 4, [](const auto& x) { return u64{x.challengeCapacity}; }, 16},
        {"challenge count", 132132, 4, [](const auto& x) { return u64{x.challengeCount}; }, 1},
        {"challenge id", 132136, 2, [](const auto& x) { return u64{x.challenges[0].id}; }, 33},
        {"challenge done", 132138, 1, [](const auto& x) { return u64{x.challenges[0].done}; }, 1},
        {"switch 0", 133288, 1, [](const auto& x) { return u64{x.switches[0]}; }, 1},
        {"switch 511", 133288 + 511, 1, [](const auto& x) { return u64{x.switches[511]}; }, 1},
        {"active codes 0", 133812, 4, [](const auto& x) { return u64{x.activeCodes0}; }, 0x33},
        {"active codes 1", 133816, 4, [](const auto& x) { return u64{x.activeCodes1}; }, 0x44},
        {"message 5", 133840 + 5, 1, [](const auto& x) { return u64{x.messages[5]}; }, 9},
        {"next message slot", 133904, 4, [](const auto& x) { return u64{x.nextMessageSlot}; }, 6},
    };
    for (const Field& fl : fields) EXPECT_EQ(fl.value(f), fl.expected) << fl.name;
    // The offsets of the record's own fields, for the ones above whose field is whole.
    EXPECT_EQ(at(&f.enemies[0].simIndex), 1048u + 52);
    EXPECT_EQ(at(&f.objects[0].kind), 66592u + 8);
    // The id takes two bytes at 132136 and done one at 132138, which puts this one at 132139.
    EXPECT_EQ(at(&f.challenges[0].newlyDone), 132139u);
    EXPECT_EQ(at(&f.ferryPosition), 133800u);
    EXPECT_EQ(at(&f.movieSeenFlags), 133832u);
    for (const Field& fl : fields) EXPECT_LE(fl.offset + fl.size, sizeof f) << fl.name;

    // The same bytes go through the test's own reader too, which gives back the list of switches
    // that are on and not the table of 512.
    fixtures::SaveSlot back;
    ASSERT_TRUE(fixtures::saveReadSlot(bytes, back));
    EXPECT_EQ(back.enemies.size(), 1u);
    EXPECT_EQ(back.switchesOn, (std::vector<u16>{0, 511}));
}

// Byte 0 is stored by itself, and the bytes after it go in pairs: 1 and 2, 3 and 4, and so on.
// Bytes 17 and 18 are one such pair, the ninth, and it does not come back.
TEST(SaveImages, ChallengeCounterMapRoundTripsAllButBytes17And18) {
    auto fOwner = std::make_unique<GameSaveBufferFile>();  // too large for the stack
    GameSaveBufferFile& f = *fOwner;
    mcgInitSaveBuffer(f);
    // back starts zeroed, so a byte the reader leaves alone reads as 0.
    u8 counters[kMcgCounterBytes], back[kMcgCounterBytes] = {};
    // Numbered from 1, so no source byte is 0 and a lost byte cannot pass for a stored one.
    for (u32 b = 0; b < kMcgCounterBytes; b++) counters[b] = static_cast<u8>(b + 1);
    mcgWriteChallengeCounters(f, counters);
    mcgReadChallengeCounters(f, back);
    for (u32 b = 0; b < kMcgCounterBytes; b++)
        EXPECT_EQ(back[b], b == 17 || b == 18 ? 0 : counters[b]) << "counter byte " << b;
    EXPECT_EQ(f.challengeCounters[0], counters[0]);  // offset 240
    EXPECT_EQ(f.challengeCounters[6], 0);            // 246 and 247 unused
    EXPECT_EQ(f.challengeCounters[7], 0);
    // Each pair is stored the other way round: 242 holds byte 2, 243 byte 1.
    EXPECT_EQ(f.challengeCounters[2], counters[2]);
    EXPECT_EQ(f.challengeCounters[3], counters[1]);
    // The last of these bytes is file offset 240 + 47 = 287, right before the perch word at 288.
    // It holds the first byte of the pair 45 and 46.
    EXPECT_EQ(f.challengeCounters[47], counters[45]);
}

// Saves built with no level running: the header words, the summary and the
// unlocked-items file.
TEST(SaveBuild, LevelAndFlagsAndUnlockedItems) {
    // The rows show how the flags add up: 1 for the end of a level, 6 for the end of the game, 8
    // for an unlocked-items save, so both ends at once give 7. The end of the game stores level 7
    // whichever level is running; the end of a level stores the one that follows.
    struct Case {
        const char* name;
        int level;
        bool endOfLevel, endOfGame, fullGame, fake;
        u16 slotLevel, summaryLevel, flags;
    } cases[] = {
        {"end of game", 21, false, true, true, false, 7, 7, 6},
        {"end of game at a level's end", 21, true, true, true, false, 7, 7, 7},
        {"end of the sage's level, no inn", 1, true, false, true, false, 7, 7, 1},
        {"end of a level with an inn (story bit 13 set)", 13, true, false, true, false, 8, 8, 1},
        {"inside a level", 13, false, false, true, false, 13, 13, 0},
        // The summary names the new game's level; the slot keeps the level it was made in.
        {"unlocked items into an empty slot", 21, false, false, false, true, 21, 7, 8},
    };
    for (const Case& c : cases) {
        // Inside the loop, so the words are put back after each row and the next one starts from
        // the same state.
        GameWords keep;
        Images& im = images();
        // Only the level number is set. No level is loaded and there is no player, so the build
        // has to manage without either.
        game.levelManager.level = static_cast<eLevel>(c.level);
        saveGameSaveFakeGame = c.fake ? 1 : 0;
        // Clears bit 41 and the six idol bits, 53 to 58; the next line sets two of those again to
        // agree with the idol count of 2.
        Game::sFlags = ~0ull & ~(1ull << 41) & ~(0x3Full << 53);
        Game::sFlags |= 0x3ull << 53;
        Game::fIdolCnt = 2;
        Game::gameSeconds = 777;
        Game::fPlayer1SecretCodeFlags1 = 0xFFFFFFFFu;
        // Two outfit bits are set at once; the summary is expected to name 5, the higher one, not
        // 3.
        Game::fPlayer1SecretCodeActiveFlags0 = 0x14;  // outfit bits 2 and 4: outfit 5
        // The level's challenge counters go into the save with no player too.
        LevelManager& lm = game.levelManager;
        // GameWords does not hold the level's challenge flag and counters, so they are copied here
        // and put back right after the build.
        const u8 keepFlag = lm.challengeFlag;
        u8 keepCounters[sizeof lm.challengeCounters];
        std::memcpy(keepCounters, lm.challengeCounters, sizeof keepCounters);
        lm.challengeFlag = 7;
        // In the save's counter bytes the flag comes first and the pairs after it, so [0][0] is
        // byte 1 and the second half of the last pair is the last byte.
        lm.challengeCounters[0][0] = 3;
        lm.challengeCounters[LevelManager::kChallengeCounterPairs - 1][1] = 9;
        ASSERT_TRUE(mcgBuildSaveFiles(im.save, im.unl, im.main.slots[0], c.endOfLevel, c.endOfGame, c.fullGame));
        lm.challengeFlag = keepFlag;
        std::memcpy(lm.challengeCounters, keepCounters, sizeof keepCounters);
        u8 counters[kMcgCounterBytes] = {};
        mcgReadChallengeCounters(im.save, counters);
        EXPECT_EQ(counters[0], 7) << c.name;
        EXPECT_EQ(counters[1], 3) << c.name;
        EXPECT_EQ(counters[kMcgCounterBytes - 1], 9) << c.name;
        EXPECT_EQ(im.save.level, c.slotLevel) << c.name;
        EXPECT_EQ(im.save.flags, c.flags) << c.name;
        const GameSaveBufferSummary& s = im.main.slots[0];
        EXPECT_EQ(s.level, c.summaryLevel) << c.name;
        EXPECT_EQ(s.flags, c.flags) << c.name;
        // The summary of an unlocked-items save shows no play time, though the game's clock stands
        // at 777.
        EXPECT_EQ(s.gameSeconds, c.fake ? 0u : 777u) << c.name;
        // Outfit 5 in the low four bits and two idols above them: 0x25.
        EXPECT_EQ(s.outfitIdols, 5 | 2 << 4) << c.name;
        // The end of the game clears story bits 0 to 38 and keeps those from 39 up, the idol bits
        // among them. Game::sFlags still holds this row's value, as keep has not yet put it back.
        EXPECT_EQ(im.save.storyFlags, c.endOfGame ? Game::sFlags & ~((1ull << 39) - 1) : Game::sFlags) << c.name;
        EXPECT_EQ(im.save.enemyCount + im.save.objectCount + im.save.challengeCount + im.save.saveScrollCnt, 0u);
        // The game's word is all ones, so what arrives is the mask of codes that belong to the
        // unlocked items.
        EXPECT_EQ(im.unl.codeFlags1, 0x001E4928u) << c.name;
        // Of the story flags only the idol bits go into this file: bits 53 and 54 are bits 21 and
        // 22 of the high word, and the low word stays zero.
        EXPECT_EQ(im.unl.storyFlagsHigh, 0x3u << 21) << c.name;
        EXPECT_EQ(im.unl.storyFlagsLow, 0u);
    }
}

// An unlocked-items save into a used slot touches only the summary's idol bits.
TEST(SaveBuild, UnlockedItemsIntoAUsedSlotKeepsTheSummary) {
    GameWords keep;
    Images& im = images();
    GameSaveBufferSummary& s = im.main.slots[1];
    // Level 15 instead of 0xFFFF makes the slot a used one. 0x83 is outfit 3 with bit 7 set as
    // well.
    s.level = 15, s.flags = 1, s.gameSeconds = 99, s.outfitIdols = 0x83;
    saveGameSaveFakeGame = 0;
    Game::fIdolCnt = 4;
    Game::sFlags = 0xFull << 53;
    ASSERT_TRUE(mcgBuildSaveFiles(im.save, im.unl, s, false, false, false));
    EXPECT_EQ(s.level, 15);
    EXPECT_EQ(s.gameSeconds, 99u);
    // The four idols are added by OR, so bit 7 and the outfit stay: 0x83 | 0x40 is 0xC3.
    EXPECT_EQ(s.outfitIdols, 0x83 | 4 << 4);
}

// A fake game loads as a new game, then takes the slot's unlocked items.
TEST(SaveActivate, FakeGameLoadsAsNewGame) {
    GameWords keep;
    Images& im = images();
    // Only the flag marks the slot as a fake game; the rest of it is as the initialiser left it.
    im.save.flags = kMcgFakeGame;
    im.unl.codeFlags0 = 0x700;
    im.unl.codeFlags1 = 0xFFFFFFFFu;
    // Bits 53 and 55 of the story flags, with a gap between them, so a count turned into bits
    // would not pass for the bits themselves.
    im.unl.storyFlagsHigh = 0x5u << 21;
    im.unl.arenaBestBodyCnt[2] = 44;
    Game::gameSeconds = 1234;
    Game::fPlayer1SecretCodeActiveFlags0 = 0x3F;
    Game::overridePlayer1SecretCodeFlags0 = 0x1;
    ASSERT_TRUE(mcgActivateSavedGame(im.save, im.unl, false));
    EXPECT_EQ(Game::gameSeconds, 0u);                       // the new game's
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0u);    // the new game's
    // Exactly the unlocked items' 0x700. The override bit 0x1 set above is not folded in.
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, 0x700u);
    // Masked, because the other bits of this word are the new game's and not what is tested here.
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags1 & 0x001E4928u, 0x001E4928u);
    // Shifts the six idol bits down to bit 0, so 0x5 compares directly.
    EXPECT_EQ((Game::sFlags >> 53) & 0x3F, 0x5u);
    EXPECT_EQ(Game::fArenaBestBodyCnt[2], 44);
    // GameWords does not hold the arena table, so the entry is cleared by hand.
    Game::fArenaBestBodyCnt[2] = 0;
}

// Damaged summaries: an outfit or idol count past its range is not trusted.
TEST(SaveImages, DamagedFilesReadBackBounded) {
    fixtures::SaveSlot s;
    s.enemies.resize(3);
    fixtures::SaveSlot back;
    // A file of the wrong length is refused outright, while one with counts that are too large is
    // read and its counts are cut.
    EXPECT_FALSE(fixtures::saveReadSlot(fixtures::saveSlotBytes(s, SaveDamage::kShortFile), back));
    ASSERT_TRUE(fixtures::saveReadSlot(fixtures::saveSlotBytes(s, SaveDamage::kCountsPastCapacity), back));
    // Three enemies were written, yet the reader returns 512: it takes the damaged count and stops
    // at the table's capacity.
    EXPECT_EQ(back.enemies.size(), 512u);
    EXPECT_EQ(back.objects.size(), 1024u);
    EXPECT_EQ(back.challenges.size(), 16u);
    fixtures::SaveMain m;
    m.slots[0].level = 13;
    fixtures::SaveMain mb;
    ASSERT_TRUE(fixtures::saveReadMain(fixtures::saveMainBytes(m, SaveDamage::kLevel45), mb));
    // 45 is the damage's value and not the 13 set above. The reader hands it on unchanged, so a
    // range check on the level is left to whoever uses it.
    EXPECT_EQ(mb.slots[0].level, 45);
    EXPECT_EQ(mb.slots[1].level, 0xFFFF);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
