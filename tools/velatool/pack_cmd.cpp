// velatool pack / inspect ARCHIVE / extract.
//
// Engine-format archives (scripts, pictures, music) are written as the engine reads them: a
// 16-byte header ("VLN0" for scripts, "VLG1" for pictures, "VLM0" for music), the entry table
// (entry size = longest name + 1 + the 12 or 8 bytes of the numeric fields), then the entries'
// data back to back in the order given. Kit archives use the kit's container (platform/kit.h).
// Every archive is written to a temporary file and renamed into place, so that a failed pack
// leaves no half archive behind.
#include "velatool/pack_cmd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <unordered_set>

#include "platform/kit.h"
#include "platform/kit_bytes.h"
#include "resources/file.h"
#include "resources/file_codec.h"
#include "script/compile.h"
#include "script/script_slots.h"
#include "velatool/image_cmd.h"

namespace fs = std::filesystem;

namespace velatool {
namespace {

using kit::le16;
using kit::le32;
using kit::put_le16;
using kit::put_le32;

// make_script_archive refuses a set of scripts whose line counts add up to more than this.
constexpr uint64_t kReadFlagCount = 524288;   // read-text flags of a game

bool read_host_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the file";
        return false;
    }
    // The whole file is read; only a bad() stream counts as a read error, since reaching the end
    // sets failbit.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = path + ": read error";
        return false;
    }
    return true;
}

// Reads size bytes at offset of a host file; false when they are not all there.
bool read_host_range(std::ifstream& in, uint64_t offset, size_t size, std::vector<uint8_t>* out) {
    out->resize(size);
    // clear() drops an end-of-file or fail state left by an earlier read, which would otherwise
    // make seekg and read fail. A short read leaves the stream failed, so the result is false; a
    // size of 0 succeeds when the seek does.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (size > 0) in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size));
    return static_cast<bool>(in);
}

void add_error(std::string* errors, const std::string& line) { *errors += line + "\n"; }

// The checks of a compiled script file.
bool check_compiled(const std::string& path, const std::vector<uint8_t>& data,
                    std::string* errors) {
    // Header layout used here and in make_script_archive: le32 body length at 0, le32 code length
    // at 4, le16 line count at 12. A 116-byte file must say body 100, and its code length may be
    // at most 100 and at most kSlotCodeCapacity.
    if (data.size() < 16) {
        add_error(errors, path + ": shorter than the 16-byte header of a compiled script");
        return false;
    }
    uint64_t body = le32(data.data());
    uint32_t code = le32(data.data() + 4);
    if (16 + body != data.size()) {
        add_error(errors, path + ": the file is " + std::to_string(data.size()) +
                              " bytes but its header says 16 + " + std::to_string(body) +
                              " (not a compiled script, or damaged)");
        return false;
    }
    if (code > body) {
        add_error(errors, path + ": code length " + std::to_string(code) + " runs past the body");
        return false;
    }
    if (code > vela::kSlotCodeCapacity) {
        add_error(errors, path + ": code of " + std::to_string(code) +
                              " bytes does not fit a script slot (" +
                              std::to_string(vela::kSlotCodeCapacity) + ")");
        return false;
    }
    return true;
}

// Entry names of the inputs (file stems, or music numbers); a name given twice is an error.
bool entry_names(PackFamily family, const std::vector<std::string>& inputs,
                 std::vector<std::string>* names, std::string* errors) {
    // Every input is checked even after an error so that all bad names are reported at once. On
    // true, names holds one name per input, in input order, which callers rely on to index names
    // by input position.
    std::set<std::string> seen;
    for (const std::string& in : inputs) {
        std::string name;
        bool ok = family == PackFamily::Music ? music_entry_name(in, &name, errors)
                                              : stem_entry_name(in, &name, errors);
        if (!ok) continue;
        if (!seen.insert(name).second) {
            add_error(errors, in + ": entry name " + kit::sjis_to_utf8(name) + " is given twice");
            continue;
        }
        names->push_back(name);
    }
    // Relies on *errors being empty on entry, as pack_archive ensures.
    return errors->empty();
}

