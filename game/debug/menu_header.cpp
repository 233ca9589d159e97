// The case editor of the debug menus: "Edit Header" with one line per case
// of the current header's run, header navigation with d-pad right and left,
// the hit, AI and key case pages, "Edit Case" with the case clipboard and
// "End Header" with the save. The command case page is in menu_casecodes.cpp.
#include "debug/menu_header.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "debug/menu1.h"
#include "debug/menu_headerdata.h"
#include "debug/menu_named.h"
#include "debug/menu_npcinfo.h"
#include "obj/actor.h"
#include "obj/inventory.h"

// Edits the loaded cases in place through the shared fEditState. menu_headerMenu lists the run of
// the current header, and menu_caseMenuInit puts a line's case into currCase, which the case pages
// then work on. They copy the case into page data words, let the items edit those words, and have
// a parser write them back. Cut and paste handle whole records and must keep three things in step:
// the list links, the last-case flag that ends a run, and the first-case pointers of the headers.
// With currCase null a paste appends to the run, otherwise it inserts before that case.
s64 test_val = 0;

namespace {

bool pressed(u32 mask) { return mscai_isButtonPressed(0, mask, false); }

using NamedValue = MenuNamedValue;

// A hit case stores each bone number in one byte, so 255, the largest byte value, can stand for no
// bone.
constexpr NamedValue kBones[] = {
    {"head", 118},    {"torso", 108},   {"waist", 107},   {"hip", 100},      {"l thigh", 101},
    {"r thigh", 104}, {"l calf", 102},  {"r calf", 105},  {"l foot", 103},   {"r foot", 106},
    {"l uarm", 109},  {"r uarm", 112},  {"l larm", 110},  {"r larm", 113},   {"l hand", 111},
    {"r hand", 114},  {"r weapon", 116}, {"l weapon", 115}, {"none", 255},
};
static_assert(sizeof kBones / sizeof kBones[0] == 19);

// A hit case keeps its height in four bits, so "trip center" (16) has no
// place in this list; the knockback test's list keeps it.
constexpr NamedValue kHitHeights[] = {
    {"overhead", 0},   {"high center", 13}, {"high left", 1},  {"high right", 9},   {"mid center", 14},
    {"mid left", 2},   {"mid right", 10},   {"low center", 15}, {"low left", 3},    {"low right", 11},
    {"trip left", 4},  {"trip right", 12},  {"upcut left", 5}, {"upcut right", 6}, {"slash left", 7},
    {"slash right", 8},
};
// Evaluated by the compiler. The hit page's parser masks the height to four bits, so an entry of
// 16 would be stored as 0, which is "overhead".
constexpr bool heightsFit() {
    for (const NamedValue& h : kHitHeights)
        if (h.value > 15) return false;
    return true;
}
static_assert(heightsFit());

// Indexed by the command code, so the order matters: code 3 is "throw rock". A name added here
// also needs an entry in kAiLinesByCommand and a higher limit on the "ai command:" line.
constexpr const char* kAiNames[] = {"chk attack",     "chk combo", "chk throw rock",   "throw rock",     "ground slam",
                                    "chk swipe",      "check mineb attk", "check mineb hit", "chk run attack"};

constexpr NamedValue kCaseKinds[] = {{"hit", kCaseHit}, {"ai", kCaseAi}, {"key", kCaseKey}, {"command", kCaseCommand}};

// The lines of an AI case page by the command it has when the page is built.
struct AiLine {
    const char* label;
    // The page data word the line edits. Words 9 to 13 are the 32-bit words of the body from byte
    // 4 on, so word 11 is at byte 12; word 14 is the 16-bit value at byte 2.
    u8 word;
    s32 max;
    // Handed on as the last argument of addNumberItem; set for the two distances.
    u8 fixed;
};
// The attack range comes last, so that a command without it can use the same table with a count of
// 5.
constexpr AiLine kAiAttackLines[] = {{"pref:", 9, 10, 0},           {"min dist:", 10, 32767, 1},
                                     {"max dist:", 11, 32767, 1},    {"min facing diff:", 12, 360, 0},
                                     {"max facing diff:", 13, 360, 0}, {"attack range(centi):", 14, 10000, 0}};
// The same body words in another sense: word 9 is a facing difference here and the "pref:" value
// in the attack lines.
constexpr AiLine kAiComboLines[] = {{"min facing diff:", 9, 360, 0}, {"max facing diff:", 10, 360, 0}};
struct AiLines {
    const AiLine* lines;
    u8 count;
};
// One entry for each command code from 0 to 8, in the order of kAiNames. A count of 0 leaves the
// page with just the common lines and the command itself.
constexpr AiLines kAiLinesByCommand[] = {
    {kAiAttackLines, 6}, {kAiComboLines, 2}, {kAiAttackLines, 5}, {nullptr, 0}, {nullptr, 0},
    {kAiAttackLines, 5}, {kAiAttackLines, 5}, {nullptr, 0},       {kAiAttackLines, 6},
};

constexpr auto word = menu_recWord;
constexpr auto setWord = menu_setRecWord;
constexpr auto half = menu_recHalf;
constexpr auto setHalf = menu_setRecHalf;

// menu_headerMenu hands the case's address to the item as a 32-bit word; this is the way back, so
// it holds only for items made that way.
HeaderCase* itemCase(_MenuBaseItem* item) { return reinterpret_cast<HeaderCase*>(item->user[0]); }

CharacterData* charData() { return fEditState.charData; }
// The cases of all headers share this one used list; the run of a header is a stretch of it.
memList* caseList() { return charData() ? &charData()->cases.pool.usedList : nullptr; }

// The edited object's animation commands: only fighting characters have them.
CharacterData* editedCharData() {
    ObjHandle* h = fEditState.obj;
    _Obj* o = h ? h->obj : nullptr;
    // The class range has to be checked before the casts, since static_cast would turn any object
    // into an Actor without a test.
    if (!o || o->objClass < kObjNpc || o->objClass > kObjPlayer) return nullptr;
    return static_cast<Actor*>(static_cast<Obj3D*>(o))->characterData;
}

// Reopens "Edit Header" on its own record after its window was closed: the
// page hangs under whatever page is current now.
bool rebuildHeaderPage(_Menu* page) {
    page->setParentMenu(menu_getCurrentMenu());
    // Runs the page's builder again. It reads fEditState.currHeader, so callers set that first.
    return page->handler ? page->handler(page) : false;
}

// The history keeps headers as 32-bit words.
u32 historyWord(Header* h) { return static_cast<u32>(reinterpret_cast<uintptr_t>(h)); }
// The inverse of historyWord; the pair gives back the same pointer as long as addresses fit in 32
// bits.
Header* historyHeader(u32 w) { return reinterpret_cast<Header*>(static_cast<uintptr_t>(w)); }

void printHeaderName(int x, int y, HeaderNode* h) {
    if (h) menu_printMenuString(x, y, h->rec.name, kMenuStringCodes);
}

}  // namespace

