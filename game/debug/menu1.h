// The debug menu framework: pages of items edited in place from controller
// 0, shown in a stack of windows on a text console of their own over the
// running game; fixed pools of records carved at the level start; the
// state shared by the editor pages and the object-name list.
#pragma once
#include <cstddef>

#include "collis/msc.h"
#include "plt/types.h"
#include "tSystem/memList.h"
#include "tSystem/sysStatus.h"

struct ObjHandle;
struct CharacterData;
struct HeaderCase;
struct Header;

// Controller 0's buttons as the menus use them.
enum : u32 {
    kMenuKeyL2 = 0x0001,      // number: set to 0; window move
    kMenuKeyR2 = 0x0002,      // window move
    kMenuKeyL1 = 0x0004,      // number -50, float -10; window move
    kMenuKeyR1 = 0x0008,      // number +50, float +10; window move
    kMenuKeyTop = 0x0010,     // closes the current window
    kMenuKeyRight = 0x0020,   // string: next character code
    kMenuKeyBottom = 0x0040,  // confirm
    kMenuKeyLeft = 0x0080,    // string: previous character code
    kMenuKeySelect = 0x0100,  // opens and closes the main menu
    kMenuKeyL3 = 0x0200,
    kMenuKeyUp = 0x1000,
    kMenuKeyDpadRight = 0x2000,
    kMenuKeyDown = 0x4000,
    kMenuKeyDpadLeft = 0x8000,
};

enum eMenuItem : s32 {
    kMenuItemHeader = 0,
    kMenuItemButton = 1,
    kMenuItemNumber = 2,
    kMenuItemFloat = 3,
    kMenuItemList = 4,
    kMenuItemString = 5,
    kMenuItemAction = 6,
    kMenuItemMenu = 7,
};

struct _MenuBaseItem;
class _Menu;
typedef bool (*MenuItemFn)(_MenuBaseItem* item);
typedef bool (*MenuPageFn)(_Menu* page);
typedef bool (*MenuActionFn)();

enum { kMenuLabelSize = 24, kMenuDataWords = 32, kMenuStringCodes = 8, kMenuStringMaxCode = 36 };

// Copies at most size - 1 characters and always terminates (a null text
// gives an empty one).
void menu_copyName(char* out, const char* text, unsigned size);

// The head of every item record; the pool's node comes first.
struct _MenuBaseItem {
    memNode node;
    char label[kMenuLabelSize];
    eMenuItem kind;
    u32 user[4];  // the page's own words, never read here
    MenuItemFn editFn, initFn, displayFn;

    void init(const char* text, eMenuItem k, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0, u32 w1,
              u32 w2, u32 w3);
    const char* getLabel() const { return label; }
    // The label cut to fit (a text of 24 characters or more keeps 23).
    void setLabel(const char* text) { menu_copyName(label, text, kMenuLabelSize); }
    eMenuItem getKind() const { return kind; }
    static _MenuBaseItem* fromNode(memNode* n) { return reinterpret_cast<_MenuBaseItem*>(n); }
};

// Header, button, number, float, string and action items.
struct MenuItem : _MenuBaseItem {
    s64* value;
    s64 min, max;
    float* fvalue;
    float fmin, fmax;
    char* text;  // eight character codes
    MenuActionFn action;
    s32 strCursor;
    u8 fixedMode;  // 0 integer; 1..3 decimals shown

    void initHeaderItem(const char* l, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0, u32 w1,
                        u32 w2, u32 w3);
    void initButtonItem(const char* l, s64* v, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0,
                        u32 w1, u32 w2, u32 w3);
    void initNumberItem(const char* l, s64* v, s64 lo, s64 hi, MenuItemFn edit, MenuItemFn initCb,
                        MenuItemFn display, u32 w0, u32 w1, u32 w2, u32 w3, u8 fixed);
    void initFloatItem(const char* l, float* v, float lo, float hi, MenuItemFn edit, MenuItemFn initCb,
                       MenuItemFn display, u32 w0, u32 w1, u32 w2, u32 w3);
    void initStringItem(const char* l, char* codes, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0,
                        u32 w1, u32 w2, u32 w3);
    void initActionItem(const char* l, MenuActionFn fn, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display,
                        u32 w0, u32 w1, u32 w2, u32 w3);
    bool edit();
    bool draw();
    bool destroy() { return true; }
};

struct MenuListItemEntry {
    char name[kMenuLabelSize];
    s64 value;
    const char* getName() const { return name; }
    s64 getVal() const { return value; }
};

