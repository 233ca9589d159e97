// The sprite and particle editor pages. They write straight into the
// definition store of the effects manager and into the live particle systems
// made from its definitions, so every change shows at once; the save pages
// write the store back to the development host and the load page reads the
// global and the level's data files again.
#include "debug/menu_spriteed.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "debug/menu1.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"
#include "tSystem/sysStatus.h"

// The id the "Add Particle System" page steps through, and the one a new generic definition takes.
int newSystemID = 0;
// A working copy of the edited definition's id. menu_editSystemMenu fills it on opening, and the
// ID line steps it and writes it back into the definition.
int currentSystemID = 0;
// Runs from 0 to 9 and picks one block of a hundred environment ids: 0 stands for 1000 - 1099, 9
// for 1900 - 1999.
int savePredefinedRangeIndex = 0;
// Held as s64 because the number lines of the export page edit these two variables in place
// through s64 pointers.
s64 firstSaveSystemID = 1000, lastSaveSystemID = 1099;
// An index into the store's global texture list. The index may equal globalTextureCount, so the
// list is walked from 0 to the count inclusive.
u32 gSpriteEdGlobalTexture = 0;

namespace {

bool pressed(u32 mask) { return mscai_isButtonPressed(0, mask, false); }

constexpr float kRaise = 3.0f;          // new sprites and systems start this far above the player
constexpr u32 kSpritesPerKindMax = 49;  // a kind with this many takes no more
// Indexed by sprite kind, 1 to 4; entry 0 only fills the place of kind 0, "no kind". The steps of
// 50 must agree with the division in spriteKind.
constexpr u32 kFirstId[5] = {0, 0, 50, 100, 150};

// The position in this table is the system id, so the order matters. ConvertSystemIDToName reads
// it for ids 0 to 17 and carries that limit as a plain number: a changed table needs a changed
// limit there.
constexpr const char* kGlobalSystemNames[] = {
    "SFX_BLOOD",          "SFX_FLAIR",           "SFX_SPARK",
    "SFX_BLOCK0",         "SFX_BLOCK1",          "SFX_ARROW_TRAIL",
    "SFX_WEAPON_BLOOD",   "SFX_GIANT_DIG_OUT_ROCK", "SFX_GIANT_ROCK_IMPACT0",
    "SFX_GIANT_ROCK_IMPACT1", "SFX_GIANT_GROUND_SLAM", "SFX_GIANT_FALL",
    "SFX_FOOT_PRINT0",    "SFX_FOOT_PRINT1",     "SFX_FOOT_PRINT2",
    "SFX_KNOCKB_FALL0",   "SFX_UNDEAD_RISING",   "SFX_UNDEAD_TRANSFORM",
};

// Null while there is no effects manager, so the callbacks test the result before they touch the
// store.
SpriteEd* store() { return gSfxManager ? gSfxManager->spriteEd : nullptr; }
ParticleManager* particles() { return gSfxManager ? gSfxManager->particleManager : nullptr; }

// The editor's choices kept in the store's editor words (word 0 is the
// preview's flag); every parse of a data file clears them. The chosen global
// texture is the module's own.
u32& systemIndex(SpriteEd* e) { return e->editorWords[1]; }
// The slot within the current system that a sprite choice applies to when its global-changes word
// is off. It goes back to 0 when a definition is added or a system is selected.
u32& particleNumber(SpriteEd* e) { return e->editorWords[2]; }
// An index into the local texture list, shared by the texture page and the first-frame page.
// menu_editSpriteMenu loads it from the sprite, and a new textured sprite takes it as its texture.
u32& localTexture(SpriteEd* e) { return e->editorWords[3]; }

// Ids fall into four blocks of 50, one for each kind: 49 / 50 + 1 gives kind 1, 120 / 50 + 1 gives
// kind 3. From 200 on the result is 0, which the accessors below answer with null.
int spriteKind(u32 id) { return id < 200 ? static_cast<int>(id / 50) + 1 : 0; }
bool texturedKind(int k) { return k == 2 || k == 4; }
bool rotatedKind(int k) { return k == 3 || k == 4; }

// The record the sprite pages work on, looked up again in each callback rather than kept, so a
// changed id takes effect at once. Callers must be ready for null.
Sprite* currentSprite() {
    SpriteEd* e = store();
    return e ? e->SpriteRecord(e->currentSpriteId) : nullptr;
}
int currentKind() {
    SpriteEd* e = store();
    return e ? spriteKind(e->currentSpriteId) : 0;
}
// The casts have no check of their own: kind must belong to the record s points to. It comes from
// currentKind() for the current sprite or from the kind just constructed. An untextured kind gives
// null.
u32* textureOf(Sprite* s, int kind) {
    if (kind == 2) return &static_cast<EdSprite*>(s)->texture;
    if (kind == 4) return &static_cast<EdSpriteRTX*>(s)->texture;
    return nullptr;
}
// Follows the same rule as textureOf: the kind must match the record, and kinds without a texture
// give null.
u16* firstFrameOf(Sprite* s, int kind) {
    if (kind == 2) return &static_cast<EdSprite*>(s)->firstFrame;
    if (kind == 4) return &static_cast<EdSpriteRTX*>(s)->firstFrame;
    return nullptr;
}
// Only the rotated kinds 3 and 4 hold angles; for the others the null makes the rotation page
// refuse to open.
xyzAngle* anglesOf(Sprite* s, int kind) {
    if (kind == 3) return &static_cast<EdSpriteR*>(s)->angles;
    if (kind == 4) return &static_cast<EdSpriteRTX*>(s)->angles;
    return nullptr;
}

// Points into the definition table at the editor's system index. With an empty table index 0 is
// not below the count 0, so the result is null and the system pages do not open.
EdSystem* currentSystem() {
    SpriteEd* e = store();
    return e && systemIndex(e) < e->systemCount ? &e->definitions[systemIndex(e)] : nullptr;
}
// The definition's live system, when it still runs: a system that ended by
// itself went back to the pool and may belong to someone else now.
ParticleSystem* liveSystem(EdSystem* d) {
    // The manager is asked about the remembered pointer before anything reads through it, since
    // the pointer alone does not tell whether the system still runs.
    ParticleManager* pm = particles();
    return d && d->system && pm && pm->IsLiveSystem(d->system) ? d->system : nullptr;
}
// Checks the type before the cast, because the particle array and the store pointer used by
// callers belong to GenericSystem.
GenericSystem* liveGeneric(EdSystem* d) {
    ParticleSystem* s = liveSystem(d);
    return s && s->type == PART_SYS_GENERIC ? static_cast<GenericSystem*>(s) : nullptr;
}

// A particle made again from its sprite id and sent off anew.
void restartParticle(GenericSystem* g, GenericParticle* p) {
    // Slots of a system's particle array can be empty, so callers may pass them on without a test.
    if (!p) return;
    if (p->sprite) p->sprite->lifetime = 0;  // released at the sprite manager's next pass
    // The old sprite is let go before Init runs, so the particle no longer refers to a sprite that
    // is about to be released.
    p->sprite = nullptr;
    // The system's own store comes first; the editor's store stands in when the system has none.
    p->Init(particles(), g->spriteEd ? g->spriteEd : store());
    g->SetupParticle(p, 0.0f);
}

Obj3D* playerModel() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->is3D() ? static_cast<Obj3D*>(o) : nullptr;
}
// A point 3 units over the player's position with w = 1. Without a player model, or without a
// position for it, the point is (0, 3, 0), so new objects still get a defined place.
Point4d abovePlayer() {
    Obj3D* p = playerModel();
    const Point4d* at = p ? p->getPosition() : nullptr;
    return at ? Point4d(at->x, at->y + kRaise, at->z, 1.0f) : Point4d(0.0f, kRaise, 0.0f, 1.0f);
}

// Values stand in a column 160 to the right of the label, which is drawn at the cursor itself by
// printLabel.
void printValue(const char* text) { menu_printString(fMenuCursor_x + 160, fMenuCursor_y, text); }
void printLabel(_MenuBaseItem* item) { menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel()); }

