// The tuning pages: plain pages built from the slot map, the root page's
// "Load" and "Save", and the pages built by hand (force-feedback events,
// arrow flares, environment light).
#include "debug/menu_tune.h"

#include <cstdio>
#include <cstring>

#include "debug/menu1.h"
#include "env/envLighter.h"
#include "flow/gametune.h"
#include "pad/ffevents.h"
#include "pad/pad.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

// Debug-menu pages over game_tune.data. A plain page's handler passes its own address to
// menu_tuneBuildPage, which finds the page's row in the map by that address and adds the rows
// after it as lines. A flare colour packs four bytes into one slot, so the arrow page works on
// copies in the page's data words and its parser packs them back; the environment page's parser
// hands two slots to the lighter. The force-feedback event page leaves its index in g_ffEventIndex
// for the test action, which takes no argument. menu_tuneSlotRange repeats the limits of the
// hand-built pages, so both must change together.
u32 g_ffEventIndex = 0;


namespace {

// Slot numbers in game_tune.data, used both by the arrow page and by menu_tuneSlotRange. The
// colour and length slots hold raw integer bits; only the width slots are real floats.
constexpr unsigned kTuneFlare = 450, kTuneFlareWidth = 451, kTuneFlareLength = 452;
constexpr unsigned kTuneEnemyFlare = 469, kTuneEnemyFlareWidth = 470, kTuneEnemyFlareLength = 471;
constexpr unsigned kTuneEnvLightScale = 509, kTuneEnvLightMax = 510;

// A slot's 32 bits as they sit in the table (colours and lengths are not floats).
u32 slotBits(unsigned slot) {
    // Copying the bytes keeps the bit pattern, where a cast would convert the number. A length of
    // 64 is stored as 0x00000040, which read as a float is a tiny fraction and would cast to 0.
    u32 bits;
    std::memcpy(&bits, &game_tune.data[slot], sizeof bits);
    return bits;
}
// The inverse of slotBits: the integer goes in unconverted, so the slot must be read back through
// slotBits and not as a float.
void setSlotBits(unsigned slot, u32 bits) { std::memcpy(&game_tune.data[slot], &bits, sizeof bits); }

}  // namespace

// The handler serves only as the search key and is not called here. With a null page or a handler
// that has no page row the result is false and the page is left untouched.
bool menu_tuneBuildPage(_Menu* page, MenuPageFn handler) {
    const TuneRow* p = menu_tuneFindPage(handler);
    if (!page || !p) return false;
    page->begin(p->text, nullptr);
    const unsigned n = menu_tuneLineCount(p);
    // A page's lines sit directly behind its page row, so a page with three lines reads p + 1 to p
    // + 3. Moving rows in the map therefore moves lines between pages.
    for (const TuneRow* r = p + 1; r < p + 1 + n; r++) {
        switch (r->kind) {
        case kTuneRowFloat:
            // The line gets the address of the slot itself, not a copy, so a plain page needs no
            // parser to bring its values back to the table.
            page->addFloatItem(r->text, &game_tune.data[r->slot], r->min, r->max);
            break;
        case kTuneRowSub:
            page->addMenuItem(r->text, r->handler);
            break;
        case kTuneRowAction:
            page->addActionItem(r->text, r->action);
            break;
        default:
            break;
        }
    }
    page->end();
    return true;
}

bool menu_tuneLoad() {
    game_tune.load();
    return true;
}

// A failed save prints the message and then calls sysStop. The 470 below is a sound number and has
// nothing to do with the tuning slot of the same number.
bool menu_tuneSave() {
    if (!game_tune.save()) {
        sysStatus::Print("could not save tune. check if file is writable\n");
        sysStop(1);
    }
    menu_playSound(470);
    return true;
}

// ---- pages from the map -------------------------------------------------------------------

