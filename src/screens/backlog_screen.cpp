// The backlog screen (a page of wrapped lines with a scroll bar, wheel and keys, and a voice
// button beside every voiced line) and the scrollback (past messages one by one in the message
// window over their own background and sprites).
#include <algorithm>
#include <cstdlib>

#include "core/gamemain.h"
#include "core/global.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/text.h"
#include "present/text_font.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/backlog.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

namespace {

// The screen's layout from the game definition, with a full-screen layout for a title that
// gives none.
struct Layout {
    // Offsets are in screen pixels. The knob, up and down buttons are placed relative to the bar's
    // corner (bar_x, bar_y), and the button column sits button_dx right of bar_x. gap is the
    // number of empty lines put before each entry.
    int bar_x, bar_y, knob_top, knob_end, knob_dx, up_dy, down_dy, button_dx;
    int area_w, area_h, area_x, area_y, pitch, voice_x, gap;
};

Layout layout() {
    const auto& r = g_def.backlog_layout_raw;
    // Reads a signed little-endian 16-bit value at a byte offset, so the bytes 0xF0 0xFF give -16.
    // The fields take bytes 0 to 27, and gap is the single byte at 28.
    auto i16 = [&](size_t at) { return static_cast<int>(static_cast<int16_t>(r[at] | (r[at + 1] << 8))); };
    Layout l{i16(0),  i16(2),  i16(4),  i16(6),  i16(8),  i16(10), i16(12), i16(14),
             i16(16), i16(18), i16(20), i16(22), i16(24), i16(26), r[28]};
    // With no usable text area the whole layout is derived from the screen size. At 640x480 the
    // bar is at x 584, the knob travels from 40 to 320, and the text area is 480x400 at (48, 40).
    // The fallback leaves pitch at 0, so the next step makes it 40.
    if (l.area_w <= 0 || l.area_h <= 0) {
        const int w = g_def.screen_width, h = g_def.screen_height;
        l = Layout{w - 56, 40, 40, h - 160, 4, 8, h - 112, 4, w - 160, h - 80, 48, 40, 0, 16, 0};
    }
    if (l.pitch <= 0) l.pitch = 40;
    return l;
}

const UiPicture& ui(int part) { return g_window.ui[static_cast<size_t>(part)]; }

int font_size() { return g_font.size > 0 ? g_font.size : 24; }

BacklogScreen& scr() { return g_backlog.screen; }

void render_page() {
    BacklogScreen& b = scr();
    const Layout l = layout();
    const int lines = static_cast<int>(b.lines.size());
    // With no text-area picture there is nothing to draw into, and the knob position is left
    // unchanged.
    if (b.area_image < 0) return;
    kit::fill_pixel_image(b.area_image, 0);
    const int first = std::max(lines - b.visible - b.offset + 1, 0);
    // Voice slots are rebuilt on every render from the header lines now on the page. This keeps a
    // voice icon from staying on a row that has scrolled to plain text.
    for (std::string& v : b.line_voice) v.clear();
    // The colour comes from the low 24 bits of S(34); a value of 0 means white.
    const uint32_t colour = static_cast<uint32_t>(S(34)) & 0xFFFFFF;
    const int size = font_size();
    for (int i = 0; i < b.visible && first + i < lines; ++i) {
        const std::string& line = b.lines[static_cast<size_t>(first + i)];
        if (line.empty()) continue;
        const int y = i * l.pitch;
        // A line beginning with '>' is an entry's header, holding "speaker,voice1,voice2...". Any
        // other non-empty line is message text.
        if (line[0] != '>') {
            stamp_text(line, 0, y, b.area_image, size, colour == 0 ? 0xFFFFFF : colour);
            continue;
        }
        // The divider picture goes half a row above the header, at (i - 1) * pitch + 16. It is
        // skipped for headers in the first two rows.
        if (i > 1 && ui(UI_BL_LINE).image >= 0)
            kit::copy_pixel_rect(ui(UI_BL_LINE).image, 0, 0, ui(UI_BL_LINE).width,
                                 ui(UI_BL_LINE).height, b.area_image, 0, (i - 1) * l.pitch + 16);
        const std::string body = line.substr(1);
        const size_t comma = body.find(',');
        const std::string name = body.substr(0, comma);
        if (!name.empty()) stamp_text(name, 0, y, b.area_image, size, colour == 0 ? 0xFFFFFF : colour);
        std::string voices = comma == std::string::npos ? "" : body.substr(comma + 1);
        // The header's voices are spread one per row, starting at the header's own row. A header
        // ">Ann,v1,v2" on row 3 puts v1 on row 3 and v2 on row 4. Voices beyond the last page row
        // are dropped.
        for (int k = i; !voices.empty() && k < kBacklogMaxVisible; ++k) {
            const size_t c = voices.find(',');
            b.line_voice[k] = voices.substr(0, c);
            voices = c == std::string::npos ? "" : voices.substr(c + 1);
        }
    }
    // The existing texture is updated in place, and a failed update releases it.
    if (b.area_texture >= 0 && !kit::update_texture(b.area_texture, b.area_image)) {
        kit::release_texture(b.area_texture);
    }
    // A texture is made from the picture whenever the handle is negative, which covers the first
    // render after opening.
    if (b.area_texture < 0) b.area_texture = kit::make_texture(b.area_image);
    // The knob's drop is proportional to how far the top line is from the oldest. With 50 lines,
    // 20 visible and a travel of 280, offset 1 gives 280 (bottom) and offset 31 gives 0 (top).
    b.knob_offset = lines > b.visible ? first * (l.knob_end - l.knob_top) / (lines - b.visible) : 0;
}

// The offset that shows the oldest line at the top. With 50 lines and 20 visible this is 31. It is
// never below 1, even when everything fits.
int max_offset() {
    const BacklogScreen& b = scr();
    return std::max(static_cast<int>(b.lines.size()) - b.visible + 1, 1);
}

// A positive delta moves towards older lines. When the clamped offset does not change, nothing is
// redrawn, so holding a button at either end costs no render.
void scroll(int delta) {
    BacklogScreen& b = scr();
    const int next = std::clamp(b.offset + delta, 1, max_offset());
    if (next == b.offset) return;
    b.offset = next;
    render_page();
}

// Maps the pointer's height on the bar, measured at the knob's centre, to an offset using knob_end
// as the travel. With knob_end 280, 50 lines and 20 visible, g 0 gives 32 (clamped to 31), g 140
// gives 16, and g 280 gives 1.
void offset_from_pointer() {
    BacklogScreen& b = scr();
    const Layout l = layout();
    const int lines = static_cast<int>(b.lines.size());
    if (lines <= b.visible || l.knob_end <= 0) return;
    const int g = std::clamp(g_input.pointer_y - l.bar_y - l.knob_top - ui(UI_BL_CUR).height / 2, 0,
                             l.knob_end);
    b.offset = std::max((l.knob_end - g) * (lines - b.visible + 1) / l.knob_end + 1, 1);
    b.offset = std::min(b.offset, max_offset());
    render_page();
}

// Releases the three textures before their pictures, then resets the whole screen state. The reset
// returns every handle to -1 and empties lines, voices, the drag and the hover.
void release_screen() {
    BacklogScreen& b = scr();
    for (int* t : {&b.background_texture, &b.marker_texture, &b.area_texture}) kit::release_texture(*t);
    for (int* i : {&b.background_image, &b.marker_image, &b.area_image}) kit::release_pixel_image(*i);
    b = BacklogScreen{};
}

}  // namespace

