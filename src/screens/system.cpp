// The confirmation panel: its kinds, pictures, layout, opening and closing animations, the
// effects of yes, and name entry with typed text.
#include "screens/system.h"

#include <algorithm>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init_settings.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/makescr.h"
#include "present/text.h"
#include "present/text_font.h"
#include "resources/file.h"
#include "screens/save.h"
#include "screens/screens.h"
#include "screens/title.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

// The one panel and its open flag, shared by every function below; reset_system_state replaces it
// whole with defaults.
SystemState g_system;

namespace {

// Six double-byte characters: take_typed_name refuses text past this, and open_name_entry offers a
// stored name for editing only when it fits.
constexpr int kNameBytes = 12;        // the longest name, in bytes
// draw_confirm_panel counts this down once per drawn frame of name entry and clears the notice
// when it reaches zero.
constexpr int kNoticeFrames = 120;    // how long a refusal notice stays

// Sound numbers.
constexpr int kSeYes = 1, kSeNo = 2, kSeHover = 4, kSeOpen = 5;

// Releases every texture and both pixel images the panel holds and clears input_drawn, so a later
// draw rebuilds the input picture; close_confirm_panel calls this before the panel is reset to
// defaults.
void release_panel_pictures() {
    ConfirmPanel& p = g_system.panel;
    for (int* t : {&p.back, &p.panel, &p.ok1, &p.ok2, &p.yes1, &p.yes2, &p.no1, &p.no2,
                   &p.message_texture, &p.input_texture})
        kit::release_texture(*t);
    kit::release_pixel_image(p.message_image);
    kit::release_pixel_image(p.input_image);
    p.input_drawn.clear();
}

// A texture of a picture by name; -1 when missing. The picture itself is not kept.
int texture_of(const std::string& name, int* w = nullptr, int* h = nullptr) {
    // The size is read only when both pointers are given; the pixel image is deleted once its
    // texture exists, so only the texture handle is returned.
    const int image = load_picture(name);
    if (image < 0) return -1;
    if (w != nullptr && h != nullptr) kit::pixel_image_size(image, w, h);
    const int t = kit::make_texture(image);
    kit::delete_pixel_image(image);
    return t;
}

// A plain button when the title has none: a framed box with its caption.
int plain_button(const char* utf8, int w, int h, uint32_t fill) {
    // Each pixel takes 4 bytes; the two loops below set the first three bytes of every edge pixel
    // to 0xFF and leave the fourth as the fill left it. With w 96 and h 32 that is rows 0 and 31
    // and columns 0 and 95.
    const int image = kit::make_pixel_image(w, h);
    if (image < 0) return -1;
    kit::fill_pixel_image(image, fill);
    uint8_t* px = kit::pixel_image_pixels(image);
    for (int x = 0; x < w; ++x)
        for (int y : {0, h - 1}) std::fill_n(px + (static_cast<size_t>(y) * w + x) * 4, 3, 0xFF);
    for (int y = 0; y < h; ++y)
        for (int x : {0, w - 1}) std::fill_n(px + (static_cast<size_t>(y) * w + x) * 4, 3, 0xFF);
    stamp_text_centred(kit::utf8_to_sjis(utf8), (h - g_font.ch) / 2 + 2, g_font.size, image,
                       0xFFFFFF);
    const int t = kit::make_texture(image);
    kit::delete_pixel_image(image);
    return t;
}

// Falls back to 24 while the font has no size yet (0 or below), so the layouts below never divide
// or place by zero.
int font_size() { return g_font.size > 0 ? g_font.size : 24; }

// The message lines of a panel text: split at line breaks (a "\n" mark counts as one).
std::vector<std::string> message_lines(const std::string& text) {
    // The list starts with one empty line, so empty text still yields one line. A double-byte pair
    // is tested first, so its second byte is never read as a line break or a backslash.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size();) {
        if (sjis_pair_at(text, i)) {
            lines.back().append(text, i, 2);
            i += 2;
        } else if (text[i] == '\n') {
            lines.emplace_back();
            ++i;
        } else if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'N')) {
            lines.emplace_back();
            i += 2;
        } else {
            lines.back().push_back(text[i++]);
        }
    }
    return lines;
}

