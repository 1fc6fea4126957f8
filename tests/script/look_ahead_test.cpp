// The look-ahead: the records ahead of a waiting script name the pictures it will load, those are
// decoded in waiting frames, one a frame, and handed to the real load; what the player sees and
// what is reported stay the same with and without it, and a rebuilt archive is never served stale.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/gamemain.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph_cache.h"
#include "present/text.h"
#include "resources/file.h"
#include "resources/picture_ahead.h"
#include "resources/resources_test_util.h"
#include "script/compile.h"
#include "script/look_ahead.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/select.h"

namespace vela::test {
namespace {

const std::vector<std::string> kMapLines = {
    "#RULE_MAP_OLD", ":OTHER", "TYPE,3", "GRA:NOT_THIS", ":TOWN", "TYPE,0", "GRA:BASE,HOVER,1",
    "0,10,10,110,60", "0,200,10,300,60", ":LOST", "TYPE,0", "GRA:NOWHERE,HOVER", "0,10,10,110,60"};

// A page to read, then the map; the map's items set V1.
std::string map_script(const std::string& map) {
    return "Hello\n>\n@CLICKMAP " + map + "\n{\n<one\n!V1 = 1\n<two\n!V1 = 2\n}\n";
}

class LookAhead : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        collect_errors(&errors_);
    }

