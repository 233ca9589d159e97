// Stream archives written by the fixture writer and read back through the
// directory cache, the resolution of the track tables' sectors, and the
// stream manager over the sound system and the host's driver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "game/sound/stream_starts_fixture.h"
#include "fixtures/bank_writer.h"
#include "fixtures/demo_streams.h"
#include "fixtures/stream_wad_writer.h"
#include "flow/game.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/snd.h"
#include "obj/obj.h"
#include "plt/kernel.h"
#include "snddrv/snddrv.h"
#include "sound/streams.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The disc file system, counting its reads.
class CountingFs : public sysCDFile {
public:
    int reads = 0;
    int Read(void* buffer, int size, sysFILE& file) override {
        reads++;
        return sysCDFile::Read(buffer, size, file);
    }
};

using Files = std::vector<std::pair<std::string, std::vector<u8>>>;

std::vector<u8> bytesOf(u32 size, u8 seed) { return filetest::pattern(size, seed); }

std::vector<u8> archive(const std::vector<fixtures::WadFile>& members) {
    std::vector<u8> out;
    std::string error;
    EXPECT_TRUE(fixtures::buildStreamWad(members, &out, &error)) << error;
    return out;
}

u32 lsnOf(const std::string& path) {
    const host::DiscFile* f = host::discFind(path.c_str());
    return f ? f->lsn : 0xFFFFFFFFu;
}

// Mounts a disc of loose files and runs `body` on the console with the disc
// file system in place and the temp buffer made.
int onDisc(const Files& files, const std::function<void(CountingFs&)>& body) {
    const std::string root = filetest::scratch("streams");
    filetest::mountDisc(root, {}, files);
    // Owned here: a fatal error abandons the console's stack.
    std::unique_ptr<CountingFs> fs;
    const int rc = systest::runOnConsole([&] {
        memCreate();
        pltCdInit(0);
        fs = std::make_unique<CountingFs>();
        fs->SetErrorBehavior(0);  // missing files are looked up on purpose
        FileInterface::SetFileInterface(fs.get());
        body(*fs);
    });
    // Also after a run a fatal error stopped: the file system goes with the
    // run (a later console run would delete it as the game's own).
    if (FileInterface::pFileSystem == fs.get()) FileInterface::SetFileInterface(nullptr);
    return rc;
}

StreamData wadRecord(const char* archiveName, const char* member, u8 alternatives = 1) {
    StreamData r;
    std::memset(&r, 0, sizeof r);
    r.source = static_cast<u32>(reinterpret_cast<uintptr_t>(archiveName)) | kStreamSourceIsArchive;
    r.fileName = member;
    r.alternatives = alternatives;
    r.sector = r.sector2 = -1;
    for (int i = 0; i < 4; i++) r.altSector[i] = r.altSector2[i] = -1;
    return r;
}

StreamData discRecord(const char* path, u8 alternatives) {
    StreamData r = wadRecord("", path, alternatives);
    r.source = 0;
    return r;
}

}  // namespace

// 127 members take one directory sector and 128 take two; members start right
// after it, each where the one before ended, and the cache finds every one at
// its place on the disc.
TEST(StreamWad, WriterToCacheRoundTrips) {
    for (u32 count : {1u, 127u, 128u, 300u}) {
        SCOPED_TRACE(count);
        std::vector<fixtures::WadFile> members;
        std::vector<std::string> names;
        for (u32 i = 0; i < count; i++) {
            names.push_back("T\\M" + std::to_string(i) + ".VAG");
            members.push_back({names.back(), bytesOf(100 + (i % 5) * 1500, static_cast<u8>(i))});
        }
        const std::vector<u8> image = archive(members);
        const u32 dirSectors = count <= 127 ? 1 : count / 128 + 1;
        int rc = onDisc({{"S\\A.WAD", image}}, [&](CountingFs&) {
            WadFileCache& cache = WadFileCache::s_Cache;
            cache.Init();
            ASSERT_TRUE(cache.LoadWadFile("\\S\\A.WAD"));
            EXPECT_EQ(cache.firstSector, static_cast<s32>(lsnOf("\\S\\A.WAD")));
            u32 start = dirSectors;
            for (u32 i = 0; i < count; i++) {
                const s32 sector = cache.MemberSector(names[i].c_str());
                ASSERT_EQ(sector, cache.firstSector + static_cast<s32>(start)) << names[i];
                // The member's bytes are at that sector.
                std::vector<u8> got(members[i].bytes.size() + 2047);
                ASSERT_TRUE(host::discReadSectors(static_cast<u32>(sector), static_cast<u32>(got.size() / 2048), got.data()));
                EXPECT_EQ(std::memcmp(got.data(), members[i].bytes.data(), members[i].bytes.size()), 0);
                start += (static_cast<u32>(members[i].bytes.size()) + 2047) / 2048;
            }
            EXPECT_EQ(cache.MemberSector("T\\NONE.VAG"), -1);
            cache.Destroy();
            EXPECT_FALSE(memIsTempBufferLocked());
        });
        EXPECT_EQ(rc, 0);
    }
}

