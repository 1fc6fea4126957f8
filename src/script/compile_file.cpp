// Compiled files and the script archive.
//
// Compiled file (little-endian): int32 body size, int32 code length, uint16 string count,
// uint16 label count, uint16 source line count, uint16 0; then the code, the label offsets
// (uint16 each), the pool strings and the label names, each zero-terminated. The file is
// 16 + body size bytes.
//
// Script archive: "VLN0", uint16 entry size, uint16 entry count, 8 reserved bytes, the entry
// table, then the compiled files in table order. A row is the upper-cased name, NUL-padded to
// entry size - 12, then uint32 read-flag base, uint32 data size, uint32 data offset.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/kit.h"
#include "script/compile.h"
#include "script/sub.h"

namespace vela {

namespace {

// Appends v least significant byte first, keeping only the low `bytes` bytes; higher bits are
// dropped, so 0x12345 written with bytes = 2 comes out as 45 23.
void put_le(std::vector<uint8_t>* out, uint64_t v, int bytes) {
    for (int k = 0; k < bytes; k++) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}
// Reads four bytes at p as a little-endian unsigned value; the caller must make sure four bytes
// are there.
uint32_t get_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string join(const std::string& folder, const std::string& name) {
    // With an empty folder the name is used alone; otherwise a backslash joins them, so "SRC" and
    // "A.S" give "SRC\A.S".
    return folder.empty() ? name : folder + "\\" + name;
}

// Looks in g_compile.source_folder; pack_script_archive also uses this to read .CMP files.
bool read_source(const std::string& sjis_name, std::vector<uint8_t>* data) {
    return kit::read_file(join(g_compile.source_folder, sjis_name), data);
}

}  // namespace

// Body size counts the code, two bytes per label name for its offset, and each string plus its
// terminator; with 10 code bytes, strings "A" and "BC" and one label "L", body is 10 + 2 + 5 + 2 =
// 19 and the image is 35 bytes.
std::vector<uint8_t> build_compiled_image() {
    const CompileState& st = g_compile;
    size_t body = st.code.size() + 2 * st.label_names.size();
    for (const std::string& s : st.strings) body += s.size() + 1;
    for (const std::string& s : st.label_names) body += s.size() + 1;
    std::vector<uint8_t> out;
    out.reserve(16 + body);
    put_le(&out, body, 4);
    put_le(&out, st.code.size(), 4);
    put_le(&out, st.strings.size(), 2);
    put_le(&out, st.label_names.size(), 2);
    // The source line count sits at bytes 12-13, where build_script_archive reads it back for the
    // line bases.
    put_le(&out, st.line_count, 2);
    put_le(&out, 0, 2);
    out.insert(out.end(), st.code.begin(), st.code.end());
    // The body size assumed one offset per label name, so label_offsets and label_names must have
    // the same length for the header to match.
    for (uint16_t offset : st.label_offsets) put_le(&out, offset, 2);
    for (const std::string& s : st.strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    for (const std::string& s : st.label_names) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    return out;
}

bool write_compiled_file(const std::string& sjis_path) {
    std::vector<uint8_t> image = build_compiled_image();
    return kit::write_file(sjis_path, image.data(), image.size());
}

// _DEF.S is read only while global_macros_loaded is false, and this function never sets that flag;
// it returns false only when a file cannot be read, not for errors found by compile_source.
bool compile_script(const std::string& sjis_name) {
    CompileState& st = g_compile;
    std::vector<uint8_t> data;
    if (!st.global_macros_loaded) {
        if (!read_source("_DEF.S", &data)) return false;
        load_global_macros(data.data(), data.size());
    }
    if (!read_source(sjis_upper(sjis_name) + ".S", &data)) return false;
    compile_source(data.data(), data.size());
    return true;
}

// Returns -1 on failure, 0 when mode 1 finds the compiled file newer than its source, and 1 after
// compiling and writing; any other mode always recompiles.
int compile_to_file(const std::string& sjis_name, int mode) {
    const std::string folder = g_compile.source_folder;
    const std::string source_path = kit::resolve_path(join(folder, sjis_upper(sjis_name) + ".S"), true);
    // An empty resolved path means the source was not found.
    if (source_path.empty()) return -1;
    // The compiled file: the source's own name with its last character replaced by "CMP".
    std::string file = kit::utf8_to_sjis(source_path.substr(source_path.rfind('/') + 1));
    file.pop_back();
    file += "CMP";
    const std::string compiled_name = join(folder, file);
    if (mode == 1) {
        const std::string compiled_path = kit::resolve_path(compiled_name, true);
        std::error_code e1, e2;
        if (!compiled_path.empty()) {
            auto source_time = std::filesystem::last_write_time(source_path, e1);
            auto compiled_time = std::filesystem::last_write_time(compiled_path, e2);
            // Equal times, or a failed time query on either file, fall through to recompiling.
            if (!e1 && !e2 && source_time < compiled_time) return 0;
        }
    }
    if (!compile_script(sjis_name)) return -1;
    return write_compiled_file(compiled_name) ? 1 : -1;
}

// Each base is the sum of the line counts before it: counts {3, 5, 2} give bases {0, 3, 8}.
std::vector<uint32_t> compute_line_bases(const std::vector<uint16_t>& line_counts) {
    std::vector<uint32_t> bases;
    bases.reserve(line_counts.size());
    uint32_t base = 0;
    for (uint16_t count : line_counts) {
        bases.push_back(base);
        base += count;
    }
    return bases;
}

// All entries are checked before *out is touched; any failure sets *error and returns false.
bool build_script_archive(const std::vector<ScriptArchiveEntry>& entries, std::vector<uint8_t>* out,
                          std::string* error) {
    size_t longest = 0;
    std::vector<uint16_t> line_counts;
    for (const ScriptArchiveEntry& e : entries) {
        if (e.name.empty()) {
            *error = "a script without a name";
            return false;
        }
        // The length test comes first so get_le32 never reads past a short image; the image must
        // be exactly 16 + its stated body size.
        if (e.image.size() < 16 || e.image.size() != 16 + static_cast<uint64_t>(get_le32(e.image.data()))) {
            *error = "script " + e.name + ": not a whole compiled script (size does not match its header)";
            return false;
        }
        longest = std::max(longest, e.name.size());
        line_counts.push_back(static_cast<uint16_t>(e.image[12] | e.image[13] << 8));
    }
    // The name field is longest + 1 bytes, so every name is followed by at least one NUL, then
    // three uint32 fields; a longest name of 8 gives rows of 21 bytes.
    const size_t entry_size = longest + 13;
    if (entries.size() > 0xFFFF || entry_size > 0xFFFF) {
        *error = "too many scripts or too long a name for one archive";
        return false;
    }
    const std::vector<uint32_t> bases = compute_line_bases(line_counts);
    // The first image begins after the 16-byte header and the table: three 21-byte rows put it at
    // 79.
    uint64_t offset = 16 + static_cast<uint64_t>(entry_size) * entries.size();
    uint64_t total = offset;
    for (const ScriptArchiveEntry& e : entries) total += e.image.size();
    // Offsets and sizes are stored as uint32, so the whole archive must fit in that range.
    if (total > UINT32_MAX) {
        *error = "the archive would pass 4 GB";
        return false;
    }
    out->clear();
    out->reserve(total);
    for (char c : {'V', 'L', 'N', '0'}) out->push_back(static_cast<uint8_t>(c));
    put_le(out, entry_size, 2);
    put_le(out, entries.size(), 2);
    put_le(out, 0, 8);
    for (size_t i = 0; i < entries.size(); i++) {
        const std::string name = sjis_upper(entries[i].name);
        const size_t row = out->size();
        out->insert(out->end(), name.begin(), name.end());
        // Pads the name with zeros up to the name field size.
        out->resize(row + entry_size - 12, 0);
        put_le(out, bases[i], 4);
        put_le(out, entries[i].image.size(), 4);
        put_le(out, offset, 4);
        offset += entries[i].image.size();
    }
    // Images follow in table order, which is what the running offset above assumed.
    for (const ScriptArchiveEntry& e : entries) out->insert(out->end(), e.image.begin(), e.image.end());
    return true;
}

// Each name is upper-cased and NAME.CMP is read from the source folder in the given order; the
// first unreadable file, a failed build or a failed write stops with *error set.
bool pack_script_archive(const std::vector<std::string>& sjis_names, const std::string& sjis_archive,
                         std::string* error) {
    std::vector<ScriptArchiveEntry> entries;
    for (const std::string& name : sjis_names) {
        ScriptArchiveEntry e;
        e.name = sjis_upper(name);
        if (!read_source(e.name + ".CMP", &e.image)) {
            *error = "cannot read " + e.name + ".CMP";
            return false;
        }
        entries.push_back(std::move(e));
    }
    std::vector<uint8_t> archive;
    if (!build_script_archive(entries, &archive, error)) return false;
    if (!kit::write_file(sjis_archive, archive.data(), archive.size())) {
        *error = "cannot write " + sjis_archive;
        return false;
    }
    return true;
}

}  // namespace vela
