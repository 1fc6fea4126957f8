/*
 * Instrument voices, effects and whole-buffer processing for the demo's sounds. Each instrument
 * turns a start time in seconds into a frame offset and mixes its samples into a Stereo buffer
 * through out.add, so notes overlap by summing. Every noise source is an Rng built from a given
 * seed, so the same arguments always give the same samples. reverb, wrap_tail, crossfade_loop and
 * normalize rework the whole buffer in place and are meant to run after all notes are mixed.
 * speech_length and speak read the same pattern syntax with the same timings, so a buffer sized by
 * the first fits what the second writes.
 */
#include "demo_audio/synth.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vela::demo_audio {
namespace {

// Negative times map to frame 0; others truncate, so 0.5 s at 32000 Hz is frame 16000.
size_t frame_of(const Stereo& s, double seconds) {
    return seconds <= 0 ? 0 : static_cast<size_t>(seconds * s.rate);
}

// One cycle of a soft saw (eight harmonics), read with linear interpolation.
const std::array<float, 2048>& soft_saw() {
    // Built once on first use; the sum of sin(h x) / h for h = 1..8 gives a band-limited saw,
    // scaled by 0.55.
    static const std::array<float, 2048> table = [] {
        std::array<float, 2048> t{};
        for (size_t i = 0; i < t.size(); i++) {
            double v = 0;
            for (int h = 1; h <= 8; h++) v += std::sin(2 * kPi * h * static_cast<double>(i) / 2048.0) / h;
            t[i] = static_cast<float>(v * 0.55);
        }
        return t;
    }();
    return table;
}

double table_at(const std::array<float, 2048>& t, double phase) {
    // The fractional part of the phase maps to 0..2048; the & 2047 wraps the index, so a phase of
    // 1.25 reads entry 512.
    const double p = (phase - std::floor(phase)) * 2048.0;
    const size_t i = static_cast<size_t>(p) & 2047;
    const double f = p - std::floor(p);
    // Linear interpolation toward the next entry, which wraps from 2047 back to 0.
    return t[i] + (t[(i + 1) & 2047] - t[i]) * f;
}

}  // namespace

// Three saws detuned by -6, 0 and +7 cents, summed, lowpassed at 1400 Hz, with a 0.9 s linear
// attack and a 1.2 s release after length.
void pad(Stereo& out, double start, double length, double note, double level, double pan) {
    const auto& saw = soft_saw();
    const double f = midi_hz(note), attack = 0.9, release = 1.2;
    // The note lasts length plus the release, so a 3.33 s bar writes 4.53 s.
    const size_t a = frame_of(out, start), n = frame_of(out, length + release);
    const double detune[3] = {-0.06, 0.0, 0.07};
    double phase[3] = {0.1, 0.37, 0.71};
    OnePole lp;
    lp.set(out.rate, 1400);
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / out.rate;
        double env = std::min(1.0, t / attack);
        if (t > length) env *= std::max(0.0, 1 - (t - length) / release);
        double v = 0;
        for (int k = 0; k < 3; k++) {
            phase[k] += f * std::pow(2.0, detune[k] / 12) / out.rate;
            v += table_at(saw, phase[k]);
        }
        v = lp.run(v) * env * level / 3;
        // The pan sways by 0.25 at 0.13 Hz; using the note as phase offset makes chord notes drift
        // apart.
        const double sway = 0.25 * std::sin(2 * kPi * 0.13 * t + note);
        out.add(a + i, v, std::clamp(pan + sway, -1.0, 1.0));
    }
}

void bell(Stereo& out, double start, double note, double level, double pan, double decay) {
    // Inharmonic partial ratios with falling amplitudes; partial k decays (1 + 1.3k) times faster
    // than the fundamental.
    static const double ratio[] = {1.0, 2.0, 2.76, 4.07, 5.43};
    static const double amp[] = {1.0, 0.45, 0.3, 0.16, 0.08};
    const double f = midi_hz(note);
    // The bell rings for 2.5 times decay: decay 1.4 gives 3.5 s.
    const size_t a = frame_of(out, start), n = frame_of(out, decay * 2.5);
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / out.rate;
        double v = 0;
        for (int k = 0; k < 5; k++)
            v += amp[k] * std::sin(2 * kPi * f * ratio[k] * t) * std::exp(-t * (1 + k * 1.3) / decay);
        // A 2 ms ramp at the start avoids a click.
        v *= std::min(1.0, t / 0.002) * level * 0.5;
        out.add(a + i, v, pan);
    }
}

