// Fonts: faces found with fontconfig, glyph coverage rendered with FreeType.
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/kit.h"
#include "platform/kit_internal.h"

namespace kit {

namespace {

struct FontFile {
    std::string path;
    int index = 0;
    std::string family;  // UTF-8
};

struct OpenFont {
    FT_Face face = nullptr;
    int pixel_height = 0;
    int ascent = 0;
    bool bold = false;
    std::string family;
};

struct FontSystem {
    FT_Library library = nullptr;
    FcConfig* config = nullptr;                      // loaded once, released at exit
    bool tried = false;
    std::vector<std::unique_ptr<OpenFont>> fonts;   // index = handle; null = free
    std::map<std::string, FontFile> resolved;        // requested family -> file
    ~FontSystem() {
        for (auto& f : fonts)
            if (f && f->face) FT_Done_Face(f->face);
        if (library) FT_Done_FreeType(library);
        if (config) FcConfigDestroy(config);
    }
};

FontSystem& fonts() {
    static FontSystem system;
    return system;
}

// Starts FreeType at most once. A nonzero result leaves library null, so this call and every later
// open_font report failure and never try again.
bool library_ready() {
    FontSystem& f = fonts();
    if (!f.tried) {
        f.tried = true;
        if (FT_Init_FreeType(&f.library) != 0) f.library = nullptr;
    }
    return f.library != nullptr;
}

// The process's fontconfig configuration: a configuration of its own (not fontconfig's global
// one), loaded at the first look-up and released at exit.
FcConfig* font_config() {
    FontSystem& f = fonts();
    // A null result is not stored, so the next call tries loading the configuration again.
    if (f.config == nullptr) f.config = FcInitLoadConfigAndFonts();
    return f.config;
}

// Asks fontconfig for a face.
bool match_face(const std::string& pattern_text, bool exact_family, const std::string& family,
                FontFile* out) {
    FcConfig* config = font_config();
    if (config == nullptr) return false;
    bool found = false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text.c_str()));
    if (pattern != nullptr) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        // The pattern is no longer needed after matching; the match is destroyed only after its
        // strings have been copied into out.
        FcPatternDestroy(pattern);
        if (match != nullptr) {
            FcChar8* path = nullptr;
            FcChar8* fam = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
                std::string got;
                // A face can list several family names. The first is kept as the reported name
                // unless the requested name appears among them.
                for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; i++) {
                    if (i == 0) got = reinterpret_cast<const char*>(fam);
                    if (exact_family && family == reinterpret_cast<const char*>(fam)) {
                        got = family;
                        found = true;
                    }
                }
                if (!exact_family) found = true;
                if (found) {
                    out->path = reinterpret_cast<const char*>(path);
                    out->index = index;
                    out->family = got;
                }
            }
            FcPatternDestroy(match);
        }
    }
    return found;
}

// Substring test on the UTF-8 name. Any listed mark sends resolve_family to the serif fallbacks
// instead of the sans-serif ones.
bool mincho_like(const std::string& utf8) {
    for (const char* mark : {"明朝", "Mincho", "mincho", "MINCHO", "Serif", "serif"})
        if (utf8.find(mark) != std::string::npos) return true;
    return false;
}

// Tries the requested family for Japanese text, then a fixed fallback family of the same style,
// then whatever fontconfig picks for serif or sans-serif. Example: an unknown "MS 明朝" fails the
// first step and is mincho-like, so IPAMincho is tried, then "serif:lang=ja".
bool resolve_family(const std::string& utf8_family, FontFile* out) {
    FontSystem& f = fonts();
    auto it = f.resolved.find(utf8_family);
    // Failures are cached too, as an empty path, so a repeated miss costs no fontconfig calls and
    // still returns false.
    if (it != f.resolved.end()) {
        *out = it->second;
        return !out->path.empty();
    }
    FontFile file;
    // An empty name skips the exact look-up and goes straight to the fallbacks; its result is
    // cached under the empty key.
    bool ok = !utf8_family.empty() && match_face(utf8_family + ":lang=ja", true, utf8_family, &file);
    if (!ok) {
        const char* fallback = mincho_like(utf8_family) ? "IPAMincho" : "IPAGothic";
        ok = match_face(std::string(fallback) + ":lang=ja", true, fallback, &file) ||
             match_face(mincho_like(utf8_family) ? "serif:lang=ja" : "sans-serif:lang=ja", false,
                        {}, &file);
    }
    // Clears any partly filled fields so the cached entry for a failure has an empty path.
    if (!ok) file = FontFile{};
    f.resolved[utf8_family] = file;
    *out = file;
    return ok;
}

