// "Npc Info Menu" and "Npc Info Body Armor Menu": the lines of the edited
// character's information block, each a field of bits in a little-endian
// 32-bit word; fields share words without overlapping, so each write keeps
// the bits of the others.
#include "debug/menu_npcinfo.h"

#include "combat/anmcmd.h"
#include "debug/menu1.h"
#include "debug/menu_named.h"
#include "npc/npc_master.h"
#include "obj/obj.h"
#include "obj/objmanager.h"

namespace {

// Row i belongs to data word i of the page in both directions, so addFieldLines and
// writeFieldLines must be given the same table. Offsets count bytes and need not be multiples of
// four: "switch attacker time" reads the word at bytes 10 to 13 and takes its low 8 bits.
constexpr NpcInfoField kInfoFields[] = {
    {"hit points", 0, 0, 32, 10000},
    {"armor", 4, 0, 8, 100},
    {"attack freq (single)", 32, 8, 4, 10},
    {"attack freq (multi)", 4, 8, 4, 10},
    {"attack running freq", 32, 4, 4, 10},
    {"defend freq (single)", 32, 12, 4, 10},
    {"defend freq (multi)", 4, 12, 4, 10},
    {"unready defend freq", 4, 16, 4, 10},
    {"sidestep freq", 4, 20, 4, 10},
    {"backup freq", 4, 24, 4, 10},
    {"counter freq", 4, 28, 4, 10},
    {"ctr: attack freq", 8, 0, 4, 10},
    {"ctr: sidestep freq", 8, 8, 4, 10},
    {"ctr: backup freq", 8, 4, 4, 10},
    {"taunt freq", 8, 12, 4, 10},
    {"switch attacker time", 10, 0, 8, 100},
    {"multiple lock time", 11, 0, 8, 60},
    {"min dist(centi)", 12, 0, 32, 10000},
    {"max dist(centi)", 16, 0, 32, 10000},
    {"arrow kill cnt", 27, 0, 8, 100},
    {"max grnd attk ht(cm)", 28, 0, 8, 255},
    {"min grab ht(cm)", 29, 0, 8, 255},
    {"crawl freq", 28, 16, 4, 10},
    {"cntr def freq", 28, 20, 4, 10},
    {"thrw def freq", 28, 24, 4, 10},
    {"cntr def mx freq", 28, 28, 4, 10},
    {"thrw def mx freq", 32, 0, 4, 10},
};

constexpr NpcInfoField kArmorFields[] = {
    {"armor head", 20, 0, 8, 100},    {"armor torso f", 21, 0, 8, 100}, {"armor torso b", 22, 0, 8, 100},
    {"armor lft arm", 23, 0, 8, 100}, {"armor rgt arm", 24, 0, 8, 100}, {"armor lft leg", 25, 0, 8, 100},
    {"armor rgt leg", 26, 0, 8, 100},
};

// Each access moves four bytes, so the largest offset here, 32, needs a block of at least 36
// bytes.
static_assert(sizeof(kInfoFields) / sizeof(kInfoFields[0]) == 27 && sizeof(CharacterInfo) >= 36);

// Shifting a 32-bit one by 32 is undefined in C++, so whole-word fields get their mask directly.
// Otherwise 4 bits at shift 12 give 15 << 12 = 0xF000.
u32 mask(const NpcInfoField& f) { return f.bits >= 32 ? 0xffffffffu : ((1u << f.bits) - 1) << f.shift; }

u8* editedBlock() {
    // Points into the live character data, not at a copy, so a write takes effect there at once;
    // null while no character data is chosen.
    return fEditState.charData ? reinterpret_cast<u8*>(&fEditState.charData->info) : nullptr;
}

template <size_t N>
void addFieldLines(_Menu* page, const NpcInfoField (&fields)[N]) {
    const u8* block = editedBlock();
    for (unsigned i = 0; i < N; i++) {
        // Without a block the lines still appear, showing 0.
        page->setData(i, block ? menu_npcInfoGet(block, fields[i]) : 0);
        page->addNumberItem(fields[i].label, page->dataWord(i), 0, fields[i].max);
    }
}

template <size_t N>
bool writeFieldLines(_Menu* page, const NpcInfoField (&fields)[N]) {
    u8* block = editedBlock();
    if (!block) return false;
    // Writes back each field of the table, edited or not.
    for (unsigned i = 0; i < N; i++) menu_npcInfoSet(block, fields[i], page->getData(i));
    return true;
}

}  // namespace

u32 menu_npcInfoGet(const u8* block, const NpcInfoField& f) {
    // With 0x5A32 at offset 4, "defend freq (multi)" keeps 0x5000 and shifts it down to 5, while
    // "armor" reads 0x32, which is 50.
    return (menu_recWord(block + f.offset) & mask(f)) >> f.shift;
}

void menu_npcInfoSet(u8* block, const NpcInfoField& f, s64 value) {
    const u32 m = mask(f);
    const u32 w = menu_recWord(block + f.offset);
    // Setting "defend freq (multi)" to 3 turns 0x5A32 into 0x3A32. The final mask cuts a value too
    // wide for its field, so it can't spill into a neighbour.
    menu_setRecWord(block + f.offset, (w & ~m) | ((static_cast<u32>(value) << f.shift) & m));
}

bool menu_npcInfoMenu(_Menu* page) {
    page->begin("Npc Info Menu", nullptr);
    page->setParser(menu_npcInfoMenuParser);
    addFieldLines(page, kInfoFields);
    page->addMenuItem("Body Armor", menu_bodyArmorNpcInfo);
    page->addActionItem("load char info", menu_npcInfoLoad);
    page->end();
    return true;
}

bool menu_npcInfoMenuParser(_Menu* page) { return writeFieldLines(page, kInfoFields); }

bool menu_bodyArmorNpcInfo(_Menu* page) {
    page->begin("Npc Info Body Armor Menu", nullptr);
    page->setParser(menu_bodyArmorNpcInfoMenuParser);
    addFieldLines(page, kArmorFields);
    page->addActionItem("load char info", menu_npcInfoLoad);
    page->end();
    return true;
}

bool menu_bodyArmorNpcInfoMenuParser(_Menu* page) { return writeFieldLines(page, kArmorFields); }

bool menu_npcInfoLoad() {
    ObjHandle* h = fEditState.obj;
    _Obj* o = h ? h->obj : nullptr;
    // Only the object's id is passed on, and only for an enemy; for a player or an empty handle
    // the action does nothing and still returns true.
    if (o && o->objClass == kObjNpc && gNpcMaster) gNpcMaster->updateNpcData(o->objId);
    return true;
}
