// The commands that call and spawn labelled blocks, wait for keys, and set
// and compute variables.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/frontend.h"
#include "shell/shell.h"
#include "tSystem/sysPrintf.h"

// Turns the call and assignment forms into plain comma fields, in place. With an opening bracket
// and dropClose, "Gosub,Menu(3,4)" becomes "Gosub,Menu,3,4". Only the first match before the
// second comma changes, so an equals sign inside a later field is left alone.
void fe_rewrite_line(char* line, char from, bool dropClose) {
    int commas = 0;
    for (char* p = line; *p; p++) {
        if (*p == ',') {
            if (++commas == 2) return;
        } else if (*p == from) {
            *p = ',';
            const size_t n = std::strlen(line);
            // The closing bracket goes only if it is the very last character; with anything after
            // it, it stays in the last field.
            if (dropClose && n && line[n - 1] == ')') line[n - 1] = 0;
            return;
        }
    }
}

// Converting a float outside the integer's range is undefined in C++, so such values are clamped
// and NaN gives 0. The fraction is cut toward zero: -2.7 gives -2.
s32 fe_to_int(float value) {
    if (value != value) return 0;
    // The limit is 2 to the 31st because a float cannot hold 2147483647 exactly; the largest float
    // below it still fits.
    if (value >= 2147483648.0f) return 0x7FFFFFFF;
    if (value <= -2147483648.0f) return static_cast<s32>(-0x7FFFFFFF - 1);
    return static_cast<s32>(value);
}

u32 fe_to_uint(float value) {
    // Negative numbers become 0 instead of wrapping round to huge counts.
    if (value != value || value <= 0.0f) return 0;
    if (value >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<u32>(value);
}

namespace {

// Binds the parameters named on the label line to the call's arguments
// (fields 2 on), stopping at the first empty argument or parameter.
void bindParameters(FrontendManager& fm, const char* labelLine, const char* call, CurrentVariables& vars) {
    const char* list = labelLine;
    while (*list && *list != ' ' && *list != '\r' && *list != '\n') list++;
    // A label line that ends without a space names no parameters, so the call's arguments are
    // ignored.
    if (*list != ' ') return;
    while (*list == ' ') list++;
    // Arguments start at field 2 because field 1 is the label. For "Gosub,Menu,3,4" and the list
    // "a,b", a gets 3, b gets 4, and the third round finds empty fields and ends.
    for (int k = 0;; k++) {
        char argument[32], parameter[32];
        fe_get_field(call, k + 2, argument, sizeof argument);
        // The parameter list has no command word: field k of ",list".
        char listLine[512];
        std::snprintf(listLine, sizeof listLine, ",%s", list);
        fe_get_field(listLine, k + 1, parameter, sizeof parameter);
        if (!argument[0] || !parameter[0]) return;
        char value[32];
        // Copied out before the store is touched: the resolved text may sit in the store, and
        // adding the parameter can move it.
        std::snprintf(value, sizeof value, "%s", fm.fe_get_data(argument));
        vars[StaticString<32>(parameter)] = d_set_data(value);
    }
}

// Returning the child's index hands control to the new block, while returning the caller's own
// lets it carry on.
int startBlock(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool gosub) {
    FrontendManager& fm = *gFrontendManager;
    fe_rewrite_line(line, '(', true);
    char label[32];
    fe_get_field(line, 1, label, sizeof label);
    const int child = fm.fe_spawn(label, thread);
    // No free slot: the caller goes on with its next line at once.
    if (child < 0) return thread;
    // A child without a line has no label line to read parameters from, and a Gosub must not wait
    // for a block that does not exist.
    if (fm.threads[child].line == -1) return child;
    // The caller stays held until the block ends and fe_end_thread clears this flag.
    if (gosub) th->waiting = 1;
    bindParameters(fm, fm.parser.lines[fm.threads[child].line], line, vars);
    return child;
}

// The mask is read as decimal digits after the field is resolved, so a variable may supply it;
// text that is not a number gives 0.
u32 keyField(char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return static_cast<u32>(std::atoi(gFrontendManager->fe_get_data(field)));
}

// The name (field 1) and the value (field 2) of an assignment line.
void assignment(char* line, char name[32], char value[32]) {
    fe_rewrite_line(line, '=', false);
    fe_get_field(line, 1, name, 32);
    fe_get_field(line, 2, value, 32);
}

}  // namespace

int fe_Gosub(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    return startBlock(thread, line, th, vars, true);
}

int fe_Spawn(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    return startBlock(thread, line, th, vars, false);
}

int fe_WaitKey(int thread, char* line, ScriptThread* th, CurrentVariables&, bool&) {
    // Only the condition is stored here and control returns at once. WaitNoKey uses the same pad
    // field with a mask of its own.
    th->keyMask = keyField(line, 1);
    th->pad = static_cast<s32>(keyField(line, 2));
    return thread;
}

int fe_WaitNoKey(int thread, char* line, ScriptThread* th, CurrentVariables&, bool&) {
    th->noKeyMask = keyField(line, 1);
    th->pad = static_cast<s32>(keyField(line, 2));
    return thread;
}

int fe_Set(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32], value[32], text[32];
    assignment(line, name, value);
    // The resolved text may sit in the store, which a new name moves.
    std::snprintf(text, sizeof text, "%s", gFrontendManager->fe_get_data(value));
    vars[StaticString<32>(name)] = d_set_data(text);
    return thread;
}

