// The font atlas: rendering and the "_FONTSET.VLA" cache, sized glyphs, stamping text into
// pictures, and the speaker's name.
#include "present/text_font.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "core/global.h"
#include "core/init.h"
#include "core/init_settings.h"
#include "screens/save.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/text.h"
#include "resources/file.h"
#include "script/sub.h"

namespace vela {

FontAtlas g_font;

namespace {

// Bytes of the glyph work buffer: a glyph whose grey box needs more leaves its cell empty.
constexpr size_t kGlyphLevelBytes = 65536;
// Cells a worker takes at a time from the shared counter.
constexpr int kCellChunk = 32;

// The font as the settings and the game definition give it now.
struct FontParams {
    int size = 0;
    int cw = 12;
    int ch = 22;
    std::string face;     // Shift-JIS
    bool bold = false;
    bool primitive = false;
    int y_adj = 0;
};

FontParams current_params() {
    FontParams p;
    const long long s = static_cast<long long>(g_def.font_size) + g_settings.font_adj;
    p.size = static_cast<int>(std::clamp(s, 0LL, static_cast<long long>(kMaxAtlasFontSize)));
    p.cw = p.size + 12;
    p.ch = p.size + 22;
    p.face = g_settings.font_name;
    if (p.face.empty()) p.face = g_init.default_font_name;
    if (p.face.empty())
        p.face = kit::utf8_to_sjis(g_def.font_family == 0 ? "ＭＳ 明朝" : "ＭＳ ゴシック");
    p.bold = g_settings.font_bold != 0;
    p.primitive = g_settings.font_primitive != 0;
    // A stored value beyond the cell's height only moves the glyph out of its cell.
    p.y_adj = std::clamp(g_settings.font_y_adj, -1024, 1024);
    return p;
}

// The atlas takes the metrics; the definition's derived glyph values follow them.
void adopt_metrics(const FontParams& p) {
    g_font.size = p.size;
    g_font.cw = p.cw;
    g_font.ch = p.ch;
    g_font.face = p.face;
    g_def.effective_font_size = p.size;
    g_def.glyph_cell_width = p.cw;
    g_def.glyph_cell_height = p.ch;
    g_def.glyph_cache_bytes = p.cw * p.ch * 2;
}

size_t cell_bytes() { return static_cast<size_t>(g_font.cw) * static_cast<size_t>(g_font.ch) * 2; }

size_t fontset_bytes(const FontParams& p) {
    return kFontsetHeaderSize +
           static_cast<size_t>(p.cw) * static_cast<size_t>(p.ch) * 2 * kAtlasCells;
}

// The code a cell is rendered for, 0 for the cells the atlas leaves empty: single-byte 32-126
// and 161-223; double-byte with lead bytes 0x81-0x9F and 0xE0-0xEF and trail bytes 0x40-0xFC
// except 0x7F.
uint32_t cell_code(int cell) {
    if (cell < 192) {
        const uint32_t c = static_cast<uint32_t>(cell) + 32;
        return c <= 126 || c >= 161 ? c : 0;
    }
    const int k = cell - 192;
    const int lead_index = k / 189;
    const uint32_t trail = 0x40 + static_cast<uint32_t>(k % 189);
    const uint32_t lead = lead_index < 31 ? 0x81 + static_cast<uint32_t>(lead_index)
                                          : 0xE0 + static_cast<uint32_t>(lead_index - 31);
    if (lead > 0xEF || trail == 0x7F) return 0;
    return lead << 8 | trail;
}

uint8_t level_to_grey(unsigned g) { return g >= 64 ? 255 : static_cast<uint8_t>(g * 4); }

// The grey of a picture pixel (B, G, R, A): the first colour byte where the picture is opaque.
uint8_t picture_grey(const uint8_t* px) { return static_cast<uint8_t>(px[0] * px[3] / 255); }

bool is_meiryo(const std::string& sjis_face, int font) {
    static const std::string meiryo = kit::utf8_to_sjis("メイリオ");
    if (sjis_face != meiryo || font < 0) return false;
    // The shift suits that face's tall ascent only: a face standing in for it keeps its place.
    const std::string family = kit::font_family_name(font);
    return family == "Meiryo" || family == "メイリオ";
}

// A cell's grey plane that replaces the glyph of a code.
struct Replacement {
    uint32_t code = 0;
    std::vector<uint8_t> grey;
};

// The heart picture scaled to the cell: nearest column, rows blended in tenths of a pixel.
bool heart_from_picture(int w, int h, std::vector<uint8_t>* grey) {
    const int picture = load_picture("HEART_BMP");
    int pw = 0, ph = 0;
    const uint8_t* px = kit::pixel_image_pixels(picture);
    if (px == nullptr || !kit::pixel_image_size(picture, &pw, &ph) || pw <= 0 || ph <= 0) {
        if (picture >= 0) kit::delete_pixel_image(picture);
        return false;
    }
    grey->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; y++) {
        const long long pos = static_cast<long long>(y) * ph * 10 / h;
        const int r0 = static_cast<int>(pos / 10), f = static_cast<int>(pos % 10);
        const int r1 = std::min(r0 + 1, ph - 1);
        for (int x = 0; x < w; x++) {
            const int sx = static_cast<int>(static_cast<long long>(x) * pw / w);
            const int a = picture_grey(px + (static_cast<size_t>(r0) * pw + sx) * 4);
            const int b = picture_grey(px + (static_cast<size_t>(r1) * pw + sx) * 4);
            (*grey)[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>((a * (10 - f) + b * f) / 10);
        }
    }
    kit::delete_pixel_image(picture);
    return true;
}

// A heart drawn into the glyph's square (size x size from x 0, y top) with 4 x 4 samples a
// pixel, in the glyph's 65 levels.
void heart_shape(int w, int h, int size, int top, std::vector<uint8_t>* grey) {
    grey->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    if (size <= 0) return;
    const int inset = size / 10;
    const int box = size - 2 * inset;
    if (box <= 0) return;
    for (int y = 0; y < box; y++) {
        const int py = top + inset + y;
        if (py < 0 || py >= h) continue;
        for (int x = 0; x < box; x++) {
            const int px = inset + x;
            if (px >= w) continue;
            unsigned inside = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) {
                    const double u = (x + (sx + 0.5) / 4) / box, v = (y + (sy + 0.5) / 4) / box;
                    const double X = (u - 0.5) * 2.5, Y = (0.5 - v) * 2.5 + 0.18;
                    const double t = X * X + Y * Y - 1;
                    if (t * t * t - X * X * Y * Y * Y <= 0) inside++;
                }
            (*grey)[static_cast<size_t>(py) * w + px] = level_to_grey(inside * 4);
        }
    }
}

// An extra character's picture (named by the code's two bytes) scaled to (w - 8) x (h - 10) by
// nearest pixel at (4, 4).
bool extra_character_grey(uint32_t code, int w, int h, std::vector<uint8_t>* grey) {
    const std::string name{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    const int picture = load_picture(name);
    int pw = 0, ph = 0;
    const uint8_t* px = kit::pixel_image_pixels(picture);
    if (px == nullptr || !kit::pixel_image_size(picture, &pw, &ph) || pw <= 0 || ph <= 0 ||
        w <= 8 || h <= 10) {
        if (picture >= 0) kit::delete_pixel_image(picture);
        return false;
    }
    grey->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    const int tw = w - 8, th = h - 10;
    for (int y = 0; y < th; y++) {
        const int sy = static_cast<int>(static_cast<long long>(y) * ph / th);
        for (int x = 0; x < tw; x++) {
            const int sx = static_cast<int>(static_cast<long long>(x) * pw / tw);
            (*grey)[static_cast<size_t>(y + 4) * w + (x + 4)] =
                picture_grey(px + (static_cast<size_t>(sy) * pw + sx) * 4);
        }
    }
    kit::delete_pixel_image(picture);
    return true;
}

// The replacement of one code for a cell of w x h, if it has one.
bool make_replacement(uint32_t code, int w, int h, int size, int top, std::vector<uint8_t>* grey) {
    if (code == kHeartCode && g_def.use_heart_mark != 0) {
        if (!heart_from_picture(w, h, grey)) heart_shape(w, h, size, top, grey);
        return true;
    }
    for (uint32_t c : g_font.extra_characters)
        if (c == code && code >= 0x100) return extra_character_grey(code, w, h, grey);
    return false;
}

// Everything one rendering thread needs, made before the cells are rendered.
struct CellJob {
    int font = -1;        // this thread's own face
    int w = 0, h = 0;     // cell size
    int shift = 0;        // 6 - FONT_Y_ADJ, less s / 3 for Meiryo
    bool primitive = false;
    int passes = 4;       // 4 for the atlas, 2 for sized glyphs
    uint8_t* levels = nullptr;   // kGlyphLevelBytes
    uint8_t* work = nullptr;     // w x h, outer rows and columns kept at 0
};

// Renders a code into its two planes (both w x h and clear on entry).
void render_cell(const CellJob& job, uint32_t code, const uint8_t* replacement, uint8_t* lum,
                 uint8_t* alpha) {
    const int w = job.w, h = job.h;
    if (replacement != nullptr) {
        std::memcpy(lum, replacement, static_cast<size_t>(w) * static_cast<size_t>(h));
    } else {
        const uint32_t cp = kit::sjis_code_to_unicode(code);
        if (cp == 0 || job.font < 0) return;
        if (job.primitive) {
            // Plain text drawing: the character white on black at (0, 0).
            if (kit::render_glyph(job.font, cp, lum, w, h) <= 0) return;
        } else {
            kit::GlyphLevels g;
            if (!kit::render_glyph_levels(job.font, cp, job.levels, kGlyphLevelBytes, &g)) return;
            const int y0 = std::max(0, g.ascent - g.origin_y + job.shift);
            const int x0 = g.origin_x;
            const int x_from = std::max(0, -x0), x_to = std::min(g.width, w - x0);
            for (int r = 0; r < g.height && y0 + r < h; r++) {
                const uint8_t* src = job.levels + static_cast<size_t>(r) * g.width;
                uint8_t* row = lum + static_cast<size_t>(y0 + r) * w;
                for (int c = x_from; c < x_to; c++) row[x0 + c] = level_to_grey(src[c]);
            }
        }
    }
    spread_filter(lum, job.work, w, h, 512);
    spread_filter(job.work, alpha, w, h, 384);
    if (job.passes == 4) {
        spread_filter(alpha, job.work, w, h, 384);
        spread_filter(job.work, alpha, w, h, 384);
    }
}

// Renders the cells handed out by the shared counter until none are left.
void render_cells(const CellJob& job, const std::vector<Replacement>* replacements,
                  std::atomic<int>* next, uint8_t* cells) {
    const size_t plane = static_cast<size_t>(job.w) * static_cast<size_t>(job.h);
    for (;;) {
        const int first = next->fetch_add(kCellChunk);
        if (first >= kAtlasCells) return;
        const int last = std::min(first + kCellChunk, kAtlasCells);
        for (int cell = first; cell < last; cell++) {
            const uint32_t code = cell_code(cell);
            if (code == 0) continue;
            const uint8_t* replacement = nullptr;
            for (const Replacement& r : *replacements)
                if (r.code == code) replacement = r.grey.data();
            uint8_t* lum = cells + static_cast<size_t>(cell) * plane * 2;
            render_cell(job, code, replacement, lum, lum + plane);
        }
    }
}

// The last bytes of the header record the extra-character table the cells were made with: all
// zero without extra characters (so the header of such a title is the same as ever), else a
// mark and a hash of the codes in order and of their pictures (size and pixels; a missing
// picture counts as none), so that a title whose pictures change gets its cells made again.
constexpr size_t kFontsetExtrasAt = 2 + kFontsetNameSize;
void extras_record(uint8_t* out) {
    std::memset(out, 0, kFontsetHeaderSize - kFontsetExtrasAt);
    if (g_font.extra_characters.empty()) return;
    uint32_t h = 2166136261u;
    auto mix = [&h](uint32_t v) {
        for (int b = 0; b < 4; ++b) h = (h ^ ((v >> (8 * b)) & 0xFF)) * 16777619u;
    };
    for (uint32_t code : g_font.extra_characters) {
        mix(code);
        const std::string name{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        const int picture = code >= 0x100 ? load_picture(name) : -1;
        int pw = 0, ph = 0;
        const uint8_t* px = kit::pixel_image_pixels(picture);
        if (px != nullptr && kit::pixel_image_size(picture, &pw, &ph) && pw > 0 && ph > 0) {
            mix(static_cast<uint32_t>(pw));
            mix(static_cast<uint32_t>(ph));
            const size_t n = static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4;
            for (size_t i = 0; i < n; ++i) h = (h ^ px[i]) * 16777619u;
        }
        if (picture >= 0) kit::delete_pixel_image(picture);
    }
    out[0] = 'G';
    for (int b = 0; b < 4; ++b) out[1 + b] = static_cast<uint8_t>(h >> (8 * b));
}

void write_fontset_header(uint8_t* header, const FontParams& p) {
    std::memset(header, 0, kFontsetHeaderSize);
    header[0] = static_cast<uint8_t>(p.cw);
    header[1] = static_cast<uint8_t>(p.ch);
    std::memcpy(header + 2, p.face.data(), std::min(p.face.size(), kFontsetNameSize));
    extras_record(header + kFontsetExtrasAt);
}

bool fontset_header_matches(const uint8_t* header, const FontParams& p) {
    if (header[0] != p.cw || header[1] != p.ch) return false;
    const char* name = reinterpret_cast<const char*>(header + 2);
    const std::string stored(name, std::find(name, name + kFontsetNameSize, '\0'));
    uint8_t extras[kFontsetHeaderSize - kFontsetExtrasAt];
    extras_record(extras);
    return stored == p.face.substr(0, kFontsetNameSize) &&
           std::memcmp(header + kFontsetExtrasAt, extras, sizeof extras) == 0;
}

// "_FONTSET.VLA" into the atlas when it was made for these metrics and this face.
bool read_fontset(const FontParams& p) {
    std::vector<uint8_t> bytes;
    if (!read_title_data(TitleData::Cache, kFontsetFile, &bytes, kFontsetHeaderSize) ||
        bytes.size() < kFontsetHeaderSize || !fontset_header_matches(bytes.data(), p))
        return false;
    const size_t want = fontset_bytes(p);
    bytes.reserve(want + 1);   // read in place, without growing the buffer on the way
    if (!read_title_data(TitleData::Cache, kFontsetFile, &bytes, want + 1) || bytes.size() != want ||
        !fontset_header_matches(bytes.data(), p))
        return false;
    g_font.data = std::move(bytes);
    return true;
}

// The face opened for sized glyphs of the current font at this size.
int sized_font(const FontParams& p, int size) {
    const std::string key = p.face + (p.bold ? "|bold" : "|regular");
    if (g_font.sized_font >= 0 && g_font.sized_font_size == size && g_font.sized_font_face == key)
        return g_font.sized_font;
    if (g_font.sized_font >= 0) kit::close_font(g_font.sized_font);
    g_font.sized_font = kit::open_font(p.face, size, p.bold);
    g_font.sized_font_size = size;
    g_font.sized_font_face = key;
    return g_font.sized_font;
}

// A glyph of another size rendered into (size + 12) x (size + 20): the luminance plane, then the
// alpha plane, in g_font.sized_planes. nullptr for a size out of range.
const uint8_t* render_sized_glyph(uint32_t code, int size) {
    if (size <= 0 || size > kMaxSizedGlyph) return nullptr;
    const FontParams p = current_params();
    const int w = size + 12, h = size + 20;
    const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint8_t>& buf = g_font.sized_planes;
    if (buf.size() < plane * 3 + kGlyphLevelBytes) buf.resize(plane * 3 + kGlyphLevelBytes);
    std::fill(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(plane * 3), uint8_t{0});
    CellJob job;
    job.font = sized_font(p, size);
    job.w = w;
    job.h = h;
    job.shift = 6 - p.y_adj - (is_meiryo(p.face, job.font) ? size / 3 : 0);
    job.primitive = p.primitive;
    job.passes = 2;
    job.work = buf.data() + plane * 2;
    job.levels = buf.data() + plane * 3;
    std::vector<uint8_t> replacement;
    const bool replaced = make_replacement(code, w, h, size, job.shift, &replacement);
    render_cell(job, code, replaced ? replacement.data() : nullptr, buf.data(), buf.data() + plane);
    return buf.data();
}

// A new picture from two planes: B = G = R = luminance, A = alpha.
int planes_picture(const uint8_t* lum, const uint8_t* alpha, int w, int h) {
    const int picture = kit::make_pixel_image(w, h);
    uint8_t* px = kit::pixel_image_pixels(picture);
    if (px == nullptr) {
        if (picture >= 0) kit::delete_pixel_image(picture);
        return -1;
    }
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; i++) {
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = lum[i];
        px[i * 4 + 3] = alpha[i];
    }
    return picture;
}

// ORs two planes into a picture at (x, y), clipped to the picture.
void stamp_planes(const uint8_t* lum, const uint8_t* alpha, int w, int h, uint32_t mask, int x,
                  int y, int image) {
    int iw = 0, ih = 0;
    uint8_t* px = kit::pixel_image_pixels(image);
    if (px == nullptr || !kit::pixel_image_size(image, &iw, &ih)) return;
    const int c_from = std::max(0, -x), c_to = std::min(w, iw - x);
    const uint8_t mb = static_cast<uint8_t>(mask), mg = static_cast<uint8_t>(mask >> 8),
                  mr = static_cast<uint8_t>(mask >> 16);
    for (int r = std::max(0, -y); r < h && y + r < ih; r++) {
        const uint8_t* l = lum + static_cast<size_t>(r) * w;
        const uint8_t* a = alpha + static_cast<size_t>(r) * w;
        uint8_t* row = px + static_cast<size_t>(y + r) * iw * 4;
        for (int c = c_from; c < c_to; c++) {
            uint8_t* d = row + static_cast<size_t>(x + c) * 4;
            d[0] |= l[c] & mb;
            d[1] |= l[c] & mg;
            d[2] |= l[c] & mr;
            d[3] |= a[c];
        }
    }
}

// The character at byte i: its code and byte count.
uint32_t char_at(const std::string& s, size_t i, size_t* len) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (sjis_lead(c) && i + 1 < s.size()) {
        *len = 2;
        return static_cast<uint32_t>(c) << 8 | static_cast<uint8_t>(s[i + 1]);
    }
    *len = 1;
    return c;
}

// The byte after the tag that starts at i (past its "]", or the end of the text).
size_t tag_end(const std::string& s, size_t i) {
    size_t len = 1;
    for (size_t k = i + 1; k < s.size(); k += len) {
        char_at(s, k, &len);
        if (len == 1 && s[k] == ']') return k + 1;
    }
    return s.size();
}

}  // namespace

