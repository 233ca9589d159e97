/*
 * Defines the one global GIF context, starting with null pointers and zeros.
 */
#include "tSystem/sysGifContext.h"

sysGifContext gGifContext = {nullptr, nullptr, 0, 0};