// Language 0 reads the archive as named, the others their prefixed copy in
// the same folder; a language past the table reads the unprefixed one.
TEST(StreamWad, LanguageCopies) {
    const std::vector<u8> plain = archive({{"L.VAG", bytesOf(10, 1)}});
    const std::vector<u8> german = archive({{"X.VAG", bytesOf(5000, 2)}, {"L.VAG", bytesOf(10, 3)}});
    const std::vector<u8> french = archive({{"Y.VAG", bytesOf(9000, 2)}, {"L.VAG", bytesOf(10, 3)}});
    struct Case {
        u8 language;
        const char* reads;
        s32 offset;  // of L.VAG in the archive read
    } cases[] = {{0, "\\VORUNDL\\STREAMS\\STREAM0.WAD", 1},
                 {3, "\\VORUNDL\\STREAMS\\GSTREAM0.WAD", 4},
                 {1, "\\VORUNDL\\STREAMS\\FSTREAM0.WAD", 6},
                 {9, "\\VORUNDL\\STREAMS\\STREAM0.WAD", 1},
                 {5, nullptr, -1}};  // no Japanese copy: the record is silent
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        int rc = onDisc({{"VORUNDL\\STREAMS\\STREAM0.WAD", plain},
                         {fixtures::streamWadLanguageName("VORUNDL\\STREAMS\\STREAM0.WAD", 3), german},
                         {fixtures::streamWadLanguageName("VORUNDL\\STREAMS\\STREAM0.WAD", 1), french}},
                        [&](CountingFs&) {
                            Game::language = c.language;
                            WadFileCache::s_Cache.Init();
                            StreamData r = wadRecord(kStreamArchive0, "L.VAG");
                            ResolveFileSectors(r);
                            WadFileCache::s_Cache.Destroy();
                            Game::language = 0;
                            EXPECT_EQ(r.sector, c.reads ? static_cast<s32>(lsnOf(c.reads)) + c.offset : -1);
                            EXPECT_EQ(r.numChoices, c.reads ? 1 : 0);
                        });
        EXPECT_EQ(rc, 0);
    }
    char name[80];
    streamArchiveFileName("a/b\\STREAM1.WAD", 6, name, sizeof name);
    EXPECT_STREQ(name, "a/b\\KSTREAM1.WAD");
    streamArchiveFileName("STREAM1.WAD", 2, name, sizeof name);
    EXPECT_STREQ(name, "STREAM1.WAD");  // no folder: no prefix
}

