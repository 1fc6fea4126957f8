// The author's test loop on a small title: run-time reports name the script and line once, in
// English; --strict fails a run that reported anything; --start and --set begin at a scene with
// chosen values; a title that cannot start names the missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "devtools/debug.h"
#include "platform/kit.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder holding a small title built from source. play() runs it
// headless for 40 frames and dumps the state, with config and runtime folders kept inside that
// temporary folder.
class AuthorLoop : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = make_temp_folder("author_loop");
        write(tmp_ / "src" / "config.txt", "game_id = \"t\"\nwindow_caption = \"t\"\nresolution_code = 0\n");
        write(tmp_ / "src" / "script" / "_start.S", "@JMP scene\n");
        write(tmp_ / "src" / "script" / "scene.S",
              "!V2 = V1 + 1\n"
              ":loop\n"
              "@GO nowhere\n"      // line 3: reported once, although it runs every frame
              "@SLEEP 20\n"
              "@GO loop\n"
              ":later\n"
              "!V3 = 7\n"
              ":idle\n"
              "@SLEEP 100\n"
              "@GO idle\n");
        // If the build fails, the ASSERT ends SetUp, and gtest then skips the test body.
        RunResult r = run_command(std::string(VELATOOL_EXE) + " build-title '" + (tmp_ / "src").string() +
                                  "' '" + (tmp_ / "out").string() + "'");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // Binary mode writes the "\n" line ends exactly as given.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Paths are wrapped in single quotes for the shell, but args is added unquoted, so it can
    // carry several options.
    RunResult play(const std::string& args) {
        return run_command(std::string(VELA_EXE) + " '" + (tmp_ / "out").string() +
                               "' --headless --frames 40 --dump-state '" + (tmp_ / "state.json").string() +
                               "' " + args,
                           {"VELA_CONFIG_HOME=" + (tmp_ / "config").string(),
                            "VELA_RUNTIME_DIR=" + (tmp_ / "run").string()});
    }
    std::string state() { return read_text_file((tmp_ / "state.json").string()); }
    fs::path tmp_;
};

TEST_F(AuthorLoop, ReportsNameScriptAndLineOnceAndStrictFails) {
    RunResult r = play("--verbose");
    EXPECT_EQ(r.status, 0) << r.output;
    // The script and the label appear in upper case in the report, although the source writes them
    // in lower case.
    const std::string report = "vela: SCENE.S:3: missing label NOWHERE\n";
    const size_t at = r.output.find(report);
    EXPECT_NE(at, std::string::npos) << r.output;
    // Searching again from just past the first match proves that the report was printed only once,
    // even though the loop ran for 40 frames.
    EXPECT_EQ(r.output.find(report, at + 1), std::string::npos) << "printed once:\n" << r.output;
    // The dump's V object holds only V2. The run never got past the loop, so the assignment to V3
    // never ran.
    EXPECT_NE(state().find("\"V\": {\"2\": 1}"), std::string::npos) << state();

    // The run reports the same way, but --strict turns any report into exit status 1.
    r = play("--strict");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("reported (--strict)"), std::string::npos) << r.output;
}

TEST_F(AuthorLoop, StartAndSetBeginAtAScene) {
    // Starting at :later skips the V2 assignment. The dump holds the two --set values and V3 = 7
    // from :later. --strict still passes because the idle loop reports nothing.
    RunResult r = play("--strict --start scene:later --set V1=5,V4=-2");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(state().find("\"V\": {\"1\": 5, \"3\": 7, \"4\": -2}"), std::string::npos) << state();

    struct Bad {
        const char* args;
        int status;  // 2: a usage error
        const char* message;
    };
    // X1 is not accepted as a variable. An empty number after "=" is also rejected. Both are usage
    // errors, not run failures.
    for (const Bad& b : {Bad{"--start nosuch", 1, "--start: no script nosuch"},
                         Bad{"--start scene:nolabel", 1, "--start: script SCENE has no label nolabel"},
                         Bad{"--set X1=2", 2, "--set: expected VARIABLE=NUMBER"},
                         Bad{"--set V1=", 2, "--set: expected VARIABLE=NUMBER"}}) {
        r = play(b.args);
        EXPECT_EQ(r.status, b.status) << b.args << "\n" << r.output;
        EXPECT_NE(r.output.find(b.message), std::string::npos) << b.args << "\n" << r.output;
    }
}

