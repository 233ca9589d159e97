// The named script variables that the scripts and the game share: short
// texts, numbers, and the handles of what the scripts put on screen.
#pragma once
#include <cstring>
#include "mmUtils/StaticString.h"
#include "plt/types.h"

enum eVarType : s32 { kVarText = 0, kVarNumber = 1, kVarTextMessage = 2, kVarIcon = 3, kVarScreen = 4 };

// A variable's value: a number's float or a handle share the value word.
struct dvar {
    StaticString<32> text;
    union {
        float value;
        u32 handle;
    };
    s32 type;

    dvar() : value(0.0f), type(kVarText) {}
};
static_assert(sizeof(dvar) == 40);

dvar d_set_value(float v);
// A text record; 32 characters or more print the "Field Length" line and are cut.
dvar d_set_data(const char* s);

// The store: entries sorted by name in plain byte order (case-sensitive).
class CurrentVariables {
public:
    struct Entry {
        StaticString<32> key;
        dvar value;
    };
    Entry* entries = nullptr;
    u32 count = 0;
    u32 capacity = 0;

    CurrentVariables() = default;
    ~CurrentVariables() { clear(); }
    CurrentVariables(const CurrentVariables&) = delete;
    CurrentVariables& operator=(const CurrentVariables&) = delete;

    // Finds the entry or inserts an empty text variable. A new name in a full
    // store (or one with no array) gets a scratch record that no variable owns.
    dvar& operator[](const StaticString<32>& name);
    // The entry's index, or -1; never creates one.
    int find(const StaticString<32>& name) const;
    dvar* lookup(const char* name);
    // A new array of `size` entries keeping the first entries that fit.
    void resize(u32 size);
    // Removes entry i; the later entries move down one place.
    void remove(u32 i);
    void clear();
};