void open_backlog() {
    // Nothing opens while S(0) is 3 or while another overlay is showing.
    if (S(0) == 3 || g_modes.overlay_screen != OVERLAY_NONE) return;
    BacklogScreen& b = scr();
    // Pictures left from an earlier opening are released before new ones are made.
    release_screen();
    update_window_menu_state(3);
    play_system_se(5);
    g_modes.overlay_screen = OVERLAY_BACKLOG;
    b.offset = 1;
    const Layout l = layout();
    const auto& dark = g_sysdef.blog_dark;
    // A non-zero fourth byte selects a solid fill, built from the four bytes as alpha, red, green
    // and blue. Otherwise the "sys_bl_base" picture is used, and when that is missing it falls
    // back to an opaque dark fill.
    if (dark[3] != 0) {
        b.background_image = kit::make_pixel_image(g_def.screen_width, g_def.screen_height);
        if (b.background_image >= 0)
            kit::fill_pixel_image(b.background_image, (static_cast<uint32_t>(dark[3]) << 24) |
                                                          (static_cast<uint32_t>(dark[0]) << 16) |
                                                          (static_cast<uint32_t>(dark[1]) << 8) |
                                                          static_cast<uint32_t>(dark[2]));
    } else {
        b.background_image = load_picture("sys_bl_base");
        if (b.background_image < 0) {
            report_missing_picture("sys_bl_base");
            b.background_image = kit::make_pixel_image(g_def.screen_width, g_def.screen_height);
            if (b.background_image >= 0) kit::fill_pixel_image(b.background_image, 0xFF101020u);
        }
    }
    if (b.background_image >= 0) b.background_texture = kit::make_texture(b.background_image);
    if (g_sysdef.blog_type == 1) {
        b.marker_image = load_picture("sys_bl_om");
        if (b.marker_image >= 0) b.marker_texture = kit::make_texture(b.marker_image);
    }
    // The text-area picture is at least 1x1, even when the layout gives zero size.
    b.area_image = kit::make_pixel_image(std::max(l.area_w, 1), std::max(l.area_h, 1));
    b.line_pitch = l.pitch;
    // Characters per line are the area width divided by the font size, at least 2; 480 / 24 gives
    // 20.
    b.chars = std::max(l.area_w / font_size(), 2);
    // Rows on the page are the area height less 20, divided by the pitch, kept between 1 and
    // kBacklogMaxVisible; (400 - 20) / 40 gives 9.
    b.visible = std::clamp((l.area_h - 20) / l.pitch, 1, kBacklogMaxVisible);
    // The display lines are built once here, and scrolling only changes which of them render_page
    // shows.
    b.lines = build_backlog_lines(b.chars, l.gap);
    render_page();
}

