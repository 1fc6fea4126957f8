// The save and load screen: page and slot arithmetic and the comment lines as tables; saving,
// loading, deleting, copying and moving through the screen with their questions; a swap cut
// short after each of its steps and finished or undone when the folder is opened again; the
// thumbnails read after the page is shown, a few per frame, and kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init_settings.h"
#include "platform/kit.h"
#include "resources/file.h"
#include "resources/resources_test_util.h"
#include "screens/save.h"
#include "screens/save_screen.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "script/compile.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/script_vars.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

// ---- Arithmetic ----------------------------------------------------------------------------------

TEST(SaveScreenArithmetic, SlotNumbersPagesAndPositions) {
    struct Case {
        int page, index, per_page, slot;
    } cases[] = {{0, 0, 10, 1}, {0, 9, 10, 10}, {1, 0, 10, 11}, {9, 9, 10, 100}, {19, 9, 10, 200}, {2, 5, 6, 18}};
    for (const Case& c : cases) {
        EXPECT_EQ(save_slot_number(c.page, c.index, c.per_page), c.slot) << c.page << "/" << c.index;
        EXPECT_EQ(save_page_of_slot(c.slot, c.per_page), c.page) << c.slot;
    }
    EXPECT_EQ(save_page_of_slot(0, 10), -1);

    SaveLayout l;
    l.grid_x = 10;
    l.grid_y = 20;
    l.grid_step_x = 100;
    l.grid_step_y = 50;
    l.columns = 2;
    l.rows = 5;
    struct Pos {
        int column_major, index, x, y;
    } positions[] = {{0, 0, 10, 20}, {0, 1, 110, 20}, {0, 2, 10, 70}, {0, 9, 110, 220},
                     {1, 1, 10, 70},  {1, 5, 110, 20}, {1, 9, 110, 220}};
    for (const Pos& p : positions) {
        l.column_major = p.column_major;
        int x = 0, y = 0;
        save_slot_position(l, p.index, &x, &y);
        EXPECT_EQ(x, p.x) << p.column_major << "/" << p.index;
        EXPECT_EQ(y, p.y) << p.column_major << "/" << p.index;
    }
}

