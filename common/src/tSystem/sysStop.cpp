// The one place where the system layer reaches the host directly: a fatal
// error on the console ends in a loop that never returns (a frame loop that
// shows the message, or a bare spin). On the host such a loop would hold the
// run for ever, so the run ends here instead, cleanly, with the error's code.
#include "host/kernel.h"
#include "tSystem/sysPrintf.h"

void sysStop(int exitCode) { host::stop(exitCode); }