// When the backlog is not the active overlay, only its pictures are released. No sound plays and
// no skip or menu state is touched.
void backlog_close() {
    if (g_modes.overlay_screen != OVERLAY_BACKLOG) {
        release_screen();
        return;
    }
    play_system_se(6);
    release_screen();
    // Leaving turns off skipping and any pending skip, and clears S(8).
    g_text.skip_mode = false;
    g_text.skip_pending = false;
    S(8) = 0;
    g_modes.overlay_screen = OVERLAY_NONE;
    update_window_menu_state();
}

// The item under the pointer is worked out again on every call. While the knob is dragged, the
// pointer only moves the offset and the item stays 0.
void backlog_hover() {
    BacklogScreen& b = scr();
    const Layout l = layout();
    b.item = 0;
    if (b.dragging) {
        offset_from_pointer();
        return;
    }
    const int mx = g_input.pointer_x, my = g_input.pointer_y;
    const int bx = l.bar_x + l.button_dx;
    const UiPicture& up = ui(UI_BL_UP1);
    // The button column is as wide as the widest of the up button, the bar and 24 pixels. Later
    // tests override earlier ones, so down beats up, up beats the bar, the exit beats all three,
    // and a voice icon beats everything.
    if (mx >= bx && mx < bx + std::max({up.width, ui(UI_BL_BAR).width, 24})) {
        if (my >= l.bar_y + l.knob_top && my < l.bar_y + l.knob_end + ui(UI_BL_CUR).height) b.item = 3;
        if (my >= l.bar_y + l.up_dy && my < l.bar_y + l.up_dy + up.height) b.item = 1;
        if (my >= l.bar_y + l.down_dy && my < l.bar_y + l.down_dy + ui(UI_BL_DOWN1).height) b.item = 2;
    }
    if (g_sysdef.blog_exit.contains(mx, my)) b.item = 4;
    const int vw = ui(UI_BL_VR1).width > 0 ? ui(UI_BL_VR1).width : 24;
    const int vh = ui(UI_BL_VR1).height > 0 ? ui(UI_BL_VR1).height : 24;
    for (int i = 0; i < b.visible; ++i) {
        if (b.line_voice[i].empty()) continue;
        const int y = l.area_y + i * l.pitch;
        if (mx >= l.voice_x && mx < l.voice_x + vw && my >= y && my < y + vh) b.item = 10 + i;
    }
}

