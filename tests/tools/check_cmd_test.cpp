// velatool check: small broken sources, each with the message and the line it must produce.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/kit.h"
#include "support/run_tools.h"
#include "velatool/check_cmd.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The w × h × 4 size is computed in size_t. Every byte is 0xFF, so the picture is opaque white.
void write_png(const fs::path& path, int w, int h) {
    fs::create_directories(path.parent_path());
    std::vector<uint8_t> bgra(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0xFF);
    std::string error;
    ASSERT_TRUE(kit::write_png_file(path.string(), bgra.data(), w, h, &error)) << error;
}

class CheckTest : public ::testing::Test {
protected:
    // Builds a source in which every name the scenes use exists: the jump target "scene" (written
    // by check_scene), other.S with label "there", sprite set AK with body A and face 1,
    // background set #ROOM, the sys_ pictures, and door.ogg. big.png is 2000 wide for the
    // larger-than-screen case.
    void SetUp() override {
        src_ = make_temp_folder("check");
        write_text(src_ / "config.txt", "game_id = \"t\"\nwindow_caption = \"t\"\nresolution_code = 0\n");
        write_text(src_ / "script" / "_start.S", "@JMP scene\n");
        write_text(src_ / "script" / "other.S", ":there\n@RETURN\n");
        write_text(src_ / "script" / "_sprset.S",
                   "#RULE_SPR\nPREFIX:AK,ak_\n{\nBODY:A,body\nFACE:1,f1\n}\n");
        write_text(src_ / "script" / "_bgset.S", "#RULE_BG\n#ROOM\nbg_ok\n");
        for (const char* name : {"bg_ok", "ak_body", "ak_f1", "sys_tw", "sys_np", "sys_sel", "sys_clickw"})
            write_png(src_ / "pictures" / (std::string(name) + ".png"), 4, 4);
        write_png(src_ / "pictures" / "big.png", 2000, 4);
        write_text(src_ / "vl_se" / "door.ogg", "ogg");
    }

    // The findings of the whole folder.
    std::vector<velatool::CheckFinding> check() {
        std::vector<velatool::CheckFinding> findings;
        std::string error;
        // EXPECT rather than ASSERT, so a failed check still returns whatever findings were
        // collected.
        EXPECT_TRUE(velatool::check_title_source(src_.string(), velatool::SourceEncoding::Auto, false,
                                                 &findings, &error))
            << error;
        return findings;
    }
    // The findings about one script, as "LINE: message".
    std::vector<std::string> check_scene(const std::string& source) {
        // Each call overwrites scene.S, and findings in other files are dropped. So a case sees
        // only its own script's findings, prefixed with their line.
        write_text(src_ / "script" / "scene.S", source);
        std::vector<std::string> lines;
        for (const velatool::CheckFinding& f : check())
            if (fs::path(f.file).filename() == "scene.S") lines.push_back(std::to_string(f.line) + ": " + f.text);
        return lines;
    }

    fs::path src_;
};

TEST_F(CheckTest, BrokenLinesGiveTheirMessageAndLine) {
    struct Case {
        const char* source;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"@JMP nowhere\n", 1, "JMP to script \"NOWHERE\", which has no source"},
        {"text\n@CALL other:missing\n", 2, "label \"MISSING\", which script \"OTHER\" does not define"},
        {"@GO nolabel\n", 1, "GO to label \"NOLABEL\", which this script does not define"},
        {"@BG nothere\n", 1, "background picture \"NOTHERE\" is not in pictures/"},
        {"@BG #NOSET\n", 1, "background set \"#NOSET\" is not defined"},
        {"@SPR #AKZ9,3\n", 1, "sprite set \"#AKZ9\" is not defined"},
        {"@FACE nobody\n", 1, "face picture \"NOBODY\" is not in pictures/"},
        {"@SE bang\n", 1, "sound effect \"BANG\" is not in vl_se/"},
        {"@MFADE 500,norule\n", 1, "rule picture \"NORULE\" is not in pictures/"},
        {"@MUSIC 3\n", 1, "music 3 is not in music/"},
        {"@SPRITE ak\n", 1, "\"SPRITE\" is not a command; it is read as SPR with the argument \"ITE AK\""},
        {"@SELECTT\n{\n<a\n}\n", 1, "\"SELECTT\" is not a command; it is read as SELECT"},
        {"!V1 = V2 +\n", 1, "expression: the expression ends with an operator"},
        {"!V1 = 1 2\n", 1, "two values in a row (1 2)"},
        {"!X1 = 1\n", 1, "'X' is not a variable family"},
        {"!B3 = 1\n", 1, "B variables cannot be assigned"},
        {"@IF V1 == 1 @GO top\n:top\n", 1, "IF: '==' is not an operator"},
        {"@IF (V1 = 1\n", 1, "IF: '(' is never closed"},
        {"@IF V1 @GO top\n:top\n", 1, "IF: no comparison"},
        {"@IF V1 = 1 V2 = 2 @GO top\n:top\n", 1, "IF: two values in a row"},
        {"@LOOP V1 < \n{\n}\n", 1, "LOOP: the expression ends with an operator"},
        {"@SELECT\n{\n<(V1 = )one\n}\n", 3, "choice condition: the expression ends with an operator"},
        {"@SELECT\n{\n}\n", 1, "SELECT has no items"},
        {"text\n\n@IF V1 = 1\n{\ntext\n", 4, "the block opened here is never closed"},
        {"}\n", 1, "'}' closes no block"},
        {"@BG big\n", 1, "is 2000x4, larger than the screen"},
        {"text\n@ROLLMODE 1,320,808\nthanks\n@SLEEP 100\n", 2, "no ROLLMODE 0 after it ends"},
        {"@ROLLMODE 0\n@ROLLMODE 1,320,808\n@JMP other\n", 2, "no ROLLMODE 0 after it ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::vector<std::string> found = check_scene(c.source);
        const std::string want = std::to_string(c.line) + ": ";
        bool hit = false;
        for (const std::string& f : found)
            hit = hit || (f.compare(0, want.size(), want) == 0 && f.find(c.message) != std::string::npos);
        EXPECT_TRUE(hit) << "want line " << c.line << ": " << c.message << "\ngot:\n"
                         << ::testing::PrintToString(found);
    }
}

