/*
 * Checks how SimpleTextParser turns a text into a table of cleaned lines, rewrites separators in
 * those lines and copies out lines and fields. Each test opens a text first, since the other calls
 * work on the table that tp_openmenu builds. Opening again replaces the table and closing empties
 * it.
 */
#include "mmUtils/SimpleTextParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VORUNDEL_TEST_FILE {

namespace {

std::vector<std::string> linesOf(const SimpleTextParser& p) {
    std::vector<std::string> v;
    for (u32 i = 0; i < p.lineCount; i++) v.emplace_back(p.lines[i]);
    return v;
}

TEST(SimpleTextParser, CleansLines) {
    struct Case {
        const char* text;
        // Works only at the very start of a line: "#gone" is dropped, while "x # y" stays whole.
        // Lines starting with // are dropped as well when another character is given. Runs of
        // spaces shrink to one, and a text with nothing but a comment still yields one empty line.
        char comment;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\n\r\n  b  c ", '#', {"a", "b c "}},
        {"a\n\r\n  b  c \n", '#', {"a", "b c "}},
        {"x # y\n#gone\nz", '#', {"x # y", "z"}},
        {"  #kept\nq", '#', {"#kept", "q"}},        // line 0: the text's leading spaces drop
        {"q\n  #kept", '#', {"q", "#kept"}},        // a later line skips its one space
        {"// note\nmenu\n;x\n", ';', {"menu"}},
        {"a/b // c\n", '#', {"a/b // c"}},
        {"\n\n\nfirst\n\n\n\nsecond\n\n", '#', {"first", "second"}},
        {"a\rb\rc", '#', {"a", "b", "c"}},
        {"a\n \nb", '#', {"a", "", "b"}},            // a line of one space stays, empty
        {"#only\n", '#', {""}},
    };
    for (const Case& c : cases) {
        SimpleTextParser p;
        p.tp_openmenu(c.text, c.comment);
        EXPECT_EQ(linesOf(p), c.lines) << "text: " << c.text;
        // The line table is followed by the text in one block.
        EXPECT_EQ(reinterpret_cast<char*>(p.lines) + p.lineCount * sizeof(char*), p.text);
    }
}

TEST(SimpleTextParser, EmptyTextAndReopen) {
    SimpleTextParser p;
    p.tp_openmenu("", '#');
    EXPECT_EQ(p.lineCount, 0u);
    EXPECT_EQ(p.lines, nullptr);
    p.tp_openmenu("one\ntwo", '#');
    EXPECT_EQ(p.lineCount, 2u);
    p.tp_openmenu("three", '#');  // replaces the previous contents
    EXPECT_EQ(linesOf(p), std::vector<std::string>{"three"});
    p.tp_close();
    EXPECT_EQ(p.lineCount, 0u);
    EXPECT_EQ(p.text, nullptr);
}

TEST(SimpleTextParser, ConvertChars) {
    SimpleTextParser p;
    p.tp_openmenu("goto menu\n:label x\nplay a b\n\tx y\nnone", '#');
    // Each call replaces the first match in a line and skips lines that start with the third
    // character. Order matters: the tab before "x y" becomes a space here, which the next call
    // turns into the comma, leaving the later space alone.
    p.tp_convert_chars('\t', ' ', ':');
    p.tp_convert_chars(' ', ',', ':');
    EXPECT_EQ(linesOf(p), (std::vector<std::string>{"goto,menu", ":label x", "play,a b", ",x y", "none"}));
}

TEST(SimpleTextParser, GetLineAndField) {
    SimpleTextParser p;
    p.tp_openmenu("a,b,hello\nsecond line", '#');
    struct FieldCase {
        // The size includes the terminator, so 4 gives "hel" and 1 gives an empty string. A
        // missing line or field also gives an empty string, which the junk in the buffer makes
        // visible.
        unsigned line, field, size;
        const char* out;
    } fields[] = {
        {0, 2, 4, "hel"}, {0, 2, 100, "hello"}, {0, 0, 100, "a"}, {0, 1, 100, "b"},
        {0, 3, 100, ""},  {1, 0, 100, "second line"}, {2, 0, 100, ""}, {0, 2, 1, ""},
    };
    for (const FieldCase& c : fields) {
        char out[100] = "junk";
        p.tp_get_field(c.line, c.field, out, c.size, ',');
        EXPECT_STREQ(out, c.out) << c.line << "/" << c.field << "/" << c.size;
    }
    char out[8] = "junk";
    p.tp_get_field(0, 0, out, 0, ',');  // size 0: nothing written
    EXPECT_STREQ(out, "junk");

    // The buffer of 8 takes 7 characters and the terminator. The result tells whether the line
    // exists, not whether it fitted, and a null buffer can be used just to ask.
    EXPECT_TRUE(p.tp_get_line(1, out, sizeof out));
    EXPECT_STREQ(out, "second ");
    EXPECT_FALSE(p.tp_get_line(2, out, sizeof out));
    EXPECT_TRUE(p.tp_get_line(0, nullptr, 10));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
