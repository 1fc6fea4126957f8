// The three system menus (the small menu at the pointer, the top bar in full screen and the
// side menu that slides in from the right edge) and the right button's action in play.
#include <algorithm>

#include "core/gamemain.h"
#include "core/global.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/text.h"
#include "present/text_font.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/backlog.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "screens/title.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

namespace {

// Wider than the classic 80 pixels, so that the captions of the small font fit.
constexpr int kPointerMenuWidth = 96;
// Height of one pointer-menu row. Row i (from 0) spans y = 20i+1 to 20i+21 inside the one-pixel
// frame, so the picture is n*20+2 pixels tall.
constexpr int kRowHeight = 20;
// Height of the top bar. Hovering opens the bar for y below 24 and closes it once y passes 23.
constexpr int kBarHeight = 24;
// Width of one bar cell. Item i covers x = 120i to 120(i+1), so a pointer at x = 250 falls in cell
// 3, the third caption.
constexpr int kBarCell = 120;

// Captions in item order. Everywhere else an item number is the index plus 1, and act_pointer and
// act_bar switch on those numbers.
const char* const kPointerItems[] = {"窓消", "スキップ", "オート", "ログ", "Ｑセーブ", "Ｑロード"};
const char* const kBarItems[] = {"ゲーム終了", "タイトルヘ", "セーブ", "ロード",
                                 "設定",       "ウィンドウ", "回想を終了"};

// Decides whether the pointer menu gets its last two rows, quick save and quick load.
bool has_quick_save_page() { return g_def.raw[0x5FC] != 0; }

// The pointer menu keeps only its first four rows without the quick save page. The bar shows its
// seventh caption only while S(1) is 2. Any other kind counts the side buttons.
int item_count(int kind) {
    if (kind == 1) return has_quick_save_page() ? 6 : 4;
    if (kind == 2) return S(1) == 2 ? 7 : 6;
    return kSideButtons;
}

// Callers pass only kinds 1 and 2; any value other than 1 reads the bar captions.
const char* caption(int kind, int i) { return kind == 1 ? kPointerItems[i] : kBarItems[i]; }

// The picture of the pointer menu or the top bar, with the hovered item marked.
void draw_menu_picture() {
    SystemMenu& m = g_system.menu;
    const int kind = g_system.system_menu_kind;
    // Only the pointer menu and the bar are drawn here; the side menu's picture comes from
    // side_picture.
    if (kind != 1 && kind != 2) return;
    // Every change of the hovered item redraws the whole picture, so the previous texture and
    // image are released first.
    kit::release_texture(m.texture);
    kit::release_pixel_image(m.image);
    m.image = kit::make_pixel_image(m.w, m.h);
    if (m.image < 0) return;
    // Background with all four bytes 0xC0.
    kit::fill_pixel_image(m.image, 0xC0C0C0C0u);
    uint8_t* px = kit::pixel_image_pixels(m.image);
    // Fills the half-open rectangle [x1,x2) x [y1,y2), clipped to the image. The ARGB value is
    // stored low byte first, so p[0] takes the blue byte and p[3] the alpha.
    auto fill = [&](int x1, int y1, int x2, int y2, uint32_t argb) {
        for (int y = std::max(y1, 0); y < std::min(y2, m.h); ++y)
            for (int x = std::max(x1, 0); x < std::min(x2, m.w); ++x) {
                uint8_t* p = px + (static_cast<size_t>(y) * m.w + x) * 4;
                p[0] = static_cast<uint8_t>(argb);
                p[1] = static_cast<uint8_t>(argb >> 8);
                p[2] = static_cast<uint8_t>(argb >> 16);
                p[3] = static_cast<uint8_t>(argb >> 24);
            }
    };
    // A one-pixel black frame, drawn for the pointer menu only.
    if (kind == 1) {
        fill(0, 0, m.w, 1, 0xFF000000u);
        fill(0, m.h - 1, m.w, m.h, 0xFF000000u);
        fill(0, 0, 1, m.h, 0xFF000000u);
        fill(m.w - 1, 0, m.w, m.h, 0xFF000000u);
    }
    const int n = item_count(kind);
    for (int i = 0; i < n; ++i) {
        const bool hovered = m.item == i + 1;
        int x = 0, y = 0;
        if (kind == 1) {
            // The highlight of row i spans y = 20i+1 to 20i+21 and stays inside the frame on the
            // left and right. For example, row 2 covers y 41 to 60.
            if (hovered) fill(1, kRowHeight * (i + 1) - 19, m.w - 1, kRowHeight * (i + 1) + 1, 0xFF3030FFu);
            x = 8;
            y = kRowHeight * i + 4;
        } else {
            if (hovered) fill(kBarCell * i, 0, kBarCell * (i + 1), kBarHeight, 0xFF3030C0u);
            x = kBarCell * i + 16;
            y = 4;
        }
        // Hovered captions are white, enabled ones black and disabled ones grey; the opaque alpha
        // byte is added at the stamp call.
        const uint32_t colour = hovered ? 0xFFFFFFu : m.enabled[static_cast<size_t>(i)] ? 0x000000u
                                                                                        : 0x808080u;
        // Captions are converted to Shift-JIS before stamping. Their width is limited to the menu
        // width minus 8, or to the cell width minus its 16-pixel inset.
        stamp_small_text(kit::utf8_to_sjis(caption(kind, i)), x, y, m.image, 0xFF000000u | colour,
                         kind == 1 ? m.w - 8 : kBarCell - 16);
    }
    m.texture = kit::make_texture(m.image);
    // Records which item the current picture shows.
    m.drawn_item = m.item;
}

bool other_screen_open() {
    return g_modes.overlay_screen == OVERLAY_CONFIG || g_modes.overlay_screen == OVERLAY_SAVE_LOAD;
}

// Indices outside the enabled list are ignored.
void disable(int i) {
    SystemMenu& m = g_system.menu;
    if (i >= 0 && i < static_cast<int>(m.enabled.size())) m.enabled[static_cast<size_t>(i)] = false;
}

// Starts from a copy of the base picture, then pastes over each set button rectangle. An enabled
// button takes the off picture and a disabled one the none picture, at the same coordinates. The
// menu size follows the base picture.
void side_picture() {
    SystemMenu& m = g_system.menu;
    const UiPicture& base = g_window.ui[UI_SIDEM_BASE];
    kit::release_texture(m.texture);
    kit::release_pixel_image(m.image);
    // Without a base picture the menu keeps no texture, and draw_system_menu then draws nothing.
    if (base.image < 0) return;
    m.w = base.width;
    m.h = base.height;
    m.image = kit::make_pixel_image(m.w, m.h);
    if (m.image < 0) return;
    kit::copy_pixel_rect(base.image, 0, 0, m.w, m.h, m.image, 0, 0);
    for (int i = 0; i < kSideButtons; ++i) {
        const SysRect& r = g_sysdef.side_buttons[static_cast<size_t>(i)];
        if (!r.set) continue;
        const UiPicture& from =
            g_window.ui[m.enabled[static_cast<size_t>(i)] ? UI_SIDEM_OFF : UI_SIDEM_NONE];
        if (from.image >= 0)
            kit::copy_pixel_rect(from.image, r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, m.image, r.x1,
                                 r.y1);
    }
    m.texture = kit::make_texture(m.image);
}

// Item numbers are the 1-based rows of kPointerItems; 0 means no item and does nothing.
void act_pointer(int item) {
    switch (item) {
        case 1: quick_button_action(2); break;
        case 2: quick_button_action(1); break;
        case 3: quick_button_action(4); break;
        case 4: open_backlog(); break;
        case 5: quick_button_action(5); break;
        case 6: quick_button_action(6); break;
        default: break;
    }
}

// Bar items 1 to 7 in kBarItems order; the seventh acts only while S(1) is still 2.
void act_bar(int item) {
    switch (item) {
        case 1: ask_confirmation(PanelKind::ExitGame); break;
        case 2: ask_confirmation(PanelKind::ToTitle); break;
        case 3: open_save_screen(); break;
        case 4: open_load_screen(); break;
        case 5: open_config(); break;
        case 6: change_screen_mode(0); break;
        case 7:
            if (S(1) == 2) ask_confirmation(PanelKind::EndReplay);
            break;
        default: break;
    }
}

// Takes a 0-based button index, which system_menu_release passes as pressed - 1.
void act_side(int button) {
    switch (button) {
        case SDB_END: ask_confirmation(PanelKind::ExitGame); break;
        case SDB_TITLE: ask_confirmation(PanelKind::ToTitle); break;
        // In the viewer mode the viewer ends and play returns to the title at once. Otherwise the
        // replay end is only confirmed, and only while S(1) is 2.
        case SDB_VW_EXIT:
            if (g_modes.game_mode == MODE_VIEWER) {
                end_viewer();
                return_to_title();
            } else if (S(1) == 2) {
                ask_confirmation(PanelKind::EndReplay);
            }
            break;
        case SDB_CG_EXIT: end_viewer(); break;
        case SDB_SAVE: open_save_screen(); break;
        case SDB_LOAD: open_load_screen(); break;
        case SDB_QSV: quick_button_action(5); break;
        case SDB_QLD: quick_button_action(6); break;
        case SDB_BLOG: quick_button_action(3); break;
        case SDB_AUTO: quick_button_action(4); break;
        case SDB_SKIP: quick_button_action(1); break;
        case SDB_CFG: quick_button_action(9); break;
        default: break;
    }
}

}  // namespace

