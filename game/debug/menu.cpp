// The door into the debug menus: set-up at each level start, the per-frame
// input step and drawing, the main page opened with select during play, the
// pre-game page of the debug play mode, and the main page's own actions
// (the player's position kept in the tuning table, leaving the level).
#include "debug/menu.h"

#include <cstdint>

#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "debug/menu1.h"
#include "debug/menu_dev.h"
#include "debug/menu_header.h"
#include "debug/menu_headerdata.h"
#include "debug/menu_levelsettings.h"
#include "debug/menu_obj.h"
#include "debug/menu_spriteed.h"
#include "debug/menu_tune.h"
#include "env/envBase.h"
#include "env/envYEnvironment.h"
#include "env/envYState.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "mod/engModel.h"
#include "obj/obj3d.h"
#include "player/player.h"

// Opens, steps, draws and closes the debug pages and carries out some of their actions.
// menu_update is the hub: with no level running it opens the pre-game page, and during play it
// turns key presses into opening or closing pages before the current window handles its own input.
// The pre-game page works on numbered data words: menu_pregameMenu fills them from the game's
// settings, menu_pregameMenuParser copies them back, and menu_startGame reads the memory card
// choice and starts the level. The player's position travels through the tuning table instead, so
// the position page, save and load share the same entries.
float temp_moviechar1_dx = 0.0f, temp_moviechar1_dy = 0.0f, temp_moviechar1_dz = 0.0f;
// These four values are offsets from the place and facing the movie character was created with, so
// all zeros put it back there.
float temp_moviechar1_y_rot = 0.0f;

