// The reflection map the object tests' characters find made, as a level
// start makes it before any object.
#include <new>

#include "char/chrHier.h"
#include "tex/texQV2Image2.h"

namespace objtest {

// Declared in obj_pools_fixture.h, kept apart from the game's headers here.
void standInReflectionMap();

void standInReflectionMap() {
    if (Hier::pDefaultReflectionMap) return;
    // A map said to lie in GS memory already: nothing is allocated or sent.
    alignas(texQV2Image2) static unsigned char storage[sizeof(texQV2Image2)];
    Hier::pDefaultReflectionMap = new (storage) texQV2Image2("refmap", TEX_PSMCT32, 32, 32, 0, 0, 0, true);
}

}  // namespace objtest
