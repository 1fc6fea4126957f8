// Message text: the page of glyph entries laid out from the script's text lines, the typing
// (glyphs fading in one after another, inline commands running when the typing reaches them),
// skip and auto modes, and the drawing of the page into the message window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

struct TextState {
    bool text_typing = false;    // the page is still being typed out
    bool skip_mode = false;
    bool skip_pending = false;
    int auto_mode = 0;           // 0 off, else the auto speed
    int auto_countdown = 0;
    int click_latch = 0;         // 1 armed; a click sets it to 2
    int typed_characters = 0;    // text length since the last wait (text_wait_mode != 0)
    int typing_speed = 180;      // fade speed of the characters, 0-255 (set from the settings)
};

extern TextState g_text;

// ---- The page ------------------------------------------------------------------------------

constexpr int kMaxGlyphEntries = 2000;
constexpr int kMaxPageTags = 99;

enum GlyphKind : int {
    GLYPH_OWN = 0,       // a glyph with its own picture and texture
    GLYPH_COMMAND = 1,   // an inline command (the tag table entry in `command`)
    GLYPH_SHARED = 2,    // 2-84: the shared texture of hiragana 0x829F + kind - 2
};

enum PageTagKind : int {
    TAG_WAIT_SOUND,      // U: a = 0 voice and effect, 1 voice, 2 effect
    TAG_SE_OFF,
    TAG_VOICE,           // CV name
    TAG_SE,              // SE name
    TAG_BACKGROUND,      // BG name,effect
    TAG_FACE,            // FACE name,effect
    TAG_SPRITE,          // SPR name,slot,effect
    TAG_SYMBOL,          // MANP name,slot
    TAG_NAME,            // NAME name
    TAG_FLASH,           // FLASH a,b (not run)
    TAG_SHAKE,           // SHAKE a,b (not run)
    TAG_DELAY,           // W n
    TAG_PAGE,            // P
    TAG_CLICK,           // =
    TAG_MARK,            // | (no action)
};

struct PageTag {
    int kind = 0;
    int a = 0;
    int b = 0;
    std::string name;
    int state = 0;       // progress of a command that runs in two steps (MANP)
};

struct GlyphEntry {
    int kind = GLYPH_OWN;
    uint32_t code = 0;
    int x = 0;           // within the text area
    int y = 0;
    int line = 0;        // line number from 1 (the overflow layout)
    int command = -1;    // tag table index of a command entry
    int counter = 0;     // fade counter; for a command the countdown (16 a frame)
    int step = 0;        // fade step
    uint32_t colour = 0; // 0xRRGGBB
    int effect = 0;      // appearance effect, 0 = the default (S23)
    int size = 0;        // 0 = the atlas glyph
    int image = -1;      // PixelImage
    int texture = -1;
    int w = 0;           // cell size of the picture
    int h = 0;
};

// Sound state that the U command waits on; nullptr asks the sound unit (tests set their own).
using SoundProbe = bool (*)();

struct PageState {
    std::array<GlyphEntry, kMaxGlyphEntries> entries{};
    int count = 0;
    int first = 0;               // first entry to draw (a P command moves it)
    int column = 0;              // in half-width units
    int line = 0;
    int start_delay = 255;       // accumulated start delay D
    int fade_speed = 0;          // current fade speed of the drawing
    std::array<PageTag, kMaxPageTags> tags{};
    int tag_count = 0;
    bool overflow = false;       // more lines than S191: drawn closer together
    // Layout state of the following characters (tags S, E, F, C).
    int speed_override = 0;      // 0 = the text speed setting
    int effect = 0;
    int size_mode = 0;
    uint32_t colour = 0xFFFFFF;
    uint32_t base_colour = 0xFFFFFF;   // the colour the current text was given
    // The page's text lines and the voices of its CV tags (for the backlog and a new layout).
    std::vector<std::string> lines;
    std::vector<std::string> voices;
    bool voice_since_wait = false;     // a CV tag played a voice since the last U
    bool name_kept = false;            // the speaker name was kept over one page end
    bool entries_dropped = false;      // the page ran out of entries or tags
    SoundProbe voice_probe = nullptr;
    SoundProbe se_probe = nullptr;
};

extern PageState g_page;

// Forgets the page and the typing state. No kit calls: it runs after the kit was shut down, so
// the handles of the page are forgotten, not released.
void reset_text_state();

// Shows the rest of the page at once (a click while the text is typed).
void show_all_text();
// Ends the page: hands it to the backlog and clears the message window.
void finish_page();
// A click reached the text.
void note_text_click();
// Start-up: the text lists of the current page, the glyph drawing surface, and the glyph cache
// (read from "_FONTSET.VLA" or built anew).
void create_page_text_lists();
void create_glyph_surface();
void prepare_glyph_cache();

// ---- Text operations that the interpreter calls --------------------------------------------
// The text conversion of message and name texts: "$0"-"$3" and "＄０"-"＄３" become the
// player-editable names; Shift-JIS.
std::string convert_text(const std::string& sjis_text);
// Lays out a message text (a new line of the page) in the colour (0xAARRGGBB) and starts
// typing it.
void show_message_text(const std::string& sjis_text, uint32_t colour);
// The speaker's name image; "" hides it.
void show_speaker_name(const std::string& sjis_name, uint32_t colour);
// Characters typed since the last wait, and the auto-advance countdown armed from a count.
int typed_character_count();
void reset_typed_character_count();
void arm_auto_advance(int characters);

// Ends the page: releases its glyphs, hands it to the backlog, resets the page state.
void clear_page();
// Lays a page out again with every glyph fully shown (after a load, a configuration change).
void relayout_message(const std::vector<std::string>& sjis_lines, uint32_t colour);
// Every glyph up to the next click wait ("=") fully shown and the delays before it cut short (a
// click while typing); the commands still run, in order, as the drawing reaches them.
void finish_typing();
// The next pending command entry runs at once (the glyphs before it are shown).
void skip_to_next_command();

// ---- Drawing, called by the composition with the blend alpha set ---------------------------
// Advances the typing by one frame and draws the page with the content alpha.
void draw_message_text(int alpha);
// Whether a speaker name is shown, and its text drawn at (x, y) of the back buffer.
bool speaker_name_shown();
void draw_speaker_name(int x, int y, int alpha);

// ---- Layout helpers (also used by the tests) -----------------------------------------------
// Shift-JIS characters that may not start a line.
bool is_no_break_character(uint32_t code);
// The text with line breaks ("\n") put in where automatic line breaking needs them, for lines of
// `columns` full-width characters.
std::string break_lines(const std::string& sjis_text, int columns, bool indent);

}  // namespace vela
