// vela_demo_audio SRC_DIR: makes every sound of the demo title into its source folder: the music
// (music/M01.wav, music/M02.ogg, music/M03.wav and music/streamed.txt, which asks build-title
// for streamed music with these loops), the characters' voices and the crowd in the background
// (vl_cv/*.ogg), the effects, the rain and the system sounds (vl_se/*.ogg). A file whose bytes
// are already as made is left alone, so that the title build does not encode it again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "demo_audio/synth.h"
#include "platform/audio_files.h"

namespace {

using namespace vela::demo_audio;

// Counts every failed encode, write or rename across the run; main exits with 1 if it is not zero.
int g_errors = 0;
// Counts only files that were actually replaced; files whose bytes already matched are not
// counted.
int g_written = 0;

// Reads the whole file as bytes; if the file cannot be opened the stream yields nothing and the
// result is empty.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Leaves an identical file untouched; otherwise writes the bytes to path + ".new" and renames that
// over the target, so a failed write leaves the previous file in place.
void write_if_changed(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // exists() with an error code returns false on error, so any doubt leads to a fresh write
    // rather than a skip.
    if (std::filesystem::exists(path, ec) && file_bytes(path) == bytes) return;
    const std::string temp = path + ".new";
    {
        // The inner block closes the stream before the rename, so the temporary file is complete
        // when it replaces the target.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", temp.c_str());
            g_errors++;
            return;
        }
    }
    // std::filesystem::rename replaces an existing regular file at the target.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), ec.message().c_str());
        g_errors++;
        return;
    }
    g_written++;
}

// Converts float frames to interleaved 16-bit samples; mono averages the two channels. Each value
// is clamped to [-1, 1] and rounded: 0.5 becomes lround(16383.5) = 16384, and 1.2 becomes 32767.
kit::PcmAudio to_pcm(const Stereo& s, bool mono) {
    kit::PcmAudio a;
    a.channels = mono ? 1 : 2;
    a.rate = s.rate;
    auto q = [](double v) {
        return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    };
    for (size_t i = 0; i < s.frames(); i++) {
        if (mono) {
            a.samples.push_back(q(0.5 * (s.l[i] + s.r[i])));
        } else {
            a.samples.push_back(q(s.l[i]));
            a.samples.push_back(q(s.r[i]));
        }
    }
    return a;
}

// On an encode failure this prints the encoder's message, counts an error and leaves any existing
// file as it was.
void write_ogg(const std::string& path, const Stereo& s, bool mono, float quality) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!kit::encode_ogg_vorbis(to_pcm(s, mono), quality, &bytes, &error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        g_errors++;
        return;
    }
    write_if_changed(path, bytes);
}

// WAV files are always stereo.
void write_wav(const std::string& path, const Stereo& s) { write_if_changed(path, kit::wav_file_bytes(to_pcm(s, false))); }

// ---------------------------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------------------------

struct Note {
    double beat;     // from the start of the bar
    // MIDI note number; 69 is 440 Hz.
    double midi;
    double beats;    // length
};

