/*
 * Runs the compile and title-compile commands in-process and checks their exit status, their
 * stderr messages and the files they write. Each written compiled file is compared byte for byte
 * with an image built by calling the compiler library directly. That library works on shared
 * global state, so every reference build resets it, sets g_def's wait mode and name style, loads
 * the global macros and only then compiles. The title test also checks the archive's header and
 * entry table. It then checks that an up-to-date source is skipped unless --force is given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>

#include "core/global.h"
#include "platform/kit.h"
#include "script/compile.h"
#include "support/run_tools.h"
#include "velatool/compile_cmd.h"
#include "velatool/config_cmd.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The arguments are passed as they are, with no program name in front, so the first element is the
// first argument the command sees. argv points into this function's own copy of args, which
// outlives the call. Stdout is captured only to keep it out of the test log and is then thrown
// away; stderr goes back through err.
int run(int (*command)(int, char**), std::vector<std::string> args, std::string* err) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int status = command(static_cast<int>(argv.size()), argv.data());
    testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return status;
}

// ASSERT_TRUE inside this void helper returns only from the helper, so a failed build leaves no
// _CONFIG.VLA and the calling test carries on.
void write_definition(const fs::path& dir, const std::string& text) {
    std::vector<uint8_t> image;
    std::string errors;
    ASSERT_TRUE(velatool::build_game_definition(text, "def.txt", &image, &errors)) << errors;
    write_all(dir / "_CONFIG.VLA", std::string(image.begin(), image.end()));
}

// Builds the expected image for a source that is already in Shift-JIS. name_line_style is forced
// to 0, so it only matches command runs that use that style too; defs defaults to no global
// macros.
std::string compiled(const std::string& sjis_source, int wait_mode, const std::string& defs = "") {
    vela::reset_compile_state();
    vela::g_def.text_wait_mode = wait_mode;
    vela::g_def.name_line_style = 0;
    vela::load_global_macros(reinterpret_cast<const uint8_t*>(defs.data()), defs.size());
    vela::compile_source(reinterpret_cast<const uint8_t*>(sjis_source.data()), sjis_source.size());
    std::vector<uint8_t> image = vela::build_compiled_image();
    return std::string(image.begin(), image.end());
}

TEST(CompileCmd, Utf8SourcesMessagesAndGameModes) {
    const fs::path dir = vela::test::make_temp_folder("compile_cmd");
    write_all(dir / "a.S", "#X macro\n【ユキ】やあ#X\n@XYZ\n♥\n");
    write_all(dir / "defs.S", "defs\n#Y yy\n");
    write_definition(dir, "text_wait_mode = 1\nname_line_style = 1\n");

    std::string err;
    int status = run(run_compile_command,
                     {"--game", dir.string(), "--defs", (dir / "defs.S").string(), "--encoding", "utf-8",
                      "-o", (dir / "out").string(), (dir / "a.S").string()},
                     &err);
    // Status 2 comes with reported compile errors, yet the output file below is still written and
    // compared.
    EXPECT_EQ(status, 2);
    const std::string label = (dir / "a.S").string();
    EXPECT_NE(err.find(label + ":4: \"♥\" has no code page 932 form"), std::string::npos) << err;
    EXPECT_NE(err.find(label + ":3: Syntax: XYZ"), std::string::npos) << err;
    // The reference source is the same text with the heart replaced by '?', the substitute the
    // command is expected to write for a character it cannot convert.
    const std::string sjis = kit::utf8_to_sjis("#X macro\n【ユキ】やあ#X\n@XYZ\n?\n");
    // Set ahead of the reset below because the definition written above uses name style 1. The
    // reference build therefore relies on reset_compile_state leaving this field alone.
    vela::g_def.name_line_style = 1;
    std::string expect;
    {
        vela::reset_compile_state();
        vela::g_def.text_wait_mode = 1;
        const std::string defs = "defs\n#Y yy\n";
        vela::load_global_macros(reinterpret_cast<const uint8_t*>(defs.data()), defs.size());
        vela::compile_source(reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size());
        std::vector<uint8_t> image = vela::build_compiled_image();
        expect.assign(image.begin(), image.end());
    }
    // With -o the output lands in that folder, named after the source with its extension changed
    // to CMP.
    EXPECT_EQ(read_all(dir / "out" / "a.CMP"), expect);

    // A clean source: status 0, written beside the source; the wait mode given by hand.
    write_all(dir / "b.s", "hello\n");
    // No --game here, so there is no definition, and the wait mode comes from --wait-mode. The
    // output is written beside the source, with the lower-case .s replaced by .CMP.
    status = run(run_compile_command, {"--wait-mode", "0", (dir / "b.s").string()}, &err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(read_all(dir / "b.CMP"), compiled("hello\n", 0));

    // --game together with --wait-mode is refused with status 2, as is a call with no arguments. A
    // source that cannot be read gives status 1.
    EXPECT_EQ(run(run_compile_command, {"--game", dir.string(), "--wait-mode", "1", "x.S"}, &err), 2);
    EXPECT_EQ(run(run_compile_command, {}, &err), 2);
    EXPECT_EQ(run(run_compile_command, {(dir / "missing.S").string()}, &err), 1);
}

// Compiles a title folder: _DEF.S supplies the global macros, and every compiled script is packed
// into vl_scr.vla in the title root.
TEST(CompileCmd, CompileTitleBuildsTheScriptArchive) {
    const fs::path dir = vela::test::make_temp_folder("compile_title");
    fs::create_directories(dir / "script");
    write_definition(dir, "text_wait_mode = 0\n");
    write_all(dir / "script" / "_DEF.S", "global macros\n#N name\n");
    write_all(dir / "script" / "start.s", "a\nb #N\n@JMP title\n");
    write_all(dir / "script" / "TITLE.S", "t\n");

    std::string err;
    ASSERT_EQ(run(run_compile_title_command, {dir.string()}, &err), 0) << err;
    const std::string archive = read_all(dir / "vl_scr.vla");
    // The archive starts with a 16-byte header: "VLN0", then the entry size in byte 4 and the
    // entry count in byte 6. Entry k begins at 16 + k * 18.
    ASSERT_GE(archive.size(), 16u);
    EXPECT_EQ(archive.substr(0, 4), "VLN0");
    const size_t entry = 5 + 13;  // "START" / "TITLE"
    EXPECT_EQ(static_cast<uint8_t>(archive[4]), entry);
    // _DEF sorts last because '_' (0x5F) comes after the capital letters in byte order.
    EXPECT_EQ(static_cast<uint8_t>(archive[6]), 3);  // in name order: START, TITLE, _DEF
    EXPECT_EQ(archive.substr(16, 5), "START");
    EXPECT_EQ(archive.substr(16 + entry, 5), "TITLE");
    EXPECT_EQ(archive.substr(16 + 2 * entry, 5), std::string("_DEF\0", 5));
    // Line bases: START has 3 lines, TITLE 1.
    EXPECT_EQ(static_cast<uint8_t>(archive[16 + entry + entry - 12]), 3);
    EXPECT_EQ(static_cast<uint8_t>(archive[16 + 2 * entry + entry - 12]), 4);
    const std::string start = read_all(dir / "script" / "start.CMP");
    EXPECT_EQ(start, compiled("a\nb #N\n@JMP title\n", 0, "global macros\n#N name\n"));
    // The compiled START script is stored in the archive unchanged.
    EXPECT_NE(archive.find(start), std::string::npos);

    // Up to date: nothing compiles again, the archive is packed again all the same.
    write_all(dir / "script" / "start.s", "@XYZ\n");
    // Backdating the source by an hour makes it older than start.CMP. The tool then treats it as
    // up to date and does not compile the now-invalid text, so the status stays 0 and start.CMP
    // keeps its old bytes.
    fs::last_write_time(dir / "script" / "start.s", fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(run(run_compile_title_command, {dir.string()}, &err), 0) << err;
    EXPECT_EQ(read_all(dir / "script" / "start.CMP"), start);
    // --force compiles every source: the bad command is reported.
    EXPECT_EQ(run(run_compile_title_command, {"--force", dir.string()}, &err), 2);
    // The message names the source as it is spelled on disk, in lower case.
    EXPECT_NE(err.find("start.s:1: Syntax: XYZ"), std::string::npos) << err;
}

}  // namespace
