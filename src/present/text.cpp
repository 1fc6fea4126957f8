// Message text: the page's glyph entries, the typing that fades them in one after another and
// runs the inline commands as it reaches them, and the drawing of the page.
#include "present/text.h"

#include <algorithm>

#include "core/global.h"
#include "platform/kit.h"
#include "present/makescr.h"
#include "present/text_font.h"
#include "present/text_internal.h"
#include "present/win.h"
#include "screens/backlog.h"
#include "screens/screens.h"
#include "script/script.h"
#include "script/script_vars.h"

namespace vela {

TextState g_text;
PageState g_page;

namespace {

// The page back to empty, keeping what lives across pages (the name rule and the probes).
void reset_page_fields() {
    PageState& p = g_page;
    for (int i = 0; i < p.tag_count; ++i) p.tags[static_cast<size_t>(i)] = PageTag{};
    p.count = 0;
    p.first = 0;
    p.column = 0;
    p.line = 0;
    p.start_delay = 255;
    p.fade_speed = 0;
    p.tag_count = 0;
    p.overflow = false;
    p.speed_override = 0;
    p.effect = 0;
    p.size_mode = 0;
    p.colour = p.base_colour = 0xFFFFFF;
    p.lines.clear();
    p.voices.clear();
    p.voice_since_wait = false;
    p.entries_dropped = false;
}

void release_page_pictures() {
    PageState& p = g_page;
    for (int i = 0; i < p.count; ++i) {
        GlyphEntry& e = p.entries[static_cast<size_t>(i)];
        if (e.texture >= 0) kit::delete_texture(e.texture);
        if (e.image >= 0) kit::delete_pixel_image(e.image);
        e.texture = e.image = -1;
    }
}

// Whether a command entry still waits to run.
bool command_pending() {
    const PageState& p = g_page;
    for (int i = p.first; i < p.count; ++i) {
        const GlyphEntry& e = p.entries[static_cast<size_t>(i)];
        if (e.kind == GLYPH_COMMAND && e.counter > 0) return true;
    }
    return false;
}

int entry_texture(const GlyphEntry& e) {
    return e.kind >= GLYPH_SHARED ? shared_hiragana_texture(e.code) : e.texture;
}

int draw_at(int texture, int effect, int x, int y, int w, int h, int g) {
    switch (effect) {
        case 1: {   // rises into place
            const int d = g * h / 255;
            if (h - d <= 0) return 0;
            return kit::draw_rect(texture, x, y + d, 0, 0, w, h - d, true);
        }
        case 2: {   // slides into place
            const int d = g * w / 255;
            if (w - d <= 0) return 0;
            return kit::draw_rect(texture, x, y, d, 0, w - d, h, true);
        }
        case 3:
        case 4:
        case 5:
        case 6: {   // grows from the centre, or shrinks from 2, 3 or 4 times the size
            const int k = effect - 3;
            const int hx = (effect == 3 ? w * (255 - g) / 255 : (g * k + 255) * w / 255) / 2;
            const int hy = (effect == 3 ? h * (255 - g) / 255 : (g * k + 255) * h / 255) / 2;
            if (hx <= 0 || hy <= 0) return 0;
            const int cx = x + w / 2, cy = y + h / 2;
            return kit::draw_stretched(texture, cx - hx, cy - hy, cx + hx, cy + hy, true);
        }
        default: return kit::draw(texture, x, y, true);
    }
}

}  // namespace

void reset_text_state() {
    g_text = TextState{};
    for (int i = 0; i < g_page.count; ++i) {
        g_page.entries[static_cast<size_t>(i)].texture = -1;
        g_page.entries[static_cast<size_t>(i)].image = -1;
    }
    reset_page_fields();
    g_page.name_kept = false;
    g_page.voice_probe = nullptr;
    g_page.se_probe = nullptr;
}

void show_all_text() {
    // While the page waits for a click within the text ("="), the click answers that wait and
    // the typing goes on after it.
    if (g_text.click_latch != 0) {
        g_text.click_latch = 2;
        return;
    }
    finish_typing();
}

void finish_page() { clear_page(); }

// The click itself reaches the page through the click latch (the "=" wait) and through the wait
// state's handling (show_all_text); nothing else of the page depends on it.
void note_text_click() {}

void create_page_text_lists() { reset_page_fields(); }
void create_glyph_surface() {}

void show_message_text(const std::string& sjis_text, uint32_t colour) {
    // Showing a message while the window is hidden opens it at once.
    if (S(14) != 1) open_window(0);
    g_page.lines.push_back(sjis_text);
    g_text.text_typing = true;
    text_detail::layout_text(sjis_text, colour, false);
}

int typed_character_count() { return g_text.typed_characters; }
void reset_typed_character_count() { g_text.typed_characters = 0; }

// The countdown is armed also while auto mode is off (with the auto speed of the settings), so
// that switching auto mode on at a wait ends that wait too.
void arm_auto_advance(int characters) {
    const int speed = g_text.auto_mode != 0 ? g_text.auto_mode : (G(69) != 0 ? G(69) : 127);
    g_text.auto_countdown = (std::max(characters, 0) / 15 + 5) * (speed + 1);
}

void clear_page() {
    PageState& p = g_page;
    if (S(1) != 0 && !p.lines.empty()) backlog_add_page(p.lines, g_script.speaker_name);
    release_page_pictures();
    // A speaker name shown on this page stays for the next page once.
    if (speaker_name_shown()) {
        if (!p.name_kept && g_def.name_plate_style == 0 && S(40) != 1) {
            p.name_kept = true;
        } else {
            p.name_kept = false;
            g_script.speaker_name.clear();
            show_speaker_name("", static_cast<uint32_t>(S(30)));
        }
    } else {
        p.name_kept = false;
    }
    reset_page_fields();
    g_text.text_typing = false;
    g_text.click_latch = 0;
}

void relayout_message(const std::vector<std::string>& sjis_lines, uint32_t colour) {
    release_page_pictures();
    reset_page_fields();
    for (const std::string& line : sjis_lines) {
        g_page.lines.push_back(line);
        text_detail::layout_text(line, colour, true);
    }
    g_text.text_typing = false;
    g_text.click_latch = 0;
}

void finish_typing() {
    PageState& p = g_page;
    for (int i = p.first; i < p.count; ++i) {
        GlyphEntry& e = p.entries[static_cast<size_t>(i)];
        if (e.kind != GLYPH_COMMAND) {
            e.counter = 0;
        } else if (e.counter > 0) {
            // A click wait within the text ends what one click shows; the text after it types
            // on once that wait is answered.
            if (p.tags[static_cast<size_t>(e.command)].kind == TAG_CLICK) break;
            e.counter = 1;   // delays are cut; the command itself still runs
        }
    }
    p.voice_since_wait = false;
    if (!command_pending()) g_text.text_typing = false;
}

void skip_to_next_command() {
    PageState& p = g_page;
    for (int i = p.first; i < p.count; ++i) {
        GlyphEntry& e = p.entries[static_cast<size_t>(i)];
        if (e.kind != GLYPH_COMMAND) {
            e.counter = 0;
        } else if (e.counter > 0) {
            e.counter = text_detail::run_command(i);
            return;
        }
    }
}

void draw_message_text(int alpha) {
    PageState& p = g_page;
    const int bx = g_compose.x0 + S(184) + S(186);
    const int by = g_compose.y0 + S(185) + S(187);
    const int pitch = S(193);
    const int default_effect = S(23);
    uint32_t brightness = 0xFFFFFFFF;   // none set yet
    bool pending = false;
    for (int i = p.first; i < p.count; ++i) {
        GlyphEntry& e = p.entries[static_cast<size_t>(i)];
        if (e.kind == GLYPH_COMMAND) {
            if (e.counter <= 0) continue;
            // It waits for the glyph before it to finish fading in.
            if (i > p.first) {
                const GlyphEntry& before = p.entries[static_cast<size_t>(i - 1)];
                if (before.kind != GLYPH_COMMAND && before.counter > 0) {
                    pending = true;
                    break;
                }
            }
            // Skipping runs every command in the first frame: the page ends in the next one.
            e.counter = g_text.skip_mode ? -1 : e.counter - 16;
            if (e.counter < 0) e.counter = text_detail::run_command(i);
            if (e.counter > 0) {
                pending = true;
                break;
            }
            continue;
        }
        if (e.counter > 0) {
            if (p.fade_speed <= 0) p.fade_speed = e.step;
            e.counter = std::max(e.counter - p.fade_speed, 0);
            if (e.counter >= 201 && e.counter <= 255) p.fade_speed = e.step;
            if (e.counter > 0) pending = true;
        }
        const int g = std::min(e.counter, 255);
        const int a = alpha * (255 - g) / 255;
        int texture = entry_texture(e);
        if (a <= 0 || (texture < 0 && e.image < 0)) continue;
        if (e.colour != brightness) {
            brightness = e.colour;
            kit::set_draw_brightness(static_cast<int>(e.colour >> 16 & 0xFF),
                                     static_cast<int>(e.colour >> 8 & 0xFF),
                                     static_cast<int>(e.colour & 0xFF));
        }
        kit::set_blend(kit::Blend::Alpha, a);
        int y = by + e.y;
        if (p.overflow) {
            // Lines closer together, from the top of the text area; sizes and ruby keep their
            // place relative to their line.
            const int u = e.line;
            y = by + (u - 1) * (pitch - 8) + 4 + (e.y - ((u - 1) * pitch + 12));
        }
        // A glyph fully shown is drawn plainly whatever its appearance effect.
        const int effect = g == 0 ? 0 : e.effect != 0 ? e.effect : default_effect;
        if (draw_at(texture, effect, bx + e.x, y, e.w, e.h, g) != 0 && e.image >= 0 &&
            e.kind == GLYPH_OWN) {
            // The textures were released (a rebuild): the glyph's texture again from its picture.
            e.texture = kit::make_texture(e.image);
            texture = e.texture;
            draw_at(texture, effect, bx + e.x, y, e.w, e.h, g);
        }
    }
    g_text.text_typing = pending;
    kit::set_draw_brightness(255, 255, 255);
    kit::set_blend(kit::Blend::Alpha, alpha);
}

}  // namespace vela
