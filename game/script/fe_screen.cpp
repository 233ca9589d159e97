// Whole-screen pictures and transitions for the scripts: a still image shown
// over the screen and kept in a screen variable until it is switched off, a
// fade of the level's fader, and a full-screen movie chosen by its place in
// the story.
#include <cstdio>
#include <cstdlib>

#include "flow/game.h"
#include "flow/levelmanager.h"
#include "fx/sfx.h"
#include "script/fe_world.h"
#include "sound/movie.h"
#include "sprite/fader.h"
#include "sprite/sprite.h"
#include "sprite/spriteMan.h"

Sprite* fe_screen_from_handle(u32 handle) {
    SpriteManager* sm = gSfxManager ? gSfxManager->spriteManager : nullptr;
    if (!handle || !sm) return nullptr;
    Sprite* s = reinterpret_cast<Sprite*>(static_cast<uintptr_t>(handle));
    const eSprPool pool = sm->PoolOf(s);
    if (pool == SPR_POOL_COUNT) return nullptr;
    // Only a sprite still in use: a killed one's record may hold another's.
    for (memNode* n = sm->pools[pool].getFirstUsed(); n; n = n->getNext())
        if (n == &s->link) return s;
    return nullptr;
}

namespace {

FrontendManager& fe() { return *gFrontendManager; }

s32 wholeNumber(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return fe_to_int(fe().fe_get_number(field));
}

// The picture file of field n, resolved.
void fileField(const char* line, int n, char (&file)[32]) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    std::snprintf(file, sizeof file, "%s", fe().fe_get_data(field));
}

s32 atoiField(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return std::atoi(fe().fe_get_data(field));
}

// The variable of field 1 released, and a still screen it showed killed (a
// new picture would leave the old one on screen with nothing to remove it).
void releaseScreen(const char* line) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    dvar* v = fe().variables.lookup(name);
    if (!v) return;
    if (v->type == kVarScreen)
        if (Sprite* old = fe_screen_from_handle(v->handle)) gSfxManager->spriteManager->KillSprite(old);
    fe().fe_free_data(v);
}

void storeScreen(const char* line, Sprite* screen) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    dvar& v = fe().variables[StaticString<32>(name)];
    v = dvar();
    v.handle = static_cast<u32>(reinterpret_cast<uintptr_t>(screen));
    v.type = kVarScreen;
}

// The movie at each place of the story; at six places the second argument
// chooses between two (the first when it is not 0).
int movieAt(s32 position, bool first) {
    switch (position) {
    case 0: return 14;
    case 1: return 25;
    case 2: return 1;
    case 3: return first ? 50 : 49;
    case 4: return 3;
    case 5: return first ? 39 : 40;
    case 6: return 5;
    case 7: return 38;
    case 8: return first ? 41 : 42;
    case 9: return 7;
    case 10: return 9;
    case 11: return first ? 43 : 44;
    case 12: return 23;
    case 13: return 20;
    case 14: return first ? 45 : 46;
    case 15: return 11;
    case 16: return 12;
    case 17: return first ? 47 : 48;
    case 18: return 51;
    default: return 0;
    }
}

}  // namespace

int fe_LoadScreen(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    releaseScreen(line);
    const u16 u = static_cast<u16>(atoiField(line, 2)), v = static_cast<u16>(atoiField(line, 3));
    char file[32];
    fileField(line, 4, file);
    storeScreen(line, gSfxManager ? gSfxManager->loadStaticScreen(file, u, v) : nullptr);
    return thread;
}

int fe_LoadScreenAutoUV(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    releaseScreen(line);
    const eScreenUV place = static_cast<eScreenUV>(atoiField(line, 2));
    char file[32];
    fileField(line, 3, file);
    storeScreen(line, gSfxManager ? gSfxManager->loadStaticScreen(file, place) : nullptr);
    return thread;
}

int fe_ScreenOff(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const int i = vars.find(StaticString<32>(name));
    if (i < 0) return thread;
    if (Sprite* s = static_cast<Sprite*>(fe().fe_get_screen(name))) gSfxManager->spriteManager->KillSprite(s);
    vars.remove(static_cast<u32>(i));
    return thread;
}

int fe_GlobalFade(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Fader* fader = gLevelManager ? gLevelManager->getFader() : nullptr;
    if (!fader) return thread;
    IColorVector from{0, 0, 0, static_cast<u8>(wholeNumber(line, 1))};
    IColorVector to{0, 0, 0, static_cast<u8>(wholeNumber(line, 2))};
    // The frame count is a byte: a fade lasts at most 255 frames.
    fader->Start(from, to, static_cast<u8>(wholeNumber(line, 3)), nullptr, 0);
    return thread;
}

int fe_PlayMovieNow(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    // Textures kept across the movie, no fade before it, skippable.
    static const mmSettings kSettings{1, 0, 60, 0, 60, 0};
    const int movie = movieAt(wholeNumber(line, 1), wholeNumber(line, 2) != 0);
    if (gMovieManager) gMovieManager->request(movie, kSettings);
    return thread;
}
