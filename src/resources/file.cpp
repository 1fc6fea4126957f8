// The title's archives and the lookup of scripts and pictures by name.
//
// Engine-format archive (little-endian):
//   0   2  "VL"
//   2   1  kind: 'N' for scripts (checked only there)
//   3   1  version: '0' for scripts, '1' for pictures (not checked for music)
//   4   2  entry_size    6  2  entry_count    8  8  reserved
//   16     entry_count rows of entry_size bytes, fields counted back from the end of the row:
//          [name, NUL-terminated][read_flag_base int32, scripts only][data_size][data_offset]
// A header that does not match leaves the archive empty. Rows past the end of the file are
// dropped, and a row whose data does not lie inside the file is treated as missing: the lookup
// goes on as if the row were not there (to a later row of the name, or the archives below).
// Names are indexed (upper-cased name -> first row), which finds what a scan of the name list
// in table order would find.
#include "resources/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/kit.h"
#include "platform/kit_bytes.h"
#include "resources/file_codec.h"
#include "resources/picture_ahead.h"
#include "script/script_slots.h"
#include "script/sub.h"

namespace vela {

// Every archive of the three engine families, the existence flags and path prefixes of the kit
// families, the read flag base of the script in slot 0 and the last error message live here;
// reset_file_state and open_archives rebuild it.
FileState g_file;

namespace {

using kit::le16;
using kit::le32;

// Entry data read for a script load, kept between loads.
std::vector<uint8_t> g_entry_buffer;

// Closes the reader only when one is held, then returns every field of the archive to its default,
// so a closed archive has an empty index and no lookup reaches it.
void close_archive(Archive* a) {
    if (a->reader >= 0) kit::close_file_reader(a->reader);
    *a = Archive{};
}

// Scripts must match all four bytes, pictures skip byte 2 (the kind), and music takes any header,
// so a music table is always parsed. The callers have already made sure that h holds the full
// 16-byte header.
bool header_accepted(ArchiveKind kind, const uint8_t* h) {
    switch (kind) {
    case ArchiveKind::Scripts: return h[0] == 'V' && h[1] == 'L' && h[2] == 'N' && h[3] == '0';
    case ArchiveKind::Pictures: return h[0] == 'V' && h[1] == 'L' && h[3] == '1';
    case ArchiveKind::Music: return true;
    }
    return false;
}

// Bytes at the end of a row that hold the numeric fields.
size_t field_bytes(ArchiveKind kind) { return kind == ArchiveKind::Scripts ? 12 : 8; }

// Turns Shift-JIS names into UTF-8 for error messages only; the lookup keys stay in Shift-JIS.
std::string shown(const std::string& sjis) { return kit::sjis_to_utf8(sjis); }

// Opens archive p of an engine family: reads the header and table, keeps the file open when the
// table has entries. false when the file cannot be opened.
bool open_engine_archive(ArchiveKind kind, int p, Archive* a) {
    // close_archive clears any earlier state, so a second open of the same slot starts fresh.
    close_archive(a);
    a->file_name = archive_file_name(kind, p);
    int reader = kit::open_file_reader(a->file_name);
    // Only a file that cannot be opened gives false; every later failure still returns true with
    // the archive marked as existing.
    if (reader < 0) return false;
    a->exists = true;
    const uint64_t file_size = static_cast<uint64_t>(kit::file_reader_size(reader));
    // Reads at most the header, so a file shorter than 16 bytes leaves a short buffer. That buffer
    // fails the size check and parse_archive_table reports it as too short.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(file_size, kArchiveHeaderSize)));
    bool ok = kit::file_reader_read(reader, 0, bytes.data(), bytes.size());
    if (ok && bytes.size() == kArchiveHeaderSize && header_accepted(kind, bytes.data())) {
        // The table size is entry_size times entry_count, for example 40 × 100 = 4000 bytes. It is
        // capped at the bytes after the header, so a table that claims more than the file holds is
        // cut and its partial rows are dropped by the parse. The subtraction cannot underflow,
        // because a full header was read.
        uint64_t table = static_cast<uint64_t>(le16(bytes.data() + 4)) * le16(bytes.data() + 6);
        table = std::min<uint64_t>(table, file_size - kArchiveHeaderSize);
        bytes.resize(kArchiveHeaderSize + static_cast<size_t>(table));
        ok = kit::file_reader_read(reader, kArchiveHeaderSize, bytes.data() + kArchiveHeaderSize,
                                   static_cast<size_t>(table));
    }
    // On a read failure the archive keeps the problem text and gets no reader and no index, so
    // lookups pass over it as if it were empty.
    if (!ok) {
        a->problem = "read error";
        kit::close_file_reader(reader);
        return true;
    }
    // parse_archive_table starts by resetting *a, which wipes file_name and exists, so both are
    // saved and put back around the call.
    std::string file_name = a->file_name;
    parse_archive_table(kind, bytes.data(), bytes.size(), file_size, a);
    a->file_name = file_name;
    a->exists = true;
    // The reader is kept only when at least one row was indexed; read_entry refuses any archive
    // without a reader.
    if (a->index.empty()) {
        kit::close_file_reader(reader);
    } else {
        a->reader = reader;
    }
    return true;
}

// Archive 0 has no number and archive p from 1 on gets p + 1: p = 0 gives "vl_scr.vla" and p = 1
// gives "vl_scr2.vla".
std::string kit_archive_name(const char* stem, int p) {
    return p == 0 ? std::string(stem) + ".vla" : std::string(stem) + std::to_string(p + 1) + ".vla";
}

}  // namespace

// Pictures decoded ahead are dropped before the archives they came from are closed, then the state
// is reset and the shared entry buffer emptied.
void reset_file_state() {
    drop_pictures_ahead();
    for (Archive& a : g_file.scripts) close_archive(&a);
    for (Archive& a : g_file.pictures) close_archive(&a);
    close_archive(&g_file.music);
    g_file = FileState{};
    g_entry_buffer = {};
}

// Every lookup key passes through this, both when the table is indexed and when a name is asked
// for, so both sides are folded the same way.
std::string upper_name(const std::string& sjis) { return sjis_upper(sjis); }

// Music has a single archive, so p is ignored for it.
std::string archive_file_name(ArchiveKind kind, int p) {
    switch (kind) {
    case ArchiveKind::Scripts: return kit_archive_name("vl_scr", p);
    case ArchiveKind::Pictures: return kit_archive_name("vl_gra", p);
    case ArchiveKind::Music: return "vl_bgm.vla";
    }
    return {};
}

void parse_archive_table(ArchiveKind kind, const uint8_t* data, size_t size, uint64_t file_size,
                         Archive* a) {
    *a = Archive{};
    a->file_size = file_size;
    // The header check below reads bytes 0 to 7, so anything shorter is rejected first.
    if (size < kArchiveHeaderSize) {
        a->problem = "shorter than the 16-byte header";
        return;
    }
    if (!header_accepted(kind, data)) {
        char magic[5] = {};
        // Bytes outside printable ASCII are shown as '?' in the message.
        for (int i = 0; i < 4; i++) magic[i] = (data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '?';
        a->problem = std::string("header \"") + magic + "\" is not " +
                     (kind == ArchiveKind::Scripts ? "\"VLN0\"" : "\"VL?1\"") + "; the archive is ignored";
        return;
    }
    const size_t entry_size = le16(data + 4);
    const size_t count = le16(data + 6);
    const size_t fields = field_bytes(kind);
    // A table with no entries gives an empty archive and no problem text.
    if (count == 0) return;
    // This also keeps entry_size from being zero before it is used as a divisor, because fields is
    // at least 8.
    if (entry_size < fields) {
        a->problem = "entry size " + std::to_string(entry_size) + " is smaller than the " +
                     std::to_string(fields) + " bytes of an entry's fields; the archive is ignored";
        return;
    }
    // Only rows whose full entry_size bytes lie in the buffer are taken. For example, 250 table
    // bytes with 40-byte rows give 6 rows.
    const size_t present = std::min(count, (size - kArchiveHeaderSize) / entry_size);
    if (present < count)
        a->problem = "entry table cut short by the end of the file: " + std::to_string(present) +
                     " of " + std::to_string(count) + " entries";
    a->names.reserve(present);
    a->data_offset.reserve(present);
    a->data_size.reserve(present);
    if (kind == ArchiveKind::Scripts) a->read_flag_base.reserve(present);
    a->index.reserve(present);
    // The name occupies the row before its numeric fields; a 40-byte script row leaves 28 bytes of
    // name room.
    const size_t name_room = entry_size - fields;
    for (size_t i = 0; i < present; i++) {
        const uint8_t* row = data + kArchiveHeaderSize + i * entry_size;
        // The name ends at the first NUL inside its room, or fills the whole room when there is
        // none.
        const void* nul = std::memchr(row, 0, name_room);
        size_t name_length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - row) : name_room;
        a->names.push_back(upper_name(std::string(reinterpret_cast<const char*>(row), name_length)));
        // Counted back from the row's end, data_size sits at -8, data_offset at -4 and the
        // scripts' read flag base at -12.
        const uint8_t* tail = row + entry_size - 8;
        a->data_size.push_back(le32(tail));
        a->data_offset.push_back(le32(tail + 4));
        if (kind == ArchiveKind::Scripts) a->read_flag_base.push_back(static_cast<int32_t>(le32(tail - 4)));
        const uint64_t off = a->data_offset.back(), len = a->data_size.back();
        // The test is written so that off + len is never computed and cannot overflow. A failing
        // row is still pushed to names and the field arrays, so entry numbers keep matching row
        // numbers, but it is not indexed. Only the first problem found is kept.
        if (off > file_size || len > file_size - off) {
            if (a->problem.empty())
                a->problem = "data of entry " + shown(a->names.back()) + " lies beyond the end of the file";
            continue;
        }
        // emplace does not replace an existing key, so a repeated name keeps its first row.
        a->index.emplace(a->names.back(), static_cast<uint32_t>(i));
    }
}

// Returns true only when the first script archive cannot be opened, and it does so before any
// picture or music archive is opened. Every other missing archive returns false.
bool open_archives() {
    // Pictures decoded from the archives before are not served from them any more.
    drop_pictures_ahead();
    for (Archive& a : g_file.scripts) close_archive(&a);
    for (Archive& a : g_file.pictures) close_archive(&a);
    close_archive(&g_file.music);

    // Script archives after the first may be absent without harm.
    for (int p = 0; p < kScriptArchiveCount; p++) {
        if (!open_engine_archive(ArchiveKind::Scripts, p, &g_file.scripts[static_cast<size_t>(p)]) && p == 0)
            return true;
    }
    for (int p = 0; p < kPictureArchiveCount; p++)
        open_engine_archive(ArchiveKind::Pictures, p, &g_file.pictures[static_cast<size_t>(p)]);

    // Music streams from vl_bgm.vla when that file opens, but the presence of vl_ogm.vla turns
    // streaming off.
    g_file.music_uses_stream = open_engine_archive(ArchiveKind::Music, 0, &g_file.music);
    if (kit::file_exists("vl_ogm.vla")) g_file.music_uses_stream = false;

    // Kit-format families: an archive exists as "folder.vla" or as a real folder of that name
    // (authors may ship or patch files as plain files).
    for (int p = 0; p < kKitArchiveCount; p++) {
        const size_t i = static_cast<size_t>(p);
        std::string cv = kit_archive_name("vl_cv", p), se = kit_archive_name("vl_se", p),
                    pg = kit_archive_name("vl_pg", p);
        // Strips ".vla" to leave the folder stem, for example "vl_cv2".
        cv.resize(cv.size() - 4);
        se.resize(se.size() - 4);
        pg.resize(pg.size() - 4);
        g_file.voice_exists[i] = kit::file_exists(cv + ".vla") || kit::folder_exists(cv);
        g_file.se_exists[i] = kit::file_exists(se + ".vla") || kit::folder_exists(se);
        g_file.png_exists[i] = kit::file_exists(pg + ".vla") || kit::folder_exists(pg);
        // These prefixes are joined with a picture name and ".png" by the picture lookups below.
        g_file.voice_prefix[i] = cv + "\\";
        g_file.se_prefix[i] = se + "\\";
        g_file.png_prefix[i] = pg + "\\";
    }
    return false;
}

// Gives null for a family's out-of-range archive number.
const Archive* archive_of(ArchiveKind kind, int p) {
    switch (kind) {
    case ArchiveKind::Scripts:
        return p >= 0 && p < kScriptArchiveCount ? &g_file.scripts[static_cast<size_t>(p)] : nullptr;
    case ArchiveKind::Pictures:
        return p >= 0 && p < kPictureArchiveCount ? &g_file.pictures[static_cast<size_t>(p)] : nullptr;
    case ArchiveKind::Music: return p == 0 ? &g_file.music : nullptr;
    }
    return nullptr;
}

// Searches from the highest-numbered archive down, so a name found in vl_gra2.vla wins over the
// same name in vl_gra.vla. Archives that were never opened have an empty index and are passed
// over.
bool find_entry(ArchiveKind kind, const std::string& name, EntryRef* out) {
    const std::string key = upper_name(name);
    const int top = kind == ArchiveKind::Scripts ? kScriptArchiveCount - 1
                    : kind == ArchiveKind::Pictures ? kPictureArchiveCount - 1 : 0;
    for (int p = top; p >= 0; p--) {
        const Archive* a = archive_of(kind, p);
        auto it = a->index.find(key);
        if (it != a->index.end()) {
            out->archive = p;
            out->entry = static_cast<int>(it->second);
            return true;
        }
    }
    return false;
}

// Rechecks the row's bounds against the file size. A zero-length entry succeeds with an empty
// buffer and no read, and a failed read leaves the buffer empty.
bool read_entry(ArchiveKind kind, const EntryRef& ref, std::vector<uint8_t>* out) {
    out->clear();
    const Archive* a = archive_of(kind, ref.archive);
    if (a == nullptr || a->reader < 0 || ref.entry < 0 || static_cast<size_t>(ref.entry) >= a->names.size())
        return false;
    const size_t e = static_cast<size_t>(ref.entry);
    const uint64_t off = a->data_offset[e], len = a->data_size[e];
    if (off > a->file_size || len > a->file_size - off) return false;
    out->resize(static_cast<size_t>(len));
    if (len > 0 && !kit::file_reader_read(a->reader, off, out->data(), out->size())) {
        out->clear();
        return false;
    }
    return true;
}

// Asks the reader to fetch ahead at most max_bytes from the entry's start; a missing name or an
// unopened archive does nothing.
void prefetch_entry(ArchiveKind kind, const std::string& name, uint64_t max_bytes) {
    EntryRef ref;
    if (!find_entry(kind, name, &ref)) return;
    const Archive* a = archive_of(kind, ref.archive);
    if (a == nullptr || a->reader < 0) return;
    const size_t e = static_cast<size_t>(ref.entry);
    if (e >= a->data_offset.size() || e >= a->data_size.size()) return;
    kit::file_reader_prefetch(a->reader, a->data_offset[e],
                              std::min<uint64_t>(a->data_size[e], max_bytes));
}

// An out-of-range archive number gives false.
bool archive_exists(KitFamily family, int p) {
    if (p < 0 || p >= kKitArchiveCount) return false;
    const size_t i = static_cast<size_t>(p);
    switch (family) {
    case KitFamily::Voices: return g_file.voice_exists[i];
    case KitFamily::Pictures: return g_file.png_exists[i];
    case KitFamily::SoundEffects: return g_file.se_exists[i];
    }
    return false;
}

namespace {

// Reads a compiled script into s; the archive row it came from in *ref. 0, 1 or 2 as
// load_compiled_script gives them.
int read_compiled_script(const std::string& key, ScriptSlot& s, EntryRef* ref) {
    // Returns 1 when no archive holds the name and 2 when the data cannot be read or does not fill
    // the slot. The slot's name is set only on success.
    if (!find_entry(ArchiveKind::Scripts, key, ref)) {
        g_file.last_error = "script " + shown(key) + " is in no script archive";
        return 1;
    }
    const Archive& a = g_file.scripts[static_cast<size_t>(ref->archive)];
    if (!read_entry(ArchiveKind::Scripts, *ref, &g_entry_buffer)) {
        g_file.last_error = "script " + shown(key) + ": cannot read its data in " + a.file_name;
        return 2;
    }
    std::string error;
    if (!fill_slot_from_image(s, g_entry_buffer.data(), g_entry_buffer.size(), &error)) {
        g_file.last_error = "script " + shown(key) + " in " + a.file_name + ": " + error;
        return 2;
    }
    s.name = key;
    return 0;
}

}  // namespace

// With a bad slot, a script that is missing is still reported as 1 before the missing slot is
// reported as 2.
int load_compiled_script(const std::string& name, int slot) {
    const std::string key = upper_name(name);
    EntryRef ref;
    if (slot < 0 || slot >= static_cast<int>(g_slots.size())) {
        if (!find_entry(ArchiveKind::Scripts, key, &ref)) {
            g_file.last_error = "script " + shown(key) + " is in no script archive";
            return 1;
        }
        g_file.last_error = "script slot " + std::to_string(slot) + " does not exist";
        return 2;
    }
    const int result = read_compiled_script(key, g_slots[static_cast<size_t>(slot)], &ref);
    // Only a script loaded into slot 0 sets the read flag base used for the current text.
    if (result == 0 && slot == 0)
        g_file.current_read_flag_base =
            g_file.scripts[static_cast<size_t>(ref.archive)].read_flag_base[static_cast<size_t>(ref.entry)];
    return result;
}

// The last error is saved and restored, so a failed trial load leaves the earlier message in
// place.
bool read_script_into(const std::string& name, ScriptSlot* slot) {
    EntryRef ref;
    const std::string last_error = g_file.last_error;
    const bool ok = read_compiled_script(upper_name(name), *slot, &ref) == 0;
    g_file.last_error = last_error;
    return ok;
}

// A picture already decoded ahead under the same key is taken first; an empty name gives -1.
int load_picture(const std::string& name) {
    const std::string key = upper_name(name);
    if (key.empty()) return -1;
    const int ahead = take_picture_ahead(key);
    if (ahead >= 0) return ahead;
    return load_picture_from_archives(key);
}

int load_picture_from_archives(const std::string& name) {
    const std::string key = upper_name(name);
    if (key.empty()) return -1;
    // PNG files in the kit folders or archives, highest number first, override any picture of the
    // same name in the engine archives.
    for (int p = kKitArchiveCount - 1; p >= 0; p--) {
        const size_t i = static_cast<size_t>(p);
        if (!g_file.png_exists[i]) continue;
        int h = kit::load_pixel_image_file(g_file.png_prefix[i] + key + ".png");
        if (h >= 0) return h;
    }
    EntryRef ref;
    if (!find_entry(ArchiveKind::Pictures, key, &ref)) {
        g_file.last_error = "picture " + shown(key) + " not found";
        return -1;
    }
    const Archive& a = g_file.pictures[static_cast<size_t>(ref.archive)];
    std::vector<uint8_t> data;
    if (!read_entry(ArchiveKind::Pictures, ref, &data)) {
        g_file.last_error = "picture " + shown(key) + ": cannot read its data in " + a.file_name;
        return -1;
    }
    std::string error;
    // The decoder's error text is recorded even when it returns a handle, and the handle is passed
    // on as given.
    int h = decode_compressed_picture(data.data(), data.size(), &error);
    if (!error.empty()) g_file.last_error = "picture " + shown(key) + " in " + a.file_name + ": " + error;
    return h;
}

bool script_exists(const std::string& name) {
    EntryRef ref;
    return !name.empty() && find_entry(ArchiveKind::Scripts, name, &ref);
}

// Names starting with '#' are matched exactly against the sprite and background set lines, with no
// upper-casing.
bool picture_exists(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '#') {
        for (const std::string& line : g_file.sprite_set_lines)
            if (line == name) return true;
        for (const std::string& line : g_file.background_set_lines)
            if (line == name) return true;
        return false;
    }
    const std::string key = upper_name(name);
    // Any four-character name starting with S counts as present without any lookup.
    if (key.size() == 4 && key[0] == 'S') return true;  // built-in backgrounds
    for (int p = kKitArchiveCount - 1; p >= 0; p--) {
        const size_t i = static_cast<size_t>(p);
        if (!g_file.png_exists[i]) continue;
        // The PNG is fully loaded only to prove that it exists, then freed at once.
        int h = kit::load_pixel_image_file(g_file.png_prefix[i] + key + ".png");
        if (h >= 0) {
            kit::delete_pixel_image(h);
            return true;
        }
    }
    EntryRef ref;
    return find_entry(ArchiveKind::Pictures, key, &ref);
}

// The path is used exactly as given, without upper-casing or any archive search.
int load_file_picture(const std::string& sjis_path) {
    // The kit's pictures are already new 32-bit pictures of their own: no further copy needed.
    int h = kit::load_pixel_image_file(sjis_path);
    if (h < 0) g_file.last_error = "picture file " + shown(sjis_path) + ": " + kit::last_image_error();
    return h;
}

}  // namespace vela
