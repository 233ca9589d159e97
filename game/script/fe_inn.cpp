// The inn and sage commands: the character the player may talk to, whether
// one talks and ending the talk, the inn door's state and its two locks, and
// the animations the sage and his dogs are asked to play.
#include "flow/game.h"
#include "levelobj/ambient_family.h"
#include "levelobj/door.h"
#include "levelobj/extras.h"
#include "script/fe_world.h"

namespace {

s32 wholeField(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return fe_to_int(gFrontendManager->fe_get_number(field));
}

void setNumber(const char* line, int n, CurrentVariables& vars, float value) {
    char name[32];
    fe_get_field(line, n, name, sizeof name);
    vars[StaticString<32>(name)] = d_set_value(value);
}

}  // namespace

int fe_ClosestChar(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    // Only where there is a player to measure from (not in the shell): the
    // variable keeps what it held otherwise.
    if (!gPlayer1Handle || !gPlayer1Handle->obj) return thread;
    setNumber(line, 1, vars, static_cast<float>(closestCharToVuduve()));
    return thread;
}

int fe_IsInnCharTalking(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    const eObjId kind = static_cast<eObjId>(wholeField(line, 1));
    setNumber(line, 2, vars, isInnCharTalking(kind) ? 1.0f : 0.0f);
    return thread;
}

int fe_StopInnCharTalking(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    stopInnCharTalking(static_cast<eObjId>(wholeField(line, 1)));
    return thread;
}

int fe_InnDoorStatus(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    setNumber(line, 1, vars, InnDoorStatus() ? 1.0f : 0.0f);
    return thread;
}

int fe_LockInnDoor(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    lockInnDoor(wholeField(line, 1) != 0);
    return thread;
}

int fe_UnlockInnDoor(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    unlockInnDoor(wholeField(line, 1) != 0);
    return thread;
}

int fe_SetSageAnimation(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    sageSetAnimation_SAGE(wholeField(line, 1));
    return thread;
}

int fe_SetDogAnimation(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    const s32 anim = wholeField(line, 2);
    if (wholeField(line, 1) == 0) dog0SetAnimation_SAGE(anim);
    else dog1SetAnimation_SAGE(anim);
    return thread;
}
