// The system around the story: the system definitions read at start-up (`_sys_mes`, the panel
// texts, and `_system`, layout and behaviour values of several screens), the confirmation panel
// (yes/no questions, notices and name entry), the three system menus (the pointer menu, the top
// bar of full screen and the side menu) and the right button's action.
//
// Owns the definitions, the panel and menu states with their pictures, and the screen mode
// fields that the rest of the engine reads through g_system.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vela {

// The kinds of the confirmation panel; 0 when none is open.
enum class PanelKind : int {
    None = 0,
    NameEntry = 1,
    ExitGame = 2,
    ToTitle = 3,
    OverwriteSave = 4,
    Delete = 5,
    QuickSaved = 6,
    Load = 7,
    EndReplay = 8,
    OverwriteCopy = 9,
    CantSave = 10,
    Quit = ExitGame,
    ReturnToTitle = ToTitle,
};

// ---- The system definitions -------------------------------------------------------------------

struct SysRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool set = false;
    bool contains(int x, int y) const { return set && x >= x1 && x < x2 && y >= y1 && y < y2; }
};

// TEXT_SPD / AUTO_SPD: count buttons of w x h, each at (x, y) with its value.
struct SysSpeedTable {
    bool set = false;
    int count = 0, default_button = 0, w = 0, h = 0;
    std::array<int, 5> x{}, y{}, value{};
};

// FLTnn: voices whose upper-cased name contains `name` use volume G10 + nn; x == -1 shares the
// volume of filter y.
struct SysVoiceFilter {
    std::string name;
    int x = 0, y = 0, default_volume = 0;
};

struct SysVolumeRow {
    bool set = false;
    int x = 0, y = 0, default_volume = 255, mute_x = 0, mute_y = 0;
    int x2 = 0, y2 = 0, w2 = 0, h2 = 0;
};

struct SysTestButton {
    bool set = false;
    int x = 0, y = 0;
    std::string name;
};

struct SysMarker {
    int first = 0, count = 0, a = 0, b = 0, c = 0;
};

// Sound kinds of the category map (VOL_MASTER ... VOL_BGCV).
enum SysVolumeKind : int {
    VOLKIND_MASTER, VOLKIND_BGM, VOLKIND_CV, VOLKIND_SE, VOLKIND_LPSE, VOLKIND_SYS, VOLKIND_BGCV,
    VOLKIND_COUNT
};

inline constexpr int kSideButtons = 17;
// The side-menu buttons in SDB_ order.
enum SideButton : int {
    SDB_CLOSE, SDB_END, SDB_TITLE, SDB_VW_EXIT, SDB_CG_EXIT, SDB_SAVE, SDB_LOAD, SDB_QSV, SDB_QLD,
    SDB_BLOG, SDB_AUTO, SDB_SKIP, SDB_CFG, SDB_WIN, SDB_FULL, SDB_VFULL, SDB_EXPAND
};

struct SystemDefinition {
    int volume_knob = 0;
    int tw_sample_type = 0;
    SysRect save_del_rect;
    SysSpeedTable text_speed, auto_speed;
    std::string gaiji;                        // double-byte characters drawn from pictures
    int qb_type = 0;
    int qb_om_dx = 0, qb_om_dy = 0;
    std::vector<SysMarker> cfg_om;
    std::array<int, 4> blog_dark{};           // r, g, b, a (used when a is not 0)
    int blog_type = 0;
    SysRect blog_exit;
    SysRect filter_page;
    std::array<int, 6> filter_button{};
    std::array<int, 4> filter_volume{}, filter_test{};
    int filter_reverse = 0, filter_match = 0;
    std::array<SysVoiceFilter, 32> filters{};
    std::array<int, 2> vol_bar_size{}, vol_mute_size{}, vol_btn_size{}, vol_test_size{};
    std::array<int, 2> vol_btn_up{}, vol_btn_down{};
    std::array<SysVolumeRow, 10> vol_set{};
    std::array<int, VOLKIND_COUNT> vol_row{-1, -1, -1, -1, -1, -1, -1};   // -1 none
    std::array<SysTestButton, 5> vol_test{};  // CV, SE, LPSE, SYS, BGCV
    int side_menu = 0;                        // width of the strip that opens it; 0 none
    int side_x = 0, side_y = 0;
    std::array<SysRect, kSideButtons> side_buttons{};
};

// The panel texts (Shift-JIS) by key.
enum SysMessage : int {
    MSG_EXIT, MSG_KAISO, MSG_TITLE, MSG_LOAD, MSG_QS, MSG_DELETE, MSG_OVERCOPY, MSG_OVERSAVE,
    MSG_CHANGE_NAME, MSG_CANTSAVE, MSG_COUNT
};
struct SystemMessages {
    std::array<std::string, MSG_COUNT> text;
    std::array<int, 3> gra{};                 // CONFIRM_GRA x, y, centre
};