// The message picture: lines centred, 32 pixels apart, around the text top.
void make_message(const std::string& text) {
    ConfirmPanel& p = g_system.panel;
    // Text opening with '>' names a picture instead. Its width is kept only when gra[2] is
    // nonzero; otherwise message_w stays 0 and draw_confirm_panel places the picture by gra[0]
    // uncentred.
    if (!text.empty() && text[0] == '>') {
        int w = 0, h = 0;
        p.message_texture = texture_of(text.substr(1), &w, &h);
        p.message_w = g_sysmes.gra[2] != 0 ? w : 0;
        return;
    }
    p.message_image = kit::make_pixel_image(std::max(p.pw, 1), std::max(p.ph, 1));
    if (p.message_image < 0) return;
    kit::fill_pixel_image(p.message_image, 0);
    const std::vector<std::string> lines = message_lines(text);
    const int n = static_cast<int>(lines.size());
    // The lines are centred around top: y = top + 32i - 16n + 16. With n 3 and top 45 they stand
    // at 13, 45 and 77; one line stands at top itself.
    const int top = g_def.panel_offset[4] != 0 ? g_def.panel_offset[4] : p.ph / 4;
    const int size = font_size();
    for (int i = 0; i < n; ++i) {
        const int bytes = static_cast<int>(lines[static_cast<size_t>(i)].size());
        // Each byte counts as half the font size wide: with pw 400, 10 bytes and size 24, x = (400
        // - 120) / 2 = 140.
        const int x = (p.pw - bytes * size / 2) / 2;
        const int y = top + 32 * i - 16 * n + 16;
        stamp_text(lines[static_cast<size_t>(i)], x, y - (g_font.ch - size) / 2, p.message_image,
                   size, 0xFFFFFF);
    }
    p.message_texture = kit::make_texture(p.message_image);
}

// Needs pw, ph, bw and bh set first. The panel is centred in the game area; yes is centred on its
// left quarter, no on its right quarter, 16 pixels above its bottom, each moved by panel_offset.
// With px 200, pw 400 and bw 96, yes_x is 252 and no_x 452.
void place_buttons() {
    ConfirmPanel& p = g_system.panel;
    p.px = (g_def.screen_width - p.pw) / 2;
    p.py = (g_def.screen_height - p.ph) / 2;
    p.yes_x = p.px + p.pw / 4 + g_def.panel_offset[0] - p.bw / 2;
    p.yes_y = p.py + p.ph - p.bh + g_def.panel_offset[1] - 16;
    p.no_x = p.px + 3 * p.pw / 4 + g_def.panel_offset[2] - p.bw / 2;
    p.no_y = p.py + p.ph - p.bh + g_def.panel_offset[3] - 16;
    // CantSave shows only the OK button, drawn at no_x: it moves midway, 352 in the example above.
    if (p.kind == static_cast<int>(PanelKind::CantSave)) p.no_x = (p.yes_x + p.no_x) / 2;
}

// These three kinds have no yes button, so hover never selects item 1 for them.
bool has_yes(int kind) {
    return kind != static_cast<int>(PanelKind::NameEntry) &&
           kind != static_cast<int>(PanelKind::CantSave) &&
           kind != static_cast<int>(PanelKind::QuickSaved);
}

// Masking with 3 keeps the index in 0 to 3, the four stored names.
std::string default_name(int index) { return g_def.default_name[static_cast<size_t>(index & 3)]; }

// Stores the name in its string variable, then saves from that index onward.
void set_player_name(const std::string& name) {
    const int index = g_system.panel.name_index & 3;
    g_vars.strings[static_cast<size_t>(index)] = name;
    save_player_names(index);
}

// Name entry: takes the typed name (Enter or OK).
void commit_name() {
    ConfirmPanel& p = g_system.panel;
    std::string name = p.input;
    if (name.empty()) name = default_name(p.name_index);
    if (!valid_player_name(name)) {
        p.input.clear();
        p.notice = kit::utf8_to_sjis("全角文字で入力してください");
        p.notice_frames = kNoticeFrames;
        return;
    }
    play_system_se(kSeYes);
    set_player_name(name);
    close_confirm_panel();
}

