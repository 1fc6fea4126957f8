/*
 * Keeps the engine's development state in g_debug and serves three jobs from it. Error reports are
 * counted, passed to the sink, then deduplicated through a sorted key list before reaching the
 * error log and standard error. debug_log fills five panes, two of which mirror into the logs that
 * write_debug_logs saves. The small font is a lazily rendered table of 16 x 16 coverage cells from
 * a kit font opened by build_small_font, which must run first or no small glyph is stamped. The
 * stamping functions walk Shift-JIS text and copy coverage into a kit pixel image.
 */
#include "devtools/debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/kit.h"
#include "screens/save.h"

namespace vela {

DebugState g_debug;

// The open face is closed before the reset, because the reset sets the handle back to -1 and would
// lose it.
void reset_debug_state() {
    if (g_debug.small_font_face >= 0) kit::close_font(g_debug.small_font_face);
    g_debug = DebugState{};
}

namespace {

// A byte in these ranges followed by another byte forms one two-byte code, lead << 8 | trail.
bool is_lead_byte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// "ＭＳ ゴシック"
const char kGothic[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

// Every line, the last included, ends in CR LF.
bool write_lines(const char* file, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return write_title_data(TitleData::Log, file, text.data(), text.size());
}

// Draws one coverage box into a picture: pixels of nonzero coverage v become colour AND
// v x 0x01010101; the box is clipped to the picture.
void stamp_coverage(const uint8_t* cov, int box_w, int box_h, uint32_t colour, int x, int y,
                    int picture) {
    int pw = 0, ph = 0;
    uint8_t* pixels = kit::pixel_image_pixels(picture);
    // Nothing is drawn when the picture has no pixel buffer or no size.
    if (pixels == nullptr || !kit::pixel_image_size(picture, &pw, &ph)) return;
    for (int r = 0; r < box_h; r++) {
        int py = y + r;
        if (py < 0 || py >= ph) continue;
        for (int k = 0; k < box_w; k++) {
            int px = x + k;
            if (px < 0 || px >= pw) continue;
            uint32_t v = cov[r * box_w + k];
            if (v == 0) continue;
            // The coverage byte is repeated into all four channels and ANDed with the colour. For
            // example, v 0x80 and colour 0xFF00FF00 give 0x80008000.
            uint32_t value = colour & (v * 0x01010101u);
            // Pixels are 4 bytes, row after row, and the value is written low byte first.
            uint8_t* p = pixels + (static_cast<size_t>(py) * static_cast<size_t>(pw) +
                                   static_cast<size_t>(px)) * 4;
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value >> 16);
            p[3] = static_cast<uint8_t>(value >> 24);
        }
    }
}

}  // namespace

void report_error(const std::string& message) {
    // The count and the sink see every call, repeats included; only the logs and standard error
    // are deduplicated below.
    g_debug.report_count++;
    if (g_debug.sink != nullptr) g_debug.sink(message, g_debug.sink_context);
    std::string where;
    if (g_debug.where_script != nullptr && !g_debug.where_script->empty() && g_debug.where_line != nullptr)
        where = *g_debug.where_script + ".S:" + std::to_string(*g_debug.where_line + 1) + ": ";
    // The location is part of the key, so one message from two lines is reported twice.
    const std::string key = where + message;
    // reported stays sorted because each new key is inserted at its lower_bound, which also finds
    // a repeat by binary search.
    auto at = std::lower_bound(g_debug.reported.begin(), g_debug.reported.end(), key);
    if (at != g_debug.reported.end() && *at == key) return;  // printed once
    g_debug.reported.insert(at, key);
    // The error log keeps the key, prefix included, in Shift-JIS.
    if (g_debug.error_log_on) g_debug.error_log.push_back(key);
    if (g_debug.errors_to_stderr)
        std::fprintf(stderr, "vela: %s%s\n", kit::sjis_to_utf8(where).c_str(),
                     report_in_english(message).c_str());
}

void set_report_context(const std::string* script_name, const int32_t* line) {
    g_debug.where_script = script_name;
    g_debug.where_line = line;
}

std::string report_in_english(const std::string& sjis_message) {
    const std::string m = kit::sjis_to_utf8(sjis_message);
    // (Japanese prefix, Japanese suffix, English prefix, English suffix)
    struct Form {
        const char* prefix;
        const char* suffix;
        const char* english;
        const char* english_suffix;
    };
    static const Form kForms[] = {
        {"GRA:", " がない", "missing picture or set ", " (no file in the archives or the folder)"},
        {"ANIM:", " がない", "missing picture sequence ", ""},
        {"ムービー:", "", "movie ", ""},
        {"CMAP ", "がない", "missing click map ", " (no such label in _MAP)"},
        {"スクリプト(", ")がない", "missing script ", ""},
        {"スクリプト", "がない", "missing script ", ""},
        {"ラベル:", "", "missing label ", ""},
        {"開けない: ", "", "cannot open ", ""},
        {"タグ:", "", "unknown text tag ", ""},
        {"CALLのネストが10段を超えた: ", "", "CALL nested more than 10 deep: ", ""},
        {"描画リトライ:", "", "drawing retried: ", ""},
        {"描画エラー:", "", "drawing failed: ", ""},
        {"セット定義が多すぎる: ", "", "too many set definitions: ", ""},
        {"変数範囲外エラー", "", "variable out of range", ""},
        {"式がおかしい", "", "malformed expression (a condition needs a comparison)", ""},
        {"変数範囲外 ", "", "variable number out of range: ", ""},
        {"重複定義", "", "label defined twice: ", ""},
        {"ラベル数が256超", "", "more than 256 labels: ", ""},
        {"ブロックネストが10段を超えた。", "", "blocks nested more than 9 deep: ", ""},
        {"ブロック { } がおかしい。", "", "unbalanced { }: ", ""},
        {"コマンドが長すぎる", "", "command too long", ""},
        {"パラメータ不正", "", "a required argument is missing", ""},
        {"Syntax: ", "", "unknown command: ", ""},
        {"漫符エラー:", "", "manga symbol: a token or value of no known form: ", ""},
        {"漫符がない:", "", "missing manga symbol ", " (no such label in _object or _manpu)"},
        {"エンジンの設計ミス", "", "internal limit reached", ""},
    };
    // Forms are tried in order and the first match wins. That is why "スクリプト(" comes before
    // "スクリプト". "GRA:BG01 がない" becomes "missing picture or set BG01 (no file in the archives or the
    // folder)".
    for (const Form& f : kForms) {
        const size_t p = std::strlen(f.prefix), q = std::strlen(f.suffix);
        // The size test keeps the prefix and suffix from overlapping in a short message.
        if (m.size() >= p + q && m.compare(0, p, f.prefix) == 0 &&
            m.compare(m.size() - q, q, f.suffix) == 0)
            return f.english + m.substr(p, m.size() - p - q) + f.english_suffix;
    }
    // With no form matching, the UTF-8 text is returned unchanged.
    return m;
}

void set_error_sink(ErrorSink sink, void* context) {
    g_debug.sink = sink;
    g_debug.sink_context = context;
}

void set_errors_to_stderr(bool on) { g_debug.errors_to_stderr = on; }

void open_debug_logs(bool error_log, bool load_log) {
    g_debug.error_log_on = error_log;
    g_debug.load_log_on = load_log;
}

void debug_log(int pane, const std::string& text) {
    if (pane < 0 || pane > 4) return;
    g_debug.panes_made = true;
    for (int i = 0; i < 5; i++) {
        auto& p = g_debug.panes[static_cast<size_t>(i)];
        // Every pane except 1 drops its oldest 20 entries once it holds more than 100. This
        // happens on any call, not only to that pane, so pane 1 is never trimmed.
        if (i != 1 && p.size() > 100) p.erase(p.begin(), p.begin() + 20);
    }
    g_debug.panes[static_cast<size_t>(pane)].push_back(text);
    // Pane 1 is mirrored into the error log and pane 4 into the load log, each only while its log
    // is on.
    if (pane == 1 && g_debug.error_log_on) g_debug.error_log.push_back(text);
    if (pane == 4 && g_debug.load_log_on) g_debug.load_log.push_back(text);
}

void write_debug_logs() {
    if (g_debug.error_log_on) write_lines("_LOG_ERR.TXT", g_debug.error_log);
    if (g_debug.load_log_on) write_lines("_LOG_SEQ.TXT", g_debug.load_log);
}

int small_font_cell(uint32_t c) {
    // Single-byte codes 32-223 map to cells 0-191; control codes and 224-255 have no cell.
    if (c < 0x100) return (c >= 32 && c <= 223) ? static_cast<int>(c) - 32 : -1;
    uint32_t lead = c >> 8, trail = c & 0xFF;
    bool lead_ok = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
    if (!lead_ok || trail < 0x40 || trail > 0xFC) return -1;
    // Each lead byte owns 189 trail slots (0x40-0xFC). For 0x8140: 192 + 64 + 189*129 + 12096 -
    // 36541 = 192, the cell just after the single bytes. Leads from 0xE0 skip the 12096, so 0xE040
    // (6051) follows 0x9FFC (6050).
    int cell = 192 + static_cast<int>(trail) + 189 * static_cast<int>(lead) +
               (c < 0xA000 ? 12096 : 0) - 36541;
    return cell >= 0 && cell < kSmallFontCells ? cell : -1;
}

void build_small_font() {
    if (g_debug.small_font_face >= 0) kit::close_font(g_debug.small_font_face);
    // Assigning zeroes every cell and every ready flag, so a rebuilt font renders its cells again.
    g_debug.small_font.assign(static_cast<size_t>(kSmallFontCells) * kSmallCell * kSmallCell, 0);
    g_debug.small_font_ready.assign(kSmallFontCells, 0);
    // If the face fails to open (-1), cells are still marked ready but stay blank.
    g_debug.small_font_face = kit::open_font(kGothic, kSmallCell, false);
}

const uint8_t* small_font_cell_coverage(uint32_t code) {
    int cell = small_font_cell(code);
    // The table is empty before build_small_font, so that case also gives nullptr.
    if (cell < 0 || g_debug.small_font.empty()) return nullptr;
    uint8_t* coverage = &g_debug.small_font[static_cast<size_t>(cell) * kSmallCell * kSmallCell];
    if (g_debug.small_font_ready[static_cast<size_t>(cell)] == 0) {
        // The flag is set before rendering, so a code without a glyph is tried once and keeps zero
        // coverage.
        g_debug.small_font_ready[static_cast<size_t>(cell)] = 1;
        // Single-byte codes 127-160 stay empty, as do codes without a character.
        bool drawn = code >= 0x100 ? (code & 0xFF) != 0x7F : (code < 127 || code > 160);
        uint32_t cp = drawn ? kit::sjis_code_to_unicode(code) : 0;
        if (cp != 0 && g_debug.small_font_face >= 0)
            kit::render_glyph(g_debug.small_font_face, cp, coverage, kSmallCell, kSmallCell);
    }
    return coverage;
}

void stamp_small_glyph(uint32_t code, uint32_t colour, int x, int y, int picture) {
    if (code < 32 || (code >= 224 && code < 0x100)) return;
    if (code >= 0x100) {
        // There are no lead bytes in 0xA0-0xDF or above 0xEF, so those two-byte codes are dropped
        // before a cell lookup.
        if (code < 0x8140 || code > 0xEFFF || (code >= 0xA000 && code < 0xE040)) return;
        uint32_t trail = code & 0xFF;
        if (trail < 0x40 || trail > 0xFC) return;
    }
    const uint8_t* coverage = small_font_cell_coverage(code);
    if (coverage != nullptr) stamp_coverage(coverage, kSmallCell, kSmallCell, colour, x, y, picture);
}

void stamp_small_text(const std::string& text, int x, int y, int picture, uint32_t colour,
                      int width) {
    // The limit counts bytes, each 8 pixels wide, and keeps two cells of margin. Width 160 allows
    // 18 bytes; a width below 16 draws nothing.
    int limit = std::min(static_cast<int>(text.size()), width / 8 - 2);
    for (int b = 0; b < limit;) {
        uint8_t c = static_cast<uint8_t>(text[static_cast<size_t>(b)]);
        // A lead byte at the very end of the text is stamped as a single-byte code.
        if (is_lead_byte(c) && b + 1 < static_cast<int>(text.size())) {
            uint32_t code = static_cast<uint32_t>(c) << 8 |
                            static_cast<uint8_t>(text[static_cast<size_t>(b) + 1]);
            // A two-byte character that would cross the limit is skipped rather than drawn in
            // half.
            if (b + 2 <= limit) stamp_small_glyph(code, colour, x + 8 * b, y, picture);
            b += 2;
        } else {
            stamp_small_glyph(c, colour, x + 8 * b, y, picture);
            b += 1;
        }
    }
}

void stamp_canvas_text(const std::string& text, int x, int y, int size, int picture,
                       uint32_t colour) {
    // Only sizes 1-400 are drawn; the font is opened and closed on each call.
    if (size <= 0 || size > 400) return;
    int font = kit::open_font(kGothic, size, false);
    if (font < 0) return;
    // The glyph box is 12 pixels wider and 20 taller than the size, and it is reused for every
    // character.
    int box_w = size + 12, box_h = size + 20;
    std::vector<uint8_t> box(static_cast<size_t>(box_w) * static_cast<size_t>(box_h));
    for (size_t b = 0; b < text.size();) {
        uint8_t c = static_cast<uint8_t>(text[b]);
        uint32_t code = c;
        size_t len = 1;
        if (is_lead_byte(c) && b + 1 < text.size()) {
            code = static_cast<uint32_t>(c) << 8 | static_cast<uint8_t>(text[b + 1]);
            len = 2;
        }
        // Codes below 32 take their byte width but draw nothing.
        if (code >= 32) {
            uint32_t cp = kit::sjis_code_to_unicode(code);
            if (cp != 0) {
                kit::render_glyph(font, cp, box.data(), box_w, box_h);
                // The position comes from the byte offset at 2/3 of the size per byte, so a
                // two-byte character advances 4/3 of the size. At size 24, byte 3 lands at x + 48.
                int px = x + static_cast<int>(std::lround(size * static_cast<double>(b) * 2 / 3));
                stamp_coverage(box.data(), box_w, box_h, colour, px, y, picture);
            }
        }
        b += len;
    }
    kit::close_font(font);
}

}  // namespace vela
