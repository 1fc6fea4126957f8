// Message layout: a text line of the script becomes glyph entries of the page, character by
// character (line breaking with the no-break rules, indentation of dialogue, sizes, ruby), and
// its inline tags either change the layout at once or become command entries that run when the
// typing reaches them.
#include <algorithm>
#include <string>
#include <string_view>

#include "core/gamemain.h"
#include "core/global.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/manpu.h"
#include "present/text.h"
#include "present/text_font.h"
#include "present/text_internal.h"
#include "present/win.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

namespace {

constexpr uint16_t kNoBreak[] = {
    0x8141, 0x8142, 0x8176, 0x8178, 0x8145, 0x8148, 0x8149, 0x815B, 0x815C, 0x8160, 0x8163,
    0x817A, 0x817C, 0x8158,
    // small katakana
    0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396,
    // small hiragana
    0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC,
};

// Opening brackets that keep a dialogue line at column 0: （ 「 『 【.
bool is_open_bracket(uint32_t c) {
    return c == 0x8169 || c == 0x8175 || c == 0x8177 || c == 0x8179;
}

struct Char {
    uint32_t code = 0;
    size_t len = 1;
};

Char char_at(std::string_view t, size_t i) {
    if (sjis_pair_at(t, i))
        return {static_cast<uint32_t>(static_cast<uint8_t>(t[i])) << 8 |
                    static_cast<uint8_t>(t[i + 1]),
                2};
    return {static_cast<uint8_t>(t[i]), 1};
}

// The "]" that closes the tag opened at i, npos when the tag is not closed. Bytes of double-byte
// characters never close a tag.
size_t tag_close(std::string_view t, size_t i) {
    for (size_t k = i + 1; k < t.size();) {
        if (sjis_pair_at(t, k)) {
            k += 2;
            continue;
        }
        if (t[k] == ']') return k;
        ++k;
    }
    return std::string_view::npos;
}

// Length of a line break at i: the byte "\n", or the marks "\n" and "\N" of script text; 0 when
// none starts there.
size_t line_break_at(std::string_view t, size_t i) {
    if (t[i] == '\n') return 1;
    if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == 'n' || t[i + 1] == 'N')) return 2;
    return 0;
}

// The next character to be placed at or after i (tags passed over), and where it starts; code 0
// at the end of the text or at a line break.
Char next_character(std::string_view t, size_t i, size_t* at) {
    while (i < t.size()) {
        if (t[i] == '[') {
            const size_t close = tag_close(t, i);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        if (line_break_at(t, i) != 0) break;
        const Char c = char_at(t, i);
        if (c.code >= 32) {
            *at = i;
            return c;
        }
        i += c.len;
    }
    *at = std::string_view::npos;
    return {0, 0};
}

// Where the text's last placed character starts (npos when it has none).
size_t last_character(std::string_view t) {
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < t.size();) {
        if (t[i] == '[') {
            const size_t close = tag_close(t, i);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        const size_t br = line_break_at(t, i);
        if (br != 0) {
            i += br;
            continue;
        }
        const Char c = char_at(t, i);
        if (c.code >= 32) last = i;
        i += c.len;
    }
    return last;
}

int parse_int(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), 1 << 30);
    return static_cast<int>(negative ? -v : v);
}