// A number line over one of the page's data words, starting at `value`.
void addNumber(_Menu* page, const char* label, unsigned word, s64 value, s64 lo, s64 hi) {
    // The value is stored in the page first and the line then edits that word in place. Two lines
    // of one page must not share a word number, and the page's parser has to read the same numbers
    // back.
    page->setData(word, value);
    page->addNumberItem(label, page->dataWord(word), lo, hi);
}

// A line that only shows (a header keeps the cursor off it) or a chooser
// stepped by its edit callback.
void addShown(_Menu* page, const char* label, MenuItemFn display, u32 w0 = 0) {
    // The extra word reaches the display callback as item->user[0]; fileLineDisplay uses it to
    // know which file to name.
    page->addHeaderItem(label, nullptr, nullptr, display, w0);
}
// The line has no value pointer and an empty range, so the stepping is left entirely to the edit
// callback and the drawing to the display callback.
void addChooser(_Menu* page, const char* label, MenuItemFn edit, MenuItemFn display) {
    page->addNumberItem(label, nullptr, 0, 0, edit, nullptr, display);
}

// Steps a wrapping index through 0 .. last with d-pad left and right.
bool stepWrapping(u32& index, u32 last) {
    // The end value `last` is included. With last = 9, right takes 9 to 0 and left takes 0 to 9.
    // An index already past the end comes back into range: right gives 0, left gives last. Right
    // wins when both are pressed.
    if (pressed(kMenuKeyDpadRight)) {
        index = index >= last ? 0 : index + 1;
        return true;
    }
    if (pressed(kMenuKeyDpadLeft)) {
        index = index == 0 || index > last ? last : index - 1;
        return true;
    }
    // False tells the caller that nothing was pressed, so it can leave dependent values alone.
    return false;
}

// ---- the pages of three numbers ----

enum : unsigned { kX, kY, kZ };

// Builds a page whose three numbers sit in words kX to kZ. `shown` turns the floats into the
// integers being edited, and the parser must use the opposite conversion with the same factor, or
// values would change merely by opening the page.
void addTriple(_Menu* page, const char* title, const char* const (&labels)[3], const float (&xyz)[3],
               s64 (*shown)(float), s64 lo, s64 hi, MenuPageFn parser) {
    page->begin(title, nullptr);
    page->addHeaderItem("");
    for (unsigned i = 0; i < 3; i++) addNumber(page, labels[i], i, shown(xyz[i]), lo, hi);
    page->setParser(parser);
    page->end();
}

// A system vector and where the live system keeps it.
struct SystemVector {
    // The two member pointers name the same quantity in the stored definition and in the running
    // system. One page builder and one parser can thus serve all five vectors.
    Vector3d EdSystem::*definition;
    Vector3d ParticleSystem::*live;
};
constexpr SystemVector kVelocity{&EdSystem::velocity, &ParticleSystem::particleVelocity};
// The live field has another name here: the definition's gravity drives particleGravity. Its
// variance below goes to particleGravityVariance in the same way.
constexpr SystemVector kGravity{&EdSystem::gravity, &ParticleSystem::particleGravity};
constexpr SystemVector kPosVar{&EdSystem::positionVariance, &ParticleSystem::positionVariance};
constexpr SystemVector kVelVar{&EdSystem::velocityVariance, &ParticleSystem::velocityVariance};
constexpr SystemVector kGravVar{&EdSystem::gravityVariance, &ParticleSystem::particleGravityVariance};

// Numbers are edited in thousandths, so a stored 0.125 shows as 125 and the limits of 32767
// correspond to 32.767. systemVectorParser undoes this with the matching factor.
bool systemVectorPage(_Menu* page, const char* title, const char* const (&labels)[3], const SystemVector& v,
                      MenuPageFn parser) {
    EdSystem* d = currentSystem();
    if (!d) return false;
    const Vector3d& at = d->*v.definition;
    addTriple(page, title, labels, {at.x, at.y, at.z}, _convertFloatToFixed1000, -32767, 32767, parser);
    return true;
}

// The definition is written whether or not a system runs, since it is what gets saved. The live
// system takes the same value only when it is still the definition's own.
bool systemVectorParser(_Menu* page, const SystemVector& v) {
    EdSystem* d = currentSystem();
    if (!d) return false;
    const Vector3d value(_convertFixedToFloatThousandth(page->getData(kX)),
                         _convertFixedToFloatThousandth(page->getData(kY)),
                         _convertFixedToFloatThousandth(page->getData(kZ)));
    d->*v.definition = value;
    if (ParticleSystem* s = liveSystem(d)) s->*v.live = value;
    return true;
}

// ---- the vertex colour pages ----

enum : unsigned { kRed, kGreen, kBlue, kAlpha };

// The vertex must be 0 to 3. The parser passed in has to be the one for the same vertex, because
// the page itself does not store which corner it edits.
bool vertexColourPage(_Menu* page, unsigned vertex, MenuPageFn parser) {
    Sprite* s = currentSprite();
    if (!s) return false;
    char title[kMenuLabelSize];
    std::snprintf(title, sizeof title, "Edit Vertex %u RGB+Alpha", vertex);
    page->begin(title, nullptr);
    page->addHeaderItem("");
    const SprColour& c = s->colour[vertex];
    addNumber(page, "red", kRed, c.r, 0, 255);
    addNumber(page, "green", kGreen, c.g, 0, 255);
    addNumber(page, "blue", kBlue, c.b, 0, 255);
    addNumber(page, "Alpha", kAlpha, c.a, 0, 255);
    page->setParser(parser);
    page->end();
    return true;
}

// Writes the four words back into the sprite record itself. The page's lines hold them to 0 - 255,
// so no limit is applied here.
bool vertexColourParser(_Menu* page, unsigned vertex) {
    Sprite* s = currentSprite();
    if (!s) return false;
    SprColour& c = s->colour[vertex];
    c.r = static_cast<s32>(page->getData(kRed));
    c.g = static_cast<s32>(page->getData(kGreen));
    c.b = static_cast<s32>(page->getData(kBlue));
    c.a = static_cast<s32>(page->getData(kAlpha));
    return true;
}

// ---- adding a system ----

// The defaults of a new definition at the end of the table; null when the
// table is full.
EdSystem* newDefinition(SpriteEd* e, u32 type, u16 count) {
    // The slot is filled but not yet counted: systemCount goes up only in addDefinition. Until
    // then currentSystem() cannot reach the new definition, and a second call would hand out the
    // same slot.
    if (e->systemCount >= SpriteEd::kMaxSystems) return nullptr;
    EdSystem& d = e->definitions[e->systemCount];
    // The table's slots already hold objects, so the old one is destroyed and a fresh one built in
    // its place. Fields not set below then start from the constructor's values instead of those of
    // an earlier definition.
    d.~EdSystem();
    new (&d) EdSystem();
    d.type = type;
    d.position = abovePlayer();
    d.velocity = Vector3d(0.125f, 0.107f, 0.0f);
    d.positionVariance = Vector3d(0.001f, 0.001f, 0.001f);
    d.velocityVariance = Vector3d(0.019f, 0.021f, 0.018f);
    d.gravity = Vector3d(0.0f, -0.005f, 0.0f);
    d.gravityVariance = Vector3d(0.0f, 0.0f, 0.0f);
    d.particleLife = 2.0f;
    d.wakeTimeVariance = 0.025f;
    // The caller gives the count, because the live system it starts afterwards must be created
    // with the same number of particles.
    d.particleCount = count;
    return &d;
}

// The first sprite id of the first kind that has sprites.
u32 firstSpriteId(const SpriteEd* e) {
    // Goes through the kinds in id order. If only kinds 3 and 4 have sprites the result is 100,
    // the start of kind 3; with no sprites at all it is 0.
    for (int k = 1; k <= 4; k++)
        if (e->spriteCount[k - 1]) return kFirstId[k];
    return 0;
}

