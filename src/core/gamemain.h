// The frame step, the three codes that route every frame (GameMode, OverlayScreen, WaitState),
// input routing, keyboard shortcuts and the window menu.
#pragma once

#include <cstdint>

namespace vela {

enum GameModeCode : int32_t {
    MODE_STOPPED = 0,
    MODE_SCRIPT = 1,
    MODE_CHOICE = 2,
    MODE_CLICK_MAP = 3,
    MODE_BATTLE = 4,
    MODE_VIEWER = 5,
    MODE_STAFF_ROLL = 7,
    MODE_CHOICE_TREE = 9,
};

enum OverlayScreenCode : int32_t {
    OVERLAY_NONE = 0,
    OVERLAY_WINDOW_HIDDEN = 1,
    OVERLAY_BACKLOG = 2,
    OVERLAY_SCROLLBACK = 3,
    OVERLAY_CONFIG = 4,
    OVERLAY_SAVE_LOAD = 5,
    OVERLAY_PANIC = 7,
};

enum WaitStateCode : int32_t {
    WAIT_NONE = 0,
    WAIT_PAGE = 1,
    WAIT_CLICK = 2,
    WAIT_VOICE = 3,
    WAIT_SE = 4,
    WAIT_VOICE_AND_SE = 5,
    WAIT_EFFECT = 7,
};

enum MouseButton : int32_t { BUTTON_LEFT = 1, BUTTON_RIGHT = 2, BUTTON_MIDDLE = 4 };

struct ModeState {
    int32_t game_mode = MODE_SCRIPT;
    int32_t overlay_screen = OVERLAY_NONE;
    int32_t wait_state = WAIT_NONE;
    int32_t previous_overlay = OVERLAY_NONE;   // OverlayScreen of the previous frame step
};

struct InputState {
    int32_t pointer_x = 0, pointer_y = 0;
    int32_t raw_x = 0, raw_y = 0;
    int32_t buttons = 0;
    int32_t wheel = 0;
    bool shift_down = false;
    bool alt_down = false;
    bool ctrl_down = false;
    uint8_t keys[2][256] = {};
    int32_t key_buffer_index = 0;
};

extern ModeState g_modes;
extern InputState g_input;
void reset_gamemain_state();

// The frame step.
void run_frame_step();
void run_script_play();
void run_script_loop();
void reset_to_script_play();
void rebuild_screen_after_load(bool full);
int run_nested_frame();
int flip_nested_frame();

// Input.
bool poll_input();
bool on_button_press(int32_t pressed);
bool on_button_release(int32_t released);
bool on_pointer_move();
bool on_wheel();
bool on_key_down(int code);
bool on_key_up(int code);

// Window menu. Captions are Shift-JIS.
namespace menu_caption {
extern const char* const quit_game;       // ゲーム終了
extern const char* const to_title;        // タイトルへ戻る
extern const char* const save;            // セーブ
extern const char* const load;            // ロード
extern const char* const config;          // 設定
extern const char* const maximize;        // 最大化
extern const char* const normal_size;     // 標準サイズ
extern const char* const end_replay;      // 回想終了
extern const char* const end_parent;      // 終了
}  // namespace menu_caption

void build_window_menu();
// Greys the items out by the state of the game.
void apply_window_menu_state();
// Reads the window menu; true when an item acted and the frame's input ends.
bool poll_window_menu();

}  // namespace vela
