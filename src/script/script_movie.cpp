// The movie command (ANIM): a full-screen movie, or a full-screen sequence of numbered pictures,
// by the movie setting; the background movie; and the click that cuts a movie short.
#include "script/script_movie.h"

#include <algorithm>
#include <cstdio>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init_settings.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "platform/kit_movie.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "resources/file.h"
#include "screens/save.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

MovieCommandState g_movie;

void reset_movie_command_state() { g_movie = MovieCommandState{}; }

namespace {

bool has_dot(const std::string& s) { return s.find('.') != std::string::npos; }

// "ムービー:" + name + ": " + the kit's reason (English).
void report_movie_problem(const std::string& name, const std::string& reason) {
    report_error(kit::utf8_to_sjis("ムービー:") + name + ": " + reason);
}

// The volume the kit gets now: the settings' volume, or 0 while the sound is muted (the effect
// category off, everything off, the window in the background, the panic picture).
int audible_volume(int volume) {
    if (category_off(KIND_EFFECT) || sound_audible(255) == 0) return 0;
    return volume;
}

void apply_volume(int handle) {
    // The settings' volume is recomputed on every call, so a change in the settings reaches a
    // playing movie within a frame; the kit is called only when the audible value differs from the
    // last one given, and never for a negative handle.
    g_movie.movie_volume = movie_volume_for(G(90), G(93));
    const int v = audible_volume(g_movie.movie_volume);
    if (handle >= 0 && v != g_movie.volume_applied) kit::set_movie_volume(handle, v);
    g_movie.volume_applied = v;
}

void end_movie_state() {
    // The music is resumed only when the full-screen movie paused it, so a pause made elsewhere is
    // left alone.
    g_script.movie_running = false;
    if (g_movie.music_paused) {
        g_movie.music_paused = false;
        resume_sound();
    }
    update_window_menu_state();
}

}  // namespace

int movie_volume_for(int master, int effects) {
    // Worked numbers: master 255 and effects 255 give 65025 / 2048 = 31, and 31 x 120 + 6280 =
    // 10000; master 128 and effects 255 give 15, so 8080; any product below 2048 gives 0.
    const int v = std::clamp(master, 0, 255) * std::clamp(effects, 0, 255) / 2048;
    return v >= 1 ? v * 120 + 6280 : 0;
}

int open_movie(const std::string& sjis_name) {
    if (sjis_name.empty()) return -1;
    std::string name = upper_name(sjis_name);
    // The extension is appended after upper-casing, and only when the name has no dot at all, so
    // "INTRO" becomes "INTRO.MPG" while "INTRO.OGV" is kept.
    if (!has_dot(name)) name += ".MPG";
    int handle = kit::open_movie(name);
    // The first attempt's reason is taken before the second open can overwrite it.
    std::string reason = kit::last_movie_error();
    if (handle < 0) {
        handle = kit::open_movie("vl_anim\\" + name);
        // A file that exists but does not play is the reason worth telling.
        if (handle < 0 && (reason == "missing file" || reason.empty())) reason = kit::last_movie_error();
    }
    // Setting -1 here makes apply_volume call the kit for the new handle, since -1 never equals an
    // audible value.
    g_movie.volume_applied = -1;
    apply_volume(handle);
    if (handle < 0) {
        report_movie_problem(name, reason);
        return -1;
    }
    g_movie.movie_name = name;
    const std::string warning = kit::take_movie_warning(handle);
    if (!warning.empty()) report_movie_problem(name, warning);
    return handle;
}

int probe_sequence_digits(const std::string& upper) {
    static const char* const kProbe[] = {"1", "10", "100", "1000", "10000"};
    // The probes go from the shortest number up and the first one that loads decides: with only
    // NAME100.JPG present, d = 2 and 3 digits are returned; each probe picture is released at
    // once.
    for (int d = 0; d < 5; ++d) {
        int picture = kit::load_pixel_image_file("vl_jpg\\" + upper + kProbe[d] + ".JPG");
        if (picture >= 0) {
            kit::release_pixel_image(picture);
            return d + 1;
        }
    }
    return 0;
}

