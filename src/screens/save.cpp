// Save operations: slots, the common data, quick and choice saves, the save folder, the window
// menu's state, and the notice of a save that cannot be loaded.
#include "screens/save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "core/init_settings.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/makescr.h"
#include "present/manpu.h"
#include "present/text.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/backlog.h"
#include "screens/screens.h"
#include "screens/title.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

SaveState g_save;

void reset_save_state() {
    // Handles are forgotten, not released: the kit may be shut down already.
    g_save = SaveState{};
}

namespace {

constexpr const char* kCommonFile = "save00.sav";
constexpr int kNoticeFrames = 180;

std::string sjis(const char* utf8) { return kit::utf8_to_sjis(utf8); }

std::string common_path() { return g_save.folder + "/" + kCommonFile; }
std::string backup_path() { return common_path() + ".bak"; }

// A title's own folder name under the data and cache homes: the game id with anything that could
// leave the folder replaced.
std::string folder_name_for(const std::string& game_id) {
    std::string utf8 = kit::sjis_to_utf8(game_id);
    std::string out;
    for (unsigned char c : utf8) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.' || c >= 0x80;
        out += keep ? static_cast<char>(c) : '_';
    }
    if (out.empty() || out == "." || out == "..") out = "default";
    return out;
}

bool is_save_file_name(const std::string& name) {
    return name.size() >= 10 && name.compare(0, 4, "save") == 0 &&
           name.compare(name.size() - 4, 4, ".sav") == 0;
}

bool holds_saves(const std::string& folder) {
    for (const std::string& name : kit::list_host_folder(folder))
        if (is_save_file_name(name)) return true;
    return false;
}

// The folder a title keeps writable files in: its own folder, or the fallback.
std::string choose_folder(const std::string& preferred, const std::string& fallback, bool forced) {
    if (!forced) {
        if (!kit::host_folder_exists(preferred)) kit::make_host_folders(preferred);
        if (kit::host_folder_writable(preferred)) return preferred;
    }
    kit::make_host_folders(fallback);
    return fallback;
}

// ---- The slot as the engine holds it -------------------------------------------------------

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) out += (i ? sep : "") + parts[i];
    return out;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        size_t next = text.find(sep, pos);
        if (next == std::string::npos) {
            out.push_back(text.substr(pos));
            return out;
        }
        out.push_back(text.substr(pos, next - pos));
        pos = next + 1;
    }
}

int thumb_w() { return save_layout().thumb_width; }
int thumb_h() { return save_layout().thumb_height; }

