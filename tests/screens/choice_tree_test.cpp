// The choice tree: the reader of `seltree`, the counts of choice points, the three levels with
// their sub-pages, what a node not passed allows, FULL, and the keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gamemain.h"
#include "platform/kit.h"
#include "screens/choice_tree.h"
#include "script/script_vars.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

std::string sj(const char* utf8) { return kit::utf8_to_sjis(utf8); }

// Two chapters; the first has a scene with two choice points, a divider and a second scene; the
// second chapter has one scene and no divider.
std::vector<std::string> tree_lines() {
    return {"EXIT:1180,640,1260,700",
            "PAGE:100,600,1100,600,200,600,260,600,320,600,380,600,440,600,500,600,560,600,620,600,680,600,740,600",
            "DESC1:10,10,24,10,40,20",
            sj("●10,100,100,第一幕\\N夕方,PAGE_A"),
            sj("○12,100,100,部屋,PAGE_S1"),
            sj("・13,100,100,公園,CH2.PARK,pic,500,300"),
            sj("・14,100,200,駅,CH2.STATION"),
            sj("▲0,0,0"),
            sj("○15,100,100,町,PAGE_S2"),
            sj("●11,100,200,第二幕,PAGE_B"),
            sj("○16,100,100,終幕,PAGE_S3")};
}

class ChoiceTreeTest : public EngineTest {
protected:
    static void pass(int flag) { write_variable(kAddrE + static_cast<uint32_t>(flag), 1); }
    static void open() {
        open_choice_tree_lines(tree_lines(), "X");
        // Without pictures the nodes have no size: give them the mask's size.
        g_tree.node_w = 200;
        g_tree.node_h = 40;
    }
    static int hover_at(int x, int y) {
        g_input.pointer_x = x;
        g_input.pointer_y = y;
        choice_tree_hover();
        return g_tree.hovered;
    }
};

TEST_F(ChoiceTreeTest, ReaderFieldsCountsAndProblems) {
    TreeDefinition def;
    std::vector<std::string> problems;
    read_tree_definition(tree_lines(), {}, &def, &problems);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    ASSERT_EQ(def.nodes.size(), 8u);
    EXPECT_EQ(def.nodes[0].kind, NODE_CHAPTER);
    EXPECT_EQ(def.nodes[0].text, sj("第一幕\\N夕方"));
    EXPECT_EQ(def.nodes[2].page, "CH2.PARK");
    EXPECT_EQ(def.nodes[2].picture, "PIC");
    EXPECT_EQ(def.nodes[2].picture_x, 500);
    EXPECT_EQ(def.nodes[4].kind, NODE_DIVIDER);
    EXPECT_TRUE(def.has_exit);
    EXPECT_EQ(def.exit[2], 1260);
    EXPECT_EQ(def.page_buttons[23], 600);
    EXPECT_EQ(def.desc[0][3], 10);
    def.nodes[2].passed = true;
    count_tree_choices(&def);
    EXPECT_EQ(def.nodes[1].choices, 2);          // under the scene, the closest node before them
    EXPECT_EQ(def.nodes[1].choices_passed, 1);
    EXPECT_EQ(def.nodes[0].choices, 0);

    const std::vector<std::string> bad = {sj("・20,1,2"), "FOO:1", sj("○1000,1,2,t,P")};
    read_tree_definition(bad, {5, 6, 7}, &def, &problems);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].rfind("5: node with too few fields", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("6: unknown line", 0), 0u) << problems[1];
    EXPECT_EQ(problems[2].rfind("7: flag 1000", 0), 0u) << problems[2];

    std::vector<std::string> many(701, sj("○1,1,1,t,P"));
    problems.clear();
    read_tree_definition(many, {}, &def, &problems);
    EXPECT_EQ(def.nodes.size(), 700u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("701: more than 700 nodes", 0), 0u) << problems[0];
}

