// The debug menu framework: records, pools, windows, editing and drawing.
#include "debug/menu1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collis/mscai.h"
#include "collis/render.h"
#include "flow/game.h"
#include "pad/pad.h"
#include "sound/sound.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysPrintf.h"

// Runs the debug menus on a stack of windows, each showing one page of items drawn from fixed
// pools. A page handler calls begin, which opens a window and makes it current, then adds items
// that point at the game's own variables. Each MenuWindow::edit settles the cursor, hands the pad
// to the item under it and then runs the page's parser, while MenuWindow::draw prints the rows
// through a shared text cursor and console. Closing a window returns its page's items to the pools
// and makes the window below current. menu_initFramework has to run before a page is built, since
// the pools give nothing until then.
sysConsole fMenuConsole;
memList fActiveMenuWindows;
// The last window of fActiveMenuWindows, or null when the list is empty. Opening and closing keep
// the two in step; MenuWindow::draw alone points it elsewhere, and only while it draws.
MenuWindow* fCurrMenuWindow = nullptr;
_Menu* gMainMenu = nullptr;
_Menu* gPregameMenu = nullptr;
// The item MenuWindow::edit last found under the cursor, null on a page without a selectable one.
// MenuItem::draw compares itself with it to decide whether to show the blinking text cursor.
_MenuBaseItem* fCurrEditMenuItem = nullptr;
// Where the next row is printed, in pixels before the console's own offset. MenuWindow::draw sets
// it, _Menu::draw moves it down 8 per item, and the items' draw methods and display callbacks read
// it.
s32 fMenuCursor_x = 0, fMenuCursor_y = 0;
char fStrBuff[256];
// Entries gathered between startListItem and endListItem. There is one buffer for all lists, so a
// list has to be ended before the next is started.
MenuListBuffer fListItemBuffer;
MenuListItem* fCurrListItem = nullptr;
// Hold time and current step of a held left or right, shared by all number and float items.
// MenuWindow::edit therefore clears both when the cursor moves, or the next item would start at
// the speed the last one had reached.
float fMenuKeyHoldTime = 0.0f, fMenuNumberInc = 0.0f;
// Text items store indexes into this table, not characters: 0 is a space, 1 to 10 are the digits,
// 11 is 'a' and 36 is 'z'. The 38th place holds the terminator.
const char fMenuStrChars[38] = " 0123456789abcdefghijklmnopqrstuvwxyz";
MenuBuffer fMenuBuffer;
MenuEditState fEditState;
FlareMenuSettings flareMenuSettings;

namespace {

bool pressed(u32 mask) { return mscai_isButtonPressed(0, mask, false); }
bool held(u32 mask) { return mscai_isButtonHeld(0, mask); }

const Rgba kBackdropColour(0, 0, 32, 32);
const Rgba kCursorColour(128, 128, 128, 64);
const Rgba kStringCursorColour(128, 0, 0, 128);

// An index past the page's end gives a null item and counts as not selectable, so callers need no
// range check of their own for that side.
bool selectable(const _Menu* page, unsigned i) {
    const _MenuBaseItem* item = page->getItem(i);
    return item && item->kind != kMenuItemHeader;
}

// The first selectable item stepping from c in direction dir (+1, -1),
// wrapping; -1 after one turn without one.
int stepToSelectable(const _Menu* page, int c, int dir) {
    // The count is taken as a u8, so a page has to stay below 256 items; 256 would read as an
    // empty page.
    const int n = static_cast<u8>(page->getItemCnt());
    if (n == 0) return -1;
    // A start outside the page is placed so that the first step lands on an end: going down, n - 1
    // steps to 0; going up, 0 steps to n - 1.
    if (c < 0 || c >= n) c = dir > 0 ? n - 1 : 0;
    for (int i = 0; i < n; i++) {
        // Adding n keeps the sum from going negative before the remainder. With n = 5, going up
        // from 0 gives (0 - 1 + 5) % 5 = 4, and going down from 4 gives 10 % 5 = 0.
        c = (c + dir + n) % n;
        if (selectable(page, static_cast<unsigned>(c))) return c;
    }
    return -1;
}

// The cursor on a selectable item: itself when it is one, else the next.
int settleCursor(const _Menu* page, int c) {
    if (c >= 0 && selectable(page, static_cast<unsigned>(c))) return c;
    return stepToSelectable(page, c, 1);
}

// Takes the node's address as the record's address, so the node has to stay the first member of
// each pooled type. No constructor runs here: the caller's init has to set the fields, and a null
// from an empty pool is passed on.
template <class T>
T* takeRecord(memListBuffer& pool) {
    return reinterpret_cast<T*>(pool.mallocNode());
}

}  // namespace

// Copies at most size - 1 characters and ends the result within size: "abcd" with size 4 becomes
// "abc". Null text gives an empty string, and a size of 0 writes nothing at all.
void menu_copyName(char* out, const char* text, unsigned size) {
    if (!size) return;
    unsigned i = 0;
    if (text)
        for (; i + 1 < size && text[i]; i++) out[i] = text[i];
    out[i] = 0;
}

void menu_playSound(int id) {
    if (gSoundManager) gSoundManager->playSound(id, -1, -1, &SoundManager::defaultAdvancedSettings);
}

// ---- records ------------------------------------------------------------------------------

void _MenuBaseItem::init(const char* text, eMenuItem k, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display,
                         u32 w0, u32 w1, u32 w2, u32 w3) {
    // Sets only what all kinds share. The node is left alone, as linking the record into a page is
    // the work of addItem.
    setLabel(text);
    kind = k;
    user[0] = w0;
    user[1] = w1;
    user[2] = w2;
    user[3] = w3;
    editFn = edit;
    initFn = initCb;
    displayFn = display;
}

