// velatool audio encode / decode / info.
//
// encode reads WAV or Ogg Vorbis (mono or stereo, kept at its rate), tries the step-table scales
// on windows spread over the piece and keeps the one with the best signal-to-noise ratio, then
// encodes the whole piece and reports the ratio of the decoded codes against the input. The loop
// positions are given in seconds and stored in code bytes, with the predictors at the loop start.
// decode writes the codes from the start to the end once, as 16-bit WAV at the file's rate.
#include "velatool/audio_cmd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "platform/audio_files.h"
#include "resources/file.h"
#include "velatool/pack_cmd.h"

namespace fs = std::filesystem;

namespace velatool {
namespace {

// Reads the whole file into *out. It returns false only when the file cannot be opened or the
// stream reports a hard error; the end-of-file and fail flags that reading to the end sets are
// expected and ignored.
bool read_all(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Three decimals and a unit, e.g. 2.5 gives "2.500 s"; 32 bytes hold any value these callers pass.
std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

}  // namespace

// Decodes the input to PCM, checks the loop against the piece's length, turns the loop seconds
// into frame numbers and hands everything to wady_encode; a scale of 0, the default from
// encode_command, goes through to the options as it is.
bool encode_audio_file(const std::string& in, const AudioLoop& loop, int scale,
                       vela::WadyEncodeResult* result, std::string* error) {
    kit::PcmAudio pcm;
    std::string why;
    if (!kit::read_audio_file(in, &pcm, &why)) {
        *error = why;
        return false;
    }
    // The piece's length in seconds, e.g. 441000 frames at 44100 Hz give 10.0 s.
    const double length = static_cast<double>(pcm.frames()) / pcm.rate;
    vela::WadyEncodeOptions options;
    options.scale = scale;
    // The start must lie in [0, length]. A negative end means "to the end" and is not checked, and
    // a given end may pass the length by 1e-9 so that an end typed as exactly the length survives
    // rounding in the division above.
    if (loop.start < 0 || loop.start > length || (loop.end >= 0 && loop.end > length + 1e-9)) {
        *error = in + ": the loop (" + seconds(loop.start) + " to " +
                 (loop.end < 0 ? std::string("the end") : seconds(loop.end)) +
                 ") must lie inside the piece (" + seconds(length) + ")";
        return false;
    }
    // Rounded to the nearest frame: 1.5 s at 44100 Hz gives frame 66150.
    options.loop_start_frame = std::llround(loop.start * pcm.rate);
    // The end frame is set only when an end was given. It is clamped to the frame count, so an end
    // inside the 1e-9 tolerance lands on the last frame boundary and not one past it.
    if (loop.end >= 0)
        options.loop_end_frame =
            std::min<int64_t>(std::llround(loop.end * pcm.rate), static_cast<int64_t>(pcm.frames()));
    // Encoder messages get the input path in front, the "FILE: message" form that callers print as
    // it is.
    if (!vela::wady_encode(pcm.samples.data(), pcm.frames(), pcm.channels,
                           static_cast<uint32_t>(pcm.rate), options, result, &why)) {
        *error = in + ": " + why;
        return false;
    }
    return true;
}

// The name is read as a host path when such a file exists, when it has no colon, or when its only
// colon is the first character. Otherwise it is split at the last colon, so "vl_bgm.vla:M01" gives
// the archive "vl_bgm.vla" and the entry M01, and a path whose earlier parts hold colons still
// splits at the entry.
bool read_music_source(const std::string& name, std::vector<uint8_t>* bytes, std::string* error) {
    std::error_code ec;
    const size_t colon = name.rfind(':');
    // The existence test comes first so that a real file whose name holds a colon is read whole
    // and not split.
    if (fs::is_regular_file(name, ec) || colon == std::string::npos || colon == 0) {
        if (!read_all(name, bytes)) {
            *error = name + ": cannot read the file";
            return false;
        }
        return true;
    }
    const std::string archive_path = name.substr(0, colon);
    // The entry part goes through vela::upper_name before it is looked up in the table's index.
    const std::string entry = vela::upper_name(name.substr(colon + 1));
    std::vector<uint8_t> archive;
    if (!read_all(archive_path, &archive)) {
        *error = archive_path + ": cannot read the file";
        return false;
    }
    vela::Archive table;
    vela::parse_archive_table(vela::ArchiveKind::Music, archive.data(), archive.size(),
                              archive.size(), &table);
    auto it = table.index.find(entry);
    // The table's problem text, if any, is added to the message, so a damaged table explains why
    // the entry was not found.
    if (it == table.index.end()) {
        *error = archive_path + ": no entry " + entry +
                 (table.problem.empty() ? std::string() : " (" + table.problem + ")");
        return false;
    }
    // The entry's bytes are copied out of the archive, which was read whole into memory.
    const uint64_t offset = table.data_offset[it->second], size = table.data_size[it->second];
    bytes->assign(archive.begin() + static_cast<std::ptrdiff_t>(offset),
                  archive.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return true;
}

// per_second is the number of code bytes in one second, rate times channels, so 44100 Hz stereo
// gives 88200 bytes a second. The seconds shown are byte counts divided by it, and wady_range
// works out from the bytes present how many codes and which loop bounds actually apply.
std::string describe_wady(const vela::WadyHeader& h, uint64_t bytes_after_header) {
    const vela::WadyRange r = vela::wady_range(h, bytes_after_header);
    const double per_second = static_cast<double>(h.rate) * h.channels;
    std::ostringstream o;
    o << "channels    " << h.channels << (h.channels == 2 ? " (stereo)" : " (mono)") << "\n"
      << "rate        " << h.rate << " Hz\n"
      << "scale       " << static_cast<int>(h.scale) << "\n"
      << "codes       " << h.data_length << " bytes, " << seconds(h.data_length / per_second);
    // When the file is shorter than its header says, the count of codes actually present is shown
    // too.
    if (r.codes < h.data_length) o << " (only " << r.codes << " present)";
    // The header keeps the loop in bytes, and a loop_end of 0 stands for the end. The seconds come
    // from the range worked out above, so they show the end actually used.
    o << "\nloop        " << h.loop_start << " to " << h.loop_end
      << (h.loop_end == 0 ? " (the end)" : "") << " bytes, " << seconds(r.loop_start / per_second)
      << " to " << seconds(r.loop_end / per_second) << "\n"
      << "loop start  predictors " << h.loop_left;
    if (h.channels == 2) o << ", " << h.loop_right;
    o << "\n";
    // Four seconds is 4 * per_second bytes, e.g. 88200 bytes for mono at 22050 Hz.
    if (h.data_length < 4 * per_second)
        o << "short       under four seconds: the engine plays it once, without its loop\n";
    return o.str();
}

}  // namespace velatool

namespace {

// Prints the problem, if any, then the usage summary, and returns 2, the exit code for usage
// errors.
int usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "velatool audio: " << problem << "\n";
    std::cerr << "usage: velatool audio encode IN.(wav|ogg) OUT.wady [--loop-start S] [--loop-end S]"
                 " [--scale N]\n"
                 "       velatool audio decode IN OUT.wav   (IN may be ARCHIVE:ENTRY, as in "
                 "vl_bgm.vla:M01)\n"
                 "       velatool audio info IN\n";
    return 2;
}

// The whole text must be one finite non-negative number: "1.5" passes, while "", "1.5s", "inf" and
// "-2" fail.
bool parse_seconds(const char* text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || v < 0) return false;
    *out = v;
    return true;
}

// argv starts after "encode". Options and the two file names may come in any order.
int encode_command(int argc, char** argv) {
    velatool::AudioLoop loop;
    int scale = 0;
    std::vector<std::string> files;
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--loop-start" || a == "--loop-end") {
            double v = 0;
            // ++i consumes the value, so the value is not also taken as a file name.
            if (i + 1 >= argc || !parse_seconds(argv[++i], &v))
                return usage(a + " takes a number of seconds");
            (a == "--loop-start" ? loop.start : loop.end) = v;
        } else if (a == "--scale") {
            char* end = nullptr;
            // A missing value becomes "", which strtol cannot read (end == v), so the usage
            // message follows.
            const char* v = i + 1 < argc ? argv[++i] : "";
            const long n = std::strtol(v, &end, 10);
            // Only 1 to 255 are accepted here; leaving --scale out keeps 0.
            if (end == v || *end != '\0' || n < 1 || n > 255) return usage("--scale is 1 to 255");
            scale = static_cast<int>(n);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return usage("encode takes IN and OUT");
    vela::WadyEncodeResult result;
    std::string error;
    if (!velatool::encode_audio_file(files[0], loop, scale, &result, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    if (!velatool::write_file_replacing(files[1], result.bytes.data(), result.bytes.size(), &error)) {
        std::cerr << error;
        return 1;
    }
    // The header is read back from the encoded bytes for the summary. Frames are code bytes
    // divided by channels, e.g. 882000 stereo bytes give 441000 frames.
    vela::WadyHeader h;
    vela::read_wady_header(result.bytes.data(), result.bytes.size(), &h, nullptr);
    char snr[32];
    std::snprintf(snr, sizeof snr, "%.1f", result.snr_db);
    std::cout << files[1] << ": " << h.channels << (h.channels == 2 ? " channels, " : " channel, ")
              << h.rate << " Hz, " << h.data_length / h.channels << " frames, scale "
              << result.scale << ", signal-to-noise " << snr << " dB against " << files[0] << "\n";
    return 0;
}

}  // namespace

// encode parses its own options. decode and info both read their input through read_music_source,
// so either one accepts ARCHIVE:ENTRY.
int run_audio_command(int argc, char** argv) {
    if (argc < 1) return usage("");
    const std::string verb = argv[0];
    if (verb == "encode") return encode_command(argc - 1, argv + 1);
    if (verb != "decode" && verb != "info") return usage("unknown audio command '" + verb + "'");
    // The counts include the verb: decode takes verb, IN and OUT (3), and info takes verb and IN
    // (2).
    if ((verb == "decode" && argc != 3) || (verb == "info" && argc != 2))
        return usage(verb + (verb == "decode" ? " takes IN and OUT.wav" : " takes IN"));
    std::vector<uint8_t> bytes;
    std::string error;
    if (!velatool::read_music_source(argv[1], &bytes, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    vela::WadyHeader h;
    if (verb == "info") {
        if (!vela::read_wady_header(bytes.data(), bytes.size(), &h, &error)) {
            std::cerr << argv[1] << ": " << error << "\n";
            return 1;
        }
        // The bytes after the header let describe_wady show how many codes are present in a short
        // file.
        std::cout << velatool::describe_wady(h, bytes.size() - vela::kWadyHeaderSize);
        return 0;
    }
    kit::PcmAudio pcm;
    // Decoding can succeed and still leave a message in error when the codes are cut short. That
    // message is printed, the WAV is written all the same, and the exit code becomes 1.
    if (!vela::wady_decode_all(bytes.data(), bytes.size(), &h, &pcm.samples, &error)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    const bool truncated = !error.empty();
    if (truncated) std::cerr << argv[1] << ": " << error << "\n";
    pcm.channels = h.channels;
    pcm.rate = static_cast<int>(h.rate);
    if (!kit::write_wav_file(argv[2], pcm, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    return truncated ? 1 : 0;
}
