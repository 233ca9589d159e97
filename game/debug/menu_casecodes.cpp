// The "Command Case" page of the case editor: the lines of each command code
// as tables, each over a field of the case record, the flare settings of an
// effect case packed into three words, and the sound id lines.
#include <cstdio>

#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "debug/menu1.h"
#include "debug/menu_header.h"
#include "debug/menu_named.h"

namespace {

// Asks for controller 0, the one the menus are worked from.
bool pressed(u32 mask) { return mscai_isButtonPressed(0, mask, false); }

using NamedValue = MenuNamedValue;

// Sound ids from this value up have all upper 16 bits set and are treated as stream sounds; the
// low half is the sound's number.
constexpr u32 kStreamHalf = 0xFFFF0000u;

// ---- the lists of the lines ----

// A constant array and its length, as the tables below name one another.
template <class T>
struct ArrayRef {
    // Holds a pointer and does not own the entries, so the array must outlive it. The arrays here
    // are constants at namespace scope, which do.
    const T* entries;
    u8 count;
};
template <class T, size_t N>
constexpr ArrayRef<T> refOf(const T (&a)[N]) {
    // The length is cut to a u8: an array of 256 entries would come out with count 0, so 255 is
    // the limit.
    return {a, static_cast<u8>(N)};
}

using ListRef = ArrayRef<NamedValue>;
template <size_t N>
constexpr ListRef listOf(const NamedValue (&a)[N]) {
    return refOf(a);
}

constexpr NamedValue kShakeTypes[] = {{"shake", 0}, {"wobble", 1}};
constexpr NamedValue kSfxKinds[] = {{"blood", 0}, {"flair", 1}, {"spark", 2}};
constexpr NamedValue kKeys[] = {{"key f", 0}, {"key m1", 1}, {"key m2", 2}};
constexpr NamedValue kDistFrom[] = {{"tgt pos", 0}, {"vuduve", 1}, {"lock", 2}, {"tgt lock", 3}};
constexpr NamedValue kCompares[] = {{"equal", 0}, {"greater", 1}, {"greater equal", 2}, {"less", 3},
                                    {"less equal", 4}};
constexpr NamedValue kWeapons[] = {{"sword", 0}, {"taiaha", 1}, {"axe", 2}, {"bow", 3}};
constexpr NamedValue kCounters[] = {{"ua cntr0 sw", 0}, {"ua cntr1 sw", 1}, {"ua cntr0 ax", 2},
                                    {"ua cntr1 ax", 3}, {"ua cntr0 th", 4}, {"ua cntr1 th", 5}};
// The number beside each name is what goes into the record, not the position. "stealth4" is 20 yet
// stands after "stealth3", so entries may be moved as long as each keeps its number.
constexpr NamedValue kMoves[] = {
    {"Vudusu", 0},            {"Fuatokorutu", 1},        {"Fuatokofaahoo", 2},       {"Fuausurutu", 3},
    {"Fuausufaahoo", 4},      {"Fua", 5},                {"stealth1", 6},            {"stealth2", 7},
    {"stealth3", 8},          {"stealth4", 20},          {"nail to wall", 9},        {"counter vs sword0", 10},
    {"counter vs sword1", 11}, {"counter vs taiaha0", 12}, {"counter vs taiaha1", 13}, {"counter vs axe0", 14},
    {"counter vs axe1", 15},  {"ground attack", 16},     {"counter vs taiaha0b", 17}, {"bash wall", 18},
    {"nut grab", 19},         {"nail to floor", 21},
};
// The values run from 0 to 21 with each used once, hence 22 entries. A new move needs its own
// number and a new count here.
static_assert(sizeof kMoves / sizeof kMoves[0] == 22);
constexpr NamedValue kTargets[] = {{"midpoint", 0}, {"vuduve", 1}, {"enemy", 2}};
constexpr NamedValue kNoYes[] = {{"no", 0}, {"yes", 1}};
constexpr NamedValue kJoints[] = {{"left weapon:", 16}, {"right weapon:", 21}};

// ---- the lines of each code ----

enum LineKind : u8 { kNumber, kButton, kList, kSound };

// Words 9 to 13 mirror the five 32-bit words of the record from body + 4, so word 10 is the one at
// body + 8. Words 14 to 16 exist for the camera codes, whose first record word is split up.
struct CodeLine {
    const char* label;
    u8 word;  // the page's data word
    LineKind kind;
    s32 max;   // numbers run from 0
    u8 fixed;  // decimals shown
    ListRef list;
};

// The limit and the decimals matter for numbers alone. The value stays an integer in the page's
// word whatever the decimals shown.
constexpr CodeLine num(const char* l, u8 w, s32 max, u8 fixed = 0) { return {l, w, kNumber, max, fixed, {}}; }
constexpr CodeLine button(const char* l, u8 w) { return {l, w, kButton, 1, 0, {}}; }
constexpr CodeLine list(const char* l, u8 w, ListRef r) { return {l, w, kList, 0, 0, r}; }
constexpr CodeLine sound(const char* l, u8 w) { return {l, w, kSound, 0, 0, {}}; }

constexpr CodeLine kKeyLines[] = {button("reset keys", 9), num("trash 2nd key on", 10, 255)};
constexpr CodeLine kAttackListLines[] = {button("check every frame", 9)};
constexpr CodeLine kShakeLines[] = {list("type:", 9, listOf(kShakeTypes)), num("intensity:", 10, 32767, 2),
                                    num("duration (sec):", 11, 32767, 2), num("shake look pos:", 12, 1)};
// An effect case shows its flare lines or the last three data lines after this.
constexpr CodeLine kSfxLines[] = {list("sfx", 9, listOf(kSfxKinds))};
// The plain view of the first four words. It also serves as the fallback for a code outside the
// table, and its last three lines follow an effect that is not a flair.
constexpr CodeLine kDataLines[] = {num("data0:", 9, 10000), num("data1:", 10, 10000), num("data2:", 11, 10000),
                                   num("data3:", 12, 10000)};
constexpr CodeLine kSoundLines[] = {sound("sound", 9), num("data1:", 10, 10000), num("data2:", 11, 10000),
                                    num("data3:", 12, 10000)};
constexpr CodeLine kLockLines[] = {button("look at lock", 9), button("unfreeze camera", 10)};
constexpr CodeLine kGrabLines[] = {list("key", 9, listOf(kKeys)), button("reset keys", 10),
                                   num("max dist:", 11, 32767, 1), num("max facing diff:", 12, 359)};
constexpr CodeLine kDistLines[] = {list("dist", 9, listOf(kDistFrom)), list("check", 10, listOf(kCompares)),
                                   num("dist:", 11, 32767, 1), num("data3:", 12, 10000)};
constexpr CodeLine kWeaponLines[] = {list("weapon", 9, listOf(kWeapons))};
// Word 9 has no line here. It still survives an edit, because the page loads all five record words
// and the parser writes them back.
constexpr CodeLine kFacingLines[] = {list("check", 10, listOf(kCompares)), num("angle:", 11, 360),
                                     button("check left:", 12)};
constexpr CodeLine kGroundLines[] = {num("max dist:", 9, 32767, 1), num("max facing diff:", 10, 359),
                                     num("pref (if npc):", 11, 10)};
constexpr CodeLine kCounterLines[] = {list("counter", 9, listOf(kCounters))};
constexpr CodeLine kComboBeginLines[] = {list("move", 9, listOf(kMoves)), sound("sound", 10),
                                         num("slow mo last frm", 11, 10000), num("slow mo rate:", 12, 32767, 2)};
constexpr CodeLine kComboEndLines[] = {num("pause time:", 9, 32767, 2), button("already hit", 10),
                                       num("mot blur last frm", 11, 10000), num("mot blur rate:", 12, 32767, 2),
                                       num("pause frame", 13, 255)};
// "dir:" edits word 9 after the page has reduced it to the low 16 bits; the three lists edit
// fields taken from the upper half of the same record word.
constexpr CodeLine kComboCamLines[] = {
    list("target:", 14, listOf(kTargets)),         list("freeze look-at:", 15, listOf(kNoYes)),
    list("pos track target y:", 16, listOf(kNoYes)), num("dir:", 9, 359),
    num("dist:", 10, 32767, 2),                     num("height:", 11, 32767, 2),
    num("damp:", 12, 32767, 3),                     num("time:", 13, 32767, 2)};
constexpr CodeLine kSpriteLines[] = {num("sprite", 9, 10000), num("scale rate:", 10, 32767, 3),
                                     num("solid time:", 12, 32767, 2)};
constexpr CodeLine kJointLines[] = {list("joint:", 9, listOf(kJoints))};

using CodeLines = ArrayRef<CodeLine>;
template <size_t N>
constexpr CodeLines linesOf(const CodeLine (&a)[N]) {
    return refOf(a);
}
constexpr CodeLines kNoLines = {nullptr, 0};

// Indexed by command code, so the position of a row is its meaning: inserting one in the middle
// shifts the lines of all later codes. Row 15 must stay the effect and rows 34 to 37 the cameras,
// since the code tests those numbers directly.
constexpr CodeLines kLinesByCode[kAnmcmdCommandCount] = {
    linesOf(kKeyLines),        linesOf(kKeyLines),        linesOf(kKeyLines),       linesOf(kAttackListLines),
    linesOf(kDataLines),       linesOf(kDataLines),       linesOf(kDataLines),      linesOf(kDataLines),  // 4-7
    linesOf(kDataLines),       linesOf(kDataLines),       linesOf(kDataLines),      linesOf(kDataLines),  // 8-11
    linesOf(kDataLines),       linesOf(kDataLines),       linesOf(kShakeLines),     linesOf(kSfxLines),   // 12-15
    linesOf(kSoundLines),      linesOf(kDataLines),       linesOf(kLockLines),      linesOf(kDataLines),  // 16-19
    linesOf(kGrabLines),       linesOf(kDistLines),       linesOf(kWeaponLines),    kNoLines,             // 20-23
    linesOf(kDataLines),       linesOf(kDataLines),       linesOf(kFacingLines),    linesOf(kDataLines),  // 24-27
    linesOf(kDataLines),       linesOf(kGroundLines),     linesOf(kDataLines),      linesOf(kCounterLines),
    linesOf(kComboBeginLines), linesOf(kComboEndLines),   linesOf(kComboCamLines),  linesOf(kComboCamLines),
    linesOf(kComboCamLines),   linesOf(kComboCamLines),   linesOf(kSpriteLines),    linesOf(kDataLines),  // 36-39
    linesOf(kJointLines),
};

// Every code has its lines but "put back weapon", which has none.
constexpr bool everyCodeHasLines() {
    // Rows left out at the end of the table would be zero-filled with count 0, so a command count
    // raised without new rows fails here at compile time. Code 23 must be empty and the others
    // must not be.
    for (unsigned i = 0; i < kAnmcmdCommandCount; i++)
        if ((kLinesByCode[i].count == 0) != (i == 23)) return false;
    return true;
}
static_assert(everyCodeHasLines());

constexpr u16 kCodeSfx = 15;
constexpr s64 kSfxFlair = 1;
// These are the codes whose word at body + 4 holds four packed fields. The page and the parser
// both ask here, so that what one splits the other joins again.
constexpr bool comboCamera(u16 code) { return code >= 34 && code <= 37; }

// ---- the flare lines ----

struct FlareLine {
    const char* label;
    // A pointer to member: the items edit the shared flareMenuSettings directly, not the page's
    // data words.
    s64 FlareMenuSettings::*value;
    s32 min, max;
};
// The distance limits are what one byte can give back: code 0 decodes to -400 and code 255 to 396.
// The texture stops at 65534 because 65535 is the stored form of -1.
constexpr FlareLine kFlareLines[] = {
    {"fl length", &FlareMenuSettings::length, 0, 63},
    {"fl r", &FlareMenuSettings::red, 0, 255},
    {"fl g", &FlareMenuSettings::green, 0, 255},
    {"fl b", &FlareMenuSettings::blue, 0, 255},
    {"fl max alpha", &FlareMenuSettings::maxAlpha, 0, 255},
    {"fl start dist (cm)", &FlareMenuSettings::startDistance, -400, 396},
    {"fl end dist (cm)", &FlareMenuSettings::endDistance, -400, 396},
    {"fl tail width", &FlareMenuSettings::tailWidth, 0, 255},
    {"fl inner alpha", &FlareMenuSettings::innerAlpha, 0, 255},
    {"fl sprite tex", &FlareMenuSettings::texture, -1, 65534},
};

// The result is unsigned, so lo must not be negative; the callers here pass 0.
u32 clampTo(s64 v, s64 lo, s64 hi) { return static_cast<u32>(v < lo ? lo : v > hi ? hi : v); }

void addLine(_Menu* page, const CodeLine& l) {
    // The item keeps this pointer into the page's data, and the parser later reads the edited
    // value from the same word.
    s64* value = page->dataWord(l.word);
    switch (l.kind) {
    case kNumber:
        page->addNumberItem(l.label, value, 0, l.max, nullptr, nullptr, nullptr, 0, 0, 0, 0, l.fixed);
        break;
    case kButton:
        page->addButtonItem(l.label, value);
        break;
    case kList:
        page->startListItem(l.label, value);
        for (unsigned i = 0; i < l.list.count; i++) page->listItemAdd(l.list.entries[i].name, l.list.entries[i].value);
        page->endListItem();
        break;
    case kSound:
        // Takes the full unsigned 32-bit range instead of the line's max, because stream ids begin
        // at 0xFFFF0000.
        page->addNumberItem(l.label, value, 0, 0xFFFFFFFFll, menu_commandSoundEdit, nullptr, menu_soundDisplay);
        break;
    }
}

void addLines(_Menu* page, const CodeLine* lines, unsigned count) {
    for (unsigned i = 0; i < count; i++) addLine(page, lines[i]);
}

// Null when no case is selected; the page then refuses to build.
u8* caseBody() { return fEditState.currCase ? fEditState.currCase->body : nullptr; }

}  // namespace