int fe_SetTextVar(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32], value[32];
    assignment(line, name, value);
    // The value is a string number. If the table or the string is missing, the variable becomes
    // empty text and does not keep its old value.
    const int id = static_cast<int>(gFrontendManager->fe_get_number(value));
    const char* s = gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
    vars[StaticString<32>(name)] = d_set_data(s ? s : "");
    return thread;
}

// Shared by Sin, Cos and Sqrt: the right side is resolved to a number, passed through f, and
// stored under the name on the left. Angles are in radians, and the root of a negative number is
// NaN, which fe_to_int later turns into 0.
static int setNumber(int thread, char* line, CurrentVariables& vars, float (*f)(float)) {
    char name[32], value[32];
    assignment(line, name, value);
    vars[StaticString<32>(name)] = d_set_value(f(gFrontendManager->fe_get_number(value)));
    return thread;
}

int fe_Sin(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    return setNumber(thread, line, vars, [](float x) { return std::sin(x); });
}

int fe_Cos(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    return setNumber(thread, line, vars, [](float x) { return std::cos(x); });
}

int fe_Sqrt(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    return setNumber(thread, line, vars, [](float x) { return std::sqrt(x); });
}

// ---- flow, debug output and the thread's text settings --------------------------------------

int fe_end_thread(int thread, ScriptThread* th, bool& stop) {
    // Without stop the dispatcher would step the line from -1 to 0, and the finished thread would
    // start over.
    stop = true;
    th->line = -1;
    const int parent = th->parent;
    if (parent >= 0 && parent < FrontendManager::kThreads) {
        // Releases a parent held by Gosub and returns to it at once; a thread without a valid
        // parent passes control to the next one.
        gFrontendManager->threads[parent].waiting = 0;
        return parent;
    }
    return thread + 1;
}

int fe_Goto(int thread, char* line, ScriptThread* th, CurrentVariables&, bool&) {
    char label[32];
    fe_get_field(line, 1, label, sizeof label);
    // A missing label gives -1: the dispatcher's step starts the thread over.
    th->line = gFrontendManager->fe_find_label(gFrontendManager->fe_get_data(label));
    return thread;
}

int fe_End(int thread, char*, ScriptThread* th, CurrentVariables&, bool& stop) {
    return fe_end_thread(thread, th, stop);
}

int fe_Wait(int thread, char* line, ScriptThread* th, CurrentVariables&, bool&) {
    char seconds[32];
    fe_get_field(line, 1, seconds, sizeof seconds);
    // Stored as a point in time, not a length, so a wait of 0 or less is already over.
    th->waitUntil = fe_now() + gFrontendManager->fe_get_number(seconds);
    return thread;
}

int fe_Print(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    char text[32];
    fe_get_field(line, 1, text, sizeof text);
    // The script's text is never a format: a '%' in it prints as it stands.
    Printf("%s\r\n", gFrontendManager->fe_get_data(text));
    return thread;
}

int fe_DumpVariables(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    gFrontendManager->DumpVariables();
    return thread;
}

int fe_TextSetFont(int thread, char* line, ScriptThread* th, CurrentVariables&, bool&) {
    char font[32];
    fe_get_field(line, 1, font, sizeof font);
    th->font = fe_to_uint(gFrontendManager->fe_get_number(font));
    return thread;
}

int fe_ArrowText(int thread, char* line, ScriptThread* th, CurrentVariables&, bool&) {
    char place[32];
    fe_get_field(line, 1, place, sizeof place);
    const s32 n = fe_to_int(gFrontendManager->fe_get_number(place));
    // Numbers 0 to 3 pick an arrow and restart its clock; anything else, such as -1, takes the
    // arrow away, with 4 as the index for none.
    if (n >= 0 && n <= 3) {
        arrow_index = static_cast<u8>(n);
        arrow_state = 1;
        arrow_time = fe_now();
        fe_holdArrowThread(th);
    } else {
        // The arrow shown now goes at once.
        draw_arrow(th, 4);
        arrow_index = 4;
    }
    return thread;
}

// ---- the store's size and text lengths --------------------------------------------------------

int fe_SetVariableSize(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    // A store beyond this would only be a runaway number in a script.
    constexpr s32 kMostVariables = 4096;
    char size[32];
    fe_get_field(line, 1, size, sizeof size);
    s32 n = fe_to_int(gFrontendManager->fe_get_number(size));
    // Checked before the cast below, where -1 would become 4294967295. A refused size leaves the
    // store as it was, while one that is too large, say 5000, still sets it to 4096.
    if (n < 0) {
        Printf("Script Error: SetVariableSize - negative size %d refused\r\n", static_cast<int>(n));
        return thread;
    }
    if (n > kMostVariables) {
        Printf("Script Error: SetVariableSize - %d is capped at %d\r\n", static_cast<int>(n),
               static_cast<int>(kMostVariables));
        n = kMostVariables;
    }
    vars.resize(static_cast<u32>(n));
    return thread;
}

int fe_Strlen(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32], text[32];
    fe_get_field(line, 1, name, sizeof name);
    fe_get_field(line, 2, text, sizeof text);
    // The entry is made before the text is resolved: a new name can move the store, and a text
    // pointer taken earlier would then no longer hold.
    dvar& v = vars[StaticString<32>(name)];
    const float length = static_cast<float>(std::strlen(gFrontendManager->fe_get_data(text)));
    v = d_set_value(length);
    return thread;
}