// Kind 1 is the pointer menu, 2 the top bar and 3 the side menu; any other kind is ignored.
void open_system_menu(int kind) {
    if (kind < 1 || kind > 3) return;
    if (kind == 3 && other_screen_open()) return;
    // Any open menu is closed first and the state is reset, so no item, press or slide carries
    // over.
    close_system_menu();
    SystemMenu& m = g_system.menu;
    m = SystemMenu{};
    update_window_menu_state(3);
    const int n = item_count(kind);
    // One flag per item, all enabled, before the rules below turn some of them off.
    m.enabled.assign(static_cast<size_t>(n), true);
    const bool pointer = kind == 1;
    // Save, load and configuration by S0.
    auto disable_caption = [&](const char* utf8) {
        // Disables the item whose caption matches. The side menu is left to its own rules further
        // down, because caption only reads the pointer and bar tables.
        for (int i = 0; i < n; ++i)
            if (kind != 3 && std::string(caption(kind, i)) == utf8) disable(i);
    };
    if (S(0) >= 1) disable_caption(pointer ? "Ｑセーブ" : "セーブ");
    if (S(0) >= 2) disable_caption(pointer ? "Ｑロード" : "ロード");
    if (S(0) >= 3 && !pointer) disable_caption("設定");
    if (pointer && S(809) == 0 && G(65) < 2) disable_caption("スキップ");
    if (g_script.title_return_locked && !pointer) disable_caption("タイトルヘ");
    // At the title (TITLEMODE 1) there is nothing to skip and no title to return to.
    if (g_title.title_mode == 1) disable_caption(pointer ? "スキップ" : "タイトルヘ");
    // While the configuration screen or the save and load screen is open, the bar keeps only its
    // first two items, game exit and title.
    if (kind == 2 && other_screen_open())
        for (int i = 2; i < 7; ++i) disable(i);
    g_system.system_menu_kind = kind;

    if (kind == 1) {
        m.w = kPointerMenuWidth;
        m.h = n * kRowHeight + 2;
        // The pointer menu opens at the pointer but is kept on screen. For example, on an
        // 800-pixel-wide screen x is at most 704.
        m.x = std::clamp(g_input.pointer_x, 0, std::max(g_def.screen_width - m.w, 0));
        m.y = std::clamp(g_input.pointer_y, 0, std::max(g_def.screen_height - m.h, 0));
        draw_menu_picture();
    } else if (kind == 2) {
        m.w = g_def.screen_width;
        m.h = kBarHeight;
        draw_menu_picture();
    } else {
        // Side-menu buttons follow the states above.
        const int s0 = S(0);
        // Later lines override earlier ones. The CG exit button is turned on again while a viewer
        // picture is shown, and the viewer exit button while S(1) is 2, after the lines above
        // turned them off.
        auto off = [&](int b) { m.enabled[static_cast<size_t>(b)] = false; };
        off(SDB_VW_EXIT);
        off(SDB_CG_EXIT);
        if (g_script.title_return_locked || g_title.title_mode == 1) off(SDB_TITLE);
        if (s0 >= 1) { off(SDB_SAVE); off(SDB_QSV); }
        if (s0 >= 2) { off(SDB_LOAD); off(SDB_QLD); }
        if (s0 >= 3) off(SDB_CFG);
        if (g_modes.overlay_screen != OVERLAY_NONE) { off(SDB_SAVE); off(SDB_LOAD); off(SDB_CFG); }
        if (g_system.viewer_picture_shown) {
            m.enabled[SDB_CG_EXIT] = true;
            off(SDB_END);
            off(SDB_TITLE);
            off(SDB_VW_EXIT);
            off(SDB_CFG);
        }
        if (S(1) == 2) m.enabled[SDB_VW_EXIT] = true;
        if (S(1) == 0) { off(SDB_BLOG); off(SDB_AUTO); off(SDB_SKIP); }
        // A slide of 8 makes draw_system_menu bring the menu in over eight frames; G(62) nonzero
        // shows it at once.
        m.slide = G(62) != 0 ? 0 : 8;
        side_picture();
    }
}

