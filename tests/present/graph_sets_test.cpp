// Sprite-set and background-set definitions: group expansion, pass blocks and comments, the body
// exchange of S700-S799, set lookup, and the definition scripts loaded from the script archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devtools/debug.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "resources/file.h"
#include "resources/resources_test_util.h"
#include "script/compile.h"

namespace vela::test {
namespace {

using Lines = std::vector<std::string>;

class GraphSetsTest : public TitleTest {
protected:
    void TearDown() override {
        empty_image_caches();
        reset_image_caches();
        reset_set_definitions();
        TitleTest::TearDown();
    }
    // Expands the lines after a rule line, as the compiled script's pool holds them.
    static Lines expand(Lines lines, bool background = false) {
        lines.insert(lines.begin(), "#RULE_SPR");
        return expand_set_definitions(lines, background);
    }
};

TEST_F(GraphSetsTest, FacesOfOneBody) {
    EXPECT_EQ(expand({"prefix:ak,ak_", "{", "body:a,body1", "face:1,f1", "face:2,f2,10,20", "}"}),
              (Lines{"#AKA1", "AK_BODY1", "AK_F1", "#AKA2", "AK_BODY1", "AK_F2,10,20"}));
    EXPECT_EQ(g_sets.prefixes, Lines{"AK"});
    ASSERT_EQ(g_sets.bodies.size(), 1u);
    EXPECT_EQ(g_sets.bodies[0], Lines{"A"});
}

TEST_F(GraphSetsTest, ExpansionOrderAndPassThroughLines) {
    const Lines out = expand({
        "#HAND",            // outside a group: copied as it is
        "hand_img,1,2",
        "PREFIX:G,g_",
        "{",
        "BODY:A,ba,0,5",
        "BODY:B,bb",
        "FACE:1,f1",
        "PARTS:X,px",
        "PARTS:N,",         // no image: no line, but still a set
        "PARTS2:P,q,-3,0",
        "stray line",       // inside a group: dropped
        "}",
        "{",
        "BODY:C,bc",
        "PARTS:Y,py",       // no faces: body and part
        "}",
        "{",
        "BODY:D,bd",        // neither faces nor parts: nothing
        "}",
        "#END",
    });
    EXPECT_EQ(out, (Lines{
                       "#HAND", "HAND_IMG,1,2",
                       "#GA1XP", "G_BA,0,5", "G_F1", "G_PX", "G_Q,-3,0",
                       "#GA1NP", "G_BA,0,5", "G_F1", "G_Q,-3,0",
                       "#GB1XP", "G_BB", "G_F1", "G_PX", "G_Q,-3,0",
                       "#GB1NP", "G_BB", "G_F1", "G_Q,-3,0",
                       "#GCY", "G_BC", "G_PY",
                       "#END",
                   }));
    EXPECT_EQ(g_sets.bodies[0], (Lines{"A", "B", "C", "D"}));
}

TEST_F(GraphSetsTest, PassBlocksAndComments) {
    const Lines out = expand({
        "PREFIX:AK,ak_",
        "PASS_START",
        "PREFIX:ZZ,zz_",
        "{",
        "BODY:Z,z",
        "FACE:9,z9",
        "}",
        "#SKIPPED",
        "PASS_END",
        "{",
        "BODY:A,body1",
        "FACE:1,f1",
        "FACE:2,f2 // not any more",
        "; FACE:3,f3",
        "",
        "}",
        "}",
        "#KEPT // but not this line",
    });
    // The second "}" closes no group: nothing is expanded twice.
    EXPECT_EQ(out, (Lines{"#AKA1", "AK_BODY1", "AK_F1"}));
    EXPECT_EQ(g_sets.prefixes, Lines{"AK"});
    EXPECT_EQ(g_sets.bodies[0], Lines{"A"});
}

TEST_F(GraphSetsTest, GroupCapacityAndSetLookup) {
    Lines lines = {"PREFIX:P,p", "{", "FACE:F,f"};
    for (int i = 0; i < 301; i++) lines.push_back("BODY:" + std::to_string(i) + ",b");
    lines.push_back("}");
    const Lines out = expand(lines);
    EXPECT_EQ(out.size(), 300u * 3u);
    EXPECT_EQ(out[299 * 3], "#P299F");
    EXPECT_EQ(find_set(out, "#P299F"), 299 * 3);
    EXPECT_EQ(find_set(out, "#P300F"), -1);
    EXPECT_EQ(find_set(out, "PB"), -1) << "an image line is not a set";
    EXPECT_EQ(find_set(out, ""), -1);

    struct Case {
        const char* line;
        const char* name;
        int x, y;
    } cases[] = {{"AK_F2,10,20", "AK_F2", 10, 20}, {"BG", "BG", 0, 0}, {"X,-5", "X", -5, 0}, {"", "", 0, 0}};
    for (const Case& c : cases) {
        const SetImageLine l = parse_set_image_line(c.line);
        EXPECT_EQ(l.name, c.name) << c.line;
        EXPECT_EQ(l.x, c.x) << c.line;
        EXPECT_EQ(l.y, c.y) << c.line;
    }
}

TEST_F(GraphSetsTest, BodySubstitution) {
    expand({"PREFIX:AK,ak_", "{", "BODY:A,a", "BODY:B,b", "FACE:1,f", "}",
            "PREFIX:MI,mi_", "{", "BODY:S,s", "BODY:W,w", "FACE:1,f", "}"});
    struct Case {
        int32_t s700, s701;
        const char* name;
        const char* expected;
    } cases[] = {
        {0, 0, "#aka1", "#AKA1"},       // no substitution: upper case only
        {2, 0, "#aka1", "#AKB1"},       // the body after the prefix, not the A of AK
        {1, 0, "#AKB1", "#AKA1"},
        {2, 0, "#MIS1", "#MIS1"},       // other prefix, its register 0
        {0, 2, "#MIS1", "#MIW1"},
        {2, 2, "#MIS1", "#MIW1"},       // AK does not occur: the next prefix decides
        {3, 0, "#AKA1", "#AKA1"},       // beyond the body list: unchanged
        {-1, 0, "#AKA1", "#AKA1"},
        {2, 0, "", ""},
        {1, 0, "#AKBA", "#AKAA"},       // body B with a face named like body A
    };
    for (const Case& c : cases) {
        S(700) = c.s700;
        S(701) = c.s701;
        EXPECT_EQ(apply_body_substitution(c.name), c.expected) << c.name << " " << c.s700 << " " << c.s701;
    }

    // Only the first 100 prefixes have registers.
    reset_set_definitions();
    Lines many;
    for (int i = 0; i < 101; i++)
        many.insert(many.end(), {"PREFIX:Q" + std::to_string(i) + ",q", "{", "BODY:A,a", "BODY:B,b",
                                 "FACE:1,f", "}"});
    expand(many);
    S(700) = S(701) = 0;
    S(799) = 2;
    EXPECT_EQ(apply_body_substitution("#Q99A1"), "#Q99B1");
    S(799) = 0;
    S(800) = 2;
    EXPECT_EQ(g_sets.bodies[100], (Lines{"A", "B"}));
    EXPECT_EQ(apply_body_substitution("#Q100A1"), "#Q100A1");
}

TEST_F(GraphSetsTest, DefinitionScriptsFromTheScriptArchive) {
    auto compiled = [](const std::string& source) {
        compile_source(reinterpret_cast<const uint8_t*>(source.data()), source.size());
        return build_compiled_image();
    };
    const std::string sprset =
        "#RULE_SPR\n"
        "PREFIX:AK,ak_\n"
        "{\n"
        "\tBODY:A,body1\n"
        "\tFACE:1,f1;; the first face\n"
        "}\n"
        "#HAND\n"
        "hand\n";
    const std::string bgset =
        "#RULE_BG\n"
        "PREFIX:RM,\n"
        "{\n"
        "BODY:1,room,10,20\n"
        "PARTS:D,desk,5,6\n"
        "}\n";
    std::vector<uint8_t> archive;
    std::string error;
    ASSERT_TRUE(build_script_archive({{"_SPRSET", compiled(sprset)}, {"_BGSET", compiled(bgset)}},
                                     &archive, &error))
        << error;
    put("vl_scr.vla", archive);
    ASSERT_FALSE(open_archives());

    ASSERT_TRUE(load_set_definitions("_sprset"));
    ASSERT_TRUE(load_set_definitions("_bgset"));
    EXPECT_EQ(g_file.sprite_set_lines, (Lines{"#AKA1", "AK_BODY1", "AK_F1", "#HAND", "HAND"}));
    EXPECT_EQ(g_file.background_set_lines, (Lines{"#RM1D", "ROOM,10,20", "DESK,5,6"}));
    EXPECT_EQ(g_sets.prefixes, (Lines{"AK", "RM"}));
    EXPECT_TRUE(picture_exists("#AKA1"));

    // A background set's first line is one image name: with offsets it names no picture.
    std::string png_error;
    std::filesystem::create_directories(at("vl_pg"));
    const uint8_t px[4] = {1, 2, 3, 255};
    ASSERT_TRUE(kit::write_png_file(at("vl_pg/ROOM.png").string(), px, 1, 1, &png_error)) << png_error;
    ASSERT_FALSE(open_archives());
    const int set = find_set(g_file.background_set_lines, "#RM1D");
    ASSERT_EQ(set, 0);
    EXPECT_EQ(load_pixel_image(g_file.background_set_lines[1]), -1);
    EXPECT_GE(load_pixel_image(parse_set_image_line(g_file.background_set_lines[1]).name), 0);

    // Loading the sprite sets again starts the prefix list afresh; a missing script empties
    // its list.
    ASSERT_TRUE(load_set_definitions("_sprset"));
    EXPECT_EQ(g_sets.prefixes, Lines{"AK"});
    put("vl_scr.vla", engine_archive("VLN0", {}, 12));
    ASSERT_FALSE(open_archives());
    EXPECT_FALSE(load_set_definitions("_bgset"));
    EXPECT_TRUE(g_file.background_set_lines.empty());
}

}  // namespace
}  // namespace vela::test