// ---- names ----------------------------------------------------------------------------------

bool menu_commandCaseGetName(CommandCase* c) {
    if (!c) return false;
    // The name comes from the code in the record, not from the page's word 8, so it follows an
    // edit once the parser has stored the new code. The text is left in the shared fStrBuff, which
    // is unchanged when the result is false.
    const char* name = anmcmd_commandName(menu_recHalf(c->body));
    if (!name || !name[0]) return false;
    std::snprintf(fStrBuff, sizeof fStrBuff, "%s", name);
    return true;
}

bool menu_commandCaseMenuCommandEdit(_MenuBaseItem* item) {
    MenuItem* m = static_cast<MenuItem*>(item);
    if (m->value) menu_editNumber(m->value, m->min, m->max);
    return true;
}

bool menu_commandCaseMenuCommandDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    if (menu_commandCaseGetName(static_cast<CommandCase*>(fEditState.currCase)))
        menu_printString(fMenuCursor_x + 160, fMenuCursor_y, fStrBuff);
    return true;
}

// ---- sound ids ------------------------------------------------------------------------------

s64 menu_soundStreamToggle(s64 id) { return id < static_cast<s64>(kStreamHalf) ? id + kStreamHalf : id - kStreamHalf; }

bool menu_commandSoundEdit(_MenuBaseItem* item) {
    MenuItem* m = static_cast<MenuItem*>(item);
    if (!m->value) return false;
    menu_editNumber(m->value, m->min, m->max);
    // L3 wins when both buttons are pressed, so an id is not played in the frame it is switched.
    // For a plain id the toggle adds or takes off the upper half: 5 becomes 0xFFFF0005, and the
    // next press brings back 5.
    if (pressed(kMenuKeyL3)) *m->value = menu_soundStreamToggle(*m->value);
    else if (pressed(kMenuKeyBottom)) menu_playSound(static_cast<int>(static_cast<u32>(*m->value)));
    return true;
}