// ---- nodes and runs -----------------------------------------------------------------------

CaseNode* menu_caseNodeOf(HeaderCase* c) {
    // Steps back from the record to the node around it. Null is tested first, because subtracting
    // the offset would turn it into a non-null address.
    return c ? reinterpret_cast<CaseNode*>(reinterpret_cast<u8*>(c) - offsetof(CaseNode, rec)) : nullptr;
}

HeaderNode* menu_headerNodeOf(Header* h) {
    return h ? reinterpret_cast<HeaderNode*>(reinterpret_cast<u8*>(h) - offsetof(HeaderNode, rec)) : nullptr;
}

HeaderNode* menu_firstHeaderNode() {
    // The list links bare memNodes; the cast relies on the link being the first member of the
    // header node.
    return charData() ? reinterpret_cast<HeaderNode*>(charData()->headers.pool.usedList.head) : nullptr;
}

// Runs follow one another in the shared list, so without the flag test the walk would go on into
// the next header's cases.
HeaderCase* menu_lastCaseOfRun(HeaderCase* first) {
    HeaderCase* c = first;
    while (c && !c->lastCase && c->next()) c = c->next();
    return c;
}

void menu_blankHeaderName(unsigned n, char out[8]) {
    if (n > 999) n = 999;
    const char* blank = "blank";
    // Digits 0 to 9 have the codes 1 to 10 and letters start at 11, so "blank" becomes 12 22 11 24
    // 21. With n = 42 the digits 0, 4, 2 follow as 1 5 3. The eight bytes are filled without a
    // terminator.
    for (int i = 0; i < 5; i++) out[i] = static_cast<char>(blank[i] - 'a' + 11);
    out[5] = static_cast<char>(n / 100 + 1);
    out[6] = static_cast<char>(n / 10 % 10 + 1);
    out[7] = static_cast<char>(n % 10 + 1);
}

