// The interpreter: loading a script with its includes, the line table, the
// thread slots and their per-frame pass, the variable resolvers and the
// variables the game publishes to the scripts every frame.
#include "script/frontend.h"
#include "script/fe_game.h"
#include "script/fe_world.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/levelload.h"
#include "fx/sfx.h"
#include "particle/particle.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"

// Runs a script as cooperative threads over one shared table of lines. The text, with its includes
// spliced in, goes to the parser, its blanks become commas, and a thread is spawned at the label
// MAIN. Each update first publishes the game's values as variables, then passes over the thread
// slots; a handler gets its line, its thread and the variable store, and its return value names
// the slot to go on with. Variables keep messages and icons as handles that are checked at use.
// The table, the threads and the store belong together, so a new script closes the old table and
// frees the slots first.
FrontendManager* gFrontendManager = nullptr;

// The blinking arrow and the button ring the commands set.
u8 arrow_index = 4;
// Flipped between 0 and 1 by fe_update_script: at 1 the arrow is drawn, at 0 draw_arrow gets index
// 4, which only removes it.
s32 arrow_state = 0;
// The time on the fe_now clock at which the arrow next changes between shown and hidden.
float arrow_time = 0.0f;
// Passed to draw_arrow as the slot. Set it through fe_holdArrowThread, so that it matches the slot
// and the copy held in arrowThread.
ScriptThread* datax = nullptr;
s32 ring_is_flashing = 0;
s8 ring_type = 0;
u8 ring_index = 0;
// When the ring was last drawn; update draws it again half a second later.
float ring_time = 0.0f;
ScriptThread* ring_datax = nullptr;

