// The game's program entry, which the host runs on the console's main thread.
#pragma once

int gameMain(int argc, char** argv);
