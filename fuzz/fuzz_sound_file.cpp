// libFuzzer target: the kit's sound files (WAV, Ogg Vorbis, MP3) on any bytes, as the engine
// loads them: the load (a short compressed sound's head decoded at once, the rest by the decode
// worker), its length, a second of it played looped on the virtual output (which waits for the
// worker), and its release while the worker may still hold it; and the whole decode of the
// tools' reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_files.h"
#include "platform/kit.h"
#include "platform/kit_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool opened = [] {
        kit::select_backend(kit::BackendKind::Headless);
        return kit::audio_open();
    }();
    if (!opened) return 0;
    static std::vector<int16_t> out(2 * 4800);
    const int h = kit::load_sound_memory(data, size, (size & 1) != 0 ? 0.7 : 1.0);
    if (h >= 0) {
        kit::SoundInfo info;
        kit::sound_info(h, &info);
        kit::set_sound_loop_start_frame(h, static_cast<int64_t>(size % 5000));
        kit::play_sound(h, true);
        for (int i = 0; i < 10; ++i) kit::audio_render(out.data(), 4800);
        kit::delete_sound(h);
    }
    // Released straight after the load: the worker may be decoding it.
    kit::delete_sound(kit::load_sound_memory(data, size));
    kit::PcmAudio pcm;
    std::string error;
    kit::decode_audio_memory(data, size, &pcm, &error);
    return 0;
}
