// velatool routes: every route of a small title played headless. A diamond merges, a way back to
// an earlier choice ends, a choice inside a CALL is followed, a route that hangs and a missing
// label on one route only are reported with their paths; the JSON is the golden one and the same
// with one worker or two; ten choices in a row fold to a few states.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_tools.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds a title of the given scripts (name -> source) and returns its folder.
std::string build_title(const std::string& name, const std::vector<std::pair<std::string, std::string>>& scripts) {
    const fs::path tmp = make_temp_folder(name);
    write(tmp / "src" / "config.txt", "game_id = \"routes\"\nwindow_caption = \"routes\"\nresolution_code = 0\n");
    for (const auto& [file, text] : scripts) write(tmp / "src" / "script" / file, text);
    RunResult r = run_command(std::string(VELATOOL_EXE) + " build-title '" + (tmp / "src").string() + "' '" +
                              (tmp / "out").string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return (tmp / "out").string();
}

RunResult routes(const std::string& title, const std::string& args) {
    return run_command(std::string(VELATOOL_EXE) + " routes " + args + " '" + title + "'");
}

TEST(Routes, FollowsEveryItemMergesEqualStatesAndReportsProblemsWithTheirPaths) {
    const std::string title = build_title(
        "routes_story",
        {{"_start.S", "@JMP stitle\n"},
         {"stitle.S", "@TITLEMODE 1\n@SELECT\n{\n<はじめから\n@JMP scene\n<おわる\n@EXITGAME\n}\n"},
         {"scene.S",
          "@TITLEMODE 0\n"
          "始まり。\n"
          ":first\n"
          "@SELECT\n{\n<右\n!V5 = 1\n<左\n!V5 = 1\n}\n"   // a diamond: both items give one state
          "合流した。\n"
          "@CALL sub\n"                                     // a choice inside a CALL
          "@IF V6 = 1 @GO spin\n"
          "@IF V6 = 2 @GO nowhere\n"                        // line 14: a missing label, one route only
          "@IF V6 = 3 @GO back\n"
          "終わり。\n"
          "@JMP stitle\n"
          ":back\n!V5 = 0\n!V6 = 0\n@GO first\n"           // back to the first choice: must end
          ":spin\n@SLEEP 100\n@GO spin\n"                   // line 23: a route that hangs
          ":never\n誰も来ない。\n"},
         {"sub.S", "@SELECT\n{\n<普通\n!V6 = 0\n<止まる\n!V6 = 1\n<迷う\n!V6 = 2\n<戻る\n!V6 = 3\n}\n@RETURN\n"}});
    const std::string dir = fs::path(title).parent_path().string();
    RunResult one = routes(title, "--jobs 1 --hang-frames 120 --json '" + dir + "/one.json' --inputs '" + dir + "/in'");
    EXPECT_EQ(one.status, 1) << one.output;   // problems were found
    EXPECT_NE(one.output.find("SCENE.S:23: no progress for 120 frames"), std::string::npos) << one.output;
    EXPECT_NE(one.output.find("SCENE.S:14: missing label NOWHERE\n  via STITLE.S:2 #1 はじめから > SCENE.S:4 #1 右 > SUB.S:1 #3 迷う"),
              std::string::npos)
        << one.output;
    EXPECT_NE(one.output.find("ending (title) at SCENE.S:17\n  last page: 終わり。"), std::string::npos) << one.output;
    EXPECT_NE(one.output.find("SCENE.S:26: text line"), std::string::npos) << one.output;
    EXPECT_NE(one.output.find("SCENE.S:26 never: label"), std::string::npos) << one.output;
    EXPECT_NE(one.output.find("SCENE.S:4: every item of this choice leads to the same state"), std::string::npos)
        << one.output;
    EXPECT_TRUE(fs::exists(dir + "/in/problem-1.txt"));

    RunResult two = routes(title, "--jobs 2 --hang-frames 120 --json '" + dir + "/two.json'");
    EXPECT_EQ(two.status, 1) << two.output;
    const std::string json = read_text_file(dir + "/one.json");
    EXPECT_EQ(json, read_text_file(dir + "/two.json")) << "the result depends on the number of workers";
    const std::string golden = golden_path("routes_story.json");
    if (updating_goldens()) std::ofstream(golden, std::ios::binary) << json;
    EXPECT_EQ(json, read_text_file(golden));
}

TEST(Routes, TenChoicesInARowFoldToFewStatesAndLimitsCutBranches) {
    std::string chain = "@TITLEMODE 0\n";
    for (int i = 0; i < 10; i++) chain += "@SELECT\n{\n<A\n!V1 = V1 + 1\n<B\n!V2 = V2 + 1\n}\n";
    chain += "終わり。\n@TITLEMODE 1\n:idle\n@SLEEP 100\n@GO idle\n";
    const std::string title = build_title("routes_chain", {{"_start.S", chain}});
    RunResult r = routes(title, "--jobs 2");
    EXPECT_EQ(r.status, 0) << r.output;
    // 2^10 routes, but before choice k only k states (how many A so far): 55 choices played, not
    // 1023.
    EXPECT_NE(r.output.find("55 choice points, 1024 routes, 1 endings, 111 stretches"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("states merged: 36"), std::string::npos) << r.output;

    RunResult cut = routes(title, "--jobs 1 --max-depth 3");
    EXPECT_NE(cut.output.find("branches cut: 8 by --max-depth"), std::string::npos) << cut.output;
}

TEST(Routes, TheDemoHasEndingsAndNoHang) {
    RunResult r = routes(std::string(VELA_BINARY_DIR) + "/games/demo", "--jobs 2");
    EXPECT_NE(r.output.find("last page: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("no progress for"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("crashed"), std::string::npos) << r.output;
}

TEST(Routes, BadArgumentsAreUsageErrors) {
    EXPECT_EQ(routes("/nonexistent-title", "").status, 2);
    EXPECT_EQ(routes("x", "--jobs 0").status, 2);
}

}  // namespace
}  // namespace vela::test
