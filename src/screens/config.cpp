// The configuration screen: opening and closing, the slots' actions, input and drawing.
#include "screens/config.h"

#include <algorithm>
#include <cstdio>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "core/init_settings.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/text.h"
#include "present/text_font.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/screen_mode.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

// The single configuration screen state; every function below reads or changes it, and
// open_config_screen fills it in afresh each time the screen opens.
ConfigScreen g_config;

// Puts the screen back to its start values and also resets the configuration definition, so slots
// and filters must be read again before the next opening.
void reset_config_state() {
    g_config = ConfigScreen{};
    // Marker images and textures start at -1 because the drawing code treats only handles of 0 or
    // more as present.
    g_config.marker.fill(-1);
    g_config.marker_tex.fill(-1);
    reset_config_definition();
}

namespace {

const ConfigSlot& slot_at(int s) { return g_config_slots[static_cast<size_t>(s)]; }
// A slot exists when its index is in range and its kind is non-zero; kind 2 marks a slider that
// also has step buttons.
bool has_slot(int s) { return s >= 0 && s < kConfigSlotCount && slot_at(s).kind != 0; }
// Slot 89 is the page switch, so its presence alone decides whether the voice-filter controls live
// on a page of their own or on the main page.
bool filter_page_exists() { return has_slot(89); }
bool per_character() { return g_def.per_character_voice != 0; }

// ---- Pictures --------------------------------------------------------------------------------

// A copy of a picture by name with its texture; -1 for both when it is missing.
void load_picture(const char* name, bool optional, int* image, int* texture) {
    // Releases the previous handles first, so loading again on a page switch replaces the old
    // pictures. The pixels are copied out of the cached picture, so the screen owns an image it
    // can turn back into a texture later. An optional picture that does not exist is simply
    // skipped.
    kit::release_texture(*texture);
    kit::release_pixel_image(*image);
    if (optional && !picture_exists(name)) return;
    int w = 0, h = 0;
    const int cached = load_pixel_image(name, &w, &h);
    if (cached < 0) return;
    *image = kit::make_pixel_image(w, h);
    if (*image < 0) return;
    kit::copy_pixel_rect(cached, 0, 0, w, h, *image, 0, 0);
    *texture = kit::make_texture(*image);
}

// The filters page and the main page each use three pictures: a base, an "on" look for lit slots,
// and an optional hover look.
void load_page_pictures() {
    ConfigScreen& c = g_config;
    const bool filters = c.page == CONFIG_PAGE_FILTERS;
    load_picture(filters ? "sys_pv1" : "sys_cfg1", false, &c.base, &c.base_tex);
    load_picture(filters ? "sys_pv2" : "sys_cfg2", false, &c.on, &c.on_tex);
    load_picture(filters ? "sys_pv4" : "sys_cfg4", true, &c.hover, &c.hover_tex);
}

// Frees every picture handle the screen loaded, including the ten marker pictures;
// close_config_screen calls it before leaving.
void release_pictures() {
    ConfigScreen& c = g_config;
    for (int* h : {&c.base_tex, &c.on_tex, &c.knob_tex, &c.hover_tex, &c.sample_tex})
        kit::release_texture(*h);
    for (int* h : {&c.base, &c.on, &c.knob, &c.hover, &c.sample}) kit::release_pixel_image(*h);
    for (size_t m = 0; m < c.marker.size(); ++m) {
        kit::release_texture(c.marker_tex[m]);
        kit::release_pixel_image(c.marker[m]);
    }
}

// ---- Settings ---------------------------------------------------------------------------------

int32_t& Gv(int n) { return g_vars.G[static_cast<size_t>(n)]; }

// Works on the unsigned value so that bit 31 (voice filter 31 in G45) can be set or cleared
// without trouble from the sign.
void set_bit(int var, int bit, bool on) {
    const uint32_t mask = 1u << bit;
    uint32_t v = static_cast<uint32_t>(Gv(var));
    v = on ? (v | mask) : (v & ~mask);
    Gv(var) = static_cast<int32_t>(v);
}
bool bit_of(int var, int bit) { return (static_cast<uint32_t>(Gv(var)) >> bit) & 1u; }

void recolour_window() { refresh_message_window(); }

// What a slider slot does after its variable changed.
void after_slider(int s) {
    // Volume sliders (main volumes, filter volumes and per-character volumes) re-apply the volumes
    // at once; slots 84-86 colour the message window, so it is redrawn.
    if ((s >= 23 && s <= 27) || (s >= 100 && s <= 131) || (s >= 240 && s <= 249)) apply_volumes();
    if (s >= 84 && s <= 86) recolour_window();
}

// Filter volume sliders 100-131 count as sliders only where they are shown: on the filters page,
// or on the main page when no filter page exists.
bool is_slider(int s) {
    return (s >= 23 && s <= 27) || s == 29 || s == 71 || s == 81 || (s >= 84 && s <= 86) ||
           (s >= 238 && s <= 249) ||
           (s >= 100 && s <= 131 && (g_config.page == CONFIG_PAGE_FILTERS || !filter_page_exists()));
}

// The voice test: the first voice filter's name + "_TEST", else "CV_TEST".
void voice_test() {
    // The test voice is built from the first voice filter's name, e.g. a filter named "AKI" plays
    // "AKI_TEST".
    const std::string& first = g_config_def.filters[0].name;
    play_voice(first.empty() ? "CV_TEST" : first + "_TEST");
}

// The mute buttons of voice filter i (slots 164 + 2i and 165 + 2i).
void filter_mute(int s) {
    // Slots come in pairs per filter: 164 + 2i clears filter i's bit in G45 and 165 + 2i sets it.
    // For example, slot 167 gives i = 1 and b = 1, so bit 1 is set. When only one slot of the pair
    // exists, a press toggles the bit instead.
    const int i = (s - 164) / 2;
    int b = s % 2;
    if (has_slot(165 + 2 * i) && has_slot(164 + 2 * i)) {
        set_bit(45, i, b == 1);
    } else {
        b = bit_of(45, i) ? 0 : 1;
        set_bit(45, i, b == 1);
    }
    // Filters that share filter i's volume follow its mute (filter 0's sharers do not).
    if (i != 0) {
        // A filter follows filter i when its x is -1 and its y names i; each such filter takes the
        // same bit as filter i.
        for (int j = 0; j < 32; ++j) {
            const VoiceFilter& f = g_config_def.filters[static_cast<size_t>(j)];
            if (j != i && f.x == -1 && f.y == i) set_bit(45, j, b == 1);
        }
    }
}

void category_mute(int s) {
    // Slots 250-269 form ten pairs for G81. An even slot sets bit j and an odd slot clears it. An
    // even slot whose odd partner is missing toggles the bit instead; slot 254, for instance,
    // works on bit 2.
    const int j = (s - 250) / 2;
    if (s % 2 == 1 || has_slot(s + 1)) set_bit(81, j, s % 2 == 0);
    else set_bit(81, j, !bit_of(81, j));
    apply_mutes();
}

// Flips between the two pages; clearing the hover keeps a slot of the old page from being lit, and
// the page's three pictures are reloaded.
void switch_page() {
    ConfigScreen& c = g_config;
    c.page = c.page == CONFIG_PAGE_MAIN ? CONFIG_PAGE_FILTERS : CONFIG_PAGE_MAIN;
    c.hovered_slot = 0;
    load_page_pictures();
}

// ---- Font panel -----------------------------------------------------------------------------

// The font panel lists the installed Japanese faces, 16 to a column and at most 48 to a page.
constexpr uint32_t kPanelHovered = 0xFFFFFF00, kPanelChosen = 0xFF00FF00, kPanelPlain = 0xFFD0D0D0;

const std::vector<std::string>& font_names() { return g_init.font_list; }

void draw_font_panel() {
    ConfigScreen::FontPanel& f = g_config.font;
    if (f.picture < 0) return;
    // Repaints the whole panel picture on each call, then stamps the frame, up to 48 names and the
    // header items onto it.
    kit::fill_pixel_image(f.picture, 0xD0404040);
    // A white frame one pixel wide.
    uint8_t* px = kit::pixel_image_pixels(f.picture);
    // Only the outermost row and column of pixels are written, with all four bytes at 255.
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            if (x != 0 && y != 0 && x != f.w - 1 && y != f.h - 1) continue;
            uint8_t* p = px + (static_cast<size_t>(y) * f.w + x) * 4;
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    }
    const auto& names = font_names();
    // Names are laid out 16 to a column, 200 pixels apart, with rows 20 pixels apart starting at y
    // 32. For example, entry i = 17 lands at x 208, y 52.
    for (int i = 0; i < 48; ++i) {
        const int n = f.page * 48 + i;
        if (n >= static_cast<int>(names.size())) break;
        // Hovered and selected are 1-based entry numbers (0 meaning none), so entry n is compared
        // with n + 1; the hover colour wins over the chosen one.
        const uint32_t colour = f.hovered == n + 1    ? kPanelHovered
                                : f.selected == n + 1 ? kPanelChosen
                                                      : kPanelPlain;
        stamp_small_text(names[static_cast<size_t>(n)], i / 16 * 200 + 8, (i % 16) * 20 + 32,
                         f.picture, colour, 180);
    }
    // Header items use the codes 110-113 that font_panel_item returns; the bold item shows the
    // current setting as chosen.
    const bool bold = g_settings.font_bold != 0;
    stamp_small_text("\x91\xbe\x8e\x9a", 250, 4, f.picture,   // "太字"
                     f.hovered == 110 ? kPanelHovered : bold ? kPanelChosen : kPanelPlain, 40);
    stamp_small_text("\x93\x4b\x97\x70\x8f\x49\x97\xb9", 290, 4, f.picture,   // "適用終了"
                     f.hovered == 111 ? kPanelHovered : kPanelPlain, 64);
    // The page arrows are drawn, and can be hit, only when there is more than one page.
    if (f.pages > 1) {
        stamp_small_text("\x81\xa9", 356, 4, f.picture, f.hovered == 112 ? kPanelHovered : kPanelPlain,
                         16);
        stamp_small_text("\x81\xa8", 374, 4, f.picture, f.hovered == 113 ? kPanelHovered : kPanelPlain,
                         16);
    }
    // The texture is refreshed in place; only when there is none, or the update fails, is it
    // released and made again.
    if (f.texture < 0 || !kit::update_texture(f.texture, f.picture)) {
        kit::release_texture(f.texture);
        f.texture = kit::make_texture(f.picture);
    }
}

