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
    u32 serial;  // new at every spawn, never 0: tells a later thread in the same slot apart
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

// The scripted camera move (MoveCamera): position, look-at point and zoom
// eased from where the camera was to the end values over [startTime, endTime]
// on the effects clock.
struct ScriptCameraMove {
    s32 active;  // 1 while the move runs
    s32 startZoom;
    s32 endZoom;
    float startTime;
    float endTime;
    Point4d startLookAt;
    Point4d endLookAt;
    Point4d startPosition;
    Point4d endPosition;
    float exponent;
};

class FrontendManager {
public:
    // A script load gives the store room for 256 variables: the galleries'
    // unlock lists (the movies' alone are 42) fit beside a menu's own.
    enum { kThreads = 40, kVariables = 256, kBudget = 200, kLabelLength = 59 };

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
    // One step of the scripted camera move, once a frame after the thread pass.
    void fe_updatecamera();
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
    // The still screen of a screen variable; null once it was killed.
    void* fe_get_screen(const char* s);
    void fe_set_data(const char* name, const char* value);
    void fe_set_text(const char* name, const char* value);
    void fe_free_data(dvar* v);
    void fe_free_all_data();
    void DumpVariables();

private:
    void prepareVariables();
    void startScript(const char* path);
    // Starts MAIN of the loaded script; `path` names a script file, which
    // without MAIN is damaged and said so (null: a text given directly).
    void startLoaded(const char* path = nullptr);
    // The line of a label, -1 when the script has none (nothing said).
    int labelLine(const char* name) const;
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

// Before the line's second comma, the first `from` becomes a comma; with
// `dropClose` a ')' ending the line goes. The line itself is rewritten, so
// the next run finds it in comma form.
void fe_rewrite_line(char* line, char from, bool dropClose);
// A script number made an integer: the whole part, saturated at the ends of
// the range; NaN gives 0.
s32 fe_to_int(float value);
// The same for an unsigned integer: negative numbers give 0.
u32 fe_to_uint(float value);
// Ends the thread as "End" does: the slot is freed, a parent waiting on it
// goes on; the slot to continue with (the parent's, else the next one).
int fe_end_thread(int thread, ScriptThread* th, bool& stop);
// The checked handle a text-message variable keeps for `message` (0: none).
u32 fe_message_handle(TextMessage* message);
// The font manager the text commands print with; null before the effects exist.
FontManager* fe_fonts();

// The blinking arrow: its place (4: none), whether it shows in the next
// step, the time of that step, and the thread whose text settings it takes.
extern u8 arrow_index;
// Shows the arrow at place 0 to 3 for the thread; any other index takes it away.
void draw_arrow(ScriptThread* th, int index);
extern s32 arrow_state;
extern float arrow_time;
extern ScriptThread* datax;
// The button ring: whether it flashes, its letter (0 for the A texts), its
// step 0..3, the time of the last step and the thread it prints with.
extern s32 ring_is_flashing;
extern s8 ring_type;
extern u8 ring_index;
extern float ring_time;
extern ScriptThread* ring_datax;
// Removes the ring and prints it beside the button texts of step `index`.
void draw_ring(int type, int index, ScriptThread* th);
// Removes the ring's messages now on screen.
void fe_removeRing();
// The arrow's and the ring's thread: the slot is kept with a copy of its text
// state, which the markers use once the slot is freed or holds another thread.
void fe_holdArrowThread(ScriptThread* th);
void fe_holdRingThread(ScriptThread* th);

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
FE_DECLARE(Goto)
FE_DECLARE(End)
FE_DECLARE(Wait)
FE_DECLARE(Print)
FE_DECLARE(DumpVariables)
FE_DECLARE(TextSetFont)
FE_DECLARE(ArrowText)
FE_DECLARE(SetVariableSize)
FE_DECLARE(Strlen)
FE_DECLARE(Add)
FE_DECLARE(Sub)
FE_DECLARE(Mul)
FE_DECLARE(Div)
FE_DECLARE(SetSmooth)
FE_DECLARE(Rand)
FE_DECLARE(ifeq)
FE_DECLARE(ifneq)
FE_DECLARE(ifgt)
FE_DECLARE(iflt)
FE_DECLARE(ifdef)
FE_DECLARE(ifndef)
FE_DECLARE(Delete)
FE_DECLARE(Text)
FE_DECLARE(TextCat)
FE_DECLARE(TextCenter)
FE_DECLARE(TextCenterV)
FE_DECLARE(TextLeft)
FE_DECLARE(TextWin)
FE_DECLARE(TextWinId)
FE_DECLARE(TextDefault)
FE_DECLARE(TextFXRGBA)
FE_DECLARE(TextFXFadeInRGBA)
FE_DECLARE(TextFXFadeOutRGBA)
FE_DECLARE(TextFXFadeCurrRGBA)
FE_DECLARE(TextFXStrobeRGBA)
FE_DECLARE(TextFXFadeIn)
FE_DECLARE(TextFXFadeOut)
FE_DECLARE(TextFXStrobe)
FE_DECLARE(TextSetTestMode)
FE_DECLARE(TextSetZ)
FE_DECLARE(TextSetZRel)
FE_DECLARE(TextSetScale)
FE_DECLARE(TextOn)
FE_DECLARE(TextFadeOut)
FE_DECLARE(TextOff)
#undef FE_DECLARE

// The one-time in-level hints: 33 is no message. The record keeps the first
// 32 distinct hints in the order they were shown; it lives for a whole game
// and goes into the saved game.
enum { kTextMessageNone = 33, kTextMessageSlots = 32 };
void IngameTextMessageReset();
// Shows the hint once (skipped during the death sequence, on the arenas and
// when shown before); records it and starts "FrontDisplay%d" when hints are on.
void IngameTextMessage(int id);
// True when the hint is pending in the level manager or was shown before.
bool IngameTextMessageDone(int id);
bool IngameTextMessageShownAlready(int id);
int IngameTextMessageGetNextMessageSlot();
void IngameTextMessageSetNextMessageSlot(int n);
// The hint in slot i; 33 outside the slots in use.
int IngameTextMessageGetMessageInSlot(int i);
void IngameTextMessageSetMessageInSlot(int i, int id);

// The gold text of a health or power pickup (25, 50, 100, 125) that grows in
// the middle of the screen and fades out; any other amount only takes the
// last one away.
void DisplayHealthThing(int amount);
// One growth step of the pickup text, the interpreter's last step each frame.
void fe_updatePickupMessage();
// A new level's font manager holds none of the last level's messages: the
// pickup text is forgotten at every start of the interpreter.
void fe_forgetPickupMessage();
// The pickup text now growing; null when none.
TextMessage* fe_pickupMessage();
float fe_pickupMessageScale();