namespace {

constexpr u32 kObjIdTrainer = 94;
constexpr u32 kObjIdMovieChar = 4000;
// The position takes three entries in a row: x in 502, y in 503 and z in 504. The facing follows
// in 505.
constexpr unsigned kTunePlayerX = 502, kTunePlayerFacing = 505, kTuneTextureSet = 507;
// Serves both as the time given to game.pause and as the last two limits of the object search.
constexpr float kForever = 99999.0f;

bool pressed(u32 mask) { return mscai_isButtonPressed(0, mask, false); }

// One choice of a list: the text shown and the number stored when it is picked. The tables below
// use string literals, so the names stay valid however long a page keeps them.
struct NamedValue {
    const char* name;
    s64 value;
};

// The parser casts the value straight to eLevel, so the numbers must match that enum. The order is
// only the order on screen: "training 1" has value 2 but stands after "necro exam" with 28.
constexpr NamedValue kPregameLevels[] = {
    {"grid", 0},           {"sage", 1},         {"inn int1", 7},      {"inn int2", 8},        {"inn int3", 9},
    {"inn int4", 10},      {"inn int5", 11},    {"inn ext", 12},      {"ruins", 13},          {"burial ground", 14},
    {"ruins exam", 15},    {"village", 16},     {"village2", 17},     {"village3", 18},       {"village exam", 19},
    {"fortress", 20},      {"fortress exam", 21}, {"island", 22},     {"island2", 23},        {"island exam", 24},
    {"island exam 2", 25}, {"necro", 26},       {"necro2", 27},       {"necro exam", 28},     {"training 1", 2},
    {"training 2", 3},     {"training 3", 4},   {"training 4", 5},    {"training 5", 6},      {"test1", 29},
    {"test2", 30},         {"test3", 31},       {"arena1", 32},       {"arena2", 33},         {"arena3", 34},
    {"arena4", 35},        {"arena5", 36},      {"arena6", 37},
};

// The value 0 must stay unused here, because menu_addMovies gives it to "none" and the parser
// takes 0 to mean that a level is started. The last four entries use 500 to 503, clear of the
// others, which end at 52.
constexpr NamedValue kMovies[] = {
    {"MOVIE_CREDITS", 14},
    {"MOVIE_INTRO", 25},
    {"MOVIE_INTRO_EUROPE", 52},
    {"MOVIE_NEW_GAME", 26},
    {"MOVIE_RONGO", 1},
    {"MOVIE_VADOZUR", 3},
    {"MOVIE_ZAZAVOD", 5},
    {"MOVIE_GYPSY", 7},
    {"MOVIE_PRE_RUINS", 2},
    {"MOVIE_FROM_RUINS", 13},
    {"MOVIE_PRE_BURIAL", 4},
    {"MOVIE_FROM_RUINS_EXAM", 15},
    {"MOVIE_PRE_VILLAGE", 6},
    {"MOVIE_TOMB", 38},
    {"MOVIE_FROM_VILLAGE_EXAM", 17},
    {"MOVIE_PRE_FORTRESS", 8},
    {"MOVIE_ORACLE", 9},
    {"MOVIE_FROM_FORTRESS_EXAM", 22},
    {"MOVIE_TO_TRAINING_5", 23},
    {"MOVIE_PRE_ISLAND", 10},
    {"MOVIE_PRE_ISLAND_EXAM2", 20},
    {"MOVIE_FROM_ISLAND_EXAM2", 21},
    {"MOVIE_RADADIZ", 11},
    {"MOVIE_PRE_NECRO", 19},
    {"MOVIE_NECRO_DEATH", 12},
    {"MOVIE_NECRO_DEATH2", 37},
    {"MOVIE_CONCEPT_BGC", 39},
    {"MOVIE_CONCEPT_BGL", 40},
    {"MOVIE_CONCEPT_FC", 41},
    {"MOVIE_CONCEPT_FL", 42},
    {"MOVIE_CONCEPT_FORTC", 43},
    {"MOVIE_CONCEPT_FORTL", 44},
    {"MOVIE_CONCEPT_IC", 45},
    {"MOVIE_CONCEPT_IL", 46},
    {"MOVIE_CONCEPT_NC", 47},
    {"MOVIE_CONCEPT_NL", 48},
    {"MOVIE_CONCEPT_RC", 49},
    {"MOVIE_CONCEPT_RL", 50},
    {"MOVIE_CONCEPT_MAINC", 51},
    {"MOVIE_DEMO0", 27},
    {"MOVIE_DEMO1", 28},
    {"MOVIE_DEMO2", 29},
    {"MOVIE_DEMO3", 30},
    {"MOVIE_DEMO4", 31},
    {"MOVIE_DEMO5", 32},
    {"MOVIE_DEMO6", 33},
    {"MOVIE_DEMO7", 34},
    {"MOVIE_DEMO8", 35},
    {"MOVIE_DEMO9", 36},
    {"TOMB+VILLAGE3", 500},
    {"ORACLE+FORTRESS", 501},
    {"FROM ISLAND+DEATH+PRENEC", 502},
    {"NECRO+NECRO2", 503},
};

constexpr NamedValue kTestObjs[] = {{"none", 255}, {"raven", 30}};
// "none" is 7 here and not 0, since 0 is a real grab. The test object list (255) and the stealth
// list (3) likewise keep their own number for "none", so a zeroed setting does not switch these
// tests off.
constexpr NamedValue kTestGrabs[] = {{"none", 7}, {"nail to wall", 0}, {"break neck", 1}, {"jump down", 5}};
constexpr NamedValue kStealthCombos[] = {
    {"none", 3}, {"sword 2 targets", 0}, {"taiaha 2 targets", 1}, {"taiaha 3 targets", 2}};
// The card is held above the low byte and the buffer in it: "card 1 B" is 1 * 256 + 1 = 257.
// menu_startGame takes the two apart again, and -1 stands for no load.
constexpr NamedValue kCardBuffers[] = {{"none", -1},     {"card 0 A", 0},   {"card 0 B", 1},  {"card 0 C", 2},
                                       {"card 1 A", 256}, {"card 1 B", 257}, {"card 1 C", 258}};
constexpr NamedValue kFmvIds[] = {{"none", 0},    {"dream", 1}, {"vadozur", 2},  {"simka", 3},
                                  {"zazavod", 4}, {"vine", 5},  {"necro", 6},    {"necro axe", 7}};
constexpr NamedValue kOutfits[] = {{"none", 0},             {"war paint", 1},    {"kabuki vud", 2},
                                   {"winter fresh vud", 3}, {"fire ant vud", 4}, {"undead vud", 5},
                                   {"artist vud", 6}};
constexpr NamedValue kLanguages[] = {{"English", 0}, {"French", 1}, {"Italian", 2}, {"German", 3}, {"Spanish", 4}};

// The pre-game page's data words.
enum : unsigned {
    // These are indexes into the page's data words, shared by the builder, the parser and
    // menu_startGame. Each setting needs a word of its own, or two items would overwrite each
    // other.
    kPgLevel, kPgTestObj, kPgTestGrab, kPgHighRes, kPgAmbient, kPgEnvParticles, kPgForceFeedback,
    kPgStealthCombo, kPgLoadBuffer, kPgMovie, kPgLevelMovies, kPgRaven, kPgVisibleGroup, kPgFmv, kPgOutfit,
    kPgAllWeapons, kPgLanguage,
};

// The array size is deduced from the table, so entries can be added without a count. Callers write
// the current value into the word first, so that the list starts on it.
template <size_t N>
void addList(_Menu* page, const char* label, unsigned word, const NamedValue (&entries)[N]) {
    page->startListItem(label, page->dataWord(word));
    for (const NamedValue& e : entries) page->listItemAdd(e.name, e.value);
    page->endListItem();
}

// Unlike addList this also writes the starting value, so no setData is needed before it.
void addButton(_Menu* page, const char* label, unsigned word, s64 value) {
    page->setData(word, value);
    page->addButtonItem(label, page->dataWord(word));
}

// Returns null while there is no player or his handle has lost its object, so callers have to test
// the result.
Obj3D* playerObj() {
    return gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
}

// The blink of the edited object and the placement of the movie character.
void editedObjectStep() {
    ObjHandle* h = fEditState.obj;
    _Obj* o = h ? h->obj : nullptr;
    if (o) {
        // The blink runs in cycles of 8 frames: remainders 0 to 3 hide the object and 4 to 7 show
        // it again. Frame 18 leaves 2 and hides it; frame 21 leaves 5 and shows it, unless it is
        // the trainer.
        if (game.frameCounter % 8 >= 4) {
            if (o->objId != kObjIdTrainer) o->status &= ~kStatusNotDrawn;
        } else {
            o->status |= kStatusNotDrawn;
        }
    }
    // The search for the movie character is centred on the camera, so without a current camera
    // there is nothing to search around.
    Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    if (!cam) return;
    ObjHandle* mc = mscai_findNearestObjWithId(kObjIdMovieChar, &cam->position, 1000.0f, 1000.0f, kForever, kForever,
                                               kSearchAny);
    // Only a movie character the search found is placed.
    if (!mc || !mc->obj || !mc->obj->is3D()) return;
    Obj3D* m = static_cast<Obj3D*>(mc->obj);
    // The place is worked out from the creation position each time, not from the present one. An x
    // offset of 2 therefore keeps the character 2 units from its start instead of pushing it on by
    // 2 every step.
    m->setPosition(m->creationPos.x + temp_moviechar1_dx, m->creationPos.y + temp_moviechar1_dy,
                   m->creationPos.z + temp_moviechar1_dz);
    // creationPos.w holds the facing at creation; the extra turn is added to it in the same way,
    // so it does not build up either.
    m->setFacing(msc_sumAngles(m->creationPos.w, temp_moviechar1_y_rot));
    // The model is brought up to date right after the move; the engine object is used only when
    // there is no model.
    if (EngModel* model = m->getEngModel()) model->update();
    else if (EngObj3D* c = m->getEngObj3D()) c->update(true);
}

}  // namespace

