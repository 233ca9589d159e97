// The stream starts a call sends the sound driver: the batch being filled is
// held (caching) while the call runs, read, then sent.
#pragma once
#include <cstring>
#include <functional>
#include <vector>

#include "snddrv/snddrv.h"

namespace soundtest {

// The stream starts (command 44) the call queued, seven words each; the
// last is the stream's flags.
inline std::vector<std::vector<u32>> streamStartsSentBy(const std::function<void()>& call) {
    snd_StartCaching();
    call();
    std::vector<std::vector<u32>> starts;
    const u8* b = gSndCommandBuffePtr[gCommandFillBuffer];
    u32 n;
    std::memcpy(&n, b, 4);
    size_t at = 4;
    for (u32 i = 0; i < n; i++) {
        u16 h[2];
        std::memcpy(h, b + at, 4);
        if (h[0] == 44) {
            std::vector<u32> words(7);
            std::memcpy(words.data(), b + at + 4, 28);
            starts.push_back(words);
        }
        at += (h[1] + 4 + 3) & ~3u;
    }
    snd_SendCache();
    return starts;
}

}  // namespace soundtest
