// The backlog: every finished message of the game as an entry (its text, the background it was
// shown over, the sprites, the speaker and the voices), kept as four parallel lists; the backlog
// screen (a page of wrapped lines with a scroll bar and voice buttons) and the scrollback (past
// messages one by one in the real message window over their own scene).
//
// Owns the four entry lists, the state of both screens and their pictures. Save files store
// and restore the lists through backlog_entry / backlog_insert_oldest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela {

// When an entry makes the lists longer than kBacklogLimit, the kBacklogDrop oldest go, so a
// full backlog holds 251 to 301 entries.
inline constexpr int kBacklogLimit = 300;
inline constexpr int kBacklogDrop = 50;
inline constexpr int kBacklogMaxVisible = 20;

// One entry, as the four lists keep it.
struct BacklogEntry {
    std::string text;      // the message's lines joined with "\n", voice and bracket tags removed
    std::string scene;     // background name, or "name,S151,S157,S158" while S150 is not 0
    std::string speaker;   // "speaker,voice1,voice2..." (ends in "," without voices)
    std::string sprites;   // "" with no arranged sprites, else "name0,...,layout number"
};

struct BacklogScreen {
    std::vector<std::string> lines;   // the display lines of all entries
    int visible = 0;                  // lines on the page (at most kBacklogMaxVisible)
    int offset = 1;                   // 1: the newest lines at the bottom
    int item = 0;                     // 0 none, 1 up, 2 down, 3 bar, 4 exit, 10 + i voice icon
    bool dragging = false;
    int knob_offset = 0;
    std::string line_voice[kBacklogMaxVisible];
    int chars = 0;                    // full-width characters of a line
    int line_pitch = 40;
    int background_image = -1;        // owned: the dark fill or "sys_bl_base"
    int background_texture = -1;
    int marker_image = -1;            // "sys_bl_om" with BLOG_TYPE 1
    int marker_texture = -1;
    int area_image = -1;              // the text area
    int area_texture = -1;
    int held_frames = 0;              // frames the up or down button has been held
};

struct ScrollbackState {
    int offset = 1;                   // 1: the newest entry
    // What leaving puts back.
    std::string background;
    std::string sprite_names[5];
    int sprite_count = 0;
    int sprite_layout = 0;
    std::string face;
    std::string speaker;
    uint32_t colour = 0;
    int s150 = 0, s151 = 0, s153 = 0, s154 = 0;
};

struct BacklogState {
    // The four parallel lists, oldest entry first; always of equal length.
    std::vector<std::string> text, scene, speaker, sprites;
    BacklogScreen screen;
    ScrollbackState scrollback;
};

extern BacklogState g_backlog;
// Forgets everything (no kit calls: the handles are forgotten, not released).
void reset_backlog_state();

// ---- The entry lists -------------------------------------------------------------------------
int backlog_size();
// Entry i, 0 the oldest.
BacklogEntry backlog_entry(int i);
// Appends an entry and applies the limit.
void backlog_append(const BacklogEntry& entry);
// Puts an entry in front of the oldest (loading reads the stored entries newest first).
void backlog_insert_oldest(const BacklogEntry& entry);
// A finished message (its lines and the current speaker) becomes an entry, unless nothing
// readable is left; the voice kept with the text is used and forgotten either way.
void backlog_add_page(const std::vector<std::string>& lines, const std::string& speaker);
// Empties the four lists and the current message's lines and voice.
void clear_backlog();

// The cleaned text of a message (voice tags collected into voices, line-break marks and bracket
// tags removed, double line breaks folded); "" when nothing readable is left.
std::string clean_backlog_text(const std::string& joined, std::vector<std::string>* voices);
// The display lines of the entries for lines of `chars` full-width characters and `gap` empty
// lines before every entry.
std::vector<std::string> build_backlog_lines(int chars, int gap);

}  // namespace vela
