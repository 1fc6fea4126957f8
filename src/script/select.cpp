// Choices and click maps: layout, item texts, click-map definitions, hover, decision and the
// decision animation.
#include "script/select.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/gamemain.h"
#include "core/global.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/mmx.h"
#include "present/text.h"
#include "present/text_font.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "script/compile.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

// Holds the open choice or click map. Opening, drawing, input and closing all share it, and it is
// reset wholesale with SelectState{} on every open and on a map's close.
SelectState g_select;

void reset_select_state() { g_select = SelectState{}; }

namespace {

// System sound numbers for play_system_se: one on a decision, one on moving onto a different area.
constexpr int kDecideSound = 3;
constexpr int kHoverSound = 4;
constexpr int kDefaultGap = 20;
// A hovered map area's glow. Its alpha is glow * 16 clamped to 255, so 16 is fully opaque.
constexpr int kFullGlow = 16;
// Indexes into g_slots: click-map definitions load into slot 1, and OBJ conditions compile into
// slot 3.
constexpr int kMapSlot = 1;
constexpr int kConditionSlot = 3;

// The old texture is released first, so calling this again cannot leave a second texture behind.
// With no pixel image (negative) only the release happens.
void remake_texture(int image, int& texture) {
    kit::release_texture(texture);
    if (image >= 0) texture = kit::make_texture(image);
}

// The shown choices of the block the head opened.
const ShownChoices& shown_choices() {
    // block_depth is clamped so the index stays inside g_script.shown whatever the depth.
    const int depth = std::clamp(g_script.block_depth, 0, static_cast<int>(kBlockDepthSlots) - 1);
    return g_script.shown[static_cast<size_t>(depth)];
}

bool item_shown(int item) {
    return item >= 0 && item < static_cast<int>(kChoiceItemSlots) &&
           g_script.item_shown[static_cast<size_t>(item)] != 0;
}

// The body of the area decided: for TYPE 3 the item of the area among the shown items, else the
// shown item of that place. false when there is none.
bool decided_body(uint32_t* body) {
    const ShownChoices& shown = shown_choices();
    const int area = g_select.decided - 1;
    if (area < 0 || area >= g_select.count) return false;
    int index = area;
    if (g_select.map_open && g_select.map_type == 3) {
        const int item = g_select.areas[static_cast<size_t>(area)].item;
        if (!item_shown(item)) return false;
        index = 0;
        for (int j = 0; j < item; ++j) index += item_shown(j) ? 1 : 0;
    }
    if (index >= shown.count || index >= static_cast<int>(kChoiceItemSlots)) return false;
    *body = shown.body[static_cast<size_t>(index)];
    return true;
}

// Skipping ends with the choice unless the setting keeps it.
void end_skip_after_choice() {
    // A nonzero G(55) leaves skip mode running.
    if (G(55) != 0) return;
    g_text.skip_mode = false;
    S(8) = 0;
}

void move_pointer_onto(const ChoiceArea& a) {
    // Nothing happens while G(60) is 0. Otherwise the pointer goes one pixel inside the area's
    // top-left corner, plus the display offset.
    if (G(60) == 0) return;
    kit::set_pointer_position(a.x1 + 1 + g_system.display_offset_x,
                              a.y1 + 1 + g_system.display_offset_y);
}

// The blink of the decided item while the countdown runs.
bool blink_hidden() {
    if (g_select.countdown <= 0) return false;
    // The item is hidden while one countdown bit is set. For S(22) below 3 that bit is 4: from 20,
    // counts 20-23 are hidden, 16-19 shown, 12-15 hidden, and so on. Otherwise bit 8 gives runs of
    // eight.
    return (g_select.countdown & (S(22) < 3 ? 4 : 8)) != 0;
}

void finish_choice() {
    // close_choice leaves game_mode alone, so this is where the script mode comes back.
    close_choice();
    g_modes.game_mode = MODE_SCRIPT;
}

void finish_click_map() {
    close_click_map();
    g_modes.game_mode = MODE_SCRIPT;
}

// The display closes and the script resumes; a click map first draws itself once more so that
// the last composed picture, which the next transition starts from, is the map with the chosen
// area marked.
void close_and_resume() {
    // close_pending is acted on at the end of the next draw_click_map, after the map has been
    // drawn.
    if (g_select.map_open) {
        g_select.close_pending = true;
        return;
    }
    finish_choice();
}

void start_countdown_or_close() {
    // For S(22) 1 to 4 the display stays open for a countdown that the draw functions run down,
    // blinking the decided item, and closes at zero. Any other value closes at once.
    switch (S(22)) {
        case 1: g_select.countdown = 20; break;
        case 2: g_select.countdown = 40; break;
        case 3: g_select.countdown = 30; break;
        case 4: g_select.countdown = 50; break;
        default: close_and_resume(); break;
    }
}

// "[C", any character, three hexadecimal digits: the colour for the rest of the text.
bool colour_tag(std::string_view tag, uint32_t* colour) {
    // Only the first character is checked, and tag[1] is skipped. Each digit becomes one byte
    // through colour_digit, and a missing digit is 255, so a bare "C" gives 0xFFFFFF.
    if (tag.size() < 1 || (tag[0] != 'C' && tag[0] != 'c')) return false;
    uint32_t rgb = 0;
    for (size_t k = 0; k < 3; ++k) {
        const size_t at = 2 + k;
        rgb = rgb << 8 | static_cast<uint32_t>(at < tag.size() ? colour_digit(tag[at]) : 255);
    }
    *colour = rgb;
    return true;
}

int choice_font_size() {
    // A nonpositive font size falls back to the definition's size, and a negative one counts as 0.
    // For example, 20 gives 24.
    const int size = g_font.size > 0 ? g_font.size : g_def.effective_font_size;
    return std::max(size, 0) + 4;
}

// ---- Click-map definitions ----------------------------------------------------------------------

// A story picture by name as a picture of our own; -1 for "" and missing pictures.
int load_own_picture(const std::string& name, int* w = nullptr, int* h = nullptr) {
    // The cached picture is copied. The copy is what the select state holds, draws into (OBJ
    // blends, TYPE 2 rectangles, the closing mark) and releases. Width and height are written only
    // when the copy succeeds.
    if (name.empty()) return -1;
    int iw = 0, ih = 0;
    const int cached = load_pixel_image(name, &iw, &ih);
    if (cached < 0) return -1;
    const int image = copy_image(cached, true);
    if (image >= 0) {
        if (w) *w = iw;
        if (h) *h = ih;
    }
    return image;
}

void replace_image(int& image, const std::string& name) {
    // The old picture is released before loading. An empty or missing name leaves -1.
    kit::release_pixel_image(image);
    image = load_own_picture(name);
}

bool starts_with(const std::string& line, std::string_view prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

bool field_present(const std::string& line, int n) { return !field_text(line, n).empty(); }

// A TYPE 0 and 1 "GRA:" field 3 or 4: a nonzero number is the opening effect.
bool effect_field(const std::string& line, int n) {
    // A zero field leaves any earlier opening effect as it was.
    const int32_t v = field_number(line, n);
    if (v == 0) return false;
    g_select.open_effect = v;
    return true;
}

// A TYPE 0 and 1 "GRA:" field 3 names the third picture when it is there and is not an effect.
bool third_field_is_picture(const std::string& line) {
    // A name reads as number 0, so it counts as a picture. A nonzero number such as 5 is an effect
    // instead.
    return field_present(line, 3) && field_number(line, 3) == 0;
}

enum class MapLine { Type, Parts, Graphics, Object, Area };

// What a definition line of a click map gives (not an empty line).
MapLine map_line_kind(const std::string& line) {
    // TYPE and GPARTS match field 0, while GRA: and OBJ: match a prefix. Any other nonempty line
    // is an area line.
    const std::string key = field_text(line, 0);
    if (key == "TYPE") return MapLine::Type;
    if (key == "GPARTS") return MapLine::Parts;
    if (starts_with(line, "GRA:")) return MapLine::Graphics;
    if (starts_with(line, "OBJ:")) return MapLine::Object;
    return MapLine::Area;
}

int map_type_of(const std::string& line) {
    const int32_t type = field_number(line, 1);
    // Types outside 0 to 4 are read as 0.
    return type >= 0 && type <= 4 ? type : 0;
}

void read_graphics_line(const std::string& line) {
    SelectState& s = g_select;
    // The fields depend on map_type, so a GRA line is read by the TYPE line before it. Without
    // one, the type is still 0.
    switch (s.map_type) {
        case 0:
        case 1:
            replace_image(s.base_image, field_text(line, 1));
            replace_image(s.hover_image, field_text(line, 2));
            if (third_field_is_picture(line))
                replace_image(s.third_image, field_text(line, 3));
            else
                effect_field(line, 3);
            effect_field(line, 4);
            break;
        case 2: {
            replace_image(s.base_image, field_text(line, 1));
            replace_image(s.hover_image, field_text(line, 2));
            replace_image(s.third_image, field_text(line, 3));
            // An 'F' anywhere in field 4 makes every TYPE 2 area fade slowly. It is copied into
            // each area as the area is read, so only areas after this line get it.
            if (field_text(line, 4).find('F') != std::string::npos) s.map_slow_fade = 1;
            const int32_t effect = field_number(line, 5);
            // TYPE 2 opens with effect 4 unless a nonzero effect is given.
            s.open_effect = effect != 0 ? effect : 4;
            break;
        }
        default:
            // TYPE 3 and 4 use only the base picture and an effect, which may be 0.
            replace_image(s.base_image, field_text(line, 1));
            s.open_effect = field_number(line, 2);
            break;
    }
}

void read_parts_line(const std::string& line) {
    SelectState& s = g_select;
    replace_image(s.base_image, field_text(line, 1));
    // Parts are read in order up to the first empty name; slots after it are left untouched.
    for (int k = 0; k < kMapParts; ++k) {
        const std::string name = field_text(line, 2 + k);
        if (name.empty()) break;
        MapPart& p = s.parts[static_cast<size_t>(k)];
        kit::release_pixel_image(p.image);
        p.width = p.height = 0;
        p.image = load_own_picture(name, &p.width, &p.height);
    }
}

// "OBJ:" condition, picture, x, y: the picture is blended onto the base when the condition holds.
void read_object_line(const std::string& line) {
    // The condition is compiled into slot 3 and evaluated as a condition. The picture comes
    // straight from the cache and is blended into the map's own base copy at field 3, field 4. An
    // OBJ line before any base picture has no effect.
    ScriptSlot& slot = g_slots[kConditionSlot];
    slot.code.clear();
    compile_expression(field_text(line, 1), &slot.code);
    slot.pc = 0;
    size_t cursor = 0;
    if (!evaluate_expression(slot, &cursor, ExprMode::Condition)) return;
    const std::string name = field_text(line, 2);
    if (name.empty() || g_select.base_image < 0) return;
    const int picture = load_pixel_image(name);
    if (picture >= 0)
        blend_alpha(g_select.base_image, field_number(line, 3), field_number(line, 4), picture);
}

const MapPart* map_part(int index) {
    // Part numbers are 1-based; 0 and numbers past kMapParts name no part.
    if (index < 1 || index > kMapParts) return nullptr;
    return &g_select.parts[static_cast<size_t>(index - 1)];
}

// An area line for the next item of the block.
void read_area_line(const std::string& line, int item) {
    SelectState& s = g_select;
    // Area lines beyond kChoiceAreas stored areas are ignored.
    if (s.count >= kChoiceAreas) return;
    ChoiceArea a;
    a.item = item;
    switch (s.map_type) {
        case 0:
            // TYPE 0: a leading '*' fades slowly. The source corner (a, b) in the hover picture
            // defaults to the area's own corner.
            if (!line.empty() && line[0] == '*') a.slow_fade = 1;
            a.x1 = field_number(line, 1);
            a.y1 = field_number(line, 2);
            a.x2 = field_number(line, 3);
            a.y2 = field_number(line, 4);
            a.a = field_present(line, 5) ? field_number(line, 5) : a.x1;
            a.b = field_present(line, 6) ? field_number(line, 6) : a.y1;
            break;
        case 1: {
            // TYPE 1: the area is as large as its part picture, or empty when the part does not
            // exist. (a, b) is where the hover part is drawn.
            a.x1 = field_number(line, 0);
            a.y1 = field_number(line, 1);
            a.part = field_number(line, 2);
            const MapPart* p = map_part(a.part);
            a.x2 = a.x1 + (p ? p->width : 0);
            a.y2 = a.y1 + (p ? p->height : 0);
            a.a = field_number(line, 3);
            a.b = field_number(line, 4);
            a.hover_part = field_number(line, 5);
            break;
        }
        case 2:
            a.x1 = field_number(line, 0);
            a.y1 = field_number(line, 1);
            a.x2 = field_number(line, 2);
            a.y2 = field_number(line, 3);
            a.a = a.x1;
            a.b = a.y1;
            a.slow_fade = s.map_slow_fade;
            // TYPE 2: the third picture's copy of the rectangle goes into the base as each area is
            // read. The hover picture is taken from the same rectangle.
            if (s.third_image >= 0 && s.base_image >= 0)
                copy_rect(s.third_image, s.base_image, a.x1, a.y1, a.x2, a.y2, a.x1, a.y1);
            break;
        case 3: {
            a.x1 = field_number(line, 0);
            a.y1 = field_number(line, 1);
            int w = 0, h = 0;
            // TYPE 3: four looks, drawn as normal, hovered, decided and not shown. Only the first
            // look sets the area's size, so without it the area is empty.
            for (int k = 0; k < 4; ++k)
                a.look_image[static_cast<size_t>(k)] =
                    load_own_picture(field_text(line, 2 + k), k == 0 ? &w : nullptr,
                                     k == 0 ? &h : nullptr);
            a.x2 = a.x1 + w;
            a.y2 = a.y1 + h;
            break;
        }
        default: return;   // TYPE 4 has no areas
    }
    // count grows only for stored areas. On types other than 3, area i is therefore the i-th shown
    // item, which decided_body relies on.
    s.areas[static_cast<size_t>(s.count++)] = a;
}

void make_map_textures() {
    SelectState& s = g_select;
    // Called only after every definition line has been read, because OBJ blends and TYPE 2 copies
    // change base_image before it is uploaded.
    remake_texture(s.base_image, s.base_texture);
    remake_texture(s.hover_image, s.hover_texture);
    remake_texture(s.third_image, s.third_texture);
    for (MapPart& p : s.parts) remake_texture(p.image, p.texture);
    for (int i = 0; i < s.count; ++i) {
        ChoiceArea& a = s.areas[static_cast<size_t>(i)];
        for (size_t k = 0; k < 4; ++k) remake_texture(a.look_image[k], a.look_texture[k]);
    }
}

// The areas' own fields are not reset here; the callers' SelectState{} does that.
void release_map_pictures() {
    SelectState& s = g_select;
    kit::release_texture(s.base_texture);
    kit::release_texture(s.hover_texture);
    kit::release_texture(s.third_texture);
    kit::release_pixel_image(s.base_image);
    kit::release_pixel_image(s.hover_image);
    kit::release_pixel_image(s.third_image);
    for (MapPart& p : s.parts) {
        kit::release_texture(p.texture);
        kit::release_pixel_image(p.image);
        p = MapPart{};
    }
    for (ChoiceArea& a : s.areas) {
        for (size_t k = 0; k < 4; ++k) {
            kit::release_texture(a.look_texture[k]);
            kit::release_pixel_image(a.look_image[k]);
        }
    }
}

void release_choice_pictures() {
    for (ChoiceArea& a : g_select.areas) {
        for (size_t k = 0; k < 2; ++k) {
            kit::release_texture(a.text_texture[k]);
            kit::release_pixel_image(a.text_image[k]);
        }
    }
}

}  // namespace

// ---- Item texts ---------------------------------------------------------------------------------

std::vector<ChoiceGlyph> layout_choice_text(const std::string& sjis, int frame_width, int size,
                                            uint32_t colour) {
    // Two passes: the first counts bytes without tags to centre the line, and the second places
    // glyphs. With size 24 and 5 single-byte plus 2 double-byte characters, 9 bytes give width
    // 108, so in a 300-wide frame x starts at 96. Text wider than the frame gives no glyphs. An
    // unclosed '[' ends both passes.
    std::vector<ChoiceGlyph> glyphs;
    const size_t n = sjis.size();
    // The length in bytes, tags left out.
    int length = 0;
    for (size_t i = 0; i < n; ++i) {
        if (sjis[i] == '[') {
            const size_t close = sjis.find(']', i + 1);
            if (close == std::string::npos) break;
            i = close;
            continue;
        }
        ++length;
        if (sjis_pair_at(sjis, i)) {
            ++length;
            ++i;
        }
    }
    const int half = size / 2;
    const int64_t width = int64_t{size} * length / 2;
    if (width > frame_width) return glyphs;
    int x = static_cast<int>((frame_width - width) / 2);
    for (size_t i = 0; i < n; ++i) {
        if (sjis[i] == '[') {
            const size_t close = sjis.find(']', i + 1);
            if (close == std::string::npos) break;
            // A colour tag holds for the rest of the text; any other tag is skipped without
            // effect.
            colour_tag(std::string_view(sjis).substr(i + 1, close - i - 1), &colour);
            i = close;
            continue;
        }
        uint32_t code = static_cast<uint8_t>(sjis[i]);
        int advance = half;
        if (sjis_pair_at(sjis, i)) {
            code = code << 8 | static_cast<uint8_t>(sjis[i + 1]);
            advance = 2 * half;
            ++i;
        }
        // Glyphs that would cross the frame's right edge end the line.
        if (x + advance > frame_width) break;
        glyphs.push_back({code, x, colour});
        x += advance;
    }
    return glyphs;
}

// ---- Choices ------------------------------------------------------------------------------------

void open_choice() {
    SelectState& s = g_select;
    // The handles are released before the reset, since SelectState{} would drop them.
    release_choice_pictures();
    release_map_pictures();
    s = SelectState{};
    const ShownChoices& shown = shown_choices();
    const int n = std::clamp(shown.count, 0, kChoiceAreas);
    // A block with nothing to show cannot be answered: the script goes on after it.
    if (n == 0) return;

    // The speaker name is cleared unless name_plate_hold() returns 1.
    if (name_plate_hold() != 1) {
        g_script.speaker_name.clear();
        show_speaker_name("", static_cast<uint32_t>(S(30)));
    }
    start_transition(2);

    // Frame size falls back to kChoiceFrameWidth/Height when the picture reports none.
    if (g_window.ui[UI_SEL].texture < 0) reload_window_parts();
    const UiPicture& frame = g_window.ui[UI_SEL];
    const int w = frame.width > 0 ? frame.width : kChoiceFrameWidth;
    const int h = frame.height > 0 ? frame.height : kChoiceFrameHeight;
    s.frame_width = w;
    s.frame_height = h;

    int centre_y = g_def.choice_centre_y;
    // Without a set centre, the items centre on the screen when S(14) is 0, or else on half the
    // normal window's y.
    if (centre_y == 0) centre_y = S(14) == 0 ? g_def.screen_height / 2 : g_def.normal.window_y / 2;
    const int left_x =
        g_def.choice_left_x != 0 ? g_def.choice_left_x : (g_def.screen_width - w) / 2;
    const int gap = g_def.choice_gap != 0 ? g_def.choice_gap : kDefaultGap;
    const int size = choice_font_size();
    // Index 0 is the normal text colour and 1 the hovered one, matching text_texture[is_hovered]
    // in draw_choices.
    const uint32_t colours[2] = {static_cast<uint32_t>(S(32)) & 0xFFFFFFu,
                                 static_cast<uint32_t>(S(33)) & 0xFFFFFFu};

    for (int i = 0; i < n; ++i) {
        ChoiceArea& a = s.areas[static_cast<size_t>(i)];
        const std::string& text = shown.text[static_cast<size_t>(i)];
        for (size_t k = 0; k < 2; ++k) {
            const int image = kit::make_pixel_image(w, h);
            // A picture that cannot be made leaves that text image at -1, drawing no text.
            if (image < 0) continue;
            kit::fill_pixel_image(image, 0);
            for (const ChoiceGlyph& g : layout_choice_text(text, w, size, colours[k]))
                stamp_glyph(g.code, g.colour, g.x, g_def.choice_text_dy, image);
            a.text_image[k] = image;
            a.text_texture[k] = kit::make_texture(image);
        }
        // The n rows and their gaps are centred on centre_y. With n 3, h 40, gap 20 and centre
        // 240, (60 * 3) / 2 is 90, so rows start at 150, 210 and 270.
        a.y1 = centre_y + (h + gap) * i - (h + gap) * n / 2;
        a.y2 = a.y1 + h;
        a.x1 = left_x;
        a.x2 = a.x1 + w;
    }
    s.count = n;
    s.choice_open = true;
    // A right click cancels only when the script has set a cancel target.
    s.right_click_target = g_script.cancel_target != 0;
    move_pointer_onto(s.areas[0]);
    s.countdown = 0;
    g_modes.game_mode = MODE_CHOICE;
    choice_save();
}

void close_choice() {
    SelectState& s = g_select;
    release_choice_pictures();
    s.count = 0;
    s.hovered = 0;
    s.decided = 0;
    s.countdown = 0;
    s.choice_open = false;
    s.right_click_target = false;
    // The cancel target is cleared so the next display does not inherit it.
    g_script.cancel_target = 0;
    end_skip_after_choice();
    clear_message();
}

void draw_choices() {
    SelectState& s = g_select;
    if (!s.choice_open) return;
    const UiPicture& normal = g_window.ui[UI_SEL];
    const UiPicture& hovered = g_window.ui[UI_SEL2];
    kit::set_blend(kit::Blend::Alpha, 255);
    for (int i = 0; i < s.count; ++i) {
        const ChoiceArea& a = s.areas[static_cast<size_t>(i)];
        const bool is_hovered = s.hovered == i + 1;
        const int x = g_compose.x0 + a.x1, y = g_compose.y0 + a.y1;
        kit::draw(is_hovered && hovered.texture >= 0 ? hovered.texture : normal.texture, x, y,
                  true);
        // The countdown runs down once for each area drawn: a countdown of 20 with two items lasts
        // ten draws. At zero the choice closes in the middle of drawing.
        if (s.countdown > 0 && --s.countdown == 0) {
            finish_choice();
            return;
        }
        // Only the decided item's text blinks; its frame is still drawn.
        if (s.decided == i + 1 && blink_hidden()) continue;
        kit::draw(a.text_texture[is_hovered ? 1 : 0], x, y, true);
    }
}

// ---- Click maps ---------------------------------------------------------------------------------

bool find_click_map(const std::vector<std::string>& lines, const std::string& name, size_t* first,
                    size_t* end) {
    // The block starts after the ":NAME" line and runs to the next line starting with ':', empty
    // lines included. When there is no header, first and end are left untouched.
    const std::string header = ":" + upper_name(name);
    size_t at = 0;
    while (at < lines.size() && lines[at] != header) ++at;
    if (at == lines.size()) return false;
    *first = at + 1;
    *end = *first;
    while (*end < lines.size() && (lines[*end].empty() || lines[*end][0] != ':')) ++*end;
    return true;
}

std::vector<std::string> click_map_picture_names(const std::vector<std::string>& lines,
                                                 size_t first, size_t end) {
    // Lists the pictures that opening these lines would load. It follows the TYPE line as
    // open_click_map does, but takes OBJ pictures whatever their condition, and takes area lines
    // beyond the area limit.
    std::vector<std::string> names;
    auto add = [&names](const std::string& line, int field) {
        std::string name = field_text(line, field);
        if (!name.empty()) names.push_back(std::move(name));
    };
    int type = 0;
    for (size_t i = first; i < end && i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        switch (map_line_kind(line)) {
            case MapLine::Type: type = map_type_of(line); break;
            case MapLine::Parts:
                add(line, 1);
                for (int k = 0; k < kMapParts && field_present(line, 2 + k); ++k) add(line, 2 + k);
                break;
            case MapLine::Graphics:
                add(line, 1);
                if (type <= 2) add(line, 2);
                if (type == 2 || (type <= 1 && third_field_is_picture(line))) add(line, 3);
                break;
            case MapLine::Object: add(line, 2); break;   // blended when its condition holds
            case MapLine::Area:
                if (type == 3)
                    for (int k = 0; k < 4; ++k) add(line, 2 + k);
                break;
        }
    }
    return names;
}

void open_click_map(const std::string& name) {
    SelectState& s = g_select;
    release_choice_pictures();
    release_map_pictures();
    s = SelectState{};
    // choice_save runs here only when S(1) is 1.
    if (S(1) == 1) choice_save();

    // A script that fails to load is searched as an empty one, so both failures report the missing
    // map. The display is then left closed, with game_mode unchanged.
    const bool loaded = load_compiled_script("_MAP", kMapSlot) == 0;
    const std::vector<std::string> empty;
    const std::vector<std::string>& lines = loaded ? g_slots[kMapSlot].strings : empty;
    size_t first = 0, end = 0;
    if (!find_click_map(lines, name, &first, &end)) {
        report_error("CMAP " + name + kit::utf8_to_sjis("がない"));
        return;
    }

    // next_item counts every area line, skipped or not, so items follow line order. On TYPE 4 area
    // lines are not counted.
    int next_item = 0;
    for (size_t i = first; i < end; ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        const MapLine kind = map_line_kind(line);
        if (kind == MapLine::Type) {
            s.map_type = map_type_of(line);
        } else if (kind == MapLine::Parts) {
            read_parts_line(line);
        } else if (kind == MapLine::Graphics) {
            read_graphics_line(line);
        } else if (kind == MapLine::Object) {
            read_object_line(line);
        } else if (s.map_type != 4) {
            const int item = next_item++;
            if (item >= kChoiceAreas) continue;
            // Lines of items that are not shown are passed over, except on TYPE 3 maps, where
            // every item has its area.
            if (s.map_type != 3 && !item_shown(item)) continue;
            read_area_line(line, item);
        }
    }

    // The pointer moves only if some area was stored.
    if (s.count > 0) move_pointer_onto(s.areas[0]);
    g_modes.game_mode = MODE_CLICK_MAP;
    make_map_textures();
    s.map_open = true;
    // TYPE 3 and 4 draw no base: their areas lie over the scene.
    s.click_map_own_picture = s.base_texture >= 0 && s.map_type <= 2;
    // Window buttons stay usable only when the map draws no picture of its own.
    s.allows_window_buttons = !s.click_map_own_picture;
    s.right_click_target = g_script.cancel_target != 0;
    // Opens with transition 1 unless the definition gives an effect.
    start_transition(s.open_effect != 0 ? s.open_effect : 1);
}

// The chosen area stays marked on the map's picture, and for maps that draw a picture of their own
// (TYPE 0-2) that picture is what the next transition starts from.
void close_click_map() {
    SelectState& s = g_select;
    // The hovered area's rectangle of the hover picture, from (a, b), is copied onto the base at
    // the area's place.
    if (s.map_open && s.hovered > 0 && s.hovered <= s.count && s.hover_image >= 0 &&
        s.base_image >= 0) {
        const ChoiceArea& a = s.areas[static_cast<size_t>(s.hovered - 1)];
        const int w = std::max(a.x2 - a.x1, 0), h = std::max(a.y2 - a.y1, 0);
        copy_rect(s.hover_image, s.base_image, a.a, a.b, a.a + w, a.b + h, a.x1, a.y1);
    }
    if (s.map_open && s.map_type <= 2 && s.base_image >= 0) {
        // The base picture is handed to set_previous_screen_picture and its handle set to -1, so
        // the release below does not get it.
        set_previous_screen_picture(s.base_image);
        s.base_image = -1;
    }
    release_map_pictures();
    // game_mode is not changed here; finish_click_map does that.
    s = SelectState{};
    g_script.cancel_target = 0;
    end_skip_after_choice();
}

void draw_click_map() {
    SelectState& s = g_select;
    if (!s.map_open) return;
    const int x0 = g_compose.x0, y0 = g_compose.y0;
    kit::set_blend(kit::Blend::Alpha, 255);
    if (s.map_type <= 2 && s.base_texture >= 0) kit::draw(s.base_texture, x0, y0, false);
    for (int i = 0; i < s.count; ++i) {
        ChoiceArea& a = s.areas[static_cast<size_t>(i)];
        const bool is_hovered = s.hovered == i + 1;
        const bool is_decided = s.decided == i + 1;
        switch (s.map_type) {
            case 0:
            case 2: {
                const int w = std::max(a.x2 - a.x1, 0), h = std::max(a.y2 - a.y1, 0);
                // A hovered area draws at full alpha and sets glow to 16. After the pointer
                // leaves, a slow-fade area draws at 255 (clamped), then 240, 224 and so on, for
                // sixteen draws. Any other area draws once more at full alpha and then stops.
                if (is_hovered) {
                    a.glow = kFullGlow;
                    // While the decided area blinks, its glow is still refreshed.
                    if (is_decided && blink_hidden()) break;
                    kit::set_blend(kit::Blend::Alpha, 255);
                    kit::draw_rect(s.hover_texture, x0 + a.x1, y0 + a.y1, a.a, a.b, w, h, true);
                } else if (a.glow > 0) {
                    kit::set_blend(kit::Blend::Alpha, std::min(a.glow * 16, 255));
                    kit::draw_rect(s.hover_texture, x0 + a.x1, y0 + a.y1, a.a, a.b, w, h, true);
                    a.glow = std::max(a.glow - (a.slow_fade != 0 ? 1 : kFullGlow), 0);
                }
                break;
            }
            case 1: {
                const MapPart* p = map_part(a.part);
                // TYPE 1: the part is always drawn, and the hover part goes at (a, b) while
                // hovered.
                if (p) kit::draw(p->texture, x0 + a.x1, y0 + a.y1, true);
                const MapPart* hp = map_part(a.hover_part);
                if (is_hovered && hp && !(is_decided && blink_hidden()))
                    kit::draw(hp->texture, x0 + a.a, y0 + a.b, true);
                break;
            }
            case 3: {
                const auto& look = a.look_texture;
                int texture = look[0];
                // Looks in order of priority: not shown, then decided (blinking), then hovered,
                // then normal. A missing look falls through to the next test.
                if (!item_shown(a.item) && look[3] >= 0) {
                    texture = look[3];
                } else if (is_decided && look[2] >= 0) {
                    texture = blink_hidden() ? -1 : look[2];
                } else if (is_hovered && look[1] >= 0) {
                    texture = look[1];
                }
                if (texture >= 0) kit::draw(texture, x0 + a.x1, y0 + a.y1, true);
                break;
            }
            default: break;
        }
    }
    kit::set_blend(kit::Blend::Alpha, 255);
    // The map's countdown runs down once per draw. Its end, like close_and_resume, closes only
    // after this last full drawing.
    if (s.countdown > 0 && --s.countdown == 0) s.close_pending = true;
    if (s.close_pending) finish_click_map();
}

// ---- Input --------------------------------------------------------------------------------------

void choice_hover() {
    SelectState& s = g_select;
    // Hover is frozen while a decision counts down or a close is pending.
    if ((!s.choice_open && !s.map_open) || s.countdown > 0 || s.close_pending) return;
    const int px = g_input.pointer_x, py = g_input.pointer_y;
    int found = 0;
    for (int i = 0; i < s.count && found == 0; ++i) {
        const ChoiceArea& a = s.areas[static_cast<size_t>(i)];
        if (s.map_open && s.map_type == 3 && !item_shown(a.item)) continue;
        // Areas are half-open rectangles, and the first one in order that holds the pointer wins.
        if (px >= a.x1 && px < a.x2 && py >= a.y1 && py < a.y2) found = i + 1;
    }
    // The sound plays only on entering a different area, never on leaving all areas.
    if (found != 0 && found != s.hovered) play_system_se(kHoverSound);
    s.hovered = found;
}

void choice_click(int buttons) {
    SelectState& s = g_select;
    if ((!s.choice_open && !s.map_open) || s.close_pending) return;
    if (s.countdown > 0) {
        // A right click stops the countdown but keeps the display open for another pick. A left
        // click skips the rest and closes at once.
        if (buttons & BUTTON_RIGHT) {
            s.countdown = 0;
        } else if (buttons & BUTTON_LEFT) {
            s.countdown = 0;
            close_and_resume();
        }
        return;
    }
    if ((buttons & BUTTON_RIGHT) && g_script.cancel_target != 0) {
        // A right click with a cancel target sends slot 0 to that target and closes.
        g_slots[0].pc = g_script.cancel_target;
        close_and_resume();
        return;
    }
    if ((buttons & BUTTON_LEFT) == 0 || s.hovered == 0) return;
    const int previous = s.decided;
    // decided is set first because decided_body reads it. It is put back when the area has no
    // body, so such a click changes nothing.
    s.decided = s.hovered;
    uint32_t body = 0;
    if (!decided_body(&body)) {
        s.decided = previous;
        return;
    }
    play_system_se(kDecideSound);
    // The script resumes at the decided item's body once the display closes.
    g_slots[0].pc = body;
    start_countdown_or_close();
}

void restore_choice_textures() {
    SelectState& s = g_select;
    // Textures are remade from the pixel images kept beside them, so those images must stay alive
    // while a display is open.
    if (s.choice_open) {
        for (int i = 0; i < s.count; ++i) {
            ChoiceArea& a = s.areas[static_cast<size_t>(i)];
            for (size_t k = 0; k < 2; ++k) remake_texture(a.text_image[k], a.text_texture[k]);
        }
    }
    if (s.map_open) make_map_textures();
}

}  // namespace vela
