#include "core/init.h"

#include <cstdio>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init_settings.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/manpu.h"
#include "present/text.h"
#include "screens/system.h"
#include "script/compile.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/select.h"
#include "script/script_vars.h"

namespace vela {

InitState g_init;

namespace {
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
    reset_manpu_state();
    reset_select_state();
    reset_system_state();
    reset_debug_state();
}

void run_startup_sequence() {
    kit::DateTime now = kit::local_time();
    g_init.random_seed = static_cast<uint32_t>(now.day * 86400 + now.hour * 3600 +
                                               now.minute * 60 + now.second);
    if (g_init.seed_given) g_init.random_seed = g_init.seed;
    g_random.seed(g_init.random_seed);

    read_development_settings();
    open_debug_logs(g_settings.vl_log_err != 0, g_settings.vl_log_seq != 0);
    kit::set_log_file(false);

    if (kit::start() != 0) {
        std::fprintf(stderr, "vela: the kit could not start\n");
        g_main.clock.quit_requested = 1;
        return;
    }
    measure_refresh_rate();

    g_init.base_folder = kit::title_folder();
    g_init.save_folder = g_init.base_folder + "/save";
    if (!kit::folder_exists("save")) kit::make_folder("save");

    // Safe start: the left Shift key held at start-up puts the game back into window mode.
    if (kit::key_down(kit::key::LShift) || kit::key_down(kit::key::LShift)) {
        g_system.screen_mode = 0;
        write_setting_number("CFG_SCR", 0);
        kit::message_box(kSafeStartMessage);
        g_main.clock.quit_requested = 1;
        return;
    }

    if (g_settings.cfg_scr != 0) {
        int mode = g_settings.cfg_scr;
        g_system.screen_mode = 0;
        change_screen_mode(mode);
    }

    build_window_menu();
    g_modes.game_mode = MODE_SCRIPT;
    reset_game_state();
    build_small_font();
}

}  // namespace vela