void reset_font_atlas() {
    if (g_font.sized_font >= 0) kit::close_font(g_font.sized_font);
    g_font = FontAtlas{};
    g_font.hiragana_texture.fill(-1);
}

int atlas_cell_index(uint32_t code) {
    if (code < 0x100) return code >= 32 && code <= 223 ? static_cast<int>(code) - 32 : -1;
    if (code < 0x8140 || code > 0xEFFF || (code >= 0xA000 && code < 0xE040)) return -1;
    const uint32_t lead = code >> 8, trail = code & 0xFF;
    if (trail < 0x40 || trail > 0xFC) return -1;
    return static_cast<int>(trail + 189 * lead + (code < 0xA000 ? 12096 : 0)) - 36349;
}

const uint8_t* atlas_cell(uint32_t code) {
    const int cell = atlas_cell_index(code);
    if (cell < 0 || !g_font.ready) return nullptr;
    const size_t at = kFontsetHeaderSize + static_cast<size_t>(cell) * cell_bytes();
    if (at + cell_bytes() > g_font.data.size()) return nullptr;
    return g_font.data.data() + at;
}

void spread_filter(const uint8_t* src, uint8_t* dst, int w, int h, int f) {
    const uint32_t factor = static_cast<uint32_t>(f);
    for (int y = 1; y < h - 1; y++) {
        const uint8_t* a = src + static_cast<size_t>(y - 1) * w;
        const uint8_t* b = a + w;
        const uint8_t* c = b + w;
        uint8_t* d = dst + static_cast<size_t>(y) * w;
        for (int x = 1; x < w - 1; x++) {
            const uint32_t sum = (a[x - 1] >> 1) + a[x] + (a[x + 1] >> 1) + b[x - 1] +
                                 2u * b[x] + b[x + 1] + (c[x - 1] >> 1) + c[x] + (c[x + 1] >> 1);
            const uint32_t v = factor * sum;
            d[x] = v >= 0x80000 ? 255 : static_cast<uint8_t>(v >> 11);
        }
    }
}

