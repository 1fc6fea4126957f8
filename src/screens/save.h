// Saves: the numbered slot files and the common data beside them (read text, unlocked pictures,
// global flags and the player's settings), their byte formats, the folder that holds them, and
// the operations that write and read them (save, load, quick save and load with their ten-slot
// rotation, the save made when a choice opens, the slot helpers of the save screen) and the
// window-menu state that says which of them are allowed.
//
// Every write goes through a temporary file that is flushed and renamed, so a crash leaves the
// old file or the new one, whole. A slot is read and checked completely before the running game
// is left; a damaged slot is refused with a notice and the game goes on. The common data keeps
// its last good state as "save00.sav.bak" and falls back to it; save00.sav itself is never
// missing, as the new file is renamed over the old one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vela {

// ---- Formats -------------------------------------------------------------------------------

constexpr size_t kSlotStringArea = 32768;    // offset 0: int16 backlog count, then the strings
constexpr size_t kSlotFixedBytes = 100018;   // a slot is this plus 4 * thumbnail pixels
constexpr size_t kCommonDataBytes = 78629;
constexpr size_t kCommonCrcSpan = 68625;     // the CRC covers bytes 0 .. 68624 and sits there
constexpr int kMaxSlotFiles = 200;

// A slot's size for a thumbnail of tw x th pixels (negative sizes count as 0).
size_t slot_file_size(int thumb_width, int thumb_height);
// CRC-32 (reflected polynomial 0xEDB88320, register starting at 0, no final inversion).
uint32_t common_data_crc(const uint8_t* data, size_t size);

// One backlog entry as a slot stores it.
struct BacklogRecord {
    std::string sprites, scene, speaker, text;
};

// The texts of a slot's string area, in their stored order.
struct SlotStrings {
    std::string header;                      // "Y/MM/DD hh:mm:ss\n" + comment
    std::string script;                      // the running script
    std::array<std::string, 10> callers;     // CALL stack levels 1-10
    std::string background, overlay, rule;
    std::array<std::string, 40> sprites;
    std::string speaker_plate;               // the name shown in the name plate
    std::string last_voice;
    std::string thumbnail;                   // SAVE_THMB
    std::string message;                     // the message lines joined with "\n"
    std::array<std::string, 6> string_vars;  // $4-$9
    std::string background_voice;
    std::array<std::string, 32> objects;
    std::string face, window_picture;
    std::string message_speaker, message_voices;
    std::string background_sequence, loop_se;
    std::array<std::string, 5> symbols, previous_symbols;
};

// Calls f(name, index, text) for every string in stored order (index -1 for single texts).
template <class S, class F>
void for_each_slot_string(S& s, F&& f) {
    f("header", -1, s.header);
    f("script", -1, s.script);
    for (int i = 0; i < 10; i++) f("callers", i, s.callers[static_cast<size_t>(i)]);
    f("background", -1, s.background);
    f("overlay", -1, s.overlay);
    f("rule", -1, s.rule);
    for (int i = 0; i < 40; i++) f("sprites", i, s.sprites[static_cast<size_t>(i)]);
    f("speaker_plate", -1, s.speaker_plate);
    f("last_voice", -1, s.last_voice);
    f("thumbnail", -1, s.thumbnail);
    f("message", -1, s.message);
    for (int i = 0; i < 6; i++) f("string_vars", i, s.string_vars[static_cast<size_t>(i)]);
    f("background_voice", -1, s.background_voice);
    for (int i = 0; i < 32; i++) f("objects", i, s.objects[static_cast<size_t>(i)]);
    f("face", -1, s.face);
    f("window_picture", -1, s.window_picture);
    f("message_speaker", -1, s.message_speaker);
    f("message_voices", -1, s.message_voices);
    f("background_sequence", -1, s.background_sequence);
    f("loop_se", -1, s.loop_se);
    for (int i = 0; i < 5; i++) f("symbols", i, s.symbols[static_cast<size_t>(i)]);
    for (int i = 0; i < 5; i++) f("previous_symbols", i, s.previous_symbols[static_cast<size_t>(i)]);
}