// The live system of a new definition, started at its position.
void startSystem(SpriteEd* e, EdSystem* d, u16 count) {
    // Creation may fail, for want of a manager or of a system. The function then returns without
    // touching d->system, and the definition can still be edited and saved without a preview.
    ParticleManager* pm = particles();
    ParticleSystem* s = pm ? pm->CreateSystem(static_cast<eParticleSystem>(d->type), count, -1) : nullptr;
    if (!s) return;
    if (s->type == PART_SYS_GENERIC) {
        GenericSystem* g = static_cast<GenericSystem*>(s);
        // The particles get their sprite id and the system its store before InitSystem below, so
        // both are in place when the system is started.
        const u32 id = firstSpriteId(e);
        for (u32 i = 0; i < g->numParticles; i++)
            if (g->particles[i]) g->particles[i]->spriteId = id;
        g->spriteEd = e;
    }
    // The live system works on its own copies of these values. That is why the page parsers write
    // a change twice, to the definition and to the system.
    s->particleVelocity = d->velocity;
    s->positionVariance = d->positionVariance;
    s->velocityVariance = d->velocityVariance;
    s->particleGravity = d->gravity;
    s->particleGravityVariance = d->gravityVariance;
    s->particleWakeVariance = d->particleWakeVariance;
    s->particleLife = d->particleLife;
    s->particleLifeVariance = d->particleLifeVariance;
    s->wakeTime = d->wakeTime;
    s->wakeTimeVariance = d->wakeTimeVariance;
    pm->InitSystem(s, &d->position);
    // Just these two flags pass from the definition to the live system; other bits set in d->flags
    // are masked out.
    s->SetSystemFlags(d->flags & (PSF_CONTINUOUS | PSF_ATTACHED));
    // Remembered last, once the system is fully set up. liveSystem() checks this pointer with the
    // manager before each later use.
    d->system = s;
}

// The new definition joins the table: the particle number starts again and
// the current index moves up by one when other definitions existed.
void addDefinition(SpriteEd* e) {
    particleNumber(e) = 0;
    // The count is tested before it is raised: the first definition leaves the index at 0, and a
    // second one added after it moves the index to 1.
    if (e->systemCount) systemIndex(e)++;
    e->systemCount++;
}

// ---- files ----

enum : u32 { kFileGlobal, kFileLocal, kFileRange };
constexpr const char* kGlobalFile = "sprite/global.spf";

// False means that no level is there to name a directory; the global file needs none and cannot
// fail.
bool fileName(u32 which, char* out, unsigned size) {
    if (which == kFileGlobal) {
        std::snprintf(out, size, "%s", kGlobalFile);
        return true;
    }
    return which == kFileLocal ? CreateLevelFileName(out, size) : CreateLevelRangeFileName(out, size);
}

// A data file into the store. The development host's copy, which "Save
// Data" writes, comes before the disc's in the debug play mode, as for
// every data file the debug menus write back.
void loadDataFile(SpriteEd* e, const char* file) {
    // A size above zero means the host has a copy. That one is parsed directly from the loaded
    // bytes, without going through the store's own load.
    if (gameHostFileSize(file) > 0) {
        unsigned size = 0;
        const u8* data = static_cast<const u8*>(msc_loadFile(file, &size));
        const sysFileScope reading(file);
        e->ParseData(data, size, file);
        return;
    }
    // The parse depends on a successful load; if the file cannot be loaded, nothing is parsed.
    if (e->load(file)) e->ParseLoadedData();
}

// Draws the path a save would go to. The path is built anew on each draw, so it follows the
// current level.
bool fileLineDisplay(_MenuBaseItem* item) {
    char name[160];
    if (!fileName(item->user[0], name, sizeof name)) std::snprintf(name, sizeof name, "NO LEVEL");
    menu_printString(fMenuCursor_x, fMenuCursor_y, name);
    return true;
}

// Packs the id range and the sprite choice for the store. A global save also hands over the global
// texture table with the number 22; a local one passes 0 and null in their place.
bool saveSubset(int first, int last, bool globalSprites, const char* file) {
    SpriteEd* e = store();
    if (!e || !file) return false;
    SpriteEdSubsetSpecifier spec{first, last, globalSprites, globalSprites ? 22 : 0,
                                 globalSprites ? kSpriteEdGlobalTextures : nullptr};
    return e->saveSubset(spec, file);
}

}  // namespace

// ---- names and numbers ----------------------------------------------------------------------

void ConvertSystemIDToName(int id, char* out, unsigned size) {
    // Examples: 1005 gives "Env system 1005", 2 gives "SFX_SPARK", and 18 gives "Unused (18)". The
    // longer names are cut to the buffer by snprintf.
    if (id >= 1000 && id <= 1999) std::snprintf(out, size, "Env system %i", id);
    else if (id >= 0 && id < 18) std::snprintf(out, size, "%s", kGlobalSystemNames[id]);
    else std::snprintf(out, size, "Unused (%i)", id);
}

// The number lines work on integers, so floats are scaled for them; adding one half before the
// cast rounds a positive value to the nearest step. 0.107 becomes 107.5 and is stored as 107,
// which _convertFixedToFloatThousandth turns back into about 0.107.
s64 _convertFloatToFixed1000(float f) { return static_cast<s64>(f * 1000.0f + 0.5f); }
s64 _convertFloatToFixed100(float f) { return static_cast<s64>(f * 100.0f + 0.5f); }
s64 _convertFloatToFixed10(float f) { return static_cast<s64>(f * 10.0f + 0.5f); }
s64 _convertFloatToFixed(float f) { return static_cast<s64>(f + 0.5f); }
// This and the three below undo the conversions above. A page must pair the functions by factor:
// thousandths with 1000, hundredths with 100, tenths with 10.
float _convertFixedToFloatThousandth(s64 n) { return static_cast<float>(n) * 0.001f; }
float _convertFixedToFloatHundredth(s64 n) { return static_cast<float>(n) * 0.01f; }
float _convertFixedToFloatTenth(s64 n) { return static_cast<float>(n) * 0.1f; }
float _convertFixedToFloat(s64 n) { return static_cast<float>(n); }

// Writes the directory with its closing slash, so callers append a file name directly. Without
// level information it returns false and leaves `out` as it was.
bool CreateLevelDirName(char* out, unsigned size) {
    const LevelInfo* info = game.levelManager.getInfo();
    if (!info) return false;
    std::snprintf(out, size, "%s/", info->directory);
    return true;
}

bool CreateLevelFileName(char* out, unsigned size) {
    char dir[96];
    if (!CreateLevelDirName(dir, sizeof dir)) return false;
    std::snprintf(out, size, "%sspriteed.spf", dir);
    return true;
}

// The exported range has a file name of its own, so an export does not write over the level's
// spriteed.spf.
bool CreateLevelRangeFileName(char* out, unsigned size) {
    char dir[96];
    if (!CreateLevelDirName(dir, sizeof dir)) return false;
    std::snprintf(out, size, "%ssprrange.spf", dir);
    return true;
}

// Steps an id through two separate ranges, the global ids from 0 and the environment ids, as if
// they were one ring. The d-pad moves by 1 and the shoulder buttons by 10.
void EditSystemID(int& id) {
    int step = 0;
    if (pressed(kMenuKeyDpadRight)) step = 1;
    else if (pressed(kMenuKeyDpadLeft)) step = -1;
    else if (pressed(kMenuKeyR1)) step = 10;
    else if (pressed(kMenuKeyL1)) step = -10;
    if (!step) return;
    SpriteEd* e = store();
    // The store's range values count as given when the second one is not zero; otherwise all three
    // limits fall back to 50, 1000 and 1999 together.
    const bool set = e && e->editorValues[1];
    const int lastGlobal = set ? static_cast<int>(e->editorValues[0]) : 50;
    const int firstEnv = set ? static_cast<int>(e->editorValues[1]) : 1000;
    const int lastEnv = set ? static_cast<int>(e->editorValues[2]) : 1999;
    // A step of ten is walked one id at a time so that it crosses the gap between the ranges
    // exactly. With the default limits, R1 on 45 goes through 50, jumps to 1000 and ends at 1004;
    // one step down from 0 gives 1999.
    for (int n = step > 0 ? step : -step; n > 0; n--) {
        if (step > 0) id = id == lastGlobal ? firstEnv : id == lastEnv ? 0 : id + 1;
        else id = id == 0 ? lastEnv : id == firstEnv ? lastGlobal : id - 1;
    }
}

// ---- root pages -----------------------------------------------------------------------------

namespace {

// The editor's root pages: while one is open the effects draw the preview
// of every definition.
bool editorClosed(_Menu*) {
    game.sfxManager.spriteEditorShown = 0;
    return true;
}

}  // namespace

