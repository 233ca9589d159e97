// The fixtures' cache of slow-to-make files: read back as written, a damaged
// file refused (and made again), and the cache off without its variable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/scratch_dir.h"
#include "fixtures/file_cache.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Counts runs of makeTwo. cachedFiles hands back equal files whether it made them or read them
// from the cache, so this count is what tells the two cases apart; tests zero it before they rely
// on it.
int gMade = 0;
// The second file has neither name nor bytes, so reading it back covers a record whose lengths are
// both zero.
std::vector<fixtures::WadFile> makeTwo() {
    gMade++;
    return {{"sounds/a.bnk", {1, 2, 3}}, {"", {}}};
}

// Sets the cache variable for the test's life and puts back what was there.
class CacheVariable {
public:
    // The old value is copied into mOld before the environment changes, since the pointer from
    // getenv may not survive setenv or unsetenv. A null value removes the variable.
    explicit CacheVariable(const char* value) {
        const char* old = std::getenv("VORUNDEL_FIXTURE_CACHE");
        if (old) mOld = old, mHad = true;
        if (value)
            setenv("VORUNDEL_FIXTURE_CACHE", value, 1);
        else
            unsetenv("VORUNDEL_FIXTURE_CACHE");
    }
    ~CacheVariable() {
        if (mHad)
            setenv("VORUNDEL_FIXTURE_CACHE", mOld.c_str(), 1);
        else
            unsetenv("VORUNDEL_FIXTURE_CACHE");
    }

private:
    std::string mOld;
    // Tells a variable that was set but empty from one that was not set; mOld is empty in both
    // cases.
    bool mHad = false;
};

TEST(FixtureCache, ImagesReadBackAndDamagedOnesAreRefused) {
    const std::vector<u8> image = fixtures::fileCacheImage(makeTwo());
    std::vector<fixtures::WadFile> back;
    ASSERT_TRUE(fixtures::readFileCacheImage(image, &back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "sounds/a.bnk");
    EXPECT_EQ(back[0].bytes, (std::vector<u8>{1, 2, 3}));
    EXPECT_TRUE(back[1].name.empty() && back[1].bytes.empty());

    // The offsets depend on makeTwo's first name: its length starts at 8, its 12 characters at 12,
    // and the file's size follows at 24. Another name length would move that last offset.
    struct Case {
        const char* what;
        size_t at;  // the byte changed (or, past the end, the length cut to)
        u8 value;
    } cases[] = {{"magic", 0, 'X'}, {"count past the file", 4, 200}, {"name past the file", 8, 0xFF},
                 {"size past the file", 24, 0x40}, {"cut short", image.size() - 1, 0}};
    for (const Case& c : cases) {
        std::vector<u8> bad = image;
        // Converted to std::string because comparing two char pointers would compare addresses,
        // not text.
        if (c.what == std::string("cut short"))
            bad.resize(c.at);
        else
            bad[c.at] = c.value;
        EXPECT_FALSE(fixtures::readFileCacheImage(bad, &back)) << c.what;
    }
    std::vector<u8> longer = image;
    longer.push_back(0);
    EXPECT_FALSE(fixtures::readFileCacheImage(longer, &back)) << "bytes after the last file";
}

TEST(FixtureCache, MadeOnceWrittenThenReadAndMadeAgainWhenDamaged) {
    // Declared before the variable that points at it, so the variable is put back before the
    // folder goes.
    const scratchdir::Dir work("fixture-cache");
    gMade = 0;
    {
        const CacheVariable off(nullptr);
        fixtures::cachedFiles("two", makeTwo);
        fixtures::cachedFiles("two", makeTwo);
        EXPECT_EQ(gMade, 2) << "no cache without the variable";
    }
    const CacheVariable on(work.path().c_str());
    gMade = 0;
    EXPECT_EQ(fixtures::cachedFiles("two", makeTwo)[0].bytes.size(), 3u);
    EXPECT_EQ(fixtures::cachedFiles("two", makeTwo)[0].name, "sounds/a.bnk");
    EXPECT_EQ(gMade, 1) << "the second read the file the first wrote";
    // The cache entry is a file named after the key. The temporary stream closes at the end of
    // this statement, so the junk is on disk before the next call reads it.
    std::ofstream(work.path() + "/two", std::ios::binary | std::ios::trunc) << "VFC1junk";
    testing::internal::CaptureStderr();
    EXPECT_EQ(fixtures::cachedFiles("two", makeTwo).size(), 2u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/two is damaged"), std::string::npos);
    EXPECT_EQ(gMade, 2);
    EXPECT_EQ(fixtures::cachedFiles("two", makeTwo).size(), 2u);
    EXPECT_EQ(gMade, 2) << "written again whole";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
