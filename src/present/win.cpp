// The message window and its interface parts: pictures, styles and geometry, the fade, the face,
// the click-wait mark and the quick buttons.
#include "present/win.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/gamemain.h"
#include "core/global.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/manpu.h"
#include "present/text.h"
#include "resources/file.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

// The one window state that every function here reads and writes: pictures, style, face and
// quick-button state.
WindowState g_window;

void reset_window_state() { g_window = WindowState{}; }

namespace {

// Indexed like w.ui, so the order must follow the UI part numbering; reload_window_parts loads by
// index ranges of this list.
constexpr const char* kUiNames[UI_PART_COUNT] = {
    "win_parts",   "sys_clickw",   "sys_np",       "sys_bl_bar",  "sys_bl_cur",  "sys_bl_up1",
    "sys_bl_up2",  "sys_bl_down1", "sys_bl_down2", "sys_bl_vr1",  "sys_bl_vr2",  "sys_bl_end1",
    "sys_bl_end2", "sys_bl_line",  "sys_sel",      "sys_sel2",    "SYS_QB_ON",   "SYS_QB_ON2",
    "SIDEM_BASE",  "SIDEM_CLICK",  "SIDEM_NONE",   "SIDEM_ON",    "SIDEM_OFF",
};
// The fade value of a fully open window; open_window and close_window divide the distance to it
// (or to 0) by the frame count.
constexpr int kFadeFull = 65535;
// Duration used by the hide button; 1000 / 60 gives a 16-frame fade.
constexpr int kHideFadeMs = 1000;
constexpr int kHoverSound = 4;
constexpr int kClickSound = 3;

// ---- Pictures ----------------------------------------------------------------------------------

void release(UiPicture& p) {
    // A handle of 0 or more counts as present; after deleting, the picture returns to its default,
    // which callers treat as empty.
    if (p.texture >= 0) kit::delete_texture(p.texture);
    if (p.image >= 0) kit::delete_pixel_image(p.image);
    p = UiPicture{};
}


// Takes an owned picture: its size and a texture made from it.
UiPicture from_image(int image) {
    UiPicture p;
    // A failed load (negative image) gives the empty default picture, so callers can test image or
    // texture below 0.
    if (image < 0) return p;
    p.image = image;
    kit::pixel_image_size(image, &p.width, &p.height);
    p.texture = kit::make_texture(image);
    return p;
}

// An interface picture by name through the system-picture lookup; empty when missing.
UiPicture load_ui(const std::string& name) { return from_image(load_picture(name)); }

// The plate picture of "win_parts" when the title has none: grey (64, 64, 64), alpha 128.
int generated_win_parts() {
    // When the image cannot be made, -1 is returned and from_image turns it into an empty picture.
    const int image = kit::make_pixel_image(kWinPartsSide, kWinPartsSide);
    if (image >= 0) kit::fill_pixel_image(image, 0x80404040u);
    return image;
}

// A w x h plate built from a nine-part picture: the corners as they are, the edges and the
// middle repeated.
int nine_part_plate(int parts, int w, int h) {
    // Returns -1 when the parts picture has no size or the plate cannot be made; otherwise the
    // caller owns the new plate.
    int pw = 0, ph = 0;
    if (!kit::pixel_image_size(parts, &pw, &ph) || pw <= 0 || ph <= 0) return -1;
    const int plate = kit::make_pixel_image(w, h);
    if (plate < 0) return -1;
    const uint8_t* src = kit::pixel_image_pixels(parts);
    uint8_t* dst = kit::pixel_image_pixels(plate);
    const int cw = pw / 3, ch = ph / 3;
    // Keeps the divisor of the modulo in source() at 1 or more.
    const int mw = std::max(pw - 2 * cw, 1), mh = std::max(ph - 2 * ch, 1);
    // Maps a plate coordinate to a source coordinate. With a 30-wide parts picture (corner 10,
    // middle 10) and a 100-wide plate: d=5 gives 5, d=95 gives 30-5=25, and d=47 gives
    // 10+37%10=17.
    auto source = [](int d, int size, int corner, int middle, int src_size) {
        if (d < corner) return d;
        if (d >= size - corner) return src_size - (size - d);
        return corner + (d - corner) % middle;
    };
    for (int y = 0; y < h; ++y) {
        const int sy = source(y, h, ch, mh, ph);
        for (int x = 0; x < w; ++x) {
            const int sx = source(x, w, cw, mw, pw);
            // Both buffers are read as tightly packed 4-byte pixels, so each pixel is copied
            // whole.
            const size_t s = (static_cast<size_t>(sy) * static_cast<size_t>(pw) +
                              static_cast<size_t>(sx)) * 4;
            const size_t d = (static_cast<size_t>(y) * static_cast<size_t>(w) +
                              static_cast<size_t>(x)) * 4;
            std::copy(src + s, src + s + 4, dst + d);
        }
    }
    return plate;
}

// Every pixel takes the window colour (B, G, R of the settings) and keeps its alpha.
void colour_window_picture(int image) {
    int w = 0, h = 0;
    if (!kit::pixel_image_size(image, &w, &h)) return;
    uint8_t* p = kit::pixel_image_pixels(image);
    // The settings are clamped before narrowing; byte 3 (alpha) is left as it was.
    const uint8_t b = static_cast<uint8_t>(std::clamp(G(46), 0, 255));
    const uint8_t g = static_cast<uint8_t>(std::clamp(G(47), 0, 255));
    const uint8_t r = static_cast<uint8_t>(std::clamp(G(48), 0, 255));
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; ++i, p += 4) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
}