TEST_F(AuthorLoop, TitleThatCannotStartNamesTheMissingFile) {
    // This deletes the script archive that build-title wrote, so the title cannot load its
    // scripts.
    fs::remove(tmp_ / "out" / "vl_scr.vla");
    RunResult r = play("");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("/vl_scr.vla: missing or damaged"), std::string::npos) << r.output;

    // After the rebuild, the archive holds scripts but none named _start. The exit status of this
    // build is not checked.
    fs::rename(tmp_ / "src" / "script" / "_start.S", tmp_ / "src" / "script" / "begin.S");
    run_command(std::string(VELATOOL_EXE) + " build-title '" + (tmp_ / "src").string() + "' '" +
                (tmp_ / "out").string() + "'");
    r = play("");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("no script _start"), std::string::npos) << r.output;
}

// This calls the debug module directly, in-process, instead of running the engine.
TEST(Reports, ErrorLogKeepsTheOriginalOnceAndEnglishIsReadable) {
    reset_debug_state();
    open_debug_logs(true, false);
    std::string script = "SCENE";
    int32_t line = 11;
    set_report_context(&script, &line);
    const std::string missing = kit::utf8_to_sjis("ラベル:") + "FOO";
    // The same text at the same line is logged only once, but each call still counts. Both logged
    // entries show the line as one more than the value given: 11 becomes 12 and 12 becomes 13.
    report_error(missing);
    report_error(missing);
    line = 12;
    report_error(missing);
    EXPECT_EQ(g_debug.error_log,
              (std::vector<std::string>{"SCENE.S:12: " + missing, "SCENE.S:13: " + missing}));
    // The count is 3 because the duplicate still counts, even though the log keeps only two
    // entries.
    EXPECT_EQ(g_debug.report_count, 3);
    const std::pair<const char*, const char*> english[] = {
        {"GRA:BG_X がない", "missing picture or set BG_X (no file in the archives or the folder)"},
        {"スクリプト(CH9)がない", "missing script CH9"},
        {"式がおかしい", "malformed expression (a condition needs a comparison)"},
        {"変数範囲外エラー", "variable out of range"},
        {"何か別のこと", "何か別のこと"},
    };
    // Text the function does not recognise comes back unchanged, as the last pair shows.
    for (const auto& [japanese, text] : english)
        EXPECT_EQ(report_in_english(kit::utf8_to_sjis(japanese)), text);
    // g_debug is global, so it is reset here so that later tests start empty.
    reset_debug_state();
}

TEST(AuthorInput, WaitingCommandsPlayTheDemo) {
    // Choose はじめから on the demo's title, keep the two names offered, then go forward two
    // pages, however long each takes to type; the third page is the first line Yuki speaks.
    const std::string tmp = make_temp_folder("author_input");
    // Every command carries frame 0, so their order is set by wait-choice and until-frame. The run
    // ends at frame 600, so the advance held by until-frame 700 never happens.
    std::ofstream(tmp + "/input.txt") << "0 wait-choice\n0 until-frame 100\n0 choose 1\n"
                                         "0 until-frame 110\n0 key RETURN\n0 until-frame 120\n0 key RETURN\n"
                                         "0 advance\n0 advance\n0 until-frame 700\n0 advance\n";
    RunResult r = run_command(std::string(VELA_EXE) + " " + VELA_BINARY_DIR + "/games/demo --headless --frames 600" +
                                  " --input " + tmp + "/input.txt --dump-state " + tmp + "/dump.json",
                              {"VELA_CONFIG_HOME=" + tmp + "/config", "VELA_RUNTIME_DIR=" + tmp + "/run"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string dump = read_text_file(tmp + "/dump.json");
    EXPECT_NE(dump.find("\"name\": \"CH1\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("ハルのばか"), std::string::npos) << "until-frame 700 holds the third advance\n" << dump;

    // Choice 0 is rejected, and the error names the input file, the line and the expected form
    // "choose N". The first test uses choose 1.
    std::ofstream(tmp + "/bad.txt") << "0 choose 0\n";
    r = run_command(std::string(VELA_EXE) + " " + VELA_BINARY_DIR + "/games/demo --headless --frames 5 --input " +
                        tmp + "/bad.txt",
                    {"VELA_CONFIG_HOME=" + tmp + "/config", "VELA_RUNTIME_DIR=" + tmp + "/run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("bad.txt:1: choose N"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace vela::test
