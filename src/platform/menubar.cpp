// The menu bar drawn by the kit: titles left to right on a light grey strip, a drop-down list
// under a title that has children, greyed text for disabled items and a highlight under the
// pointer. Text comes from FreeType with the kit's Japanese Gothic face.
#include "platform/menubar.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "platform/kit.h"

namespace kit::detail {
namespace {

// ---------------------------------------------------------------------------------------------
// Colours and metrics
// ---------------------------------------------------------------------------------------------

constexpr int kFontPx = 12;
// Title text is padded by kTitlePadX on each side, and the first title starts kBarLeft pixels from
// the left edge.
constexpr int kTitlePadX = 7;
constexpr int kBarLeft = 2;
// Drop-down captions start kDropPadLeft pixels into their line. The list is at least kDropMinWidth
// wide inside its border, with kDropPadY above the first line and below the last.
constexpr int kDropPadLeft = 22;
constexpr int kDropPadRight = 28;
constexpr int kDropPadY = 2;
constexpr int kDropMinWidth = 120;

// Colours are 0xRRGGBB. fill stores them as B,G,R with alpha 255.
constexpr uint32_t kBarColour = 0xF0F0F0;
constexpr uint32_t kBarEdgeColour = 0xD4D4D4;
constexpr uint32_t kTextColour = 0x000000;
constexpr uint32_t kDisabledTextColour = 0x8C8C8C;
constexpr uint32_t kHoverFill = 0xE5F3FF;
constexpr uint32_t kHoverEdge = 0xCCE8FF;
constexpr uint32_t kOpenFill = 0xCCE8FF;
constexpr uint32_t kOpenEdge = 0x99D1FF;
constexpr uint32_t kDropFill = 0xF2F2F2;
constexpr uint32_t kDropEdge = 0xA0A0A0;
constexpr uint32_t kDropHoverFill = 0x91C9F7;
constexpr uint32_t kDropHoverDisabledFill = 0xE0E0E0;

// ---------------------------------------------------------------------------------------------
// Font
// ---------------------------------------------------------------------------------------------

struct Glyph {
    // coverage holds w x h grey levels, row after row with no padding. left and top place the
    // bitmap relative to the pen and the baseline, and advance is in whole pixels. A glyph with no
    // grey bitmap, such as a space, keeps an empty coverage.
    std::vector<uint8_t> coverage;
    int w = 0, h = 0, left = 0, top = 0, advance = 0;
};

// One face opened at one pixel size. Ascent and descent are rounded up to whole pixels, and glyphs
// are cached per code point.
struct SizedFace {
    FT_Face face = nullptr;
    int ascent = 0, descent = 0;
    std::unordered_map<char32_t, Glyph> glyphs;
};

// The FreeType library and the font file are looked up once, guarded by tried. sizes also keeps
// entries whose face failed to open, with a null face, so that size is never tried again.
struct FontSystem {
    bool tried = false;
    FT_Library library = nullptr;
    std::string file;
    int index = 0;
    std::map<int, std::unique_ptr<SizedFace>> sizes;

    // The faces are released before the library that owns them.
    ~FontSystem() {
        for (auto& [px, s] : sizes) {
            if (s->face) FT_Done_Face(s->face);
        }
        sizes.clear();
        if (library) FT_Done_FreeType(library);
    }
};

// A function-local static, built on first use.
FontSystem& fonts() {
    static FontSystem f;
    return f;
}

// Null when FreeType did not start, no IPAGothic file was found, or the face cannot be opened at
// this size. Sizes are clamped to 6-256, so a request for 300 shares the 256 face.
SizedFace* face_for(int px) {
    FontSystem& f = fonts();
    if (!f.tried) {
        f.tried = true;
        if (FT_Init_FreeType(&f.library) != 0) {
            f.library = nullptr;
        } else if (!detail::font_file_for("IPAGothic", &f.file, &f.index)) {
            f.file.clear();
        }
    }
    if (!f.library || f.file.empty()) return nullptr;
    px = std::clamp(px, 6, 256);
    auto it = f.sizes.find(px);
    if (it != f.sizes.end()) return it->second->face ? it->second.get() : nullptr;
    auto sized = std::make_unique<SizedFace>();
    FT_Face face = nullptr;
    if (FT_New_Face(f.library, f.file.c_str(), f.index, &face) == 0) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) == 0) {
            sized->face = face;
            // The metrics are 26.6 fixed point, and +63 >> 6 rounds them up: an ascender of 704
            // (11.0 px) gives 11, and one of 705 gives 12.
            sized->ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
            sized->descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        } else {
            FT_Done_Face(face);
        }
    }
    SizedFace* result = sized->face ? sized.get() : nullptr;
    f.sizes.emplace(px, std::move(sized));
    return result;
}