// Null for a negative, out-of-range or closed handle.
OpenFont* font_of(int handle) {
    FontSystem& f = fonts();
    if (handle < 0 || static_cast<size_t>(handle) >= f.fonts.size()) return nullptr;
    return f.fonts[static_cast<size_t>(handle)].get();
}

}  // namespace

namespace detail {
// Same resolution and cache as open_font, but takes a UTF-8 name and opens nothing.
bool font_file_for(const std::string& utf8_family, std::string* path, int* index) {
    FontFile file;
    if (!resolve_family(utf8_family, &file)) return false;
    *path = file.path;
    *index = file.index;
    return true;
}
}  // namespace detail

// Returns a handle, which is an index into the open-face table, or -1. The name is converted from
// Shift-JIS before the look-up, and the height must be 1 to 512 pixels.
int open_font(const std::string& sjis_family, int pixel_height, bool bold) {
    if (!library_ready() || pixel_height <= 0 || pixel_height > 512) return -1;
    FontFile file;
    if (!resolve_family(sjis_to_utf8(sjis_family), &file)) return -1;
    FT_Face face = nullptr;
    FontSystem& f = fonts();
    if (FT_New_Face(f.library, file.path.c_str(), file.index, &face) != 0) return -1;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_height)) != 0) {
        FT_Done_Face(face);
        return -1;
    }
    auto font = std::make_unique<OpenFont>();
    font->face = face;
    font->pixel_height = pixel_height;
    // The ascender is in 26.6 fixed point, and adding 63 before the shift rounds up: 1000 (15.625
    // px) gives 16.
    font->ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    font->bold = bold;
    font->family = file.family;
    // The lowest slot freed by close_font is reused before the table grows.
    for (size_t i = 0; i < f.fonts.size(); i++) {
        if (!f.fonts[i]) {
            f.fonts[i] = std::move(font);
            return static_cast<int>(i);
        }
    }
    f.fonts.push_back(std::move(font));
    return static_cast<int>(f.fonts.size() - 1);
}

// Unknown or already closed handles are ignored. The freed slot is the first one the next
// open_font fills.
void close_font(int handle) {
    OpenFont* font = font_of(handle);
    if (font == nullptr) return;
    FT_Done_Face(font->face);
    fonts().fonts[static_cast<size_t>(handle)].reset();
}

std::string font_family_name(int handle) {
    OpenFont* font = font_of(handle);
    return font != nullptr ? font->family : std::string();
}

// Writes box_w by box_h coverage bytes, row-major, with the baseline ascent rows below the top;
// glyph pixels outside the box are dropped. Returns the advance in whole pixels. It returns 0 for
// a missing glyph or a failed render, leaving the box blank, and -1 for a bad handle or a negative
// size.
int render_glyph(int handle, uint32_t codepoint, uint8_t* coverage, int box_w, int box_h) {
    OpenFont* font = font_of(handle);
    if (font == nullptr || box_w < 0 || box_h < 0) return -1;
    std::memset(coverage, 0, static_cast<size_t>(box_w) * static_cast<size_t>(box_h));
    FT_Face face = font->face;
    FT_UInt glyph = FT_Get_Char_Index(face, codepoint);
    // Glyph index 0 is the face's missing-glyph slot and is treated as no glyph.
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return 0;
    if (font->bold && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&face->glyph->outline, font->pixel_height * 2);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return 0;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    int left = slot->bitmap_left;
    // bitmap_top counts up from the baseline, so subtracting it from ascent gives the box row:
    // ascent 16 and bitmap_top 12 start the glyph on row 4.
    int top = font->ascent - slot->bitmap_top;
    for (int r = 0; r < static_cast<int>(bm.rows); r++) {
        int y = top + r;
        if (y < 0 || y >= box_h) continue;
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        for (int c = 0; c < static_cast<int>(bm.width); c++) {
            int x = left + c;
            if (x < 0 || x >= box_w) continue;
            // Monochrome rows pack eight pixels into each byte, most significant bit first. Column
            // 10 is bit 5 of byte 1, widened to 0 or 255.
            uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO
                            ? ((src[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0)
                            : src[c];
            uint8_t& dst = coverage[static_cast<size_t>(y) * static_cast<size_t>(box_w) +
                                    static_cast<size_t>(x)];
            dst = std::max(dst, v);
        }
    }
    // The advance is in 26.6 units, and adding 32 rounds to the nearest pixel: 640 + 32 = 672
    // gives 10.
    return static_cast<int>((slot->advance.x + 32) >> 6);
}

// Renders one glyph unclipped into levels as a tightly packed width by height grid of values 0 to
// 64. It fills out with that size, the bitmap origin and the font's ascent. Every check runs
// before anything is written, so on false levels and out are unchanged.
bool render_glyph_levels(int handle, uint32_t codepoint, uint8_t* levels, size_t capacity,
                         GlyphLevels* out) {
    OpenFont* font = font_of(handle);
    if (font == nullptr || levels == nullptr || out == nullptr) return false;
    FT_Face face = font->face;
    FT_UInt glyph = FT_Get_Char_Index(face, codepoint);
    // Outlines only: the embedded bitmaps of some faces have two levels.
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) != 0) return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (font->bold) FT_Outline_Embolden(&face->glyph->outline, font->pixel_height * 2);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const size_t w = bm.width, h = bm.rows;
    // A blank glyph such as a space, a non-gray bitmap, or one needing more than capacity bytes
    // returns false.
    if (w == 0 || h == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY || w * h > capacity) return false;
    for (size_t r = 0; r < h; r++) {
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        uint8_t* dst = levels + r * w;
        for (size_t c = 0; c < w; c++)
            dst[c] = static_cast<uint8_t>((static_cast<unsigned>(src[c]) * 64 + 127) / 255);
    }
    out->width = static_cast<int>(w);
    out->height = static_cast<int>(h);
    out->origin_x = slot->bitmap_left;
    out->origin_y = slot->bitmap_top;
    out->ascent = font->ascent;
    return true;
}

