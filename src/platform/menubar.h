// The window's menu bar, drawn by the kit above the picture: layout, pointer handling and
// rasterisation into B,G,R,A pixels, plus the small text renderer that the kit's own dialogs use.
// Everything here works without a window; the SDL backend only uploads the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit_internal.h"

namespace kit::detail {

// Height of the bar in window pixels, and of one line of a drop-down list.
constexpr int kMenuBarHeight = 20;
constexpr int kMenuLineHeight = 22;

// One title on the bar or one line of an open drop-down list, in window pixels.
struct MenuBarEntry {
    std::string caption;        // Shift-JIS
    int item = -1;              // index into the item list; -1: a parent named only by its children
    int x = 0, y = 0, w = 0, h = 0;
    bool enabled = true;
    bool has_children = false;  // titles only: a drop-down list opens under it
};

// What the pointer has done to the bar.
struct MenuBarUi {
    int hover = -1;        // title under the pointer
    int open = -1;         // title whose drop-down list is shown
    int drop_hover = -1;   // line of the open list under the pointer
};
MenuBarUi& menu_bar_ui();
// Closes the drop-down list and forgets the highlight.
void menu_bar_reset_ui();

// Height of the bar for these items: 0 when there are none.
int menu_bar_height_for(const std::vector<MenuItem>& items);
// Titles of the bar, left to right: the items without a parent, and parents named only by a child.
std::vector<MenuBarEntry> menu_bar_layout(const std::vector<MenuItem>& items);
// Lines of the drop-down list of a title, placed under it and kept inside window_w.
std::vector<MenuBarEntry> menu_drop_down_layout(const std::vector<MenuItem>& items, int title,
                                                int window_w);
// Title under window x on the bar; -1 for none.
int menu_bar_hit(const std::vector<MenuItem>& items, int x);

// Pointer moved to window pixel (x, y): updates the highlight (and, while a list is open, opens
// the list of the title under the pointer). true when the pointer is over the bar or the open list.
bool menu_bar_motion(const std::vector<MenuItem>& items, int x, int y, int window_w);
// A button press at window pixel (x, y). true when the menu takes it (the picture never sees it):
// a press on the bar, inside the open list, or anywhere while a list is open (which closes it).
// A press on an enabled item without children marks it chosen; a press on a title with children
// opens or closes its list; disabled items do nothing.
bool menu_bar_press(std::vector<MenuItem>& items, int x, int y, int window_w);
// Whether a drop-down list is open (keys go to it: Escape closes it).
bool menu_bar_open();

// Rasterises the bar (width × menu_bar_height_for(items)) into B,G,R,A pixels with the given row
// stride in bytes, with the highlight of ui.
void menu_bar_render(const std::vector<MenuItem>& items, const MenuBarUi& ui, uint8_t* bgra,
                     int width, int stride);
// Rectangle of the open list in window pixels; false when no list is open.
bool menu_drop_down_rect(const std::vector<MenuItem>& items, const MenuBarUi& ui, int window_w,
                         int* x, int* y, int* w, int* h);
// Rasterises the open list (its rectangle's size) into B,G,R,A pixels.
void menu_drop_down_render(const std::vector<MenuItem>& items, const MenuBarUi& ui, int window_w,
                           uint8_t* bgra, int stride);

// Cached pictures of the bar and of the open list for the current ui: re-rasterised only when
// the items, the highlight or the width changed; generation grows with every new picture.
struct MenuPicture {
    std::vector<uint8_t> pixels;   // B,G,R,A, w * 4 bytes a row
    int x = 0, y = 0, w = 0, h = 0;
    uint64_t generation = 0;
};
const MenuPicture& menu_bar_picture(const std::vector<MenuItem>& items, int width);
// h == 0 when no list is open.
const MenuPicture& menu_drop_down_picture(const std::vector<MenuItem>& items, int window_w);

// Text in the kit's interface face (a Japanese Gothic face found with fontconfig), UTF-8.
// Pixel size px; glyphs are cached per size.
int ui_text_width(const std::string& utf8, int px);
// Height of a line (ascent + descent) at pixel size px.
int ui_line_height(int px);
// Draws one line with its top at y, clipped to the w × h buffer.
void ui_draw_text(uint8_t* bgra, int w, int h, int stride, int x, int y, const std::string& utf8,
                  int px, uint32_t rgb);
// Whether a face was found (false: text is not drawn).
bool ui_font_available();

}  // namespace kit::detail
