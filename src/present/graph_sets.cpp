// Sprite-set and background-set definitions: the groups of the definition scripts expanded into
// plain set lists, the set-name prefixes with their bodies, and the body exchange of S700-S799.
#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "resources/file.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "script/sub.h"

namespace vela {

SetDefinitions g_sets;

void reset_set_definitions() { g_sets = SetDefinitions{}; }

namespace {

constexpr size_t kGroupBodies = 300;
constexpr size_t kGroupEntries = 500;       // faces, parts and second parts each
constexpr size_t kSubstitutionPrefixes = 100;
// A set list stops growing here: a group's combinations multiply, and a damaged definition
// must not take all memory.
constexpr size_t kMaxSetListLines = 2000000;

struct GroupEntry {
    std::string name;       // part of the set name
    std::string image;      // part of the image name
    int x = 0;
    int y = 0;
};

struct Expansion {
    std::vector<std::string> out;
    std::string set_prefix;
    std::string image_prefix;
    int prefix_index = -1;                  // of the current prefix in g_sets, -1 before any
    std::vector<GroupEntry> bodies, faces, parts, parts2;
    bool full = false;
};

GroupEntry read_entry(const std::string& line) {
    return GroupEntry{field_text(line, 1), field_text(line, 2), field_number(line, 3),
                      field_number(line, 4)};
}

void add_entry(std::vector<GroupEntry>& list, size_t capacity, const std::string& line) {
    if (list.size() < capacity) list.push_back(read_entry(line));
}

std::string image_line(const std::string& image_prefix, const GroupEntry& e) {
    std::string line = image_prefix + e.image;
    if (e.x != 0 || e.y != 0) line += "," + std::to_string(e.x) + "," + std::to_string(e.y);
    return line;
}

// Appends one set: its header and image lines (empty lines are left out). false when the list
// is full.
bool emit_set(Expansion& x, std::string header, std::initializer_list<const std::string*> lines) {
    if (x.out.size() + 1 + lines.size() > kMaxSetListLines) {
        if (!x.full) report_error(kit::utf8_to_sjis("セット定義が多すぎる: ") + header);
        x.full = true;
        return false;
    }
    x.out.push_back(std::move(header));
    for (const std::string* line : lines)
        if (!line->empty()) x.out.push_back(*line);
    return true;
}

void expand_group(Expansion& x) {
    for (const GroupEntry& body : x.bodies) {
        if (x.prefix_index >= 0) g_sets.bodies[static_cast<size_t>(x.prefix_index)].push_back(body.name);
        if (x.full) continue;
        const std::string base = "#" + x.set_prefix + body.name;
        const std::string body_line = image_line(x.image_prefix, body);
        auto part_line = [&](const GroupEntry& e) {
            return e.image.empty() ? std::string() : image_line(x.image_prefix, e);
        };
        if (x.faces.empty()) {
            for (const GroupEntry& part : x.parts) {
                const std::string p = part_line(part);
                if (!emit_set(x, base + part.name, {&body_line, &p})) break;
            }
            continue;
        }
        for (const GroupEntry& face : x.faces) {
            // The face line is written even when its image part is empty (the image prefix
            // alone); only a line with no text at all is left out.
            const std::string face_line = image_line(x.image_prefix, face);
            if (x.parts.empty()) {
                if (!emit_set(x, base + face.name, {&body_line, &face_line})) break;
                continue;
            }
            for (const GroupEntry& part : x.parts) {
                const std::string p = part_line(part);
                if (x.parts2.empty()) {
                    if (!emit_set(x, base + face.name + part.name, {&body_line, &face_line, &p}))
                        break;
                    continue;
                }
                for (const GroupEntry& second : x.parts2) {
                    const std::string q = part_line(second);
                    if (!emit_set(x, base + face.name + part.name + second.name,
                                  {&body_line, &face_line, &p, &q}))
                        break;
                }
                if (x.full) break;
            }
            if (x.full) break;
        }
    }
}

bool contains(std::string_view text, std::string_view needle) {
    return sjis_find(text, needle) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> expand_set_definitions(const std::vector<std::string>& lines,
                                                bool is_background) {
    (void)is_background;  // both kinds expand alike
    Expansion x;
    bool pass = false;
    bool group = false;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string line = sjis_upper(lines[i]);
        if (line.empty()) continue;
        const bool pass_end = contains(line, "PASS_END");
        const bool pass_start = contains(line, "PASS_START");
        if (pass_end) pass = false;
        if (pass_start) pass = true;
        if (pass || pass_end || pass_start) continue;
        if (line[0] == ';' || contains(line, "//")) continue;
        if (line[0] == '{') {
            x.bodies.clear();
            x.faces.clear();
            x.parts.clear();
            x.parts2.clear();
            group = true;
            continue;
        }
        if (line[0] == '}') {
            // A "}" without its "{" closes nothing (it would expand the last group again).
            if (group) expand_group(x);
            group = false;
            continue;
        }
        if (contains(line, "PREFIX:")) {
            x.set_prefix = field_text(line, 1);
            x.image_prefix = field_text(line, 2);
            g_sets.prefixes.push_back(x.set_prefix);
            g_sets.bodies.emplace_back();
            x.prefix_index = static_cast<int>(g_sets.prefixes.size() - 1);
        } else if (contains(line, "BODY:")) {
            add_entry(x.bodies, kGroupBodies, line);
        } else if (contains(line, "FACE:")) {
            add_entry(x.faces, kGroupEntries, line);
        } else if (contains(line, "PARTS:")) {
            add_entry(x.parts, kGroupEntries, line);
        } else if (contains(line, "PARTS2:")) {
            add_entry(x.parts2, kGroupEntries, line);
        } else if (!group && x.out.size() < kMaxSetListLines) {
            x.out.push_back(line);
        }
    }
    return std::move(x.out);
}

int find_set(const std::vector<std::string>& list, const std::string& name) {
    if (name.empty() || name[0] != '#') return -1;
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == name) return static_cast<int>(i);
    return -1;
}

std::string apply_body_substitution(const std::string& name) {
    std::string out = sjis_upper(name);
    if (out.empty()) return out;
    const size_t n = std::min({g_sets.prefixes.size(), g_sets.bodies.size(), kSubstitutionPrefixes});
    for (size_t i = 0; i < n; i++) {
        const int32_t k = S(700 + static_cast<int>(i));
        if (k == 0) continue;
        const std::string& prefix = g_sets.prefixes[i];
        const size_t at = sjis_find(out, prefix);
        if (at == std::string::npos) continue;
        // The body stands after the prefix ("#" + prefix + body + face ...). A body written right
        // after the prefix is taken first, so that a face or part name that happens to contain a
        // body name is not the one exchanged.
        const std::vector<std::string>& bodies = g_sets.bodies[i];
        size_t pos = std::string::npos, length = 0;
        for (const std::string& body : bodies) {
            if (body.empty()) continue;
            const size_t p = sjis_find(out, prefix + body, at);
            if (p != std::string::npos) {
                pos = p + prefix.size();
                length = body.size();
                break;
            }
        }
        for (size_t b = 0; pos == std::string::npos && b < bodies.size(); ++b) {
            if (bodies[b].empty()) continue;
            const size_t p = sjis_find(out, bodies[b], at + prefix.size());
            if (p != std::string::npos) {
                pos = p;
                length = bodies[b].size();
            }
        }
        if (pos != std::string::npos && k >= 1 && static_cast<size_t>(k) <= bodies.size())
            out.replace(pos, length, bodies[static_cast<size_t>(k - 1)]);
        return out;
    }
    return out;
}

SetImageLine parse_set_image_line(const std::string& line) {
    return SetImageLine{field_text(line, 0), field_number(line, 1), field_number(line, 2)};
}

std::vector<std::string> set_picture_names(const std::string& name, bool is_background) {
    std::vector<std::string> names;
    const std::vector<std::string>& list =
        is_background ? g_file.background_set_lines : g_file.sprite_set_lines;
    const int header = find_set(list, name);
    if (header < 0) return names;
    // A background set: its base and at most 9 parts; a sprite set: its body and at most 6 parts.
    const size_t limit = is_background ? 10 : 7;
    for (size_t i = static_cast<size_t>(header) + 1; i < list.size() && names.size() < limit; i++) {
        if (list[i].empty() || list[i][0] == '#') break;
        std::string picture = parse_set_image_line(list[i]).name;
        if (!picture.empty()) names.push_back(std::move(picture));
    }
    return names;
}

bool load_set_definitions(const std::string& script_name) {
    const bool background = upper_name(script_name) == "_BGSET";
    std::vector<std::string>& list =
        background ? g_file.background_set_lines : g_file.sprite_set_lines;
    // The sprite script is read first; its prefixes start the prefix list.
    if (!background) reset_set_definitions();
    list.clear();
    if (load_compiled_script(script_name, 1) != 0) return false;
    list = expand_set_definitions(g_slots[1].strings, background);
    return true;
}

}  // namespace vela