// Scales a B,G,R,A picture of w x h to the thumbnail by nearest neighbour in fixed point (scale
// 256 for a picture, 16 for the screen capture).
void scale_into(const uint8_t* src, int w, int h, int unit, int tw, int th, std::vector<uint8_t>* out) {
    out->assign(4u * static_cast<size_t>(tw) * static_cast<size_t>(th), 0);
    if (src == nullptr || w <= 0 || h <= 0 || tw <= 0 || th <= 0) return;
    const int64_t sx = int64_t{w} * unit / tw;
    const int64_t sy = int64_t{h} * unit / th;
    for (int y = 0; y < th; y++) {
        const int64_t py = std::min<int64_t>(sy * y / unit, h - 1);
        for (int x = 0; x < tw; x++) {
            const int64_t px = std::min<int64_t>(sx * x / unit, w - 1);
            const uint8_t* s = src + (py * w + px) * 4;
            uint8_t* d = out->data() + (static_cast<size_t>(y) * static_cast<size_t>(tw) + static_cast<size_t>(x)) * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
}

void make_thumbnail(std::vector<uint8_t>* out) {
    const int tw = thumb_w();
    const int th = thumb_h();
    out->assign(4u * static_cast<size_t>(tw) * static_cast<size_t>(th), 0);
    if (tw <= 0 || th <= 0) return;
    auto from_picture = [&](const std::string& name) {
        const int image = load_picture(name);
        int w = 0, h = 0;
        if (image >= 0 && kit::pixel_image_size(image, &w, &h))
            scale_into(kit::pixel_image_pixels(image), w, h, 256, tw, th, out);
        else
            out->assign(4u * static_cast<size_t>(tw) * static_cast<size_t>(th), 0);
        if (image >= 0) kit::delete_pixel_image(image);
    };
    const std::string themed = "thm1_" + g_graph.background.name;
    if (!g_graph.background.name.empty() && picture_exists(themed)) {
        from_picture(themed);
        return;
    }
    if (!g_script.thumbnail_name.empty()) {
        from_picture(g_script.thumbnail_name);
        return;
    }
    if (g_save.capture_image < 0) capture_thumbnail_source();
    int w = 0, h = 0;
    if (g_save.capture_image >= 0 && kit::pixel_image_size(g_save.capture_image, &w, &h))
        scale_into(kit::pixel_image_pixels(g_save.capture_image), w, h, 16, tw, th, out);
}

// The interpreter state into S800-S849 (the registers a slot carries it in).
void copy_interpreter_state() {
    S(800) = static_cast<int32_t>(g_script.call_stack.size());
    const bool in_choice = g_modes.game_mode == MODE_CHOICE || g_modes.game_mode == MODE_CLICK_MAP;
    S(801) = g_script.block_depth - (in_choice ? 1 : 0);
    S(805) = g_modes.game_mode;
    S(806) = g_modes.wait_state;
    S(807) = g_graph.sprite_count;
    for (size_t i = 0; i < kCallStackLimit; i++) {
        const bool has = i < g_script.call_stack.size();
        S(820 + static_cast<int>(i)) = has ? static_cast<int32_t>(g_script.call_stack[i].return_pc) : 0;
        S(830 + static_cast<int>(i)) = has ? g_script.call_stack[i].block_depth : 0;
    }
    for (size_t i = 0; i < 10; i++) S(840 + static_cast<int>(i)) = static_cast<int32_t>(g_script.select_end[i]);
    // The source line of the resume position, plus one (0: none), so that a load finds its place
    // again by line in a script changed since.
    const int line = record_line_at(g_slots[0], static_cast<uint32_t>(std::max(0, S(802))));
    S(850) = line >= 0 ? line + 1 : 0;
}

std::string slot_header_text() {
    const kit::DateTime t = kit::local_time();
    std::string comment = g_vars.strings[9];
    if (comment == "0") comment.clear();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%02d/%02d %02d:%02d:%02d\n", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf + comment;
}

// The running game as a slot. Without the thumbnail (a state kept in memory) the header, the
// picture and the backlog are left out too: they are history, not what the story goes on from.
std::unique_ptr<SlotImage> capture_slot(bool whole = true) {
    auto img = std::make_unique<SlotImage>();
    SlotStrings& s = img->strings;
    if (whole) s.header = slot_header_text();
    s.script = g_slots[0].name;
    for (size_t i = 0; i < 10 && i < g_script.call_stack.size(); i++) s.callers[i] = g_script.call_stack[i].script;
    s.background = g_graph.background.name;
    s.overlay = g_graph.overlay.name;
    s.rule = g_transition.rule_name;
    for (size_t i = 0; i < s.sprites.size(); i++) s.sprites[i] = g_graph.sprites[i].name;
    s.speaker_plate = g_script.speaker_name;
    s.last_voice = g_script.voice_name;
    s.thumbnail = g_script.thumbnail_name;
    s.message = join(g_page.lines, "\n");
    for (size_t i = 0; i < 6; i++) s.string_vars[i] = g_vars.strings[4 + i];
    s.background_voice = g_script.background_voice_name;
    for (size_t i = 0; i < s.objects.size(); i++) s.objects[i] = g_graph.objects[i].name;
    s.face = g_window.face_name;
    s.window_picture = g_window.custom_name;
    s.message_speaker = g_script.speaker_name;
    s.message_voices = g_script.text_voice_name;
    s.background_sequence = g_graph.background.sequence_name;
    s.loop_se = loop_se_name(0);
    for (size_t i = 0; i < kSymbolSlots; i++) {
        s.symbols[i] = g_manpu.slots[i].name;
        s.previous_symbols[i] = g_manpu.slots[i].saved_name;
    }
    if (whole) {
        img->backlog = backlog_records_for_save();
        img->thumb_width = thumb_w();
        img->thumb_height = thumb_h();
        make_thumbnail(&img->thumbnail);
    }
    copy_interpreter_state();
    img->V = g_vars.V;
    img->B = g_vars.B;
    img->F = g_vars.F;
    img->D = g_vars.D;
    img->R = g_vars.R;
    img->L = g_vars.L;
    std::copy_n(g_vars.S.begin(), 500, img->S_copy.begin());
    img->S = g_vars.S;
    return img;
}

// ---- Common data ---------------------------------------------------------------------------

enum class CommonRead { Good, Missing, Damaged };

CommonRead read_common_file(const std::string& path, CommonImage* out) {
    std::vector<uint8_t> bytes;
    if (!kit::host_file_exists(path)) return CommonRead::Missing;
    if (!kit::read_host_file(path, &bytes, kCommonDataBytes + 1)) return CommonRead::Damaged;
    return decode_common_data(bytes.data(), bytes.size(), out, nullptr) ? CommonRead::Good
                                                                       : CommonRead::Damaged;
}

// The last good common data on disk: the file, else its backup. false when there is none.
bool read_good_common(CommonImage* out) {
    if (read_common_file(common_path(), out) == CommonRead::Good) return true;
    return read_common_file(backup_path(), out) == CommonRead::Good;
}

// Replaces save00.sav: the new data is written and flushed beside it; the old file gets a
// second name (".bak" when it is good, ".damaged" when not) and the new file is renamed over it,
// so that save00.sav is never missing, whenever the program stops.
// sync_folder false: the caller flushes the save folder after its own last rename there.
bool write_common(const CommonImage& image, bool sync_folder) {
    if (g_save.folder.empty()) return false;
    const std::vector<uint8_t> bytes = encode_common_data(image);
    const std::string staged = kit::stage_host_file(common_path(), bytes.data(), bytes.size());
    if (staged.empty()) {
        if (sync_folder) kit::sync_host_folder(common_path());   // a caller's earlier renames
        return false;
    }
    CommonImage old;
    switch (read_common_file(common_path(), &old)) {
        // The new file's rename below flushes the folder for both.
        case CommonRead::Good: kit::link_host_file(common_path(), backup_path()); break;
        case CommonRead::Damaged: kit::link_host_file(common_path(), common_path() + ".damaged"); break;
        case CommonRead::Missing: break;
    }
    const bool ok = kit::commit_host_file(staged, common_path(), sync_folder);
    if (!ok && sync_folder) kit::sync_host_folder(common_path());
    return ok;
}

void fill_common_values(CommonImage* c) {
    c->unused = g_save.common_unused;
    std::copy(g_vars.G.begin(), g_vars.G.end(), c->G.begin());
    std::copy_n(g_vars.B.begin() + 20000, 10000, c->B_global.begin());
}

// The flags of memory ORed into the image (save_game) or put as they are (store_common_data).
template <size_t N>
void merge(std::array<uint8_t, N>& into, const std::array<uint8_t, N>& from, bool or_them) {
    for (size_t i = 0; i < N; i++) into[i] = or_them ? static_cast<uint8_t>(into[i] | from[i]) : from[i];
}

bool write_common_data(bool or_flags, bool sync_folder = true) {
    CommonImage c;
    if (!read_good_common(&c)) c = CommonImage{};
    if (!or_flags) c = CommonImage{};
    merge(c.read_flags, g_vars.read_flags, or_flags);
    merge(c.seen_flags, g_vars.seen_flags, or_flags);
    merge(c.extra_flags, g_save.extra_flags, or_flags);
    merge(c.E, g_vars.E, or_flags);
    fill_common_values(&c);
    return write_common(c, sync_folder);
}

// ---- Slots ---------------------------------------------------------------------------------

void note_slot(int slot, bool exists, const std::string& header) {
    if (slot < 1 || slot > kMaxSlotFiles) return;
    g_save.slot_exists[static_cast<size_t>(slot)] = exists;
    g_save.slot_header[static_cast<size_t>(slot)] = exists ? header : std::string();
}

void refresh_slot_note(int slot) {
    std::string header;
    const bool exists = read_slot_header(slot, &header);
    note_slot(slot, exists, header);
}

void show_notice(const char* utf8_text) {
    g_save.notice = sjis(utf8_text);
    g_save.notice_frames = kNoticeFrames;
    kit::release_texture(g_save.notice_texture);
    report_error(g_save.notice);
}

bool slot_page_reserved(int slot, const SaveLayout& l) {
    const int per_page = std::max(1, l.slots_per_page());
    const int page = (slot - 1) / per_page + 1;
    return page == l.quick_save_page || page == l.choice_save_page;
}

bool in_play_for_save() { return g_manpu.symbol_hold == 0 && S(1) == 1; }

// The rotation of a reserved page: the new save is staged first, the older ones move one
// number up within the page (the oldest is replaced when the page is full), and the new one
// takes the page's first slot. It never reaches past the page, whatever its size; a rename that
// fails stops it there, so no save is moved onto one that did not move (the save then fails and
// the gap it leaves is filled by the next one).
bool rotate_and_save(int page) {
    const SaveLayout l = save_layout();
    const int per_page = std::max(1, l.slots_per_page());
    const int first = (page - 1) * per_page + 1;
    const int last = first + per_page - 1;
    if (!in_play_for_save()) return false;
    auto img = capture_slot();
    const std::vector<uint8_t> bytes = encode_slot(*img);
    const std::string staged = kit::stage_host_file(slot_path(first), bytes.data(), bytes.size());
    if (staged.empty()) {
        show_notice("セーブできませんでした");
        return false;
    }
    int free_slot = last;
    for (int k = first; k <= last; k++) {
        if (!kit::host_file_exists(slot_path(k))) {
            free_slot = k;
            break;
        }
    }
    // One flush of the folder, after the common data's rename that follows, makes every rename
    // of the rotation last; a crash before it leaves each save whole under its old or its new
    // number.
    bool moved = true;
    for (int k = free_slot; k > first && moved; k--) {
        moved = kit::rename_host_file(slot_path(k - 1), slot_path(k), false);
        refresh_slot_note(k);
        refresh_slot_note(k - 1);
    }
    if (!moved || !kit::commit_host_file(staged, slot_path(first), false)) {
        kit::delete_host_file(staged);
        kit::sync_host_folder(slot_path(first));
        show_notice("セーブできませんでした");
        return false;
    }
    note_slot(first, true, img->strings.header);
    // A quick or choice save is the newest save too: "continue" and the load screen's mark
    // follow the newest of any kind (the rotation put it in the page's first slot).
    g_save.latest_slot = first;
    g_settings.latest_save = first;
    g_settings.latest_save_page = page - 1;
    write_setting_number_if_changed(setting::LATEST_SAVE, first);
    write_setting_number_if_changed(setting::LATEST_SAVE_PAGE, page - 1);
    write_common_data(true);   // its rename flushes the folder for the rotation's too
    kit::release_pixel_image(g_save.capture_image);
    return true;
}

// Reads and checks a slot completely. false with *error when it cannot be used.
bool read_slot_file(int slot, SlotImage* out, std::string* error) {
    std::vector<uint8_t> bytes;
    const size_t expected = slot_file_size(thumb_w(), thumb_h());
    if (!kit::read_host_file(slot_path(slot), &bytes, expected + 1)) {
        *error = "cannot be read";
        return false;
    }
    if (!decode_slot(bytes.data(), bytes.size(), thumb_w(), thumb_h(), out, error)) return false;
    if (out->strings.script.empty() || !script_exists(out->strings.script)) {
        *error = "its script is missing";
        return false;
    }
    return true;
}

void restore_slot(const SlotImage& img) {
    const SlotStrings& s = img.strings;
    // Registers and variables; B20000-B29999, S6 and $0-$3 are global and stay.
    std::array<uint8_t, 10000> global_b;
    std::copy_n(g_vars.B.begin() + 20000, 10000, global_b.begin());
    const int32_t s6 = S(6);
    g_vars.V = img.V;
    g_vars.B = img.B;
    g_vars.F = img.F;
    g_vars.D = img.D;
    g_vars.R = img.R;
    g_vars.L = img.L;
    std::copy(img.S_copy.begin(), img.S_copy.end(), g_vars.S.begin());
    g_vars.S = img.S;
    std::copy(global_b.begin(), global_b.end(), g_vars.B.begin() + 20000);
    S(6) = s6;

    // Texts.
    for (size_t i = 0; i < 6; i++) g_vars.strings[4 + i] = s.string_vars[i];
    g_script.voice_name = s.last_voice;
    g_script.thumbnail_name = s.thumbnail;
    g_script.background_voice_name = s.background_voice;
    g_script.speaker_name = !s.message_speaker.empty() ? s.message_speaker : s.speaker_plate;
    std::vector<std::string> lines;
    if (!s.message.empty()) lines = split(s.message, '\n');
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    g_script.message_text = lines.empty() ? std::string() : lines.back();
    if (!s.loop_se.empty()) play_loop_se(s.loop_se, 0);
    for (int i = 0; i < 5; i++) set_symbol("", i, false);
    g_manpu.restore_name = s.symbols;
    g_manpu.restore_saved_name = s.previous_symbols;

    // The backlog, oldest first again.
    std::vector<BacklogRecord> oldest_first(img.backlog.rbegin(), img.backlog.rend());
    restore_backlog_records(oldest_first);

    // The scene from its names.
    g_graph.background.name = s.background;
    g_graph.background.sequence_name = s.background_sequence;
    g_graph.overlay.name = s.overlay;
    for (size_t i = 0; i < s.sprites.size(); i++) g_graph.sprites[i].name = s.sprites[i];
    for (size_t i = 0; i < s.objects.size(); i++) g_graph.objects[i].name = s.objects[i];
    g_graph.sprite_count = S(807);
    g_window.face_name = s.face;
    g_window.custom_name = s.window_picture;
    restore_screen_from_save();
    restore_window_after_load();

    // The script at its saved place.
    const int call_depth = std::clamp(S(800), 0, static_cast<int>(kCallStackLimit));
    load_script(s.script, 0);
    g_script.loaded_script = s.script;
    g_script.call_stack.clear();
    for (int i = 0; i < call_depth; i++) {
        CallFrame f;
        f.script = s.callers[static_cast<size_t>(i)];
        f.return_pc = static_cast<uint32_t>(std::max(0, S(820 + i)));
        f.block_depth = S(830 + i);
        g_script.call_stack.push_back(f);
    }
    S(800) = call_depth;
    g_script.block_depth = std::clamp(S(801), 0, kBlockDepthLimit);
    for (size_t i = 0; i < 10; i++) g_script.select_end[i] = static_cast<uint32_t>(std::max(0, S(840 + static_cast<int>(i))));
    g_script.if_skip = 0;
    g_script.call2_name.clear();
    S(852) = 0;
    const int32_t pc = S(802);
    g_slots[0].pc = pc >= 0 && static_cast<size_t>(pc) < g_slots[0].code.size() ? static_cast<uint32_t>(pc) : 0;
    if (S(850) > 0) g_slots[0].pc = resume_offset(g_slots[0], g_slots[0].pc, S(850) - 1);
    set_name_plate_hold(S(804));
    g_modes.wait_state = WAIT_NONE;
    g_modes.game_mode = MODE_SCRIPT;

    // Sound, text and the rest.
    const int track = S(808);
    stop_music();
    play_music(track);
    const uint32_t colour = static_cast<uint32_t>(G(54) != 0 ? S(31) : S(30));
    relayout_message(lines, colour);
    g_script.text_voice_name = s.message_voices;
    if (!g_script.speaker_name.empty()) show_speaker_name(g_script.speaker_name, colour);
    if (!s.background_voice.empty()) play_background_voice(s.background_voice);
    else stop_background_voices();
    set_rule_image(s.rule);
}

void leave_running_state() {
    for (int i = 0; i < kObjectSlots; i++) delete_object(i);
    reset_sprite_slots();
    rebuild_screen_after_load(false);
    rebuild_textures(false);
    reset_to_script_play();
}

// The running game left and the slot's game entered, as a load does.
void enter_slot(const SlotImage& img) {
    leave_running_state();
    g_save.loading = true;
    restore_slot(img);
    g_save.loaded_at_choice = true;
    // A game loaded from the title is in play: the title's mode ends with it (the menus offer
    // the way back to the title again).
    if (S(1) != 0 && g_title.title_mode == 1) g_title.title_mode = 0;
    update_window_menu_state(0);
    g_save.loading = false;
}

}  // namespace

// ---- The save folder -----------------------------------------------------------------------

std::string choose_save_folder(const std::string& title_folder, const std::string& game_id) {
    bool forced = false;
    const std::string own = title_folder + "/save";
    const std::string fallback = kit::user_data_home(&forced) + "/" + folder_name_for(game_id) + "/save";
    if (forced) return choose_folder(own, fallback, true);
    // Once saves are kept under the data home they stay there, even when the title folder can be
    // written again (else the saves of one place would hide those of the other); when both hold
    // saves, the place whose common data was written last is the one in use.
    const bool own_saves = kit::host_folder_exists(own) && holds_saves(own);
    const bool fallback_saves = kit::host_folder_exists(fallback) && holds_saves(fallback);
    std::string chosen;
    if (fallback_saves && (!own_saves || kit::host_file_time(fallback + "/" + kCommonFile) >=
                                             kit::host_file_time(own + "/" + kCommonFile))) {
        chosen = fallback;
    } else {
        chosen = choose_folder(own, fallback, false);
    }
    if (chosen == fallback && own_saves) {
        // Saves left in a title folder that cannot be written any more come along once.
        if (!fallback_saves) {
            for (const std::string& name : kit::list_host_folder(own)) {
                if (!is_save_file_name(name)) continue;
                std::vector<uint8_t> bytes;
                if (kit::read_host_file(own + "/" + name, &bytes))
                    kit::write_host_file(fallback + "/" + name, bytes.data(), bytes.size());
            }
        }
        report_error(kit::utf8_to_sjis("セーブフォルダ " + fallback + " を使います（" + own +
                                       (fallback_saves ? " のセーブは古いため使いません）"
                                                       : " に書き込めないため、セーブを移しました）")));
    } else if (chosen == own && fallback_saves) {
        report_error(kit::utf8_to_sjis("セーブフォルダ " + own + " を使います（" + fallback +
                                       " のセーブは古いため使いません）"));
    }
    return chosen;
}

namespace {
// The folder of a kind; "" when it is the title folder itself (the kit's own names apply then).
std::string title_data_folder(TitleData kind) {
    std::string& folder = kind == TitleData::Cache ? g_save.cache_folder : g_save.log_folder;
    if (folder.empty()) {
        const std::string title = kit::title_folder();
        folder = kind == TitleData::Cache ? choose_cache_folder(title, g_def.game_id)
                                          : choose_log_folder(title, g_def.game_id);
        if (folder == title) folder = "=";
    }
    return folder == "=" ? std::string() : folder;
}
}  // namespace

bool read_title_data(TitleData kind, const std::string& sjis_name, std::vector<uint8_t>* out,
                     size_t max_bytes) {
    const std::string folder = title_data_folder(kind);
    if (folder.empty()) return kit::read_file(sjis_name, out, max_bytes);
    return kit::read_host_file(folder + "/" + kit::sjis_to_utf8(sjis_name), out, max_bytes);
}

bool write_title_data(TitleData kind, const std::string& sjis_name, const void* data, size_t size) {
    const std::string folder = title_data_folder(kind);
    if (folder.empty()) return kit::write_file(sjis_name, data, size);
    return kit::write_host_file(folder + "/" + kit::sjis_to_utf8(sjis_name), data, size);
}

bool delete_title_data(TitleData kind, const std::string& sjis_name) {
    const std::string folder = title_data_folder(kind);
    if (folder.empty()) return kit::delete_file(sjis_name);
    return kit::delete_host_file(folder + "/" + kit::sjis_to_utf8(sjis_name));
}

std::string choose_cache_folder(const std::string& title_folder, const std::string& game_id) {
    const std::string fallback = kit::user_cache_home() + "/" + folder_name_for(game_id);
    return choose_folder(title_folder, fallback, false);
}

std::string choose_log_folder(const std::string& title_folder, const std::string& game_id) {
    const std::string fallback = kit::user_data_home() + "/" + folder_name_for(game_id);
    return choose_folder(title_folder, fallback, false);
}

void open_save_folder() {
    g_save.folder = choose_save_folder(kit::title_folder(), g_def.game_id);
    g_init.save_folder = g_save.folder;
    recover_interrupted_writes();
}

void recover_interrupted_writes() {
    if (g_save.folder.empty()) return;
    // Temporary files of a write that a crash interrupted. A complete common data (its CRC
    // checks) is newer than save00.sav, which it was about to replace: it takes its place.
    for (const std::string& name : kit::list_host_folder(g_save.folder)) {
        if (name.find(".tmp-") == std::string::npos) continue;
        const std::string path = g_save.folder + "/" + name;
        CommonImage staged;
        if (name.compare(0, std::strlen(kCommonFile) + 5, std::string(kCommonFile) + ".tmp-") == 0 &&
            name.find("-link") == std::string::npos &&
            read_common_file(path, &staged) == CommonRead::Good) {
            if (read_common_file(common_path(), &staged) == CommonRead::Good)
                kit::link_host_file(common_path(), backup_path());
            if (kit::rename_host_file(path, common_path())) continue;
        }
        kit::delete_host_file(path);
    }
    recover_interrupted_swaps();
}

std::string save_folder_for_display() {
    const std::string& f = g_save.folder;
    const std::string title = kit::title_folder();
    const std::string data = kit::user_data_home();
    if (!title.empty() && f.compare(0, title.size() + 1, title + "/") == 0) return "$TITLE" + f.substr(title.size());
    if (!data.empty() && f.compare(0, data.size() + 1, data + "/") == 0) return "$DATA" + f.substr(data.size());
    return f;
}

std::string slot_path(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "save%02d.sav", std::max(0, slot));
    return g_save.folder + "/" + name;
}

