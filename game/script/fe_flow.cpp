// The commands that call and spawn labelled blocks, wait for keys, and set
// and compute variables.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/frontend.h"
#include "shell/shell.h"

namespace {

// Before the line's second comma, the first `from` becomes a comma; with
// `dropClose` a ')' ending the line goes. The line itself is rewritten, so
// the next run finds it in comma form.
void rewriteLine(char* line, char from, bool dropClose) {
    int commas = 0;
    for (char* p = line; *p; p++) {
        if (*p == ',') {
            if (++commas == 2) return;
        } else if (*p == from) {
            *p = ',';
            const size_t n = std::strlen(line);
            if (dropClose && n && line[n - 1] == ')') line[n - 1] = 0;
            return;
        }
    }
}

// Binds the parameters named on the label line to the call's arguments
// (fields 2 on), stopping at the first empty argument or parameter.
void bindParameters(FrontendManager& fm, const char* labelLine, const char* call, CurrentVariables& vars) {
    const char* list = labelLine;
    while (*list && *list != ' ' && *list != '\r' && *list != '\n') list++;
    if (*list != ' ') return;
    while (*list == ' ') list++;
    for (int k = 0;; k++) {
        char argument[32], parameter[32];
        fe_get_field(call, k + 2, argument, sizeof argument);
        // The parameter list has no command word: field k of ",list".
        char listLine[512];
        std::snprintf(listLine, sizeof listLine, ",%s", list);
        fe_get_field(listLine, k + 1, parameter, sizeof parameter);
        if (!argument[0] || !parameter[0]) return;
        char value[32];
        std::snprintf(value, sizeof value, "%s", fm.fe_get_data(argument));
        vars[StaticString<32>(parameter)] = d_set_data(value);
    }
}

int startBlock(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool gosub) {
    FrontendManager& fm = *gFrontendManager;
    rewriteLine(line, '(', true);
    char label[32];
    fe_get_field(line, 1, label, sizeof label);
    const int child = fm.fe_spawn(label, thread);
    // No free slot: the caller goes on with its next line at once.
    if (child < 0) return thread;
    if (fm.threads[child].line == -1) return child;
    if (gosub) th->waiting = 1;
    bindParameters(fm, fm.parser.lines[fm.threads[child].line], line, vars);
    return child;
}

u32 keyField(char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return static_cast<u32>(std::atoi(gFrontendManager->fe_get_data(field)));
}

// The name (field 1) and the value (field 2) of an assignment line.
void assignment(char* line, char name[32], char value[32]) {
    rewriteLine(line, '=', false);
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
    const int id = static_cast<int>(gFrontendManager->fe_get_number(value));
    const char* s = gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
    vars[StaticString<32>(name)] = d_set_data(s ? s : "");
    return thread;
}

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

int fe_placeholder(int thread, char*, ScriptThread*, CurrentVariables&, bool&) { return thread; }
