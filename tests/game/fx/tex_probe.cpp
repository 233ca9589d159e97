/*
 * Loads texture images by file name and exposes their reference counts and listing through free
 * functions.
 */
#include "game/fx/tex_probe.h"

#include <new>
#include <string>

#include "tSystem/memGrabAndHold.h"
#include "tex/texQV2Image2.h"

namespace texprobe {

int refCount(const texQV2Image2* image) { return image ? image->refCount : -1; }
void reference(texQV2Image2* image) { image->Reference(); }
texQV2Image* base(texQV2Image2* image) { return image; }
// Names sharing their first 15 characters give the same answer.
bool listed(const char* file) { return texQV2Image::Find(std::string(file).substr(0, 15).c_str()) >= 0; }

texQV2Image2* load(const char* file) {
    texAlignedImage2::StartUsingSystemTempBuffer();
    texQV2Image2* image = nullptr;
    {
        // Scoped so that the aligned image is destroyed before the temp buffer stops being used.
        texAlignedImage2 aligned(file);
        // An invalid file leaves the result null.
        if (aligned.IsValid()) image = new (memGetGrabAndHold(sizeof(texQV2Image2), 16)) texQV2Image2(&aligned, false);
    }
    texAlignedImage2::StopUsingSystemTempBuffer();
    return image;
}

}  // namespace texprobe
