// The system definitions: the panel texts of `_sys_mes` and the values of `_system`, with their
// defaults, the checks that tell authors what is wrong where, and the hand-over to the units
// that use them (extra characters, quick buttons, side menu).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/text_font.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/system.h"
#include "script/compile.h"
#include "script/script_slots.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

SystemDefinition g_sysdef;
SystemMessages g_sysmes;

namespace {

struct MessageKey {
    const char* key;
    const char* text;   // UTF-8
};
// Entries are in SysMessage order, because read_system_messages writes the text for entry m into
// g_sysmes.text[m]. Reordering this table without the enum would put texts under the wrong keys.
constexpr MessageKey kMessages[MSG_COUNT] = {
    {"CONFIRM_EXIT", "ゲームを終了しますか？"},
    {"CONFIRM_KAISO", "回想を終了しますか？"},
    {"CONFIRM_TITLE", "タイトルへ戻りますか？"},
    {"CONFIRM_LOAD", "ロードしますか？"},
    {"CONFIRM_QS", "Ｑセーブしました"},
    {"CONFIRM_DELETE", "削除しますか？"},
    {"CONFIRM_OVERCOPY", "上書きコピーしますか？"},
    {"CONFIRM_OVERSAVE", "上書きしますか？"},
    {"CONFIRM_CHANGE_NAME", "名前を変更しますか？"},
    {"CONFIRM_CANTSAVE", "通常セーブ不可ページです"},
};

// Default button names in vol_test order (CV, SE, LPSE, SYS, BGCV). They are restored on reset and
// used when a VOL_TEST_ line leaves its name field empty.
constexpr const char* kTestNames[5] = {"TEST_CV", "TEST_SE", "TEST_LPSE", "TEST_SYS", "TEST_BGCV"};

// Problems of one file, each with its line.
struct Reporter {
    // Holds references to the caller's file name and line numbers, so a Reporter must not outlive
    // them; the readers keep it as a local for one pass.
    const std::string& file;
    const std::vector<int>& numbers;
    std::vector<std::string>* out;
    // Set by the reading loop to the entry being handled before that entry is parsed.
    size_t index = 0;
    // One problem a line: the first says what to mend.
    mutable size_t reported = SIZE_MAX;
    void operator()(const std::string& what) const {
        if (out == nullptr || reported == index) return;
        reported = index;
        const int line = index < numbers.size() ? numbers[index] : static_cast<int>(index) + 1;
        out->push_back(file + ":" + std::to_string(line) + ": " + what);
    }
};

// Whether a field is a number as the definition reader reads it (decimal, '-', or '$' hex).
bool is_number(const std::string& f) {
    // Skips leading blanks and takes an optional '-'. Then it needs either '$' followed by at
    // least one hex digit or space, or at least one decimal digit or blank. For example, "-$1F"
    // and "12" pass, while "$" and "12a" fail.
    size_t i = 0;
    while (i < f.size() && (f[i] == ' ' || f[i] == '\t')) ++i;
    if (i < f.size() && f[i] == '-') ++i;
    if (i < f.size() && f[i] == '$') {
        ++i;
        if (i >= f.size()) return false;
        for (; i < f.size(); ++i)
            if (hex_digit_value(f[i]) < 0 && f[i] != ' ') return false;
        return true;
    }
    if (i >= f.size()) return false;
    for (; i < f.size(); ++i)
        if ((f[i] < '0' || f[i] > '9') && f[i] != ' ' && f[i] != '\t') return false;
    return true;
}

// Fields first..first+count-1 as numbers; reports missing or non-numeric ones.
bool numbers(const std::string& line, int first, int count, int* out, const Reporter& report,
             const std::string& key) {
    // Every field is still converted into out[i], even after a problem, so callers always get
    // count values. The "expects" figure is the last field's number: for the second speed button
    // (first 8, count 3), it reads "expects 10 values".
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const std::string f = field_text(line, first + i);
        if (f.empty()) {
            report(key + ": expects " + std::to_string(first + count - 1) + " values, value " +
                   std::to_string(first + i) + " is missing");
            ok = false;
        } else if (!is_number(f)) {
            report(key + ": value " + std::to_string(first + i) + " is not a number: '" +
                   kit::sjis_to_utf8(f) + "'");
            ok = false;
        }
        out[i] = field_number(line, first + i);
    }
    return ok;
}

