/*
 * Keeps a fixed table of text consoles, each a grid with one character byte and one colour index
 * per cell. Opening takes a free slot and returns its index plus one, so 0 can mean failure; the
 * other calls turn that handle back into a grid and leave the table alone when it is out of range
 * or closed. Text goes in through one routine that wraps at the right edge and scrolls at the
 * bottom. Nothing is drawn here: other code reads the grid or asks for a row as a string.
 */
#include "plt/devcons.h"

#include <cstring>

namespace {

struct Console {
    bool open = false;
    pltDevConsGrid grid{};
};
Console fConsoles[kPltDevConsMaxConsoles];

pltDevConsGrid* get(int handle) {
    if (handle < 1 || handle > kPltDevConsMaxConsoles || !fConsoles[handle - 1].open) return nullptr;
    return &fConsoles[handle - 1].grid;
}

// Counts are in bytes, one per cell in both arrays. The freed bottom row becomes spaces in colour
// 0, and the cursor moves up with its text.
void scrollUp(pltDevConsGrid* g) {
    const int n = g->columns * (g->lines - 1);
    std::memmove(g->cells, g->cells + g->columns, n);
    std::memmove(g->colours, g->colours + g->columns, n);
    std::memset(g->cells + n, ' ', g->columns);
    std::memset(g->colours + n, 0, g->columns);
    g->cursorRow--;
}

void put(pltDevConsGrid* g, char c) {
    // The wrap waits for the next character, so filling the last column does not scroll by itself.
    if (g->cursorColumn >= g->columns) {
        g->cursorColumn = 0;
        g->cursorRow++;
    }
    while (g->cursorRow >= g->lines) scrollUp(g);
    const int at = g->cursorRow * g->columns + g->cursorColumn;
    g->cells[at] = c;
    g->colours[at] = g->colourIndex;
    g->cursorColumn++;
}

}  // namespace

int pltDevConsOpen(int x, int y, int columns, int lines) {
    if (columns <= 0 || lines <= 0 || columns > 256 || lines > 256) return 0;
    for (int i = 0; i < kPltDevConsMaxConsoles; i++) {
        Console& c = fConsoles[i];
        if (c.open) continue;
        c = Console{};
        c.open = true;
        pltDevConsGrid& g = c.grid;
        g.x = x;
        g.y = y;
        g.columns = columns;
        g.lines = lines;
        g.cells = new char[columns * lines];
        g.colours = new u8[columns * lines];
        // Needs `open`, the size and both arrays set first: it looks the handle up through get,
        // which rejects a closed slot.
        pltDevConsClear(i + 1);
        return i + 1;
    }
    return 0;
}

void pltDevConsClose(int handle) {
    pltDevConsGrid* g = get(handle);
    if (!g) return;
    delete[] g->cells;
    delete[] g->colours;
    fConsoles[handle - 1] = Console{};
}

void pltDevConsClear(int handle) {
    pltDevConsGrid* g = get(handle);
    if (!g) return;
    std::memset(g->cells, ' ', g->columns * g->lines);
    std::memset(g->colours, 0, g->columns * g->lines);
    g->cursorColumn = g->cursorRow = 0;
}

void pltDevConsLocate(int handle, int column, int row) {
    pltDevConsGrid* g = get(handle);
    if (!g) return;
    // A column equal to the width is allowed; the next character then wraps.
    g->cursorColumn = column < 0 ? 0 : column > g->columns ? g->columns : column;
    g->cursorRow = row < 0 ? 0 : row >= g->lines ? g->lines - 1 : row;
}

void pltDevConsPuts(int handle, const char* text) {
    pltDevConsGrid* g = get(handle);
    if (!g || !text) return;
    for (; *text; text++) {
        const char c = *text;
        if (c == '\n') {
            g->cursorColumn = 0;
            g->cursorRow++;
        } else if (c == '\r') {
            g->cursorColumn = 0;
        } else if (c == '\t') {
            // Writes at least one space, then goes on to a multiple of 8 or the right edge: from
            // column 3, five spaces reach column 8.
            do put(g, ' ');
            while (g->cursorColumn % 8 && g->cursorColumn < g->columns);
        } else {
            put(g, c);
        }
    }
}

void pltDevConsSetColor(int handle, int index, u8 r, u8 g, u8 b, u8 a) {
    pltDevConsGrid* grid = get(handle);
    if (!grid || index < 0 || index >= kPltDevConsColours) return;
    grid->palette[index] = pltDevConsColour{r, g, b, a};
}

void pltDevConsSetColorIndex(int handle, int index) {
    pltDevConsGrid* g = get(handle);
    if (!g || index < 0 || index >= kPltDevConsColours) return;
    g->colourIndex = static_cast<u8>(index);
}

const pltDevConsGrid* pltDevConsGet(int handle) { return get(handle); }

void pltDevConsLine(int handle, int row, char* out, unsigned size) {
    if (!out || size == 0) return;
    out[0] = 0;
    const pltDevConsGrid* g = get(handle);
    if (!g || row < 0 || row >= g->lines) return;
    const char* cells = g->cells + row * g->columns;
    // Trailing spaces are dropped before the cut to size - 1, which leaves room for the
    // terminator.
    unsigned n = static_cast<unsigned>(g->columns);
    while (n > 0 && cells[n - 1] == ' ') n--;
    if (n > size - 1) n = size - 1;
    std::memcpy(out, cells, n);
    out[n] = 0;
}