// A code point the font lacks is drawn as '?'. When '?' is missing too, glyph index 0 is loaded.
// Even a failed load is cached, as an empty glyph with advance 0. The returned reference stays
// valid because unordered_map keeps element references across rehashing.
const Glyph& glyph_of(SizedFace& s, char32_t cp) {
    auto it = s.glyphs.find(cp);
    if (it != s.glyphs.end()) return it->second;
    Glyph g;
    FT_UInt index = FT_Get_Char_Index(s.face, cp);
    if (index == 0 && cp != U'?') index = FT_Get_Char_Index(s.face, U'?');
    if (FT_Load_Glyph(s.face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
        FT_Render_Glyph(s.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_GlyphSlot slot = s.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // Rounds the 26.6 advance to the nearest pixel.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
            g.w = static_cast<int>(bm.width);
            g.h = static_cast<int>(bm.rows);
            g.coverage.resize(static_cast<size_t>(g.w) * g.h);
            for (int y = 0; y < g.h; ++y) {
                // The bitmap's pitch can exceed its width, so the rows are copied one at a time
                // into the packed coverage.
                const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                std::copy(row, row + g.w, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.w);
            }
        }
    }
    return s.glyphs.emplace(cp, std::move(g)).first->second;
}

// Next code point of a UTF-8 string; malformed bytes read as U+FFFD.
char32_t next_code_point(const std::string& s, size_t* i) {
    // Needs *i < s.size(). Each call moves *i past what it read. For example, the bytes C3 A9 give
    // 0x03, then (0x03 << 6) | 0x29 = U+00E9. A byte that cannot start a sequence costs one byte.
    const auto b0 = static_cast<unsigned char>(s[*i]);
    int extra = 0;
    char32_t cp;
    if (b0 < 0x80) {
        cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F;
        extra = 1;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F;
        extra = 2;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07;
        extra = 3;
    } else {
        ++*i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the string uses up the rest of it.
    if (*i + extra >= s.size()) {
        *i = s.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[*i + k]);
        // *i is left on the byte that broke the sequence, so the next call reads that byte again
        // as a new lead byte.
        if ((b & 0xC0) != 0x80) {
            *i += k;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    *i += 1 + extra;
    return cp;
}

// ---------------------------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------------------------

struct Canvas {
    // Rows of B,G,R,A pixels, stride bytes apart.
    uint8_t* p;
    int w, h, stride;
};

// Clips the rectangle to the canvas, so a zero or negative width or height draws nothing.
void fill(const Canvas& c, int x, int y, int w, int h, uint32_t rgb) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, c.w), y1 = std::min(y + h, c.h);
    const auto b = static_cast<uint8_t>(rgb), g = static_cast<uint8_t>(rgb >> 8),
               r = static_cast<uint8_t>(rgb >> 16);
    for (int yy = y0; yy < y1; ++yy) {
        uint8_t* row = c.p + static_cast<ptrdiff_t>(yy) * c.stride;
        for (int xx = x0; xx < x1; ++xx) {
            uint8_t* px = row + xx * 4;
            px[0] = b;
            px[1] = g;
            px[2] = r;
            px[3] = 255;
        }
    }
}

// Draws a one-pixel outline just inside the rectangle.
void frame(const Canvas& c, int x, int y, int w, int h, uint32_t rgb) {
    fill(c, x, y, w, 1, rgb);
    fill(c, x, y + h - 1, w, 1, rgb);
    fill(c, x, y, 1, h, rgb);
    fill(c, x + w - 1, y, 1, h, rgb);
}

// y is the top of the line, and the baseline sits s->ascent below it. Each pixel blends toward the
// text colour by its coverage, with rounding, and alpha is left as it is. For example, coverage
// 128 of black over 240 gives (240*127 + 127)/255 = 120. Line breaks are skipped, not honoured.
void draw_text(const Canvas& c, int x, int y, const std::string& utf8, int px, uint32_t rgb) {
    SizedFace* s = face_for(px);
    if (!s) return;
    const int baseline = y + s->ascent;
    const int cr = static_cast<int>((rgb >> 16) & 0xFF), cg = static_cast<int>((rgb >> 8) & 0xFF),
              cb = static_cast<int>(rgb & 0xFF);
    int pen = x;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, &i);
        if (cp == U'\n' || cp == U'\r') continue;
        const Glyph& g = glyph_of(*s, cp);
        const int gx = pen + g.left, gy = baseline - g.top;
        for (int yy = 0; yy < g.h; ++yy) {
            const int ty = gy + yy;
            if (ty < 0 || ty >= c.h) continue;
            uint8_t* row = c.p + static_cast<ptrdiff_t>(ty) * c.stride;
            for (int xx = 0; xx < g.w; ++xx) {
                const int tx = gx + xx;
                if (tx < 0 || tx >= c.w) continue;
                const int a = g.coverage[static_cast<size_t>(yy) * g.w + xx];
                if (a == 0) continue;
                uint8_t* d = row + tx * 4;
                d[0] = static_cast<uint8_t>((cb * a + d[0] * (255 - a) + 127) / 255);
                d[1] = static_cast<uint8_t>((cg * a + d[1] * (255 - a) + 127) / 255);
                d[2] = static_cast<uint8_t>((cr * a + d[2] * (255 - a) + 127) / 255);
            }
        }
        pen += g.advance;
    }
}

