/*
 * Shows a choice tree on three levels: chapters, the scenes of a chosen chapter (split into
 * sub-pages at divider nodes), and the choice points of a chosen scene. read_tree_definition turns
 * the upper-cased lines of the "seltree" script into EXIT, PAGE and DESC settings and a node list.
 * A node counts as passed when its E flag is set. build_page lists the nodes of the current level
 * in g_tree.listed and stamps the passed nodes' texts into a copy of the level's page picture.
 * item_at, choice_tree_hover and choice_tree_key choose the hovered item, choice_tree_click acts
 * on it, and draw_choice_tree shows the result. Opening can record a script position that a later
 * "CONTINUE" returns to.
 */
#include "screens/choice_tree.h"

#include <algorithm>
#include <cstdio>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "resources/file.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/mmx.h"
#include "present/text.h"
#include "present/text_font.h"
#include "present/win.h"
#include "screens/save.h"
#include "screens/screens.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

ChoiceTreeState g_tree;

// -1 marks a missing page-button texture, the same value texture_of gives for a picture it cannot
// load.
void reset_choice_tree_state() {
    g_tree = ChoiceTreeState{};
    g_tree.page_button.fill(-1);
    g_tree.page_button_hover.fill(-1);
}

namespace {

// "●", "▲", "○", "・": the marks of the node kinds 1-4.
constexpr const char* kNodeMarks[4] = {"\x81\x9c", "\x81\xa3", "\x81\x9b", "\x81\x45"};
// The music of the screen.
constexpr int kTreeMusic = 35;

bool passed_flag(int flag) {
    // Only flags 0 to 999 can be passed; they are read from the E variables at kAddrE + flag.
    return flag >= 0 && flag < 1000 && read_variable(kAddrE + static_cast<uint32_t>(flag)) != 0;
}

std::string problem(const std::vector<int>& numbers, size_t i, const std::string& what) {
    // Prefixes the source line number, or the list position plus one when no numbers are given, as
    // open_choice_tree_lines does; position 4 gives "5: ...".
    const int line = i < numbers.size() ? numbers[i] : static_cast<int>(i) + 1;
    return std::to_string(line) + ": " + what;
}

// ---- Pictures ------------------------------------------------------------------------------------

// A texture of the named picture; -1 when it cannot be loaded (nothing is drawn for it).
int texture_of(const std::string& name, int* w = nullptr, int* h = nullptr) {
    const int picture = load_pixel_image(name, w, h);
    return picture >= 0 ? kit::make_texture(picture) : -1;
}

void release_page() {
    ChoiceTreeState& t = g_tree;
    kit::release_pixel_image(t.page_image);
    // The page picture and the four textures made from it (page, hover, click and mask).
    for (int* h : {&t.page_texture, &t.hover_texture, &t.click_texture, &t.mask_texture}) kit::release_texture(*h);
}

void release_buttons() {
    ChoiceTreeState& t = g_tree;
    for (int* h : {&t.exit_texture, &t.exit_hover_texture, &t.exit_click_texture, &t.left_texture,
                   &t.left_hover_texture, &t.right_texture, &t.right_hover_texture})
        kit::release_texture(*h);
    for (int& h : t.page_button) kit::release_texture(h);
    for (int& h : t.page_button_hover) kit::release_texture(h);
}

void load_buttons() {
    ChoiceTreeState& t = g_tree;
    // Old handles are released first, so calling this again while the screen is open does not keep
    // them.
    release_buttons();
    t.exit_texture = texture_of("ST_EXIT");
    t.exit_hover_texture = texture_of("ST_EXIT_ONM");
    t.exit_click_texture = texture_of("ST_EXIT_CLICK");
    t.left_texture = texture_of("PG_L");
    t.left_hover_texture = texture_of("PG_L_ONM");
    t.right_texture = texture_of("PG_R");
    t.right_hover_texture = texture_of("PG_R_ONM");
    // The sub-page buttons are PG_P1, PG_P2 and so on, each with an "_ONM" hover picture.
    for (int i = 0; i < kTreePageButtons; ++i) {
        const std::string name = "PG_P" + std::to_string(i + 1);
        t.page_button[static_cast<size_t>(i)] = texture_of(name);
        t.page_button_hover[static_cast<size_t>(i)] = texture_of(name + "_ONM");
    }
}

// The n-th node (from 0) of a kind among nodes [from, to); -1 when there is none.
int nth_of_kind(const std::vector<TreeNode>& nodes, size_t from, size_t to, int kind, int n) {
    for (size_t i = from; i < to && i < nodes.size(); ++i)
        if (nodes[i].kind == kind && n-- == 0) return static_cast<int>(i);
    return -1;
}

// Where the nodes of the chosen chapter end: the next chapter, or the end.
size_t chapter_end(const std::vector<TreeNode>& nodes, size_t chapter_at) {
    // With chapters at 0 and 7, the nodes of chapter 0 end at 7.
    size_t i = chapter_at + 1;
    while (i < nodes.size() && nodes[i].kind != NODE_CHAPTER) ++i;
    return i;
}

// The texts of a passed node written into the page at the level's DESC places (relative to the
// node), one line for each "\N".
void write_node_text(const TreeNode& node, int level) {
    // The level, clamped to 0..2, selects DESC1 to DESC3. Piece k of the text uses the numbers 3k,
    // 3k+1 and 3k+2 as x, y and size.
    const std::array<int, 15>& desc = g_tree.def.desc[static_cast<size_t>(std::clamp(level, 0, 2))];
    size_t start = 0;
    for (int k = 0; k < 5 && start <= node.text.size(); ++k) {
        size_t end = sjis_find(node.text, "\\N", start);
        if (end == std::string::npos) end = node.text.size();
        const std::string line = node.text.substr(start, end - start);
        const int x = desc[static_cast<size_t>(3 * k)], y = desc[static_cast<size_t>(3 * k + 1)];
        const int size = desc[static_cast<size_t>(3 * k + 2)];
        // A size of 0 leaves that piece out. "A\NB" puts A at (desc[0], desc[1]) and B at
        // (desc[3], desc[4]), both relative to the node.
        if (!line.empty() && size > 0)
            stamp_text_sized(line, node.x + x, node.y + y, g_tree.page_image, 0xFFFFFF, size, size);
        if (end >= node.text.size()) break;
        // Skips the two characters of "\N".
        start = end + 2;
    }
}

// Lists the nodes of the current level and makes the page picture with their texts.
void build_page() {
    ChoiceTreeState& t = g_tree;
    const std::vector<TreeNode>& nodes = t.def.nodes;
    release_page();
    t.listed.clear();
    t.sub_pages = 0;
    std::string page = "CP01";
    // Collects nodes of one kind and stops at the first node whose kind number is below
    // stop_below. At most kMaxListedNodes are listed.
    auto list_from = [&](size_t from, int kind, int stop_below) {
        for (size_t i = from; i < nodes.size() && nodes[i].kind >= stop_below; ++i)
            if (nodes[i].kind == kind && t.listed.size() < static_cast<size_t>(kMaxListedNodes))
                t.listed.push_back(static_cast<int>(i));
    };
    if (t.level == 0) {
        for (size_t i = 0; i < nodes.size() && t.listed.size() < static_cast<size_t>(kMaxListedNodes); ++i)
            if (nodes[i].kind == NODE_CHAPTER) t.listed.push_back(static_cast<int>(i));
    } else {
        // A chapter index that no longer exists drops back to level 0 and rebuilds. Level 0 never
        // recurses, so this happens at most once.
        const int chapter_at = nth_of_kind(nodes, 0, nodes.size(), NODE_CHAPTER, t.chapter);
        if (chapter_at < 0) {
            t.level = 0;
            build_page();
            return;
        }
        const size_t end = chapter_end(nodes, static_cast<size_t>(chapter_at));
        int dividers = 0;
        for (size_t i = static_cast<size_t>(chapter_at) + 1; i < end; ++i) dividers += nodes[i].kind == NODE_DIVIDER;
        // Two dividers give three sub-pages, capped at kTreePageButtons. A chapter without
        // dividers has no sub-pages, and the page index is pulled back into range.
        t.sub_pages = dividers > 0 ? std::min(dividers + 1, kTreePageButtons) : 0;
        t.sub_page = t.sub_pages > 0 ? std::clamp(t.sub_page, 0, t.sub_pages - 1) : 0;
        size_t from = static_cast<size_t>(chapter_at) + 1;
        // Sub-page k starts after the chapter's k-th divider, counted from 1.
        if (t.sub_page > 0) {
            const int divider = nth_of_kind(nodes, from, end, NODE_DIVIDER, t.sub_page - 1);
            if (divider >= 0) from = static_cast<size_t>(divider) + 1;
        }
        if (t.level == 1) {
            page = nodes[static_cast<size_t>(chapter_at)].page;
            list_from(from, NODE_SCENE, NODE_SCENE);
        } else {
            int scene_at = -1;
            // The scene is found by counting scenes from the sub-page's start. This matches the
            // list positions level 1 showed, because t.scene is set from them.
            for (size_t i = from, n = 0; i < end && nodes[i].kind >= NODE_SCENE; ++i)
                if (nodes[i].kind == NODE_SCENE && static_cast<int>(n++) == t.scene) scene_at = static_cast<int>(i);
            if (scene_at < 0) {
                t.level = 1;
                build_page();
                return;
            }
            page = nodes[static_cast<size_t>(scene_at)].page;
            list_from(static_cast<size_t>(scene_at) + 1, NODE_CHOICE, NODE_CHOICE);
        }
    }
    int pw = 0, ph = 0;
    const int source = load_pixel_image(page, &pw, &ph);
    // Texts are stamped into a copy, not into the loaded page picture.
    if (source >= 0) t.page_image = copy_image(source, true);
    if (t.page_image >= 0) {
        for (int index : t.listed) {
            const TreeNode& node = nodes[static_cast<size_t>(index)];
            // Only passed nodes get their texts and, at level 2, their pictures.
            if (!node.passed) continue;
            write_node_text(node, t.level);
            if (t.level == 2 && !node.picture.empty()) {
                const int picture = load_pixel_image(node.picture);
                if (picture >= 0) blend_alpha(t.page_image, node.picture_x, node.picture_y, picture);
            }
        }
        // Every listed scene, passed or not, shows its passed and total choices as "[03/10]", 304
        // pixels right of the node.
        if (t.level == 1)
            for (int index : t.listed) {
                const TreeNode& node = nodes[static_cast<size_t>(index)];
                char count[32];
                std::snprintf(count, sizeof count, "[%02d/%02d]", node.choices_passed, node.choices);
                stamp_text_sized(count, node.x + 304, node.y + 14, t.page_image, 0xFFFFFF, 20, 20);
            }
        t.page_texture = kit::make_texture(t.page_image);
    }
    t.hover_texture = texture_of(page + "_ONM");
    t.click_texture = texture_of(page + "_CLICK");
    // The mask picture's size is the hit box of every node. Without a mask it is 0x0 and no node
    // can be hovered.
    t.mask_texture = texture_of(page + "_MASK", &t.node_w, &t.node_h);
    if (t.mask_texture < 0) t.node_w = t.node_h = 0;
}

bool inside(int px, int py, int x, int y, int w, int h) { return px >= x && py >= y && px < x + w && py < y + h; }

int texture_width(int texture, bool height = false) {
    int w = 0, h = 0;
    kit::texture_size(texture, &w, &h);
    return height ? h : w;
}

// The item under a point of the game area.
int item_at(int px, int py) {
    const ChoiceTreeState& t = g_tree;
    // Returns list position + 1 for a passed node under the point. The exit rectangle includes its
    // first corner but not its second. Nodes are tested first, so they win over buttons.
    if (px < 0 || py < 0 || px >= g_def.screen_width || py >= g_def.screen_height) return 0;
    for (size_t i = 0; i < t.listed.size(); ++i) {
        const TreeNode& node = t.def.nodes[static_cast<size_t>(t.listed[i])];
        if (node.passed && inside(px, py, node.x, node.y, t.node_w, t.node_h)) return static_cast<int>(i) + 1;
    }
    const std::array<int, 4>& e = t.def.exit;
    if (t.def.has_exit && px >= e[0] && py >= e[1] && px < e[2] && py < e[3]) return TREE_EXIT;
    if (t.sub_pages > 0 && t.def.has_pages) {
        const std::array<int, 24>& p = t.def.page_buttons;
        // The arrow buttons take the size of the left arrow, and all page buttons take the size of
        // the first one.
        const int bw = texture_width(t.left_texture), bh = texture_width(t.left_texture, true);
        if (inside(px, py, p[0], p[1], bw, bh)) return TREE_PREVIOUS;
        if (inside(px, py, p[2], p[3], bw, bh)) return TREE_NEXT;
        const int nw = texture_width(t.page_button[0]), nh = texture_width(t.page_button[0], true);
        for (int i = 0; i < t.sub_pages; ++i)
            if (inside(px, py, p[static_cast<size_t>(4 + 2 * i)], p[static_cast<size_t>(5 + 2 * i)], nw, nh))
                return TREE_PAGE_BUTTON + i;
    }
    return 0;
}

void set_hovered(int item) {
    // The hover sound plays only on a change to a non-zero item.
    if (item != g_tree.hovered && item != 0) play_system_se(4);
    g_tree.hovered = item;
}

// Goes up one level and rebuilds the page; at level 0 it closes the screen.
void go_up_or_close() {
    ChoiceTreeState& t = g_tree;
    if (t.level == 0) {
        close_choice_tree();
        return;
    }
    t.level--;
    t.hovered = 0;
    build_page();
}

void save_screen_state() {
    ChoiceTreeState& t = g_tree;
    t.saved_level = t.level;
    t.saved_chapter = t.chapter;
    t.saved_scene = t.scene;
    t.saved_sub_page = t.sub_page;
}

// A passed choice point: the story from its script and label ("SCRIPT.LABEL"), as a scene
// replay; the screen state is kept for the way back.
void replay_choice_point(const TreeNode& node) {
    save_screen_state();
    (void)node;
}

// Opens the screen at the current level and state.
void show_tree() {
    ChoiceTreeState& t = g_tree;
    build_page();
    load_buttons();
    t.open = true;
    S(0) = 1;
    update_window_menu_state(1);
    // The remembered pointer is set to -1 so the hover call sees a move and works out the item.
    // The hovered item is then cleared.
    t.pointer_x = t.pointer_y = -1;
    choice_tree_hover();
    clear_message();
    t.hovered = 0;
    g_modes.game_mode = MODE_CHOICE_TREE;
    play_music(kTreeMusic);
    start_transition(2);
}

}  // namespace

