// The commands that compute with the script's numbers, draw random numbers,
// jump on a condition and remove variables.
#include <cstdlib>
#include <cstring>

#include "script/fe_world.h"
#include "script/frontend.h"
#include "tSystem/sysPrintf.h"

namespace {

// Does the scripts' arithmetic and branching on the shared variable table. The computing commands
// read their operands as numbers and store the result in the variable of field 1. The conditionals
// first work out a yes or no from text, from numbers or from a name's existence, then hand it to
// one shared routine that moves the thread's line counter and raises stop. Delete frees what a
// variable holds before it drops the entry.
enum Op { kAdd, kSub, kMul, kDiv };

int arithmetic(int thread, char* line, CurrentVariables& vars, Op op) {
    FrontendManager& fm = *gFrontendManager;
    char name[32], operand[32];
    fe_get_field(line, 1, name, sizeof name);
    fe_get_field(line, 2, operand, sizeof operand);
    // Field 1 is both the first operand and the target: Sub with a holding 5 and an operand of 3
    // leaves 2 in a. The lookup makes a missing name, so the name exists afterwards even if a
    // division by 0 stores nothing.
    dvar& d = vars[StaticString<32>(name)];
    const float a = fm.fe_get_number(name);
    const float b = fm.fe_get_number(operand);
    float result = 0.0f;
    switch (op) {
        case kAdd: result = a + b; break;
        case kSub: result = a - b; break;
        case kMul: result = a * b; break;
        case kDiv:
            // A quotient by 0 would leave infinity or NaN in the script: the
            // variable keeps what it held.
            if (b == 0.0f) {
                Printf("Script Error: Div by 0 - %s\r\n", name);
                return thread;
            }
            result = a / b;
            break;
    }
    d = d_set_value(result);
    return thread;
}

// Places the line counter of a conditional: the label's line when the
// condition holds, else the next line. A label that is missing ends the
// thread as "End" does, so a parent waiting under "Gosub" goes on.
int jump(int thread, char* line, ScriptThread* th, int labelField, bool taken, bool& stop) {
    stop = true;
    if (!taken) {
        th->line++;
        return thread;
    }
    char label[32];
    fe_get_field(line, labelField, label, sizeof label);
    const int target = gFrontendManager->fe_find_label(gFrontendManager->fe_get_data(label));
    if (target < 0) return fe_end_thread(thread, th, stop);
    th->line = target;
    return thread;
}

// The two fields compared by their printed forms, each cut to 31 characters.
bool sameText(char* line) {
    FrontendManager& fm = *gFrontendManager;
    char a[32], b[32];
    fe_get_field(line, 1, a, sizeof a);
    fe_get_field(line, 2, b, sizeof b);
    char ta[32], tb[32];
    // The first text is copied before fe_get_data is called for the second. strncpy adds no
    // terminator when the source fills the space, hence the zero written by hand.
    std::strncpy(ta, fm.fe_get_data(a), sizeof ta - 1);
    ta[sizeof ta - 1] = 0;
    std::strncpy(tb, fm.fe_get_data(b), sizeof tb - 1);
    tb[sizeof tb - 1] = 0;
    return std::strcmp(ta, tb) == 0;
}

// Field 1 against field 2 as numbers: > 0 when greater, < 0 when less.
int compareNumbers(char* line) {
    FrontendManager& fm = *gFrontendManager;
    char a[32], b[32];
    fe_get_field(line, 1, a, sizeof a);
    fe_get_field(line, 2, b, sizeof b);
    const float x = fm.fe_get_number(a), y = fm.fe_get_number(b);
    // Equal numbers give 0, so neither ifgt nor iflt jumps on them and the script goes on to the
    // next line.
    return x > y ? 1 : (x < y ? -1 : 0);
}

// Uses find and not the [] lookup, so that testing a name does not create it. The value plays no
// part: a variable holding 0 is defined.
bool defined(char* line, CurrentVariables& vars) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    return vars.find(StaticString<32>(name)) >= 0;
}

}  // namespace

int fe_Add(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    return arithmetic(thread, line, vars, kAdd);
}
int fe_Sub(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    return arithmetic(thread, line, vars, kSub);
}
int fe_Mul(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    return arithmetic(thread, line, vars, kMul);
}
int fe_Div(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    return arithmetic(thread, line, vars, kDiv);
}

int fe_SetSmooth(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    FrontendManager& fm = *gFrontendManager;
    // Changes the line in place and has to run before the first fe_get_field, which splits that
    // same buffer into fields.
    fe_rewrite_line(line, '=', false);
    char name[32], field[32];
    fe_get_field(line, 1, name, sizeof name);
    dvar& d = vars[StaticString<32>(name)];
    float v[4];
    for (int i = 0; i < 4; i++) {
        fe_get_field(line, i + 2, field, sizeof field);
        v[i] = fm.fe_get_number(field);
    }
    d = d_set_value(fe_ease(v[0], v[1], v[2], v[3]));
    return thread;
}

int fe_Rand(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    FrontendManager& fm = *gFrontendManager;
    fe_rewrite_line(line, '=', false);
    char name[32], a[32], b[32];
    fe_get_field(line, 1, name, sizeof name);
    fe_get_field(line, 2, a, sizeof a);
    fe_get_field(line, 3, b, sizeof b);
    // The mask keeps the draw at 65535 or less, so r stays within 0 and 1. With bounds 10 and 20 a
    // draw of 13107 gives r = 0.2 and a result of 12; the result is not rounded.
    const float r = static_cast<float>(std::rand() & 0xFFFF) / 65535.0f;
    const float x = fm.fe_get_number(a), y = fm.fe_get_number(b);
    // Sorting the bounds lets a script give them in either order.
    const float lo = x < y ? x : y, hi = x < y ? y : x;
    vars[StaticString<32>(name)] = d_set_value(lo + (hi - lo) * r);
    return thread;
}

int fe_ifeq(int thread, char* line, ScriptThread* th, CurrentVariables&, bool& stop) {
    // The label is in field 3 because two operands come before it; ifdef and ifndef have one
    // operand and so take it from field 2.
    return jump(thread, line, th, 3, sameText(line), stop);
}
int fe_ifneq(int thread, char* line, ScriptThread* th, CurrentVariables&, bool& stop) {
    return jump(thread, line, th, 3, !sameText(line), stop);
}
int fe_ifgt(int thread, char* line, ScriptThread* th, CurrentVariables&, bool& stop) {
    return jump(thread, line, th, 3, compareNumbers(line) > 0, stop);
}
int fe_iflt(int thread, char* line, ScriptThread* th, CurrentVariables&, bool& stop) {
    return jump(thread, line, th, 3, compareNumbers(line) < 0, stop);
}
int fe_ifdef(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool& stop) {
    return jump(thread, line, th, 2, defined(line, vars), stop);
}
int fe_ifndef(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool& stop) {
    return jump(thread, line, th, 2, !defined(line, vars), stop);
}

int fe_Delete(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const int i = vars.find(StaticString<32>(name));
    if (i < 0) return thread;
    // Comes before the removal, since it works on the value inside the entry and the index i is
    // good only while the entry is there. Removing alone would lose the handle of a text or icon.
    gFrontendManager->fe_free_data(&vars.entries[i].value);
    vars.remove(static_cast<u32>(i));
    return thread;
}