namespace {
// A pooled record may still hold the values of its last use. Each init calls this before it stores
// its own fields; called afterwards, it would wipe them.
void clearItemFields(MenuItem* m) {
    m->value = nullptr;
    m->min = m->max = 0;
    m->fvalue = nullptr;
    m->fmin = m->fmax = 0.0f;
    m->text = nullptr;
    m->action = nullptr;
    m->strCursor = 0;
    m->fixedMode = 0;
}
}  // namespace

void MenuItem::initHeaderItem(const char* l, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0, u32 w1,
                              u32 w2, u32 w3) {
    _MenuBaseItem::init(l, kMenuItemHeader, edit, initCb, display, w0, w1, w2, w3);
    clearItemFields(this);
}

void MenuItem::initButtonItem(const char* l, s64* v, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0,
                              u32 w1, u32 w2, u32 w3) {
    _MenuBaseItem::init(l, kMenuItemButton, edit, initCb, display, w0, w1, w2, w3);
    clearItemFields(this);
    value = v;
}

void MenuItem::initNumberItem(const char* l, s64* v, s64 lo, s64 hi, MenuItemFn edit, MenuItemFn initCb,
                              MenuItemFn display, u32 w0, u32 w1, u32 w2, u32 w3, u8 fixed) {
    _MenuBaseItem::init(l, kMenuItemNumber, edit, initCb, display, w0, w1, w2, w3);
    clearItemFields(this);
    value = v;
    min = lo;
    max = hi;
    fixedMode = fixed;
}

void MenuItem::initFloatItem(const char* l, float* v, float lo, float hi, MenuItemFn edit, MenuItemFn initCb,
                             MenuItemFn display, u32 w0, u32 w1, u32 w2, u32 w3) {
    _MenuBaseItem::init(l, kMenuItemFloat, edit, initCb, display, w0, w1, w2, w3);
    clearItemFields(this);
    fvalue = v;
    fmin = lo;
    fmax = hi;
}

void MenuItem::initStringItem(const char* l, char* codes, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display,
                              u32 w0, u32 w1, u32 w2, u32 w3) {
    _MenuBaseItem::init(l, kMenuItemString, edit, initCb, display, w0, w1, w2, w3);
    clearItemFields(this);
    text = codes;
}

void MenuItem::initActionItem(const char* l, MenuActionFn fn, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display,
                              u32 w0, u32 w1, u32 w2, u32 w3) {
    _MenuBaseItem::init(l, kMenuItemAction, edit, initCb, display, w0, w1, w2, w3);
    clearItemFields(this);
    action = fn;
}

void MenuListItem::init(const char* l, s64* v, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0,
                        u32 w1, u32 w2, u32 w3) {
    _MenuBaseItem::init(l, kMenuItemList, edit, initCb, display, w0, w1, w2, w3);
    count = 0;
    value = v;
    heap = nullptr;
    // Starting a list also empties the shared entry buffer, so init must come before the first
    // listItemAdd.
    fListItemBuffer.count = 0;
}

namespace {

// Every list's entry array outside its record, so that a level start, which
// drops the pools without closing their pages, frees them all.
MenuListItemEntry* fListHeaps[MenuBuffer::kListItems];

// Finds a free slot, allocates the array and records it there in one step. Null means that no slot
// was free or that malloc failed; in the second case the slot stays null and can be used again.
MenuListItemEntry* takeListHeap(unsigned count) {
    for (MenuListItemEntry*& slot : fListHeaps)
        if (!slot) return slot = static_cast<MenuListItemEntry*>(std::malloc(sizeof(MenuListItemEntry) * count));
    return nullptr;
}

// Clears the slot as well as freeing the array, so that releaseAllListHeaps does not free the same
// memory a second time.
void releaseListHeap(MenuListItemEntry* heap) {
    if (!heap) return;
    for (MenuListItemEntry*& slot : fListHeaps)
        if (slot == heap) slot = nullptr;
    std::free(heap);
}

void releaseAllListHeaps() {
    for (MenuListItemEntry*& slot : fListHeaps) {
        std::free(slot);
        slot = nullptr;
    }
}

}  // namespace

// Has to run before the record goes back to its pool, because the heap pointer is kept in the
// record. Calling it again does nothing, as heap is null by then.
void MenuListItem::destroy() {
    releaseListHeap(heap);
    heap = nullptr;
}

// Hides where the entries are kept: in the heap array when endListItem made one, otherwise in the
// record itself. Read entries through this, not through the entries member, or a long list shows
// the wrong ones.
MenuListItemEntry* MenuListItem::getEntry(unsigned i) {
    if (i >= count) return nullptr;
    return heap ? &heap[i] : &entries[i];
}

// Searches by value from the front, so with duplicate values the first entry wins. Entries need
// distinct values for left and right to step past each of them. Gives kNone when there is no
// variable or no match.
unsigned MenuListItem::findCurrIdx() {
    if (!value) return kNone;
    for (unsigned i = 0; i < count; i++)
        if (getEntry(i)->value == *value) return i;
    return kNone;
}

void _Menu::init(const char* l, MenuPageFn h, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0,
                 u32 w1, u32 w2, u32 w3) {
    _MenuBaseItem::init(l, kMenuItemMenu, edit, initCb, display, w0, w1, w2, w3);
    // The page starts with no items and no window. The handler is only stored here; it runs when
    // the user chooses the item, and that is when the page is filled.
    parent = child = nullptr;
    handler = h;
    parser = cleanup = nullptr;
    items.init();
    std::memset(data, 0, sizeof data);
    title[0] = 0;
}