// The base picture (and for style 0 its overlay and face frame) of a style. Style 1 draws no base
// and keeps the one it has.
void load_window_base(int style) {
    WindowState& w = g_window;
    // Style 1 has no base picture, so the base, overlay, face frame and window size of the
    // previous style stay.
    if (style == 1) return;
    // The old pictures are released before loading, so a missing new picture leaves the window
    // without one.
    release(w.base);
    release(w.overlay);
    release(w.face_frame);
    if (style == 0) {
        // The defined size is only a fallback; it is replaced below when sys_tw loads.
        w.width = g_def.normal.window_image_width;
        w.height = g_def.normal.window_image_height;
        const int image = load_picture("sys_tw");
        // The window colour is applied to the image before its texture is made; with G49 at 0 the
        // picture keeps its own colours.
        if (image >= 0 && G(49) != 0) colour_window_picture(image);
        w.base = from_image(image);
        w.overlay = load_ui("sys_tw2");
        w.face_frame = load_ui("sys_tw_face");
    } else if (!w.custom_name.empty()) {
        // A story picture: found through the picture cache, which keeps it.
        int iw = 0, ih = 0;
        // Only the texture and size are kept in w.base; its image stays empty, so release()
        // deletes only the texture and remake_window_textures cannot rebuild it from an image.
        const int image = load_pixel_image(w.custom_name, &iw, &ih);
        if (image >= 0) {
            w.base.texture = kit::make_texture(image);
            w.base.width = iw;
            w.base.height = ih;
        }
    }
    // The window size follows the loaded base picture; without one it keeps the defined size
    // (style 0) or the previous size.
    if (w.base.width > 0 && w.base.height > 0) {
        w.width = w.base.width;
        w.height = w.base.height;
    }
}

// ---- Geometry -----------------------------------------------------------------------------------

void set_geometry(const WindowGeometry& g, bool position, bool plate) {
    // S184/S185 hold the window position and are left alone when position is false; the full style
    // sets them to 0 itself.
    if (position) {
        S(184) = g.window_x;
        S(185) = g.window_y;
    }
    S(186) = g.text_x;
    S(187) = g.text_y;
    S(188) = g.text_area_width;
    S(189) = g.text_area_height;
    S(190) = g.columns;
    S(191) = g.rows;
    S(192) = g.cell_width;
    S(193) = g.line_pitch;
    if (plate) {
        S(194) = g_def.name_plate_dx;
        S(195) = g_def.name_plate_dy;
    }
}

// Characters per line and lines from the text area and the pitches (a pitch of 0 keeps them).
void derive_text_grid() {
    // Example: text area 640 wide and cell 20 gives 640/20-1 = 31 characters; area 130 high and
    // pitch 30 gives (130-10)/30 = 4 lines.
    if (S(192) > 0) S(190) = S(188) / S(192) - 1;
    if (S(193) > 0) S(191) = (S(189) - 10) / S(193);
}

// ---- Faces --------------------------------------------------------------------------------------

void release_face_textures() {
    kit::release_texture(g_window.face_texture);
    kit::release_texture(g_window.part_texture);
    // With face_count 0, draw_window_face and window_text_shift treat the window as having no
    // face.
    g_window.face_count = 0;
}

// A face or part picture as a texture; false when missing.
bool face_texture(const std::string& name, int* texture, int* w, int* h) {
    // An empty name is refused without loading; true only when both the image and its texture
    // exist.
    if (name.empty()) return false;
    const int image = load_pixel_image(name, w, h);
    if (image < 0) return false;
    *texture = kit::make_texture(image);
    return *texture >= 0;
}

