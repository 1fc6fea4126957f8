// The layer animations that advance once per composed frame: the shake, the background zoom and
// the sequence background.
#include <algorithm>
#include <random>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "core/main.h"
#include "present/mmx.h"
#include "screens/screens.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/text.h"
#include "resources/file.h"
#include "script/script.h"
#include "script/script_vars.h"

namespace vela {

namespace {

// Keeps the low 15 bits of the engine's next value, so the result lies in 0..32767; the shake
// cases below take it modulo 2 * amplitude.
int random_15() { return static_cast<int>(random_engine()() & 0x7FFF); }

}  // namespace

// ---- Shake ---------------------------------------------------------------------------------------

void start_shake(int type, int amplitude, int, int steps) {
    // An amplitude of 0 becomes 10 and a step count of 0 or less becomes 2; movie_playing is set
    // here and cleared by update_shake once the remaining count is counted down to zero.
    GraphState& g = g_graph;
    g.shake_type = type;
    g.shake_amplitude = amplitude == 0 ? 10 : amplitude;
    g.shake_total = g.shake_remaining = steps > 0 ? steps : 2;
    g.shake_tick = 0;
    g_script.movie_playing = 1;
}

void update_shake() {
    GraphState& g = g_graph;
    // The offsets are cleared on every call, so a finished or stopped shake leaves no displacement
    // in the frame.
    g.sx = g.sy = g.qx = g.qy = 0;
    const int a = g.shake_amplitude, r = g.shake_remaining, t = g.shake_total;
    if (g.shake_type == 0 || t <= 0 || a <= 0) {
        g.shake_type = 0;
        return;
    }
    switch (g.shake_type) {
        // The offset alternates in sign and shrinks with the remaining count, using integer
        // division: a = 10, t = 4 gives 10, -7, 5, -2 for r = 4, 3, 2, 1.
        case 1: g.sx = (r & 1) ? -(a * r / t) : a * r / t; break;
        case 2: g.sy = (r & 1) ? -(a * r / t) : a * r / t; break;
        case 3:
            // random_15() % (2a) - a lies in -a .. a-1, and that value is then scaled by r / t so
            // the jitter fades out.
            g.sx = (random_15() % (2 * a) - a) * r / t;
            g.sy = (random_15() % (2 * a) - a) * r / t;
            break;
        case 4:
            // The background quake writes qx and qy rather than sx and sy, and it uses the full
            // amplitude on every frame with no fade.
            g.qx = random_15() % (2 * a) - a;
            g.qy = random_15() % (2 * a) - a;
            break;
        default: break;
    }
    if (g.shake_remaining == 0) return;
    // The tick runs 0, 1, 2, so the remaining count drops once every third call; the default 2
    // steps lasts 6 frames.
    if (g.shake_tick == 2) {
        g.shake_tick = 0;
        if (--g.shake_remaining == 0) {
            g.shake_type = 0;
            g_script.movie_playing = 0;
        }
    } else {
        ++g.shake_tick;
    }
}

// ---- Background zoom -----------------------------------------------------------------------------

void zoom_background(int zoom, int duration_ms, int cx, int cy) {
    // Zoom registers: S150 is the mode, S151 the zoom, S153/S154 the current centre, S157/S158 the
    // target centre, S152 the steps left and S159-S161 the per-step deltas. All zooms and centres
    // are held times 256.
    if (zoom == 0) {
        if (S(150) != BG_PLAIN) S(150) = BG_ZOOM_OFF;
        empty_zoom_source_cache();
        return;
    }
    // With no duration and no zoom running, the request is stored straight away as both the
    // current and the target centre, and the mode becomes BG_ZOOM_REQUESTED.
    if (duration_ms == 0 && S(150) != BG_ZOOM_ACTIVE) {
        S(153) = S(157) = cx * 256;
        S(154) = S(158) = cy * 256;
        S(151) = zoom * 256;
        S(150) = BG_ZOOM_REQUESTED;
        return;
    }
    int tx = cx * 256, ty = cy * 256;
    // A centre of (0, 0) during an active zoom keeps the current centre as the target.
    if (cx == 0 && cy == 0 && S(150) == BG_ZOOM_ACTIVE) {
        tx = S(153);
        ty = S(154);
    }
    // When a previous animation still has steps left, the current centre jumps to its target
    // first, so the new steps start where the old ones would have ended.
    if (S(152) != 0) {
        S(153) = S(157);
        S(154) = S(158);
    }
    S(157) = tx;
    S(158) = ty;
    // When skipping, or for durations under 32 ms, the values are applied at once and no steps are
    // queued; S150 is left as it is.
    if (g_text.skip_mode || duration_ms < 32) {
        S(153) = tx;
        S(154) = ty;
        S(151) = zoom * 256;
        S(152) = 0;
        return;
    }
    // One step per 16 ms. For example, 500 ms gives 31 steps, and going from zoom 100 (25600) to
    // 200 (51200) adds 25600 / 31 = 825 per step.
    const int steps = duration_ms / 16;
    S(152) = steps;
    S(159) = (tx - S(153)) / steps;
    S(160) = (ty - S(154)) / steps;
    S(161) = (zoom * 256 - S(151)) / steps;
}

void advance_background_zoom() {
    if (S(152) == 0) return;
    S(153) += S(159);
    S(154) += S(160);
    S(151) += S(161);
    // The count moves toward zero from either sign, so a negative count also ends.
    if (S(152) > 0) --S(152);
    else ++S(152);
    // On the last step the centre is set to its target, which drops the remainder lost by the
    // integer deltas.
    if (S(152) == 0) {
        S(153) = S(157);
        S(154) = S(158);
    }
}

// ---- Sequence background -------------------------------------------------------------------------

namespace {

// Loads frame n (from 1) into the sequence texture; false when it does not exist.
bool load_sequence_frame(int n) {
    // The texture is replaced only when the picture loads, so a missing frame keeps the frame
    // already shown; the picture is released once it has become a texture.
    BackgroundLayer& b = g_graph.background;
    const int img = load_file_picture(frame_file_name(b.sequence_name, b.sequence_digits, n));
    if (img < 0) return false;
    if (b.sequence_texture >= 0) kit::delete_texture(b.sequence_texture);
    b.sequence_texture = kit::make_texture(img);
    kit::delete_pixel_image(img);
    return true;
}

}  // namespace

void start_sequence_background(const std::string& name, int) {
    BackgroundLayer& b = g_graph.background;
    // An empty name stops the sequence, frees its texture and puts the background mode back to
    // plain.
    if (name.empty()) {
        if (b.sequence_texture >= 0) kit::delete_texture(b.sequence_texture);
        b.sequence_texture = -1;
        b.sequence_name.clear();
        S(150) = BG_PLAIN;
        return;
    }
    const int digits = probe_frame_digits(name);
    if (digits == 0) return;
    // load_sequence_frame reads the name and digit count from the layer, so they are set first and
    // restored if frame 1 is missing, which leaves any running sequence untouched.
    const std::string previous_name = b.sequence_name;
    const int previous_digits = b.sequence_digits;
    b.sequence_name = name;
    b.sequence_digits = digits;
    if (!load_sequence_frame(1)) {
        b.sequence_name = previous_name;
        b.sequence_digits = previous_digits;
        return;
    }
    b.sequence_start_ms = g_main.clock.frame_start;
    // Index 0 corresponds to frame 1, which is already loaded.
    b.sequence_last_frame = 0;
    S(150) = BG_SEQUENCE;
}

void advance_sequence_background() {
    BackgroundLayer& b = g_graph.background;
    if (b.sequence_digits == 0) return;
    const int32_t now = kit::millis();
    // One frame per 33 ms. For example, 100 ms after the start gives index 3, which loads file
    // frame 4.
    const int i = (now - b.sequence_start_ms) / 33;
    if (i == b.sequence_last_frame) return;
    b.sequence_last_frame = i;
    // When the next frame file is missing, the sequence restarts from frame 1 with a new start
    // time.
    if (!load_sequence_frame(i + 1)) {
        b.sequence_start_ms = now;
        b.sequence_last_frame = 0;
        load_sequence_frame(1);
    }
}

// ---- Slides ------------------------------------------------------------------------------------

namespace {

// Steps of a blocking slide: one per 16 ms, one per 64 ms when skipping or with transitions off.
int slide_steps(int duration_ms) {
    // For example, 1000 ms gives 62 steps normally and 15 when fast; anything under 16 ms gives 0
    // steps and no slide.
    const bool fast = g_text.skip_mode || G(62) != 0;
    return duration_ms / (fast ? 64 : 16);
}

// A sprite set's body with its parts merged in, as one texture; -1 for other names.
int precompose_set(const std::string& entry) {
    std::string image, symbol;
    split_sprite_entry(entry, &image, &symbol);
    const std::string upper = apply_body_substitution(image);
    // Only set names (a leading '#' after body substitution) are composed; the body is on the line
    // after the set header.
    if (upper.empty() || upper[0] != '#') return -1;
    const std::vector<std::string>& list = g_file.sprite_set_lines;
    const int header = find_set(list, upper);
    if (header < 0 || static_cast<size_t>(header) + 1 >= list.size()) return -1;
    const int body = load_pixel_image(parse_set_image_line(list[static_cast<size_t>(header) + 1]).name);
    if (body < 0) return -1;
    const int copy = copy_image(body, true);
    if (copy < 0) return -1;
    // Parts are read from the next six lines at most (header + 2 .. header + 7), stopping at an
    // empty line or the next '#' header. They are merged into a copy so that the loaded body
    // picture itself is not changed.
    for (size_t i = static_cast<size_t>(header) + 2; i < list.size() && i < static_cast<size_t>(header) + 8; ++i) {
        if (list[i].empty() || list[i][0] == '#') break;
        const SetImageLine line = parse_set_image_line(list[i]);
        const int part = load_pixel_image(line.name);
        if (part >= 0) merge_alpha_max(copy, line.x, line.y, part);
    }
    const int texture = kit::make_texture(copy);
    kit::delete_pixel_image(copy);
    return texture;
}

}  // namespace

// Registers S100+slot and S105+slot hold x and y times 256, and S95+slot holds alpha times 256.
// Mode 0 slides from (dx, dy) to 0 while fading in, mode 1 slides from the current position to
// (dx, dy) while fading out, and any other mode moves at full alpha.
void move_sprite(int mode, int slot, int duration_ms, int dx, int dy) {
    if (slot < 0 || slot >= kArrangedSlots) return;
    int sx, sy, tx, ty;
    if (mode == 0) {
        sx = dx;
        sy = dy;
        tx = ty = 0;
    } else {
        sx = S(100 + slot) >> 8;
        sy = S(105 + slot) >> 8;
        tx = dx;
        ty = dy;
    }
    const int n = slide_steps(duration_ms);
    if (n > 0) {
        const int ddx = (tx - sx) / n, ddy = (ty - sy) / n;
        g_main.clock.lag_units = 0;
        // The precomposed slot is stored as slot + 1 so that 0 means none.
        const int texture = precompose_set(g_graph.sprites[static_cast<size_t>(slot)].name);
        if (texture >= 0) {
            g_graph.precomposed_texture = texture;
            g_graph.precomposed_slot = slot + 1;
        }
        for (int i = 0; i < n;) {
            S(100 + slot) = (sx + i * ddx) * 256;
            S(105 + slot) = (sy + i * ddy) * 256;
            // For n = 4, mode 0 gives 63, 127, 191, 255 and mode 1 gives 255, 191, 127, 63.
            const int alpha = mode == 0 ? (i + 1) * 255 / n : mode == 1 ? (n - i) * 255 / n : 255;
            S(95 + slot) = alpha * 256;
            // A positive result from run_nested_frame skips that many further steps; a negative
            // result counts as 0.
            i += 1 + std::max(0, run_nested_frame());
        }
        if (g_graph.precomposed_texture >= 0) kit::delete_texture(g_graph.precomposed_texture);
        g_graph.precomposed_texture = -1;
        g_graph.precomposed_slot = 0;
    }
    // The final position and alpha are written even when there were no steps, so the sprite always
    // ends at its target.
    S(100 + slot) = tx * 256;
    S(105 + slot) = ty * 256;
    S(95 + slot) = (mode == 1 ? 0 : 255) * 256;
}

void move_object(int mode, int slot, int duration_ms, int x, int y, int) {
    if (slot < 0 || slot >= kObjectSlots) return;
    // Object registers are S(200 + 8 slot) + 1, + 2 and + 3 for x, y and alpha, in plain units
    // rather than times 256. Mode 0 moves from (x, y) to the stored position, and any other mode
    // moves from the stored position to (x, y).
    const int r = 200 + 8 * slot;
    int sx, sy, tx, ty;
    if (mode == 0) {
        sx = x;
        sy = y;
        tx = S(r + 1);
        ty = S(r + 2);
    } else {
        sx = S(r + 1);
        sy = S(r + 2);
        tx = x;
        ty = y;
    }
    const int n = slide_steps(duration_ms);
    if (n <= 0) {
        S(r + 1) = tx;
        S(r + 2) = ty;
        return;
    }
    const int ddx = (tx - sx) / n, ddy = (ty - sy) / n;
    g_main.clock.lag_units = 0;
    for (int i = 0; i < n;) {
        S(r + 1) = sx + i * ddx;
        S(r + 2) = sy + i * ddy;
        S(r + 3) = mode == 0 ? (i + 1) * 255 / n : mode == 1 ? (n - i) * 255 / n : 255;
        i += 1 + std::max(0, run_nested_frame());
    }
    S(r + 1) = tx;
    S(r + 2) = ty;
    S(r + 3) = mode == 1 ? 0 : 255;
}

// ---- Scroll ------------------------------------------------------------------------------------

void scroll_image(const std::string& name, int direction, int speed) {
    mark_cg_seen(name);
    int iw = 0, ih = 0;
    const int image = load_pixel_image(apply_body_substitution(name), &iw, &ih);
    if (image < 0) return;
    const int texture = kit::make_texture(image);
    const int w = g_def.screen_width, h = g_def.screen_height;
    // The speed is clamped to 0..5, giving a step of 1 to 32 pixels per frame.
    const int step = 1 << std::clamp(speed, 0, 5);
    int fx = 0, fy = 0, mx = 0, my = 0, distance = 0, vx = 0, vy = 0;
    switch (direction) {
        // Directions 0 and 1 start at the far edge and move toward the origin; 2 and 3 start at
        // the origin and move away. For example, ih = 960, h = 480 and step 4 gives 120 frames,
        // and direction 0 draws at y = -480 up to y = -4.
        case 0: fy = h - ih; my = step; distance = ih - h; break;
        case 1: fx = w - iw; mx = step; distance = iw - w; break;
        case 2: my = -step; distance = ih - h; vy = ih - h; break;
        case 3: mx = -step; distance = iw - w; vx = iw - w; break;
        default: break;
    }
    // The final view becomes the background picture (the background keeps its name).
    const int view = kit::make_pixel_image(std::max(1, w), std::max(1, h));
    if (view >= 0) {
        kit::copy_pixel_rect(image, std::max(vx, 0), std::max(vy, 0), w, h, view, 0, 0);
        BackgroundLayer& b = g_graph.background;
        if (b.texture >= 0) kit::delete_texture(b.texture);
        b.texture = kit::make_texture(view);
        if (b.fill_image >= 0) kit::delete_pixel_image(b.fill_image);
        b.fill_image = view;   // kept with the layer until the next background
        b.base_image = view;
        // An empty key marks a picture of the layer's own, and the set parts are dropped.
        b.base_key.clear();
        b.part_count = 0;
    }
    const int per_step = step;
    for (int m = 0; m < distance; m += per_step) {
        // A mouse button, or a negative result from process_messages, ends the scroll early.
        if (kit::process_messages() < 0 || kit::mouse_buttons() != 0) break;
        kit::set_blend(kit::Blend::Alpha, 255);
        kit::clear_screen(0);
        const int k = m / per_step;
        kit::draw(texture, g_compose.x0 + fx + k * mx, g_compose.y0 + fy + k * my, false);
        kit::flip();
    }
    kit::delete_texture(texture);
}

}  // namespace vela