bool menu_tuneMainMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneMainMenu); }
// Each of these handlers names itself as the key, so a copied handler must have both names changed
// or it shows the other page's lines. A new page also needs its page row in the map.
bool menu_tuneCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneCameraMenu); }
bool menu_tuneEnemyMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneEnemyMenu); }
bool menu_tuneBossMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneBossMenu); }
bool menu_tuneVuduveMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveMenu); }
bool menu_tuneAmbientMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneAmbientMenu); }
bool menu_tuneLevelObjMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneLevelObjMenu); }
bool menu_tuneFollowCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneFollowCameraMenu); }
bool menu_tuneLockCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneLockCameraMenu); }
bool menu_tuneLookCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneLookCameraMenu); }
bool menu_tuneBowCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneBowCameraMenu); }
bool menu_tuneRoofCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneRoofCameraMenu); }
bool menu_tuneNecroCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneNecroCameraMenu); }
bool menu_tuneWobbleCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneWobbleCameraMenu); }
bool menu_tuneWallCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneWallCameraMenu); }
bool menu_tuneStairCameraMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneStairCameraMenu); }
bool menu_tuneMusicMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneMusicMenu); }
bool menu_tuneObjManagerMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneObjManagerMenu); }
bool menu_tuneEnemySeeHearMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneEnemySeeHearMenu); }
bool menu_tuneEnemyCombatMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneEnemyCombatMenu); }
bool menu_tuneEnemyDefendCounterThrowMenu(_Menu* page) {
    return menu_tuneBuildPage(page, menu_tuneEnemyDefendCounterThrowMenu);
}
bool menu_tuneEnemyHornGongMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneEnemyHornGongMenu); }
bool menu_tuneEnemyMscMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneEnemyMscMenu); }
bool menu_tuneNecroMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneNecroMenu); }
bool menu_tuneGiantMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneGiantMenu); }
bool menu_tuneVuduveLadderAndStairMenu(_Menu* page) {
    return menu_tuneBuildPage(page, menu_tuneVuduveLadderAndStairMenu);
}
bool menu_tuneVuduveJumpMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveJumpMenu); }
bool menu_tuneVuduveLockMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveLockMenu); }
bool menu_tuneVuduveStealthMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveStealthMenu); }
bool menu_tuneVuduveCombatMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveCombatMenu); }
bool menu_tuneVudReactCameraShakeMenu(_Menu* page) {
    return menu_tuneBuildPage(page, menu_tuneVudReactCameraShakeMenu);
}
bool menu_tuneNmeReactCameraShakeMenu(_Menu* page) {
    return menu_tuneBuildPage(page, menu_tuneNmeReactCameraShakeMenu);
}
bool menu_tuneVuduveBowMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveBowMenu); }
bool menu_tuneVuduveNormalMoveMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveNormalMoveMenu); }
bool menu_tuneVuduveLockMoveMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveLockMoveMenu); }
bool menu_tuneVuduveStealthMoveMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveStealthMoveMenu); }
bool menu_tuneVuduveWallMoveMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveWallMoveMenu); }
bool menu_tuneVuduveRoofMoveMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveRoofMoveMenu); }
bool menu_tuneVuduveMscMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneVuduveMscMenu); }
bool menu_tuneRavenMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneRavenMenu); }
bool menu_tuneDoorMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneDoorMenu); }
bool menu_tuneSwitchMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneSwitchMenu); }
bool menu_tuneBridgeMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneBridgeMenu); }
bool menu_tuneBirdLadderMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneBirdLadderMenu); }
bool menu_tuneFerryMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneFerryMenu); }
bool menu_tunePickupMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tunePickupMenu); }
bool menu_tuneMscMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneMscMenu); }
bool menu_tuneCharMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneCharMenu); }
bool menu_tuneSoundMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneSoundMenu); }
bool menu_tuneAmbientBirdMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneAmbientBirdMenu); }
bool menu_tuneAmbientBoarMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneAmbientBoarMenu); }
bool menu_tuneAmbientPelicanMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneAmbientPelicanMenu); }
bool menu_tuneAmbientBaboonMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneAmbientBaboonMenu); }
bool menu_tuneAmbientWeaselMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneAmbientWeaselMenu); }
bool menu_tuneAmbientFishMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneAmbientFishMenu); }
bool menu_tuneAmbientFrogMenu(_Menu* page) { return menu_tuneBuildPage(page, menu_tuneAmbientFrogMenu); }

// ---- environment light --------------------------------------------------------------------

bool menu_tuneEnvMenu(_Menu* page) {
    // The lines come from the map as on a plain page. The build result is not passed on: this
    // handler returns true even for a null page.
    menu_tuneBuildPage(page, menu_tuneEnvMenu);
    if (page) page->setParser(menu_tuneEnvParser);
    return true;
}

// The settings start from their defaults each time and only two fields are then taken from the
// slots, so a change made elsewhere to another field of the lighter's settings is replaced by its
// default here.
bool menu_tuneEnvParser(_Menu*) {
    elSettings s;
    s.Default();
    s.ambientScale = game_tune.getData(kTuneEnvLightScale);
    s.ambientMaximum = gameTune_byteOf(game_tune.getData(kTuneEnvLightMax));
    EnvironmentLighter::lighter.ChangeSettings(s);
    return true;
}