// With restore set, bold and both adjustments go back to the values saved when the panel opened;
// the font name itself is never set before Apply, so it needs no restoring.
void close_font_panel(bool restore) {
    ConfigScreen::FontPanel& f = g_config.font;
    if (restore) {
        g_settings.font_bold = f.saved_bold ? 1 : 0;
        g_settings.font_adj = f.saved_adjust[0];
        g_settings.font_y_adj = f.saved_adjust[1];
    }
    kit::release_texture(f.texture);
    kit::release_pixel_image(f.picture);
    // Resetting the struct leaves open false and the handles at their default values.
    f = ConfigScreen::FontPanel{};
}

void open_font_panel() {
    ConfigScreen::FontPanel& f = g_config.font;
    // Closes any earlier panel without restoring, then saves the current bold and adjustment
    // values for a later cancel.
    close_font_panel(false);
    f.saved_bold = g_settings.font_bold != 0;
    f.saved_adjust[0] = g_settings.font_adj;
    f.saved_adjust[1] = g_settings.font_y_adj;
    const auto& names = font_names();
    const int n = static_cast<int>(names.size());
    // Up to 16 faces use two columns and one row per face. More faces use 16 rows and up to three
    // columns. For 20 faces, columns = 20 / 16 + 1 = 2, so the panel is 400 by 352.
    if (n < 17) {
        f.columns = 2;
        f.rows = n;
    } else {
        f.columns = n > 47 ? 3 : n / 16 + 1;
        f.rows = 16;
    }
    // The page count is n / 48 + 1; for example, 50 faces give 2 pages.
    f.pages = n / 48 + 1;
    f.page = 0;
    f.w = f.columns * 200;
    f.h = f.rows * 20 + 32;
    // The panel is centred, with the extra 16 and 32 pixels taken off the free space before
    // halving.
    f.x = (g_def.screen_width - f.w - 16) / 2;
    f.y = (g_def.screen_height - f.h - 32) / 2;
    f.selected = 0;
    // Marks the current font as selected; a name listed twice ends on its last match.
    for (int i = 0; i < n; ++i) {
        if (names[static_cast<size_t>(i)] == g_settings.font_name) f.selected = i + 1;
    }
    f.picture = kit::make_pixel_image(f.w, f.h);
    f.open = true;
    draw_font_panel();
}