struct MenuListItem : _MenuBaseItem {
    enum { kInRecord = 24, kMaxEntries = 255, kNone = 255 };
    u8 count;
    s64* value;
    MenuListItemEntry entries[kInRecord];
    MenuListItemEntry* heap;  // a list of 25 entries or more

    void init(const char* l, s64* v, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0, u32 w1,
              u32 w2, u32 w3);
    void destroy();
    // Entry i, or null when i is not below the count.
    MenuListItemEntry* getEntry(unsigned i);
    unsigned getCnt() const { return count; }
    // The first entry holding the value, or 255.
    unsigned findCurrIdx();
    bool edit();
    bool draw();
};

// The list under construction: a count and room for 255 entries.
struct MenuListBuffer {
    u8 count;
    MenuListItemEntry entries[MenuListItem::kMaxEntries];
};

// A page, and at once the sub-menu item that opens it in its parent page.
class _Menu : public _MenuBaseItem {
public:
    _Menu* parent;
    _Menu* child;
    MenuPageFn handler;
    MenuPageFn parser;
    MenuPageFn cleanup;
    memList items;
    s64 data[kMenuDataWords];
    char title[kMenuLabelSize];

    void init(const char* l, MenuPageFn h, MenuItemFn edit, MenuItemFn initCb, MenuItemFn display, u32 w0, u32 w1,
              u32 w2, u32 w3);
    // Opens a window on the page where the current window is, else at (16, 32).
    bool begin(const char* t, MenuPageFn cleanupFn);
    bool end() { return true; }
    bool addItem(_MenuBaseItem* item);
    MenuItem* addHeaderItem(const char* l, MenuItemFn edit = nullptr, MenuItemFn initCb = nullptr,
                            MenuItemFn display = nullptr, u32 w0 = 0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0);
    MenuItem* addButtonItem(const char* l, s64* v, MenuItemFn edit = nullptr, MenuItemFn initCb = nullptr,
                            MenuItemFn display = nullptr, u32 w0 = 0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0);
    MenuItem* addNumberItem(const char* l, s64* v, s64 lo, s64 hi, MenuItemFn edit = nullptr,
                            MenuItemFn initCb = nullptr, MenuItemFn display = nullptr, u32 w0 = 0, u32 w1 = 0,
                            u32 w2 = 0, u32 w3 = 0, u8 fixed = 0);
    MenuItem* addFloatItem(const char* l, float* v, float lo, float hi, MenuItemFn edit = nullptr,
                           MenuItemFn initCb = nullptr, MenuItemFn display = nullptr, u32 w0 = 0, u32 w1 = 0,
                           u32 w2 = 0, u32 w3 = 0);
    MenuItem* addStringItem(const char* l, char* codes, MenuItemFn edit = nullptr, MenuItemFn initCb = nullptr,
                            MenuItemFn display = nullptr, u32 w0 = 0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0);
    MenuItem* addActionItem(const char* l, MenuActionFn fn, MenuItemFn edit = nullptr, MenuItemFn initCb = nullptr,
                            MenuItemFn display = nullptr, u32 w0 = 0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0);
    _Menu* addMenuItem(const char* l, MenuPageFn h, MenuItemFn edit = nullptr, MenuItemFn initCb = nullptr,
                       MenuItemFn display = nullptr, u32 w0 = 0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0);
    MenuListItem* startListItem(const char* l, s64* v, MenuItemFn edit = nullptr);
    // Adds nothing once the list holds 255 entries.
    bool listItemAdd(const char* name, s64 value);
    bool endListItem();

    bool edit();
    bool close();
    bool draw();
    bool drawMenuItem();
    bool destroy() { return true; }

    void setParser(MenuPageFn fn) { parser = fn; }
    void setCleanup(MenuPageFn fn) { cleanup = fn; }
    void setHandler(MenuPageFn fn) { handler = fn; }
    void setChildMenu(_Menu* m) { child = m; }
    void setParentMenu(_Menu* m) { parent = m; }
    _Menu* getParentMenu() const { return parent; }
    void setData(unsigned i, s64 v) {
        if (i < kMenuDataWords) data[i] = v;
    }
    s64 getData(unsigned i) const { return i < kMenuDataWords ? data[i] : 0; }
    s64* dataWord(unsigned i) { return &data[i < kMenuDataWords ? i : 0]; }
    unsigned getItemCnt() const { return items.count; }
    memList* getItems() { return &items; }
    // Item i of the page, or null.
    _MenuBaseItem* getItem(unsigned i) const;
    const char* getTitle() const { return title[0] ? title : label; }
};

// One open page on screen.
struct MenuWindow {
    memNode node;
    s32 x, y;
    _Menu* page;
    s32 cursor;
    u32 refresh;

