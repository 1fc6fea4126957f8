// Shared between the files of the text unit.
#pragma once

#include <cstdint>
#include <string>

namespace vela::text_detail {

// Lays the text out as the page's next line; with shown every glyph is fully shown and no
// command runs again (a page laid out anew).
void layout_text(const std::string& sjis_text, uint32_t colour, bool shown);
// Runs the command of entry `index`; returns its new counter: 0 finished, otherwise it waits
// (asked again when the counter, going down by 16 a frame, falls below 0).
int run_command(int index);

}  // namespace vela::text_detail