// The panel item at a point relative to the panel's corner; 0 none.
int font_panel_item(int px, int py) {
    // Returns a 1-based entry number, a header code 110-113, or 0 for nothing.
    const ConfigScreen::FontPanel& f = g_config.font;
    if (px < 0 || py < 0 || px >= f.w || py >= f.h) return 0;
    // The top 32 pixels are the header. Only x below 400 can hit anything there, and the arrows
    // count only when there are several pages.
    if (py < 32) {
        if (px >= 400) return 0;
        if (px >= 374) return f.pages > 1 ? 113 : 0;
        if (px >= 356) return f.pages > 1 ? 112 : 0;
        if (px >= 290) return 111;
        if (px >= 250) return 110;
        return 0;
    }
    // The row plus the column times 16 plus the page offset gives the entry. For example, px 250
    // and py 92 on page 0 give 3 + 16 + 1 = 20. A number past the list end gives 0.
    const int entry = (py - 32) / 20 + px / 200 * 16 + 1 + f.page * 48;
    return entry <= static_cast<int>(font_names().size()) ? entry : 0;
}

// The pointer is made relative to the panel's corner, and the panel is redrawn only when the
// hovered item changes.
void font_panel_hover(int px, int py) {
    ConfigScreen::FontPanel& f = g_config.font;
    const int item = font_panel_item(px - f.x, py - f.y);
    if (item == f.hovered) return;
    f.hovered = item;
    draw_font_panel();
}

void font_panel_press(int buttons) {
    ConfigScreen::FontPanel& f = g_config.font;
    // A right click, or a click on nothing, cancels: the panel closes and the saved bold and
    // adjustments come back.
    if ((buttons & BUTTON_RIGHT) || f.hovered == 0) {
        close_font_panel(true);
        return;
    }
    // Picking a name only marks it; the font changes only when item 111 is pressed.
    if (f.hovered < 110) {
        f.selected = f.hovered;
    } else if (f.hovered == 110) {
        // Bold takes effect at once in the settings; a later cancel restores it.
        g_settings.font_bold = g_settings.font_bold != 0 ? 0 : 1;
    } else if (f.hovered == 112 || f.hovered == 113) {
        // Adding pages - 1 steps back with wrap-around. For example, with 2 pages, page 0 goes to
        // page 1.
        f.page = (f.page + (f.hovered == 113 ? 1 : f.pages - 1)) % f.pages;
    } else if (f.hovered == 111) {
        // The selected name becomes the font. The atlas, the shared hiragana and the window are
        // then rebuilt in that order, and the panel closes without restoring.
        if (f.selected > 0 && f.selected <= static_cast<int>(font_names().size()))
            g_settings.font_name = font_names()[static_cast<size_t>(f.selected - 1)];
        build_font_atlas();
        make_shared_hiragana();
        refresh_message_window();
        close_font_panel(false);
        return;
    }
    draw_font_panel();
}

}  // namespace

// ---- The slots ------------------------------------------------------------------------------

int slider_variable(int s) {
    // Maps a slider slot to its G variable, e.g. 25 to G92 and 105 to G15. Slots 84-86 run
    // backwards, so 85 maps to G47. Slots that are not sliders give -1.
    if (s >= 23 && s <= 27) return 90 + (s - 23);
    if (s >= 84 && s <= 86) return 48 - (s - 84);
    if (s >= 100 && s <= 131) return 10 + (s - 100);
    if (s >= 240 && s <= 249) return 71 + (s - 240);
    switch (s) {
        case 29: return 67;
        case 71: return 69;
        case 81: return 58;
        case 238: return 43;
        case 239: return 44;
        default: return -1;
    }
}

