#include "core/init_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <chrono>
#include <vector>

#include "core/global.h"
#include "platform/kit.h"
#include "script/script_vars.h"

namespace vela {
namespace {

namespace fs = std::filesystem;

// A temporary settings folder and title folder for each test.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("vela_settings_" + std::to_string(std::random_device{}()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "config");
        fs::create_directories(root_ / "title");
        const char* old = std::getenv("VELA_CONFIG_HOME");
        old_config_home_ = old ? std::optional<std::string>(old) : std::nullopt;
        old_title_folder_ = kit::title_folder();
        ::setenv("VELA_CONFIG_HOME", (root_ / "config").c_str(), 1);
        kit::set_title_folder((root_ / "title").string());
        reset_game_definition();
        reset_settings_store();
        reset_script_variables();
    }
    void TearDown() override {
        kit::set_settings_write_behind(false);
        kit::set_title_folder(old_title_folder_);
        if (old_config_home_) {
            ::setenv("VELA_CONFIG_HOME", old_config_home_->c_str(), 1);
        } else {
            ::unsetenv("VELA_CONFIG_HOME");
        }
        fs::remove_all(root_);
    }

    // Writes a definition with the given identity texts and factory defaults.
    void write_definition(const fs::path& folder, const std::string& key,
                          const std::string& section) {
        std::vector<uint8_t> b(kGameDefinitionSize, 0);
        auto text = [&](size_t at, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + at); };
        text(0x000, "GAME");
        text(0x040, "Caption");
        text(0x080, key);
        text(0x0A0, section);
        text(0x0C0, "Aki");
        text(0x0D0, "Haru");
        b[0x620] = 2;   // CFG_SCR default
        b[0x621] = 3;   // G66
        b[0x626] = 1;   // SOUND_GLOBAL default
        b[0x628] = 40;  // G48
        b[0x608] = 128; // G67
        std::ofstream(folder / kGameDefinitionFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    fs::path root_;
    std::optional<std::string> old_config_home_;
    std::string old_title_folder_;
};

TEST_F(SettingsTest, NumbersReadStrictlyWithDefault) {
    const std::string loc = "Software\\T\\S";
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {{"abc", 9}, {"", 9}, {"12x", 9}, {"99999999999", 9}, {"+-1", 9},
                 {"-3", -3}, {"+4", 4},  {"0", 0},    {"2147483647", 2147483647}};
    for (const Case& c : cases) {
        ASSERT_TRUE(kit::settings_write(loc, "N", c.stored));
        EXPECT_EQ(read_setting_number(loc, "N", 9), c.expected) << '"' << c.stored << '"';
    }
    EXPECT_EQ(read_setting_number(loc, "MISSING", 9), 9);
    EXPECT_EQ(read_setting_text(loc, "MISSING", "dflt"), "dflt");
    EXPECT_EQ(read_setting_text(loc, "N", "dflt"), "2147483647");
}

TEST_F(SettingsTest, LoadWithEmptyKeyAndSectionUsesIdentity) {
    write_definition(root_ / "title", "", "");
    ASSERT_EQ(load_game_definition(), 0);
    EXPECT_EQ(g_def.registry_key, "GAME");
    EXPECT_EQ(g_def.registry_section, "Caption");
    EXPECT_EQ(per_game_location(), "Software\\GAME\\Caption");

    write_setting_number("LATEST_SAVE", 2);
    std::string stored;
    ASSERT_TRUE(kit::settings_read("Software\\GAME\\Caption", "LATEST_SAVE", &stored));
    EXPECT_EQ(stored, "2");
    read_latest_save_settings();
    EXPECT_EQ(g_settings.latest_save, 2);

    // Defaults without stored values, and their copies into the player's settings.
    EXPECT_EQ(g_settings.cfg_scr, 2);
    EXPECT_EQ(g_settings.anim_safe, 3);
    EXPECT_EQ(g_settings.name[1], "Haru");
    EXPECT_EQ(g_def.names_changed, 0);
    EXPECT_EQ(g_vars.G[66], 3);
    EXPECT_EQ(g_vars.G[57], 1);
    EXPECT_EQ(g_vars.G[48], 40);
    EXPECT_EQ(g_vars.G[67], 128);
    EXPECT_EQ(g_vars.G[69], 127);
    EXPECT_EQ(g_vars.G[58], 100);
    EXPECT_EQ(g_vars.strings[0], "Aki");
}

TEST_F(SettingsTest, StoredValuesOverrideDefaults) {
    write_definition(root_ / "title", "Key", "Sec");
    const std::string loc = "Software\\Key\\Sec";
    kit::settings_write(loc, "CFG_SCR", "abc");
    kit::settings_write(loc, "SOUND_GLOBAL", "0");
    kit::settings_write(loc, "NAME2", "");
    kit::settings_write(loc, "FONT_ADJ", "4");
    kit::settings_write(development_location(), "VL_LOG_ERR", "1");
    ASSERT_EQ(load_game_definition(), 0);
    read_development_settings();

    EXPECT_EQ(g_settings.cfg_scr, 2);      // "abc" gives the default
    EXPECT_EQ(g_settings.sound_global, 0);
    EXPECT_EQ(g_vars.G[57], 0);
    EXPECT_EQ(g_settings.name[0], "Aki");
    EXPECT_EQ(g_settings.name[1], "");     // an empty stored name stays empty
    EXPECT_EQ(g_vars.strings[1], "");
    EXPECT_EQ(g_def.names_changed, 1);
    EXPECT_EQ(g_def.effective_font_size, 4);
    EXPECT_EQ(g_def.glyph_cell_width, 16);
    EXPECT_EQ(g_def.glyph_cache_bytes, 16 * 26 * 2);
    EXPECT_EQ(g_settings.vl_log_err, 1);
    EXPECT_EQ(g_settings.vl_log_init, 0);

    write_setting_text("NAME2", "");
    std::string stored = "x";
    ASSERT_TRUE(kit::settings_read(loc, "NAME2", &stored));
    EXPECT_EQ(stored, "");
}

// The engine's settings writes go to disk from a thread: reads see a change at once, a flush or
// turning write-behind off puts the last value of every name on disk, and a file changed many
// times before the thread reaches it is written whole, never half.
TEST_F(SettingsTest, WriteBehindIsSeenAtOnceAndReachesTheDisk) {
    const std::string a = "Software\\T\\A", b = "Software\\T\\B";
    kit::set_settings_write_behind(true);
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(kit::settings_write(i % 2 ? a : b, "N" + std::to_string(i % 6), std::to_string(i)));
        EXPECT_EQ(read_setting_number(i % 2 ? a : b, "N" + std::to_string(i % 6), -1), i);
    }
    ASSERT_TRUE(kit::settings_flush());
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(root_ / "config")) files.push_back(e.path().filename());
    ASSERT_EQ(files.size(), 2u) << "no temporary file may stay behind";
    for (const auto& f : files) {
        std::ifstream in(root_ / "config" / f);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool is_a = text.find("\\A\n") != std::string::npos;
        // Last values: a holds the odd i (N1 = 55, N3 = 57, N5 = 59), b the even ones.
        for (int n = 0; n < 6; ++n) {
            if ((n % 2 == 1) != is_a) continue;
            EXPECT_NE(text.find("N" + std::to_string(n) + "=" + std::to_string(54 + n) + "\n"),
                      std::string::npos)
                << f << ":\n" << text;
        }
    }
    ASSERT_TRUE(kit::settings_write(a, "LAST", "1"));
    kit::set_settings_write_behind(false);   // writes what is pending and ends the thread
    std::string stored;
    ASSERT_TRUE(kit::settings_read(a, "LAST", &stored));
    EXPECT_EQ(stored, "1");
    // Off again: a write goes to disk before it returns.
    ASSERT_TRUE(kit::settings_write(b, "SYNC", "2"));
    ASSERT_TRUE(kit::settings_flush());
}

