// The display output: the merged picture of each field goes to a PNG file
// (--shots, --shot-every), an SDL window (when not --headless), and is kept
// as the last picture for tests.
#pragma once
#include <string>
#include "host/gs.h"

namespace host {

// Picks the output backends from options() (called when the GS attaches).
void displayStart();
// Composes this field's picture and hands it to the backends.
void displayField();
// Closes the backends at the end of a run.
void displayFinish();
// The picture of the last field shown (composed now when no backend runs).
const GsPicture& displayLastPicture();

// True when a display is named (DISPLAY or WAYLAND_DISPLAY). Given `why`, it
// must also answer; false then says why (empty when none is named).
bool displayAvailable(std::string* why);

// Writes a picture as an 8-bit RGB PNG. On failure returns false and says why.
bool writePng(const std::string& path, const GsPicture& picture, std::string* error);
// Reads a PNG (as the shots are written) into a picture of R, G, B, A bytes
// per pixel. On failure returns false and says why.
bool readPng(const std::string& path, GsPicture* picture, std::string* error);

}  // namespace host