// Turns a pointer x into a value from 0 to 255. On kind-2 sliders, step part 1 or 2 instead moves
// the current value by 16 within 0-255.
int slider_value(int s, int px, int v, int step_part, int knob_width) {
    const ConfigSlot& r = slot_at(s);
    if (step_part == 1 && r.kind == 2) return std::max(v - 16, 0);
    if (step_part == 2 && r.kind == 2) return std::min(v + 16, 255);
    const int k = knob_width;
    // Half a knob width at each end counts as the end itself, so the extremes can always be
    // reached.
    if (px < r.x1 + k / 2) return 0;
    if (px >= r.x2 - k / 2) return 255;
    const int span = r.x2 - r.x1 - k;
    if (span <= 0) return 255;
    // For example, with x1 100, x2 356 and a knob 20 wide, the span is 236, and px 200 gives 90 *
    // 255 / 236 = 97.
    return std::clamp((px - r.x1 - k / 2) * 255 / span, 0, 255);
}

// Performs the action of slot s. Sliders come first and read the current pointer x; the other
// slots either choose a value, toggle one, play a test sound or navigate.
void config_slot_action(int s) {
    ConfigScreen& c = g_config;
    const int slider = slider_variable(s);
    if (slider >= 0 && is_slider(s)) {
        Gv(slider) = slider_value(s, g_input.pointer_x, Gv(slider), c.step_part, c.knob_width);
        after_slider(s);
        return;
    }
    // Slots 0-2 change the screen mode. The 10-frame input guard then ignores pointer and press
    // events while the mode settles.
    if (s >= 0 && s <= 2) {
        change_screen_mode(s);
        c.input_guard = 10;
    } else if (s == 3 || s == 4) {
        Gv(61) = s - 3;
    } else if (s == 5 || s == 6) {
        Gv(62) = s - 5;
    } else if (s == 7 || s == 8) {
        Gv(63) = s - 7;
    } else if (s == 9 || s == 10) {
        Gv(64) = s - 9;
    } else if (s >= 11 && s <= 13) {
        Gv(65) = s - 11;
    } else if (s >= 14 && s <= 18) {
        Gv(66) = s - 14;
    } else if (s >= 19 && s <= 22) {
        // Slots 19-22 toggle G95-G98 between 0 and 1, then the mutes are re-applied.
        Gv(95 + s - 19) = Gv(95 + s - 19) != 0 ? 0 : 1;
        apply_mutes();
    } else if (s == 28) {
        voice_test();
    } else if (s == 30) {
        open_font_panel();
    } else if (s == 31) {
        Gv(68) = Gv(68) != 0 ? 0 : 1;
    } else if (s >= 32 && s <= 47) {
        set_bit(70, s - 32, !bit_of(70, s - 32));
        apply_mutes();
    } else if (s >= 48 && s <= 63) {
        // Sixteen slots form four groups of four choices. For example, slot 54 sets G87 to 2.
        Gv(86 + (s - 48) / 4) = (s - 48) % 4;
    } else if (s == 64) {
        close_config_screen(false);
    } else if (s == 65) {
        close_config_screen(true);
    } else if (s == 66) {
        restore_config_defaults();
    } else if (s == 67 || s == 68) {
        // The screen closes first, keeping its changes, and only then is the confirmation or the
        // save or load screen opened.
        close_config_screen(false);
        ask_confirmation(s == 67 ? PanelKind::ReturnToTitle : PanelKind::Quit);
    } else if (s == 69 || s == 70) {
        close_config_screen(false);
        if (s == 69) open_save_screen();
        else open_load_screen();
    } else if (s == 72) {
        Gv(59) = Gv(59) != 0 ? 0 : 1;
    } else if (s >= 73 && s <= 80) {
        // Four pairs of choices: for example, slot 76 sets G55 to 1.
        Gv(54 + (s - 73) / 2) = (s - 73) % 2;
    } else if (s == 83) {
        Gv(49) = Gv(49) != 0 ? 0 : 1;
        recolour_window();
    } else if (s == 87) {
        play_se("SE_TEST");
    } else if (s == 88) {
        play_loop_se("LPSE_TEST", 0);
    } else if (s == 89) {
        switch_page();
    } else if (s >= 90 && s <= 94) {
        Gv(58) = s - 90;
    } else if (s >= 95 && s <= 99) {
        Gv(69) = s - 95;
    } else if (s >= 132 && s <= 163) {
        const std::string& name = g_config_def.filters[static_cast<size_t>(s - 132)].name;
        if (!name.empty()) play_voice(name + "_TEST");
    } else if (s >= 164 && s <= 227) {
        filter_mute(s);
    } else if (s == 228 || s == 229) {
        Gv(60) = s - 228;
    } else if (s == 230) {
        Gv(53) = Gv(53) != 0 ? 0 : 1;
        apply_mutes();
    } else if (s == 231 || s == 232) {
        Gv(82) = s - 231;
    } else if (s >= 233 && s <= 236) {
        Gv(52) = s - 233;
    } else if (s == 237) {
        Gv(67) = 0;
    } else if (s >= 250 && s <= 269) {
        category_mute(s);
    } else if (s >= 270 && s <= 274) {
        const std::string& name = g_config_def.test_names[static_cast<size_t>(s - 270)];
        switch (s) {
            case 270: play_voice(name); break;
            case 271: play_se(name); break;
            case 272: play_loop_se(name, 0); break;
            case 273: play_system_se(1); break;
            default: play_background_voice(name); break;
        }
    } else if (s == 275) {
        // Slot 275 sets a fixed group of text settings at once: G49, G62, G55, G65, and G58 to
        // 255.
        Gv(49) = 1;
        Gv(62) = 1;
        Gv(55) = 1;
        Gv(65) = 1;
        Gv(58) = 255;
    } else if (s >= 280 && s <= 289) {
        // Slots 280-289 raise and slots 290-299 lower per-character volumes G71-G80 by 16, within
        // 0-255.
        Gv(71 + s - 280) = std::min(Gv(71 + s - 280) + 16, 255);
        apply_volumes();
    } else if (s >= 290 && s <= 299) {
        Gv(71 + s - 290) = std::max(Gv(71 + s - 290) - 16, 0);
        apply_volumes();
    }
}

