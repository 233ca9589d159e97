// The animation-command editor of the debug menus: the "Edit Header" page
// listing the cases of the current header, header navigation with a history
// of eight, the hit, AI, key and command case pages, "Edit Case" with cut,
// copy and paste, and "End Header" with the save to the development host.
// All pages edit the edited object's loaded CharacterData in place.
#pragma once

#include "plt/types.h"

class _Menu;
struct _MenuBaseItem;
struct CaseNode;
struct HeaderNode;
struct HeaderCase;
struct CommandCase;
struct Header;
struct CharacterData;

// ---- nodes and runs (shared by the header data page) ----

// The pool node holding a case or header record; null for null.
CaseNode* menu_caseNodeOf(HeaderCase* c);
HeaderNode* menu_headerNodeOf(Header* h);
// The first header of the edited character's list; null without one.
HeaderNode* menu_firstHeaderNode();
// The case that ends the run starting at first: the first one on whose
// last-case flag is set, else the last node of the list; null for null.
HeaderCase* menu_lastCaseOfRun(HeaderCase* first);
// The eight menu character codes of a new header: "blank" and the three
// digits of n (capped at 999).
void menu_blankHeaderName(unsigned n, char out[8]);
// Takes the header out of the navigation history (a deleted header must not
// be opened again by going back).
void menu_forgetHeader(Header* h);

// ---- pages ----
bool menu_headerMenu(_Menu* page);
bool menu_hitCaseMenu(_Menu* page);
bool menu_aiCaseMenu(_Menu* page);
bool menu_keyCaseMenu(_Menu* page);
bool menu_editCaseMenu(_Menu* page);
bool menu_lastCaseMenu(_Menu* page);
bool menu_commandCaseMenu(_Menu* page);

// ---- parsers ----
bool menu_commonCaseParser(_Menu* page);
bool menu_hitCaseMenuParser(_Menu* page);
bool menu_aiCaseMenuParser(_Menu* page);
bool menu_keyCaseMenuParser(_Menu* page);
bool menu_editCaseMenuParser(_Menu* page);
bool menu_commandCaseMenuParser(_Menu* page);

// ---- item callbacks ----
bool menu_caseMenuInit(_MenuBaseItem* item);
bool menu_caseMenuEdit(_MenuBaseItem* item);
bool menu_caseMenuDisplay(_MenuBaseItem* item);
bool menu_headerDataMenuEdit(_MenuBaseItem* item);
bool menu_headerDataDisplay(_MenuBaseItem* item);
bool menu_nextHeaderEdit(_MenuBaseItem* item);
bool menu_nextHeaderDisplay(_MenuBaseItem* item);
bool menu_aiCaseMenuCommandDisplay(_MenuBaseItem* item);
// A line stepping the current header; no page installs it.
bool menu_headerMenuEdit(_MenuBaseItem* item);
bool menu_headerMenuInit(_MenuBaseItem* item);
bool menu_headerMenuDisplay(_MenuBaseItem* item);
bool menu_commandCaseMenuCommandEdit(_MenuBaseItem* item);
bool menu_commandCaseMenuCommandDisplay(_MenuBaseItem* item);
bool menu_commandSoundEdit(_MenuBaseItem* item);
bool menu_soundDisplay(_MenuBaseItem* item);

// ---- operations ----
bool menu_addCommonCaseItems(_Menu* page);
bool menu_addBoneListItem(_Menu* page, const char* label, s64* value);
// The AI command's name into fStrBuff; false (nothing written) for 9 or more.
bool menu_aiCaseGetName(CommandCase* c);
// The command's name into fStrBuff; false (nothing written) for 24 and
// codes above 40.
bool menu_commandCaseGetName(CommandCase* c);
bool menu_openNextHeaderMenu(CaseNode* c);
bool menu_openPrevHeaderMenu();
bool menu_cutCase();
bool menu_copyCase();
bool menu_pasteCase();
bool menu_addCase();
bool menu_addCaseNode(CaseNode* node);
bool menu_changeCaseAddr(CaseNode* oldCase, CaseNode* newCase);
bool menu_saveObj();
// The file name "save" writes for the edited object; null when it is not
// an actor.
const char* menu_saveName();

// ---- flare and sound values of command cases ----
// A flare distance in cm as its byte code (units of 800/256 cm around 128,
// rounded half away from zero, clamped), and back (toward zero).
u8 menu_flareDistCode(s64 cm);
s64 menu_flareDistOfCode(u8 code);
// flareMenuSettings packed into the words at bytes 16, 20 and 24 of a
// command case, and filled back from them.
void menu_packFlare(u32 out[3]);
void menu_unpackFlare(const u32 in[3]);
// A sound id switched between its bank and streamed halves.
s64 menu_soundStreamToggle(s64 id);

// Read by the key case page's "key:" line and nothing else.
extern s64 test_val;
