// The developer pages. Switch lines edit a data word of their page that
// starts from the game's switch; the page's parser writes the words back
// every frame while the page is current (1 when the word is not 0). Lines
// over 64-bit game values edit them in place.
#include "debug/menu_dev.h"

#include "camera/camera.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "debug/menu_obj.h"
#include "flow/game.h"
#include "levelobj/extras.h"
#include "shell/StringTable.h"
#include "tSystem/sysStatus.h"

namespace {

// A switch of the game shown as a button over a page word.
struct SwitchLine {
    const char* label;
    // Pointer to member rather than an address, so the tables can be constexpr and are applied to
    // game.debug only when a page is built or parsed.
    s32 GameDebugSwitches::*flag;
    // Index of the page word that carries the switch. It must be unique within a page, across its
    // tables and its separately named words; two lines sharing a word would edit each other.
    unsigned word;
};

// Takes the table by array reference, so the row count comes from the type and a new row needs no
// other edit here. The same table must also go to copySwitches in the page's parser, or the line
// would move its page word without changing the game.
template <size_t N>
void addSwitches(_Menu* page, const SwitchLine (&lines)[N]) {
    for (const SwitchLine& l : lines) {
        // The switch is folded to 0 or 1 before the line is added: a switch holding 5 enters the
        // page as 1, and the parser then stores 1 back.
        page->setData(l.word, game.debug.*l.flag ? 1 : 0);
        page->addButtonItem(l.label, page->dataWord(l.word));
    }
}

// Counterpart of addSwitches. It writes every switch in the table, changed or not, so while the
// page is current a value set elsewhere in the game is replaced by the page's word. The words must
// have been filled by addSwitches first.
template <size_t N>
void copySwitches(const _Menu* page, const SwitchLine (&lines)[N]) {
    for (const SwitchLine& l : lines) game.debug.*l.flag = page->getData(l.word) != 0 ? 1 : 0;
}

using D = GameDebugSwitches;

// The word numbers run from 0 to 20 with 9 left out. Gaps do no harm, because both helpers go by
// the word stored in the row and not by its position.
constexpr SwitchLine kVelmoSwitches[] = {
    {"debug env collision", &D::debugEnvCollision, 0}, {"debug obj collision", &D::debugObjCollision, 1},
    {"debug player", &D::debugPlayer, 2},              {"debug waypoint", &D::waypoints, 3},
    {"debug knockb", &D::debugKnockb, 4},              {"ai on", &D::aiOn, 5},
    {"attack on", &D::attackOn, 6},                    {"defend on", &D::defendOn, 7},
    {"move on", &D::moveOn, 8},                        {"debug level", &D::debugLevel, 10},
    {"debug boss", &D::necroDebug, 11},                {"debug raven", &D::debugRaven, 12},
    {"debug obj man", &D::debugObjMan, 13},            {"debug pad man", &D::padDebug, 14},
    {"debug level challenge", &D::debugLevelChallenge, 15},
    {"debug move list", &D::moveListDisplay, 16},      {"old armor on", &D::oldArmorOn, 17},
    {"turn if far on", &D::turnIfFarOn, 18},           {"turn anim on", &D::turnAnimOn, 19},
    {"debug level normals", &D::debugLevelNormals, 20},
};

// "Velmo Debug2" in two runs around the movie-character lines.
constexpr SwitchLine kVelmo2First[] = {
    {"weap env collis on", &D::weapEnvCollis, 0},
    {"detail env collis on", &D::detailEnvCollis, 1},
    {"auto knockb turn on", &D::autoKnockbTurn, 2},
    {"no exit level", &D::noExitLevel, 3},
};
// Starts at word 6 because 4 and 5 hold the two animation numbers, which share the page with both
// tables.
constexpr SwitchLine kVelmo2Second[] = {
    {"text message on", &D::textMessageOn, 6},      {"anim trigger on", &D::animTriggerOn, 7},
    {"debug arena", &D::debugArena, 8},             {"random stealth", &D::randomStealth, 9},
    {"use roof tag", &D::useRoofTag, 10},           {"perch check visible", &D::perchCheckVisible, 11},
    {"path check visible", &D::pathCheckVisible, 12}, {"dir attack in combo", &D::dirAttackInCombo, 13},
};
// These fill the gap between kVelmo2First, which ends at word 3, and kVelmo2Second, which begins
// at word 6.
enum : unsigned { kWordChar1Anim = 4, kWordChar2Anim = 5 };

// Rows are in display order, which differs from word order: "npc idle gravity" uses word 7 but is
// shown fourth. Rows can be moved freely as long as each keeps its own word.
constexpr SwitchLine kQuilloSwitches[] = {
    {"npc seeing", &D::npcSeeing, 0},         {"npc hearing", &D::npcHearing, 1},
    {"npc ambient hearing", &D::npcAmbientHearing, 2}, {"npc idle gravity", &D::npcIdleGravity, 7},
    {"npc simulation", &D::npcSimulation, 6}, {"cam env collis", &D::camEnvCollis, 3},
    {"debug npc", &D::debugNpc, 4},           {"flash attackers", &D::flashAttackers, 5},
};

constexpr SwitchLine kUmbrelSwitches[] = {
    {"jetting blood", &D::jettingBlood, 0},   {"weapon blood", &D::weaponBlood, 1},
    {"impact blood", &D::impactBlood, 2},     {"planar blood", &D::planarBlood, 3},
    {"fog", &D::fog, 4},                      {"Ambient Shadows", &D::ambientShadows, 5},
    {"Enemy Shadows", &D::enemyShadows, 6},   {"Vuduve Shadow", &D::vuduveShadow, 7},
    {"End Of Level Fx", &D::endOfLevelFx, 8}, {"Pickup Fx", &D::pickupFx, 9},
    {"Motion Blur", &D::motionBlur, 10},
};

// Words 0 to 2; the page's other two values follow at 3 and 4, so a new row here needs a word from
// 5 up.
constexpr SwitchLine kZekSwitches[] = {
    {"fast training", &D::fastTraining, 0},
    {"training door lock", &D::trainingDoorLock, 1},
    {"triangle icon", &D::talkIcon, 2},
};
enum : unsigned { kZekCompletedLevel = 3, kZekSubtitles = 4 };

// Folds a word to a switch by sign: 7 gives 1, while 0 and -3 give 0. copySwitches differs for
// negative words, where -3 would give 1.
s64 on(s64 v) { return v > 0 ? 1 : 0; }

// "Dorvo's Debug" page words.
enum : unsigned {
    // The values count up from 0 and serve both menu_dorvoDebugMenu and menu_dorvoDebugParser, so
    // an entry can be inserted anywhere without renumbering by hand.
    kDorvoStats, kDorvoProfiler, kDorvoWarnings, kDorvoSingleStep, kDorvoGameTime, kDorvoOldLockCam,
    kDorvoDisablePrint, kDorvoComboCam, kDorvoFreeCam, kDorvoPitch, kDorvoDialogReverb, kDorvoMovieCancel,
    kDorvoLanguage,
};

// The inn character the editor has chosen; null for none or another object.
Extras* editedInnChar() {
    ObjHandle* h = menu_getCurrObjHandle();
    // The class is tested before extras_of, so an object of another kind is never treated as an
    // Extras. The handle and its object are each checked for null first.
    return h && h->obj && h->obj->objClass == kObjExtras ? extras_of(h) : nullptr;
}

// "Select Index": the debug talk the chosen character plays takes word 0.
bool charAnimationParser(_Menu* page) {
    // The character is looked up again on each call instead of being remembered from when the page
    // was built. If the choice has gone or changed to another kind of object, the word is ignored.
    if (Extras* e = editedInnChar()) e->debugTalkAnim = static_cast<u32>(page->getData(0));
    return true;
}

}  // namespace