// ---- Opening and closing -----------------------------------------------------------------------

void open_config_screen(bool quiet) {
    // The screen does not open while sequence_fps is non-zero.
    if (g_script.sequence_fps != 0) return;
    ConfigScreen& c = g_config;
    // A hidden window is faded back in before the overlay becomes the configuration screen.
    if (g_modes.overlay_screen == OVERLAY_WINDOW_HIDDEN) fade_window_in(500);
    g_modes.overlay_screen = OVERLAY_CONFIG;
    update_window_menu_state();
    finish_typing();
    if (!quiet) start_transition(1);
    play_system_se(5);

    c.page = CONFIG_PAGE_MAIN;
    load_page_pictures();
    load_picture("sys_cfg3", false, &c.knob, &c.knob_tex);
    c.knob_width = 0;
    // The knob's width is used only in knob mode (volume_knob 0); a notched bar draws filled
    // widths instead, and its width stays 0.
    if (c.knob >= 0 && g_config_def.volume_knob == 0) {
        int h = 0;
        kit::pixel_image_size(c.knob, &c.knob_width, &h);
    }
    load_picture("sys_cfg_sample", true, &c.sample, &c.sample_tex);
    for (int m = 1; m <= 10; ++m) {
        char name[16];
        std::snprintf(name, sizeof name, "CFG_OM%d", m);
        load_picture(name, true, &c.marker[static_cast<size_t>(m - 1)],
                     &c.marker_tex[static_cast<size_t>(m - 1)]);
    }
    // Option group values are read from the addresses in the definition into G86-G89 before the
    // snapshot, so a cancel returns to what was read.
    for (int g = 0; g < 4; ++g) {
        const int32_t address = g_def.option_group_value[static_cast<size_t>(g)];
        if (address != 0) Gv(86 + g) = read_variable(static_cast<uint32_t>(address));
    }
    // Variables G0-G99 and the screen mode are saved so that closing with restore can put them
    // back.
    std::copy(g_vars.G.begin(), g_vars.G.begin() + 100, c.snapshot.begin());
    c.snapshot_mode = g_system.screen_mode;
    // When step buttons are defined, these sliders become kind 2, which enables the step-button
    // hits and the ±16 steps.
    if (g_def.step_buttons[4] != 0) {
        for (int s : {23, 24, 25, 26, 27, 29, 71, 81, 238, 239}) {
            if (has_slot(s)) g_config_slots[static_cast<size_t>(s)].kind = 2;
        }
    }
    c.dragging = false;
    c.hovered_slot = 0;
    c.step_part = 0;
    c.input_guard = 0;
    c.open = true;
}

// Does nothing when the screen is not open. A panel still open is cancelled, and the global sound
// setting is written whichever way the screen closes.
void close_config_screen(bool restore) {
    ConfigScreen& c = g_config;
    if (!c.open) return;
    release_pictures();
    close_font_panel(true);
    c.open = false;
    c.dragging = false;
    g_modes.overlay_screen = OVERLAY_NONE;
    update_window_menu_state();
    write_setting_number(setting::SOUND_GLOBAL, Gv(57));
    g_settings.sound_global = Gv(57);
    // Restore copies the snapshot back and re-applies the screen mode, mutes and volumes; keeping
    // the changes writes the mode and movie type instead.
    if (restore) {
        play_system_se(2);
        std::copy(c.snapshot.begin(), c.snapshot.end(), g_vars.G.begin());
        change_screen_mode(c.snapshot_mode);
        apply_mutes();
        apply_volumes();
    } else {
        play_system_se(3);
        write_setting_number(setting::CFG_SCR, g_system.screen_mode);
        write_setting_number(setting::MOVIE_TYPE, Gv(52));
        g_settings.movie_type = Gv(52);
    }
    write_option_group_settings();
    // The background voice and the looping effect come back as remembered (a mute turned off on
    // the screen brings them back); one that still plays goes on undisturbed.
    restore_background_voice();
    restart_loop_sounds();
    apply_text_speed();
    stop_voice();
    release_wait_effect();
    store_common_data();
}