// The click already scrolled one line and reset the count, so holding first pauses for one frame
// and then scrolls a line every frame.
void backlog_frame() {
    BacklogScreen& b = scr();
    // A held up or down button scrolls one line per frame.
    if ((g_input.buttons & BUTTON_LEFT) != 0 && !b.dragging && (b.item == 1 || b.item == 2)) {
        if (++b.held_frames > 1) scroll(b.item == 1 ? 1 : -1);
    } else {
        b.held_frames = 0;
    }
}

void backlog_click(int buttons) {
    BacklogScreen& b = scr();
    if (buttons & BUTTON_RIGHT) {
        backlog_close();
        return;
    }
    if ((buttons & BUTTON_LEFT) == 0) return;
    // Hover is recomputed first, so the click acts on what is under the pointer now and not on the
    // last frame's item.
    backlog_hover();
    if (b.item >= 10) {
        // Items from 10 upward are the voice icons; item 10 + i plays the voice of row i.
        play_voice(b.line_voice[b.item - 10]);
    } else if (b.item == 4) {
        backlog_close();
    } else if (b.item == 3) {
        b.dragging = true;
        offset_from_pointer();
    } else if (b.item == 1 || b.item == 2) {
        scroll(b.item == 1 ? 1 : -1);
        b.held_frames = 0;
    }
}

// Any button release ends both the knob drag and the held-button scrolling.
void backlog_release(int) {
    scr().dragging = false;
    scr().held_frames = 0;
}

void backlog_wheel(int wheel) {
    // A positive wheel value moves one line towards older messages, a negative one towards newer.
    if (wheel > 0) scroll(1);
    else if (wheel < 0) scroll(-1);
}

void draw_backlog() {
    if (g_modes.overlay_screen != OVERLAY_BACKLOG) return;
    BacklogScreen& b = scr();
    const Layout l = layout();
    // The background is drawn without blending, so it fully covers the scene. Everything after it
    // is drawn with alpha.
    kit::set_blend(kit::Blend::None, 255);
    kit::draw(b.background_texture, 0, 0, false);
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw(ui(UI_BL_BAR).texture, l.bar_x, l.bar_y, true);
    const int bx = l.bar_x + l.button_dx;
    // With BLOG_TYPE 1 the buttons keep one picture, and the hovered one gets the marker 2 pixels
    // up and left of it. Other types swap to the UP2/DOWN2 pictures instead.
    if (g_sysdef.blog_type == 1) {
        kit::draw(ui(UI_BL_UP1).texture, bx, l.bar_y + l.up_dy, true);
        kit::draw(ui(UI_BL_DOWN1).texture, bx, l.bar_y + l.down_dy, true);
        if (b.item == 1 || b.item == 2)
            kit::draw(b.marker_texture, bx - 2, l.bar_y + (b.item == 1 ? l.up_dy : l.down_dy) - 2, true);
    } else {
        kit::draw(ui(b.item == 1 ? UI_BL_UP2 : UI_BL_UP1).texture, bx, l.bar_y + l.up_dy, true);
        kit::draw(ui(b.item == 2 ? UI_BL_DOWN2 : UI_BL_DOWN1).texture, bx, l.bar_y + l.down_dy, true);
    }
    kit::draw(ui(UI_BL_CUR).texture, l.bar_x + l.knob_dx, l.bar_y + l.knob_top + b.knob_offset, true);
    // The fallback boxes are drawn only when both the bar and the knob pictures are absent.
    if (ui(UI_BL_BAR).texture < 0 && ui(UI_BL_CUR).texture < 0) {
        // A plain track and knob when the title has no pictures for them.
        kit::draw_box(l.bar_x + 10, l.bar_y + l.knob_top, l.bar_x + 14, l.bar_y + l.knob_end + 24,
                      0x606880, true);
        kit::draw_box(l.bar_x + 4, l.bar_y + l.knob_top + b.knob_offset, l.bar_x + 20,
                      l.bar_y + l.knob_top + b.knob_offset + 24, 0xC0C8E0, true);
    }
    kit::draw(b.area_texture, l.area_x, l.area_y, true);
    if (g_sysdef.blog_exit.set)
        kit::draw(ui(b.item == 4 ? UI_BL_END2 : UI_BL_END1).texture, g_sysdef.blog_exit.x1,
                  g_sysdef.blog_exit.y1, true);
    for (int i = 0; i < b.visible; ++i) {
        if (b.line_voice[i].empty()) continue;
        const int y = l.area_y + i * l.pitch;
        const int t = ui(b.item == 10 + i ? UI_BL_VR2 : UI_BL_VR1).texture;
        if (t >= 0) {
            kit::draw(t, l.voice_x, y, true);
        } else {
            // A plain speaker mark when the title has no voice icon.
            kit::draw_box(l.voice_x, y + 4, l.voice_x + 20, y + 20,
                          b.item == 10 + i ? 0xFFE060 : 0xC0C0C0, true);
        }
    }
    kit::set_blend(kit::Blend::None, 255);
}