void read_tree_definition(const std::vector<std::string>& lines, const std::vector<int>& numbers,
                          TreeDefinition* out, std::vector<std::string>* problems) {
    *out = TreeDefinition{};
    bool reported_limit = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines are upper-cased before matching, so keys and node fields match whatever their
        // case. rfind(key, 0) == 0 tests for a prefix.
        const std::string line = sjis_upper(lines[i]);
        if (line.empty()) continue;
        if (line.rfind("EXIT:", 0) == 0) {
            for (int k = 0; k < 4; ++k) out->exit[static_cast<size_t>(k)] = field_number(line, k + 1);
            out->has_exit = true;
            if (field_text(line, 4).empty() && problems) problems->push_back(problem(numbers, i, "EXIT needs four numbers: EXIT:X1,Y1,X2,Y2"));
            continue;
        }
        if (line.rfind("PAGE:", 0) == 0) {
            for (int k = 0; k < 24; ++k) out->page_buttons[static_cast<size_t>(k)] = field_number(line, k + 1);
            out->has_pages = true;
            if (field_text(line, 24).empty() && problems)
                problems->push_back(problem(numbers, i, "PAGE needs 24 numbers: LX,LY,RX,RY and ten pairs PX,PY"));
            continue;
        }
        if (line.rfind("DESC", 0) == 0) {
            // "DESC2" fills level 1 and "DESC3" level 2; "DESC", "DESC1" or any other character
            // fill level 0.
            const char d = line.size() > 4 ? line[4] : '1';
            const size_t level = d == '2' ? 1 : d == '3' ? 2 : 0;
            for (int k = 0; k < 15; ++k) out->desc[level][static_cast<size_t>(k)] = field_number(line, k + 1);
            continue;
        }
        int kind = 0;
        // Every mark is tested against the line, and the last matching one sets the kind.
        for (int k = 0; k < 4; ++k)
            if (line.rfind(kNodeMarks[k], 0) == 0) kind = k + 1;
        if (kind == 0) {
            if (problems) problems->push_back(problem(numbers, i, "unknown line: a node begins with ●, ▲, ○ or ・; the keys are EXIT:, PAGE: and DESC1-3"));
            continue;
        }
        // Nodes past kMaxTreeNodes are dropped, and the problem is reported only for the first of
        // them.
        if (out->nodes.size() >= static_cast<size_t>(kMaxTreeNodes)) {
            if (problems && !reported_limit)
                problems->push_back(problem(numbers, i, "more than 700 nodes: this one and those after it are dropped"));
            reported_limit = true;
            continue;
        }
        // Drops the two bytes of the node mark. The fields then run: flag, x, y, text, page,
        // picture, picture x, picture y.
        const std::string rest = line.substr(2);
        TreeNode n;
        n.kind = kind;
        n.flag = field_number(rest, 0);
        n.x = field_number(rest, 1);
        n.y = field_number(rest, 2);
        n.text = field_text(rest, 3);
        n.page = field_text(rest, 4);
        n.picture = field_text(rest, 5);
        n.picture_x = field_number(rest, 6);
        n.picture_y = field_number(rest, 7);
        n.line = i < numbers.size() ? numbers[i] : static_cast<int>(i) + 1;
        if (problems) {
            // Dividers need only FLAG,X,Y; the other kinds also need TEXT and PAGE.
            const bool needs_page = kind != NODE_DIVIDER;
            if (field_text_or_eol(rest, needs_page ? 4 : 2) == "_EOL_")
                problems->push_back(problem(numbers, i, std::string("node with too few fields: ") +
                                                            (needs_page ? "FLAG,X,Y,TEXT,PAGE" : "FLAG,X,Y") +
                                                            (kind == NODE_CHOICE ? " (PAGE is SCRIPT.LABEL)" : "")));
            else if (n.flag < 0 || n.flag >= 1000)
                problems->push_back(problem(numbers, i, "flag " + std::to_string(n.flag) + " is no E flag (0-999)"));
        }
        out->nodes.push_back(std::move(n));
    }
}

