// The tuning table's slots and its out-of-range reads.
#include "flow/gametune.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/gametune_writer.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(GameTuneTest, Slots) {
    static GameTune t;
    EXPECT_EQ(t.getData(0), 0.0f);
    EXPECT_TRUE(t.setData(1023, 2.5f));
    EXPECT_EQ(t.getData(1023), 2.5f);
    EXPECT_FALSE(t.setData(1024, 1.0f));
    EXPECT_EQ(t.getData(1024), 0.0f);
    EXPECT_EQ(t.getData(0xFFFFFFFFu), 0.0f);
}


// Only a whole table is taken: a shorter or longer image (whose missing
// slots would keep the last table's values, or which is another file) is
// refused and the table keeps its values.
TEST(GameTuneTest, OnlyAWholeTableIsTaken) {
    const std::vector<fixtures::GameTuneEntry> entries = {{0, 1.5f, ""}, {1, 2.0f, ""}, {2, 7.0f, ""},
                                                          {1023, 9.0f, ""}};
    struct Case {
        unsigned size;
        float e0, e1, e2, e1023;
    } cases[] = {
        {8, 42.0f, 42.0f, 42.0f, 42.0f},
        {4, 42.0f, 42.0f, 42.0f, 42.0f},
        {0, 42.0f, 42.0f, 42.0f, 42.0f},
        {4096, 1.5f, 2.0f, 7.0f, 9.0f},
        {5000, 42.0f, 42.0f, 42.0f, 42.0f},
    };
    for (const Case& c : cases) {
        static GameTune t;
        for (unsigned i = 0; i < 1024; i++) t.setData(i, 42.0f);
        std::vector<u8> bytes = fixtures::gameTuneBytes(entries, c.size);
        bytes.resize(c.size, 0);
        EXPECT_EQ(t.loadFromBytes(bytes.data(), static_cast<unsigned>(bytes.size())), c.size == 4096 ? 4096u : 0u);
        EXPECT_EQ(t.getData(0), c.e0) << c.size;
        EXPECT_EQ(t.getData(1), c.e1) << c.size;
        EXPECT_EQ(t.getData(2), c.e2) << c.size;
        EXPECT_EQ(t.getData(1023), c.e1023) << c.size;
    }
}

// Our table passes the check of every slot against its page's range.
TEST(GameTuneTest, OurTableIsTaken) {
    const std::vector<u8> bytes = fixtures::gameTuneBytes(fixtures::gameTuneTable());
    char why[96] = "";
    EXPECT_TRUE(GameTune::check(bytes.data(), static_cast<unsigned>(bytes.size()), why, sizeof why)) << why;
}

TEST(GameTuneTest, LoadDefaultSetsTheFirstEightEntries) {
    static GameTune t;
    t.loadDefault();
    const float expected[8] = {1.7f, 3.0f, 4.0f, 1.7f, 3.5f, 5.0f, 8.0f, 2.0f};
    for (int i = 0; i < 8; i++) EXPECT_EQ(t.getData(i), expected[i]);
    EXPECT_EQ(t.getData(8), 0.0f);
}

// Our tuning table names every slot at most once and stays inside the table.
TEST(GameTuneTest, OurTableIsWellFormed) {
    std::vector<bool> seen(1024);
    for (const fixtures::GameTuneEntry& e : fixtures::gameTuneTable()) {
        ASSERT_LT(e.index, 1024u);
        EXPECT_FALSE(seen[e.index]) << e.index;
        seen[e.index] = true;
    }
    for (unsigned slot : {50u, 51u, 52u, 132u, 149u, 150u, 151u, 152u, 506u, 509u, 510u}) EXPECT_TRUE(seen[slot]) << slot;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
