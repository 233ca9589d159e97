/*
 * Reads a language's text file whole into one block, checks each record, then builds an index
 * whose text pointers lead into that block, so the block must stay in place as long as the index
 * is used. The manager chains its tables in the order they were added; lookups go to the current
 * one and give null until SetCurrentStringTable has found a language. Nothing here frees memory:
 * Destroy only drops the pointers.
 */
#include "shell/StringTable.h"

#include <cstring>
#include <new>

#include "flow/gamefile.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysPrintf.h"

StringTableManager* gStringTableManager = nullptr;

namespace {

u32 readU32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

}  // namespace

const char* stringTableFile(unsigned language) {
    static const char* const kFiles[kStringTableLanguages] = {
        "Text\\Us.str",     "Text\\French.str",   "Text\\Italian.str", "Text\\German.str",
        "Text\\Spanish.str", "Text\\Japanese.str", "Text\\Korean.str"};
    return language < kStringTableLanguages ? kFiles[language] : nullptr;
}

int StringTable::Init(u8 lang, const char* path) {
    if (!path) {
        Destroy();
        return -1;
    }
    language = lang;
    data = nullptr;
    index = nullptr;
    count = 0;
    const int size = gameFileSize(path);
    // A missing file was reported by the file system: the table stays empty.
    if (size < 0) return 0;
    // One byte more than the file, for the zero written behind it once the read is complete.
    data = static_cast<u8*>(memGetGrabAndHold(static_cast<unsigned>(size) + 1, 64));
    const int got = size > 0 ? gameFileRead(path, data, static_cast<unsigned>(size)) : 0;
    if (got != size) {
        Printf("StringTable::Init-cannot read %s\n", path);
        return 0;
    }
    data[size] = 0;
    // The count and the lengths come from the file: a table whose records run
    // past its end would be read beyond the image, so it is refused whole.
    if (!BuildIndex(static_cast<u32>(size))) Printf("StringTable::Init-%s is damaged, its texts are not used\n", path);
    return 0;
}

bool StringTable::BuildIndex(u32 size) {
    index = nullptr;
    count = 0;
    if (!data || size < 4) return false;
    const u32 n = readU32(data);
    u32 at = 4;
    for (u32 i = 0; i < n; i++) {
        // `at` never passes `size`, so these subtractions cannot wrap. The 9 bytes are the id, the
        // length and the closing zero of an empty text.
        if (size - at < 9) return false;
        const u32 length = readU32(data + at + 4);
        if (length > size - at - 9 || data[at + 8 + length] != 0) return false;
        // Records start on multiples of 4: a 5-byte text in the record at 4 has its zero at 17,
        // and the next record begins at 20. The last record's padding may be absent from the file,
        // hence the clamp.
        at = (at + 8 + length + 1 + 3) & ~3u;
        if (at > size) at = size;
    }
    if (n == 0) return true;
    // Allocated only after the first pass has accepted all n records, so a damaged count never
    // sizes this block.
    index = static_cast<Entry*>(memGetGrabAndHold(n * sizeof(Entry), 4));
    at = 4;
    for (u32 i = 0; i < n; i++) {
        index[i].id = readU32(data + at);
        index[i].text = reinterpret_cast<const char*>(data + at + 8);
        at = (at + 8 + readU32(data + at + 4) + 1 + 3) & ~3u;
    }
    count = static_cast<s32>(n);
    return true;
}

const char* StringTable::GetString(int id) const {
    for (s32 i = 0; i < count; i++)
        if (index[i].id == static_cast<u32>(id)) return index[i].text;
    return nullptr;
}

void StringTable::Destroy() {
    language = 0;
    data = nullptr;
    index = nullptr;
    count = 0;
    next = nullptr;
}

void StringTableManager::Init() {
    current = nullptr;
    first = nullptr;
}

int StringTableManager::AddStringTable(u8 language, const char* path) {
    void* block = memGetGrabAndHold(sizeof(StringTable), 4);
    StringTable* table = new (block) StringTable;
    // The result is not looked at: a table whose file was unusable is still linked, can become
    // current and then has 0 entries.
    table->Init(language, path);
    StringTable** end = &first;
    while (*end) end = &(*end)->next;
    *end = table;
    return 0;
}

int StringTableManager::SetCurrentStringTable(u8 language) {
    for (StringTable* t = first; t; t = t->next)
        if (t->language == language) {
            current = t;
            return 0;
        }
    return -1;
}

const char* StringTableManager::GetString(int id) const { return current ? current->GetString(id) : nullptr; }

int StringTableManager::GetNumEntries() const { return current ? current->count : -1; }

void StringTableManager::Destroy() {
    current = nullptr;
    for (StringTable* t = first; t;) {
        StringTable* next = t->next;
        t->Destroy();
        t = next;
    }
    first = nullptr;
}