// ---- arrow flares -------------------------------------------------------------------------

namespace {

// The data words of the arrow page: a flare's colour bytes and length, the
// player's at 0, the enemies' at 5.
enum : unsigned { kArrowRed, kArrowGreen, kArrowBlue, kArrowAlpha, kArrowLength, kArrowWords };
// kArrowWords is 5, so the enemies' words begin right after the player's: the player uses words 0
// to 4 with the length at 4, the enemies 5 to 9 with the length at 9. Another word in the enum has
// to move kArrowEnemyWord too.
constexpr unsigned kArrowPlayerWord = 0, kArrowEnemyWord = 5;

// Red is the lowest byte and alpha the highest. A colour of 0x80FF4020 gives red 32, green 64,
// blue 255 and alpha 128. The length is already a whole number and is taken as it is.
void unpackFlare(_Menu* page, unsigned word, unsigned colourSlot, unsigned lengthSlot) {
    const u32 colour = slotBits(colourSlot);
    for (unsigned i = 0; i < 4; i++) page->setData(word + i, (colour >> (8 * i)) & 0xFF);
    page->setData(word + kArrowLength, slotBits(lengthSlot));
}

// Reverses unpackFlare: 32, 64, 255 and 128 become 0x80FF4020 again. The mask keeps a word above
// 255 from spilling into the next colour, and the cast to unsigned comes before the shift so that
// alpha moved up by 24 bits does not run into a sign bit.
void packFlare(_Menu* page, unsigned word, unsigned colourSlot, unsigned lengthSlot) {
    u32 colour = 0;
    for (unsigned i = 0; i < 4; i++) colour |= (static_cast<u32>(page->getData(word + i)) & 0xFF) << (8 * i);
    setSlotBits(colourSlot, colour);
    setSlotBits(lengthSlot, static_cast<u32>(page->getData(word + kArrowLength)));
}

// Takes all five labels but adds only the four colour lines. The fifth label belongs to the
// length, which the caller adds itself after the width line.
void addFlareLines(_Menu* page, unsigned word, const char* const (&labels)[5]) {
    for (unsigned i = 0; i < 4; i++) page->addNumberItem(labels[i], page->dataWord(word + i), 0, 255);
}

}  // namespace

bool menu_tuneArrowMenu(_Menu* page) {
    if (!page) return true;
    // The map supplies only the title here. Without a page row the title is null and the page is
    // still built.
    const TuneRow* p = menu_tuneFindPage(menu_tuneArrowMenu);
    page->begin(p ? p->text : nullptr, nullptr);
    // The words must hold the current slot values before the parser can run; otherwise packFlare
    // would write whatever they held over the colours and lengths.
    unpackFlare(page, kArrowPlayerWord, kTuneFlare, kTuneFlareLength);
    unpackFlare(page, kArrowEnemyWord, kTuneEnemyFlare, kTuneEnemyFlareLength);
    page->setParser(menu_tuneArrowMenuParser);
    static const char* const kPlayer[5] = {"flare red", "flare green", "flare blue", "flare alpha",
                                           "flare length (seg)"};
    static const char* const kEnemy[5] = {"enemy flare red", "enemy flare green", "enemy flare blue",
                                          "enemy flare alpha", "enemy flare length"};
    addFlareLines(page, kArrowPlayerWord, kPlayer);
    // The widths are true floats, so they are tied straight to their slots and take no part in
    // unpacking or packing.
    page->addFloatItem("flare width (m)", &game_tune.data[kTuneFlareWidth], 0.0f, 1.0f);
    // The limit of 64 is repeated in menu_tuneSlotRange for both length slots.
    page->addNumberItem(kPlayer[4], page->dataWord(kArrowPlayerWord + kArrowLength), 0, 64);
    addFlareLines(page, kArrowEnemyWord, kEnemy);
    page->addFloatItem("enemy flare width", &game_tune.data[kTuneEnemyFlareWidth], 0.0f, 1.0f);
    page->addNumberItem(kEnemy[4], page->dataWord(kArrowEnemyWord + kArrowLength), 0, 64);
    page->addActionItem("Save Tune", menu_tuneSave);
    page->end();
    return true;
}

// Packs both flares whichever line was changed, so a colour or length slot written from elsewhere
// while the page is open is overwritten by the page's words.
bool menu_tuneArrowMenuParser(_Menu* page) {
    if (!page) return true;
    packFlare(page, kArrowPlayerWord, kTuneFlare, kTuneFlareLength);
    packFlare(page, kArrowEnemyWord, kTuneEnemyFlare, kTuneEnemyFlareLength);
    return true;
}

