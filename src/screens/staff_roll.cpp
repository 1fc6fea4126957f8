#include "screens/staff_roll.h"

#include <algorithm>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/main.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/text_font.h"
#include "resources/file.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

StaffRollState g_roll;

void reset_staff_roll_state() { g_roll = StaffRollState{}; }

namespace {

// A line enters at this height, or at the bottom edge of a taller screen.
constexpr int kLineStartY = 600;
// The progress counter's increase per step, and the steps of a fast frame.
constexpr int kProgressPerStep = 166;
constexpr int kFastSteps = 30;
// Frames of the fade-out after ROLLMODE 0.
constexpr int kFadeOutFrames = 256;
// The fade-out's step for the music: about as long as the picture's fade-out (a streamed piece
// counts 1000, an Ogg file 3000).
constexpr int kStreamFadeStep = 4;
constexpr int kOggFadeStep = 12;

void release_line(RollLine& line) {
    kit::release_pixel_image(line.image);
    kit::release_texture(line.texture);
}

void release_background(RollBackground& b) {
    kit::release_texture(b.texture);
    b.alpha = 0;
    b.name.clear();
}

void release_all() {
    for (RollLine& line : g_roll.lines) release_line(line);
    for (RollBackground& b : g_roll.backgrounds) release_background(b);
}

void fade_out_roll_music() {
    fade_out_music(g_file.music_uses_stream ? kStreamFadeStep : kOggFadeStep);
}

// The fade-out has ended: the scene comes back and the script goes on after ROLLMODE 0.
void finish_staff_roll() {
    release_all();
    g_roll.running = false;
    g_roll.ending = 0;
    redraw_background_layer();
    rebuild_textures();
    g_modes.game_mode = MODE_SCRIPT;
    S(17) = 0;
    g_modes.wait_state = WAIT_NONE;
}

// One step: the lines rise and fade, the current background fades in, and a line is asked for
// when enough distance has scrolled.
void step_roll() {
    StaffRollState& r = g_roll;
    r.steps++;
    r.progress += kProgressPerStep;
    if (r.ending == 0) {
        for (RollLine& line : r.lines) {
            if (line.texture < 0) continue;
            if (!r.frozen) line.y--;
            if (line.alpha < 255) line.alpha = std::min(255, line.alpha + 2);
            if (line.y < 128) line.alpha = std::max(0, 2 * line.y);
            if (line.y < 1) release_line(line);
        }
    }
    RollBackground& current = r.backgrounds[static_cast<size_t>(r.current)];
    RollBackground& other = r.backgrounds[static_cast<size_t>(1 - r.current)];
    if (current.alpha < 255) {
        current.alpha++;
        other.alpha = std::max(0, other.alpha - 1);
    }
    if (r.ending == 0 && r.progress > 10 * r.interval) {
        r.line_requested = true;
        r.progress = 0;
    }
}

bool covers_game_area(int texture) {
    int w = 0, h = 0;
    return kit::texture_size(texture, &w, &h) && w >= g_def.screen_width && h >= g_def.screen_height;
}

}  // namespace

void start_staff_roll(int centre_x, int interval, int line_height) {
    release_all();
    StaffRollState& r = g_roll;
    S(14) = 0;
    r.centre_x = centre_x;
    r.interval = interval;
    // ROLLMODE gives the height in a byte; 0 (a value of 256) counts as the default, 40.
    r.line_height = line_height > 0 ? line_height : 40;
    r.start_y = std::max(kLineStartY, g_def.screen_height);
    r.line_requested = true;
    r.next_slot = 0;
    r.current = 0;
    r.progress = 0;
    r.steps = 0;
    r.lines.assign(static_cast<size_t>(std::max(0, g_def.screen_height) / r.line_height + 10), RollLine{});
    r.backgrounds = {};
    g_modes.game_mode = MODE_STAFF_ROLL;
    S(17) = 1;
    r.fast = false;
    r.ending = 0;
    r.frozen = false;
    r.running = true;
    kit::menu_clear();
}

void end_staff_roll() {
    StaffRollState& r = g_roll;
    if (!r.running || r.ending != 0) return;
    // The lines stand where they are and keep only their textures for the fade-out.
    for (RollLine& line : r.lines) kit::release_pixel_image(line.image);
    release_background(r.backgrounds[static_cast<size_t>(1 - r.current)]);
    r.ending = 1;
    r.line_requested = false;
    fade_out_roll_music();
    build_window_menu();
}

void abort_staff_roll() {
    release_all();
    g_roll.running = false;
    g_roll.ending = 0;
    g_roll.line_requested = false;
    g_modes.game_mode = MODE_SCRIPT;
    // Music started after the roll loops again.
    S(17) = 0;
    fade_out_roll_music();
    build_window_menu();
}

void add_roll_line(const std::string& sjis_text) {
    StaffRollState& r = g_roll;
    r.line_requested = false;
    if (!r.running || r.ending != 0 || r.lines.empty()) return;
    r.next_slot = (r.next_slot + 1) % static_cast<int>(r.lines.size());
    RollLine& line = r.lines[static_cast<size_t>(r.next_slot)];
    release_line(line);
    const int size = g_font.size;
    if (sjis_text.empty() || size <= 2) return;
    const int w = static_cast<int>(std::min<size_t>(sjis_text.size(), 4096)) * size / 2;
    line.image = kit::make_pixel_image(w + 20, r.line_height + 4);
    if (line.image < 0) return;
    kit::fill_pixel_image(line.image, 0);
    stamp_text_sized(sjis_text, 0, 0, line.image, 0xFFFFFF, size - 2, size);
    line.texture = kit::make_texture(line.image);
    line.y = r.start_y;
    line.x = r.centre_x - (w + 20) / 2;
    line.alpha = 1;
}