// ---------------------------------------------------------------------------------------------
// Layout helpers
// ---------------------------------------------------------------------------------------------

MenuBarUi g_ui;

// The ui indices, checked against the current titles (items may have gone since).
MenuBarUi checked_ui(const MenuBarUi& ui, const std::vector<MenuBarEntry>& titles) {
    // Negative indices pass through unchanged. An open title that no longer has children or has
    // become disabled closes, and closing also clears drop_hover.
    MenuBarUi u = ui;
    const int n = static_cast<int>(titles.size());
    if (u.hover >= n) u.hover = -1;
    if (u.open >= n || (u.open >= 0 && (!titles[u.open].has_children || !titles[u.open].enabled))) {
        u.open = -1;
    }
    if (u.open < 0) u.drop_hover = -1;
    return u;
}

// Returns the first entry whose half-open rectangle holds the point, or -1.
int line_hit(const std::vector<MenuBarEntry>& lines, int x, int y) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& e = lines[i];
        if (x >= e.x && x < e.x + e.w && y >= e.y && y < e.y + e.h) return static_cast<int>(i);
    }
    return -1;
}

// The list's rectangle adds the one-pixel border and the vertical padding to its lines. Three
// lines give a height of 3 x kMenuLineHeight + 6, and the top comes out at kMenuBarHeight, just
// under the bar.
bool drop_rect_of(const std::vector<MenuItem>& items, int title, int window_w, int* x, int* y,
                  int* w, int* h) {
    const auto lines = menu_drop_down_layout(items, title, window_w);
    if (lines.empty()) return false;
    *x = lines.front().x - 1;
    *y = lines.front().y - 1 - kDropPadY;
    *w = lines.front().w + 2;
    *h = static_cast<int>(lines.size()) * kMenuLineHeight + 2 + 2 * kDropPadY;
    return true;
}