TEST(SaveScreenArithmetic, CommentLines) {
    const std::string kana = kit::utf8_to_sjis("あいうえおかきくけこさしすせそ");   // 15 characters
    const std::string so = kit::utf8_to_sjis("ソ");                                   // trail byte '\\'
    struct Case {
        std::string comment;
        int line_bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"first\\Nsecond", 0, {"first", "second"}},
        {kana, 20, {kana.substr(0, 20), kana.substr(20)}},
        {std::string(30, 'a'), 20, {std::string(19, 'a'), std::string(11, 'a')}},
        // A double-byte character straddling the width moves to the next line whole.
        {"a" + kana, 20, {"a" + kana.substr(0, 18), kana.substr(18)}},
        // "ソ" ends in the byte of '\\': it does not break the line.
        {so + "N" + "x", 0, {so + "Nx"}},
        {"1\\N2\\N3\\N4\\N5\\N6\\N7\\N8\\N9\\N10\\N11\\N12", 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"", 20, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(save_comment_lines(c.comment, c.line_bytes), c.lines) << c.comment;
}

// ---- The screen ----------------------------------------------------------------------------------

class SaveScreen : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        // Slots of 100 x 40 from (10, 10), 110 and 50 apart, 2 x 5 a page, 10 pages; quick saves
        // on page 10; tabs of 30 x 20 from (10, 300), 40 apart; buttons along the right.
        put16(0x5C0, 100);
        put16(0x5C2, 40);
        put16(0x5C4, 10);
        put16(0x5C6, 10);
        put16(0x5C8, 110);
        put16(0x5CA, 50);
        put16(0x5D0, 30);
        put16(0x5D2, 20);
        put16(0x5D4, 10);
        put16(0x5D6, 300);
        put16(0x5D8, 40);
        g_def.raw[0x5DC] = 1;   // thumbnails inside the panels
        put16(0x5E0, 16);
        put16(0x5E2, 12);
        put_rect(0x5E8, kClose);
        put_rect(0x5F0, kDelete);
        g_def.raw[0x5FC] = 10;
        put_rect(0x6A0, kCopy);
        put_rect(0x6A8, kMove);
        put_rect(0x6B0, {500, 200, 560, 220});
        put_rect(0x6B8, {570, 200, 630, 220});
        g_save.folder = folder_ + "/save";
        fs::create_directories(g_save.folder);
        compile_source(reinterpret_cast<const uint8_t*>(kMain.data()), kMain.size());
        std::vector<uint8_t> archive;
        std::string error;
        ASSERT_TRUE(build_script_archive({{"MAIN", build_compiled_image()}}, &archive, &error)) << error;
        put("vl_scr.vla", archive);
        ASSERT_FALSE(open_archives());
        ASSERT_TRUE(load_and_start_script("MAIN"));
        S(1) = 1;
    }
    void TearDown() override {
        kit::simulate_crash_after_renames(-1);
        if (g_save_screen.open) close_save_load_screen();
        TitleTest::TearDown();
    }
    static void put16(size_t at, int v) {
        g_def.raw[at] = static_cast<uint8_t>(v & 0xFF);
        g_def.raw[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    static void put_rect(size_t at, const std::array<int, 4>& r) {
        for (size_t i = 0; i < 4; i++) put16(at + 2 * i, r[i]);
    }
    static int16_t v0_of(int slot) {
        const std::vector<uint8_t> b = read_bytes(slot_path(slot));
        const size_t at = kSlotStringArea + 16u * 12u * 4u;
        return b.size() > at + 1 ? static_cast<int16_t>(b[at] | b[at + 1] << 8) : -1;
    }
    // A slot saved with V0 = v.
    static void saved(int slot, int v) {
        g_vars.V[0] = static_cast<int16_t>(v);
        ASSERT_TRUE(save_game(slot));
    }
    // Points at slot index i of the page (or at a rectangle) and clicks.
    static void click_slot(int index, int buttons = BUTTON_LEFT) {
        g_input.pointer_x = 10 + (index % 2) * 110 + 5;
        g_input.pointer_y = 10 + (index / 2) * 50 + 5;
        save_load_click(buttons);
    }
    static void click_at(const std::array<int, 4>& r) {
        g_input.pointer_x = r[0] + 1;
        g_input.pointer_y = r[1] + 1;
        save_load_click(BUTTON_LEFT);
    }
    static int panel_kind() { return g_system.confirm_panel_open ? g_system.panel.kind : 0; }
    // Answers yes to the open question.
    static void yes() {
        const int kind = g_system.panel.kind;
        close_confirm_panel();
        apply_slot_confirmation(kind);
    }

    static constexpr std::array<int, 4> kClose{570, 10, 630, 30}, kDelete{500, 10, 560, 30};
    static constexpr std::array<int, 4> kCopy{500, 40, 560, 60}, kMove{570, 40, 630, 60};
    const std::string kMain = "STOP\n";
};

TEST_F(SaveScreen, SaveOverwriteAndTheReservedPage) {
    open_save_load_screen(true, true);
    ASSERT_EQ(g_modes.overlay_screen, OVERLAY_SAVE_LOAD);
    g_vars.V[0] = 3;
    click_slot(2);
    EXPECT_EQ(v0_of(3), 3) << "an empty slot is saved at once";
    EXPECT_EQ(g_settings.latest_save, 3);
    EXPECT_EQ(g_save_screen.latest_slot, 3);

    g_vars.V[0] = 4;
    click_slot(2);
    EXPECT_EQ(panel_kind(), static_cast<int>(PanelKind::OverwriteSave));
    EXPECT_EQ(v0_of(3), 3) << "nothing before the answer";
    yes();
    EXPECT_EQ(v0_of(3), 4);

    // The quick-save page: the notice, and nothing saved.
    click_at({10 + 9 * 40, 300, 40 + 9 * 40, 320});
    EXPECT_EQ(g_save_screen.page, 9);
    click_slot(0);
    EXPECT_EQ(panel_kind(), static_cast<int>(PanelKind::CantSave));
    close_confirm_panel();
    EXPECT_FALSE(fs::exists(slot_path(91)));
    EXPECT_EQ(g_save_screen.save_page, 0) << "the reserved page is not where the save screen opens";

    // Right click closes; the window menu's state follows.
    save_load_click(BUTTON_RIGHT);
    EXPECT_EQ(g_modes.overlay_screen, OVERLAY_NONE);
    EXPECT_FALSE(g_save_screen.open);
}

TEST_F(SaveScreen, LoadAndDeleteFromTheLoadScreen) {
    saved(1, 11);
    saved(2, 22);
    open_save_load_screen(false, true);
    // A missing slot is not offered on the load screen.
    g_input.pointer_x = 15 + 110;
    g_input.pointer_y = 15 + 50;
    save_load_hover();
    EXPECT_EQ(g_save_screen.item, 0);
    click_slot(3);
    EXPECT_EQ(panel_kind(), 0);

    // Delete: the button, the slot, the question; the newest save's mark goes with it.
    EXPECT_EQ(g_save_screen.latest_slot, 2);
    click_at(kDelete);
    EXPECT_EQ(g_save_screen.action, SLOT_ACTION_DELETE);
    click_slot(1);
    EXPECT_EQ(panel_kind(), static_cast<int>(PanelKind::Delete));
    yes();
    EXPECT_FALSE(fs::exists(slot_path(2)));
    EXPECT_EQ(g_save_screen.latest_slot, 0);
    EXPECT_EQ(g_settings.latest_save, 0);
    EXPECT_EQ(g_save_screen.action, SLOT_ACTION_NONE);

    g_vars.V[0] = 99;
    click_slot(0);
    EXPECT_EQ(panel_kind(), static_cast<int>(PanelKind::Load));
    yes();
    EXPECT_EQ(g_vars.V[0], 11);
    EXPECT_FALSE(g_save_screen.open);
    EXPECT_EQ(g_modes.overlay_screen, OVERLAY_NONE);
}

TEST_F(SaveScreen, CopyMoveAndSwapCarryTheNewestMark) {
    saved(1, 1);
    saved(2, 2);   // the newest
    open_save_load_screen(true, true);
    // Copy 1 to the empty 5; onto 2 it asks first.
    click_at(kCopy);
    click_slot(0);
    EXPECT_EQ(g_save_screen.action, SLOT_ACTION_COPY_TARGET);
    click_slot(4);
    EXPECT_EQ(v0_of(5), 1);
    EXPECT_EQ(g_save_screen.action, SLOT_ACTION_NONE);
    click_at(kCopy);
    click_slot(0);
    click_slot(1);
    EXPECT_EQ(panel_kind(), static_cast<int>(PanelKind::OverwriteCopy));
    close_confirm_panel();
    EXPECT_EQ(v0_of(2), 2);
    save_load_click(BUTTON_RIGHT);
    EXPECT_EQ(g_save_screen.action, SLOT_ACTION_NONE) << "a right click cancels the action only";
    EXPECT_TRUE(g_save_screen.open);

    // Move 2 onto the occupied 1: the two swap, and the mark follows the newest save.
    click_at(kMove);
    click_slot(1);
    click_slot(0);
    EXPECT_EQ(v0_of(1), 2);
    EXPECT_EQ(v0_of(2), 1);
    EXPECT_EQ(g_save_screen.latest_slot, 1);
    EXPECT_EQ(g_settings.latest_save, 1);
    // Move 1 to the empty 7.
    click_at(kMove);
    click_slot(0);
    click_slot(6);
    EXPECT_FALSE(fs::exists(slot_path(1)));
    EXPECT_EQ(v0_of(7), 2);
    EXPECT_EQ(g_save_screen.latest_slot, 7);
    // An empty source ends the action.
    click_at(kMove);
    click_slot(0);
    EXPECT_EQ(g_save_screen.action, SLOT_ACTION_NONE);
}

// A swap cut short after any of its three renames loses no save: the recovery that runs when the
// save folder is opened finishes or undoes it.
TEST_F(SaveScreen, InterruptedSwapLosesNoSlot) {
    for (int renames = 0; renames <= 3; renames++) {
        SCOPED_TRACE(renames);
        saved(4, 40);
        saved(6, 60);
        kit::simulate_crash_after_renames(renames);
        const bool done = swap_slots(4, 6);
        kit::simulate_crash_after_renames(-1);
        EXPECT_EQ(done, renames >= 2) << "true once the saves changed places";
        recover_interrupted_swaps();   // as when the save folder is opened at the next start
        ASSERT_TRUE(fs::exists(slot_path(4)));
        ASSERT_TRUE(fs::exists(slot_path(6)));
        const int a = v0_of(4), b = v0_of(6);
        EXPECT_TRUE((a == 40 && b == 60) || (a == 60 && b == 40)) << a << " " << b;
        if (renames >= 2) {
            EXPECT_EQ(a, 60) << "past its second step the swap is finished";
        }
        for (const auto& e : fs::directory_iterator(g_save.folder))
            EXPECT_EQ(e.path().filename().string().find(".swap"), std::string::npos) << e.path();
    }
    // An interrupted overwriting copy leaves the target as it was.
    kit::simulate_crash_before_rename(true);
    const int before = v0_of(6);
    EXPECT_FALSE(copy_slot(4, 6));
    kit::simulate_crash_before_rename(false);
    EXPECT_EQ(v0_of(6), before);
}

// Opening a full page reads headers only; the thumbnails come a few per frame and are kept.
TEST_F(SaveScreen, ThumbnailsAreReadAfterThePageIsShown) {
    for (int n = 1; n <= 10; n++) saved(n, n);
    for (int n = 11; n <= 12; n++) saved(n, n);
    open_save_load_screen(false, true);
    EXPECT_EQ(g_save_screen.thumbnail_reads, 0);
    int frames = 0;
    while (g_save_screen.thumbnail_reads < 10 && frames < 20) {
        save_load_frame();
        frames++;
        EXPECT_LE(g_save_screen.thumbnail_reads, frames * kThumbnailsPerFrame);
    }
    EXPECT_EQ(g_save_screen.thumbnail_reads, 10);
    // The next page and back: two new thumbnails; page 1's are kept.
    click_at({500, 200, 560, 220});   // previous page: wraps to the last
    EXPECT_EQ(g_save_screen.page, 9);
    click_at({570, 200, 630, 220});
    click_at({570, 200, 630, 220});
    EXPECT_EQ(g_save_screen.page, 1);
    for (int i = 0; i < 5; i++) save_load_frame();
    click_at({10, 300, 40, 320});
    for (int i = 0; i < 5; i++) save_load_frame();
    EXPECT_EQ(g_save_screen.thumbnail_reads, 12);
    // The picture shows the game and the panels: composing it does not fail.
    draw_save_load_screen();
}

}  // namespace
}  // namespace vela::test