// Raises the shown flag that editorClosed, passed to begin(), takes down again when the page
// closes. The pages opened from here pass no close callback, so they leave the flag alone.
bool menu_spriteEditor(_Menu* page) {
    page->begin("Sprite Editor", editorClosed);
    game.sfxManager.spriteEditorShown = 1;
    page->addHeaderItem("");
    addShown(page, "Sprite ID:", menu_selectIDDisplay);
    page->addMenuItem("add Sprite", menu_addSpriteMenu);
    page->addMenuItem("edit Sprite", menu_editSpriteMenu);
    page->addMenuItem("select Sprite ID", menu_selectSpriteID);
    page->addMenuItem("add Local Texture", menu_addTextureMenu);
    page->end();
    return true;
}

// Uses the same flag and the same close callback as the sprite editor, and also shares its local
// texture page.
bool menu_particleEditor(_Menu* page) {
    page->begin("Particle Editor", editorClosed);
    game.sfxManager.spriteEditorShown = 1;
    page->addHeaderItem("");
    addShown(page, "System ID:", menu_selectSysIDDisplay);
    page->addMenuItem("add System", menu_addSystemMenu);
    page->addMenuItem("edit System", menu_editSystemMenu);
    page->addMenuItem("select System ID", menu_selectSystemID);
    page->addMenuItem("add Local Texture", menu_addTextureMenu);
    page->end();
    return true;
}

bool menu_particleEditorMenuParser(_Menu*) { return true; }

bool menu_EditorSave(_Menu* page) {
    page->begin("Save Data", nullptr);
    page->addHeaderItem("");
    page->addMenuItem("Save Global Data", menu_SaveGlobalData);
    page->addMenuItem("Save Local Data", menu_SaveLocalData);
    page->addMenuItem("Export Local Range", menu_ExportLocalRange);
    page->end();
    return true;
}

// Asks before loading, because menu_Load resets the store's local data and unsaved edits would go
// with it.
bool menu_EditorLoad(_Menu* page) {
    page->begin("Load Data (Sure?)", nullptr);
    page->addHeaderItem("");
    page->addActionItem("Yes Load", menu_Load);
    page->addActionItem("No  Cancel", menu_Cancel);
    page->end();
    return true;
}

// ---- saving and loading ---------------------------------------------------------------------

bool menu_SaveGlobalData(_Menu* page) {
    page->begin("Save Global Data", nullptr);
    page->addHeaderItem("");
    // The label is empty because fileLineDisplay draws the whole line itself, the file path.
    addShown(page, "", fileLineDisplay, kFileGlobal);
    page->addActionItem("Save", menu_SaveGlobalDataFile);
    page->end();
    return true;
}

bool menu_SaveLocalData(_Menu* page) {
    page->begin("Save Local Data", nullptr);
    page->addHeaderItem("");
    addShown(page, "", fileLineDisplay, kFileLocal);
    page->addActionItem("Save", menu_SaveLocalDataFile);
    page->end();
    return true;
}

bool menu_ExportLocalRange(_Menu* page) {
    page->begin("Export Local Range", nullptr);
    page->addHeaderItem("");
    addShown(page, "", fileLineDisplay, kFileRange);
    // The chooser sets both limits below to a block of a hundred ids. The two number lines edit
    // the same variables, so a predefined block can be picked first and then narrowed by hand.
    addChooser(page, "Predefined ID Range:", menu_ExportLocalPredefinedRangeEdit,
               menu_ExportLocalPredefinedRangeDisplay);
    page->addNumberItem("First System ID:", &firstSaveSystemID, 0, 1999);
    page->addNumberItem("Last System ID:", &lastSaveSystemID, 0, 1999);
    page->addActionItem("Save File", menu_ExportLocalRangeFile);
    page->end();
    return true;
}

bool menu_ExportLocalPredefinedRangeEdit(_MenuBaseItem*) {
    u32 index = static_cast<u32>(savePredefinedRangeIndex);
    // Without a key press the limits stay untouched; otherwise limits set by hand would be
    // overwritten each time this callback runs.
    if (!stepWrapping(index, 9)) return true;
    savePredefinedRangeIndex = static_cast<int>(index);
    // Index 3, for example, gives 1300 and 1399.
    firstSaveSystemID = 1000 + 100 * savePredefinedRangeIndex;
    lastSaveSystemID = 1099 + 100 * savePredefinedRangeIndex;
    return true;
}

// Shows the block the index stands for, worked out from the index and not from the limits, which
// may since have been changed by hand.
bool menu_ExportLocalPredefinedRangeDisplay(_MenuBaseItem* item) {
    printLabel(item);
    std::snprintf(fStrBuff, sizeof fStrBuff, "%i - %i", 1000 + 100 * savePredefinedRangeIndex,
                  1099 + 100 * savePredefinedRangeIndex);
    printValue(fStrBuff);
    return true;
}

bool menu_SaveGlobalDataFile() {
    SpriteEd* e = store();
    // The end of the global ids comes from the store's range values, with 50 when none is given,
    // the same fallback that EditSystemID uses.
    if (e) saveSubset(0, static_cast<int>(e->editorValues[0] ? e->editorValues[0] : 50), true, kGlobalFile);
    return true;
}

bool menu_SaveLocalDataFile() {
    char file[160];
    SpriteEd* e = store();
    // With no store or no level nothing is written, but the page still closes. The range falls
    // back to 1000 and 1999 where the store gives no limits.
    if (e && CreateLevelFileName(file, sizeof file))
        saveSubset(e->editorValues[1] ? static_cast<int>(e->editorValues[1]) : 1000,
                   e->editorValues[2] ? static_cast<int>(e->editorValues[2]) : 1999, false, file);
    menu_windowCloseCurrent();
    return true;
}

// Uses the limits as they stand on the page and selects local sprites, as the local save does.
bool menu_ExportLocalRangeFile() {
    char file[160];
    if (CreateLevelRangeFileName(file, sizeof file))
        saveSubset(static_cast<int>(firstSaveSystemID), static_cast<int>(lastSaveSystemID), false, file);
    menu_windowCloseCurrent();
    return true;
}

// Hands the store to save() without any id range, while the save pages go through saveSubset; the
// target is the level's own file.
bool menu_Save() {
    char file[160];
    SpriteEd* e = store();
    if (e && CreateLevelFileName(file, sizeof file)) e->save(file);
    menu_windowCloseCurrent();
    return true;
}

bool menu_Load() {
    if (SpriteEd* e = store()) {
        // Local data is cleared first, then the global file is read and the level's file after it.
        // With no level the store ends up with the global data alone. Each parse also clears the
        // editor's choices, so the system index and the particle number start again.
        e->resetLocalData();
        loadDataFile(e, kGlobalFile);
        char file[160];
        if (CreateLevelFileName(file, sizeof file)) loadDataFile(e, file);
    }
    menu_windowCloseCurrent();
    return true;
}

bool menu_Cancel() {
    menu_windowCloseCurrent();
    return true;
}

bool menu_addSprite() {
    menu_windowCloseCurrent();
    return true;
}

bool menu_Null() { return true; }

// ---- textures -------------------------------------------------------------------------------

bool menu_addTextureMenu(_Menu* page) {
    page->begin("Add Local Texture", nullptr);
    page->addHeaderItem("");
    addChooser(page, "Texture:", menu_selectGlobalTextureEdit, menu_selectGlobalTextureDisplay);
    page->addActionItem("add", menu_addTexture);
    page->end();
    return true;
}

bool menu_selectGlobalTextureEdit(_MenuBaseItem*) {
    // The count itself is passed as the last index, so the entry at globalTextureCount can be
    // chosen as well.
    if (SpriteEd* e = store()) stepWrapping(gSpriteEdGlobalTexture, e->globalTextureCount);
    return true;
}

bool menu_selectGlobalTextureDisplay(_MenuBaseItem* item) {
    printLabel(item);
    SpriteEd* e = store();
    if (e && e->globalTextures && gSpriteEdGlobalTexture <= e->globalTextureCount)
        printValue(e->globalTextures[gSpriteEdGlobalTexture]);
    return true;
}

