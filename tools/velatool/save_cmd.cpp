// velatool save inspect.
#include "velatool/save_cmd.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/global.h"
#include "platform/kit.h"
#include "screens/save.h"

namespace velatool {

namespace {

// Converts the Shift-JIS text to UTF-8 and then escapes it for a JSON string. Only quotes,
// backslashes and bytes below 0x20 are escaped. Every other byte, including each byte of a UTF-8
// multibyte sequence, is copied unchanged.
std::string json_text(const std::string& sjis) {
    const std::string utf8 = kit::sjis_to_utf8(sjis);
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Writes one JSON member whose keys are element indexes shifted by base and whose values are only
// the nonzero elements. With base 20000, element 3 of B_global appears as "20003". The cast to
// int64_t makes byte-sized elements print as numbers rather than as characters.
template <class Array>
void nonzero(std::ostringstream& os, const char* name, const Array& a, size_t base, bool& first) {
    // The shared first flag puts a comma before every member except the first. The flag is cleared
    // even when no element is nonzero, so an all-zero array still appears as "name": {}.
    os << (first ? "" : ",") << "\n    \"" << name << "\": {";
    first = false;
    bool any = false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] == 0) continue;
        os << (any ? ", " : "") << "\"" << i + base << "\": " << static_cast<int64_t>(a[i]);
        any = true;
    }
    os << "}";
}

// Lists the indexes of set bits, least significant bit first within each byte. Bit i lives in byte
// i/8 at position i%8, so a byte 1 of 0x05 yields indexes 8 and 10.
template <size_t N>
void set_bits(std::ostringstream& os, const std::array<uint8_t, N>& bits) {
    os << "[";
    bool any = false;
    for (size_t i = 0; i < N * 8; i++) {
        if (((bits[i / 8] >> (i % 8)) & 1u) == 0) continue;
        os << (any ? ", " : "") << i;
        any = true;
    }
    os << "]";
}

// Counts the set bits with the GCC/Clang popcount builtin; the int it returns is widened before it
// is summed.
template <size_t N>
size_t count_bits(const std::array<uint8_t, N>& bits) {
    size_t n = 0;
    for (uint8_t b : bits) n += static_cast<size_t>(__builtin_popcount(b));
    return n;
}

// A thumbnail of this many pixels in a usual shape (4:3, 16:9, 16:10, 5:4, 3:2, 1:1).
bool guess_thumbnail(size_t pixels, int* w, int* h) {
    // The shapes are tried in this order and the first exact fit wins. For example, 14400 pixels
    // fails 4:3 but fits 16:9 with k=10, so it becomes 160x90 and never reaches the 1:1 shape of
    // 120x120.
    const int ratios[][2] = {{4, 3}, {16, 9}, {16, 10}, {5, 4}, {3, 2}, {1, 1}};
    for (const auto& r : ratios) {
        // For a ratio a:b the pixel count is (k*a)*(k*b), so k = sqrt(pixels/(a*b)). Rounding k
        // and checking the product exactly rejects non-fits. With 19200 pixels and 4:3, 19200/12 =
        // 1600 gives k=40, so the shape is 160x120.
        const double side = std::sqrt(static_cast<double>(pixels) / (r[0] * r[1]));
        const auto k = static_cast<size_t>(std::llround(side));
        if (k > 0 && k * static_cast<size_t>(r[0]) * k * static_cast<size_t>(r[1]) == pixels) {
            *w = static_cast<int>(k) * r[0];
            *h = static_cast<int>(k) * r[1];
            return true;
        }
    }
    // Zero pixels never passes the k > 0 test in the loop, so it is accepted here as a 0x0
    // thumbnail.
    return pixels == 0 ? (*w = 0, *h = 0, true) : false;
}

// Prints whatever decode_common_data left in c, even when it failed, so a damaged file still shows
// its fields; the reason stays in *error. The flag tables are shown as counts of set bits, E as
// the list of its set indexes, and G and B_global as their nonzero entries.
std::string common_json(const std::vector<uint8_t>& bytes, std::string* error) {
    vela::CommonImage c;
    const bool ok = vela::decode_common_data(bytes.data(), bytes.size(), &c, error);
    std::ostringstream os;
    os << "{\n  \"kind\": \"common_data\",\n  \"length\": " << bytes.size() << ",\n";
    os << "  \"unused\": " << c.unused << ",\n";
    // The computed CRC covers the first kCommonCrcSpan bytes and is shown as 0 when the file is
    // shorter than that. "ok" is the overall decode result, not only the comparison of the two
    // CRCs.
    os << "  \"crc\": {\"stored\": " << c.stored_crc << ", \"computed\": "
       << (bytes.size() >= vela::kCommonCrcSpan ? vela::common_data_crc(bytes.data(), vela::kCommonCrcSpan) : 0)
       << ", \"ok\": " << (ok ? "true" : "false") << "},\n";
    os << "  \"read_flags\": " << count_bits(c.read_flags) << ",\n";
    os << "  \"seen_flags\": " << count_bits(c.seen_flags) << ",\n";
    os << "  \"extra_flags\": " << count_bits(c.extra_flags) << ",\n";
    os << "  \"E\": ";
    set_bits(os, c.E);
    os << ",\n  \"variables\": {";
    bool first = true;
    nonzero(os, "G", c.G, 0, first);
    nonzero(os, "B", c.B_global, 20000, first);
    os << "\n  }\n}\n";
    return os.str();
}