void start_picture_sequence(const std::string& sjis_name) {
    if (sjis_name.empty()) return;
    std::string upper = upper_name(sjis_name);
    const size_t mpg = upper.find(".MPG");
    // Only the first ".MPG" is cut; the name is stored in the composition even when the sequence
    // does not start.
    if (mpg != std::string::npos) upper.erase(mpg, 4);
    CompositionState& c = g_compose;
    c.sequence_name = upper;
    if (upper.empty()) {
        g_script.sequence_fps = 0;
        return;
    }
    // A zero frame rate set by the caller means no sequence is wanted, so nothing is probed or
    // loaded.
    if (g_script.sequence_fps == 0) return;
    const int digits = probe_sequence_digits(upper);
    if (digits == 0) {
        report_error(kit::utf8_to_sjis("ANIM:") + sjis_name + kit::utf8_to_sjis(" がない"));
        // Nothing starts (the composition would find no frame either).
        g_script.sequence_fps = 0;
        return;
    }
    c.sequence_digits = digits;
    const int picture = kit::load_pixel_image_file(frame_file_name(upper, digits, 1));
    if (picture < 0) {
        g_script.sequence_fps = 0;
        return;
    }
    // The previous sequence's texture is released before the first frame's texture replaces it;
    // the pixel image is deleted once the texture holds it.
    kit::release_texture(c.sequence_texture);
    c.sequence_texture = kit::make_texture(picture);
    kit::delete_pixel_image(picture);
    // The sound effect of the same name is the sequence's sound track, when it exists.
    play_se(upper);
    g_script.movie_playing = 1;
    update_window_menu_state(3);
    c.sequence_start_ms = kit::millis();
    c.sequence_frame = 0;
}

void start_anim(const std::string& sjis_name) {
    stop_voice();
    release_wait_effect();
    // The frame rate is set before the switch because start_picture_sequence returns early when it
    // is 0; kinds 1 and 2 zero it afterwards, so only kind 0 leaves a rate in force.
    g_script.sequence_fps = S(39) != 0 ? S(39) : 30;
    g_movie.movie_kind_in_force = G(52);
    switch (g_movie.movie_kind_in_force) {
        case 0: {
            const size_t dot = sjis_name.find('.');
            start_picture_sequence(dot == std::string::npos ? sjis_name : sjis_name.substr(0, dot));
            break;
        }
        case 1: g_script.sequence_fps = 0; break;
        case 2: {
            std::string name = sjis_name;
            // A name without a dot gets ".ogv"; open_movie then upper-cases it, and with a dot
            // present it appends nothing more.
            if (!has_dot(name)) name += ".ogv";
            g_compose.movie_ended = false;
            if (g_movie.movie_handle >= 0) {   // a movie still open (never ended): replaced
                kit::delete_movie(g_movie.movie_handle);
                g_movie.movie_handle = -1;
            }
            g_movie.movie_handle = open_movie(name);
            if (g_movie.movie_handle >= 0) {
                g_script.movie_playing = 1;
                g_script.movie_running = true;
                // The music waits while the movie plays (its own sound is heard).
                if (!g_movie.music_paused) {
                    // Sound is paused only once, even when a new movie replaces one that was still
                    // open.
                    pause_sound();
                    g_movie.music_paused = true;
                }
                update_window_menu_state(3);
                kit::play_movie(g_movie.movie_handle);
            }
            g_script.sequence_fps = 0;
            break;
        }
        default: break;
    }
    // Every kind, including kind 1 and a failed open, ends with a stop request to the interpreter.
    g_script.stop_request = true;
}

int full_screen_movie_frame(bool* ended) {
    const int h = g_movie.movie_handle;
    *ended = false;
    if (h < 0) return -1;
    apply_volume(h);
    const int texture = kit::update_movie(h);
    const std::string warning = kit::take_movie_warning(h);
    if (!warning.empty()) report_movie_problem(g_movie.movie_name, warning);
    // Once the kit no longer reports the movie as playing it is paused, and *ended stays true on
    // every later call until the movie is released.
    if (!kit::movie_playing(h)) {
        kit::pause_movie(h);
        *ended = true;
    }
    return texture;
}

void release_full_screen_movie() {
    // The handle is cleared even when it was already -1, so this may be called more than once;
    // each call also ends the movie state and brings back paused music.
    if (g_movie.movie_handle >= 0) kit::delete_movie(g_movie.movie_handle);
    g_movie.movie_handle = -1;
    end_movie_state();
}

void stop_picture_sequence() {
    CompositionState& c = g_compose;
    kit::release_texture(c.sequence_texture);
    release_wait_effect();
    g_script.sequence_fps = 0;
    // Only the frame rate, the busy value and the texture are reset; the sequence name and frame
    // count stay in the composition.
    g_script.movie_playing = 0;
    update_window_menu_state();
}

void stop_movie() {
    // A movie that the kit reports as ended is not paused again before it is deleted.
    if (g_movie.movie_handle >= 0 && !kit::movie_ended(g_movie.movie_handle))
        kit::pause_movie(g_movie.movie_handle);
    g_script.movie_playing = 0;
    g_compose.movie_ended = false;
    release_full_screen_movie();
}

