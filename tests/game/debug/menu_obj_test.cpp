// The object pages of the main debug page driven from controller 0 over the
// player and a ruins enemy: choosing the edited object, removing, "Add Obj"
// by path, "Test Knockb" and "change weapon".
#include "debug/menu_obj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "fixtures/objlst_writer.h"
#include "game/combat/knockb_fixture.h"
#include "game/debug/menu_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::cursorTo;
using menutest::frame;
using menutest::tap;
using menutest::title;

constexpr float kPi = 3.14159265f;

// The object-name list of these tests.
const std::vector<std::string> kNames = {"ruins1", "vuduve", "..\\x", "cultt2"};

// The player and the enemy with the menus set up, the main page open over
// the paused game; fn drives it.
int withMainPage(const std::function<void(knockbtest::World&)>& fn) {
    // An ASSERT or a return inside fn ends only fn, so the clean-up after it runs in those cases
    // too. The name list is loaded before the main page opens, ready for the "Add Obj" page.
    return menutest::withFighterMenus([&](knockbtest::World& w) {
        const std::vector<u8> names = fixtures::objlstBytes(kNames);
        fEditState.objNames.loadFromBytes(names.data(), static_cast<unsigned>(names.size()));
        menu_openMainMenu();
        fn(w);
        // Ends a knockback test that fn may have left running, before its windows are closed.
        fEditState.knockbRunning = 0;
        // The page may be gone already, as it is after a weapon change that closes the menus.
        if (gMainMenu) menu_closeMainMenu();
        while (fCurrMenuWindow) menu_windowCloseCurrent();
        game.pause(false, 99999.0f);
        fEditState.init();  // no handle of this run's objects is left behind
    });
}

// Opens the main page's sub-page on the line.
void open(const char* line) {
    // Also serves lines that act at once and open nothing, such as "remove obj", and lines that
    // refuse. The callers tell the outcome from title() or from the objects.
    cursorTo(line);
    tap(kMenuKeyBottom);
}

bool hidden(Obj3D* o) { return (o->status & kStatusNotDrawn) != 0; }

// The main thread of the test's victim: it idles, as an enemy's does between
// reactions.
void idleMain() {}

// A ruins enemy with a main thread, 1.5 ahead of the player.
Npc* victim() {
    // Kind 9 is the same ruins enemy that "Add Obj" makes from "ruins1". The thread function is
    // passed at creation.
    ObjHandle* h = game.objManager.createObj(kObjNpc, "RUINS1", idleMain, eObjId(9), knockbtest::kEnemyFile);
    // With no object to be had the caller gets null and must check it before use.
    if (!h) return nullptr;
    Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
    // Facing 0 looks along +z, so a facing of pi at z = 1.5 turns the enemy back towards the
    // origin.
    n->setCreationPosAndFacing(0.0f, 0.0f, 1.5f, kPi);
    n->life.init(50.0f);
    return n;
}

// Goes once round the seam of the object list in each direction, then clears the choice and
// confirms. With nothing chosen the d-pad starts from the first object, but the bottom button
// takes the player.
TEST(ObjectEditor, EditObjWalksTheObjectListBothWaysAndConfirmsThePlayer) {
    ObjHandle *first = nullptr, *last = nullptr, *afterLeft = nullptr, *afterRight = nullptr, *confirmed = nullptr;
    ObjHandle* player = nullptr;
    bool lastShown = false, headerOpen = false;
    CharacterData *data = nullptr, *playerData = nullptr;
    ASSERT_EQ(withMainPage([&](knockbtest::World& w) {
                  (void)w;
                  player = gPlayer1Handle;
                  first = game.objManager.getFirstObj();
                  last = game.objManager.getLastObj();
                  cursorTo("edit obj");  // nothing chosen: the first object
                  tap(kMenuKeyDpadLeft);
                  afterLeft = fEditState.obj;
                  // The last object is the one the next step moves away from, so the flag shows
                  // whether leaving an object makes it visible again.
                  last->obj->status |= kStatusNotDrawn;  // as the main page's blink may leave it
                  tap(kMenuKeyDpadRight);
                  afterRight = fEditState.obj;
                  lastShown = !(last->obj->status & kStatusNotDrawn);
                  // Clears the choice so that confirming has to find the player by itself; the
                  // cursor is still on "edit obj".
                  fEditState.obj = nullptr;
                  tap(kMenuKeyBottom);
                  confirmed = fEditState.obj;
                  data = fEditState.charData;
                  playerData = w.p->characterData;
                  headerOpen = fEditState.currHeader == (playerData ? playerData->getMainHeader() : nullptr);
              }),
              0);
    // With a single object in the list wrapping round could not be told from standing still.
    ASSERT_NE(first, last);
    EXPECT_EQ(afterLeft, last) << "left from the first wraps to the last";
    EXPECT_EQ(afterRight, first) << "right from the last wraps to the first";
    EXPECT_TRUE(lastShown) << "the object left is shown again";
    EXPECT_EQ(confirmed, player);
    EXPECT_EQ(data, playerData);
    EXPECT_TRUE(headerOpen) << "the current header is the first of the player's data";
}