// Returns an empty string when decode_slot fails, so a damaged slot prints nothing and only *error
// explains it. On success the JSON lists the strings, the backlog, the interpreter fields, the F
// bits and the nonzero variables.
std::string slot_json(const std::vector<uint8_t>& bytes, int tw, int th, std::string* error,
                      std::vector<uint8_t>* thumbnail) {
    auto s = std::make_unique<vela::SlotImage>();
    if (!vela::decode_slot(bytes.data(), bytes.size(), tw, th, s.get(), error)) return {};
    std::ostringstream os;
    os << "{\n  \"kind\": \"slot\",\n  \"length\": " << bytes.size() << ",\n";
    os << "  \"thumbnail\": {\"width\": " << tw << ", \"height\": " << th << "},\n";
    os << "  \"strings\": {";
    bool first = true;
    std::string open_array;
    // The callback's index selects the shape. A negative index is a single string member, 0 starts
    // an array, and a positive index continues the open array. For example, ("a",-1,"x"),
    // ("b",0,"y"), ("b",1,"z") gives "a": "x", "b": ["y", "z"].
    vela::for_each_slot_string(s->strings, [&](const char* name, int index, const std::string& text) {
        if (index <= 0) {
            // An open array is closed before the comma of the next member.
            if (!open_array.empty()) os << "]";
            open_array.clear();
            os << (first ? "" : ",") << "\n    \"" << name << "\": ";
            first = false;
            if (index == 0) {
                os << "[";
                open_array = name;
            }
        } else {
            os << ", ";
        }
        os << json_text(text);
    });
    // Closes an array that was still open when the last string came.
    if (!open_array.empty()) os << "]";
    os << "\n  },\n";
    os << "  \"backlog_count\": " << s->backlog_count << ",\n  \"backlog\": [";
    for (size_t i = 0; i < s->backlog.size(); i++) {
        const vela::BacklogRecord& e = s->backlog[i];
        os << (i ? "," : "") << "\n    {\"sprites\": " << json_text(e.sprites) << ", \"scene\": "
           << json_text(e.scene) << ", \"speaker\": " << json_text(e.speaker)
           << ", \"text\": " << json_text(e.text) << "}";
    }
    // The newline before the closing bracket is written only when entries exist, so an empty
    // backlog prints as [].
    os << (s->backlog.empty() ? "" : "\n  ") << "],\n";
    // The interpreter fields are read from fixed positions 800 to 808 of S.
    auto S = [&](int n) { return s->S[static_cast<size_t>(n)]; };
    os << "  \"interpreter\": {\"call_depth\": " << S(800) << ", \"block_depth\": " << S(801)
       << ", \"pc\": " << S(802) << ", \"window_style\": " << S(803) << ", \"name_plate\": " << S(804)
       << ", \"game_mode\": " << S(805) << ", \"wait_state\": " << S(806)
       << ", \"sprite_count\": " << S(807) << ", \"music\": " << S(808) << "},\n";
    os << "  \"F\": ";
    set_bits(os, s->F);
    os << ",\n  \"variables\": {";
    first = true;
    // All slot variable families are keyed from 0, unlike the common data's B, which starts at
    // 20000.
    nonzero(os, "V", s->V, 0, first);
    nonzero(os, "B", s->B, 0, first);
    nonzero(os, "D", s->D, 0, first);
    nonzero(os, "R", s->R, 0, first);
    nonzero(os, "L", s->L, 0, first);
    nonzero(os, "S", s->S, 0, first);
    os << "\n  }\n}\n";
    // The picture is handed out only here, after a successful decode.
    if (thumbnail != nullptr) *thumbnail = s->thumbnail;
    return os.str();
}

}  // namespace