// A key longer than the prefix still matches, which lets the prefix keys below accept trailing
// characters; a key shorter than the prefix never matches.
bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The rectangle is marked set even when some values were reported, so a faulty line still enables
// its area.
void read_rect(const std::string& line, SysRect* r, const Reporter& rep, const std::string& key) {
    int v[4] = {};
    numbers(line, 1, 4, v, rep, key);
    *r = SysRect{v[0], v[1], v[2], v[3], true};
}

// Fields 1-4 are count, default button, w and h; button i then takes fields 5+3i to 7+3i. For
// example, count 3 uses fields 5 to 13. The table is cleared first so buttons from an earlier line
// of the same key do not linger, and the count is clamped to 5 to fit the arrays.
void read_speed(const std::string& line, SysSpeedTable* t, const Reporter& rep,
                const std::string& key) {
    int head[4] = {};
    numbers(line, 1, 4, head, rep, key);
    *t = SysSpeedTable{};
    t->set = true;
    t->count = head[0];
    if (head[0] < 0 || head[0] > 5) {
        rep(key + ": the button count must be 0 to 5, not " + std::to_string(head[0]));
        t->count = std::clamp(head[0], 0, 5);
    }
    t->default_button = head[1];
    // The default is checked only when there are buttons; with count 0, any default is kept as
    // written.
    if (t->count > 0 && (head[1] < 0 || head[1] >= t->count)) {
        rep(key + ": the default button must be 0 to " + std::to_string(t->count - 1));
        t->default_button = std::clamp(head[1], 0, t->count - 1);
    }
    t->w = head[2];
    t->h = head[3];
    for (int i = 0; i < t->count; ++i) {
        int b[3] = {};
        numbers(line, 5 + 3 * i, 3, b, rep, key);
        t->x[static_cast<size_t>(i)] = b[0];
        t->y[static_cast<size_t>(i)] = b[1];
        t->value[static_cast<size_t>(i)] = std::clamp(b[2], 0, 255);
    }
}

void read_pair(const std::string& line, std::array<int, 2>* p, const Reporter& rep,
               const std::string& key) {
    numbers(line, 1, 2, p->data(), rep, key);
}