void menu_forgetHeader(Header* h) {
    if (!h) return;
    // A header can be in the history several times: walking from A to B and on to A again stores A
    // each time it is left. The loop repeats until remove finds no more.
    while (fEditState.headerHistory.remove(historyWord(h))) {
    }
}

bool menu_changeCaseAddr(CaseNode* oldCase, CaseNode* newCase) {
    if (!charData()) return false;
    // Several headers may start at the same case, so the walk covers the whole header list. A null
    // newCase leaves them without cases.
    for (memNode* n = charData()->headers.pool.usedList.head; n; n = n->next) {
        Header& h = reinterpret_cast<HeaderNode*>(n)->rec;
        if (h.firstCase == oldCase) h.firstCase = newCase;
    }
    return true;
}

// ---- "Edit Header" ------------------------------------------------------------------------

bool menu_headerMenu(_Menu* page) {
    Header* header = fEditState.currHeader;
    if (!header) return false;
    fEditState.firstCase = header->getFirstCase();
    // The clipboard operations and the save work on the data found here, so it is looked up again
    // on each build.
    fEditState.charData = editedCharData();
    // Drops the case of an earlier visit; menu_caseMenuInit sets it again from a line's item.
    fEditState.currCase = nullptr;
    page->begin("Edit Header", nullptr);
    page->addHeaderItem("");
    page->addMenuItem("Header:", menu_headerDataMenu, menu_headerDataMenuEdit, nullptr, menu_headerDataDisplay);
    for (HeaderCase* c = fEditState.firstCase; c; c = c->next()) {
        const char* label = nullptr;
        MenuPageFn open = nullptr;
        switch (c->type()) {
        case kCaseHit:
            label = "HT", open = menu_hitCaseMenu;
            break;
        case kCaseAi:
            label = "AI", open = menu_aiCaseMenu;
            break;
        case kCaseKey:
            label = "KY", open = menu_keyCaseMenu;
            break;
        case kCaseCommand:
            label = "CD", open = menu_commandCaseMenu;
            break;
        // An unknown type gets no line, but the walk goes on, so the cases after it still show.
        default:
            break;
        }
        if (label)
            page->addMenuItem(label, open, menu_caseMenuEdit, menu_caseMenuInit, menu_caseMenuDisplay,
                              static_cast<u32>(reinterpret_cast<uintptr_t>(c)));
        // Tested after the line is added, so the closing case is listed too. A run without the
        // flag ends with the list.
        if (c->lastCase) break;
    }
    page->addMenuItem("end header", menu_lastCaseMenu);
    page->end();
    return true;
}

bool menu_caseMenuInit(_MenuBaseItem* item) {
    // The hit, AI and key pages return false without a current case, so this has to come before
    // they are built.
    fEditState.currCase = itemCase(item);
    return true;
}