bool menu_soundDisplay(_MenuBaseItem* item) {
    MenuItem* m = static_cast<MenuItem*>(item);
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    if (!m->value) return false;
    const s64 id = *m->value;
    // Shows the low half as the number and the upper half as a word: 0xFFFF0005 prints "5
    // stream".
    std::snprintf(fStrBuff, sizeof fStrBuff, "%d  %s", static_cast<int>(id & 0xFFFF),
                  id >= static_cast<s64>(kStreamHalf) ? "stream" : "");
    menu_printString(fMenuCursor_x + 160, fMenuCursor_y, fStrBuff);
    return true;
}

// ---- flares ---------------------------------------------------------------------------------

u8 menu_flareDistCode(s64 cm) {
    // One code step is 800 / 256 = 3.125 cm, with 128 standing for zero, rounded to the nearest
    // step. 10 cm gives (2560 + 400) / 800 = 3, so code 131. Decoding drops less than 1 cm, under
    // half a step, so a decoded distance encodes to the same byte again and opening a case does
    // not shift it.
    const s64 units = cm >= 0 ? (cm * 256 + 400) / 800 : (cm * 256 - 400) / 800;
    return static_cast<u8>(clampTo(units + 128, 0, 255));
}

// Truncates toward zero: code 131 gives 3 * 800 / 256 = 9 cm.
s64 menu_flareDistOfCode(u8 code) { return (static_cast<s64>(code) - 128) * 800 / 256; }