// Cancelling sets the default name, not the name held before the panel opened.
void cancel_name() {
    play_system_se(kSeNo);
    set_player_name(default_name(g_system.panel.name_index));
    close_confirm_panel();
}

// Typed text joins the name while it fits; text without a Shift-JIS form is refused with a
// notice.
void take_typed_name() {
    // A lost character only raises the notice; the rest of the text is still taken. Control bytes
    // below 0x20 are skipped whole. Text past 12 bytes stops the loop and is dropped: with 10
    // bytes held, a first typed pair makes 12 and a second, which would make 14, raises the
    // notice.
    ConfirmPanel& p = g_system.panel;
    bool lost = false;
    const std::string typed = kit::take_typed_text(&lost);
    if (lost) {
        p.notice = kit::utf8_to_sjis("入力できない文字です");
        p.notice_frames = kNoticeFrames;
    }
    for (size_t i = 0; i < typed.size();) {
        const size_t len = sjis_pair_at(typed, i) ? 2 : 1;
        if (static_cast<unsigned char>(typed[i]) < 0x20) { i += len; continue; }
        if (p.input.size() + len > static_cast<size_t>(kNameBytes)) {
            p.notice = kit::utf8_to_sjis("名前は全角６文字までです");
            p.notice_frames = kNoticeFrames;
            break;
        }
        p.input.append(typed, i, len);
        i += len;
    }
}

// ExitGame ends script play and asks the main loop to quit; the four slot kinds pass their kind to
// apply_slot_confirmation; EndReplay ends the scene replay; every other kind has no effect here.
void yes_effect(int kind) {
    switch (static_cast<PanelKind>(kind)) {
        case PanelKind::ExitGame:
            reset_to_script_play();
            g_main.clock.quit_requested = 1;
            break;
        case PanelKind::OverwriteSave:
        case PanelKind::Delete:
        case PanelKind::Load:
        case PanelKind::OverwriteCopy: apply_slot_confirmation(kind); break;
        case PanelKind::EndReplay: end_scene_replay(); break;
        default: break;
    }
}

// Item 2 is the button at no_x: for name entry it is OK and commits; for other kinds it is no and
// closes. Item 1 is yes: QuickSaved ignores it; ToTitle leaves at once; other kinds start the
// blink (anim 2), run the effect, then play the sound, and draw_confirm_panel closes the panel
// once the blink ends.
void panel_left_click() {
    ConfirmPanel& p = g_system.panel;
    const int kind = p.kind;
    if (p.item == 2) {
        if (kind == static_cast<int>(PanelKind::NameEntry)) {
            commit_name();
            return;
        }
        play_system_se(kSeNo);
        close_confirm_panel();
        return;
    }
    if (p.item != 1 || kind == static_cast<int>(PanelKind::QuickSaved)) return;
    if (kind == static_cast<int>(PanelKind::ToTitle)) {
        return_to_title();
        close_confirm_panel();
        return;
    }
    p.anim = 2;
    p.counter = 0;
    yes_effect(kind);
    play_system_se(kSeYes);
}

}  // namespace

// Also resets the system definitions the panel reads, such as the message texts.
void reset_system_state() {
    g_system = SystemState{};
    reset_system_definitions();
}

// Every character must be a double-byte pair, stepping two bytes at a time: "AB" fails at its
// first byte, and an empty name fails.
bool valid_player_name(const std::string& sjis) {
    if (sjis.empty()) return false;
    for (size_t i = 0; i < sjis.size(); i += 2)
        if (!sjis_pair_at(sjis, i)) return false;
    return true;
}

// S(6) becomes 1 when any of the four names differs from its default. Settings are written from
// the clamped index through 3: index 2 writes NAME[2] and NAME[3].
void save_player_names(int index) {
    bool changed = false;
    for (int i = 0; i < 4; ++i)
        changed = changed || g_vars.strings[static_cast<size_t>(i)] != default_name(i);
    S(6) = changed ? 1 : 0;
    for (int i = std::clamp(index, 0, 3); i < 4; ++i)
        write_setting_text(setting::NAME[i], g_vars.strings[static_cast<size_t>(i)]);
}