bool menu_caseMenuEdit(_MenuBaseItem* item) {
    HeaderCase* c = itemCase(item);
    // Right follows this case's next header, left goes back through the history. If both report a
    // press, right wins.
    if (c && pressed(kMenuKeyDpadRight)) return menu_openNextHeaderMenu(menu_caseNodeOf(c));
    if (pressed(kMenuKeyDpadLeft)) return menu_openPrevHeaderMenu();
    return true;
}

bool menu_caseMenuDisplay(_MenuBaseItem* item) {
    const int x = fMenuCursor_x, y = fMenuCursor_y;
    HeaderCase* c = itemCase(item);
    if (!c) return false;
    menu_printNumber(x, y, c->minFrame);
    menu_printNumber(x + 32, y, c->maxFrame);
    menu_printString(x + 64, y, item->getLabel());
    // The cast only fits the parameter of the name functions; the type test below decides which of
    // them may read the body.
    CommandCase* cc = static_cast<CommandCase*>(c);
    bool named = false;
    if (c->type() == kCaseCommand) named = menu_commandCaseGetName(cc);
    else if (c->type() == kCaseAi) named = menu_aiCaseGetName(cc);
    // The name functions write nothing on false, so the buffer would then still hold earlier text.
    if (named) menu_printString(x + 88, y, fStrBuff);
    printHeaderName(x + 240, y, c->nextHeader);
    return true;
}

bool menu_headerDataMenuEdit(_MenuBaseItem*) {
    // This line has no case and so no next header to follow; only going back applies.
    if (pressed(kMenuKeyDpadLeft)) return menu_openPrevHeaderMenu();
    return true;
}

bool menu_headerDataDisplay(_MenuBaseItem* item) {
    const int x = fMenuCursor_x, y = fMenuCursor_y;
    menu_printString(x, y, item->getLabel());
    Header* h = fEditState.currHeader;
    if (!h) return false;
    menu_printMenuString(x + 64, y, h->name, kMenuStringCodes);
    menu_printNumber(x + 160, y, static_cast<int>(h->animIdx));
    return true;
}

// ---- navigation ---------------------------------------------------------------------------

bool menu_openNextHeaderMenu(CaseNode* c) {
    // Taken before the close, which changes what the current menu is; the same page is then built
    // again.
    _Menu* page = menu_getCurrentMenu();
    if (!page) return false;
    fCurrMenuWindow->close();
    // A full history keeps what it has: the new header is not remembered.
    if (Header* h = fEditState.currHeader) fEditState.headerHistory.insertEnd(historyWord(h));
    fEditState.currHeader = c ? c->rec.getNextHeader() : nullptr;
    return rebuildHeaderPage(page);
}

bool menu_openPrevHeaderMenu() {
    _Menu* page = menu_getCurrentMenu();
    // The count is tested before the close, so with an empty history the page stays open.
    if (!page || fEditState.headerHistory.count == 0) return false;
    fCurrMenuWindow->close();
    // The header left last comes back first. After A, B, C the history holds A and B; going back
    // opens B and leaves A. C is not stored, so the history offers no way forward.
    fEditState.currHeader = historyHeader(fEditState.headerHistory.removeTail());
    return rebuildHeaderPage(page);
}

bool menu_headerMenuEdit(_MenuBaseItem*) {
    HeaderNode* h = menu_headerNodeOf(fEditState.currHeader);
    if (!h) return false;
    memNode* to = nullptr;
    if (pressed(kMenuKeyDpadLeft)) to = h->node.prev;
    else if (pressed(kMenuKeyDpadRight)) to = h->node.next;
    // At either end of the list there is no neighbour and the current header stays.
    if (to) fEditState.currHeader = &reinterpret_cast<HeaderNode*>(to)->rec;
    return true;
}

bool menu_headerMenuInit(_MenuBaseItem*) { return true; }

bool menu_headerMenuDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    printHeaderName(fMenuCursor_x + 160, fMenuCursor_y, menu_headerNodeOf(fEditState.currHeader));
    return true;
}