void set_roll_background(const std::string& name) {
    StaffRollState& r = g_roll;
    if (!r.running || r.ending != 0) return;
    r.current = 1 - r.current;
    RollBackground& b = r.backgrounds[static_cast<size_t>(r.current)];
    release_background(b);
    b.name = name;
    const std::string upper = sjis_upper(name);
    uint8_t rgba[4];
    if (colour_name(upper, rgba)) {
        const int fill = kit::make_pixel_image(std::max(1, g_def.screen_width), std::max(1, g_def.screen_height));
        kit::fill_pixel_image(fill, 0xFF000000u | (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) |
                                        uint32_t{rgba[2]});
        b.texture = kit::make_texture(fill);
        kit::delete_pixel_image(fill);
    } else {
        // The picture belongs to the cache: its texture is made at once.
        const int picture = load_pixel_image(upper);
        if (picture >= 0) b.texture = kit::make_texture(picture);
    }
}

void freeze_staff_roll() {
    if (g_roll.running) g_roll.frozen = true;
}

bool staff_roll_wants_script() { return g_roll.running && g_roll.line_requested; }

void staff_roll_frame() {
    // The script runs until it yields (a line, a background, a sleep) or the frame's share of
    // time is spent; instant commands between two lines run just before the next line.
    for (int n = 0; staff_roll_wants_script() && g_modes.game_mode == MODE_STAFF_ROLL; ++n) {
        const uint8_t result = run_script_step();
        if (g_script.skip_lines > 0) {
            g_script.skip_lines--;
            g_script.stop_request = false;
            continue;
        }
        if (g_script.stop_request) {
            g_script.stop_request = false;
            g_script.skip_lines = 0;
            break;
        }
        if (result != 0 || kit::millis() > g_main.clock.frame_start + 12) break;
    }
    if (g_modes.game_mode == MODE_STAFF_ROLL) advance_staff_roll();
}

void advance_staff_roll() {
    StaffRollState& r = g_roll;
    if (!r.running) return;
    int steps = r.ending == 0 && r.fast ? kFastSteps : 1;
    if (!r.fast || r.ending != 0) {
        steps += std::max(0, g_main.clock.lag_units);
        g_main.clock.lag_units = 0;
    }
    for (int i = 0; i < steps; ++i) step_roll();
}

void staff_roll_click(int) {
    if (read_variable(kAddrE + 999) != 0) g_roll.fast = true;
}

void draw_staff_roll() {
    StaffRollState& r = g_roll;
    if (!r.running) return;
    int b = 256;
    if (r.ending > 0) {
        b = kFadeOutFrames - r.ending;
        if (b <= 0) {
            finish_staff_roll();
            return;
        }
        r.ending++;
    }
    const int x0 = g_compose.x0, y0 = g_compose.y0;
    const RollBackground& current = r.backgrounds[static_cast<size_t>(r.current)];
    const RollBackground& other = r.backgrounds[static_cast<size_t>(1 - r.current)];
    const int current_alpha = b * current.alpha / 256;
    // The other background is covered whole once the current one is opaque over the game area.
    const bool covered = current.texture >= 0 && current_alpha >= 255 && covers_game_area(current.texture);
    if (r.ending == 0 && other.texture >= 0 && !covered) {
        kit::set_blend(kit::Blend::Alpha, 255);
        kit::draw(other.texture, x0, y0, false);
    }
    if (current.texture >= 0 && current_alpha > 0) {
        kit::set_blend(kit::Blend::Alpha, current_alpha);
        kit::draw(current.texture, x0, y0, false);
    }
    for (const RollLine& line : r.lines) {
        if (line.texture < 0) continue;
        const int alpha = b * line.alpha / 256;
        if (alpha <= 0) continue;
        kit::set_blend(kit::Blend::Alpha, alpha);
        kit::draw(line.texture, x0 + line.x, y0 + line.y, true);
    }
    kit::set_blend(kit::Blend::Alpha, 255);
}

std::string staff_roll_state_json() {
    const StaffRollState& r = g_roll;
    std::string o = "{\"running\": " + std::string(r.running ? "true" : "false");
    o += ", \"lines\": [";
    bool first = true;
    for (size_t i = 0; i < r.lines.size(); ++i) {
        const RollLine& line = r.lines[i];
        if (line.texture < 0) continue;
        o += (first ? "" : ", ") + std::string("{\"slot\": ") + std::to_string(i) +
             ", \"x\": " + std::to_string(line.x) + ", \"y\": " + std::to_string(line.y) +
             ", \"alpha\": " + std::to_string(line.alpha) + "}";
        first = false;
    }
    o += "], \"slot_count\": " + std::to_string(r.lines.size());
    o += ", \"background\": {\"current\": " + std::to_string(r.current) + ", \"alpha\": [" +
         std::to_string(r.backgrounds[0].alpha) + ", " + std::to_string(r.backgrounds[1].alpha) +
         "], \"names\": [\"" + escape_json_text(kit::sjis_to_utf8(r.backgrounds[0].name)) + "\", \"" +
         escape_json_text(kit::sjis_to_utf8(r.backgrounds[1].name)) + "\"]}";
    o += ", \"fast\": " + std::string(r.fast ? "true" : "false");
    o += ", \"ending\": " + std::to_string(r.ending);
    o += ", \"frozen\": " + std::string(r.frozen ? "true" : "false");
    o += ", \"line_requested\": " + std::string(r.line_requested ? "true" : "false");
    o += ", \"steps\": " + std::to_string(r.steps) + "}";
    return o;
}

}  // namespace vela