// Only kinds 1 to 10 open, and nothing opens while sequence_fps is nonzero.
void open_confirm_panel(const std::string& sjis_text, PanelKind kind_in, int name_index) {
    const int kind = static_cast<int>(kind_in);
    if (kind <= 0 || kind > 10) return;
    if (g_script.sequence_fps != 0) return;
    // In the title-like state of TITLEMODE 2 the way back to the title and the end of a replay
    // are not asked: they happen at once.
    if (g_title.title_mode == 2 && kind_in == PanelKind::ToTitle) {
        reset_to_script_play();
        S(1) = 0;
        set_background("S000", 133);
        load_and_start_script("stitle");
        return;
    }
    if (g_title.title_mode == 2 && kind_in == PanelKind::EndReplay) {
        end_scene_replay();
        return;
    }
    // A panel already open is closed first, so its pictures are released before the new ones are
    // loaded.
    if (g_system.confirm_panel_open) close_confirm_panel();
    ConfirmPanel& p = g_system.panel;
    play_system_se(kSeOpen);
    update_window_menu_state(3);
    if (g_text.text_typing) finish_typing();
    g_text.skip_mode = false;
    g_text.skip_pending = false;
    S(8) = 0;

    // Starts from defaults, so no handle or input of an earlier panel carries over.
    p = ConfirmPanel{};
    p.kind = kind;
    p.text = sjis_text;
    p.name_index = name_index & 3;
    p.back = texture_of("sys_panel_back");
    p.panel = texture_of("sys_panel", &p.pw, &p.ph);
    // Without a panel picture a filled 400 x 180 box is made, smaller on a smaller game area.
    if (p.panel < 0) {
        // A plain panel keeps the question answerable when the title has no picture for it.
        p.pw = std::min(400, g_def.screen_width);
        p.ph = std::min(180, g_def.screen_height);
        const int image = kit::make_pixel_image(p.pw, p.ph);
        if (image >= 0) {
            kit::fill_pixel_image(image, 0xE0303848u);
            p.panel = kit::make_texture(image);
            kit::delete_pixel_image(image);
        }
    }
    // The button size comes from the no picture; without it every plain button below is 96 x 32.
    p.no1 = texture_of("sys_panel_n1", &p.bw, &p.bh);
    p.no2 = texture_of("sys_panel_n2");
    p.ok1 = texture_of("sys_panel_o1");
    p.ok2 = texture_of("sys_panel_o2");
    p.yes1 = texture_of("sys_panel_y1");
    p.yes2 = texture_of("sys_panel_y2");
    if (p.no1 < 0) {
        p.bw = 96;
        p.bh = 32;
        p.no1 = plain_button("いいえ", p.bw, p.bh, 0xFF404050u);
        p.no2 = plain_button("いいえ", p.bw, p.bh, 0xFF3030C0u);
    }
    // Yes falls back to the OK pictures, and both to plain buttons.
    if (p.yes1 < 0 && p.ok1 >= 0) {
        p.yes1 = texture_of("sys_panel_o1");
        p.yes2 = texture_of("sys_panel_o2");
    }
    if (p.ok1 < 0) {
        p.ok1 = plain_button("ＯＫ", p.bw, p.bh, 0xFF404050u);
        p.ok2 = plain_button("ＯＫ", p.bw, p.bh, 0xFF3030C0u);
    }
    if (p.yes1 < 0) {
        p.yes1 = plain_button("はい", p.bw, p.bh, 0xFF404050u);
        p.yes2 = plain_button("はい", p.bw, p.bh, 0xFF3030C0u);
    }
    // A missing second-state picture takes the first-state one, so highlighting still draws a
    // button.
    if (p.ok2 < 0) p.ok2 = texture_of("sys_panel_o1");
    if (p.yes2 < 0) p.yes2 = texture_of("sys_panel_y1");
    if (p.no2 < 0) p.no2 = texture_of("sys_panel_n1");
    // place_buttons needs bw and bh from above, and make_message needs pw and ph, because the
    // message picture is panel-sized.
    place_buttons();
    make_message(sjis_text);
    // When G(60) is nonzero the pointer is moved just inside the yes button.
    if (G(60) != 0) kit::set_pointer_position(p.yes_x + 1, p.yes_y + 1);

    g_system.confirm_panel_open = true;
    // Text input runs only for name entry, and close_confirm_panel turns it off again.
    if (kind == static_cast<int>(PanelKind::NameEntry)) {
        kit::take_typed_text();   // nothing typed before the panel counts
        kit::set_text_input(true);
    }
    // anim 1 is the opening stretch, 0 idle, 2 the yes blink and 3 the blink before the title.
    // QuickSaved starts idle because its own fade runs in draw_confirm_panel.
    p.anim = kind == static_cast<int>(PanelKind::QuickSaved) ? 0 : 1;
    p.counter = 0;
}

