// velatool compile and compile-title.
#include "compile_cmd.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "core/global.h"
#include "platform/kit.h"
#include "script/compile.h"
#include "script/sub.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. It is false when the file cannot be opened or a read error
// occurs, but not at end of file.
bool read_bytes(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Truncates any existing file. Success is judged after close, so an error while flushing also
// gives false.
bool write_bytes(const fs::path& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    return !out.fail();
}

// The entry of a folder named `name` without regard to case; empty when there is none.
fs::path find_ignoring_case(const fs::path& folder, const std::string& name) {
    // An exact match is tried first. Otherwise the folder is scanned with ASCII-only lower-casing,
    // so "Script" finds "SCRIPT". An error while scanning ends the search and gives an empty path.
    std::error_code ec;
    if (fs::exists(folder / name, ec)) return folder / name;
    auto lower = [](std::string s) {
        for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return s;
    };
    const std::string want = lower(name);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (lower(it->path().filename().string()) == want) return it->path();
    return {};
}

// Every message of the last compile, as FILE:LINE: message.
void print_messages(const std::string& label) {
    // Goes to standard error, one line per message of the last compile.
    std::vector<std::string> lines;
    velatool::compile_message_lines(label, &lines);
    for (const std::string& line : lines) std::cerr << line << '\n';
}

// Accepts only a whole decimal number from 0 to 255. "", "12x", "-1" and "256" all give false and
// leave *out unchanged.
bool parse_int(const char* text, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 255) return false;
    *out = static_cast<int>(v);
    return true;
}

// Reads a title's _CONFIG.VLA into g_def; false when it cannot be read.
bool load_title_definition(const fs::path& dir) {
    // Only a missing or unreadable file gives false; decode_game_definition's result is not
    // checked.
    fs::path file = find_ignoring_case(dir, vela::kGameDefinitionFile);
    std::string bytes;
    if (file.empty() || !read_bytes(file, &bytes)) return false;
    vela::decode_game_definition(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

// NAME.S -> NAME.CMP: the last character replaced by "CMP" (".CMP" appended to other names).
std::string compiled_file_name(const std::string& source_name) {
    // "A.S" and "a.s" become "A.CMP" and "a.CMP". "A.TXT" becomes "A.TXT.CMP".
    const size_t n = source_name.size();
    if (n >= 2 && source_name[n - 2] == '.' && (source_name[n - 1] == 'S' || source_name[n - 1] == 's'))
        return source_name.substr(0, n - 1) + "CMP";
    return source_name + ".CMP";
}

// Prints the usage and returns 2, the exit code for usage errors.
int usage_error(const std::string& text) {
    std::cerr << "velatool compile: " << text << "\n"
              << "usage: velatool compile [--game DIR | --wait-mode N --name-style N] [--defs _DEF.S]\n"
                 "                        [--encoding cp932|utf-8|auto] [-o OUTDIR] SRC.S...\n";
    return 2;
}

}  // namespace

namespace velatool {

// Only these exact lower-case words are accepted. Any other word returns false and leaves
// *encoding as it was.
bool parse_source_encoding(const std::string& word, SourceEncoding* encoding) {
    if (word == "cp932") *encoding = SourceEncoding::Cp932;
    else if (word == "utf-8") *encoding = SourceEncoding::Utf8;
    else if (word == "auto") *encoding = SourceEncoding::Auto;
    else return false;
    return true;
}

// A byte order mark decides at once. Otherwise the text counts as UTF-8 only if it has at least
// one non-ASCII byte and every sequence is well formed. Pure ASCII gives false, so Auto passes it
// through unchanged. For example, E3 81 82 passes, while a lead byte of 0x82 falls in no range and
// gives false.
bool detect_utf8_source(const std::string& bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return true;
    bool non_ascii = false;
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            i++;
            continue;
        }
        non_ascii = true;
        // Well-made sequences only: no overlong forms, no surrogates, nothing above U+10FFFF.
        size_t len;
        // The narrowed bounds apply only to the first trail byte. After E0 it must be A0 or more
        // and after F0 it must be 90 or more, which rules out overlong forms. After ED it must be
        // at most 9F, which rules out surrogates. After F4 it must be at most 8F, which keeps code
        // points within U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text gives false.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; k++) {
            const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
            if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return false;
        }
        i += len;
    }
    return non_ascii;
}