bool menu_addTexture() {
    SpriteEd* e = store();
    // The same inclusive limit as in the display above, tested again since the index lives in the
    // module and may outlast the list it was chosen from.
    if (!e || !e->globalTextures || gSpriteEdGlobalTexture > e->globalTextureCount) return false;
    const char* name = e->globalTextures[gSpriteEdGlobalTexture];
    // A texture that is already in the store is not added twice; the page stays open so another
    // one can be picked.
    if (e->FindTextureByName(name)) return false;
    // The list holds 100 textures: one more would run past its slots.
    if (e->localTextureCount >= SpriteEd::kMaxLocalTextures) return false;
    // Names go into the slot after the count: with two textures the new one goes to slot 3 and the
    // count becomes 3. The count is raised only after the name is in place.
    menu_copyName(e->localTextures[e->localTextureCount + 1], name, SpriteEd::kTextureNameSize);
    e->localTextureCount++;
    menu_windowCloseCurrent();
    return true;
}

bool menu_selectTextureMenu(_Menu* page) {
    page->begin("Select Texture", nullptr);
    page->addHeaderItem("");
    addChooser(page, "Texture:", menu_selectTextureEdit, menu_selectTextureDisplay);
    page->addActionItem("select", menu_selectTexture);
    page->end();
    return true;
}

bool menu_selectFrameMenu(_Menu* page) {
    page->begin("Select First Texture Frame", nullptr);
    page->addHeaderItem("");
    // A first frame is chosen from the local texture list too, so this line shares its callbacks
    // and its index with the texture page. The "select" action decides which field takes the
    // index.
    addChooser(page, "Texture:", menu_selectTextureEdit, menu_selectTextureDisplay);
    page->addActionItem("select", menu_selectFrame);
    page->end();
    return true;
}

bool menu_selectTextureEdit(_MenuBaseItem*) {
    // Index 0 to the count inclusive, matching menu_addTexture, which fills slots up to the count
    // itself.
    if (SpriteEd* e = store()) stepWrapping(localTexture(e), e->localTextureCount);
    return true;
}

bool menu_selectTextureDisplay(_MenuBaseItem* item) {
    printLabel(item);
    SpriteEd* e = store();
    if (e && localTexture(e) <= e->localTextureCount) printValue(e->TextureName(localTexture(e)));
    return true;
}

// Choosing alone changes nothing in the sprite; this action copies the index into it. A kind
// without a texture gives a null pointer and the action does nothing.
bool menu_selectTexture() {
    Sprite* s = currentSprite();
    u32* texture = s ? textureOf(s, currentKind()) : nullptr;
    if (texture) *texture = localTexture(store());
    return true;
}

bool menu_selectFrame() {
    Sprite* s = currentSprite();
    u16* frame = s ? firstFrameOf(s, currentKind()) : nullptr;
    // The record keeps the frame as a 16-bit texture index, hence the narrowing.
    if (frame) *frame = static_cast<u16>(localTexture(store()));
    return true;
}

bool menu_selectID() { return menu_selectTexture(); }

// ---- sprites --------------------------------------------------------------------------------

bool menu_addSpriteMenu(_Menu* page) {
    page->begin("Add Sprite", nullptr);
    page->addHeaderItem("");
    page->addActionItem("untextured unrotated", menu_newSprite1);
    page->addActionItem("textured unrotated", menu_newSprite2);
    page->addActionItem("untextured rotated", menu_newSprite3);
    page->addActionItem("textured rotated", menu_newSprite4);
    page->end();
    return true;
}

// Makes a sprite of kind 1 to 4 at the end of that kind's array and selects it. For a bad kind or
// a full array it makes none, and the window closes in either case.
bool menu_newSprite(int kind) {
    SpriteEd* e = store();
    if (e && kind >= 1 && kind <= 4 && e->spriteCount[kind - 1] < kSpritesPerKindMax) {
        const u32 index = e->spriteCount[kind - 1];
        Sprite* s = nullptr;
        switch (kind) {
        // The record is constructed in place in the store's fixed array, so it keeps its address
        // and nothing has to be freed. The type must match the kind, since the accessors cast by
        // kind.
        case 1: s = new (&e->sprites1[index]) Sprite(); break;
        case 2: s = new (&e->sprites2[index]) EdSprite(); break;
        case 3: s = new (&e->sprites3[index]) EdSpriteR(); break;
        default: s = new (&e->sprites4[index]) EdSpriteRTX(); break;
        }
        // The new record starts with an empty list link, whatever the slot held before.
        s->link = memNode{};
        s->position = abovePlayer();
        for (SprColour& c : s->colour) c = SprColour{128, 128, 128, 128};
        s->levelScope = 1;
        if (u32* texture = textureOf(s, kind)) *texture = localTexture(e);
        // The id follows from the kind's first id and the slot: the fifth sprite of kind 3 has
        // index 4 and becomes 104. The count is raised afterwards, since `index` was taken from
        // it.
        e->currentSpriteId = kFirstId[kind] + index;
        e->spriteCount[kind - 1]++;
    }
    menu_windowCloseCurrent();
    return true;
}

bool menu_newSprite1() { return menu_newSprite(1); }
bool menu_newSprite2() { return menu_newSprite(2); }
bool menu_newSprite3() { return menu_newSprite(3); }
bool menu_newSprite4() { return menu_newSprite(4); }

// Word numbers of the "Edit Sprite" page, shared by the page builder and its parser.
enum : unsigned { kSprLevelScope, kSprWidth, kSprHeight, kSprScale };

bool menu_editSpriteMenu(_Menu* page) {
    SpriteEd* e = store();
    Sprite* s = currentSprite();
    if (!s) return false;
    const int kind = currentKind();
    const u32* texture = textureOf(s, kind);
    // Puts the texture chooser on the sprite's present texture, so pressing "select" without
    // stepping keeps it. An untextured sprite sets the choice to 0.
    localTexture(e) = texture ? *texture : 0;
    page->begin("Edit Sprite", nullptr);
    page->addHeaderItem("");
    page->setData(kSprLevelScope, s->levelScope);
    page->addButtonItem("Level Scope", page->dataWord(kSprLevelScope));
    // Sizes are edited in tenths of the stored unit: a width of 2.0 shows as 20, the lowest value
    // the line allows.
    addNumber(page, "Half-Width (mm)", kSprWidth, _convertFloatToFixed10(s->width), 20, 10000);
    addNumber(page, "Half-Height (mm)", kSprHeight, _convertFloatToFixed10(s->height), 20, 10000);
    // Also in tenths, so the range 0 to 10 covers scales from 0.0 to 1.0.
    addNumber(page, "Scale", kSprScale, _convertFloatToFixed10(s->scale), 0, 10);
    page->addMenuItem("edit Position", menu_editSpritePos);
    if (texturedKind(kind)) {
        addShown(page, "Texture:", menu_selectTextureDisplay);
        page->addMenuItem("select Texture", menu_selectTextureMenu);
        page->addMenuItem("Animation", menu_selectAnimationMenu);
    }
    if (rotatedKind(kind)) {
        page->addMenuItem("edit Rotation", menu_editSpriteRot);
        // The per-vertex colour byte: on, all four corners have their own colour.
        if (s->value) {
            page->addMenuItem("edit Vert 0 RGBA", menu_editV0RGBA);
            page->addMenuItem("edit Vert 1 RGBA", menu_editV1RGBA);
        }
        page->addMenuItem("edit Vert 2 RGBA", menu_editV2RGBA);
        page->addMenuItem("edit Vert 3 RGBA", menu_editV3RGBA);
    } else {
        // An unrotated sprite gets a single colour line, and it edits the entry of vertex 1.
        page->addMenuItem("edit RGBA", menu_editV1RGBA);
    }
    page->setParser(menu_editSpriteMenuParser);
    page->end();
    return true;
}

// Copies the page's words into the record. While the page is current the words are what counts: a
// width or scale changed elsewhere would be overwritten from here.
bool menu_editSpriteMenuParser(_Menu* page) {
    Sprite* s = currentSprite();
    if (!s) return false;
    s->width = _convertFixedToFloatTenth(page->getData(kSprWidth));
    s->height = _convertFixedToFloatTenth(page->getData(kSprHeight));
    s->scale = _convertFixedToFloatTenth(page->getData(kSprScale));
    s->levelScope = page->getData(kSprLevelScope) ? 1 : 0;
    return true;
}