// The window menu state is refreshed only when no overlay screen is open.
void close_confirm_panel() {
    ConfirmPanel& p = g_system.panel;
    if (p.kind == static_cast<int>(PanelKind::NameEntry)) kit::set_text_input(false);
    release_panel_pictures();
    g_system.confirm_panel_open = false;
    p = ConfirmPanel{};
    if (g_modes.overlay_screen == OVERLAY_NONE) update_window_menu_state();
}

// Maps each kind to its system message; any other kind opens nothing.
void ask_confirmation(PanelKind kind) {
    SysMessage m = MSG_EXIT;
    switch (kind) {
        case PanelKind::NameEntry: m = MSG_CHANGE_NAME; break;
        case PanelKind::ExitGame: m = MSG_EXIT; break;
        case PanelKind::ToTitle: m = MSG_TITLE; break;
        case PanelKind::OverwriteSave: m = MSG_OVERSAVE; break;
        case PanelKind::Delete: m = MSG_DELETE; break;
        case PanelKind::QuickSaved: m = MSG_QS; break;
        case PanelKind::Load: m = MSG_LOAD; break;
        case PanelKind::EndReplay: m = MSG_KAISO; break;
        case PanelKind::OverwriteCopy: m = MSG_OVERCOPY; break;
        case PanelKind::CantSave: m = MSG_CANTSAVE; break;
        default: return;
    }
    open_confirm_panel(g_sysmes.text[static_cast<size_t>(m)], kind);
}

// Empty text asks with the change-name message.
void open_name_entry(const std::string& text, int name) {
    open_confirm_panel(text.empty() ? g_sysmes.text[MSG_CHANGE_NAME] : text, PanelKind::NameEntry,
                       name);
    // The current name is offered for editing (the default one for a name never set).
    ConfirmPanel& p = g_system.panel;
    // The kind is checked because open_confirm_panel may return without opening. A stored name
    // over 12 bytes gives an empty input.
    if (p.kind == static_cast<int>(PanelKind::NameEntry)) {
        const std::string& current = g_vars.strings[static_cast<size_t>(name & 3)];
        p.input = current.size() <= static_cast<size_t>(kNameBytes) ? current : std::string();
    }
}

// Ignored while animating. Item 0 is no button, 1 yes, 2 the no or OK button; the sound plays only
// on moving onto a button, not on leaving one.
void confirm_panel_hover() {
    ConfirmPanel& p = g_system.panel;
    if (!g_system.confirm_panel_open || p.anim != 0) return;
    const int mx = g_input.pointer_x, my = g_input.pointer_y;
    auto inside = [&](int x, int y) { return mx >= x && mx < x + p.bw && my >= y && my < y + p.bh; };
    int item = 0;
    if (has_yes(p.kind) && inside(p.yes_x, p.yes_y)) item = 1;
    else if (p.kind != static_cast<int>(PanelKind::QuickSaved) && inside(p.no_x, p.no_y)) item = 2;
    if (item != p.item && item != 0) play_system_se(kSeHover);
    p.item = item;
}

// A click during the opening ends it at once; during either blink clicks are ignored. A right
// click cancels.
void confirm_panel_click(int buttons) {
    ConfirmPanel& p = g_system.panel;
    if (!g_system.confirm_panel_open) return;
    if (p.anim == 1) {
        p.anim = 0;
        confirm_panel_hover();
        return;
    }
    if (p.anim == 2 || p.anim == 3) return;
    if (buttons & BUTTON_RIGHT) {
        if (p.kind == static_cast<int>(PanelKind::NameEntry)) {
            cancel_name();
            return;
        }
        play_system_se(kSeNo);
        close_confirm_panel();
        return;
    }
    if (buttons & BUTTON_LEFT) {
        // The hover is worked out first, so the item matches where the pointer stands at the
        // click.
        confirm_panel_hover();
        panel_left_click();
    }
}