bool pack_scripts(const std::string& out, const std::vector<std::string>& inputs,
                  std::string* errors) {
    std::vector<std::string> names;
    if (!entry_names(PackFamily::Scripts, inputs, &names, errors)) return false;
    std::vector<vela::ScriptArchiveEntry> entries;
    for (size_t i = 0; i < inputs.size(); i++) {
        vela::ScriptArchiveEntry e;
        std::string error;
        // A failed read or check adds its message and moves on; the archive is built only when no
        // input failed.
        if (!read_host_file(inputs[i], &e.image, &error)) {
            add_error(errors, error);
            continue;
        }
        if (!check_compiled(inputs[i], e.image, errors)) continue;
        e.name = names[i];
        entries.push_back(std::move(e));
    }
    std::vector<uint8_t> archive;
    if (!errors->empty() || !make_script_archive(entries, out, &archive, errors)) return false;
    return write_file_replacing(out, archive.data(), archive.size(), errors);
}

bool pack_data(PackFamily family, const std::string& out, const std::vector<std::string>& inputs,
               std::string* errors) {
    std::vector<std::string> names;
    if (!entry_names(family, inputs, &names, errors)) return false;
    // Called by write_data_archive once per entry: pictures are encoded from their source image,
    // music files are copied as they are but must begin with the "WADY" magic.
    auto data = [&](size_t i, std::vector<uint8_t>* bytes, std::string* errs) {
        std::string error;
        bool ok = family == PackFamily::Pictures ? encode_picture(inputs[i], bytes, &error)
                                                 : read_host_file(inputs[i], bytes, &error);
        if (ok && family == PackFamily::Music &&
            (bytes->size() < 4 || std::memcmp(bytes->data(), "WADY", 4) != 0)) {
            error = inputs[i] + ": not a streamed-music file (it does not start with \"WADY\")";
            ok = false;
        }
        if (!ok) add_error(errs, error);
        return ok;
    };
    return write_data_archive(family, out, names, data, nullptr, errors);
}

bool pack_kit(const std::string& out, const std::vector<std::string>& inputs, std::string* errors) {
    std::vector<kit::KitArchiveInput> entries;
    if (!collect_kit_inputs(inputs, &entries, errors)) return false;
    std::string error;
    if (!kit::write_kit_archive(out, entries, &error)) {
        add_error(errors, error);
        return false;
    }
    return true;
}

}  // namespace

// The entry name is the file stem converted to Shift-JIS and passed through vela::upper_name, so
// "scene1.cmp" gives the upper-cased form of "scene1".
bool stem_entry_name(const std::string& path, std::string* name, std::string* errors) {
    bool ok = false;
    std::string sjis = kit::utf8_to_sjis(fs::path(path).stem().string(), &ok);
    if (!ok) {
        add_error(errors, path + ": the file name has characters without a Shift-JIS form");
        return false;
    }
    if (sjis.empty()) {
        add_error(errors, path + ": the file name gives an empty entry name");
        return false;
    }
    *name = vela::upper_name(sjis);
    return true;
}

bool music_entry_name(const std::string& path, std::string* name, std::string* errors) {
    std::string stem = fs::path(path).stem().string();
    // start walks back over the trailing digits; at most 5 digits are taken, so stoul cannot
    // overflow before the 65535 check.
    size_t end = stem.size(), start = end;
    while (start > 0 && stem[start - 1] >= '0' && stem[start - 1] <= '9') start--;
    if (start == end || end - start > 5 || std::stoul(stem.substr(start, end - start)) > 65535) {
        add_error(errors, path + ": the file name must end with the music number (1 to 65535), as in M01 or bgm_12");
        return false;
    }
    char buf[16];
    // The number is written with at least two digits: "bgm_12" gives M12, "M5" gives M05, "x123"
    // gives M123.
    std::snprintf(buf, sizeof buf, "M%02lu", std::stoul(stem.substr(start, end - start)));
    *name = buf;
    return true;
}

bool write_file_replacing(const std::string& path, const uint8_t* data, size_t size,
                          std::string* errors) {
    // The data goes to PATH.tmp first and is renamed over PATH only after a complete write; on any
    // failure the temporary file is removed and PATH is left as it was.
    const std::string tmp = path + ".tmp";
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    if (file) file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    file.close();
    std::error_code ec;
    if (!file) {
        fs::remove(tmp, ec);
        add_error(errors, path + ": cannot write");
        return false;
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        add_error(errors, path + ": cannot write: " + ec.message());
        return false;
    }
    return true;
}