void close_system_menu() {
    SystemMenu& m = g_system.menu;
    kit::release_texture(m.texture);
    kit::release_pixel_image(m.image);
    // The window menu state is updated only when a menu was actually open.
    const bool was_open = g_system.system_menu_kind != 0;
    m = SystemMenu{};
    g_system.system_menu_kind = 0;
    if (was_open) update_window_menu_state();
}

// Returns whether the right press was used; false lets the caller treat it otherwise.
bool right_button_action() {
    if (g_script.movie_running || g_script.sequence_fps != 0 || g_system.confirm_panel_open)
        return false;
    // With skip or auto on, the right button goes to that mode's quick action before any menu is
    // considered; skip wins when both are set.
    if (g_text.skip_mode || g_text.auto_mode != 0) {
        if (g_text.skip_mode) quick_button_action(1);
        else quick_button_action(4);
        return true;
    }
    if (g_modes.game_mode == MODE_BATTLE || S(1) == 0 || g_modes.overlay_screen != OVERLAY_NONE)
        return false;
    // G(66) picks the right-button action. Value 3 defers to right_click_alt_action, and unknown
    // values leave the press unused.
    switch (G(66)) {
        case 0:
            // From S(0) = 3 on, the pointer menu does not open.
            if (S(0) >= 3) return false;
            open_system_menu(1);
            return true;
        case 1: quick_button_action(2); return true;
        case 2: quick_button_action(1); return true;
        case 3:
            switch (g_def.right_click_alt_action) {
                case 0: quick_button_action(9); return true;
                case 1: quick_button_action(16); return true;
                case 2: quick_button_action(4); return true;
                default: return false;
            }
        case 4: quick_button_action(16); return true;
        default: return false;
    }
}