extern SystemDefinition g_sysdef;
extern SystemMessages g_sysmes;

// The defaults of both definitions.
void reset_system_definitions();
// Reads `_sys_mes` and `_system` (start-up) and hands their values to the units that use them.
// Problems are reported with the definition's name and line.
void load_system_definitions();
void read_system_definition();   // the same, by its older name
// The readers on lines (as a definition script keeps them). `file` and `line_numbers` (one per
// line; entry numbers when empty) name each problem in "FILE:LINE: ..." form.
void read_system_messages(const std::vector<std::string>& lines, const std::string& file,
                          const std::vector<int>& line_numbers, std::vector<std::string>* problems);
void read_system_definition_lines(const std::vector<std::string>& lines, const std::string& file,
                                  const std::vector<int>& line_numbers,
                                  std::vector<std::string>* problems);
// The extra characters of GAIJI as codes (lead << 8 | trail).
std::vector<uint32_t> extra_character_codes();
// The default text of a message key ("CONFIRM_EXIT" ...); "" for other keys.
std::string default_system_message(const std::string& key);

// ---- The confirmation panel -------------------------------------------------------------------

struct ConfirmPanel {
    int kind = 0;
    std::string text;
    int anim = 0;             // 0 idle, 1 opening, 2 closing after yes, 3 leaving for the title
    int counter = 0;
    int item = 0;             // 0 none, 1 yes, 2 no or OK
    int name_index = 0;       // kind 1
    std::string input;        // kind 1: the typed name (Shift-JIS)
    int notice_frames = 0;    // kind 1: frames the refusal notice stays
    std::string notice;
    int px = 0, py = 0, pw = 0, ph = 0;
    int bw = 0, bh = 0;
    int yes_x = 0, yes_y = 0, no_x = 0, no_y = 0;
    // Pictures (owned) and their textures.
    int back = -1, panel = -1, ok1 = -1, ok2 = -1, yes1 = -1, yes2 = -1, no1 = -1, no2 = -1;
    int message_image = -1, message_texture = -1;
    int message_w = 0;
    int input_image = -1, input_texture = -1;
    std::string input_drawn;
};

// ---- The system menus -------------------------------------------------------------------------

struct SystemMenu {
    int item = 0;             // 1-based, 0 none
    int pressed = 0;          // side menu: the item pressed
    std::vector<bool> enabled;
    int image = -1, texture = -1;
    int x = 0, y = 0, w = 0, h = 0;
    int slide = 0;            // side menu: 8 .. 0
    int drawn_item = -1;
};

struct SystemState {
    bool confirm_panel_open = false;
    int system_menu_kind = 0;      // 0 none, 1 pointer menu, 2 top bar, 3 side panel menu
    bool side_menu = false;        // the system definition asks for the side menu
    int screen_mode = 0;           // 0 window, 1 full screen, 2 maximized window
    int display_offset_x = 0, display_offset_y = 0;
    ConfirmPanel panel;
    SystemMenu menu;
    bool viewer_picture_shown = false;   // the viewer shows a picture full-screen
};
extern SystemState g_system;
// Forgets the state (no kit calls: handles are forgotten, not released).
void reset_system_state();

// Opens the panel of a kind with its text; kind 1 takes the name index.
void open_confirm_panel(const std::string& sjis_text, PanelKind kind, int name_index = 0);
void close_confirm_panel();
// The panel of a kind with its text from `_sys_mes`.
void ask_confirmation(PanelKind kind);
// SETNAME: the name-entry panel for player name n (0-3) with its prompt ("" for the default).
void open_name_entry(const std::string& text, int name);
void confirm_panel_click(int buttons);
void confirm_panel_hover();
// A key while the panel is open (every key is taken).
bool confirm_panel_key(int code);
// Whether a name is accepted: every character double-byte.
bool valid_player_name(const std::string& sjis);
// S6 and the stored names NAME1-NAME4 from index on.
void save_player_names(int index);
// Back to the title: the reset, the title background with its effect (waited for), "stitle".
void return_to_title();

// The system menus.
void open_system_menu(int kind);
bool system_menu_press(int buttons);
void system_menu_release(int buttons);
void system_menu_hover();
void close_system_menu();
void side_menu_click(int buttons);
void side_menu_hover();
// The right button in play; true when it acted.
bool right_button_action();

// Switches between window (0), full screen (1) and maximized window (2). 0 when switched.
int change_screen_mode(int mode);

// Drawing, called by the composition after the screens: the confirmation panel (while open)
// and the open system menu.
void draw_confirm_panel();
void draw_system_menu();

// Operations of other screens the panel's effects call (the save screen and the viewer give
// the real ones).
void apply_slot_confirmation(int kind);
void end_scene_replay();

}  // namespace vela