_MenuBaseItem* _Menu::getItem(unsigned i) const {
    memNode* n = items.getNth(i);
    return n ? _MenuBaseItem::fromNode(n) : nullptr;
}

// ---- building a page ----------------------------------------------------------------------

bool _Menu::begin(const char* t, MenuPageFn cleanupFn) {
    int x = 16, y = 32;
    // A new page opens exactly where the current window stands, so a window the user has moved
    // keeps its place through the submenus.
    if (fCurrMenuWindow) {
        x = fCurrMenuWindow->x;
        y = fCurrMenuWindow->y;
    }
    menu_windowOpen(this, x, y);
    // The parser is cleared each time the page opens, so a handler that wants one has to set it
    // after calling begin.
    parser = nullptr;
    cleanup = cleanupFn;
    if (t && t[0]) menu_copyName(title, t, kMenuLabelSize);
    else title[0] = 0;
    return true;
}

bool _Menu::addItem(_MenuBaseItem* item) {
    if (!item) return false;
    // The item is linked through its own node, so it can be on one page only at a time. Its place
    // in the list is also its row and its cursor index.
    items.insertEnd(&item->node);
    return true;
}

namespace {

// A record from the item pool, set up by `init` and put at the page's end;
// null when the pool has none left.
template <typename Init>
MenuItem* addedItem(_Menu* page, Init init) {
    MenuItem* m = fMenuBuffer.mallocItem();
    if (!m) return nullptr;
    init(m);
    page->addItem(m);
    return m;
}

}  // namespace

MenuItem* _Menu::addHeaderItem(const char* l, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0,
                               u32 w1, u32 w2, u32 w3) {
    return addedItem(this, [&](MenuItem* m) { m->initHeaderItem(l, edit, initCb, display, w0, w1, w2, w3); });
}

MenuItem* _Menu::addButtonItem(const char* l, s64* v, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display,
                               u32 w0, u32 w1, u32 w2, u32 w3) {
    return addedItem(this, [&](MenuItem* m) { m->initButtonItem(l, v, edit, initCb, display, w0, w1, w2, w3); });
}

MenuItem* _Menu::addNumberItem(const char* l, s64* v, s64 lo, s64 hi, MenuItemFn edit, MenuItemFn initCb,
                               MenuItemFn display, u32 w0, u32 w1, u32 w2, u32 w3, u8 fixed) {
    return addedItem(this, [&](MenuItem* m) {
        m->initNumberItem(l, v, lo, hi, edit, initCb, display, w0, w1, w2, w3, fixed);
    });
}

MenuItem* _Menu::addFloatItem(const char* l, float* v, float lo, float hi, MenuItemFn edit, MenuItemFn initCb,
                              MenuItemFn display, u32 w0, u32 w1, u32 w2, u32 w3) {
    return addedItem(this, [&](MenuItem* m) { m->initFloatItem(l, v, lo, hi, edit, initCb, display, w0, w1, w2, w3); });
}

MenuItem* _Menu::addStringItem(const char* l, char* codes, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display,
                               u32 w0, u32 w1, u32 w2, u32 w3) {
    return addedItem(this, [&](MenuItem* m) { m->initStringItem(l, codes, edit, initCb, display, w0, w1, w2, w3); });
}

MenuItem* _Menu::addActionItem(const char* l, MenuActionFn fn, MenuItemFn edit, MenuItemFn initCb,
                               MenuItemFn display, u32 w0, u32 w1, u32 w2, u32 w3) {
    return addedItem(this, [&](MenuItem* m) { m->initActionItem(l, fn, edit, initCb, display, w0, w1, w2, w3); });
}

_Menu* _Menu::addMenuItem(const char* l, MenuPageFn h, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display,
                          u32 w0, u32 w1, u32 w2, u32 w3) {
    // The record is owned by this page's item list, not by the window later opened on it: closing
    // that window keeps the record, and closing this page frees it.
    _Menu* m = fMenuBuffer.mallocMenuItem();
    if (!m) return nullptr;
    m->init(l, h, edit, initCb, display, w0, w1, w2, w3);
    m->setParentMenu(this);
    addItem(m);
    return m;
}

// Opens a list that listItemAdd fills and endListItem completes, in that order. If the pool is
// empty, fCurrListItem is null: later entries still go into the buffer, but endListItem drops them
// and returns false.
MenuListItem* _Menu::startListItem(const char* l, s64* v, MenuItemFn edit) {
    fListItemBuffer.count = 0;
    fCurrListItem = fMenuBuffer.mallocListItem();
    if (!fCurrListItem) return nullptr;
    fCurrListItem->init(l, v, edit, nullptr, nullptr, 0, 0, 0, 0);
    addItem(fCurrListItem);
    return fCurrListItem;
}

// Writes to the shared buffer, not to the record, because the place for the entries is chosen only
// once their number is known. A full buffer refuses the entry and keeps those it has.
bool _Menu::listItemAdd(const char* name, s64 value) {
    if (fListItemBuffer.count >= MenuListItem::kMaxEntries) return false;
    MenuListItemEntry& e = fListItemBuffer.entries[fListItemBuffer.count++];
    menu_copyName(e.name, name, kMenuLabelSize);
    e.value = value;
    return true;
}

