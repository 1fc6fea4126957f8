/*
 * Checks a title's source folder and reports each problem as a finding with a file, a line and a
 * message, for `velatool check` and for the end of build-title. check_title_source reads
 * config.txt first for the screen size, lists the pictures, voices, effects and music numbers in
 * the media folders, then compiles every script in shared compiler state, with the _DEF macros
 * loaded before any of them. Set and system definition scripts are expanded before the story
 * scripts are walked, so '#' set names resolve. The story scripts are walked twice, once through
 * their source lines and once through their compiled command records, and every picture name found
 * along the way is marked as used. The unused-picture report comes after those walks, and the
 * findings are sorted by file and line at the end.
 */
#include "velatool/check_cmd.h"
#include "velatool/check_symbols.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "core/global.h"
#include "platform/kit.h"
#include "present/graph_cache.h"
#include "screens/system.h"
#include "script/command_table.h"
#include "script/compile.h"
#include "script/sub.h"
#include "velatool/config_cmd.h"
#include "velatool/image_cmd.h"
#include "velatool/pack_cmd.h"

namespace fs = std::filesystem;

namespace velatool {
namespace {

// Lowers ASCII letters only, so Shift-JIS bytes at or above 0x80 pass through unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Only the tail of s is lowered, so suffix must already be lower-case: ".png" matches "A.PNG", but
// ".PNG" never matches anything.
bool ends_with_ci(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

// Case-sensitive; callers upper-case the text first when case must not matter.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Findings are written in UTF-8, and named() quotes a Shift-JIS name for a message.
std::string utf8(const std::string& sjis) { return kit::sjis_to_utf8(sjis); }
std::string named(const std::string& sjis) { return "\"" + utf8(sjis) + "\""; }

// Reads the whole file as raw bytes; false only when the file cannot be opened.
bool read_all(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// The system pictures a title is expected to have, and what the player misses without them.
struct SystemPicture {
    // Upper-case stem looked up in Checker::pictures.
    const char* name;
    // Text after the lower-cased name in the "no system picture" finding.
    const char* role;
};
// Each entry missing from the pictures produces one finding against the pictures folder.
constexpr SystemPicture kSystemPictures[] = {
    {"SYS_TW", "the message window; text is shown on the bare scene"},
    {"SYS_NP", "the name plate; speaker names are shown without a plate"},
    {"SYS_SEL", "the choice plate; a plain grey plate is made in its place"},
    {"SYS_CLICKW", "the click-wait mark; the player sees no sign that a click is awaited"},
};

// The fixed names the engine asks for by itself (window, backlog, quick buttons, side menu,
// configuration and save screens): never reported as unused.
bool engine_picture(const std::string& upper) {
    // Matched against upper-cased stems, so "SYS_TW" and "SIDEM_X" are never reported as unused.
    static const char* const kPrefixes[] = {"SYS_", "SIDEM_", "WIN_PARTS", "HEART_BMP"};
    for (const char* p : kPrefixes)
        if (starts_with(upper, p)) return true;
    return false;
}

// One script from script/, filled in two stages: name, path, text and definition when the folder
// is read, and labels, code and strings after it is compiled.
struct Script {
    std::string name;      // upper-cased, Shift-JIS
    std::string path;      // as shown in the findings
    std::string text;      // the source as the compiler reads it (code page 932)
    // True when the prepared text begins with "#RULE"; such scripts skip the story checks.
    bool definition = false;
    std::set<std::string> labels;  // upper-cased
    // Compiled records, copied out of the shared compiler state before the next script is
    // compiled.
    std::vector<uint8_t> code;
    // String table that record operands index into; out-of-range indices are read as "".
    std::vector<std::string> strings;
};

// All state of one check run; check_title_source fills it step by step, and each check method
// appends findings through add().
struct Checker {
    fs::path root;
    std::string src;
    std::vector<CheckFinding>* out = nullptr;
    // Every picture the title provides, keyed by Shift-JIS upper-case stem, so lookups ignore
    // case.
    std::map<std::string, std::string> pictures;   // upper stem -> path
    std::map<std::string, std::string> rules;      // pictures, rule use (for MASK/MFADE)
    // Filled by picture(); a picture missing from this set is reported as never used.
    std::set<std::string> used;                    // pictures some script or set names
    std::set<std::string> voices, effects;         // upper stems
    // Numbers taken from the digits that end each music file's stem.
    std::set<int> music;
    bool have_music_folder = false;
    // std::map, so scripts are compiled and checked in order of their upper-case names.
    std::map<std::string, Script> scripts;         // by upper name
    // Expanded set lines from _sprset and _bgset; the have_ flags only say the script was there
    // and had its rule line.
    std::vector<std::string> sprite_sets, background_sets;
    bool have_sprite_sets = false, have_background_sets = false;
    // Stay 0 when config.txt does not build, and then the background size check is skipped.
    int screen_w = 0, screen_h = 0;
    // Collected during the walks and checked together against _object or _manpu at the end.
    std::vector<SymbolUse> symbol_uses;            // manga symbols the scripts name
    // Caches size_of results, including (0, 0) for unreadable files, so each picture is decoded at
    // most once.
    std::map<std::string, std::pair<int, int>> sizes;

    // out must be set before any check runs; check_title_source points it at the caller's vector.
    void add(const std::string& file, int line, const std::string& text) {
        out->push_back({file, line, text});
    }
    // Display path under the source folder as given by the caller, used in findings.
    std::string path(const std::string& rel) const { return (fs::path(src) / rel).string(); }

    // ---- The files a title provides -----------------------------------------------------------

    void scan_files(const fs::path& folder, const std::string& rel,
                    std::vector<std::pair<std::string, std::string>>* files) {
        // A listing error ends the walk quietly; the files found up to that point are kept.
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            // Used for both the type test and relative(), so an error on one entry does not stop
            // the walk.
            std::error_code e2;
            if (!it->is_regular_file(e2)) continue;
            const std::string name = it->path().filename().string();
            // Names starting with '.' are skipped, such as the build manifest or editor files.
            if (name.empty() || name[0] == '.') continue;
            // Pairs the full path with the path shown in findings, which keeps the folder's own
            // spelling: pictures/a/B.png gives "pictures/a/B.png".
            files->push_back({it->path().string(),
                              (fs::path(rel) / fs::relative(it->path(), folder, e2)).string()});
        }
    }

    // Empty when stem_entry_name rejects the file, and callers skip such files; otherwise the
    // upper-case Shift-JIS stem.
    std::string stem_of(const std::string& file_path) {
        std::string entry, errors;
        if (!stem_entry_name(file_path, &entry, &errors)) return "";
        return vela::sjis_upper(entry);
    }

    // parts maps lower-cased folder names to their real spelling, so "Pictures" and "PICTURES" are
    // both found under "pictures".
    void collect(const std::map<std::string, std::string>& parts) {
        for (const auto& [key, name] : parts) {
            std::vector<std::pair<std::string, std::string>> files;
            const bool pictures_folder = key == "pictures";
            const bool kit_pictures = starts_with(key, "vl_pg");
            const bool kit_voices = starts_with(key, "vl_cv");
            const bool kit_effects = starts_with(key, "vl_se");
            // Set before the filter so that an empty music folder still counts as present.
            if (key == "music") have_music_folder = true;
            // Folders other than these are ignored here, for example files/, vl_jpg and vl_anim.
            if (!pictures_folder && !kit_pictures && !kit_voices && !kit_effects && key != "music")
                continue;
            // Nested folders are walked too; two files with the same stem collide, and only the
            // first inserted keeps its path.
            scan_files(root / name, name, &files);
            for (const auto& [full, rel] : files) {
                // Stems of files that stem_of rejects are left out of every list.
                const std::string stem = stem_of(full);
                if (stem.empty()) continue;
                // pictures/ accepts PNG, JPEG and BMP, while vl_pg folders accept PNG only,
                // matching the header's layout; other files in those folders are not recorded.
                if ((pictures_folder && (ends_with_ci(full, ".png") || ends_with_ci(full, ".jpg") ||
                                         ends_with_ci(full, ".jpeg") || ends_with_ci(full, ".bmp"))) ||
                    (kit_pictures && ends_with_ci(full, ".png")))
                    pictures.insert({stem, path(rel)});
                else if (kit_voices) voices.insert(stem);
                else if (kit_effects) effects.insert(stem);
                else if (key == "music") {
                    // Walks back over the trailing digits: stem "BGM07" stops after 'M', so
                    // atoi("07") records 7. A stem with no trailing digit is skipped.
                    size_t e = stem.size();
                    while (e > 0 && stem[e - 1] >= '0' && stem[e - 1] <= '9') e--;
                    if (e < stem.size()) music.insert(std::atoi(stem.c_str() + e));
                }
            }
        }
    }

    // ---- Names a script uses --------------------------------------------------------------------

    bool picture(const std::string& name) {
        // Looks the name up and marks it used, so each script, set or config line that names a
        // picture keeps it out of the unused report.
        const std::string u = vela::sjis_upper(name);
        if (pictures.count(u) == 0) return false;
        used.insert(u);
        return true;
    }

    // Only the length (4 or 5) and the leading 'S' are tested, so "S0F0" and "S1234" both count as
    // colour fills.
    static bool colour_name(const std::string& u) {
        return (u.size() == 4 || u.size() == 5) && u[0] == 'S';
    }

    // A background, sprite, face or free-sprite name. `sets` is the list a '#' name is looked up
    // in; what is the role in the message ("background", "sprite", ...).
    void check_layer_name(const Script& s, int line, const std::string& raw, const std::string& what,
                          const std::vector<std::string>* sets, bool have_sets, bool colours) {
        // Upper-cased once so that the set lookup, the colour test and the picture lookup all
        // ignore case.
        const std::string u = vela::sjis_upper(raw);
        if (u.empty()) return;
        // A '#' name is a set name; it is never looked up as a picture.
        if (u[0] == '#') {
            // Overlays, objects, rules and similar names pass no list, so a '#' name there is
            // reported.
            if (sets == nullptr) {
                add(s.path, line, what + " " + named(raw) + ": a set name cannot stand here");
                return;
            }
            // The extra note names the missing definition script when _sprset.S or _bgset.S was
            // absent, which is the usual reason for an unknown set.
            if (vela::find_set(*sets, u) < 0)
                add(s.path, line, what + " set " + named(raw) + " is not defined" +
                                      (have_sets ? "" : " (there is no " +
                                                            std::string(sets == &sprite_sets
                                                                            ? "_sprset.S"
                                                                            : "_bgset.S") +
                                                            ")"));
            return;
        }
        // A colour fill needs no picture, but a picture with the same name gets a warning because
        // the fill wins.
        if (colours && colour_name(u)) {
            if (pictures.count(u) != 0)
                add(s.path, line, what + " " + named(raw) + " is read as a colour fill (S and "
                                  "three or four hexadecimal digits), not as the picture of that name");
            return;
        }
        // picture() also marks the name used when it exists.
        if (!picture(u)) add(s.path, line, what + " picture " + named(raw) + " is not in pictures/");
    }

    // Width and height of a picture file, (0, 0) when it cannot be read.
    std::pair<int, int> size_of(const std::string& upper) {
        // Cached on the upper-case stem.
        auto it = sizes.find(upper);
        if (it != sizes.end()) return it->second;
        Picture p;
        std::string error;
        std::pair<int, int> wh{0, 0};
        // Callers call this only for stems that are in pictures; a file that fails to decode stays
        // (0, 0) and is never flagged as too large.
        if (read_picture_file(pictures[upper], &p, &error)) wh = {p.width, p.height};
        sizes[upper] = wh;
        return wh;
    }

    void check_background(const Script& s, int line, const std::string& name) {
        // check_layer_name already reports a missing or unknown name; the lines after it only add
        // the size warning.
        check_layer_name(s, line, name, "background", &background_sets, have_background_sets, true);
        const std::string u = vela::sjis_upper(name);
        // Sets, colour fills and missing pictures have no size to compare.
        if (u.empty() || u[0] == '#' || colour_name(u) || pictures.count(u) == 0) return;
        if (screen_w <= 0 || screen_h <= 0) return;
        const auto [w, h] = size_of(u);
        // Either side is enough: a 1280x600 picture on an 800x600 screen is reported.
        if (w > screen_w || h > screen_h)
            add(s.path, line, "background " + named(name) + " is " + std::to_string(w) + "x" +
                                  std::to_string(h) + ", larger than the screen (" +
                                  std::to_string(screen_w) + "x" + std::to_string(screen_h) +
                                  "); only its top left part is shown");
    }

    void check_target(const Script& s, int line, const std::string& target, const char* command) {
        // A target is "SCRIPT" or "SCRIPT:LABEL": "CH2:START" checks script CH2 and then its label
        // START.
        const size_t colon = target.find(':');
        const std::string name = vela::sjis_upper(target.substr(0, colon));
        const std::string label =
            colon == std::string::npos ? "" : vela::sjis_upper(target.substr(colon + 1));
        auto it = scripts.find(name);
        // An empty script name, as in ":START", is reported as a missing script too.
        if (name.empty() || it == scripts.end()) {
            add(s.path, line, std::string(command) + " to script " + named(name) +
                                  ", which has no source " + named(name + ".S") + " in script/");
            return;
        }
        // Labels are checked only when the target script was compiled, using the labels collected
        // from its compile.
        if (!label.empty() && it->second.labels.count(label) == 0)
            add(s.path, line, std::string(command) + " to label " + named(label) +
                                  ", which script " + named(name) + " does not define");
    }

    void check_sound(const Script& s, int line, const std::string& name, bool voice) {
        const std::string u = vela::sjis_upper(name);
        if (u.empty()) return;
        const std::set<std::string>& have = voice ? voices : effects;
        std::string stem = u;
        // Effects may be named with ".MP3"; the stem before it is compared, so "HIT.MP3" matches a
        // file whose stem is HIT. Voices are compared whole.
        if (!voice && u.find(".MP3") != std::string::npos) stem = u.substr(0, u.find(".MP3"));
        if (have.count(stem) == 0)
            add(s.path, line, std::string(voice ? "voice " : "sound effect ") + named(name) +
                                  " is not in " + (voice ? "vl_cv/" : "vl_se/"));
    }

    // Whether a story script has a ROLLMODE 0 record (the end of a staff roll).
    static bool ends_a_roll(const Script& s) {
        // Scans every record with no early exit; the result is true if any ROLLMODE record has 0
        // as its first operand.
        bool found = false;
        for_each_command(s, [&](int, uint8_t type, const vela::DecodedOperands& v) {
            found = found || (type == 76 && v[0] == 0);
        });
        return found;
    }

    // Each command record of a compiled script with its source line and decoded operands.
    template <typename Fn>
    static void for_each_command(const Script& s, Fn fn) {
        // Each record is a 2-byte little-endian line number counted from 0, a length byte n, then
        // n bytes: the command byte followed by its operands.
        const std::vector<uint8_t>& code = s.code;
        size_t off = 0;
        while (off + 3 <= code.size()) {
            const int line = (code[off] | code[off + 1] << 8) + 1;
            const size_t n = code[off + 2];
            // A length that runs past the end of the code stops the walk rather than reading
            // beyond it.
            if (n > code.size() - off - 3) break;
            const uint8_t* content = code.data() + off + 3;
            // Advanced before the checks below, so skipped records still move the offset.
            off += 3 + n;
            if (n == 0) continue;
            const vela::CommandInfo* info = vela::command_info(content[0]);
            // Bytes with no command_info entry are skipped along with their operands.
            if (info == nullptr) continue;
            vela::DecodedOperands v;
            vela::decode_operands(*info, content + 1, n - 1, &v);
            fn(line, content[0], v);
        }
    }

    // A staff roll (ROLLMODE 1) runs until ROLLMODE 0: one that no ROLLMODE 0 after it ends, in
    // this script or in a script it jumps to meanwhile, holds the game in the roll for good.
    void check_roll_blocks(const Script& s) {
        // Line of the ROLLMODE 1 that opened the current roll; 0 while no roll is open.
        int open_line = 0;
        for_each_command(s, [&](int line, uint8_t type, const vela::DecodedOperands& v) {
            if (type == 76) {
                open_line = v[0] != 0 ? (open_line != 0 ? open_line : line) : 0;
            } else if (type == 26 && open_line != 0) {
                const int32_t index = v[1];
                const std::string target = index >= 0 && static_cast<size_t>(index) < s.strings.size()
                                               ? s.strings[static_cast<size_t>(index)]
                                               : std::string();
                // Only the script part of "SCRIPT:LABEL" is used, and a missing script leaves the
                // roll open.
                auto it = scripts.find(vela::sjis_upper(target.substr(0, target.find(':'))));
                if (it != scripts.end() && ends_a_roll(it->second)) open_line = 0;
            }
        });
        // Reported once per script, at the line that opened the unfinished roll.
        if (open_line != 0)
            add(s.path, open_line, "ROLLMODE starts a staff roll that no ROLLMODE 0 after it ends: "
                                   "the roll never finishes and the game stays in it");
    }

    // Every command record of a compiled story script.
    void check_records(const Script& s) {
        // Same record layout and walk as for_each_command, repeated here so each case can use the
        // local string helper and info->word.
        const std::vector<uint8_t>& code = s.code;
        // Operands hold string-table indices; an index out of range gives "", which most checks
        // below ignore.
        auto text = [&](int32_t index) -> std::string {
            return index >= 0 && static_cast<size_t>(index) < s.strings.size()
                       ? s.strings[static_cast<size_t>(index)]
                       : std::string();
        };
        size_t off = 0;
        while (off + 3 <= code.size()) {
            const int line = (code[off] | code[off + 1] << 8) + 1;
            const size_t n = code[off + 2];
            if (n > code.size() - off - 3) break;
            const uint8_t* content = code.data() + off + 3;
            off += 3 + n;
            if (n == 0) continue;
            const vela::CommandInfo* info = vela::command_info(content[0]);
            if (info == nullptr) continue;
            vela::DecodedOperands v;
            vela::decode_operands(*info, content + 1, n - 1, &v);
            switch (content[0]) {
                case 16:
                // 16 and 17 name a background in operand 1; the size check runs too.
                case 17: check_background(s, line, text(v[1])); break;
                case 18:
                    // Operand 1 counts the sprite names that start at operand 2.
                    for (size_t k = 0; k < static_cast<size_t>(v[1]); k++) {
                        std::string name = text(v[2 + k]);
                        // Empty and "-" entries are skipped.
                        if (name.empty() || name == "-") continue;
                        // Searched from index 1, so a leading '@' is not a split: "CHA@TEAR"
                        // records symbol TEAR and checks sprite CHA.
                        const size_t at = name.find('@', 1);
                        if (at != std::string::npos && at + 1 < name.size()) {
                            symbol_uses.push_back({s.path, line, vela::sjis_upper(name.substr(at + 1))});
                            name.resize(at);
                        }
                        check_layer_name(s, line, name, "sprite", &sprite_sets, have_sprite_sets, false);
                    }
                    break;
                case 87: check_layer_name(s, line, text(v[1]), "sprite", &sprite_sets, have_sprite_sets, false); break;
                case 71: check_layer_name(s, line, text(v[1]), "face", &sprite_sets, have_sprite_sets, false); break;
                case 56: {
                    const std::string name = vela::sjis_upper(text(v[1]));
                    // "OFF" switches the overlay off and names no picture; an overlay may be a
                    // colour fill.
                    if (name != "OFF") check_layer_name(s, line, name, "overlay", nullptr, false, true);
                    break;
                }
                case 59: check_layer_name(s, line, text(v[1]), "object", nullptr, false, false); break;
                case 75:
                // 75 and 91 both name a picture in operand 0.
                case 91: check_layer_name(s, line, text(v[0]), "picture", nullptr, false, false); break;
                case 96: check_layer_name(s, line, text(v[0]), "thumbnail", nullptr, false, false); break;
                case 46: check_layer_name(s, line, text(v[0]), "rule", nullptr, false, false); break;
                case 86: check_layer_name(s, line, text(v[1]), "rule", nullptr, false, false); break;
                case 20: check_sound(s, line, text(v[0]), true); break;
                case 109:
                    // An empty operand names no symbol.
                    if (!text(v[0]).empty()) symbol_uses.push_back({s.path, line, vela::sjis_upper(text(v[0]))});
                    break;
                case 116:
                    // Only the form whose operand 1 is 4 carries a symbol name, in operand 2.
                    if (v[1] == 4 && !text(v[2]).empty())
                        symbol_uses.push_back({s.path, line, vela::sjis_upper(text(v[2]))});
                    break;
                case 106:
                    // "OFF" here names no voice.
                    if (vela::sjis_upper(text(v[0])) != "OFF") check_sound(s, line, text(v[0]), true);
                    break;
                case 21:
                case 100:
                case 101: check_sound(s, line, text(v[0]), false); break;
                case 22:
                    // "0" names no sound effect and is skipped.
                    if (text(v[0]) != "0") check_sound(s, line, text(v[0]), false);
                    break;
                case 25:
                    // 0 and negative numbers are not looked up; the example name pads numbers
                    // under 10 to two digits, as in bgm07.ogg.
                    if (v[0] > 0 && music.count(v[0]) == 0)
                        add(s.path, line, "music " + std::to_string(v[0]) + " is not in music/ (a file "
                                          "whose name ends with the number, such as bgm" +
                                          std::string(v[0] < 10 ? "0" : "") + std::to_string(v[0]) +
                                          ".ogg)");
                    break;
                // Operand 0 equal to 1 marks the CHAIN form; the text is used only in the message.
                case 26: check_target(s, line, text(v[1]), v[0] == 1 ? "CHAIN" : "JMP"); break;
                case 27: check_target(s, line, text(v[0]), "CALL"); break;
                case 108: check_target(s, line, text(v[0]), "CALL2"); break;
                case 28: {
                    const std::string label = vela::sjis_upper(text(v[0]));
                    // GO may only reach a label of the same script.
                    if (s.labels.count(label) == 0)
                        add(s.path, line, "GO to label " + named(label) + ", which this script does not define");
                    break;
                }
                case 33:
                case 34:
                case 42:
                case 52: {
                    // Record 42 keeps its item count in operand 0, and the other three keep it in
                    // operand 1; a count of 0 means the '<' item lines were not found.
                    const size_t count_at = content[0] == 42 ? 0 : 1;
                    if (v[count_at] == 0)
                        add(s.path, line, std::string(info->word) +
                                              " has no items: write them as '<' lines inside the { } "
                                              "block that follows it");
                    break;
                }
                default: break;
            }
        }
    }

    // ---- The source lines of a story script -----------------------------------------------------

    // The line as the compiler sees it: macros substituted, leading blanks removed, a "//" line
    // emptied, comments cut.
    static std::string clean_line(std::string line, const std::vector<vela::TextMacro>& macros) {
        // Each macro replaces only its first occurrence, in the order the macros were defined.
        for (const vela::TextMacro& m : macros) {
            const size_t at = vela::sjis_find(line, m.name);
            if (at != std::string::npos) line.replace(at, m.name.size(), m.value);
        }
        // Spaces and then tabs are removed, in that order, so a line starting with tab-space keeps
        // its space.
        size_t k = 0;
        while (k < line.size() && line[k] == ' ') k++;
        while (k < line.size() && line[k] == '\t') k++;
        line.erase(0, k);
        // A line that starts with "//" is a comment and is emptied whole.
        if (starts_with(line, "//")) return "";
        for (const char* cut : {";;", "//"}) {
            const size_t c = vela::sjis_find(line, cut);
            // A cut at position 0 or 1 is not applied.
            if (c != std::string::npos && c > 1) line.resize(c);
        }
        return line;
    }

    void check_expression(const Script& s, int line, const std::string& expr, bool statement,
                          const std::string& where) {
        // An empty result means the expression passed.
        const std::string problem = expression_problem(expr, statement);
        if (!problem.empty()) add(s.path, line, where + ": " + problem);
    }

    void check_command_line(const Script& s, int line, const std::string& l) {
        std::string raw;
        // The leading '@' or '*' is dropped and tabs are removed, so "@\tSELECT 1" reads as
        // "SELECT 1".
        for (size_t k = 1; k < l.size(); k++)
            if (l[k] != '\t') raw.push_back(l[k]);
        const std::string norm = vela::sjis_upper(raw);
        struct Head {
            const char* word;
            bool takes_argument;
        };
        // SELECT, CLICKMAP, SWITCH and CJMP are handled by these heads alone, and the method
        // returns after them whether or not a problem was found.
        for (const Head h : {Head{"SELECT", true}, Head{"CLICKMAP", true}, Head{"SWITCH", false},
                             Head{"CJMP", true}}) {
            const size_t n = std::strlen(h.word);
            if (!starts_with(norm, h.word)) continue;
            // "SELECTA 1" is reported as SELECT with the argument "A 1"; SWITCH takes no argument,
            // so no argument is named for it.
            if (norm.size() > n && norm[n] != ' ' && (norm[n] != '\t'))
                add(s.path, line, named(norm.substr(0, norm.find(' '))) + " is not a command; it is read as " +
                                      h.word +
                                      (h.takes_argument && norm.size() > n + 1
                                           ? " with the argument " + named(norm.substr(n + 1))
                                           : std::string()) +
                                      " (put a space after " + h.word + ")");
            return;
        }
        size_t length = 0;
        // length receives how many characters of norm the matched command word covers.
        const int row = vela::match_command_word(norm, &length);
        if (row < 0) return;  // the compiler reports it
        const vela::CommandWordRow r = vela::command_word_row(row);
        const std::string word = r.word;
        // A word without a trailing space that runs straight into a letter, '_' or a two-byte
        // character means the user probably wrote a longer word the compiler does not know.
        if (word.back() != ' ' && norm.size() > length) {
            const char c = norm[length];
            if ((c >= 'A' && c <= 'Z') || c == '_' || static_cast<uint8_t>(c) >= 0x80) {
                const size_t end = norm.find(' ');
                add(s.path, line, named(norm.substr(0, end)) + " is not a command; it is read as " + word +
                                      " with the argument " + named(norm.substr(length)));
            }
        }
        std::string args;
        for (char c : norm.substr(length))
            if (c != ' ') args.push_back(c);
        // The trailing space some command words carry is dropped before comparing.
        const std::string w = word.back() == ' ' ? word.substr(0, word.size() - 1) : word;
        if (w == "IF") {
            // The one-line forms: the condition ends at '@' or '!'.
            std::string cond = raw.substr(std::min(raw.size(), length));
            check_expression(s, line, cond, false, "IF");
            const size_t bang = cond.find('!');
            const size_t at = cond.find('@');
            // A '!' before any '@' makes the rest an assignment, as in "IF V1=2 !V3=0"; otherwise
            // the text from '@' on is checked again as a command line, and check_command_line
            // skips its leading '@'.
            if (bang != std::string::npos && (at == std::string::npos || bang < at))
                check_expression(s, line, cond.substr(bang + 1), true, "IF ... !");
            else if (at != std::string::npos)
                check_command_line(s, line, cond.substr(at));
        } else if (w == "LOOP" && !args.empty()) {
            // Only a LOOP followed by something is checked as a condition.
            check_expression(s, line, raw.substr(std::min(raw.size(), length)), false, "LOOP");
        }
    }

    void check_story_lines(const Script& s, const std::vector<vela::TextMacro>& global_macros) {
        // A copy, so '#' macros defined in this script apply only to its later lines and not to
        // other scripts.
        std::vector<vela::TextMacro> macros = global_macros;
        std::vector<std::string> lines;
        {
            std::string cur;
            // Splits on '\n' and drops a '\r' before it; the extra pass at i == size flushes the
            // last line.
            for (size_t i = 0; i <= s.text.size(); i++) {
                if (i == s.text.size() || s.text[i] == '\n') {
                    if (!cur.empty() && cur.back() == '\r') cur.pop_back();
                    lines.push_back(cur);
                    cur.clear();
                } else {
                    cur.push_back(s.text[i]);
                }
            }
            // A final newline would leave one empty line past the end; dropping it keeps line
            // numbers matching the editor's.
            if (!lines.empty() && lines.back().empty()) lines.pop_back();
        }
        // A stack of '{' lines: each '}' closes the newest, and whatever remains at the end was
        // never closed.
        std::vector<int> open;  // lines of the '{' still open
        for (size_t i = 0; i < lines.size(); i++) {
            const int line = static_cast<int>(i) + 1;
            // Line numbers count every line, including blank and comment lines that are skipped
            // just below.
            const std::string l = clean_line(lines[i], macros);
            if (l.empty()) continue;
            // The MANP tag of a text line names a manga symbol.
            for (size_t at = vela::sjis_find(vela::sjis_upper(l), "[MANP "); at != std::string::npos;
                 at = vela::sjis_find(vela::sjis_upper(l), "[MANP ", at + 1)) {
                size_t end = at + 6;
                while (end < l.size() && l[end] != ',' && l[end] != ']' && l[end] != ' ') ++end;
                if (end > at + 6) symbol_uses.push_back({s.path, line, vela::sjis_upper(l.substr(at + 6, end - at - 6))});
            }
            const char c = l[0];
            // A macro definition: the first space becomes a tab and splits name from value, so
            // "#HERO Taro" defines "#HERO" as "Taro". A line with neither space nor tab defines
            // nothing.
            if (c == '#') {
                std::string def = l;
                const size_t sp = def.find(' ');
                if (sp != std::string::npos) def[sp] = '\t';
                const size_t tab = def.find('\t');
                if (tab != std::string::npos) macros.push_back({def.substr(0, tab), def.substr(tab + 1)});
            } else if (c == '@' || c == '*') {
                check_command_line(s, line, l);
            } else if (c == '!') {
                check_expression(s, line, l.substr(1), true, "expression");
            } else if (c == '<' || starts_with(l, "\x81\x9c")) {
                const std::string item = c == '<' ? l.substr(1) : l.substr(2);
                // A condition in parentheses leads the item; "()" is skipped, and an unclosed '('
                // is reported instead of being checked.
                if (!item.empty() && item[0] == '(') {
                    const size_t close = item.find(')');
                    if (close == std::string::npos)
                        add(s.path, line, "choice condition: '(' is never closed; the whole line is "
                                          "shown as the item's text");
                    else if (close > 1)
                        check_expression(s, line, item.substr(1, close - 1), false, "choice condition");
                }
            } else if (c == '{') {
                open.push_back(line);
            } else if (c == '}') {
                // A stray '}' is reported, and the stack stays empty.
                if (open.empty()) add(s.path, line, "'}' closes no block");
                else open.pop_back();
            }
        }
        for (int o : open) add(s.path, o, "the block opened here is never closed with '}'");
    }

    // ---- Definition scripts ---------------------------------------------------------------------

    // Each line of a definition script after its rule line, with its number in the file, without
    // its carriage return and tabs.
    template <typename Fn>
    static void for_each_definition_line(const Script& s, Fn fn) {
        std::istringstream in(s.text);
        int line = 0;
        for (std::string l; std::getline(in, l);) {
            if (++line == 1) continue;  // the #RULE line
            if (!l.empty() && l.back() == '\r') l.pop_back();
            std::string w;
            for (char c : l)
                if (c != '\t') w.push_back(c);
            // Tabs are removed before the callback, so fields split only on the definition's own
            // separators.
            fn(line, w);
        }
    }

    // _sprset / _bgset: the group keys, their fields and the pictures they name.
    void check_set_source(const Script& s, bool background) {
        // The picture-name prefix from the last PREFIX line; it applies to BODY, FACE and PARTS
        // lines after it, in or out of a group.
        std::string prefix;
        // group and group_line follow the open '{'; pass skips lines between PASS_START and
        // PASS_END; after_header marks the line right after a '#' header.
        bool group = false, pass = false, after_header = false;
        int group_line = 0;
        for_each_definition_line(s, [&](int line, const std::string& l) {
            std::string u = vela::sjis_upper(l);
            size_t k = 0;
            while (k < u.size() && u[k] == ' ') k++;
            u.erase(0, k);
            if (u.empty()) return;
            // The PASS_END line itself is skipped too, and so is the PASS_START line through the
            // test below.
            if (u.find("PASS_END") != std::string::npos) {
                pass = false;
                return;
            }
            if (u.find("PASS_START") != std::string::npos) pass = true;
            // Any line containing "//" anywhere is skipped whole, not just cut.
            if (pass || u.find("//") != std::string::npos || u[0] == ';') return;
            if (u[0] == '{') {
                // A nested '{' is reported, and the new line then becomes the group's start.
                if (group) add(s.path, line, "'{' inside a group that is still open (line " +
                                                 std::to_string(group_line) + ")");
                group = true;
                group_line = line;
                return;
            }
            if (u[0] == '}') {
                if (!group) add(s.path, line, "'}' closes no group");
                group = false;
                return;
            }
            const std::string key = vela::field_text(u, 0);
            const bool keyed = u.find(':') != std::string::npos;
            // In "PREFIX:SET,PICTURE_" the second field is the set prefix and the third the
            // picture prefix, which this line stores.
            if (key == "PREFIX") {
                if (vela::field_text(u, 1).empty())
                    add(s.path, line, "PREFIX needs a set-name prefix and a picture-name prefix: "
                                      "PREFIX:SET,PICTURE_");
                prefix = vela::field_text(u, 2);
                return;
            }
            if (key == "BODY" || key == "FACE" || key == "PARTS" || key == "PARTS2") {
                if (!group) add(s.path, line, key + " outside a { } group is copied as a plain line");
                const std::string part = vela::field_text(u, 2);
                // PARTS and PARTS2 may leave the name empty; BODY and FACE may not.
                if (vela::field_text(u, 1).empty() && key != "PARTS" && key != "PARTS2")
                    add(s.path, line, key + " needs a name part: " + key + ":NAME,PICTURE[,X,Y]");
                if (part.empty()) {
                    if (key == "BODY" || key == "FACE")
                        add(s.path, line, key + " needs a picture: " + key + ":NAME,PICTURE[,X,Y]");
                } else if (!picture(prefix + part)) {
                    add(s.path, line, "picture " + named(prefix + part) + " (prefix " + named(prefix) +
                                          " and " + named(part) + ") is not in pictures/");
                }
                return;
            }
            // Any other line inside a group is reported, whether or not it has a key.
            if (group) {
                add(s.path, line, (keyed ? "unknown key " + named(key) : "line " + named(u)) +
                                      " inside a group is dropped (the keys are PREFIX, BODY, FACE, "
                                      "PARTS and PARTS2)");
                return;
            }
            if (keyed && key != "PREFIX") {
                add(s.path, line, "unknown key " + named(key) + " (the keys are PREFIX, BODY, FACE, "
                                  "PARTS and PARTS2)");
                return;
            }
            if (u[0] == '#') {  // a hand-written set's header
                after_header = true;
                return;
            }
            // A hand-written set's picture line; a background set's first line is a whole name.
            const bool whole = background && after_header;
            after_header = false;
            const std::string name = whole ? u : vela::field_text(u, 0);
            if (!picture(name)) {
                if (whole && name.find(',') != std::string::npos)
                    add(s.path, line, "the first line of a background set is its base picture and "
                                      "takes no offsets: " + named(name) + " is not a picture name");
                else
                    add(s.path, line, "picture " + named(name) + " is not in pictures/");
            }
        });
        // Only the last unclosed group is reported, because the flag is a single bool.
        if (group) add(s.path, group_line, "the group opened here is never closed with '}'");
    }

    // _system / _sys_mes: every line read as the engine reads it at start-up, each problem at its
    // source line (an unknown key, a missing or malformed number, a bad extra character ...).
    void check_system_definition(const char* name, bool messages) {
        // Missing scripts, or scripts without their rule line, are left to the other checks.
        auto it = scripts.find(name);
        if (it == scripts.end() || !it->second.definition) return;
        const Script& s = it->second;
        std::vector<std::string> lines;
        std::vector<int> numbers;
        for_each_definition_line(s, [&](int line, std::string w) {
            // Comments after ";;" or "//" are cut, and lines that are then empty or start with ';'
            // are dropped; numbers keeps each kept line's file line for the reader.
            for (const char* mark : {";;", "//"}) {
                const size_t c = w.find(mark);
                if (c != std::string::npos) w.resize(c);
            }
            if (w.empty() || w[0] == ';') return;
            lines.push_back(w);
            numbers.push_back(line);
        });
        std::vector<std::string> problems;
        // The reader is passed the file lines, an empty name and the line numbers, and it appends
        // its problems as strings.
        if (messages) vela::read_system_messages(lines, "", numbers, &problems);
        else vela::read_system_definition_lines(lines, "", numbers, &problems);
        // Reading changes the engine's global system definitions, so they are reset before the
        // next script is read.
        vela::reset_system_definitions();
        // Each problem reads ":LINE: what".
        for (const std::string& p : problems) {
            size_t k = 1;
            int at = 0;
            while (k < p.size() && is_digit_char(p[k])) at = at * 10 + (p[k++] - '0');
            add(s.path, at, p.substr(std::min(p.size(), k + 2)));
        }
    }
    static bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

    // Called after compiling, because the sets are expanded from the script's compiled string
    // table.
    void load_sets(const char* name, bool background) {
        auto it = scripts.find(name);
        if (it == scripts.end()) return;
        Script& s = it->second;
        // Without its rule line the script was compiled as a story; the set lists stay empty and
        // the have_ flag stays false.
        if (!s.definition) {
            add(s.path, 1, "a set definition script begins with its rule line (" +
                               std::string(background ? "#RULE_BG" : "#RULE_SPR") +
                               "); without it the file is compiled as a story script");
            return;
        }
        std::vector<std::string> lines = s.strings;
        (background ? background_sets : sprite_sets) = vela::expand_set_definitions(lines, background);
        (background ? have_background_sets : have_sprite_sets) = true;
        // The source lines are then checked for problems that expansion passes over without a
        // word.
        check_set_source(s, background);
    }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns "" when the expression would compile cleanly, otherwise one message for the first
// problem found; statement asks for an assignment, not a condition.
std::string expression_problem(const std::string& text_in, bool statement) {
    std::string text = vela::sjis_upper(text_in);
    // Where the compiler stops reading.
    size_t end = text.size();
    // Two-byte Shift-JIS characters are stepped over as a pair, so their second byte is never
    // taken for '@' or '/'.
    for (size_t i = 0; i < text.size(); i++) {
        if (vela::sjis_pair_at(text, i)) {
            i++;
            continue;
        }
        const char c = text[i];
        const char d = i + 1 < text.size() ? text[i + 1] : '\0';
        // Reading stops at '@', '!', ')', ";;" or "//", and the tokenizer below sees only the text
        // before that.
        if (c == '@' || c == '!' || c == ')' || (c == ';' && d == ';') || (c == '/' && d == '/')) {
            end = i;
            break;
        }
    }
    // A ')' is counted as closing only when it is where reading stopped, so "(V1=2)" passes and
    // "(V1=2" is reported.
    const bool closed = end < text.size() && text[end] == ')';
    enum Kind { Value, Variable, Arith, Compare, Logic, Open, Close };
    struct Item {
        Kind kind;
        std::string text;
    };
    std::vector<Item> items;
    // Only opening parentheses are counted; the parentheses themselves produce no items.
    int parens = 0;
    for (size_t i = 0; i < end;) {
        // A two-byte character before the end cannot be part of an expression.
        if (vela::sjis_pair_at(text, i)) return "unexpected character " + named(text.substr(i, 2));
        const char c = text[i];
        const char d = i + 1 < end ? text[i + 1] : '\0';
        if (c == ' ' || c == '\t') {
            i++;
            continue;
        }
        if (c == '(') {
            parens++;
            i++;
            continue;
        }
        // A family letter must be followed by digits: "V12" is one variable, and "V" alone is
        // reported.
        if (std::strchr("VBFEDRSLGQ", c) != nullptr) {
            size_t j = i + 1;
            while (j < end && is_digit(text[j])) j++;
            if (j == i + 1) return "variable " + std::string(1, c) + " has no number (write " + c + "1)";
            items.push_back({Variable, text.substr(i, j - i)});
            i = j;
            continue;
        }
        // Decimal numbers, or '$' followed by hexadecimal digits: "$1F" is one value.
        if (is_digit(c) || c == '$') {
            size_t j = i + 1;
            while (j < end && (is_digit(text[j]) || (c == '$' && std::isxdigit(static_cast<uint8_t>(text[j])))))
                j++;
            if (c == '$' && j == i + 1) return "'$' is not followed by hexadecimal digits";
            items.push_back({Value, text.substr(i, j - i)});
            i = j;
            continue;
        }
        if (std::strchr("+-*/%", c) != nullptr) {
            items.push_back({Arith, std::string(1, c)});
            i++;
            continue;
        }
        if (c == '=' || c == '<' || c == '>') {
            // "<>", "<=", ">=", "=<" and "=>" take two characters; "><" is read as '>' followed by
            // '<', which the grammar pass then rejects.
            size_t len = (d == '=' || d == '<' || d == '>') && !(c == '=' && d == '=') &&
                                 !(c == '>' && d == '<')
                             ? 2
                             : 1;
            if (c == '=' && d == '=') return "'==' is not an operator: a comparison is written with one '='";
            items.push_back({Compare, text.substr(i, len)});
            i += len;
            continue;
        }
        if (c == '&' || c == '|') {
            // "&&" and "&" are both one operator, and the same holds for '|'.
            const size_t len = d == c ? 2 : 1;
            items.push_back({Logic, text.substr(i, len)});
            i += len;
            continue;
        }
        if (c == '[' || c == ']') {
            i++;
            continue;  // kept as items but change nothing
        }
        // Any other letter is a variable family that does not exist.
        if (c >= 'A' && c <= 'Z')
            return "'" + std::string(1, c) + "' is not a variable family (V, B, F, E, D, R, S, L, G, Q)";
        return "unexpected character '" + std::string(1, c) + "'";
    }
    if (parens > 0 && !closed) return "'(' is never closed";
    if (items.empty()) return "empty expression";
    if (statement) {
        // An assignment starts with a variable and a single '='; the grammar pass then checks only
        // what follows.
        if (items[0].kind != Variable || items.size() < 2 || items[1].kind != Compare || items[1].text != "=")
            return "an assignment is a variable, '=' and a value (V1 = V2 + 1)";
        if (items[0].text[0] == 'B') return "B variables cannot be assigned; the engine keeps them";
        if (items[0].text[0] == 'Q') return "Q gives random numbers and cannot be assigned";
    }
    // Values and operators alternate; a '-' may stand as a sign where a value is expected.
    bool want_value = true;
    // Comparisons since the last && or ||; each joined part of a condition needs exactly one.
    int comparisons = 0;
    // An assignment's target and '=' were checked above, so its checks start at the third item.
    size_t first = statement ? 2 : 0;
    for (size_t k = first; k < items.size(); k++) {
        const Item& it = items[k];
        const bool value = it.kind == Value || it.kind == Variable;
        if (want_value) {
            if (value) {
                want_value = false;
            } else if (!(it.kind == Arith && it.text == "-")) {
                return "'" + it.text + "' where a value is expected";
            }
            continue;
        }
        if (value) return "two values in a row (" + items[k - 1].text + " " + it.text + "): an operator is missing";
        if (it.kind == Compare) {
            if (statement) return "a second comparison '" + it.text + "' in an assignment";
            // "V1=2=3" fails here, while "V1=2 && V2>3" passes because the && resets the count.
            if (++comparisons > 1) return "two comparisons in one condition: join them with && or ||";
        } else if (it.kind == Logic) {
            if (statement) return "'" + it.text + "' in an assignment";
            // Also rejects "V1 && V2=1", where no comparison comes before the operator.
            if (comparisons == 0) return "no comparison before '" + it.text + "'";
            comparisons = 0;
        }
        want_value = true;
    }
    // An expression that is empty after its first items, or ends with an operator, still wants a
    // value here.
    if (want_value) return "the expression ends with an operator";
    if (!statement && comparisons == 0)
        return "no comparison: a condition compares two values (=, <>, <, <=, >, >=)";
    return "";
}

// Returns false with error set only when the folder or its config.txt is missing; every other
// problem becomes a finding.
bool check_title_source(const std::string& src, SourceEncoding encoding, bool with_compile_messages,
                        std::vector<CheckFinding>* findings, std::string* error) {
    Checker ck;
    ck.root = src;
    ck.src = src;
    // findings is appended to, not cleared, and its entries are sorted together at the end.
    ck.out = findings;
    std::error_code ec;
    if (!fs::is_directory(ck.root, ec)) {
        *error = src + ": no such folder (the title's source folder)";
        return false;
    }
    std::map<std::string, std::string> parts;
    // Lower-cased name to real name; two entries that differ only in case keep whichever the
    // listing yields last.
    for (fs::directory_iterator it(ck.root, ec), end; !ec && it != end; it.increment(ec))
        parts[lower(it->path().filename().string())] = it->path().filename().string();

    // The game definition: the screen size and the text modes the compiler reads.
    vela::reset_game_definition();
    if (parts.count("config.txt") != 0) {
        std::string text, errors;
        std::vector<uint8_t> image;
        if (read_all(ck.root / parts["config.txt"], &text) &&
            build_game_definition(text, ck.path(parts["config.txt"]), &image, &errors)) {
            // The screen size is taken only when the build succeeds, so a broken config turns off
            // the background size check.
            vela::decode_game_definition(image.data(), image.size());
            ck.screen_w = vela::g_def.screen_width;
            ck.screen_h = vela::g_def.screen_height;
        }
        // Pictures the game definition names (screens, buttons) count as used.
        std::istringstream in(text);
        // The text between the first and last quote of each line is tried as a picture name; a
        // line without two quotes is skipped.
        for (std::string l; std::getline(in, l);) {
            const size_t q = l.find('"');
            const size_t r = l.rfind('"');
            if (q != std::string::npos && r > q + 1) ck.picture(kit::utf8_to_sjis(l.substr(q + 1, r - q - 1)));
        }
    } else {
        *error = ck.path("config.txt") + ": missing";
        return false;
    }
    // Collects media before scripts are checked, because every picture, voice and music lookup
    // reads these lists.
    ck.collect(parts);

    // The scripts, compiled as build-title compiles them.
    if (parts.count("script") != 0) {
        std::vector<std::pair<std::string, std::string>> files;
        for (fs::directory_iterator it(ck.root / parts["script"], ec), end; !ec && it != end;
             it.increment(ec))
            if (ends_with_ci(it->path().filename().string(), ".s"))
                files.push_back({it->path().string(),
                                 ck.path((fs::path(parts["script"]) / it->path().filename()).string())});
        // Sorted by full path for a stable order; two files whose stems differ only in case map to
        // one name, and the later one is kept.
        std::sort(files.begin(), files.end());
        for (const auto& [full, shown] : files) {
            Script s;
            s.name = ck.stem_of(full);
            s.path = shown;
            std::string bytes;
            if (s.name.empty() || !read_all(full, &bytes)) continue;
            std::vector<std::string> problems;
            // Decode problems are not reported here; compile messages below cover the prepared
            // text.
            s.text = prepare_source(bytes, encoding, shown, &problems);
            s.definition = starts_with(s.text, "#RULE");
            ck.scripts[s.name] = std::move(s);
        }
    }
    // Compiler state is global, so it is reset before the macros and the first compile.
    vela::reset_compile_state();
    // Global macros must be loaded before any script compiles, and _DEF is compiled afterwards
    // like the others.
    auto def = ck.scripts.find("_DEF");
    if (def != ck.scripts.end())
        vela::load_global_macros(reinterpret_cast<const uint8_t*>(def->second.text.data()),
                                 def->second.text.size());
    else
        vela::load_global_macros(nullptr, 0);
    // Kept for clean_line, so the source-line walk substitutes the same global macros the compiler
    // used.
    const std::vector<vela::TextMacro> global_macros = vela::g_compile.global_macros;
    for (auto& [name, s] : ck.scripts) {
        // Cleared for each script so that only this script's messages are turned into findings.
        vela::g_compile.messages.clear();
        vela::compile_source(reinterpret_cast<const uint8_t*>(s.text.data()), s.text.size());
        if (with_compile_messages) {
            std::vector<std::string> lines;
            compile_message_lines(s.path, &lines);
            for (const std::string& m : lines) {
                // "FILE:LINE: message" or "FILE: message".
                const std::string rest = m.substr(s.path.size());
                int line = 0;
                size_t k = 0;
                if (!rest.empty() && rest[0] == ':' && rest.size() > 1 && is_digit(rest[1])) {
                    k = 1;
                    while (k < rest.size() && is_digit(rest[k])) line = line * 10 + (rest[k++] - '0');
                }
                ck.add(s.path, line, rest.substr(std::min(rest.size(), k + 2)));
            }
        }
        // Copied out because the next compile reuses g_compile.
        s.code = vela::g_compile.code;
        s.strings = vela::g_compile.strings;
        for (const auto& [label, index] : vela::g_compile.label_index) s.labels.insert(label);
    }
    // Set definitions are global too; they are reset before _sprset and _bgset are expanded.
    vela::reset_set_definitions();
    ck.load_sets("_SPRSET", false);
    ck.load_sets("_BGSET", true);
    ck.check_system_definition("_SYSTEM", false);
    ck.check_system_definition("_SYS_MES", true);
    if (ck.scripts.count("_START") == 0 && parts.count("script") != 0)
        ck.add(ck.path(parts["script"]), 0, "no _start.S: the engine starts a title with the script _start");
    for (auto& [name, s] : ck.scripts) {
        // Definition scripts and _DEF mark pictures named in any of the first twelve fields of any
        // compiled line, and they get no story checks.
        if (s.definition || name == "_DEF") {
            // Pictures named by any definition line count as used (menus, maps, galleries).
            for (const std::string& line : s.strings)
                for (int f = 0; f < 12; f++) {
                    const std::string field = vela::field_text(line, f);
                    if (field.empty()) continue;
                    ck.picture(field);
                }
            continue;
        }
        // The order matters only for add(); findings are sorted at the end anyway.
        ck.check_story_lines(s, global_macros);
        ck.check_records(s);
        ck.check_roll_blocks(s);
    }
    // Pictures of the expanded sets.
    for (const std::vector<std::string>* list : {&ck.sprite_sets, &ck.background_sets})
        for (const std::string& line : *list)
            if (!line.empty() && line[0] != '#') ck.picture(vela::field_text(line, 0));

    // Skipped when the title has no pictures folder and no kit pictures, so a title with no
    // pictures gets no such warnings.
    if (parts.count("pictures") != 0 || !ck.pictures.empty()) {
        const std::string folder = ck.path(parts.count("pictures") ? parts["pictures"] : "pictures");
        for (const SystemPicture& p : kSystemPictures)
            if (ck.pictures.count(p.name) == 0)
                ck.add(folder, 0, "no system picture " + lower(p.name) + " (" + p.role + ")");
        // Runs after the scripts, definitions, config and sets have all marked what they use.
        for (const auto& [name, file] : ck.pictures)
            if (ck.used.count(name) == 0 && !engine_picture(name))
                ck.add(file, 0, "picture " + named(name) + " is never used by a script or a set");
    }
    // Manga symbols: _object, else _manpu, read as the engine reads it.
    {
        // _object is preferred; _manpu is read only when no _object script exists.
        auto def = ck.scripts.find("_OBJECT");
        if (def == ck.scripts.end()) def = ck.scripts.find("_MANPU");
        const bool have = def != ck.scripts.end();
        // With neither script, an empty path and text are passed, and the recorded symbol uses are
        // still checked.
        check_symbol_definitions(have ? def->second.path : std::string(), have ? def->second.text : std::string(),
                                 [&ck](const std::string& name) { return ck.picture(name); },
                                 ck.symbol_uses, findings);
    }
    // Stable, so findings on the same file and line keep the order in which they were added.
    std::stable_sort(findings->begin(), findings->end(), [](const CheckFinding& a, const CheckFinding& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    // Leaves the global compiler and set state empty for whatever runs next in the process.
    vela::reset_compile_state();
    vela::reset_set_definitions();
    return true;
}

}  // namespace velatool

int run_check_command(int argc, char** argv) {
    velatool::SourceEncoding encoding = velatool::SourceEncoding::Auto;
    std::vector<std::string> folders;
    // Only "--encoding" with a valid value is accepted; any other dash argument, or a bad encoding
    // value, clears the folders and produces the usage message.
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--encoding" && i + 1 < argc && velatool::parse_source_encoding(argv[i + 1], &encoding)) {
            i++;
        } else if (!a.empty() && a[0] == '-') {
            folders.clear();
            break;
        } else {
            folders.push_back(a);
        }
    }
    // Exactly one folder is required; none or several give exit code 2.
    if (folders.size() != 1) {
        std::cerr << "usage: velatool check [--encoding auto|cp932|utf-8] SRC\n";
        return 2;
    }
    std::vector<velatool::CheckFinding> findings;
    std::string error;
    // A missing folder or config.txt also exits with 2, like a usage error.
    if (!velatool::check_title_source(folders[0], encoding, true, &findings, &error)) {
        std::cerr << error << "\n";
        return 2;
    }
    for (const velatool::CheckFinding& f : findings) std::cout << f.format() << "\n";
    // Any finding, warnings included, gives exit code 1.
    return findings.empty() ? 0 : 1;
}
