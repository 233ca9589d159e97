// The demo level (level 13, "levels/ruins") on a test disc, run through the
// game's own level loop with a hook called once a frame.
#pragma once
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "camera/camera.h"
#include "common/pad_fixture.h"
#include "eng/engUtil.h"
#include "engine/engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_font.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/lvl_writer.h"
#include "fixtures/pad_script_writer.h"
#include "fixtures/script_writer.h"
#include "fixtures/spf_writer.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "game/flow/exit_fixture.h"
#include "game/flow/picture_fixture.h"
#include "host/display.h"
#include "host/gs.h"
#include "host/iop.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "player/player.h"
#include "tSystem/sysDisplayEnv.h"

namespace demotest {

// For a run's life: the game's random state and the stagger of the enemies'
// sight searches as a boot of the console gives them; what they were is put
// back when it ends.
struct BootRandom {
    static constexpr unsigned kBootSeed = 1091009922u;  // the seed the game's constructor gives
    const mmRand random = game.random;
    const u32 stagger = gNpcVisStagger;
    BootRandom() {
        game.random.randSeed(kBootSeed);
        gNpcVisStagger = 0;
    }
    ~BootRandom() {
        game.random = random;
        gNpcVisStagger = stagger;
    }
    BootRandom(const BootRandom&) = delete;
    BootRandom& operator=(const BootRandom&) = delete;
};

// The ruins' start file with the demo disc's start camera.
inline fixtures::Lvl0 ruinsStart() {
    fixtures::Lvl0 ruins;
    float eye[3], target[3];
    fixtures::demoLevelCamera(eye, target);
    for (int i = 0; i < 3; i++) ruins.cameraStart[i] = eye[i], ruins.cameraStartLookAt[i] = target[i];
    ruins.cameraStart[3] = ruins.cameraStartLookAt[3] = 1.0f;
    return ruins;
}

inline std::vector<u8> ruinsWadMade(const std::vector<fixtures::WadFile>& extra) {
    std::vector<fixtures::WadFile> files = {{"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())},
                                            {"game/ruins.lvl", fixtures::lvl0Bytes(ruinsStart())}};
    for (fixtures::WadFile& f : fixtures::demoLevelWadFiles("levels/ruins")) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoCharacterWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoModelWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoSpriteFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoLevelSpriteFiles("levels/ruins")) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoFontFiles()) files.push_back(std::move(f));
    // The ruins' script as the demo disc has it.
    for (fixtures::WadFile& f : fixtures::levelScriptFiles()) {
        if (f.name == fixtures::levelScriptName("ruins")) f.bytes = fixtures::demoLevelScript("ruins");
        files.push_back(std::move(f));
    }
    picturetest::addLoadingScreen(files);
    // A file of `extra` takes the place of the disc's file of its name.
    for (const fixtures::WadFile& e : extra) {
        const std::string name = fixtures::wadNormaliseName(e.name);
        std::erase_if(files, [&](const fixtures::WadFile& f) { return fixtures::wadNormaliseName(f.name) == name; });
    }
    files.insert(files.end(), extra.begin(), extra.end());
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(false)) files.push_back(std::move(f));
    return filetest::wadOf(files);
}

// The ruins' disc; the plain one is made once a process (its writers take
// seconds under the emulator, and a test may run the level several times).
inline std::vector<u8> ruinsWad(const std::vector<fixtures::WadFile>& extra = {}) {
    if (!extra.empty()) return ruinsWadMade(extra);
    static const std::vector<u8> plain = ruinsWadMade({});
    return plain;
}