void menu_packFlare(u32 out[3]) {
    const FlareMenuSettings& f = flareMenuSettings;
    // Red is the lowest byte and the alpha the highest: red 255, green 128, blue 0 and alpha 64
    // pack to 0x400080FF. Each value is clamped first, so none can spill into its neighbour.
    out[0] = clampTo(f.red, 0, 255) | clampTo(f.green, 0, 255) << 8 | clampTo(f.blue, 0, 255) << 16 |
             clampTo(f.maxAlpha, 0, 255) << 24;
    out[1] = u32{menu_flareDistCode(f.startDistance)} | u32{menu_flareDistCode(f.endDistance)} << 8 |
             clampTo(f.tailWidth, 0, 255) << 16 | clampTo(f.innerAlpha, 0, 255) << 24;
    // -1 is mapped to 65535 before the clamp, which would otherwise turn it into texture 0. The
    // length takes bits 16 to 23, and the top byte is written as zero.
    out[2] = clampTo(f.texture == -1 ? 65535 : f.texture, 0, 65535) | clampTo(f.length, 0, 255) << 16;
}

void menu_unpackFlare(const u32 in[3]) {
    FlareMenuSettings& f = flareMenuSettings;
    // Must mirror the layout in menu_packFlare; a field moved in one has to move in the other.
    f.red = in[0] & 0xFF;
    f.green = in[0] >> 8 & 0xFF;
    f.blue = in[0] >> 16 & 0xFF;
    f.maxAlpha = in[0] >> 24;
    f.startDistance = menu_flareDistOfCode(static_cast<u8>(in[1]));
    f.endDistance = menu_flareDistOfCode(static_cast<u8>(in[1] >> 8));
    f.tailWidth = in[1] >> 16 & 0xFF;
    f.innerAlpha = in[1] >> 24;
    const u32 tex = in[2] & 0xFFFF;
    f.texture = tex == 65535 ? -1 : static_cast<s64>(tex);
    f.length = in[2] >> 16 & 0xFF;
}