bool _Menu::endListItem() {
    MenuListItem* l = fCurrListItem;
    // Cleared at once, so a second endListItem without a new start returns false and leaves the
    // finished list as it is.
    fCurrListItem = nullptr;
    if (!l) return false;
    l->count = fListItemBuffer.count;
    MenuListItemEntry* to = l->entries;
    // Short lists fit in the record itself; a longer one gets an array of exactly its own length.
    if (l->count > MenuListItem::kInRecord) {
        l->heap = takeListHeap(l->count);
        if (!l->heap) {
            // Without memory the list becomes empty but stays on the page. A count of 0 makes
            // getEntry return null and edit skip the list, so nothing reads entries that were not
            // stored.
            l->count = 0;
            return false;
        }
        to = l->heap;
    }
    std::memcpy(to, fListItemBuffer.entries, sizeof(MenuListItemEntry) * l->count);
    // Brings a variable that matches no entry onto the list. With entries 4, 7 and 9 and a
    // variable of 5, it becomes 4 as soon as the page is built, before the user touches the item.
    if (l->value && l->count && l->findCurrIdx() == MenuListItem::kNone) *l->value = l->getEntry(0)->value;
    return true;
}

// ---- editing ------------------------------------------------------------------------------

namespace {

// The step a held left or right gives this frame: `base` on the press, nothing
// while the hold is young, then from about 50 frames on growing by `grow` a
// frame up to `most`. Let go, the hold starts again at `base`.
float heldStep(bool left, bool right, float base, float grow, float most) {
    if (!left && !right) {
        fMenuKeyHoldTime = 0.0f;
        return fMenuNumberInc = base;
    }
    // With both directions held, left decides here, just as it does in stepHeld.
    const bool first = left ? pressed(kMenuKeyDpadLeft) : pressed(kMenuKeyDpadRight);
    fMenuKeyHoldTime += 0.02f;
    if (fMenuKeyHoldTime > 100.0f) fMenuKeyHoldTime = 100.0f;
    // At 0.02 a frame the hold passes 1.0 after about 50 frames. A step with base 1 and growth
    // 0.01 is then 1.01, 1.02 and so on, needing about 100 frames more to reach 2.
    if (fMenuKeyHoldTime > 1.0f) {
        // The step is 0 while the hold is young, so it is lifted to the base before it starts
        // growing.
        if (fMenuNumberInc < base) fMenuNumberInc = base;
        fMenuNumberInc += grow;
        if (fMenuNumberInc > most) fMenuNumberInc = most;
    } else {
        // A zero step on the frames after the press lets a short tap change the value exactly
        // once.
        fMenuNumberInc = first ? base : 0.0f;
    }
    return fMenuNumberInc;
}

// The value held within [min, max] at both ends: one loaded outside its
// range and stepped the other way comes back into it.
template <class T>
void clampTo(T* value, T min, T max) {
    if (*value < min) *value = min;
    if (*value > max) *value = max;
}

// The value lowered by `by`, then held within [min, max].
template <class T>
void lowerBy(T* value, T by, T min, T max) {
    *value -= by;
    clampTo(value, min, max);
}

// The value raised by `by`, then held within [min, max].
template <class T>
void raiseBy(T* value, T by, T min, T max) {
    *value += by;
    clampTo(value, min, max);
}

// A held d-pad left lowers the value by the step, right raises it; true when either is held.
template <class T>
bool stepHeld(T* value, T step, bool left, bool right, T min, T max) {
    // A step of 0 still goes through the clamp and still returns true: the result says that a
    // direction is held, not that the value changed.
    if (left) {
        lowerBy(value, step, min, max);
        return true;
    }
    if (right) {
        raiseBy(value, step, min, max);
        return true;
    }
    return false;
}

}  // namespace

// Shoulder buttons and stick come first; if either acted, the d-pad is not looked at this frame
// and its hold time stands still. Returns true when an input was used, even if the clamp left the
// value where it was.
bool menu_editNumber(s64* value, s64 min, s64 max, bool) {
    bool acted = false;
    if (pressed(kMenuKeyL1)) {
        lowerBy<s64>(value, 50, min, max);
        acted = true;
    } else if (pressed(kMenuKeyR1)) {
        raiseBy<s64>(value, 50, min, max);
        acted = true;
    } else if (pressed(kMenuKeyL2)) {
        *value = 0;
        acted = true;
    }
    if (gPadManager) {
        const float dx = gPadManager->getRStickDx(0);
        // A positive reading lowers the value: 0.5 gives -25. The cast drops the fraction, so
        // readings under 0.02 in size change nothing but still count as input.
        if (dx != 0.0f) {
            *value += static_cast<s64>(-dx * 50.0f);
            clampTo(value, min, max);
            acted = true;
        }
    }
    if (acted) return true;

    const bool left = held(kMenuKeyDpadLeft), right = held(kMenuKeyDpadRight);
    // The cast cuts the growing step to whole numbers, so a long hold moves by 1 a frame until the
    // step reaches 2.0, then by 2, up to 50.
    const s64 step = static_cast<s64>(heldStep(left, right, 1.0f, 0.01f, 50.0f));
    return stepHeld(value, step, left, right, min, max);
}

bool menu_editFloat(float* value, float min, float max, bool) {
    if (pressed(kMenuKeyL1)) {
        lowerBy(value, 10.0f, min, max);
        return true;
    }
    if (pressed(kMenuKeyR1)) {
        raiseBy(value, 10.0f, min, max);
        return true;
    }
    const bool left = held(kMenuKeyDpadLeft), right = held(kMenuKeyDpadRight);
    const float step = heldStep(left, right, 0.01f, 0.001f, 10.0f);
    return stepHeld(value, step, left, right, min, max);
}