void load_font_atlas() {
    const FontParams p = current_params();
    if (read_fontset(p)) {
        adopt_metrics(p);
        g_font.ready = true;
        g_font.built = false;
        return;
    }
    build_font_atlas();
}

void build_font_atlas() {
    const FontParams p = current_params();
    adopt_metrics(p);
    write_setting_text(setting::FONT_NAME, p.face);
    write_setting_number(setting::FONT_BOLD, g_settings.font_bold);
    write_setting_number(setting::FONT_ADJ, g_settings.font_adj);
    write_setting_number(setting::FONT_Y_ADJ, g_settings.font_y_adj);

    g_font.ready = false;
    g_font.data.clear();
    g_font.data.shrink_to_fit();
    try {
        g_font.data.assign(fontset_bytes(p), 0);
    } catch (const std::bad_alloc&) {
        report_error("font atlas: out of memory");
        return;
    }
    write_fontset_header(g_font.data.data(), p);

    // Pictures and the character table are prepared here, so the threads share only read-only
    // data and their own faces and buffers.
    const size_t plane = static_cast<size_t>(p.cw) * static_cast<size_t>(p.ch);
    const int probe_font = kit::open_font(p.face, p.size, p.bold);
    const int shift = 6 - p.y_adj - (is_meiryo(p.face, probe_font) ? p.size / 3 : 0);
    std::vector<Replacement> replacements;
    std::vector<uint32_t> replaced_codes = g_font.extra_characters;
    replaced_codes.push_back(kHeartCode);
    for (uint32_t code : replaced_codes) {
        Replacement r;
        r.code = code;
        if (atlas_cell_index(code) >= 0 &&
            make_replacement(code, p.cw, p.ch, p.size, shift, &r.grey))
            replacements.push_back(std::move(r));
    }
    kit::sjis_code_to_unicode(0x20);   // the code table is filled before the threads share it

    struct Worker {
        CellJob job;
        std::vector<uint8_t> levels, work;
    };
    Worker workers[2];
    for (int i = 0; i < 2; i++) {
        Worker& wk = workers[i];
        wk.levels.assign(kGlyphLevelBytes, 0);
        wk.work.assign(plane, 0);
        wk.job.font = i == 0 ? probe_font : kit::open_font(p.face, p.size, p.bold);
        wk.job.w = p.cw;
        wk.job.h = p.ch;
        wk.job.shift = shift;
        wk.job.primitive = p.primitive;
        wk.job.levels = wk.levels.data();
        wk.job.work = wk.work.data();
    }
    std::atomic<int> next{0};
    uint8_t* cells = g_font.data.data() + kFontsetHeaderSize;
    std::thread second;
    try {
        second = std::thread(render_cells, std::cref(workers[1].job), &replacements, &next, cells);
    } catch (const std::system_error&) {
        // No second thread: this one renders every cell.
    }
    render_cells(workers[0].job, &replacements, &next, cells);
    if (second.joinable()) second.join();
    for (Worker& wk : workers)
        if (wk.job.font >= 0) kit::close_font(wk.job.font);

    g_font.ready = true;
    g_font.built = true;
    if (!write_title_data(TitleData::Cache, kFontsetFile, g_font.data.data(), g_font.data.size()))
        delete_title_data(TitleData::Cache, kFontsetFile);   // no partial or stale cache stays behind
}

