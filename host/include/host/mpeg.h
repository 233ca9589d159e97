// The host side of the MPEG library (plt/mpeg.h): settings for tests.
#pragma once
#include "plt/types.h"

namespace host {

// Besides the stop and restart of the IPU's input before each picture, the
// library stops and restarts it after every `bytes` bytes of bitstream it
// reads (0: never), with the IPU reset between, wherever the input then
// stands. Lets a test prove that the restart callback resumes the input at
// the first byte the IPU had not decoded. Kept across kernel runs.
void mpegSetExtraRestartEvery(u32 bytes);

// The machine without FFmpeg's libraries while `missing` holds: the decoder
// cannot be made (as with a missing libavcodec) and the player says so.
void avLibPretendMissing(bool missing);

}  // namespace host