// The horizontal alignment of a face of width w at x.
int align_x(int x, int w) {
    // Example with x=400 and w=200: mode 1 centres the face (300), mode 2 puts its right edge at x
    // (200), any other mode uses x as the left edge.
    if (g_def.face_x_mode == 1) return x - w / 2;
    if (g_def.face_x_mode == 2) return x - w;
    return x;
}

// Loads the face of an upper-cased name (after the body substitution); false when a set name is
// not in the sprite set list.
bool load_face(const std::string& name) {
    WindowState& w = g_window;
    // Releasing first means any failure below leaves no face drawn.
    release_face_textures();
    if (name.empty()) return true;
    const int window_h = w.height;
    // A name starting with '#' is a set header in the sprite set list; the lines after it, up to
    // an empty line, the next header or the list end, describe the face and an optional part.
    if (name[0] == '#') {
        const std::vector<std::string>& list = g_file.sprite_set_lines;
        const int header = find_set(list, name);
        if (header < 0) {
            report_missing_picture(name);
            return false;
        }
        const auto line_at = [&](size_t i) -> const std::string* {
            if (i >= list.size() || list[i].empty() || list[i][0] == '#') return nullptr;
            return &list[i];
        };
        const std::string* first = line_at(static_cast<size_t>(header) + 1);
        if (first == nullptr) return true;
        const SetImageLine face = parse_set_image_line(*first);
        // A missing face picture still returns true; only an unknown set returns false, which
        // makes set_face skip the text shift and transition.
        if (!face_texture(face.name, &w.face_texture, &w.face_width, &w.face_height)) return true;
        w.face_count = 1;
        w.face_x = align_x(g_def.face_dx + face.x, w.face_width);
        // Mode 0 puts the face bottom at the window bottom plus dy; mode 1 centres it on the
        // window top plus dy; mode 2 puts its top at the window bottom, with dy subtracted. Other
        // modes keep the previous face_y.
        switch (g_def.face_y_mode) {
            case 0:
                w.face_y = S(185) + window_h + g_def.face_dy + face.y - w.face_height;
                break;
            case 1: w.face_y = S(185) + g_def.face_dy + face.y - w.face_height / 2; break;
            case 2: w.face_y = S(185) + window_h + face.y - g_def.face_dy; break;
            default: break;
        }
        // The second line is optional; the part is drawn at its x, y from the face and only counts
        // when its texture loads.
        if (const std::string* second = line_at(static_cast<size_t>(header) + 2)) {
            const SetImageLine part = parse_set_image_line(*second);
            int pw = 0, ph = 0;
            if (face_texture(part.name, &w.part_texture, &pw, &ph)) {
                w.part_dx = part.x;
                w.part_dy = part.y;
                w.face_count = 2;
            }
        }
        return true;
    }
    if (!face_texture(name, &w.face_texture, &w.face_width, &w.face_height)) return true;
    w.face_count = 1;
    w.face_x = align_x(g_def.face_dx, w.face_width);
    // For a plain name, mode 1 puts the face top at the window bottom plus dy, unlike the set
    // case; modes other than 0 and 1 keep the previous face_y.
    if (g_def.face_y_mode == 0)
        w.face_y = S(185) + window_h + g_def.face_dy - w.face_height;
    else if (g_def.face_y_mode == 1)
        w.face_y = S(185) + window_h + g_def.face_dy;
    return true;
}

// With the text shift on, the face pushes the text right and the lines hold fewer characters.
void apply_text_shift() {
    WindowState& w = g_window;
    w.text_shift = 0;
    // With face_flags 0 the shift is 0 and S190 is left as the style set it.
    if (g_def.face_flags == 0) return;
    if (w.face_count > 0) w.text_shift = w.face_width;
    const int pitch = g_def.normal.cell_width;
    // Always from the normal geometry. Example: area 600, face 120, cell 24 gives (600-120)/24-1 =
    // 19 characters.
    if (pitch > 0) S(190) = (g_def.normal.text_area_width - w.text_shift) / pitch - 1;
}

// ---- Quick buttons ------------------------------------------------------------------------------

bool window_shown() { return S(14) == 1; }

// The base point of the quick button positions in game-area coordinates.
void button_base(int* x, int* y) {
    if (g_def.quick_buttons_absolute != 0) {
        *x = 0;
        *y = 0;
    } else {
        *x = S(184);
        *y = S(185);
    }
}

