// The layer animations that advance once per composed frame: the shake, the background zoom and
// the sequence background.
#include <random>

#include "core/init.h"
#include "core/main.h"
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

int random_15() { return static_cast<int>(random_engine()() & 0x7FFF); }

}  // namespace

// ---- Shake ---------------------------------------------------------------------------------------

void start_shake(int type, int amplitude, int, int steps) {
    GraphState& g = g_graph;
    g.shake_type = type;
    g.shake_amplitude = amplitude == 0 ? 10 : amplitude;
    g.shake_total = g.shake_remaining = steps > 0 ? steps : 2;
    g.shake_tick = 0;
    g_script.movie_playing = 1;
}

void update_shake() {
    GraphState& g = g_graph;
    g.sx = g.sy = g.qx = g.qy = 0;
    const int a = g.shake_amplitude, r = g.shake_remaining, t = g.shake_total;
    if (g.shake_type == 0 || t <= 0 || a <= 0) {
        g.shake_type = 0;
        return;
    }
    switch (g.shake_type) {
        case 1: g.sx = (r & 1) ? -(a * r / t) : a * r / t; break;
        case 2: g.sy = (r & 1) ? -(a * r / t) : a * r / t; break;
        case 3:
            g.sx = (random_15() % (2 * a) - a) * r / t;
            g.sy = (random_15() % (2 * a) - a) * r / t;
            break;
        case 4:
            g.qx = random_15() % (2 * a) - a;
            g.qy = random_15() % (2 * a) - a;
            break;
        default: break;
    }
    if (g.shake_remaining == 0) return;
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
    if (zoom == 0) {
        if (S(150) != BG_PLAIN) S(150) = BG_ZOOM_OFF;
        empty_zoom_source_cache();
        return;
    }
    if (duration_ms == 0 && S(150) != BG_ZOOM_ACTIVE) {
        S(153) = S(157) = cx * 256;
        S(154) = S(158) = cy * 256;
        S(151) = zoom * 256;
        S(150) = BG_ZOOM_REQUESTED;
        return;
    }
    int tx = cx * 256, ty = cy * 256;
    if (cx == 0 && cy == 0 && S(150) == BG_ZOOM_ACTIVE) {
        tx = S(153);
        ty = S(154);
    }
    if (S(152) != 0) {
        S(153) = S(157);
        S(154) = S(158);
    }
    S(157) = tx;
    S(158) = ty;
    if (g_text.skip_mode || duration_ms < 32) {
        S(153) = tx;
        S(154) = ty;
        S(151) = zoom * 256;
        S(152) = 0;
        return;
    }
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
    if (S(152) > 0) --S(152);
    else ++S(152);
    if (S(152) == 0) {
        S(153) = S(157);
        S(154) = S(158);
    }
}

// ---- Sequence background -------------------------------------------------------------------------

namespace {

// Loads frame n (from 1) into the sequence texture; false when it does not exist.
bool load_sequence_frame(int n) {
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
    if (name.empty()) {
        if (b.sequence_texture >= 0) kit::delete_texture(b.sequence_texture);
        b.sequence_texture = -1;
        b.sequence_name.clear();
        S(150) = BG_PLAIN;
        return;
    }
    const int digits = probe_frame_digits(name);
    if (digits == 0) return;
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
    b.sequence_last_frame = 0;
    S(150) = BG_SEQUENCE;
}

void advance_sequence_background() {
    BackgroundLayer& b = g_graph.background;
    if (b.sequence_digits == 0) return;
    const int32_t now = kit::millis();
    const int i = (now - b.sequence_start_ms) / 33;
    if (i == b.sequence_last_frame) return;
    b.sequence_last_frame = i;
    if (!load_sequence_frame(i + 1)) {
        b.sequence_start_ms = now;
        b.sequence_last_frame = 0;
        load_sequence_frame(1);
    }
}

}  // namespace vela
