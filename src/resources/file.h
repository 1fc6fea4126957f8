// The title's archives and the lookup of scripts and pictures by name.
//
// Engine-format archives (scripts, pictures, music) have their tables read once by open_archives
// and keep their file open for the life of the archive, so that a read is one positioned read.
// Kit-format archives (voices, sound effects, PNG pictures, picture-sequence frames, movies) are
// only noted here: files inside them are named "folder\name" and found by the kit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vela {

struct ScriptSlot;

enum class ArchiveKind { Scripts, Pictures, Music };

constexpr int kScriptArchiveCount = 3;
constexpr int kPictureArchiveCount = 10;
constexpr int kKitArchiveCount = 10;
constexpr size_t kArchiveHeaderSize = 16;

// One opened engine-format archive. Entry numbers index the parallel arrays in table order.
struct Archive {
    std::string file_name;                    // name in the title folder ("vl_scr2.vla")
    bool exists = false;                      // the file was opened
    std::vector<std::string> names;           // upper-cased entry names
    std::vector<uint32_t> data_offset;
    std::vector<uint32_t> data_size;
    std::vector<int32_t> read_flag_base;      // scripts only; negative: text not tracked
    // Upper-cased name -> first entry of that name whose data lies inside the file.
    std::unordered_map<std::string, uint32_t> index;
    uint64_t file_size = 0;
    int reader = -1;                          // kit file reader, open while the archive lives
    std::string problem;                      // why the table is empty or short; "" when whole
};

struct FileState {
    std::array<Archive, kScriptArchiveCount> scripts;
    std::array<Archive, kPictureArchiveCount> pictures;
    Archive music;
    bool music_uses_stream = false;           // vl_bgm.vla opened and no vl_ogm.vla
    std::array<bool, kKitArchiveCount> voice_exists{};
    std::array<bool, kKitArchiveCount> se_exists{};
    std::array<bool, kKitArchiveCount> png_exists{};
    std::array<std::string, kKitArchiveCount> voice_prefix;   // "vl_cv\\", "vl_cv2\\" ...
    std::array<std::string, kKitArchiveCount> se_prefix;      // "vl_se\\" ...
    std::array<std::string, kKitArchiveCount> png_prefix;     // "vl_pg\\" ...
    int32_t current_read_flag_base = 0;       // of the script last loaded into slot 0
    // The loaded data lines of the sprite-set and background-set definition scripts, filled by
    // the set unit; a picture name beginning with '#' exists when it is one of these lines.
    std::vector<std::string> sprite_set_lines;
    std::vector<std::string> background_set_lines;
    std::string last_error;                   // why the last load failed, for the error report
};

extern FileState g_file;
// Closes every archive and puts the unit back to its start state.
void reset_file_state();

// Engine names upper-cased: ASCII letters only, the second byte of a Shift-JIS character kept.
std::string upper_name(const std::string& sjis);

// Opens every archive of the title folder. true (failure) only when "vl_scr.vla" cannot be
// opened; a bad header leaves that archive empty. Opening again closes the previous ones.
bool open_archives();

// Family name of archive p ("vl_scr.vla", "vl_scr2.vla", "vl_gra10.vla", "vl_bgm.vla").
std::string archive_file_name(ArchiveKind kind, int p);

struct EntryRef {
    int archive = -1;   // p, or 0 for the music archive
    int entry = -1;     // row of the table
};
// The entry of a name (upper-cased here): script archives from p = 2 down, picture archives from
// p = 9 down, the first row of the name within one archive. false when none has it.
bool find_entry(ArchiveKind kind, const std::string& name, EntryRef* out);
// The bytes of an entry; false when the reference is bad or the data cannot be read.
bool read_entry(ArchiveKind kind, const EntryRef& ref, std::vector<uint8_t>* out);
// Asks the system to bring the first max_bytes of the named entry into its cache in the
// background (a read coming soon then need not wait for the disk); nothing when it is missing.
void prefetch_entry(ArchiveKind kind, const std::string& name, uint64_t max_bytes);
const Archive* archive_of(ArchiveKind kind, int p);

enum class KitFamily { Voices, SoundEffects, Pictures };
// Whether kit archive p of the family exists (its "folder.vla" or a real folder of that name).
bool archive_exists(KitFamily family, int p);

// Parses the header and entry table of an engine-format archive from its first bytes (as many
// as the file has, up to the end of the table); file_size is the size of the whole file. Fills
// names, fields and index; a bad header leaves the archive empty with `problem` set. Rows past
// the end of the bytes are dropped; entries whose data is not inside the file are not indexed.
void parse_archive_table(ArchiveKind kind, const uint8_t* data, size_t size, uint64_t file_size,
                         Archive* out);

// Loads a compiled script into a script slot (0-3). 0 on success; 1 when no script archive has
// the name; 2 when the entry cannot be read or is not a loadable compiled script (last_error says
// why). On failure the slot is left as it was. Loading into slot 0 sets current_read_flag_base.
int load_compiled_script(const std::string& name, int slot);

// A picture by name as a new 32-bit kit picture: the PNG files of the kit's picture archives
// first (p = 9 down to 0), then the engine's picture archives. -1 when missing or undecodable.
// A compiled script read into a slot object of the caller's (not one of the four slots, so
// nothing that runs changes); nothing is reported and the last error stays. false when it
// cannot be read (the slot is then as it was).
bool read_script_into(const std::string& name, ScriptSlot* slot);

// A picture decoded ahead under that name (picture_ahead.h) is handed over instead.
int load_picture(const std::string& name);
// load_picture without the pictures decoded ahead: always read and decoded from the archives.
int load_picture_from_archives(const std::string& name);

// Whether a compiled script of that name is in the script archives.
bool script_exists(const std::string& name);

// Whether a picture of that name exists (see the rules in file.cpp); nothing stays loaded.
bool picture_exists(const std::string& name);

// A picture file loaded through the kit (real file or inside a kit archive) as a new 32-bit
// picture; -1 when it cannot be loaded.
int load_file_picture(const std::string& sjis_path);

}  // namespace vela
