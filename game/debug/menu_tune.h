// The tuning pages of the debug menus: the page tree under "tune game", the
// label and range of every tuning slot a page shows, the "Load" and "Save
// Tune" actions over "gametune.dat", and the force-feedback, arrow flare and
// environment light pages.
#pragma once
#include "plt/types.h"

class _Menu;
typedef bool (*MenuPageFn)(_Menu* page);
typedef bool (*MenuActionFn)();

// The event whose page was opened last; "Test Feedback" plays it.
extern u32 g_ffEventIndex;

bool menu_tuneMainMenu(_Menu* page);
bool menu_tuneLoad();
bool menu_tuneSave();

// Branch pages.
bool menu_tuneCameraMenu(_Menu* page);
bool menu_tuneEnemyMenu(_Menu* page);
bool menu_tuneBossMenu(_Menu* page);
bool menu_tuneVuduveMenu(_Menu* page);
bool menu_tuneAmbientMenu(_Menu* page);
bool menu_tuneLevelObjMenu(_Menu* page);

// Pages of floats over tuning slots.
bool menu_tuneFollowCameraMenu(_Menu* page);
bool menu_tuneLockCameraMenu(_Menu* page);
bool menu_tuneLookCameraMenu(_Menu* page);
bool menu_tuneBowCameraMenu(_Menu* page);
bool menu_tuneRoofCameraMenu(_Menu* page);
bool menu_tuneNecroCameraMenu(_Menu* page);
bool menu_tuneWobbleCameraMenu(_Menu* page);
bool menu_tuneWallCameraMenu(_Menu* page);
bool menu_tuneStairCameraMenu(_Menu* page);
bool menu_tuneMusicMenu(_Menu* page);
bool menu_tuneObjManagerMenu(_Menu* page);
bool menu_tuneEnemySeeHearMenu(_Menu* page);
bool menu_tuneEnemyCombatMenu(_Menu* page);
bool menu_tuneEnemyDefendCounterThrowMenu(_Menu* page);
bool menu_tuneEnemyHornGongMenu(_Menu* page);
bool menu_tuneEnemyMscMenu(_Menu* page);
bool menu_tuneNecroMenu(_Menu* page);
bool menu_tuneGiantMenu(_Menu* page);
bool menu_tuneVuduveLadderAndStairMenu(_Menu* page);
bool menu_tuneVuduveJumpMenu(_Menu* page);
bool menu_tuneVuduveLockMenu(_Menu* page);
bool menu_tuneVuduveStealthMenu(_Menu* page);
bool menu_tuneVuduveCombatMenu(_Menu* page);
bool menu_tuneVudReactCameraShakeMenu(_Menu* page);
bool menu_tuneNmeReactCameraShakeMenu(_Menu* page);
bool menu_tuneVuduveBowMenu(_Menu* page);
bool menu_tuneVuduveNormalMoveMenu(_Menu* page);
bool menu_tuneVuduveLockMoveMenu(_Menu* page);
bool menu_tuneVuduveStealthMoveMenu(_Menu* page);
bool menu_tuneVuduveWallMoveMenu(_Menu* page);
bool menu_tuneVuduveRoofMoveMenu(_Menu* page);
bool menu_tuneVuduveMscMenu(_Menu* page);
bool menu_tuneRavenMenu(_Menu* page);
bool menu_tuneDoorMenu(_Menu* page);
bool menu_tuneSwitchMenu(_Menu* page);
bool menu_tuneBridgeMenu(_Menu* page);
bool menu_tuneBirdLadderMenu(_Menu* page);
bool menu_tuneFerryMenu(_Menu* page);
bool menu_tunePickupMenu(_Menu* page);
bool menu_tuneMscMenu(_Menu* page);
bool menu_tuneCharMenu(_Menu* page);
bool menu_tuneSoundMenu(_Menu* page);
bool menu_tuneAmbientBirdMenu(_Menu* page);
bool menu_tuneAmbientBoarMenu(_Menu* page);
bool menu_tuneAmbientPelicanMenu(_Menu* page);
bool menu_tuneAmbientBaboonMenu(_Menu* page);
bool menu_tuneAmbientWeaselMenu(_Menu* page);
bool menu_tuneAmbientFishMenu(_Menu* page);
bool menu_tuneAmbientFrogMenu(_Menu* page);

// Pages built by hand.
bool menu_tuneForceFeedbackMenu(_Menu* page);
bool menu_tuneForceFeedbackEventMenu(_Menu* page);
bool menu_tuneForceFeedbackTestEvent();
bool menu_tuneArrowMenu(_Menu* page);
bool menu_tuneArrowMenuParser(_Menu* page);
bool menu_tuneEnvMenu(_Menu* page);
bool menu_tuneEnvParser(_Menu* page);

// The page tree and slot map, one row per page and per line: a page row
// starts a page (its handler and title), the rows after it up to the next
// page row are its lines in order. Plain pages are built from their rows;
// a page built by hand has only its page row (its title), with `byHand` set.
enum eTuneRow : u8 { kTuneRowPage, kTuneRowFloat, kTuneRowSub, kTuneRowAction };

struct TuneRow {
    eTuneRow kind;
    const char* text;     // the page's title or the line's label
    MenuPageFn handler;   // page rows: the page; sub-page lines: the page opened (null: none)
    MenuActionFn action;  // action lines
    u16 slot;             // float lines
    float min, max;
    bool byHand;          // page rows: the handler adds the lines itself
};

struct TuneMap {
    const TuneRow* rows;
    unsigned count;
};
// The whole map.
TuneMap menu_tuneMap();
// The page row of a handler, or null when the map has none.
const TuneRow* menu_tuneFindPage(MenuPageFn handler);
// The lines of a page row: the rows after it up to the next page row.
unsigned menu_tuneLineCount(const TuneRow* pageRow);
// Builds a page from its rows: begin with the title, the lines, end.
bool menu_tuneBuildPage(_Menu* page, MenuPageFn handler);

// What a tuning slot may hold, from the pages that show it: a float within
// the range of its line (the map's lines, the arrow page's widths, the
// force-feedback pages), a packed colour (any bits) or a flare length (an
// integer 0 to 64). A slot no page shows holds a float within -99999 to
// 99999 (the player-position store and the slots read without a page).
enum eTuneSlotKind : u8 { kTuneSlotFloat, kTuneSlotColour, kTuneSlotInteger };
struct TuneSlotRange {
    eTuneSlotKind kind;
    float min, max;
};
TuneSlotRange menu_tuneSlotRange(unsigned slot);