// A write that fails is kept: reads see the value, a flush says it is not on disk, and the
// writer tries again until the file can be written.
TEST_F(SettingsTest, AFailedWriteStaysPendingAndIsTriedAgain) {
    const std::string a = "Software\\T\\A";
    const fs::path file = root_ / "config" / "Software%5CT%5CA.ini";
    fs::create_directories(file / "in_the_way");   // a folder in the file's place
    kit::set_settings_write_behind(true);
    ASSERT_TRUE(kit::settings_write(a, "N", "7"));
    EXPECT_FALSE(kit::settings_flush());
    EXPECT_EQ(read_setting_number(a, "N", -1), 7);
    fs::remove_all(file);
    bool written = false;
    for (int i = 0; i < 50 && !written; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        written = kit::settings_flush();
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(fs::is_regular_file(file));
    kit::set_settings_write_behind(false);
    EXPECT_EQ(read_setting_number(a, "N", -1), 7);
}

TEST_F(SettingsTest, LoadEntersTitleSubfolderAndReportsMissingFile) {
    EXPECT_EQ(load_game_definition(), 1);
    fs::create_directories(root_ / "title" / kTitleSubfolder);
    write_definition(root_ / "title" / kTitleSubfolder, "K", "S");
    ASSERT_EQ(load_game_definition(), 0);
    EXPECT_EQ(fs::path(kit::title_folder()).filename(), kTitleSubfolder);
    EXPECT_EQ(g_def.registry_key, "K");
}

}  // namespace
}  // namespace vela
