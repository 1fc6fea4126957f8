// Looking up scripts and pictures by name.
#include <gtest/gtest.h>

#include "resources/file.h"
#include "resources/file_codec.h"
#include "resources/resources_test_util.h"
#include "script/script_slots.h"

namespace vela::test {
namespace {

using LookupTest = TitleTest;

// EXPECT rather than ASSERT, so a failed encode lets the test go on with whatever was written to
// out.
std::vector<uint8_t> compressed(const std::vector<uint8_t>& bgra, int w, int h) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(encode_compressed_picture(bgra.data(), w, h, &out));
    return out;
}

// Returns an empty vector for a handle without a size, such as -1, so a failed load shows up as a
// mismatch rather than a bad read.
std::vector<uint8_t> pixels_of(int handle) {
    int w = 0, h = 0;
    if (!kit::pixel_image_size(handle, &w, &h)) return {};
    const uint8_t* p = kit::pixel_image_pixels(handle);
    return std::vector<uint8_t>(p, p + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
}

// ASSERT here returns only from this helper. The caller goes on after a failed write.
void write_png(const std::filesystem::path& path, const std::vector<uint8_t>& bgra, int w, int h) {
    std::filesystem::create_directories(path.parent_path());
    std::string error;
    ASSERT_TRUE(kit::write_png_file(path.string(), bgra.data(), w, h, &error)) << error;
}

// The base belongs to slot 0. Loading into slot 1, even the same MAIN, leaves it at 100. An entry
// stored with -1 sets the base to -1.
TEST_F(LookupTest, ReadFlagBaseFollowsSlotZeroOnly) {
    put("vl_scr.vla", engine_archive("VLN0", {{"MAIN", compiled_script({"m"}, 10), 100},
                                              {"OTHER", compiled_script({"o"}, 3), 110},
                                              {"UNTRACKED", compiled_script({"u"}, 3), -1}}, 12));
    ASSERT_FALSE(open_archives());
    ASSERT_EQ(load_compiled_script("main", 0), 0);
    EXPECT_EQ(g_file.current_read_flag_base, 100);
    ASSERT_EQ(load_compiled_script("other", 1), 0);
    ASSERT_EQ(load_compiled_script("main", 1), 0);
    EXPECT_EQ(g_file.current_read_flag_base, 100);
    ASSERT_EQ(load_compiled_script("untracked", 0), 0);
    EXPECT_EQ(g_file.current_read_flag_base, -1);
    // message_count takes the script header's line field, which is 3 for UNTRACKED.
    EXPECT_EQ(g_slots[0].message_count, 3);
}

TEST_F(LookupTest, UnloadableScriptLeavesTheSlotAsItWas) {
    // A 60001-byte code stream is one past the limit named in the error. CUT's header promises 40
    // code bytes but only 14 follow it, and TINY is shorter than the 16-byte header.
    std::vector<uint8_t> too_long = compiled_script({}, 1, 60001);
    std::vector<uint8_t> cut = compiled_script({"x"}, 1, 40);
    cut.resize(30);
    put("vl_scr.vla", engine_archive("VLN0", {{"GOOD", compiled_script({"good"}, 4), 7},
                                              {"LONG", too_long, 50},
                                              {"CUT", cut, 60},
                                              {"TINY", {1, 2, 3}, 70}}, 12));
    ASSERT_FALSE(open_archives());
    ASSERT_EQ(load_compiled_script("good", 0), 0);
    for (const char* name : {"long", "cut", "tiny"}) {
        // Code 2 means the script was found but could not be loaded. Slot 0 keeps GOOD's name,
        // strings and base of 7.
        EXPECT_EQ(load_compiled_script(name, 0), 2) << name;
        // Only "long" checks for a particular text. For the others, find("") matches any message.
        EXPECT_NE(g_file.last_error.find(std::string(name) == "long" ? "60000" : ""), std::string::npos);
        EXPECT_EQ(g_slots[0].name, "GOOD");
        ASSERT_EQ(g_slots[0].strings.size(), 1u);
        EXPECT_EQ(g_slots[0].strings[0], "good");
        EXPECT_EQ(g_file.current_read_flag_base, 7);
    }
    // GOOD loads into slot 0, yet asking for slot 7 yields 2.
    EXPECT_EQ(load_compiled_script("good", 7), 2);
}

TEST_F(LookupTest, PngOfAKitArchiveWinsOverThePictureArchive) {
    const auto red = pattern_bgra(3, 2, 1), green = pattern_bgra(3, 2, 2), blue = pattern_bgra(3, 2, 3);
    put("vl_scr.vla", engine_archive("VLN0", {}, 12));
    put("vl_gra.vla", engine_archive("VLG1", {{"FACE", compressed(green, 3, 2)}, {"ONLY", compressed(blue, 3, 2)}}, 8));
    ASSERT_FALSE(open_archives());
    int h = load_picture("face");
    EXPECT_EQ(pixels_of(h), green);
    kit::delete_pixel_image(h);

    // vl_pg2 is PNG archive p = 1; as a real folder here.
    write_png(at("vl_pg2/FACE.png"), red, 3, 2);
    ASSERT_FALSE(open_archives());
    h = load_picture("Face");
    EXPECT_EQ(pixels_of(h), red);
    kit::delete_pixel_image(h);
    h = load_picture("only");
    EXPECT_EQ(pixels_of(h), blue);
    kit::delete_pixel_image(h);
    EXPECT_EQ(load_picture("none"), -1);
    EXPECT_EQ(load_picture(""), -1);
}

// vl_gra3 is found though vl_gra and vl_gra2 are absent. BROKEN.png has only a PNG signature.
TEST_F(LookupTest, PictureExistsRules) {
    put("vl_scr.vla", engine_archive("VLN0", {}, 12));
    put("vl_gra3.vla", engine_archive("VLG1", {{"INARC", compressed(pattern_bgra(1, 1, 0), 1, 1)}}, 8));
    write_png(at("vl_pg/INPNG.png"), pattern_bgra(2, 2, 0), 2, 2);
    put("vl_pg/BROKEN.png", {0x89, 'P', 'N', 'G'});
    ASSERT_FALSE(open_archives());
    g_file.sprite_set_lines = {"#girl_a"};
    g_file.background_set_lines = {"#room"};
    const int live = kit::live_pixel_images();
    struct Case {
        const char* name;
        bool exists;
    } cases[] = {{"", false},       {"S123", true},    {"s999", true},   {"S12", false},
                 {"#girl_a", true}, {"#GIRL_A", false}, {"#room", true},  {"#none", false},
                 {"inarc", true},   {"InPng", true},    {"broken", false}, {"missing", false}};
    for (const Case& c : cases) EXPECT_EQ(picture_exists(c.name), c.exists) << '"' << c.name << '"';
    // Checking existence must release any image it decodes.
    EXPECT_EQ(kit::live_pixel_images(), live) << "nothing stays loaded";
}

TEST_F(LookupTest, LoadFilePictureFindsRealFilesAndKitArchiveFiles) {
    const auto px = pattern_bgra(4, 3, 5);
    write_png(at("Pics/One.PNG"), px, 4, 3);
    std::string error;
    ASSERT_TRUE(kit::write_kit_archive(at("vl_jpg.vla").string(), {{"seq\\Two.png", at("Pics/One.PNG").string()}}, &error))
        << error;
    // Backslash paths reach a real file in any case, and an entry inside the kit archive
    // vl_jpg.vla is reached through its folder-like prefix.
    for (const char* name : {"pics\\one.png", "VL_JPG\\SEQ\\TWO.PNG"}) {
        int h = load_file_picture(name);
        EXPECT_EQ(pixels_of(h), px) << name;
        kit::delete_pixel_image(h);
    }
    EXPECT_EQ(load_file_picture("pics\\none.png"), -1);
    // A path that climbs out of the title folder with ".." gives -1.
    EXPECT_EQ(load_file_picture("..\\escape.png"), -1);
}

}  // namespace
}  // namespace vela::test