// ---- the page -------------------------------------------------------------------------------

bool menu_commandCaseMenu(_Menu* page) {
    u8* body = caseBody();
    // Leaves before begin, so no window is opened without a case.
    if (!body) return false;
    page->begin("Command Case", nullptr);
    page->addHeaderItem("");
    page->setParser(menu_commandCaseMenuParser);
    menu_addCommonCaseItems(page);
    const u16 code = menu_recHalf(body);
    page->setData(8, code);
    // The words are loaded whatever the code, including those that get no line, since the parser
    // writes them back.
    for (unsigned i = 0; i < 5; i++) page->setData(9 + i, menu_recWord(body + 4 + 4 * i));
    // Done for every code, not just a flair. If the effect is then switched to "flair", the parser
    // packs values taken from this record and not those left by another case.
    const u32 flare[3] = {menu_recWord(body + 8), menu_recWord(body + 12), menu_recWord(body + 16)};
    menu_unpackFlare(flare);
    if (comboCamera(code)) {
        // The low half is the direction, bits 16 to 19 the target, bit 20 the freeze and bit 21
        // the height tracking. 0x0031005A gives direction 90, target 1 and both switches on.
        const u32 w = menu_recWord(body + 4);
        page->setData(9, w & 0xFFFF);
        page->setData(14, w >> 16 & 15);
        page->setData(15, w >> 20 & 1);
        page->setData(16, w >> 21 & 1);
    }
    page->addNumberItem("command:", page->dataWord(8), 0, kAnmcmdCommandCount - 1, menu_commandCaseMenuCommandEdit,
                        nullptr, menu_commandCaseMenuCommandDisplay);
    // The lines are chosen from the code at build time; a code beyond the table gets the plain
    // data lines instead of reading past its end.
    const CodeLines lines = code < kAnmcmdCommandCount ? kLinesByCode[code] : linesOf(kDataLines);
    addLines(page, lines.entries, lines.count);
    if (code == kCodeSfx) {
        if (page->getData(9) == kSfxFlair) {
            for (const FlareLine& l : kFlareLines)
                page->addNumberItem(l.label, &(flareMenuSettings.*l.value), l.min, l.max);
            page->addActionItem("fl set defaults", setDefaultFlareData);
        } else {
            // Skips data0, whose word 9 already has the "sfx" list.
            addLines(page, kDataLines + 1, 3);
        }
    }
    page->end();
    return true;
}