bool menu_editSpritePos(_Menu* page) {
    Sprite* s = currentSprite();
    if (!s) return false;
    addTriple(page, "Edit Sprite Position", {"X Position", "Y Position", "Z Position"},
              {s->position.x, s->position.y, s->position.z}, _convertFloatToFixed10, -32767, 32767,
              menu_editSpritePosMenuParser);
    return true;
}

bool menu_editSpritePosMenuParser(_Menu* page) {
    Sprite* s = currentSprite();
    if (!s) return false;
    // The position is rebuilt as a whole from the three words, with w kept at 1.
    s->position = Point4d(_convertFixedToFloatTenth(page->getData(kX)), _convertFixedToFloatTenth(page->getData(kY)),
                          _convertFixedToFloatTenth(page->getData(kZ)), 1.0f);
    return true;
}

bool menu_editSpriteRot(_Menu* page) {
    Sprite* s = currentSprite();
    xyzAngle* a = s ? anglesOf(s, currentKind()) : nullptr;
    if (!a) return false;
    // Angles are edited in tenths too, so the limits of 62 allow -6.2 to 6.2.
    addTriple(page, "Edit Sprite Rotation", {"X Rotation", "Y Rotation", "Z Rotation"}, {a->x, a->y, a->z},
              _convertFloatToFixed10, -62, 62, menu_editSpriteRotMenuParser);
    return true;
}

bool menu_editSpriteRotMenuParser(_Menu* page) {
    Sprite* s = currentSprite();
    xyzAngle* a = s ? anglesOf(s, currentKind()) : nullptr;
    if (!a) return false;
    *a = xyzAngle(_convertFixedToFloatTenth(page->getData(kX)), _convertFixedToFloatTenth(page->getData(kY)),
                  _convertFixedToFloatTenth(page->getData(kZ)));
    return true;
}

// The page and the parser of one line must name the same vertex. A parser receives just the page,
// so each corner has a small function of its own that supplies the number.
bool menu_editV0RGBA(_Menu* page) { return vertexColourPage(page, 0, menu_editSpriteRGBA0MenuParser); }
bool menu_editV1RGBA(_Menu* page) { return vertexColourPage(page, 1, menu_editSpriteRGBA1MenuParser); }
bool menu_editV2RGBA(_Menu* page) { return vertexColourPage(page, 2, menu_editSpriteRGBA2MenuParser); }
bool menu_editV3RGBA(_Menu* page) { return vertexColourPage(page, 3, menu_editSpriteRGBA3MenuParser); }
bool menu_editSpriteRGBA0MenuParser(_Menu* page) { return vertexColourParser(page, 0); }
bool menu_editSpriteRGBA1MenuParser(_Menu* page) { return vertexColourParser(page, 1); }
bool menu_editSpriteRGBA2MenuParser(_Menu* page) { return vertexColourParser(page, 2); }
bool menu_editSpriteRGBA3MenuParser(_Menu* page) { return vertexColourParser(page, 3); }

bool menu_selectAnimationMenu(_Menu* page) {
    Sprite* s = currentSprite();
    const int kind = currentKind();
    // Only kinds 2 and 4 have the animation fields, and the branch below relies on this test:
    // whatever is not kind 2 is cast as kind 4.
    if (!s || !texturedKind(kind)) return false;
    // The numbers edit the record's own 64-bit words.
    u64 *mode, *frames, *duration;
    if (kind == 2) {
        EdSprite* r = static_cast<EdSprite*>(s);
        mode = &r->animMode, frames = &r->frameCount, duration = &r->frameDuration;
    } else {
        EdSpriteRTX* r = static_cast<EdSpriteRTX*>(s);
        mode = &r->animMode, frames = &r->frameCount, duration = &r->frameDuration;
    }
    page->begin("Texture Animation", nullptr);
    page->addHeaderItem("");
    // These lines point straight at the record, so a change counts at once and the page needs no
    // parser. The lower limits are not negative, so the signed view of the unsigned words reads
    // the same numbers.
    page->addNumberItem("Animation:", reinterpret_cast<s64*>(mode), 0, 3);
    page->addMenuItem("First Frame", menu_selectFrameMenu);
    page->addNumberItem("Number of Frames", reinterpret_cast<s64*>(frames), 2, 65535);
    page->addNumberItem("Frame Rate (ms)", reinterpret_cast<s64*>(duration), 10, 10000);
    page->end();
    return true;
}

bool menu_selectSpriteID(_Menu* page) {
    page->begin("Select Sprite ID", nullptr);
    page->addHeaderItem("");
    addChooser(page, "ID:", menu_selectSpriteIDEdit, menu_selectIDDisplay);
    page->addActionItem("select", menu_selectSpriteIDAction);
    page->end();
    return true;
}

bool menu_selectSpriteIDEdit(_MenuBaseItem*) {
    SpriteEd* e = store();
    if (!e) return false;
    const bool right = pressed(kMenuKeyDpadRight), left = !right && pressed(kMenuKeyDpadLeft);
    if (!right && !left) return true;
    const u32 id = e->currentSpriteId;
    // An id outside the four blocks is treated as one past the end of kind 4, so a step either way
    // leads back to an existing sprite.
    const int kind = id < 200 ? spriteKind(id) : 4;
    const u32 index = id < 200 ? id - kFirstId[kind] : static_cast<u32>(SpriteEd::kSpritesPerType);
    const u32 count = e->spriteCount[kind - 1];
    // Inside a kind, right goes to the next id as long as a sprite exists there.
    if (right && index + 1 < count) {
        e->currentSpriteId = id + 1;
        return true;
    }
    if (left && index > 0 && count > 0) {
        // An index beyond the sprites that exist is first pulled back to the count. With three
        // sprites of kind 2 and id 60, index 10 is cut to 3 and the result is 50 + 3 - 1 = 52.
        e->currentSpriteId = kFirstId[kind] + (index < count ? index : count) - 1;
        return true;
    }
    // Across into the next (or previous) kind that has sprites, in the cyclic
    // order of the kinds; with none the id stays at the end.
    for (int n = 1; n < 4; n++) {
        // Kinds are counted from 0 inside the remainder and from 1 outside it. From kind 4 the
        // first step right gives (3 + 1) % 4 + 1 = 1; from kind 1 the first step left gives (0 +
        // 3) % 4 + 1 = 4.
        const int k = right ? (kind - 1 + n) % 4 + 1 : (kind - 1 + 4 - n) % 4 + 1;
        const u32 c = e->spriteCount[k - 1];
        if (!c) continue;
        // Going right enters the next kind at its first sprite, going left at its last: with five
        // sprites of kind 4 that is 154.
        e->currentSpriteId = kFirstId[k] + (right ? 0 : c - 1);
        return true;
    }
    return true;
}

bool menu_selectIDDisplay(_MenuBaseItem* item) {
    printLabel(item);
    SpriteEd* e = store();
    std::snprintf(fStrBuff, sizeof fStrBuff, "%4u", e ? e->currentSpriteId : 0u);
    printValue(fStrBuff);
    return true;
}

// Gives the chosen sprite id to the particles of the current definition. The stored id list and
// the live particles are both changed, so the saved data and the picture agree. Without a
// definition it just closes the page.
bool menu_selectSpriteIDAction() {
    SpriteEd* e = store();
    EdSystem* d = currentSystem();
    if (e && d) {
        GenericSystem* g = liveGeneric(d);
        const u32 id = e->currentSpriteId;
        // The definition's global-changes word.
        if (d->word138) {
            // The run is limited by its own length and by the end of the shared id list.
            for (u32 i = 0; i < d->idRun && d->idStart + i < SpriteEd::kMaxIds; i++)
                e->ids[d->idStart + i] = static_cast<u16>(id);
            if (g)
                for (u32 i = 0; i < g->numParticles; i++)
                    if (GenericParticle* p = g->particles[i]) {
                        p->spriteId = id;
                        restartParticle(g, p);
                    }
        } else {
            // With global changes off, one particle is changed. The stored run and the live array
            // are tested apart, because their lengths can differ once the particle count has been
            // edited.
            const u32 n = particleNumber(e);
            if (n < d->idRun && d->idStart + n < SpriteEd::kMaxIds) e->ids[d->idStart + n] = static_cast<u16>(id);
            if (g && n < g->numParticles && g->particles[n]) {
                g->particles[n]->spriteId = id;
                restartParticle(g, g->particles[n]);
            }
        }
    }
    menu_windowCloseCurrent();
    return true;
}