// One upper-cased line of `_system`.
void system_line(const std::string& line, const Reporter& rep) {
    // The key is field 0 of a line that is already upper-cased. v holds up to ten values, which
    // VOL_SET needs for its optional second control.
    SystemDefinition& d = g_sysdef;
    const std::string key = field_text(line, 0);
    int v[10] = {};
    // Exact keys first.
    if (key == "VOLUME_KNOB") {
        numbers(line, 1, 1, &d.volume_knob, rep, key);
    } else if (key == "TW_SAMPLE_TYPE") {
        numbers(line, 1, 1, &d.tw_sample_type, rep, key);
    } else if (key == "SAVE_DEL_RECT") {
        read_rect(line, &d.save_del_rect, rep, key);
    } else if (key == "TEXT_SPD") {
        read_speed(line, &d.text_speed, rep, key);
    } else if (key == "AUTO_SPD") {
        read_speed(line, &d.auto_speed, rep, key);
    } else if (key == "GAIJI") {
        // Only double-byte pairs are kept. Blanks are dropped silently, and any other single byte
        // is reported and skipped. Since kept is appended, several GAIJI lines add up.
        const std::string s = field_text(line, 1);
        std::string kept;
        for (size_t i = 0; i < s.size();) {
            if (sjis_pair_at(s, i)) {
                kept.append(s, i, 2);
                i += 2;
            } else {
                if (s[i] != ' ' && s[i] != '\t')
                    rep(key + ": only double-byte characters can be extra characters; '" +
                        kit::sjis_to_utf8(std::string(1, s[i])) + "' is left out");
                ++i;
            }
        }
        d.gaiji += kept;
    } else if (key == "QB_TYPE") {
        numbers(line, 1, 1, &d.qb_type, rep, key);
    } else if (key == "QB_OM_OFS") {
        numbers(line, 1, 2, v, rep, key);
        d.qb_om_dx = v[0];
        d.qb_om_dy = v[1];
    } else if (key == "CFG_OM") {
        numbers(line, 1, 5, v, rep, key);
        // Each CFG_OM line adds one more marker instead of replacing the last.
        d.cfg_om.push_back(SysMarker{v[0], v[1], v[2], v[3], v[4]});
    } else if (key == "BLOG_DARK") {
        numbers(line, 1, 4, d.blog_dark.data(), rep, key);
        for (int& c : d.blog_dark) c = std::clamp(c, 0, 255);
    } else if (key == "BLOG_TYPE") {
        numbers(line, 1, 1, &d.blog_type, rep, key);
    } else if (key == "BLOG_EXIT") {
        read_rect(line, &d.blog_exit, rep, key);
    } else if (key == "FILTER_PAGE") {
        read_rect(line, &d.filter_page, rep, key);
    } else if (key == "FILTER_BUTTON") {
        numbers(line, 1, 6, d.filter_button.data(), rep, key);
    } else if (key == "FILTER_VOLUME") {
        numbers(line, 1, 4, d.filter_volume.data(), rep, key);
    } else if (key == "FILTER_TEST") {
        numbers(line, 1, 4, d.filter_test.data(), rep, key);
    } else if (key == "FILTER_REVERSE") {
        numbers(line, 1, 1, &d.filter_reverse, rep, key);
    } else if (key == "FILTER_MATCH") {
        numbers(line, 1, 1, &d.filter_match, rep, key);
    } else if (starts_with(key, "FLT")) {
        // The filter number is the two digits right after "FLT". "FLT07" gives 7, while "FLT7"
        // (one digit) gives -1 and "FLT45" gives 45; both of those are reported and the line is
        // dropped.
        const int n = key.size() >= 5 && key[3] >= '0' && key[3] <= '9' && key[4] >= '0' &&
                              key[4] <= '9'
                          ? (key[3] - '0') * 10 + (key[4] - '0')
                          : -1;
        if (n < 0 || n > 31) {
            rep(key + ": a voice filter is FLT00 to FLT31");
            return;
        }
        SysVoiceFilter& f = d.filters[static_cast<size_t>(n)];
        f.name = sjis_upper(field_text(line, 1));
        if (f.name.empty()) rep(key + ": the voice name part is missing");
        numbers(line, 2, 3, v, rep, key);
        f.x = v[0];
        f.y = v[1];
        f.default_volume = std::clamp(v[2], 0, 255);
        // x == -1 makes filter y the volume source, so y must index one of the 32 filters; a bad y
        // falls back to filter 0.
        if (f.x == -1 && (f.y < 0 || f.y > 31)) {
            rep(key + ": a shared volume names filter 0 to 31, not " + std::to_string(f.y));
            f.y = 0;
        }
    } else if (starts_with(key, "VOL_BAR_SIZE")) {
        // The matched prefix, not the full key, names the problem, so a key with trailing
        // characters is still reported under its canonical name.
        read_pair(line, &d.vol_bar_size, rep, "VOL_BAR_SIZE");
    } else if (starts_with(key, "VOL_MUTE_SIZE")) {
        read_pair(line, &d.vol_mute_size, rep, "VOL_MUTE_SIZE");
    } else if (starts_with(key, "VOL_BTN_SIZE")) {
        read_pair(line, &d.vol_btn_size, rep, "VOL_BTN_SIZE");
    } else if (starts_with(key, "VOL_TEST_SIZE")) {
        read_pair(line, &d.vol_test_size, rep, "VOL_TEST_SIZE");
    } else if (starts_with(key, "VOL_BTN+")) {
        read_pair(line, &d.vol_btn_up, rep, "VOL_BTN+");
    } else if (starts_with(key, "VOL_BTN-")) {
        read_pair(line, &d.vol_btn_down, rep, "VOL_BTN-");
    } else if (starts_with(key, "VOL_SET")) {
        // Fields 1-6 are row, x, y, default volume and the mute button's x and y; fields 7-10 are
        // the optional second control.
        numbers(line, 1, 6, v, rep, "VOL_SET");
        // The further control is optional: all four values or none.
        const bool extra = !field_text(line, 7).empty();
        if (extra) numbers(line, 7, 4, v + 6, rep, "VOL_SET");
        // A row outside 0..9 drops the whole line, since vol_set has ten rows.
        if (v[0] < 0 || v[0] > 9) {
            rep("VOL_SET: the row must be 0 to 9, not " + std::to_string(v[0]));
            return;
        }
        SysVolumeRow& r = d.vol_set[static_cast<size_t>(v[0])];
        // A default volume of 0 is read as "not given" and becomes 255, so a row cannot start
        // muted through this field.
        r = SysVolumeRow{true, v[1], v[2], v[3] == 0 ? 255 : std::clamp(v[3], 0, 255), v[4], v[5],
                         extra ? v[6] : 0, extra ? v[7] : 0, extra ? v[8] : 0, extra ? v[9] : 0};
    } else {
        // Row keys in SysVolumeKind order; a match at index i writes vol_row[i].
        static constexpr const char* kRows[VOLKIND_COUNT] = {
            "VOL_MASTER", "VOL_BGM", "VOL_CV", "VOL_SE", "VOL_LPSE", "VOL_SYS", "VOL_BGCV"};
        static constexpr const char* kTests[5] = {"VOL_TEST_CV", "VOL_TEST_SE", "VOL_TEST_LPSE",
                                                  "VOL_TEST_SYS", "VOL_TEST_BGCV"};
        // The test keys are longer forms of none of the row keys but VOL_TEST_..., so they go
        // first; the rows then match in their order (VOL_SET was taken before VOL_SE).
        for (int i = 0; i < 5; ++i) {
            if (!starts_with(key, kTests[i])) continue;
            numbers(line, 1, 2, v, rep, kTests[i]);
            SysTestButton& t = d.vol_test[static_cast<size_t>(i)];
            t.set = true;
            t.x = v[0];
            t.y = v[1];
            // Fields 1 and 2 are the position and field 3 is the optional name, upper-cased like
            // the rest of the line.
            const std::string name = sjis_upper(field_text(line, 3));
            t.name = name.empty() ? kTestNames[i] : name;
            return;
        }
        for (int i = 0; i < VOLKIND_COUNT; ++i) {
            if (!starts_with(key, kRows[i])) continue;
            numbers(line, 1, 1, v, rep, kRows[i]);
            if (v[0] < 0 || v[0] > 9) {
                rep(std::string(kRows[i]) + ": the row must be 0 to 9, not " +
                    std::to_string(v[0]));
                return;
            }
            d.vol_row[static_cast<size_t>(i)] = v[0];
            return;
        }
        if (starts_with(key, "SIDE_MENU")) {
            numbers(line, 1, 1, &d.side_menu, rep, "SIDE_MENU");
            // A negative width is reported and becomes 0, which turns the side menu off.
            if (d.side_menu < 0) {
                rep("SIDE_MENU: the width cannot be negative");
                d.side_menu = 0;
            }
            return;
        }
        if (starts_with(key, "SIDE_POS")) {
            numbers(line, 1, 2, v, rep, "SIDE_POS");
            d.side_x = v[0];
            d.side_y = v[1];
            return;
        }
        // Button keys in SideButton order; a match at index i fills side_buttons[i].
        static constexpr const char* kSide[kSideButtons] = {
            "SDB_CLOSE", "SDB_END", "SDB_TITLE", "SDB_VW_EXIT", "SDB_CG_EXIT", "SDB_SAVE",
            "SDB_LOAD",  "SDB_QSV", "SDB_QLD",   "SDB_BLOG",    "SDB_AUTO",    "SDB_SKIP",
            "SDB_CFG",   "SDB_WIN", "SDB_FULL",  "SDB_VFULL",   "SDB_EXPAND"};
        for (int i = 0; i < kSideButtons; ++i) {
            if (!starts_with(key, kSide[i])) continue;
            read_rect(line, &d.side_buttons[static_cast<size_t>(i)], rep, kSide[i]);
            return;
        }
        // Unknown keys are ignored.
    }
}

}  // namespace