using ItemKey = std::vector<std::tuple<std::string, std::string, bool>>;

// Caption, parent and enabled of every item, in order. These are all the pictures depend on, so
// the chosen flag is left out.
ItemKey key_of(const std::vector<MenuItem>& items) {
    ItemKey k;
    k.reserve(items.size());
    for (const auto& it : items) k.emplace_back(it.caption, it.parent, it.enabled);
    return k;
}

// valid starts false, so the first request always renders.
struct PictureCache {
    MenuPicture picture;
    ItemKey items;
    MenuBarUi ui{-2, -2, -2};
    int width = -1;
    bool valid = false;
};

bool same_ui(const MenuBarUi& a, const MenuBarUi& b) {
    return a.hover == b.hover && a.open == b.open && a.drop_hover == b.drop_hover;
}

// Shared by both pictures, so each new picture, bar or list, gets a number never used before and a
// consumer can compare numbers to see a change.
uint64_t g_generation = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------------------------

bool ui_font_available() { return face_for(kFontPx) != nullptr; }

// The sum of the rounded advances, with no kerning; 0 when there is no font.
int ui_text_width(const std::string& utf8, int px) {
    SizedFace* s = face_for(px);
    if (!s) return 0;
    int w = 0;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, &i);
        if (cp == U'\n' || cp == U'\r') continue;
        w += glyph_of(*s, cp).advance;
    }
    return w;
}

// Falls back to px itself when there is no font.
int ui_line_height(int px) {
    SizedFace* s = face_for(px);
    return s ? s->ascent + s->descent : px;
}

void ui_draw_text(uint8_t* bgra, int w, int h, int stride, int x, int y, const std::string& utf8,
                  int px, uint32_t rgb) {
    if (!bgra || w <= 0 || h <= 0) return;
    draw_text(Canvas{bgra, w, h, stride}, x, y, utf8, px, rgb);
}

// ---------------------------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------------------------

MenuBarUi& menu_bar_ui() { return g_ui; }

// Restores the default state: no hover and no open list.
void menu_bar_reset_ui() { g_ui = MenuBarUi{}; }

bool menu_bar_open() { return g_ui.open >= 0; }

// A menu with no items has no bar at all.
int menu_bar_height_for(const std::vector<MenuItem>& items) {
    return items.empty() ? 0 : kMenuBarHeight;
}

// The bar takes height only in a window.
int menu_bar_pixel_height() { return window().windowed ? menu_bar_height_for(menu()) : 0; }

// Titles appear in the order first mentioned, either as a top-level item or as the parent of a
// child. Items that repeat a caption share one title, and only the first top-level one sets its
// item and enabled. Widths are measured on the UTF-8 form of the Shift-JIS captions. For example,
// a first caption 30 px wide gives x 2 and w 44, and the next title starts at 46.
std::vector<MenuBarEntry> menu_bar_layout(const std::vector<MenuItem>& items) {
    std::vector<MenuBarEntry> titles;
    auto find = [&](const std::string& caption) -> MenuBarEntry* {
        for (auto& t : titles) {
            if (t.caption == caption) return &t;
        }
        return nullptr;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = items[i];
        if (it.parent.empty()) {
            MenuBarEntry* t = find(it.caption);
            // The pointer is taken from back() after the push, so a reallocation cannot leave it
            // stale.
            if (!t) {
                titles.push_back(MenuBarEntry{});
                t = &titles.back();
                t->caption = it.caption;
            }
            if (t->item < 0) {
                t->item = static_cast<int>(i);
                t->enabled = it.enabled;
            }
        } else {
            MenuBarEntry* t = find(it.parent);
            if (!t) {
                titles.push_back(MenuBarEntry{});
                t = &titles.back();
                t->caption = it.parent;
            }
            t->has_children = true;
        }
    }
    int x = kBarLeft;
    for (auto& t : titles) {
        t.x = x;
        t.y = 0;
        t.w = ui_text_width(sjis_to_utf8(t.caption), kFontPx) + 2 * kTitlePadX;
        t.h = kMenuBarHeight;
        x += t.w;
    }
    return titles;
}