// ---- Operations ----------------------------------------------------------------------------

bool save_game(int slot) {
    if (g_manpu.symbol_hold != 0 || (slot != 0 && S(1) != 1) || slot < 0) return false;
    if (slot == 0) return write_common_data(true);
    const SaveLayout l = save_layout();
    // The common data's renames are made lasting by the slot's, in the same folder.
    write_common_data(true, false);
    auto img = capture_slot();
    const std::vector<uint8_t> bytes = encode_slot(*img);
    kit::release_pixel_image(g_save.capture_image);
    if (!kit::write_host_file(slot_path(slot), bytes.data(), bytes.size())) {
        kit::sync_host_folder(common_path());
        show_notice("セーブできませんでした");
        return false;
    }
    note_slot(slot, true, img->strings.header);
    // The newest-save mark only ever names a save that is on disk.
    if (!slot_page_reserved(slot, l)) {
        g_save.latest_slot = slot;
        g_settings.latest_save = slot;
        g_settings.latest_save_page = g_save.shown_page;
        // Each is written only when the stored value differs.
        write_setting_number_if_changed(setting::LATEST_SAVE, slot);
        write_setting_number_if_changed(setting::LATEST_SAVE_PAGE, g_save.shown_page);
    }
    return true;
}

void load_common_data() {
    g_save.common_loaded = true;
    CommonImage c;
    CommonRead r = read_common_file(common_path(), &c);
    if (r != CommonRead::Good) {
        // The backup is the last good common data (a crash between its two renames leaves only it).
        CommonImage backup;
        if (read_common_file(backup_path(), &backup) == CommonRead::Good) {
            if (r == CommonRead::Damaged) report_error(sjis("共通データが壊れています。バックアップを使います"));
            c = backup;
            r = CommonRead::Good;
        } else if (r == CommonRead::Damaged) {
            report_error(sjis("共通データが壊れています"));
        }
    }
    if (r == CommonRead::Good) {
        merge(g_vars.read_flags, c.read_flags, true);
        merge(g_vars.seen_flags, c.seen_flags, true);
        merge(g_save.extra_flags, c.extra_flags, true);
        merge(g_vars.E, c.E, true);
        std::copy(c.G.begin(), c.G.end(), g_vars.G.begin());
        std::copy(c.B_global.begin(), c.B_global.end(), g_vars.B.begin() + 20000);
        g_save.common_unused = c.unused;
        return;
    }
    g_vars.read_flags.fill(0);
    g_vars.seen_flags.fill(0);
    g_save.extra_flags.fill(0);
    g_vars.E.fill(0);
    g_vars.G.fill(0);
    std::fill(g_vars.B.begin() + 20000, g_vars.B.end(), 0);
    // Damaged without a usable backup: the flags are gone, but the settings start from the
    // factory values as for a new player, never from zero (no window, extreme speeds).
    const auto& d = g_def.setting_default;
    const int order[6] = {66, 63, 54, 55, 56, 57};
    for (int i = 0; i < 6; i++) G(order[i]) = d[static_cast<size_t>(i + 1)];
    G(48) = d[8];
    G(47) = d[9];
    G(46) = d[10];
    G(69) = d[11] != 0 ? d[11] : 127;
    G(58) = d[12] != 0 ? d[12] : 100;
    G(65) = d[13];
    G(67) = g_def.setting_default_b[0];
}