// ---- entry points -------------------------------------------------------------------------

void menu_init() {
    menu_initFramework();
    fEditState.objNames.load("game\\objlst.dat");
    fEditState.obj = nullptr;
    fMenuCursor_x = fMenuCursor_y = 0;
    gMainMenu = nullptr;
    gPregameMenu = nullptr;
}

// The position is read before Destroy, so the new console opens where the old one stood.
void menu_reinitConsole() {
    const int x = fMenuConsole.x, y = fMenuConsole.y;
    fMenuConsole.Destroy();
    fMenuConsole.Init(x, y, 75, 26, kConsoleOnce);
    fMenuConsole.SetBackdrop(false, 0, 0, 32, 16);
}

// One pass of menu input. The branches form a single chain, so the select press that opens the
// main page cannot also close it in the same pass, although menu_checkCloseMainMenu accepts that
// key too.
void menu_update() {
    if (game.levelRunning == 0 && !gPregameMenu) {
        menu_openPregameMenu();
    } else if (game.debug.debugMenu && game.levelRunning == 1) {
        if (!gMainMenu && pressed(kMenuKeySelect)) {
            if (gPadManager) {
                // Play may have masked keys or switched the sticks off; this turns them on again
                // so that the page can be worked.
                gPadManager->setDisableKeyMask(0, 0);
                gPadManager->enableLStick(0, true);
                gPadManager->enableRStick(0, true);
            }
            menu_openMainMenu();
        } else if (menu_checkCloseMainMenu()) {
            // This branch is taken only when the main page itself is current. On a page below it
            // the top key reaches the next branch, which closes just that window.
            menu_closeMainMenu();
        } else if (fCurrMenuWindow && pressed(kMenuKeyTop)) {
            menu_windowCloseCurrent();
            // A running knockback test is ended together with the window that was closed.
            if (fEditState.knockbRunning) menu_testKnockbMenuClose();
        }
    }
    if (fCurrMenuWindow) {
        fCurrMenuWindow->edit();
        // The pointer is tested again because edit can run an action, such as starting the game,
        // that closes the window.
        if (fCurrMenuWindow) fCurrMenuWindow->move();
    }
    // The steps for the edited object need both the object and an open window. A knockback test
    // goes before an animation preview, and the blink runs only when neither is active, so the
    // three never work on the object in the same pass.
    if (!fEditState.obj || !fCurrMenuWindow) return;
    if (fEditState.knockbRunning) {
        menu_testKnockbStep();
    } else if (fEditState.previewRunning) {
        menu_previewAnimStep();
    } else {
        editedObjectStep();
    }
}

