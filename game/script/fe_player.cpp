// The commands that act on the player: place him and print his place, keep
// it for the next inn visit, hold him still under a script screen, choose
// his outfit, and ask about and change his weapons and arrows.
#include "camera/camera.h"
#include "flow/game.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"
#include "script/fe_game.h"
#include "tSystem/sysPrintf.h"

// The commands read their arguments from numbered fields of the script line, counted from 1, and
// give answers as floats in script variables. Those that need the player look him up again on each
// call and leave the variables untouched when there is none. Changing weapon is only requested
// here: fe_VuduveSetWeapon applies the same tests that fe_CanChangeWeapon and
// fe_VuduveCanSelectWeapon report to the scripts, then records the wanted weapon on the player.
// The saved place below means something only once fe_SavePosAndFace has filled it and set its mark
// in Game::sFlags.
Point4d saved_plyr_pos(0, 0, 0, 1);
// Belongs with saved_plyr_pos; the two are written together.
float saved_plyr_face = 0.0f;

namespace {

// Bit 62 of the story flags: the inn's next start uses the kept place.
constexpr u64 kSavedPositionMark = 1ull << 62;

// May be null, so callers test it before use.
Player* player() { return vuduve_playerOf(gPlayer1Handle); }

// The field's text is not parsed here but handed to the frontend manager, which turns it into a
// number.
float number(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return gFrontendManager->fe_get_number(field);
}

s32 whole(const char* line, int n) { return fe_to_int(number(line, n)); }

// Here field n names the variable to write, not a value to read.
void set(CurrentVariables& vars, const char* line, int n, bool yes) {
    char name[32];
    fe_get_field(line, n, name, sizeof name);
    vars[StaticString<32>(name)] = d_set_value(yes ? 1.0f : 0.0f);
}

// A script's weapon number as the game's: outside 0 to 3 a weapon he cannot own.
eWeapon weapon(s32 w) { return static_cast<eWeapon>(w >= 0 && w <= 3 ? w : 4); }

// Stricter than fe_VuduveHasWeapon, which rules out only a dropped weapon: this one accepts just
// the two statuses named.
bool withPlayer(const Inventory& inv, eWeapon w) {
    const eWeaponStatus s = inv.getWeaponStatus(w);
    return inv.hasWeapon(w) && (s == kWeaponInHand || s == kWeaponOnBack);
}

}  // namespace

int fe_PlaceVuduve(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Player* p = player();
    if (!p) return thread;
    // Position comes first and rotation second, the order in which fe_PrintVuduve prints its line.
    p->setPosition(number(line, 1), number(line, 2), number(line, 3));
    p->setRotation(number(line, 4), number(line, 5), number(line, 6));
    // The player has already been moved by now, so a missing camera only skips the camera's part.
    if (Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr) {
        cam->setTarget(gPlayer1Handle);
        cam->setMode(11, true);
    }
    return thread;
}

int fe_PrintVuduve(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Player* p = player();
    if (!p) return thread;
    const Point4d* at = p->getPosition();
    // The angles print as zero: the line places him facing the way he stood before.
    Printf("PlaceVuduve %f,%f,%f,%f,%f,%f\r\n", static_cast<double>(at->x), static_cast<double>(at->y),
           static_cast<double>(at->z), 0.0, 0.0, 0.0);
    return thread;
}

int fe_SavePosAndFace(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Player* p = player();
    if (!p) return thread;
    // The mark and both saved values are set in one call, past the null test, so the mark is not
    // set for a place that was never taken.
    Game::sFlags |= kSavedPositionMark;
    saved_plyr_pos = *p->getPosition();
    saved_plyr_face = p->getFacing();
    return thread;
}

int fe_PauseVuduve(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    // Set even when there is no player to hold still.
    Game::IventoryMenuActive = 1;
    if (Player* p = player()) p->setControl(false);
    return thread;
}

int fe_UnPauseVuduve(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    // Undoes fe_PauseVuduve in reverse order: control comes back first, then the menu flag is
    // cleared.
    if (Player* p = player()) p->setControl(true);
    Game::IventoryMenuActive = 0;
    return thread;
}

