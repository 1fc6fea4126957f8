/*
 * Brings the engine from nothing to a running title and puts it back. reset_all_units returns
 * every unit's global state to its default. run_startup_sequence then works in a fixed order: it
 * seeds the random engine, reads the log switches, starts the backend, loads common data, opens
 * the archives, loads the _start script, and builds fonts, windows and screen buffers. Each stage
 * writes its start-up log line first. A missing archive or _start script goes through
 * fail_startup. A Shift key held at start ends the start early after the saved screen mode is set
 * back to window.
 */
#include "core/init.h"

#include <cstdio>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init_settings.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/win.h"
#include "screens/screens.h"
#include "sound/sound.h"
#include "sound/stream.h"
#include "present/manpu.h"
#include "present/text.h"
#include "present/text_font.h"
#include "resources/file.h"
#include "resources/picture_ahead.h"
#include "screens/backlog.h"
#include "screens/config.h"
#include "screens/save_screen.h"
#include "screens/screen_mode.h"
#include "screens/system.h"
#include "script/compile.h"
#include "script/look_ahead.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/select.h"
#include "script/script_vars.h"

namespace vela {

// Shared start-up state. reset_all_units replaces it with a default-built one, keeping only
// verbose.
InitState g_init;

namespace {
// Seeded once per start in run_startup_sequence. random_engine hands out this one engine, so every
// consumer draws from one sequence, and a seed given on the command line repeats it.
std::mt19937 g_random;

// "全画面モードを解除しました。\n全画面で問題が生じる環境では最大化をご利用ください。"
const char kSafeStartMessage[] =
    "\x91\x53\x89\xe6\x96\xca\x83\x82\x81\x5b\x83\x68\x82\xf0\x89\xf0\x8f\x9c\x82\xb5\x82\xdc"
    "\x82\xb5\x82\xbd\x81\x42\n\x91\x53\x89\xe6\x96\xca\x82\xc5\x96\xe2\x91\xe8\x82\xaa\x90\xb6"
    "\x82\xb6\x82\xe9\x8a\xc2\x8b\xab\x82\xc5\x82\xcd\x8d\xc5\x91\xe5\x89\xbb\x82\xf0\x82\xb2"
    "\x97\x98\x97\x70\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
}  // namespace

std::mt19937& random_engine() { return g_random; }

void reset_all_units() {
    // verbose is carried across the reset because it comes from the options, not from any unit's
    // start state.
    bool verbose = g_init.verbose;
    g_init = InitState{};
    g_init.verbose = verbose;
    reset_main_state();
    reset_gamemain_state();
    reset_game_definition();
    reset_settings_store();
    reset_script_variables();
    reset_script_state();
    reset_script_slots();
    reset_compile_state();
    reset_text_state();
    reset_font_atlas();
    reset_manpu_state();
    reset_select_state();
    reset_window_state();
    reset_system_state();
    reset_backlog_state();
    reset_save_state();
    reset_save_screen_state();
    reset_title_state();
    reset_staff_roll_state();
    reset_choice_tree_state();
    reset_config_state();
    reset_screen_mode_state();
    reset_debug_state();
    reset_picture_ahead_state();   // before the file state, whose reset would release its handles
    reset_look_ahead_state();
    reset_file_state();
    reset_image_caches();
    reset_set_definitions();
    reset_graph_state();
    reset_composition_state();
    reset_transition_state();
    reset_sound_state();
    reset_sound_definition();
    reset_stream_state();
}

void write_startup_log(const std::string& utf8_line) {
    // Does nothing until run_startup_sequence turns logging on from INIT_LOG or VL_LOG_INIT, so
    // lines written before that point are dropped, not held back.
    if (!g_init.startup_log_on) return;
    g_init.startup_log.push_back(kit::utf8_to_sjis(utf8_line));
    std::string text;
    // The whole file is rebuilt from every line so far on each call, with CR-LF endings. The file
    // on disk therefore holds every stage reached, even if the start stops at the next one.
    for (const std::string& line : g_init.startup_log) text += line + "\r\n";
    write_title_data(TitleData::Log, kit::utf8_to_sjis("起動ログ.txt"), text.data(), text.size());
}

namespace {

// A start-up failure the player must be told of: the message box, then the program ends.
// The file is named on standard error for the author; the player sees the message box.
void fail_startup(const char* missing) {
    // Standard error names the folder and the missing file. The message box text is fixed and the
    // same for every missing file.
    std::fprintf(stderr, "vela: %s/%s\n", kit::title_folder().c_str(), missing);
    kit::message_box(kit::utf8_to_sjis("起動に必要なファイルがみつかりません。"));
    // engine_main reads both flags. startup_failed makes the exit status 1, and quit_requested
    // keeps the main loop from running a pass.
    g_init.startup_failed = true;
    g_main.clock.quit_requested = 1;
}

// Installed faces whose names contain a double-byte character, and the default face.
void choose_fonts() {
    // Cleared first, so a second call does not list faces twice.
    g_init.font_list.clear();
    for (const std::string& family : kit::japanese_font_families()) {
        bool ok = false;
        std::string sjis = kit::utf8_to_sjis(family, &ok);
        bool double_byte = false;
        // A face counts when any byte of its Shift-JIS name has the high bit set, so a name made
        // only of ASCII is left out.
        for (char c : sjis) double_byte = double_byte || static_cast<unsigned char>(c) >= 0x80;
        // Skips faces whose conversion failed and names starting with '@'. An empty name never
        // reaches sjis[0], because double_byte is then false and the test stops before it.
        if (ok && double_byte && sjis[0] != '@') g_init.font_list.push_back(sjis);
    }
    // font_family 0 picks the first face, any other value the second. When prefer_meiryo is
    // nonzero and that face is installed, it overrides either choice.
    g_init.default_font_name = kit::utf8_to_sjis(g_def.font_family == 0 ? "ＭＳ 明朝" : "ＭＳ ゴシック");
    if (g_def.prefer_meiryo != 0) {
        std::string meiryo = kit::utf8_to_sjis("メイリオ");
        for (const std::string& name : g_init.font_list)
            if (name == meiryo) g_init.default_font_name = meiryo;
    }
    // A face the player saved is kept; only an empty setting takes the default.
    if (g_settings.font_name.empty()) g_settings.font_name = g_init.default_font_name;
}

}  // namespace

void run_startup_sequence() {
    kit::DateTime now = kit::local_time();
    // The seed comes from the day and the time of day. Day 3 at 10:20:30 gives 3*86400 + 36000 +
    // 1200 + 30 = 296430. A seed from the command line replaces it, so a run can be repeated.
    g_init.random_seed = static_cast<uint32_t>(now.day * 86400 + now.hour * 3600 +
                                               now.minute * 60 + now.second);
    if (g_init.seed_given) g_init.random_seed = g_init.seed;
    g_random.seed(g_init.random_seed);

    // Read before the first log line, because the log switches decide whether write_startup_log
    // keeps anything.
    read_development_settings();
    g_init.startup_log_on = g_settings.init_log != 0 || g_settings.vl_log_init != 0;
    open_debug_logs(g_settings.vl_log_err != 0, g_settings.vl_log_seq != 0);
    write_startup_log("初期化開始");
    kit::set_log_file(g_init.startup_log_on);

    // A nonzero return means the backend did not start. quit_requested keeps the main loop from
    // running, and engine_main sees kit::started() false and returns status 1.
    if (kit::start() != 0) {
        // The backend has said what is wrong (the display, the window, the input script).
        g_main.clock.quit_requested = 1;
        return;
    }
    write_startup_log("DXLIB初期化成功");
    measure_refresh_rate();

    g_init.base_folder = kit::title_folder();
    open_save_folder();

    write_startup_log("共通データ読み込み開始");
    // -1 marks these two as not loaded. If load_common_data leaves them at -1, they get the
    // configuration's defaults once the system definition has been read below.
    g_vars.G[69] = -1;
    g_vars.G[58] = -1;
    // The movie kind and G[52] are held across load_common_data. Whatever it loads for them is
    // discarded, and G[52] then takes the settings store's value.
    int32_t movie_type = g_settings.movie_type;
    const int32_t g52 = g_vars.G[52];
    load_common_data();
    g_vars.G[52] = g52;
    g_settings.movie_type = movie_type;
    // The movie kind is the settings store's (the configuration screen writes it there).
    g_vars.G[52] = movie_type;

    // Safe start: a Shift key held at start-up puts the game back into window mode.
    if (kit::key_down(kit::key::LShift) || kit::key_down(kit::key::RShift)) {
        // Window mode is set in memory and in the stored settings before the message box. The
        // start ends there, and the next start opens in a window.
        g_system.screen_mode = 0;
        write_setting_number("CFG_SCR", 0);
        kit::message_box(kSafeStartMessage);
        g_main.clock.quit_requested = 1;
        return;
    }

    write_startup_log("スクリーンモード変更");
    // screen_mode is zeroed first, so change_screen_mode always starts from window mode; a stored
    // 2 goes from window to maximized.
    if (g_settings.cfg_scr != 0) {
        int mode = g_settings.cfg_scr;
        g_system.screen_mode = 0;
        change_screen_mode(mode);
    }

    write_startup_log("DXサウンド初期化開始");
    // A sound start failure is only logged; the start goes on.
    if (!start_sound()) write_startup_log("DXサウンド初期化失敗");

    write_startup_log("FAT読み込み開始");
    // A nonzero return from open_archives is a failure, and the start stops here.
    if (open_archives()) {
        fail_startup("vl_scr.vla: missing or damaged (the title's scripts; velatool build-title makes it)");
        return;
    }
    write_startup_log("FAT読み込み終了");

    create_page_text_lists();
    write_startup_log("バッファ作成開始");
    reset_script_slots();
    read_system_definition();
    take_config_definition();
    build_window_menu();
    // Only values still marked -1 take the configuration defaults; values loaded from common data
    // stay.
    if (g_vars.G[69] == -1) g_vars.G[69] = config_default_auto_speed();
    if (g_vars.G[58] == -1) g_vars.G[58] = config_default_text_speed();

    write_startup_log("初期スクリプト");
    if (!load_script("_start", 0)) {
        fail_startup("vl_scr.vla: no script _start (the title starts there; add script/_start.S)");
        return;
    }

    write_startup_log("フォント1");
    create_glyph_surface();
    write_startup_log("ウィンドウ関係");
    reload_window_parts();
    choose_fonts();
    write_startup_log("フォント2");
    prepare_glyph_cache();
    write_startup_log("鑑賞データ");
    load_viewer_data();

    create_screen_buffers();
    g_modes.game_mode = MODE_SCRIPT;
    reset_game_state();
    // The message window starts in its normal style (its geometry from the game definition).
    set_normal_window_style();
    write_startup_log("フォント3");
    build_small_font();
    write_startup_log("タイトル初期化");
    write_startup_log(" _SPRSET");
    load_set_definitions("_sprset");
    write_startup_log(" _BGSET");
    load_set_definitions("_bgset");
    // The backend's own log file is switched off before the last line. write_startup_log writes
    // its file regardless, as long as startup logging is on.
    kit::set_log_file(false);
    write_startup_log("初期化完了");
}

}  // namespace vela