TEST_F(CheckTest, WellFormedSourceHasNoFindings) {
    // "@GO TOP" reaches ":top", so labels match regardless of case. ";; done" is a comment. Every
    // other referenced name comes from SetUp.
    const char* source =
        ":top\n"
        "@BG bg_ok,5\n@BG #ROOM\n@BG S0F8\n@SPR #AKA1,-,3\n@CHAR 0,ak_body,100,200\n"
        "@SE door\n@SELOOP 0,1\n@CALL other:there\n@CHAIN other\n@GO TOP\n"
        "!V1 = V1 + 1\n!V2 = -5\n!S30 = $FFFFFF\n@IF V1 >= 2 && F3 = 1 @GO top\n@IF V1 = 1 !V2 = 3\n"
        "@IF [V1 + 2] * 3 <> V2\n{\ntext\n}\n@ELSE\n{\n}\n"
        "@SELECT V5\n{\n<one\n<(V1 > 2)two\n<()three\n<CANCEL\n}\n"
        "@LOOP\n{\n@BREAK\n}\n@ROLLMODE 1,320,808\nthanks\n@ROLLMODE 0\n@RETURN ;; done\n";
    EXPECT_EQ(check_scene(source), std::vector<std::string>{});
}

TEST_F(CheckTest, SetDefinitionsSystemAndUnusedPictures) {
    write_text(src_ / "script" / "_sprset.S",
               "#RULE_SPR\nPREFIX:AK,ak_\n{\nBODDY:A,body\nBODY:B\nFACE:1,f9\n}\n{\nBODY:A,body\n");
    std::filesystem::remove(src_ / "pictures" / "sys_np.png");
    write_png(src_ / "pictures" / "spare.png", 4, 4);
    write_text(src_ / "script" / "scene.S", "@BG bg_ok\n@BG big\n@FACE ak_f1\n");
    write_text(src_ / "script" / "_system.S", "#RULE_ETC\n; a comment\nQB_TYPE,1\nTEXT_SPD,2,x\n");
    write_text(src_ / "script" / "_sys_mes.S", "#RULE_ETC2\nCONFIRM_EXIT,bye\nCONFIRM_NOPE,x\n");
    std::vector<std::string> found;
    for (const velatool::CheckFinding& f : check())
        found.push_back(fs::path(f.file).filename().string() + ":" + std::to_string(f.line) + ": " + f.text);
    auto has = [&](const std::string& text) {
        for (const std::string& f : found)
            if (f.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("_sprset.S:4: unknown key \"BODDY\" inside a group")) << ::testing::PrintToString(found);
    EXPECT_TRUE(has("_sprset.S:5: BODY needs a picture"));
    EXPECT_TRUE(has("_sprset.S:6: picture \"AK_F9\" (prefix \"AK_\" and \"F9\") is not in pictures/"));
    EXPECT_TRUE(has("_sprset.S:8: the group opened here is never closed"));
    // The system definitions as the engine reads them, at their source lines.
    EXPECT_TRUE(has("_system.S:4: TEXT_SPD")) << ::testing::PrintToString(found);
    EXPECT_FALSE(has("_system.S:3:"));
    EXPECT_TRUE(has("_sys_mes.S:3: unknown message key 'CONFIRM_NOPE'"));
    EXPECT_FALSE(has("_sys_mes.S:2:"));
    EXPECT_TRUE(has("pictures:0: no system picture sys_np (the name plate"));
    EXPECT_TRUE(has("spare.png:0: picture \"SPARE\" is never used"));
    // ak_body is reached through the sprite set and sys_tw through the engine, so neither counts
    // as unused.
    EXPECT_FALSE(has("ak_body.png")) << "a picture named through a set is used";
    EXPECT_FALSE(has("sys_tw.png")) << "system pictures are used by the engine";
}

TEST_F(CheckTest, CommandLineAndExitStatus) {
    fs::remove(src_ / "pictures" / "big.png");
    write_text(src_ / "script" / "scene.S", "@GO nowhere\n");
    // A remaining finding makes the command exit with status 1 and print file:line and the
    // message.
    RunResult r = run_command(std::string(VELATOOL_EXE) + " check '" + src_.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find((src_ / "script" / "scene.S").string() + ":1: GO to label \"NOWHERE\""),
              std::string::npos)
        << r.output;
    // Defining the missing label clears the finding, and the same command now exits 0.
    write_text(src_ / "script" / "scene.S", "@GO nowhere\n:nowhere\n");
    r = run_command(std::string(VELATOOL_EXE) + " check '" + src_.string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
}  // namespace vela::test