// The lines are the title's children in item order, found by the title's caption, so the layout is
// rebuilt from the items on every call. The width is max(120, widest text + 50). The list is moved
// left to stay inside window_w, when that is positive, but never past 0. For example, a window of
// 400 with a title at 330 and a width of 120 gives 330 + 122 > 400, so left becomes 278.
std::vector<MenuBarEntry> menu_drop_down_layout(const std::vector<MenuItem>& items, int title,
                                                int window_w) {
    std::vector<MenuBarEntry> lines;
    const auto titles = menu_bar_layout(items);
    if (title < 0 || title >= static_cast<int>(titles.size())) return lines;
    const MenuBarEntry& t = titles[title];
    int text_w = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].parent.empty() || items[i].parent != t.caption) continue;
        MenuBarEntry e;
        e.caption = items[i].caption;
        e.item = static_cast<int>(i);
        e.enabled = items[i].enabled;
        text_w = std::max(text_w, ui_text_width(sjis_to_utf8(e.caption), kFontPx));
        lines.push_back(std::move(e));
    }
    if (lines.empty()) return lines;
    const int inner_w = std::max(kDropMinWidth, text_w + kDropPadLeft + kDropPadRight);
    int left = t.x;   // outer left edge (border included)
    if (window_w > 0 && left + inner_w + 2 > window_w) left = std::max(0, window_w - inner_w - 2);
    int y = kMenuBarHeight + 1 + kDropPadY;
    for (auto& e : lines) {
        e.x = left + 1;
        e.y = y;
        e.w = inner_w;
        e.h = kMenuLineHeight;
        y += kMenuLineHeight;
    }
    return lines;
}

// y is fixed at 0, so only x picks the title.
int menu_bar_hit(const std::vector<MenuItem>& items, int x) {
    const auto titles = menu_bar_layout(items);
    return line_hit(titles, x, 0);
}

// ---------------------------------------------------------------------------------------------
// Pointer
// ---------------------------------------------------------------------------------------------

bool menu_bar_motion(const std::vector<MenuItem>& items, int x, int y, int window_w) {
    // Recomputes the layout from the items on every move. It returns true when the pointer is over
    // the bar or the open list, meaning the pointer belongs to the menu.
    const auto titles = menu_bar_layout(items);
    g_ui = checked_ui(g_ui, titles);
    const bool on_bar = !items.empty() && y >= 0 && y < kMenuBarHeight;
    g_ui.hover = on_bar ? line_hit(titles, x, y) : -1;
    // This applies only while a list is already open. Passing over a title that is disabled or has
    // no children leaves the old list open.
    if (g_ui.open >= 0 && g_ui.hover >= 0 && g_ui.hover != g_ui.open &&
        titles[g_ui.hover].has_children && titles[g_ui.hover].enabled) {
        g_ui.open = g_ui.hover;   // sliding along the bar moves the open list
        g_ui.drop_hover = -1;
    }
    bool in_list = false;
    if (g_ui.open >= 0) {
        int rx = 0, ry = 0, rw = 0, rh = 0;
        if (drop_rect_of(items, g_ui.open, window_w, &rx, &ry, &rw, &rh)) {
            in_list = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
            // drop_hover is -1 over the border or the padding.
            g_ui.drop_hover = line_hit(menu_drop_down_layout(items, g_ui.open, window_w), x, y);
        }
    }
    return on_bar || in_list;
}

