// Development logs (the error log and the script-load log) and the small 16 x 16 text font that
// the system screens stamp their short texts with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr int kSmallFontCells = 9264;
constexpr int kSmallCell = 16;

using ErrorSink = void (*)(const std::string& sjis_message, void* context);

struct DebugState {
    bool panes_made = false;
    std::array<std::vector<std::string>, 5> panes;   // pane 1 feeds the error log, 4 the load log
    bool error_log_on = false;
    bool load_log_on = false;
    std::vector<std::string> error_log;              // Shift-JIS lines
    std::vector<std::string> load_log;
    std::vector<uint8_t> small_font;                 // 9264 cells of 16 x 16 coverage bytes
    std::vector<uint8_t> small_font_ready;           // per cell: rendered yet
    int small_font_face = -1;                        // the kit font the cells come from
    bool errors_to_stderr = false;
    ErrorSink sink = nullptr;
    void* sink_context = nullptr;
    // Where a report comes from: the main script's name and the source line (0-based) of the
    // record it runs, set by the engine at start; nullptr in the tools.
    const std::string* where_script = nullptr;
    const int32_t* where_line = nullptr;
    std::vector<std::string> reported;               // reports already printed, sorted
    int report_count = 0;                            // reports made (repeats included)
};

extern DebugState g_debug;
void reset_debug_state();

// The one error report of the engine and its tools. A message goes to the error log (when it
// is on), to standard error (when the engine runs verbose), and to the sink a tool installs.
// In the engine it is prefixed with "SCRIPT.S:LINE: " of the record being run; the error log
// keeps the message as it is made (Japanese), standard error shows it in English. Each report
// is logged and printed once.
void report_error(const std::string& sjis_message);
// Where the engine's reports come from (see DebugState); nullptr for none.
void set_report_context(const std::string* script_name, const int32_t* line);
// A report in English (UTF-8): the engine's messages translated, anything else as it is.
std::string report_in_english(const std::string& sjis_message);
// Installs a sink (nullptr removes it); the tools collect the compiler's messages this way.
void set_error_sink(ErrorSink sink, void* context);
void set_errors_to_stderr(bool on);

// Creates the log lists that the development switches ask for (start-up).
void open_debug_logs(bool error_log, bool load_log);
void debug_log(int pane, const std::string& sjis_text);
// Writes "_LOG_ERR.TXT" and "_LOG_SEQ.TXT" (Shift-JIS, CR LF) when their logs exist.
void write_debug_logs();

// Cell of a Shift-JIS code in the 9264-cell numbering shared with the message font; -1 when the
// code has no cell.
int small_font_cell(uint32_t code);
// Prepares the small font. Cells are rendered when first stamped (the same coverage as
// rendering them all here, without the start-up cost of 9264 glyphs).
void build_small_font();
// The coverage of a cell, rendered on first use; nullptr when the code has no cell.
const uint8_t* small_font_cell_coverage(uint32_t code);
void stamp_small_glyph(uint32_t code, uint32_t colour, int x, int y, int picture);
void stamp_small_text(const std::string& sjis_text, int x, int y, int picture, uint32_t colour,
                      int width);
void stamp_canvas_text(const std::string& sjis_text, int x, int y, int size, int picture,
                       uint32_t colour);

}  // namespace vela