bool make_script_archive(const std::vector<vela::ScriptArchiveEntry>& entries,
                         const std::string& label, std::vector<uint8_t>* archive,
                         std::string* errors) {
    // Sums the le16 line count at offset 12 of each image; images shorter than the header add
    // nothing.
    uint64_t lines = 0;
    for (const vela::ScriptArchiveEntry& e : entries)
        if (e.image.size() >= 16) lines += le16(e.image.data() + 12);
    if (lines > kReadFlagCount) {
        add_error(errors, label + ": the scripts have " + std::to_string(lines) +
                              " lines in all, more than the " + std::to_string(kReadFlagCount) +
                              " that the game's read flags can track");
        return false;
    }
    std::string error;
    if (!vela::build_script_archive(entries, archive, &error)) {
        add_error(errors, label + ": " + error);
        return false;
    }
    return true;
}

bool write_data_archive(PackFamily family, const std::string& out,
                        const std::vector<std::string>& names, const EntryData& data,
                        std::vector<uint64_t>* offsets, std::string* errors) {
    // Each table row holds the name, at least one zero byte, then le32 size and le32 offset. Names
    // "BG_ROOM" and "BG" give entry_size 7 + 1 + 8 = 16, and two entries end the table at
    // kArchiveHeaderSize + 32.
    size_t longest = 0;
    for (const std::string& n : names) longest = std::max(longest, n.size());
    const size_t entry_size = longest + 1 + 8;
    if (entry_size > 0xFFFF) add_error(errors, out + ": an entry name is too long");
    if (names.size() > 0xFFFF) add_error(errors, out + ": more than 65535 entries");
    if (!errors->empty()) return false;

    const uint64_t table_end = vela::kArchiveHeaderSize + entry_size * names.size();
    // The header and table are written first as zeros to reserve their space, filled in while the
    // data streams out, and written again at the start once every entry is known.
    std::vector<uint8_t> head(static_cast<size_t>(table_end), 0);
    const std::string tmp = out + ".tmp";
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    if (!file) {
        add_error(errors, out + ": cannot write");
        return false;
    }
    file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    uint64_t offset = table_end;
    std::vector<uint8_t> bytes;
    if (offsets != nullptr) offsets->assign(names.size(), 0);
    for (size_t i = 0; i < names.size(); i++) {
        bytes.clear();
        // A failed entry leaves its row zero and the loop goes on to report the rest; the archive
        // is then discarded because errors is no longer empty.
        if (!data(i, &bytes, errors)) continue;
        // Offsets and sizes are stored as 32 bits, so data may not run past 0xFFFFFFFF.
        if (offset + bytes.size() > 0xFFFFFFFFull) {
            add_error(errors, out + ": the archive would be larger than 4 GiB");
            break;
        }
        uint8_t* row = head.data() + vela::kArchiveHeaderSize + i * entry_size;
        std::memcpy(row, names[i].data(), names[i].size());
        put_le32(row + entry_size - 8, static_cast<uint32_t>(bytes.size()));
        put_le32(row + entry_size - 4, static_cast<uint32_t>(offset));
        if (offsets != nullptr) (*offsets)[i] = offset;
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        offset += bytes.size();
    }
    if (errors->empty()) {
        // Only pictures and music reach this function, so any family but Pictures gets the music
        // magic.
        std::memcpy(head.data(), family == PackFamily::Pictures ? "VLG1" : "VLM0", 4);
        put_le16(head.data() + 4, static_cast<uint32_t>(entry_size));
        put_le16(head.data() + 6, static_cast<uint32_t>(names.size()));
        file.seekp(0);
        file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        file.close();
        if (!file) add_error(errors, out + ": write error");
    }
    file.close();
    std::error_code ec;
    if (errors->empty()) {
        fs::rename(tmp, out, ec);
        if (ec) add_error(errors, out + ": cannot write: " + ec.message());
    }
    // Any error, including a failed rename, removes the temporary file so no partial archive
    // remains.
    if (!errors->empty()) fs::remove(tmp, ec);
    return errors->empty();
}

