/*
 * Pairs each event's name with its first tuning slot; the 14 slots run from 600 to 639 in steps of
 * three, but not in table order.
 */
#include "pad/ffevents.h"

const ForceFeedbackEvent g_ForceFeedbackEvents[kForceFeedbackEvents] = {
    {"Low Rumble", 600},    {"Medium Rumble", 609}, {"Light Impact", 606},     {"Medium Impact", 603},
    {"Quick Impact", 612},  {"Snap Impact", 615},   {"Normal Hit", 630},       {"Medium Hit", 621},
    {"Heavy Hit", 618},     {"Normal Block", 627},  {"Axe Block", 624},        {"Open Space", 633},
    {"Normal Knockback", 636}, {"Heavy Knockback", 639},
};
const u32 g_nNumForceFeedbackEvents = kForceFeedbackEvents;
