// The system definitions, the confirmation panel's kinds and name entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gamemain.h"
#include "core/main.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "screens/backlog.h"
#include "screens/save.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "screens/title.h"
#include "script/script_vars.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

std::string sj(const char* utf8) { return kit::utf8_to_sjis(utf8); }

class SystemTest : public EngineTest {};

TEST_F(SystemTest, DefinitionKeysAndDefaults) {
    // Without the files every value has its default.
    EXPECT_EQ(g_sysmes.text[MSG_EXIT], sj("ゲームを終了しますか？"));
    EXPECT_EQ(g_sysdef.vol_test[4].name, "TEST_BGCV");
    EXPECT_EQ(g_sysdef.vol_row[VOLKIND_SE], -1);

    std::vector<std::string> problems;
    read_system_messages({"CONFIRM_EXIT," + sj("やめる？"), "CONFIRM_GRA,10,20,1"}, "_sys_mes", {},
                         &problems);
    EXPECT_EQ(g_sysmes.text[MSG_EXIT], sj("やめる？"));
    EXPECT_EQ(g_sysmes.text[MSG_TITLE], sj("タイトルへ戻りますか？"));
    EXPECT_EQ(g_sysmes.gra, (std::array<int, 3>{10, 20, 1}));

    const std::vector<std::string> lines = {
        "volume_knob,3", "TW_SAMPLE_TYPE,1", "SAVE_DEL_RECT,1,2,3,4",
        "TEXT_SPD,2,1,40,20,10,11,100,50,51,200", "AUTO_SPD,1,0,8,8,1,2,3", "GAIJI," + sj("★♪"),
        "QB_TYPE,1", "QB_OM_OFS,-2,3", "CFG_OM,5,2,1,4,6", "BLOG_DARK,0,0,32,200", "BLOG_TYPE,1",
        "BLOG_EXIT,700,10,780,40", "FILTER_PAGE,1,1,9,9", "FILTER_BUTTON,1,2,3,4,5,6",
        "FILTER_VOLUME,1,2,3,4", "FILTER_TEST,4,3,2,1", "FILTER_REVERSE,1", "FILTER_MATCH,1",
        "FLT03,aki,-1,1,200", "VOL_BAR_SIZE,100,10", "VOL_MUTE_SIZE,9,8", "VOL_BTN_SIZE,7,6",
        "VOL_TEST_SIZE,5,4", "VOL_BTN+,1,2", "VOL_BTN-,3,4", "VOL_SET,2,10,20,0,30,40",
        "VOL_SET,3,1,2,99,3,4,5,6,7,8", "VOL_SE,3", "VOL_BGCV,2", "VOL_TEST_SE,5,6",
        "SIDE_MENU,16", "SIDE_POS,600,0", "SDB_EXPAND,1,2,3,4", "SDB_END,5,6,7,8", "UNKNOWN,1"};
    read_system_definition_lines(lines, "_system", {}, &problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    const SystemDefinition& d = g_sysdef;
    EXPECT_EQ(d.volume_knob, 3);
    EXPECT_EQ(d.tw_sample_type, 1);
    EXPECT_EQ(d.save_del_rect.x2, 3);
    EXPECT_EQ(d.text_speed.count, 2);
    EXPECT_EQ(d.text_speed.default_button, 1);
    EXPECT_EQ(d.text_speed.value[1], 200);
    EXPECT_EQ(d.auto_speed.value[0], 3);
    EXPECT_EQ(extra_character_codes(), (std::vector<uint32_t>{0x819A, 0x81F4}));
    EXPECT_EQ(d.qb_type, 1);
    EXPECT_EQ(d.qb_om_dx, -2);
    ASSERT_EQ(d.cfg_om.size(), 1u);
    EXPECT_EQ(d.cfg_om[0].c, 6);
    EXPECT_EQ(d.blog_dark[3], 200);
    EXPECT_EQ(d.blog_type, 1);
    EXPECT_TRUE(d.blog_exit.contains(700, 10));
    EXPECT_EQ(d.filter_button[5], 6);
    EXPECT_EQ(d.filter_test[0], 4);
    EXPECT_EQ(d.filter_match, 1);
    EXPECT_EQ(d.filters[3].name, "AKI");
    EXPECT_EQ(d.filters[3].x, -1);
    EXPECT_EQ(d.vol_bar_size[0], 100);
    EXPECT_EQ(d.vol_btn_down[1], 4);
    EXPECT_EQ(d.vol_set[2].default_volume, 255);   // 0 means 255
    EXPECT_EQ(d.vol_set[3].h2, 8);
    EXPECT_EQ(d.vol_row[VOLKIND_SE], 3);            // VOL_SET is not taken for VOL_SE
    EXPECT_EQ(d.vol_row[VOLKIND_BGCV], 2);
    EXPECT_EQ(d.vol_test[1].name, "TEST_SE");
    EXPECT_EQ(d.vol_test[1].y, 6);
    EXPECT_EQ(d.side_menu, 16);
    EXPECT_EQ(d.side_buttons[SDB_EXPAND].y2, 4);
    EXPECT_EQ(d.side_buttons[SDB_END].x1, 5);
}

TEST_F(SystemTest, BadValuesAreReportedWithFileAndLine) {
    std::vector<std::string> problems;
    read_system_definition_lines({"QB_TYPE,x", "BLOG_EXIT,1,2", "FLT40,a,1,1,1", "VOL_SET,12,1,1,1,1,1",
                                  "GAIJI,a" + sj("★"), "TEXT_SPD,9,0,1,1"},
                                 "_system.S", {3, 5, 8, 9, 11, 12}, &problems);
    ASSERT_EQ(problems.size(), 6u);
    EXPECT_EQ(problems[0].rfind("_system.S:3: QB_TYPE", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("_system.S:5: BLOG_EXIT", 0), 0u) << problems[1];
    EXPECT_EQ(problems[2].rfind("_system.S:8: FLT40", 0), 0u) << problems[2];
    EXPECT_EQ(problems[3].rfind("_system.S:9: VOL_SET", 0), 0u) << problems[3];
    EXPECT_EQ(problems[4].rfind("_system.S:11: GAIJI", 0), 0u) << problems[4];
    EXPECT_EQ(problems[5].rfind("_system.S:12: TEXT_SPD", 0), 0u) << problems[5];
    EXPECT_EQ(g_sysdef.gaiji, sj("★"));
    problems.clear();
    read_system_messages({"CONFIRM_NOPE,x"}, "_sys_mes", {}, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("_sys_mes:1:", 0), 0u);
}

TEST_F(SystemTest, PanelKinds) {
    // Quit: no keeps the game, yes ends it.
    ask_confirmation(PanelKind::ExitGame);
    ASSERT_TRUE(g_system.confirm_panel_open);
    ConfirmPanel& p = g_system.panel;
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.anim, 1);
    confirm_panel_click(BUTTON_LEFT);   // ends the opening
    EXPECT_EQ(p.anim, 0);
    g_input.pointer_x = p.no_x + 1;
    g_input.pointer_y = p.no_y + 1;
    confirm_panel_click(BUTTON_LEFT);
    EXPECT_FALSE(g_system.confirm_panel_open);
    EXPECT_EQ(g_main.clock.quit_requested, 0);

    ask_confirmation(PanelKind::ExitGame);
    confirm_panel_click(BUTTON_LEFT);
    g_input.pointer_x = p.yes_x + 1;
    g_input.pointer_y = p.yes_y + 1;
    confirm_panel_click(BUTTON_LEFT);
    EXPECT_EQ(g_main.clock.quit_requested, 1);
    // The yes button blinks, then the panel closes on frame 24.
    int frames = 0;
    while (g_system.confirm_panel_open && frames < 100) {
        draw_confirm_panel();
        ++frames;
    }
    EXPECT_EQ(frames, 24);
    g_main.clock.quit_requested = 0;

    // The can't-save notice has a single button midway; clicking it closes without effect.
    ask_confirmation(PanelKind::CantSave);
    confirm_panel_click(BUTTON_LEFT);
    const int mid = p.no_x;
    g_input.pointer_x = mid + 1;
    g_input.pointer_y = p.no_y + 1;
    confirm_panel_hover();
    EXPECT_EQ(p.item, 2);
    confirm_panel_click(BUTTON_LEFT);
    EXPECT_FALSE(g_system.confirm_panel_open);

    // The quick-save notice closes by itself after 32 frames.
    ask_confirmation(PanelKind::QuickSaved);
    for (int i = 0; i < 31; ++i) draw_confirm_panel();
    EXPECT_TRUE(g_system.confirm_panel_open);
    draw_confirm_panel();
    EXPECT_FALSE(g_system.confirm_panel_open);

    // Two lines are drawn 32 pixels apart; a right click closes any kind.
    open_confirm_panel(sj("一行目\n二行目"), PanelKind::Delete);
    confirm_panel_click(BUTTON_RIGHT);
    confirm_panel_click(BUTTON_RIGHT);
    EXPECT_FALSE(g_system.confirm_panel_open);
}

// What the title allows: in the title-like state (TITLEMODE 2) the way back to the title and the
// end of a replay happen without a question; at the title (TITLEMODE 1) the menus grey out
// skipping and the return to the title. A panel or menu that opens greys the window menu's save,
// load and settings; closing it gives them back.
TEST_F(SystemTest, TitleModesAndTheWindowMenuWhileOpen) {
    g_title.title_mode = 2;
    S(1) = 1;
    ask_confirmation(PanelKind::ToTitle);
    EXPECT_FALSE(g_system.confirm_panel_open);
    EXPECT_EQ(S(1), 0);
    EXPECT_EQ(g_graph.background.name, "S000");
    ask_confirmation(PanelKind::EndReplay);
    EXPECT_FALSE(g_system.confirm_panel_open);
    ask_confirmation(PanelKind::ExitGame);   // other kinds still ask
    EXPECT_TRUE(g_system.confirm_panel_open);
    close_confirm_panel();

    g_title.title_mode = 1;
    S(1) = 0;
    S(809) = 1;   // something to skip
    open_system_menu(1);
    ASSERT_GE(g_system.menu.enabled.size(), 4u);
    EXPECT_FALSE(g_system.menu.enabled[1]);   // スキップ
    EXPECT_TRUE(g_system.menu.enabled[2]);
    close_system_menu();
    open_system_menu(2);
    EXPECT_TRUE(g_system.menu.enabled[0]);    // ゲーム終了
    EXPECT_FALSE(g_system.menu.enabled[1]);   // タイトルヘ
    close_system_menu();
    g_title.title_mode = 0;
    open_system_menu(1);
    EXPECT_TRUE(g_system.menu.enabled[1]);
    close_system_menu();

    using namespace menu_caption;
    for (const char* c : {save, load, config}) kit::menu_add_item(c);
    S(1) = 1;
    S(0) = 0;
    auto all_on = [] {
        return kit::menu_item_enabled(save) && kit::menu_item_enabled(load) && kit::menu_item_enabled(config);
    };
    auto all_off = [] {
        return !kit::menu_item_enabled(save) && !kit::menu_item_enabled(load) && !kit::menu_item_enabled(config);
    };
    update_window_menu_state(0);
    ASSERT_TRUE(all_on());
    ask_confirmation(PanelKind::ExitGame);
    EXPECT_TRUE(all_off()) << "panel";
    close_confirm_panel();
    EXPECT_TRUE(all_on());
    open_system_menu(1);
    EXPECT_TRUE(all_off()) << "pointer menu";
    close_system_menu();
    EXPECT_TRUE(all_on());
    backlog_add_page({sj("一行")}, "");
    open_backlog();
    EXPECT_TRUE(all_off()) << "backlog";
    backlog_close();
    EXPECT_TRUE(all_on());
}

TEST_F(SystemTest, NameEntry) {
    g_def.default_name = {sj("ユウ"), sj("アキ"), "", ""};
    g_vars.strings[1] = sj("アキ");
    auto type = [](const std::string& utf8) {
        bool ok = true;
        in().typed += kit::utf8_to_sjis(utf8, &ok);
        if (!ok) in().typed_lost = true;
    };

    struct Case {
        const char* typed;
        int key;                // Enter or Escape
        const char* stored;     // "" : the panel stays open
    };
    const Case cases[] = {
        {"ソラ", kit::key::Enter, "ソラ"},
        {"", kit::key::Enter, "ユウ"},         // empty: the default name
        {"ソラ", kit::key::Escape, "ユウ"},     // Esc: the default name
        {"Sora", kit::key::Enter, ""},          // a single-byte character is refused
        {"ソラソラソラソ", kit::key::Enter, "ソラソラソラ"},   // 12 bytes at most
    };
    for (const Case& c : cases) {
        open_name_entry("", 0);
        ASSERT_TRUE(g_system.confirm_panel_open);
        EXPECT_TRUE(kit::text_input_on());
        g_system.panel.input.clear();
        type(c.typed);
        draw_confirm_panel();
        confirm_panel_key(c.key);
        if (c.stored[0] == '\0') {
            EXPECT_TRUE(g_system.confirm_panel_open) << c.typed;
            EXPECT_TRUE(g_system.panel.input.empty());
            close_confirm_panel();
        } else {
            EXPECT_FALSE(g_system.confirm_panel_open) << c.typed;
            EXPECT_EQ(g_vars.strings[0], sj(c.stored)) << c.typed;
        }
        EXPECT_FALSE(kit::text_input_on());
    }
    // S6 tells whether any name differs from its default.
    open_name_entry("", 0);
    g_system.panel.input = sj("ソラ");
    confirm_panel_key(kit::key::Enter);
    EXPECT_EQ(S(6), 1);

    // Text without a Shift-JIS form is refused with a notice.
    open_name_entry("", 0);
    g_system.panel.input.clear();
    type("\xF0\x9F\x98\x80");
    draw_confirm_panel();
    EXPECT_FALSE(g_system.panel.notice.empty());
    close_confirm_panel();
}

}  // namespace
}  // namespace vela::test