// ---- The scrollback ------------------------------------------------------------------------

namespace {

// A copy of the message on screen when the scrollback opens, put back when it closes.
std::vector<std::string> g_kept_lines;   // the current message, shown again on leaving

void show_scrollback_entry() {
    ScrollbackState& s = g_backlog.scrollback;
    // Offset 1 is the newest entry (the last in the lists), so with 3 entries offset 3 shows entry
    // 0. An offset past the oldest shows nothing.
    const int e = backlog_size() - s.offset;
    if (e < 0) return;
    const BacklogEntry entry = backlog_entry(e);
    const uint32_t colour = static_cast<uint32_t>(S(35)) & 0xFFFFFF;
    std::vector<std::string> lines;
    size_t from = 0;
    // Splits the text at each '\n': "a\nb" gives "a" and "b". Empty text gives one empty line.
    for (size_t at = entry.text.find('\n'); ; at = entry.text.find('\n', from)) {
        lines.push_back(entry.text.substr(from, at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    relayout_message(lines, colour);

    // Scene: the name and, when given, the zoom values.
    const std::string name = field_text(entry.scene, 0);
    // When the scene has zoom values, zooming is switched on (S(150) becomes 1 if it was 0), and
    // fields 1 to 3 go to S(151), S(153) and S(154). A scene without them, shown while zoom is on,
    // sets S(150) to 3.
    if (!field_text(entry.scene, 1).empty()) {
        if (S(150) == 0) S(150) = 1;
        S(151) = field_number(entry.scene, 1);
        S(153) = field_number(entry.scene, 2);
        S(154) = field_number(entry.scene, 3);
    } else if (S(150) != 0) {
        S(150) = 3;
    }
    set_background(name, 4);

    // Sprites: names, and a number token for the layout.
    std::vector<std::string> names;
    const std::string& sp = entry.sprites;
    size_t pos = 0;
    // A token starting with a digit sets the sprite layout S(50); the others are sprite names,
    // five at most. "a,b,3" gives the names a and b with layout 3. An empty string skips the loop,
    // so the sprites are only cleared.
    while (pos <= sp.size() && !sp.empty()) {
        const size_t c = sp.find(',', pos);
        const std::string token = sp.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
        if (!token.empty() && token[0] >= '0' && token[0] <= '9') S(50) = std::atoi(token.c_str());
        else if (!token.empty() && names.size() < 5) names.push_back(token);
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    clear_sprites(4);
    if (!names.empty()) set_sprites(names, 4);

    // Speaker and the first voice.
    const size_t comma = entry.speaker.find(',');
    // The speaker is the text before the first comma, and only the first voice is played.
    // "Ann,v1,v2" gives Ann and v1, while "Ann," gives no voice.
    const std::string speaker = entry.speaker.substr(0, comma);
    std::string voice = comma == std::string::npos ? "" : entry.speaker.substr(comma + 1);
    voice = voice.substr(0, voice.find(','));
    if (!voice.empty()) play_voice(voice);
    show_speaker_name(speaker, colour);
}

}  // namespace

void open_scrollback() {
    const int mode = g_modes.game_mode;
    // Opens only in the game modes from MODE_SCRIPT to MODE_CLICK_MAP, with no overlay showing and
    // at least one entry.
    if (mode < MODE_SCRIPT || mode > MODE_CLICK_MAP || g_modes.overlay_screen != OVERLAY_NONE) return;
    if (backlog_size() == 0) return;
    ScrollbackState& s = g_backlog.scrollback;
    // Everything the entries will overwrite (colour, layout, sprites, background, speaker, face
    // and the zoom values) is saved before the first entry is shown.
    s = ScrollbackState{};
    s.colour = g_page.base_colour;
    s.sprite_layout = S(50);
    s.sprite_count = g_graph.sprite_count;
    s.background = g_graph.background.name;
    s.speaker = g_font.name_shown ? g_font.name_text : std::string();
    s.face = g_window.face_name;
    for (int i = 0; i < 5; ++i) s.sprite_names[i] = g_graph.sprites[static_cast<size_t>(i)].name;
    update_window_menu_state(3);
    // Typing is finished first, so the kept lines hold the whole message.
    if (g_text.text_typing) finish_typing();
    g_kept_lines = g_page.lines;
    g_modes.overlay_screen = OVERLAY_SCROLLBACK;
    if (!s.face.empty()) set_face("", 0);
    s.offset = 1;
    S(14) = 1;
    s.s150 = S(150);
    s.s151 = S(151);
    s.s153 = S(153);
    s.s154 = S(154);
    show_scrollback_entry();
}

// Only runs while the scrollback is the overlay, so a second call does nothing.
void scrollback_close() {
    ScrollbackState& s = g_backlog.scrollback;
    if (g_modes.overlay_screen != OVERLAY_SCROLLBACK) return;
    if (!s.face.empty()) set_face(s.face, 0);
    relayout_message(g_kept_lines, s.colour);
    g_kept_lines.clear();
    S(151) = s.s151;
    S(153) = s.s153;
    S(154) = s.s154;
    // Zoom is switched off (3) if it was off when the scrollback opened and is on now, and
    // switched on (1) in the opposite case. When the two match, S(150) is left as it is.
    if (S(150) != 0 && s.s150 == 0) S(150) = 3;
    else if (S(150) == 0 && s.s150 != 0) S(150) = 1;
    set_background(s.background, 4);
    S(50) = s.sprite_layout;
    std::vector<std::string> names;
    // The kept count is clamped to 0 to 5, matching the five saved names.
    const int count = std::clamp(s.sprite_count, 0, 5);
    for (int i = 0; i < count; ++i) names.push_back(s.sprite_names[i]);
    clear_sprites(4);
    if (!names.empty()) set_sprites(names, 4);
    // The speaker is redrawn in the colour from S(30), while the entries used S(35).
    show_speaker_name(s.speaker, static_cast<uint32_t>(S(30)));
    g_modes.overlay_screen = OVERLAY_NONE;
    g_text.skip_mode = false;
    g_text.skip_pending = false;
    S(8) = 0;
    update_window_menu_state();
}

void scrollback_wheel(int wheel) {
    ScrollbackState& s = g_backlog.scrollback;
    // Moving to older entries stops at the oldest one: with 3 entries the offset never goes past
    // 3.
    if (wheel > 0) {
        if (backlog_size() - s.offset > 0) {
            ++s.offset;
            show_scrollback_entry();
        }
    } else if (wheel < 0) {
        // Moving to newer entries from the newest one leaves the scrollback.
        if (s.offset < 2) {
            scrollback_close();
        } else {
            --s.offset;
            show_scrollback_entry();
        }
    }
}

void scrollback_click(int buttons) {
    // A left click steps one entry newer, leaving after the newest; a right click leaves at once.
    if (buttons & BUTTON_RIGHT) scrollback_close();
    else if (buttons & BUTTON_LEFT) scrollback_wheel(-1);
}

}  // namespace vela