// A linear search over the ten default keys; other keys, such as CONFIRM_GRA, give "".
std::string default_system_message(const std::string& key) {
    for (const MessageKey& m : kMessages)
        if (key == m.key) return kit::utf8_to_sjis(m.text);
    return {};
}

// SystemDefinition{} leaves the test names empty, so they are restored here; every panel text
// returns to its Shift-JIS default.
void reset_system_definitions() {
    g_sysdef = SystemDefinition{};
    for (int i = 0; i < 5; ++i) g_sysdef.vol_test[static_cast<size_t>(i)].name = kTestNames[i];
    g_sysmes = SystemMessages{};
    for (int i = 0; i < MSG_COUNT; ++i)
        g_sysmes.text[static_cast<size_t>(i)] = kit::utf8_to_sjis(kMessages[i].text);
}

// Lines are not upper-cased here, so keys must already be written in upper case. Text from field 1
// replaces the default, and unknown keys are reported, whereas `_system` ignores them.
void read_system_messages(const std::vector<std::string>& lines, const std::string& file,
                          const std::vector<int>& line_numbers,
                          std::vector<std::string>* problems) {
    Reporter rep{file, line_numbers, problems};
    for (size_t i = 0; i < lines.size(); ++i) {
        rep.index = i;
        const std::string& line = lines[i];
        if (line.empty()) continue;
        const std::string key = field_text(line, 0);
        if (key.empty() || key[0] == ';') continue;
        if (key == "CONFIRM_GRA") {
            numbers(line, 1, 3, g_sysmes.gra.data(), rep, key);
            continue;
        }
        bool known = false;
        for (int m = 0; m < MSG_COUNT; ++m) {
            if (key != kMessages[m].key) continue;
            g_sysmes.text[static_cast<size_t>(m)] = field_text(line, 1);
            known = true;
        }
        if (!known) rep("unknown message key '" + kit::sjis_to_utf8(key) + "'");
    }
}