// The numbered takes: the digit before the extension is bit k + 1; every bit
// taken counts a choice whether or not its file is there, at most four; bit 0
// adds the track itself. The same in an archive and on the disc.
TEST(StreamWad, NumberedTakes) {
    Files files;
    std::vector<fixtures::WadFile> members;
    for (int take : {1, 2, 3, 4, 6, 7, 8}) {
        const std::string n = "V\\S1_9_" + std::to_string(take) + ".VAG";
        files.push_back({"VORUNDL\\STREAMS\\" + n, bytesOf(3000, static_cast<u8>(take))});
        members.push_back({n, bytesOf(3000, static_cast<u8>(take))});
    }
    files.push_back({"VORUNDL\\STREAMS\\TAKES.WAD", archive(members)});
    struct Case {
        u8 alternatives;
        std::vector<int> takes;  // -1: looked up, not there
        u8 choices;
    } cases[] = {
        {0x38, {4, -1, 6}, 3},
        {0x07, {2, 3}, 3},
        {0x02, {2}, 1},
        {0x01, {}, 1},
        {0xFE, {2, 3, 4, -1}, 4},  // four at most
        {0xC0, {7, 8}, 2},
    };
    int rc = onDisc(files, [&](CountingFs&) {
        const u32 wad = lsnOf("\\VORUNDL\\STREAMS\\TAKES.WAD");
        WadFileCache::s_Cache.Init();
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.alternatives));
            StreamData disc = discRecord("\\VORUNDL\\STREAMS\\V\\S1_9_1.VAG", c.alternatives);
            StreamData inWad = wadRecord("\\VORUNDL\\STREAMS\\TAKES.WAD", "V\\S1_9_1.VAG", c.alternatives);
            ResolveFileSectors(disc);
            ResolveFileSectors(inWad);
            EXPECT_EQ(disc.sector, static_cast<s32>(lsnOf("\\VORUNDL\\STREAMS\\V\\S1_9_1.VAG")));
            EXPECT_EQ(inWad.sector, static_cast<s32>(wad + 1));
            EXPECT_EQ(disc.numChoices, c.choices);
            EXPECT_EQ(inWad.numChoices, c.choices);
            for (int i = 0; i < 4; i++) {
                const int take = i < static_cast<int>(c.takes.size()) ? c.takes[i] : -1;
                const std::string path = "\\VORUNDL\\STREAMS\\V\\S1_9_" + std::to_string(take) + ".VAG";
                EXPECT_EQ(disc.altSector[i], take < 0 ? -1 : static_cast<s32>(lsnOf(path))) << i;
                // Members of 2 sectors after one directory sector, in the order written.
                const int index = take < 0 ? -1 : take <= 4 ? take - 1 : take - 2;
                EXPECT_EQ(inWad.altSector[i], take < 0 ? -1 : static_cast<s32>(wad + 1 + 2 * index)) << i;
                EXPECT_EQ(disc.altSector2[i], -1);
                EXPECT_EQ(inWad.altSector2[i], -1);
            }
        }
        WadFileCache::s_Cache.Destroy();
    });
    EXPECT_EQ(rc, 0);
}

// Records of one archive in a pass read its directory once; another archive
// replaces it, and coming back reads it again. A missing archive, a directory
// larger than the temp buffer and a member running past the archive's end all
// leave the record silent.
TEST(StreamWad, OneReadPerArchiveAndUnusableArchives) {
    std::vector<u8> a = archive({{"A.VAG", bytesOf(3000, 1)}, {"B.VAG", bytesOf(100, 2)}});
    std::vector<u8> b = archive({{"C.VAG", bytesOf(100, 3)}});
    std::vector<u8> huge = b;
    const u32 count = 40000;  // 40000 x 16 + 4 bytes: past the temp buffer
    std::memcpy(huge.data(), &count, 4);
    std::vector<u8> shortened = a;
    shortened.resize(2048 * 3);  // B.VAG's sector is gone
    int rc = onDisc({{"A.WAD", a}, {"B.WAD", b}, {"HUGE.WAD", huge}, {"SHORT.WAD", shortened}}, [&](CountingFs& fs) {
        WadFileCache::s_Cache.Init();
        struct Step {
            const char* archive;
            const char* member;
            int reads;     // disc reads it costs
            bool found;
        } steps[] = {
            {"\\A.WAD", "A.VAG", 2, true},  {"\\a.wad", "B.VAG", 0, true},     {"\\A.WAD", "NONE.VAG", 0, false},
            {"\\B.WAD", "C.VAG", 2, true},  {"\\A.WAD", "B.VAG", 2, true},     {"\\NONE.WAD", "A.VAG", 0, false},
            {"\\A.WAD", "A.VAG", 0, true},  {"\\HUGE.WAD", "C.VAG", 1, false}, {"\\B.WAD", "C.VAG", 2, true},
            {"\\SHORT.WAD", "A.VAG", 2, true}, {"\\SHORT.WAD", "B.VAG", 0, false},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.archive) + " " + s.member);
            StreamData r = wadRecord(s.archive, s.member, 3);
            r.fileName2 = s.member;
            const int before = fs.reads;
            ResolveFileSectors(r);
            EXPECT_EQ(fs.reads - before, s.reads);
            EXPECT_EQ(r.sector != -1, s.found);
            EXPECT_EQ(r.sector2, r.sector);
            for (int i = 0; i < 4; i++) EXPECT_EQ(r.altSector[i], -1);
        }
        WadFileCache::s_Cache.Destroy();
    });
    EXPECT_EQ(rc, 0);
}