    // The scripts (the first starts in slot 0), "_MAP" and 800 x 600 pictures of one colour.
    void title(const std::vector<std::pair<std::string, std::string>>& sources,
               const std::vector<std::pair<std::string, uint32_t>>& pictures) {
        std::vector<ScriptArchiveEntry> entries;
        for (const auto& [name, source] : sources) {
            compile_source(reinterpret_cast<const uint8_t*>(source.data()), source.size());
            entries.push_back({name, build_compiled_image()});
        }
        entries.push_back({"_MAP", compiled_script(kMapLines, 1)});
        std::vector<uint8_t> archive;
        std::string error;
        ASSERT_TRUE(build_script_archive(entries, &archive, &error)) << error;
        put("vl_scr.vla", archive);
        for (const auto& [name, argb] : pictures) paint(name, argb);
        ASSERT_FALSE(open_archives());
        ASSERT_TRUE(load_and_start_script(sources.front().first));
        errors_.clear();
    }
    void paint(const std::string& name, uint32_t argb) {
        std::vector<uint8_t> px(800u * 600u * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            for (size_t k = 0; k < 4; ++k) px[i + k] = static_cast<uint8_t>(argb >> (8 * k));
        std::string error;
        std::filesystem::create_directories(at("vl_pg"));
        ASSERT_TRUE(kit::write_png_file(at("vl_pg/" + name + ".png").string(), px.data(), 800, 600, &error));
    }
    // Every unit back to its start state, for a second run in the same test.
    static void fresh() {
        reset_all_units();
        g_def.screen_width = 800;
        g_def.screen_height = 600;
    }
    // Frames until the page waits, then `waiting` frames of waiting.
    static void wait_frames(int waiting) {
        for (int i = 0; i < 20 && g_modes.wait_state == WAIT_NONE; ++i) run_frame_step();
        ASSERT_NE(g_modes.wait_state, WAIT_NONE);
        for (int i = 0; i < waiting; ++i) run_frame_step();
    }
    // The player reads on: the next frame runs the script into the map.
    static void read_on() {
        g_text.text_typing = false;
        g_modes.wait_state = WAIT_NONE;
        run_frame_step();
    }
    static uint32_t base_colour() {
        const uint8_t* p = kit::pixel_image_pixels(g_select.base_image);
        return p == nullptr ? 0 : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }

    std::vector<std::string> errors_;
};

TEST_F(LookAhead, RecordsAheadNameThePicturesTheyLoad) {
    // Backgrounds, sprites with a symbol, free sprites and overlays; GO and a jump to another
    // script are followed; a choice ends the walk. A set expands to its pictures.
    title({{"MAIN", "@MUSIC 3\n@BG #ROOM,0\n@SPR body@mark,-,face\n@GO on\n@BG skipped,0\n:on\n"
                    "@CHAR 1,free,0,0\n@MFADE 500,rule\n@OBJ_SET 1,obj,10,10,0\n@JMP OTHER:there\n"},
           {"OTHER", "@BG not_this,0\n:there\n@MUSIC 7\n@MUSIC 3\n@OVR over,0\n@SELECT\n{\n<a\n}\n"
                     "@BG after,0\n@MUSIC 9\n"}},
          {});
    g_file.background_set_lines = {"#ROOM", "ROOM_BASE", "LAMP,10,20", "", "#NEXT", "X"};
    std::vector<int> music;
    EXPECT_EQ(pictures_ahead(g_slots[0], 0, &music),
              (std::vector<std::string>{"ROOM_BASE", "LAMP", "BODY", "FACE", "FREE", "RULE", "OBJ",
                                        "OVER"}));
    // The pieces of music started on the way, each once, for the system to read ahead.
    EXPECT_EQ(music, (std::vector<int>{3, 7}));
    // A click map: its pictures as "_MAP" gives them, then the walk ends.
    title({{"MAP", "@BG back,0\n" + map_script("town") + "@BG later,0\n"}}, {});
    EXPECT_EQ(pictures_ahead(g_slots[0], 0), (std::vector<std::string>{"BACK", "BASE", "HOVER"}));
    // A jump whose condition the walk cannot decide ends it; a V variable compared with a
    // constant is decided, with the value a simple assignment on the way gave it.
    title({{"IF", "@BG first,0\n@IF V1 + 0 = 1 @GO away\n@BG second,0\n:away\n"}}, {});
    EXPECT_EQ(pictures_ahead(g_slots[0], 0), (std::vector<std::string>{"FIRST"}));
    const std::string decided = "@IF V1 = 1 @GO away\n@IF V1 = 2\n{\n@BG two,0\n}\n@BG after,0\n"
                                "@GO end\n:away\n@BG away,0\n:end\n";
    title({{"IF", decided}}, {});
    g_vars.V[1] = 2;
    EXPECT_EQ(pictures_ahead(g_slots[0], 0), (std::vector<std::string>{"TWO", "AFTER"}));
    title({{"IF", "!V1 = 1\n" + decided}}, {});
    EXPECT_EQ(pictures_ahead(g_slots[0], 0), (std::vector<std::string>{"AWAY"}));
    // A shown choice: each item's body in item order, whose end leads past the block.
    title({{"SEL", "@SELECT\n{\n<a\n!V1 = 1\n@GO tail\n<b\n!V1 = 2\n@BG b,0\n}\n@BG end,0\n"
                   ":tail\n@IF V1 = 1 @BG one,0\n"}},
          {});
    run_frame_step();
    ASSERT_EQ(g_modes.game_mode, MODE_CHOICE);
    const ShownChoices& shown = g_script.shown[1];
    ASSERT_EQ(shown.count, 2);
    EXPECT_EQ(pictures_after_choice(g_slots[0], {shown.body[0], shown.body[1]}, g_script.select_end[1]),
              (std::vector<std::string>{"ONE", "B", "END"}));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(LookAhead, TheMapsPicturesAreDecodedWhileThePageWaitsAndTheMapShowsTheSame) {
    struct Run {
        uint32_t colour = 0;
        int64_t loads = 0;
        std::vector<std::string> errors;
    };
    auto play = [&](bool ahead) {
        fresh();
        g_picture_ahead.enabled = ahead;
        title({{"MAIN", map_script("town")}}, {{"BASE", 0xFF204060u}, {"HOVER", 0xFFF0E060u}});
        wait_frames(5 + kPrefetchSettleFrames);
        // The walk, the frames its reads are given, then one picture a frame; nothing else is
        // read while the page waits.
        EXPECT_EQ(g_picture_ahead.decodes, ahead ? 2 : 0);
        EXPECT_EQ(g_images.loads, 0);
        read_on();
        EXPECT_EQ(g_modes.game_mode, MODE_CLICK_MAP);
        EXPECT_EQ(g_picture_ahead.served, ahead ? 2 : 0);
        EXPECT_TRUE(g_picture_ahead.held.empty());
        return Run{base_colour(), g_images.loads, errors_};
    };
    const Run with = play(true);
    const Run without = play(false);
    EXPECT_EQ(with.colour, 0xFF204060u);
    EXPECT_EQ(with.colour, without.colour);
    EXPECT_EQ(with.loads, without.loads);
    EXPECT_EQ(with.errors, without.errors);
}

TEST_F(LookAhead, ATransitionHoldingTheScriptIsAWaitButAFrameThatRanRecordsIsNot) {
    title({{"MAIN", "@BG back,3\n@BG next,0\nHello\n>\n"}}, {{"BACK", 0xFF102030u}, {"NEXT", 0xFF405060u}});
    run_frame_step();   // the first background and its transition (about a second)
    ASSERT_NE(g_script.movie_playing, 0);
    EXPECT_EQ(g_picture_ahead.decodes, 0);
    run_frame_step();   // the walk, which asks for the reads of what it found
    for (int i = 0; i < kPrefetchSettleFrames; ++i) run_frame_step();   // time for the reads
    EXPECT_EQ(g_picture_ahead.decodes, 0);
    run_frame_step();   // the decode
    ASSERT_NE(g_script.movie_playing, 0);
    EXPECT_EQ(g_picture_ahead.decodes, 1);
    for (int i = 0; i < 200 && g_modes.wait_state == WAIT_NONE; ++i) run_frame_step();
    EXPECT_EQ(g_picture_ahead.served, 1);
    EXPECT_EQ(g_picture_ahead.decodes, 1);
}

TEST_F(LookAhead, AtTheStartEveryPictureAheadIsDecodedAtOnce) {
    // The title's first pictures: the script has not waited yet, so the start-up decodes them.
    title({{"MAIN", "@BG back,0\n@OVR over,0\nHello\n>\n"}}, {{"BACK", 0xFF102030u}, {"OVER", 0xFF405060u}});
    look_ahead_at_start();
    EXPECT_EQ(g_picture_ahead.decodes, 2);
    run_frame_step();   // the first frame shows both without reading them
    EXPECT_EQ(g_picture_ahead.served, 2);
    g_picture_ahead.enabled = false;   // --no-look-ahead: nothing at the start either
    drop_pictures_ahead();
    look_ahead_at_start();
    EXPECT_EQ(g_picture_ahead.decodes, 2);
}

TEST_F(LookAhead, TheStoreHoldsAFewPicturesAndDropsWhatTheScriptNoLongerNeeds) {
    std::vector<std::pair<std::string, uint32_t>> pictures;
    std::vector<std::string> names;
    for (int i = 0; i < kAheadPictures + 2; ++i) {
        pictures.emplace_back("P" + std::to_string(i), 0xFF000000u + static_cast<uint32_t>(i));
        names.push_back("P" + std::to_string(i));
    }
    title({{"MAIN", "Hello\n>\n"}}, pictures);
    int decoded = 0;
    for (const std::string& name : names) {
        if (!picture_ahead_room()) break;
        ASSERT_TRUE(decode_picture_ahead(name));
        ++decoded;
    }
    EXPECT_EQ(decoded, kAheadPictures);
    EXPECT_EQ(g_picture_ahead.held_bytes, int64_t{kAheadPictures} * 800 * 600 * 4);
    // The walk keeps only what is still ahead; a taken picture belongs to the taker.
    keep_pictures_ahead({"P1", "P3"});
    ASSERT_EQ(g_picture_ahead.held.size(), 2u);
    const int taken = take_picture_ahead("P3");
    ASSERT_GE(taken, 0);
    EXPECT_EQ(g_picture_ahead.held_bytes, 800 * 600 * 4);
    EXPECT_EQ(take_picture_ahead("P3"), -1);
    kit::delete_pixel_image(taken);
    const uint32_t generation = g_picture_ahead.generation;
    drop_pictures_ahead();
    EXPECT_TRUE(g_picture_ahead.held.empty());
    EXPECT_EQ(g_picture_ahead.held_bytes, 0);
    EXPECT_EQ(g_picture_ahead.generation, generation + 1);
    EXPECT_EQ(kit::live_pixel_images(), 0);
}

TEST_F(LookAhead, ARebuiltArchiveIsNotServedStale) {
    title({{"MAIN", map_script("town")}}, {{"BASE", 0xFF204060u}, {"HOVER", 0xFFF0E060u}});
    wait_frames(5 + kPrefetchSettleFrames);
    ASSERT_EQ(g_picture_ahead.held.size(), 2u);
    // The author changes the base picture; the archives are opened anew (as --reload does).
    paint("BASE", 0xFF00FF00u);
    ASSERT_FALSE(open_archives());
    EXPECT_TRUE(g_picture_ahead.held.empty());
    // Without a waiting frame in between, the real load reads the new picture itself ...
    read_on();
    EXPECT_EQ(base_colour(), 0xFF00FF00u);
    // ... and after waiting frames the picture decoded ahead is the new one.
    fresh();
    title({{"MAIN", map_script("town")}}, {{"BASE", 0xFF204060u}, {"HOVER", 0xFFF0E060u}});
    wait_frames(5 + kPrefetchSettleFrames);
    paint("BASE", 0xFF0000FFu);
    ASSERT_FALSE(open_archives());
    wait_frames(5 + kPrefetchSettleFrames);
    EXPECT_EQ(g_picture_ahead.held.size(), 2u);
    read_on();
    EXPECT_EQ(base_colour(), 0xFF0000FFu);
    EXPECT_EQ(g_picture_ahead.served, 2);
}

TEST_F(LookAhead, AMissingPictureAheadCostsNothingAndIsReportedOnlyByTheRealLoad) {
    title({{"MAIN", map_script("lost")}}, {{"HOVER", 0xFFF0E060u}});
    wait_frames(10 + kPrefetchSettleFrames);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(g_picture_ahead.decodes, 1);   // HOVER only; NOWHERE was looked for once
    EXPECT_EQ(g_picture_ahead.missing, (std::vector<std::string>{"NOWHERE"}));
    read_on();
    EXPECT_EQ(errors_, (std::vector<std::string>{"GRA:NOWHERE がない"}));
    EXPECT_EQ(g_picture_ahead.served, 1);
}

}  // namespace
}  // namespace vela::test