// The player must survive every row and be the edited object afterwards, whether the enemy was
// chosen, the player was chosen or everything was removed. Choosing the player turns "remove obj"
// into a step without effect.
TEST(ObjectEditor, RemoveAndRemoveAll) {
    struct Row {
        const char* what;
        const char* line;
        bool chooseEnemy;
        bool enemyLeft;
    };
    const Row rows[] = {
        {"remove the chosen enemy", "remove obj", true, false},
        {"remove with the player chosen", "remove obj", false, true},
        {"remove all", "remove all obj", false, false},
    };
    for (const Row& r : rows) {
        bool enemyLeft = true, playerLeft = false, editedIsPlayer = false, onlyPlayerAndBow = false;
        ASSERT_EQ(withMainPage([&](knockbtest::World& w) {
                      fEditState.obj = r.chooseEnemy ? w.n->handle : gPlayer1Handle;
                      // Shows that "remove obj" takes one enemy and not both, and gives "remove
                      // all obj" more than one to clear.
                      knockbtest::enemy();  // a second enemy
                      // Counted after the second enemy is made, so the expected count is this less
                      // one for the chosen enemy, or this unchanged for the player.
                      const u32 before = game.objManager.liveObjects();
                      open(r.line);
                      // An object counts as left only while its handle still points back at it.
                      enemyLeft = w.n->handle && w.n->handle->obj == w.n;
                      playerLeft = gPlayer1Handle && gPlayer1Handle->obj == w.p;
                      editedIsPlayer = fEditState.obj == gPlayer1Handle;
                      onlyPlayerAndBow = true;
                      // Walks what remains in the list. The bow is let through by its id, as it
                      // may stay beside the player.
                      for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
                          if (h != gPlayer1Handle && h->obj->objId != kObjIdBow) onlyPlayerAndBow = false;
                      if (std::string(r.line) == "remove obj") {
                          EXPECT_EQ(game.objManager.liveObjects(), before - (r.chooseEnemy ? 1 : 0)) << r.what;
                      }
                  }),
                  0);
        EXPECT_EQ(enemyLeft, r.enemyLeft) << r.what;
        EXPECT_TRUE(playerLeft) << r.what;
        EXPECT_TRUE(editedIsPlayer) << r.what;
        if (std::string(r.line) == "remove all obj") {
            EXPECT_TRUE(onlyPlayerAndBow);
        }
    }
}