// The cache's fatal errors.
TEST(StreamWad, Refusals) {
    struct Case {
        std::function<void()> body;
        const char* message;
    } cases[] = {
        {[] { WadFileCache::s_Cache.LoadWadFile("\\A.WAD"); },
         "Error: WadFileCache::LoadWadFile-temp buffer must be locked.\n"},
        {[] {
             WadFileCache::s_Cache.Init();
             WadFileCache::s_Cache.LoadWadFile(std::string(64, 'A').c_str());
         },
         "Error: WadFileCache::LoadWadFile-name too long '"},
        {[] {
             WadFileCache::s_Cache.Init();
             WadFileCache::s_Cache.FindFile("X.VAG");
         },
         "Error: WadFileCache::FindFile( X.VAG )-wad file not loaded\n"},
    };
    for (const Case& c : cases) {
        systest::TerminalCapture terminal;
        int rc = onDisc({}, [&](CountingFs&) {
            c.body();
            ADD_FAILURE() << "accepted";
        });
        memUnlockTempBuffer();
        WadFileCache::s_Cache = WadFileCache();
        EXPECT_NE(rc, 0);
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << terminal.text();
    }
    EXPECT_EQ(WadFileCache::s_Cache.FindFile(nullptr), nullptr);
}

// The tables as built before the game starts, resolved on the demo disc's
// streams: an archive's track, one member serving two records, the second
// archive, empty records, takes; the error behaviour is restored, the temp
// buffer released and one line says what was found.
TEST(StreamTables, ResolvedOnTheDemoStreams) {
    Files files;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) files.push_back({f.path, f.bytes});
    systest::TerminalCapture terminal;
    int rc = onDisc(files, [&](CountingFs& fs) {
        EXPECT_EQ(aDialogStreams[153].source & kStreamSourceIsArchive, kStreamSourceIsArchive);
        EXPECT_STREQ(reinterpret_cast<const char*>(aDialogStreams[153].source & ~kStreamSourceIsArchive),
                     "\\VORUNDL\\STREAMS\\STREAM1.WAD");
        fs.SetErrorBehavior(5);
        AudioStreamManager::Startup();
        EXPECT_EQ(fs.GetErrorBehavior(), 5u);
        EXPECT_FALSE(memIsTempBufferLocked());
        EXPECT_EQ(WadFileCache::s_Cache.active, 0);
        EXPECT_EQ(WadFileCache::s_Cache.firstSector, -1);
        EXPECT_STREQ(WadFileCache::s_Cache.name, "");
        const u32 first = lsnOf("\\VORUNDL\\STREAMS\\STREAM0.WAD");
        const u32 second = lsnOf("\\VORUNDL\\STREAMS\\STREAM1.WAD");
        EXPECT_EQ(aDialogStreams[0].sector, static_cast<s32>(first + 1));
        EXPECT_EQ(aDialogStreams[114].sector, aDialogStreams[130].sector);  // INC_070 twice
        EXPECT_NE(aDialogStreams[114].sector, -1);
        EXPECT_EQ(aDialogStreams[153].sector, static_cast<s32>(second + 1));
        for (int empty : {10, 113, 152}) {
            const StreamData& r = aDialogStreams[empty];
            EXPECT_EQ(r.alternatives, 0);
            EXPECT_EQ(r.sector, -1);
            EXPECT_EQ(r.sector2, -1);
            for (int i = 0; i < 4; i++) EXPECT_EQ(r.altSector[i] & r.altSector2[i], -1);
        }
        EXPECT_EQ(aSoundEffectStreams[3].sector, static_cast<s32>(lsnOf("\\VORUNDL\\STREAMS\\VOCALS\\MISC\\VUDHELTH.VAG")));
        for (int t = 66; t <= 79; t++) EXPECT_EQ(aSoundEffectStreams[t].sector, -1);
        const StreamData& taken = aSoundEffectStreams[43];
        EXPECT_EQ(taken.numChoices, 3);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(taken.altSector[i],
                      static_cast<s32>(lsnOf("\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_252_" + std::to_string(4 + i) + ".VAG")));
        EXPECT_EQ(aSoundEffectStreams[5].numChoices, 3);
        EXPECT_EQ(aSoundEffectStreams[0].sector, -1);  // not on the demo disc
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(terminal.text(), "AudioStreamManager::ResolveStreams-40 dialogue and 21 effect tracks found\n");
}

// Another file in the first archive's place (the second archive, or bytes
// that are no archive at all) gives none of its tracks: they stay silent and
// one line names the file; the second archive still serves its own.
TEST(StreamTables, AForeignArchiveIsNamed) {
    std::vector<u8> second, notAnArchive = bytesOf(5000, 9);
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles())
        if (f.path == "VORUNDL\\STREAMS\\STREAM1.WAD") second = f.bytes;
    ASSERT_FALSE(second.empty());
    for (const std::vector<u8>* foreign : {&second, &notAnArchive}) {
        Files files;
        for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles())
            files.push_back({f.path, f.path == "VORUNDL\\STREAMS\\STREAM0.WAD" ? *foreign : f.bytes});
        systest::TerminalCapture terminal;
        int rc = onDisc(files, [&](CountingFs&) { AudioStreamManager::Startup(); });
        EXPECT_EQ(rc, 0);
        EXPECT_NE(aDialogStreams[153].sector, -1);
        EXPECT_EQ(aDialogStreams[0].sector, -1);
        EXPECT_NE(terminal.text().find("AudioStreamManager::ResolveStreams-\\VORUNDL\\STREAMS\\STREAM0.WAD holds "
                                       "none of the "),
                  std::string::npos)
            << terminal.text();
        EXPECT_EQ(terminal.text().find("STREAM1.WAD"), std::string::npos) << terminal.text();
    }
}

