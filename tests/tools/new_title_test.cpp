// velatool new-title and config new: a starter that builds without a warning and plays; and the
// warnings for game definition values that can be stored but make no sense.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run_tools.h"
#include "velatool/config_cmd.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

// The starter is made, built with --strict and played headless; each step puts the tool's output
// into the failure message, so a broken starter shows why.
TEST(NewTitle, BuildsWithoutWarningsAndPlays) {
    const fs::path tmp = make_temp_folder("new_title");
    const std::string tool = VELATOOL_EXE;
    // Paths are wrapped in single quotes for the shell, so a temporary folder with spaces in its
    // path still reaches the tool as one argument.
    RunResult r = run_command(tool + " new-title '" + (tmp / "mine").string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    // A second new-title on the same folder must exit with status 1, the tool's failure code,
    // rather than write over the first starter.
    EXPECT_EQ(run_command(tool + " new-title '" + (tmp / "mine").string() + "'").status, 1)
        << "an existing title source is never overwritten";
    // With --strict, the check that the starter builds clean is a status of 0 plus no "warning"
    // anywhere in the output.
    r = run_command(tool + " build-title --strict '" + (tmp / "mine").string() + "' '" +
                    (tmp / "out").string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;

    // Played headless: the title's choice, then the scene's text under its own choice.
    const fs::path input = tmp / "input.txt";
    // One event per line, keyed by frame number; both events, at frames 95 and 200, fall inside
    // the 300 frames the run plays.
    std::ofstream(input) << "95 click left 640 278\n200 click left 640 600\n";
    // VELA_CONFIG_HOME and VELA_RUNTIME_DIR point into the temporary folder, so the player's
    // settings and runtime files stay with this test.
    r = run_command(std::string(VELA_EXE) + " '" + (tmp / "out").string() +
                        "' --headless --verbose --frames 300 --input '" + input.string() +
                        "' --dump-state '" + (tmp / "state.json").string() + "'",
                    {"VELA_CONFIG_HOME=" + (tmp / "config").string(),
                     "VELA_RUNTIME_DIR=" + (tmp / "run").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    // Even with --verbose the run prints nothing, so any report at all fails the test.
    EXPECT_EQ(r.output, "") << "the starter plays without a report";
    const std::string state = read_text_file((tmp / "state.json").string());
    // The dumped state must name the scene SCENE1 and hold its text, which shows that play went
    // past the title.
    EXPECT_NE(state.find("\"name\": \"SCENE1\""), std::string::npos) << state;
    EXPECT_NE(state.find("ようこそ"), std::string::npos) << state;
}

TEST(ConfigWarnings, SenselessValuesAreWarnedWithTheirLine) {
    struct Case {
        const char* text;
        const char* warning;  // "" for none
    };
    const Case cases[] = {
        {"game_id = \"t\"\nfont_size = 0\n", "c.txt:2: warning: font_size = 0"},
        {"game_id = \"t\"\nnormal.rows = -3\n", "c.txt:2: warning: normal.rows = -3: a size cannot be negative"},
        {"game_id = \"t\"\nfull.line_pitch = 0\n", "c.txt:2: warning: full.line_pitch = 0"},
        {"game_id = \"t\"\n\ntext_colour[2] = 0x1000000\n", "c.txt:3: warning: text_colour[2] is above 0xFFFFFF"},
        {"registry_key = \"\"\n", "c.txt:1: warning: registry_key and game_id are both empty"},
        {"font_size = 24\n", "c.txt: warning: registry_key and game_id are both empty"},
        {"game_id = \"t\"\nresolution_code = 4\nscreen_width = 960\n", "c.txt:2: warning: resolution_code 4"},
        {"game_id = \"t\"\nresolution_code = 4\nscreen_width = 960\nscreen_height = 540\nfont_size = 24\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        std::string errors, warnings;
        // The build must succeed in every case: these values are stored and only warned about, so
        // a warning never becomes an error.
        ASSERT_TRUE(velatool::build_game_definition(c.text, "c.txt", &image, &errors, &warnings)) << errors;
        // An empty expected warning means the whole warnings text must be empty.
        if (*c.warning == '\0')
            EXPECT_EQ(warnings, "") << c.text;
        else
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.text << "\n" << warnings;
    }
}

TEST(BuildTitleWatch, BuildsAgainWhenASourceChanges) {
    const fs::path tmp = make_temp_folder("watch");
    const std::string tool = VELATOOL_EXE, src = (tmp / "src").string(), log = (tmp / "log").string();
    ASSERT_EQ(run_command(tool + " new-title '" + src + "'").status, 0);
    // Watch in the background; once it watches, change a script; stop it after its second build.
    const std::string script =
        tool + " build-title --watch '" + src + "' '" + (tmp / "out").string() + "' > '" + log + "' 2>&1 & pid=$!; " +
        "for i in $(seq 100); do grep -q watching '" + log + "' && break; sleep 0.1; done; " +
        "echo 'もう一行。' >> '" + src + "/script/scene1.S'; " +
        "for i in $(seq 100); do [ $(grep -c watching '" + log + "') -ge 2 ] && break; sleep 0.1; done; " +
        "kill $pid";
    // The script's own status is ignored, since it ends by killing the watcher; the log is what
    // the test reads. Each wait polls at most 100 times at 0.1 s, about 10 s in all. The second
    // wait counts the log lines holding "watching".
    run_command(script);
    const std::string out = read_text_file(log);
    size_t builds = 0;
    // Counts every occurrence of "3 scripts compiled", searching again one past each hit. Exactly
    // two means the first build plus one rebuild after the appended line.
    for (size_t at = out.find("3 scripts compiled"); at != std::string::npos; at = out.find("3 scripts compiled", at + 1))
        builds++;
    EXPECT_EQ(builds, 2u) << out;
}

}  // namespace
}  // namespace vela::test