// ---- the lines of every case page ---------------------------------------------------------

bool menu_addCommonCaseItems(_Menu* page) {
    HeaderCase* c = fEditState.currCase;
    if (!c) return false;
    page->addMenuItem("edit case", menu_editCaseMenu);
    // The items edit page words, not the case; menu_commonCaseParser stores them. Words 0 and 1
    // belong to these common lines, and the hit and AI pages start their own fields at word 8.
    page->setData(0, c->minFrame);
    page->addNumberItem("min frame", page->dataWord(0), 0, 255);
    page->setData(1, c->maxFrame);
    page->addNumberItem("max frame", page->dataWord(1), 0, 255);
    // This line has no page word: its edit callback changes the case's pointer directly, so the
    // parser has nothing to store for it.
    page->addActionItem("next header", nullptr, menu_nextHeaderEdit, nullptr, menu_nextHeaderDisplay);
    return true;
}

bool menu_commonCaseParser(_Menu* page) {
    HeaderCase* c = fEditState.currCase;
    // Also the guard for the page parsers: menu_cutCase clears currCase, and a parser run after it
    // must not write into the freed node.
    if (!c) return false;
    c->minFrame = static_cast<u8>(page->getData(0));
    c->maxFrame = static_cast<u8>(page->getData(1));
    return true;
}

bool menu_nextHeaderEdit(_MenuBaseItem*) {
    HeaderCase* c = fEditState.currCase;
    if (!c) return false;
    // A case without a next header starts from the first one in the list: with no key pressed it
    // gets that header, with right the one after it.
    HeaderNode* h = c->nextHeader ? c->nextHeader : menu_firstHeaderNode();
    if (!h) return false;
    memNode* to = &h->node;
    if (pressed(kMenuKeyDpadLeft)) to = h->node.prev;
    else if (pressed(kMenuKeyDpadRight)) to = h->node.next;
    if (to) c->nextHeader = reinterpret_cast<HeaderNode*>(to);
    return true;
}

bool menu_nextHeaderDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    if (HeaderCase* c = fEditState.currCase) printHeaderName(fMenuCursor_x + 160, fMenuCursor_y, c->nextHeader);
    return true;
}

bool menu_addBoneListItem(_Menu* page, const char* label, s64* value) {
    menu_addNamedList(page, label, value, kBones);
    return true;
}

// ---- hit, AI and key cases ----------------------------------------------------------------

bool menu_hitCaseMenu(_Menu* page) {
    HeaderCase* c = fEditState.currCase;
    if (!c) return false;
    page->begin(nullptr, nullptr);
    page->setParser(menu_hitCaseMenuParser);
    menu_addCommonCaseItems(page);
    // Body bytes 0 to 3 become words 8 to 11: bone0, bone1, power0, power1.
    for (unsigned i = 0; i < 4; i++) page->setData(8 + i, c->body[i]);
    const u32 flags = word(c->body + 4);
    // The height is used unshifted, so it matches the values of kHitHeights as it is: 13 shows as
    // "high center".
    page->setData(12, flags & HitCase::kHeightMask);
    page->setData(13, (flags & HitCase::kSetTarget) ? 1 : 0);
    menu_addBoneListItem(page, "bone0", page->dataWord(8));
    menu_addBoneListItem(page, "bone1", page->dataWord(9));
    page->addNumberItem("power0", page->dataWord(10), 0, 255);
    page->addNumberItem("power1", page->dataWord(11), 0, 255);
    menu_addNamedList(page, "attack height", page->dataWord(12), kHitHeights);
    page->addButtonItem("set target", page->dataWord(13));
    page->end();
    return true;
}