// With no menu open, only the right button matters. The result tells whether a menu used the
// press.
bool system_menu_press(int buttons) {
    const int kind = g_system.system_menu_kind;
    if (kind == 0) return (buttons & BUTTON_RIGHT) != 0 && right_button_action();
    SystemMenu& m = g_system.menu;
    if (kind == 1) {
        // The item is read before closing, since close_system_menu resets the menu state.
        const int item = m.item;
        close_system_menu();
        // Any button closes the pointer menu; only a left press on a hovered row, which hover
        // allows only for enabled rows, acts.
        if ((buttons & BUTTON_LEFT) && item != 0) act_pointer(item);
        return true;
    }
    if (kind == 2) {
        // A left press over no item stays unused and the bar stays open.
        if ((buttons & BUTTON_LEFT) && m.item != 0) {
            const int item = m.item;
            close_system_menu();
            act_bar(item);
            return true;
        }
        if (buttons & BUTTON_RIGHT) {
            close_system_menu();
            return true;
        }
        return false;
    }
    return false;   // the side menu takes its presses through side_menu_click
}

void side_menu_click(int buttons) {
    SystemMenu& m = g_system.menu;
    if (buttons & BUTTON_RIGHT) {
        close_system_menu();
        return;
    }
    // The left press only marks the hovered button; the action happens on release in
    // system_menu_release.
    if (buttons & BUTTON_LEFT) m.pressed = m.item;
}

void system_menu_release(int buttons) {
    SystemMenu& m = g_system.menu;
    // Acts only on a left release after a left press on a button. The 0-based index is taken
    // before closing clears pressed.
    if (g_system.system_menu_kind != 3 || (buttons & BUTTON_LEFT) == 0 || m.pressed == 0) return;
    const int button = m.pressed - 1;
    close_system_menu();
    act_side(button);
}

void side_menu_hover() {
    SystemMenu& m = g_system.menu;
    // Hover is ignored while the menu is still sliding in.
    if (m.slide > 0) return;
    const int mx = g_input.pointer_x, my = g_input.pointer_y;
    // Moving left of or above the menu origin closes the menu.
    if (mx < g_sysdef.side_x || my < g_sysdef.side_y) {
        close_system_menu();
        return;
    }
    int item = 0;
    // Rectangles are tested relative to the menu origin; where they overlap, the last enabled one
    // wins.
    for (int i = 0; i < kSideButtons; ++i) {
        const SysRect& r = g_sysdef.side_buttons[static_cast<size_t>(i)];
        if (r.contains(mx - g_sysdef.side_x, my - g_sysdef.side_y) && m.enabled[static_cast<size_t>(i)])
            item = i + 1;
    }
    // The hover sound plays only on moving onto a different button, not on leaving one.
    if (item != m.item && item != 0) play_system_se(4);
    m.item = item;
}