namespace {

float fEffectsClock = 0.0f;

// Default text settings of a thread started without a parent.
void setColour(u8* c, u8 r, u8 g, u8 b, u8 a) {
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

// Only these: the rest of the effects (the current colour, the scale rate
// and limit, ...) and the font keep what the slot held.
void setTextDefaults(ScriptThread& th) {
    th.effects.timeLeft = 1.0f;
    th.effects.fadeOut = 0.0f;
    th.effects.strobe = 0.0f;
    setColour(th.effects.startColour, 128, 128, 128, 0);
    setColour(th.effects.fadeOutColour, 128, 128, 128, 0);
    setColour(th.effects.mainColour, 128, 128, 128, 128);
    setColour(th.effects.strobeColour, 128, 128, 128, 0);
    th.effects.scale = 1.0f;
    th.textTime = -1.0f;
}

// A line of -1 is what marks a slot free: fe_spawn looks for it and fe_update_script skips such
// slots.
void freeSlot(ScriptThread& th) {
    th.line = th.parent = -1;
    th.waiting = 0;
    th.keyMask = 0;
    th.waitUntil = 0.0f;
}

}  // namespace

// Thread waits, the arrow's blinking and the ring's steps are all compared with this clock, so
// times stored for them must come from it too.
float fe_now() {
    if (gSfxManager && gSfxManager->particleManager) return gSfxManager->particleManager->ClockTime();
    return fEffectsClock;  // before the effects exist: the time set last (0 at start)
}

void fe_setEffectsClock(float seconds) { fEffectsClock = seconds; }

// The ring's messages beside the two button texts and the F text, and the
// arrow's, kept as the font manager's checked handles: a message that its
// lifetime or the level's end already took is then only forgotten, and a
// later message in its slot is never touched.
static u32 GR[3] = {0, 0, 0};
static u32 arrowicon = 0;

// Null until the effects manager exists, so callers have to test it.
FontManager* fe_fonts() { return gSfxManager ? gSfxManager->fontManager : nullptr; }

u32 fe_message_handle(TextMessage* message) {
    FontManager* fm = fe_fonts();
    return fm ? fm->MessageHandle(message) : 0;
}

namespace {

// A marker's thread: the slot, the serial of the thread that held it, and a
// copy of its text state taken then.
struct MarkerThread {
    // The address alone can't tell two threads apart, since fe_spawn reuses slots; the serial can.
    // The copy keeps the text state usable after the thread has ended.
    ScriptThread* slot = nullptr;
    u32 serial = 0;
    ScriptThread copy{};
};
MarkerThread arrowThread, ringThread;
u32 lastSerial = 0;

void hold(MarkerThread& m, ScriptThread* th) {
    m.slot = th;
    m.serial = th ? th->serial : 0;
    if (th) m.copy = *th;
}

// The text state to print with: the slot's own while the same thread holds
// it, else the copy.
const ScriptThread* textStateOf(const MarkerThread& m, ScriptThread* th) {
    // A slot other than the held one, or null, is handed back unchecked, because the copy doesn't
    // belong to it.
    if (!th || th != m.slot) return th;
    // If the held thread had serial 7 and its slot now runs serial 9, the copy is used, so the
    // marker doesn't take on the newer thread's colours and font times.
    return th->line != -1 && th->serial == m.serial ? th : &m.copy;
}

}  // namespace

void fe_holdArrowThread(ScriptThread* th) {
    datax = th;
    hold(arrowThread, th);
}

void fe_holdRingThread(ScriptThread* th) {
    ring_datax = th;
    hold(ringThread, th);
}

// A marker goes at the font manager's next update; one already gone is only forgotten.
static void removeMarker(u32& handle) {
    // Handle 0 means no marker. The handle is zeroed in any case, so calling this twice does no
    // harm.
    FontManager* fm = fe_fonts();
    if (TextMessage* m = handle && fm ? fm->MessageFromHandle(handle) : nullptr) fm->FadeOutMessage(m, 0.0f, false);
    handle = 0;
}

// Returns the new message's handle, or 0 when there is no font, no text state or no message, which
// removeMarker later takes as nothing to remove.
static u32 printMarker(const char* glyph, int x, int y, int z, const ScriptThread* th, const TextEffects* effects,
                       float scale) {
    FontManager* fm = fe_fonts();
    if (!fm || !th || fm->fontCount == 0) return 0;
    IVector3d p;
    p.x = x;
    p.y = y;
    p.z = z;
    // The message is printed from a local copy, so the thread's own effects can't be altered
    // through the pointer passed on.
    TextEffects fx = *effects;
    TextMessage* m = fm->PrintString(&p, glyph, th->textTime, &fx, nullptr);
    if (!m) return 0;
    m->SetScale(scale);
    return fm->MessageHandle(m);
}

void fe_removeRing() {
    for (u32& h : GR) removeMarker(h);
}

// The markers' handles name messages of the font manager they were printed
// with: a level's new font manager counts its handles from the start again,
// so the old ones are forgotten (never faded: they could name its messages).
static void forgetMarkers() {
    for (u32& h : GR) h = 0;
    arrowicon = 0;
    hold(arrowThread, nullptr);
    hold(ringThread, nullptr);
}

// Rings the entries of one menu position, found through the script variables that hold their
// messages. With type 0 and index 2 these are TextButtonA3, TextButtonA7 and TextF2. A name
// without a live message gets no ring, and its GR entry stays 0 from the removal at the start.
void draw_ring(int type, int index, ScriptThread* slot) {
    fe_removeRing();
    if (!gFrontendManager) return;
    const ScriptThread* th = textStateOf(ringThread, slot);
    const char letter = static_cast<char>('A' + type);
    char name[32];
    const int steps[2] = {index + 1, index + 5};
    for (int k = 0; k < 2; k++) {
        std::snprintf(name, sizeof name, "TextButton%c%d", letter, steps[k]);
        // The cursor is in sixteenths of a unit, hence the shift by 4 after a small offset: a
        // cursorX of 32726 gives 32720 >> 4 = 2045, less 1 = 2044.
        if (TextMessage* m = gFrontendManager->fe_get_text(name))
            if (th)
                GR[k] = printMarker("~GR~", ((m->cursorX - 6) >> 4) - 1, (m->cursorY - 4) >> 4, 1048555, th,
                                    &th->effects, 0.85f);
    }
    std::snprintf(name, sizeof name, "TextF%d", index);
    if (TextMessage* m = gFrontendManager->fe_get_text(name))
        if (th)
            GR[2] = printMarker("~GR~", ((m->cursorX - 4) >> 4) - 2, ((m->cursorY - 4) >> 4) - 1, 1048555, th,
                                &th->effects, 1.35f);
}

// Moves the arrow to one of four places, or just takes it away when the index is outside 0..3.
void draw_arrow(ScriptThread* slot, int index) {
    struct Place {
        float x, y, scale;
        const char* glyph;
    };
    // Offsets from the centre at 2045, with y squeezed by 0.46 as for script text. The first entry
    // gives x = 245 + 2045 = 2290 and y = -70 + 2045 = 1975, as -70.84 is truncated toward zero.
    static const Place kPlaces[4] = {{245.0f, -154.0f, 1.3f, "~RR~"},
                                     {248.0f, -132.0f, 1.3f, "~RR~"},
                                     {245.0f, -110.0f, 1.3f, "~RR~"},
                                     {-288.0f, -10.0f, 1.6f, "~RL~"}};
    const ScriptThread* th = textStateOf(arrowThread, slot);
    // Without a thread these effects are never printed with, since printMarker returns early on a
    // null one.
    TextEffects effects;
    if (th) effects = th->effects;
    effects.fadeOut = 0.01f;
    removeMarker(arrowicon);
    // This test has to follow the removal: index 4 is how the blinking hides the arrow.
    if (index < 0 || index > 3) return;
    const Place& p = kPlaces[index];
    const int x = static_cast<int>(p.x) + 2045;
    const int y = static_cast<int>(p.y * 0.46f) + 2045;
    FontManager* fm = fe_fonts();
    if (!fm || fm->fontCount == 0) return;
    fm->SetDefaultFont(static_cast<unsigned char>(0));
    arrowicon = printMarker(p.glyph, x, y, 1048560, th, &effects, p.scale);
}

// Counts the command table up to its entry without a name and sorts it in place, ignoring case.
// findCommand's binary search depends on that order, so a command may be added to the table
// anywhere before the end entry.
FrontendManager::FrontendManager() : loaded(0), inLevel(0), cameraMove{}, memSlot(0), commandCount(0) {
    std::memset(threads, 0, sizeof threads);
    while (CommandList[commandCount].name) commandCount++;
    for (int i = 0; i + 1 < commandCount; i++)
        for (int j = i + 1; j < commandCount; j++)
            if (strcasecmp(CommandList[i].name, CommandList[j].name) > 0) {
                const feCommand t = CommandList[i];
                CommandList[i] = CommandList[j];
                CommandList[j] = t;
            }
    // After the memset each line is 0, which would count as a running thread; freeing the slots
    // sets them to -1.
    for (ScriptThread& th : threads) freeSlot(th);
}

// Prepares the manager without choosing a script; while nothing is loaded, update picks one by the
// level's name.
int FrontendManager::init() {
    inLevel = 0;
    stored_keymask = 0;
    fe_forgetPickupMessage();
    forgetMarkers();
    return 1;
}

void FrontendManager::startScript(const char* path) {
    fe_set_script(path);
    startLoaded(path);
}

// Runs a script given as text instead of a file. Its includes are not spliced, as only
// fe_loadandinclude does that.
void FrontendManager::fe_start_text(const char* text) {
    parser.tp_close();
    freeThreads();
    parser.tp_openmenu(text, '#');
    cameraMove.active = 0;
    startLoaded();
}

void FrontendManager::startLoaded(const char* path) {
    prepareVariables();
    // Tabs become spaces before spaces become commas, so both end up as the comma that
    // fe_get_field splits on. In the other order tabs would remain spaces.
    parser.tp_convert_chars('\t', ' ', ':');
    parser.tp_convert_chars(' ', ',', ':');
    // A script file without MAIN (another file, or a damaged one) would run
    // nothing without a word of which file it was.
    if (path && labelLine("MAIN") < 0)
        Printf("FrontendManager::startScript-%s has no label MAIN: its script does not run\n", path);
    else
        fe_spawn("MAIN", -1);
    // Set even when MAIN is missing; otherwise update would load the same file again each frame.
    loaded = 1;
}

int FrontendManager::init(const char* path) {
    stored_keymask = 0;
    fe_forgetPickupMessage();
    inLevel = 0;
    forgetMarkers();
    startScript(path);
    return 1;
}

void FrontendManager::prepareVariables() { variables.resize(kVariables); }

void FrontendManager::freeThreads() {
    for (ScriptThread& th : threads) freeSlot(th);
}

// Returns a zero-terminated text from malloc, which the caller frees. Each include line is
// replaced by the contents of its file.
char* FrontendManager::fe_loadandinclude(const char* path) {
    const int size = gameFileSize(path, true);
    if (size < 1) sysStatus::Error("FrontendManager::fe_loadandinclude-cannot open %s\n", path);
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (gameFileRead(path, text, static_cast<unsigned>(size)) != size) {
        std::free(text);
        sysStatus::Error("Error reading file!");
    }
    text[size] = 0;

    static const char kInclude[] = "#include ";
    const size_t n = sizeof kInclude - 1;
    size_t total = static_cast<size_t>(size);
    // Testing total >= n first keeps the unsigned total - n from wrapping round on a text shorter
    // than the directive.
    for (size_t at = 0; total >= n && at <= total - n;) {
        if (std::memcmp(text + at, kInclude, n) != 0) {
            at++;
            continue;
        }
        char name[128];
        size_t len = 0;
        const char* p = text + at + n;
        while (p[len] && p[len] != '\r' && p[len] != '\n' && len < sizeof name - 1) {
            name[len] = p[len];
            len++;
        }
        name[len] = 0;
        // Starts again from the name's beginning, so a name cut at 127 characters still has its
        // whole line skipped. The line break itself stays in the text.
        const char* rest = p;
        while (*rest && *rest != '\r' && *rest != '\n') rest++;

        // The include is read into the shared temporary buffer, which stays locked until its
        // contents have been copied into the joined text.
        memLockTempBuffer();
        char* buffer = static_cast<char*>(memGetTempBuffer());
        const unsigned room = memGetTempBufferSize();
        // An include that with its terminating zero does not fit would be cut
        // silently: it stops the game as a missing include does.
        // (The text so far is freed before a fatal error: it ends the console's thread.)
        const int includeSize = gameFileSize(name, true);
        if (includeSize >= 0 && static_cast<unsigned>(includeSize) + 1 > room) {
            std::free(text);
            sysStatus::Error("FrontendManager::fe_loadandinclude-include %s too large (max is %u)\n", name,
                             room - 1);
        }
        // An empty include counts as one that can't be opened.
        if (includeSize < 1) {
            std::free(text);
            sysStatus::Error("couldnt open file %s", name);
        }
        const int got = msc_loadFileToAddr(name, reinterpret_cast<unsigned char*>(buffer), room - 1);
        buffer[got] = 0;
        const size_t head = at, tail = std::strlen(rest);
        char* joined = static_cast<char*>(std::malloc(head + static_cast<size_t>(got) + tail + 1));
        std::memcpy(joined, text, head);
        std::memcpy(joined + head, buffer, static_cast<size_t>(got));
        // The extra byte carries the terminating zero across. For an include line followed by a
        // two-byte line break and "X", a 5-byte file at the start of the text gives a total of 0 +
        // 5 + 3 = 8.
        std::memcpy(joined + head + got, rest, tail + 1);
        std::free(text);
        text = joined;
        total = head + static_cast<size_t>(got) + tail;
        memUnlockTempBuffer();
        // The scan goes on at the same place, so nested includes are spliced too.
    }
    return text;
}

void FrontendManager::fe_set_script(const char* path) {
    parser.tp_close();
    // Threads hold indexes into the line table, which mean nothing once the table is closed.
    freeThreads();
    char* text = fe_loadandinclude(path);
    parser.tp_openmenu(text, '#');
    std::free(text);
    cameraMove.active = 0;
}

int FrontendManager::fe_find_label(const char* name) {
    const int line = labelLine(name);
    if (line < 0) Printf("Scrip Error: Label not found - %s\r\n", name ? name : "");
    return line;
}

// Returns the first matching label's line index, or -1, without printing anything. Case is
// ignored, and both names are cut to kLabelLength, so labels that differ only beyond that length
// count as the same.
int FrontendManager::labelLine(const char* name) const {
    char wanted[kLabelLength + 1];
    std::snprintf(wanted, sizeof wanted, "%s", name ? name : "");
    for (u32 i = 0; i < parser.lineCount; i++) {
        const char* l = parser.lines[i];
        if (l[0] != ':') continue;
        char label[kLabelLength + 1];
        size_t len = 0;
        while (l[1 + len] && l[1 + len] != ' ' && len < kLabelLength) {
            label[len] = l[1 + len];
            len++;
        }
        label[len] = 0;
        if (!strcasecmp(label, wanted)) return static_cast<int>(i);
    }
    return -1;
}

// Takes the first free slot and returns its index, or -1 when all are taken. The label may be a
// variable's name, as it goes through fe_get_data.
int FrontendManager::fe_spawn(const char* label, int parent) {
    int t = 0;
    while (t < kThreads && threads[t].line != -1) t++;
    if (t == kThreads) return -1;
    ScriptThread& th = threads[t];
    freeSlot(th);
    // Serial 0 is skipped when the counter wraps, because hold uses it for no thread.
    if (++lastSerial == 0) lastSerial = 1;
    th.serial = lastSerial;
    // An unknown label leaves -1 here: the slot counts as free again, although its index is still
    // returned.
    th.line = fe_find_label(fe_get_data(label));
    setTextDefaults(th);
    th.parent = parent;
    if (parent >= 0 && parent < kThreads) {
        // A child starts with its parent's text settings, copied once; later changes in either
        // thread don't reach the other.
        th.effects = threads[parent].effects;
        th.textTime = threads[parent].textTime;
        th.font = threads[parent].font;
    }
    return t;
}

const feCommand* FrontendManager::findCommand(const char* word) const {
    int low = 0, high = commandCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = strcasecmp(CommandList[middle].name, word);
        if (c == 0) return &CommandList[middle];
        if (c > 0) high = middle - 1;
        else low = middle + 1;
    }
    return nullptr;
}