// For numbers and floats the edit callback replaces the built-in editing, and its result is
// returned. For buttons, strings and actions it runs after the built-in step, each frame the item
// is current and whether or not anything changed. Headers and unknown kinds do nothing.
bool MenuItem::edit() {
    const MenuItemFn cb = editFn;
    switch (kind) {
    case kMenuItemButton:
        if (value && pressed(kMenuKeyDpadLeft | kMenuKeyDpadRight)) *value = *value == 0 ? 1 : 0;
        break;
    case kMenuItemNumber:
        if (cb) return cb(this);
        if (value) menu_editNumber(value, min, max);
        return true;
    case kMenuItemFloat:
        if (cb) return cb(this);
        if (fvalue) menu_editFloat(fvalue, fmin, fmax);
        return true;
    case kMenuItemString: {
        if (!text) break;
        // Cursor and code are brought into range before use, since the text belongs to the caller
        // and may hold anything. Only the code under the cursor is corrected; the drawing
        // functions show other bad codes as spaces.
        if (strCursor < 0) strCursor = 0;
        if (strCursor >= kMenuStringCodes) strCursor = kMenuStringCodes - 1;
        char& code = text[strCursor];
        if (code < 0) code = 0;
        if (code > kMenuStringMaxCode) code = kMenuStringMaxCode;
        if (pressed(kMenuKeyDpadLeft)) {
            if (strCursor > 0) strCursor--;
        } else if (pressed(kMenuKeyDpadRight)) {
            if (strCursor < kMenuStringCodes - 1) strCursor++;
        } else if (pressed(kMenuKeyRight)) {
            if (code < kMenuStringMaxCode) code++;
        } else if (pressed(kMenuKeyLeft)) {
            if (code > 0) code--;
        }
        break;
    }
    case kMenuItemAction:
        if (action && pressed(kMenuKeyBottom)) action();
        break;
    default:
        return true;
    }
    if (cb) cb(this);
    return true;
}

bool MenuListItem::edit() {
    const MenuItemFn cb = editFn;
    if (count && value) {
        // A value that matches no entry is treated as the first one and overwritten with it, even
        // without a key press. Stepping wraps at both ends: with 3 entries, left from 0 goes to 2
        // and right from 2 goes to 0.
        unsigned i = findCurrIdx();
        if (i == kNone) i = 0;
        if (pressed(kMenuKeyDpadLeft)) i = i == 0 ? count - 1u : i - 1;
        else if (pressed(kMenuKeyDpadRight)) i = i + 1 >= count ? 0 : i + 1;
        *value = getEntry(i)->value;
    }
    if (cb) cb(this);
    return true;
}

bool _Menu::edit() {
    const MenuItemFn cb = editFn;
    if (pressed(kMenuKeyBottom)) {
        // initFn runs before the handler so that it can prepare what the handler will show. An
        // item without a handler opens nothing and only plays a sound.
        if (initFn) initFn(this);
        if (handler) handler(this);
        else menu_playSound(470);
    }
    if (cb) cb(this);
    return true;
}

// ---- closing ------------------------------------------------------------------------------

bool _Menu::close() {
    memNode* n = items.head;
    while (n) {
        // Read before the item is freed, because its node then belongs to the pool and no longer
        // leads to the next item.
        memNode* next = n->next;
        _MenuBaseItem* item = _MenuBaseItem::fromNode(n);
        switch (item->kind) {
        case kMenuItemHeader:
        case kMenuItemButton:
        case kMenuItemNumber:
        case kMenuItemFloat:
        case kMenuItemString:
        case kMenuItemAction:
            items.remove(n);
            fMenuBuffer.freeItem(static_cast<MenuItem*>(item));
            break;
        case kMenuItemList:
            // The heap array has to go before the record that points to it.
            static_cast<MenuListItem*>(item)->destroy();
            items.remove(n);
            fMenuBuffer.freeListItem(static_cast<MenuListItem*>(item));
            break;
        case kMenuItemMenu:
            static_cast<_Menu*>(item)->close();
            items.remove(n);
            fMenuBuffer.freeMenuItem(static_cast<_Menu*>(item));
            break;
        default:
            break;
        }
        n = next;
    }
    // Runs after the items are gone, so it must not look for them. The pointer stays set: a
    // submenu closed with its window runs its cleanup again when the parent page closes, so a
    // cleanup has to stand being repeated.
    if (cleanup) cleanup(this);
    return true;
}

// Unlinks one item and returns its record to the pool, which has to be the one it came from. It
// does not release a list's heap array or a submenu's items. A null page skips the unlinking, for
// a record that is on no page.
bool menu_baseItemDeallocate(_Menu* page, memListBuffer* pool, _MenuBaseItem* item) {
    if (!pool || !item) return false;
    if (page) page->items.remove(&item->node);
    pool->freeNode(&item->node);
    return true;
}

// ---- windows ------------------------------------------------------------------------------

MenuWindow* menu_windowOpen(_Menu* page, int x, int y) {
    MenuWindow* w = fMenuBuffer.mallocMenuWindow();
    if (!w) return nullptr;
    w->page = page;
    w->x = x;
    w->y = y;
    w->cursor = 0;
    w->refresh = 0;
    // Placed at the end because MenuWindow::close takes the list's tail as the next current
    // window.
    fActiveMenuWindows.insertEnd(&w->node);
    fCurrMenuWindow = w;
    return w;
}

bool MenuWindow::close() {
    // Kept in a local because the window's record goes back to the pool before the main menu test
    // needs the page.
    _Menu* p = page;
    if (p) p->close();
    fActiveMenuWindows.remove(&node);
    fMenuBuffer.freeMenuWindow(this);
    // Relies on node being the first member of MenuWindow. An empty list gives null, meaning that
    // no window is open.
    fCurrMenuWindow = reinterpret_cast<MenuWindow*>(fActiveMenuWindows.tail);
    // The main menu is on no parent's item list, so no page close would free its record; its
    // window does it here, after its items are gone.
    if (p && p == gMainMenu) {
        fMenuBuffer.freeMenuItem(gMainMenu);
        gMainMenu = nullptr;
    }
    return true;
}

