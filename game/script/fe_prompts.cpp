// The lock-on prompt ("GetMovesInfo"): which lock buttons to show and two
// sentences about the lock groups, each cut into two variables short enough
// for the store. And the menu button ring's commands.
#include "script/fe_prompts.h"

#include <cstdio>
#include <cstring>

#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve_internal.h"
#include "shell/StringTable.h"

namespace {

// The button glyph of lock groups 0, 1 and 2.
const char* const kGlyph[3] = {"~EX~", "~SQ~", "~CI~"};

// A table text; an absent one reads as empty.
const char* text(int id) {
    const char* s = gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
    return s ? s : "";
}

void setText(CurrentVariables& vars, const char* name, const char* value) {
    vars[StaticString<32>(name)] = d_set_data(value);
}

// Characters 1..31 go into the first variable, 32..62 into the second.
void publishSplit(CurrentVariables& vars, const char* first, const char* second, const char* sentence) {
    const size_t kPart = 31;
    char a[kPart + 1] = {}, b[kPart + 1] = {};
    const size_t n = std::strlen(sentence);
    std::memcpy(a, sentence, n < kPart ? n : kPart);
    if (n > kPart) std::memcpy(b, sentence + kPart, n - kPart < kPart ? n - kPart : kPart);
    setText(vars, first, a);
    setText(vars, second, b);
}

}  // namespace

void fe_publishMovesInfo(const feLockState& lock, CurrentVariables& vars) {
    // The facing sentence and the buttons: the current group's first, the
    // other two after it; the first of them turns to the third group's
    // button when that group holds enemies.
    struct Row {
        u8 butpress, unpress0, unpress1, watched, then;
    };
    static const Row kRows[4] = {{0, 2, 1, 2, 1}, {1, 0, 2, 0, 2}, {2, 0, 1, 0, 1}, {0, 2, 1, 3, 0}};
    const bool none = lock.current < 0 || lock.current > 2;
    const Row& r = kRows[none ? 3 : lock.current];
    char facing[128];
    if (none) std::snprintf(facing, sizeof facing, "%s", text(606));
    else std::snprintf(facing, sizeof facing, "%s %s", text(607), kGlyph[lock.current]);
    setText(vars, "system_butpress0", kGlyph[r.butpress]);
    setText(vars, "system_unpress0", kGlyph[r.unpress0]);
    setText(vars, "system_unpress1", kGlyph[r.unpress1]);
    if (r.watched < 3 && lock.counts[r.watched]) setText(vars, "system_unpress0", kGlyph[r.then]);

    u32 total = 0, used = 0;
    for (u32 c : lock.counts) {
        total += c;
        used += c ? 1 : 0;
    }
    const bool has602 = gStringTableManager && gStringTableManager->GetString(602);
    char count[128];
    if (total == 0) std::snprintf(count, sizeof count, "%s", text(601));
    else if (total == 1 && has602) std::snprintf(count, sizeof count, "%s 1 %s", text(602), text(603));
    else if (total == 1) std::snprintf(count, sizeof count, "1 %s", text(603));
    else if (has602) std::snprintf(count, sizeof count, "%s %u %s", text(602), total, text(604));
    else std::snprintf(count, sizeof count, "%u %s", total, text(604));
    vars[StaticString<32>("system_lockcount")] = d_set_value(static_cast<float>(used));
    setText(vars, "system_who3", "");

    char target[256];
    char list[128];
    const bool g0 = lock.counts[0] != 0, g1 = lock.counts[1] != 0, g2 = lock.counts[2] != 0;
    if (used == 0) {
        std::snprintf(target, sizeof target, "%s", count);
    } else if (used == 1) {
        const int one = g1 ? 1 : g2 ? 2 : 0;  // looked at as group 1, 2, 0
        std::snprintf(target, sizeof target, "%s %s", count, kGlyph[one]);
    } else {
        if (used == 3) std::snprintf(list, sizeof list, " ~EX~, ~CI~, %s ~SQ~", text(605));
        else if (g0 && g2) std::snprintf(list, sizeof list, " ~EX~ %s ~CI~", text(605));
        else if (g0 && g1) std::snprintf(list, sizeof list, " ~EX~ %s ~SQ~", text(605));
        else std::snprintf(list, sizeof list, " ~CI~ %s ~SQ~", text(605));
        std::snprintf(target, sizeof target, "%s %s", count, list);
    }
    publishSplit(vars, "system_facing_text1", "system_facing_text2", facing);
    publishSplit(vars, "system_target_text1", "system_target_text2", target);
}

int fe_GetMovesInfo(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    if (!gPlayer1Handle) return thread;
    Player* p = vuduve_playerOf(gPlayer1Handle);
    if (!p) return thread;
    feLockState lock;
    lock.current = static_cast<s32>(p->lock);
    for (int g = 0; g < 3; g++) lock.counts[g] = p->locks[g].count;
    fe_publishMovesInfo(lock, vars);
    return thread;
}

int fe_StartButtonFlash(int thread, char* line, ScriptThread* th, CurrentVariables&, bool&) {
    fe_removeRing();
    char field[32];
    fe_get_field(line, 1, field, sizeof field);
    ring_is_flashing = fe_to_int(gFrontendManager->fe_get_number(field)) != 0 ? 1 : 0;
    fe_get_field(line, 2, field, sizeof field);
    ring_type = static_cast<s8>(fe_to_int(gFrontendManager->fe_get_number(field)));
    ring_index = 0;
    fe_holdRingThread(th);
    ring_time = fe_now();
    return thread;
}

// The facing prompt is published by "GetMovesInfo"; this word reads its mode
// and shows nothing.
int fe_FacingText(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    char field[32];
    fe_get_field(line, 1, field, sizeof field);
    gFrontendManager->fe_get_number(field);
    return thread;
}