// Each row picks a name and a path by counting d-pad steps, presses "add" and looks for a new
// object. A refused combination must leave the object count and the page as they were; a success
// returns to the top menu with the object in front of the player.
TEST(ObjectEditor, AddObjByEntryAndPath) {
    struct Row {
        const char* what;
        int entrySteps;  // d-pad right on "object" from entry 0
        int pathSteps;   // d-pad right on "path" from "enemy"
        eObj cls;        // kObjNone: nothing is made
        u32 kind;
    };
    // Entries follow kNames, so 0 is "ruins1", 1 "vuduve" and 2 "..\\x"; with four names, step 4
    // is entry 0 again. The name that leaves its folder is tried on the dummy path, since the row
    // before already covers a refusal on the enemy path.
    const Row rows[] = {
        {"ruins1 as an enemy", 0, 0, kObjNpc, 9},
        {"ruins1 as a dummy", 0, 1, kObjNpc, 20},
        {"ruins1 as a giant", 0, 3, kObjNone, 0},
        {"a name outside the enemy table", 1, 0, kObjNone, 0},
        {"a name leaving its folder", 2, 1, kObjNone, 0},
        {"a raven", 4, 6, kObjSpirit, kObjIdRaven},  // four steps wrap to entry 0
    };
    for (const Row& r : rows) {
        ObjHandle* made = nullptr;
        eObj cls = kObjNone;
        // 99 differs from the expected behaviour value of 1, so a value that was never read cannot
        // pass.
        u32 kind = 0, alert = 0, behavior = 99, ravens = 0, ravensBefore = 0;
        Point4d at;
        float facing = -1.0f;
        std::string pageAfter;
        ASSERT_EQ(withMainPage([&](knockbtest::World& w) {
                      // A quarter turn points the player along +x. An object made 2 ahead of him
                      // at the origin then belongs at x = 2, z = 0 and takes over his facing,
                      // which the checks below expect.
                      w.p->setFacing(kPi / 2.0f);
                      ravensBefore = w.p->spiritCount;
                      const u32 before = game.objManager.liveObjects();
                      open("add obj");
                      EXPECT_EQ(title(), "Add Obj");
                      cursorTo("object");
                      for (int i = 0; i < r.entrySteps; i++) tap(kMenuKeyDpadRight);
                      cursorTo("path");
                      for (int i = 0; i < r.pathSteps; i++) tap(kMenuKeyDpadRight);
                      cursorTo("behavior value");
                      tap(kMenuKeyDpadRight);  // mobile enforcer
                      cursorTo("add");
                      tap(kMenuKeyBottom);
                      pageAfter = title();
                      // Nothing was made: made stays null and cls stays kObjNone, which is what
                      // the refused rows expect. Only this lambda ends here, so the menus are
                      // still closed.
                      if (game.objManager.liveObjects() == before) return;
                      // A new object goes to the end of the list, so the last one is the one just
                      // added.
                      made = game.objManager.getLastObj();
                      cls = made->obj->objClass;
                      kind = made->obj->objId;
                      Obj3D* o = static_cast<Obj3D*>(made->obj);
                      at = *o->getPosition();
                      facing = o->getFacing();
                      if (cls == kObjNpc) {
                          Npc* n = static_cast<Npc*>(o);
                          alert = n->alertState;
                          behavior = n->behaviorValue;
                      }
                      // Besides existing as an object, a raven must be counted among the player's
                      // spirits, one more than before.
                      ravens = w.p->spiritCount;
                  }),
                  0);
        EXPECT_EQ(cls, r.cls) << r.what;
        if (r.cls == kObjNone) {
            EXPECT_EQ(made, nullptr) << r.what;
            EXPECT_EQ(pageAfter, "Add Obj") << r.what;
            // The checks that follow need an object, so refused rows stop here.
            continue;
        }
        EXPECT_EQ(kind, r.kind) << r.what;
        EXPECT_EQ(pageAfter, "Top Menu") << r.what;
        EXPECT_NEAR(at.x, 2.0f, 1e-3f) << r.what;
        EXPECT_NEAR(at.z, 0.0f, 1e-3f) << r.what;
        EXPECT_NEAR(facing, kPi / 2.0f, 1e-3f) << r.what;
        // Only the "ruins1 as an enemy" row has kind 9. The dummy is an npc as well, but its alert
        // state and behaviour are not checked.
        if (r.kind == 9) {
            EXPECT_EQ(alert, 3u);
            EXPECT_EQ(behavior, 1u);
        }
        if (r.cls == kObjSpirit) {
            EXPECT_EQ(ravens, ravensBefore + 1) << r.what;
        }
    }
    // Asks the name table directly. A name it does not hold gives 0, as the capital R in the last
    // line shows.
    EXPECT_EQ(menu_enemyKindOf("cultt2"), 46u);
    EXPECT_EQ(menu_enemyKindOf("undeadb1"), 70u);
    EXPECT_EQ(menu_enemyKindOf("Ruins1"), 0u) << "names are compared exactly";
}