TEST_F(ChoiceTreeTest, FullMarksEveryNodeWithoutOpening) {
    open_choice_tree_lines(tree_lines(), "FULL");
    EXPECT_FALSE(g_tree.open);
    EXPECT_NE(g_modes.game_mode, MODE_CHOICE_TREE);
    for (int flag : {10, 11, 12, 13, 14, 15, 16}) EXPECT_NE(read_variable(kAddrE + static_cast<uint32_t>(flag)), 0) << flag;
}

TEST_F(ChoiceTreeTest, LevelsSubPagesAndNodesNotPassed) {
    for (int flag : {10, 12, 13, 15}) pass(flag);
    open();
    EXPECT_EQ(g_modes.game_mode, MODE_CHOICE_TREE);
    EXPECT_EQ(g_tree.level, 0);
    ASSERT_EQ(g_tree.listed.size(), 2u);
    // The second chapter is not passed: it cannot be hovered (the pointer finds nothing there).
    EXPECT_EQ(hover_at(150, 210), 0);
    EXPECT_EQ(hover_at(150, 110), 1);
    choice_tree_click(BUTTON_LEFT);
    EXPECT_EQ(g_tree.level, 1);
    EXPECT_EQ(g_tree.sub_pages, 2);              // one divider: two sub-pages
    ASSERT_EQ(g_tree.listed.size(), 1u);         // the scene before the divider
    // Previous on the first sub-page goes to the last; next wraps back to the first.
    g_tree.hovered = TREE_PREVIOUS;   // (the buttons' size comes from their pictures)
    choice_tree_click(BUTTON_LEFT);
    EXPECT_EQ(g_tree.sub_page, 1);
    ASSERT_EQ(g_tree.listed.size(), 1u);
    EXPECT_EQ(g_tree.def.nodes[static_cast<size_t>(g_tree.listed[0])].flag, 15);
    g_tree.hovered = TREE_NEXT;
    choice_tree_click(BUTTON_LEFT);
    EXPECT_EQ(g_tree.sub_page, 0);
    // Into the scene: its two choice points, the second not passed and not clickable.
    g_tree.hovered = 1;
    choice_tree_click(BUTTON_LEFT);
    EXPECT_EQ(g_tree.level, 2);
    ASSERT_EQ(g_tree.listed.size(), 2u);
    g_tree.hovered = 2;
    choice_tree_click(BUTTON_LEFT);
    EXPECT_EQ(g_tree.level, 2);
    // The right button goes up a level each time, and closes at level 0.
    choice_tree_click(BUTTON_RIGHT);
    EXPECT_EQ(g_tree.level, 1);
    choice_tree_click(BUTTON_RIGHT);
    EXPECT_EQ(g_tree.level, 0);
    // A chapter without dividers shows no page buttons.
    pass(11);
    pass(16);
    close_choice_tree();
    open();
    g_tree.hovered = 2;
    choice_tree_click(BUTTON_LEFT);
    EXPECT_EQ(g_tree.level, 1);
    EXPECT_EQ(g_tree.sub_pages, 0);
    EXPECT_EQ(hover_at(110, 610), 0);
    choice_tree_click(BUTTON_RIGHT);
    choice_tree_click(BUTTON_RIGHT);
    EXPECT_FALSE(g_tree.open);
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
}

TEST_F(ChoiceTreeTest, KeysMoveTheHoverOverPassedNodesAndTheExit) {
    pass(10);
    open();
    EXPECT_TRUE(choice_tree_key(kit::key::Down));
    EXPECT_EQ(g_tree.hovered, 1);
    EXPECT_TRUE(choice_tree_key(kit::key::Down));
    EXPECT_EQ(g_tree.hovered, TREE_EXIT);   // the chapter not passed is left out
    EXPECT_TRUE(choice_tree_key(kit::key::Up));
    EXPECT_EQ(g_tree.hovered, 1);
    EXPECT_TRUE(choice_tree_key(kit::key::Backspace));
    EXPECT_FALSE(g_tree.open);
}

}  // namespace
}  // namespace vela::test