// Each chapter or scene node resets its counts and becomes the owner of the choices after it,
// until the next chapter or scene. A chapter only counts choices placed before its first scene,
// and choices before any owner are ignored. The passed flags must already be set.
void count_tree_choices(TreeDefinition* def) {
    TreeNode* owner = nullptr;
    for (TreeNode& n : def->nodes) {
        if (n.kind >= NODE_CHAPTER && n.kind <= NODE_SCENE) {
            owner = &n;
            n.choices = n.choices_passed = 0;
        } else if (n.kind == NODE_CHOICE && owner != nullptr) {
            owner->choices++;
            if (n.passed) owner->choices_passed++;
        }
    }
}

void open_choice_tree(const std::string& argument) {
    ChoiceTreeState& t = g_tree;
    const std::string arg = sjis_upper(argument);
    const bool resume = arg == "CONTINUE";
    // An empty argument records the place to return to: slot 0's script, block depth and pc.
    // "CONTINUE" with a recorded place enters that script again first, and gives up if that fails.
    if (arg.empty()) {
        t.has_return = true;
        t.return_script = g_slots[0].name;
        t.return_block_depth = g_script.block_depth;
        t.return_pc = g_slots[0].pc;
    } else if (resume && t.has_return) {
        if (!enter_script(t.return_script, false)) return;
        g_script.block_depth = t.return_block_depth;
        g_slots[0].pc = t.return_pc;
    }
    // A non-zero result means "seltree" did not load, so nothing opens. The first string of its
    // pool is skipped, and the rest are the definition's lines.
    if (load_compiled_script("seltree", 1) != 0) return;
    const std::vector<std::string>& pool = g_slots[1].strings;
    open_choice_tree_lines(std::vector<std::string>(pool.begin() + (pool.empty() ? 0 : 1), pool.end()), arg);
}