bool collect_kit_inputs(const std::vector<std::string>& inputs,
                        std::vector<kit::KitArchiveInput>* entries, std::string* errors) {
    for (const std::string& in : inputs) {
        std::error_code ec;
        std::vector<std::pair<std::string, std::string>> found;   // (name UTF-8, path)
        // A folder is walked recursively and each regular file is named by its path relative to
        // the folder with '\' separators, so a file a/b.ogg inside the folder gives "a\b.ogg".
        if (fs::is_directory(in, ec)) {
            for (auto it = fs::recursive_directory_iterator(in, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                if (!it->is_regular_file()) continue;
                std::string rel = it->path().lexically_relative(in).generic_string();
                std::replace(rel.begin(), rel.end(), '/', '\\');
                found.emplace_back(rel, it->path().string());
            }
            if (ec) add_error(errors, in + ": cannot list the folder: " + ec.message());
            // Sorting the names of one folder gives a stable entry order whatever order the
            // directory listing returns.
            std::sort(found.begin(), found.end());
        } else if (fs::is_regular_file(in, ec)) {
            // A single file is named by its file name alone, without any folder part.
            found.emplace_back(fs::path(in).filename().string(), in);
        } else {
            add_error(errors, in + ": no such file or folder");
        }
        for (auto& [name, path] : found) {
            bool ok = false;
            std::string sjis = kit::utf8_to_sjis(name, &ok);
            if (!ok) {
                add_error(errors, path + ": the file name has characters without a Shift-JIS form");
                continue;
            }
            entries->push_back({sjis, path});
        }
    }
    return errors->empty();
}

namespace {

// ---------------------------------------------------------------------------------------------
// Reading archives for inspect and extract
// ---------------------------------------------------------------------------------------------

struct Opened {
    // Set when the file begins with "VKAR"; then only kit_entries and kit_error are used,
    // otherwise archive, entry_size and kind.
    bool kit = false;
    vela::ArchiveKind kind = vela::ArchiveKind::Pictures;
    vela::Archive archive;                    // engine format
    std::vector<kit::KitArchiveEntry> kit_entries;
    // A listing problem of a kit archive; inspect and extract report it but still go on with
    // whatever entries are listed.
    std::string kit_error;
    // The first up to 4 bytes of the file, zero-padded when the file is shorter.
    uint8_t magic[4] = {};
    size_t entry_size = 0;
    uint64_t file_size = 0;
};

// Only s is lowered, so prefix must be given in lower case.
bool starts_with_ci(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

bool open_for_reading(const std::string& path, Opened* o, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    if (!in || ec) {
        *error = path + ": cannot read the file";
        return false;
    }
    o->file_size = size;
    std::vector<uint8_t> bytes;
    // Files shorter than the header are still opened; head then stays below 16, no table is read,
    // and parse_archive_table sees only the short bytes.
    size_t head = static_cast<size_t>(std::min<uint64_t>(size, vela::kArchiveHeaderSize));
    if (!read_host_range(in, 0, head, &bytes)) {
        *error = path + ": read error";
        return false;
    }
    std::memcpy(o->magic, bytes.data(), std::min<size_t>(head, 4));
    if (head >= 4 && std::memcmp(bytes.data(), "VKAR", 4) == 0) {
        o->kit = true;
        if (!kit::list_kit_archive(path, &o->kit_entries, &o->kit_error)) o->kit_entries.clear();
        return true;
    }
    // The family: by the file name when it is one of the engine's, else by the header.
    const std::string file = fs::path(path).filename().string();
    // A file named like the engine's own archives decides the family by name; otherwise byte 2 'N'
    // with byte 3 '0' means scripts, byte 3 '1' means pictures, and anything else is read as
    // music.
    if (starts_with_ci(file, "vl_scr")) o->kind = vela::ArchiveKind::Scripts;
    else if (starts_with_ci(file, "vl_gra")) o->kind = vela::ArchiveKind::Pictures;
    else if (starts_with_ci(file, "vl_bgm")) o->kind = vela::ArchiveKind::Music;
    else if (head == 16 && bytes[2] == 'N' && bytes[3] == '0') o->kind = vela::ArchiveKind::Scripts;
    else if (head == 16 && bytes[3] == '1') o->kind = vela::ArchiveKind::Pictures;
    else o->kind = vela::ArchiveKind::Music;
    if (head == 16) {
        o->entry_size = le16(bytes.data() + 4);
        // The table read is clipped to the bytes left in the file, so a damaged entry count cannot
        // ask for more than exists.
        uint64_t table = std::min<uint64_t>(static_cast<uint64_t>(o->entry_size) * le16(bytes.data() + 6),
                                            size - head);
        std::vector<uint8_t> rest;
        if (!read_host_range(in, head, static_cast<size_t>(table), &rest)) {
            *error = path + ": read error";
            return false;
        }
        bytes.insert(bytes.end(), rest.begin(), rest.end());
    }
    // The whole file size is passed so that entries pointing past the end can be judged; a damaged
    // table is not an error here but is left for the caller to find.
    vela::parse_archive_table(o->kind, bytes.data(), bytes.size(), size, &o->archive);
    return true;
}

const char* kind_word(vela::ArchiveKind k) {
    switch (k) {
    case vela::ArchiveKind::Scripts: return "script archive";
    case vela::ArchiveKind::Pictures: return "picture archive";
    case vela::ArchiveKind::Music: return "music archive";
    }
    return "";
}

// Whether row i is the one a lookup of its name finds.
bool indexed(const vela::Archive& a, size_t i) {
    // With duplicate names the index points at only one row; any other row of that name is never
    // found by a lookup.
    auto it = a.index.find(a.names[i]);
    return it != a.index.end() && it->second == i;
}

// A file name for an entry name: one path component, nothing that leaves the folder.
bool safe_component(const std::string& utf8) {
    // Rejects the empty name, "." and "..", both separators and NUL, so the name stays a single
    // entry inside the output folder.
    return !utf8.empty() && utf8 != "." && utf8 != ".." && utf8.find('/') == std::string::npos &&
           utf8.find('\\') == std::string::npos && utf8.find('\0') == std::string::npos;
}

bool write_host_file(const fs::path& path, const uint8_t* data, size_t size, std::string* errors) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        add_error(errors, path.string() + ": cannot write");
        return false;
    }
    return true;
}

}  // namespace