// Returns true in every case, open or not. Enter in name entry takes pending typed text first, so
// text typed in the same frame is kept. Escape does nothing on QuickSaved, and Enter acts
// elsewhere only when a button is highlighted.
bool confirm_panel_key(int code) {
    ConfirmPanel& p = g_system.panel;
    if (!g_system.confirm_panel_open || p.anim == 2 || p.anim == 3) return true;
    if (p.anim == 1) p.anim = 0;
    const bool name = p.kind == static_cast<int>(PanelKind::NameEntry);
    if (code == kit::key::Escape) {
        if (name) cancel_name();
        else if (p.kind != static_cast<int>(PanelKind::QuickSaved)) {
            play_system_se(kSeNo);
            close_confirm_panel();
        }
    } else if (code == kit::key::Enter || code == kit::key::NumEnter) {
        if (name) {
            take_typed_name();
            commit_name();
        } else if (p.item != 0) {
            panel_left_click();
        }
    } else if (code == kit::key::Backspace && name) {
        // Erases the whole last character, both bytes of a double-byte pair.
        const size_t last = sjis_last_char(p.input);
        if (last != std::string::npos) p.input.erase(last);
    }
    return true;
}

// anim 3 keeps the panel blinking without closing while up to 600 nested frames let the transition
// run, stopping early once a quit is requested; then the title script starts.
void return_to_title() {
    reset_to_script_play();
    S(1) = 0;
    set_background("S000", 133);
    g_system.panel.anim = 3;
    // The effect runs its frames before the title script starts.
    for (int guard = 0; transition_running() && guard < 600 && g_main.clock.quit_requested == 0;
         ++guard)
        run_nested_frame();
    load_and_start_script("stitle");
}

