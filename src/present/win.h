// The message window and the small interface pictures: the window's three styles and its
// geometry registers, its fade in and out, the face beside the text, the click-wait mark, and the
// quick buttons on the window with their actions.
//
// Interface pictures are found with the system-picture lookup (no colour filter, no cache) and
// kept here with their textures; the choice list, the backlog and the side menu use them.
#pragma once

#include <array>
#include <string>

namespace vela {

// One interface picture: the picture (owned here; -1 for a picture that lives in the picture
// cache) and its texture.
struct UiPicture {
    int image = -1;
    int texture = -1;
    int width = 0;
    int height = 0;
};

// The interface pictures by fixed name.
enum UiPart : int {
    UI_WIN_PARTS,       // "win_parts": nine-part frame of generated plates
    UI_CLICK_WAIT,      // "sys_clickw": the click-wait mark, a strip of equal cells
    UI_NAME_PLATE,      // "sys_np"
    UI_BL_BAR,          // "sys_bl_bar" ... "sys_bl_line": the backlog's scroll bar parts
    UI_BL_CUR,
    UI_BL_UP1,
    UI_BL_UP2,
    UI_BL_DOWN1,
    UI_BL_DOWN2,
    UI_BL_VR1,
    UI_BL_VR2,
    UI_BL_END1,
    UI_BL_END2,
    UI_BL_LINE,
    UI_SEL,             // "sys_sel": the choice frame (generated when missing)
    UI_SEL2,            // "sys_sel2": the hovered choice frame (optional)
    UI_QB_ON,           // "SYS_QB_ON", "SYS_QB_ON2": marks of the hovered quick button (type 1)
    UI_QB_ON2,
    UI_SIDEM_BASE,      // "SIDEM_BASE" ... "SIDEM_OFF": the side menu, when it is enabled
    UI_SIDEM_CLICK,
    UI_SIDEM_NONE,
    UI_SIDEM_ON,
    UI_SIDEM_OFF,
    UI_PART_COUNT
};

constexpr int kQuickButtons = 16;
// Size of the generated pictures.
constexpr int kWinPartsSide = 48;
constexpr int kChoiceFrameWidth = 500;
constexpr int kChoiceFrameHeight = 40;

struct QuickButton {
    std::array<UiPicture, 3> look{};   // normal, hovered, pressed ("SYS_QB%02d" + A, B, C)
    int state = -1;                    // -1 absent, 0 normal, 1 hovered, 2 pressed or on
    int growth = 0;                    // hover growth in percent, up to quick_button_fade_max
};

struct WindowState {
    std::array<UiPicture, UI_PART_COUNT> ui{};
    std::array<QuickButton, kQuickButtons> buttons{};
    int hovered_button = 0;            // 1-16, 0 none
    int pressed_button = 0;            // held down since its press, 0 none
    // From the system definition (QB_TYPE, QB_OM_OFS): the kind of the quick buttons and the
    // offset of the hover mark of kind 1.
    int quick_button_type = 0;
    int quick_mark_dx = 0;
    int quick_mark_dy = 0;

    // The window: the style last set (S803 follows it; -1 none), the CHG_TW picture name (saved),
    // the base of the style, the overlay and face frame of style 0, the window size.
    int style = -1;
    std::string custom_name;
    UiPicture base;
    UiPicture overlay;
    UiPicture face_frame;
    int width = 0;
    int height = 0;

    // The face: its name (saved), face and part textures, count (0 none, 1 face, 2 face and
    // part), position, part offset, size, and the text shift while it shifts the text.
    std::string face_name;
    int face_texture = -1;
    int part_texture = -1;
    int face_count = 0;
    int face_x = 0;
    int face_y = 0;
    int part_dx = 0;
    int part_dy = 0;
    int face_width = 0;
    int face_height = 0;
    int text_shift = 0;

    // The click-wait mark: frames it has been shown, and the cell drawn in the last frame.
    int click_wait_frames = 0;
    int click_wait_cell = -1;
};

extern WindowState g_window;
// Forgets every handle (no kit call: it may run after the kit was shut down).
void reset_window_state();

// Loads every interface picture anew (start-up and after the textures were rebuilt) and remakes
// the window base of the current style; the geometry registers are left alone.
void reload_window_parts();
// Makes every texture of the interface pictures again from the pictures kept in memory (MEMCLR,
// JMP and a restored device), and the face from its name.
void remake_window_textures();
// The window base coloured again after the window colour setting changed.
void apply_window_colour();
// After a load: the style of S803 (with the saved CHG_TW picture) and the face again.
void restore_window_after_load();

void refresh_message_window();
void set_normal_window_style();
// Fades the hidden message window back in over ms milliseconds.
void fade_window_in(int ms);
bool message_window_hidden();
// Hides the window (fade out over 1000 ms, OverlayScreen 1); nothing while it is hidden.
void hide_message_window();
// The window's buttons (quick buttons, side menu) look at a press / release / move.
bool window_buttons_press(int buttons);
void window_buttons_release(int buttons);
void window_hover();
// The action of quick button 1-16 (also run by the system menus).
void quick_button_action(int button);
// Whether skipping may start: the current text was read, or the skip rule skips everything.
bool skip_allowed();
// The panic picture "PANIC.BMP" full-screen with the sound stopped (OverlayScreen 7) until a
// click; nothing when the file is missing.
void show_panic_picture();
// The window's backlog action (opens the backlog screen).
void open_backlog_action();

// ---- Message window operations that the interpreter calls ----------------------------------
// The window's open or close animation runs.
bool window_animating();
// Name-plate hold state (S804: 0 none; 1 and 2 keep the speaker name over a choice).
int name_plate_hold();
void set_name_plate_hold(int state);
// Refreshes the skip indicator after the read state of the text changed.
void refresh_skip_indicator();
// CLS: clears the message.
void clear_message();
void open_window(int duration_ms);
void close_window(int duration_ms);
void set_window_style(int style);
// CHG_TW: the window picture; the geometry is in S182-S189, S194, S195.
void set_custom_window(const std::string& picture);
void set_face(const std::string& name, int effect);
// The x shift of every glyph while a face that shifts the text is shown (0 otherwise).
int window_text_shift();
// After a load or a texture rebuild: the window face again from its stored name.
void restore_face();

// ---- Drawing, called by the composition in its fixed order with the blend alpha set --------
// The window base (style 0 and 2) at the window position.
void draw_window_base(int alpha);
// The face and its part, when a face is shown.
void draw_window_face(int alpha);
// The window's face frame picture.
void draw_window_face_frame(int alpha);
// The window overlay picture over the text area.
void draw_window_overlay_part(int alpha);
// The name plate at (x, y) of the back buffer.
void draw_name_plate(int x, int y, int alpha);
// The quick buttons and the window's other parts.
void draw_window_buttons();
// The click-wait mark.
void draw_click_wait();

}  // namespace vela