// Runs at most one line of thread t and returns the slot to process next: t + 1 passes the turn
// on, t stays with this thread. A waiting thread leaves its line unchanged, so the same line is
// tried again in the next pass.
int FrontendManager::fe_process_command(int t) {
    ScriptThread& th = threads[t];
    if (th.waiting) return t + 1;
    if (th.line >= static_cast<s32>(parser.lineCount)) return t + 1;
    if (th.keyMask) {
        // One key of the mask is enough to go on, while noKeyMask below holds the thread until
        // none of its keys is down.
        if (!(getKeyDown(th.pad) & th.keyMask)) return t + 1;
        th.keyMask = 0;
    }
    if (th.noKeyMask) {
        if (getKeyDown(th.pad) & th.noKeyMask) return t + 1;
        th.noKeyMask = 0;
    }
    if (th.waitUntil > 0.0f) {
        if (fe_now() <= th.waitUntil) return t + 1;
        th.waitUntil = 0.0f;
    }
    const s32 lineIndex = th.line < 0 ? 0 : th.line;
    char* line = parser.lines[lineIndex];
    char word[32];
    size_t len = 0;
    while (line[len] && line[len] != ',' && len < sizeof word - 1) {
        word[len] = line[len];
        len++;
    }
    word[len] = 0;
    if (const feCommand* c = findCommand(word)) {
        bool stop = false;
        const int next = c->handler(t, line, &th, variables, stop);
        // With stop set the handler has taken charge of the line. Advancing here would skip the
        // target of a jump, and would turn the -1 of a thread freed by its handler into 0,
        // bringing the slot back to life.
        if (stop) return next;
        th.line++;
        return next;
    }
    // Labels match no command and are stepped over silently; an unknown word is reported and then
    // skipped as well.
    if (line[0] != ':') Printf("Script Error: Unknown command line: %d command: %s\r\n", th.line, line);
    th.line++;
    return t;
}