bool menu_commandCaseMenuParser(_Menu* page) {
    // Nothing of the command is written when the common part reports false.
    if (!menu_commonCaseParser(page)) return false;
    u8* body = caseBody();
    const u16 code = static_cast<u16>(page->getData(8));
    menu_setRecHalf(body, code);
    // For a camera code this holds the direction alone for the moment; the packed word below
    // replaces it.
    menu_setRecWord(body + 4, static_cast<u32>(page->getData(9)));
    if (code == kCodeSfx && page->getData(9) == kSfxFlair) {
        u32 flare[3];
        menu_packFlare(flare);
        // The three packed words go to body + 8, + 12 and + 16. The early return keeps the page's
        // words 10 to 12, which still hold the values from when the page was built, from
        // overwriting them.
        for (unsigned i = 0; i < 3; i++) menu_setRecWord(body + 8 + 4 * i, flare[i]);
        return true;
    }
    if (comboCamera(code)) {
        // The reverse of the split in menu_commandCaseMenu. The masks keep each field in its own
        // bits, and bits 22 to 31 are written as zero.
        const u32 w = static_cast<u32>(page->getData(9) & 0xFFFF) | static_cast<u32>(page->getData(14) & 15) << 16 |
                      static_cast<u32>(page->getData(15) & 1) << 20 | static_cast<u32>(page->getData(16) & 1) << 21;
        menu_setRecWord(body + 4, w);
    }
    // Words 10 to 13 go back to body + 8 through body + 20, completing the five words loaded by
    // the page.
    for (unsigned i = 0; i < 4; i++) menu_setRecWord(body + 8 + 4 * i, static_cast<u32>(page->getData(10 + i)));
    return true;
}