TEST(StreamTables, Names) {
    EXPECT_EQ(AudioStreamManager::GetNumDialogTracks(), 181);
    for (int t = 0; t < 181; t++) EXPECT_EQ(AudioStreamManager::GetDialogTrackName(t), nullptr) << t;
    EXPECT_STREQ(AudioStreamManager::GetSoundEffectTrackName(0), "");
    EXPECT_EQ(AudioStreamManager::GetSoundEffectTrackName(66), nullptr);
    EXPECT_STREQ(AudioStreamManager::GetSoundEffectTrackFilename(3), "\\VORUNDL\\STREAMS\\VOCALS\\MISC\\VUDHELTH.VAG");
    EXPECT_STREQ(AudioStreamManager::GetSoundEffectTrackFilename(145), "\\VORUNDL\\STREAMS\\VOCALS\\SMALL2_2\\S2_288_1.VAG");
    EXPECT_EQ(aSoundEffectStreams[145].alternatives, 2);
    EXPECT_EQ(aSoundEffectStreams[43].alternatives, 56);
    for (int t : {146, 181, -1}) {
        EXPECT_EQ(AudioStreamManager::GetSoundEffectTrackFilename(t), nullptr);
        EXPECT_EQ(AudioStreamManager::GetSoundEffectTrackName(t), nullptr);
        EXPECT_EQ(AudioStreamManager::GetDialogTrackName(t), nullptr);
    }
    EXPECT_STREQ(aDialogStreams[180].fileName, "INF\\INF_11.VAG");
    EXPECT_EQ(aDialogStreams[180].alternatives, 1);
    // 14 effect records and 35 dialogue records have no track; the rest name
    // their archive by the record's number, with the ten sectors unresolved.
    int emptyEffects = 0, emptyLines = 0;
    for (const StreamData& r : aSoundEffectStreams) {
        emptyEffects += r.fileName == nullptr;
        EXPECT_EQ(r.fileName == nullptr, r.alternatives == 0);
        EXPECT_EQ(r.source == 0, r.fileName == nullptr);
    }
    for (int t = 0; t < kNumDialogTracks; t++) {
        const StreamData& r = aDialogStreams[t];
        emptyLines += r.fileName == nullptr;
        if (!r.fileName) {
            EXPECT_EQ(r.source, 0u);
            continue;
        }
        EXPECT_STREQ(reinterpret_cast<const char*>(r.source & ~kStreamSourceIsArchive),
                     t <= 152 ? "\\VORUNDL\\STREAMS\\STREAM0.WAD" : "\\VORUNDL\\STREAMS\\STREAM1.WAD");
    }
    EXPECT_EQ(emptyEffects, 14);
    EXPECT_EQ(emptyLines, 35);
    EXPECT_STREQ(aDialogStreams[114].fileName, aDialogStreams[130].fileName);
}