// ---- Velmo and Quillo -------------------------------------------------------------------

bool menu_velmoDebugMenu(_Menu* page) {
    page->begin("Velmo Debug", nullptr);
    GameDebugSwitches& d = game.debug;
    static const char* const kTestVals[] = {"test val 0", "test val 1", "test val 2", "test val 3"};
    // These lines, like the two damage buttons below, are given the address of the game's own
    // field. They use no page word, so menu_velmoMenuParser has nothing to copy for them.
    for (int i = 0; i < 4; i++) page->addNumberItem(kTestVals[i], &d.testVal[i], 0, 100);
    page->addButtonItem("damage off", &d.damageOff);
    page->addButtonItem("vuduve damage off", &d.vuduveDamageOff);
    addSwitches(page, kVelmoSwitches);
    page->setParser(menu_velmoMenuParser);
    page->end();
    return true;
}

bool menu_velmoMenuParser(_Menu* page) {
    copySwitches(page, kVelmoSwitches);
    return true;
}

bool menu_velmoDebugMenu2(_Menu* page) {
    page->begin("Velmo Debug2", nullptr);
    addSwitches(page, kVelmo2First);
    // Stored without folding to 0 or 1, since this is an animation number: 250 must reach the line
    // as 250.
    page->setData(kWordChar1Anim, game.debug.movieAnim);
    page->addNumberItem("fmv char1 anim", page->dataWord(kWordChar1Anim), 0, 1000);
    page->setData(kWordChar2Anim, game.debug.grabbedAnim);
    page->addNumberItem("fmv char2 anim", page->dataWord(kWordChar2Anim), 0, 1000);
    page->addFloatItem("fmv char1 dx", &temp_moviechar1_dx, -10000.0f, 10000.0f);
    page->addFloatItem("fmv char1 dy", &temp_moviechar1_dy, -10000.0f, 10000.0f);
    page->addFloatItem("fmv char1 dz", &temp_moviechar1_dz, -10000.0f, 10000.0f);
    page->addFloatItem("fmv char1 rot", &temp_moviechar1_y_rot, -10000.0f, 10000.0f);
    page->addActionItem("start fmv", menu_startFmv);
    addSwitches(page, kVelmo2Second);
    page->setParser(menu_velmoMenuParser2);
    page->end();
    return true;
}

