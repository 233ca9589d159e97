/*
 * Variables sit in one array sorted by name, so reading and writing both find a name by binary
 * search. Writing through operator[] inserts a missing name at its sorted place, while lookup
 * returns null for it. After clear there is no room until resize is called. An insert, remove,
 * resize or clear can invalidate pointers and references into the array.
 */
#include "script/variables.h"

#include <cstdlib>

#include "tSystem/sysPrintf.h"

dvar d_set_value(float v) {
    dvar d;
    d.value = v;
    d.type = kVarNumber;
    return d;
}

dvar d_set_data(const char* s) {
    dvar d;
    if (s && std::strlen(s) >= 32) Printf("Field Length >= %d : %s\r\n", 32, s);
    d.text.Purify(s);
    d.handle = 0;
    d.type = kVarText;
    return d;
}

int CurrentVariables::find(const StaticString<32>& name) const {
    int low = 0, high = static_cast<int>(count) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = entries[middle].key.compare(name);
        if (c == 0) return middle;
        if (c > 0) high = middle - 1;
        else low = middle + 1;
    }
    return -1;
}

dvar* CurrentVariables::lookup(const char* name) {
    const int i = find(StaticString<32>(name));
    return i < 0 ? nullptr : &entries[i].value;
}

dvar& CurrentVariables::operator[](const StaticString<32>& name) {
    int low = 0, high = static_cast<int>(count) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = entries[middle].key.compare(name);
        if (c == 0) return entries[middle].value;
        if (c > 0) high = middle - 1;
        else low = middle + 1;
    }
    // Names already stored returned above, so a full store still accepts new values for them.
    if (count >= capacity) {
        Printf("WARNING: Hashed database size exceeded!\r\n");
        // A new name in a full store would land on entry 0 and overwrite an
        // unrelated variable: the write goes to a record no variable owns.
        static dvar scratch;
        // Wiped on each use, so one refused write never shows up in the next.
        scratch = dvar();
        return scratch;
    }
    // Moves from the end down so no entry is overwritten before it is copied: with count 3 and low
    // 1, 2 goes to 3, then 1 to 2.
    for (u32 i = count; i > static_cast<u32>(low); i--) entries[i] = entries[i - 1];
    entries[low].key = name;
    entries[low].value = dvar();
    count++;
    return entries[low].value;
}

void CurrentVariables::resize(u32 size) {
    Entry* fresh = size ? new Entry[size] : nullptr;
    // Shrinking drops the names that sort last.
    const u32 kept = count < size ? count : size;
    for (u32 i = 0; i < kept; i++) fresh[i] = entries[i];
    delete[] entries;
    entries = fresh;
    count = kept;
    capacity = size;
}

void CurrentVariables::remove(u32 i) {
    if (i >= count) return;
    for (u32 j = i; j + 1 < count; j++) entries[j] = entries[j + 1];
    count--;
}

void CurrentVariables::clear() {
    delete[] entries;
    entries = nullptr;
    count = capacity = 0;
}