void make_shared_hiragana() {
    for (int& texture : g_font.hiragana_texture) {
        if (texture >= 0) kit::delete_texture(texture);
        texture = -1;
    }
    for (int i = 0; i < kSharedHiraganaCount; i++) {
        const int picture = make_glyph_picture(static_cast<uint32_t>(kSharedHiraganaFirst + i), 0);
        if (picture < 0) continue;
        g_font.hiragana_texture[static_cast<size_t>(i)] = kit::make_texture(picture);
        kit::delete_pixel_image(picture);
    }
}

void remake_text_textures_after_release() {
    g_font.hiragana_texture.fill(-1);   // released with every other texture
    make_shared_hiragana();
    g_font.name_texture = -1;
    if (g_font.name_shown && g_font.name_image >= 0)
        g_font.name_texture = kit::make_texture(g_font.name_image);
    // The glyphs of the page make their textures again from their pictures when drawn.
    for (int i = 0; i < g_page.count; ++i) g_page.entries[static_cast<size_t>(i)].texture = -1;
}

int shared_hiragana_texture(uint32_t code) {
    if (code < static_cast<uint32_t>(kSharedHiraganaFirst) ||
        code > static_cast<uint32_t>(kSharedHiraganaLast))
        return -1;
    return g_font.hiragana_texture[code - kSharedHiraganaFirst];
}