// ---- the range of every slot --------------------------------------------------------------

TuneSlotRange menu_tuneSlotRange(unsigned slot) {
    // The slots of the hand-built pages are settled first, because such a page has no float rows
    // in the map and the search below would not find them. The zero limits of a colour mean
    // nothing, as its bits are not a number in a range.
    if (slot == kTuneFlare || slot == kTuneEnemyFlare) return {kTuneSlotColour, 0.0f, 0.0f};
    if (slot == kTuneFlareLength || slot == kTuneEnemyFlareLength) return {kTuneSlotInteger, 0.0f, 64.0f};
    if (slot == kTuneFlareWidth || slot == kTuneEnemyFlareWidth) return {kTuneSlotFloat, 0.0f, 1.0f};
    // An event owns three slots in a row: two durations up to 5 and a frequency up to 255. With
    // firstSlot 100, slots 100 and 101 get 0 to 5 and slot 102 gets 0 to 255.
    for (u32 i = 0; i < g_nNumForceFeedbackEvents; i++) {
        const u32 first = g_ForceFeedbackEvents[i].firstSlot;
        if (slot >= first && slot < first + 3) return {kTuneSlotFloat, 0.0f, slot == first + 2 ? 255.0f : 5.0f};
    }
    // A slot on more than one line takes the widest of their ranges.
    bool shown = false;
    TuneSlotRange r{kTuneSlotFloat, 0.0f, 0.0f};
    const TuneMap map = menu_tuneMap();
    // The whole map is read without stopping at the first match, since a later row may widen the
    // range.
    for (unsigned i = 0; i < map.count; i++) {
        const TuneRow& row = map.rows[i];
        if (row.kind != kTuneRowFloat || row.slot != slot) continue;
        // The first match sets both limits, because shown is still false and the zeros in r must
        // not count. Rows of 0 to 1 and then -2 to 0.5 end as -2 to 1.
        r.min = shown && r.min < row.min ? r.min : row.min;
        r.max = shown && r.max > row.max ? r.max : row.max;
        shown = true;
    }
    if (!shown) r = {kTuneSlotFloat, -99999.0f, 99999.0f};
    return r;
}

// ---- force feedback -----------------------------------------------------------------------

bool menu_tuneForceFeedbackMenu(_Menu* page) {
    if (!page) return true;
    const TuneRow* p = menu_tuneFindPage(menu_tuneForceFeedbackMenu);
    page->begin(p ? p->text : nullptr, nullptr);
    // The event's index goes along as the last argument of its line, and the event page picks it
    // up from user[0].
    for (u32 i = 0; i < g_nNumForceFeedbackEvents; i++)
        page->addMenuItem(g_ForceFeedbackEvents[i].name, menu_tuneForceFeedbackEventMenu, nullptr, nullptr, nullptr, i);
    page->end();
    return true;
}

bool menu_tuneForceFeedbackEventMenu(_Menu* page) {
    if (!page) return true;
    const u32 i = page->user[0];
    // An index outside the table leaves the page unbuilt and g_ffEventIndex as it was.
    if (i >= g_nNumForceFeedbackEvents) return true;
    g_ffEventIndex = i;
    const ForceFeedbackEvent& e = g_ForceFeedbackEvents[i];
    char title[kMenuLabelSize];
    // A name longer than the label buffer is cut to fit, with room kept for the closing zero.
    std::snprintf(title, sizeof title, "%s", e.name);
    page->begin(title, nullptr);
    // The order of the three slots and their limits must match the event branch of
    // menu_tuneSlotRange.
    page->addFloatItem("High Duration", &game_tune.data[e.firstSlot], 0.0f, 5.0f);
    page->addFloatItem("Low Duration", &game_tune.data[e.firstSlot + 1], 0.0f, 5.0f);
    page->addFloatItem("Low Frequency", &game_tune.data[e.firstSlot + 2], 0.0f, 255.0f);
    page->addActionItem("Test Feedback", menu_tuneForceFeedbackTestEvent);
    page->end();
    return true;
}

bool menu_tuneForceFeedbackTestEvent() {
    // g_ffEventIndex starts at 0, so the count check also covers an empty event table. Feedback is
    // started by the event's first slot, not by its index.
    if (gPadManager && g_ffEventIndex < g_nNumForceFeedbackEvents)
        gPadManager->startFeedback(g_ForceFeedbackEvents[g_ffEventIndex].firstSlot, 0);
    return true;
}