bool parse_pack_family(const std::string& word, PackFamily* family) {
    // The voices, sounds, png, frames and movies words are all other names for the kit family.
    static const std::map<std::string, PackFamily> kWords = {
        {"scripts", PackFamily::Scripts}, {"pictures", PackFamily::Pictures},
        {"music", PackFamily::Music},     {"kit", PackFamily::Kit},
        {"voices", PackFamily::Kit},      {"sounds", PackFamily::Kit},
        {"png", PackFamily::Kit},         {"frames", PackFamily::Kit},
        {"movies", PackFamily::Kit}};
    auto it = kWords.find(word);
    if (it == kWords.end()) return false;
    *family = it->second;
    return true;
}

bool pack_archive(PackFamily family, const std::string& out, const std::vector<std::string>& inputs,
                  std::string* errors) {
    // errors is cleared first, since the packers judge success by errors being empty.
    errors->clear();
    if (family == PackFamily::Kit) return pack_kit(out, inputs, errors);
    if (family == PackFamily::Scripts) return pack_scripts(out, inputs, errors);
    return pack_data(family, out, inputs, errors);
}

std::string inspect_archive(const std::string& path, bool* ok) {
    Opened o;
    std::string error;
    *ok = true;
    if (!open_for_reading(path, &o, &error)) {
        *ok = false;
        return "! " + error + "\n";
    }
    std::string text;
    char line[512];
    if (o.kit) {
        std::snprintf(line, sizeof line, "%s: kit archive, %zu entries, %llu bytes\n", path.c_str(),
                      o.kit_entries.size(), static_cast<unsigned long long>(o.file_size));
        text += line;
        if (!o.kit_error.empty()) {
            text += "! " + o.kit_error + "\n";
            *ok = false;
        }
        text += "  OFFSET        SIZE  NAME\n";
        for (const kit::KitArchiveEntry& e : o.kit_entries) {
            std::snprintf(line, sizeof line, "  %10llu  %10llu  %s%s\n", static_cast<unsigned long long>(e.offset),
                          static_cast<unsigned long long>(e.size), kit::sjis_to_utf8(e.name).c_str(),
                          e.inside ? "" : "  ! data beyond the end of the file (missing)");
            text += line;
            if (!e.inside) *ok = false;
        }
        return text;
    }
    const vela::Archive& a = o.archive;
    char magic[5] = {};
    // Bytes outside printable ASCII are shown as '?' so a damaged header cannot garble the
    // listing.
    for (int i = 0; i < 4; i++)
        magic[i] = (o.magic[i] >= 0x20 && o.magic[i] < 0x7F) ? static_cast<char>(o.magic[i]) : '?';
    std::snprintf(line, sizeof line, "%s: %s \"%s\", %zu entries of %zu bytes, %llu bytes\n", path.c_str(),
                  kind_word(o.kind), magic, a.names.size(), o.entry_size,
                  static_cast<unsigned long long>(o.file_size));
    text += line;
    if (!a.problem.empty()) {
        text += "! " + a.problem + "\n";
        *ok = false;
    }
    const bool scripts = o.kind == vela::ArchiveKind::Scripts;
    text += scripts ? "  OFFSET        SIZE   LINE_BASE  NAME\n" : "  OFFSET        SIZE  NAME\n";
    for (size_t i = 0; i < a.names.size(); i++) {
        const uint64_t off = a.data_offset[i], len = a.data_size[i];
        // Comparing len with file_size - off, after checking off, avoids the overflow that off +
        // len could hit.
        const bool inside = off <= o.file_size && len <= o.file_size - off;
        std::string note;
        if (!inside) note = "  ! data beyond the end of the file (missing)";
        else if (!indexed(a, i)) note = "  (hidden by an earlier entry of the same name)";
        // Only data beyond the end makes the result fail; a hidden duplicate is just noted.
        if (!inside) *ok = false;
        if (scripts)
            std::snprintf(line, sizeof line, "  %10u  %10u  %10d  %s%s\n", a.data_offset[i], a.data_size[i],
                          a.read_flag_base[i], kit::sjis_to_utf8(a.names[i]).c_str(), note.c_str());
        else
            std::snprintf(line, sizeof line, "  %10u  %10u  %s%s\n", a.data_offset[i], a.data_size[i],
                          kit::sjis_to_utf8(a.names[i]).c_str(), note.c_str());
        text += line;
    }
    return text;
}