// Runs the test once for each side. It checks the first frame, where only the victim is drawn and
// the camera looks at it, then lets the run finish and checks that everyone is drawn and the
// camera follows the player again.
TEST(KnockbTestPage, TheVictimFacesTheBlowAsTheCameraSeesItAndEveryoneShowsAfter) {
    struct Row {
        const char* what;
        int dirSteps;  // d-pad right on "dir": front, left, right, back
        float offset;  // the victim's facing less the camera's look direction
    };
    // An offset of pi means the victim looks back at the camera, so the blow lands on its front; 0
    // means it looks the same way as the camera and shows its back. Left and right are the quarter
    // turns between them.
    const Row rows[] = {{"front", 0, kPi}, {"left", 1, kPi / 2.0f}, {"right", 2, 3.0f * kPi / 2.0f}, {"back", 3, 0.0f}};
    for (const Row& r : rows) {
        float turned = -1.0f;
        bool othersHidden = false, victimShown = false, onVictim = false, ended = false, allShown = false;
        bool backOnPlayer = false;
        int frames = 0;
        ASSERT_EQ(withMainPage([&](knockbtest::World& w) {
                      Npc* n = victim();
                      ASSERT_NE(n, nullptr);
                      fEditState.obj = n->handle;
                      open("test knockb");
                      EXPECT_EQ(title(), "Test Knockb");
                      cursorTo("dir");
                      for (int i = 0; i < r.dirSteps; i++) tap(kMenuKeyDpadRight);
                      cursorTo("do it");
                      // The side is taken from the camera's view before it turns to the victim.
                      Camera* cam = gCameraManager->getCurrCamera();
                      const float look = cam->getLookDir();
                      // A single frame with the button down, so that the hiding, the turn and the
                      // camera are seen just as the run starts.
                      frame(kMenuKeyBottom);
                      turned = msc_normalizeAngle(n->getFacing() - look);
                      // w.n is the fixture's own enemy, not the victim, so it has to vanish along
                      // with the player.
                      othersHidden = hidden(w.p) && hidden(w.n);
                      victimShown = !hidden(n);
                      onVictim = cam->target == n->handle && cam->mode == kCamLookAtTarget2;
                      // The limit of 400 turns a run that never ends into a failed check instead
                      // of a hang.
                      for (frames = 0; frames < 400 && fEditState.knockbRunning; frames++) menutest::update();
                      ended = !fEditState.knockbRunning;
                      allShown = !hidden(w.p) && !hidden(w.n) && !hidden(n);
                      backOnPlayer = cam->target == gPlayer1Handle && cam->mode == kCamFollow;
                  }),
                  0);
        // Adding a full turn brings a negative angle into the range of the table: a victim at
        // -pi/2 becomes 3 pi/2, the value for "right".
        EXPECT_NEAR(std::fmod(turned + 2.0f * kPi, 2.0f * kPi), r.offset, 1e-3f) << r.what;
        EXPECT_TRUE(othersHidden) << r.what;
        EXPECT_TRUE(victimShown) << r.what;
        EXPECT_TRUE(onVictim) << r.what;
        EXPECT_TRUE(ended) << r.what << " after " << frames << " frames";
        EXPECT_TRUE(allShown) << r.what;
        EXPECT_TRUE(backOnPlayer) << r.what;
    }
}