// Must cover everything menu_velmoDebugMenu2 placed in page words: both switch tables and the two
// animation numbers. The four movie-character floats are edited in place and need no copy.
bool menu_velmoMenuParser2(_Menu* page) {
    copySwitches(page, kVelmo2First);
    copySwitches(page, kVelmo2Second);
    // The animation numbers are copied as they are, not as switches.
    game.debug.movieAnim = static_cast<s32>(page->getData(kWordChar1Anim));
    game.debug.grabbedAnim = static_cast<s32>(page->getData(kWordChar2Anim));
    return true;
}

bool menu_quilloDebugMenu(_Menu* page) {
    page->begin("Quillo's Debug", nullptr);
    addSwitches(page, kQuilloSwitches);
    static const char* const kVals[] = {"val 0", "val 1", "val 2", "val 3", "val 4", "val 5"};
    // The six values are edited in place, which leaves only the switch table for
    // menu_quilloMenuParser.
    for (int i = 0; i < 6; i++) page->addNumberItem(kVals[i], &game.debug.val[i], 0, 100);
    page->setParser(menu_quilloMenuParser);
    page->end();
    return true;
}

bool menu_quilloMenuParser(_Menu* page) {
    copySwitches(page, kQuilloSwitches);
    return true;
}

// The movie character plays its animation (its thread clears the request),
// and the menus close so the game resumes.
bool menu_startFmv() {
    // The request is raised before the menus close. Both closing calls are made, for the current
    // window and for the main menu; menu_resetLevel closes the window alone.
    game.debug.startMovie = 1;
    menu_windowCloseCurrent();
    menu_closeMainMenu();
    return true;
}

bool menu_resetNpcs() {
    game.objManager.resetNpcs();
    return true;
}

// Records the save and starts the reset before closing the window it was called from.
bool menu_resetLevel() {
    game.levelManager.recordSave(255, 255);
    game.levelManager.startResetLevel(2);
    menu_windowCloseCurrent();
    return true;
}

// ---- Dorvo ------------------------------------------------------------------------------