bool extract_archive(const std::string& path, const std::string& out_dir,
                     const std::vector<std::string>& names, bool raw, std::string* errors) {
    errors->clear();
    Opened o;
    std::string error;
    if (!open_for_reading(path, &o, &error)) {
        add_error(errors, error);
        return false;
    }
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec) {
        add_error(errors, out_dir + ": cannot make the folder: " + ec.message());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // Wanted names, matched upper-cased (kit names with '/' read as '\').
    std::map<std::string, bool> wanted;
    for (const std::string& n : names) {
        std::string key = vela::upper_name(kit::utf8_to_sjis(n));
        std::replace(key.begin(), key.end(), '/', '\\');
        wanted[key] = false;
    }
    auto want = [&](const std::string& sjis_name) {
        // With no names given, every entry is wanted.
        if (wanted.empty()) return true;
        std::string key = vela::upper_name(sjis_name);
        auto it = wanted.find(key);
        if (it == wanted.end()) return false;
        it->second = true;
        return true;
    };
    std::vector<uint8_t> data;
    if (o.kit) {
        if (!o.kit_error.empty()) add_error(errors, path + ": " + o.kit_error);
        std::unordered_set<std::string> done;
        for (const kit::KitArchiveEntry& e : o.kit_entries) {
            if (!want(e.name)) continue;
            std::string utf8 = kit::sjis_to_utf8(e.name);
            // Kit names are compared upper-cased, so of entries that differ only in case or
            // repeat, only the first in list order is written.
            if (!done.insert(vela::upper_name(e.name)).second) continue;   // the first one wins
            fs::path target = out_dir;
            std::string part;
            bool safe = true;
            // The name is split on both '\' and '/', and every component must pass safe_component,
            // so a name like "..\x" or one with an empty component is refused.
            for (size_t i = 0; i <= utf8.size(); i++) {
                if (i == utf8.size() || utf8[i] == '\\' || utf8[i] == '/') {
                    if (!safe_component(part)) safe = false;
                    target /= part;
                    part.clear();
                } else {
                    part += utf8[i];
                }
            }
            if (!safe) {
                add_error(errors, path + ": entry '" + utf8 + "' has a name that cannot be a file inside " + out_dir);
                continue;
            }
            if (!e.inside || !read_host_range(in, e.offset, static_cast<size_t>(e.size), &data)) {
                add_error(errors, path + ": entry '" + utf8 + "': data beyond the end of the file");
                continue;
            }
            // Errors of create_directories are ignored here; a missing folder makes
            // write_host_file report the entry.
            fs::create_directories(target.parent_path(), ec);
            write_host_file(target, data.data(), data.size(), errors);
        }
    } else {
        const vela::Archive& a = o.archive;
        if (!a.problem.empty()) add_error(errors, path + ": " + a.problem);
        for (size_t i = 0; i < a.names.size(); i++) {
            const std::string utf8 = kit::sjis_to_utf8(a.names[i]);
            // want() runs before the hidden check, so a name counts as found even when its own row
            // is hidden by the indexed one.
            if (!want(a.names[i])) continue;
            const uint64_t off = a.data_offset[i], len = a.data_size[i];
            if (off > o.file_size || len > o.file_size - off) {
                add_error(errors, path + ": entry " + utf8 + ": data beyond the end of the file");
                continue;
            }
            if (!indexed(a, i)) continue;   // hidden by an earlier entry of the same name
            if (!safe_component(utf8)) {
                add_error(errors, path + ": entry '" + utf8 + "' has a name that cannot be a file name");
                continue;
            }
            if (!read_host_range(in, off, static_cast<size_t>(len), &data)) {
                add_error(errors, path + ": entry " + utf8 + ": read error");
                continue;
            }
            if (o.kind == vela::ArchiveKind::Scripts) {
                // Compiled scripts are written with a .CMP extension added to the entry name.
                write_host_file(fs::path(out_dir) / (utf8 + ".CMP"), data.data(), data.size(), errors);
            } else if (o.kind == vela::ArchiveKind::Pictures && !raw) {
                std::string decode_error;
                // The decoded picture is a handle that must be released with delete_pixel_image
                // whenever it is not negative, also after a failed PNG write.
                int h = vela::decode_compressed_picture(data.data(), data.size(), &decode_error);
                int w = 0, hh = 0;
                if (h < 0 || !decode_error.empty() || !kit::pixel_image_size(h, &w, &hh)) {
                    add_error(errors, path + ": entry " + utf8 + ": not a valid compressed picture" +
                                          (decode_error.empty() ? "" : ": " + decode_error) +
                                          " (--raw extracts it as stored)");
                } else if (!kit::write_png_file((fs::path(out_dir) / (utf8 + ".png")).string(),
                                                kit::pixel_image_pixels(h), w, hh, &error)) {
                    add_error(errors, error);
                }
                if (h >= 0) kit::delete_pixel_image(h);
            } else {
                write_host_file(fs::path(out_dir) / utf8, data.data(), data.size(), errors);
            }
        }
    }
    for (const auto& [name, found] : wanted)
        if (!found) add_error(errors, path + ": no entry named " + kit::sjis_to_utf8(name));
    return errors->empty();
}

}  // namespace velatool