void load_game(int slot) {
    if (slot <= 0) {
        load_common_data();
        return;
    }
    if (g_modes.game_mode == MODE_VIEWER) end_viewer();
    if (!kit::host_file_exists(slot_path(slot))) return;
    // The whole slot is read and checked before the running game is left.
    auto img = std::make_unique<SlotImage>();
    std::string error;
    if (!read_slot_file(slot, img.get(), &error)) {
        report_error(sjis("セーブデータ") + kit::utf8_to_sjis(slot_path(slot) + ": " + error));
        show_notice("このセーブデータは読み込めません");
        return;
    }
    enter_slot(*img);
}

std::vector<uint8_t> capture_game_state() { return encode_slot(*capture_slot(false)); }

bool restore_game_state(const std::vector<uint8_t>& bytes) {
    auto img = std::make_unique<SlotImage>();
    std::string error;
    if (!decode_slot(bytes.data(), bytes.size(), 0, 0, img.get(), &error)) return false;
    if (img->strings.script.empty() || !script_exists(img->strings.script)) return false;
    if (g_modes.game_mode == MODE_VIEWER) end_viewer();
    enter_slot(*img);
    return true;
}

void store_common_data() { write_common_data(false); }

void store_common_data_at_exit() {
    if (g_save.common_loaded) store_common_data();
}

