// The demo title's small synthesiser: oscillators, envelopes, filters, a plucked string, bells,
// an electric piano, formant voices and a room reverb, rendered into float stereo buffers. The
// output depends on nothing but the code: the same samples every run.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vela::demo_audio {

constexpr double kPi = 3.14159265358979323846;

inline double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A small deterministic generator: uniform in [-1, 1).
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed * 2654435761u + 1) {}
    double next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<double>(s) / 2147483648.0 - 1.0;
    }
    double unit() { return 0.5 * (next() + 1.0); }
};

struct Stereo {
    int rate = 44100;
    std::vector<float> l, r;
    explicit Stereo(int rate_, double seconds) : rate(rate_) {
        const size_t n = static_cast<size_t>(seconds * rate_);
        l.assign(n, 0.f);
        r.assign(n, 0.f);
    }
    size_t frames() const { return l.size(); }
    // Adds a sample at a frame with a pan of -1 (left) to 1 (right).
    void add(size_t at, double v, double pan) {
        if (at >= l.size()) return;
        const double a = (pan + 1) * kPi / 4;
        l[at] += static_cast<float>(v * std::cos(a));
        r[at] += static_cast<float>(v * std::sin(a));
    }
};

// Resonant band-pass (constant peak gain), one channel.
struct Bandpass {
    double b0 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void set(double rate, double hz, double q) {
        const double w = 2 * kPi * hz / rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha) / a0;
    }
    double run(double x) {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct OnePole {
    double a = 0, y = 0;
    void set(double rate, double hz) { a = 1 - std::exp(-2 * kPi * hz / rate); }
    double run(double x) { return y += a * (x - y); }
};

// Instruments: each adds one note to the buffer at `start` seconds.
void pad(Stereo& out, double start, double length, double note, double level, double pan);
void bell(Stereo& out, double start, double note, double level, double pan, double decay = 1.6);
void pluck(Stereo& out, double start, double note, double level, double pan, uint32_t seed,
           double damping = 0.996);
void epiano(Stereo& out, double start, double length, double note, double level, double pan);
void bass(Stereo& out, double start, double length, double note, double level);
void hat(Stereo& out, double start, double level, uint32_t seed);
void kick(Stereo& out, double start, double level);

// A room: a stereo reverb mixed in at `wet`.
void reverb(Stereo& s, double wet, double size = 1.0);
// Makes the buffer loop seamlessly from loop_end back to loop_start: what rings on past the loop
// end is mixed into the loop start, and the buffer ends at the loop end.
void wrap_tail(Stereo& s, double loop_start, double loop_end);
// Cross-fades the last `fade` seconds into the first ones so that the buffer loops on itself.
void crossfade_loop(Stereo& s, double fade);
// Scales the buffer so that its peak is `peak` (0-1).
void normalize(Stereo& s, double peak);

// A phrase of speech-like sound from a formant voice. pattern: digits are groups of syllables
// ("5" five syllables), ',' a short pause, '.' a long pause, '?' a rising end of the phrase.
struct VoiceShape {
    double pitch;        // Hz
    double formant;      // formant scale (1 for a man's voice, about 1.17 for a woman's)
    double speed;        // syllables a second
    uint32_t seed;
};
void speak(Stereo& out, double start, const char* pattern, const VoiceShape& voice, double level,
           double pan);
// The length in seconds that speak() takes for a pattern.
double speech_length(const char* pattern, const VoiceShape& voice);

}  // namespace vela::demo_audio