// Buttons are numbered from 1; state -1 marks a button whose normal picture is missing, and a
// position of 0,0 means it is not placed.
bool button_placed(int b) {
    const size_t i = static_cast<size_t>(b - 1);
    return g_window.buttons[i].state >= 0 &&
           (g_def.quick_button_x[i] != 0 || g_def.quick_button_y[i] != 0);
}

// Whether a button is drawn at all (a scene replay hides the save buttons, a game hides 11).
bool button_drawn(int b) {
    // In a scene replay, replay_button_mode 1 hides buttons 5 to 8 here, while mode 2 draws them
    // at half alpha in draw_window_buttons.
    if (!button_placed(b)) return false;
    if (S(1) == 2 && b >= 5 && b <= 8 && g_def.replay_button_mode == 1) return false;
    if (S(1) == 1 && b == 11) return false;
    return true;
}

bool button_selectable(int b) {
    // S20 nonzero makes every button unselectable.
    if (!button_drawn(b) || S(20) != 0) return false;
    if (b == 1) return skip_allowed();
    if (b >= 5 && b <= 8) {
        if (S(1) == 2) return false;
        const bool save = b == 5 || b == 7;
        // Buttons 5 and 7 need S1 at 1 and S0 at 0; buttons 6 and 8 only need S0 below 2.
        return save ? S(1) == 1 && S(0) == 0 : S(0) < 2;
    }
    return true;
}

// States by hover, press, skip and auto mode.
void update_button_states() {
    // Later rules win: hover gives 1, the pressed button 2, and skip or auto mode hold buttons 1
    // and 4 at 2 whatever the pointer does.
    WindowState& w = g_window;
    for (int b = 1; b <= kQuickButtons; ++b) {
        QuickButton& q = w.buttons[static_cast<size_t>(b - 1)];
        if (q.state < 0) continue;
        q.state = b == w.hovered_button ? 1 : 0;
        if (b == w.pressed_button) q.state = 2;
        if ((b == 1 && g_text.skip_mode) || (b == 4 && g_text.auto_mode != 0)) q.state = 2;
    }
}

// Falls back from the wanted state to lower ones that have a texture; state 2 without a pressed
// picture but with a hover picture uses look[1]. look[0] is returned even when it is empty.
const UiPicture& button_look(const QuickButton& q, int state) {
    for (int s = std::clamp(state, 0, 2); s > 0; --s)
        if (q.look[static_cast<size_t>(s)].texture >= 0) return q.look[static_cast<size_t>(s)];
    return q.look[0];
}

// Keeps skip_mode, skip_pending and S8 in step.
void set_skip(bool on) {
    g_text.skip_mode = on;
    g_text.skip_pending = on;
    S(8) = on ? 1 : 0;
}

void toggle_skip() {
    // A pending skip counts as on, so a second press cancels it.
    if (g_text.skip_mode || g_text.skip_pending) {
        set_skip(false);
    } else {
        // With the skip rule that stops at unread text, skipping waits for read text.
        set_skip(true);
        // Same test as skip_allowed: skipping starts at once only then, otherwise only
        // skip_pending stays set.
        g_text.skip_mode = G(65) >= 2 || S(809) != 0;
        S(8) = g_text.skip_mode ? 1 : 0;
    }
    refresh_message_window();
}

void toggle_auto() {
    // Turning on uses G69 when nonzero, else 1.
    g_text.auto_mode = g_text.auto_mode != 0 ? 0 : (G(69) != 0 ? G(69) : 1);
    refresh_message_window();
}

bool effect_running() { return g_script.movie_playing != 0 || transition_running(); }

}  // namespace

// ---- Loading ------------------------------------------------------------------------------------

void remake_window_textures() {
    // Rebuilds every texture from its kept image; a picture without an image ends with its texture
    // released.
    WindowState& w = g_window;
    const auto remake = [](UiPicture& p) {
        kit::release_texture(p.texture);
        if (p.image >= 0) p.texture = kit::make_texture(p.image);
    };
    for (UiPicture& p : w.ui) remake(p);
    for (QuickButton& q : w.buttons)
        for (UiPicture& p : q.look) remake(p);
    remake(w.base);
    remake(w.overlay);
    remake(w.face_frame);
    // The CHG_TW picture lives in the picture cache, not here: its texture comes from its name.
    if (w.style == 2) load_window_base(2);
}