// A click is checked first against the open list, then against the bar, then anywhere else. It
// returns true when the menu took the press. The choice is passed on only through the item's
// chosen flag.
bool menu_bar_press(std::vector<MenuItem>& items, int x, int y, int window_w) {
    const auto titles = menu_bar_layout(items);
    g_ui = checked_ui(g_ui, titles);
    if (items.empty()) {
        g_ui = MenuBarUi{};
        return false;
    }
    if (g_ui.open >= 0) {
        int rx = 0, ry = 0, rw = 0, rh = 0;
        if (drop_rect_of(items, g_ui.open, window_w, &rx, &ry, &rw, &rh) && x >= rx &&
            x < rx + rw && y >= ry && y < ry + rh) {
            const auto lines = menu_drop_down_layout(items, g_ui.open, window_w);
            const int line = line_hit(lines, x, y);
            if (line >= 0 && lines[line].enabled) {
                items[lines[line].item].chosen = true;
                g_ui.open = -1;
                g_ui.drop_hover = -1;
            }
            return true;   // a disabled line or the list's border keeps the list open
        }
    }
    if (y >= 0 && y < kMenuBarHeight) {
        const int t = line_hit(titles, x, y);
        g_ui.hover = t;
        if (t < 0) {
            g_ui.open = -1;
            g_ui.drop_hover = -1;
            return true;
        }
        const MenuBarEntry& e = titles[t];
        if (e.has_children) {
            // An enabled title with children toggles its list. A disabled one opens nothing but
            // still takes the press.
            if (e.enabled) g_ui.open = g_ui.open == t ? -1 : t;
            g_ui.drop_hover = -1;
            return true;
        }
        g_ui.open = -1;
        g_ui.drop_hover = -1;
        // A title with no children acts as an item itself.
        if (e.enabled && e.item >= 0) items[e.item].chosen = true;
        return true;
    }
    if (g_ui.open >= 0) {   // a press elsewhere only closes the list
        g_ui.open = -1;
        g_ui.drop_hover = -1;
        return true;
    }
    // With no list open, a press below the bar is left to the game.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Rasterising
// ---------------------------------------------------------------------------------------------

void menu_bar_render(const std::vector<MenuItem>& items, const MenuBarUi& ui_in, uint8_t* bgra,
                     int width, int stride) {
    const int h = menu_bar_height_for(items);
    if (!bgra || width <= 0 || h <= 0) return;
    const Canvas c{bgra, width, h, stride};
    // The whole canvas is painted before any title, so no pixel keeps what the buffer held. The
    // bottom row is the bar's edge.
    fill(c, 0, 0, width, h, kBarColour);
    fill(c, 0, h - 1, width, 1, kBarEdgeColour);
    const auto titles = menu_bar_layout(items);
    const MenuBarUi ui = checked_ui(ui_in, titles);
    const int text_h = ui_line_height(kFontPx);
    for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
        const MenuBarEntry& t = titles[i];
        // The open highlight wins over the hover highlight, and a disabled title is never
        // highlighted.
        if (i == ui.open) {
            fill(c, t.x, t.y, t.w, t.h - 1, kOpenFill);
            frame(c, t.x, t.y, t.w, t.h - 1, kOpenEdge);
        } else if (i == ui.hover && t.enabled) {
            fill(c, t.x, t.y, t.w, t.h - 1, kHoverFill);
            frame(c, t.x, t.y, t.w, t.h - 1, kHoverEdge);
        }
        // The text is centred in the bar's height minus its edge row.
        draw_text(c, t.x + kTitlePadX, t.y + (t.h - 1 - text_h) / 2, sjis_to_utf8(t.caption),
                  kFontPx, t.enabled ? kTextColour : kDisabledTextColour);
    }
}

// Checks ui against the current items before asking for the open list's rectangle.
bool menu_drop_down_rect(const std::vector<MenuItem>& items, const MenuBarUi& ui, int window_w,
                         int* x, int* y, int* w, int* h) {
    const MenuBarUi u = checked_ui(ui, menu_bar_layout(items));
    if (u.open < 0) return false;
    return drop_rect_of(items, u.open, window_w, x, y, w, h);
}

