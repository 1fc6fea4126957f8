// velatool build-title: a source folder into a title that the engine plays, rebuilt only where
// its sources changed, with errors that name the file and line.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/audio_files.h"
#include "platform/kit.h"
#include "resources/file.h"
#include "resources/file_codec.h"
#include "resources/resources_test_util.h"
#include "support/run_tools.h"
#include "velatool/compile_cmd.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first. Binary mode keeps Shift-JIS bytes and newlines exactly as
// given.
void write_text(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Pixels are in BGRA order. An ASSERT failure here only returns from this helper, so the calling
// test carries on.
void write_png(const fs::path& path, const std::vector<uint8_t>& bgra, int w, int h) {
    fs::create_directories(path.parent_path());
    std::string error;
    ASSERT_TRUE(kit::write_png_file(path.string(), bgra.data(), w, h, &error)) << error;
}

// The source and output paths are single-quoted for the shell. The options are pasted unquoted, so
// several can be passed in one string.
RunResult build(const fs::path& src, const fs::path& out, const std::string& options = "") {
    return run_command(std::string(VELATOOL_EXE) + " build-title " + options + " '" + src.string() +
                       "' '" + out.string() + "'");
}

// Modification times of every file below a folder.
std::map<std::string, fs::file_time_type> times_below(const fs::path& folder) {
    // Keys are paths relative to the folder, so the maps from two calls compare equal exactly when
    // the same files have the same times.
    std::map<std::string, fs::file_time_type> times;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            times[fs::relative(e.path(), folder).string()] = e.last_write_time();
    return times;
}

void touch(const fs::path& path) {
    // Moves the modification time 2 s forward without changing the content, so only the time marks
    // the file as changed.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
}

const char kConfig[] = "game_id = \"t\"\nwindow_caption = \"t\"\nresolution_code = 0\n";

TEST(BuildTitle, SourceFolderBuildsAndPlays) {
    const fs::path tmp = make_temp_folder("build_title");
    const fs::path src = tmp / "src", out = tmp / "out";
    write_text(src / "config.txt", kConfig);
    // UTF-8 sources beside a Shift-JIS one; _DEF.S gives the global macros.
    write_text(src / "script" / "_DEF.S", "global macros\n#WHO ユキ\n");
    write_text(src / "script" / "_start.S",
               "@CALL sub\n@BG back,0\nこんにちは、#WHO\n:idle\n@SLEEP 100\n@GO idle\n");
    // The script is stored as Shift-JIS under a lowercase ".s" and must still be found. Its "!V1 =
    // 5" shows up as "V": {"1": 5} in the dump.
    write_text(src / "script" / "SUB.s", kit::utf8_to_sjis("; コメント\n!V1 = 5\n@RETURN\n"));
    std::vector<uint8_t> back(640 * 480 * 4);
    // Bytes B=0x20, G=0x40, R=0xC0, A=0xFF. The screenshot is read as RGBA, which is why the pixel
    // check expects C0 40 20 FF.
    for (size_t i = 0; i < back.size(); i += 4) {
        back[i] = 0x20;
        back[i + 1] = 0x40;
        back[i + 2] = 0xC0;
        back[i + 3] = 0xFF;
    }
    write_png(src / "pictures" / "bg" / "back.png", back, 640, 480);
    // Files under vl_se are packed into vl_se.vla, which must hold this single entry.
    write_text(src / "vl_se" / "click.ogg", "ogg");
    // Files under files/ are copied to the root of the output by their own (non-ASCII) name.
    write_text(src / "files" / "メッセージ.txt", "hello");
    // An empty unknown folder only draws a warning; the build still exits 0.
    fs::create_directories(src / "notes");

    RunResult r = build(src, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find((src / "notes").string() + ": warning: not a part of a title source"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(read_text_file((out / "メッセージ.txt").string()), "hello");
    std::vector<kit::KitArchiveEntry> entries;
    std::string error;
    ASSERT_TRUE(kit::list_kit_archive((out / "vl_se.vla").string(), &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "click.ogg");

    const std::string dump = (tmp / "dump.json").string(), shot = (tmp / "shot.png").string();
    // The screenshot is taken at frame 4 of a 5-frame headless run. The environment points the
    // engine's config and runtime folders into the temporary folder.
    r = run_command(std::string(VELA_EXE) + " " + out.string() +
                        " --headless --frames 5 --screenshot 4:" + shot + " --dump-state " + dump,
                    {"VELA_CONFIG_HOME=" + (tmp / "config").string(),
                     "VELA_RUNTIME_DIR=" + (tmp / "run").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string state = read_text_file(dump);
    EXPECT_NE(state.find("\"message_text\": \"こんにちは、ユキ\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"V\": {\"1\": 5}"), std::string::npos) << state;
    PngImage png;
    ASSERT_TRUE(read_png(shot, &png));
    // The top-left pixel is covered only by the background, so it must carry exactly the painted
    // colour.
    EXPECT_EQ(std::vector<uint8_t>(png.rgba.begin(), png.rgba.begin() + 4),
              (std::vector<uint8_t>{0xC0, 0x40, 0x20, 0xFF}));
}

// The fixture provides folder_, open_archives() and load_picture(), which the rebuild test uses to
// load the output through the engine.
class BuildTitleRebuild : public TitleTest {};

// With music/streamed.txt, WAV and Ogg files become streamed music with the loops it gives.
TEST(BuildTitle, StreamedMusicFromWavAndOgg) {
    const fs::path tmp = make_temp_folder("build_title_stream");
    const fs::path src = tmp / "src", out = tmp / "out";
    write_text(src / "config.txt", kConfig);
    write_text(src / "script" / "_start.S", "@END\n");
    kit::PcmAudio tone;
    tone.channels = 2;
    tone.rate = 16000;
    // 16000 frames at 16000 Hz make one second of the same sine in both channels.
    for (int i = 0; i < 16000; i++)
        tone.samples.insert(tone.samples.end(), 2, static_cast<int16_t>(8000 * std::sin(i * 0.1)));
    std::string error;
    fs::create_directories(src / "music");
    ASSERT_TRUE(kit::write_wav_file((src / "music" / "M01.wav").string(), tone, &error)) << error;
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(kit::encode_ogg_vorbis(tone, 0.3f, &ogg, &error)) << error;
    // bgm_2.ogg becomes music entry M02, as the lookup loop below shows. M01 comes from the WAV.
    write_text(src / "music" / "bgm_2.ogg", std::string(ogg.begin(), ogg.end()));
    // The text after "#" is a comment. M01 loops from 0.25 s to 0.75 s.
    write_text(src / "music" / "streamed.txt", "M01 0.25 0.75  # the middle half\n");
    RunResult r = build(src, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("2 pieces of streamed music; encoded M01 (scale"), std::string::npos) << r.output;
    // The Ogg went into the streamed-music archive, so no separate Ogg archive is made.
    EXPECT_FALSE(fs::exists(out / "vl_ogm.vla"));
    for (const char* entry : {"M01", "M02"}) {
        r = run_command(std::string(VELATOOL_EXE) + " audio info " + (out / "vl_bgm.vla").string() + ":" + entry);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("16000 Hz"), std::string::npos) << r.output;
        if (std::string(entry) == "M01") {
            // Bytes are seconds × rate × 2: 0.25 × 16000 × 2 = 8000 and 0.75 × 16000 × 2 = 24000.
            EXPECT_NE(r.output.find("loop        8000 to 24000 bytes"), std::string::npos) << r.output;
        }
    }
    // A second build from unchanged sources must find nothing to do.
    r = build(src, out);
    EXPECT_NE(r.output.find("up to date"), std::string::npos) << r.output;
}

TEST_F(BuildTitleRebuild, OnlyWhatChangedIsBuiltAgain) {
    const fs::path src = make_temp_folder("build_title_src");
    const fs::path out = folder_;
    write_text(src / "config.txt", kConfig);
    write_text(src / "script" / "_start.S", "@END\n");
    // Three pictures of about one size; the archive limit fits exactly A and B, so C goes into
    // the second archive.
    std::map<std::string, std::vector<uint8_t>> pixels;
    // The limit is 36 bytes plus the packed sizes of A and B. C's size is left out, which is what
    // pushes C into vl_gra2.vla.
    uint64_t limit = 16 + 2 * 10;
    for (const char* name : {"A", "B", "C"}) {
        // Each pattern is seeded by the picture's letter, so the three pictures differ.
        pixels[name] = pattern_bgra(32, 32, name[0]);
        write_png(src / "pictures" / (std::string(name) + ".png"), pixels[name], 32, 32);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(encode_compressed_picture(pixels[name].data(), 32, 32, &packed));
        if (name[0] != 'C') limit += packed.size();
    }
    write_text(src / "vl_se" / "x.ogg", "x");
    // The same limit is passed to every build, so the split between the two picture archives stays
    // put.
    const std::string options = "--max-archive-size " + std::to_string(limit);
    RunResult r = build(src, out, options);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("pictures: 3 encoded, 0 reused"), std::string::npos) << r.output;
    ASSERT_TRUE(fs::exists(out / "vl_gra2.vla")) << r.output;

    // Nothing changed: nothing is written.
    auto before = times_below(out);
    r = build(src, out, options);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("up to date"), std::string::npos) << r.output;
    // Identical time maps show that no output file was rewritten at all.
    EXPECT_EQ(times_below(out), before);

    // A touched picture is encoded again alone, and only its archive is written.
    touch(src / "pictures" / "C.png");
    r = build(src, out, options);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("pictures: 1 encoded, 2 reused"), std::string::npos) << r.output;
    auto after = times_below(out);
    EXPECT_NE(after["vl_gra2.vla"], before["vl_gra2.vla"]);
    for (const char* kept : {"vl_gra.vla", "vl_scr.vla", "_CONFIG.VLA", "vl_se.vla"})
        EXPECT_EQ(after[kept], before[kept]) << kept;

    // A picture that changed (and got smaller) keeps its place; a changed script rebuilds the
    // script archive only.
    pixels["A"] = std::vector<uint8_t>(32 * 32 * 4, 0x80);
    write_png(src / "pictures" / "A.png", pixels["A"], 32, 32);
    write_text(src / "script" / "_start.S", "!V1 = 1\n@END\n");
    before = times_below(out);
    r = build(src, out, options);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("pictures: 1 encoded, 2 reused"), std::string::npos) << r.output;
    after = times_below(out);
    EXPECT_NE(after["vl_gra.vla"], before["vl_gra.vla"]);
    EXPECT_NE(after["vl_scr.vla"], before["vl_scr.vla"]);
    EXPECT_EQ(after["vl_gra2.vla"], before["vl_gra2.vla"]);
    EXPECT_EQ(after["_CONFIG.VLA"], before["_CONFIG.VLA"]);

    // Every picture loads as its source through the engine.
    ASSERT_FALSE(open_archives());
    for (const auto& [name, want] : pixels) {
        const int h = load_picture(name);
        ASSERT_GE(h, 0) << name;
        // The first want.size() bytes of the loaded image must equal the BGRA source, which
        // compares 32 × 32 × 4 bytes.
        EXPECT_EQ(std::vector<uint8_t>(kit::pixel_image_pixels(h),
                                       kit::pixel_image_pixels(h) + want.size()),
                  want)
            << name;
        kit::delete_pixel_image(h);
    }

    // Sources that are gone take their outputs with them; kit folders may be copied as folders.
    fs::remove(src / "pictures" / "C.png");
    r = build(src, out, options + " --kit-folders");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(out / "vl_gra2.vla"));
    EXPECT_FALSE(fs::exists(out / "vl_se.vla"));
    EXPECT_EQ(read_text_file((out / "vl_se" / "x.ogg").string()), "x");
}