bool menu_hitCaseMenuParser(_Menu* page) {
    if (!menu_commonCaseParser(page)) return false;
    HeaderCase* c = fEditState.currCase;
    for (unsigned i = 0; i < 4; i++) c->body[i] = static_cast<u8>(page->getData(8 + i));
    // Only the height and target bits are cleared. The other bits of the word have no line on this
    // page and must survive.
    u32 flags = word(c->body + 4) & ~(HitCase::kHeightMask | HitCase::kSetTarget);
    flags |= static_cast<u32>(page->getData(12)) & HitCase::kHeightMask;
    // Only the lowest bit of the button's word counts.
    if (page->getData(13) & 1) flags |= HitCase::kSetTarget;
    setWord(c->body + 4, flags);
    return true;
}

bool menu_aiCaseGetName(CommandCase* c) {
    if (!c) return false;
    const u16 cmd = half(c->body);
    // The code comes from the case data and may lie outside the table, whose last index is 8.
    if (cmd >= sizeof kAiNames / sizeof kAiNames[0]) return false;
    std::snprintf(fStrBuff, sizeof fStrBuff, "%s", kAiNames[cmd]);
    return true;
}

bool menu_aiCaseMenuCommandDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    if (menu_aiCaseGetName(static_cast<CommandCase*>(fEditState.currCase)))
        menu_printString(fMenuCursor_x + 160, fMenuCursor_y, fStrBuff);
    return true;
}

bool menu_aiCaseMenu(_Menu* page) {
    HeaderCase* c = fEditState.currCase;
    if (!c) return false;
    page->begin("Ai Case", nullptr);
    page->addHeaderItem("");
    page->setParser(menu_aiCaseMenuParser);
    menu_addCommonCaseItems(page);
    const u16 cmd = half(c->body);
    page->setData(8, cmd);
    // The five words are loaded whatever the command, also those without a line, because the
    // parser writes all of them back. Bytes 4, 8, 12, 16 and 20 go to words 9 to 13.
    for (unsigned i = 0; i < 5; i++) page->setData(9 + i, word(c->body + 4 + 4 * i));
    page->setData(14, half(c->body + 2));
    page->addNumberItem("ai command:", page->dataWord(8), 0, 8, nullptr, nullptr, menu_aiCaseMenuCommandDisplay);
    // A code above 8 gets no parameter lines. Command 1 gets the two facing lines on words 9 and
    // 10, command 3 none.
    if (cmd < sizeof kAiLinesByCommand / sizeof kAiLinesByCommand[0]) {
        const AiLines& lines = kAiLinesByCommand[cmd];
        for (unsigned i = 0; i < lines.count; i++) {
            const AiLine& l = lines.lines[i];
            page->addNumberItem(l.label, page->dataWord(l.word), 0, l.max, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                                l.fixed);
        }
    }
    page->end();
    return true;
}

bool menu_aiCaseMenuParser(_Menu* page) {
    if (!menu_commonCaseParser(page)) return false;
    HeaderCase* c = fEditState.currCase;
    // A new command changes the set of lines only when the page is built again; until then the old
    // lines go on editing the same words.
    setHalf(c->body, static_cast<u16>(page->getData(8)));
    for (unsigned i = 0; i < 5; i++) setWord(c->body + 4 + 4 * i, static_cast<u32>(page->getData(9 + i)));
    setHalf(c->body + 2, static_cast<u16>(page->getData(14)));
    return true;
}

bool menu_keyCaseMenu(_Menu* page) {
    if (!fEditState.currCase) return false;
    page->begin("Key Case", nullptr);
    page->addHeaderItem("");
    page->setParser(menu_keyCaseMenuParser);
    menu_addCommonCaseItems(page);
    page->addNumberItem("key:", &test_val, 0, 100);
    page->end();
    return true;
}

bool menu_keyCaseMenuParser(_Menu* page) { return menu_commonCaseParser(page); }

// ---- "Edit Case" and the clipboard --------------------------------------------------------