// Resets the settings variables from the definition's defaults and clears a fixed list of toggles
// and choices. Volumes and mutes are then re-applied before the sound state is restored.
void restore_config_defaults() {
    const auto& d = g_def.setting_default;
    Gv(66) = d[1];
    Gv(63) = d[2];
    Gv(54) = d[3];
    Gv(55) = d[4];
    Gv(56) = d[5];
    Gv(57) = d[6];
    Gv(48) = d[8];
    Gv(47) = d[9];
    Gv(46) = d[10];
    Gv(69) = config_default_auto_speed();
    Gv(58) = config_default_text_speed();
    Gv(65) = d[13];
    for (int i = 0; i < 5; ++i) Gv(90 + i) = g_def.setting_default_b[static_cast<size_t>(i + 1)];
    for (int i = 0; i < 32; ++i) {
        const VoiceFilter& f = g_config_def.filters[static_cast<size_t>(i)];
        // A filter with no name takes its group's default volume, and a named one takes its own
        // default.
        Gv(10 + i) = f.name.empty() ? g_def.voice_group_volume_default[static_cast<size_t>(i)]
                                    : f.default_volume;
    }
    Gv(67) = g_def.setting_default_b[0];
    // G81 holds the per-character mute bits, so it is cleared only in per-character mode.
    if (per_character()) Gv(81) = 0;
    for (int v : {61, 62, 64, 68, 53, 95, 96, 97, 98, 70, 86, 87, 88, 89, 45}) Gv(v) = 0;
    apply_volumes();
    apply_mutes();
    restore_sound_state();
}

// ---- Input ----------------------------------------------------------------------------------

namespace {

bool inside(const ConfigSlot& r, int px, int py) {
    return px >= r.x1 && px < r.x2 && py >= r.y1 && py < r.y2;
}

bool inside_box(int x, int y, int w, int h, int px, int py) {
    return px >= x && px < x + w && py >= y && py < y + h;
}

// The slot under the pointer (+ 1, 0 none) and the part of it.
int hit_slot(int px, int py, int* part) {
    *part = 0;
    // Returns the slot number plus 1, or 0 for none; part tells whether a step button (1 minus, 2
    // plus) or the body (0) was hit.
    const bool filters = g_config.page == CONFIG_PAGE_FILTERS;
    // On the filters page, the page switch is checked first and returned as 90; the scan then
    // starts at slot 100.
    if (filters && has_slot(89) && inside(slot_at(89), px, py)) return 90;
    const auto& b = g_def.step_buttons;
    for (int s = filters ? 100 : 0; s < kConfigSlotCount; ++s) {
        const ConfigSlot& r = slot_at(s);
        if (r.kind == 0) continue;
        // The text-window sample is shown, never pressed.
        if (s == 82) continue;
        // The body is tested before the step buttons, so the body wins where the two overlap. Step
        // buttons sit at offsets from x1 and y1 and are b[4] by b[5] in size.
        if (inside(r, px, py)) return s + 1;
        if (r.kind == 2 && b[4] > 0) {
            if (inside_box(r.x1 + b[0], r.y1 + b[1], b[4], b[5], px, py)) {
                *part = 1;
                return s + 1;
            }
            if (inside_box(r.x1 + b[2], r.y1 + b[3], b[4], b[5], px, py)) {
                *part = 2;
                return s + 1;
            }
        }
    }
    return 0;
}

}  // namespace

// The guard and the font panel take pointer moves before the slots do.
void config_pointer_move(int px, int py) {
    ConfigScreen& c = g_config;
    if (!c.open || c.input_guard > 0) return;
    if (c.font.open) {
        font_panel_hover(px, py);
        return;
    }
    int part = 0;
    int hovered = hit_slot(px, py, &part);
    // When a filter page exists, slots that belong to the other page (100-227 against the rest,
    // except 89) are never hovered.
    if (filter_page_exists() && hovered != 0) {
        const int s = hovered - 1;
        const bool filter_slot = s >= 100 && s <= 227;
        if ((c.page == CONFIG_PAGE_MAIN && filter_slot) ||
            (c.page == CONFIG_PAGE_FILTERS && !filter_slot && s != 89))
            hovered = 0;
    }
    // The hover sound plays only when a new, non-empty slot is entered.
    if (hovered != c.hovered_slot && hovered != 0) play_system_se(4);
    c.hovered_slot = hovered;
    c.step_part = part;
    // While the button is held, moving over a slider's body sets its value; a value that has not
    // changed triggers nothing.
    if (c.dragging && hovered != 0 && is_slider(hovered - 1) && part == 0) {
        const int s = hovered - 1;
        const int var = slider_variable(s);
        const int v = slider_value(s, px, Gv(var), 0, c.knob_width);
        if (v != Gv(var)) {
            Gv(var) = v;
            after_slider(s);
        }
    }
}

void config_press(int buttons) {
    ConfigScreen& c = g_config;
    if (!c.open || c.input_guard > 0) return;
    if (c.font.open) {
        font_panel_press(buttons);
        return;
    }
    // A right click leaves the filters page for the main page. On the main page it closes the
    // screen, restoring the snapshot only when slot 65, whose action closes with restore, exists.
    if (buttons & BUTTON_RIGHT) {
        if (c.page == CONFIG_PAGE_FILTERS) {
            play_system_se(2);
            switch_page();
        } else {
            close_config_screen(has_slot(65));
        }
        return;
    }
    if (c.hovered_slot == 0) return;
    const int s = c.hovered_slot - 1;
    // Dragging is set before the action, so later moves over the same slider keep changing it
    // until the button is released.
    c.dragging = true;
    // The press sound plays for slots below 87 except 28, 64 and 65, and for 164-269; the other
    // slots make their own sounds or none.
    if ((s < 87 && s != 28 && s != 64 && s != 65) || (s >= 164 && s < 270)) play_system_se(1);
    config_slot_action(s);
}

void config_release_buttons(int) { g_config.dragging = false; }