// A sprite picture of the ruins' disc (a 64 x 64 one of 4 or 8 bits) as the
// disc has it, or black: what is added to the frame with it then adds
// nothing. A test that compares a run with an effect against one without
// gives both runs the same files this way (`extra` to runRuins), so that
// their discs lie out alike: a disc laid out otherwise loads at another pace,
// and its falling leaves and particles part from the other run's.
inline fixtures::WadFile ruinsPicture(const std::string& name, bool black) {
    static const std::vector<fixtures::WadFile> files = [] {
        std::vector<fixtures::WadFile> out = fixtures::demoSpriteFiles();
        for (fixtures::WadFile& f : fixtures::demoLevelSpriteFiles("levels/ruins")) out.push_back(std::move(f));
        return out;
    }();
    for (const fixtures::WadFile& f : files) {
        if (fixtures::wadNormaliseName(f.name) != fixtures::wadNormaliseName(name)) continue;
        if (!black) return f;
        // The black picture of the disc's one's depth: its size tells it.
        for (int bits : {4, 8}) {
            fixtures::AtImage at;
            std::string error;
            fixtures::atFromRgba("black", 64, 64, bits, std::vector<u32>(64 * 64, fixtures::rgba(0, 0, 0)), 0, &at, &error);
            fixtures::WadFile out{f.name, fixtures::writeAt(at)};
            if (out.bytes.size() == f.bytes.size()) return out;
        }
        ADD_FAILURE() << name << " is no 64 x 64 picture of 4 or 8 bits";
        return f;
    }
    ADD_FAILURE() << "the disc has no " << name;
    return {};
}

// Fields of a run whose pictures are drawn, both ends included.
struct DrawnFields {
    u64 first, last;
};

// The field of the running level's first frame, the test's hook, and the
// fields whose pictures the GS draws (every field unless the test names some).
struct LevelRun {
    u64 firstField = 0;
    bool started = false;
    void (*hook)() = nullptr;
    bool someFieldsOnly = false;
    std::vector<DrawnFields> drawn;
    bool drawNext = false;  // the hook asked for the next field's picture
    u32 drawnInARow = 0;    // fields drawn whole up to this one
};

inline LevelRun& levelRun() {
    static LevelRun r;
    return r;
}

// The pictures the next runRuins draws: most of a demo run's time under the
// emulator goes into drawing, and a test that looks at the state of a few
// hundred fields needs pictures of only a few of them. drawNoPictures: none;
// drawPicturesAround: the fields named and the few before them (a picture
// read in field f shows what was drawn over the fields before it, and the
// frame-reading effects read the frame before that). The game runs the same either way (the GS
// leaves the pixels undrawn and VU1 makes none), but for the lens flare, which reads the depth
// back: a test of it draws what the flare looks at. With one of the
// VORUNDEL_*_SHOTS variables set, every field is drawn for the shots.
inline LevelRun& pendingDrawing() {
    static LevelRun r;
    return r;
}
inline bool shotsAsked() {
    for (const char* v : {"VORUNDEL_EFFECT_SHOTS", "VORUNDEL_KNOCKB_SHOTS", "VORUNDEL_NPC_SHOTS", "VORUNDEL_FIGHT_SHOTS"})
        if (getenv(v)) return true;
    return false;
}
inline void drawNoPictures() {
    pendingDrawing().someFieldsOnly = !shotsAsked();
    pendingDrawing().drawn.clear();
}
inline void drawPicturesAround(std::initializer_list<u64> fields, u64 before = 5, u64 after = 1) {
    drawNoPictures();
    for (u64 f : fields) pendingDrawing().drawn.push_back({f > before ? f - before : 0, f + after});
}
inline void drawPicturesFrom(u64 first, u64 last) {
    drawNoPictures();
    pendingDrawing().drawn.push_back({first, last});
}
// From the hook of a run that draws some fields only: the next field's
// picture is drawn too (for pictures taken when the game reaches a state, not
// at a field known before: ask from the state's first field on, a few fields
// before looking).
inline void drawNextField();

// Fields since the running level's first frame (0 in that frame). Demo tests
// count their times from here, so that what the disc loads before the level
// starts does not move them.
inline u64 levelField() { return host::fieldCount() - levelRun().firstField; }

inline bool fieldDrawn(const LevelRun& r, u64 field) {
    if (!r.someFieldsOnly) return true;
    for (const DrawnFields& d : r.drawn)
        if (field >= d.first && field <= d.last) return true;
    return false;
}