bool menu_editCaseMenu(_Menu* page) {
    page->begin("Edit Case", nullptr);
    page->addHeaderItem("");
    // Closing this page closes the case page too and rebuilds "Edit Header".
    menu_windowSetRefresh(2);
    page->setParser(menu_editCaseMenuParser);
    // Without a case the page has no lines to choose, since they act on currCase.
    if (HeaderCase* c = fEditState.currCase) {
        page->setData(0, c->type());
        menu_addNamedList(page, "current", page->dataWord(0), kCaseKinds);
        page->addActionItem("cut case", menu_cutCase);
        page->addActionItem("copy case", menu_copyCase);
        page->addActionItem("paste case", menu_pasteCase);
        page->addActionItem("paste blank", menu_addCase);
    }
    page->end();
    return true;
}

bool menu_editCaseMenuParser(_Menu* page) {
    HeaderCase* c = fEditState.currCase;
    if (!c) return false;
    // Keeps the processed flag and swaps the type. The body is left alone, so its bytes are then
    // read in the layout of the new kind.
    c->typeBits = static_cast<u8>((c->typeBits & HeaderCase::kProcessed) | (page->getData(0) & HeaderCase::kTypeMask));
    return true;
}

bool menu_copyCase() {
    HeaderCase* c = fEditState.currCase;
    if (!charData() || !c) return false;
    // Copies the record without the list links around it. The last-case flag comes along, but
    // menu_addCaseNode sets it anew on a paste.
    std::memcpy(fEditState.clipboard, c, sizeof fEditState.clipboard);
    fEditState.clipboardEmpty = 0;
    menu_windowCloseCurrent();
    return true;
}

bool menu_cutCase() {
    HeaderCase* c = fEditState.currCase;
    CharacterData* d = charData();
    if (!d || !c) return false;
    // The copy has to be taken before the node goes back to the pool.
    std::memcpy(fEditState.clipboard, c, sizeof fEditState.clipboard);
    fEditState.clipboardEmpty = 0;
    CaseNode* node = menu_caseNodeOf(c);
    // Null when the cut case ends its run, because a node after it would belong to another run.
    HeaderCase* successor = c->lastCase ? nullptr : c->next();
    Header* header = fEditState.currHeader;
    // In a run A, B, C, cutting A makes B the first, and cutting C hands its end flag to B. A run
    // of one case takes the first branch with a null successor, so no flag moves into the run
    // before it.
    if (header && header->getFirstCase() == c) {
        fEditState.firstCase = successor;
    } else if (c->lastCase && node->node.prev) {
        reinterpret_cast<CaseNode*>(node->node.prev)->rec.lastCase = c->lastCase;
    }
    // Every header that started at the cut case, not only the current one,
    // moves on: none may keep pointing at a node back in the pool.
    menu_changeCaseAddr(node, menu_caseNodeOf(successor));
    // Unlinked first and then returned to the pool; the neighbours were read above, while the
    // links were still valid.
    d->cases.pool.usedList.remove(&node->node);
    d->cases.pool.freeNode(&node->node);
    if (d->cases.count > 0) d->cases.count--;
    fEditState.currCase = nullptr;
    menu_windowCloseCurrent();
    return true;
}

bool menu_addCaseNode(CaseNode* node) {
    memList* list = caseList();
    if (!list || !node) return false;
    HeaderCase& rec = node->rec;
    // With a current case the new one goes in front of it. It cannot end the run, as the current
    // case follows, so its flag is cleared.
    if (HeaderCase* at = fEditState.currCase) {
        CaseNode* atNode = menu_caseNodeOf(at);
        rec.lastCase = 0;
        list->insertBefore(&node->node, &atNode->node);
        // Headers that started at the old case now start at the new one; otherwise the inserted
        // case would lie outside their run.
        menu_changeCaseAddr(atNode, node);
        if (fEditState.firstCase == at) fEditState.firstCase = &rec;
        return true;
    }
    Header* header = fEditState.currHeader;
    if (!header) return false;
    if (HeaderCase* last = menu_lastCaseOfRun(header->getFirstCase())) {
        // The end flag moves from the old last case to the new one. A run that ended only with the
        // list has no flag to pass on, so 1 is used.
        rec.lastCase = last->lastCase ? last->lastCase : 1;
        last->lastCase = 0;
        list->insertAfter(&node->node, &menu_caseNodeOf(last)->node);
        return true;
    }
    // A header without cases: the new case goes after the list's first node,
    // which stays a run of its own (a first-case index of 0 in the file means
    // no cases). An empty list has no such node: nothing is linked.
    if (!list->head) return false;
    list->insertAfter(&node->node, list->head);
    rec.lastCase = 1;
    header->firstCase = node;
    fEditState.firstCase = &rec;
    return true;
}