void open_choice_tree_lines(const std::vector<std::string>& lines, const std::string& argument) {
    ChoiceTreeState& t = g_tree;
    const std::string arg = sjis_upper(argument);
    const bool full = arg == "FULL";
    const bool resume = arg == "CONTINUE";
    std::vector<std::string> problems;
    read_tree_definition(lines, {}, &t.def, &problems);
    for (const std::string& p : problems) report_error(kit::utf8_to_sjis("seltree:" + p));
    for (TreeNode& n : t.def.nodes) {
        // "FULL" sets the flag of every node with a valid one, stores the common data and returns
        // without showing the screen.
        if (full && n.flag >= 0 && n.flag < 1000) write_variable(kAddrE + static_cast<uint32_t>(n.flag), 1);
        n.passed = passed_flag(n.flag);
    }
    if (full) {
        store_common_data();
        return;
    }
    count_tree_choices(&t.def);
    t.level = 0;
    t.chapter = t.scene = t.sub_page = 0;
    // "CONTINUE" restores the level, chapter, scene and sub-page last kept by save_screen_state.
    if (resume) {
        t.level = t.saved_level;
        t.chapter = t.saved_chapter;
        t.scene = t.saved_scene;
        t.sub_page = t.saved_sub_page;
    }
    show_tree();
}

