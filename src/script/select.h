// Choices and click maps: the shown items of a SELECT as a column of framed buttons, the areas
// of a CLICKMAP from the definition script "_MAP", hovering, deciding, cancelling and the short
// decision animation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr int kChoiceAreas = 30;     // items of a choice list, areas of a click map
constexpr int kMapParts = 29;        // part pictures of a click map (GPARTS)

// One item of the choice list or one area of a click map.
struct ChoiceArea {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;   // game-area rectangle, x1 <= x < x2
    int a = 0, b = 0;                      // source point in the hover picture (TYPE 0, 2);
                                           // where the hover part is drawn (TYPE 1)
    int part = 0;                          // TYPE 1: part index 1-29 drawn at (x1, y1)
    int hover_part = 0;                    // TYPE 1: part index drawn at (a, b) while hovered
    int slow_fade = 0;                     // the highlight fades out over 16 frames
    int glow = 0;                          // 0-16
    int item = 0;                          // TYPE 3: the item of the block (block order)
    // SELECT: the item text on a clear picture, normal and hovered.
    std::array<int, 2> text_image{-1, -1};
    std::array<int, 2> text_texture{-1, -1};
    // TYPE 3: the normal, hovered, decided and disabled pictures.
    std::array<int, 4> look_image{-1, -1, -1, -1};
    std::array<int, 4> look_texture{-1, -1, -1, -1};
};

// A part picture of a click map.
struct MapPart {
    int image = -1;
    int texture = -1;
    int width = 0;
    int height = 0;
};

struct SelectState {
    bool right_click_target = false;  // the shown choice has a right-click (cancel) target
    bool allows_window_buttons = false;  // a click map without a base picture
    bool click_map_own_picture = false;  // a click map whose base picture replaces the scene

    bool choice_open = false;
    bool map_open = false;
    int count = 0;                       // items or areas
    std::array<ChoiceArea, kChoiceAreas> areas{};
    int hovered = 0;                     // i + 1, 0 none
    int decided = 0;                     // i + 1, 0 none
    int countdown = 0;                   // decision animation, frames; 0 none
    bool close_pending = false;          // the map closes after its next drawing

    // SELECT: the frame size the list was laid out with.
    int frame_width = 0;
    int frame_height = 0;

    // CLICKMAP.
    int map_type = 0;                    // TYPE 0-4
    int open_effect = 0;
    int map_slow_fade = 0;               // TYPE 2: "F" in the flags
    int base_image = -1, base_texture = -1;
    int hover_image = -1, hover_texture = -1;
    int third_image = -1, third_texture = -1;
    std::array<MapPart, kMapParts> parts{};
};
extern SelectState g_select;
// Forgets every handle (no kit call).
void reset_select_state();

void close_choice();
void close_click_map();
// A button press while a choice list or click map is shown: bit 1 left, bit 2 right.
void choice_click(int buttons);
void choice_hover();

// Shows the choices of the current block (SELECT) and the click map of a name (CLICKMAP).
void open_choice();
void open_click_map(const std::string& name);
// The definition of the click map `name` among the lines of "_MAP" (its string pool): the lines
// [*first, *end) after its header, up to the next header. false when no map has that name.
bool find_click_map(const std::vector<std::string>& lines, const std::string& name, size_t* first,
                    size_t* end);
// The names of the pictures that opening the map of those definition lines reads ("GRA:",
// "GPARTS", "OBJ:" and the pictures of TYPE 3 areas), in reading order.
std::vector<std::string> click_map_picture_names(const std::vector<std::string>& lines,
                                                 size_t first, size_t end);

// Drawing, called by the composition.
void draw_choices();
void draw_click_map();
// After the kit's device restore: every texture of the open display again from its pictures.
void restore_choice_textures();

// The layout of an item text on its frame: the glyphs to stamp, each with its x and colour mask
// (0xRRGGBB). Every byte advances size / 2; "[...]" tags are not drawn and "[C?rgb]" sets the
// colour; a text wider than the frame gives nothing, and the text stops before a character that
// would pass the right edge.
struct ChoiceGlyph {
    uint32_t code = 0;
    int x = 0;
    uint32_t colour = 0;
};
std::vector<ChoiceGlyph> layout_choice_text(const std::string& sjis, int frame_width, int size,
                                            uint32_t colour);

}  // namespace vela