void reload_window_parts() {
    WindowState& w = g_window;
    // Everything is released first so no picture of the previous set survives a missing file.
    for (UiPicture& p : w.ui) release(p);
    for (QuickButton& q : w.buttons)
        for (UiPicture& p : q.look) release(p);

    UiPicture& parts = w.ui[UI_WIN_PARTS];
    parts = load_ui(kUiNames[UI_WIN_PARTS]);
    // The generated plate keeps its image, which the choice-frame fallback below needs.
    if (parts.image < 0) parts = from_image(generated_win_parts());
    for (int i = UI_CLICK_WAIT; i < UI_SIDEM_BASE; ++i)
        w.ui[static_cast<size_t>(i)] = load_ui(kUiNames[i]);
    // Without sys_sel, a choice frame is built from the win_parts image as a nine-part plate.
    if (w.ui[UI_SEL].image < 0)
        w.ui[UI_SEL] =
            from_image(nine_part_plate(parts.image, kChoiceFrameWidth, kChoiceFrameHeight));
    // Side-menu pictures load only when the side menu is on; otherwise they stay empty.
    if (g_system.side_menu)
        for (int i = UI_SIDEM_BASE; i < UI_PART_COUNT; ++i)
            w.ui[static_cast<size_t>(i)] = load_ui(kUiNames[i]);

    char name[16];
    for (int b = 1; b <= kQuickButtons; ++b) {
        QuickButton& q = w.buttons[static_cast<size_t>(b - 1)];
        for (int k = 0; k < 3; ++k) {
            // For b=3 and k=1 this gives "SYS_QB03B"; k 0, 1 and 2 are the normal, hover and
            // pressed looks.
            std::snprintf(name, sizeof name, "SYS_QB%02d%c", b, 'A' + k);
            q.look[static_cast<size_t>(k)] = load_ui(name);
        }
        // A button without a normal picture gets state -1 and is never placed, drawn or hovered.
        q.state = q.look[0].texture >= 0 ? 0 : -1;
        q.growth = 0;
    }
    w.hovered_button = 0;
    w.pressed_button = 0;
    // A style not yet set (-1) loads the normal base.
    load_window_base(w.style < 0 ? 0 : w.style);
}

void apply_window_colour() {
    // Only style 0 uses the window colour, so only it is reloaded.
    if (g_window.style == 0) load_window_base(0);
}

void restore_window_after_load() {
    const int style = S(803);
    // Setting -1 forces set_window_style to run even for the same style; a saved style outside 0
    // to 2 leaves it at -1.
    g_window.style = -1;
    if (style >= 0 && style <= 2) set_window_style(style);
    // The face comes after the style because its y uses S185 and the window height.
    restore_face();
}

// ---- Styles -------------------------------------------------------------------------------------

void set_window_style(int style) {
    WindowState& w = g_window;
    // Repeating the current style does nothing; callers that must reload set style to -1 first.
    if (style == w.style || style < 0 || style > 2) return;
    w.style = style;
    S(803) = style;
    if (style == 0) {
        set_geometry(g_def.normal, true, true);
    } else if (style == 1) {
        // The full style sits at the origin and keeps the current name-plate offsets.
        S(184) = 0;
        S(185) = 0;
        set_geometry(g_def.full, false, false);
    } else {
        // The registers CHG_TW gave (the characters per line and lines among them) with the
        // pitches of the normal window.
        S(192) = g_def.normal.cell_width;
        S(193) = g_def.normal.line_pitch;
    }
    // For style 2 this works on the registers as CHG_TW left them, with the normal pitches.
    if (g_def.derive_text_grid != 0) derive_text_grid();
    // The base loads last so its picture size decides w.width and w.height.
    load_window_base(style);
}

void set_custom_window(const std::string& picture) {
    g_window.custom_name = picture;
    g_window.style = -1;
    set_window_style(2);
}

void set_normal_window_style() {
    g_window.style = -1;
    set_window_style(0);
}

// ---- Showing and hiding -------------------------------------------------------------------------

namespace {

// While no fade runs, the fade value follows S14 (TW_SET changes S14 alone).
void settle_fade_value() {
    CompositionState& c = g_compose;
    // A running fade keeps its own value.
    if (c.window_fade_count <= 0) c.window_fade = S(14) == 1 ? kFadeFull : 0;
}

void stop_fade(int value) {
    CompositionState& c = g_compose;
    c.window_fade = value;
    c.window_fade_count = 0;
    c.window_fade_delta = 0;
    c.window_fade_target = 0;
}

}  // namespace