inline void levelFrame() {
    LevelRun& r = levelRun();
    if (!r.started) {
        r.started = true;
        r.firstField = host::fieldCount();
        host::padScriptStart();
        // The load drew every field before the level's first: a picture read
        // in its first fields is whole.
        r.drawnInARow = host::gsDrawing() ? 3 : 0;
    }
    r.drawnInARow = host::gsDrawing() ? r.drawnInARow + 1 : 0;
    r.drawNext = false;
    if (r.hook) r.hook();
    host::gsSetDrawing(r.drawNext || fieldDrawn(r, levelField() + 1));
}

inline void drawNextField() { levelRun().drawNext = true; }

// From the hook of a test that reads only the pixels of the rectangle
// (x0, y0)-(x1, y1) of the frame drawn (corners included), and no effect
// that reads the frame back: from the next picture on, the frames get only
// that rectangle, each of its pixels as a whole picture has it. Most of a
// drawn field's time under the emulator goes into its pixels. Ends with the run.
inline void drawOnlyRectangle(int x0, int y0, int x1, int y1) {
    // A run keeping its pictures (a VORUNDEL_..._SHOTS variable) draws them whole.
    for (char** e = environ; *e; e++) {
        const std::string_view v(*e);
        const size_t eq = v.find('=');
        if (v.starts_with("VORUNDEL_") && eq != std::string_view::npos && v.substr(0, eq).ends_with("SHOTS")) return;
    }
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    host::gsLimitDrawing(0, static_cast<u32>(d->depthBufferPage), x0, y0, x1, y1);
}

// A picture looked at in this field must have been drawn: the run draws it
// (see drawPicturesAround).
inline void expectDrawn(const char* what) {
    const LevelRun& r = levelRun();
    if (r.someFieldsOnly && r.drawnInARow < 3)
        ADD_FAILURE() << what << " read in field " << levelField() << ", whose picture the run does not draw";
}

// Set before a runRuins for that run only: a disc folder it boots instead of
// the test disc (the one mkdemo writes), a card folder it uses as it is (a
// fresh empty one otherwise), and what runs after the engine's start and
// before the level loop (the shell's choice, such as a saved game to load).
struct RunStart {
    std::string disc;
    std::string cards;
    void (*beforeLevels)() = nullptr;
};
inline RunStart& pendingStart() {
    static RunStart s;
    return s;
}

// Runs the demo level in the final play mode with `hook` called every frame
// (the hook ends the level) and the pads following `pad` when it has steps;
// the run's exit code. The script holds the pads still until the level's
// first frame, and its frames count from there (as levelField() does).
// `extra` files join the disc; `level` is another level of the same disc
// (the grid, whose start file comes in `extra`); `loose` files lie on the
// disc beside the WAD (a movie); `gameFrame` gives the game's 512-wide
// frame, as its start-up sets it (the screens after a level and the effects
// that read the frame back need it; off only for a test of the plain
// start-up frame).
inline int runRuins(void (*hook)(), const std::vector<fixtures::PadScriptStep>& pad = {},
                    const std::vector<fixtures::WadFile>& extra = {}, eLevel level = kLevelRuins,
                    const std::vector<std::pair<std::string, std::vector<u8>>>& loose = {},
                    bool gameFrame = true) {
    const std::string dir = padtest::resetHost("ruins");
    const RunStart start = std::move(pendingStart());
    pendingStart() = RunStart{};
    if (!start.cards.empty()) host::options().cards = start.cards;
    if (!pad.empty()) {
        host::options().padScript = dir + "/pad.txt";
        if (!fixtures::writePadScript(host::options().padScript, pad)) return -1;
    }
    if (start.disc.empty()) {
        engtest::mountDisc(ruinsWad(extra), loose);
    } else {
        std::string error;
        if (!host::discMount(start.disc, &error)) return -1;
        engtest::discMounted() = true;
    }
    levelRun() = LevelRun{};
    levelRun().hook = hook;
    levelRun().someFieldsOnly = pendingDrawing().someFieldsOnly;
    levelRun().drawn = std::move(pendingDrawing().drawn);
    pendingDrawing() = LevelRun{};
    host::padScriptWait(true);
    gLevelFrameHook = levelFrame;
    s_playMode = kPlayModeFinal;
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        if (gameFrame) engAntiAliasOn(1);
        if (start.beforeLevels) start.beforeLevels();
        runLevels(level);
    });
    gLevelFrameHook = nullptr;
    host::gsSetDrawing(true);
    host::gsDrawWhole();
    host::padScriptWait(false);
    s_playMode = kPlayModeDebug;
    engtest::mountDisc();
    return rc;
}

