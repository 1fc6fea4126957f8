// The backlog's entry lists: making an entry from a finished message, the limit, clearing, and
// the display lines of the backlog screen.
#include "screens/backlog.h"

#include <algorithm>
#include <cstdio>

#include "core/gamemain.h"
#include "present/graph.h"
#include "present/text.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "script/sub.h"

namespace vela {

BacklogState g_backlog;

void reset_backlog_state() { g_backlog = BacklogState{}; }

int backlog_size() { return static_cast<int>(g_backlog.text.size()); }

BacklogEntry backlog_entry(int i) {
    const BacklogState& b = g_backlog;
    if (i < 0 || i >= backlog_size()) return {};
    const auto k = static_cast<size_t>(i);
    return {b.text[k], b.scene[k], b.speaker[k], b.sprites[k]};
}

void backlog_append(const BacklogEntry& e) {
    BacklogState& b = g_backlog;
    b.text.push_back(e.text);
    b.scene.push_back(e.scene);
    b.speaker.push_back(e.speaker);
    b.sprites.push_back(e.sprites);
    if (backlog_size() > kBacklogLimit) {
        for (auto* list : {&b.text, &b.scene, &b.speaker, &b.sprites})
            list->erase(list->begin(), list->begin() + kBacklogDrop);
    }
}

void backlog_insert_oldest(const BacklogEntry& e) {
    BacklogState& b = g_backlog;
    b.text.insert(b.text.begin(), e.text);
    b.scene.insert(b.scene.begin(), e.scene);
    b.speaker.insert(b.speaker.begin(), e.speaker);
    b.sprites.insert(b.sprites.begin(), e.sprites);
}

void clear_backlog() {
    BacklogState& b = g_backlog;
    b.text.clear();
    b.scene.clear();
    b.speaker.clear();
    b.sprites.clear();
    g_page.lines.clear();
    g_script.text_voice_name.clear();
}

// The game's reset empties the page lists and the backlog with them.
void clear_page_text_lists() { clear_backlog(); }

namespace {

// Position of the next single-byte `c` at or after `from` on a character boundary; npos if none.
size_t find_single(const std::string& t, char c, size_t from) {
    for (size_t i = from; i < t.size();) {
        if (sjis_pair_at(t, i)) { i += 2; continue; }
        if (t[i] == c) return i;
        ++i;
    }
    return std::string::npos;
}

bool is_voice_tag_at(const std::string& t, size_t i) {
    return i + 4 <= t.size() && t[i] == '[' && (t[i + 1] == 'c' || t[i + 1] == 'C') &&
           (t[i + 2] == 'v' || t[i + 2] == 'V') && t[i + 3] == ' ';
}

std::string trim_spaces(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

}  // namespace

std::string clean_backlog_text(const std::string& joined, std::vector<std::string>* voices) {
    std::string t = joined;
    // Voice tags: the name up to the closing bracket joins the voice list; the tag goes. A tag
    // without its closing bracket is left as text.
    for (size_t at = find_single(t, '[', 0); at != std::string::npos;
         at = find_single(t, '[', at)) {
        if (!is_voice_tag_at(t, at)) { ++at; continue; }
        const size_t end = find_single(t, ']', at + 4);
        if (end == std::string::npos) break;
        const std::string name = trim_spaces(t.substr(at + 4, end - at - 4));
        if (voices != nullptr && !name.empty()) voices->push_back(name);
        t.erase(at, end + 1 - at);
    }
    // Runs of line breaks fold into one; the script's line-break marks (\n, \N) go.
    for (size_t at = t.find("\n\n"); at != std::string::npos; at = t.find("\n\n", at))
        t.erase(at, 1);
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        if (sjis_pair_at(t, i)) { out.append(t, i, 2); i += 2; continue; }
        if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == 'n' || t[i + 1] == 'N')) {
            i += 2;
            continue;
        }
        out.push_back(t[i++]);
    }
    // Bracket tags: a single-byte "[" up to the next single-byte "]". An unclosed bracket stays.
    for (size_t at = find_single(out, '[', 0); at != std::string::npos;
         at = find_single(out, '[', at)) {
        const size_t end = find_single(out, ']', at + 1);
        if (end == std::string::npos) break;
        out.erase(at, end + 1 - at);
    }
    // Folding again: removing marks and tags can bring line breaks together.
    for (size_t at = out.find("\n\n"); at != std::string::npos; at = out.find("\n\n", at))
        out.erase(at, 1);
    bool readable = false;
    for (char c : out) readable = readable || c != '\n';
    return readable ? out : std::string();
}

void backlog_add_page(const std::vector<std::string>& lines, const std::string& speaker) {
    if (S(1) == 0 || g_modes.game_mode == MODE_BATTLE) {
        g_script.text_voice_name.clear();
        return;
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) joined = lines[0];
        else if (!lines[i].empty()) joined += "\n" + lines[i];
    }
    std::vector<std::string> voices;
    if (!g_script.text_voice_name.empty()) voices.push_back(g_script.text_voice_name);
    const std::string text = clean_backlog_text(joined, &voices);
    g_script.text_voice_name.clear();
    if (text.empty()) return;

    BacklogEntry e;
    e.text = text;
    e.scene = g_graph.background.name;
    if (S(150) != 0) {
        char numbers[48];
        std::snprintf(numbers, sizeof numbers, ",%d,%d,%d", S(151), S(157), S(158));
        e.scene += numbers;
    }
    e.speaker = speaker + ",";
    for (size_t i = 0; i < voices.size(); ++i) e.speaker += (i ? "," : "") + voices[i];
    const int count = g_graph.sprite_count;
    if (count != 0) {
        const int n = count < 0 ? 1 : std::min(count, static_cast<int>(g_graph.sprites.size()));
        for (int i = 0; i < n; ++i) e.sprites += g_graph.sprites[static_cast<size_t>(i)].name + ",";
        e.sprites += std::to_string(S(50));
    }
    backlog_append(e);
}

std::vector<std::string> build_backlog_lines(int chars, int gap) {
    std::vector<std::string> out;
    const BacklogState& b = g_backlog;
    // A piece is 2 * chars - 2 bytes, at least one full-width character.
    const size_t width = static_cast<size_t>(std::max(2 * chars - 2, 2));
    for (size_t e = 0; e < b.text.size(); ++e) {
        for (int g = 0; g < gap; ++g) out.emplace_back();
        const std::string& sp = b.speaker[e];
        const size_t comma = sp.find(',');
        const std::string name = sp.substr(0, comma);
        const std::string voices = comma == std::string::npos ? "" : sp.substr(comma + 1);
        if (!name.empty() || !voices.empty()) out.push_back(">" + name + "," + voices);

        const std::string_view text = b.text[e];
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = pos;
            // Whole characters up to the width; a line break ends the piece.
            while (end < text.size() && text[end] != '\n') {
                const size_t len = sjis_pair_at(text, end) ? 2 : 1;
                if (end + len - pos > width) break;
                end += len;
            }
            // A character that may not start a line stays with this one.
            if (end < text.size() && text[end] != '\n' && sjis_pair_at(text, end)) {
                const uint32_t code = (static_cast<uint8_t>(text[end]) << 8) |
                                      static_cast<uint8_t>(text[end + 1]);
                if (is_no_break_character(code)) end += 2;
            }
            if (end == pos && text[end] != '\n') end += sjis_pair_at(text, end) ? 2 : 1;
            out.emplace_back(text.substr(pos, end - pos));
            pos = end;
            if (pos < text.size() && text[pos] == '\n') ++pos;
        }
    }
    return out;
}

}  // namespace vela