void menu_draw() {
    if (fCurrMenuWindow) fCurrMenuWindow->draw();
}

// Tells of the main page only; an open pre-game page does not count.
bool menu_on() { return gMainMenu != nullptr; }

// If no page record can be had this returns false before pausing, so the game does not stop
// without a menu to resume it. The builder is passed to init and also called once directly to fill
// the page.
bool menu_openMainMenu() {
    gMainMenu = fMenuBuffer.mallocMenuItem();
    if (!gMainMenu) return false;
    gMainMenu->init("main menu", menu_mainMenu, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    menu_mainMenu(gMainMenu);
    game.pause(true, kForever);
    return true;
}

// The main page has to be the current one, so the keys cannot close it from a page further down.
bool menu_checkCloseMainMenu() {
    return gMainMenu && menu_getCurrentMenu() == gMainMenu && pressed(kMenuKeyTop | kMenuKeySelect);
}

bool menu_closeMainMenu() {
    // The blink may have left the edited object in its hidden half, so all objects are made
    // visible before the window goes.
    menu_makeAllObjsVisible();
    menu_windowCloseCurrent();
    // The tap that closed the menu is cleared, and the key records are reset below, so that the
    // press is not taken again as a move in the game.
    pad_clearTapKey(0, kMenuKeyTop);
    game.pause(false, kForever);
    if (gPadManager) gPadManager->resetKeyRecords(0);
    anmcmd_exitMenu();
    return true;
}

// Works like menu_openMainMenu but without a pause, since no level runs yet. After a failure
// gPregameMenu is still null, so the next menu_update tries again.
bool menu_openPregameMenu() {
    gPregameMenu = fMenuBuffer.mallocMenuItem();
    if (!gPregameMenu) return false;
    gPregameMenu->init("pregame menu", menu_pregameMenu, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    menu_pregameMenu(gPregameMenu);
    return true;
}

// ---- the main page ------------------------------------------------------------------------

bool menu_mainMenu(_Menu* page) {
    // This is the top page, so the trail of headers from an earlier visit is dropped.
    fEditState.headerHistory.clear();
    page->begin("Top Menu", nullptr);
    page->addHeaderItem("");
    // A menu item names the function that builds its page, with optional edit, set-up and display
    // steps after it in that order. An entry with a set-up step but no edit step, such as "test
    // knockb", must pass nullptr in between.
    page->addMenuItem("edit obj", menu_headerMenu, menu_editObjMenuEdit, menu_editObjMenuInit, menu_editObjMenuDisplay);
    page->addMenuItem("tune game", menu_tuneMainMenu);
    page->addMenuItem("set plyr pos", menu_setPlayerPosMenu);
    // An action item names a function without arguments that acts at once and builds no page.
    page->addActionItem("save plyr pos", menu_savePlayerPos);
    page->addActionItem("load plyr pos", menu_loadPlayerPos);
    page->addMenuItem("test knockb", menu_testKnockbMenu, nullptr, menu_testKnockbMenuInit);
    page->addMenuItem("change weapon", menu_changeWeaponMenu, nullptr, menu_changeWeaponMenuInit);
    page->addMenuItem("add obj", menu_addObjMenu, nullptr, menu_addObjMenuInit);
    page->addActionItem("remove obj", menu_removeObj);
    page->addActionItem("remove all obj", menu_removeAllObj);
    page->addMenuItem("edit level settings", menu_editLevelSettings);
    page->addMenuItem("velmo debug", menu_velmoDebugMenu);
    page->addMenuItem("velmo debug2", menu_velmoDebugMenu2);
    page->addMenuItem("quillo debug", menu_quilloDebugMenu);
    page->addMenuItem("dorvo debug", menu_dorvoDebugMenu);
    page->addMenuItem("faltrin debug", menu_faltrinDebugMenu);
    page->addMenuItem("zek debug", menu_zekDebugMenu);
    page->addMenuItem("umbrel debug", menu_umbrelDebugMenu);
    page->addMenuItem("pomar debug", menu_pomarDebugMenu);
    page->addActionItem("reset npc's", menu_resetNpcs);
    page->addActionItem("reset level", menu_resetLevel);
    page->addActionItem("exit level", menu_exitLevel);
    // The sprite and particle editor's four root pages.
    page->addMenuItem("Sprite Editor", menu_spriteEditor);
    page->addMenuItem("Particle Editor", menu_particleEditor);
    page->addMenuItem("Save Data", menu_EditorSave);
    page->addMenuItem("Load Data (Sure?)", menu_EditorLoad);
    page->end();
    return true;
}

bool menu_setPlayerPosMenu(_Menu* page) {
    page->begin("Set Player Pos", nullptr);
    // The three fields edit the tuning entries themselves. The player does not move until "load
    // plyr pos" is chosen, while "save plyr pos" overwrites what was typed with his actual place.
    page->addFloatItem("player x", &game_tune.data[kTunePlayerX], -1000.0f, 1000.0f);
    page->addFloatItem("player y", &game_tune.data[kTunePlayerX + 1], -1000.0f, 1000.0f);
    page->addFloatItem("player z", &game_tune.data[kTunePlayerX + 2], -1000.0f, 1000.0f);
    page->end();
    return true;
}

bool menu_savePlayerPos() {
    // Without a player the old position entries stay, but the texture set and the file are still
    // written.
    if (Obj3D* p = playerObj()) {
        const Point4d* pos = p->getPosition();
        game_tune.setData(kTunePlayerX, pos->x);
        game_tune.setData(kTunePlayerX + 1, pos->y);
        game_tune.setData(kTunePlayerX + 2, pos->z);
        game_tune.setData(kTunePlayerFacing, p->getFacing());
    }
    if (envBase* env = envBase::GetEnvironmentBase()) {
        envYState state{};
        env->Message(ENV_MSG_GET_STATE, static_cast<int>(reinterpret_cast<intptr_t>(&state)));
        // Tuning entries are floats, so the set number is stored as one and cast back on loading:
        // 3 becomes 3.0 and then 3 again.
        game_tune.setData(kTuneTextureSet, static_cast<float>(state.textureSet));
    }
    game_tune.save();
    menu_playSound(1);
    return true;
}

bool menu_loadPlayerPos() {
    // The values come from the table in memory and the file is not read again, so numbers typed on
    // the position page take effect without a save.
    const float x = game_tune.getData(kTunePlayerX), y = game_tune.getData(kTunePlayerX + 1);
    const float z = game_tune.getData(kTunePlayerX + 2), facing = game_tune.getData(kTunePlayerFacing);
    if (Obj3D* p = playerObj()) {
        p->setPosition(x, y, z);
        p->setFacing(facing);
        // Only an object of the player class may be cast to Player; any other object is moved but
        // has no spirit to bring along.
        Player* player = p->objClass == kObjPlayer ? static_cast<Player*>(p) : nullptr;
        ObjHandle* raven = player ? player->getSpirit(0) : nullptr;
        if (raven && raven->obj && raven->obj->is3D()) {
            Obj3D* r = static_cast<Obj3D*>(raven->obj);
            // The spirit goes along, 3 units above the player: at y 10 it is placed at 13.
            r->setPosition(x, y + 3.0f, z);
            r->setFacing(facing);
        }
    }
    if (envBase* env = envBase::GetEnvironmentBase()) {
        envYState state{};
        // The set message sends the whole state back, so it must first be filled by a successful
        // get. Otherwise the zeroed fields would replace the environment's real settings.
        if (env->Message(ENV_MSG_GET_STATE, static_cast<int>(reinterpret_cast<intptr_t>(&state)))) {
            const int set = static_cast<int>(game_tune.getData(kTuneTextureSet));
            state.textureSet = static_cast<s8>(set);
            env->Message(ENV_MSG_SET_STATE, static_cast<int>(reinterpret_cast<intptr_t>(&state)));
            // The debug switch is kept equal to the set just sent, so the two agree.
            game.debug.textureSet = set;
        }
    }
    game.levelManager.setUpdated(false);
    return true;
}

bool menu_exitLevel() {
    menu_windowCloseCurrent();
    // The pause set by the main page is lifted before leaving, and the exit flag is added before
    // exitLevel is called so that it is already in place when the exit starts.
    game.pause(false, kForever);
    game.exitFlags |= kExitDebugMenu;
    game.exitLevel(2);
    return true;
}

// ---- the pre-game page --------------------------------------------------------------------

bool menu_addMovies(_Menu* page) {
    // The caller must have opened the list with startListItem and closes it afterwards. "none"
    // comes first with 0, the value menu_pregameMenu sets as the starting choice.
    page->listItemAdd("none", 0);
    for (const NamedValue& m : kMovies) page->listItemAdd(m.name, m.value);
    return true;
}

bool menu_pregameMenu(_Menu* page) {
    fEditState.headerHistory.clear();
    page->begin("Pregame Menu", nullptr);
    // The window is used here without a test, so begin has to come first and make it current.
    fCurrMenuWindow->x = 16;
    fCurrMenuWindow->y = 32;
    page->setParser(menu_pregameMenuParser);
    const GameDebugSwitches& d = game.debug;
    page->setData(kPgLevel, game.levelManager.getLevel());
    addList(page, "level", kPgLevel, kPregameLevels);
    page->setData(kPgTestObj, d.testObj);
    addList(page, "test obj", kPgTestObj, kTestObjs);
    page->setData(kPgTestGrab, d.testGrab);
    addList(page, "test grab", kPgTestGrab, kTestGrabs);
    addButton(page, "use high res", kPgHighRes, d.highRes);
    addButton(page, "ambient on", kPgAmbient, d.ambientOn);
    addButton(page, "env particle on", kPgEnvParticles, d.enableEnvParticles);
    addButton(page, "force feedback on", kPgForceFeedback, Game::fPlayer1ForceFeedbackOn);
    page->setData(kPgStealthCombo, d.testStealthCombo);
    addList(page, "test stealth combo", kPgStealthCombo, kStealthCombos);
    // The card buffer and the movie start at "none" each time the page is built, whatever was
    // picked before. "play level movies" and "all weapon on" likewise start at 0, while the other
    // items show the game's present settings.
    page->setData(kPgLoadBuffer, -1);
    addList(page, "load from mc buffer", kPgLoadBuffer, kCardBuffers);
    page->setData(kPgMovie, 0);
    page->startListItem("movie viewer", page->dataWord(kPgMovie));
    menu_addMovies(page);
    page->endListItem();
    addButton(page, "play level movies", kPgLevelMovies, 0);
    addButton(page, "raven on vuduve", kPgRaven, d.ravenOnPlayer);
    addButton(page, "visible group on", kPgVisibleGroup, game.visibleGroups);
    page->setData(kPgFmv, d.fmvId);
    addList(page, "fmv id", kPgFmv, kFmvIds);
    page->setData(kPgOutfit, d.outfitId);
    addList(page, "outfit id", kPgOutfit, kOutfits);
    addButton(page, "all weapon on", kPgAllWeapons, 0);
    page->setData(kPgLanguage, Game::language);
    addList(page, "language", kPgLanguage, kLanguages);
    page->addActionItem("start game", menu_startGame);
    page->end();
    return true;
}

bool menu_pregameMenuParser(_Menu* page) {
    // Turns a data word into a plain switch: anything above 0 gives 1, and 0 or a negative number
    // gives 0.
    auto on = [page](unsigned w) { return page->getData(w) > 0 ? 1 : 0; };
    // From here on the words are copied into the game. A new setting needs a line here as well as
    // an item on the page, or the choice has no effect. The card buffer is left out because
    // menu_startGame reads it.
    game.levelManager.setLevel(static_cast<eLevel>(page->getData(kPgLevel)));
    GameDebugSwitches& d = game.debug;
    d.testObj = static_cast<s32>(page->getData(kPgTestObj));
    d.testGrab = static_cast<s32>(page->getData(kPgTestGrab));
    d.testStealthCombo = static_cast<s32>(page->getData(kPgStealthCombo));
    d.fmvId = static_cast<u8>(page->getData(kPgFmv));
    d.outfitId = static_cast<u8>(page->getData(kPgOutfit));
    Game::language = static_cast<u8>(page->getData(kPgLanguage));
    d.pregameMovie = static_cast<s32>(page->getData(kPgMovie));
    d.highRes = on(kPgHighRes);
    d.ambientOn = on(kPgAmbient);
    d.enableEnvParticles = on(kPgEnvParticles);
    Game::fPlayer1ForceFeedbackOn = static_cast<u8>(on(kPgForceFeedback));
    d.playLevelMovies = on(kPgLevelMovies);
    d.ravenOnPlayer = on(kPgRaven);
    game.visibleGroups = static_cast<u8>(on(kPgVisibleGroup));
    d.allWeapons = on(kPgAllWeapons);
    for (unsigned i = 0; i < page->getItemCnt(); i++) {
        _MenuBaseItem* item = page->getItem(i);
        // The item is found by its action and not by its label, since the label is what changes.
        // The kind is tested first because only an action item may be cast to MenuItem.
        if (item->kind != kMenuItemAction || static_cast<MenuItem*>(item)->action != menu_startGame) continue;
        // With movie 14 chosen the entry reads "play movie", and back on "none" it reads "start
        // game".
        item->setLabel(d.pregameMovie == 0 ? "start game" : "play movie");
    }
    return true;
}

bool menu_startGame() {
    // Both are reset to -1 first, so a choice from an earlier start cannot carry over when no
    // buffer is picked.
    game.cardSlot = game.cardBufferIndex = -1;
    if (_Menu* page = menu_getCurrentMenu()) {
        const s32 buffer = static_cast<s32>(page->getData(kPgLoadBuffer));
        // The sign is tested before the split, because -1 would come out as 255 for both parts. As
        // an example, 258 gives card 1 and buffer 2, which is "card 1 C".
        if (buffer >= 0) {
            game.cardSlot = (buffer >> 8) & 0xFF;
            game.cardBufferIndex = buffer & 0xFF;
        }
    }
    // With this set, menu_update no longer takes the branch that opens the pre-game page.
    game.levelRunning = 1;
    // The pointer is copied before the window closes and the global is cleared, so the record can
    // still be given back at the end.
    _Menu* page = gPregameMenu;
    menu_windowCloseCurrent();
    gPregameMenu = nullptr;
    // The page record goes back to its pool, so that the pre-game page can
    // open again after a movie without using up the pool.
    fMenuBuffer.freeMenuItem(page);
    return true;
}
