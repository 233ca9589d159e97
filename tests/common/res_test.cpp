// Resources shared by name with reference counts, and resident files read
// once into the resident-file arena.
#include "tSystem/resManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_fixture.h"
#include "sys_fixture.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using systest::runOnConsole;
using systest::TerminalCapture;

// gCreated is both the creator's call count and, modulo 8, the index of the next gData block, so
// up to eight creations after a reset get distinct non-null pointers.
int gCreated = 0, gDestroyed = 0;
u8 gData[8][4];
u8* countingCreator(const char*) { return gData[gCreated++ % 8]; }
// Stands for a load that yields no data.
u8* nullCreator(const char*) { return nullptr; }
void countingDestroyer(u8*) { gDestroyed++; }

// Gives each test zeroed counters and new memory arenas. TearDown destroys the resources before
// the memory, and it runs resDestroy even for tests that never called resCreate.
struct ResTest : ::testing::Test {
    void SetUp() override {
        gCreated = gDestroyed = 0;
        memCreate();
    }
    void TearDown() override {
        resDestroy();
        memDestroy();
    }
};

TEST_F(ResTest, SharedByNameWithReferenceCounts) {
    resCreate(4);
    resManager& m = *resManager::pTheManager;
    // The two spellings differ in case and slash direction but name one resource: the second Get
    // runs no creator, returns the same record and raises its count to 2.
    resResource* a = m.Get("a\\b.mod", countingCreator, countingDestroyer, true);
    resResource* b = m.Get("A/B.MOD", countingCreator, countingDestroyer, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(gCreated, 1);
    EXPECT_EQ(a->refCount, 2u);
    EXPECT_EQ(a->hash, resManager::Hash("a/b.mod"));
    m.Release(a);
    m.Release(b);
    m.Release(nullptr);
    // A count of zero does not free the data: the record can still be found by name until
    // ReleaseAll.
    EXPECT_EQ(a->refCount, 0u);
    EXPECT_NE(a->data, nullptr);
    EXPECT_TRUE(m.Exists("A\\b.Mod"));
    // With false as the last argument the lookup leaves the count alone, so it stays 0 here.
    EXPECT_EQ(m.Get("a/b.mod", countingCreator, countingDestroyer, false)->refCount, 0u);
    // A creator that gives nothing leaves the record free.
    resResource* n = m.Get("none", nullCreator, countingDestroyer, true);
    EXPECT_EQ(n->data, nullptr);
    EXPECT_FALSE(m.Exists("none"));
    EXPECT_EQ(m.Get(nullptr, countingCreator, countingDestroyer, true), nullptr);
    EXPECT_EQ(resManager::Hash(""), 0u);
    m.Get("other", countingCreator, countingDestroyer, true);
    m.ReleaseAll();
    // ReleaseAll destroys data whatever its count: "a/b.mod" stands at 0 and "other" was never
    // released. "none" has no data, so the destroyer runs twice, not three times.
    EXPECT_EQ(gDestroyed, 2);
    EXPECT_FALSE(m.Exists("a/b.mod"));
}

TEST_F(ResTest, OutOfSlots) {
    TerminalCapture terminal;
    bool knownReturned = false;
    // Running out of slots ends the console run inside Get, so the result is judged from rc and
    // from knownReturned, which is set before the stop.
    int rc = runOnConsole([&] {
        resCreate(2);
        resManager& m = *resManager::pTheManager;
        m.Get("one", countingCreator, countingDestroyer, true);
        m.Get("two", countingCreator, countingDestroyer, true);
        // Both slots are taken here, yet a known name still succeeds because it needs no new slot;
        // only the new name "three" fails.
        knownReturned = m.Get("ONE", countingCreator, countingDestroyer, true)->refCount == 2;
        m.Get("three", countingCreator, countingDestroyer, true);
    });
    EXPECT_TRUE(knownReturned);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(terminal.text(), "Error: resManager::Get-out of resource slots\n\n");
    // The run stopped with the manager still set, so the pointer is cleared before TearDown calls
    // resDestroy.
    resManager::pTheManager = nullptr;
}

// Resident rows are read once; other names come from level memory each time.
TEST_F(ResTest, ResidentFilesReadOnce) {
    const std::vector<u8> anim = filetest::pattern(3000, 5), level = filetest::pattern(10, 9);
    const std::string root = filetest::scratch("resident");
    filetest::mountDisc(root, filetest::wadOf({{"chars/anim.at", anim}, {"chars/level.at", level}}));
    static rfmFile table[3] = {};
    // The table is static and Load writes into its rows, so it is cleared for a repeat of the test
    // within the same process.
    std::memset(table, 0, sizeof table);
    std::strcpy(table[1].name, "CHARS\\ANIM.AT");
    ResidentFileManager& rfm = ResidentFileManager::rfManager;
    rfm.SetResidentFileTable(table, 3);
    TerminalCapture terminal;
    runOnConsole([&] {
        pltCdInit(0);
        static sysCDFile fs;
        FileInterface::SetFileInterface(&fs);
        ASSERT_EQ(fs.initWadFile("\\VORUNDL\\DEMO.WAD"), 1);
        EXPECT_TRUE(rfm.IsResident("chars\\anim.at"));
        EXPECT_FALSE(rfm.IsResident("chars/anim.at"));  // names compare without case only
        EXPECT_FALSE(rfm.IsResident(""));
        filetest::CommandLog log;
        // Asks for 16 bytes before the file, 8 after it and an alignment of 64. The alignment
        // applies to the returned pointer, so the file's own bytes start at first + 16.
        u8* first = rfm.Load("chars\\anim.at", 16, 8, 64);
        // Taken after the first load as the baseline: the later request, spelled in capitals, must
        // return the same pointer and leave this number unchanged.
        const size_t reads = filetest::commands().size();
        EXPECT_GT(reads, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
        EXPECT_EQ(std::memcmp(first + 16, anim.data(), anim.size()), 0);
        EXPECT_EQ(table[1].data, first);
        // The recorded size is the file's 3000 bytes alone; the 16 and 8 bytes around it are kept
        // in their own fields.
        EXPECT_EQ(table[1].size, anim.size());
        EXPECT_EQ(table[1].preSize, 16);
        EXPECT_EQ(table[1].postSize, 8);
        memGrabAndHoldBuffer* resident = memGetResidentFileBuffer();
        EXPECT_TRUE(first >= resident->base && first < resident->end);
        EXPECT_EQ(rfm.Load("CHARS\\ANIM.AT", 16, 8, 64), first);
        EXPECT_EQ(filetest::commands().size(), reads) << "a resident file is read once";
        // Level memory at every call.
        u8* l1 = rfm.Load("chars\\level.at", 0, 0, 16);
        // This name has no row in the table, so the same request gives a second copy at another
        // address, inside the default buffer instead of the resident one.
        u8* l2 = rfm.Load("chars\\level.at", 0, 0, 16);
        EXPECT_NE(l1, l2);
        memGrabAndHoldBuffer* def = memGetDefaultGrabAndHoldBuffer();
        EXPECT_TRUE(l1 >= def->base && l2 < def->end);
        EXPECT_EQ(std::memcmp(l2, level.data(), level.size()), 0);
        FileInterface::SetFileInterface(nullptr);
    });
}

TEST_F(ResTest, ResidentFailuresStop) {
    const std::string root = filetest::scratch("resident-bad");
    filetest::mountDisc(root, filetest::wadOf({{"anim.at", {1, 2, 3}}}));
    static rfmFile table[1] = {};
    struct Case {
        // The sizes for the second Load; the first always asks for 16 and 8. The first two cases
        // change one size each, 8 to 4 and 16 to 0, while the third keeps both and names a file
        // that is neither in the table nor in the archive.
        int pre, post;
        const char* name;
        const char* message;
    } cases[] = {
        {16, 4, "anim.at", "ResidentFileManager::LoadResident-post buffer size differs from initial load (4 vs. initially 8)\n"},
        {0, 8, "anim.at", "ResidentFileManager::LoadResident-pre buffer size differs from initial load (0 vs. initially 16)\n"},
        {16, 8, "none.at", "ResidentFileManager::LoadNormal-could not open file none.at"},
    };
    for (const Case& c : cases) {
        // Forgets the pointer and sizes stored by the previous case, so that the first Load below
        // is again an initial one. It has to come before the strcpy, as it wipes the name too.
        std::memset(table, 0, sizeof table);
        std::strcpy(table[0].name, "anim.at");
        ResidentFileManager::rfManager.SetResidentFileTable(table, 1);
        TerminalCapture terminal;
        int rc = runOnConsole([&] {
            pltCdInit(0);
            static sysCDFile fs;
            FileInterface::SetFileInterface(&fs);
            fs.initWadFile("\\VORUNDL\\DEMO.WAD");
            ResidentFileManager::rfManager.Load("anim.at", 16, 8, 16);
            ResidentFileManager::rfManager.Load(c.name, c.pre, c.post, 16);
        });
        // Done outside the run, since the failing Load ends the run before any later statement in
        // it could execute.
        FileInterface::SetFileInterface(nullptr);
        EXPECT_NE(rc, 0) << c.message;
        EXPECT_NE(terminal.text().find(std::string("Error: ") + c.message), std::string::npos) << terminal.text();
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
