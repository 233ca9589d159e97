// The force-feedback events: a name for the debug pages and the first of
// the three tuning slots each event owns (small-motor duration, large-motor
// duration, large-motor strength). Starting an event passes its first slot
// to PadManager::startFeedback.
#pragma once
#include "plt/types.h"

struct ForceFeedbackEvent {
    const char* name;
    u32 firstSlot;
};
static_assert(sizeof(ForceFeedbackEvent) == sizeof(const char*) + 4, "{name, first slot}");

enum { kForceFeedbackEvents = 14 };
extern const ForceFeedbackEvent g_ForceFeedbackEvents[kForceFeedbackEvents];
extern const u32 g_nNumForceFeedbackEvents;
