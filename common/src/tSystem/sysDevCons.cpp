/*
 * Passes console images to a replaceable draw function, with a do-nothing one for null.
 */
#include "tSystem/sysDevCons.h"

namespace {

void noDraw(const sysConsoleImage&) {}
sysConsoleDrawFn fDraw = noDraw;

}  // namespace

void sysSetConsoleDrawFn(sysConsoleDrawFn fn) { fDraw = fn ? fn : noDraw; }
void sysConsoleDrawImage(const sysConsoleImage& image) { fDraw(image); }