bool menu_dorvoDebugMenu(_Menu* page) {
    GameDebugSwitches& d = game.debug;
    // The status object may not exist. The warnings line then shows 0, and the parser makes the
    // same check before writing.
    const sysStatus* st = sysStatus::pTheStatus;
    // The words are filled before begin on this page, but after it on the switch pages. Both
    // orders rely on begin leaving the page's words alone.
    page->setData(kDorvoStats, d.showStats ? 1 : 0);
    page->setData(kDorvoProfiler, d.showProfiler ? 1 : 0);
    page->setData(kDorvoWarnings, st && st->GetEnableWarnings() ? 1 : 0);
    page->setData(kDorvoSingleStep, d.singleStep ? 1 : 0);
    page->setData(kDorvoGameTime, d.showGameTime ? 1 : 0);
    page->setData(kDorvoOldLockCam, d.oldLockCam ? 1 : 0);
    page->setData(kDorvoDisablePrint, d.disablePrint ? 1 : 0);
    page->setData(kDorvoComboCam, gDebugStealth ? 1 : 0);
    page->setData(kDorvoFreeCam, d.freeCam ? 1 : 0);
    // Kept as a signed number, not a switch; its line below allows -10000 to 10000, and the parser
    // copies it back without folding.
    page->setData(kDorvoPitch, d.slowMoPitchMod);
    page->setData(kDorvoDialogReverb, Game::dialogReverb ? 1 : 0);
    page->setData(kDorvoMovieCancel, d.movieCancel ? 1 : 0);
    page->setData(kDorvoLanguage, Game::language);
    page->begin("Dorvo's Debug", nullptr);
    // Two kinds of line are mixed from here on. Those given a field's address change the game
    // directly, while those given a dataWord take effect only through menu_dorvoDebugParser, so a
    // new word needs a copy there as well.
    page->addNumberItem("show memory", &d.showMemory, 0, 1);
    page->addNumberItem("show tex mem", &d.showTextureMemory, 0, 1);
    page->addNumberItem("texture set", &d.textureSet, 1, 999);
    page->addNumberItem("camera focal length", &d.cameraFocalLength, 0, 1200);
    page->addNumberItem("music volume", &Game::musicVolume, 0, 1024);
    page->addNumberItem("sound volume", &Game::soundEffectVolume, 0, 1024);
    page->addNumberItem("dialog volume", &Game::dialogVolume, 0, 1024);
    page->addNumberItem("movie volume", &Game::movieVolume, 0, 1024);
    page->addNumberItem("show excite", &d.showExcite, 0, 1);
    page->addNumberItem("override excite", &d.overrideExcite, -1, 100);
    page->addMenuItem("memory card", menu_debugMemoryCard);
    page->addNumberItem("disable death restart", &d.disableDeathRestart, 0, 1);
    page->addMenuItem("sound test", menu_debugSoundTest);
    page->addMenuItem("sound settings", menu_debugSoundSettings);
    page->addNumberItem("enable fly", &d.enableFly, 0, 1);
    page->addButtonItem("enable env particles", &d.enableEnvParticles);
    page->addButtonItem("enable perf warnings", &d.enablePerfWarnings);
    page->addNumberItem("show general stats", page->dataWord(kDorvoStats), 0, 1);
    page->addNumberItem("show profiler", page->dataWord(kDorvoProfiler), 0, 1);
    page->addNumberItem("enable sys warnings", page->dataWord(kDorvoWarnings), 0, 1);
    page->addNumberItem("enable single step", page->dataWord(kDorvoSingleStep), 0, 1);
    page->addNumberItem("show game time", page->dataWord(kDorvoGameTime), 0, 1);
    page->addNumberItem("old lock cam", page->dataWord(kDorvoOldLockCam), 0, 1);
    page->addMenuItem("info timing", menu_debugInfoTiming);
    page->addNumberItem("disable print", page->dataWord(kDorvoDisablePrint), 0, 1);
    page->addNumberItem("debug combo cam", page->dataWord(kDorvoComboCam), 0, 1);
    page->addNumberItem("enable free cam", page->dataWord(kDorvoFreeCam), 0, 1);
    page->addNumberItem("slow mo pitch mod", page->dataWord(kDorvoPitch), -10000, 10000);
    page->addNumberItem("dialog reverb", page->dataWord(kDorvoDialogReverb), 0, 1);
    page->addNumberItem("enable movie cancel", page->dataWord(kDorvoMovieCancel), 0, 1);
    page->addNumberItem("language", page->dataWord(kDorvoLanguage), 0, 5);
    page->setParser(menu_dorvoDebugParser);
    page->end();
    return true;
}

