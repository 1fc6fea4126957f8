// Small titles made by velatool inside the test and played headless: a call chain with its
// script-load log and state dump, and the start-up failures with the start-up log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/kit.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

class TitleRun : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder("title");
        ASSERT_FALSE(tmp.empty());
        title = tmp + "/title";
        config = tmp + "/config";
        std::filesystem::create_directories(title + "/script");
        env = {"VELA_CONFIG_HOME=" + config, "VELA_RUNTIME_DIR=" + tmp + "/run"};
        write(tmp + "/config.txt",
              "game_id = \"test\"\nwindow_caption = \"test\"\nresolution_code = 0\n");
        RunResult r = run_command(std::string(VELATOOL_EXE) + " config build " + tmp +
                                  "/config.txt " + title + "/_CONFIG.VLA");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void TearDown() override { ::unsetenv("VELA_CONFIG_HOME"); }

    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    void script(const std::string& name, const std::string& source) {
        write(title + "/script/" + name + ".S", source);
    }
    void compile() {
        RunResult r = run_command(std::string(VELATOOL_EXE) + " compile-title " + title);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // Switches development values on in the settings store the engine will read.
    void development_setting(const char* name) {
        ::setenv("VELA_CONFIG_HOME", config.c_str(), 1);
        ASSERT_TRUE(kit::settings_write("Software\\Quillmarsh\\VELA", name, "1"));
    }
    RunResult play(const std::string& args) {
        return run_command(std::string(VELA_EXE) + " " + title + " --headless " + args, env);
    }
    std::vector<std::string> lines_of(const std::string& path) {
        std::vector<std::string> lines;
        std::string text = read_text_file(path);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) end = text.size();
            lines.push_back(kit::sjis_to_utf8(text.substr(pos, end - pos)));
            pos = end + 2;
        }
        return lines;
    }

    std::string tmp, title, config;
    std::vector<std::string> env;
};

TEST_F(TitleRun, CallChainRunsReturnsAndIsLogged) {
    script("_start", "@CALL a\n!V2 = 7\n:idle\n@SLEEP 100\n@GO idle\n");
    script("a", "@CALL b\n!V3 = V1 + 1\n@RETURN\n");
    script("b", "!V1 = 5\nHello\n@RETURN\n");
    compile();
    development_setting("VL_LOG_SEQ");
    std::string dump = tmp + "/dump.json", input = tmp + "/input.txt";
    // The first click shows the text still being typed at once, the second ends the page.
    write(input, "2 move 10 10\n4 click left\n6 click left\n");
    // Before the click the text waits in b, two calls deep.
    RunResult r = play("--frames 3 --dump-state " + dump);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string before = read_text_file(dump);
    EXPECT_NE(before.find("\"name\": \"B\""), std::string::npos) << before;
    EXPECT_NE(before.find("\"call_depth\": 2"), std::string::npos) << before;
    EXPECT_NE(before.find("\"WaitState\": 1"), std::string::npos) << before;
    EXPECT_NE(before.find("\"message_text\": \"Hello\""), std::string::npos) << before;

    r = play("--frames 10 --input " + input + " --dump-state " + dump);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string after = read_text_file(dump);
    EXPECT_NE(after.find("\"V\": {\"1\": 5, \"2\": 7, \"3\": 6}"), std::string::npos) << after;
    EXPECT_NE(after.find("\"name\": \"_START\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"call_depth\": 0"), std::string::npos) << after;

    std::vector<std::string> log = lines_of(title + "/_LOG_SEQ.TXT");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "_start");
    EXPECT_EQ(log[1], "_START→A");
    EXPECT_EQ(log[2], "_START→A→B");
}

TEST_F(TitleRun, StartUpFailuresEndTheLogAtTheirStep) {
    development_setting("VL_LOG_INIT");
    // No script archive at all: the player's message, the file named for the author, status 1.
    RunResult r = play("--frames 5");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("起動に必要なファイルがみつかりません。"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("/vl_scr.vla: missing or damaged"), std::string::npos) << r.output;
    std::vector<std::string> log = lines_of(title + "/起動ログ.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "初期化開始");
    EXPECT_EQ(log.back(), "FAT読み込み開始");

    // An archive without "_start".
    script("other", "@RETURN\n");
    compile();
    r = play("--frames 5");
    log = lines_of(title + "/起動ログ.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "初期スクリプト");

    // A whole start logs every step.
    script("_start", ":a\n@SLEEP 100\n@GO a\n");
    compile();
    r = play("--frames 2");
    log = lines_of(title + "/起動ログ.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "初期化完了");
}

TEST_F(TitleRun, DroppedSourceStartsThatScriptAndVerboseReportsMissingOnes) {
    script("_start", ":a\n@SLEEP 100\n@GO a\n");
    script("chapter", "!V9 = 42\n:b\n@SLEEP 100\n@GO b\n");
    compile();
    std::string dump = tmp + "/dump.json", input = tmp + "/input.txt";
    // The first drop lands while _start sleeps: chapter starts when the sleep has run out.
    write(input, "3 drop /somewhere/else/chapter.S\n5 drop /x/missing.S\n");
    RunResult r = play("--verbose --frames 20 --input " + input + " --dump-state " + dump);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("missing script missing"), std::string::npos) << r.output;
    std::string after = read_text_file(dump);
    EXPECT_NE(after.find("\"V\": {\"9\": 42}"), std::string::npos) << after;
}

}  // namespace
}  // namespace vela::test