bool quick_save() {
    const SaveLayout l = save_layout();
    if (S(0) != 0 || g_save.save_disabled || l.quick_save_page == 0) return true;
    capture_thumbnail_source();
    return !rotate_and_save(l.quick_save_page);
}

void quick_load() {
    const SaveLayout l = save_layout();
    if (l.quick_save_page == 0) return;
    load_game((l.quick_save_page - 1) * std::max(1, l.slots_per_page()) + 1);
}

void choice_save() {
    const SaveLayout l = save_layout();
    if (S(1) == 0 || S(0) > 0 || l.choice_save_page == 0 || g_save.loaded_at_choice || g_save.loading)
        return;
    capture_thumbnail_source();
    rotate_and_save(l.choice_save_page);
}

void clear_just_loaded_mark() { g_save.loaded_at_choice = false; }

void check_saves_exist() {
    bool any = false;
    for (int n = 1; n <= kMaxSlotFiles && !any; n++) any = kit::host_file_exists(slot_path(n));
    S(24) = any ? 0 : 1;
}

void update_window_menu_state(int kind) {
    using namespace menu_caption;
    bool settings = kind != 3;
    bool load = kind != 2 && kind != 3;
    bool save = kind != 1 && kind != 2 && kind != 3;
    // Outside a game nothing can be saved, so the item is not offered either.
    if (S(0) >= 1 || S(1) != 1) save = false;
    if (S(0) >= 2) load = false;
    if (S(0) >= 3) settings = false;
    const bool low_overlay = g_modes.overlay_screen < 2;
    auto enable = [](const char* caption, bool on) {
        if (kit::menu_has_item(caption)) kit::menu_enable_item(caption, on);
    };
    enable(quit_game, g_modes.overlay_screen != OVERLAY_CONFIG && g_script.save_control_issued);
    enable(menu_caption::save, save && low_overlay);
    enable(menu_caption::load, load && low_overlay);
    for (const char* c : {config, end_parent, end_replay, maximize, normal_size})
        enable(c, settings && low_overlay);
    const bool to_title_on = (settings && low_overlay) || g_modes.overlay_screen == OVERLAY_SAVE_LOAD;
    enable(to_title, to_title_on && g_title.title_mode != 1 && !g_script.title_return_locked);
    g_save.save_disabled = !(save && low_overlay);
}

