// The tuning table's slots and its out-of-range reads.
#include "gametune.h"

#include <gtest/gtest.h>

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

}  // namespace