void pluck(Stereo& out, double start, double note, double level, double pan, uint32_t seed,
           double damping) {
    const double f = midi_hz(note);
    // Plucked-string delay line one period long, at least 2 samples; at 32000 Hz a 392 Hz note
    // gets 81 samples, truncation making it slightly sharp.
    const size_t period = std::max<size_t>(2, static_cast<size_t>(out.rate / f));
    std::vector<double> line(period);
    Rng rng(seed);
    OnePole soften;
    // The starting noise is softened with a cutoff that rises with pitch.
    soften.set(out.rate, 2500 + f * 2);
    for (double& x : line) x = soften.run(rng.next());
    const size_t a = frame_of(out, start), n = frame_of(out, 3.0);
    size_t at = 0;
    double prev = 0;
    for (size_t i = 0; i < n; i++) {
        const double x = line[at];
        // Averaging each sample with the previous one darkens the loop on every pass, and damping
        // below 1 makes it fade; each pluck writes 3 s.
        const double y = damping * 0.5 * (x + prev);
        prev = x;
        line[at] = y;
        at = (at + 1) % period;
        // Outputs the sample read before it is replaced in the line.
        out.add(a + i, x * level * 0.6, pan);
    }
}

// FM tone whose index starts at 1.6 and decays at 5 per second, plus a fast-fading fourth
// harmonic; 4 ms attack, exponential decay and a 0.6 s release after length.
void epiano(Stereo& out, double start, double length, double note, double level, double pan) {
    const double f = midi_hz(note);
    const size_t a = frame_of(out, start), n = frame_of(out, length + 0.6);
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / out.rate;
        const double index = 1.6 * std::exp(-t * 5);
        double v = std::sin(2 * kPi * f * t + index * std::sin(2 * kPi * f * t)) +
                   0.25 * std::sin(2 * kPi * f * 4.0 * t) * std::exp(-t * 14);
        double env = std::min(1.0, t / 0.004) * std::exp(-t * 1.1);
        if (t > length) env *= std::max(0.0, 1 - (t - length) / 0.6);
        // The pan wobbles by 0.15 around the given pan.
        out.add(a + i, v * env * level * 0.5, pan + 0.15 * std::sin(t * 4));
    }
}

// A sine with 0.3 of its octave, 10 ms attack, exponential decay and a 0.15 s release after
// length, always centred.
void bass(Stereo& out, double start, double length, double note, double level) {
    const double f = midi_hz(note);
    const size_t a = frame_of(out, start), n = frame_of(out, length + 0.15);
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / out.rate;
        double env = std::min(1.0, t / 0.01) * std::exp(-t * 1.5);
        if (t > length) env *= std::max(0.0, 1 - (t - length) / 0.15);
        const double v = std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t);
        out.add(a + i, v * env * level * 0.6, 0);
    }
}

// 60 ms of noise through an 8 kHz band, decaying at 70 per second, always at pan 0.3.
void hat(Stereo& out, double start, double level, uint32_t seed) {
    Rng rng(seed);
    Bandpass bp;
    bp.set(out.rate, 8000, 0.9);
    const size_t a = frame_of(out, start), n = frame_of(out, 0.06);
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / out.rate;
        out.add(a + i, bp.run(rng.next()) * std::exp(-t * 70) * level, 0.3);
    }
}

void kick(Stereo& out, double start, double level) {
    const size_t a = frame_of(out, start), n = frame_of(out, 0.25);
    double phase = 0;
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / out.rate;
        // The pitch sweeps from 118 Hz down toward 48 Hz; accumulating phase keeps the sweep
        // smooth.
        phase += (48 + 70 * std::exp(-t * 30)) / out.rate;
        out.add(a + i, std::sin(2 * kPi * phase) * std::exp(-t * 14) * level, 0);
    }
}

// Per channel: four feedback combs in parallel, then two allpasses in series, added to the dry
// signal at wet * 0.25. The tail ends with the buffer, which is why callers add spare seconds.
void reverb(Stereo& s, double wet, double size) {
    // Delay lengths are given for 44.1 kHz and scaled by rate and size: at 32000 Hz with size 1.3,
    // scale is 0.943 and the 1116 comb becomes 1052 samples.
    const double scale = s.rate / 44100.0 * size;
    const int comb_lengths[4] = {1116, 1188, 1277, 1356};
    const int allpass_lengths[2] = {556, 441};
    for (int side = 0; side < 2; side++) {
        std::vector<float>& x = side == 0 ? s.l : s.r;
        std::vector<double> acc(x.size(), 0.0);
        for (int c = 0; c < 4; c++) {
            // The right channel's delays are 23 (comb) and 17 (allpass) samples longer, so the
            // sides decorrelate.
            const size_t len = static_cast<size_t>((comb_lengths[c] + side * 23) * scale);
            std::vector<double> line(len, 0.0);
            double damp = 0;
            for (size_t i = 0; i < x.size(); i++) {
                const double y = line[i % len];
                // A one-pole lowpass in the feedback path makes highs die first; feedback gain is
                // 0.8.
                damp = y * 0.6 + damp * 0.4;
                line[i % len] = x[i] + damp * 0.8;
                acc[i] += y;
            }
        }
        for (int p = 0; p < 2; p++) {
            const size_t len = static_cast<size_t>((allpass_lengths[p] + side * 17) * scale);
            std::vector<double> line(len, 0.0);
            for (size_t i = 0; i < acc.size(); i++) {
                const double b = line[i % len];
                line[i % len] = acc[i] + b * 0.5;
                // Allpass step with gain 0.5: feed the input plus half the delayed value, output
                // delayed minus input.
                acc[i] = b - acc[i];
            }
        }
        for (size_t i = 0; i < x.size(); i++) x[i] = static_cast<float>(x[i] + acc[i] * wet * 0.25);
    }
}