namespace {

// A node from the case pool filled by fill, linked into the current run and
// counted; the window closes. False when the pool is empty or there is no
// place to link it.
template <typename Fill>
bool insertCase(Fill fill) {
    CharacterData* d = charData();
    if (!d) return false;
    CaseNode* node = reinterpret_cast<CaseNode*>(d->cases.pool.mallocNode());
    if (!node) return false;
    // Filled before it is linked: menu_addCaseNode then overwrites the last-case flag that a
    // pasted record brings from its old place.
    fill(node->rec);
    if (!menu_addCaseNode(node)) {
        // The node was not linked into the used list, so unlike in menu_cutCase there is nothing
        // to unlink.
        d->cases.pool.freeNode(&node->node);
        return false;
    }
    // Counted only once linked, so a failed insert leaves the number unchanged.
    d->cases.count++;
    menu_windowCloseCurrent();
    return true;
}

}  // namespace

bool menu_pasteCase() {
    if (fEditState.clipboardEmpty) return false;
    // The clipboard stays filled, so the same case can be pasted again.
    return insertCase([](HeaderCase& rec) { std::memcpy(&rec, fEditState.clipboard, sizeof rec); });
}

bool menu_addCase() {
    return insertCase([](HeaderCase& rec) {
        // Read before the record is zeroed: the pool node already carries this bit and it has to
        // outlast the memset.
        const u8 keep = rec.typeBits & HeaderCase::kProcessed;
        std::memset(&rec, 0, sizeof rec);
        rec.typeBits = static_cast<u8>(keep | kCaseCommand);  // "chk key f" without parameters
        rec.nextHeader = menu_firstHeaderNode();
    });
}

// ---- "End Header" and the save ------------------------------------------------------------

bool menu_lastCaseMenu(_Menu* page) {
    // With no current case, both paste actions append at the end of the run.
    fEditState.currCase = nullptr;
    page->begin("End Header", nullptr);
    page->addHeaderItem("");
    menu_windowSetRefresh(1);
    page->addActionItem("paste", menu_pasteCase);
    page->addActionItem("paste blank", menu_addCase);
    ObjHandle* h = fEditState.obj;
    if (h && h->obj && h->obj->objClass == kObjNpc) {
        page->addMenuItem("char info", menu_npcInfoMenu);
    }
    page->addActionItem("save", menu_saveObj);
    page->end();
    return true;
}

const char* menu_saveName() {
    ObjHandle* h = fEditState.obj;
    _Obj* o = h ? h->obj : nullptr;
    if (!o || o->objClass < kObjActor) return nullptr;
    // Actors other than the player save under their own object name.
    if (o->objClass != kObjPlayer) return o->getName();
    // The player's commands depend on the weapon in his hand.
    switch (static_cast<Actor*>(static_cast<Obj3D*>(o))->currWeapon) {
    case kWeaponAxe:
        return "vuduveax";
    case kWeaponTaiaha:
        return "vuduveth";
    case kWeaponNone:
        return "vuduveua";
    default:
        // A weapon without a name of its own above shares this one.
        return "vuduve";
    }
}

bool menu_saveObj() {
    const char* name = menu_saveName();
    CharacterData* d = charData();
    if (!name || !d) return false;
    // Called on the character data as a whole, not on the current header alone.
    return d->save(name) != 0;
}
