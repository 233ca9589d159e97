// Program entry. For now the game waits for vertical blanks; the host stops
// the run after --frames fields.
#include "host/entry.h"
#include "plt/kernel.h"

namespace {

int fVblankSema = -1;

int onVblank(int) {
    iSignalSema(fVblankSema);
    return 1;
}

}  // namespace

int gameMain(int, char**) {
    SemaParam sp{};
    sp.initCount = 0;
    sp.maxCount = 1;
    fVblankSema = CreateSema(&sp);
    AddIntcHandler(INTC_VBLANK_START, onVblank, -1);
    for (;;) WaitSema(fVblankSema);
    return 0;
}