bool menu_dorvoDebugParser(_Menu* page) {
    GameDebugSwitches& d = game.debug;
    auto w = [page](unsigned i) { return page->getData(i); };
    d.showStats = static_cast<s32>(on(w(kDorvoStats)));
    d.showProfiler = static_cast<s32>(on(w(kDorvoProfiler)));
    if (sysStatus* st = sysStatus::pTheStatus) st->SetEnableWarnings(w(kDorvoWarnings) != 0);
    // Copied with a plain narrowing cast, which relies on the line's range of 0 to 1 to keep the
    // value a switch.
    d.singleStep = static_cast<u8>(w(kDorvoSingleStep));
    d.showGameTime = static_cast<u8>(w(kDorvoGameTime));
    d.freeCam = static_cast<u8>(w(kDorvoFreeCam));
    Game::dialogReverb = static_cast<u8>(w(kDorvoDialogReverb));
    d.movieCancel = static_cast<u8>(w(kDorvoMovieCancel));
    d.disablePrint = static_cast<s32>(on(w(kDorvoDisablePrint)));
    d.oldLockCam = static_cast<s32>(on(w(kDorvoOldLockCam)));
    // Derived from the switch just written, so it has to follow that line: old lock cam 1 gives
    // style 0, and 0 gives style 1. As it is stored on every call, a style set elsewhere does not
    // last while this page is current.
    Game::fPlayer1CameraStyle = d.oldLockCam ? 0 : 1;
    gDebugStealth = static_cast<u8>(on(w(kDorvoComboCam)));
    d.slowMoPitchMod = static_cast<s32>(w(kDorvoPitch));
    // Sets only the number. menu_faltrinDebugMenuParser also switches the string table to match.
    Game::language = static_cast<u8>(w(kDorvoLanguage));
    return true;
}

// Back to the previous inn: no page has this line.
bool menu_dorvoDebugReturnToInn() {
    menu_windowCloseCurrent();
    game.pause(false, 99999.0f);
    // Added with an or, so exit flags already raised are kept, and set before exitLevel is called.
    game.exitFlags |= kExitToInn;
    game.exitLevel(2);
    return true;
}

// ---- Faltrin, Umbrel, Pomar -------------------------------------------------------------

bool menu_faltrinDebugMenu(_Menu* page) {
    page->setData(0, Game::fPlayer1ForceFeedbackOn);
    page->setData(1, Game::language);
    page->begin("Faltrin's Debug", nullptr);
    page->addButtonItem("force feedback", page->dataWord(0));
    // The second argument of each listItemAdd is the value stored in the word, not the position in
    // the list: picking "spanish", third in the list, stores 4. These values go straight into
    // Game::language, so lines may be reordered but not renumbered.
    page->startListItem("language", page->dataWord(1));
    page->listItemAdd("english", 0);
    page->listItemAdd("french", 1);
    page->listItemAdd("spanish", 4);
    page->listItemAdd("italian", 2);
    page->listItemAdd("german", 3);
    page->endListItem();
    page->setParser(menu_faltrinDebugMenuParser);
    page->end();
    return true;
}

bool menu_faltrinDebugMenuParser(_Menu* page) {
    Game::fPlayer1ForceFeedbackOn = static_cast<u8>(on(page->getData(0)));
    Game::language = static_cast<u8>(page->getData(1));
    // Runs on every call, not just when the language changes, and uses the value stored on the
    // line above. Without a string table manager only the language number is set.
    if (gStringTableManager) gStringTableManager->SetCurrentStringTable(Game::language);
    return true;
}

bool menu_umbrelDebugMenu(_Menu* page) {
    page->begin("umbrel's Debug", nullptr);
    addSwitches(page, kUmbrelSwitches);
    page->setParser(menu_umbrelDebugMenuParser);
    page->end();
    return true;
}

bool menu_umbrelDebugMenuParser(_Menu* page) {
    copySwitches(page, kUmbrelSwitches);
    return true;
}