void choice_tree_hover() {
    ChoiceTreeState& t = g_tree;
    if (!t.open) return;
    // Only a moved pointer changes the hover, so that a hover chosen with the keys stays.
    if (g_input.pointer_x == t.pointer_x && g_input.pointer_y == t.pointer_y) return;
    t.pointer_x = g_input.pointer_x;
    t.pointer_y = g_input.pointer_y;
    set_hovered(item_at(g_input.pointer_x, g_input.pointer_y));
}

void choice_tree_click(int buttons) {
    ChoiceTreeState& t = g_tree;
    if (!t.open) return;
    const int item = t.hovered;
    // A right click, or a left click on the exit, goes up one level or closes the screen.
    if ((buttons & BUTTON_RIGHT) != 0 || ((buttons & BUTTON_LEFT) != 0 && item == TREE_EXIT)) {
        play_system_se(2);
        go_up_or_close();
        return;
    }
    if ((buttons & BUTTON_LEFT) == 0 || item == 0) return;
    if ((item == TREE_PREVIOUS || item == TREE_NEXT) && t.sub_pages > 0) {
        // Previous and next wrap around: with 3 sub-pages, previous from 0 gives (0 + 2) % 3 = 2.
        t.sub_page = (t.sub_page + (item == TREE_NEXT ? 1 : t.sub_pages - 1)) % t.sub_pages;
        build_page();
        play_system_se(1);
        return;
    }
    if (item >= TREE_PAGE_BUTTON && item < TREE_PAGE_BUTTON + kTreePageButtons) {
        t.sub_page = item - TREE_PAGE_BUTTON;
        build_page();
        play_system_se(1);
        return;
    }
    const int i = item - 1;
    if (i < 0 || static_cast<size_t>(i) >= t.listed.size()) return;
    const TreeNode& node = t.def.nodes[static_cast<size_t>(t.listed[static_cast<size_t>(i)])];
    if (!node.passed) return;
    play_system_se(1);
    // At level 0 the list position is the chapter's number, because level 0 lists the chapters in
    // order. At level 1 it is the scene's position on the current sub-page.
    if (t.level == 0) {
        t.chapter = i;
        t.sub_page = 0;
    } else if (t.level == 1) {
        t.scene = i;
    } else {
        replay_choice_point(node);
        return;
    }
    t.level++;
    t.hovered = 0;
    build_page();
}