std::vector<BacklogRecord> backlog_records_for_save() {
    std::vector<BacklogRecord> out;
    const int n = backlog_size();
    out.reserve(static_cast<size_t>(std::max(0, n)));
    for (int i = n - 1; i >= 0; i--) {
        const BacklogEntry e = backlog_entry(i);
        out.push_back({e.sprites, e.scene, e.speaker, e.text});
    }
    return out;
}

void restore_backlog_records(const std::vector<BacklogRecord>& oldest_first) {
    clear_backlog();
    for (auto it = oldest_first.rbegin(); it != oldest_first.rend(); ++it) {
        BacklogEntry e;
        e.sprites = it->sprites;
        e.scene = it->scene;
        e.speaker = it->speaker;
        e.text = it->text;
        backlog_insert_oldest(e);
    }
}

// ---- Helpers of the save screen ------------------------------------------------------------

bool slot_exists(int slot) { return slot >= 1 && kit::host_file_exists(slot_path(slot)); }

bool read_slot_header(int slot, std::string* header) {
    if (!slot_exists(slot)) return false;
    uint8_t head[256] = {};
    std::vector<uint8_t> bytes;
    if (!kit::read_host_file(slot_path(slot), &bytes, sizeof head)) return false;
    const size_t n = bytes.size() > 2 ? bytes.size() - 2 : 0;
    const char* text = reinterpret_cast<const char*>(bytes.data() + std::min<size_t>(2, bytes.size()));
    *header = std::string(text, strnlen(text, n));
    return true;
}