namespace {

const Files& demoStreams() {
    static const Files files = [] {
        Files f;
        for (const fixtures::DemoStreamFile& d : fixtures::demoStreamFiles()) f.push_back({d.path, d.bytes});
        return f;
    }();
    return files;
}

void waitFields(u64 n) {
    u64 until = host::fieldCount() + n;
    host::waitUntil([](void* c) { return host::fieldCount() >= *static_cast<u64*>(c); }, &until, "fields");
}

// The game's frame: the sound system's and the stream manager's updates, then
// the driver's answers polled in.
void frame(sysSoundSystem& ss, AudioStreamManager& m, int fields = 1) {
    ss.Update();
    m.Update();
    waitFields(static_cast<u64>(fields));
    while (snd_FlushSoundCommands()) {
    }
}

// The demo disc's streams resolved, the driver started and a stream manager
// made as the sound manager makes it.
int withManager(const std::function<void(AudioStreamManager&, sysSoundSystem&)>& body) {
    return onDisc(demoStreams(), [&](CountingFs&) {
        host::sndDriverLoaded(nullptr);
        sysSoundSystem ss;
        ss.InitSoundSystem();
        AudioStreamManager::ResolveStreams();
        {
            AudioStreamManager m;
            m.Init();
            EXPECT_EQ(m.active, 1);
            body(m, ss);
        }
        ss.DestroySoundSystem();
    });
}


s32 streamLsn(const std::string& path) { return static_cast<s32>(lsnOf("\\VORUNDL\\STREAMS\\" + path)); }

}  // namespace