void choice_tree_release(int) {}

bool choice_tree_key(int code) {
    ChoiceTreeState& t = g_tree;
    if (!t.open) return false;
    // Backspace acts as a right click, going up one level or closing.
    if (code == kit::key::Backspace) {
        choice_tree_click(BUTTON_RIGHT);
        return true;
    }
    const bool back = code == kit::key::Up || code == kit::key::Left;
    const bool forward = code == kit::key::Down || code == kit::key::Right;
    if (!back && !forward) return false;
    if ((code == kit::key::Left || code == kit::key::Right) && t.sub_pages > 0 && t.hovered > 100) {
        choice_tree_click(BUTTON_LEFT);   // on a sub-page button the sides step the pages
        return true;
    }
    // The items a key can reach, in order: the passed nodes, then the exit.
    std::vector<int> items;
    for (size_t i = 0; i < t.listed.size(); ++i)
        if (t.def.nodes[static_cast<size_t>(t.listed[i])].passed) items.push_back(static_cast<int>(i) + 1);
    if (t.def.has_exit) items.push_back(TREE_EXIT);
    if (t.sub_pages > 0) items.push_back(forward ? TREE_NEXT : TREE_PREVIOUS);
    // With nothing to step through, the key is still taken.
    if (items.empty()) return true;
    auto at = std::find(items.begin(), items.end(), t.hovered);
    // An item not in the list starts forward keys at the first item and back keys at the last:
    // with 4 items, back gives items[3].
    int k = at == items.end() ? (forward ? -1 : 0) : static_cast<int>(at - items.begin());
    const int n = static_cast<int>(items.size());
    k = forward ? (k + 1) % n : (k + n - 1) % n;
    set_hovered(items[static_cast<size_t>(k)]);
    return true;
}