// The file counts as common data when its base name begins with "save00.sav" (which also covers an
// exact match) or when its length equals kCommonDataBytes. Any other file is decoded as a slot.
std::string inspect_save_bytes(const std::string& file_name, const std::vector<uint8_t>& bytes,
                               int thumb_width, int thumb_height, std::string* error,
                               std::vector<uint8_t>* thumbnail, int* out_width, int* out_height) {
    error->clear();
    // Only '/' separates directories when the base name is taken.
    const size_t slash = file_name.find_last_of('/');
    const std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
    if (base == "save00.sav" || base.rfind("save00.sav", 0) == 0 || bytes.size() == vela::kCommonDataBytes)
        return common_json(bytes, error);
    int tw = thumb_width, th = thumb_height;
    // The thumbnail size is guessed only when neither dimension is positive. If just one is
    // positive, both values are passed on as given.
    if (tw <= 0 && th <= 0) {
        if (bytes.size() < vela::kSlotFixedBytes) {
            *error = "truncated: " + std::to_string(bytes.size()) + " bytes, a slot has at least " +
                     std::to_string(vela::kSlotFixedBytes) + " (the data ends at offset " +
                     std::to_string(bytes.size()) + ")";
            return {};
        }
        // The bytes beyond the fixed part are the thumbnail at 4 bytes per pixel. For example,
        // 76800 extra bytes are 19200 pixels, which fits 160x120.
        const size_t extra = bytes.size() - vela::kSlotFixedBytes;
        if (extra % 4 != 0 || !guess_thumbnail(extra / 4, &tw, &th)) {
            *error = "wrong length: " + std::to_string(bytes.size()) +
                     " bytes is no slot with a thumbnail of a usual shape (give --game DIR or "
                     "--thumb WxH)";
            return {};
        }
    }
    // The size is reported before decoding, so the caller has it even if slot_json then fails.
    if (out_width != nullptr) *out_width = tw;
    if (out_height != nullptr) *out_height = th;
    return slot_json(bytes, tw, th, error, thumbnail);
}

}  // namespace velatool

// argv[0] must be "inspect" and at least one more argument must follow. Options may come in any
// order. --game is applied after the loop, so its layout replaces a --thumb value.
int run_save_command(int argc, char** argv) {
    auto usage = [] {
        std::fprintf(stderr, "usage: velatool save inspect [--game DIR | --thumb WxH] FILE [--thumbnail OUT.png]\n");
        return 2;
    };
    if (argc < 2 || std::strcmp(argv[0], "inspect") != 0) return usage();
    std::string file, png, game;
    int tw = 0, th = 0;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--thumbnail" && i + 1 < argc) {
            png = argv[++i];
        } else if (a == "--game" && i + 1 < argc) {
            game = argv[++i];
        } else if (a == "--thumb" && i + 1 < argc) {
            // A --thumb value not in the form WxH with two positive numbers is a usage error
            // (status 2).
            if (std::sscanf(argv[++i], "%dx%d", &tw, &th) != 2 || tw <= 0 || th <= 0) return usage();
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            file = a;
        } else {
            return usage();
        }
    }
    if (file.empty()) return usage();
    if (!game.empty()) {
        std::vector<uint8_t> def;
        // The thumbnail size comes from the game's save layout, read after its _CONFIG.VLA is
        // decoded.
        if (!kit::read_host_file(game + "/_CONFIG.VLA", &def, vela::kGameDefinitionSize)) {
            std::fprintf(stderr, "velatool: %s/_CONFIG.VLA: cannot be read\n", game.c_str());
            return 1;
        }
        vela::decode_game_definition(def.data(), def.size());
        const vela::SaveLayout l = vela::save_layout();
        tw = l.thumb_width;
        th = l.thumb_height;
    }
    std::vector<uint8_t> bytes;
    // The save file is read with an upper bound of 64 MiB.
    if (!kit::read_host_file(file, &bytes, size_t{64} << 20)) {
        std::fprintf(stderr, "velatool: %s: cannot be read\n", file.c_str());
        return 1;
    }
    std::string error;
    std::vector<uint8_t> thumbnail;
    int w = 0, h = 0;
    const std::string json = velatool::inspect_save_bytes(file, bytes, tw, th, &error, &thumbnail, &w, &h);
    // The JSON is written before the error is checked, so a damaged common data file still prints
    // what could be read.
    std::fwrite(json.data(), 1, json.size(), stdout);
    if (!error.empty()) {
        std::fprintf(stderr, "velatool: %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    if (!png.empty()) {
        if (thumbnail.empty() || w <= 0 || h <= 0) {
            std::fprintf(stderr, "velatool: %s: no thumbnail in this file\n", file.c_str());
            return 1;
        }
        // Sets every fourth byte, starting at index 3 (alpha in the B,G,R,A layout), to 255, so
        // the PNG is opaque whatever alpha the slot stored.
        for (size_t i = 3; i < thumbnail.size(); i += 4) thumbnail[i] = 255;
        std::string perror;
        if (!kit::write_png_file(png, thumbnail.data(), w, h, &perror)) {
            std::fprintf(stderr, "velatool: %s: %s\n", png.c_str(), perror.c_str());
            return 1;
        }
    }
    return 0;
}
