// The SDL audio device of the real backend: opened once, 48 kHz 16-bit stereo, 512 frames a
// buffer (about 11 ms); its callback runs the kit's mixer. When no device can be opened, SDL's
// silent "dummy" driver runs the same callback in real time, so that sounds still end on time.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "platform/kit_audio.h"

namespace kit::detail {

void mixer_device_render(int16_t* out, int frames);

namespace {

SDL_AudioDeviceID g_device = 0;

void callback(void*, Uint8* stream, int len) {
    mixer_device_render(reinterpret_cast<int16_t*>(stream), len / 4);
}

bool try_open(std::string* driver, int* buffer_frames) {
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = callback;
    SDL_AudioSpec have{};
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if it must
    if (g_device == 0) return false;
    const char* name = SDL_GetCurrentAudioDriver();
    *driver = name != nullptr ? name : "";
    *buffer_frames = have.samples;
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

}  // namespace

bool sdl_audio_open(std::string* driver, int* buffer_frames) {
    if (g_device != 0) return true;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        if (try_open(driver, buffer_frames)) return true;
        std::fprintf(stderr, "vela: no audio device (%s); playing silently\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else if (SDL_WasInit(SDL_INIT_AUDIO) != 0 && try_open(driver, buffer_frames)) {
        return true;
    }
    // No device: the silent driver keeps time.
    if (SDL_AudioInit("dummy") == 0 && try_open(driver, buffer_frames)) return true;
    std::fprintf(stderr, "vela: cannot start audio: %s\n", SDL_GetError());
    return false;
}

void sdl_audio_close() {
    if (g_device == 0) return;
    SDL_CloseAudioDevice(g_device);  // waits for a running callback to finish
    g_device = 0;
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_AudioQuit();
}

}  // namespace kit::detail