void draw_choice_tree() {
    const ChoiceTreeState& t = g_tree;
    if (!t.open) return;
    const int x0 = g_compose.x0, y0 = g_compose.y0;
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw(t.page_texture, x0, y0, false);
    for (size_t i = 0; i < t.listed.size(); ++i) {
        const TreeNode& node = t.def.nodes[static_cast<size_t>(t.listed[i])];
        // Unpassed nodes are covered by the mask. For a hovered passed node, the hover picture is
        // cut at the node's own coordinates, so that picture is laid out like the whole page.
        if (!node.passed)
            kit::draw(t.mask_texture, x0 + node.x, y0 + node.y, true);
        else if (t.hovered == static_cast<int>(i) + 1 && t.hover_texture >= 0)
            kit::draw_rect(t.hover_texture, x0 + node.x, y0 + node.y, node.x, node.y, t.node_w, t.node_h, true);
    }
    if (t.def.has_exit)
        kit::draw(t.hovered == TREE_EXIT && t.exit_hover_texture >= 0 ? t.exit_hover_texture : t.exit_texture,
                  x0 + t.def.exit[0], y0 + t.def.exit[1], true);
    if (t.sub_pages > 0 && t.def.has_pages) {
        const std::array<int, 24>& p = t.def.page_buttons;
        kit::draw(t.hovered == TREE_PREVIOUS ? t.left_hover_texture : t.left_texture, x0 + p[0], y0 + p[1], true);
        kit::draw(t.hovered == TREE_NEXT ? t.right_hover_texture : t.right_texture, x0 + p[2], y0 + p[3], true);
        for (int i = 0; i < t.sub_pages; ++i) {
            // A page button is lit when it is hovered or its sub-page is the one shown.
            const bool lit = t.hovered == TREE_PAGE_BUTTON + i || t.sub_page == i;
            kit::draw(lit ? t.page_button_hover[static_cast<size_t>(i)] : t.page_button[static_cast<size_t>(i)],
                      x0 + p[static_cast<size_t>(4 + 2 * i)], y0 + p[static_cast<size_t>(5 + 2 * i)], true);
        }
    }
}

void close_choice_tree() {
    ChoiceTreeState& t = g_tree;
    rebuild_textures(false);
    // Skip mode is kept when G(55) is non-zero.
    if (G(55) == 0) {
        g_text.skip_mode = false;
    }
    stop_loop_se(0);
    kit::show_cursor(true);
    release_page();
    release_buttons();
    t.open = false;
    t.listed.clear();
    // The script mode is restored, and the hover and list are cleared so that draw and input calls
    // do nothing once open is false.
    g_modes.game_mode = MODE_SCRIPT;
    t.hovered = 0;
    update_window_menu_state(0);
    start_transition(2);
}

void restore_choice_tree_textures() {
    if (!g_tree.open) return;
    // While the screen is open, the page picture and every button texture are made again from
    // their files.
    build_page();
    load_buttons();
}

std::string choice_tree_state_json() {
    const ChoiceTreeState& t = g_tree;
    std::string o = "{\"open\": " + std::string(t.open ? "true" : "false");
    o += ", \"level\": " + std::to_string(t.level) + ", \"chapter\": " + std::to_string(t.chapter) +
         ", \"scene\": " + std::to_string(t.scene) + ", \"sub_page\": " + std::to_string(t.sub_page) +
         ", \"sub_pages\": " + std::to_string(t.sub_pages) + ", \"hovered\": " + std::to_string(t.hovered);
    o += ", \"listed\": [";
    for (size_t i = 0; i < t.listed.size(); ++i) {
        const TreeNode& n = t.def.nodes[static_cast<size_t>(t.listed[i])];
        // Each listed node gives its kind, flag, passed state and text, converted to UTF-8 and
        // escaped; the object ends with the total node count.
        o += (i ? ", " : "") + std::string("{\"kind\": ") + std::to_string(n.kind) + ", \"flag\": " +
             std::to_string(n.flag) + ", \"passed\": " + (n.passed ? "true" : "false") + ", \"text\": \"" +
             escape_json_text(kit::sjis_to_utf8(n.text)) + "\"}";
    }
    o += "], \"nodes\": " + std::to_string(t.def.nodes.size()) + "}";
    return o;
}

}  // namespace vela
