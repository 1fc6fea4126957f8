#include "script/select.h"

namespace vela {

SelectState g_select;

void reset_select_state() { g_select = SelectState{}; }
void close_choice() {}
void close_click_map() {}
void choice_click(int) {}
void choice_hover() {}

void open_choice() {}
void open_click_map(const std::string&) {}

void draw_choices() {}
void draw_click_map() {}

}  // namespace vela