// ---- particle systems -----------------------------------------------------------------------

bool menu_addSystemMenu(_Menu* page) {
    page->begin("Add Particle System", nullptr);
    page->addHeaderItem("");
    addChooser(page, "New System ID:", menu_newSystemIDEdit, menu_newSystemIDDisplay);
    page->addActionItem("Add Generic System", menu_genericSys);
    page->addActionItem("Add Blood-type System", menu_bloodSys);
    page->addActionItem("Add Leaf-type System", nullptr);
    page->end();
    return true;
}

bool menu_newSystemIDEdit(_MenuBaseItem*) {
    EditSystemID(newSystemID);
    return true;
}

bool menu_newSystemIDDisplay(_MenuBaseItem* item) {
    printLabel(item);
    ConvertSystemIDToName(newSystemID, fStrBuff, sizeof fStrBuff);
    printValue(fStrBuff);
    return true;
}

// Checks everything that can refuse the new definition before it writes anything. A full table or
// id list closes the page; a used id gives a warning and leaves the page open for another choice.
bool menu_genericSys() {
    SpriteEd* e = store();
    if (!e) return false;
    if (e->systemCount >= SpriteEd::kMaxSystems) {
        menu_windowCloseCurrent();
        return false;
    }
    if (e->FindSystemByID(newSystemID)) {
        sysStatus::WarningHold("A system with the same id already exists. Select that system and edit it instead "
                               "of trying to create it again.\n");
        return false;
    }
    // The new definition's run of particle sprite ids: a full list takes none.
    if (e->idCount + SpriteEd::kIdsPerSystem > SpriteEd::kMaxIds) {
        menu_windowCloseCurrent();
        return false;
    }
    // Cannot give null here, since the table's room was tested at the top.
    EdSystem* d = newDefinition(e, PART_SYS_GENERIC, SpriteEd::kIdsPerSystem);
    d->id = static_cast<u16>(newSystemID);
    // All generic definitions share one id list. The new run begins at its present end, and
    // idCount moves past the run once it is filled.
    d->idStart = e->idCount;
    d->idRun = SpriteEd::kIdsPerSystem;
    const u16 first = static_cast<u16>(firstSpriteId(e));
    for (u32 i = 0; i < SpriteEd::kIdsPerSystem; i++) e->ids[e->idCount + i] = first;
    e->idCount += SpriteEd::kIdsPerSystem;
    // The system is started while the definition is still outside the count; addDefinition then
    // makes it visible to the editor.
    startSystem(e, d, SpriteEd::kIdsPerSystem);
    addDefinition(e);
    return true;
}

bool menu_bloodSys() {
    SpriteEd* e = store();
    if (!e) return false;
    // This kind takes no run in the shared sprite id list, so the room in the definition table is
    // the one limit to test, and newDefinition does that.
    EdSystem* d = newDefinition(e, 2, 4);
    if (!d) {
        menu_windowCloseCurrent();
        return false;
    }
    startSystem(e, d, 4);
    addDefinition(e);
    return true;
}

// Word numbers of the "Edit Particle System" page. kSysGlobal is also written from outside, by the
// parser of the particle ID page.
enum : unsigned { kSysWake, kSysWakeVar, kSysLife, kSysLifeVar, kSysCount, kSysGlobal };

bool menu_editSystemMenu(_Menu* page) {
    EdSystem* d = currentSystem();
    if (!d) return false;
    // The ID line steps this copy, so it has to start from the definition being opened.
    currentSystemID = d->id;
    page->begin("Edit Particle System", nullptr);
    page->addHeaderItem("");
    addChooser(page, "ID:", menu_currentSystemIDEdit, menu_currentSystemIDDisplay);
    page->addMenuItem("Position", menu_editSystemPos);
    page->addMenuItem("Velocity", menu_editSystemVel);
    page->addMenuItem("Position Variance", menu_editSystemPosVar);
    page->addMenuItem("Velocity Variance", menu_editSystemVelVar);
    page->addMenuItem("Gravity", menu_editSystemGrav);
    page->addMenuItem("Gravity Variance", menu_editSystemGravVar);
    // Times are stored in seconds and edited in milliseconds: 2.0 shows as 2000.
    addNumber(page, "Sys Wake Time (ms)", kSysWake, _convertFloatToFixed1000(d->wakeTime), 0, 36000);
    addNumber(page, "Sys Wake Var (ms)", kSysWakeVar, _convertFloatToFixed1000(d->wakeTimeVariance), -36000, 36000);
    addNumber(page, "Particle Life (ms)", kSysLife, _convertFloatToFixed1000(d->particleLife), -1, 36000);
    addNumber(page, "P Life Var (ms)", kSysLifeVar, _convertFloatToFixed1000(d->particleLifeVariance), -36000, 36000);
    addNumber(page, "Number of Particles", kSysCount, d->particleCount, 1, 64);
    // The switch has no line on this page; the word carries its value because the parser below
    // writes it back to the definition.
    page->setData(kSysGlobal, d->word138);
    if (d->type == PART_SYS_GENERIC) page->addMenuItem("Particle IDs", menu_editParticleIDs);
    page->setParser(menu_editSystemMenuParser);
    page->end();
    return true;
}

bool menu_currentSystemIDEdit(_MenuBaseItem*) {
    EditSystemID(currentSystemID);
    // The id goes straight into the definition here, so the page's parser does not deal with it.
    if (EdSystem* d = currentSystem()) d->id = static_cast<u16>(currentSystemID);
    return true;
}

bool menu_currentSystemIDDisplay(_MenuBaseItem* item) {
    printLabel(item);
    ConvertSystemIDToName(currentSystemID, fStrBuff, sizeof fStrBuff);
    printValue(fStrBuff);
    return true;
}

// Brings the page's words into the definition and its live system. The times are plain copies; a
// changed particle count also has to kill or create particles in a running generic system.
bool menu_editSystemMenuParser(_Menu* page) {
    SpriteEd* e = store();
    EdSystem* d = currentSystem();
    if (!d) return false;
    d->wakeTime = _convertFixedToFloatThousandth(page->getData(kSysWake));
    d->wakeTimeVariance = _convertFixedToFloatThousandth(page->getData(kSysWakeVar));
    d->particleLife = _convertFixedToFloatThousandth(page->getData(kSysLife));
    d->particleLifeVariance = _convertFixedToFloatThousandth(page->getData(kSysLifeVar));
    ParticleSystem* s = liveSystem(d);
    if (s) {
        s->wakeTime = d->wakeTime;
        s->wakeTimeVariance = d->wakeTimeVariance;
        s->particleLife = d->particleLife;
        s->particleLifeVariance = d->particleLifeVariance;
    }
    if (d->type == PART_SYS_GENERIC) d->word138 = static_cast<u16>(page->getData(kSysGlobal) ? 1 : 0);
    const s64 count = page->getData(kSysCount);
    // The usual case: the count was not changed, and the particles are left alone.
    if (count == d->particleCount) return true;
    const u32 most = kSystemParticles;
    const u32 want = count < 1 ? 1u : count > most ? most : static_cast<u32>(count);
    if (GenericSystem* g = d->type == PART_SYS_GENERIC ? liveGeneric(d) : nullptr) {
        ParticleManager* pm = particles();
        // Shrinking removes the slots from the new count upwards: from 10 to 6, slots 6 to 9 are
        // killed. Their pointers are cleared so that later passes find empty slots.
        for (u32 i = want; i < g->numParticles; i++) {
            pm->KillParticle(g->particles[i]);
            g->particles[i] = nullptr;
        }
        // A system whose every particle emitted goes on so with its new count.
        const bool allEmitting = g->emissionRate >= static_cast<float>(g->numParticles);
        // The number of slots kept: the smaller of old and new count. When the system shrank, the
        // loop below has nothing to do.
        u32 made = g->numParticles < want ? g->numParticles : want;
        while (made < want) {
            Particle* p = pm->CreateParticle(PARTICLE_GENERIC);
            if (!p) break;  // the pool is used up: the system keeps what it has
            GenericParticle* q = static_cast<GenericParticle*>(p);
            // Added particles take the sprite selected in the editor, set before restartParticle
            // builds the particle from that id.
            q->spriteId = e->currentSpriteId;
            g->particles[made++] = q;
            restartParticle(g, q);
        }
        // The count actually reached, which is below the wanted one when the pool ran out.
        g->numParticles = static_cast<u16>(made);
        if (allEmitting) g->emissionRate = static_cast<float>(made);
    }
    // A live leaf system has particles only for the count it was made with:
    // it keeps that count, and the definition's new one applies to the next.
    d->particleCount = static_cast<u16>(want);
    return true;
}

