// The level start's questions to the level environment.
#include "levelload.h"

// Until the level environment loads level-object files there is no file,
// no start marker and no strip to switch.
bool level_hasLevelObjects() { return false; }
bool level_fileStartPosition(Point4d*, float*) { return false; }
void level_switchSconceStrips(u8, bool) {}
void level_applyEnvironmentState(const envYState&) {}
