// The string tables: one ".str" file per language, its texts looked up by
// number. The tables live in the level arena and are rebuilt after every
// engine reset; the manager only forgets them.
#pragma once
#include "plt/types.h"

enum { kStringTableLanguages = 7 };

class StringTable {
public:
    struct Entry {
        u32 id;
        const char* text;
    };
    u8 language = 0;
    u8* data = nullptr;      // the file image
    Entry* index = nullptr;  // `count` entries, in file order
    s32 count = 0;
    StringTable* next = nullptr;

    // Loads the file and builds the index; -1 with no path. A file whose
    // records run past its end is refused: the table holds nothing.
    int Init(u8 language, const char* path);
    // The text of `id` (the first record with it); null when absent.
    const char* GetString(int id) const;
    void Destroy();
    // Builds the index over a file image of `size` bytes already in `data`;
    // false (and no entries) when a count or a length runs past the end.
    bool BuildIndex(u32 size);
};

class StringTableManager {
public:
    StringTable* current = nullptr;
    StringTable* first = nullptr;

    StringTableManager() = default;
    ~StringTableManager() { Destroy(); }
    StringTableManager(const StringTableManager&) = delete;
    StringTableManager& operator=(const StringTableManager&) = delete;

    void Init();
    // Loads a table and appends it to the list; 0.
    int AddStringTable(u8 language, const char* path);
    // The first table of the language becomes current: 0; -1 (and the
    // current table stays) when none was added.
    int SetCurrentStringTable(u8 language);
    const char* GetString(int id) const;
    // The current table's entry count; -1 with none current.
    int GetNumEntries() const;
    void Destroy();
};

// The table file of a language code ("Text\Us.str" for 0); null past 6.
const char* stringTableFile(unsigned language);

extern StringTableManager* gStringTableManager;
