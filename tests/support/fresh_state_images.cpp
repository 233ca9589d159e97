// The image list's part of the check in fresh_state.cpp.
#include <vector>

#include "texManager/texQV2Image.h"

namespace freshstate {

bool anyListedImage() {
    for (texQV2Image* i : texQV2Image::s_qv2_image_list)
        if (i) return true;
    return false;
}

void forgetListedImages(std::vector<const void*>& into) {
    for (texQV2Image*& i : texQV2Image::s_qv2_image_list)
        if (i) {
            into.push_back(i);
            i = nullptr;
        }
    texQV2Image::s_image_count = 0;
}

}  // namespace freshstate