void FrontendManager::fe_update_script() {
    int t = 0;
    // The budget bounds one pass, so a script that loops without waiting can't hang the frame.
    // Free slots cost nothing. When it runs out, the remaining slots get no turn in this pass, and
    // the next pass begins at slot 0 again.
    for (int budget = kBudget; t >= 0 && t < kThreads && budget > 0;) {
        if (threads[t].line == -1) {
            t++;
            continue;
        }
        budget--;
        t = fe_process_command(t);
    }
    if (arrow_index != 4 && arrow_time <= fe_now()) {
        // Added to the due time and not to the current time, so a late frame doesn't shift the
        // rhythm: 0.4 seconds shown, 0.4 hidden.
        arrow_time += 0.4f;
        draw_arrow(datax, arrow_state == 1 ? arrow_index : 4);
        arrow_state ^= 1;
    }
}

int FrontendManager::update() {
    if (!loaded) {
        char path[80];
        const char* name = gLevelManager ? gLevelManager->getName() : nullptr;
        std::snprintf(path, sizeof path, "Scripts\\%s.txt", name ? name : "");
        startScript(path);
    }
    // Comes after loading, which sizes the store, and before the threads run, so they read this
    // frame's values.
    set_game_variables();
    if (ring_is_flashing && ring_time + 0.5f <= fe_now()) {
        draw_ring(ring_type, ring_index, ring_datax);
        // Steps through 0, 1, 2, 3 and back to 0, so each call rings the next menu position.
        ring_index = static_cast<u8>((ring_index + 1) % 4);
        ring_time = fe_now();
    }
    fe_update_script();
    fe_updatecamera();
    fe_updatePickupMessage();
    return 1;
}

