// The pictures of the configuration screen: the base with its labels, the on look, the hover
// look and the slider knob. The places match the rectangle slots of games/demo/config.txt.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "demo_art/art.h"
#include "platform/kit.h"

namespace vela::art {

namespace {

struct Box {
    int x1, y1, x2, y2;
};

// A text label as a coverage mask, rendered once on the calling thread.
struct Label {
    Mask mask;
};

// Decodes the UTF-8 text to code points, renders each glyph into its own fixed-size coverage box,
// then lays the boxes side by side by their advances into one mask whose top-left corner is (x,
// y).
Label make_label(int font, const char* utf8, int x, int y, int size) {
    Label l;
    const std::u32string text = [&] {
        std::u32string out;
        const std::string s = utf8;
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            uint32_t cp = c;
            int n = 1;
            // The lead byte sets the sequence length and keeps only its payload bits. Any other
            // byte, including a stray continuation byte, becomes a code point of its own. For a
            // three-byte lead such as 0xE3, the payload 3 is kept and each continuation byte then
            // adds six bits.
            if (c >= 0xF0) { cp = c & 7; n = 4; }
            else if (c >= 0xE0) { cp = c & 15; n = 3; }
            else if (c >= 0xC0) { cp = c & 31; n = 2; }
            // A sequence cut short by the end of the string keeps only the bits read so far. The
            // index still jumps by n, which ends the outer loop.
            for (int k = 1; k < n && i + k < s.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 63);
            out.push_back(cp);
            i += static_cast<size_t>(n);
        }
        return out;
    }();
    // Each glyph box is 1.5 by 2 times the font size. For size 22 that is 33 rows by 44 columns.
    const int box_h = size + size / 2;
    const int box_w = size * 2;
    int width = 0;
    std::vector<std::vector<uint8_t>> glyphs;
    std::vector<int> advances;
    for (char32_t cp : text) {
        std::vector<uint8_t> cov(static_cast<size_t>(box_w * box_h));
        // Without an open font nothing is rendered, so the glyph box stays all zero and the
        // advance is 0.
        const int adv = font >= 0 ? kit::render_glyph(font, cp, cov.data(), box_w, box_h) : 0;
        glyphs.push_back(std::move(cov));
        // Negative advances are clamped to zero so the pen never moves backwards and the mask
        // width never shrinks.
        advances.push_back(std::max(adv, 0));
        width += std::max(adv, 0);
    }
    l.mask.x0 = x;
    l.mask.y0 = y;
    // The extra box_w keeps the last glyph's full box inside the mask. Its pen equals width minus
    // its own advance, so pen + xx stays below w.
    l.mask.w = width + box_w;
    l.mask.h = box_h;
    l.mask.a.assign(static_cast<size_t>(l.mask.w * l.mask.h), 0.0f);
    int pen = 0;
    for (size_t g = 0; g < glyphs.size(); ++g) {
        for (int yy = 0; yy < box_h; ++yy) {
            for (int xx = 0; xx < box_w; ++xx) {
                const float v = glyphs[g][static_cast<size_t>(yy * box_w + xx)] / 255.0f;
                float& dst = l.mask.a[static_cast<size_t>(yy * l.mask.w + pen + xx)];
                // Neighbouring glyph boxes overlap when an advance is smaller than box_w, so
                // coverage is added and capped at 1 rather than overwritten.
                dst = std::min(1.0f, dst + v);
            }
        }
        pen += advances[g];
    }
    return l;
}

// Controls of the screen.
const Box kModes[3] = {{440, 110, 600, 150}, {620, 110, 780, 150}, {800, 110, 960, 150}};
const Box kSliders[7] = {{440, 180, 960, 212}, {440, 240, 960, 272}, {440, 300, 960, 332},
                         {440, 370, 960, 402}, {440, 430, 960, 462}, {440, 490, 960, 522},
                         {440, 550, 960, 582}};
// Button rectangles share one drawing path with the mode boxes. Their captions are placed by their
// own coordinates in add_settings_screen, not by index into this table.
const Box kButtons[] = {{1000, 430, 1100, 462}, {1000, 490, 1100, 522}, {1000, 550, 1100, 582},
                        {1120, 490, 1220, 522}, {1000, 180, 1100, 212}, {1120, 180, 1220, 212},
                        {1060, 640, 1220, 690}, {880, 640, 1040, 690},  {60, 640, 220, 690},
                        {460, 640, 620, 690},   {640, 640, 800, 690},   {1000, 300, 1100, 332},
                        {1120, 300, 1220, 332}, {260, 640, 420, 690}};

// Shared through a shared_ptr between add_settings_screen and its job, so the masks outlive the
// function that built them.
struct Art {
    std::vector<Label> labels;        // drawn on every look
    std::vector<Label> button_labels;
};

// Paints what every look shares: the background gradient, the dark panel, the rule under the
// title, the empty slider grooves and the static labels.
void base_layer(Canvas& cv, const Art& art) {
    fill_all(cv, linear({0, 0}, {0, 720},
                        gradient({{0, tone(kNavyLight, 1.05f)}, {1, tone(kNavy, 0.7f)}})));
    fill(cv, round_rect(30, 24, 1220, 672, 22), alpha(kNavy, 0.55f));
    fill(cv, rect(60, 84, 1160, 1.5f), alpha(kEdge, 0.45f));
    for (const Box& b : kSliders) {
        const float cy = (b.y1 + b.y2) / 2.0f;
        // The groove is 8 pixels tall, centred on the slider box and inset 4 pixels on each side.
        // For the first slider, cy = 196, so it spans y 192 to 200 and x 444 to 956.
        fill(cv, round_rect(b.x1 + 4, cy - 4, b.x2 - b.x1 - 8, 8, 4), alpha(hex(0x000000), 0.45f));
        // A 2-pixel highlight along the top edge of the groove.
        fill(cv, round_rect(b.x1 + 4, cy - 4, b.x2 - b.x1 - 8, 2, 1), alpha(kEdge, 0.25f));
    }
    for (const Label& l : art.labels) paint_mask(cv, l.mask, solid(hex(0xE8ECFA)));
}

// The buttons in one of three looks: 0 off, 1 on, 2 hovered.
void buttons(Canvas& cv, const Art& art, int look) {
    auto button = [&](const Box& b) {
        // The face is inset 1 pixel from the box.
        const Path shape = round_rect(b.x1 + 1, b.y1 + 1, b.x2 - b.x1 - 2, b.y2 - b.y1 - 2, 10);
        if (look == 1) {
            fill(cv, shape, linear({0, static_cast<float>(b.y1)}, {0, static_cast<float>(b.y2)},
                                   gradient({{0, tone(kAccent, 1.2f)}, {1, kAccent}})));
        } else {
            fill(cv, shape, alpha(kNavyLight, 0.85f));
        }
        const Color rim = look == 2 ? kGold : alpha(kEdge, 0.6f);
        // The rim is the face shape minus an inner shape inset 3 pixels, leaving a ring about 2
        // pixels wide. The rim is gold only on the hover look.
        fill(cv,
             as_solid(shape).add(as_hole(round_rect(b.x1 + 3, b.y1 + 3, b.x2 - b.x1 - 6,
                                                    b.y2 - b.y1 - 6, 8))),
             rim);
    };
    for (const Box& b : kModes) button(b);
    for (const Box& b : kButtons) button(b);
    // The off look keeps the plain groove already painted by base_layer.
    if (look != 0) {
        // The on and hover looks of the sliders: a lit groove.
        for (const Box& b : kSliders) {
            const float cy = (b.y1 + b.y2) / 2.0f;
            fill(cv, round_rect(b.x1 + 4, cy - 4, b.x2 - b.x1 - 8, 8, 4),
                 alpha(look == 2 ? kGold : kAccent, 0.8f));
        }
    }
    // Captions go on last so that faces and rims never cover them.
    for (const Label& l : art.button_labels)
        paint_mask(cv, l.mask, solid(look == 1 ? hex(0xFFFFFF) : hex(0xD6DEF6)));
}

// A 20 by 32 knob with a light vertical gradient. A gold ring about 1.5 pixels wide is cut the
// same way as the button rims.
Canvas knob() {
    Canvas cv = make_canvas(20, 32);
    const Path shape = round_rect(2, 1, 16, 30, 7);
    fill(cv, shape, linear({0, 0}, {0, 32}, gradient({{0, hex(0xFFFFFF)}, {1, hex(0xC8D0EC)}})));
    fill(cv, as_solid(shape).add(as_hole(round_rect(3.5f, 2.5f, 13, 27, 6))), kGold);
    return cv;
}

}  // namespace