std::string prepare_source(const std::string& bytes, SourceEncoding encoding,
                           const std::string& file_label, std::vector<std::string>* problems) {
    // Cp932 returns the bytes untouched. Utf8 converts even when there is no byte order mark.
    const bool utf8 = encoding == SourceEncoding::Utf8 ||
                      (encoding == SourceEncoding::Auto && detect_utf8_source(bytes));
    return utf8 ? source_to_cp932(bytes, file_label, problems) : bytes;
}

// Uses the messages of the last compile held in g_compile. Their line numbers count from 0, so 4
// is printed as 5, and a negative line means the whole file. It returns how many lines it
// appended.
size_t compile_message_lines(const std::string& file_label, std::vector<std::string>* lines) {
    for (const vela::CompileMessage& m : vela::g_compile.messages) {
        std::string line = file_label;
        if (m.line >= 0) line += ':' + std::to_string(m.line + 1);
        lines->push_back(line + ": " + kit::sjis_to_utf8(m.text));
    }
    return vela::g_compile.messages.size();
}

std::string source_to_cp932(const std::string& utf8, const std::string& file_label,
                            std::vector<std::string>* problems) {
    std::string text = utf8;
    // The byte order mark is removed before conversion, so it never reaches the compiled text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    bool ok = true;
    std::string converted = kit::utf8_to_sjis(text, &ok);
    // Fast path: the whole text converts. Only on failure is the text converted again line by
    // line, to find where the failures are.
    if (ok) return converted;
    // Find the characters that have no form, line by line (lines as the compiler splits them).
    converted.clear();
    size_t start = 0;
    int line = 1;
    // The test uses <= so that text after the last '\n', even when empty, is still converted. The
    // loop ends at the break once no newline follows.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        const std::string part = text.substr(start, end - start);
        bool line_ok = true;
        converted += kit::utf8_to_sjis(part, &line_ok);
        if (!line_ok) {
            for (size_t i = 0; i < part.size();) {
                size_t len = 1;
                const unsigned char c = static_cast<unsigned char>(part[i]);
                // A byte of 0xC0 or more takes its following continuation bytes with it. For
                // example, E3 81 82 forms one character of length 3. A stray continuation byte, or
                // a lead byte with nothing after it, stands alone with length 1.
                if (c >= 0xC0) {
                    while (i + len < part.size() && (static_cast<unsigned char>(part[i + len]) & 0xC0) == 0x80) len++;
                }
                const std::string ch = part.substr(i, len);
                bool ch_ok = true;
                kit::utf8_to_sjis(ch, &ch_ok);
                if (!ch_ok) {
                    // A character of several bytes that fails has no code page 932 form. A single
                    // failing byte is reported as not UTF-8.
                    const bool valid = c >= 0xC0 && len > 1;
                    problems->push_back(file_label + ":" + std::to_string(line) + ": " +
                                        (valid ? "\"" + ch + "\" has no code page 932 form"
                                               : std::string("bytes that are not UTF-8")) +
                                        "; compiled as \"?\"");
                }
                i += len;
            }
        }
        if (nl == std::string::npos) break;
        converted += '\n';
        start = nl + 1;
        line++;
    }
    return converted;
}

}  // namespace velatool

