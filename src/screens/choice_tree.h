// The choice tree (GameMode 9): a full-screen map of the story as the definition script `seltree`
// lays it out: chapters, their sub-pages, scenes and the choice points inside them. Nodes that the
// player has passed (their E flags) show their texts; the others are covered by a mask. A click
// on a passed choice point replays the story from there as a scene replay, and the tree comes back
// where it was when the replay ends. The unit owns the reading of `seltree`, the screen's state,
// its pictures and the return point of SELTREE.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr int kMaxTreeNodes = 700;
constexpr int kMaxListedNodes = 50;
constexpr int kTreePageButtons = 10;

enum TreeNodeKind : int { NODE_CHAPTER = 1, NODE_DIVIDER = 2, NODE_SCENE = 3, NODE_CHOICE = 4 };

// Hover codes besides the listed nodes (i + 1).
enum TreeHover : int { TREE_EXIT = 100, TREE_PREVIOUS = 101, TREE_NEXT = 102, TREE_PAGE_BUTTON = 103 };

struct TreeNode {
    int kind = 0;
    int flag = 0;               // the E flag that tells whether the player has passed it
    int x = 0, y = 0;
    std::string text;           // "\N" breaks the lines
    std::string page;           // kinds 1 and 3: the page picture; kind 4: "SCRIPT.LABEL"
    std::string picture;        // kind 4: a small picture on the page
    int picture_x = 0, picture_y = 0;
    bool passed = false;
    int choices = 0;            // kinds 1-3: the choice points that follow, and those passed
    int choices_passed = 0;
    int line = 0;               // the source line (the reader's numbering)
};

struct TreeDefinition {
    std::vector<TreeNode> nodes;                  // in file order, at most kMaxTreeNodes
    bool has_exit = false;
    std::array<int, 4> exit{};                    // x1, y1, x2, y2
    bool has_pages = false;
    std::array<int, 24> page_buttons{};           // lx, ly, rx, ry, then ten px, py
    std::array<std::array<int, 15>, 3> desc{};    // per level: five x, y, size
};

// Reads the data lines of `seltree` (Shift-JIS; upper-cased here). numbers gives each line's
// source line for the problems ("LINE: what"); empty numbers the lines from 1. The node counts are
// not made here.
void read_tree_definition(const std::vector<std::string>& lines, const std::vector<int>& numbers,
                          TreeDefinition* out, std::vector<std::string>* problems);
// Counts every choice point (and those passed) under the closest node of kind 1-3 before it.
void count_tree_choices(TreeDefinition* def);

struct ChoiceTreeState {
    bool open = false;
    TreeDefinition def;
    int level = 0;              // 0 chapters, 1 scenes of a chapter, 2 choice points of a scene
    int chapter = 0;            // among the chapters
    int scene = 0;              // among the scenes of the sub-page
    int sub_page = 0;
    int sub_pages = 0;          // 0 when the chapter has no dividers
    std::vector<int> listed;    // node indices of the page, at most kMaxListedNodes
    int hovered = 0;            // 0, i + 1 for listed node i, or a TreeHover code
    int pointer_x = -1, pointer_y = -1;   // where the hover was last computed from the pointer
    int node_w = 0, node_h = 0; // every node's size: the mask picture's
    // The page as drawn (own copy with the texts), and the textures.
    int page_image = -1;
    int page_texture = -1, hover_texture = -1, click_texture = -1, mask_texture = -1;
    int exit_texture = -1, exit_hover_texture = -1, exit_click_texture = -1;
    int left_texture = -1, left_hover_texture = -1, right_texture = -1, right_hover_texture = -1;
    std::array<int, kTreePageButtons> page_button{}, page_button_hover{};
    // The return point of SELTREE "" and the screen state kept for "CONTINUE" and the replay.
    bool has_return = false;
    std::string return_script;
    int32_t return_block_depth = 0;
    uint32_t return_pc = 0;
    int saved_level = 0, saved_chapter = 0, saved_scene = 0, saved_sub_page = 0;
};

extern ChoiceTreeState g_tree;
// Forgets every handle (no kit call: it may run after the kit was shut down); the return point
// is kept only across a running engine, so it goes too.
void reset_choice_tree_state();

// SELTREE: "" remembers the script's place and opens; "CONTINUE" goes back to that place and opens
// at the saved page; "FULL" marks every node passed and opens nothing; any other text opens.
void open_choice_tree(const std::string& argument);
// The opening once the lines of `seltree` are read (the argument handled as above, without its
// jump): the screen, or with "FULL" the flags.
void open_choice_tree_lines(const std::vector<std::string>& lines, const std::string& argument);
void choice_tree_hover();
void choice_tree_click(int buttons);
void choice_tree_release(int buttons);
// Keys while the tree is open: arrows move the hover, Backspace goes up a level. true when taken.
bool choice_tree_key(int code);
void draw_choice_tree();
void close_choice_tree();
// The textures made again from their pictures (after the kit released every texture).
void restore_choice_tree_textures();

// The state for --dump-state: level, chapter, scene, sub-page, hovered, listed nodes with their
// passed flags.
std::string choice_tree_state_json();

}  // namespace vela
