// The shell side the game flow calls: the demo launcher's parameters, the
// boot shell, the autosaver and splash screens; the string tables are in
// shell/StringTable.h.
#pragma once
#include "flow/levelstart.h"
#include "plt/types.h"
#include "shell/StringTable.h"
#include "shell/demodata.h"
#include "shell/splash.h"
#include "shell/mcgame_save.h"
#include "shell/mcgame_card.h"

struct gsInput {
    s32 returning;
    s32 unused;
};
struct gsOutput {
    s32 result;
};

class GameShell {
public:
    gsInput input;
    GameShell();
    ~GameShell();
    void Init(const gsInput& in);
    void Run(gsOutput& out);
};

class AutoSaver {
public:
    s32 requested;
    void Init() { requested = 0; }
    void Update() {}
    void RequestAutoSave(unsigned, float, int) {}
    void CancelAutoSaveRequest() { requested = 0; }
};