// M01 "night sky": slow pads and a music box in D major; 8 bars at 72 beats a minute, looping
// whole.
Stereo title_theme() {
    // At 72 beats a minute a beat is 0.833 s, a bar 3.33 s and the loop 26.67 s; the 4 extra
    // seconds catch reverb and release tails for wrap_tail.
    const int rate = 32000;
    const double beat = 60.0 / 72, bar = 4 * beat, length = 8 * bar;
    Stereo s(rate, length + 4);
    // Four MIDI notes per bar for the pads; the lowest also gives the bass an octave down.
    const double chords[8][4] = {{50, 57, 61, 66}, {47, 54, 57, 62}, {43, 50, 54, 59}, {45, 52, 57, 59},
                                 {42, 49, 52, 57}, {47, 54, 57, 62}, {40, 47, 52, 55}, {45, 52, 55, 61}};
    const std::vector<Note> melody[8] = {
        {{0, 78, 1}, {1.5, 76, 0.5}, {2, 74, 1}, {3, 81, 1}},
        {{0, 78, 2}, {2.5, 74, 0.5}, {3, 76, 1}},
        {{0, 79, 1}, {1, 78, 1}, {2, 74, 1}, {3, 71, 1}},
        {{0, 73, 2}, {2, 76, 1}, {3, 81, 1}},
        {{0, 81, 1.5}, {1.5, 78, 0.5}, {2, 76, 1}, {3, 73, 1}},
        {{0, 74, 1}, {1, 78, 1}, {2, 83, 2}},
        {{0, 83, 1}, {1, 81, 1}, {2, 79, 1}, {3, 76, 1}},
        {{0, 78, 1}, {1, 76, 1}, {2, 73, 2}}};
    for (int b = 0; b < 8; b++) {
        const double t = b * bar;
        // The four pad voices are spread across the field at pans -0.5, -0.17, 0.16 and 0.49.
        for (int k = 0; k < 4; k++) pad(s, t, bar, chords[b][k], 0.09, -0.5 + k * 0.33);
        bass(s, t, bar * 0.9, chords[b][0] - 12, 0.22);
        // Melody positions are in beats from the bar start; each bell has level 0.16, pan 0.2 and
        // decay 1.4.
        for (const Note& n : melody[b]) bell(s, t + n.beat * beat, n.midi, 0.16, 0.2, 1.4);
        // A soft echo of the melody an octave up, late in the bar.
        bell(s, t + 3.5 * beat, melody[b].back().midi + 12, 0.05, -0.4, 0.8);
    }
    // Reverb runs before wrap_tail so its tail past the loop end is folded onto the loop start as
    // well.
    reverb(s, 0.8, 1.3);
    // Folds everything after the eighth bar onto the start and cuts the buffer to exactly 8 bars,
    // so the loop joins without a gap.
    wrap_tail(s, 0, length);
    // Normalizing after the fold keeps the summed start within the 0.7 peak.
    normalize(s, 0.7);
    return s;
}

// M02 "evening room": electric-piano arpeggios in F major at 84 beats a minute, with a bass and
// a few bell notes; looping whole.
Stereo room_theme() {
    // At 84 beats a minute a beat is 0.714 s, a bar 2.857 s and the loop 22.86 s.
    const int rate = 32000;
    const double beat = 60.0 / 84, bar = 4 * beat, length = 8 * bar;
    Stereo s(rate, length + 3);
    const double chords[8][4] = {{53, 57, 60, 64}, {45, 52, 55, 60}, {46, 53, 57, 62}, {48, 55, 58, 64},
                                 {50, 57, 60, 65}, {45, 52, 55, 60}, {43, 50, 53, 58}, {48, 53, 55, 58}};
    // Indexes into each chord's four notes, one per eighth note of the bar.
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 3, 2};
    for (int b = 0; b < 8; b++) {
        const double t = b * bar;
        // Two bass notes a bar: on beat one and on the off-beat after beat three, an octave below
        // the chord root.
        bass(s, t, 2 * beat, chords[b][0] - 12, 0.25);
        bass(s, t + 2.5 * beat, 1.4 * beat, chords[b][0] - 12, 0.18);
        for (int e = 0; e < 8; e++) {
            const double note = chords[b][pattern[e]] + 12;
            // Eighth notes an octave above the chord; on-beat ones are louder (0.2) and left,
            // off-beats softer (0.14) and right.
            epiano(s, t + e * beat / 2, beat * 0.9, note, e % 2 == 0 ? 0.2 : 0.14, e % 2 == 0 ? -0.3 : 0.3);
        }
        // Odd bars get a bell two octaves above the chord's top note.
        if (b % 2 == 1) bell(s, t + 3 * beat, chords[b][3] + 24, 0.07, 0.5, 1.0);
    }
    reverb(s, 0.55, 1.0);
    wrap_tail(s, 0, length);
    normalize(s, 0.7);
    return s;
}