void open_window(int duration_ms) {
    // close_window clears S14 at its start, so opening during a closing fade goes ahead from the
    // current fade value.
    if (S(14) == 1) return;
    CompositionState& c = g_compose;
    settle_fade_value();
    // Example: 1000 ms gives 16 frames and a step of (65535-0)/16 = 4095 from a closed window.
    const int frames = duration_ms / 60;
    // Under 2 frames (less than 120 ms) or while skipping, the window opens at once.
    if (frames < 2 || g_text.skip_mode) {
        S(14) = 1;
        stop_fade(kFadeFull);
        return;
    }
    c.window_fade_target = kFadeFull;
    c.window_fade_count = frames;
    c.window_fade_delta = (kFadeFull - c.window_fade) / frames;
}

void close_window(int duration_ms) {
    CompositionState& c = g_compose;
    // Returns only when closed with no fade running, so closing during an opening fade turns it
    // round.
    if (S(14) == 0 && c.window_fade_count <= 0) return;
    settle_fade_value();
    // S14 goes to 0 at once and hover is dropped, so buttons stop answering during the fade.
    S(14) = 0;
    g_window.hovered_button = 0;
    const int frames = duration_ms / 60;
    if (frames < 2 || g_text.skip_mode) {
        stop_fade(0);
        return;
    }
    c.window_fade_target = 0;
    c.window_fade_count = frames;
    c.window_fade_delta = -c.window_fade / frames;
}

bool window_animating() { return g_compose.window_fade_count > 0; }

void fade_window_in(int ms) { open_window(ms); }

bool message_window_hidden() { return g_modes.overlay_screen == OVERLAY_WINDOW_HIDDEN; }

void hide_message_window() {
    if (message_window_hidden()) return;
    // Nothing is closed or marked hidden when the window is already closed and still.
    if (S(14) == 0 && !window_animating()) return;
    close_window(kHideFadeMs);
    g_modes.overlay_screen = OVERLAY_WINDOW_HIDDEN;
}

void refresh_message_window() {
    g_window.pressed_button = 0;
    update_button_states();
}

void refresh_skip_indicator() {
    // The hover on the skip button is dropped while skipping is not allowed.
    if (g_window.hovered_button == 1 && !skip_allowed()) g_window.hovered_button = 0;
    update_button_states();
}

bool skip_allowed() { return S(809) != 0 || G(65) >= 2; }

int name_plate_hold() { return S(804); }
void set_name_plate_hold(int state) { S(804) = state; }

void clear_message() {
    clear_page();
    // -1 marks that no click-wait cell is shown; the animation restarts at cell 0.
    g_window.click_wait_frames = 0;
    g_window.click_wait_cell = -1;
}

void open_backlog_action() { open_backlog(); }

// ---- Faces --------------------------------------------------------------------------------------

void set_face(const std::string& name, int effect) {
    const std::string upper = apply_body_substitution(name);
    // The name is stored before loading, so restore_face retries it after a load even when it
    // failed now.
    g_window.face_name = upper;
    // An unknown set applies no shift and starts no transition.
    if (!load_face(upper)) return;
    apply_text_shift();
    start_transition(effect);
}

int window_text_shift() { return g_window.face_count > 0 ? g_window.text_shift : 0; }

void restore_face() {
    if (load_face(g_window.face_name)) apply_text_shift();
}

// ---- Quick buttons ------------------------------------------------------------------------------

void window_hover() {
    WindowState& w = g_window;
    const int mode = g_modes.game_mode;
    // Hover is cleared while the window is closed, an overlay from the scrollback on is open, the
    // mode is outside the script range, or a movie or transition runs.
    if (!window_shown() || g_modes.overlay_screen >= OVERLAY_SCROLLBACK || mode < MODE_SCRIPT ||
        mode > MODE_CLICK_MAP || effect_running()) {
        w.hovered_button = 0;
        update_button_states();
        return;
    }
    int bx = 0, by = 0;
    button_base(&bx, &by);
    // The pointer is made relative to the same base as the button positions, without the
    // composition origin that drawing adds.
    const int px = g_input.pointer_x - bx, py = g_input.pointer_y - by;
    int found = 0;
    // The first selectable button under the pointer wins; the hit box is the normal picture's
    // size, even when drawn grown.
    for (int b = 1; b <= kQuickButtons && found == 0; ++b) {
        if (!button_selectable(b)) continue;
        const size_t i = static_cast<size_t>(b - 1);
        const UiPicture& look = w.buttons[i].look[0];
        const int x = g_def.quick_button_x[i], y = g_def.quick_button_y[i];
        if (px >= x && px < x + look.width && py >= y && py < y + look.height) found = b;
    }
    // The hover sound plays only on moving onto a different button.
    if (found != 0 && found != w.hovered_button) play_system_se(kHoverSound);
    w.hovered_button = found;
    // Leaving the pressed button cancels its pressed look.
    if (found != w.pressed_button) w.pressed_button = 0;
    update_button_states();
}