// What each start sends the driver: the track or one of its takes, the
// volume, pan, group and stream flags; takes chosen with the seeded rand.
TEST(StreamManager, StartsAsTable) {
    int rc = withManager([](AudioStreamManager& m, sysSoundSystem&) {
        m.SetSoundEffectVolume(700);
        m.SetDialogVolume(600);
        const s32 alone = streamLsn("VOCALS\\MISC\\VUDHELTH.VAG");
        const s32 s244[4] = {streamLsn("VOCALS\\SMALL1_0\\S1_244_1.VAG"), streamLsn("VOCALS\\SMALL1_0\\S1_244_2.VAG"),
                             streamLsn("VOCALS\\SMALL1_0\\S1_244_3.VAG"), -1};
        const s32 s252[3] = {streamLsn("VOCALS\\SMALL1_0\\S1_252_4.VAG"), streamLsn("VOCALS\\SMALL1_0\\S1_252_5.VAG"),
                             streamLsn("VOCALS\\SMALL1_0\\S1_252_6.VAG")};
        StreamData takeTwoOnly = discRecord("\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_244_1.VAG", 2);
        StreamData takesMissing = discRecord("\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_244_1.VAG", 0x38);
        // Take 2 is on the disc, the track itself is not.
        StreamData ownMissing = discRecord("\\VORUNDL\\STREAMS\\VOCALS\\SMALL1_0\\S1_244_9.VAG", 2);
        ResolveFileSectors(ownMissing);
        ASSERT_NE(ownMissing.altSector[0], -1);
        ResolveFileSectors(takeTwoOnly);
        ResolveFileSectors(takesMissing);
        const StreamSettings plain = {1024, 0, 0, 0, 0, 0};
        struct Case {
            const char* what;
            std::function<void()> call;
            std::vector<s32> firsts;  // the choices, indexed by rand() % numChoices
            u32 volume, pan, group, flags;
        } cases[] = {
            {"effect, volume and pan -1", [&] { m.PlaySoundEffect(0, 3, false, -1, -1, false, false); }, {alone}, 700, 0, 0, 0},
            {"effect, paused", [&] { m.PlaySoundEffect(2, 3, true, 500, 90, true, true); }, {alone}, 500, 90, 0, 1},
            {"track and takes 2, 3", [&] { m.PlaySoundEffect(0, 5, false, -1, 10, false, false); },
             {s244[0], s244[1], s244[2]}, 700, 10, 0, 0},
            {"takes 4 to 6 only", [&] { m.PlaySoundEffect(0, 43, false, -1, -1, false, false); },
             {s252[0], s252[1], s252[2]}, 700, 0, 0, 0},
            {"take 2 only", [&] { m.PlayStream(0, takeTwoOnly, plain); }, {s244[1]}, 1024, 0, 0, 0},
            {"missing takes play the track", [&] { m.PlayStream(0, takesMissing, plain); }, {s244[0], s244[0], s244[0]},
             1024, 0, 0, 0},
            {"dialogue", [&] { m.PlayDialog(1, 0, false); }, {aDialogStreams[0].sector}, 600, 0, 2, 0},
            {"dialogue, paused, reverb",
             [&] {
                 Game::dialogReverb = 1;
                 m.PlayDialog(1, 153, true);
                 Game::dialogReverb = 0;
             },
             {aDialogStreams[153].sector}, 600, 0, 2, 3},
        };
        for (const Case& c : cases) {
            std::set<s32> chosen;
            for (u32 draw = 0; draw < 24; draw++) {
                SCOPED_TRACE(std::string(c.what) + " draw " + std::to_string(draw));
                pltSrand(77);
                for (u32 i = 0; i < draw; i++) pltRand();
                const size_t pick = c.firsts.size() == 1 ? 0 : static_cast<size_t>(pltRand()) % c.firsts.size();
                pltSrand(77);
                for (u32 i = 0; i < draw; i++) pltRand();
                const std::vector<std::vector<u32>> starts = soundtest::streamStartsSentBy(c.call);
                ASSERT_EQ(starts.size(), 1u);
                const std::vector<u32>& w = starts[0];
                EXPECT_EQ(static_cast<s32>(w[0]), c.firsts[pick]);
                EXPECT_EQ(w[1], 0u);  // no second track
                EXPECT_EQ(w[2] >> 16, c.volume);
                EXPECT_EQ(w[3] >> 16, c.pan);
                EXPECT_EQ(w[4], c.group);
                EXPECT_EQ(w[6], c.flags);
                chosen.insert(static_cast<s32>(w[0]));
                for (int s = 0; s < 3; s++) m.StopStream(s);
            }
            EXPECT_EQ(chosen, std::set<s32>(c.firsts.begin(), c.firsts.end())) << c.what;  // every choice came up
        }
        // Out-of-range slots and tracks, empty records and tracks missing on
        // the disc start nothing.
        const std::function<void()> ignored[] = {
            [&] { m.PlaySoundEffect(3, 3, false, -1, -1, false, false); },
            [&] { m.PlaySoundEffect(0, 146, false, -1, -1, false, false); },
            [&] { m.PlaySoundEffect(0, -1, false, -1, -1, false, false); },
            [&] { m.PlayDialog(3, 0, false); },
            [&] { m.PlayDialog(1, 181, false); },
            [&] { m.PlayDialog(1, 10, false); },                           // empty
            [&] { m.PlaySoundEffect(0, 0, false, -1, -1, false, false); },  // not on the disc
            [&] { m.PlayStream(3, aDialogStreams[0], plain); },
            [&] { m.PlayStream(0, ownMissing, plain); },  // take 2 plays only beside its track
        };
        for (const auto& call : ignored) EXPECT_TRUE(soundtest::streamStartsSentBy(call).empty());
        for (int s = 0; s < 3; s++) EXPECT_EQ(m.GetActiveStream(s)->handle, -1);
        EXPECT_EQ(m.GetActiveStream(3), nullptr);
        m.StopStream(3);
    });
    EXPECT_EQ(rc, 0);
}