bool menu_editSystemPos(_Menu* page) {
    EdSystem* d = currentSystem();
    if (!d) return false;
    addTriple(page, "Edit System Position", {"X Position (dam)", "Y Position (dam)", "Z Position (dam)"},
              {d->position.x, d->position.y, d->position.z}, _convertFloatToFixed10, -32767, 32767,
              menu_editSystemPosMenuParser);
    return true;
}

bool menu_editSystemPosMenuParser(_Menu* page) {
    EdSystem* d = currentSystem();
    if (!d) return false;
    // Tenths here, while the vectors of the other system pages use thousandths; the page above and
    // this parser must keep the same factor.
    d->position = Point4d(_convertFixedToFloatTenth(page->getData(kX)), _convertFixedToFloatTenth(page->getData(kY)),
                          _convertFixedToFloatTenth(page->getData(kZ)), 1.0f);
    if (ParticleSystem* s = liveSystem(d)) s->position = d->position;
    return true;
}

bool menu_editSystemVel(_Menu* page) {
    return systemVectorPage(page, "Edit System Velocity",
                            {"X Velocity (mm/s)", "Y Velocity (mm/s)", "Z Velcoity (mm/s)"}, kVelocity,
                            menu_editSystemVelMenuParser);
}
bool menu_editSystemGrav(_Menu* page) {
    return systemVectorPage(page, "Edit System Gravity", {"X Gravity (mm/s)", "Y Gravity (mm/s)", "Z Gravity (mm/s)"},
                            kGravity, menu_editSystemGravMenuParser);
}
bool menu_editSystemPosVar(_Menu* page) {
    return systemVectorPage(page, "Edit Position Variance", {"X Variance (mm)", "Y Variance (mm)", "Z Variance (mm)"},
                            kPosVar, menu_editSystemPosVarMenuParser);
}
bool menu_editSystemVelVar(_Menu* page) {
    return systemVectorPage(page, "Edit Velocity Variance",
                            {"X Vel Var (mm/s)", "Y Vel Var (mm/s)", "Z Vel Var (mm/s)"}, kVelVar,
                            menu_editSystemVelVarMenuParser);
}
bool menu_editSystemGravVar(_Menu* page) {
    return systemVectorPage(page, "Edit Gravity Variance",
                            {"X Grav Var (mm/s)", "Y Grav Var (mm/s)", "Z Grav Var (mm/s)"}, kGravVar,
                            menu_editSystemGravVarMenuParser);
}
// One small parser for each vector, since a parser gets no argument but the page. Each must name
// the same constant as the page that installs it.
bool menu_editSystemVelMenuParser(_Menu* page) { return systemVectorParser(page, kVelocity); }
bool menu_editSystemGravMenuParser(_Menu* page) { return systemVectorParser(page, kGravity); }
bool menu_editSystemPosVarMenuParser(_Menu* page) { return systemVectorParser(page, kPosVar); }
bool menu_editSystemVelVarMenuParser(_Menu* page) { return systemVectorParser(page, kVelVar); }
bool menu_editSystemGravVarMenuParser(_Menu* page) { return systemVectorParser(page, kGravVar); }

enum : unsigned { kIdsGlobal };

bool menu_editParticleIDs(_Menu* page) {
    EdSystem* d = currentSystem();
    if (!d) return false;
    page->begin("Edit Particle IDs", nullptr);
    page->addHeaderItem("");
    // The page starts from the definition's switch and has its own copy, which the parser writes
    // back.
    page->setData(kIdsGlobal, d->word138);
    page->addButtonItem("Global Changes", page->dataWord(kIdsGlobal));
    page->addMenuItem("Select Sprite ID", menu_selectSpriteID);
    page->addMenuItem("select Particle #", menu_selectParticle);
    page->setParser(menu_editParticleIDsParser);
    page->end();
    return true;
}

bool menu_editParticleIDsParser(_Menu* page) {
    EdSystem* d = currentSystem();
    if (!d) return false;
    // Reduced to 0 or 1 once, so the definition and the parent page receive the same value.
    const s64 on = page->getData(kIdsGlobal) ? 1 : 0;
    d->word138 = static_cast<u16>(on);
    // The system page under this one writes its own copy of the switch every
    // frame once it is current again: it takes the new value too.
    if (_Menu* parent = page->getParentMenu()) parent->setData(kSysGlobal, on);
    return true;
}

bool menu_selectParticle(_Menu* page) {
    page->begin("Select Particle Number", nullptr);
    page->addHeaderItem("");
    addChooser(page, "Number:", menu_selectParticleEdit, menu_selectParticleDisplay);
    page->addActionItem("select", menu_selectParticleAction);
    page->end();
    return true;
}

bool menu_selectParticleEdit(_MenuBaseItem*) {
    SpriteEd* e = store();
    EdSystem* d = currentSystem();
    // The last index is the count less one, so a count of 0 is kept out: subtracting from it would
    // wrap to a huge number.
    if (e && d && d->particleCount) stepWrapping(particleNumber(e), d->particleCount - 1u);
    return true;
}

bool menu_selectParticleDisplay(_MenuBaseItem* item) {
    printLabel(item);
    SpriteEd* e = store();
    std::snprintf(fStrBuff, sizeof fStrBuff, "%4u", e ? particleNumber(e) : 0u);
    printValue(fStrBuff);
    return true;
}

// Stepping has already stored the number in the editor's word, so closing the page is all that is
// left to do.
bool menu_selectParticleAction() {
    menu_windowCloseCurrent();
    return true;
}

bool menu_selectSystemID(_Menu* page) {
    page->begin("Select System ID", nullptr);
    page->addHeaderItem("");
    addChooser(page, "ID:", menu_selectSystemIDEdit, menu_selectSysIDDisplay);
    page->addActionItem("select", menu_selectSystemIDAction);
    page->end();
    return true;
}

bool menu_selectSystemIDEdit(_MenuBaseItem*) {
    SpriteEd* e = store();
    // Steps the current index itself, so the current system changes while browsing and not at
    // "select". An empty table is kept out, as its count less one would wrap.
    if (e && e->systemCount) stepWrapping(systemIndex(e), e->systemCount - 1);
    return true;
}

bool menu_selectSysIDDisplay(_MenuBaseItem* item) {
    printLabel(item);
    EdSystem* d = currentSystem();
    if (!d) {
        printValue("NONE");
        return true;
    }
    // A separate buffer, because the next call prints into fStrBuff and must not read its text
    // from there. The line then looks like "2: Env system 1005".
    char name[48];
    ConvertSystemIDToName(d->id, name, sizeof name);
    std::snprintf(fStrBuff, sizeof fStrBuff, "%i: %s", static_cast<int>(systemIndex(store())), name);
    printValue(fStrBuff);
    return true;
}

// Makes the particles of the chosen system start anew when it is a running generic one; other
// types are left as they are.
bool menu_selectSystemIDAction() {
    SpriteEd* e = store();
    if (GenericSystem* g = liveGeneric(currentSystem()))
        for (u32 i = 0; i < g->numParticles; i++) restartParticle(g, g->particles[i]);
    // The old number belonged to the system chosen before and could lie beyond the particles of
    // this one.
    if (e) particleNumber(e) = 0;
    menu_windowCloseCurrent();
    return true;
}