// A whole slot file in memory.
struct SlotImage {
    SlotStrings strings;
    int16_t backlog_count = 0;               // as stored at offset 0
    std::vector<BacklogRecord> backlog;      // newest first
    int thumb_width = 0, thumb_height = 0;
    std::vector<uint8_t> thumbnail;          // B,G,R,A rows top to bottom
    std::array<int16_t, 10000> V{};
    std::array<uint8_t, 30000> B{};
    std::array<uint8_t, 1250> F{};
    std::array<int32_t, 1000> D{};
    std::array<int32_t, 1000> R{};
    std::array<int16_t, 1000> L{};
    std::array<int32_t, 500> S_copy{};       // S0-S499 after the L table
    std::array<int32_t, 1000> S{};
};

// The slot's bytes: the string area (the backlog as far as it fits, newest first), the
// thumbnail (black when missing or of another size), the variable blocks.
std::vector<uint8_t> encode_slot(const SlotImage& slot);
// Reads a slot of a thumbnail of tw x th pixels. false with *error naming the offset and what is
// wrong when the bytes are not a slot of that size.
bool decode_slot(const uint8_t* data, size_t size, int thumb_width, int thumb_height,
                 SlotImage* out, std::string* error);

// The common data in memory.
struct CommonImage {
    uint32_t unused = 0;                     // bytes 0-3, kept as read
    std::array<uint8_t, 65536> read_flags{};
    std::array<uint8_t, 2048> seen_flags{};
    std::array<uint8_t, 512> extra_flags{};
    std::array<uint8_t, 125> E{};
    std::array<int32_t, 100> G{};
    std::array<uint8_t, 10000> B_global{};   // B20000-B29999
    uint32_t stored_crc = 0;
};
std::vector<uint8_t> encode_common_data(const CommonImage& image);
// false with *error when the size is wrong or the CRC does not match (*out is filled as far as
// the bytes go, so that a tool can show what is there).
bool decode_common_data(const uint8_t* data, size_t size, CommonImage* out, std::string* error);

// The save screen's layout values of the game definition, decoded (0 → defaults applied).
struct SaveLayout {
    int slot_width = 0, slot_height = 0, grid_x = 0, grid_y = 0, grid_step_x = 0, grid_step_y = 0;
    int slot_text_x = 0, slot_text_y = 0, tab_width = 0, tab_height = 0;
    int tab_x = 0, tab_y = 0, tab_step_x = 0, tab_step_y = 0;
    int thumb_in_slot = 0, thumb_width = 0, thumb_height = 0, thumb_x = 0, thumb_y = 0;
    std::array<int, 4> rect_close{}, rect_delete{};
    int columns = 2, rows = 5, pages = 10;
    int choice_save_page = 0, quick_save_page = 0;   // 1-based, 0 none
    int column_major = 0, comment_line_bytes = 0, comment_line_step = 21;
    std::array<int, 4> rect_copy{}, rect_move{}, rect_prev_page{}, rect_next_page{};
    std::array<int, 4> rect_to_save{}, rect_to_load{};
    int comment_x = 0, comment_y = 0, date_x = 0, date_y = 0, time_x = 0, time_y = 0;
    int comment_font_size = 0, date_font_size = 0, latest_mark_dx = 0, latest_mark_dy = 0;
    int slots_per_page() const { return columns * rows; }
};
SaveLayout save_layout();

// ---- State ---------------------------------------------------------------------------------

struct SaveState {
    std::string folder;                      // the save folder in use (host path)
    std::string cache_folder, log_folder;    // chosen on first use; "" not yet
    std::array<uint8_t, 512> extra_flags{};  // the common data's further flag block
    uint32_t common_unused = 0;
    int latest_slot = 0;
    int shown_page = 0;                      // the page the save screen shows (0-based)
    bool common_loaded = false;              // the common data was read (start-up)
    bool loading = false;                    // a load is restoring the game
    bool loaded_at_choice = false;           // set by a load, cleared when a choice opens
    bool save_disabled = false;              // the window menu's "セーブ" is greyed
    int capture_image = -1;                  // screen capture for the next thumbnail
    std::array<std::string, kMaxSlotFiles + 1> slot_header{};
    std::array<bool, kMaxSlotFiles + 1> slot_exists{};
    // The notice shown when a slot cannot be loaded or saved.
    std::string notice;
    int notice_frames = 0;
    int notice_texture = -1;
};
extern SaveState g_save;
void reset_save_state();

// ---- The save folder -----------------------------------------------------------------------