void wrap_tail(Stereo& s, double loop_start, double loop_end) {
    const size_t a = frame_of(s, loop_start), e = frame_of(s, loop_end);
    // Adds the samples past loop_end onto those from loop_start on; the loop condition keeps
    // writes before loop_end, so a tail longer than the loop is dropped past that point.
    for (size_t i = e; i < s.frames() && a + (i - e) < e; i++) {
        s.l[a + (i - e)] += s.l[i];
        s.r[a + (i - e)] += s.r[i];
    }
    // Cutting at loop_end makes the buffer end exactly at the loop point.
    s.l.resize(e);
    s.r.resize(e);
}

void crossfade_loop(Stereo& s, double fade) {
    // Fade length is capped at half the buffer; with n = 0 nothing blends and nothing is cut.
    const size_t n = std::min(frame_of(s, fade), s.frames() / 2), total = s.frames();
    for (size_t i = 0; i < n; i++) {
        const double w = static_cast<double>(i) / n;
        // The start fades in while the last n frames fade out over it, so after the cut the end
        // runs straight into what were those frames.
        s.l[i] = static_cast<float>(s.l[i] * w + s.l[total - n + i] * (1 - w));
        s.r[i] = static_cast<float>(s.r[i] * w + s.r[total - n + i] * (1 - w));
    }
    s.l.resize(total - n);
    s.r.resize(total - n);
}

void normalize(Stereo& s, double peak) {
    // The 1e-9 floor avoids dividing by zero; a silent buffer stays silent.
    float most = 1e-9f;
    for (size_t i = 0; i < s.frames(); i++) most = std::max({most, std::fabs(s.l[i]), std::fabs(s.r[i])});
    // Scales so the largest absolute sample in either channel equals peak.
    const float k = static_cast<float>(peak / most);
    for (size_t i = 0; i < s.frames(); i++) {
        s.l[i] *= k;
        s.r[i] *= k;
    }
}

// ---------------------------------------------------------------------------------------------
// Speech-like phrases: a glottal saw through three formant resonators that glide from vowel to
// vowel, with hissed, stopped or nasal consonants between them, and a falling pitch contour.
// ---------------------------------------------------------------------------------------------

namespace {

struct Vowel {
    double f1, f2, f3;
};
// First three formant frequencies in Hz for five vowels; voice.formant scales them.
const Vowel kVowels[5] = {{800, 1200, 2500}, {300, 2300, 3000}, {350, 1300, 2400},
                          {500, 1900, 2600}, {450, 850, 2500}};

// speed is syllables per second.
double syllable_seconds(const VoiceShape& v) { return 1.0 / v.speed; }

}  // namespace

double speech_length(const char* pattern, const VoiceShape& voice) {
    // Times match speak: a 0.08 s lead, d syllables for a digit d, pauses of 0.16 and 0.38 s, then
    // a 0.15 s tail. With speed 5, ".3,5" gives 0.08 + 0.38 + 0.6 + 0.16 + 1.0 + 0.15 = 2.37 s;
    // other characters add nothing.
    double t = 0.08;
    for (const char* p = pattern; *p; p++) {
        if (*p >= '1' && *p <= '9') t += (*p - '0') * syllable_seconds(voice);
        else if (*p == ',') t += 0.16;
        else if (*p == '.') t += 0.38;
    }
    return t + 0.15;
}

