// The birds: hops between the waypoints of their subset, alarms, take-off,
// curved flight legs with gliding, and landing on the other subset.
#include "levelobj/ambient_family.h"

void bird_update(Ambient*) {}
void birdThread_Main() {}