int run_pack_command(int argc, char** argv) {
    // argv holds the arguments after "pack": the family word, the output archive, then at least
    // one input.
    if (argc < 3) {
        std::fprintf(stderr, "usage: velatool pack FAMILY OUT.vla INPUTS...\n"
                             "  FAMILY: scripts, pictures, music, kit (or voices, sounds, png, frames, movies)\n");
        return 2;
    }
    velatool::PackFamily family;
    if (!velatool::parse_pack_family(argv[0], &family)) {
        std::fprintf(stderr, "velatool pack: unknown family '%s' (scripts, pictures, music, kit, voices, "
                             "sounds, png, frames, movies)\n", argv[0]);
        return 2;
    }
    std::vector<std::string> inputs(argv + 2, argv + argc);
    std::string errors;
    if (!velatool::pack_archive(family, argv[1], inputs, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    return 0;
}

int run_inspect_archive(const std::string& path) {
    bool ok = false;
    std::string text = velatool::inspect_archive(path, &ok);
    std::fputs(text.c_str(), stdout);
    return ok ? 0 : 1;
}

int run_extract_command(int argc, char** argv) {
    bool raw = false;
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) {
        // --raw may stand anywhere; the other arguments keep their order as ARCHIVE, OUT_DIR, then
        // the wanted entry names.
        if (std::strcmp(argv[i], "--raw") == 0) raw = true;
        else args.emplace_back(argv[i]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velatool extract [--raw] ARCHIVE OUT_DIR [NAME...]\n");
        return 2;
    }
    std::vector<std::string> names(args.begin() + 2, args.end());
    std::string errors;
    if (!velatool::extract_archive(args[0], args[1], names, raw, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    return 0;
}