int make_glyph_picture(uint32_t code, int size) {
    if (atlas_cell_index(code) < 0) return -1;
    if (size == 0) {
        const uint8_t* cell = atlas_cell(code);
        if (cell == nullptr) return -1;
        const size_t plane = static_cast<size_t>(g_font.cw) * static_cast<size_t>(g_font.ch);
        return planes_picture(cell, cell + plane, g_font.cw, g_font.ch);
    }
    const uint8_t* planes = render_sized_glyph(code, size);
    if (planes == nullptr) return -1;
    const int w = size + 12, h = size + 20;
    return planes_picture(planes, planes + static_cast<size_t>(w) * h, w, h);
}

// ---- Stamping ------------------------------------------------------------------------------

void stamp_glyph(uint32_t code, uint32_t colour_mask, int x, int y, int image) {
    const uint8_t* cell = atlas_cell(code);
    if (cell == nullptr) return;
    const size_t plane = static_cast<size_t>(g_font.cw) * static_cast<size_t>(g_font.ch);
    stamp_planes(cell, cell + plane, g_font.cw, g_font.ch, colour_mask, x, y, image);
}

namespace {

// Walks the characters of a text from x, pitch / 2 a half-width column, handing each code of 32
// and above and its x to stamp; stops before a character that would pass the right edge iw.
template <typename Stamp>
void walk_text(const std::string& sjis, int x, int iw, int pitch, Stamp stamp) {
    const int step = pitch / 2;
    int pos = x;
    size_t len = 1;
    for (size_t i = 0; i < sjis.size(); i += len) {
        const uint32_t code = char_at(sjis, i, &len);
        if (code < 32) continue;
        const int advance = step * static_cast<int>(len);
        if (pos + advance > iw) return;
        stamp(code, pos);
        pos += advance;
    }
}

}  // namespace

