// A fatal error on the console ends in a loop that never returns (a frame
// loop that shows the message, or a bare spin). On the host such a loop would
// hold the run for ever, so the program ends here instead, with the error's code.
#include "plt/kernel.h"
#include "tSystem/sysPrintf.h"

void sysStop(int exitCode) { pltExit(exitCode); }
void sysStopFailing(int exitCode, const char* line) { pltExitFailing(exitCode, line); }