bool menu_windowCloseCurrent() {
    MenuWindow* w = fCurrMenuWindow;
    if (!w) return false;
    // Read before close, which gives the window's record back to the pool.
    const u32 r = w->refresh;
    w->close();
    if (r > 0) {
        // Closes as many further windows as the count asks, then reruns the handler of the submenu
        // under the cursor to build that page afresh. With A, B and C open and a count of 1 on C,
        // both C and B close, and A's current item opens B again with new contents.
        for (u32 i = 0; i < r && fCurrMenuWindow; i++) fCurrMenuWindow->close();
        if (MenuWindow* cur = fCurrMenuWindow) {
            _MenuBaseItem* item = cur->page ? cur->page->getItem(static_cast<unsigned>(cur->cursor)) : nullptr;
            if (item && item->kind == kMenuItemMenu) {
                _Menu* sub = static_cast<_Menu*>(item);
                if (sub->handler) sub->handler(sub);
            }
        }
    }
    return true;
}

// Marks the current window, so a page has to call this after begin; before it, the count would
// land on the window below.
bool menu_windowSetRefresh(unsigned n) {
    if (!fCurrMenuWindow) return false;
    fCurrMenuWindow->refresh = n;
    return true;
}

_Menu* menu_getCurrentMenu() { return fCurrMenuWindow ? fCurrMenuWindow->page : nullptr; }
MenuWindow* menu_getCurrentWindow() { return fCurrMenuWindow; }

bool MenuWindow::edit() {
    _Menu* p = page;
    if (!p) return false;
    int c = cursor;
    if (pressed(kMenuKeyDown)) {
        fMenuNumberInc = fMenuKeyHoldTime = 0.0f;
        c = stepToSelectable(p, c, 1);
    } else if (pressed(kMenuKeyUp)) {
        fMenuNumberInc = fMenuKeyHoldTime = 0.0f;
        c = stepToSelectable(p, c, -1);
    } else {
        // Without a move the cursor is still settled, since a new window starts at 0 and that row
        // may be a header.
        c = settleCursor(p, c);
    }
    // A page without a selectable item has nothing current.
    _MenuBaseItem* item = nullptr;
    if (c >= 0) {
        cursor = c;
        item = p->getItem(static_cast<unsigned>(c));
    }
    fCurrEditMenuItem = item;
    if (item) {
        switch (item->kind) {
        case kMenuItemList:
            static_cast<MenuListItem*>(item)->edit();
            break;
        case kMenuItemMenu:
            static_cast<_Menu*>(item)->edit();
            break;
        default:
            static_cast<MenuItem*>(item)->edit();
            break;
        }
    }
    // Runs after the item was edited, so the parser sees this frame's new values. It runs even
    // when the page has no selectable item.
    if (p->parser) p->parser(p);
    return true;
}

// Two shoulder buttons held together move the window one pixel a frame: both left ones go left,
// both right ones right, the upper pair up and the lower pair down. Only x is limited here;
// getTopLeft holds y in range when the window is drawn.
bool MenuWindow::move() {
    const bool l1 = held(kMenuKeyL1), l2 = held(kMenuKeyL2), r1 = held(kMenuKeyR1), r2 = held(kMenuKeyR2);
    if (l1 && l2) {
        if (x > 0) x--;
    } else if (r1 && r2) {
        if (x < 320) x++;
    } else if (l1 && r1) {
        y--;
    } else if (l2 && r2) {
        y++;
    }
    return true;
}

// ---- drawing ------------------------------------------------------------------------------

bool menu_printString(int x, int y, const char* text) {
    const int row = y / 8;
    // Rows outside 1 to 25 are left out without an error. This is what cuts off a long page at top
    // and bottom when getTopLeft scrolls it.
    if (row < 1 || row > 25) return true;
    // The text goes through "%s" so that a percent sign in a label is printed and not read as a
    // format.
    fMenuConsole.Printf(x / 8, row, "%s", text ? text : "");
    return true;
}

bool menu_printNumber(int x, int y, int n) {
    const int row = y / 8;
    if (row < 1 || row > 25) return true;
    fMenuConsole.Printf(x / 8, row, "%d", n);
    return true;
}

bool menu_printMenuString(int x, int y, const char* codes, unsigned char n) {
    // The buffer has 16 places and one is needed for the terminator, so n can be 15 at most.
    if (n >= 16) sysStatus::Error("menu_printMenuString-n must be < 16\n");
    char out[16];
    for (unsigned i = 0; i < n; i++) {
        const int c = codes[i];
        out[i] = c >= 0 && c <= kMenuStringMaxCode ? fMenuStrChars[c] : ' ';
    }
    out[n] = 0;
    return menu_printString(x, y, out);
}

// Always writes 16 characters, padded with spaces and without a terminator, so out needs 16 bytes
// and must not be used as a C string as it stands. Codes out of range stay spaces.
void menu_convertString(const char* codes, int n, char* out) {
    std::memset(out, ' ', 16);
    for (int i = 0; i < n && i < 16; i++) {
        const int c = codes[i];
        if (c >= 0 && c <= kMenuStringMaxCode) out[i] = fMenuStrChars[c];
    }
}

bool menu_currWindowGetScreenPos(unsigned x, unsigned y, Point2d* out) {
    if (!fCurrMenuWindow) return false;
    // Turns a text position into screen pixels by rounding down to a cell of 8 and adding the
    // console's offset of two cells across and one down. So (176, 43) becomes (192, 48). The
    // offset has to match the one given to Init in menu_initFramework.
    out->x = static_cast<float>(((x / 8) + 2) * 8);
    out->y = static_cast<float>(((y / 8) + 1) * 8);
    return true;
}

