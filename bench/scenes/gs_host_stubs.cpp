// The few host services the GS calls, for the GS built alone (the scene
// bench outside the 32-bit program): no kernel, no display, no GIF routing.
// The bench drives the GS directly and never attaches it to a kernel.
#include <cstdio>
#include "host/display.h"
#include "host/gif.h"
#include "host/kernel.h"
#include "host/options.h"

namespace host {

Options& options() {
    static Options o;
    return o;
}

u64 fieldCount() { return 0; }
void addVblankHook(VblankHook, void*) {}
void addExitHook(ExitHook, void*) {}
void raiseIntc(int) {}
void mapRegisters(u32, u32, const RegisterModel&) {}

void setGifConsumer(GifSink, void*) {}
int addGifObserver(GifSink, void*) { return 0; }
void removeGifObserver(int) {}

void displayStart() {}
void displayField() {}
void displayFinish() {}
void gsComposePicture(GsPicture* out) { *out = GsPicture{}; }
bool writePng(const std::string&, const GsPicture&, std::string* error) {
    *error = "no picture output in the GS bench";
    return false;
}

}  // namespace host
