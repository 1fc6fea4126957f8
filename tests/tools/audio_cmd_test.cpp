// velatool audio: WAV and Ogg in, streamed music out with its signal-to-noise ratio, back to WAV
// from a file or from an entry of a music archive; errors name the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio_files.h"
#include "sound/stream_codec.h"
#include "support/run_tools.h"
#include "velatool/pack_cmd.h"

namespace {

using vela::test::make_temp_folder;
using vela::test::run_command;
using vela::test::RunResult;

// Prefixes the velatool path and the "audio" subcommand. The arguments reach /bin/sh as they are,
// so each path in them is split at spaces like any shell word.
RunResult audio(const std::string& args) {
    return run_command(std::string(VELATOOL_EXE) + " audio " + args);
}

// A second and a half of a plucked melody over a low tone, stereo at 32 kHz.
kit::PcmAudio melody() {
    kit::PcmAudio a;
    a.channels = 2;
    a.rate = 32000;
    const double notes[] = {392, 440, 494, 587, 523, 440};
    // 48000 frames at 32000 Hz make 1.5 s. Each pushed pair is one interleaved left/right frame.
    for (int i = 0; i < 48000; i++) {
        const double t = i / 32000.0, local = std::fmod(t, 0.25);
        // The note changes every 0.25 s and cycles through the six entries. For example, t = 0.6 s
        // gives index 2, which is 494 Hz.
        const double f = notes[static_cast<int>(t / 0.25) % 6];
        // Each note decays by exp(-6 × time into the note) over a steady 98 Hz tone. The peak |v|
        // stays within 9000 + 3000 = 12000, so the int16_t casts cannot overflow.
        const double v = 9000 * std::sin(2 * M_PI * f * t) * std::exp(-6 * local) +
                         3000 * std::sin(2 * M_PI * 98 * t);
        a.samples.push_back(static_cast<int16_t>(v));
        // The right channel is 0.8 of the left, so a channel swap or a mono collapse would show up
        // in the SNR.
        a.samples.push_back(static_cast<int16_t>(0.8 * v));
    }
    return a;
}

// "signal-to-noise " is 16 characters, so atof starts at the number. For example, "signal-to-noise
// 41.2 dB" gives 41.2. The -1000 for a missing report makes the EXPECT_GT checks fail visibly.
double snr_from_report(const std::string& out) {
    const size_t at = out.find("signal-to-noise ");
    return at == std::string::npos ? -1000 : std::atof(out.c_str() + at + 16);
}

TEST(AudioCommand, WavRoundTripWithLoopAndArchiveEntry) {
    const std::string dir = make_temp_folder("audio_cmd");
    const kit::PcmAudio in = melody();
    ASSERT_TRUE(kit::write_wav_file(dir + "/in.wav", in, nullptr));

    // The output is named M07 so that the archive built from it later has an entry that can be
    // looked up by that name.
    RunResult r = audio("encode --loop-start 0.5 --loop-end 1.25 " + dir + "/in.wav " + dir + "/M07.wady");
    ASSERT_EQ(r.status, 0) << r.output;
    const double reported = snr_from_report(r.output);
    EXPECT_GT(reported, 30.0) << r.output;

    r = audio("info " + dir + "/M07.wady");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("32000 Hz"), std::string::npos) << r.output;
    // The byte offsets are seconds × rate × 2: 0.5 × 32000 × 2 = 32000 and 1.25 × 32000 × 2 =
    // 80000.
    EXPECT_NE(r.output.find("loop        32000 to 80000 bytes, 0.500 s to 1.250 s"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("under four seconds"), std::string::npos) << r.output;

    // Back to WAV: the ratio against the input is the one the encoder reported.
    r = audio("decode " + dir + "/M07.wady " + dir + "/out.wav");
    ASSERT_EQ(r.status, 0) << r.output;
    kit::PcmAudio out;
    std::string error;
    ASSERT_TRUE(kit::read_audio_file(dir + "/out.wav", &out, &error)) << error;
    ASSERT_EQ(out.samples.size(), in.samples.size());
    EXPECT_EQ(out.rate, 32000);
    // The tool's SNR is recomputed here from the input and the decoded output over every
    // interleaved sample.
    EXPECT_NEAR(vela::wady_snr_db(in.samples.data(), out.samples.data(), in.samples.size()), reported, 0.05);

    // The same piece from an entry of a music archive.
    ASSERT_TRUE(velatool::pack_archive(velatool::PackFamily::Music, dir + "/vl_bgm.vla",
                                       {dir + "/M07.wady"}, &error))
        << error;
    // The entry is asked for as lowercase "m07", while the file was M07.wady, so entry names must
    // match regardless of case.
    r = audio("decode " + dir + "/vl_bgm.vla:m07 " + dir + "/entry.wav");
    ASSERT_EQ(r.status, 0) << r.output;
    kit::PcmAudio entry;
    ASSERT_TRUE(kit::read_audio_file(dir + "/entry.wav", &entry, &error)) << error;
    // Decoding from the archive must give exactly the same samples as decoding the loose file.
    EXPECT_EQ(entry.samples, out.samples);
    r = audio("decode " + dir + "/vl_bgm.vla:M08 " + dir + "/none.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no entry M08"), std::string::npos) << r.output;
}

TEST(AudioCommand, OggInputAndErrors) {
    const std::string dir = make_temp_folder("audio_cmd_ogg");
    kit::PcmAudio in = melody();
    std::vector<uint8_t> ogg;
    std::string error;
    ASSERT_TRUE(kit::encode_ogg_vorbis(in, 0.5f, &ogg, &error)) << error;
    {
        FILE* f = std::fopen((dir + "/song.ogg").c_str(), "wb");
        std::fwrite(ogg.data(), 1, ogg.size(), f);
        std::fclose(f);
    }
    RunResult r = audio("encode " + dir + "/song.ogg " + dir + "/song.wady");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GT(snr_from_report(r.output), 30.0) << r.output;
    kit::PcmAudio decoded;
    // The Ogg file written above must decode to as many frames as the melody it was encoded from.
    ASSERT_TRUE(kit::read_audio_file(dir + "/song.ogg", &decoded, &error)) << error;
    EXPECT_EQ(decoded.frames(), in.frames());

    struct Bad {
        std::string args;
        std::string says;
    };
    // Each failing call must exit with status 1 and name the offending file or rule. The first
    // case feeds streamed output back in as input, which encode must refuse.
    const Bad bad[] = {
        {"encode " + dir + "/song.wady " + dir + "/x.wady", "song.wady: not a WAV, Ogg Vorbis or MP3 sound"},
        {"encode --loop-end 9 " + dir + "/song.ogg " + dir + "/x.wady", "must lie inside the piece"},
        {"info " + dir + "/song.ogg", "not a streamed-music file"},
        {"decode " + dir + "/missing.wady " + dir + "/x.wav", "missing.wady: cannot read"},
    };
    for (const Bad& b : bad) {
        r = audio(b.args);
        EXPECT_EQ(r.status, 1) << b.args;
        EXPECT_NE(r.output.find(b.says), std::string::npos) << r.output;
    }
    // Two failing encodes targeted x.wady, and neither may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.wady"));
    // Status 2 even though the files a and b do not exist: the bad option is rejected before any
    // file is touched.
    EXPECT_EQ(audio("encode --scale 0 a b").status, 2);
}

}  // namespace
