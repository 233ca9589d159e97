// The system configuration: fixed owner's settings that tests may change.
#include "plt/scf.h"

#include "host/iop.h"

namespace host {

ScfSettings& scf() {
    static ScfSettings s;
    return s;
}

}  // namespace host

int pltScfGetLanguage() { return host::scf().language; }
int pltScfGetAspect() { return host::scf().aspect; }
int pltScfGetDateNotation() { return host::scf().dateNotation; }
int pltScfGetTimeNotation() { return host::scf().timeNotation; }
int pltScfGetTimeZone() { return host::scf().timeZone; }
int pltScfGetSummerTime() { return host::scf().summerTime; }