int FrontendManager::reset() {
    parser.tp_close();
    loaded = 0;
    // Must come before the store is cleared, since the handles of the messages and icons to remove
    // are found there.
    fe_free_all_data();
    variables.clear();
    fe_removeRing();
    ring_is_flashing = 0;
    return 1;
}

int FrontendManager::destroy() {
    loaded = 0;
    variables.clear();
    parser.tp_close();
    return 1;
}

// ---- variables --------------------------------------------------------------------------

const char* FrontendManager::fe_get_data(const char* s) {
    const char* current = s ? s : "";
    // A cycle of names would be followed for ever: no chain is longer than
    // the store has entries.
    for (u32 steps = 0;; steps++) {
        // Each value is looked up as a name in turn: if a holds "b" and b holds the number 3, the
        // result is "3", provided no variable is called "3".
        dvar* v = variables.lookup(current);
        if (!v) return current;
        // A chain without repeats finds each entry at most once, so one more hit after count steps
        // proves a cycle.
        if (steps == variables.count) {
            Printf("Script Error: variable chain does not end - %s\r\n", current);
            return current;
        }
        if (v->type == kVarNumber) {
            char printed[64];
            // Six significant digits at most: 1234567 comes out as "1.23457e+06". Use
            // fe_get_number where the exact value matters. The printed text is kept in the
            // variable, so the returned pointer lasts only while the store stays unchanged.
            std::snprintf(printed, sizeof printed, "%g", static_cast<double>(v->value));
            v->text.Purify(printed);
        } else if (v->type == kVarTextMessage || v->type == kVarIcon) {
            char printed[16];
            std::snprintf(printed, sizeof printed, "%u", v->handle);
            v->text.Purify(printed);
        }
        current = v->text.c_str();
    }
}

