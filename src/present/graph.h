// Pictures by name and the background layer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

// ---- The layer model ---------------------------------------------------------------------------
// Coordinates are pixels of the game area. Most numeric layer state lives in the S registers
// (g_vars.S); names and textures live here. Textures and pictures are kit handles, -1 for none.

constexpr int kSpriteSlots = 40;
constexpr int kArrangedSlots = 5;
constexpr int kObjectSlots = 32;
constexpr int kSpriteParts = 8;            // body and up to 6 parts used (7)
constexpr int kBackgroundParts = 9;

enum BackgroundMode : int32_t {            // S150
    BG_PLAIN = 0,
    BG_ZOOM_REQUESTED = 1,
    BG_ZOOM_ACTIVE = 2,
    BG_ZOOM_OFF = 3,
    BG_MOVIE = 4,
    BG_SEQUENCE = 5,
};

struct BackgroundLayer {
    std::string name;                      // as last given to set_background (saved)
    int texture = -1;
    int base_image = -1;                   // the picture the texture was made from (not owned)
    std::string base_key;                  // and its name ("" for a picture of the layer's own)
    int part_count = 0;                    // set parts (indexes into the background-part cache)
    std::array<int, kBackgroundParts> part{};
    int fill_image = -1;                   // the colour fill, owned, kept until the next background
    int zoom_image = -1;                   // the zoom copy (base with the parts merged), owned
    int zoom_texture = -1;
    int width = 0;                         // of the base picture
    int height = 0;
    // The sequence background.
    std::string sequence_name;             // saved
    int sequence_digits = 0;
    int32_t sequence_start_ms = 0;
    int sequence_last_frame = 0;
    int sequence_texture = -1;
};

struct SpriteSlot {
    std::string name;                      // saved; "#SET", plain, with "@SYMBOL" (as given)
    int part_count = 0;                    // 0 empty, 1 body only, up to 7
    std::array<int, kSpriteParts> part{};  // [0] body cache index, [1..] parts cache; -1 none
    int left_x = 0;
    int top_y = 0;
    int half_width = 0;
    int base_offset = 0;                   // the vertical base offset
    int centre_x = 0;
    int centre_y = 0;
    int width = 0;
    int height = 0;
    int free_alpha = 255;
    int free_zoom = 0;                     // percent, 0 = not zoomed
    int free_dx = 0;
    int free_dy = 0;
    // Free mode: the slot's own texture of its body, so that later requests to the body cache
    // never take away what the slot shows.
    int own_texture = -1;
};

struct OverlayLayer {
    std::string name;                      // saved
    int texture = -1;
};

struct ObjectSlot {
    std::string name;                      // saved; the registers are S(200 + 8 i) ..
    int texture = -1;
};

struct GraphState {
    BackgroundLayer background;
    std::array<SpriteSlot, kSpriteSlots> sprites{};
    int sprite_count = 0;                  // arranged 0-5, -1 free mode (S807 in a save)
    OverlayLayer overlay;
    std::array<ObjectSlot, kObjectSlots> objects{};
    int32_t sprite_filter_tint = 0;        // S15 / S26 at the last sprite load
    int32_t sprite_filter_negative = 0;
    bool restoring_save = false;           // restore_screen_from_save runs
    // A pre-composed sprite (slot + 1, 0 none) and its texture, used while a sprite moves.
    int precomposed_slot = 0;
    int precomposed_texture = -1;
    // Shake state: type (0 none, 1 horizontal, 2 vertical, 3 both, 4 background quake), amplitude,
    // remaining and total count, tick; and this frame's offsets.
    int shake_type = 0, shake_amplitude = 0, shake_remaining = 0, shake_total = 0, shake_tick = 0;
    int sx = 0, sy = 0, qx = 0, qy = 0;
    int bring_speed = 0;
};

extern GraphState g_graph;
// Releases every texture and picture of the model and puts it back to its start state.
void reset_graph_state();

// Sprite layout point of slot i in a layout of n arranged sprites: T(n) + i.
constexpr int layout_point(int n, int i) {
    constexpr int kT[6] = {0, 0, 1, 3, 6, 10};
    return (n >= 0 && n <= 5 ? kT[n] : 0) + i;
}
// The sprite z-order: the slot drawn at position n of count arranged sprites with pattern S50.
int sprite_draw_slot(int count, int pattern, int n);
// Splits a sprite entry "IMAGE@SYMBOL" at the first '@' that is neither the first nor the last
// character and not the second byte of a double-byte character.
void split_sprite_entry(const std::string& entry, std::string* image, std::string* symbol);
// The vertical base offset of a body of height h, from the game definition.
int sprite_base_offset(int h, int previous);
// A colour name: "S" and 3 or 4 more characters, each a hexadecimal digit d giving d * 16 (any
// other character gives 255), in the order R, G, B, A. false for any other name.
bool colour_name(const std::string& upper, uint8_t rgba[4]);

// ---- Layer operations ----------------------------------------------------------------------------
void set_background(const std::string& name, int effect);
// Called by the load after the registers and names are in place.
void restore_screen_from_save();
// Shake and the background zoom and sequence advance once per composed frame.
void update_shake();
void advance_background_zoom();
void advance_sequence_background();

void reset_transient_pictures();
void clear_background();
void redraw_background_layer();
void reload_background_by_name();
// Loads the sprite-set ("_sprset") or background-set ("_bgset") definitions; false when the
// definition script is missing.
bool load_set_definitions(const std::string& script_name);

// ---- Layer model operations that the script commands call ----------------------------------
// Effects are the effect byte of the command (-1: no transition).
bool sprites_shown();
// SPR: names of the arranged slots 0, 1, ... ("" clears a slot, "-" keeps its name).
void set_sprites(const std::vector<std::string>& names, int effect);
void clear_sprites(int effect);
// BRING: the speed of the zoom steps (0 fast, 1 normal, 2 slow) and the zoom of an arranged slot.
void set_bring_speed(int speed);
void set_arranged_sprite_zoom(int slot, int zoom);
// SET_SPR tables 0-2 (table 3, the reset, is reset_sprite_position_registers).
void set_sprite_layout(int table, const std::vector<int32_t>& values);
void set_overlay(const std::string& name, int effect);
void set_object(int slot, const std::string& name, int x, int y, int number);
void delete_object(int slot);
void place_free_sprite(int slot, const std::string& name, int x, int y);
void remove_free_sprite(int slot);
void reposition_sprite(int slot, int x, int y, int z);
void set_free_sprite_alpha(int slot, int alpha);
void set_free_sprite_zoom(int slot, int zoom);
// MEMCLR and a restored device: every texture made again from its picture; with reopen the open
// screen reinitialises itself and the scene layers are set again from their names.
void rebuild_textures();
void rebuild_textures(bool reopen);
// Empties the sprite slots (names too); the count becomes 0.
void reset_sprite_slots();
// TITLE: the cached pictures are checked against the current colour filter.
void revalidate_image_cache();

}  // namespace vela