// Counts the input guard down by one each frame until pointer and press events are accepted again.
void config_frame_step() {
    if (g_config.input_guard > 0) --g_config.input_guard;
}

// ---- Drawing ------------------------------------------------------------------------------------

namespace {

// The screen is drawn relative to the composition origin, while picture coordinates stay as the
// slots define them.
int ox() { return g_compose.x0; }
int oy() { return g_compose.y0; }

// The slot's rectangle copied from a picture to its place.
void copy_slot_look(int texture, int s, int alpha = 255) {
    // Copies the slot's own rectangle from a same-sized picture to the same spot on screen. An
    // alpha below 255 blends it, and the blend is always reset afterwards.
    if (texture < 0 || !has_slot(s)) return;
    const ConfigSlot& r = slot_at(s);
    kit::set_blend(alpha >= 255 ? kit::Blend::None : kit::Blend::Alpha, alpha);
    kit::draw_rect(texture, r.x1 + ox(), r.y1 + oy(), r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, true);
    kit::set_blend(kit::Blend::None, 255);
}

void draw_on(int s) { copy_slot_look(g_config.on_tex, s); }

void draw_slider(int s, int v) {
    if (!has_slot(s)) return;
    const ConfigScreen& c = g_config;
    const ConfigSlot& r = slot_at(s);
    v = std::clamp(v, 0, 255);
    const int n = g_config_def.volume_knob;
    kit::set_blend(kit::Blend::None, 255);
    if (n > 0) {
        // A notched bar's fill width is rounded down to a multiple of n, but is at least 1 pixel
        // when v is above 0. For example, with width 256, n 10 and v 5, w is 0 and then becomes 1.
        int w = v * (r.x2 - r.x1) / 256 / n * n;
        if (v > 0) w = std::max(w, 1);
        if (w > 0 && c.on_tex >= 0)
            kit::draw_rect(c.on_tex, r.x1 + ox(), r.y1 + oy(), r.x1, r.y1, w, r.y2 - r.y1, true);
    } else if (c.knob_tex >= 0) {
        kit::set_blend(kit::Blend::Alpha, 255);
        // The knob's x moves over the width minus the knob, so v 255 places it just inside the
        // right end.
        kit::draw(c.knob_tex, r.x1 + ox() + v * (r.x2 - r.x1 - c.knob_width) / 256, r.y1 + oy(),
                  true);
        kit::set_blend(kit::Blend::None, 255);
    }
    const auto& b = g_def.step_buttons;
    // A hovered step button is lit from the "on" picture at its own offset.
    if (c.hovered_slot == s + 1 && c.step_part != 0 && b[4] > 0 && c.on_tex >= 0) {
        const int bx = r.x1 + (c.step_part == 1 ? b[0] : b[2]);
        const int by = r.y1 + (c.step_part == 1 ? b[1] : b[3]);
        kit::draw_rect(c.on_tex, bx + ox(), by + oy(), bx, by, b[4], b[5], true);
    }
}

// Each filter has a slider. A lone slot 164 + 2i is lit when bit i of G45 is set; with a pair, the
// slot lit is chosen by that bit.
void draw_filter_controls() {
    for (int i = 0; i < 32; ++i) {
        draw_slider(100 + i, Gv(10 + i));
        if (!has_slot(165 + 2 * i)) {
            if (bit_of(45, i)) draw_on(164 + 2 * i);
            continue;
        }
        if (has_slot(164 + 2 * i)) draw_on(164 + 2 * i + (bit_of(45, i) ? 1 : 0));
    }
}

void draw_sample() {
    const ConfigScreen& c = g_config;
    const int type = g_config_def.tw_sample_type;
    // Type 1 draws the "on" look at G67's opacity; type 0 draws a sample picture, or a piece of
    // the background, with the window base over it.
    if (!has_slot(82) && type == 0) return;
    const ConfigSlot& r = slot_at(82);
    const int w = r.x2 - r.x1, h = r.y2 - r.y1;
    // G67, clamped to 0-255, is the opacity given to the window in the sample.
    const int alpha = std::clamp(Gv(67), 0, 255);
    if (type == 1) {
        copy_slot_look(c.on_tex, 82, alpha);
        return;
    }
    if (type != 0) return;
    if (c.sample_tex >= 0) {
        kit::set_blend(kit::Blend::Alpha, 255);
        kit::draw(c.sample_tex, r.x1 + ox(), r.y1 + oy(), true);
    } else if (g_graph.background.texture >= 0) {
        kit::set_blend(kit::Blend::None, 255);
        kit::draw_rect(g_graph.background.texture, r.x1 + ox(), r.y1 + oy(), g_vars.S[184],
                       g_vars.S[185], w, h, false);
    }
    if (g_window.base.texture >= 0) {
        kit::set_blend(kit::Blend::Alpha, alpha);
        kit::draw_rect(g_window.base.texture, r.x1 + ox(), r.y1 + oy(), 0, 0, w, h, true);
    }
    kit::set_blend(kit::Blend::None, 255);
}

// Slots with a marker show the marker picture instead of the hover highlight.
bool hovered_has_marker() {
    const int s = g_config.hovered_slot - 1;
    return s >= 0 && g_config_def.markers[static_cast<size_t>(s)].marker != 0;
}

void draw_main_page() {
    const ConfigScreen& c = g_config;
    draw_on(g_system.screen_mode);
    // Radio groups light the slot their value selects, e.g. G61 = 1 lights slot 4.
    for (int s : {3 + Gv(61), 5 + Gv(62), 7 + Gv(63), 9 + Gv(64), 11 + Gv(65), 14 + Gv(66),
                  228 + Gv(60), 231 + Gv(82), 233 + Gv(52)}) {
        draw_on(s);
    }
    draw_slider(238, Gv(43));
    draw_slider(239, Gv(44));
    const int marked = g_def.config_marked_value;
    if (per_character()) {
        // Per-character mode lights 250 + 2j when bit j of G81 is set, and 251 + 2j otherwise.
        for (int j = 0; j < 10; ++j) draw_on(bit_of(81, j) ? 250 + 2 * j : 251 + 2 * j);
    } else {
        for (int j = 0; j < 4; ++j) {
            // Mute slots 19-22 light when their variable equals the definition's marked value.
            if (Gv(95 + j) == marked) draw_on(19 + j);
        }
    }
    if (Gv(68) != 0) draw_on(31);
    for (int g = 0; g < 16; ++g) {
        // A group slot lights when its bit matches the reverse flag, so with no reversal a clear
        // bit is shown lit; a hovered slot without a marker also lights.
        const bool on = bit_of(70, g) == (g_config_def.filter_reverse != 0);
        if (on || (c.hovered_slot == 33 + g && !hovered_has_marker())) draw_on(32 + g);
    }
    // Slot 72 lights when G59 is 0 or while it is hovered.
    if (Gv(59) == 0 || c.hovered_slot == 73) draw_on(72);
    // Each of the four option groups lights the one slot among its four that its value selects.
    for (int g = 0; g < 4; ++g) draw_on(48 + 4 * g + Gv(86 + g));
    for (int s : {73 + Gv(54), 75 + Gv(55), 77 + Gv(56), 79 + Gv(57)}) draw_on(s);
    if (Gv(53) == marked) draw_on(230);
    if (per_character()) {
        for (int j = 0; j < 10; ++j) draw_slider(240 + j, Gv(71 + j));
    } else {
        for (int i = 0; i < 5; ++i) draw_slider(23 + i, Gv(90 + i));
    }
    if (!filter_page_exists()) draw_filter_controls();
    draw_slider(29, Gv(67));
    if (has_slot(95)) draw_on(95 + Gv(69));
    else draw_slider(71, Gv(69));
    if (has_slot(90)) draw_on(90 + Gv(58));
    else draw_slider(81, Gv(58));
    draw_on(83 + (Gv(49) != 0 ? 1 : 0));
    if (has_slot(83)) {
        draw_slider(84, Gv(48));
        draw_slider(85, Gv(47));
        draw_slider(86, Gv(46));
    }
    draw_sample();
}

}  // namespace