// A C tag's digit; any other character counts as 0.
int hex_digit(char c) { return std::max(hex_digit_value(c), 0); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The comma fields of a tag's arguments.
struct TagArgs {
    std::string_view field[4];
    int count = 0;
    std::string_view at(int i) const { return i < count ? field[i] : std::string_view(); }
};

TagArgs split_args(std::string_view s) {
    TagArgs a;
    s = trim(s);
    if (s.empty()) return a;
    while (a.count < 4) {
        const size_t comma = s.find(',');
        a.field[a.count++] = trim(s.substr(0, comma));
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return a;
}

int text_speed_setting() { return std::clamp(g_text.typing_speed, 0, 255); }

bool fast_forward_held() { return g_text.skip_mode || g_input.ctrl_down; }

// ---- The layout run ----------------------------------------------------------------------------

struct Layout {
    std::string_view text;
    bool shown = false;          // every glyph fully shown (a new layout of a page)
    bool indent = false;
    int limit = 0;               // 2 x S190
    bool fresh = false;          // nothing of the page is still fading: the typing starts anew
    size_t last = std::string_view::npos;   // where the text's last character starts
};

// The next glyph's fade step and counter, and the start delay after it.
struct Timing {
    int step = 255;
    int counter = 0;
    int delay_after = 0;
};

Timing timing_of_next(const Layout& lay) {
    PageState& p = g_page;
    const int v = g_text.skip_mode ? 255
                  : p.speed_override != 0 ? p.speed_override
                                          : text_speed_setting();
    Timing t;
    t.delay_after = p.start_delay;
    if (v < 255) {
        t.step = v / 4 + 8;
        t.delay_after += (255 - v) / 3 + 2;
    }
    t.counter = lay.shown ? 0 : t.delay_after;
    return t;
}

GlyphEntry* new_entry() {
    PageState& p = g_page;
    if (p.count >= kMaxGlyphEntries) {
        p.entries_dropped = true;
        return nullptr;
    }
    GlyphEntry& e = p.entries[static_cast<size_t>(p.count++)];
    e = GlyphEntry{};
    return &e;
}

// The picture of a glyph entry: a shared hiragana texture, or its own picture and texture.
void make_entry_picture(GlyphEntry& e) {
    if (e.code == 0x20 || e.code == 0x8140) return;   // spaces draw nothing
    if (e.size == 0 && e.code >= static_cast<uint32_t>(kSharedHiraganaFirst) &&
        e.code <= static_cast<uint32_t>(kSharedHiraganaLast)) {
        const int shared = shared_hiragana_texture(e.code);
        if (shared >= 0) {
            e.kind = GLYPH_SHARED + static_cast<int>(e.code) - kSharedHiraganaFirst;
            kit::texture_size(shared, &e.w, &e.h);
            return;
        }
    }
    e.image = make_glyph_picture(e.code, e.size);
    if (e.image < 0) return;
    e.texture = kit::make_texture(e.image);
    kit::pixel_image_size(e.image, &e.w, &e.h);
}

void place_glyph(const Layout& lay, uint32_t code, int x, int y, int size, uint32_t colour,
                 const Timing& t) {
    PageState& p = g_page;
    if (lay.fresh && p.fade_speed <= 0) p.fade_speed = t.step;
    GlyphEntry* e = new_entry();
    if (e == nullptr) return;
    e->kind = GLYPH_OWN;
    e->code = code;
    e->x = x;
    e->y = y;
    e->line = p.line + 1;
    e->counter = t.counter;
    e->step = t.step;
    e->colour = colour & 0xFFFFFF;
    e->effect = p.effect;
    e->size = size;
    make_entry_picture(*e);
    if (S(191) > 0 && p.line >= S(191)) p.overflow = true;
}

// A line break made by the layout: the next line starts indented when indentation is on.
void wrap_line(const Layout& lay) {
    g_page.line++;
    g_page.column = lay.indent ? 2 : 0;
}

void new_line() {
    g_page.line++;
    g_page.column = 0;
}

void add_command(const Layout& lay, const PageTag& tag, int counter) {
    PageState& p = g_page;
    if (p.tag_count >= kMaxPageTags || p.count >= kMaxGlyphEntries) {
        p.entries_dropped = true;
        return;
    }
    const int index = p.tag_count++;
    p.tags[static_cast<size_t>(index)] = tag;
    GlyphEntry* e = new_entry();
    e->kind = GLYPH_COMMAND;
    e->command = index;
    e->line = p.line + 1;
    e->counter = lay.shown ? 0 : std::max(counter, 1);
    // A page laid out again starts drawing after its last P.
    if (lay.shown && tag.kind == TAG_PAGE) p.first = p.count - 1;
}

void place_ruby(const Layout& lay, std::string_view ruby) {
    PageState& p = g_page;
    const int r = g_def.ruby_size != 0 ? g_def.ruby_size : 10;
    const int raise = g_def.ruby_raise != 0 ? g_def.ruby_raise : 7;
    const int column = p.column == 0 && lay.indent ? 2 : p.column;
    const int x0 = column * S(192) / 2 + window_text_shift();
    const int y = p.line * S(193) - raise + 12;
    // The ruby shows with the character that follows it.
    const Timing t = timing_of_next(lay);
    for (size_t i = 0; i < ruby.size();) {
        const Char c = char_at(ruby, i);
        if (c.code >= 32)
            place_glyph(lay, c.code, x0 + 5 * static_cast<int>(i), y, r * 4 / 5,
                        static_cast<uint32_t>(S(30)), t);
        i += c.len;
    }
}

// Runs a tag at layout time: layout tags change the state of the following characters, command
// tags become command entries.
void layout_tag(const Layout& lay, std::string_view content) {
    PageState& p = g_page;
    if (!content.empty() && content[0] == '~') {
        place_ruby(lay, content.substr(1));
        return;
    }
    const size_t space = content.find(' ');
    std::string word(trim(content.substr(0, space)));
    sjis_upper_in_place(word);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : content.substr(space + 1);
    const TagArgs args = split_args(rest);
    auto name_arg = [&](int i) { return sjis_upper(args.at(i)); };

    PageTag tag;
    int counter = 1;
    if (word == "U") {
        const std::string which = name_arg(0);
        tag.kind = TAG_WAIT_SOUND;
        tag.a = which == "CV" ? 1 : which == "SE" ? 2 : 0;
    } else if (word == "SEOFF") {
        tag.kind = TAG_SE_OFF;
    } else if (word == "CV") {
        tag.kind = TAG_VOICE;
        tag.name = name_arg(0);
        if (!tag.name.empty()) p.voices.push_back(tag.name);
    } else if (word == "SE") {
        tag.kind = TAG_SE;
        tag.name = name_arg(0);
    } else if (word == "BG" || word == "FACE") {
        tag.kind = word == "BG" ? TAG_BACKGROUND : TAG_FACE;
        tag.name = name_arg(0);
        tag.a = parse_int(args.at(1));
    } else if (word == "SPR") {
        tag.kind = TAG_SPRITE;
        tag.name = name_arg(0);
        tag.a = parse_int(args.at(1));
        tag.b = parse_int(args.at(2));
    } else if (word == "MANP") {
        tag.kind = TAG_SYMBOL;
        tag.name = name_arg(0);
        tag.a = parse_int(args.at(1));
    } else if (word == "NAME") {
        tag.kind = TAG_NAME;
        tag.name = std::string(trim(rest));
    } else if (word == "FLASH" || word == "SHAKE") {
        tag.kind = word == "FLASH" ? TAG_FLASH : TAG_SHAKE;
        tag.a = parse_int(args.at(0));
        tag.b = parse_int(args.at(1));
    } else if (word == "W") {
        tag.kind = TAG_DELAY;
        tag.a = parse_int(args.at(0));
        counter = fast_forward_held() ? tag.a / 4 : tag.a;
    } else if (word == "P") {
        tag.kind = TAG_PAGE;
        p.column = 0;
        p.line = 0;
        p.speed_override = 0;
    } else if (word == "=") {
        tag.kind = TAG_CLICK;
    } else if (word == "|") {
        tag.kind = TAG_MARK;
    } else if (word == "S") {
        p.speed_override = std::clamp(parse_int(args.at(0)), 0, 255);
        return;
    } else if (word == "E") {
        p.effect = parse_int(args.at(0));
        return;
    } else if (word == "F") {
        p.size_mode = std::clamp(parse_int(args.at(0)), 0, 3);
        return;
    } else if (word == "C") {
        const std::string_view d = args.at(0);
        const int r = d.size() > 0 ? hex_digit(d[0]) : 0;
        const int g = d.size() > 1 ? hex_digit(d[1]) : 0;
        const int b = d.size() > 2 ? hex_digit(d[2]) : 0;
        p.colour = static_cast<uint32_t>(r * 16) << 16 | static_cast<uint32_t>(g * 16) << 8 |
                   static_cast<uint32_t>(b * 16);
        return;
    } else {
        report_error(kit::utf8_to_sjis("タグ:") + std::string(content));
        return;
    }
    add_command(lay, tag, counter);
}

// Glyph size, upward shift and extra columns of the size modes.
struct SizeMode {
    int size;
    int raise;
    int extra;
};

SizeMode size_mode(int mode) {
    const int s = g_font.size;
    switch (mode) {
        case 1: return {s * 5 / 3, s * 2 / 3, 1};
        case 2: return {2 * s, s * 3 / 2, 2};
        case 3: return {3 * s, s * 5 / 2, 4};
        default: return {0, 0, 0};
    }
}

void place_character(const Layout& lay, Char c, size_t at) {
    PageState& p = g_page;
    const bool no_break = is_no_break_character(c.code);
    // Before the character: wrap at the end of the line, letting a no-break character that ends
    // the text hang one cell past it; and in the last cell, go to the next line before a
    // character whose follower may not start a line (unless that follower ends the text and
    // hangs).
    if (p.column >= lay.limit + (at == lay.last && no_break ? 2 : 0)) {
        wrap_line(lay);
    } else if (p.column == lay.limit - 2 && !no_break) {
        size_t following_at = 0;
        const Char following = next_character(lay.text, at + c.len, &following_at);
        if (is_no_break_character(following.code) && following_at != lay.last) wrap_line(lay);
    }
    if (lay.indent && p.column == 0 && !is_open_bracket(c.code)) p.column = 2;

    const SizeMode m = size_mode(p.size_mode);
    const Timing t = timing_of_next(lay);
    const int x = p.column * S(192) / 2 + window_text_shift();
    const int y = p.line * S(193) + 12 - m.raise;
    place_glyph(lay, c.code, x, y, m.size, p.colour, t);
    p.start_delay = t.delay_after;
    p.column += (c.len == 2 ? 2 : 1) + m.extra;
}

}  // namespace

bool is_no_break_character(uint32_t code) {
    return std::find(std::begin(kNoBreak), std::end(kNoBreak), code) != std::end(kNoBreak);
}

std::string break_lines(const std::string& sjis_text, int columns, bool indent) {
    const std::string_view t = sjis_text;
    const int limit = 2 * columns;
    const int base = indent ? 2 : 0;
    struct Placed {
        size_t out;      // where the character starts in the output
        int width_before;
        bool may_start;  // may start a line
    };
    std::vector<Placed> line;
    std::string out;
    out.reserve(t.size() + 16);
    int width = base;
    for (size_t i = 0; i < t.size();) {
        if (t[i] == '[') {
            const size_t close = tag_close(t, i);
            if (close != std::string_view::npos) {
                out.append(t.substr(i, close + 1 - i));
                i = close + 1;
                continue;
            }
        }
        const size_t br = line_break_at(t, i);
        if (br != 0) {
            out.append(t.substr(i, br));
            i += br;
            width = base;
            line.clear();
            continue;
        }
        const Char c = char_at(t, i);
        const int w = c.len == 2 ? 2 : 1;
        const bool may_start = !is_no_break_character(c.code);
        if (limit > 0 && width + w > limit && !line.empty()) {
            size_t k = line.size();
            if (!may_start) {
                // Back to the nearest earlier character that may start a line (not the first of
                // this line, which would leave the line empty).
                k = 0;
                for (size_t j = line.size(); j-- > 1;)
                    if (line[j].may_start) {
                        k = j;
                        break;
                    }
                if (k == 0) k = line.size();
            }
            if (k == line.size()) {
                out += "\\n";
                width = base;
                line.clear();
            } else {
                const size_t at = line[k].out;
                const int before = line[k].width_before;
                out.insert(at, "\\n");
                line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(k));
                for (Placed& m : line) {
                    m.out += 2;
                    m.width_before = m.width_before - before + base;
                }
                width = width - before + base;
            }
        }
        line.push_back({out.size(), width, may_start});
        out.append(t.substr(i, c.len));
        width += w;
        i += c.len;
    }
    return out;
}

