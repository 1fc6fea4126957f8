// Saves: the slot and common-data formats against crafted files, the operations (save, load,
// quick-save rotation, the common data's backup), crash safety, the save folder rule, the window
// menu's state and TITLEMODE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init_settings.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/manpu.h"
#include "resources/file.h"
#include "resources/resources_test_util.h"
#include "screens/save.h"
#include "screens/title.h"
#include "script/compile.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/script_vars.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

class Saves : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        layout(16, 12, /*quick*/ 10, /*choice*/ 9);
        g_save.folder = folder_ + "/save";
        fs::create_directories(g_save.folder);
    }
    // Thumbnail size and the reserved pages in the definition's save layout.
    static void layout(int tw, int th, int quick_page, int choice_page) {
        put_le16(0x5E0, tw);
        put_le16(0x5E2, th);
        g_def.raw[0x5FC] = static_cast<uint8_t>(quick_page);
        g_def.raw[0x5FB] = static_cast<uint8_t>(choice_page);
    }
    static void put_le16(size_t at, int v) {
        g_def.raw[at] = static_cast<uint8_t>(v & 0xFF);
        g_def.raw[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    // A title with one script that waits at a click forever; the game is in play.
    void title_in_play() {
        compile_source(reinterpret_cast<const uint8_t*>(kMain.data()), kMain.size());
        std::vector<uint8_t> archive;
        std::string error;
        ASSERT_TRUE(build_script_archive({{"MAIN", build_compiled_image()}}, &archive, &error)) << error;
        put("vl_scr.vla", archive);
        ASSERT_FALSE(open_archives());
        ASSERT_TRUE(load_and_start_script("MAIN"));
        S(1) = 1;
    }
    static std::vector<uint8_t> file(const std::string& path) { return read_bytes(path); }
    static int16_t v0_of(const std::string& path) {
        const std::vector<uint8_t> b = read_bytes(path);
        const size_t at = slot_file_size(16, 12) - 100018 + kSlotStringArea;
        return b.size() > at + 1 ? static_cast<int16_t>(b[at] | b[at + 1] << 8) : -1;
    }

    const std::string kMain = "STOP\n";
};

// ---- Formats ---------------------------------------------------------------------------------

TEST_F(Saves, SlotNamesFollowTwoDigitsThenGrow) {
    g_save.folder = "/s";
    EXPECT_EQ(slot_path(0), "/s/save00.sav");
    EXPECT_EQ(slot_path(7), "/s/save07.sav");
    EXPECT_EQ(slot_path(100), "/s/save100.sav");
    EXPECT_EQ(slot_file_size(16, 12), 100018u + 16u * 12u * 4u);
}

// A full string area: an overlong message is cut so that every later string keeps its place, and
// an over-full backlog keeps the newest entries that fit, whole.
TEST_F(Saves, FullStringAreaAndOverfullBacklog) {
    auto img = std::make_unique<SlotImage>();
    img->thumb_width = 16;
    img->thumb_height = 12;
    img->strings.header = "2026/01/02 03:04:05\nコメント";
    img->strings.script = "MAIN";
    img->strings.message = std::string(40000, 'm');
    img->strings.previous_symbols[4] = "LAST";
    for (int i = 0; i < 2000; i++)
        img->backlog.push_back({"spr" + std::to_string(i), "BG", "NAME,", "text " + std::to_string(i)});
    img->V[0] = -2;
    img->S[999] = 0x12345678;
    img->B[29999] = 7;
    const std::vector<uint8_t> bytes = encode_slot(*img);
    ASSERT_EQ(bytes.size(), slot_file_size(16, 12));

    auto back = std::make_unique<SlotImage>();
    std::string error;
    ASSERT_TRUE(decode_slot(bytes.data(), bytes.size(), 16, 12, back.get(), &error)) << error;
    EXPECT_EQ(back->strings.header, img->strings.header);
    EXPECT_EQ(back->strings.previous_symbols[4], "LAST");
    EXPECT_LT(back->strings.message.size(), 32768u);
    EXPECT_EQ(back->V[0], -2);
    EXPECT_EQ(back->S[999], 0x12345678);
    EXPECT_EQ(back->B[29999], 7);

    // A smaller message leaves room for part of the backlog: the newest first, whole.
    img->strings.message = "line one\nline two";
    const std::vector<uint8_t> with_log = encode_slot(*img);
    ASSERT_TRUE(decode_slot(with_log.data(), with_log.size(), 16, 12, back.get(), &error));
    ASSERT_GT(back->backlog_count, 100);
    ASSERT_LT(back->backlog_count, 2000);
    ASSERT_EQ(back->backlog.size(), static_cast<size_t>(back->backlog_count));
    EXPECT_EQ(back->backlog.front().text, "text 0");
    EXPECT_EQ(back->backlog.back().text, "text " + std::to_string(back->backlog_count - 1));
    EXPECT_EQ(back->backlog.back().sprites, "spr" + std::to_string(back->backlog_count - 1));
}

TEST_F(Saves, DamagedSlotsAreRefusedWithTheirOffset) {
    auto img = std::make_unique<SlotImage>();
    img->thumb_width = 16;
    img->thumb_height = 12;
    std::vector<uint8_t> bytes = encode_slot(*img);
    auto out = std::make_unique<SlotImage>();
    std::string error;
    struct Case {
        size_t size;
        const char* says;
    } cases[] = {{0, "truncated"}, {bytes.size() - 1, "truncated"}, {bytes.size() + 5, "wrong length"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = bytes;
        b.resize(c.size, 0xEE);
        EXPECT_FALSE(decode_slot(b.data(), b.size(), 16, 12, out.get(), &error)) << c.size;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("offset"), std::string::npos) << error;
    }
    // Strings without any terminator and a wild backlog count still read within the area.
    std::fill(bytes.begin(), bytes.begin() + 32768, 'x');
    EXPECT_TRUE(decode_slot(bytes.data(), bytes.size(), 16, 12, out.get(), &error));
    EXPECT_EQ(out->strings.header.size(), 32766u);
}

TEST_F(Saves, CommonDataRoundTripAndCrc) {
    CommonImage c;
    c.unused = 0xDEADBEEF;
    c.read_flags[65535] = 0x80;
    c.E[124] = 1;
    c.G[99] = -5;
    c.B_global[9999] = 3;
    std::vector<uint8_t> bytes = encode_common_data(c);
    ASSERT_EQ(bytes.size(), kCommonDataBytes);
    EXPECT_EQ(common_data_crc(bytes.data(), kCommonCrcSpan),
              static_cast<uint32_t>(bytes[68625] | bytes[68626] << 8 | bytes[68627] << 16 |
                                    static_cast<uint32_t>(bytes[68628]) << 24));
    CommonImage back;
    std::string error;
    ASSERT_TRUE(decode_common_data(bytes.data(), bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back.unused, 0xDEADBEEFu);
    EXPECT_EQ(back.G[99], -5);
    EXPECT_EQ(back.B_global[9999], 3);
    // The B block lies outside the CRC; a flag byte does not.
    bytes[kCommonDataBytes - 1] ^= 1;
    EXPECT_TRUE(decode_common_data(bytes.data(), bytes.size(), &back, &error));
    bytes[100] ^= 1;
    EXPECT_FALSE(decode_common_data(bytes.data(), bytes.size(), &back, &error));
    EXPECT_NE(error.find("CRC at offset 68625"), std::string::npos) << error;
    // A known value of the CRC (register from 0, no final inversion).
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(common_data_crc(abc, 3), 0xCA6598D0u);
}

// ---- The common data on disk -----------------------------------------------------------------

TEST_F(Saves, CommonDataFallsBackToItsBackup) {
    g_def.setting_default[12] = 0;   // the text speed default: 100
    // Missing file: the definition's defaults.
    load_common_data();
    EXPECT_EQ(G(58), 100);

    // Two good writes: the first becomes the backup of the second.
    G(10) = 1;
    store_common_data();
    G(10) = 2;
    store_common_data();
    ASSERT_TRUE(fs::exists(g_save.folder + "/save00.sav.bak"));

    struct Case {
        const char* name;
        bool damage_main, damage_backup;
        int expect_g10, expect_g58;
    } cases[] = {{"good", false, false, 2, 100},
                 {"bad CRC, good backup", true, false, 1, 100},
                 {"both bad: the flags and values are gone, the settings are the defaults", true, true, 0, 100}};
    const std::vector<uint8_t> main_bytes = file(g_save.folder + "/save00.sav");
    const std::vector<uint8_t> bak_bytes = file(g_save.folder + "/save00.sav.bak");
    for (const Case& c : cases) {
        std::vector<uint8_t> m = main_bytes, b = bak_bytes;
        if (c.damage_main) m[5] ^= 0xFF;
        if (c.damage_backup) b[5] ^= 0xFF;
        write_bytes(g_save.folder + "/save00.sav", m);
        write_bytes(g_save.folder + "/save00.sav.bak", b);
        g_vars.G.fill(77);
        load_common_data();
        EXPECT_EQ(G(10), c.expect_g10) << c.name;
        EXPECT_EQ(G(58), c.expect_g58) << c.name;
    }
    // Both bad: the next write keeps the damaged file aside and never touches the backup.
    G(10) = 3;
    store_common_data();
    EXPECT_TRUE(fs::exists(g_save.folder + "/save00.sav.damaged"));
    std::vector<uint8_t> damaged_bak = bak_bytes;
    damaged_bak[5] ^= 0xFF;
    EXPECT_EQ(file(g_save.folder + "/save00.sav.bak"), damaged_bak);
    g_vars.G.fill(0);
    load_common_data();
    EXPECT_EQ(G(10), 3);
}

// save00.sav is never missing: a write stopped after its new file was complete leaves the old
// file in place, and the complete new file takes its place when the folder is opened again.
TEST_F(Saves, CommonDataIsNeverMissingAndAStoppedWriteIsKept) {
    G(10) = 1;
    store_common_data();
    G(10) = 2;
    store_common_data();
    kit::simulate_crash_before_rename(true);
    G(10) = 3;
    store_common_data();
    kit::simulate_crash_before_rename(false);
    ASSERT_TRUE(fs::exists(g_save.folder + "/save00.sav"));
    g_vars.G.fill(0);
    load_common_data();
    EXPECT_EQ(G(10), 2) << "the old file, whole";
    recover_interrupted_writes();
    g_vars.G.fill(0);
    load_common_data();
    EXPECT_EQ(G(10), 3) << "the complete new file was put in place";
    // A stopped write of a damaged file is not promoted.
    kit::simulate_crash_before_rename(true);
    G(10) = 4;
    store_common_data();
    kit::simulate_crash_before_rename(false);
    for (const auto& e : fs::directory_iterator(g_save.folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("save00.sav.tmp-", 0) == 0) {
            std::vector<uint8_t> b = file(e.path().string());
            b[7] ^= 0xFF;
            write_bytes(e.path().string(), b);
        }
    }
    recover_interrupted_writes();
    g_vars.G.fill(0);
    load_common_data();
    EXPECT_EQ(G(10), 3);
    for (const auto& e : fs::directory_iterator(g_save.folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// save_game only adds flags; store_common_data writes them as they are.
TEST_F(Saves, FlagsAreAddedBySavesAndClearedOnlyByStoring) {
    set_line_read_flag(5, true);
    store_common_data();
    set_line_read_flag(5, false);
    set_line_read_flag(6, true);
    ASSERT_TRUE(save_game(0));
    g_vars.read_flags.fill(0);
    load_common_data();
    EXPECT_TRUE(line_read_flag(5));
    EXPECT_TRUE(line_read_flag(6));
    set_line_read_flag(5, false);
    store_common_data();
    g_vars.read_flags.fill(0);
    load_common_data();
    EXPECT_FALSE(line_read_flag(5));
    EXPECT_TRUE(line_read_flag(6));
}

// A crash between the flushed temporary file and the rename leaves the old file whole; the
// temporary file is cleared when the folder is opened again.
TEST_F(Saves, CrashBeforeRenameKeepsTheOldFile) {
    title_in_play();
    g_vars.V[0] = 1;
    ASSERT_TRUE(save_game(3));
    const std::vector<uint8_t> before = file(slot_path(3));
    kit::simulate_crash_before_rename(true);
    g_vars.V[0] = 2;
    EXPECT_FALSE(save_game(3));
    EXPECT_FALSE(quick_save() == false);
    kit::simulate_crash_before_rename(false);
    EXPECT_EQ(file(slot_path(3)), before);
    EXPECT_EQ(v0_of(slot_path(3)), 1);
    CommonImage c;
    std::vector<uint8_t> common_now = file(slot_path(0));
    EXPECT_TRUE(decode_common_data(common_now.data(), common_now.size(), &c, nullptr) ||
                fs::exists(slot_path(0) + ".bak"));
    size_t leftovers = 0;
    for (const auto& e : fs::directory_iterator(g_save.folder))
        leftovers += e.path().filename().string().find(".tmp-") != std::string::npos;
    EXPECT_GT(leftovers, 0u);
    recover_interrupted_writes();
    for (const auto& e : fs::directory_iterator(g_save.folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    EXPECT_EQ(v0_of(slot_path(3)), 1);
}

// ---- Operations --------------------------------------------------------------------------------

TEST_F(Saves, SaveAndLoadRoundTripKeepsTheGlobals) {
    title_in_play();
    g_vars.V[1] = 11;
    g_vars.B[5] = 5;
    g_vars.B[20000] = 1;
    S(6) = 1;
    S(500) = 42;
    g_vars.strings[0] = "name0";
    g_vars.strings[5] = "five";
    g_vars.strings[9] = "0";
    set_symbol("SWEAT", 2, false);
    ASSERT_TRUE(save_game(1));
    std::string header;
    ASSERT_TRUE(read_slot_header(1, &header));
    EXPECT_EQ(header.back(), '\n') << "a comment of \"0\" is saved empty";
    EXPECT_EQ(g_settings.latest_save, 1);

    g_vars.V[1] = 0;
    g_vars.B[5] = 0;
    g_vars.B[20000] = 9;
    S(6) = 0;
    S(500) = 0;
    g_vars.strings[0] = "changed";
    g_vars.strings[5] = "";
    set_symbol("", 2, false);
    set_symbol("ANGER", 3, false);
    load_game(1);
    // The manga symbols of the save come back; the others are gone.
    EXPECT_EQ(g_manpu.slots[2].name, "SWEAT");
    EXPECT_EQ(g_manpu.slots[3].name, "");
    EXPECT_EQ(g_vars.V[1], 11);
    EXPECT_EQ(g_vars.B[5], 5);
    EXPECT_EQ(S(500), 42);
    EXPECT_EQ(g_vars.strings[5], "five");
    // Global: as they were before the load.
    EXPECT_EQ(g_vars.B[20000], 9);
    EXPECT_EQ(S(6), 0);
    EXPECT_EQ(g_vars.strings[0], "changed");
    EXPECT_EQ(g_slots[0].name, "MAIN");
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
}

// A slot of the wrong length is refused before anything of the running game changes.
TEST_F(Saves, BadSlotIsRefusedAndTheGameGoesOn) {
    title_in_play();
    ASSERT_TRUE(save_game(2));
    std::vector<uint8_t> bytes = file(slot_path(2));
    bytes.resize(bytes.size() - 10);
    write_bytes(slot_path(2), bytes);
    g_vars.V[3] = 33;
    g_graph.background.name = "KEEP";
    load_game(2);
    EXPECT_EQ(g_vars.V[3], 33);
    EXPECT_EQ(g_graph.background.name, "KEEP");
    EXPECT_EQ(S(1), 1);
    EXPECT_EQ(g_main.clock.quit_requested, 0);
    EXPECT_GT(g_save.notice_frames, 0);
    EXPECT_EQ(file(slot_path(2)), bytes) << "the file is left in place";
}

// The eleventh quick save drops the oldest; the page lists newest first; the newest save (what
// "continue" offers and the load screen marks) is the newest quick save.
TEST_F(Saves, QuickSaveRotationKeepsTheTenNewest) {
    title_in_play();
    const int first = 9 * 10 + 1;   // page 10 of 10 slots
    g_settings.latest_save = 4;
    for (int i = 1; i <= 11; i++) {
        g_vars.V[0] = static_cast<int16_t>(i);
        ASSERT_FALSE(quick_save()) << i;
    }
    for (int k = 0; k < 10; k++) EXPECT_EQ(v0_of(slot_path(first + k)), 11 - k) << k;
    EXPECT_FALSE(fs::exists(slot_path(first + 10)));
    EXPECT_EQ(g_settings.latest_save, first);
    EXPECT_EQ(g_settings.latest_save_page, 9);
    EXPECT_EQ(read_setting_number(per_game_location(), setting::LATEST_SAVE, -1), first);
    EXPECT_EQ(read_setting_number(per_game_location(), setting::LATEST_SAVE_PAGE, -1), 9);
    // A slot save after it is the newest again.
    ASSERT_TRUE(save_game(4));
    EXPECT_EQ(g_settings.latest_save, 4);
    g_vars.V[0] = 0;
    quick_load();
    EXPECT_EQ(g_vars.V[0], 11);
    // Refused: a save restriction, or no quick-save page.
    S(0) = 1;
    EXPECT_TRUE(quick_save());
    S(0) = 0;
    layout(16, 12, 0, 9);
    EXPECT_TRUE(quick_save());
}

// A page of nine slots (3x3): the quick saves rotate within their page and never touch the
// pages beside it.
TEST_F(Saves, QuickSavesStayOnTheirPageOfAnySize) {
    title_in_play();
    g_def.raw[0x5F8] = 3;
    g_def.raw[0x5F9] = 3;
    layout(16, 12, /*quick*/ 2, /*choice*/ 0);
    const int first = 10;   // page 2 of 9 slots: 10-18
    g_vars.V[0] = 100;
    ASSERT_TRUE(save_game(19));   // the first slot of the next page
    g_vars.V[0] = 99;
    ASSERT_TRUE(save_game(9));    // the last slot of the page before
    for (int i = 1; i <= 11; i++) {
        g_vars.V[0] = static_cast<int16_t>(i);
        ASSERT_FALSE(quick_save()) << i;
    }
    for (int k = 0; k < 9; k++) EXPECT_EQ(v0_of(slot_path(first + k)), 11 - k) << k;
    EXPECT_EQ(v0_of(slot_path(19)), 100);
    EXPECT_EQ(v0_of(slot_path(9)), 99);
    EXPECT_FALSE(fs::exists(slot_path(20)));
    g_vars.V[0] = 0;
    quick_load();
    EXPECT_EQ(g_vars.V[0], 11);
}

// A save that fails leaves the newest-save mark alone; a rotation whose rename fails stops
// there, losing no save, and the next one fills the gap.
TEST_F(Saves, FailedSavesMoveNoMarkAndLoseNothing) {
    title_in_play();
    g_settings.latest_save = 4;
    kit::simulate_crash_before_rename(true);
    EXPECT_FALSE(save_game(3));
    kit::simulate_crash_before_rename(false);
    EXPECT_EQ(g_settings.latest_save, 4);
    EXPECT_FALSE(fs::exists(slot_path(3)));
    ASSERT_TRUE(save_game(3));
    EXPECT_EQ(g_settings.latest_save, 3);

    const int first = 9 * 10 + 1;
    for (int i = 1; i <= 5; i++) {
        g_vars.V[0] = static_cast<int16_t>(i);
        ASSERT_FALSE(quick_save()) << i;
    }
    auto values = [&] {
        std::multiset<int> v;
        for (int k = first; k < first + 10; k++)
            if (fs::exists(slot_path(k))) v.insert(v0_of(slot_path(k)));
        return v;
    };
    EXPECT_EQ(g_settings.latest_save, first) << "a quick save is the newest save";
    ASSERT_TRUE(save_game(3));
    kit::simulate_crash_after_renames(2);   // the third rename of the rotation fails
    g_vars.V[0] = 6;
    EXPECT_TRUE(quick_save()) << "the save failed";
    kit::simulate_crash_after_renames(-1);
    EXPECT_EQ(values(), (std::multiset<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(g_settings.latest_save, 3) << "the failed quick save moved no mark";
    g_vars.V[0] = 7;
    ASSERT_FALSE(quick_save());
    EXPECT_EQ(values(), (std::multiset<int>{1, 2, 3, 4, 5, 7}));
    EXPECT_EQ(v0_of(slot_path(first)), 7);
    EXPECT_EQ(g_settings.latest_save, first);

    // A swap whose second rename fails changes nothing; one whose last fails is finished.
    g_vars.V[0] = 8;
    ASSERT_TRUE(save_game(4));
    kit::simulate_crash_after_renames(1);
    EXPECT_FALSE(swap_slots(3, 4));
    kit::simulate_crash_after_renames(-1);
    recover_interrupted_writes();   // as the next start does
    EXPECT_EQ(v0_of(slot_path(4)), 8);
    EXPECT_NE(v0_of(slot_path(3)), 8);
    EXPECT_TRUE(fs::exists(slot_path(3)));
}

TEST_F(Saves, ChoiceSaveRunsOnlyInPlayAndNotRightAfterALoad) {
    title_in_play();
    const int first = 8 * 10 + 1;
    choice_save();
    EXPECT_TRUE(fs::exists(slot_path(first)));
    load_game(first);
    choice_save();
    EXPECT_FALSE(fs::exists(slot_path(first + 1))) << "a load at a choice does not save it again";
    clear_just_loaded_mark();
    choice_save();
    EXPECT_TRUE(fs::exists(slot_path(first + 1)));
    EXPECT_EQ(g_settings.latest_save, first) << "the newest save is the choice save";
    S(1) = 0;
    choice_save();
    EXPECT_FALSE(fs::exists(slot_path(first + 2)));
}

TEST_F(Saves, SlotHelpersMoveCopyAndSwapWhole) {
    title_in_play();
    g_vars.V[0] = 1;
    ASSERT_TRUE(save_game(1));
    g_vars.V[0] = 2;
    ASSERT_TRUE(save_game(2));
    EXPECT_TRUE(swap_slots(1, 2));
    EXPECT_EQ(v0_of(slot_path(1)), 2);
    EXPECT_EQ(v0_of(slot_path(2)), 1);
    EXPECT_TRUE(copy_slot(1, 5));
    EXPECT_TRUE(move_slot(5, 6));
    EXPECT_FALSE(fs::exists(slot_path(5)));
    EXPECT_EQ(v0_of(slot_path(6)), 2);
    EXPECT_TRUE(delete_slot(6));
    EXPECT_FALSE(move_slot(6, 7));
    std::vector<uint8_t> thumb;
    EXPECT_TRUE(read_slot_thumbnail(1, &thumb));
    EXPECT_EQ(thumb.size(), 16u * 12u * 4u);
    S(24) = 5;
    check_saves_exist();
    EXPECT_EQ(S(24), 0);
    delete_slot(1);
    delete_slot(2);
    check_saves_exist();
    EXPECT_EQ(S(24), 1);
}

// A save of a script that was changed since resumes at the record of its line, not at a byte
// offset that now falls inside another record.
TEST_F(Saves, ResumeFindsTheSavedLineInAChangedScript) {
    auto install = [&](const std::string& source) {
        compile_source(reinterpret_cast<const uint8_t*>(source.data()), source.size());
        std::vector<uint8_t> archive;
        std::string error;
        ASSERT_TRUE(build_script_archive({{"MAIN", build_compiled_image()}}, &archive, &error)) << error;
        put("vl_scr.vla", archive);
        reset_file_state();
        ASSERT_FALSE(open_archives());
    };
    auto offset_of_line = [](int line) {
        uint32_t at = 0;
        for (int l; (l = record_line_at(g_slots[0], at)) >= 0; at += 3u + g_slots[0].code[at + 2])
            if (l >= line) return at;
        return UINT32_MAX;
    };
    install("AAA\nBBB\nCCC\nDDD\nSTOP\n");
    ASSERT_TRUE(load_and_start_script("MAIN"));
    S(1) = 1;
    const uint32_t saved_at = offset_of_line(3);
    S(802) = static_cast<int32_t>(saved_at);
    ASSERT_TRUE(save_game(5));
    load_game(5);
    EXPECT_EQ(g_slots[0].pc, saved_at) << "the same script: the same place";
    install("AAA\n\nCCC\nDDD\nSTOP\n");   // line 1 is shorter now
    ASSERT_TRUE(load_and_start_script("MAIN"));
    const uint32_t now_at = offset_of_line(3);
    ASSERT_NE(now_at, saved_at);
    load_game(5);
    EXPECT_EQ(g_slots[0].pc, now_at);
    EXPECT_EQ(record_line_at(g_slots[0], g_slots[0].pc), 3);
}

// ---- The save folder ---------------------------------------------------------------------------

TEST_F(Saves, ReadOnlyTitleFolderSavesUnderTheDataHome) {
    const std::string data = make_temp_folder("xdg");
    const char* vela_data = std::getenv("VELA_DATA_HOME");
    const std::string kept = vela_data != nullptr ? vela_data : "";
    ::unsetenv("VELA_DATA_HOME");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    // A writable title folder keeps its own "save".
    const std::string writable = make_temp_folder("title");
    EXPECT_EQ(choose_save_folder(writable, "GAME"), writable + "/save");

    // A title folder whose "save" cannot be made (a file stands in its place), holding no saves.
    const std::string blocked = make_temp_folder("title");
    write_bytes(blocked + "/save", {1});
    const std::string home_saves = data + "/vela/.._GAME/save";
    EXPECT_EQ(choose_save_folder(blocked, "../GAME"), home_saves);
    // Saves made there stay in use when the title folder can be written again; saves of both
    // places: the newer common data wins.
    write_bytes(home_saves + "/save00.sav", {1});
    fs::remove(blocked + "/save");
    EXPECT_EQ(choose_save_folder(blocked, "../GAME"), home_saves);
    write_bytes(blocked + "/save/save00.sav", {2});
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(blocked + "/save/save00.sav", now - std::chrono::hours(1));
    EXPECT_EQ(choose_save_folder(blocked, "../GAME"), home_saves);
    fs::last_write_time(blocked + "/save/save00.sav", now + std::chrono::hours(1));
    EXPECT_EQ(choose_save_folder(blocked, "../GAME"), blocked + "/save");

    // A read-only folder with saves in it (not for root, who writes anywhere): they come along.
    const std::string ro = make_temp_folder("title");
    fs::create_directories(ro + "/save");
    write_bytes(ro + "/save/save01.sav", {1, 2, 3});
    fs::permissions(ro + "/save", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        const std::string chosen = choose_save_folder(ro, "RO");
        EXPECT_EQ(chosen, data + "/vela/RO/save");
        EXPECT_EQ(read_bytes(chosen + "/save01.sav"), (std::vector<uint8_t>{1, 2, 3}));
    }
    fs::permissions(ro + "/save", fs::perms::owner_all);

    ::unsetenv("XDG_DATA_HOME");
    ::setenv("VELA_DATA_HOME", kept.c_str(), 1);
    for (const std::string& f : {data, writable, blocked, ro}) fs::remove_all(f);
}

// ---- Window menu and game state ---------------------------------------------------------------

TEST_F(Saves, WindowMenuStateByKindAndRestriction) {
    using namespace menu_caption;
    for (const char* c : {quit_game, to_title, save, load, config, maximize}) kit::menu_add_item(c);
    S(1) = 1;
    struct Case {
        int kind, s0;
        bool save_on, load_on, config_on;
    } cases[] = {{0, 0, true, true, true},  {1, 0, false, true, true},  {2, 0, false, false, true},
                 {3, 0, false, false, false}, {0, 1, false, true, true}, {0, 2, false, false, true},
                 {0, 3, false, false, false}};
    for (const Case& c : cases) {
        S(0) = c.s0;
        update_window_menu_state(c.kind);
        EXPECT_EQ(kit::menu_item_enabled(save), c.save_on) << c.kind << "/" << c.s0;
        EXPECT_EQ(kit::menu_item_enabled(load), c.load_on) << c.kind << "/" << c.s0;
        EXPECT_EQ(kit::menu_item_enabled(config), c.config_on) << c.kind << "/" << c.s0;
        EXPECT_EQ(g_save.save_disabled, !c.save_on);
    }
    S(0) = 0;
    S(1) = 0;   // outside a game
    update_window_menu_state(0);
    EXPECT_FALSE(kit::menu_item_enabled(save));
    EXPECT_TRUE(kit::menu_item_enabled(load));
    g_title.title_mode = 1;
    update_window_menu_state(0);
    EXPECT_FALSE(kit::menu_item_enabled(to_title));
}

// A game loaded from the title is in play: the way back to the title is offered again.
TEST_F(Saves, LoadFromTheTitleEnablesTheReturnToTheTitle) {
    using namespace menu_caption;
    title_in_play();
    g_script.save_control_issued = true;
    for (const char* c : {quit_game, to_title, save, load, config, maximize}) kit::menu_add_item(c);
    ASSERT_TRUE(save_game(2));
    set_title_mode(1);
    EXPECT_FALSE(kit::menu_item_enabled(to_title));
    load_game(2);
    EXPECT_EQ(S(1), 1);
    EXPECT_TRUE(kit::menu_item_enabled(to_title));
    EXPECT_TRUE(kit::menu_item_enabled(save));
    build_window_menu();
    EXPECT_TRUE(kit::menu_item_enabled(to_title));
}

TEST_F(Saves, TitleModesSetTheGameState) {
    struct Case {
        int mode, s0, s1;
        bool resets;
    } cases[] = {{0, 0, 1, true}, {1, 1, 0, true}, {2, 1, 0, false}, {3, 3, 0, true}};
    for (const Case& c : cases) {
        g_vars.V[1] = 5;
        g_vars.E[0] = 1;
        G(3) = 4;
        g_vars.B[20001] = 2;
        S(8) = 1;
        S(14) = 1;
        set_title_mode(c.mode);
        EXPECT_EQ(S(0), c.s0) << c.mode;
        EXPECT_EQ(S(1), c.s1) << c.mode;
        EXPECT_EQ(S(8), 0) << c.mode;
        EXPECT_EQ(S(14), 0) << c.mode;
        EXPECT_EQ(g_vars.V[1], c.resets ? 0 : 5) << c.mode;
        EXPECT_EQ(g_vars.E[0], 1) << c.mode;
        EXPECT_EQ(G(3), 4) << c.mode;
        EXPECT_EQ(g_vars.B[20001], 2) << c.mode;
        EXPECT_EQ(g_title.title_mode, c.mode);
    }
    // At the title, saving is refused.
    set_title_mode(1);
    EXPECT_FALSE(save_game(1));
    EXPECT_TRUE(quick_save());
}

}  // namespace
}  // namespace vela::test