// The folder for the saves of a title: "save" in the title folder when it can be written there
// (or already is), else <data home>/<game_id>/save; with VELA_DATA_HOME set always the latter.
// Saves of a read-only title folder are copied over once, so that none is left behind. Once the
// data home holds saves it stays in use (when both places hold saves, the one whose common data
// is newer); a choice that passes over saves is written to the error log.
std::string choose_save_folder(const std::string& title_folder, const std::string& game_id);
// The same rule for caches (the glyph cache): the title folder, else <cache home>/<game_id>.
std::string choose_cache_folder(const std::string& title_folder, const std::string& game_id);
// The same rule for the development logs: the title folder, else <data home>/<game_id>.
std::string choose_log_folder(const std::string& title_folder, const std::string& game_id);
// Files the engine writes beside the title (the glyph cache, the development logs): in the
// title folder when it can be written, else in the cache or data home of the title. Names are
// Shift-JIS file names without folders.
enum class TitleData { Cache, Log };
bool read_title_data(TitleData kind, const std::string& sjis_name, std::vector<uint8_t>* out,
                     size_t max_bytes = SIZE_MAX);
bool write_title_data(TitleData kind, const std::string& sjis_name, const void* data, size_t size);
bool delete_title_data(TitleData kind, const std::string& sjis_name);
// Start-up: picks and creates the save folder of the loaded title, and tidies what a crash left
// there (recover_interrupted_writes).
void open_save_folder();
// The temporary files of writes that a crash cut short are removed, except a complete common
// data, which takes the place of the older save00.sav; swaps cut short are finished or undone.
void recover_interrupted_writes();
// Path of slot n ("save%02d.sav"; 0 is the common data).
std::string slot_path(int slot);
// The save folder for the state dump: "$TITLE/..." inside the title folder, "$DATA/..." under the
// data home, else the path itself.
std::string save_folder_for_display();

// ---- Operations ----------------------------------------------------------------------------

// Saves slot n (0: the common data only). Nothing outside play, while a symbol holds the input.
// false when nothing was written.
bool save_game(int slot);
// Loads slot n (0: the common data, at start-up). A missing slot does nothing; a damaged one is
// refused with a notice, and the game goes on.
void load_game(int slot);
// The running game in memory, as a slot holds it but without header, thumbnail or backlog (a
// tool forks a game at a choice with it: velatool routes); nothing is written. Restoring enters
// that state as a load would; false (and nothing changed) when the bytes are not such a state or
// its script is missing.
std::vector<uint8_t> capture_game_state();
bool restore_game_state(const std::vector<uint8_t>& bytes);
// Reads the common data at start-up (load_game(0)).
void load_common_data();
// Writes the common data with the flags as held in memory.
void store_common_data();
// The common data at the end of the run (also when the run ends by an error): written only once
// it has been read, so that a start cut short never replaces the player's data with empty data.
void store_common_data_at_exit();
// true when nothing was saved (refused); the caller shows the quick-save notice otherwise.
bool quick_save();
void quick_load();
void choice_save();
void clear_just_loaded_mark();
// S24 := 1 when none of the 200 slot files exists, else 0.
void check_saves_exist();
// kind 0 a screen closed or none is open, 1 manga symbols, 2 viewer and choice tree, 3 an
// overlay screen or the confirmation panel opens.
void update_window_menu_state(int kind = 0);

// The backlog's entries as a slot keeps them: newest first for writing; a load empties the
// backlog and puts the stored ones back, oldest first again.
std::vector<BacklogRecord> backlog_records_for_save();
void restore_backlog_records(const std::vector<BacklogRecord>& oldest_first);

// ---- Helpers of the save screen ------------------------------------------------------------

bool slot_exists(int slot);
// The header text (the first 256 bytes up to their NUL); false when the slot is missing.
bool read_slot_header(int slot, std::string* header);
// The thumbnail (B,G,R,A, tw x th of the game definition); false when missing or short.
bool read_slot_thumbnail(int slot, std::vector<uint8_t>* pixels);
// Crash-safe file operations on slots; false when nothing changed.
bool delete_slot(int slot);
bool copy_slot(int from, int to);
bool move_slot(int from, int to);
// Swaps two slots through a parked file in the save folder (a aside, b to a, the parked file to
// b); a swap cut short is finished or undone by recover_interrupted_swaps (called when the save
// folder is opened), so no save is ever lost. true when the saves changed places.
bool swap_slots(int a, int b);
void recover_interrupted_swaps();
// Fills the header cache (slot_header, slot_exists) for slots 1-200.
void scan_slots();
// The save capture for the next thumbnail (the save screen takes it when it opens).
void capture_thumbnail_source();

// The notice drawn over everything while it lasts (called by the composition).
void draw_save_notice();

}  // namespace vela