bool MenuItem::draw() {
    const int x = fMenuCursor_x, y = fMenuCursor_y;
    menu_printString(x, y, label);
    switch (kind) {
    case kMenuItemButton:
        // Values start 160 pixels, or 20 characters, to the right of the label.
        menu_printString(x + 160, y, value && *value ? "ON" : "OFF");
        break;
    case kMenuItemNumber:
        if (!value) break;
        if (fixedMode) {
            std::snprintf(fStrBuff, sizeof fStrBuff, "%f",
                          msc_convertFixedToFloat(static_cast<long>(*value), fixedMode));
        } else {
            std::snprintf(fStrBuff, sizeof fStrBuff, "%d", static_cast<int>(*value));
        }
        menu_printString(x + 160, y, fStrBuff);
        break;
    case kMenuItemFloat:
        if (!fvalue) break;
        std::snprintf(fStrBuff, sizeof fStrBuff, "%f", *fvalue);
        menu_printString(x + 160, y, fStrBuff);
        break;
    case kMenuItemString:
        if (!text) break;
        menu_printMenuString(x + 160, y, text, kMenuStringCodes);
        // Shown for 8 of every 16 frames, and only on the item being edited, so other text items
        // on the page have no cursor.
        if (fCurrEditMenuItem == this && game.frameCounter % 16 < 8) {
            Point2d a;
            if (menu_currWindowGetScreenPos(static_cast<unsigned>(x + 8 * strCursor + 160), static_cast<unsigned>(y),
                                            &a)) {
                Point2d b(a.x + 8.0f, a.y + 8.0f);
                render_drawRect2D(&a, &b, kStringCursorColour);
            }
        }
        break;
    default:
        break;
    }
    return true;
}

// Falls back to the first entry when the value matches none, as edit does. An empty list prints
// its label alone.
bool MenuListItem::draw() {
    menu_printString(fMenuCursor_x, fMenuCursor_y, label);
    unsigned i = findCurrIdx();
    if (i == kNone) i = 0;
    if (MenuListItemEntry* e = getEntry(i)) menu_printString(fMenuCursor_x + 160, fMenuCursor_y, e->name);
    return true;
}

bool _Menu::drawMenuItem() {
    menu_printString(fMenuCursor_x, fMenuCursor_y, label);
    menu_printString(fMenuCursor_x + 160, fMenuCursor_y, ">>");
    return true;
}

bool _Menu::draw() {
    const int startX = fMenuCursor_x, startY = fMenuCursor_y;
    menu_printString(fMenuCursor_x + 64, fMenuCursor_y, getTitle());
    for (memNode* n = items.head; n; n = n->next) {
        // The title takes the first row, so item i is at the start plus 8 * (i + 1); getTopLeft
        // and drawCursor count on the same layout.
        fMenuCursor_y += 8;
        _MenuBaseItem* item = _MenuBaseItem::fromNode(n);
        // A display callback takes over the whole row, label included. The row is still counted,
        // so the items below keep their places.
        if (item->displayFn) {
            item->displayFn(item);
            continue;
        }
        switch (item->kind) {
        case kMenuItemHeader:
        case kMenuItemButton:
        case kMenuItemNumber:
        case kMenuItemFloat:
        case kMenuItemString:
        case kMenuItemAction:
            static_cast<MenuItem*>(item)->draw();
            break;
        case kMenuItemList:
            static_cast<MenuListItem*>(item)->draw();
            break;
        case kMenuItemMenu:
            static_cast<_Menu*>(item)->drawMenuItem();
            break;
        default:
            menu_printString(fMenuCursor_x, fMenuCursor_y, "UNKNOWN ITEM");
            break;
        }
    }
    Point2d a(static_cast<float>(startX / 8 * 8), static_cast<float>(startY / 8 * 8));
    // Ends the backdrop at the lower edge of the last row. Starting at y = 32 with 3 items, the
    // cursor ends at 56 and the edge is (7 + 2) * 8 = 72, as the row at 56 appears one cell lower,
    // from 64 to 72.
    Point2d b(a.x + 340.0f, static_cast<float>((fMenuCursor_y / 8 + 2) * 8));
    render_drawRect2D(&a, &b, kBackdropColour);
    return true;
}

bool MenuWindow::getTopLeft() {
    if (x < 0) x = 0;
    // The cursor's row is kept between 40 and 200 by moving the whole window. With y = 32 and
    // cursor 25 the row is 240, so y becomes -8 and the row 200; the title is then above the
    // printable rows and is left out.
    const int line = y + 8 * cursor + 8;
    if (line < 40) y += 40 - line;
    else if (line > 200) y -= line - 200;
    return true;
}

bool MenuWindow::drawCursor() {
    if (page && page->getItemCnt()) {
        // Settled here too, so that a window drawn before its first edit does not show the bar on
        // a header.
        const int c = settleCursor(page, cursor);
        if (c >= 0) cursor = c;
    }
    Point2d a(static_cast<float>((x / 8 + 2) * 8), static_cast<float>(((y + 8 * cursor + 8) / 8 + 1) * 8));
    Point2d b(a.x + 340.0f, a.y + 8.0f);
    render_drawRect2D(&a, &b, kCursorColour);
    return true;
}