bool window_buttons_press(int buttons) {
    WindowState& w = g_window;
    // Only a left press over a hovered button of an open window counts.
    if ((buttons & BUTTON_LEFT) == 0 || w.hovered_button == 0 || !window_shown()) return false;
    if (g_modes.overlay_screen != OVERLAY_NONE || g_manpu.symbol_hold != 0 ||
        g_script.sequence_fps != 0 || g_script.movie_running || g_system.confirm_panel_open)
        return false;
    const int button = w.hovered_button;
    // The pressed look is set before the action, which may clear it again through
    // refresh_message_window.
    w.pressed_button = button;
    update_button_states();
    play_system_se(kClickSound);
    quick_button_action(button);
    return true;
}

void window_buttons_release(int) {
    g_window.pressed_button = 0;
    update_button_states();
}

void quick_button_action(int button) {
    switch (button) {
        case 1: toggle_skip(); break;
        case 2: hide_message_window(); break;
        case 3: open_backlog_action(); break;
        case 4: toggle_auto(); break;
        case 5:
            // A save that was made is told by the quick-save notice.
            if (!quick_save()) ask_confirmation(PanelKind::QuickSaved);
            break;
        case 6: quick_load(); break;
        case 7: open_save_screen(); break;
        case 8: open_load_screen(); break;
        case 9: open_config(); break;
        case 10: replay_voice(); break;
        case 11:
        case 14:
        case 15:
            // Buttons 11, 14 and 15 all ask to end a replay when S1 is 2, else to return to the
            // title.
            ask_confirmation(S(1) == 2 ? PanelKind::EndReplay : PanelKind::ReturnToTitle);
            break;
        case 16: show_panic_picture(); break;
        default: break;   // 12, 13: the title's own actions, none in this engine
    }
}

void show_panic_picture() {
    const int picture = kit::load_pixel_image_file("PANIC.BMP");
    // A missing file changes nothing.
    if (picture < 0) return;
    if (g_compose.panic_texture >= 0) kit::delete_texture(g_compose.panic_texture);
    g_compose.panic_texture = kit::make_texture(picture);
    // Only the texture is kept; the replaced texture is deleted first.
    kit::delete_pixel_image(picture);
    stop_voice();
    pause_sound();
    g_window.hovered_button = 0;
    g_window.pressed_button = 0;
    g_modes.overlay_screen = OVERLAY_PANIC;
}

// ---- Drawing ------------------------------------------------------------------------------------

namespace {

// Alpha is clamped to 0..255.
void set_alpha(int alpha) { kit::set_blend(kit::Blend::Alpha, std::clamp(alpha, 0, 255)); }

// The composition origin plus the window position in S184/S185.
int window_x() { return g_compose.x0 + S(184); }
int window_y() { return g_compose.y0 + S(185); }

}  // namespace

void draw_window_base(int alpha) {
    if (g_window.base.texture < 0) return;
    set_alpha(alpha);
    kit::draw(g_window.base.texture, window_x(), window_y(), true);
}

void draw_window_face(int alpha) {
    const WindowState& w = g_window;
    if (w.face_count <= 0) return;
    set_alpha(alpha);
    const int x = g_compose.x0 + w.face_x, y = g_compose.y0 + w.face_y;
    kit::draw(w.face_texture, x, y, true);
    if (w.face_count >= 2) kit::draw(w.part_texture, x + w.part_dx, y + w.part_dy, true);
}

void draw_window_face_frame(int alpha) {
    const WindowState& w = g_window;
    // The face frame belongs to style 0 and shows only with a face.
    if (w.style != 0 || w.face_count <= 0 || w.face_frame.texture < 0) return;
    set_alpha(alpha);
    kit::draw(w.face_frame.texture, window_x(), window_y(), true);
}

void draw_window_overlay_part(int alpha) {
    const WindowState& w = g_window;
    if (w.style != 0 || w.overlay.texture < 0) return;
    set_alpha(alpha);
    kit::draw(w.overlay.texture, window_x(), window_y(), true);
}

void draw_name_plate(int x, int y, int alpha) {
    const UiPicture& plate = g_window.ui[UI_NAME_PLATE];
    if (plate.texture < 0) return;
    set_alpha(alpha);
    kit::draw(plate.texture, x, y, true);
}

