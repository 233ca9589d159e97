// Animation-command files: loading with the index fix-ups and the pool
// limits, saving back to the development host, the hit-case search, the
// size check and the object manager's records shared by name.
#include "combat/anmcmd.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/file_size_limit.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "eng/engUtil.h"
#include "fixtures/cha_writer.h"
#include "fixtures/demo_animcmds.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "host/kernel.h"
#include "host/options.h"
#include "obj/objmanager.h"

namespace VORUNDEL_TEST_FILE {

namespace chatest {

using fixtures::ChaFile;

std::vector<u8> readHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs fn on the console with the files on the data WAD and level memory
// made; returns the run's exit code (non-zero when a fatal error ended it).
int withFiles(const std::vector<fixtures::WadFile>& files, const std::function<void()>& fn) {
    engtest::mountDisc(filetest::wadOf(files));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        fn();
    });
    engtest::mountDisc();
    return rc;
}

struct ChaTest : ::testing::Test {
    std::string hostDir;
    host::Options saved;
    void SetUp() override {
        saved = host::options();
        hostDir = filetest::scratch("cha-host0");
        host::options().hostDir = hostDir;
    }
    void TearDown() override { host::options() = saved; }
    std::vector<u8> hostFile(const std::string& name) { return readHost(hostDir + "/game/" + name + ".cha"); }
    // The host's copy that a save writes over (the save makes no file).
    void putHostFile(const std::string& name, const std::vector<u8>& bytes) {
        std::filesystem::create_directories(hostDir + "/game");
        std::ofstream(hostDir + "/game/" + name + ".cha", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// A small character: main header 0 with no cases, an attack header whose
// chain is a hit case and a command case back to header 0, a second chain
// whose last case goes on to its own header.
ChaFile smallFile() {
    ChaFile f;
    f.cases = {
        fixtures::chaCommandCase(0, 0, 255, 1, {0, 0, 0, 0, 0}, true),     // 0: never a chain's start
        fixtures::chaHitCase(5, 10, 0, 116, 255, 20, 7),                   // 1
        fixtures::chaCommandCase(19, 12, 255, 0, {}, true),                // 2: back to header 0
        fixtures::chaHitCase(11, 20, 2, 114, 255, 10, 14),                 // 3
        fixtures::chaCommandCase(14, 3, 3, 2, {0, 150, 50, 1, 0}, true),   // 4: its own header again
    };
    f.headers = {fixtures::chaHeader(0, 0, "main"), fixtures::chaHeader(319, 1, "swing", 30),
                 fixtures::chaHeader(317, 3, "swing2")};
    fixtures::ChaInfo info;
    info.hitPoints = 250;
    info.armour = 40;
    info.attackMulti = 6;
    info.defendMulti = 3;
    info.minFightDistance = 150;
    f.info = fixtures::chaInfoBytes(info);
    return f;
}

u32 caseIndex(const CharacterData& d, const HeaderCase* c) {
    if (!c) return 9999;
    return d.cases.pool.usedList.getIdx(reinterpret_cast<memNode*>(reinterpret_cast<u8*>(const_cast<HeaderCase*>(c)) - 16));
}
u32 headerIndex(const CharacterData& d, const Header* h) {
    if (!h) return 9999;
    return d.headers.pool.usedList.getIdx(reinterpret_cast<memNode*>(reinterpret_cast<u8*>(const_cast<Header*>(h)) - 16));
}

// ---- load and save ---------------------------------------------------------------------

TEST_F(ChaTest, EmptyFileHasOnlyItsInfoBlock) {
    ChaFile f;
    fixtures::ChaInfo info;
    info.hitPoints = 10000;
    info.partArmour = {1, 2, 3, 4, 5, 6, 7};
    f.info = fixtures::chaInfoBytes(info);
    const std::vector<u8> bytes = fixtures::chaBytes(f);
    ASSERT_EQ(bytes.size(), 288u);
    CharacterData d;
    int loaded = 0, savedOk = 0;
    u32 cases = 1, headers = 1, hp = 0;
    u8 legArmour = 0;
    bool noMain = false;
    putHostFile("EMPTY", bytes);
    ASSERT_EQ(withFiles({{"game\\EMPTY.cha", bytes}},
                        [&] {
                            d.init();
                            loaded = d.load("EMPTY");
                            cases = d.cases.pool.usedList.count + d.cases.count;
                            headers = d.headers.pool.usedList.count + d.headers.count;
                            hp = d.info.hitPoints;
                            legArmour = d.info.partArmour[6];
                            noMain = d.getMainHeader() == nullptr;
                            savedOk = d.save("EMPTY");
                        }),
              0);
    EXPECT_NE(loaded, 0);
    EXPECT_EQ(cases, 0u);
    EXPECT_EQ(headers, 0u);
    EXPECT_EQ(hp, 10000u);
    EXPECT_EQ(legArmour, 7);
    EXPECT_TRUE(noMain);
    EXPECT_EQ(savedOk, 1);
    EXPECT_EQ(hostFile("EMPTY"), bytes);
}

TEST_F(ChaTest, IndexesBecomeNodesAndSaveWritesThemBack) {
    ChaFile f = smallFile();
    // A processed bit left in a record is run-time state: saving clears it.
    f.cases[3].type |= 0x80;
    // What comes back: no processed bits.
    const ChaFile expected = smallFile();
    struct Seen {
        u32 firstOf[3];
        u32 nextOf[5];
        std::vector<u32> chain1, chain2;
        u32 hp, fight;
        u8 armour, attackMulti, defendMulti, speed;
        char name[12];
    } seen{};
    int savedOk = 0;
    putHostFile("SMALL", fixtures::chaBytes(f));
    ASSERT_EQ(withFiles({{"game\\SMALL.cha", fixtures::chaBytes(f)}},
                        [&] {
                            CharacterData d;
                            d.init();
                            d.load("SMALL");
                            for (u32 i = 0; i < 3; i++) seen.firstOf[i] = caseIndex(d, d.getHeader(i)->getFirstCase());
                            for (u32 i = 0; i < 5; i++) seen.nextOf[i] = headerIndex(d, d.cases.getCase(i)->getNextHeader());
                            for (HeaderCase* c = d.getHeader(1)->getFirstCase(); c; c = c->lastCase ? nullptr : c->next())
                                seen.chain1.push_back(caseIndex(d, c));
                            for (HeaderCase* c = d.getHeader(2)->getFirstCase(); c; c = c->lastCase ? nullptr : c->next())
                                seen.chain2.push_back(caseIndex(d, c));
                            seen.hp = d.info.hitPoints;
                            seen.fight = d.info.minFightDistance;
                            seen.armour = d.info.armour;
                            seen.attackMulti = CharacterInfo::low(d.info.multiRates);
                            seen.defendMulti = CharacterInfo::high(d.info.multiRates);
                            seen.speed = d.getHeader(1)->animSpeed;
                            std::memcpy(seen.name, d.name, sizeof seen.name);
                            savedOk = d.save("SMALL");
                        }),
              0);
    // First case 0 means none; the others are the nodes at those positions.
    EXPECT_EQ(seen.firstOf[0], 9999u);
    EXPECT_EQ(seen.firstOf[1], 1u);
    EXPECT_EQ(seen.firstOf[2], 3u);
    // Next header 0 is the main header itself.
    const u32 next[5] = {1, 0, 0, 2, 2};
    for (int i = 0; i < 5; i++) EXPECT_EQ(seen.nextOf[i], next[i]) << i;
    EXPECT_EQ(seen.chain1, (std::vector<u32>{1, 2}));
    EXPECT_EQ(seen.chain2, (std::vector<u32>{3, 4}));
    EXPECT_EQ(seen.hp, 250u);
    EXPECT_EQ(seen.fight, 150u);
    EXPECT_EQ(seen.armour, 40);
    EXPECT_EQ(seen.attackMulti, 6);
    EXPECT_EQ(seen.defendMulti, 3);
    EXPECT_EQ(seen.speed, 30);
    EXPECT_STREQ(seen.name, "SMALL");
    EXPECT_EQ(savedOk, 1);
    EXPECT_EQ(hostFile("SMALL"), fixtures::chaBytes(expected));
}

TEST_F(ChaTest, PoolsKeepTheFirst500CasesAnd250Headers) {
    ChaFile f;
    for (int i = 0; i < 501; i++) f.cases.push_back(fixtures::chaHitCase(0, 9, i == 0 ? 250 : 1, 116, 255, 5, 1, false, true));
    for (int i = 0; i < 251; i++) f.headers.push_back(fixtures::chaHeader(100 + i, i < 2 ? 499 + i : 1, "h"));
    u32 caseCount = 0, caseNodes = 0, headerCount = 0, headerNodes = 0;
    bool keeps499 = false, drops500 = false, dropsHeader250 = false, header249 = false;
    ASSERT_EQ(withFiles({{"game\\BIG.cha", fixtures::chaBytes(f)}},
                        [&] {
                            CharacterData d;
                            d.init();
                            d.load("BIG");
                            caseCount = d.cases.count;
                            caseNodes = d.cases.pool.usedList.count;
                            headerCount = d.headers.count;
                            headerNodes = d.headers.pool.usedList.count;
                            keeps499 = caseIndex(d, d.getHeader(0)->getFirstCase()) == 499;
                            drops500 = d.getHeader(1)->getFirstCase() == nullptr;
                            dropsHeader250 = d.cases.getCase(0)->getNextHeader() == nullptr;
                            header249 = d.getHeader(249) && d.getHeader(249)->animIdx == 349 && !d.getHeader(250);
                        }),
              0);
    EXPECT_EQ(caseCount, 501u);
    EXPECT_EQ(caseNodes, 500u);
    EXPECT_EQ(headerCount, 251u);
    EXPECT_EQ(headerNodes, 250u);
    EXPECT_TRUE(keeps499);
    EXPECT_TRUE(drops500);
    EXPECT_TRUE(dropsHeader250);
    EXPECT_TRUE(header249);
}

TEST_F(ChaTest, CountsPastTheFileStopTheGameNamingIt) {
    struct Case {
        long long cases, headers;
        size_t cut;  // bytes dropped from the end
        bool fatal;
    } cases[] = {{-1, -1, 0, false}, {-1, -1, 1, true}, {6, -1, 0, true}, {-1, 4, 0, true}, {0x8000000, 0x8000000, 0, true}};
    for (const Case& c : cases) {
        ChaFile f = smallFile();
        f.caseCount = c.cases;
        f.headerCount = c.headers;
        std::vector<u8> bytes = fixtures::chaBytes(f);
        bytes.resize(bytes.size() - c.cut);
        systest::TerminalCapture term;
        const int rc = withFiles({{"game\\BAD.cha", bytes}}, [&] {
            CharacterData d;
            d.init();
            d.load("BAD");
        });
        EXPECT_EQ(rc != 0, c.fatal) << c.cases << " " << c.headers << " " << c.cut;
        if (c.fatal) {
            EXPECT_NE(term.text().find("game\\BAD.cha"), std::string::npos) << term.text();
        }
    }
}

// Damaged records stop the game naming the file, before any link is used: a
// link outside the records, a header's numbers outside their ranges, and
// headers that run each other at once (an attack list or key test that
// comes back to its own header recursed until the stack ran out). The
// debug mode's copy on the development host, which the case editor writes,
// is checked the same way.
TEST_F(ChaTest, DamagedRecordsStopTheGameNamingTheFile) {
    using fixtures::demoPlayerCha;
    struct Case {
        const char* what;
        ChaFile file;
        bool hostCopy;
        const char* says;  // null: loads
    } cases[] = {
        {"ours", demoPlayerCha(), false, nullptr},
        {"a case on past the headers", smallFile(), false, "game\\BAD.cha is refused: case 4 goes on to header 9 of its 3"},
        {"a header past the cases", smallFile(), false, "game\\BAD.cha is refused: header 2 starts at case 77 of its 5"},
        {"animation 0x7FFFFFFF", demoPlayerCha(), false,
         "game\\BAD.cha is refused: header 1 plays animation 2147483647 (max is 1000)"},
        {"animation 0xFFFFFFFF", demoPlayerCha(), false,
         "game\\BAD.cha is refused: header 2 plays animation 4294967295 (max is 1000)"},
        {"a reaction animation past the last", demoPlayerCha(), false,
         "game\\BAD.cha is refused: header 3 plays animation 1001 (max is 1000)"},
        {"a flipped bit in the look offset and flags (kept as they are)", demoPlayerCha(), false, nullptr},
        {"a speed past 60 frames a second", demoPlayerCha(), false,
         "game\\BAD.cha is refused: header 2 plays at 94 frames a second (max is 60)"},
        {"the attack list back at the main header", demoPlayerCha(), false,
         "game\\BAD.cha is refused: header 0 runs itself at once (a loop)"},
        {"a key test back at the attack list", demoPlayerCha(), false,
         "game\\BAD.cha is refused: header 1 runs header 3 at once, which leads back to header 1 (a loop)"},
        {"the host's copy with animation 0xFFFFFFFF", demoPlayerCha(), true,
         "host0:game\\BAD.cha is refused: header 2 plays animation 4294967295 (max is 1000)"},
        // A header that plays nothing runs its cases as it is entered.
        {"a header playing nothing that switches to itself", fixtures::demoEnemyCha(), false,
         "game\\BAD.cha is refused: header 2 runs itself at once (a loop)"},
        {"two headers playing nothing that switch to each other", fixtures::demoEnemyCha(), false,
         "game\\BAD.cha is refused: header 2 runs header 3 at once, which leads back to header 2 (a loop)"},
        {"the enemy's", fixtures::demoEnemyCha(), false, nullptr},
    };
    cases[1].file.cases[4].nextHeader = 9;
    cases[2].file.headers[2].firstCase = 77;
    cases[3].file.headers[1].animIdx = 0x7FFFFFFF;
    cases[4].file.headers[2].animIdx = 0xFFFFFFFF;
    cases[5].file.headers[3].reactionAnim = 1001;
    cases[6].file.headers[1].flags = 0x81ff;
    cases[7].file.headers[2].animSpeed = 94;
    cases[8].file.cases[1].nextHeader = 0;  // case 1 is header 0's attack list
    cases[9].file.cases[5].nextHeader = 3;  // swing 1's key test (case 5) goes back to the list
    cases[10].file.headers[2].animIdx = 0xFFFFFFFF;
    cases[11].file.headers[2].animIdx = 0;  // the sweep, whose last case goes on to
    cases[11].file.cases[7].nextHeader = 2;  // itself
    cases[12].file.headers[2].animIdx = 0;  // the sweep goes on to the attack list,
    cases[12].file.cases[7].nextHeader = 3;  // which offers the sweep
    const s32 savedMode = s_playMode;
    for (const Case& c : cases) {
        const std::vector<u8> bytes = fixtures::chaBytes(c.file);
        std::filesystem::remove_all(hostDir);
        if (c.hostCopy) {
            std::filesystem::create_directories(hostDir + "/game");
            std::ofstream(hostDir + "/game/BAD.cha", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        s_playMode = c.hostCopy ? kPlayModeDebug : savedMode;
        systest::TerminalCapture term;
        const int rc = withFiles({{"game\\BAD.cha", c.hostCopy ? fixtures::chaBytes(demoPlayerCha()) : bytes}}, [&] {
            CharacterData d;
            d.init();
            d.load("BAD");
        });
        s_playMode = savedMode;
        EXPECT_EQ(rc != 0, c.says != nullptr) << c.what << ": " << term.text();
        if (c.says) {
            EXPECT_NE(term.text().find(std::string("Error: CharacterData::load - ") + c.says), std::string::npos)
                << c.what << ": " << term.text();
        }
    }
}

TEST_F(ChaTest, NullNamesAndMissingFiles) {
    int load = 1, save = 1;
    systest::TerminalCapture term;
    // (A data WAD of no files at all is refused: this one holds another character.)
    const std::vector<fixtures::WadFile> other = {{"game\\OTHER.cha", fixtures::chaBytes(ChaFile{})}};
    ASSERT_EQ(withFiles(other, [&] {
                  CharacterData d;
                  d.init();
                  load = d.load(nullptr);
                  save = d.save(nullptr);
              }),
              0);
    EXPECT_EQ(load, 0);
    EXPECT_EQ(save, 0);
    EXPECT_NE(withFiles(other, [&] {
                  CharacterData d;
                  d.init();
                  d.load("NOFILE");
              }),
              0);
    EXPECT_NE(term.text().find("couldnt open file game\\NOFILE.cha"), std::string::npos) << term.text();
}

TEST_F(ChaTest, SaveRefusesNamesThatWouldLeaveTheGameFolder) {
    std::vector<int> results;
    const std::vector<std::string> names = {"../OUT", "..", "A/B", "A\\B", "C:X", ""};
    ASSERT_EQ(withFiles({{"game\\EMPTY.cha", fixtures::chaBytes(ChaFile{})}},
                        [&] {
                            CharacterData d;
                            d.init();
                            d.load("EMPTY");
                            for (const std::string& n : names) results.push_back(d.save(n.c_str()));
                        }),
              0);
    ASSERT_EQ(results.size(), names.size());
    for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(results[i], 0) << names[i];
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(hostDir).parent_path() / "OUT.cha"));
    EXPECT_FALSE(std::filesystem::exists(hostDir + "/OUT.cha"));
}

// The save opens the host's copy write-only, as the console's file open
// does without its create and truncate flags: it writes over the copy from
// its start, and a longer copy keeps its tail. (In the debug play mode the
// load reads the host's copy too.)
TEST_F(ChaTest, SaveWritesOverTheHostsCopy) {
    const std::vector<u8> bytes = fixtures::chaBytes(ChaFile{});
    const std::vector<u8> tail(100, 0xAA);
    std::vector<u8> copy = bytes;
    copy.insert(copy.end(), tail.begin(), tail.end());
    putHostFile("EMPTY", copy);
    int savedOk = 0;
    ASSERT_EQ(withFiles({{"game\\EMPTY.cha", bytes}},
                        [&] {
                            CharacterData d;
                            d.init();
                            d.load("EMPTY");
                            d.info.hitPoints = 999;
                            savedOk = d.save("EMPTY");
                        }),
              0);
    EXPECT_EQ(savedOk, 1);
    std::vector<u8> want = copy;
    const u32 hp = 999;
    std::memcpy(&want[32 + offsetof(CharacterInfo, hitPoints)], &hp, 4);
    EXPECT_EQ(hostFile("EMPTY"), want);
}

// A save the host does not take whole ends the program as a failure that
// names the file: no host copy to write over (the save makes none), a host
// folder nothing can be opened in, and a write cut short by the host's
// file-size limit.
TEST_F(ChaTest, AFailedSaveStopsTheProgramNamingTheFile) {
    enum Kind { kNoCopy, kNoFolder, kShortWrite };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {{"no host copy", kNoCopy}, {"no host folder", kNoFolder}, {"a short write", kShortWrite}};
    const std::vector<u8> bytes = fixtures::chaBytes(smallFile());
    for (const auto& c : cases) {
        std::filesystem::remove_all(hostDir);
        std::filesystem::create_directories(hostDir);
        if (c.kind != kNoCopy) putHostFile("SMALL", bytes);
        const std::string plain = hostDir + "/plain";
        std::ofstream(plain) << "x";
        FileSizeLimit limit;  // outside the run, which the stop abandons
        systest::TerminalCapture term;
        bool returned = false;
        const int rc = withFiles({{"game\\SMALL.cha", bytes}}, [&] {
            CharacterData d;
            d.init();
            d.load("SMALL");
            if (c.kind == kNoFolder) host::options().hostDir = plain;
            if (c.kind == kShortWrite) limit.set(100);
            d.save("SMALL");
            returned = true;
        });
        limit.lift();
        host::options().hostDir = hostDir;
        EXPECT_EQ(rc, 1) << c.what;
        EXPECT_FALSE(returned) << c.what;
        EXPECT_NE(term.text().find("ERROR! save: file write error!"), std::string::npos) << c.what;
        EXPECT_EQ(host::exitReason(), "could not write host0:game\\SMALL.cha") << c.what;
        if (c.kind == kNoCopy) {
            EXPECT_FALSE(std::filesystem::exists(hostDir + "/game/SMALL.cha")) << c.what;
        }
    }
}

// ---- the hit-case search ------------------------------------------------------------------

TEST_F(ChaTest, FindHitCaseTakesTheEarliestOpenWindow) {
    ChaFile f;
    f.cases = {
        fixtures::chaCommandCase(39, 0, 0, 0, {}, true),  // 0
        // header 1: 5-10, 11-20, a command, 8-255
        fixtures::chaHitCase(5, 10, 0, 116, 255, 1, 1), fixtures::chaHitCase(11, 20, 0, 116, 255, 1, 1),
        fixtures::chaCommandCase(14, 0, 255, 0), fixtures::chaHitCase(8, 255, 0, 116, 255, 1, 1, false, true),
        // header 2: 11-20 and 11-30, then past the chain's end a case of 0-255
        fixtures::chaHitCase(11, 20, 0, 116, 255, 1, 1), fixtures::chaHitCase(11, 30, 0, 116, 255, 1, 1, false, true),
        fixtures::chaHitCase(0, 255, 0, 116, 255, 1, 1, false, true),
    };
    f.headers = {fixtures::chaHeader(0, 0, "main"), fixtures::chaHeader(1, 1, "a"), fixtures::chaHeader(2, 5, "b")};
    struct Case {
        u32 header, frame, found;  // 9999 none
    } cases[] = {{1, 12, 4}, {1, 4, 1}, {1, 10, 1}, {1, 11, 4}, {1, 300, 9999}, {2, 12, 5}, {2, 25, 6}, {2, 31, 9999}, {0, 0, 9999}};
    std::vector<u32> found;
    ASSERT_EQ(withFiles({{"game\\HITS.cha", fixtures::chaBytes(f)}},
                        [&] {
                            CharacterData d;
                            d.init();
                            d.load("HITS");
                            for (const Case& c : cases) found.push_back(caseIndex(d, d.getHeader(c.header)->findHitCase(c.frame)));
                        }),
              0);
    for (size_t i = 0; i < found.size(); i++)
        EXPECT_EQ(found[i], cases[i].found) << "header " << cases[i].header << " frame " << cases[i].frame;
}

// ---- records shared by name ------------------------------------------------------------------

TEST_F(ChaTest, ObjectManagerSharesOneRecordPerName) {
    std::vector<fixtures::WadFile> files;
    for (int i = 0; i < 33; i++) files.push_back({"game\\C" + std::to_string(i) + ".cha", fixtures::chaBytes(smallFile())});
    bool shared = false, loadedHeaders = false, full = true;
    u32 used = 0;
    ASSERT_EQ(withFiles(files,
                        [&] {
                            ObjManager& om = game.objManager;
                            om.init();
                            EXPECT_TRUE(om.preloadCharacterData("C0"));
                            CharacterData* first = om.findCharacterData("C0");
                            EXPECT_TRUE(om.preloadCharacterData("C0"));
                            shared = first && om.findCharacterData("C0") == first;
                            loadedHeaders = first && first->headers.pool.usedList.count == 3;
                            for (int i = 1; i < 32; i++) EXPECT_TRUE(om.preloadCharacterData(("C" + std::to_string(i)).c_str()));
                            used = om.characterDataPool.usedList.count;
                            full = om.preloadCharacterData("C32");
                            om.destroy();
                        }),
              0);
    EXPECT_TRUE(shared);
    EXPECT_TRUE(loadedHeaders);
    EXPECT_EQ(used, 32u);
    EXPECT_FALSE(full);
}

// A set the disc does not carry stops the game with its file named (the
// first enemy of a kind asks for its set the same way).
TEST_F(ChaTest, AMissingSetStopsTheGameNamingItsFile) {
    const std::vector<fixtures::WadFile> other = {{"game\\OTHER.cha", fixtures::chaBytes(ChaFile{})}};
    systest::TerminalCapture term;
    bool after = false;
    EXPECT_NE(withFiles(other,
                        [&] {
                            ObjManager& om = game.objManager;
                            om.init();
                            EXPECT_TRUE(om.preloadCharacterData("OTHER"));
                            om.preloadCharacterData("MISSING");
                            after = true;
                        }),
              0);
    EXPECT_FALSE(after);
    EXPECT_NE(term.text().find("couldnt open file game\\MISSING.cha"), std::string::npos) << term.text();
}

}  // namespace chatest

}  // namespace VORUNDEL_TEST_FILE
