// The SDL audio device of the real backend: 48 kHz 16-bit stereo, 512 frames a buffer (about
// 11 ms); its callback runs the kit's mixer. When no device can be opened, SDL's silent "dummy"
// driver runs the same callback in real time, so that sounds still end on time. While nothing is
// audible the mixer lets the device go (sleep) and opens it again when a sound starts (wake), so
// a still game costs no audio thread at all.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "platform/kit_audio.h"

namespace kit::detail {

void mixer_device_render(int16_t* out, int frames);

namespace {

SDL_AudioDeviceID g_device = 0;
bool g_subsystem = false;  // the audio subsystem was started here (and is ended here)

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

bool start_subsystem() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    g_subsystem = true;
    return true;
}

void end_subsystem() {
    if (g_subsystem && SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_subsystem = false;
}

}  // namespace

bool sdl_audio_open(std::string* driver, int* buffer_frames) {
    if (g_device != 0) return true;
    if (start_subsystem()) {
        if (try_open(driver, buffer_frames)) return true;
        std::fprintf(stderr, "vela: no audio device (%s); playing silently\n", SDL_GetError());
        end_subsystem();
    }
    // No device: the silent driver keeps time. The subsystem starts again on it (a device can
    // only be opened through a started subsystem).
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0 && !g_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (start_subsystem() && try_open(driver, buffer_frames)) return true;
    std::fprintf(stderr, "vela: cannot start audio: %s\n", SDL_GetError());
    end_subsystem();
    return false;
}

void sdl_audio_close() {
    if (g_device != 0) SDL_CloseAudioDevice(g_device);  // waits for a running callback to finish
    g_device = 0;
    end_subsystem();
}

// Lets the device go while the subsystem stays up; the callback has stopped when this returns.
void sdl_audio_sleep() {
    if (g_device != 0) SDL_CloseAudioDevice(g_device);
    g_device = 0;
}

// Opens the device again after a sleep; its first buffer is asked for at once.
bool sdl_audio_wake() {
    if (g_device != 0) return true;
    std::string driver;
    int frames = 0;
    return try_open(&driver, &frames);
}

}  // namespace kit::detail