// Each line is upper-cased before parsing, which makes keys case-insensitive and also upper-cases
// filter and test names. Only a ';' or '#' in the first column marks a comment.
void read_system_definition_lines(const std::vector<std::string>& lines, const std::string& file,
                                  const std::vector<int>& line_numbers,
                                  std::vector<std::string>* problems) {
    Reporter rep{file, line_numbers, problems};
    for (size_t i = 0; i < lines.size(); ++i) {
        rep.index = i;
        const std::string line = sjis_upper(lines[i]);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        system_line(line, rep);
    }
}

// Bytes are taken in pairs, lead then trail; for example, 0x88 then 0x9F gives 0x889F. A trailing
// odd byte is ignored, and repeated characters keep only their first place.
std::vector<uint32_t> extra_character_codes() {
    std::vector<uint32_t> codes;
    const std::string& s = g_sysdef.gaiji;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const uint32_t code = (static_cast<uint8_t>(s[i]) << 8) | static_cast<uint8_t>(s[i + 1]);
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    return codes;
}

namespace {

// A definition script's lines (the string pool after its first entry); false when missing.
bool definition_lines(const char* name, std::vector<std::string>* lines) {
    // The script is compiled into slot 1, so whatever that slot held before is replaced. The
    // pool's first entry is not a definition line and is dropped.
    if (load_compiled_script(name, 1) != 0) return false;
    const std::vector<std::string>& pool = g_slots[1].strings;
    lines->assign(pool.begin() + (pool.empty() ? 0 : 1), pool.end());
    return true;
}

}  // namespace

void load_system_definitions() {
    // Resetting first means a missing script leaves defaults, not values from an earlier load.
    reset_system_definitions();
    std::vector<std::string> lines, problems;
    // Empty line numbers make problems report entry numbers counted from 1; all problems are
    // reported only after both scripts are read.
    if (definition_lines("_sys_mes", &lines)) read_system_messages(lines, "_sys_mes", {}, &problems);
    if (definition_lines("_system", &lines))
        read_system_definition_lines(lines, "_system", {}, &problems);
    for (const std::string& p : problems) report_error(kit::utf8_to_sjis(p));

    // Hand-over to the units that use the values.
    g_font.extra_characters = extra_character_codes();
    g_window.quick_button_type = g_sysdef.qb_type;
    g_window.quick_mark_dx = g_sysdef.qb_om_dx;
    g_window.quick_mark_dy = g_sysdef.qb_om_dy;
    g_system.side_menu = g_sysdef.side_menu != 0;
    // The sound definition is reset before the filters and rows are copied in, and only then are
    // its defaults applied.
    reset_sound_definition();
    for (size_t i = 0; i < g_sysdef.filters.size(); ++i) {
        const SysVoiceFilter& f = g_sysdef.filters[i];
        g_sound_def.filter_name[i] = f.name;
        // -1 means the filter keeps its own volume; otherwise it names the filter whose volume it
        // shares.
        g_sound_def.filter_share[i] = f.x == -1 ? f.y : -1;
    }
    for (size_t k = 0; k < g_sound_def.category_row.size(); ++k)
        if (g_sysdef.vol_row[k] >= 0 && g_sysdef.vol_row[k] <= 9) g_sound_def.category_row[k] = g_sysdef.vol_row[k];
    for (size_t r = 0; r < g_sound_def.category_default.size(); ++r)
        g_sound_def.category_default[r] = g_sysdef.vol_set[r].default_volume;
    apply_sound_definition_defaults();
}

void read_system_definition() { load_system_definitions(); }

}  // namespace vela
