// What the effect tests look at of texture images, from a file of its own:
// the texture headers and the game's script headers cannot meet in one file.
#pragma once
class texQV2Image;
class texQV2Image2;

namespace texprobe {

int refCount(const texQV2Image2* image);
texQV2Image* base(texQV2Image2* image);
void reference(texQV2Image2* image);
// Whether an image of that file name (the table keeps 15 characters) is listed.
bool listed(const char* file);
// A GS image of a ".at" file in level memory (null when the file is bad).
texQV2Image2* load(const char* file);

}  // namespace texprobe