// Clearing the busy value is all this does; with S12 at 0 or 1, presentation_holds_script then
// stops holding the script.
void remove_timed_picture() { g_script.movie_playing = 0; }

// ---- The background movie ------------------------------------------------------------------

bool is_movie_name(const std::string& upper) {
    // The text after the last dot is compared case-sensitively, so callers pass an upper-cased
    // name; "CLIP.ogv" returns false, and "A.B.MP4" is checked as MP4.
    const size_t dot = upper.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = upper.substr(dot + 1);
    for (const char* e : {"OGV", "MPG", "MPEG", "WEBM", "MKV", "AVI", "MP4"})
        if (ext == e) return true;
    return false;
}

bool start_background_movie(const std::string& sjis_name) {
    // Any earlier background movie is deleted first; on failure the background movie therefore
    // stays empty and S150 is left unchanged.
    stop_background_movie();
    const int h = open_movie(sjis_name);
    if (h < 0) return false;
    g_movie.background_movie = h;
    g_movie.background_movie_name = upper_name(sjis_name);
    S(150) = BG_MOVIE;
    kit::play_movie(h);
    return true;
}

void stop_background_movie() {
    if (g_movie.background_movie >= 0) kit::delete_movie(g_movie.background_movie);
    g_movie.background_movie = -1;
    g_movie.background_movie_name.clear();
    g_movie.background_restart_ms = -1;
}

int background_movie_frame() {
    const int h = g_movie.background_movie;
    if (h < 0) return -1;
    apply_volume(h);
    const int texture = kit::update_movie(h);
    // At its end the last picture holds for the pause (twice the setting: before the seek and
    // after the new start), then the movie starts again; the frame is never held up meanwhile.
    if (kit::movie_ended(h)) {
        const int32_t now = kit::millis();
        // Worked number: anim_safe 5 gives 2 x 5 x 10 = 100 ms; a negative setting counts as 0,
        // which restarts on the next frame after the end is seen.
        const int pause = 2 * std::max(0, g_settings.anim_safe) * 10;
        // The first ended frame only starts the pause, and later frames keep showing the texture
        // the kit returns until the clock passes the restart time.
        if (g_movie.background_restart_ms < 0) {
            g_movie.background_restart_ms = now + pause;
        } else if (now >= g_movie.background_restart_ms) {
            g_movie.background_restart_ms = -1;
            kit::seek_movie_start(h);
            kit::play_movie(h);
            // The picture is fetched again after the seek so the restart frame shows the new
            // start, not the old last picture.
            return kit::update_movie(h);
        }
    }
    return texture;
}

// ---- The state dump ------------------------------------------------------------------------

namespace {

std::string json_text(const std::string& sjis) {
    std::string out = "\"";
    for (char c : kit::sjis_to_utf8(sjis)) {
        // Quotes and backslashes get a backslash; control bytes below 0x20 are dropped rather than
        // escaped, while UTF-8 bytes of 0x80 and above pass through unchanged.
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string movie_state_json() {
    // Fields of a movie or sequence that is not in force are written as an empty string or -1, so
    // a stale name or frame is not reported.
    const int h = g_movie.movie_handle;
    const CompositionState& c = g_compose;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"movie_playing\": %d, \"movie_kind\": %d, \"movie\": %s, \"position_ms\": %lld, "
                  "\"ended\": %s, \"volume\": %d, \"music_paused\": %s, \"sequence\": %s, "
                  "\"sequence_frame\": %d, \"sequence_fps\": %d, \"sequence_digits\": %d, "
                  "\"background_movie\": %s, \"background_position_ms\": %lld}",
                  g_script.movie_playing, g_movie.movie_kind_in_force,
                  json_text(h >= 0 ? g_movie.movie_name : std::string()).c_str(),
                  static_cast<long long>(h >= 0 ? kit::movie_position_ms(h) : -1),
                  h >= 0 && kit::movie_ended(h) ? "true" : "false", g_movie.movie_volume,
                  g_movie.music_paused ? "true" : "false",
                  json_text(g_script.sequence_fps != 0 ? c.sequence_name : std::string()).c_str(),
                  g_script.sequence_fps != 0 ? c.sequence_frame : -1, g_script.sequence_fps,
                  c.sequence_digits, json_text(g_movie.background_movie_name).c_str(),
                  static_cast<long long>(g_movie.background_movie >= 0
                                             ? kit::movie_position_ms(g_movie.background_movie)
                                             : -1));
    return buf;
}

}  // namespace vela