void stamp_text(const std::string& sjis, int x, int y, int image, int pitch,
                uint32_t colour_mask) {
    int iw = 0, ih = 0;
    if (!kit::pixel_image_size(image, &iw, &ih)) return;
    walk_text(sjis, x, iw, pitch,
              [&](uint32_t code, int pos) { stamp_glyph(code, colour_mask, pos, y, image); });
}

void stamp_text_centred(const std::string& sjis, int y, int pitch, int image,
                        uint32_t colour_mask) {
    int iw = 0, ih = 0;
    if (!kit::pixel_image_size(image, &iw, &ih)) return;
    // The visible width: tags take no room.
    long long visible = 0;
    size_t len = 1;
    for (size_t i = 0; i < sjis.size();) {
        const uint32_t code = char_at(sjis, i, &len);
        if (code == '[') {
            i = tag_end(sjis, i);
            continue;
        }
        if (code >= 32) visible += static_cast<long long>(len);
        i += len;
    }
    const long long width = static_cast<long long>(pitch) * visible / 2;
    if (width > iw) return;
    const int step = pitch / 2;
    int pos = static_cast<int>((iw - width) / 2);
    uint32_t colour = colour_mask;
    for (size_t i = 0; i < sjis.size();) {
        const uint32_t code = char_at(sjis, i, &len);
        if (code == '[') {
            const size_t end = tag_end(sjis, i);
            // "[C", any character, then the digits R, G, B inside the brackets.
            if (i + 6 < end && (sjis[i + 1] == 'C' || sjis[i + 1] == 'c')) {
                colour = static_cast<uint32_t>(colour_digit(sjis[i + 3])) << 16 |
                         static_cast<uint32_t>(colour_digit(sjis[i + 4])) << 8 |
                         static_cast<uint32_t>(colour_digit(sjis[i + 5]));
            }
            i = end;
            continue;
        }
        i += len;
        if (code < 32) continue;
        const int advance = step * static_cast<int>(len);
        if (pos + advance > iw) return;
        stamp_glyph(code, colour, pos, y, image);
        pos += advance;
    }
}

