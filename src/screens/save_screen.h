// The save and load screen: the overlay on which the player pages through the save slots, saves,
// loads, deletes, copies and moves them. It reads and writes slot files only through the save
// unit's crash-safe helpers (save.h); the questions it asks go through the confirmation panel.
//
// Owns the screen's state (mode, page, hovered item, running action), its pictures (the base and
// hover looks over the screen capture, the slot frames, one panel per slot of the page, the
// preview) and a cache of slot thumbnails. The headers of a page are read when it is shown; the
// thumbnails of a page are read a few per frame afterwards, so that opening the screen or turning
// a page never waits for them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screens/save.h"

namespace vela {

// Items under the pointer: 1-20 page tabs, then the buttons, 100 + i slot i of the page.
enum SaveScreenItem : int {
    SS_ITEM_NONE = 0,
    SS_ITEM_DELETE = 21,
    SS_ITEM_CLOSE = 22,
    SS_ITEM_PREV_PAGE = 23,
    SS_ITEM_NEXT_PAGE = 24,
    SS_ITEM_COPY = 25,
    SS_ITEM_MOVE = 26,
    SS_ITEM_TO_SAVE = 27,
    SS_ITEM_TO_LOAD = 28,
    SS_ITEM_SLOT = 100,
};

// The running slot action.
enum SlotAction : int {
    SLOT_ACTION_NONE = 0,
    SLOT_ACTION_DELETE = 1,
    SLOT_ACTION_COPY_SOURCE = 2,
    SLOT_ACTION_MOVE_SOURCE = 3,
    SLOT_ACTION_COPY_TARGET = 4,
    SLOT_ACTION_MOVE_TARGET = 5,
};

// Thumbnails read per frame while some of the page are still missing.
inline constexpr int kThumbnailsPerFrame = 3;

struct SaveScreenState {
    bool open = false;
    bool save_mode = false;
    int page = 0;
    int item = 0, previous_item = 0;
    int action = SLOT_ACTION_NONE;
    int source_slot = 0;
    int pending_slot = 0;            // the slot a question of the panel is about
    bool pages_read = false;         // save_page and load_page taken from the settings (once a run)
    int save_page = 0, load_page = 0;
    int latest_slot = 0;
    SaveLayout layout;
    int slots_per_page = 10, pages = 10;
    // Pictures (owned) and their textures.
    int capture = -1;                // the game screen as the screen opened
    int base_image = -1, base_texture = -1;
    int hover_image = -1, hover_texture = -1;
    int pressed_texture = -1;        // the `_on` part; -1: the hover look at lower alpha
    bool pressed_pending = false;    // the `_on` part is read at the next frame step
    int frame_texture = -1, frame_hover_texture = -1;
    int latest_texture = -1;
    int preview_image = -1, preview_texture = -1;
    int preview_slot = -1;           // slot the preview shows; 0 cleared
    std::vector<int> panel_image, panel_texture;
    std::vector<bool> panel_thumb_pending;   // the panel waits for its thumbnail
    // Thumbnails by slot number, with the header they were read for (a new save changes it).
    std::array<std::vector<uint8_t>, kMaxSlotFiles + 1> thumbs{};
    std::array<std::string, kMaxSlotFiles + 1> thumb_header{};
    std::array<bool, kMaxSlotFiles + 1> thumb_cached{};
    int thumbnail_reads = 0;         // thumbnails read from disk (tests, benchmark)
};
extern SaveScreenState g_save_screen;
// Forgets the state (handles are forgotten, not released).
void reset_save_screen_state();

// ---- Page and slot arithmetic ------------------------------------------------------------------

// Slot number of index i on page p (0-based both).
int save_slot_number(int page, int index, int slots_per_page);
// Page (0-based) of slot n; -1 for n < 1.
int save_page_of_slot(int slot, int slots_per_page);
// Top left of slot index i of the page (rows first, or columns first with column_major).
void save_slot_position(const SaveLayout& l, int index, int* x, int* y);
// The comment of a slot header split into panel lines: a line ends at "\N"; else after
// line_bytes bytes when the byte that follows starts a double-byte character, otherwise after
// line_bytes - 1 bytes (never inside a character); at most ten lines.
std::vector<std::string> save_comment_lines(const std::string& comment, int line_bytes);
// Whether a page (1-based) is reserved for quick or choice saves.
bool save_page_reserved(const SaveLayout& l, int page_1based);

// ---- The screen --------------------------------------------------------------------------------

// Opens the screen in save (true) or load mode; quiet: without the opening transition. Refused
// for saving when S0 is not 0, while another overlay screen is open or a sequence plays.
void open_save_load_screen(bool save_mode, bool quiet = false);
void close_save_load_screen();
// Per frame while open: the hover test and the thumbnails still to read.
void save_load_frame();
// Shows page p (headers rescanned, panels rendered, thumbnails queued).
void save_screen_show_page(int page);

}  // namespace vela
