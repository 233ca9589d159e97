// SDL2, loaded with dlopen the first time a window, the sound device or a
// game controller needs it. Nothing else of the program links it: a headless
// run never touches it, and the sanitizer's shadow memory is reserved before
// SDL's many libraries are mapped. Only the window, sound and pad backends
// include this header.
#pragma once
#include <SDL.h>

#include <string>

namespace host {

// Every SDL function the host calls.
#define HOST_SDL_FUNCTIONS(X)                                                                              \
    X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetError) X(SDL_PollEvent) X(SDL_PumpEvents)         \
    X(SDL_GetDisplayUsableBounds) X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_SetWindowTitle)       \
    X(SDL_CreateRenderer) X(SDL_DestroyRenderer) X(SDL_RenderSetLogicalSize) X(SDL_RenderClear)        \
    X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_CreateTexture) X(SDL_DestroyTexture)                  \
    X(SDL_UpdateTexture) X(SDL_GetPerformanceFrequency) X(SDL_GetPerformanceCounter) X(SDL_Delay)      \
    X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_GetQueuedAudioSize) X(SDL_QueueAudio)         \
    X(SDL_CloseAudioDevice) X(SDL_NumJoysticks) X(SDL_IsGameController)                                \
    X(SDL_JoystickGetDeviceInstanceID) X(SDL_JoystickInstanceID) X(SDL_GameControllerOpen)             \
    X(SDL_GameControllerClose) X(SDL_GameControllerGetAttached) X(SDL_GameControllerGetJoystick)       \
    X(SDL_GameControllerGetAxis) X(SDL_GameControllerGetButton) X(SDL_GameControllerUpdate)            \
    X(SDL_GameControllerRumble) X(SDL_GetKeyboardState)

// The loaded library: one pointer per function, named as the function
// (`sdl->SDL_CreateWindow(...)`).
struct SdlLib {
#define HOST_LIB_POINTER(name) decltype(&::name) name;
    HOST_SDL_FUNCTIONS(HOST_LIB_POINTER)
#undef HOST_LIB_POINTER
};

// SDL2, loaded on the first call (later calls answer at once). When it cannot
// be loaded returns nullptr and, given `why`, sets it to one line naming the
// library and what `purpose` ("a window") wanted it for.
const SdlLib* sdlLib(const char* purpose, std::string* why);

}  // namespace host
