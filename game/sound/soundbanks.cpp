// Game sound ids and their remap rows, the level's bank sets, the sound
// headers that bind row names to bank sounds, the contexts that hold those
// bindings, and the two reverb categories.
#include <cstdio>
#include <cstring>

#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/levelmanager.h"
#include "snddrv/snddrv.h"
#include "sound/sound.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"

// A sound id becomes playable in three stages. A level's bank sets name its banks, each bank's
// text header is parsed to match row names to bank and sound numbers, and the results are kept per
// context as pairs. Activating a context copies its pairs into the global remap tables, which the
// id lookups read. So load must resolve before it activates, and a lookup shows only the active
// context. Reverb settings go to the sound driver, and can be stored in the game state that load
// reads back.
const SoundVirtualBank aVirtualBanks[kNumVirtualBanks] = {{aGeneralRemap, kNumGeneralRemap},
                                                          {aMusicRemap, kNumMusicRemap}};

// setReverbContext picks a row here by preset number and checks it against a literal 4, so a
// change in the row count has to be made there too.
const SoundReverbPreset aReverbSettings[4] = {{4, 2600}, {4, 5000}, {4, 7000}, {4, 10000}};

namespace {

// The order of names matters: resolveContext numbers banks from 0 in this order and null names
// take no number. In innBankSet "VudVocs" is bank 0, "general" 1 and "inn" 2, while in
// sageLevelBankSet "general" is bank 0. Code should therefore reach a bank number through the
// remap rows and not assume it.
const SoundBankSet defaultLevelBankSet = {{"VudVocs", "general", "mvillage", nullptr, nullptr}};
const SoundBankSet sageLevelBankSet = {{"general", "shell", nullptr, nullptr, nullptr}};
const SoundBankSet innBankSet = {{"VudVocs", "general", "inn", nullptr, nullptr}};
const SoundBankSet trainingBankSet = {{"VudVocs", "general", "training", "mvillage", "surfaces2"}};
const SoundBankSet ruinsBankSet = {{"VudVocs", "general", "ruins", "mruins", "surfaces2"}};
const SoundBankSet burialGroundBankSet = {{"VudVocs", "general", "sacred", "mburial", "surfaces2"}};
const SoundBankSet ruinsExamBankSet = {{"VudVocs", "general", "ruinsExam", "mburial", "surfaces1"}};
const SoundBankSet villageBankSet = {{"VudVocs", "general", "village", "mvillage", "surfaces2"}};
const SoundBankSet villageExamBankSet = {{"VudVocs", "general", "villageExam", "mvillage", "surfaces1"}};
const SoundBankSet fortressBankSet = {{"VudVocs", "general", "fortress", "mfortress", "surfaces3"}};
const SoundBankSet fortressExamBankSet = {{"VudVocs", "general", "fortressExam", "mfortress", "surfaces3"}};
const SoundBankSet islandBankSet = {{"VudVocs", "general", "island", "misland", "surfaces2"}};
const SoundBankSet islandExamBankSet = {{"VudVocs", "general", "islandExam", "misland", "surfaces1"}};
const SoundBankSet islandExam2BankSet = {{"VudVocs", "general", "islandExam2", "misland", "surfaces1"}};
const SoundBankSet necroBankSet = {{"VudVocs", "general", "necro", "mnecro", "surfaces4"}};
const SoundBankSet necroExamBankSet = {{"VudVocs", "general", "necroExam", "mnecro", "surfaces3"}};
const SoundBankSet testBankSet = {{"VudVocs", "general", "ruins", "mvillage", "surfaces2"}};
const SoundBankSet titleBankSet = {{"general", "mshell", nullptr, nullptr, nullptr}};
const SoundBankSet arenaBankSets[6] = {
    {{"VudVocs", "general", "ruins", "marena1", "surfaces2"}},
    {{"VudVocs", "general", "sacred", "marena2", "surfaces2"}},
    {{"VudVocs", "general", "village", "marena3", "surfaces2"}},
    {{"VudVocs", "general", "fortress", "marena4", "surfaces3"}},
    {{"VudVocs", "general", "island", "marena5", "surfaces2"}},
    {{"VudVocs", "general", "necro", "marena6", "surfaces4"}},
};

// The per-level rows are filled by value before main, as the level table reads.
struct LevelSoundSetsFiller {
    // Pointers are gathered first and copied at the end, so levels can share a set without
    // repeating it. Each index from 0 to 38 must be assigned, because the copy loop dereferences
    // every pointer and a gap would be a null read.
    LevelSoundSetsFiller() {
        const SoundBankSet* sets[kNumLevelSoundSets] = {};
        sets[0] = &defaultLevelBankSet;
        sets[1] = &sageLevelBankSet;
        for (int l = 2; l <= 6; l++) sets[l] = &trainingBankSet;
        for (int l = 7; l <= 11; l++) sets[l] = &innBankSet;
        sets[12] = &trainingBankSet;
        sets[13] = &ruinsBankSet;
        sets[14] = &burialGroundBankSet;
        sets[15] = &ruinsExamBankSet;
        sets[16] = sets[17] = sets[18] = &villageBankSet;
        sets[19] = &villageExamBankSet;
        sets[20] = &fortressBankSet;
        sets[21] = &fortressExamBankSet;
        sets[22] = sets[23] = &islandBankSet;
        sets[24] = &islandExamBankSet;
        sets[25] = &islandExam2BankSet;
        sets[26] = sets[27] = &necroBankSet;
        sets[28] = &necroExamBankSet;
        sets[29] = &testBankSet;
        sets[30] = sets[31] = &defaultLevelBankSet;
        // Levels 32 to 37 map to arena sets 0 to 5, so level 34 takes index 2, the set with
        // "marena3".
        for (int l = 32; l <= 37; l++) sets[l] = &arenaBankSets[l - 32];
        sets[38] = &titleBankSet;
        for (int l = 0; l < kNumLevelSoundSets; l++) aLevelSoundSets[l] = *sets[l];
    }
};

// The virtual bank's row of an id, or null when the id names none.
const SoundRemapInfo* remapRow(int id) {
    // The upper 16 bits choose the virtual bank and the lower 16 the row. Id 0x10000 gives bank 1,
    // row 0, the single music row. The "none" id 99999 is 0x1869F: bank 1, row 34463, which is
    // past that table's count of 1, so it yields null. Negative ids become large unsigned bank
    // numbers and yield null as well.
    const unsigned vbank = static_cast<u32>(id) >> 16;
    const int index = id & 0xFFFF;
    if (vbank >= kNumVirtualBanks || !aVirtualBanks[vbank].table || index >= aVirtualBanks[vbank].count)
        return nullptr;
    return &aVirtualBanks[vbank].table[index];
}

// Line ends count as space, which is how parseHeader ends a value that is the last word on its
// line.
bool isSpace(u8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Category 0 goes to core 2 and any other category to core 1; both reverb setters use this
// mapping, so they address the same core.
int reverbCore(sndReverbCategory category) { return category == 0 ? 2 : 1; }

}  // namespace

SoundBankSet aLevelSoundSets[kNumLevelSoundSets];
// The array above has no initializer that runs later, so these copies stay in place. Static
// objects in other source files may be constructed earlier and would then still see null names.
static LevelSoundSetsFiller sLevelSoundSetsFiller;

// Only the .bnk files are checked here, although resolveContext also needs the .h file of each
// name. With a size of 0 nothing is written to `missing`, and only the result tells the outcome.
bool sound_levelBanksOnDisc(int level, char* missing, unsigned size) {
    if (level < 0 || level >= kNumLevelSoundSets) {
        if (size) std::snprintf(missing, size, "level %i's sound banks", level);
        return false;
    }
    for (const char* name : aLevelSoundSets[level].names) {
        if (!name) continue;
        char path[64];
        std::snprintf(path, sizeof path, "sounds/%s.bnk", name);
        // A file of zero length counts as missing, just like one that cannot be found.
        if (gameFileSize(path, true) < 1) {
            if (size) std::snprintf(missing, size, "%s", path);
            return false;
        }
    }
    return true;
}
const SoundBankSet alternateTestBankSet = {{"VudVocs", "general", "island", "mvillage", "surfaces2"}};

// ---- ids and lookups ------------------------------------------------------------

bool SoundManager::remapSound(int id, unsigned int& bank, unsigned int& sound, unsigned char& flags) const {
    // The result is true even when the id names no row, so callers must test the outputs. Both
    // start as all ones, and an unresolved row's -1 widens through int to the same value, so one
    // comparison covers both cases.
    bank = sound = ~0u;
    flags = 0;
    if (const SoundRemapInfo* row = remapRow(id)) {
        bank = static_cast<unsigned>(static_cast<int>(row->bank));
        sound = static_cast<unsigned>(static_cast<int>(row->sound));
        flags = row->flags;
    }
    return true;
}

bool SoundManager::isSoundAvailable(int id) const {
    const SoundRemapInfo* row = remapRow(id);
    // A row exists for each id in range, whether or not the level has the sound; activateContext
    // leaves -1 in both fields when the active context could not bind it.
    return row && (row->bank != -1 || row->sound != -1);
}

u8 SoundManager::getSoundFlags(int id) const {
    const SoundRemapInfo* row = remapRow(id);
    return row ? row->flags : 0;
}

// The match is exact and case-sensitive, and the first one wins: if two headers define the same
// name, the bank listed earlier supplies the sound. On failure the outputs keep their old values.
bool SoundManager::findSound(const char* name, const SoundRemapInfo* table, int count, int& bank, int& sound) {
    if (!name || count < 1) return false;
    for (int i = 0; i < count; i++)
        if (table[i].name && !std::strcmp(name, table[i].name)) {
            bank = table[i].bank;
            sound = table[i].sound;
            return true;
        }
    return false;
}

bool sound_isVocal(int id) {
    // Ids from -65536 to -1 have 0xFFFF in their upper half. They have no remap row, so they are
    // accepted as vocal before the lookup.
    if ((static_cast<u32>(id) >> 16) == 0xFFFF) return true;
    const SoundRemapInfo* row = remapRow(id);
    return row && (row->flags & kSoundFlagVocal);
}

bool sound_isAttackVocal(int id) {
    // Being in the list is not enough: the row must also carry the vocal flag. The negative ids
    // that sound_isVocal accepts are ruled out first.
    if ((static_cast<u32>(id) >> 16) == 0xFFFF || !sound_isVocal(id)) return false;
    static const int kAttacks[] = {186, 276, 278, 298, 299, 303, 304, 351, 352, 367, 437, 441, 445, 457, 458};
    for (int a : kAttacks)
        if (id == a) return true;
    return false;
}

// ---- contexts -------------------------------------------------------------------

bool SoundManager::load(u8 contextId, int level) {
    // Each call appends to the context's bank list rather than replacing it, so the lists need to
    // be empty before a level is loaded. The early exit for a level without a row leaves the
    // lists, the bindings and the active context as they were.
    if (level == kLevelNone) level = gLevelManager ? gLevelManager->level : 0;
    // A level outside the table (a save can hold any number) loads no sounds
    // rather than reading past the rows.
    if (level < 0 || level >= kNumLevelSoundSets) {
        sysStatus::Warning("SoundManager::load-level %i has no sound set; no sounds loaded\n", level);
        return true;
    }
    setContextId(0, 0);
    addSoundBankSet(0, &aLevelSoundSets[level]);
    // Level 29 gets a second context, which changeBanksCallback activates. Its set differs from
    // the first only in the third name, "island" for "ruins", so all other banks keep their
    // numbers after the swap.
    if (level == 29) {
        setContextId(1, 1);
        addSoundBankSet(1, const_cast<SoundBankSet*>(&alternateTestBankSet));
    }
    resolveSounds();
    setReverb(sndReverbCategory(0), game.reverbTypes[0], game.reverbDepths[0], 0);
    setReverb(sndReverbCategory(1), game.reverbTypes[1], game.reverbDepths[1], 0);
    loadSounds(contextId);
    // activateContext returns at once when the id is already active. Setting 255, an id not given
    // to a context here, forces it to copy the new pairs even when the same context id was active
    // before.
    activeContextId = 255;
    activateContext(contextId);
    return true;
}

bool SoundManager::setContextId(int index, unsigned int id) {
    if (index < 0 || index >= kContexts) sysStatus::Error("SoundManager::setContextId-invalid context index %i\n", index);
    contexts[index].id = static_cast<u8>(id);
    return true;
}

// The lowest index wins. Contexts start zeroed, so unused ones also carry id 0, and id 0 finds
// index 0 because load assigns that one.
int SoundManager::findContext(u8 id) const {
    for (int i = 0; i < kContexts; i++)
        if (contexts[i].id == id) return i;
    return -1;
}

bool SoundManager::addSoundBankSet(u8 id, SoundBankSet* set) {
    const int c = findContext(id);
    if (c < 0) sysStatus::Error("SoundManager::addSoundBankSet-invalid context index %i\n", c);
    SoundBankSetList& list = bankSetLists[c];
    if (list.numSets >= 3) sysStatus::Error("SoundManager::addSoundBankSet-too many bank sets\n");
    // The set is held by pointer, so it must outlive the list; load passes only static tables.
    list.sets[list.numSets++] = set;
    return true;
}

bool SoundManager::resolveSounds() {
    // n becomes one more than the highest context that has a bank set. An empty context below it
    // is reported as an error: with sets in contexts 0 and 2, n is 3 and context 1 fails.
    int n = 0;
    for (int c = 0; c < kContexts; c++)
        if (bankSetLists[c].numSets) n = c + 1;
    for (int c = 0; c < n; c++) {
        if (!bankSetLists[c].numSets)
            sysStatus::Error(
                "SoundManager::resolveSounds-non-contiguous contexts are not allowed (context index %i is unused)\n",
                c);
        for (int v = 0; v < kNumVirtualBanks; v++) {
            const int count = aVirtualBanks[v].count;
            const unsigned bytes = static_cast<unsigned>(count) * sizeof(SoundPair);
            auto* pairs = static_cast<SoundPair*>(memGetGrabAndHold(bytes, 4));
            if (!pairs)
                sysStatus::Error("SoundManager::resolveSounds-out of memory allocating context table (%i bytes)\n",
                                 static_cast<int>(bytes));
            // Starting from -1 keeps a row unresolved until resolveContext finds its name.
            for (int i = 0; i < count; i++) pairs[i] = {-1, -1};
            contexts[c].banks[v].count = count;
            contexts[c].banks[v].pairs = pairs;
        }
        resolveContext(contexts[c], bankSetLists[c].sets, bankSetLists[c].numSets);
    }
    return true;
}

bool SoundManager::resolveContext(SoundContext& context, SoundBankSet** sets, int numSets) {
    // The parse table and header texts exist only while the buffer is locked. Table names point
    // into the texts, so all headers stay in memory until the matching below is done; only the
    // bank and sound numbers are copied out to the context.
    memLockTempBuffer();
    u8* buffer = static_cast<u8*>(memGetTempBuffer());
    const unsigned bufferSize = memGetTempBufferSize();
    auto* table = reinterpret_cast<SoundRemapInfo*>(buffer);
    int count = 0;
    unsigned textAt = kSoundParseTableBytes;
    int bank = 0;
    for (int s = 0; s < numSets; s++)
        for (const char* name : sets[s]->names) {
            if (!name) continue;
            char path[64];
            std::snprintf(path, sizeof path, "sounds/%s.h", name);
            const int size = gameFileSize(path, true);
            if (size <= 0) sysStatus::Error("SoundManager::resolveSounds-cannot open %s\n", path);
            // The texts share the buffer after the parse table: one that does
            // not fit stops with the sizes instead of writing past the buffer.
            if (static_cast<unsigned>(size) > bufferSize - textAt)
                sysStatus::Error("SoundManager::resolveSounds-%s (%i bytes) does not fit (%u bytes left)\n", path,
                                 size, bufferSize - textAt);
            gameFileRead(path, buffer + textAt, static_cast<unsigned>(size));
            // A header is text of #define lines: another file in its place
            // (a binary bank) would leave every named sound missing.
            if (!parseHeader(bank++, buffer + textAt, size, table, kSoundMaxParsed, count))
                sysStatus::Error("SoundManager::resolveSounds-%s is not a sound header (no #define lines)\n", path);
            // The next text starts at a multiple of 16 bytes further on: a header of 100 bytes
            // advances textAt by 112.
            textAt += (static_cast<unsigned>(size) + 15u) & ~15u;
        }
    for (int v = 0; v < kNumVirtualBanks; v++) {
        const SoundVirtualBank& vb = aVirtualBanks[v];
        for (int i = 0; i < vb.count && i < context.banks[v].count; i++) {
            int b = -1, snd = -1;
            // Rows without a name and names that no header defines both end as -1/-1, so a missing
            // sound is not an error here.
            if (!vb.table[i].name || !findSound(vb.table[i].name, table, count, b, snd)) b = snd = -1;
            context.banks[v].pairs[i] = {static_cast<s16>(b), static_cast<s16>(snd)};
        }
    }
    memUnlockTempBuffer();
    return true;
}

// Entries are appended at `count`, which lets resolveContext collect several headers in one table.
// The text is altered and must outlive the table, since names are not copied. The result is true
// once one complete #define was read, even if it added no entry.
bool SoundManager::parseHeader(int bank, u8* text, int size, SoundRemapInfo* table, int maxEntries, int& count) {
    static const char kDefine[] = "#define";
    bool first = true;
    int p = 0;
    // Every read stays below `size`: a value at the very end of the text is
    // ended by the bound rather than by a terminator written past it.
    while (p < size) {
        if (size - p < 7 || std::memcmp(text + p, kDefine, 7) != 0) {
            p++;
            continue;
        }
        p += 7;
        while (p < size && isSpace(text[p])) p++;
        const int nameAt = p;
        while (p < size && !isSpace(text[p])) p++;
        const int nameEnd = p;
        if (p < size) p++;
        while (p < size && isSpace(text[p])) p++;
        const int valueAt = p;
        while (p < size && !isSpace(text[p])) p++;
        const int valueEnd = p;
        if (p < size) p++;
        // Name and value become strings in place; at the text's end the
        // last byte is the only room, which the value's end shares.
        if (nameEnd < size) text[nameEnd] = 0;
        // The value is copied before its end is overwritten, because a value at the end of the
        // text has no byte for a terminator. The copy holds at most 15 characters, and the zero
        // fill ends it.
        char value[16] = {};
        const int len = valueEnd - valueAt < 15 ? valueEnd - valueAt : 15;
        std::memcpy(value, text + valueAt, static_cast<size_t>(len));
        if (valueEnd < size) text[valueEnd] = 0;
        if (nameEnd >= size) break;  // a name without an ending has no room for its terminator
        // Only an optional sign and decimal digits are read, stopping at the first other
        // character: "-3" gives -3, and "0x10" gives 0.
        int v = 0, sign = 1, k = 0;
        if (value[k] == '-' || value[k] == '+') sign = value[k++] == '-' ? -1 : 1;
        while (value[k] >= '0' && value[k] <= '9') v = v * 10 + (value[k++] - '0');
        // The first #define of each header is passed over without an entry; it only shows that the
        // text is a header.
        if (first) {
            first = false;
            continue;
        }
        if (count >= maxEntries) sysStatus::Error("SoundManager::parseHeader-too many sounds (max is %i)\n", maxEntries);
        table[count++] = {reinterpret_cast<const char*>(text + nameAt), static_cast<s16>(bank),
                          static_cast<s16>(sign * v), 0};
    }
    return !first;
}

bool SoundManager::activateContext(u8 id) {
    if (id == activeContextId) return true;
    const int c = findContext(id);
    if (c < 0) sysStatus::Error("SoundManager::activateContext-invalid context index %i\n", c);
    for (int v = 0; v < kNumVirtualBanks; v++) {
        const SoundVirtualBank& vb = aVirtualBanks[v];
        // Only bank and sound are overwritten; names and flags belong to the table and are the
        // same in every context. Rows beyond the context's own count are set to -1 so that no
        // binding from the previous context survives.
        for (int i = 0; i < vb.count; i++) {
            const SoundPair p = i < contexts[c].banks[v].count ? contexts[c].banks[v].pairs[i] : SoundPair{-1, -1};
            vb.table[i].bank = p.bank;
            vb.table[i].sound = p.sound;
        }
    }
    activeContextId = contexts[c].id;
    return true;
}

bool SoundManager::loadSounds(u8 id) {
    // Skipping the banks still counts as success, and load goes on to activate the bindings.
    if (Game::transition_disable_sound_load) return true;
    const int c = findContext(id);
    if (c < 0) sysStatus::Error("SoundManager::loadSounds-invalid context index %i\n", c);
    memLockTempBuffer();
    sysSoundSystem* ss = sysSoundSystem::s_SoundSystem;
    if (!ss) {
        memUnlockTempBuffer();
        return true;
    }
    char* at = static_cast<char*>(memGetTempBuffer());
    const SoundBankSetList& list = bankSetLists[c];
    // This walks sets and names in the same order as resolveContext, including the skipped nulls,
    // so that the bank numbers in the bindings agree with the load order.
    for (int s = 0; s < list.numSets; s++)
        for (const char* name : list.sets[s]->names) {
            if (!name) continue;
            const int n = std::snprintf(at, 64, "sounds/%s.bnk", name);
            ss->LoadSoundBank(at, -1);
            // Paths are packed one after another instead of reusing one spot, so each stays intact
            // until FinishBankLoad has returned and the buffer is unlocked. "sounds/general.bnk"
            // has 18 characters, so the next path starts 19 bytes later.
            at += n + 1;
        }
    ss->loadState = 1;
    ss->FinishBankLoad();
    memUnlockTempBuffer();
    return true;
}

void SoundManager::changeBanks(int request) {
    sysSoundSystem* ss = sysSoundSystem::s_SoundSystem;
    // Requests other than 1 are ignored, as is any request without a sound system.
    if (request != 1 || !ss) return;
    if (bankReplaceInProgress)
        sysStatus::Error(
            "SoundManager::changeBanks-bank replacement is already underway.  Cannot start a new one.\n");
    // The rows keep the old context's bindings while the replacement runs; the callback switches
    // them. The flag is set only if ReplaceBank accepts the request, so a refused one can be tried
    // again.
    if (ss->ReplaceBank("sounds/ruins.bnk", "sounds/island.bnk", changeBanksCallback, 1)) bankReplaceInProgress = 1;
}

void changeBanksCallback(unsigned int userData) {
    // A callback that arrives with no manager or no replacement under way is dropped. Otherwise
    // the flag is cleared for any value, but only 1 switches to context 1, which must have been
    // set up by load.
    if (!gSoundManager || !gSoundManager->bankReplaceInProgress) return;
    gSoundManager->bankReplaceInProgress = 0;
    if (userData == 1) gSoundManager->activateContext(1);
}

bool SoundManager::setReverb(sndReverbCategory category, int type, int depth, int rate) {
    const int core = reverbCore(category);
    snd_SetReverbType(core, type);
    // A rate of 0 sets the depth directly, as load does; any other rate hands the change to the
    // driver's automatic reverb.
    if (rate == 0)
        snd_SetReverbDepth(core, depth, depth);
    else
        snd_AutoReverb(core, depth, rate, 3);
    return true;
}

bool SoundManager::setReverbContext(sndReverbCategory category, int preset, bool store) {
    // The unsigned cast turns a negative preset into a large number, so one test rejects both
    // ends. A rejected preset changes nothing and still returns true.
    if (static_cast<unsigned>(preset) >= 4) return true;
    const int core = reverbCore(category);
    snd_SetReverbType(core, aReverbSettings[preset].type);
    snd_AutoReverb(core, aReverbSettings[preset].depth, 24, 3);
    // Stored values are the ones load applies again, so an unstored preset lasts only until the
    // next load. Preset 1 stores type 4 and depth 5000.
    if (store) {
        game.reverbTypes[category] = static_cast<u8>(aReverbSettings[preset].type);
        game.reverbDepths[category] = aReverbSettings[preset].depth;
    }
    return true;
}

bool SoundManager::resetLevel(u8 contextId) {
    // With context 0 active nothing is reloaded. After a switch to another context everything is
    // torn down and rebuilt, and kLevelNone makes load take the level from the level manager.
    if (activeContextId != 0) {
        destroy();
        init();
        load(contextId, kLevelNone);
    }
    return true;
}