float FrontendManager::fe_get_number(const char* s) {
    const char* current = s ? s : "";
    for (u32 steps = 0;; steps++) {
        dvar* v = variables.lookup(current);
        // Text that doesn't begin with a number gives 0.
        if (!v) return static_cast<float>(std::atof(current));
        if (v->type == kVarNumber) return v->value;
        if (steps == variables.count) {
            Printf("Script Error: variable chain does not end - %s\r\n", current);
            return static_cast<float>(std::atof(current));
        }
        current = v->text.c_str();
    }
}

Icon* FrontendManager::fe_get_icon(const char* s) {
    const dvar* v = variables.lookup(s);
    if (!v) return nullptr;
    if (v->type == kVarIcon) return fe_icon_from_handle(v->handle);
    // A text variable may hold an icon's handle as decimal digits, the form in which fe_get_data
    // prints it.
    if (v->type == kVarText) return fe_icon_from_handle(static_cast<u32>(std::strtoul(v->text.c_str(), nullptr, 10)));
    return nullptr;
}

TextMessage* FrontendManager::fe_get_text(const char* s) {
    const dvar* v = variables.lookup(s);
    if (!v || v->type != kVarTextMessage || !v->handle) return nullptr;
    // The font manager checks the handle: a message it has killed is none,
    // also once its slot holds a newer message.
    FontManager* fm = fe_fonts();
    return fm ? fm->MessageFromHandle(v->handle) : nullptr;
}