// Three things in one session, in an order that matters: a raven opens no page, the player opens
// one and the top button ends his run, and then an enemy is removed in the middle of its run.
TEST(KnockbTestPage, OpensForThePlayerAndEnemiesOnlyAndTheTopButtonEndsIt) {
    std::string onRaven, onPlayer;
    bool playerCamera = false, endedByTop = false, removedEnds = false;
    ASSERT_EQ(withMainPage([&](knockbtest::World& w) {
                  ObjHandle* raven = game.objManager.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven,
                                                               "characters\\raven\\simple.nim");
                  fEditState.obj = raven;
                  open("test knockb");
                  // Read right after the attempt; a refusal leaves the main page on top.
                  onRaven = title();
                  fEditState.obj = gPlayer1Handle;
                  open("test knockb");
                  onPlayer = title();
                  Camera* cam = gCameraManager->getCurrCamera();
                  cursorTo("do it");
                  frame(kMenuKeyBottom);
                  // For the player there is no switch to another target. The running flag is
                  // checked too, so that a button that did nothing cannot pass.
                  playerCamera = cam->target == gPlayer1Handle && fEditState.knockbRunning;
                  menutest::tapUpdate(kMenuKeyTop);
                  // The top button has to end the run, go back to the main page and show the
                  // hidden enemy again. The next part relies on this, as it opens "test knockb"
                  // from the main page.
                  endedByTop = !fEditState.knockbRunning && title() == "Top Menu" && !hidden(w.n);
                  // A victim removed while the test runs ends it.
                  fEditState.obj = w.n->handle;
                  open("test knockb");
                  cursorTo("do it");
                  frame(kMenuKeyBottom);
                  // The victim goes while the test still refers to it, and the very next update
                  // has to notice and stop.
                  game.objManager.removeObj(w.n->handle);
                  menutest::update();
                  removedEnds = !fEditState.knockbRunning;
              }),
              0);
    EXPECT_EQ(onRaven, "Top Menu") << "no page for a raven";
    EXPECT_EQ(onPlayer, "Test Knockb");
    EXPECT_TRUE(playerCamera) << "the camera stays on the player";
    EXPECT_TRUE(endedByTop);
    EXPECT_TRUE(removedEnds);
}

// Choosing the weapon already held must do nothing, while "none" is a real change from the sword
// unless the training level forbids it. A change shows in three ways: the signal is raised, the
// requested weapon is set and the menus close.
TEST(ChangeWeaponPage, ListsOwnedWeaponsAndChangesOnlyToAnother) {
    struct Row {
        const char* what;
        bool held;       // the weapon he holds, else "none"
        bool training;   // in a training level that forbids weapon selection
        bool changes;
    };
    const Row rows[] = {
        {"the held weapon", true, false, false},
        {"none", false, false, true},
        {"none in a training level", false, true, false},
    };
    for (const Row& r : rows) {
        std::vector<std::string> entries;
        u32 requested = 0, signals = 0;
        bool menusOpen = true;
        ASSERT_EQ(withMainPage([&](knockbtest::World& w) {
                      w.p->currWeapon = kWeaponSword;  // he owns them all and holds the sword
                      if (r.training) {
                          // Both settings are needed for the row: the level makes it training, and
                          // the cleared flag forbids the selection.
                          game.levelManager.level = eLevel(2);
                          w.p->training.weaponSelectAllowed = 0;
                      }
                      open("change weapon");
                      // Item 1 has to be the weapon list, since the cast is not checked.
                      auto* list = static_cast<MenuListItem*>(menu_getCurrentMenu()->getItem(1));
                      for (unsigned i = 0; i < list->getCnt(); i++) entries.push_back(list->getEntry(i)->getName());
                      cursorTo("weapon");
                      const s64 want = r.held ? kWeaponSword : kWeaponNone;
                      // words[0] holds the weapon now selected on the page. The list has five
                      // entries, so five steps go once round it and the loop ends even if the
                      // wanted one never comes up.
                      for (int i = 0; i < 5 && fEditState.words[0] != want; i++) tap(kMenuKeyDpadRight);
                      cursorTo("do it");
                      // One frame only, so the request and the signal are read straight after the
                      // button press.
                      frame(kMenuKeyBottom);
                      requested = w.p->requestedWeapon;
                      signals = w.p->path.signals;
                      menusOpen = menu_on();
                  }),
                  0);
        EXPECT_EQ(entries, (std::vector<std::string>{"sword", "taiaha", "axe", "bow", "none"})) << r.what;
        // The menus stay open exactly when the change is refused.
        EXPECT_EQ(menusOpen, !r.changes) << r.what;
        EXPECT_EQ((signals & kSignalChangeWeapon) != 0, r.changes) << r.what;
        // The request is compared only where a change was accepted; for refused rows the missing
        // signal is what counts.
        if (r.changes) {
            EXPECT_EQ(requested, static_cast<u32>(kWeaponNone)) << r.what;
        }
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
