// The front-end script interpreter: one script split into lines, 40
// cooperative script threads walking them one command per line, and the
// variable store the scripts share with the game.
#pragma once
#include "mmUtils/SimpleTextParser.h"
#include "plt/types.h"
#include "script/variables.h"
#include "sprite/font.h"
#include "vecmath.h"

struct Icon;

struct ScriptThread {
    s32 line;     // next line; -1: free slot
    s32 parent;   // -1: none
    s32 waiting;  // 1 while suspended under a child started by Gosub
    u32 keyMask;
    u32 noKeyMask;
    float waitUntil;  // effects-clock seconds
    s32 pad;
    u32 spare;  // progress of a command spanning frames
    TextEffects effects;  // the thread's text state for the messages it prints
    float textTime;
    u32 font;
};

class CurrentVariables;
typedef int (*feHandler)(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool& stop);
struct feCommand {
    const char* name;
    feHandler handler;
};
// The command table: 180 words and a null end entry, sorted by the
// FrontendManager constructor.
extern feCommand CommandList[];

// [not built yet: ScriptCameraMove] the scripted camera move; only its
// active flag so far.
struct ScriptCameraMove {
    s32 active;
};

class FrontendManager {
public:
    enum { kThreads = 40, kVariables = 40, kBudget = 200, kLabelLength = 59 };

    s32 loaded;
    ScriptThread threads[kThreads];
    SimpleTextParser parser;
    CurrentVariables variables;
    s32 inLevel;  // 1 while a level's frame loop runs
    ScriptCameraMove cameraMove;
    s32 memSlot;
    s32 commandCount;

    FrontendManager();
    int init();
    int init(const char* path);
    int update();
    void fe_update_script();
    void fe_set_script(const char* path);
    // Starts a script given as text, as init(path) starts a loaded one.
    void fe_start_text(const char* text);
    char* fe_loadandinclude(const char* path);
    int fe_find_label(const char* name);
    int fe_spawn(const char* label, int parent);
    int fe_process_command(int thread);
    // The table entry of a command word in any letter case; null when none.
    const feCommand* findCommand(const char* word) const;
    int set_game_variables();
    int reset();
    int destroy();

    const char* fe_get_data(const char* s);
    float fe_get_number(const char* s);
    Icon* fe_get_icon(const char* s);
    // The message of a text-message variable; null when the font manager no longer holds it.
    TextMessage* fe_get_text(const char* s);
    void* fe_get_screen(const char* s);  // the screen sprite, once screens exist
    void fe_set_data(const char* name, const char* value);
    void fe_set_text(const char* name, const char* value);
    void fe_free_data(dvar* v);
    void fe_free_all_data();
    void DumpVariables();

private:
    void prepareVariables();
    void startScript(const char* path);
    void startLoaded();
    void freeThreads();
};

extern FrontendManager* gFrontendManager;

// The buttons down on the pad as the script waits see them, with the left
// stick as direction bits.
u32 getKeyDown(int pad);
int fe_get_line_number(const char* text);
int j_strlen(const char* text);
void fe_free_data(dvar* v);
// Field n of a command line (0 the command word) into out, cut to size - 1.
void fe_get_field(const char* line, int n, char* out, unsigned size);
// The effects clock in seconds (the particle manager's clock); 0 while it is
// not running.
float fe_now();
// Sets the time read while there is no effects manager.
void fe_setEffectsClock(float seconds);
// The movie's card in the movie list; 0 for a movie not in it.
int ConvertMovieIdToCardIndex(int id);

// The command handlers of this module.
#define FE_DECLARE(word) int fe_##word(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool& stop);
FE_DECLARE(Gosub)
FE_DECLARE(Spawn)
FE_DECLARE(WaitKey)
FE_DECLARE(WaitNoKey)
FE_DECLARE(Set)
FE_DECLARE(SetTextVar)
FE_DECLARE(Sin)
FE_DECLARE(Cos)
FE_DECLARE(Sqrt)
// The words whose handlers are not built yet: the line is skipped.
FE_DECLARE(placeholder)
#undef FE_DECLARE

// The one-time in-level hints: 33 is no message.
enum { kTextMessageNone = 33, kTextMessageSlots = 32 };
void IngameTextMessageReset();
// Shows the hint once (skipped during the death sequence, on the arenas and
// when shown before); records it and starts "FrontDisplay%d" when hints are on.
void IngameTextMessage(int id);
// True when the hint is pending in the level manager or was shown before.
bool IngameTextMessageDone(int id);