// A slot's life: a new line in slot 1 stops the earlier one and tells its
// owner only when it had been seen playing; a line that ends frees its slot;
// a start without a free sound record frees the slot at the next update;
// pausing sends nothing; an owner set twice warns only when it changes.
TEST(StreamManager, SlotsAndOwners) {
    sysStatus status;
    status.Init(0, 0, 40);
    status.SetEnableWarnings(true);
    systest::TerminalCapture terminal;
    int rc = withManager([&](AudioStreamManager& m, sysSoundSystem& ss) {
        ObjHandle owner{}, other{};
        AudioStream& line = *m.GetActiveStream(1);
        // Replaced before an update saw it: the owner stays.
        const u32 stops = host::sndCommandsServed(47);
        m.PlayDialog(1, 0, false);
        m.SetStreamOwner(1, &owner);
        ASSERT_GE(line.handle, 0);
        m.PlayDialog(1, 1, false);
        EXPECT_EQ(line.owner, &owner);
        ASSERT_GE(line.handle, 0);
        // Seen playing, then replaced: the earlier line stopped, the owner
        // told and forgotten.
        frame(ss, m);
        EXPECT_EQ(host::sndCommandsServed(47), stops + 1);
        EXPECT_EQ(line.playing, 1);
        m.PlayDialog(1, 0, false);
        EXPECT_EQ(line.owner, nullptr);
        EXPECT_EQ(line.playing, 0);
        frame(ss, m);
        EXPECT_EQ(host::sndCommandsServed(47), stops + 2);
        // Played to its end (0.5 s): the slot is free, the owner told.
        m.SetStreamOwner(1, &owner);
        EXPECT_EQ(m.GetFreeStreamSlot(1, 2), 2);
        for (int i = 0; i < 50 && line.handle != -1; i++) frame(ss, m);
        EXPECT_EQ(line.handle, -1);
        EXPECT_EQ(line.owner, nullptr);
        EXPECT_EQ(m.GetFreeStreamSlot(0, 2), 0);
        EXPECT_EQ(m.GetFreeStreamSlot(3, 5), -1);
        // Ended before an update saw it playing: the slot is freed, the owner
        // not told.
        m.PlayDialog(1, 1, false);
        m.SetStreamOwner(1, &owner);
        for (int i = 0; i < 60 && ss.IsSoundPlaying(line.handle); i++) {
            ss.Update();
            waitFields(1);
            while (snd_FlushSoundCommands()) {
            }
        }
        EXPECT_FALSE(ss.IsSoundPlaying(line.handle));
        m.Update();
        EXPECT_EQ(line.handle, -1);
        EXPECT_EQ(line.owner, &owner);
        m.StopStream(1);
        EXPECT_EQ(line.owner, &owner);  // a free slot keeps it too
        m.SetStreamOwner(1, nullptr);
        // No free sound record: handle -3 until the next update.
        s32 saved[sysSoundSystem::kSounds];
        for (int i = 0; i < sysSoundSystem::kSounds; i++) {
            saved[i] = ss.sounds[i].driverHandle;
            ss.sounds[i].driverHandle = 7;
        }
        m.PlaySoundEffect(2, 3, false, -1, -1, false, false);
        for (int i = 0; i < sysSoundSystem::kSounds; i++) ss.sounds[i].driverHandle = saved[i];
        EXPECT_EQ(m.GetActiveStream(2)->handle, -3);
        m.Update();
        EXPECT_EQ(m.GetActiveStream(2)->handle, -1);
        // Pausing marks the slots with a stream and sends the driver nothing.
        m.PlaySoundEffect(0, 3, false, -1, -1, false, false);
        frame(ss, m);
        const u32 pauses = host::sndCommandsServed(45);
        m.SetPauseState(true);
        frame(ss, m);
        EXPECT_EQ(m.GetActiveStream(0)->paused, 1);
        EXPECT_EQ(m.GetActiveStream(1)->paused, 0);  // free
        EXPECT_EQ(host::sndCommandsServed(45), pauses);
        m.SetPauseState(false);
        EXPECT_EQ(m.GetActiveStream(0)->paused, 0);
        // Owners.
        const size_t said = terminal.text().size();
        m.SetStreamOwner(0, &owner);
        m.SetStreamOwner(0, &owner);
        EXPECT_EQ(terminal.text().size(), said);
        m.SetStreamOwner(0, &other);
        EXPECT_NE(terminal.text().find("AudioStreamManager::SetStreamOwner-owner of slot 0 is already set ("), std::string::npos);
        EXPECT_EQ(m.GetActiveStream(0)->owner, &other);
        m.SetStreamOwner(3, &owner);
        m.Reset();
        EXPECT_EQ(m.GetActiveStream(0)->handle, -1);
        EXPECT_EQ(m.dialogVolume, 1024);
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace VORUNDEL_TEST_FILE