void stamp_text_sized(const std::string& sjis, int x, int y, int image, uint32_t colour_mask,
                      int size, int pitch) {
    int iw = 0, ih = 0;
    const int glyph_size = size * 4 / 5;
    if (!kit::pixel_image_size(image, &iw, &ih) || glyph_size <= 0 || glyph_size > kMaxSizedGlyph)
        return;
    const int w = glyph_size + 12, h = glyph_size + 20;
    walk_text(sjis, x, iw, pitch, [&](uint32_t code, int pos) {
        if (code == 0x8140 || atlas_cell_index(code) < 0) return;   // the full-width space
        const uint8_t* planes = render_sized_glyph(code, glyph_size);
        if (planes != nullptr)
            stamp_planes(planes, planes + static_cast<size_t>(w) * h, w, h, colour_mask, pos, y,
                         image);
    });
}

// ---- The speaker's name ------------------------------------------------------------------------

void show_speaker_name(const std::string& sjis_name, uint32_t colour) {
    if (sjis_name.empty()) {
        g_font.name_shown = false;
        g_font.name_text.clear();
        return;
    }
    const int w = g_def.name_box_width, h = g_def.name_box_height;
    int iw = 0, ih = 0;
    if (!kit::pixel_image_size(g_font.name_image, &iw, &ih) || iw != w || ih != h) {
        if (g_font.name_image >= 0) kit::delete_pixel_image(g_font.name_image);
        g_font.name_image = w > 0 && h > 0 ? kit::make_pixel_image(w, h) : -1;
    }
    if (g_font.name_texture >= 0) kit::delete_texture(g_font.name_texture);
    g_font.name_texture = -1;
    if (g_font.name_image >= 0) {
        kit::fill_pixel_image(g_font.name_image, 0);
        const int p = g_def.normal.cell_width;
        const int length = static_cast<int>(sjis_name.size());
        const int x = g_def.name_box_centred != 0 ? w / 2 - p * length / 4 - p / 2 : 0;
        stamp_text(sjis_name, x, 0, g_font.name_image, p);
        g_font.name_texture = kit::make_texture(g_font.name_image);
    }
    g_font.name_shown = true;
    g_font.name_text = sjis_name;
    g_page.name_kept = false;   // a name shown anew may be kept over the next page end once
    g_font.name_colour = colour & 0xFFFFFF;
}

bool speaker_name_shown() { return g_font.name_shown; }

void draw_speaker_name(int x, int y, int alpha) {
    if (!g_font.name_shown || g_font.name_texture < 0 || alpha <= 0) return;
    const uint32_t c = g_font.name_colour;
    kit::set_draw_brightness(static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                             static_cast<int>(c & 0xFF));
    kit::draw(g_font.name_texture, x, y, true);
    kit::set_draw_brightness(255, 255, 255);
}

// ---- Start-up ----------------------------------------------------------------------------------

void prepare_glyph_cache() {
    load_font_atlas();
    make_shared_hiragana();
}

}  // namespace vela