int fe_SetOutfit(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    const s32 n = whole(line, 1);
    // Clears the six outfit bits first, so at most one of them is set afterwards. Outfit 3 then
    // sets bit 2 (0x4), and 0 leaves all six clear.
    Game::fPlayer1SecretCodeActiveFlags0 &= ~0x3Fu;
    // Numbers above 6 reach the word's other switches.
    if (n != 0) Game::fPlayer1SecretCodeActiveFlags0 |= 1u << ((static_cast<u32>(n) - 1u) & 31u);
    return thread;
}

int fe_VuduveInventory(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    Player* p = player();
    if (!p) return thread;
    // Fixes which field gets which answer: sword, bow, taiaha, axe in fields 1 to 4, whatever the
    // enum's own order.
    static constexpr eWeapon kOrder[4] = {kWeaponSword, kWeaponBow, kWeaponTaiaha, kWeaponAxe};
    for (int k = 0; k < 4; k++) set(vars, line, k + 1, withPlayer(p->inventory, kOrder[k]));
    return thread;
}

int fe_VuduveHasWeapon(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    Player* p = player();
    if (!p) return thread;
    // Read before the answer is stored, with numbers outside 0 to 3 turned into 4 by weapon().
    const eWeapon w = weapon(whole(line, 1));
    set(vars, line, 2, p->inventory.hasWeapon(w) && p->inventory.getWeaponStatus(w) != kWeaponDropped);
    return thread;
}

int fe_VuduveCanSelectWeapon(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    if (!player()) return thread;
    set(vars, line, 2, vuduveCanSelectWeapon(weapon(whole(line, 1))));
    return thread;
}

int fe_VuduveArrowCount(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    Player* p = player();
    if (!p) return thread;
    const u32 n = p->inventory.getArrowCnt();
    char tens[32], units[32];
    fe_get_field(line, 1, tens, sizeof tens);
    fe_get_field(line, 2, units, sizeof units);
    // 47 arrows give 4 and 7. The tens are not cut to one digit: 123 would give 12 and 3.
    vars[StaticString<32>(tens)] = d_set_value(static_cast<float>(n / 10));
    vars[StaticString<32>(units)] = d_set_value(static_cast<float>(n % 10));
    return thread;
}

int fe_VuduveGetWeapon(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    Player* p = player();
    if (!p) return thread;
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    // The scripts know no weapon as 4.
    const u32 w = p->currWeapon == kWeaponNone ? 4u : static_cast<u32>(p->currWeapon);
    vars[StaticString<32>(name)] = d_set_value(static_cast<float>(w));
    return thread;
}

int fe_CanChangeWeapon(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    if (!player()) return thread;
    // The variable's name is fixed, so the line needs no field for it.
    vars[StaticString<32>("canchange")] = d_set_value(vuduveCanChangeWeapon() ? 1.0f : 0.0f);
    return thread;
}

int fe_IsStealthMode(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    // Without a player there is no move mode to tell: the variable is left alone.
    Player* p = player();
    if (!p) return thread;
    const eMoveMode m = p->moveMode;
    set(vars, line, 1, m == kMoveStealth || m == kMoveWall || m == kMoveRoof);
    return thread;
}

int fe_VuduveSetWeapon(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    s32 w = whole(line, 1);
    Player* p = player();
    if (!p || !vuduveCanChangeWeapon()) return thread;
    // The reverse of the mapping in fe_VuduveGetWeapon. It comes before the tests below so that
    // putting the weapon away skips both the arrow and the selection test.
    if (w == 4) w = kWeaponNone;
    // A bow without arrows is refused silently; the script sees no answer.
    if (w == kWeaponBow && p->inventory.getArrowCnt() == 0) return thread;
    if (w != kWeaponNone && !vuduveCanSelectWeapon(weapon(w))) return thread;
    // The request and the flag go together: currWeapon itself is not written here.
    p->requestedWeapon = static_cast<eWeapon>(w);
    p->flags3 |= kPlayerFlags3WeaponChange;
    p->pullOutPrevWeapon(false, 0.0f);
    // Done after pullOutPrevWeapon, so nothing that call leaves in prevWeapon survives when the
    // hands are to be empty.
    if (w == kWeaponNone) p->prevWeapon = kWeaponNone;
    return thread;
}