std::string convert_text(const std::string& sjis_text) {
    const std::string_view t = sjis_text;
    if (t.find('$') == std::string_view::npos && t.find('\x81') == std::string_view::npos)
        return sjis_text;
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        const Char c = char_at(t, i);
        if (c.code == '$' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '3') {
            out += g_vars.strings[static_cast<size_t>(t[i + 1] - '0')];
            i += 2;
            continue;
        }
        if (c.code == 0x8190 && i + 2 < t.size()) {   // ＄ followed by ０-３
            const Char d = char_at(t, i + 2);
            if (d.code >= 0x824F && d.code <= 0x8252) {
                out += g_vars.strings[d.code - 0x824F];
                i += 4;
                continue;
            }
        }
        out.append(t.substr(i, c.len));
        i += c.len;
    }
    return out;
}

namespace text_detail {

void layout_text(const std::string& text, uint32_t colour, bool shown) {
    PageState& p = g_page;
    std::string broken;
    Layout lay;
    lay.text = text;
    lay.shown = shown;
    lay.indent = g_def.indent_wrapped_lines != 0;
    lay.limit = 2 * S(190);
    if (g_def.auto_line_break == 1) {
        broken = break_lines(text, S(190), lay.indent);
        lay.text = broken;
    }
    lay.last = last_character(lay.text);
    p.colour = p.base_colour = colour & 0xFFFFFF;
    p.column = 0;

    // The start delay: a page whose glyphs are all shown starts its typing anew (after the
    // usual delay); otherwise the new glyphs follow the last one still fading.
    const bool fast = g_text.skip_mode || text_speed_setting() > 254;
    int last_counter = 0;
    for (int i = p.count; i-- > p.first;) {
        const GlyphEntry& e = p.entries[static_cast<size_t>(i)];
        if (e.kind != GLYPH_COMMAND) {
            last_counter = e.counter;
            break;
        }
    }
    lay.fresh = last_counter <= 0;
    if (lay.fresh) {
        p.start_delay = fast ? 0 : 255;
        p.fade_speed = 0;
    } else {
        p.start_delay = last_counter;
    }

    const std::string_view t = lay.text;
    for (size_t i = 0; i < t.size();) {
        if (t[i] == '[') {
            const size_t close = tag_close(t, i);
            if (close != std::string_view::npos) {
                layout_tag(lay, t.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
        }
        const size_t br = line_break_at(t, i);
        if (br != 0) {
            new_line();
            i += br;
            continue;
        }
        const Char c = char_at(t, i);
        if (c.code >= 32) place_character(lay, c, i);
        i += c.len;
    }
    new_line();
    S(182) = 0;
    S(183) = p.line * S(193) + 12;
    if (shown) return;
    const int length = static_cast<int>(text.size());
    if (g_def.text_wait_mode != 0)
        g_text.typed_characters += length;
    else
        arm_auto_advance(length);
}

int run_command(int index) {
    PageState& p = g_page;
    GlyphEntry& e = p.entries[static_cast<size_t>(index)];
    if (e.command < 0 || e.command >= p.tag_count) return 0;
    PageTag& tag = p.tags[static_cast<size_t>(e.command)];
    const bool skip = g_text.skip_mode;
    auto effect_or_4 = [](int effect) { return effect != 0 ? effect : 4; };
    switch (tag.kind) {
        case TAG_WAIT_SOUND: {
            if (skip) return 0;
            const bool voice = p.voice_probe ? p.voice_probe() : voice_playing();
            const bool se = p.se_probe ? p.se_probe() : waiting_se_playing();
            if (tag.a == 1) return voice ? 1 : 0;
            if (tag.a == 2) return se ? 1 : 0;
            // After a voice of the text, one second and no more (a voice just started may not
            // report itself as playing yet); otherwise until the voice and the effect end.
            if (tag.state == 1) {
                tag.state = 0;
                return 0;
            }
            if (p.voice_since_wait) {
                p.voice_since_wait = false;
                tag.state = 1;
                return 1000;
            }
            return voice || se ? 1 : 0;
        }
        case TAG_SE_OFF: release_wait_effect(); return 0;
        case TAG_VOICE:
            if (!skip && !tag.name.empty()) {
                play_voice(tag.name);
                p.voice_since_wait = true;
            }
            return 0;
        case TAG_SE: play_se(tag.name); return 0;
        case TAG_BACKGROUND: set_background(tag.name, effect_or_4(tag.a)); return 0;
        case TAG_FACE: set_face(tag.name, effect_or_4(tag.a)); return 0;
        case TAG_SPRITE: {
            if (tag.a < 0 || tag.a >= kArrangedSlots) return 0;
            g_graph.sprites[static_cast<size_t>(tag.a)].name = tag.name;
            const int count = std::max(std::max(g_graph.sprite_count, 0), tag.a + 1);
            const std::vector<std::string> keep(static_cast<size_t>(count), "-");
            set_sprites(keep, effect_or_4(tag.b));
            return 0;
        }
        case TAG_SYMBOL:
            if (tag.state == 0) {
                tag.state = 1;
                set_symbol(tag.name, tag.a, skip);
            }
            return g_manpu.symbol_hold != 0 ? 1 : 0;
        case TAG_NAME:
            g_script.speaker_name = tag.name;
            show_speaker_name(tag.name, p.base_colour | 0xFF000000u);
            return 0;
        case TAG_PAGE:
            p.first = index;
            show_speaker_name("", static_cast<uint32_t>(S(30)));
            return 0;
        case TAG_CLICK:
            if (skip || g_text.click_latch == 2) {
                g_text.click_latch = 0;
                return 0;
            }
            g_text.click_latch = 1;
            return 1;
        default: return 0;   // W (its delay was the countdown), FLASH, SHAKE, |
    }
}

}  // namespace text_detail

}  // namespace vela
