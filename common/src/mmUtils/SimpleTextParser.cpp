/*
 * Turns a block of text into a table of cleaned lines and hands out copies of whole lines or
 * single fields. Loading works on a scratch copy: carriage returns become line feeds, comment
 * lines are blanked, and runs of spaces and line feeds are squeezed. The result goes into one heap
 * block holding both the line pointers and the characters. The readers and the character swap use
 * that block until the next load or a close frees it.
 */
#include "mmUtils/SimpleTextParser.h"

#include <cstdlib>
#include <cstring>

namespace {

bool atLineStart(const char* s, size_t i) { return i == 0 || s[i - 1] == '\n'; }

// Fills from i up to the next line feed (or the end) with line feeds.
void blankLine(char* s, size_t n, size_t i) {
    for (; i < n && s[i] != '\n'; i++) s[i] = '\n';
}

// Drops every `c` that is followed by another `c`, and every `c` before the
// first character of the text that is not `c`. Returns the new length.
size_t squeeze(char* s, size_t n, char c) {
    size_t o = 0;
    bool started = false;
    for (size_t i = 0; i < n; i++) {
        if (s[i] == c) {
            if (!started) continue;
            if (i + 1 < n && s[i + 1] == c) continue;
        } else {
            started = true;
        }
        s[o++] = s[i];
    }
    return o;
}

// size must be at least 1, because size - 1 would wrap at 0; both callers test for that first.
void copyCut(char* out, unsigned size, const char* from, size_t length) {
    if (length > size - 1) length = size - 1;
    std::memcpy(out, from, length);
    out[length] = 0;
}

}  // namespace

void SimpleTextParser::tp_openmenu(const char* source, char comment) {
    tp_close();
    if (!source || !*source) return;
    size_t n = std::strlen(source);
    char* s = static_cast<char*>(std::malloc(n + 1));
    if (!s) return;
    std::memcpy(s, source, n + 1);

    for (size_t i = 0; i < n; i++)
        if (s[i] == '\r') s[i] = '\n';
    // Only the first character of a line is tested, before spaces are squeezed.
    for (size_t i = 0; i < n; i++)
        if (atLineStart(s, i) && s[i] == comment) blankLine(s, n, i);
    for (size_t i = 0; i + 1 < n; i++)
        if (atLineStart(s, i) && s[i] == '/' && s[i + 1] == '/') blankLine(s, n, i);
    // A line made of spaces alone keeps one space here, so the line feed pass does not merge it
    // away and it ends up as an empty line.
    n = squeeze(s, n, ' ');
    n = squeeze(s, n, '\n');
    if (n > 0 && s[n - 1] == '\n') n--;

    u32 count = 1;
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\n') count++;
    // The pointers come first so that malloc's alignment serves them, and freeing lines releases
    // the text as well.
    char* block = static_cast<char*>(std::malloc(count * sizeof(char*) + n + 1));
    if (!block) {
        std::free(s);
        return;
    }
    lines = reinterpret_cast<char**>(block);
    text = block + count * sizeof(char*);
    std::memcpy(text, s, n);
    text[n] = 0;
    std::free(s);
    lineCount = count;

    lines[0] = text;
    u32 line = 1;
    for (size_t i = 0; i < n; i++) {
        if (text[i] != '\n') continue;
        text[i] = 0;
        char* next = text + i + 1;
        if (*next == ' ') next++;
        lines[line++] = next;
    }
}

void SimpleTextParser::tp_convert_chars(char from, char to, char skip) {
    for (u32 i = 0; i < lineCount; i++) {
        char* l = lines[i];
        if (!*l || *l == skip) continue;
        char* p = std::strchr(l, from);
        // Only the first match in a line changes. For a zero from, strchr returns the terminator,
        // which must not be overwritten.
        if (p && from) *p = to;
    }
}

bool SimpleTextParser::tp_get_line(unsigned line, char* out, unsigned size) const {
    if (line >= lineCount) return false;
    if (!out || size == 0) return true;
    copyCut(out, size, lines[line], std::strlen(lines[line]));
    return true;
}

void SimpleTextParser::tp_get_field(unsigned line, unsigned field, char* out, unsigned size,
                                    char separator) const {
    if (!out || size == 0) return;
    out[0] = 0;
    if (line >= lineCount) return;
    const char* p = lines[line];
    // Fields count from 0: in "a,b,,c" split at commas, field 1 is "b" and field 2 is empty. A
    // missing field leaves out empty.
    for (unsigned f = 0; f < field; f++) {
        p = std::strchr(p, separator);
        if (!p || !separator) return;
        p++;
    }
    const char* end = separator ? std::strchr(p, separator) : nullptr;
    copyCut(out, size, p, end ? static_cast<size_t>(end - p) : std::strlen(p));
}

void SimpleTextParser::tp_close() {
    std::free(lines);
    lines = nullptr;
    text = nullptr;
    lineCount = 0;
}