int run_compile_command(int argc, char** argv) {
    std::string game_dir, defs, out_dir;
    // cp932 is the default, so UTF-8 sources need --encoding. A value of -1 for the modes means
    // the option was not given; it becomes 0 below.
    velatool::SourceEncoding encoding = velatool::SourceEncoding::Cp932;
    int wait_mode = -1, name_style = -1;
    std::vector<std::string> sources;
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and steps i past it. It is false when the
        // option is the last argument.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--game") {
            if (!value(&game_dir)) return usage_error("--game needs a folder");
        } else if (a == "--wait-mode" || a == "--name-style") {
            int n = 0;
            if (!value(&v) || !parse_int(v.c_str(), &n)) return usage_error(a + " needs a number 0-255");
            (a == "--wait-mode" ? wait_mode : name_style) = n;
        } else if (a == "--defs") {
            if (!value(&defs)) return usage_error("--defs needs a file");
        } else if (a == "--encoding") {
            if (!value(&v) || !velatool::parse_source_encoding(v, &encoding))
                return usage_error("--encoding is cp932, utf-8 or auto");
        } else if (a == "-o") {
            if (!value(&out_dir)) return usage_error("-o needs a folder");
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            sources.push_back(a);
        }
    }
    if (sources.empty()) return usage_error("no source given");
    // --game fills g_def from the title, so explicit modes would conflict with it.
    if (!game_dir.empty() && (wait_mode >= 0 || name_style >= 0))
        return usage_error("--game takes the text modes from the title; leave out --wait-mode and --name-style");

    // The reset comes before g_def is filled, so that the loaded definition survives.
    vela::reset_compile_state();
    if (!game_dir.empty()) {
        if (!load_title_definition(game_dir)) {
            std::cerr << (fs::path(game_dir) / vela::kGameDefinitionFile).string() << ": cannot read the file\n";
            return 1;
        }
    } else {
        vela::g_def.text_wait_mode = std::max(wait_mode, 0);
        vela::g_def.name_line_style = std::max(name_style, 0);
    }

    bool messages = false;
    bool failed = false;
    // A read failure marks the run as failed. Encoding problems are printed and count as messages,
    // which decides the exit code.
    auto read_source = [&](const std::string& path, std::string* out) {
        if (!read_bytes(path, out)) {
            std::cerr << path << ": cannot read the file\n";
            failed = true;
            return false;
        }
        std::vector<std::string> problems;
        *out = velatool::prepare_source(*out, encoding, path, &problems);
        for (const std::string& p : problems) std::cerr << p << '\n';
        messages = messages || !problems.empty();
        return true;
    };

    std::string text;
    if (!defs.empty()) {
        // An unreadable --defs file stops the run. An unreadable source below is only skipped.
        if (!read_source(defs, &text)) return 1;
        vela::load_global_macros(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    } else {
        vela::load_global_macros(nullptr, 0);
    }
    if (!out_dir.empty()) {
        std::error_code ec;
        // A failure here is ignored; it shows up later as a write failure for each output.
        fs::create_directories(out_dir, ec);
    }
    for (const std::string& source : sources) {
        if (!read_source(source, &text)) continue;
        vela::compile_source(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        print_messages(source);
        messages = messages || !vela::g_compile.messages.empty();
        const fs::path src(source);
        const std::string name = compiled_file_name(src.filename().string());
        // Without -o, each compiled file goes next to its source.
        const fs::path target = out_dir.empty() ? src.parent_path() / name : fs::path(out_dir) / name;
        if (!write_bytes(target, vela::build_compiled_image())) {
            std::cerr << target.string() << ": cannot write the file\n";
            failed = true;
        }
    }
    // Exit 1 when any source could not be read or any output could not be written. Otherwise exit
    // 2 when any compiler or encoding message was printed, else 0.
    if (failed) return 1;
    return messages ? 2 : 0;
}

int run_compile_title_command(int argc, char** argv) {
    bool force = false;
    std::string dir;
    // Takes one folder plus --force; a second folder or any other option is a usage error.
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--force") force = true;
        else if (dir.empty() && !(a.size() > 1 && a[0] == '-')) dir = a;
        else {
            std::cerr << "velatool compile-title: unexpected argument " << a << "\n"
                      << "usage: velatool compile-title [--force] DIR\n";
            return 2;
        }
    }
    if (dir.empty()) {
        std::cerr << "usage: velatool compile-title [--force] DIR\n";
        return 2;
    }
    vela::reset_compile_state();
    if (!load_title_definition(dir)) {
        std::cerr << (fs::path(dir) / vela::kGameDefinitionFile).string() << ": cannot read the file\n";
        return 1;
    }
    // The script folder is found without regard to case. When there is none, the sources are read
    // from the title folder itself.
    const fs::path script_dir_path = find_ignoring_case(dir, "script");
    std::error_code ec;
    const bool has_script_dir = !script_dir_path.empty() && fs::is_directory(script_dir_path, ec);
    const fs::path folder = has_script_dir ? script_dir_path : fs::path(dir);
    // The compiler reaches the sources through the kit's files, inside the title folder.
    struct TitleFolder {
        // previous is taken before set_title_folder below, and the destructor puts it back on
        // every return path.
        std::string previous = kit::title_folder();
        ~TitleFolder() { kit::set_title_folder(previous); }
    } restore;
    kit::set_title_folder(dir);
    // Empty when the sources sit directly in the title folder.
    vela::g_compile.source_folder = has_script_dir ? kit::utf8_to_sjis(script_dir_path.filename().string()) : "";

    // The sources, by upper-cased name.
    std::vector<std::pair<std::string, std::string>> scripts;  // (Shift-JIS name, file name)
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Three characters is the shortest name of the form "X.S".
        if (!it->is_regular_file(ec) || file.size() < 3) continue;
        if (file[file.size() - 2] != '.' || (file.back() != 'S' && file.back() != 's')) continue;
        bool ok = true;
        // The key is the stem converted to Shift-JIS and upper-cased. A stem with no code page 932
        // form stops the whole command.
        std::string name = vela::sjis_upper(kit::utf8_to_sjis(file.substr(0, file.size() - 2), &ok));
        if (!ok) {
            std::cerr << (folder / file).string() << ": the name has no code page 932 form\n";
            return 1;
        }
        scripts.push_back({name, file});
    }
    // Sorting places equal keys next to each other. For example, "start.s" and "START.S" both give
    // "START" and are rejected as duplicates. The sorted order is also the compile and pack order.
    std::sort(scripts.begin(), scripts.end());
    for (size_t i = 1; i < scripts.size(); i++) {
        if (scripts[i].first == scripts[i - 1].first) {
            std::cerr << (folder / scripts[i].second).string() << ": the same script name as "
                      << scripts[i - 1].second << "\n";
            return 1;
        }
    }

    // The global macros: _DEF.S when the title has one.
    {
        const fs::path def = find_ignoring_case(folder, "_DEF.S");
        std::string text;
        // A missing _DEF.S is not an error: the macros are then loaded from zero bytes. An
        // unreadable one stops the run.
        if (!def.empty() && !read_bytes(def, &text)) {
            std::cerr << def.string() << ": cannot read the file\n";
            return 1;
        }
        vela::load_global_macros(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    bool messages = false;
    int compiled = 0;
    std::vector<std::string> names;
    for (const auto& [name, file] : scripts) {
        // Cleared for each script, because a script that is up to date leaves the messages of the
        // previous one.
        vela::g_compile.messages.clear();
        // Mode 2 with --force, otherwise 1. A negative result stops everything, and 1 counts as
        // compiled. Any other result is counted as up to date and prints nothing.
        const int r = vela::compile_to_file(name, force ? 2 : 1);
        if (r < 0) {
            std::cerr << (folder / file).string() << ": cannot compile or write its compiled file\n";
            return 1;
        }
        if (r == 1) {
            compiled++;
            print_messages((folder / file).string());
            messages = messages || !vela::g_compile.messages.empty();
        }
        // Every script is packed, whether it was compiled now or not.
        names.push_back(name);
    }
    std::string error;
    if (!vela::pack_script_archive(names, "vl_scr.vla", &error)) {
        std::cerr << (fs::path(dir) / "vl_scr.vla").string() << ": " << error << "\n";
        return 1;
    }
    std::cout << "compiled " << compiled << " of " << scripts.size() << " scripts ("
              << scripts.size() - static_cast<size_t>(compiled) << " up to date); packed "
              << names.size() << " into " << (fs::path(dir) / "vl_scr.vla").string() << "\n";
    // Failures have already returned 1, so only compiler messages can make this 2.
    return messages ? 2 : 0;
}