bool MenuWindow::draw() {
    MenuWindow* saved = fCurrMenuWindow;
    // Makes this the current window while it draws, because menu_currWindowGetScreenPos and the
    // display callbacks go by the current one. The old value is put back below, so drawing a lower
    // window does not change which one takes input.
    fCurrMenuWindow = this;
    // Has to come before the text cursor is set, as it may change x and y.
    getTopLeft();
    fMenuCursor_x = x + 16;
    fMenuCursor_y = y;
    if (page) page->draw();
    drawCursor();
    fCurrMenuWindow = saved;
    fMenuConsole.Draw();
    return true;
}

// ---- pools, names, editor state -----------------------------------------------------------

bool MenuBuffer::init() {
    items.init(sizeof(MenuItem), kItems, nullptr);
    listItems.init(sizeof(MenuListItem), kListItems, nullptr);
    menuItems.init(sizeof(_Menu), kMenuItems, nullptr);
    windows.init(sizeof(MenuWindow), kWindows, nullptr);
    ready = true;
    return true;
}

MenuItem* MenuBuffer::mallocItem() { return ready ? takeRecord<MenuItem>(items) : nullptr; }
MenuListItem* MenuBuffer::mallocListItem() { return ready ? takeRecord<MenuListItem>(listItems) : nullptr; }
_Menu* MenuBuffer::mallocMenuItem() { return ready ? takeRecord<_Menu>(menuItems) : nullptr; }
MenuWindow* MenuBuffer::mallocMenuWindow() { return ready ? takeRecord<MenuWindow>(windows) : nullptr; }
void MenuBuffer::freeItem(MenuItem* p) {
    if (p) items.freeNode(&p->node);
}
void MenuBuffer::freeListItem(MenuListItem* p) {
    if (p) listItems.freeNode(&p->node);
}
void MenuBuffer::freeMenuItem(_Menu* p) {
    if (p) menuItems.freeNode(&p->node);
}
void MenuBuffer::freeMenuWindow(MenuWindow* p) {
    if (p) windows.freeNode(&p->node);
}

// Gives out the entries in order and returns null once all are taken. There is no way to give a
// single entry back.
char* FileBuffer::allocate() {
    if (count >= kEntries) return nullptr;
    return entries[count++];
}

void FileBuffer::list() {
    for (unsigned i = 0; i < count; i++) Printf("%s\n", entries[i]);
}

// Splits the bytes into lines at CR or LF and adds them after the entries already held. A line is
// stored once its end byte is read.
void FileBuffer::loadFromBytes(const u8* bytes, unsigned size) {
    char line[kEntrySize];
    unsigned len = 0;
    for (unsigned i = 0; i < size; i++) {
        const u8 b = bytes[i];
        if (b != 13 && b != 10) {
            // A long line keeps its first 31 characters.
            if (len < kEntrySize - 1) line[len++] = static_cast<char>(b);
            continue;
        }
        // Skips empty lines, which also makes a CR LF pair count as one line end: the LF finds
        // nothing gathered.
        if (len == 0) continue;
        line[len] = 0;
        len = 0;
        // Lines past the hundredth are dropped.
        if (char* e = allocate()) menu_copyName(e, line, kEntrySize);
    }
}

bool FileBuffer::load(const char* fileName) {
    unsigned size = 0;
    const void* bytes = msc_loadFile(fileName, &size);
    // Without any bytes the list stays as it was, and the result is still true, so callers have to
    // look at count to see whether names were added.
    if (bytes) loadFromBytes(static_cast<const u8*>(bytes), size);
    return true;
}

void MenuEditState::init() {
    // The pointers are only dropped, not freed, so whatever owns these objects has to release them
    // itself.
    obj = nullptr;
    charData = nullptr;
    firstCase = currCase = nullptr;
    std::memset(clipboard, 0, sizeof clipboard);
    clipboard[0] = 3;  // the copied case's kind: a command case
    currHeader = nullptr;
    clipboardEmpty = 1;
    objNames.init();
    objNameIdx = 0;
    pathValue = 0;
    headerHistory.init(8);
    previewRunning = 0;
    previewAnim = 0;
    previewFrame = 0;
    previewMode = 0;
    previewSpeed = 30;
    knockbRunning = 0;
    std::memset(words, 0, sizeof words);
}

bool setDefaultFlareData() {
    // The values are matched to the members by their order, so reordering FlareMenuSettings means
    // reordering this line too.
    flareMenuSettings = FlareMenuSettings{60, 128, 128, 128, 128, 50, 180, 128, 0, -1};
    return true;
}

ObjHandle* menu_getCurrObjHandle() { return fEditState.obj; }

void menu_initFramework() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    int ox = 2048 * 16, oy = 2048 * 16, w = 640, h = 224;
    if (d) {
        ox = d->GetSettings().offsetX;
        oy = d->GetSettings().offsetY;
        w = d->GetSettings().viewWidth;
        h = d->GetSettings().viewHeight;
    }
    // Positions are in sixteenths of a pixel: 8 * w is half the view's width, which leads from the
    // centre to the left edge, and 256 and 128 then move 16 pixels right and 8 down. The drawing
    // code repeats this offset as two cells and one cell.
    fMenuConsole.Init(ox - 8 * w + 256, oy - 8 * h + 128, 75, 26, kConsoleOnce);
    fMenuConsole.SetBackdrop(false, 0, 0, 32, 16);
    fActiveMenuWindows.init();
    // These pointers may still lead to records of the pools set up again below, so they are
    // cleared along with the window list.
    fCurrMenuWindow = nullptr;
    fCurrEditMenuItem = nullptr;
    fCurrListItem = nullptr;
    fListItemBuffer.count = 0;
    // The list records are about to be lost with their pool, and with them the pointers to these
    // arrays; fListHeaps is the only other way to reach them.
    releaseAllListHeaps();
    fMenuBuffer.init();
    fEditState.init();
}