TEST(BuildTitle, ErrorsNameFileAndLineAndAreReportedUntilFixed) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // source folder files
        std::string message;                       // with SRC/ for the folder
    };
    const std::vector<Case> cases = {
        {"script error",
         {{"config.txt", kConfig}, {"script/_start.S", "a\nb\n@XYZ\n"}},
         "SRC/script/_start.S:3: Syntax: XYZ"},
        {"character without a Shift-JIS form",
         {{"config.txt", kConfig}, {"script/_start.S", "ユキ\n♥\n"}},
         "SRC/script/_start.S:2: \"♥\" has no code page 932 form"},
        {"config error",
         {{"config.txt", "game_id = \"t\"\nresolution_code = 999\n"}, {"script/_start.S", "a\n"}},
         "SRC/config.txt:2: "},
        {"missing config", {{"script/_start.S", "a\n"}}, "SRC/config.txt: missing"},
        {"no scripts",
         {{"config.txt", kConfig}, {"script/readme.txt", "x"}},
         "SRC/script: no script sources"},
        {"bad picture",
         {{"config.txt", kConfig},
          {"script/_start.S", "a\n"},
          {"pictures/bad.png", "not a picture"}},
         "SRC/pictures/bad.png: not a PNG"},
        {"two pictures of one name",
         {{"config.txt", kConfig},
          {"script/_start.S", "a\n"},
          {"pictures/x/p.bmp", "BM"},
          {"pictures/y/P.bmp", "BM"}},
         "the same picture name as"},
        {"streamed music: a bad loop line",
         {{"config.txt", kConfig},
          {"script/_start.S", "a\n"},
          {"music/streamed.txt", "# loops\nM01 1.5\nM01 x\n"},
          {"music/M01.wav", "RIFF"}},
         "SRC/music/streamed.txt:3: expected NAME LOOP_START [LOOP_END], in seconds"},
        {"streamed music: loop points without a piece",
         {{"config.txt", kConfig}, {"script/_start.S", "a\n"}, {"music/streamed.txt", "bgm_4 0\n"}},
         "SRC/music/streamed.txt: loop points for M04, which no file makes"},
        {"streamed music: a file that is no sound",
         {{"config.txt", kConfig}, {"script/_start.S", "a\n"}, {"music/streamed.txt", ""},
          {"music/M02.wav", "junk"}},
         "SRC/music/M02.wav: not a WAV, Ogg Vorbis or MP3 sound"},
    };
    for (const Case& c : cases) {
        const fs::path tmp = make_temp_folder("build_title_error");
        const fs::path src = tmp / "src";
        fs::create_directories(src);
        for (const auto& [name, bytes] : c.files) write_text(src / name, bytes);
        std::string message = c.message;
        // "SRC/" in an expected message stands for the real source folder, whose path is known
        // only once the temporary folder exists.
        if (message.compare(0, 4, "SRC/") == 0) message = (src / message.substr(4)).string();
        // Reported again by the next build, as long as the source is as it was.
        for (int run = 0; run < 2; run++) {
            RunResult r = build(src, tmp / "out");
            EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
            EXPECT_NE(r.output.find(message), std::string::npos) << c.what << "\n" << r.output;
        }
    }
    // A source folder that does not exist fails with status 1 before anything is written.
    RunResult r = build(make_temp_folder("build_title_error") + "/none", "/tmp/unused");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no such folder"), std::string::npos) << r.output;

    // One bad line: the scripts are written all the same, and the engine tells the author who
    // plays the folder that its last build failed, until a build succeeds.
    const fs::path tmp = make_temp_folder("build_title_fix");
    write_text(tmp / "src" / "config.txt", kConfig);
    write_text(tmp / "src" / "script" / "_start.S", "@XYZ\n@END\n");
    write_text(tmp / "src" / "script" / "scene.S", "@END\n");
    // _start.S has a bad line, yet vl_scr.vla is still written from the scripts.
    EXPECT_EQ(build(tmp / "src", tmp / "out").status, 1);
    EXPECT_TRUE(fs::exists(tmp / "out" / "vl_scr.vla"));
    const std::vector<std::string> env = {"VELA_CONFIG_HOME=" + (tmp / "config").string(),
                                          "VELA_RUNTIME_DIR=" + (tmp / "run").string()};
    const std::string play = std::string(VELA_EXE) + " '" + (tmp / "out").string() + "' --headless --frames 2";
    r = run_command(play, env);
    // The engine, playing the output of a failed build, reports that failure in its output.
    EXPECT_NE(r.output.find("the last build of this folder failed (1 errors)"), std::string::npos)
        << r.output;
    // The failed script is compiled again rather than skipped as unchanged, so the error repeats.
    EXPECT_EQ(build(tmp / "src", tmp / "out").status, 1) << "the failed scripts are compiled again";
    write_text(tmp / "src" / "script" / "_start.S", "@END\n");
    r = build(tmp / "src", tmp / "out");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(tmp / "out" / "vl_scr.vla"));
    r = run_command(play, env);
    // After a successful build, the engine no longer mentions the last build.
    EXPECT_EQ(r.output.find("last build"), std::string::npos) << r.output;

    // The checker's findings are warnings; --strict fails the build on them.
    write_text(tmp / "src" / "script" / "scene.S", "@GO nowhere\n");
    r = build(tmp / "src", tmp / "out");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string warning =
        (tmp / "src" / "script" / "scene.S").string() + ":1: warning: GO to label \"NOWHERE\"";
    EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
    r = build(tmp / "src", tmp / "out", "--strict");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("--strict fails the build"), std::string::npos) << r.output;
}

TEST(BuildTitle, Utf8SourcesAreToldByTheirBytes) {
    struct Case {
        std::string bytes;
        bool utf8;
    };
    // "あい" in UTF-8 also forms valid Shift-JIS bytes, yet it must be detected as UTF-8. Plain
    // ASCII counts as not UTF-8. An overlong form, a cut-short sequence and a surrogate each rule
    // UTF-8 out.
    const std::vector<Case> cases = {
        {"plain ASCII\n", false},
        {"あい\n", true},  // valid Shift-JIS bytes as well
        {kit::utf8_to_sjis("こんにちは\n"), false},
        {"\xEF\xBB\xBF@END\n", true},  // byte order mark
        {"\xC0\x80", false},           // overlong form
        {"\xE3\x81", false},           // cut short
        {"\xED\xA0\x80", false},       // surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(velatool::detect_utf8_source(c.bytes), c.utf8) << c.bytes;
}

}  // namespace
}  // namespace vela::test
