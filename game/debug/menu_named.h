// Shared by the case editor's pages: named values of list lines, a list line
// built from a table of them, and the little-endian fields of case records.
#pragma once
#include <cstddef>
#include <cstring>

#include "debug/menu1.h"

struct MenuNamedValue {
    const char* name;
    s64 value;
};

template <size_t N>
void menu_addNamedList(_Menu* page, const char* label, s64* value, const MenuNamedValue (&entries)[N]) {
    page->startListItem(label, value);
    for (const MenuNamedValue& e : entries) page->listItemAdd(e.name, e.value);
    page->endListItem();
}

inline u32 menu_recWord(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void menu_setRecWord(u8* p, u32 v) { std::memcpy(p, &v, 4); }
inline u16 menu_recHalf(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
inline void menu_setRecHalf(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