// Draws the base, then either the font panel alone, or the hover highlight followed by the page's
// lit slots. The hover marker is drawn last, on top.
void draw_config_screen() {
    const ConfigScreen& c = g_config;
    if (!c.open) return;
    kit::set_blend(kit::Blend::None, 255);
    // A non-zero result from drawing the base makes a fresh texture from the kept picture and
    // draws again.
    if (c.base_tex >= 0 && kit::draw(c.base_tex, ox(), oy(), false) != 0 && c.base >= 0) {
        ConfigScreen& m = g_config;
        m.base_tex = kit::make_texture(m.base);
        kit::draw(m.base_tex, ox(), oy(), false);
    }
    // While the panel is open, only the base and the panel are drawn.
    if (c.font.open) {
        if (c.font.texture >= 0) {
            kit::set_blend(kit::Blend::Alpha, 255);
            kit::draw(c.font.texture, ox() + c.font.x, oy() + c.font.y, true);
            kit::set_blend(kit::Blend::None, 255);
        }
        return;
    }
    const int hovered = c.hovered_slot - 1;
    // Without its own hover picture, the hovered slot is lit with the "on" look at half opacity.
    if (hovered >= 0 && !hovered_has_marker()) {
        if (c.hover_tex >= 0) copy_slot_look(c.hover_tex, hovered);
        else copy_slot_look(c.on_tex, hovered, 128);
    }
    // The filters page shows only its filter controls over the base and the hover.
    if (c.page == CONFIG_PAGE_FILTERS) {
        draw_filter_controls();
        return;
    }
    draw_main_page();
    if (hovered >= 0 && hovered_has_marker()) {
        const SlotMarker& m = g_config_def.markers[static_cast<size_t>(hovered)];
        // Marker numbers are 1-based and pick among the ten CFG_OM pictures; m.dx and m.dy offset
        // the picture from the slot's corner.
        const int tex = c.marker_tex[static_cast<size_t>(m.marker - 1)];
        if (tex >= 0) {
            const ConfigSlot& r = slot_at(hovered);
            kit::set_blend(kit::Blend::Alpha, 255);
            kit::draw(tex, r.x1 + ox() + m.dx, r.y1 + oy() + m.dy, true);
            kit::set_blend(kit::Blend::None, 255);
        }
    }
}

// ---- The routers' entry points ------------------------------------------------------------------

void config_frame() { config_frame_step(); }
void config_click(int buttons) { config_press(buttons); }
void config_release(int buttons) { config_release_buttons(buttons); }
void config_hover() { config_pointer_move(g_input.pointer_x, g_input.pointer_y); }
// Closing through the router restores the snapshot, discarding changes.
void config_close() { close_config_screen(true); }
// Opening through the router is quiet and starts no transition.
void open_config() { open_config_screen(true); }

}  // namespace vela