bool menu_pomarDebugMenu(_Menu* page) {
    page->begin("Pomar's Debug", nullptr);
    page->addHeaderItem("");
    page->addMenuItem("inn character", menu_charAnimationMenu, menu_editObjMenuEdit, menu_editObjMenuInit,
                      menu_editObjMenuDisplay);
    page->setData(0, game.debug.innCharDebug ? 1 : 0);
    page->addButtonItem("anim index select", page->dataWord(0));
    page->setParser(menu_pomarDebugMenuParser);
    page->end();
    return true;
}

bool menu_pomarDebugMenuParser(_Menu* page) {
    game.debug.innCharDebug = static_cast<s32>(on(page->getData(0)));
    return true;
}

bool menu_charFreezeMenu(_Menu* page) {
    Extras* e = editedInnChar();
    // With no inn character chosen, the function returns before begin and adds nothing to the
    // page.
    if (!e) return true;
    page->begin("Freeze", nullptr);
    page->addHeaderItem("");
    // The line edits the character's own field, so the page has no parser.
    page->addButtonItem("freeze char", &e->debugFreeze);
    page->end();
    return true;
}

bool menu_charAnimationMenu(_Menu* page) {
    Extras* e = editedInnChar();
    if (!e) return true;
    page->begin("Select Index", nullptr);
    page->addHeaderItem("");
    // The number travels through word 0 and returns by way of charAnimationParser, unlike the
    // freeze flag, which is edited in place.
    page->setData(0, e->debugTalkAnim);
    page->addNumberItem("anim index", page->dataWord(0), 0, 999);
    page->setParser(charAnimationParser);
    page->end();
    return true;
}

// ---- Zek --------------------------------------------------------------------------------

bool menu_zekDebugMenu(_Menu* page) {
    // Starts from the current level, so the parser acts on that number from its first call, before
    // anything is picked. A current level outside the five named below leaves the story flags as
    // they are.
    page->setData(kZekCompletedLevel, game.levelManager.level);
    page->setData(kZekSubtitles, Game::fSubtitles);
    page->begin("Zek's Debug", nullptr);
    page->addHeaderItem("");
    page->startListItem("completed level", page->dataWord(kZekCompletedLevel));
    // 40 matches no case in the parser, so "none" leaves the story progress unchanged; it does not
    // clear it.
    page->listItemAdd("none", 40);
    page->listItemAdd("ruins", 13);
    page->listItemAdd("burial ground", 14);
    page->listItemAdd("village", 16);
    page->listItemAdd("fortress", 20);
    page->listItemAdd("island", 22);
    page->endListItem();
    page->addMenuItem("inn character", menu_charFreezeMenu, menu_editObjMenuEdit, menu_editObjMenuInit,
                      menu_editObjMenuDisplay);
    addSwitches(page, kZekSwitches);
    page->addButtonItem("subtitles", page->dataWord(kZekSubtitles));
    page->setParser(menu_zekDebugMenuParser);
    page->end();
    return true;
}

bool menu_zekDebugMenuParser(_Menu* page) {
    copySwitches(page, kZekSwitches);
    // Copied before the switch, because its default case returns early and would otherwise skip
    // the subtitles.
    Game::fSubtitles = static_cast<u8>(page->getData(kZekSubtitles));
    // The story progress after the picked level: bits 13 to k set, k + 1 to 28 clear.
    int k = 0;
    // Turns the picked level into k, the last progress bit to set. Village, 16, gives k = 19: bits
    // 13 to 19 are set and 20 to 28 cleared. Picking an earlier level therefore also takes back
    // later progress.
    switch (page->getData(kZekCompletedLevel)) {
    case 13: k = 13; break;
    case 14: k = 15; break;
    case 16: k = 19; break;
    case 20: k = 21; break;
    case 22: k = 25; break;
    default: return true;
    }
    // Touches bits 13 to 28 only; flags outside that range keep their values.
    for (int b = 13; b <= 28; b++) {
        // The one is 64 bits wide for the sake of the inverted mask below: its bits above 31 stay
        // set, whereas an inverted 32-bit unsigned mask would widen with zeros there and clear the
        // upper flags.
        if (b <= k) Game::sFlags |= u64{1} << b;
        else Game::sFlags &= ~(u64{1} << b);
    }
    return true;
}