void system_menu_hover() {
    SystemMenu& m = g_system.menu;
    const int kind = g_system.system_menu_kind;
    const int mx = g_input.pointer_x, my = g_input.pointer_y;
    // With no menu open, hovering may open one. The side menu opens when side_menu is nonzero and
    // the pointer is within that many pixels of the right edge. Otherwise the top bar opens in
    // screen modes 1 and 2 with the pointer in the top 24 rows.
    if (kind == 0) {
        if (g_system.confirm_panel_open) return;
        const int w = g_sysdef.side_menu;
        if (w != 0) {
            if (mx >= g_def.screen_width - w && mx < g_def.screen_width && my >= 0 &&
                my < g_def.screen_height)
                open_system_menu(3);
        } else if ((g_system.screen_mode == 1 || g_system.screen_mode == 2) && my >= 0 &&
                   my < kBarHeight && mx >= 0 && mx < g_def.screen_width) {
            open_system_menu(2);
        }
        return;
    }
    if (kind == 3) {
        side_menu_hover();
        return;
    }
    int item = 0;
    if (kind == 1) {
        // The bottom two pixels are excluded. With m.y at 100, a pointer at y 145 gives row 45 /
        // 20 + 1 = 3.
        if (mx >= m.x && mx < m.x + m.w && my >= m.y && my < m.y + m.h - 2) {
            const int row = (my - m.y) / kRowHeight + 1;
            if (row >= 1 && row <= item_count(1) && m.enabled[static_cast<size_t>(row - 1)]) item = row;
        }
    } else {
        // Leaving the 24-pixel bar downwards closes it.
        if (my > 23) {
            close_system_menu();
            return;
        }
        // The cell comes from division: x = 250 gives 250 / 120 + 1 = 3.
        if (mx >= 16 && mx <= 855) {
            const int cell = mx / kBarCell + 1;
            if (cell >= 1 && cell <= item_count(2) && m.enabled[static_cast<size_t>(cell - 1)])
                item = cell;
        }
    }
    // Only a change of item plays the sound and redraws the picture.
    if (item != m.item) {
        if (item != 0) play_system_se(4);
        m.item = item;
        draw_menu_picture();
    }
}

void draw_system_menu() {
    SystemMenu& m = g_system.menu;
    const int kind = g_system.system_menu_kind;
    if (kind == 0 || m.texture < 0) return;
    if (kind == 3) {
        const int x = g_sysdef.side_x, y = g_sysdef.side_y;
        // Each slide frame draws the menu an eighth of its width further left and raises alpha by
        // 40. Slide 8 draws at full offset with alpha 0, slide 2 at a quarter width with alpha
        // 240, and slide 1 capped at 255. The count then drops by one.
        if (m.slide > 0) {
            kit::set_blend(kit::Blend::Alpha, std::min(320 - 40 * m.slide, 255));
            kit::draw(m.texture, x + m.w * m.slide / 8, y, true);
            kit::set_blend(kit::Blend::None, 255);
            --m.slide;
            return;
        }
        kit::set_blend(kit::Blend::Alpha, 255);
        kit::draw(m.texture, x, y, true);
        // A pressed button shows the click look, which takes precedence over the hover look.
        const int shown = m.pressed != 0 ? m.pressed : m.item;
        if (shown != 0) {
            const SysRect& r = g_sysdef.side_buttons[static_cast<size_t>(shown - 1)];
            const UiPicture& look = g_window.ui[m.pressed != 0 ? UI_SIDEM_CLICK : UI_SIDEM_ON];
            // The look picture's region at the button's own coordinates is drawn at the same place
            // relative to the menu.
            kit::draw_rect(look.texture, x + r.x1, y + r.y1, r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1,
                           true);
        }
        kit::set_blend(kit::Blend::None, 255);
        return;
    }
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw(m.texture, kind == 1 ? m.x : 0, kind == 1 ? m.y : 0, true);
    kit::set_blend(kit::Blend::None, 255);
}

}  // namespace vela