// Maps a Shift-JIS code, either one byte or the lead byte shifted left 8 plus the trail byte, to a
// Unicode code point. Codes with no mapping give 0.
uint32_t sjis_code_to_unicode(uint32_t code) {
    // One conversion of every code at first use (a static initialised once, also across threads).
    static const std::array<uint32_t, 65536> table = [] {
        std::array<uint32_t, 65536> t{};
        // Printable ASCII maps to itself without iconv; codes below 0x20 stay 0.
        for (uint32_t c = 0x20; c < 0x80; c++) t[c] = c;
        iconv_t cd = iconv_open("UTF-32LE", "CP932");
        // A two-byte code sends its high byte and then its low byte; a one-byte code sends only
        // its low byte. The state is reset before each call. The result counts only if exactly
        // four bytes, one UTF-32 unit, came out.
        auto convert_one = [cd](uint32_t code, size_t len) -> uint32_t {
            char in[2] = {static_cast<char>(len == 2 ? code >> 8 : code), static_cast<char>(code)};
            char* src = len == 2 ? in : in + 1;
            size_t left = len;
            uint32_t out = 0;
            char* dst = reinterpret_cast<char*>(&out);
            size_t room = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || room != 0) return 0;
            return out;
        };
        // If the CP932 converter cannot be opened, only the ASCII entries are filled.
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            for (uint32_t c = 0xA1; c <= 0xDF; c++) t[c] = convert_one(c, 1);
            for (uint32_t lead = 0x81; lead <= 0xFC; lead++) {
                // Lead bytes run from 0x81 to 0x9F and from 0xE0 to 0xFC. Trail bytes run from
                // 0x40 to 0xFC, skipping 0x7F.
                if (lead > 0x9F && lead < 0xE0) continue;
                for (uint32_t trail = 0x40; trail <= 0xFC; trail++)
                    if (trail != 0x7F) t[lead << 8 | trail] = convert_one(lead << 8 | trail, 2);
            }
            iconv_close(cd);
        }
        return t;
    }();
    // Codes wider than 16 bits map to 0.
    return code < 65536 ? table[code] : 0;
}

// Collects every family name of faces that fontconfig lists as covering Japanese, with a face's
// extra names included. The set sorts them and drops duplicates, and names starting with '@' are
// skipped. The list is empty when no configuration loads.
std::vector<std::string> japanese_font_families() {
    std::set<std::string> names;
    FcConfig* config = font_config();
    if (config == nullptr) return {};
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = pattern != nullptr && os != nullptr ? FcFontList(config, pattern, os) : nullptr;
    if (set != nullptr) {
        for (int i = 0; i < set->nfont; i++) {
            FcChar8* fam = nullptr;
            for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &fam) == FcResultMatch; k++)
                if (fam != nullptr && fam[0] != '@') names.insert(reinterpret_cast<const char*>(fam));
        }
        FcFontSetDestroy(set);
    }
    if (os != nullptr) FcObjectSetDestroy(os);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    return {names.begin(), names.end()};
}

}  // namespace kit