void speak(Stereo& out, double start, const char* pattern, const VoiceShape& voice, double level,
           double pan) {
    // Seeded from the voice alone, so the same pattern with the same voice always sounds the same.
    Rng rng(voice.seed);
    Bandpass f[3];
    Bandpass hiss;
    double phase = 0;
    double t = start + 0.08;
    const double syl = syllable_seconds(voice);
    // Count the syllables of the phrase for the falling contour.
    int total = 0;
    for (const char* p = pattern; *p; p++)
        if (*p >= '1' && *p <= '9') total += *p - '0';
    // A '?' anywhere in the pattern marks the phrase as a question.
    const bool question = std::strchr(pattern, '?') != nullptr;
    int spoken = 0;
    for (const char* p = pattern; *p; p++) {
        if (*p == ',') {
            t += 0.16;
            continue;
        }
        if (*p == '.') {
            t += 0.38;
            continue;
        }
        // '?', '0' and any other character are skipped without taking time.
        if (*p < '1' || *p > '9') continue;
        const int count = *p - '0';
        // One group: syllables joined without a break.
        const size_t a = static_cast<size_t>(t * out.rate);
        const size_t n = static_cast<size_t>(count * syl * out.rate);
        std::vector<int> vowels(static_cast<size_t>(count));
        std::vector<int> consonants(static_cast<size_t>(count));
        std::vector<double> accent(static_cast<size_t>(count));
        for (int k = 0; k < count; k++) {
            // Each syllable draws a vowel, a consonant and a small pitch accent.
            vowels[static_cast<size_t>(k)] = static_cast<int>(rng.unit() * 5) % 5;
            consonants[static_cast<size_t>(k)] = static_cast<int>(rng.unit() * 5) % 5;  // none, s, k, n, h
            accent[static_cast<size_t>(k)] = 1 + 0.06 * rng.next();
        }
        for (size_t i = 0; i < n; i++) {
            const double local = static_cast<double>(i) / out.rate;
            // Clamped so rounding at the group end stays on the last syllable.
            const int k = std::min(count - 1, static_cast<int>(local / syl));
            const double in_syl = local - k * syl;  // seconds into the syllable
            const size_t ks = static_cast<size_t>(k);
            // Pitch: declination over the phrase, the syllable's accent, a little vibrato, and a
            // rise at the end of a question.
            const double progress = (spoken + local / syl) / std::max(1, total);
            // progress runs 0 to 1 over the phrase's syllables, taking pitch from 1.12 to 0.88
            // times voice.pitch with 1.2% vibrato at 5.2 Hz. A question's last fifth rises by up
            // to 44%.
            double pitch = voice.pitch * (1.12 - 0.24 * progress) * accent[ks] *
                           (1 + 0.012 * std::sin(2 * kPi * 5.2 * (t + local)));
            if (question && progress > 0.8) pitch *= 1 + (progress - 0.8) * 2.2;
            // Formants glide toward this syllable's vowel.
            const Vowel& v = kVowels[vowels[ks]];
            // The first syllable of a group glides from its own vowel, so it does not glide; the
            // glide lasts 50 ms.
            const Vowel& from = kVowels[vowels[k > 0 ? ks - 1 : ks]];
            const double g = std::min(1.0, in_syl / 0.05);
            // Filters are retuned only every 32 samples.
            if (i % 32 == 0) {
                const double s = voice.formant;
                f[0].set(out.rate, s * (from.f1 + (v.f1 - from.f1) * g), 6);
                f[1].set(out.rate, s * (from.f2 + (v.f2 - from.f2) * g), 9);
                f[2].set(out.rate, s * (from.f3 + (v.f3 - from.f3) * g), 12);
                hiss.set(out.rate, consonants[ks] == 1 ? 5500 : 2600, 2);
            }
            phase += pitch / out.rate;
            const double saw = 2 * (phase - std::floor(phase)) - 1;
            double voiced = 1, noise = 0.03;
            const int c = consonants[ks];
            // Consonants replace the start of the syllable: 60 ms hiss for s, a short burst then
            // silence for k, softened voicing for n, breathy noise for h.
            if (c == 1 && in_syl < 0.06) voiced = 0, noise = 0.9;              // s
            if (c == 2 && in_syl < 0.025) voiced = 0, noise = in_syl < 0.012 ? 1.2 : 0;  // k, t
            if (c == 3 && in_syl < 0.045) voiced = 0.45;                       // n, m
            if (c == 4 && in_syl < 0.04) voiced = 0.2, noise = 0.5;            // h
            const double src = saw * voiced + rng.next() * noise;
            double y = f[0].run(src) + 0.55 * f[1].run(src) + 0.25 * f[2].run(src);
            // The hiss band plays only while voicing is off, that is during s and k onsets.
            if (c == 1 || c == 2) y += hiss.run(rng.next()) * (voiced == 0 ? 0.5 : 0);
            // Envelope: each syllable swells a little; the group fades in and out.
            const double group_env = std::min({1.0, local / 0.03, (n / static_cast<double>(out.rate) - local) / 0.06});
            // Each syllable swells from 0.75 to 1 and back.
            const double syl_env = 0.75 + 0.25 * std::sin(kPi * std::min(1.0, in_syl / syl));
            out.add(a + i, y * group_env * syl_env * level, pan);
        }
        // Moves past the group; pauses were already added to t as their characters came.
        t += count * syl;
        spoken += count;
    }
}

}  // namespace vela::demo_audio
