// Choices and click maps.
#pragma once

#include <string>

namespace vela {

struct SelectState {
    bool right_click_target = false;  // the shown choice has a right-click (cancel) target
    bool allows_window_buttons = false;
    bool click_map_own_picture = false;
};
extern SelectState g_select;
void reset_select_state();

void close_choice();
void close_click_map();
void choice_click(int buttons);
void choice_hover();

// Shows the choices of the current block (SELECT) and the click map of a name (CLICKMAP).
void open_choice();
void open_click_map(const std::string& name);

// Drawing, called by the composition.
void draw_choices();
void draw_click_map();

}  // namespace vela
