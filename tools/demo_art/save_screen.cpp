// The pictures of the save and load screen: the screen in its three looks (normal, lit and
// pressed) for each mode, the slot frames, and the mark of the newest save. Their places match
// the save layout of games/demo/config.txt (the constants below).
#include <cstdio>
#include <string>
#include <vector>

#include "demo_art/art.h"

namespace vela::art {

namespace {

// Draws the pictures of a save and load menu and queues them as jobs, each handing a finished
// canvas to a named output. screen paints the whole 1280 x 720 menu for one mode, with every
// button and page tab in one and the same look, so each mode needs three full pictures. button and
// page_tab share those three looks. All lettering goes from glyph through word into strokes_at,
// which turns polylines into filled paths. slot_frame and latest_mark are small separate pictures,
// and add_save_screen queues them all.
constexpr int kW = 1280, kH = 720;
// Slot panels (2 x 5 a page), page tabs, buttons: as in the game definition.
constexpr int kSlotW = 560, kSlotH = 100;
// Tab i spans x from 326 + 64 i to 378 + 64 i, so the ten tabs run from 326 to 954, between the
// Prev button (ending at 302) and the Next button (starting at 978).
constexpr int kTabX = 326, kTabY = 648, kTabW = 52, kTabH = 40, kTabStep = 64, kTabs = 10;
// A box is given by its two corners, not by a width and height; button and page_tab derive the
// size as x2 - x1 and y2 - y1.
struct Box {
    float x1, y1, x2, y2;
};
constexpr Box kToSave{300, 18, 460, 66}, kToLoad{470, 18, 630, 66};
constexpr Box kCopy{760, 22, 870, 62}, kMove{880, 22, 990, 62}, kDelete{1000, 22, 1110, 62};
constexpr Box kClose{1160, 18, 1240, 66};
constexpr Box kPrev{250, 648, 302, 688}, kNext{978, 648, 1030, 688};

// screen picks one of these by mode for most controls, but each of the two mode switches always
// keeps its own accent.
const Color kSaveAccent = kAccent;
const Color kLoadAccent = hex(0x4FA3C7);

// ---- Stroke letters and icons on a 6 x 10 grid ---------------------------------------------------

using Strokes = std::vector<std::vector<Pt>>;

// Returns the polylines of one upper-case letter or digit on a grid 6 wide and 10 high, with y
// pointing down. Any other character, such as a space or a lower-case letter, yields no strokes
// but still takes a letter's place in word and word_width. O and 0 share one closed ring, and a
// few points reach past the grid, as the tail of Q does at (6.5, 10.5).
Strokes glyph(char c) {
    const std::vector<Pt> ring = {{1, 0}, {5, 0}, {6, 1}, {6, 9}, {5, 10}, {1, 10}, {0, 9}, {0, 1}, {1, 0}};
    switch (c) {
        case 'S': return {{{6, 1}, {5, 0}, {1, 0}, {0, 1}, {0, 4}, {1, 5}, {5, 5}, {6, 6}, {6, 9}, {5, 10}, {1, 10}, {0, 9}}};
        case 'A': return {{{0, 10}, {3, 0}, {6, 10}}, {{1, 6.6f}, {5, 6.6f}}};
        case 'V': return {{{0, 0}, {3, 10}, {6, 0}}};
        case 'E': return {{{6, 0}, {0, 0}, {0, 10}, {6, 10}}, {{0, 5}, {5, 5}}};
        case 'L': return {{{0, 0}, {0, 10}, {6, 10}}};
        case 'O':
        case '0': return {ring};
        case 'D': return {{{0, 0}, {4, 0}, {6, 2}, {6, 8}, {4, 10}, {0, 10}, {0, 0}}};
        case 'Q': return {ring, {{4, 7.5f}, {6.5f, 10.5f}}};
        case 'C': return {{{6, 1}, {5, 0}, {1, 0}, {0, 1}, {0, 9}, {1, 10}, {5, 10}, {6, 9}}};
        case 'P': return {{{0, 10}, {0, 0}, {5, 0}, {6, 1}, {6, 4}, {5, 5}, {0, 5}}};
        case 'Y': return {{{0, 0}, {3, 5}, {6, 0}}, {{3, 5}, {3, 10}}};
        case 'M': return {{{0, 10}, {0, 0}, {3, 6}, {6, 0}, {6, 10}}};
        case 'T': return {{{0, 0}, {6, 0}}, {{3, 0}, {3, 10}}};
        case '1': return {{{1.5f, 2}, {3.5f, 0}, {3.5f, 10}}};
        case '2': return {{{0, 1.5f}, {1, 0}, {5, 0}, {6, 1}, {6, 4}, {0, 10}, {6, 10}}};
        case '3': return {{{0, 0}, {6, 0}, {3, 4}, {5, 4}, {6, 5.5f}, {6, 9}, {5, 10}, {0, 10}}};
        case '4': return {{{5, 10}, {5, 0}, {0, 7}, {6.5f, 7}}};
        case '5': return {{{6, 0}, {0, 0}, {0, 4.5f}, {5, 4.5f}, {6, 5.5f}, {6, 9}, {5, 10}, {0, 10}}};
        case '6': return {{{5, 0}, {2, 0}, {0, 3}, {0, 9}, {1, 10}, {5, 10}, {6, 9}, {6, 6}, {5, 5}, {0, 5}}};
        case '7': return {{{0, 0}, {6, 0}, {2, 10}}};
        case '8':
            return {{{1, 0}, {5, 0}, {6, 1}, {6, 4}, {5, 5}, {1, 5}, {0, 4}, {0, 1}, {1, 0}},
                    {{1, 5}, {5, 5}, {6, 6}, {6, 9}, {5, 10}, {1, 10}, {0, 9}, {0, 6}, {1, 5}}};
        case '9': return {{{6, 5}, {1, 5}, {0, 4}, {0, 1}, {1, 0}, {5, 0}, {6, 1}, {6, 7}, {4, 10}, {1, 10}}};
        default: return {};
    }
}

// Icons on a 10 x 10 grid.
enum class Icon { Save, Load, Copy, Move, Delete, Close, Prev, Next };

// Save and Load share the open tray and differ only in the arrow, which points down into the tray
// or up out of it. The return after the switch gives an empty list for a value outside the enum.
Strokes icon_strokes(Icon i) {
    const std::vector<Pt> tray = {{0, 6}, {0, 10}, {10, 10}, {10, 6}};
    switch (i) {
        case Icon::Save: return {tray, {{5, 0}, {5, 7}}, {{2, 4}, {5, 7}, {8, 4}}};
        case Icon::Load: return {tray, {{5, 7}, {5, 0}}, {{2, 3}, {5, 0}, {8, 3}}};
        case Icon::Copy:
            return {{{0, 3}, {0, 10}, {7, 10}, {7, 3}, {0, 3}}, {{3, 3}, {3, 0}, {10, 0}, {10, 7}, {7, 7}}};
        case Icon::Move: return {{{0, 5}, {9, 5}}, {{5.5f, 1.5f}, {9, 5}, {5.5f, 8.5f}}};
        case Icon::Delete:
            return {{{0, 2}, {10, 2}}, {{3.5f, 2}, {4, 0}, {6, 0}, {6.5f, 2}}, {{1.5f, 2}, {2.5f, 10}, {7.5f, 10}, {8.5f, 2}},
                    {{4, 4.5f}, {4, 8}}, {{6, 4.5f}, {6, 8}}};
        case Icon::Close: return {{{1, 1}, {9, 9}}, {{9, 1}, {1, 9}}};
        case Icon::Prev: return {{{6.5f, 1}, {2.5f, 5}, {6.5f, 9}}};
        case Icon::Next: return {{{3.5f, 1}, {7.5f, 5}, {3.5f, 9}}};
    }
    return {};
}

// The strokes placed at (x, y) with `unit` pixels a grid step, as the area of lines of width w.
Path strokes_at(const Strokes& s, float x, float y, float unit, float w) {
    Path p;
    for (const std::vector<Pt>& line : s) {
        // An empty polyline is skipped because it has no first point to move to. Every other
        // polyline starts its own subpath with move, so separate strokes are never joined.
        if (line.empty()) continue;
        p.move(x + line[0].x * unit, y + line[0].y * unit);
        for (size_t k = 1; k < line.size(); ++k) p.line(x + line[k].x * unit, y + line[k].y * unit);
    }
    // The whole open outline becomes a filled band of width w in one step, so callers fill the
    // result rather than drawing lines.
    return stroke(p, w);
}

// A word in stroke letters `height` pixels high from (x, y); returns its width.
float word_width(const std::string& text, float height) {
    const float unit = height / 10.0f;
    // Each letter advances 8.5 grid units (6 for the glyph and 2.5 of gap), and the last gap is
    // dropped. Example: SAVE at height 16 has a unit of 1.6 and a width of (4 x 8.5 - 2.5) x 1.6 =
    // 50.4 pixels.
    return text.empty() ? 0 : (static_cast<float>(text.size()) * 8.5f - 2.5f) * unit;
}

Path word(const std::string& text, float x, float y, float height, float w) {
    const float unit = height / 10.0f;
    Path out;
    for (size_t i = 0; i < text.size(); ++i)
        out.add(strokes_at(glyph(text[i]), x + static_cast<float>(i) * 8.5f * unit, y, unit, w));
    return out;
}

// ---- The screen ---------------------------------------------------------------------------------

// Looks of the buttons: 0 normal, 1 lit (the hover picture), 2 pressed.
void button(Canvas& cv, const Box& b, Color accent, int look, Icon ic, const std::string& label,
            float radius = 12) {
    const float w = b.x2 - b.x1, h = b.y2 - b.y1;
    const Path shape = round_rect(b.x1, b.y1, w, h, radius);
    // The ink of the icon and label is the edge colour in the normal look, white when lit, and a
    // third fixed colour when pressed; any look other than 0 or 1 takes the pressed branch.
    Color ink = kEdge;
    if (look == 0) {
        fill(cv, shape, linear({0, b.y1}, {0, b.y2}, gradient({{0, alpha(kNavyLight, 0.9f)}, {1, alpha(kNavy, 0.9f)}})));
        // The outer shape with an inset copy cut out as a hole leaves a rim 1.5 pixels wide, which
        // is the button's border; the lit and pressed looks use a rim 2 pixels wide.
        fill(cv, as_solid(shape).add(as_hole(round_rect(b.x1 + 1.5f, b.y1 + 1.5f, w - 3, h - 3, radius - 1.5f))),
             alpha(kEdge, 0.55f));
    } else if (look == 1) {
        glow(cv, shape, accent, 6, 0.7f);
        fill(cv, shape, linear({0, b.y1}, {0, b.y2}, gradient({{0, tone(accent, 1.25f)}, {1, accent}})));
        // A translucent white band over the top 35 percent, inset by 4 and 3 pixels, gives the lit
        // button its sheen.
        fill(cv, round_rect(b.x1 + 4, b.y1 + 3, w - 8, h * 0.35f, radius - 4), alpha(hex(0xFFFFFF), 0.2f));
        fill(cv, as_solid(shape).add(as_hole(round_rect(b.x1 + 2, b.y1 + 2, w - 4, h - 4, radius - 2))),
             hex(0xFFFFFF), 0.9f);
        ink = hex(0xFFFFFF);
    } else {
        fill(cv, shape, linear({0, b.y1}, {0, b.y2}, gradient({{0, tone(accent, 0.6f)}, {1, tone(accent, 0.85f)}})));
        fill(cv, as_solid(shape).add(as_hole(round_rect(b.x1 + 2, b.y1 + 2, w - 4, h - 4, radius - 2))), kGold);
        ink = hex(0xFFF1DA);
    }
    // The icon and label are centred together as one group. Example for COPY in its 110 x 40 box:
    // icon 20, text height 14.4, label width 31.5 x 1.44 = 45.36 and gap 8 give a total of 73.36,
    // so x0 = 760 + 18.32 = 778.32. An empty label drops the gap, so the 22-pixel Close icon
    // starts at 1160 + 29.
    const float icon_size = std::min(h * 0.5f, 22.0f);
    const float text_h = std::min(h * 0.36f, 16.0f);
    const float gap = label.empty() ? 0 : 8;
    const float total = icon_size + gap + word_width(label, text_h);
    // A pressed button moves its content down by one pixel.
    const float x0 = b.x1 + (w - total) / 2, cy = (b.y1 + b.y2) / 2 + (look == 2 ? 1 : 0);
    fill(cv, strokes_at(icon_strokes(ic), x0, cy - icon_size / 2, icon_size / 10, 2.4f), ink);
    if (!label.empty()) fill(cv, word(label, x0 + icon_size + gap, cy - text_h / 2, text_h, 2.2f), ink);
}

void page_tab(Canvas& cv, int tab, Color accent, int look) {
    const Box b{static_cast<float>(kTabX + tab * kTabStep), static_cast<float>(kTabY),
                static_cast<float>(kTabX + tab * kTabStep + kTabW), static_cast<float>(kTabY + kTabH)};
    const float w = b.x2 - b.x1, h = b.y2 - b.y1;
    const Path shape = round_rect(b.x1, b.y1, w, h, 10);
    Color ink = kEdge;
    if (look == 0) {
        fill(cv, shape, alpha(kNavy, 0.85f));
        fill(cv, as_solid(shape).add(as_hole(round_rect(b.x1 + 1.5f, b.y1 + 1.5f, w - 3, h - 3, 8.5f))),
             alpha(kEdge, 0.45f));
    } else if (look == 1) {
        glow(cv, shape, accent, 5, 0.7f);
        fill(cv, shape, linear({0, b.y1}, {0, b.y2}, gradient({{0, tone(accent, 1.25f)}, {1, accent}})));
        fill(cv, as_solid(shape).add(as_hole(round_rect(b.x1 + 2, b.y1 + 2, w - 4, h - 4, 8))), hex(0xFFFFFF), 0.9f);
        ink = hex(0xFFFFFF);
    } else {
        fill(cv, shape, alpha(tone(accent, 0.7f), 0.95f));
        fill(cv, as_solid(shape).add(as_hole(round_rect(b.x1 + 2, b.y1 + 2, w - 4, h - 4, 8))), kGold);
        ink = hex(0xFFF1DA);
    }
    // Page 10 holds the quick saves: "Q".
    const std::string label = tab == kTabs - 1 ? "Q" : std::to_string(tab + 1);
    const float th = 18;
    // The label is centred in the 52 x 40 tab with letters 18 pixels high. Digit labels run from 1
    // to 9 and tab 9 shows Q, so no two-digit label is ever drawn.
    fill(cv, word(label, b.x1 + (w - word_width(label, th)) / 2, b.y1 + (h - th) / 2, th, 2.6f), ink);
}

// Builds the full menu for one mode and one look. Every button and all ten tabs take that same
// look, so the three pictures of a mode differ only in their controls.
Canvas screen(bool save, int look) {
    const Color accent = save ? kSaveAccent : kLoadAccent;
    Canvas cv = make_canvas(kW, kH);
    // A veil over the game: dark, the game still faintly seen through it.
    fill(cv, rect(0, 0, kW, kH),
         linear({0, 0}, {0, kH}, gradient({{0, alpha(kNavy, 0.80f)}, {1, alpha(tone(kNavy, 0.7f), 0.88f)}})));
    // The header band with its accent line, and the footer band behind the page tabs.
    fill(cv, rect(0, 0, kW, 82), alpha(tone(kNavy, 0.7f), 0.9f));
    // This is a 2.5-pixel accent line along the lower edge of the header. It fades out at both
    // ends and is at full strength from 20 to 80 percent of the width.
    fill(cv, rect(0, 80, kW, 2.5f),
         linear({0, 0}, {kW, 0}, gradient({{0, alpha(accent, 0)}, {0.2f, alpha(accent, 0.9f)},
                                            {0.8f, alpha(accent, 0.9f)}, {1, alpha(accent, 0)}})));
    fill(cv, rect(0, 634, kW, 86), alpha(tone(kNavy, 0.7f), 0.6f));
    // The mode's title.
    const Icon mode_icon = save ? Icon::Save : Icon::Load;
    // The icon path is built a second time below for the white fill laid over this glow.
    glow(cv, strokes_at(icon_strokes(mode_icon), 40, 24, 3.4f, 4), accent, 5, 0.8f);
    fill(cv, strokes_at(icon_strokes(mode_icon), 40, 24, 3.4f, 4), hex(0xFFFFFF));
    const Path title = word(save ? "SAVE" : "LOAD", 92, 24, 34, 4.2f);
    glow(cv, title, accent, 6, 0.8f);
    fill(cv, title, hex(0xFFFFFF));
    // The two mode switches, the action buttons, the page turners and the tabs.
    button(cv, kToSave, kSaveAccent, look, Icon::Save, "SAVE", 16);
    button(cv, kToLoad, kLoadAccent, look, Icon::Load, "LOAD", 16);
    button(cv, kCopy, accent, look, Icon::Copy, "COPY");
    button(cv, kMove, accent, look, Icon::Move, "MOVE");
    button(cv, kDelete, accent, look, Icon::Delete, "DEL");
    button(cv, kClose, accent, look, Icon::Close, "", 24);
    button(cv, kPrev, accent, look, Icon::Prev, "", 10);
    button(cv, kNext, accent, look, Icon::Next, "", 10);
    for (int tab = 0; tab < kTabs; ++tab) page_tab(cv, tab, accent, look);
    return cv;
}

// The frame of a slot: a translucent panel with the well of its thumbnail; lit when hovered.
Canvas slot_frame(bool lit) {
    Canvas cv = make_canvas(kSlotW, kSlotH);
    // The panel is inset by one pixel so its rounded outline stays inside the canvas.
    const Path shape = round_rect(1, 1, kSlotW - 2, kSlotH - 2, 12);
    if (lit) glow(cv, shape, kGold, 4, 0.9f);
    fill(cv, shape,
         linear({0, 0}, {0, kSlotH},
                gradient({{0, alpha(kNavyLight, lit ? 0.85f : 0.7f)}, {1, alpha(kNavy, lit ? 0.85f : 0.7f)}})));
    fill(cv, as_solid(shape).add(as_hole(round_rect(3, 3, kSlotW - 6, kSlotH - 6, 10))),
         lit ? kGold : alpha(kEdge, 0.5f));
    // The thumbnail's well (160 x 90 at (6, 5)) with a quiet mark for an empty slot.
    fill(cv, rect(5, 4, 162, 92), alpha(hex(0x000000), 0.45f));
    // Cutting the 160 x 90 area at (6, 5) out of the 162 x 92 well leaves a rim one pixel wide
    // around the thumbnail area.
    fill(cv, as_solid(rect(5, 4, 162, 92)).add(as_hole(rect(6, 5, 160, 90))), alpha(kEdge, 0.35f));
    // At a unit of 3 the save icon is 30 x 30. Placed at (71, 34), its centre at (86, 49) sits
    // next to the well's centre at (86, 50).
    fill(cv, strokes_at(icon_strokes(Icon::Save), 71, 34, 3, 2), alpha(kEdge, 0.18f));
    // A line under the date.
    fill(cv, rect(184, 40, 360, 1), alpha(kEdge, 0.3f));
    return cv;
}

// The newest save's mark: a gold badge with a star.
Canvas latest_mark() {
    Canvas cv = make_canvas(48, 48);
    glow(cv, ellipse(24, 24, 19, 19), hex(0x000000), 3, 0.4f);
    fill(cv, ellipse(24, 24, 19, 19), radial({20, 18}, 24, 24, gradient({{0, hex(0xFFE7B8)}, {1, hex(0xE0A040)}})));
    // The disc of radius 19 minus the disc of radius 17 leaves a white rim 2 pixels wide.
    fill(cv, as_solid(ellipse(24, 24, 19, 19)).add(as_hole(ellipse(24, 24, 17, 17))), hex(0xFFFFFF), 0.9f);
    fill(cv, star(24, 25, 11, 4.8f, 5), hex(0xFFFFFF));
    return cv;
}

}  // namespace

// Queues three jobs. Each of the first two writes the three full menus of one mode, named with the
// mode prefix plus 1 for normal, 2 for lit and _on for pressed. The third writes the two slot
// frames and the newest-save mark.
void add_save_screen(Jobs& jobs) {
    for (int mode = 0; mode < 2; ++mode) {
        const bool save = mode == 0;
        // save is captured by value, so each job keeps its own mode after the loop has moved on.
        jobs.push_back([save](const Sink& out) {
            const std::string p = save ? "sys_sv" : "sys_ld";
            out(p + "1", screen(save, 0));
            out(p + "2", screen(save, 1));
            out(p + "_on", screen(save, 2));
        });
    }
    jobs.push_back([](const Sink& out) {
        out("sys_sv3", slot_frame(false));
        out("sys_sv4", slot_frame(true));
        out("sys_sv_latest", latest_mark());
    });
}

}  // namespace vela::art
