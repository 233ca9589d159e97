// Turns a text file into a cleaned table of lines: line breaks normalised,
// comment lines removed, runs of spaces and empty lines squeezed. One block
// holds the line table followed by the text.
#pragma once
#include <cstddef>
#include "plt/types.h"

class SimpleTextParser {
public:
    char** lines = nullptr;  // the block: lineCount line pointers, then the text
    char* text = nullptr;    // the text inside the block
    u32 lineCount = 0;

    SimpleTextParser() = default;
    ~SimpleTextParser() { tp_close(); }
    SimpleTextParser(const SimpleTextParser&) = delete;
    SimpleTextParser& operator=(const SimpleTextParser&) = delete;

    // Replaces the contents with the parsed text; lines starting with
    // `comment` or "//" are dropped.
    void tp_openmenu(const char* text, char comment);
    // In each non-empty line not starting with `skip`, the first `from` becomes `to`.
    void tp_convert_chars(char from, char to, char skip);
    // False only for a line number past the end.
    bool tp_get_line(unsigned line, char* out, unsigned size) const;
    // Field `field` (0-based) of the line, fields split by `separator`; an
    // absent field or line gives an empty string.
    void tp_get_field(unsigned line, unsigned field, char* out, unsigned size, char separator) const;
    void tp_close();
};
static_assert(sizeof(SimpleTextParser) == 12);
static_assert(offsetof(SimpleTextParser, lineCount) == 8);