bool read_slot_thumbnail(int slot, std::vector<uint8_t>* pixels) {
    const size_t n = 4u * static_cast<size_t>(thumb_w()) * static_cast<size_t>(thumb_h());
    pixels->assign(n, 0);
    return slot_exists(slot) && n > 0 &&
           kit::read_host_file_range(slot_path(slot), kSlotStringArea, n, pixels->data());
}

bool delete_slot(int slot) {
    const bool ok = slot >= 1 && kit::delete_host_file(slot_path(slot));
    if (ok) note_slot(slot, false, {});
    return ok;
}

bool copy_slot(int from, int to) {
    std::vector<uint8_t> bytes;
    if (from < 1 || to < 1 || from == to || !kit::read_host_file(slot_path(from), &bytes)) return false;
    if (!kit::write_host_file(slot_path(to), bytes.data(), bytes.size())) return false;
    refresh_slot_note(to);
    return true;
}

bool move_slot(int from, int to) {
    if (from < 1 || to < 1 || from == to || !kit::rename_host_file(slot_path(from), slot_path(to))) return false;
    refresh_slot_note(from);
    refresh_slot_note(to);
    return true;
}

namespace {
// The name a swap parks slot `target` under while `source` takes its place: it names both slots,
// so that a swap cut short by a crash can be finished or undone when the folder is opened again.
std::string swap_aside_path(int target, int source) {
    return slot_path(target) + ".swap" + std::to_string(source);
}
}  // namespace