// M03 "evening street": a walking tune in G major at 104 beats a minute; one bar of hats and
// bass as an introduction, then eight bars that loop.
Stereo street_theme(double* loop_start, double* loop_end) {
    // At 104 beats a minute a bar is 2.308 s, so the loop runs from 2.308 s to 20.769 s; both
    // values go back through the pointers for streamed.txt.
    const int rate = 32000;
    const double beat = 60.0 / 104, bar = 4 * beat;
    *loop_start = bar;
    *loop_end = 9 * bar;
    // Nine bars (intro plus loop) and 3 s for tails.
    Stereo s(rate, 9 * bar + 3);
    const double chords[8][3] = {{55, 59, 62}, {52, 55, 59}, {48, 52, 55}, {50, 54, 57},
                                 {55, 59, 62}, {47, 50, 55}, {48, 52, 57}, {50, 54, 60}};
    const std::vector<Note> tune[8] = {
        {{0, 74, 1}, {1, 76, 0.5}, {1.5, 74, 0.5}, {2, 71, 1}, {3, 67, 1}},
        {{0, 69, 1.5}, {1.5, 71, 0.5}, {2, 72, 2}},
        {{0, 76, 1}, {1, 74, 1}, {2, 72, 0.5}, {2.5, 71, 0.5}, {3, 69, 1}},
        {{0, 66, 2}, {2, 69, 1}, {3, 72, 1}},
        {{0, 71, 1}, {1, 74, 1}, {2, 79, 1}, {3, 78, 0.5}, {3.5, 76, 0.5}},
        {{0, 74, 2}, {2, 71, 1}, {3, 74, 1}},
        {{0, 76, 1}, {1, 72, 1}, {2, 69, 1}, {3, 72, 1}},
        {{0, 74, 3}, {3, 66, 1}}};
    // The seed rises with every hat and pluck so each has its own noise; changing the number or
    // order of these calls changes every later sound.
    uint32_t seed = 11;
    for (int b = 0; b < 9; b++) {
        const double t = b * bar;
        // Eighth-note hats, accented on the beat.
        for (int e = 0; e < 8; e++) hat(s, t + e * beat / 2, e % 2 == 0 ? 0.18 : 0.1, seed++);
        kick(s, t, 0.35);
        kick(s, t + 2 * beat, 0.25);
        // Bar 0 is the intro: hats, kicks and two bass notes, with no chords or tune.
        if (b == 0) {
            bass(s, t, beat, 43, 0.3);
            bass(s, t + 2 * beat, beat, 50, 0.3);
            continue;
        }
        // Loop bars 1 to 8 read chords[b - 1] and tune[b - 1].
        const double* c = chords[b - 1];
        bass(s, t, beat * 0.9, c[0] - 12, 0.3);
        // c[0] - 5 is the fifth above the low root at c[0] - 12.
        bass(s, t + beat, beat * 0.9, c[0] - 5, 0.22);
        bass(s, t + 2 * beat, beat * 0.9, c[0] - 12, 0.26);
        bass(s, t + 3 * beat, beat * 0.9, c[2] - 12, 0.2);
        // One strum on the off-beat after each beat; the three chord notes start 12 ms apart and
        // pan from -0.45 to -0.25.
        for (int strum : {0, 1, 2, 3})
            for (int k = 0; k < 3; k++)
                pluck(s, t + strum * beat + 0.5 * beat + k * 0.012, c[k], 0.16, -0.45 + k * 0.1, seed++);
        // Tune notes are plucked louder (0.3), right of centre, with damping 0.998.
        for (const Note& n : tune[b - 1]) pluck(s, t + n.beat * beat, n.midi, 0.3, 0.35, seed++, 0.998);
    }
    reverb(s, 0.35, 0.8);
    // The tail folds onto bar 1, the loop start, not onto the intro, and the buffer ends at bar 9.
    wrap_tail(s, *loop_start, *loop_end);
    normalize(s, 0.7);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Voices: one phrase for each spoken line of the scripts
// ---------------------------------------------------------------------------------------------

const VoiceShape kYuki = {245, 1.17, 7.5, 1};
// Haru's shape voices the H lines and the even-numbered passers-by.
const VoiceShape kHaru = {128, 1.0, 7.0, 2};

// pattern uses speak's syntax: a digit is a group of that many syllables, ',' a 0.16 s pause, '.'
// a 0.38 s pause, and any '?' raises the end. name is also the output file stem.
struct Line {
    const char* name;
    bool yuki;
    const char* pattern;
};
const Line kLines[] = {
    {"Y001", true, ".3,5,5"},      {"Y002", true, ".5.6,5"},      {"Y003", true, "6,5.4,6"},
    {"Y004", true, ".2.5.5"},      {"Y005", true, "4.3,5,5?"},    {"Y006", true, "2,5,7?"},
    {"Y007", true, "6,5"},         {"Y008", true, "6.6,2"},       {"H001", false, "2,3.7,6?"},
    {"H002", false, "3.5,5,4"},    {"H003", false, "5?5,6,6"},    {"H004", false, ".5,5.5,5"},
    {"H005", false, "2..4,4?"},
    // The configuration screen's voice test.
    {"CV_TEST", true, "5,4.6,5"},
};

void make_voices(const std::string& dir) {
    for (const Line& l : kLines) {
        VoiceShape v = l.yuki ? kYuki : kHaru;
        // The seed comes from the low 16 bits of the line's name hash, plus 777 for Haru.
        // std::hash is implementation-specific, so the seeds, and with them the output bytes, hold
        // for one standard library.
        v.seed = static_cast<uint32_t>(std::hash<std::string>{}(l.name) & 0xFFFF) + (l.yuki ? 0 : 777);
        // 24 kHz buffer sized by speech_length, which includes speak's 0.08 s lead and a 0.15 s
        // tail.
        Stereo s(24000, speech_length(l.pattern, v));
        speak(s, 0, l.pattern, v, 0.5, 0);
        reverb(s, 0.12, 0.5);
        normalize(s, 0.8);
        write_ogg(dir + "/vl_cv/" + l.name + ".ogg", s, true, 0.3f);
    }
    // The crowd of the street and the station: six passers-by, a loop of ten seconds.
    Stereo crowd(24000, 11);
    // Fixed seed, so the crowd comes out the same on every run.
    Rng rng(99);
    for (int who = 0; who < 6; who++) {
        VoiceShape v = who % 2 == 0 ? kHaru : kYuki;
        // Each passer-by's pitch is scaled by a factor from 0.85 to 1.15.
        v.pitch *= 0.85 + 0.3 * rng.unit();
        v.seed = 500 + static_cast<uint32_t>(who);
        // First phrase within 1.5 s; new phrases start until 10.5 s in the 11 s buffer.
        double t = rng.unit() * 1.5;
        while (t < 10.5) {
            const char* phrases[] = {"4,3", "5.2", "3,4,3", "6", "2,5?"};
            // The % 5 keeps the index below 5 whatever unit() returns.
            const char* p = phrases[static_cast<int>(rng.unit() * 5) % 5];
            // Quiet (0.16) and spread from pan -0.8 to 0.8 in steps of 0.32.
            speak(crowd, t, p, v, 0.16, -0.8 + who * 0.32);
            // The next phrase follows after a 0.4 to 1.9 s gap.
            t += speech_length(p, v) + 0.4 + rng.unit() * 1.5;
        }
    }
    // A 900 Hz band is mixed 60/40 into the left channel only; the right stays unfiltered.
    Bandpass body;
    body.set(24000, 900, 0.5);
    for (size_t i = 0; i < crowd.frames(); i++) {
        crowd.l[i] = static_cast<float>(0.6 * crowd.l[i] + 0.4 * body.run(crowd.l[i]));
    }
    reverb(crowd, 0.6, 1.2);
    // Blends the last second into the first and cuts it, leaving a ten-second loop.
    crossfade_loop(crowd, 1.0);
    normalize(crowd, 0.5);
    write_ogg(dir + "/vl_cv/CROWD.ogg", crowd, false, 0.2f);
}

// ---------------------------------------------------------------------------------------------
// Effects and system sounds
// ---------------------------------------------------------------------------------------------

void make_effects(const std::string& dir) {
    // Effects and system sounds are made at 44.1 kHz.
    const int rate = 44100;
    // A door: the latch, a short creak, the thud of it closing.
    {
        Stereo s(rate, 1.5);
        Rng rng(3);
        Bandpass creak, latch;
        latch.set(rate, 3200, 4);
        creak.set(rate, 700, 5);
        double phase = 0;
        for (size_t i = 0; i < s.frames(); i++) {
            const double t = static_cast<double>(i) / rate;
            double v = 0;
            // Latch: a 50 ms burst of 3.2 kHz band noise with a fast decay.
            if (t < 0.05) v += latch.run(rng.next()) * std::exp(-t * 90) * 1.2;
            if (t > 0.08 && t < 0.75) {
                // The creak's pitch wanders between about 30 and 150 Hz with a slow 9 rad/s swing
                // plus noise; the phase accumulates frequency over rate.
                phase += (90 + 60 * std::sin(t * 9) + 30 * rng.next()) / rate;
                const double saw = 2 * (phase - std::floor(phase)) - 1;
                // The half-sine envelope rises from 0 to 1 and back over the 0.67 s of the creak.
                v += creak.run(saw) * 0.5 * std::sin(kPi * (t - 0.08) / 0.67);
            }
            if (t > 0.85) {
                const double u = t - 0.85;
                // Thud from 0.85 s: a 68 Hz sine with some noise, decaying at 18 per second.
                v += (std::sin(2 * kPi * 68 * u) * 0.9 + rng.next() * 0.3) * std::exp(-u * 18);
            }
            s.add(i, v, 0);
        }
        reverb(s, 0.3, 0.6);
        normalize(s, 0.8);
        write_ogg(dir + "/vl_se/DOOR.ogg", s, true, 0.4f);
    }
    // Footsteps: six steps on stone, alternating a little left and right.
    {
        Stereo s(rate, 3.1);
        Rng rng(4);
        for (int step = 0; step < 6; step++) {
            // Steps every 0.48 s from 0.05 s; the last starts at 2.45 s and ends by 2.57 s, inside
            // 3.1 s.
            const double start = 0.05 + step * 0.48;
            OnePole lp;
            // A fresh filter for each step; odd steps are brighter at 1100 Hz instead of 900.
            lp.set(rate, 900 + 200 * (step % 2));
            const size_t a = static_cast<size_t>(start * rate);
            for (size_t i = 0; i < static_cast<size_t>(0.12 * rate); i++) {
                const double t = static_cast<double>(i) / rate;
                const double heel = lp.run(rng.next()) * std::exp(-t * 55) * 2.2;
                const double scuff = t > 0.05 ? rng.next() * 0.08 * std::exp(-(t - 0.05) * 60) : 0;
                // Heel noise, a late scuff and a 95 Hz body sine, alternating pan -0.25 and 0.25.
                s.add(a + i, heel + scuff + std::sin(2 * kPi * 95 * t) * std::exp(-t * 40) * 0.5,
                      step % 2 == 0 ? -0.25 : 0.25);
            }
        }
        reverb(s, 0.25, 0.5);
        normalize(s, 0.7);
        write_ogg(dir + "/vl_se/STEPS.ogg", s, false, 0.4f);
    }
    // The station chime: four bell notes.
    {
        Stereo s(rate, 4.5);
        const double notes[] = {81, 77, 79, 72};
        // Notes 0.55 s apart, drifting right from pan -0.2 to 0.16.
        for (int k = 0; k < 4; k++) bell(s, 0.05 + k * 0.55, notes[k], 0.4, -0.2 + k * 0.12, 1.6);
        reverb(s, 0.6, 1.4);
        normalize(s, 0.75);
        write_ogg(dir + "/vl_se/CHIME.ogg", s, false, 0.4f);
    }
    // Rain: soft noise with drops on leaves, eight seconds that loop.
    {
        // Nine seconds, of which crossfade_loop keeps eight.
        Stereo s(rate, 9);
        Rng rng(5);
        OnePole lp_l, lp_r, hp_l, hp_r;
        lp_l.set(rate, 2800);
        lp_r.set(rate, 2600);
        hp_l.set(rate, 250);
        hp_r.set(rate, 260);
        for (size_t i = 0; i < s.frames(); i++) {
            const double nl = lp_l.run(rng.next()), nr = lp_r.run(rng.next());
            // Subtracting a 250 Hz lowpass from the 2.8 kHz lowpassed noise leaves a band between
            // them; left and right use slightly different cutoffs and separate noise.
            s.l[i] = static_cast<float>((nl - hp_l.run(nl)) * 0.35);
            s.r[i] = static_cast<float>((nr - hp_r.run(nr)) * 0.35);
        }
        for (int drop = 0; drop < 260; drop++) {
            // Drops start in the first 8.9 s; each is a 30 ms chirp whose pitch falls through the
            // (1 - u * 8) term.
            const double t = rng.unit() * 8.9, f = 1800 + 2500 * rng.unit(), pan = rng.next();
            const size_t a = static_cast<size_t>(t * rate);
            const double amp = 0.04 + 0.08 * rng.unit();
            for (size_t i = 0; i < static_cast<size_t>(0.03 * rate); i++) {
                const double u = static_cast<double>(i) / rate;
                s.add(a + i, std::sin(2 * kPi * f * u * (1 - u * 8)) * std::exp(-u * 160) * amp, pan);
            }
        }
        // Drops in the last second are blended into the start by the crossfade.
        crossfade_loop(s, 1.0);
        normalize(s, 0.6);
        write_ogg(dir + "/vl_se/RAIN.ogg", s, false, 0.3f);
    }
    // System sounds: 1 yes, 2 no or cancel, 3 decide, 4 hover, 5 open, 6 close.
    struct Blip {
        const char* name;
        // Up to three MIDI notes; the first 0 ends the list.
        double notes[3];
        // gap is seconds between notes, decay goes to bell, and level is both the bell level and
        // the final peak.
        double gap, decay, level;
    };
    const Blip blips[] = {{"SSE01", {84, 91, 0}, 0.06, 0.25, 0.5}, {"SSE02", {79, 72, 0}, 0.07, 0.25, 0.5},
                          {"SSE03", {88, 0, 0}, 0.0, 0.35, 0.5},   {"SSE04", {96, 0, 0}, 0.0, 0.05, 0.25},
                          {"SSE05", {76, 81, 88}, 0.045, 0.3, 0.45}, {"SSE06", {88, 81, 76}, 0.045, 0.3, 0.45}};
    for (const Blip& b : blips) {
        Stereo s(rate, 0.7);
        // SSE03 and SSE04 stop after one note because their second entry is 0.
        for (int k = 0; k < 3 && b.notes[k] > 0; k++) bell(s, 0.005 + k * b.gap, b.notes[k], b.level, 0, b.decay);
        // Each blip is normalized to its own level, so SSE04 peaks at 0.25 and the others at 0.45
        // or 0.5.
        normalize(s, b.level);
        write_ogg(dir + "/vl_se/" + std::string(b.name) + ".ogg", s, true, 0.4f);
    }
}

}  // namespace

