// The debug-font console grid: wrapping, scrolling, the cursor and colours.
#include "plt/devcons.h"

#include <gtest/gtest.h>

#include <string>

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(DevCons, WrapsScrollsAndLocates) {
    const int h = pltDevConsOpen(0, 0, 5, 3);
    ASSERT_NE(h, 0);
    auto text = [&] {
        std::string all;
        for (int r = 0; r < 3; r++) {
            char out[16];
            pltDevConsLine(h, r, out, sizeof out);
            all += std::string(out) + "|";
        }
        return all;
    };
    pltDevConsPuts(h, "one\ntwo\nthree\n");
    EXPECT_EQ(text(), "one|two|three|");  // a final line feed does not scroll yet
    pltDevConsPuts(h, "four");
    EXPECT_EQ(text(), "two|three|four|");
    pltDevConsPuts(h, "56789");  // wraps after five characters
    EXPECT_EQ(text(), "three|four5|6789|");
    pltDevConsLocate(h, 1, 0);
    pltDevConsPuts(h, "X");
    EXPECT_EQ(text(), "tXree|four5|6789|");
    pltDevConsSetColorIndex(h, 3);
    pltDevConsPuts(h, "Y");
    EXPECT_EQ(pltDevConsGet(h)->colours[2], 3);
    pltDevConsPuts(h, "\tZ");  // tab to the next multiple of 8: past the line, wraps
    pltDevConsClear(h);
    EXPECT_EQ(text(), "|||");
    pltDevConsClose(h);
    EXPECT_EQ(pltDevConsGet(h), nullptr);
    EXPECT_EQ(pltDevConsOpen(0, 0, 0, 3), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