bool swap_slots(int a, int b) {
    if (a < 1 || b < 1 || a == b) return false;
    if (!slot_exists(a) || !slot_exists(b)) return move_slot(slot_exists(a) ? a : b, slot_exists(a) ? b : a);
    // a (the target) aside, b into a's place, the parked a into b's place: each step is one
    // rename, and at every moment both saves exist under a name that recover_interrupted_swaps
    // understands.
    const std::string aside = swap_aside_path(a, b);
    bool swapped = false;
    if (kit::rename_host_file(slot_path(a), aside)) {
        // b's save is in a's place from here on: when the last rename fails too, the parked save
        // goes to b when the folder is opened next.
        swapped = kit::rename_host_file(slot_path(b), slot_path(a));
        if (swapped) kit::rename_host_file(aside, slot_path(b));
        recover_interrupted_swaps();
    }
    refresh_slot_note(a);
    refresh_slot_note(b);
    return swapped;
}

void recover_interrupted_swaps() {
    if (g_save.folder.empty()) return;
    for (const std::string& name : kit::list_host_folder(g_save.folder)) {
        int target = 0, source = 0, used = 0;
        if (std::sscanf(name.c_str(), "save%d.sav.swap%d%n", &target, &source, &used) != 2 ||
            used != static_cast<int>(name.size()) || target < 1 || source < 1 || target == source)
            continue;
        const std::string aside = g_save.folder + "/" + name;
        if (aside != swap_aside_path(target, source)) continue;
        const bool target_there = kit::host_file_exists(slot_path(target));
        const bool source_there = kit::host_file_exists(slot_path(source));
        if (!target_there) kit::rename_host_file(aside, slot_path(target));      // undo the first step
        else if (!source_there) kit::rename_host_file(aside, slot_path(source));  // finish the swap
        // Both slots present: the parked file is a third save; it is left where it is.
    }
}

void scan_slots() {
    for (int n = 1; n <= kMaxSlotFiles; n++) refresh_slot_note(n);
}

void capture_thumbnail_source() {
    kit::release_pixel_image(g_save.capture_image);
    int w = 0, h = 0;
    kit::graph_size(&w, &h);
    g_save.capture_image = kit::capture_screen(0, 0, w, h);
}

void draw_save_notice() {
    if (g_save.notice_frames <= 0) return;
    g_save.notice_frames--;
    int sw = 0, sh = 0;
    kit::graph_size(&sw, &sh);
    if (g_save.notice_texture < 0) {
        const int width = static_cast<int>(g_save.notice.size()) * 8 + 32;
        const int image = kit::make_pixel_image(width, 32);
        if (image < 0) return;
        kit::fill_pixel_image(image, 0xC0000000u);
        stamp_small_text(g_save.notice, 16, 8, image, 0xFFFFFFu, width - 32);
        g_save.notice_texture = kit::make_texture(image);
        kit::delete_pixel_image(image);
    }
    int w = 0, h = 0;
    if (!kit::texture_size(g_save.notice_texture, &w, &h)) return;
    kit::set_blend(kit::Blend::Alpha, std::min(255, g_save.notice_frames * 8));
    kit::draw(g_save.notice_texture, (sw - w) / 2, sh - h - 16, true);
    kit::set_blend(kit::Blend::None, 255);
    if (g_save.notice_frames == 0) kit::release_texture(g_save.notice_texture);
}

}  // namespace vela