    bool edit();
    bool move();
    bool draw();
    bool close();
    bool getTopLeft();
    bool drawCursor();
    u32 getRefresh() const { return refresh; }
    void setRefresh(u32 n) { refresh = n; }
    _Menu* getMenu() const { return page; }
};

// The four record pools, carved from the level's grab-and-hold memory.
class MenuBuffer {
public:
    enum { kItems = 200, kListItems = 50, kMenuItems = 50, kWindows = 10 };
    memListBuffer items, listItems, menuItems, windows;

    bool init();
    MenuItem* mallocItem();
    MenuListItem* mallocListItem();
    _Menu* mallocMenuItem();
    MenuWindow* mallocMenuWindow();
    void freeItem(MenuItem* p);
    void freeListItem(MenuListItem* p);
    void freeMenuItem(_Menu* p);
    void freeMenuWindow(MenuWindow* p);
    memListBuffer* getItems() { return &items; }
    memListBuffer* getListItems() { return &listItems; }
    memListBuffer* getMenuItems() { return &menuItems; }

private:
    bool ready = false;
};

// The object-name list: up to 100 names of up to 31 characters.
class FileBuffer {
public:
    enum { kEntries = 100, kEntrySize = 32 };
    char entries[kEntries][kEntrySize];
    u32 count;

    void init() { count = 0; }
    // The next free entry, counted; null when all 100 are in use.
    char* allocate();
    unsigned getCnt() const { return count; }
    char* getEntry(unsigned i) { return i < count ? entries[i] : nullptr; }
    void list();
    // Reads the file (a missing one stops the game) and stores its lines.
    bool load(const char* fileName);
    // The line parse of load: each non-empty line ended by CR or LF is
    // stored; a last line without an end is not.
    void loadFromBytes(const u8* bytes, unsigned size);
};

// State shared by the editor pages.
struct MenuEditState {
    ObjHandle* obj;
    CharacterData* charData;
    HeaderCase* firstCase;
    HeaderCase* currCase;
    u8 clipboard[32];
    Header* currHeader;
    u32 clipboardEmpty;
    FileBuffer objNames;
    s32 objNameIdx;
    s64 pathValue;
    RingBuffer headerHistory;
    u32 previewRunning;
    u32 previewAnim;
    s32 previewFrame;
    u32 previewMode;
    u32 previewSpeed;
    u32 knockbRunning;
    s64 words[32];

    void init();
};

// The flare values of the command-case page.
struct FlareMenuSettings {
    s64 length, red, green, blue, maxAlpha, startDistance, endDistance, tailWidth, innerAlpha, texture;
};
extern FlareMenuSettings flareMenuSettings;
bool setDefaultFlareData();

// Module state.
extern sysConsole fMenuConsole;
extern memList fActiveMenuWindows;
extern MenuWindow* fCurrMenuWindow;
extern _Menu* gMainMenu;
extern _Menu* gPregameMenu;
extern _MenuBaseItem* fCurrEditMenuItem;
extern s32 fMenuCursor_x, fMenuCursor_y;
extern char fStrBuff[256];
extern MenuListBuffer fListItemBuffer;
extern MenuListItem* fCurrListItem;
extern float fMenuKeyHoldTime, fMenuNumberInc;
extern const char fMenuStrChars[38];
extern MenuBuffer fMenuBuffer;
extern MenuEditState fEditState;

// Text at layout pixels: column x / 8, row y / 8; rows outside 1..25 print nothing.
bool menu_printString(int x, int y, const char* text);
bool menu_printNumber(int x, int y, int n);
// Fewer than 16 codes, else the game stops.
bool menu_printMenuString(int x, int y, const char* codes, unsigned char n);
void menu_convertString(const char* codes, int n, char* out);
bool menu_currWindowGetScreenPos(unsigned x, unsigned y, Point2d* out);

bool menu_editNumber(s64* value, s64 min, s64 max, bool unused = false);
bool menu_editFloat(float* value, float min, float max, bool unused = false);

MenuWindow* menu_windowOpen(_Menu* page, int x, int y);
bool menu_windowCloseCurrent();
bool menu_windowSetRefresh(unsigned n);
_Menu* menu_getCurrentMenu();
MenuWindow* menu_getCurrentWindow();
bool menu_baseItemDeallocate(_Menu* page, memListBuffer* pool, _MenuBaseItem* item);

// Plays a game sound at full volume, centred (470: a page not built).
void menu_playSound(int id);

// The framework's set-up at each level start: console, windows, pools, editor
// state; the object-name list is loaded by the caller.
void menu_initFramework();
