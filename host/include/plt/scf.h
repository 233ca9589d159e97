// The system configuration: the console owner's settings.
#pragma once
#include "plt/types.h"

enum {
    PLT_SCF_JAPANESE = 0,
    PLT_SCF_ENGLISH = 1,
    PLT_SCF_FRENCH = 2,
    PLT_SCF_SPANISH = 3,
    PLT_SCF_GERMAN = 4,
    PLT_SCF_ITALIAN = 5,
    PLT_SCF_DUTCH = 6,
    PLT_SCF_PORTUGUESE = 7,
};

enum { PLT_SCF_ASPECT_43 = 0, PLT_SCF_ASPECT_FULL = 1, PLT_SCF_ASPECT_169 = 2 };
enum { PLT_SCF_DATE_YYYYMMDD = 0, PLT_SCF_DATE_MMDDYYYY = 1, PLT_SCF_DATE_DDMMYYYY = 2 };

int pltScfGetLanguage();
int pltScfGetAspect();
int pltScfGetDateNotation();
int pltScfGetTimeNotation();  // 0 24-hour, 1 12-hour
int pltScfGetTimeZone();      // minutes from GMT
int pltScfGetSummerTime();    // 1 when summer time is on