void draw_window_buttons() {
    WindowState& w = g_window;
    // States are recomputed each frame so skip and auto changes show at once.
    update_button_states();
    int bx = 0, by = 0;
    button_base(&bx, &by);
    bx += g_compose.x0;
    by += g_compose.y0;
    // A negative growth setting counts as 0, which turns growing off.
    const int grow_limit = std::max(g_def.quick_button_fade_max, 0);
    for (int b = 1; b <= kQuickButtons; ++b) {
        if (!button_drawn(b)) continue;
        const size_t i = static_cast<size_t>(b - 1);
        QuickButton& q = w.buttons[i];
        const int x = bx + g_def.quick_button_x[i], y = by + g_def.quick_button_y[i];
        set_alpha(S(1) == 2 && b >= 5 && b <= 8 && g_def.replay_button_mode == 2 ? 128 : 255);
        if (grow_limit > 0) {
            // Grows 10 per frame while hovered up to the limit and shrinks 5 otherwise; with limit
            // 20 it takes 2 frames to grow and 4 to shrink.
            q.growth = b == w.hovered_button ? std::min(q.growth + 10, grow_limit)
                                             : std::max(q.growth - 5, 0);
            const UiPicture& look = button_look(q, q.state);
            if (q.growth > 0) {
                // Example: an 80x40 look with growth 20 becomes 96x48 around the same centre, its
                // left edge at x+40-48 = x-8.
                const int gw = look.width * (100 + q.growth) / 100;
                const int gh = look.height * (100 + q.growth) / 100;
                const int cx = x + look.width / 2, cy = y + look.height / 2;
                kit::draw_stretched(look.texture, cx - gw / 2, cy - gh / 2, cx - gw / 2 + gw,
                                    cy - gh / 2 + gh, true);
            } else {
                kit::draw(look.texture, x, y, true);
            }
        } else if (w.quick_button_type == 1) {
            // Type 1 draws the normal or pressed look, plus a hover mark at its offset; SYS_QB_ON2
            // marks a pressed button when present.
            kit::draw(button_look(q, q.state == 2 ? 2 : 0).texture, x, y, true);
            if (b == w.hovered_button) {
                const UiPicture& on2 = w.ui[UI_QB_ON2];
                const UiPicture& mark = q.state == 2 && on2.texture >= 0 ? on2 : w.ui[UI_QB_ON];
                kit::draw(mark.texture, x + w.quick_mark_dx, y + w.quick_mark_dy, true);
            }
        } else {
            kit::draw(button_look(q, q.state).texture, x, y, true);
        }
    }
    // Alpha goes back to full for later drawing.
    set_alpha(255);
}

void draw_click_wait() {
    WindowState& w = g_window;
    const UiPicture& strip = w.ui[UI_CLICK_WAIT];
    const bool waiting = g_modes.overlay_screen == OVERLAY_NONE &&
                         g_modes.game_mode == MODE_SCRIPT && g_modes.wait_state == WAIT_PAGE &&
                         !g_text.skip_mode && !g_text.text_typing &&
                         (S(14) == 1 || window_animating());
    // Out of a page wait the counters reset, so the mark restarts at cell 0 next time.
    if (!waiting || strip.texture < 0) {
        w.click_wait_frames = 0;
        w.click_wait_cell = -1;
        return;
    }
    const int cells = std::max(g_def.wait_mark_cells, 1);
    const int frames_per_cell = std::max(g_def.wait_mark_frames, 1);
    const bool bounce = g_def.wait_mark_bounce != 0 && cells > 1;
    // Example with bounce and 4 cells: period 6, steps 0 to 5 show cells 0,1,2,3,2,1.
    const int period = bounce ? 2 * cells - 2 : cells;
    const int step = (w.click_wait_frames / frames_per_cell) % period;
    const int cell = step < cells ? step : period - step;
    // The frame counter wraps after one full period.
    if (++w.click_wait_frames >= frames_per_cell * period) w.click_wait_frames = 0;
    w.click_wait_cell = cell;
    // The strip is split into equal cells side by side; a strip narrower than the cell count draws
    // nothing.
    const int cell_w = strip.width / cells;
    if (cell_w <= 0) return;
    int x = window_x(), y = window_y();
    // Style 0 uses the defined mark position; other styles use S182/S183, which layout_text sets
    // below the last text line.
    if (w.style == 0) {
        x += g_def.wait_mark_x;
        y += g_def.wait_mark_y;
    } else {
        x += S(182);
        y += S(183);
    }
    set_alpha(255);
    // Draws only the current cell's slice of the strip.
    kit::draw_rect(strip.texture, x, y, cell * cell_w, 0, cell_w, strip.height, true);
}

}  // namespace vela