void add_settings_screen(Jobs& jobs) {
    // Labels are rendered here, on the calling thread, so that the jobs only paint.
    auto art = std::make_shared<Art>();
    // Both fonts must stay open until every label is rendered, because make_label calls
    // kit::render_glyph with these handles. The 26 and 22 passed to make_label below match these
    // open sizes.
    const int font = kit::open_font(kit::utf8_to_sjis("IPAGothic"), 26, false);
    const int small = kit::open_font(kit::utf8_to_sjis("IPAGothic"), 22, false);
    struct Text {
        const char* text;
        int x, y;
        bool big;
    };
    const Text labels[] = {
        {"設定", 60, 38, true},        {"画面", 80, 114, false},      {"文字の速さ", 80, 184, false},
        {"オートの速さ", 80, 244, false}, {"窓の濃さ", 80, 304, false},  {"全体の音量", 80, 374, false},
        {"音楽", 80, 434, false},      {"声", 80, 494, false},        {"効果音", 80, 554, false},
        {"スキップ", 1000, 146, false}, {"聞く声", 1000, 266, false},
    };
    for (const Text& t : labels)
        art->labels.push_back(make_label(t.big ? font : small, t.text, t.x, t.y, t.big ? 26 : 22));
    const Text captions[] = {
        {"ウィンドウ", 460, 118, false}, {"全画面", 666, 118, false},   {"最大化", 846, 118, false},
        {"オフ", 1028, 436, false},      {"オフ", 1028, 496, false},     {"オフ", 1028, 556, false},
        {"試聴", 1148, 496, false},      {"既読", 1028, 186, false},     {"全部", 1148, 186, false},
        {"戻る", 1118, 654, false},      {"取消", 938, 654, false},      {"初期値", 107, 654, false},
        {"セーブ", 507, 654, false},     {"ロード", 687, 654, false},
        {"ユキ", 1028, 306, false},      {"ハル", 1148, 306, false},     {"フォント", 296, 654, false},
    };
    for (const Text& t : captions) art->button_labels.push_back(make_label(small, t.text, t.x, t.y, 22));
    // The fonts are closed before the job is queued, which works only because the job paints
    // finished masks and never renders text.
    kit::close_font(font);
    kit::close_font(small);

    // The lambda copies the shared_ptr, keeping the label masks alive however long the job waits
    // to run.
    jobs.push_back([art](const Sink& out) {
        for (int look = 0; look < 3; ++look) {
            // Each look starts from a fresh canvas, so nothing from an earlier look carries over.
            Canvas cv = make_canvas(1280, 720);
            base_layer(cv, *art);
            buttons(cv, *art, look);
            // Look 0 is written as sys_cfg1, look 1 as sys_cfg2 and look 2 as sys_cfg4. The knob
            // takes sys_cfg3.
            static const char* const names[3] = {"sys_cfg1", "sys_cfg2", "sys_cfg4"};
            out(names[look], cv);
        }
        out("sys_cfg3", knob());
    });
}

}  // namespace vela::art