void menu_drop_down_render(const std::vector<MenuItem>& items, const MenuBarUi& ui_in,
                           int window_w, uint8_t* bgra, int stride) {
    const MenuBarUi ui = checked_ui(ui_in, menu_bar_layout(items));
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (!bgra || ui.open < 0 || !drop_rect_of(items, ui.open, window_w, &rx, &ry, &rw, &rh)) return;
    // The buffer is only the list's own size, so every line is drawn relative to the list's
    // rectangle.
    const Canvas c{bgra, rw, rh, stride};
    fill(c, 0, 0, rw, rh, kDropFill);
    frame(c, 0, 0, rw, rh, kDropEdge);
    const auto lines = menu_drop_down_layout(items, ui.open, window_w);
    const int text_h = ui_line_height(kFontPx);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const MenuBarEntry& e = lines[i];
        const int lx = e.x - rx, ly = e.y - ry;
        if (i == ui.drop_hover) {
            // The highlight is inset one pixel on each side so the border stays whole. A disabled
            // line under the pointer gets a grey fill instead.
            fill(c, lx + 1, ly, e.w - 2, e.h, e.enabled ? kDropHoverFill : kDropHoverDisabledFill);
        }
        draw_text(c, lx + kDropPadLeft, ly + (e.h - text_h) / 2, sjis_to_utf8(e.caption), kFontPx,
                  e.enabled ? kTextColour : kDisabledTextColour);
    }
}

// Renders from g_ui, not from a ui passed in. The returned picture belongs to a static cache and
// is redrawn only when the width, the checked ui or the item key changes. A width of 0 gives an
// empty picture.
const MenuPicture& menu_bar_picture(const std::vector<MenuItem>& items, int width) {
    static PictureCache cache;
    const int h = menu_bar_height_for(items);
    width = std::max(width, 0);
    ItemKey key = key_of(items);
    const MenuBarUi ui = checked_ui(g_ui, menu_bar_layout(items));
    if (cache.valid && cache.width == width && same_ui(cache.ui, ui) && cache.items == key) {
        return cache.picture;
    }
    MenuPicture& p = cache.picture;
    p.x = 0;
    p.y = 0;
    p.w = width;
    p.h = width > 0 ? h : 0;
    // The zeros are overwritten, because menu_bar_render fills the whole strip first.
    p.pixels.assign(static_cast<size_t>(p.w) * p.h * 4, 0);
    if (p.h > 0) menu_bar_render(items, ui, p.pixels.data(), p.w, p.w * 4);
    p.generation = ++g_generation;
    cache.items = std::move(key);
    cache.ui = ui;
    cache.width = width;
    cache.valid = true;
    return p;
}

// Rebuilt on the same triggers as the bar's picture, with the window width in cache.width. A
// closed list yields a 0x0 picture at 0,0 that still gets a new generation.
const MenuPicture& menu_drop_down_picture(const std::vector<MenuItem>& items, int window_w) {
    static PictureCache cache;
    ItemKey key = key_of(items);
    const MenuBarUi ui = checked_ui(g_ui, menu_bar_layout(items));
    if (cache.valid && cache.width == window_w && same_ui(cache.ui, ui) && cache.items == key) {
        return cache.picture;
    }
    MenuPicture& p = cache.picture;
    int x = 0, y = 0, w = 0, h = 0;
    // When no list is open, the rectangle calls write nothing, so x and y stay 0.
    if (!menu_drop_down_rect(items, ui, window_w, &x, &y, &w, &h)) w = h = 0;
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    p.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    if (h > 0) menu_drop_down_render(items, ui, window_w, p.pixels.data(), w * 4);
    p.generation = ++g_generation;
    cache.items = std::move(key);
    cache.ui = ui;
    cache.width = window_w;
    cache.valid = true;
    return p;
}

}  // namespace kit::detail