void* FrontendManager::fe_get_screen(const char* s) {
    const dvar* v = variables.lookup(s);
    if (!v || v->type != kVarScreen) return nullptr;
    return fe_screen_from_handle(v->handle);
}

void FrontendManager::fe_set_data(const char* name, const char* value) {
    // The resolved text may live in the store, which the insertion moves.
    char copy[32];
    // Values longer than 31 characters are cut here.
    std::snprintf(copy, sizeof copy, "%s", fe_get_data(value));
    const dvar d = d_set_data(copy);
    variables[StaticString<32>(name)] = d;
}

void FrontendManager::fe_set_text(const char* name, const char* value) {
    // Looked up before the insertion, so it still works when name and value are the same variable.
    // Afterwards both variables name one message, and killing it through either makes the other
    // resolve to null.
    TextMessage* message = fe_get_text(value);
    dvar& v = variables[StaticString<32>(name)];
    v = dvar();
    v.handle = fe_message_handle(message);
    v.type = kVarTextMessage;
}

// Removes the message or icon but leaves the variable in the store with its old handle, which then
// no longer resolves. Numbers, texts and screens are not touched; releaseScreen kills a screen's
// sprite itself before it calls this.
void FrontendManager::fe_free_data(dvar* v) {
    if (!v || !v->handle) return;
    if (v->type == kVarTextMessage) {
        if (FontManager* fm = fe_fonts())
            if (TextMessage* m = fm->MessageFromHandle(v->handle)) fm->KillMessage(m);
    } else if (v->type == kVarIcon) {
        if (Icon* icon = fe_icon_from_handle(v->handle)) game.objManager.removeIcon(icon);
    }
}

void fe_free_data(dvar* v) {
    if (gFrontendManager) gFrontendManager->fe_free_data(v);
}

void FrontendManager::fe_free_all_data() {
    for (u32 i = 0; i < variables.count; i++) fe_free_data(&variables.entries[i].value);
}

void FrontendManager::DumpVariables() {
    for (u32 i = 0; i < variables.count; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "%s", variables.entries[i].key.c_str());
        Printf("%s = %s\r\n", name, fe_get_data(name));
    }
}

// ---- published game variables -----------------------------------------------------------