// Name entry takes typed text on every drawn frame.
void draw_confirm_panel() {
    ConfirmPanel& p = g_system.panel;
    if (!g_system.confirm_panel_open) return;
    const bool name = p.kind == static_cast<int>(PanelKind::NameEntry);
    if (name) take_typed_name();
    // QuickSaved fades in over 8 frames (n 1 gives 32, n 7 gives 224), stays opaque to n 23, fades
    // from 255 at n 24 to 31 at n 31, and closes at n 32, with no backdrop or buttons.
    if (p.kind == static_cast<int>(PanelKind::QuickSaved)) {
        const int n = ++p.counter;
        if (n >= 32) {
            close_confirm_panel();
            return;
        }
        const int alpha = n < 8 ? 32 * n : n < 24 ? 255 : 1023 - 32 * n;
        kit::set_blend(kit::Blend::Alpha, std::clamp(alpha, 0, 255));
        kit::draw(p.panel, p.px, p.py, true);
        kit::draw(p.message_texture, p.px, p.py, true);
        kit::set_blend(kit::Blend::None, 255);
        return;
    }
    kit::set_blend(kit::Blend::None, 255);
    // The backdrop is drawn at the origin, unscaled.
    if (p.back >= 0) kit::draw(p.back, 0, 0, false);
    // For 7 frames the panel grows from its centre, half-height n x ph / 16: with ph 180 and n 4
    // it is 90 pixels tall. At n 8 it goes idle and the hover is recomputed.
    if (p.anim == 1) {
        const int n = ++p.counter;
        if (n < 8) {
            const int cy = p.py + p.ph / 2, half = n * p.ph / 16;
            kit::set_blend(kit::Blend::Alpha, 255);
            kit::draw_stretched(p.panel, p.px, cy - half, p.px + p.pw, cy + half, true);
            kit::set_blend(kit::Blend::None, 255);
            return;
        }
        p.anim = 0;
        confirm_panel_hover();
    }
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw(p.panel, p.px, p.py, true);
    // A picture message stands gra[0] in, centred by message_w, and gra[1] down.
    if (!p.text.empty() && p.text[0] == '>')
        kit::draw(p.message_texture, p.px + g_sysmes.gra[0] - p.message_w / 2,
                  p.py + g_sysmes.gra[1], true);
    else
        kit::draw(p.message_texture, p.px, p.py, true);

    bool yes_shown = true;
    // Yes hides whenever bit 2 of the counter is set, 4 frames on and 4 off. anim 2 closes on the
    // first shown frame past 20, which is n 24; anim 3 never closes here.
    if (p.anim == 2 || p.anim == 3) {
        const int n = ++p.counter;
        yes_shown = (n & 4) == 0;
        if (p.anim == 2 && n > 20 && (n & 4) == 0) {
            kit::set_blend(kit::Blend::None, 255);
            close_confirm_panel();
            return;
        }
    }
    // The OK button stands where no would; the counter also drives the caret, which changes every
    // 30 frames.
    if (name) {
        kit::draw(p.item == 2 ? p.ok2 : p.ok1, p.no_x, p.no_y, true);
        // The typed name in a box, with a caret; a refusal notice below it.
        const int bx = p.px + 80, by = p.py + 3 * p.ph / 4 - 20 - font_size();
        const int bw = std::max(p.pw - 160, 40), bh = font_size() + 12;
        kit::draw_box(bx - 4, by - 4, bx + bw, by + bh, 0x000000, true);
        kit::draw_box(bx - 4, by - 4, bx + bw, by + bh, 0xFFFFFF, false);
        const std::string caret = (p.counter++ / 30) % 2 == 0 ? "_" : " ";
        if (p.notice_frames > 0 && --p.notice_frames == 0) p.notice.clear();
        const std::string shown = p.input + caret + "\n" + p.notice;
        // The input picture is rebuilt only when the name, caret or notice changes.
        if (shown != p.input_drawn) {
            // One picture from the box's top to the panel's bottom edge, across the panel: the
            // name in the box, and a refusal notice in smaller letters left of the OK button.
            kit::release_texture(p.input_texture);
            kit::release_pixel_image(p.input_image);
            // At least the panel's width, and tall from the box top to the panel's bottom, but
            // never less than bh + 8.
            const int iw = std::max(p.pw, bx - p.px + bw), ih = std::max(p.py + p.ph - by, bh + 8);
            p.input_image = kit::make_pixel_image(iw, ih);
            if (p.input_image >= 0) {
                kit::fill_pixel_image(p.input_image, 0);
                stamp_text(p.input + caret, bx - p.px + 4, 2, p.input_image, font_size());
                if (!p.notice.empty()) {
                    constexpr int kNoticeSize = 20, kNoticePitch = 17;
                    // The notice is lined up with the OK button's middle, measured from the box
                    // top, and never higher than just below the box.
                    const int ny = std::max(bh + 4, p.no_y - by + (p.bh - kNoticeSize) / 2 - 2);
                    stamp_text_sized(p.notice, 12, ny, p.input_image, 0xFF9090, kNoticeSize, kNoticePitch);
                }
                p.input_texture = kit::make_texture(p.input_image);
            }
            p.input_drawn = shown;
        }
        kit::draw(p.input_texture, p.px, by, true);
    } else if (p.kind == static_cast<int>(PanelKind::CantSave)) {
        kit::draw(p.item == 2 ? p.ok2 : p.ok1, p.no_x, p.no_y, true);
    } else {
        // Yes is skipped during the blink's hidden frames.
        kit::draw(p.item == 2 ? p.no2 : p.no1, p.no_x, p.no_y, true);
        if (yes_shown) kit::draw(p.item == 1 ? p.yes2 : p.yes1, p.yes_x, p.yes_y, true);
    }
    kit::set_blend(kit::Blend::None, 255);
}

// ---- Operations other screens provide; these stand in until they do ------------------------

__attribute__((weak)) void apply_slot_confirmation(int) {}
// Weak and empty, like the definition above: a non-weak definition linked into the program takes
// its place; with none, EndReplay's yes only blinks and closes.
__attribute__((weak)) void end_scene_replay() {}

}  // namespace vela