// Makes the music, then voices, then effects; exits 2 on wrong usage, 1 if any file failed,
// otherwise 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vela_demo_audio SRC_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    write_wav(dir + "/music/M01.wav", title_theme());
    {
        std::vector<uint8_t> bytes;
        std::string error;
        // M02 is encoded here at quality 0.5 as stereo.
        if (!kit::encode_ogg_vorbis(to_pcm(room_theme(), false), 0.5f, &bytes, &error)) {
            std::fprintf(stderr, "M02.ogg: %s\n", error.c_str());
            g_errors++;
        }
        write_if_changed(dir + "/music/M02.ogg", bytes);
    }
    // Filled by street_theme with the loop bounds in seconds.
    double loop_start = 0, loop_end = 0;
    write_wav(dir + "/music/M03.wav", street_theme(&loop_start, &loop_end));
    char settings[256];
    // For M03 this writes a line like "M03 2.3077 20.7692"; snprintf truncates anything beyond 256
    // bytes.
    std::snprintf(settings, sizeof settings,
                  "# The demo's music is streamed: build-title encodes these recordings into vl_bgm.vla.\n"
                  "# NAME LOOP_START [LOOP_END], in seconds.\n"
                  "M01 0\nM02 0\nM03 %.4f %.4f\n",
                  loop_start, loop_end);
    // strlen leaves out the terminating zero, so the file holds only the text.
    write_if_changed(dir + "/music/streamed.txt", std::vector<uint8_t>(settings, settings + std::strlen(settings)));
    make_voices(dir);
    make_effects(dir);
    // The count leaves out files skipped as unchanged.
    std::printf("vela_demo_audio: %d files written\n", g_written);
    return g_errors == 0 ? 0 : 1;
}
