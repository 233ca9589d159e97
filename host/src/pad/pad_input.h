// The device backend of the pads (SDL game controllers and the keyboard of
// the window). Only pad_sdl.cpp knows SDL.
#pragma once
#include "host/iop.h"

namespace host {

// Opens the device input; false when there is none.
bool padDeviceStart();
// The two ports' input of this field.
void padDevicePoll(PadInput out[kPadPorts]);
void padDeviceRumble(int port, u8 small, u8 large);
void padDeviceStop();

}  // namespace host