// The player of the running level; null when there is none (yet).
inline Player* player() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(static_cast<Obj3D*>(o)) : nullptr;
}

// The ruins' first enemy (kind 9), null before it is made.
inline Npc* demoEnemy() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objId == 9 && h->obj->objClass == kObjNpc) return static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
    return nullptr;
}

// Where the player stands inside the box just ahead of the start (x -3 to 3,
// z -28 to -25), whose record lets group 1 in once he walks into it; and the
// start, clear of it.
inline constexpr float kInStartBox[2] = {0.0f, -26.5f};
inline constexpr float kStartSpot[2] = {0.0f, -30.0f};

// The left stick pushed fully toward a world heading, through the camera's
// look direction as the pad turns it (the pad's input, set for the fields to
// come until it is let go).
inline void push(float heading) {
    Camera* c = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    const float rel = heading - (c ? c->getLookDir() : 0.0f);
    host::padSetInput(0, 0, padtest::input(0, static_cast<u8>(128.0f - 127.0f * std::sin(rel)),
                                          static_cast<u8>(128.0f - 127.0f * std::cos(rel))));
}
// The right stick pushed fully toward a world heading (its aim beam takes
// the enemies it sweeps into his lock groups), the other input let go.
inline void aim(float heading) {
    Camera* c = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    const float rel = heading - (c ? c->getLookDir() : 0.0f);
    host::padSetInput(0, 0, padtest::input(0, 0x80, 0x80, static_cast<u8>(128.0f - 127.0f * std::sin(rel)),
                                          static_cast<u8>(128.0f - 127.0f * std::cos(rel))));
}
inline void letGo() { host::padSetInput(0, 0, padtest::input(0)); }
inline void press(u16 buttons) { host::padSetInput(0, 0, padtest::input(buttons)); }
// Steers the player by the stick to (x, z); true (the stick let go) once he is within 0.5 of it.
inline bool runTo(const Point4d* at, float x, float z) {
    const float dx = x - at->x, dz = z - at->z;
    if (dx * dx + dz * dz < 0.25f) {
        letGo();
        return true;
    }
    push(std::atan2(dx, dz));
    return false;
}

// Steers the player by the stick along a way of points (x, z), from the
// point `*leg` on (each reached moves it on); true (the stick let go) once
// he is within 0.5 of the last.
inline bool runAlong(const Point4d* at, const float (*way)[2], int points, int* leg) {
    while (*leg < points && runTo(at, way[*leg][0], way[*leg][1])) ++*leg;
    return *leg >= points;
}

// Whether the start box's record has let group 1 (the first ruins enemy,
// its pickups and the streamed things beside it) in, in the player's table.
inline bool enemyGroup1In() { return game.objManager.visibleGroups[ObjManager::kVisibleToPlayer][1] != 0; }
// Steers the player by the stick into the start box until its record has
// let group 1 in; true (the stick let go) once it has.
inline bool intoStartBox(const Player* p) {
    if (enemyGroup1In()) {
        letGo();
        return true;
    }
    runTo(const_cast<Player*>(p)->getPosition(), kInStartBox[0], kInStartBox[1]);
    return false;
}

// Ends the running level and goes back to the shell (once: the exit fades
// out over the next frames).
inline void endLevel() {
    if (exittest::exitPending()) return;
    game.returnToShell = 1;
    game.exitLevel(1);
    game.levelManager.nextLevel = kLevelNone;
}

// A pixel read while only a rectangle is drawn must lie in it (an undrawn
// one would let a check pass that looks at nothing).
inline void expectInDrawnRectangle(int x, int y) {
    s32 r[4];
    if (host::gsDrawingLimit(r) && (x < r[0] || y < r[1] || x > r[2] || y > r[3]))
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") read in field " << levelField()
                      << " outside the rectangle drawn (" << r[0] << ", " << r[1] << ")-(" << r[2] << ", " << r[3] << ")";
}