int FrontendManager::set_game_variables() {
    const bool completed = (Game::sFlags >> 41) & 1;
    const int level = gLevelManager ? static_cast<int>(gLevelManager->level) : static_cast<int>(kLevelNone);
    const bool inn = level_isInn(level), arena = level_isArena(level), training = level >= 2 && level <= 6;
    // Creates the variable or overwrites it, so a script's own change to a published name lasts
    // only until the next update.
    auto publish = [&](const char* name, float value) { variables[StaticString<32>(name)] = d_set_value(value); };

    publish("system_time", fe_now());
    publish("system_inventory_key", static_cast<float>(Game::fPlayer1InventoryKey));
    publish("system_look_key", static_cast<float>(Game::fPlayer1LookKey));
    publish("system_territory", 1.0f);
    publish("enable_inn_replay", level == 7 && !completed ? 0.0f : 1.0f);
    publish("PauseEnableExtraReturnToInn",
            completed && !inn && !arena && !training && !Game::fLevelCheatActive ? 1.0f : 0.0f);
    publish("system_is_demo", 1.0f);
    bool noSave = inn || arena || training || level == 28;
    if (gPlayer1Handle) {
        // A handle that yields no player leaves the decision made from the level as it is.
        if (Player* p = vuduve_playerOf(gPlayer1Handle); p && !vuduve_canSave(p)) noSave = true;
    }
    publish("savescroll_disabled", noSave ? 1.0f : 0.0f);
    if (gLevelManager && level == kLevelSage) {
        // With no movie unlocked the variable is not written, so it keeps whatever it held.
        if (Game::latestUnlockedMovieId)
            publish("initial_movie_selection", static_cast<float>(ConvertMovieIdToCardIndex(Game::latestUnlockedMovieId)));
        publish("sage_from_front_end_error", game.sageLoadFailed ? 1.0f : 0.0f);
        publish("is_front_end_sage", static_cast<float>(Game::loaded_sage_from_front_end));
    }
    return 1;
}

// ---- keys and small helpers --------------------------------------------------------------

u32 getKeyDown(int pad) {
    const u8 n = static_cast<u8>(pad);
    u32 mask = gPadManager ? static_cast<u32>(gPadManager->getKeyDown(n)) : 0;
    // Pad 0 decides whether a controller is present, whichever pad was asked for.
    if (!gPadManager || gPadManager->getPadType(0) == kPadTypeNone) {
        mask = 0;
        const bool paused = game.stateFlags & 1;
        // Without a controller, bit 11 is set on odd frames only, in a level that isn't paused:
        // frame 5 gives 0x800, frame 6 gives 0. Key waits therefore see it pressed and released in
        // turn.
        if (gFrontendManager && gFrontendManager->inLevel && !paused) mask = (game.frameCounter & 1) << 11;
    }
    if (gPadManager) {
        const float x = gPadManager->getLStickDx(n), y = gPadManager->getLStickDy(n);
        // Each direction adds two bits, and the axes are tested separately, so a diagonal sets
        // both pairs: x = -0.8 with y = 0.8 adds 0x82000 | 0x11000 = 0x93000.
        if (x < -0.707f) mask |= 0x82000;
        if (x > 0.707f) mask |= 0x48000;
        if (y < -0.707f) mask |= 0x24000;
        if (y > 0.707f) mask |= 0x11000;
    }
    return mask;
}

int fe_get_line_number(const char* text) { return std::atoi(text); }

int j_strlen(const char* text) {
    int n = 0;
    // A byte with its top bit set counts as one character together with the byte after it: 41 82
    // A0 in hex is 2 characters. If the text ends right after such a byte, it steps by one, so the
    // terminating zero isn't jumped over.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; n++) p += (*p & 0x80) && p[1] ? 2 : 1;
    return n;
}

// Field 0 is the command word, so in "Text,a,10,20" field 2 is "10". A missing field gives an
// empty string, and a long one is cut to size - 1 characters; size must be at least 1.
void fe_get_field(const char* line, int n, char* out, unsigned size) {
    out[0] = 0;
    const char* p = line;
    for (int i = 0; i < n; i++) {
        p = std::strchr(p, ',');
        if (!p) return;
        p++;
    }
    unsigned len = 0;
    while (p[len] && p[len] != ',' && len < size - 1) {
        out[len] = p[len];
        len++;
    }
    out[len] = 0;
}
