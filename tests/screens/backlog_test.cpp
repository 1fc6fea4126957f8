// The backlog's entries: cleaning a message, the fields of an entry, the limit, and the wrapped
// display lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gamemain.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "screens/backlog.h"
#include "script/script.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

std::string sj(const char* utf8) { return kit::utf8_to_sjis(utf8); }

class BacklogTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        S(1) = 1;
    }
};

TEST_F(BacklogTest, CleaningMessages) {
    struct Case {
        std::string in, text;
        std::vector<std::string> voices;
    };
    const std::vector<Case> cases = {
        {"[cv A01]" + sj("こんにちは"), sj("こんにちは"), {"A01"}},
        {"a\n\n\nb", "a\nb", {}},
        {"one\\Ntwo\\nthree", "onetwothree", {}},
        {"x[r]y[wait 3]z", "xyz", {}},
        {"[cv V1][cv V2]\\n\n", "", {"V1", "V2"}},
        {"[CV up]hi", "hi", {"up"}},
        {"open [bracket", "open [bracket", {}},
        // 0x5B as the trail byte of a double-byte character is no bracket; "\" (0x5C) as a
        // trail byte is no line-break mark.
        {"\x81[\x81]x", "\x81[\x81]x", {}},
        {"\x95\\n", "\x95\\n", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> voices;
        EXPECT_EQ(clean_backlog_text(c.in, &voices), c.text) << c.in;
        EXPECT_EQ(voices, c.voices) << c.in;
    }
}

TEST_F(BacklogTest, EntryFieldsFromTheScene) {
    g_graph.background.name = "BG01";
    g_graph.sprite_count = 2;
    g_graph.sprites[0].name = "#AYA";
    g_graph.sprites[1].name = "KEN";
    S(50) = 1;
    g_script.text_voice_name = "V100";
    backlog_add_page({"first", "", "[cv V101]second"}, "Aya");
    ASSERT_EQ(backlog_size(), 1);
    BacklogEntry e = backlog_entry(0);
    EXPECT_EQ(e.text, "first\nsecond");
    EXPECT_EQ(e.scene, "BG01");
    EXPECT_EQ(e.speaker, "Aya,V100,V101");
    EXPECT_EQ(e.sprites, "#AYA,KEN,1");
    EXPECT_TRUE(g_script.text_voice_name.empty());

    // Zoomed background, free sprites (slot 0 only), no speaker nor voices.
    S(150) = 2;
    S(151) = 1500;
    S(157) = 7;
    S(158) = 8;
    g_graph.sprite_count = -1;
    backlog_add_page({"x"}, "");
    e = backlog_entry(1);
    EXPECT_EQ(e.scene, "BG01,1500,7,8");
    EXPECT_EQ(e.speaker, ",");
    EXPECT_EQ(e.sprites, "#AYA,1");

    // Nothing readable: no entry, but the kept voice is forgotten.
    g_script.text_voice_name = "V9";
    backlog_add_page({"[cv V8]\\n"}, "Aya");
    EXPECT_EQ(backlog_size(), 2);
    EXPECT_TRUE(g_script.text_voice_name.empty());

    // Outside a game nothing is kept.
    S(1) = 0;
    backlog_add_page({"y"}, "");
    EXPECT_EQ(backlog_size(), 2);
}

TEST_F(BacklogTest, LimitDropsTheOldestFifty) {
    for (int i = 0; i < 300; ++i) backlog_append({std::to_string(i), "", ",", ""});
    EXPECT_EQ(backlog_size(), 300);
    backlog_append({"300", "", ",", ""});
    ASSERT_EQ(backlog_size(), 251);
    EXPECT_EQ(backlog_entry(0).text, "50");
    EXPECT_EQ(backlog_entry(250).text, "300");
    for (auto* l : {&g_backlog.scene, &g_backlog.speaker, &g_backlog.sprites})
        EXPECT_EQ(l->size(), 251u);

    backlog_insert_oldest({"old", "S", "a,", ""});
    EXPECT_EQ(backlog_entry(0).text, "old");
    clear_backlog();
    EXPECT_EQ(backlog_size(), 0);
}

TEST_F(BacklogTest, WrappedDisplayLines) {
    const std::string kana = sj("あ");   // two bytes
    // 25 characters: pieces of 48 bytes, or 47 when byte 48 would split a character.
    backlog_append({std::string(60, 'a'), "", ",", ""});
    backlog_append({"a" + [&] { std::string s; for (int i = 0; i < 30; ++i) s += kana; return s; }(),
                    "", "Ken,V1,V2", ""});
    std::vector<std::string> lines = build_backlog_lines(25, 1);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].size(), 48u);
    EXPECT_EQ(lines[2].size(), 12u);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], ">Ken,V1,V2");
    EXPECT_EQ(lines[5].size(), 47u);
    EXPECT_EQ(lines[6].size(), 14u);

    // A line break ends a line; a closing mark that may not start a line stays on this one.
    clear_backlog();
    backlog_append({"ab\ncd", "", ",", ""});
    backlog_append({sj("ああ。い"), "", ",", ""});
    lines = build_backlog_lines(3, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", sj("ああ。"), sj("い")}));
}

}  // namespace
}  // namespace vela::test