// A pixel (0xBBGGRR) of the frame this field drew into (the GS's FRAME_1 base).
inline u32 drawnPixel(int x, int y) {
    expectDrawn("a pixel of the frame drawn");
    expectInDrawnRectangle(x, y);
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const u32 page = static_cast<u32>(host::gsRegister(host::kGsFrame_1) & 0x1FF);
    return host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth), static_cast<u32>(x),
                             static_cast<u32>(y));
}

// The depth the frame drawn holds at a pixel: its depth buffer (ZBUF_1's
// base and format, the frame's width), read as the GS stores it.
inline u32 drawnDepth(int x, int y) {
    expectDrawn("a depth of the frame drawn");
    expectInDrawnRectangle(x, y);
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const u64 zbuf = host::gsRegister(host::kGsZbuf_1);
    const u32 psm = 0x30 | static_cast<u32>((zbuf >> 24) & 0xF);
    return host::gsReadPixel(psm, static_cast<u32>(zbuf & 0x1FF) * 32, static_cast<u32>(d->frameBufferWidth),
                             static_cast<u32>(x), static_cast<u32>(y));
}

// How far ahead of the render camera a world point lies (its view depth).
inline float viewDistance(const Point4d& world) {
    const tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    return cam ? (world * cam->worldToCamera).z : 0.0f;
}

// The depth the game's 16-bit depth buffer gives a point at view depth `z`:
// the engine's default camera for it, near 0.25 at 61440, far 60000 at 0.
inline float sixteenBitDepth(float z) {
    constexpr float n = 0.25f, f = 60000.0f, nearDepth = 61440.0f;
    return f * n * nearDepth / ((f - n) * z) - nearDepth * n / (f - n);
}

// A pixel (0xBBGGRR) of the frame on show: the last finished frame, with its
// end-of-frame drawing. The buffer is the one read circuit 1 scans out (its
// DISPFB1 base and width: the buffers swap every frame); x and y are frame
// pixels, before the display's magnification.
inline u32 shownPixel(int x, int y) {
    expectDrawn("a pixel of the frame on show");
    expectInDrawnRectangle(x, y);
    const u64 dispfb = host::gsPrivRead(host::kGsDispfb1);
    return host::gsReadPixel(host::kPsmCt24, static_cast<u32>(dispfb & 0x1FF) * 32, static_cast<u32>((dispfb >> 9) & 0x3F),
                             static_cast<u32>(x), static_cast<u32>(y));
}

// The size in pixels of the frame the game draws into: the display's width and
// height (already halved when each field is drawn at half height).
inline int frameWidth() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return d ? d->settings.width : 0;
}
inline int frameHeight() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return d ? d->settings.height : 0;
}

// For a person to look at: the frame on show (or, with `drawn`, the one this
// field drew) written as DIR/`name` when the environment variable
// `dirVariable` names a folder DIR.
inline void keepPicture(const char* dirVariable, const std::string& name, bool drawn = false) {
    const char* dir = std::getenv(dirVariable);
    if (!dir || frameWidth() <= 0) return;
    host::GsPicture pic;
    pic.width = static_cast<u32>(frameWidth());
    pic.height = static_cast<u32>(frameHeight());
    for (int y = 0; y < frameHeight(); y++)
        for (int x = 0; x < frameWidth(); x++)
            pic.pixels.push_back((drawn ? drawnPixel(x, y) : shownPixel(x, y)) | 0xFF000000u);
    std::string error;
    host::writePng(std::string(dir) + "/" + name, pic, &error);
}

// Where the frame shows a world point (the render camera's view, less the GS
// offset); false behind the camera or off the frame.
inline bool toPixel(const Point4d& world, int* x, int* y) {
    const tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return false;
    const Point4d s = world * cam->worldToScreen;
    if (!(s.w > 0.0f)) return false;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    *x = static_cast<int>(s.x / s.w - ox), *y = static_cast<int>(s.y / s.w - oy);
    return *x > 0 && *y > 0 && *x < frameWidth() && *y < frameHeight();
}

}  // namespace demotest
